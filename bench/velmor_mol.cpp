// VELMOR's semi-discrete heat and viscous Burgers systems, integrated by
// IMPRK5 with a banded Jacobian as VELMOR does it (the model in the model
// language, evaluated point by point through FRAME), against the same
// semi-discrete system written by hand in C++ and integrated by CVODE (BDF
// with its band solver and difference-quotient Jacobian; when Debian's
// SUNDIALS is installed). Both sweep the tolerance (relative = absolute)
// from 1e-4 to 1e-9 on N = 101, 401 and 1001 points (the most VELMOR takes); the error is the
// relative error of u(0.5, t1) against the closed form (heat: exp(-D pi^2 t)
// sin(pi x); Burgers: Cole-Hopf), so that at tight tolerances both reach
// the discretisation error of the five-point formulas. At the end: steps
// and right-hand sides of one integration at the tolerance 1e-7 (for IMPRK5
// also its rejected steps, Jacobians and decompositions, which show where
// its right-hand sides go).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/work_precision.hpp"
#include "integrators/imprk5.hpp"
#include "mol/integration.hpp"
#include "mol/pde_records.hpp"
#include "velmor/velmor.hpp"

#ifdef TARVONA_HAVE_CVODE
#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_band.h>
#include <sunmatrix/sunmatrix_band.h>
#endif

namespace {

using namespace tarvona;
using namespace tarvona::velmor;

const double PI = 3.14159265358979323846;
constexpr double T1 = 0.1;   // end of the integration
constexpr double DIFF = 1.0; // diffusion coefficient / viscosity
constexpr int BAND = 5;      // the end formulas reach five points into the area

struct Problem {
    std::string name;
    bool burgers;
    int n; // grid points
    double exact(double x, double t) const
    {
        const double e = std::exp(-DIFF * PI * PI * t);
        if (!burgers) return e * std::sin(PI * x);
        return 2 * DIFF * PI * e * std::sin(PI * x) / (2 + e * std::cos(PI * x));
    }
};

const std::vector<Problem>& problems()
{
    static const std::vector<Problem> all = {{"heat101", false, 101},    {"heat401", false, 401},
                                             {"heat1001", false, 1001},  {"burgers101", true, 101},
                                             {"burgers401", true, 401},  {"burgers1001", true, 1001}};
    return all;
}

// ---------------------------------------------------------------------------
// VELMOR: the problem file and the model in a scratch directory, read and
// loaded once per problem; every run is one MODFUN call.

const char* HEAT_MODEL = R"(*     VARIABLE
      D, U, UX, UXX, X, T
*     FUNCTION UT
      UT = D*UXX
*     FUNCTION U0
      U0 = SIN(3.14159265358979324*X)
*     FUNCTION BL
      BL = 0
*     FUNCTION BR
      BR = 0
*     FUNCTION F
      F = U
*     END
)";

const char* BURGERS_MODEL = R"(*     VARIABLE
      D, U, UX, UXX, X, T
*     FUNCTION UT
      UT = D*UXX - U*UX
*     FUNCTION U0
      U0 = 2*D*3.14159265358979324*SIN(3.14159265358979324*X)/(2 + COS(3.14159265358979324*X))
*     FUNCTION BL
      BL = 0
*     FUNCTION BR
      BR = 0
*     FUNCTION F
      F = U
*     END
)";

std::string field(const std::string& label, const std::string& value, int width)
{
    std::string s = label;
    s.resize(10, ' ');
    return s + std::string(static_cast<std::size_t>(width) - value.size(), ' ') + value;
}

void write_problem(const std::string& dir, const Problem& p, double tol)
{
    char t[32];
    std::snprintf(t, sizeof t, "%.1E", tol);
    std::ofstream f(dir + "/velmor.dat");
    const auto I = [](const char* l, int v) { return field(l, std::to_string(v), 5); };
    const auto R = [](const char* l, const std::string& v) { return field(l, v, 10); };
    f << "bench\nBENCH         0\nbench\n\n\n\nt\nx\nu\n" << field("NPAR", "1", 5) << "    0    0\n"
      << I("NPDE", 1) << "\n" << I("NPAE", 0) << "\n" << I("NCPL", 0) << "    0\n" << I("NCPB", 2) << "\n"
      << I("NRES", 0) << "\n" << I("NEQ", 0) << "\n" << I("NTIME", 1) << "\n" << I("NMEA", 1) << "\n"
      << I("IPFIT", (p.n + 1) / 2) << "\n" << I("NPLOT", 0) << "\n" << I("REPORT", 0) << "\n" << I("STENCL", 5)
      << "\n" << I("APPROX", 3) << "\n" << I("FLFLAG", 0) << "\n" << R("APFLUX", "0.") << "\n"
      << field("METHOD", "0", 5) << "    2    1    0    0\n" << I("OPT1", 0) << "    0\n" << I("OPT2", 0) << "\n"
      << I("OUTPUT", 0) << "\n" << R("TOL1", "1.") << "\n" << R("TOL2", "0.") << "\n" << R("TOL3", "0.") << "\n"
      << I("ODEP1", 4) << "\n" << I("ODEP2", 0) << "\n" << I("ODEP3", 0) << "\n" << I("BAND", BAND) << "\n"
      << R("ODEE1", t) << "\n" << R("ODEE2", t) << "\n" << R("ODEE3", "0.") << "\n" << R("XLEFT", "0.") << "\n"
      << "ROD               1." << std::string(5 - std::to_string(p.n).size(), ' ') << p.n << "    0    0\n"
      << I("U", 1) << "    1    0\n"
      << field("D", "0.", 20) << std::string(18, ' ') << "1." << std::string(18, ' ') << "2.\n"
      << I("WSCALE", 0) << "\n0.1 0.5 1.\n" << I("INTEGR", 0) << "\n" << I("ORDER", 2) << "\n"
      << I("CPRINT", 0) << "\n" << I("CMAXIT", 0) << "\n" << R("CACC", "0.") << "\n";
    std::ofstream(dir + "/bench.fun") << (p.burgers ? BURGERS_MODEL : HEAT_MODEL);
}

