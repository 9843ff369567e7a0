// IMPRK5 against CVODE (BDF with its dense direct solver; when Debian's
// SUNDIALS is installed) on Robertson, Van der Pol (mu = 1000) and HIRES,
// work-precision: both sweep the relative tolerance from 1e-4 to 1e-12 in
// steps of half a decade, with the absolute tolerances of the
// published stiff test set (Robertson atol = 1e-4 rtol; HIRES atol = rtol;
// Van der Pol atol = rtol in its scaled form, that is rtol and rtol/mu here),
// the analytic Jacobian and the same initial step. The achieved error is the
// test set's mixed error against the reference solution, max_i |y_i - ref_i|
// / (atol_i/rtol + |ref_i|). At the end: the CPU time each needs for the
// errors 1e-6 and 1e-9, and CVODE's time divided by IMPRK5's.
#include <cmath>
#include <vector>

#include "bench/work_precision.hpp"
#include "integrators/imprk5.hpp"
#include "tests/integrators/stiff_problems.hpp"

#ifdef TARVONA_HAVE_CVODE
#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>
#endif

namespace {

using namespace tarvona;

// A problem of the set with its absolute tolerances relative to rtol.
struct Case {
    const stiff::Problem* p;
    std::vector<double> atol_ratio;
};

std::vector<Case> cases()
{
    const auto& all = stiff::problems();
    return {{&all[0], {1e-4, 1e-4, 1e-4}},
            {&all[1], {1.0, 1.0 / stiff::vdp_mu}},
            {&all[2], std::vector<double>(8, 1.0)}};
}

constexpr double initial_step = 1e-6;

double mixed_error(const Case& c, const double* y)
{
    double m = 0;
    for (int i = 0; i < c.p->n; ++i) {
        const double ref = c.p->ref[static_cast<std::size_t>(i)];
        const double e = std::fabs(y[i] - ref) / (c.atol_ratio[static_cast<std::size_t>(i)] + std::fabs(ref));
        if (!(e <= m)) m = e; // a NaN sticks
    }
    return m;
}

void no_output(int, double, double, const double*, int, int&) {}

bool run_imprk5(const Case& c, double tol, double& error)
{
    const int n = c.p->n;
    static std::vector<double> work;
    static std::vector<int> iwork;
    const int lwork = n * (n + 3 * n + 8) + 7, liwork = 3 * n + 7;
    work.assign(static_cast<std::size_t>(lwork), 0.0);
    iwork.assign(static_cast<std::size_t>(liwork), 0);
    std::vector<double> y = c.p->y0, rtol(static_cast<std::size_t>(n), tol), atol;
    for (double r : c.atol_ratio) atol.push_back(r * tol);
    double x = 0.0, h = initial_step;
    int idid = 0;
    IMPRK5(n, c.p->f, x, y.data(), c.p->t1, h, rtol.data(), atol.data(), 1, c.p->jac, 1, n, n, nullptr, 0, 0, 0,
           no_output, 0, work.data(), lwork, iwork.data(), liwork, 4 * n + 4, idid);
    error = mixed_error(c, y.data());
    return idid == 1;
}

#ifdef TARVONA_HAVE_CVODE
const stiff::Problem* g_problem = nullptr;

int cvode_rhs(sunrealtype t, N_Vector y, N_Vector ydot, void*)
{
    g_problem->f(g_problem->n, t, N_VGetArrayPointer(y), N_VGetArrayPointer(ydot));
    return 0;
}

int cvode_jac(sunrealtype t, N_Vector y, N_Vector, SUNMatrix J, void*, N_Vector, N_Vector, N_Vector)
{
    g_problem->jac(g_problem->n, t, N_VGetArrayPointer(y), SUNDenseMatrix_Data(J),
                   static_cast<int>(SUNDenseMatrix_Rows(J)));
    return 0;
}

bool run_cvode(const Case& c, double tol, double& error)
{
    g_problem = c.p;
    const int n = c.p->n;
    SUNContext ctx = nullptr;
    SUNContext_Create(nullptr, &ctx);
    N_Vector y = N_VNew_Serial(n, ctx), atol = N_VNew_Serial(n, ctx);
    for (int i = 0; i < n; ++i) {
        NV_Ith_S(y, i) = c.p->y0[static_cast<std::size_t>(i)];
        NV_Ith_S(atol, i) = c.atol_ratio[static_cast<std::size_t>(i)] * tol;
    }
    void* mem = CVodeCreate(CV_BDF, ctx);
    CVodeInit(mem, cvode_rhs, 0.0, y);
    CVodeSVtolerances(mem, tol, atol);
    SUNMatrix A = SUNDenseMatrix(n, n, ctx);
    SUNLinearSolver LS = SUNLinSol_Dense(y, A, ctx);
    CVodeSetLinearSolver(mem, LS, A);
    CVodeSetJacFn(mem, cvode_jac);
    CVodeSetMaxNumSteps(mem, 10000000);
    CVodeSetStopTime(mem, c.p->t1);
    CVodeSetInitStep(mem, initial_step);
    sunrealtype t = 0.0;
    const int flag = CVode(mem, c.p->t1, y, &t, CV_NORMAL);
    error = mixed_error(c, NV_DATA_S(y));
    N_VDestroy(y);
    N_VDestroy(atol);
    CVodeFree(&mem);
    SUNLinSolFree(LS);
    SUNMatDestroy(A);
    SUNContext_Free(&ctx);
    return flag >= 0 && t == c.p->t1;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    static const std::vector<Case> all = cases();
    for (const Case& c : all)
        for (int k = 0; k <= 16; ++k) {
            const double tol = std::pow(10.0, -4.0 - 0.5 * k);
            work_precision::add("IMPRK5", c.p->name, tol, [&c](double t, double& e) { return run_imprk5(c, t, e); });
#ifdef TARVONA_HAVE_CVODE
            work_precision::add("CVODE", c.p->name, tol, [&c](double t, double& e) { return run_cvode(c, t, e); });
#endif
        }
    work_precision::run_and_report(argc, argv, {1e-6, 1e-9}, "mixed error against the reference solution");
#ifndef TARVONA_HAVE_CVODE
    std::printf("\nCVODE not available: IMPRK5 ran alone, no comparison (bench/build.sh installs libsundials-dev)\n");
#endif
    return 0;
}
