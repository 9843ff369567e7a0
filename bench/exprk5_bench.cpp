// EXPRK5 on two non-stiff problems at tolerances 1e-6 and 1e-10: steps
// attempted and accepted, right-hand-side evaluations, the time per call,
// and the accuracy reached (so that a faster run that is less accurate shows).
//   Arenstorf orbit: one period of the restricted three-body problem;
//     "closing" is the distance of the end point from the start point.
//   Spring chain: 25 masses between fixed walls (50 equations), whose
//     frequencies stay below 2, over 20 time units; "energy_drift" is the
//     relative change of the conserved energy.
#include "integrators/integrators.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace tarvona;

namespace {

long g_fcn_calls = 0;

constexpr double MU = 0.012277471;
constexpr double T_ARENSTORF = 17.0652165601579625588917206249;
const double ARENSTORF_Y0[4] = {0.994, 0.0, 0.0, -2.00158510637908252240537862224};

void f_arenstorf(int, double, const double* y, double* dy)
{
    ++g_fcn_calls;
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
    ++g_fcn_calls;
    const double* q = y;
    const double* p = y + MASSES;
    for (int i = 0; i < MASSES; ++i) {
        const double left = i > 0 ? q[i - 1] : 0.0;
        const double right = i + 1 < MASSES ? q[i + 1] : 0.0;
        dy[i] = p[i];
        dy[MASSES + i] = left - 2.0 * q[i] + right;
    }
}

double chain_energy(const double* y)
{
    double e = 0.0;
    for (int i = 0; i < MASSES; ++i) e += 0.5 * y[MASSES + i] * y[MASSES + i];
    for (int i = 0; i <= MASSES; ++i) {
        const double left = i > 0 ? y[i - 1] : 0.0;
        const double right = i < MASSES ? y[i] : 0.0;
        e += 0.5 * (right - left) * (right - left);
    }
    return e;
}

struct Workspace {
    std::vector<double> work;
    std::vector<int> iwork;
    explicit Workspace(int n) : work(8 * n + 10), iwork(10) {}
};

// One integration; reports its counts on the benchmark state.
int integrate(int n, FCN f, double xend, double* y, double tol, Workspace& ws)
{
    clear_integrator_options(ws.iwork.data(), 10, ws.work.data(), static_cast<int>(ws.work.size()));
    double x = 0.0, rtol = tol, atol = tol;
    int idid = 0;
    EXPRK5(n, f, x, y, xend, &rtol, &atol, 0, nullptr, 0, ws.work.data(), static_cast<int>(ws.work.size()),
           ws.iwork.data(), 10, DENSE_STORE_REALS, DENSE_STORE_INTEGERS, idid);
    return idid;
}

void report(benchmark::State& state, long fcn_calls, double accuracy, const char* accuracy_name)
{
    state.counters["steps"] = EXPSTA.NSTEPS;
    state.counters["accepted"] = EXPSTA.NACCEP;
    state.counters["rejected"] = EXPSTA.NSTEPS - EXPSTA.NACCEP;
    state.counters["fcn"] = static_cast<double>(fcn_calls);
    state.counters[accuracy_name] = accuracy;
}

void BM_Exprk5_Arenstorf(benchmark::State& state)
{
    const double tol = std::pow(10.0, -static_cast<double>(state.range(0)));
    Workspace ws(4);
    double y[4];
    long calls = 0;
    for (auto _ : state) {
        for (int i = 0; i < 4; ++i) y[i] = ARENSTORF_Y0[i];
        g_fcn_calls = 0;
        if (integrate(4, f_arenstorf, T_ARENSTORF, y, tol, ws) != IDID_DONE) state.SkipWithError("EXPRK5 failed");
        calls = g_fcn_calls;
        benchmark::DoNotOptimize(y);
    }
    const double closing = std::hypot(y[0] - ARENSTORF_Y0[0], y[1] - ARENSTORF_Y0[1]);
    report(state, calls, closing, "closing");
}

void BM_Exprk5_SpringChain50(benchmark::State& state)
{
    const double tol = std::pow(10.0, -static_cast<double>(state.range(0)));
    Workspace ws(CHAIN_N);
    std::vector<double> y0(CHAIN_N, 0.0), y(CHAIN_N);
    for (int i = 0; i < MASSES; ++i) y0[i] = std::sin(3.14159265358979 * (i + 1) / (MASSES + 1)) + 0.1 * (i % 3);
    long calls = 0;
    for (auto _ : state) {
        y = y0;
        g_fcn_calls = 0;
        if (integrate(CHAIN_N, f_chain, 20.0, y.data(), tol, ws) != IDID_DONE) state.SkipWithError("EXPRK5 failed");
        calls = g_fcn_calls;
        benchmark::DoNotOptimize(y.data());
    }
    const double e0 = chain_energy(y0.data());
    report(state, calls, std::abs(chain_energy(y.data()) - e0) / e0, "energy_drift");
}

} // namespace

// The argument is the exponent k of the tolerance 10^-k.
BENCHMARK(BM_Exprk5_Arenstorf)->Arg(6)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Exprk5_SpringChain50)->Arg(6)->Arg(10)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
