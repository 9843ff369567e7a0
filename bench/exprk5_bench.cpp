// EXPRK5 against ARKODE's Dormand-Prince (ERKStep with the Dormand-Prince
// 5(4) table; when Debian's SUNDIALS is installed), work-precision: both
// sweep rtol = atol from 1e-4 to 1e-12 in steps of half a decade on two
// non-stiff problems with exact solutions, and the CPU time each needs for
// the errors 1e-6 and 1e-9 is compared (ARKODE's time divided by EXPRK5's).
//   Arenstorf orbit: one period of the restricted three-body problem, a
//     closed orbit; the error is the largest distance of the end state from
//     the start state. The start state and the period, rounded to double,
//     close the orbit only to about 3e-8, so its targets are 1e-5 and 1e-7.
//   Spring chain: 25 unit masses and springs between fixed walls (50
//     equations) over 20 time units; a linear system whose exact solution is
//     the sum of its normal modes; the error is the largest deviation of a
//     position or momentum from it.
#include "bench/work_precision.hpp"
#include "integrators/integrators.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#ifdef TARVONA_HAVE_ARKODE
#include <arkode/arkode_erkstep.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#endif

using namespace tarvona;

namespace {

constexpr double MU = 0.012277471;
constexpr double T_ARENSTORF = 17.0652165601579625588917206249;
const double ARENSTORF_Y0[4] = {0.994, 0.0, 0.0, -2.00158510637908252240537862224};

void f_arenstorf(int, double, const double* y, double* dy)
{
    const double mu1 = 1.0 - MU;
    const double d1 = std::pow((y[0] + MU) * (y[0] + MU) + y[1] * y[1], 1.5);
    const double d2 = std::pow((y[0] - mu1) * (y[0] - mu1) + y[1] * y[1], 1.5);
    dy[0] = y[2];
    dy[1] = y[3];
    dy[2] = y[0] + 2.0 * y[3] - mu1 * (y[0] + MU) / d1 - MU * (y[0] - mu1) / d2;
    dy[3] = y[1] - 2.0 * y[2] - mu1 * y[1] / d1 - MU * y[1] / d2;
}

constexpr int MASSES = 25;
constexpr int CHAIN_N = 2 * MASSES;

// y = (positions q_1..q_25, momenta p_1..p_25), unit masses and springs.
void f_chain(int, double, const double* y, double* dy)
{
    const double* q = y;
    const double* p = y + MASSES;
    for (int i = 0; i < MASSES; ++i) {
        const double left = i > 0 ? q[i - 1] : 0.0;
        const double right = i + 1 < MASSES ? q[i + 1] : 0.0;
        dy[i] = p[i];
        dy[MASSES + i] = left - 2.0 * q[i] + right;
    }
}

struct Problem {
    const char* name;
    int n;
    FCN f;
    double t1;
    std::vector<double> y0, exact;
};

// The exact chain state at t: with K the tridiagonal matrix (1, -2, 1), its
// eigenvectors v_k(i) = sin(i k pi/(n+1)) and eigenvalues -w_k^2, w_k =
// 2 sin(k pi/(2(n+1))), q(t) = sum_k (a_k cos w_k t + b_k/w_k sin w_k t) v_k
// with a, b the mode coordinates of q(0), p(0); p = q'.
std::vector<double> chain_exact(const std::vector<double>& y0, double t)
{
    const int n = MASSES;
    std::vector<double> y(2 * n, 0.0);
    for (int k = 1; k <= n; ++k) {
        const double w = 2.0 * std::sin(k * std::numbers::pi / (2.0 * (n + 1)));
        double a = 0, b = 0;
        for (int i = 1; i <= n; ++i) {
            const double v = std::sin(i * k * std::numbers::pi / (n + 1)) * std::sqrt(2.0 / (n + 1));
            a += v * y0[static_cast<std::size_t>(i - 1)];
            b += v * y0[static_cast<std::size_t>(n + i - 1)];
        }
        const double c = std::cos(w * t), s = std::sin(w * t);
        for (int i = 1; i <= n; ++i) {
            const double v = std::sin(i * k * std::numbers::pi / (n + 1)) * std::sqrt(2.0 / (n + 1));
            y[static_cast<std::size_t>(i - 1)] += (a * c + b / w * s) * v;
            y[static_cast<std::size_t>(n + i - 1)] += (-a * w * s + b * c) * v;
        }
    }
    return y;
}

std::vector<Problem> problems()
{
    std::vector<double> arenstorf(ARENSTORF_Y0, ARENSTORF_Y0 + 4);
    std::vector<double> chain(CHAIN_N, 0.0);
    for (int i = 0; i < MASSES; ++i)
        chain[static_cast<std::size_t>(i)] = std::sin(std::numbers::pi * (i + 1) / (MASSES + 1)) + 0.1 * (i % 3);
    return {{"Arenstorf", 4, f_arenstorf, T_ARENSTORF, arenstorf, arenstorf},
            {"SpringChain", CHAIN_N, f_chain, 20.0, chain, chain_exact(chain, 20.0)}};
}

double max_error(const Problem& p, const double* y)
{
    double m = 0;
    for (int i = 0; i < p.n; ++i) {
        const double e = std::fabs(y[i] - p.exact[static_cast<std::size_t>(i)]);
        if (!(e <= m)) m = e; // a NaN sticks
    }
    return m;
}

bool run_exprk5(const Problem& p, double tol, double& error)
{
    static std::vector<double> work;
    static std::vector<int> iwork(10);
    work.assign(static_cast<std::size_t>(8 * p.n + 10), 0.0);
    clear_integrator_options(iwork.data(), 10, work.data(), static_cast<int>(work.size()));
    std::vector<double> y = p.y0;
    double x = 0.0, rtol = tol, atol = tol;
    int idid = 0;
    EXPRK5(p.n, p.f, x, y.data(), p.t1, &rtol, &atol, 0, nullptr, 0, work.data(), static_cast<int>(work.size()),
           iwork.data(), 10, DENSE_STORE_REALS, DENSE_STORE_INTEGERS, idid);
    error = max_error(p, y.data());
    return idid == IDID_DONE;
}

#ifdef TARVONA_HAVE_ARKODE
const Problem* g_problem = nullptr;

int arkode_rhs(sunrealtype t, N_Vector y, N_Vector ydot, void*)
{
    g_problem->f(g_problem->n, t, N_VGetArrayPointer(y), N_VGetArrayPointer(ydot));
    return 0;
}

bool run_arkode(const Problem& p, double tol, double& error)
{
    g_problem = &p;
    SUNContext ctx = nullptr;
    SUNContext_Create(nullptr, &ctx);
    N_Vector y = N_VNew_Serial(p.n, ctx);
    for (int i = 0; i < p.n; ++i) NV_Ith_S(y, i) = p.y0[static_cast<std::size_t>(i)];
    void* mem = ERKStepCreate(arkode_rhs, 0.0, y, ctx);
    ERKStepSStolerances(mem, tol, tol);
    ERKStepSetTableNum(mem, ARKODE_DORMAND_PRINCE_7_4_5);
    ERKStepSetMaxNumSteps(mem, 10000000);
    ERKStepSetStopTime(mem, p.t1);
    sunrealtype t = 0.0;
    const int flag = ERKStepEvolve(mem, p.t1, y, &t, ARK_NORMAL);
    error = max_error(p, NV_DATA_S(y));
    ERKStepFree(&mem);
    N_VDestroy(y);
    SUNContext_Free(&ctx);
    return flag >= 0 && t == p.t1;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    static const std::vector<Problem> all = problems();
    for (const Problem& p : all)
        for (int k = 0; k <= 16; ++k) {
            const double tol = std::pow(10.0, -4.0 - 0.5 * k);
            work_precision::add("EXPRK5", p.name, tol, [&p](double t, double& e) { return run_exprk5(p, t, e); });
#ifdef TARVONA_HAVE_ARKODE
            work_precision::add("ARKODE-DP5", p.name, tol, [&p](double t, double& e) { return run_arkode(p, t, e); });
#endif
        }
    work_precision::run_and_report(argc, argv, {1e-6, 1e-9}, "largest deviation from the exact solution",
                                   {{"Arenstorf", {1e-5, 1e-7}}});
#ifndef TARVONA_HAVE_ARKODE
    std::printf("\nARKODE not available: EXPRK5 ran alone, no comparison (bench/build.sh installs libsundials-dev)\n");
#endif
    return 0;
}