const Problem* loaded = nullptr;
double loaded_tol = 0;

// Reads and loads the problem at the tolerance tol when another is loaded.
void load(const Problem& p, double tol)
{
    if (loaded == &p && loaded_tol == tol) return;
    const std::string dir = std::filesystem::temp_directory_path() / ("velmor_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    write_problem(dir, p, tol);
    char old[4096];
    if (!getcwd(old, sizeof old) || chdir(dir.c_str()) != 0) std::abort();
    reset_records();
    NUMERIC_CONSTANTS.EPS = 1e-5 * std::ldexp(1.0, -37);
    read_velmor_dat();
    double zero[16] = {};
    int flag = 0;
    FRAME(zero, zero, zero, zero, zero, zero, zero, zero, zero, zero, zero, zero, 0.0, zero, zero, zero, flag);
    if (flag != 0 || chdir(old) != 0) std::abort();
    std::filesystem::remove_all(dir);
    // The one measurement time is T1.
    MEASUREMENT_TABLE.T(1) = T1;
    MEASUREMENT_TABLE.T(2) = T1 + 1e-5;
    MEASUREMENT_TABLE.TMAX = T1;
    prepare_estimation();
    loaded = &p;
    loaded_tol = tol;
}

bool run_velmor(const Problem& p, double tol, double& error)
{
    load(p, tol);
    double X[1] = {DIFF}, F[2];
    MODFUN(1, 1, X, F);
    const double exact = p.exact(0.5, T1);
    error = std::fabs(MODEL_VALUES.FITVAL(1, 1) - exact) / std::fabs(exact);
    return true;
}

// ---------------------------------------------------------------------------
// The same semi-discrete system by hand: values at the ends replaced by the
// boundary values 0, the five-point first derivative (Burgers) and the
// five-point second derivative with its six-point end formulas.

struct HandSystem {
    const Problem* p = nullptr;
    double h = 0;
    std::vector<double> u, ux, uxx;
};
HandSystem hand;

void hand_rhs(double, const double* y, double* yd)
{
    const int n = hand.p->n;
    const double h = hand.h, w = 1 / (12 * h * h);
    auto& u = hand.u;
    auto& ux = hand.ux;
    auto& uxx = hand.uxx;
    for (int j = 0; j < n; ++j) u[j] = y[j];
    u[0] = u[n - 1] = 0;
    const int a = 0, b = n - 1;
    for (int p = a + 2; p <= b - 2; ++p) uxx[p] = (-u[p - 2] + 16 * u[p - 1] - 30 * u[p] + 16 * u[p + 1] - u[p + 2]) * w;
    uxx[a + 1] = (10 * u[a] - 15 * u[a + 1] - 4 * u[a + 2] + 14 * u[a + 3] - 6 * u[a + 4] + u[a + 5]) * w;
    uxx[b - 1] = (10 * u[b] - 15 * u[b - 1] - 4 * u[b - 2] + 14 * u[b - 3] - 6 * u[b - 4] + u[b - 5]) * w;
    uxx[a] = (45 * u[a] - 154 * u[a + 1] + 214 * u[a + 2] - 156 * u[a + 3] + 61 * u[a + 4] - 10 * u[a + 5]) * w;
    uxx[b] = (45 * u[b] - 154 * u[b - 1] + 214 * u[b - 2] - 156 * u[b - 3] + 61 * u[b - 4] - 10 * u[b - 5]) * w;
    if (!hand.p->burgers) {
        for (int j = 0; j < n; ++j) yd[j] = DIFF * uxx[j];
        return;
    }
    const double v = 1 / (12 * h);
    for (int p = a + 2; p <= b - 2; ++p) ux[p] = (u[p - 2] - 8 * u[p - 1] + 8 * u[p + 1] - u[p + 2]) * v;
    ux[a] = (-25 * u[a] + 48 * u[a + 1] - 36 * u[a + 2] + 16 * u[a + 3] - 3 * u[a + 4]) * v;
    ux[a + 1] = (-3 * u[a] - 10 * u[a + 1] + 18 * u[a + 2] - 6 * u[a + 3] + u[a + 4]) * v;
    ux[b - 1] = (-u[b - 4] + 6 * u[b - 3] - 18 * u[b - 2] + 10 * u[b - 1] + 3 * u[b]) * v;
    ux[b] = (3 * u[b - 4] - 16 * u[b - 3] + 36 * u[b - 2] - 48 * u[b - 1] + 25 * u[b]) * v;
    for (int j = 0; j < n; ++j) yd[j] = DIFF * uxx[j] - u[j] * ux[j];
}

void hand_start(const Problem& p, std::vector<double>& y)
{
    hand.p = &p;
    hand.h = 1.0 / (p.n - 1);
    hand.u.assign(static_cast<std::size_t>(p.n), 0.0);
    hand.ux = hand.uxx = hand.u;
    y.resize(static_cast<std::size_t>(p.n));
    for (int j = 0; j < p.n; ++j) y[static_cast<std::size_t>(j)] = p.exact(j * hand.h, 0.0);
}

#ifdef TARVONA_HAVE_CVODE
long cvode_steps = 0, cvode_rhs_calls = 0;

int cvode_rhs(sunrealtype t, N_Vector y, N_Vector ydot, void*)
{
    hand_rhs(t, N_VGetArrayPointer(y), N_VGetArrayPointer(ydot));
    return 0;
}

bool run_cvode(const Problem& p, double tol, double& error)
{
    std::vector<double> y0;
    hand_start(p, y0);
    const int n = p.n;
    SUNContext ctx = nullptr;
    SUNContext_Create(nullptr, &ctx);
    N_Vector y = N_VNew_Serial(n, ctx);
    for (int i = 0; i < n; ++i) NV_Ith_S(y, i) = y0[static_cast<std::size_t>(i)];
    void* mem = CVodeCreate(CV_BDF, ctx);
    CVodeInit(mem, cvode_rhs, 0.0, y);
    CVodeSStolerances(mem, tol, tol);
    SUNMatrix A = SUNBandMatrix(n, BAND, BAND, ctx);
    SUNLinearSolver LS = SUNLinSol_Band(y, A, ctx);
    CVodeSetLinearSolver(mem, LS, A);
    CVodeSetMaxNumSteps(mem, 10000000);
    CVodeSetStopTime(mem, T1);
    sunrealtype t = 0.0;
    const int flag = CVode(mem, T1, y, &t, CV_NORMAL);
    const double exact = p.exact(0.5, T1);
    error = std::fabs(NV_Ith_S(y, (n - 1) / 2) - exact) / std::fabs(exact);
    CVodeGetNumSteps(mem, &cvode_steps);
    long fe = 0, fels = 0;
    CVodeGetNumRhsEvals(mem, &fe);
    CVodeGetNumLinRhsEvals(mem, &fels);
    cvode_rhs_calls = fe + fels;
    N_VDestroy(y);
    CVodeFree(&mem);
    SUNLinSolFree(LS);
    SUNMatDestroy(A);
    SUNContext_Free(&ctx);
    return flag >= 0 && t == T1;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    for (const Problem& p : problems())
        for (int k = 0; k <= 10; ++k) {
            const double tol = std::pow(10.0, -4.0 - 0.5 * k);
            work_precision::add("VELMOR", p.name, tol, [&p](double t, double& e) { return run_velmor(p, t, e); });
#ifdef TARVONA_HAVE_CVODE
            work_precision::add("CVODE", p.name, tol, [&p](double t, double& e) { return run_cvode(p, t, e); });
#endif
        }
    work_precision::run_and_report(argc, argv, {1e-5, 1e-7},
                                   "relative error of u(0.5, 0.1) against the closed form");

    std::printf("\nSteps and right-hand sides of one integration at the tolerance 1e-7\n");
    std::printf("(VELMOR: IMPRK5's accepted and rejected steps, right-hand sides, Jacobians, decompositions)\n");
    std::printf("%-12s %8s %8s %8s %8s %8s %12s %12s\n", "problem", "steps", "rejected", "f", "jac", "dec",
                "CVODE steps", "CVODE f");
    for (const Problem& p : problems()) {
        double e = 0;
        run_velmor(p, 1e-7, e);
        const RadauStepCounters c = IMPSTA;
        long cs = 0, cf = 0;
#ifdef TARVONA_HAVE_CVODE
        run_cvode(p, 1e-7, e);
        cs = cvode_steps;
        cf = cvode_rhs_calls;
#endif
        std::printf("%-12s %8d %8d %8d %8d %8d %12ld %12ld\n", p.name.c_str(), c.NACCEP, c.NREJCT, c.NFCN, c.NJAC,
                    c.NDEC, cs, cf);
    }
#ifndef TARVONA_HAVE_CVODE
    std::printf("\nCVODE not available: VELMOR ran alone, no comparison (bench/build.sh installs libsundials-dev)\n");
#endif
    return 0;
}
