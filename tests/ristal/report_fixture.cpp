/*
 * Reproduces the end of a small exponential-decay fit in a child process, so that the report and
 * plot writers can be checked. The child reads the problem file, installs the fake model in place
 * of the model language, checks the model through SYSFUN, and then sets the solution to (2, 0.5)
 * with fixed counters. After the caller's adjust it evaluates the fit and the constraint, then
 * calls SAVE, OUTPRT and OUTPLT in that order. All of this works on the shared global records.
 */
#include "report_fixture.hpp"

#include "runtime/process.hpp"

#include <cmath>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tarvona::test {

Problem small_fit_problem()
{
    Problem p;
    p.base = "ristal";
    p.ident = "EXPDEC";
    p.titles[0] = "Exponential decay y = p1*exp(-p2*t) fitted to five measurements";
    p.titles[1] = "first-order kinetics of a tracer";
    p.labels[0] = "dose";
    p.labels[1] = "amount";
    p.nres = "1";
    p.constraints = {labelled("CON1", {"2.", "0."}, 20)};
    p.nplot = "5";
    p.report = "1";
    p.method = "1";
    p.opt1 = "20";
    p.params = {{"P1", "0.", "1.", "10."}, {"P2", "0.", "1.", "5."}};
    // Each row is time, measurement and weight; the row at t = 3 has weight 0.
    p.rows = {"0 2.1 1", "1 1.2 1", "2 0.7 1", "3 0.45 0", "4 0.25 1"};
    return p;
}

void small_fit_model()
{
    auto& m = fake_model();
    m.reset();
    m.nvar = 3; // p1, p2, t
    m.nfmod = 2;
    // Only the entries flagged in act are written: the decay value and the constraint, which is 2
    // - 0.5 = 1.5 at the solution.
    m.fn = [](const double* x, const bool* act, double* f) {
        if (act[0]) f[0] = x[0] * std::exp(-x[1] * x[2]);
        if (act[1]) f[1] = x[0] - x[1];
    };
    // The model now comes from fn, so the .fun file written below holds only a newline.
    model_language() = fake_model_language();
}

RunResult write_small_fit(const TempDir& dir, const Problem& problem, const std::function<void()>& adjust)
{
    dir.write("ristal.dat", problem.text());
    dir.write(problem.base + ".fun", "\n");
    // Everything runs in a child, because the records are global and the body ends with stop("").
    return run_function_in_child(dir, [&] {
        reset_run_records();
        RUN_STATE.EPS = compute_eps();
        read_ristal_dat();
        small_fit_model();
        auto& S = PROBLEM_SIZES;
        auto& O = SOLVER_OPTIONS;
        auto& M = MEASUREMENT_TABLE;
        // Static, so these large buffers stay off the stack and start zeroed.
        static double P[LXVEC], XL[LXVEC], XU[LXVEC], F[LFRES], FV[LFVEC], W[1000];
        for (int i = 0; i < S.NPAR; ++i) {
            P[i] = PARAMETER_TABLE.start[i];
            XL[i] = PARAMETER_TABLE.lower[i];
            XU[i] = PARAMETER_TABLE.upper[i];
        }
        int iflag = 0;
        SYSFUN(S.NPAR, MAXPAR, S.NODE, MAXODE, S.NMEAS, MAXMEA, S.NRES, MAXRES, P, nullptr, O.T0, M.ccur, nullptr,
               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, iflag);
        // Status 90 lets the parent tell a failed model check from other failures.
        if (iflag != 0) _exit(90);
        // What the driver leaves: the start time, the solution, the counters.
        O.T0 = M.T[0];
        P[0] = 2.0;
        P[1] = 0.5;
        S.NFUNC = 12;
        S.NGRAD = 8;
        // Runs after the solution and counters are set, so it can override them as well as what
        // the reader left.
        adjust();
        set_constraint_rows();
        MODFUN(S.NTOT, M.NOBS, P, F);
        // The sum of squared residuals is handed to OUTPRT as the norm.
        double norm = 0;
        for (int i = 0; i < M.NOBS; ++i) norm += F[i] * F[i];
        // With no constraints FV stays zero.
        if (S.MTOT > 0) RESFUN(S.NTOT, S.MTOT, MAXRES, P, FV);
        int ncoef = 0;
        SAVE(S.NPAR, P, M.NOBS, nullptr, F, ncoef, W, S.NRES, FV, 0, 0.0);
        const auto& PT = PROBLEM_TEXTS_RECORD;
        // The reports are written only with report switch 1, as the problem file sets it.
        if (S.report_switch == 1)
            OUTPRT(PT.titles, PT.labels[0], PT.labels[1], 0, S.NPAR, PARAMETER_TABLE.initial, P, XL, XU,
                   PARAMETER_TABLE.names, M.NOBS, norm, ncoef, W, S.NRES, FV);
        static double work[100000];
        // The work buffer is passed together with its length.
        if (plot_pass_fits()) OUTPLT(P, S.NPAR, work, 100000);
        stop("");
    });
}

} // namespace tarvona::test
