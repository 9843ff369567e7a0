// IMPRK5 against CVODE (BDF, dense direct solver; when Debian's SUNDIALS is
// installed) on Robertson, Van der Pol (mu = 1000) and HIRES at tolerances
// 1e-6 and 1e-10. Both get the same tolerances and the analytic Jacobian.
// Reported per run: steps, right-hand-side evaluations, Jacobians, LU
// decompositions (IMPRK5: one real plus one complex of order N), the largest
// relative error against the published reference, and the time; at the end a
// table of CVODE/IMPRK5 time ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

struct Outcome {
    long steps = 0, fevals = 0, jacs = 0, lus = 0;
    double error = 0;
    bool ok = false;
};

const double tolerances[] = {1e-6, 1e-10};

void no_output(int, double, double, const double*, int, int&) {}

Outcome run_imprk5(const stiff::Problem& p, double tol)
{
    const int n = p.n;
    static std::vector<double> work;
    static std::vector<int> iwork;
    const int lwork = n * (n + 3 * n + 8) + 7, liwork = 3 * n + 7;
    work.assign(static_cast<size_t>(lwork), 0.0);
    iwork.assign(static_cast<size_t>(liwork), 0);
    std::vector<double> y = p.y0, rtol(static_cast<size_t>(n), tol), atol;
    for (double s : p.atol_scale) atol.push_back(s * tol);
    double x = 0.0, h = 1e-6;
    int idid = 0;
    IMPRK5(n, p.f, x, y.data(), p.t1, h, rtol.data(), atol.data(), 1, p.jac, 1, n, n, nullptr, 0, 0, 0, no_output, 0,
           work.data(), lwork, iwork.data(), liwork, 4 * n + 4, idid);
    Outcome o;
    o.ok = idid == 1;
    o.steps = IMPSTA.NSTEPS;
    o.fevals = IMPSTA.NFCN;
    o.jacs = IMPSTA.NJAC;
    o.lus = IMPSTA.NDEC;
    o.error = stiff::relative_error(y, p.ref);
    return o;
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

Outcome run_cvode(const stiff::Problem& p, double tol)
{
    g_problem = &p;
    const int n = p.n;
    SUNContext ctx = nullptr;
    SUNContext_Create(nullptr, &ctx);
    N_Vector y = N_VNew_Serial(n, ctx), atol = N_VNew_Serial(n, ctx);
    for (int i = 0; i < n; ++i) {
        NV_Ith_S(y, i) = p.y0[static_cast<size_t>(i)];
        NV_Ith_S(atol, i) = p.atol_scale[static_cast<size_t>(i)] * tol;
    }
    void* mem = CVodeCreate(CV_BDF, ctx);
    CVodeInit(mem, cvode_rhs, 0.0, y);
    CVodeSVtolerances(mem, tol, atol);
    SUNMatrix A = SUNDenseMatrix(n, n, ctx);
    SUNLinearSolver LS = SUNLinSol_Dense(y, A, ctx);
    CVodeSetLinearSolver(mem, LS, A);
    CVodeSetJacFn(mem, cvode_jac);
    CVodeSetMaxNumSteps(mem, 10000000);
    CVodeSetStopTime(mem, p.t1);
    CVodeSetInitStep(mem, 1e-6);
    sunrealtype t = 0.0;
    int flag = CVode(mem, p.t1, y, &t, CV_NORMAL);
    Outcome o;
    o.ok = flag >= 0 && t == p.t1;
    long v = 0;
    CVodeGetNumSteps(mem, &v);
    o.steps = v;
    CVodeGetNumRhsEvals(mem, &v);
    o.fevals = v;
    CVodeGetNumJacEvals(mem, &v);
    o.jacs = v;
    CVodeGetNumLinSolvSetups(mem, &v);
    o.lus = v;
    std::vector<double> yend(NV_DATA_S(y), NV_DATA_S(y) + n);
    o.error = stiff::relative_error(yend, p.ref);
    N_VDestroy(y);
    N_VDestroy(atol);
    CVodeFree(&mem);
    SUNLinSolFree(LS);
    SUNMatDestroy(A);
    SUNContext_Free(&ctx);
    return o;
}
#endif

std::string case_name(const stiff::Problem& p, double tol)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s/tol=%.0e", p.name, tol);
    return buf;
}

// Seconds per run of each solver and case, for the closing table.
std::map<std::string, std::map<std::string, double>> g_seconds;
std::map<std::string, std::map<std::string, Outcome>> g_outcomes;

template <Outcome (*Run)(const stiff::Problem&, double)>
void bench_solver(benchmark::State& state, const char* solver, const stiff::Problem* p, double tol)
{
    Outcome o;
    for (auto _ : state) {
        o = Run(*p, tol);
        benchmark::DoNotOptimize(o);
    }
    if (!o.ok) state.SkipWithError("integration failed");
    state.counters["steps"] = static_cast<double>(o.steps);
    state.counters["fevals"] = static_cast<double>(o.fevals);
    state.counters["jacs"] = static_cast<double>(o.jacs);
    state.counters["LUs"] = static_cast<double>(o.lus);
    state.counters["error"] = o.error;
    g_outcomes[case_name(*p, tol)][solver] = o;
}

// Collects the measured times beside the usual console output.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            std::string name = r.benchmark_name();
            auto slash = name.find('/');
            std::string solver = name.substr(0, slash), rest = name.substr(slash + 1);
            g_seconds[rest][solver] = r.GetAdjustedRealTime() * 1e-9 *
                                       (r.time_unit == benchmark::kMillisecond ? 1e6 : r.time_unit == benchmark::kMicrosecond ? 1e3 : 1.0);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    for (const auto& p : stiff::problems())
        for (double tol : tolerances) {
            std::string rest = case_name(p, tol);
            benchmark::RegisterBenchmark(("IMPRK5/" + rest).c_str(),
                                         [&p, tol](benchmark::State& s) { bench_solver<run_imprk5>(s, "IMPRK5", &p, tol); })
                ->Unit(benchmark::kMillisecond);
#ifdef TARVONA_HAVE_CVODE
            benchmark::RegisterBenchmark(("CVODE/" + rest).c_str(),
                                         [&p, tol](benchmark::State& s) { bench_solver<run_cvode>(s, "CVODE", &p, tol); })
                ->Unit(benchmark::kMillisecond);
#endif
        }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-24s %10s %10s %8s %8s %10s %12s\n", "case", "solver", "steps", "fevals", "LUs", "ms", "error");
    for (const auto& [rest, bysolver] : g_outcomes)
        for (const auto& [solver, o] : bysolver)
            std::printf("%-24s %10s %10ld %8ld %8ld %10.3f %12.2e\n", rest.c_str(), solver.c_str(), o.steps, o.fevals,
                        o.lus, g_seconds[rest][solver] * 1e3, o.error);
#ifdef TARVONA_HAVE_CVODE
    std::printf("\n%-24s %18s\n", "case", "CVODE/IMPRK5 time");
    for (const auto& [rest, bysolver] : g_seconds)
        if (bysolver.count("IMPRK5") && bysolver.count("CVODE"))
            std::printf("%-24s %18.2f\n", rest.c_str(), bysolver.at("CVODE") / bysolver.at("IMPRK5"));
#else
    std::printf("\nCVODE not available (install libsundials-dev and reconfigure for the comparison)\n");
#endif
    return 0;
}
