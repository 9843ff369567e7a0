// KRONQ2: the SQP iteration behind KRONAP, as a resumable state machine.
//
// Every call continues a run from the state kept in the caller's WA, KWA and
// ACTIVE. Where it continues follows from the answer it is given: a fresh
// start (IFAIL = 0), function values at the pending trial point of the line
// search (−1), gradients at the accepted point (−2), or an unevaluable point
// (−10). Within a call the stages below run until the next request or the
// end of the run; nothing survives a call outside the caller's arrays.
//
// One iteration: a quadratic subproblem for the direction d and multipliers u
// (standard, extended with the variable DELTA against inconsistent
// linearisations, or the augmented-Lagrangian direction), the optimality
// tests, the penalty update of the merit function with a descent check, an
// Armijo line search along (d, u − V), and after the gradients arrive the
// damped BFGS update.
#include "solvers/sqp_internal.hpp"

#include "runtime/format.hpp"
#include "runtime/units.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona::sqp {

void write_value_block(int iout, const char* heading, Vec<const double> values)
{
    // The heading gets a record of its own, so an empty vector prints the heading alone.
    write_record(iout, Record().x(8).a(heading));
    // The values are printed four per record, each in a 16-wide field with 8 digits. For example,
    // 10 values give records holding entries 1–4, 5–8 and 9–10.
    for (int first = 1; first <= values.n; first += 4) {
        Record line;
        line.x(9);
        for (int i = first; i <= values.n && i < first + 4; ++i) line.d(values(i), 16, 8);
        write_record(iout, line);
    }
}

namespace {

// The stages of one run. KRONQ2 dispatches on them until a stage asks the caller for values or the
// run ends. The letters are the section marks of the iteration.
enum class Stage {
    fresh_start,     // B
    iteration_start, // C
    standard_qp,     // D1
    extended_qp,     // D1a: the weight of DELTA
    extended_solve,  // D1a: the repeated subproblem
    auglag_qp,       // D1b
    after_qp,        // D2
    optimality,      // D3
    merit,           // E
    line_search_value, // F6
    line_search,     // F1..F5
    update,          // G
    end_run          // H
};

// The state of one call. It holds references to the caller's problem, constants, work arrays and
// IFAIL. Its own fields are recomputed before use within the call, so none of them has to survive
// between calls.
struct Iteration {
    Problem& p;
    const Constants& c;
    const Work& w;
    int& ifail;
    int m, me, n;
    Vec<double> x, g;
    // Set once an extended subproblem has been solved in this iteration. merit reads it to decide
    // whether raising the weight of DELTA is still a way out.
    bool delta_used = false;
    // Filled by after_qp for a new direction, then read by optimality and the progress line.
    double kkt = 0, nlg = 0, scv = 0;
    int nac = 0;

    // x and g are column 1 of the point and constraint arrays, the current iterate. The other
    // columns hold the parallel trial points of the line search.
    Iteration(Problem& p_, const Constants& c_, const Work& w_, int& ifail_)
        : p(p_), c(c_), w(w_), ifail(ifail_), m(p_.m), me(p_.me), n(p_.n), x(p_.x.col(1)), g(p_.g.col(1))
    {
    }

    void say(const Record& r) const { write_record(p.iout, r); }
    void say(const char* text) const { write_record(p.iout, Record().x(8).a(text)); }
    // The len entries of v starting at 1-based index first, as a read-only vector for printing.
    Vec<const double> part(Vec<double> v, int first, int len) const
    {
        return Vec<const double>(v.ptr + (first - 1), len);
    }

    // The QP routine on the subproblem share; returns its code.
    int solve_qp(int mqp, int meqp, int nvar, int mnn, int ifail_in, double eps) const
    {
        int code = ifail_in;
        // The integer work handed to the QP routine starts at KWA(22), so its length is LKWA−21.
        // The real work starts at the QP share of WA. A nonzero LFULL selects the full form of B.
        p.qpslve(mqp, meqp, p.mdim, nvar, p.ndim, mnn, p.hess.ptr, w.lin.ptr, p.jacg.ptr, g.ptr, w.dl.ptr,
                 w.du.ptr, w.dir.ptr, p.u.ptr, eps, p.lfull ? 1 : 0, p.iout, code, 0, w.wa.at(w.qp_first),
                 w.qp_length, w.kwa.at(22), p.lkwa - 21);
        return code;
    }
    // With a retry at the larger tolerance the routine suggests after code 4.
    int solve_qp_retry(int mqp, int meqp, int nvar, int mnn, int ifail_in) const
    {
        int code = solve_qp(mqp, meqp, nvar, mnn, ifail_in, c.accqp);
        if (code == 4) code = solve_qp(mqp, meqp, nvar, mnn, ifail_in, w.wa(w.qp_first));
        return code;
    }
    // IFAIL 5 ends the run. Its callers also set leave, so end_run never runs for it and no best
    // point is restored.
    void work_space_error() const
    {
        ifail = 5;
        if (p.iprint >= 1) {
            say(" *** ERROR 5: Insufficient working space for QPSLVE");
            say("              Either LKWA or LWA to small");
        }
    }
    // Codes of the extended and augmented-Lagrangian subproblems that end the run.
    bool qp_failed(int code) const
    {
        // Code 3 maps to IFAIL 10, and codes above 100 are passed through as IFAIL. Any other code
        // lets the iteration continue.
        if (code == 3) {
            ifail = 10;
            if (p.iprint >= 1) say(" *** ERROR 10: Internal inconsistency in ZELQ, division by zero");
            return true;
        }
        if (code > 100) {
            ifail = code;
            if (p.iprint >= 1) say(Record().x(8).a(" *** ERROR: Internal error in ZELQ, IFAIL(ZELQ) =").i(code, 8));
            return true;
        }
        return false;
    }

    // Resets B to ρ·I. With LFULL the diagonal of HESS holds ρ. Otherwise HESS holds the unit
    // matrix and the diagonal vector D carries ρ. Row and column n+1 of the DELTA coupling are
    // cleared, but their diagonal entry is left as it is.
    void set_b_to(double rho) const
    {
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) p.hess(i, j) = i == j ? (p.lfull ? rho : 1.0) : 0.0;
        if (!p.lfull)
            for (int i = 1; i <= n; ++i) p.d(i) = rho;
        for (int i = 1; i <= n; ++i) p.hess(n + 1, i) = p.hess(i, n + 1) = 0;
    }
    void set_bounds_of_subproblem() const
    {
        // The subproblem works in the step d, so the bounds on x become the bounds XL−x ≤ d ≤ XU−x
        // on the step.
        for (int i = 1; i <= n; ++i) {
            w.dl(i) = p.xl(i) - x(i);
            w.du(i) = p.xu(i) - x(i);
        }
    }
    // Trial point j lies at xk + s_j·d with s_1 = 1 and s_{j+1} = STPFAC·s_j. For example, STPFAC
    // = 0.5 gives steps 1, 0.5 and 0.25 for NP = 3.
    void place_trial_points() const
    {
        double step = 1;
        for (int j = 1; j <= p.np; ++j) {
            for (int i = 1; i <= n; ++i) p.x(i, j) = w.xk(i) + step * w.dir(i);
            step *= c.stpfac;
        }
    }

    Stage fresh_start(double scv0);
    Stage iteration_start();
    Stage standard_qp(bool& leave);
    Stage extended_qp();
    Stage extended_solve(bool& leave);
    Stage auglag_qp(bool& leave);
    Stage after_qp();
    Stage optimality();
    Stage merit();
    Stage line_search(bool& leave);
    Stage update();
    void end_run(bool& restarted);

    void iteration_block() const;
    void iteration_line() const;
    void final_output() const;
};

Stage Iteration::fresh_start(double scv0)
{
    // A fresh start resets the line-search state, all counters, the non-monotone history and the
    // bookkeeping of the best point.
    w.alpha() = 0;
    w.alpha0() = 1;
    w.lsstep() = 0;
    w.lsstate() = 0;
    w.nfunc() = 1;
    w.ngrad() = 1;
    w.iter() = 0;
    w.nql() = 0;
    w.nweak() = 0;
    w.hist_pos() = 0;
    w.nm_on() = 0;
    w.nm_ref() = -c.big;
    for (int k = 1; k <= p.maxnm; ++k) w.hist(k) = -c.big;
    w.lateok() = 1;
    w.nrho() = 1;
    w.ibest() = 0;
    w.reserved() = c.big;
    w.gd() = w.dbd() = w.sty() = w.dphi() = 0;
    for (int i = 1; i <= n + 1; ++i) w.dir(i) = 0;

    // The best point starts as the starting point only if that point is feasible. Otherwise its
    // value is BIG, so the first feasible iterate replaces it.
    const bool feasible = scv0 <= c.sqacc;
    w.best_f() = feasible ? p.f(1) : c.big;
    for (int i = 1; i <= n; ++i) w.best_x(i) = feasible ? x(i) : 0;
    for (int j = 1; j <= m; ++j) w.best_g(j) = feasible ? g(j) : 0;
    for (int i = 1; i <= n + 1; ++i) w.best_dl(i) = w.best_du(i) = 0;
    for (int j = 1; j <= m + 2 * n; ++j) w.best_u(j) = 0;

    // Every constraint starts as active, so each one gets a DELTA column in the extended
    // subproblem.
    for (int j = 1; j <= m; ++j) w.active(j) = true;

    // Variable n+1 is DELTA. It has no linear cost and a unit weight on its own diagonal, and it
    // is decoupled from x in B.
    w.lin(n + 1) = 0;
    p.gradf(n + 1) = 0;
    for (int i = 1; i <= n; ++i) p.hess(i, n + 1) = p.hess(n + 1, i) = 0;
    p.hess(n + 1, n + 1) = 1;
    if (p.mode != 1) {
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) p.hess(i, j) = i == j ? 1.0 : 0.0;
        for (int i = 1; i <= n; ++i) p.d(i) = 1;
    }
    for (int j = 1; j <= m + 2 * n; ++j) {
        w.r(j) = r_start;
        w.v(j) = p.mode == 1 ? p.u(j) : 0;
    }
    SUB002(3, p, c, w);
    return Stage::iteration_start;
}

Stage Iteration::iteration_start()
{
    // A new iteration has no accepted step yet, so after_qp clips the next direction to the bounds
    // and starts the line search at ALPHA0 = 1.
    w.accepted() = false;
    if (p.iprint >= 3) iteration_block();
    w.iter() += 1;
    // The counter is raised before the test, so at most MAXIT−1 iterations get a subproblem.
    if (w.iter() >= p.maxit) {
        ifail = 1;
        if (p.iprint >= 1) say(" *** ERROR 1: More than MAXIT iterations");
        return Stage::end_run;
    }
    delta_used = false;
    return Stage::standard_qp;
}

Stage Iteration::standard_qp(bool& leave)
{
    // The standard subproblem takes the objective gradient as its linear term and the m
    // constraints linearised at x.
    for (int i = 1; i <= n; ++i) w.lin(i) = p.gradf(i);
    set_bounds_of_subproblem();
    // Without room for the QP routine nothing can be solved (and the shares
    // of the line search would lie outside WA).
    if (w.qp_length < 1) {
        work_space_error();
        leave = true;
        return Stage::end_run;
    }
    const int code = solve_qp_retry(m, me, n, m + 2 * n, 1);
    if (code == 5) {
        work_space_error();
        leave = true;
        return Stage::end_run;
    }
    w.nql() += 1;
    // Code 0 means a consistent subproblem, so DELTA is 0. Any other code except 5 is treated as
    // inconsistent linearisations and goes to the extended problem.
    if (code == 0) {
        w.delta() = 0;
        w.aldir() = false;
        return Stage::after_qp;
    }
    return Stage::extended_qp;
}

Stage Iteration::extended_qp()
{
    // In the first iteration the weight keeps its previous value, the unit weight from a fresh
    // start.
    if (w.iter() >= 2) {
        // The weight of DELTA from the last direction: the larger the last
        // DELTA, the more DELTA must cost.
        // d'Bd is a curvature of a positive definite B: a negative value is
        // a rounding error of a large B and stands for zero (no weight from
        // it), never for the root of a negative number.
        const double prev_delta = w.delta(), dbd = std::max(w.dbd(), 0.0), gd = w.gd();
        const double acc2 = p.acc * p.acc;
        // Worked example: last DELTA = 0.5, d'Bd = 4, g'd = −3. Then den = √(4·0.5) ≈ 1.414 and
        // rho = 2·12/1.414 ≈ 16.97, which becomes ≈ 288 with LFULL. The result is then held within
        // [1, CRHO].
        const double den = prev_delta >= 1 - acc2 ? std::sqrt(dbd) : std::sqrt(std::max(dbd, acc2) * (1 - prev_delta));
        double rho = den > 0 ? 2 * std::fabs(dbd * gd) / den : 0;
        if (p.lfull) rho *= rho;
        // The negated test also turns a NaN into 1.
        if (!(rho >= 1)) rho = 1;
        if (rho > c.crho) rho = c.crho;
        p.hess(n + 1, n + 1) = rho;
    }
    return Stage::extended_solve;
}

Stage Iteration::extended_solve(bool& leave)
{
    // Each solve starts from d = 0 and DELTA = 1.
    for (int i = 1; i <= n; ++i) w.dir(i) = 0;
    w.delta() = 1;
    // DELTA scales only the active constraints. Column n+1 of the Jacobian is −g(j) for them and 0
    // otherwise, and DELTA itself is bounded to [0, 1].
    for (int j = 1; j <= m; ++j) p.jacg(j, n + 1) = w.active(j) ? -g(j) : 0;
    w.dl(n + 1) = 0;
    w.du(n + 1) = 1;
    const int code = solve_qp_retry(m, me, n + 1, p.mnn2, -1);
    w.nql() += 1;
    if (code == 5) { // the extended problem is larger: its routine may need more
        work_space_error();
        leave = true;
        return Stage::end_run;
    }
    if (qp_failed(code)) return Stage::end_run;
    // The extended problem has n+1 lower-bound multipliers. Dropping the one for DELTA moves the
    // upper-bound multipliers down one place, to m+n+1..m+2n, the layout read later.
    for (int k = m + n + 1; k <= m + 2 * n; ++k) p.u(k) = p.u(k + 1);
    if (p.iprint >= 3) {
        say(Record().x(8).a("Additional variable to prevent inconsistency:").a("DELTA =").d(w.delta(), 11, 4));
        const double rho = p.hess(n + 1, n + 1);
        say(Record().x(8).a("Penalty parameter for DELTA:   RHO   = ").d(p.lfull ? rho : std::sqrt(rho), 11, 4));
    }
    // A DELTA below DELTA_FAIL is accepted. Otherwise the solve repeats with a weight raised by
    // R_GROWTH, squared with LFULL.
    if (w.delta() < delta_fail) {
        delta_used = true;
        return Stage::after_qp;
    }
    const double before = p.hess(n + 1, n + 1);
    p.hess(n + 1, n + 1) = before * (p.lfull ? r_growth * r_growth : r_growth);
    // The weight tested is the one before the increase. Once it has reached CRHO, the
    // augmented-Lagrangian direction takes over instead of another solve.
    if (!(before < c.crho)) {
        delta_used = true;
        return Stage::auglag_qp;
    }
    return Stage::extended_solve;
}

Stage Iteration::auglag_qp(bool& leave)
{
    w.aldir() = true;
    if (p.iprint >= 3) say(" *** INFO: Augmented Lagrangian search direction");
    SUB002(4, p, c, w);
    // The subproblem has bounds only, with linear term MG, which SUB002 stage 4 has just formed.
    for (int i = 1; i <= n; ++i) w.lin(i) = w.mg(i);
    if (w.qp_length < 1) {
        work_space_error();
        leave = true;
        return Stage::end_run;
    }
    const int code = solve_qp(0, 0, n, p.mnn2, 1, c.accqp);
    w.nql() += 1;
    if (code == 5) {
        work_space_error();
        leave = true;
        return Stage::end_run;
    }
    if (qp_failed(code)) return Stage::end_run;
    // The 2n bound multipliers come back at the front of U and move up by m. The backward loop
    // matters because source and target overlap whenever m < 2n.
    for (int k = 2 * n; k >= 1; --k) p.u(m + k) = p.u(k);
    // The constraint multipliers are derived from V minus the constraint part of MG.
    for (int j = 1; j <= m; ++j) p.u(j) = w.v(j) - w.mg(n + j);
    return Stage::after_qp;
}

Stage Iteration::after_qp()
{
    // After a resume with gradients the step already taken must not be altered, so the clipping
    // and the reset of ALPHA0 apply only to a new direction.
    if (!w.accepted()) {
        for (int i = 1; i <= n; ++i) w.dir(i) = std::max(w.dl(i), std::min(w.du(i), w.dir(i)));
        w.alpha0() = 1;
    }
    // Gradient of the Lagrangian in the QP's sign convention: an upper-bound
    // multiplier acts along −e_i.
    const bool aldir = w.aldir();
    for (int i = 1; i <= n; ++i) {
        double s = (aldir ? w.mg(i) : p.gradf(i)) - p.u(m + i) + p.u(m + n + i);
        if (!aldir)
            for (int j = 1; j <= m; ++j)
                if (p.u(j) != 0) s -= p.u(j) * p.jacg(j, i);
        w.lam(i) = s;
    }
    // After a resume with gradients, LAM is the Lagrangian gradient at the new point with the old
    // multipliers, and the update needs nothing more.
    if (w.accepted()) return Stage::update;

    double gd = 0;
    nlg = 0;
    for (int i = 1; i <= n; ++i) {
        gd += p.gradf(i) * w.dir(i);
        // LAMK and XK keep the Lagrangian gradient and the point at which this direction was
        // found. VK keeps the multipliers from which the line search interpolates.
        w.lamk(i) = w.lam(i);
        nlg = std::max(nlg, std::fabs(w.lam(i)));
        w.xk(i) = x(i);
    }
    w.gd() = gd;
    for (int j = 1; j <= m + 2 * n; ++j) w.vk(j) = w.v(j);
    b_times_d(p, w);
    // A clearly negative d'Bd means the full B has lost positive definiteness, so no descent can
    // be expected.
    if (p.lfull && w.dbd() < -c.tol6) {
        ifail = 2;
        if (p.iprint >= 1)
            say(Record().x(8).a(" *** ERROR 2: Search direction not profitable:  ").a("D*B*D =").d(w.dbd(), 13, 4));
        return Stage::end_run;
    }
    // KKT adds |g'd| to the complementarity terms of the constraints and of the bounds on the
    // step.
    kkt = std::fabs(gd);
    for (int j = 1; j <= m; ++j) kkt += std::fabs(p.u(j) * g(j));
    for (int i = 1; i <= n; ++i) kkt += std::fabs(p.u(m + n + i) * w.du(i)) + std::fabs(p.u(m + i) * w.dl(i));
    nac = 0;
    for (int j = 1; j <= m; ++j) nac += w.active(j) ? 1 : 0;
    scv = RESVIO(m, me, g.ptr);
    if (p.iprint >= 3) {
        say(Record().x(8).a("Sum of constraint violations:  SCV   = ").d(scv, 11, 4));
        say(Record().x(8).a("Number of active constraints:  NAC   = ").i(nac, 11));
    }
    // Only a strictly lower value at a feasible point replaces the best point. The recorded data
    // are what end_run restores on failure.
    if (scv < c.sqacc && p.f(1) < w.best_f()) {
        w.best_f() = p.f(1);
        w.ibest() = w.iter();
        for (int i = 1; i <= n; ++i) w.best_x(i) = x(i);
        for (int i = 1; i <= n + 1; ++i) {
            w.best_dl(i) = w.dl(i);
            w.best_du(i) = w.du(i);
        }
        for (int j = 1; j <= m; ++j) w.best_g(j) = g(j);
        for (int j = 1; j <= m + 2 * n; ++j) w.best_u(j) = p.u(j);
    }
    if (p.iprint == 2) iteration_line();
    if (p.iprint >= 3) {
        say(Record().x(8).a("KKT optimality condition:      KKT   = ").d(kkt, 11, 4));
        say(Record().x(8).a("Norm of Lagrangian gradient:   NLG   = ").d(nlg, 11, 4));
    }
    return Stage::optimality;
}

Stage Iteration::optimality()
{
    const double dbd = w.dbd();
    // A tiny d'Bd at a feasible point ends the run with success. An infeasible point still gets a
    // line search if d'Bd is positive. Otherwise a full B tries the augmented-Lagrangian direction
    // once before IFAIL 7.
    if (dbd < c.tol6) {
        if (scv < c.sqacc) {
            if (p.iprint >= 1) {
                say(Record().x(8).a(" *** INFO: Zero search direction at feasible").a(" point"));
                say("           The final iterate might not be the optimal one!");
            }
            ifail = 0;
            return Stage::end_run;
        }
        if (dbd > 0) return Stage::merit;
        if (p.lfull && !w.aldir()) return Stage::auglag_qp;
        ifail = 7;
        if (p.iprint >= 1) say(Record().x(8).a(" *** ERROR 7: Underflow in D(T)*B*D ").a("and infeasible iterate"));
        return Stage::end_run;
    }
    if (kkt < p.acc && scv <= c.sqacc) {
        // Small KKT with feasibility is final if the Lagrangian gradient or d'Bd is small too.
        // Otherwise such weak passes are counted, and the third one ends the run.
        bool done = nlg <= std::sqrt(c.sqacc) || dbd <= p.acc;
        if (!done) {
            w.nweak() += 1;
            done = w.nweak() >= 3;
        }
        if (done) {
            ifail = 0;
            return Stage::end_run;
        }
    }
    return Stage::merit;
}

Stage Iteration::merit()
{
    const int mv = m + 2 * n;
    // For the standard or extended direction, SUB002 stage 2 updates the penalty parameters. For
    // the augmented-Lagrangian direction they grow only when the predicted change S is already
    // small.
    if (!w.aldir()) {
        SUB002(2, p, c, w, w.dbd(), w.delta(), r_cap, w.iter());
    } else {
        double s = 0;
        for (int i = 1; i <= n; ++i)
            s += std::fabs(p.u(m + n + i) * w.du(i)) + std::fabs(p.u(m + i) * w.dl(i)) + w.mg(i) * w.dir(i);
        if (s <= std::sqrt(c.sqacc)) {
            for (int j = 1; j <= mv; ++j) w.r(j) = std::min(r_growth * w.r(j), c.crho);
            SUB002(4, p, c, w);
        }
    }
    if (p.iprint >= 3) {
        say(Record().x(8).a("QN-update denominator:         DBD   = ").d(w.dbd(), 11, 4));
        if (mv <= print_limit) write_value_block(p.iout, "Penalty parameter:  R =", part(w.r, 1, mv));
    }
    // Each pass re-evaluates the merit function and its slope along (d, u−V). While the slope is
    // not negative, every penalty parameter grows by R_GROWTH, and the pass stops once any of them
    // reaches R_CAP.
    for (;;) {
        SUB002(3, p, c, w);
        if (!w.aldir()) SUB002(4, p, c, w);
        double dphi = 0;
        for (int i = 1; i <= n; ++i) dphi += w.mg(i) * w.dir(i);
        for (int j = 1; j <= mv; ++j) dphi += (p.u(j) - w.v(j)) * w.mg(n + j);
        w.dphi() = dphi;
        if (dphi < 0) {
            if (p.iprint >= 3) say(Record().x(8).a("Sufficient decrease ref-value: DLP   = ").d(dphi, 11, 4));
            w.lsstate() = 0;
            // The parallel trial points are placed only once a descent direction is found.
            if (p.np > 1) place_trial_points();
            return Stage::line_search;
        }
        bool below = true;
        for (int j = 1; j <= mv; ++j) {
            w.r(j) *= r_growth;
            if (!(w.r(j) < r_cap)) below = false;
        }
        if (!below) break;
    }
    // No descent direction of the merit function: fall back.
    if (w.aldir()) {
        ifail = 2;
        if (p.iprint >= 1)
            say(Record().x(8).a(" *** ERROR 2: Search direction not profitable:  ").a("DPHI*P =").d(w.dphi(), 13, 4));
        return Stage::end_run;
    }
    // A heavier DELTA is tried only if an extended problem was solved in this iteration, d'Bd is
    // not tiny and the weight is still below CRHO. Otherwise the augmented-Lagrangian direction is
    // used.
    if (!delta_used || w.dbd() < c.tol6 || !(p.hess(n + 1, n + 1) < c.crho)) return Stage::auglag_qp;
    p.hess(n + 1, n + 1) *= p.lfull ? r_growth * r_growth : r_growth;
    return Stage::extended_solve;
}

Stage Iteration::line_search(bool& leave)
{
    const int mv = m + 2 * n;
    for (;;) {
        if (p.iprint == 4 && w.lsstate() == -1) {
            // In the non-monotone search the printed step number is offset by MAXFUN, so its steps
            // continue after those of the failed monotone search.
            const int step = w.nm_on() ? c.maxfun + w.lsstep() : w.lsstep();
            say(Record().x(8).a("Line search").i(step, 3).a(":   ALPHA =").d(w.alpha(), 9, 2).a(", merit fct PHI = ")
                    .d(w.phi(), 11, 4));
        }
        SUB003(p.np - 1, w.alpha(), 1.0, w.phi(), w.dphi(), armijo, c.stpfac, w.lsstep(), c.maxfun, w.lsstate(),
               w.phi0(), w.fac());
        if (p.maxnm > 0) {
            for (;;) {
                // The first step of each monotone search stores its merit value in a ring of MAXNM
                // entries. For example, with MAXNM = 3 a position of 3 wraps to 1, and an
                // out-of-range position restarts at 1.
                if (w.lsstep() == 1 && !w.nm_on()) {
                    const int last = w.hist_pos() >= 1 && w.hist_pos() <= p.maxnm ? w.hist_pos() : 0;
                    w.hist_pos() = last % p.maxnm + 1;
                    w.hist(w.hist_pos()) = w.phi();
                }
                if (w.nm_on() || w.lsstate() != 1) break;
                // The monotone search failed: try once more against a
                // reference taken from recent merit values.
                w.lsstate() = 0;
                if (p.iprint >= 1) say(" *** INFO: Starting non-monotone line search");
                if (!p.lfull)
                    for (int j = 1; j <= p.mnn2; ++j) p.u(j) = 0;
                w.nm_on() = 1;
                double ref;
                // In the first iteration only one value is stored, so the reference is that value
                // raised by 10% of its size, or 0.1 when it is near zero. Later the reference is
                // the largest stored value.
                if (w.iter() == 1) {
                    const double h = w.hist(1);
                    ref = std::fabs(h) > p.acc ? h + 0.1 * std::fabs(h) : 0.1;
                } else {
                    ref = -c.big;
                    for (int k = 1; k <= p.maxnm; ++k) ref = std::max(ref, w.hist(k));
                }
                w.nm_ref() = ref;
                w.phi() = ref;
                SUB003(p.np - 1, w.alpha(), 1.0, w.phi(), w.dphi(), armijo, c.stpfac, w.lsstep(), c.maxfun,
                       w.lsstate(), w.phi0(), w.fac());
                // The parallel points of the restarted search are the same
                // ones again (the failed search moved X(·,1) along).
                if (p.np > 1) place_trial_points();
            }
        }
        // State 1 after both searches means the search failed for good.
        if (w.lsstate() == 1) {
            ifail = 4;
            if (p.iprint >= 1)
                say(Record().x(8).a(" *** ERROR 4: Error in line search, e.g., more than").a(" MAXFUN iterations"));
            return Stage::end_run;
        }
        const double alpha = w.alpha();
        // With one point per step the trial point lies along d. With parallel points the accepted
        // one is copied from its column, while a pending one is already in column 1.
        if (p.np == 1) {
            for (int i = 1; i <= n; ++i) x(i) = w.xk(i) + alpha * w.dir(i);
        } else if (w.lsstate() == 0) {
            for (int i = 1; i <= n; ++i) x(i) = p.x(i, w.lsstep());
        }
        // The multipliers move along u−VK by the same ALPHA as x.
        for (int j = 1; j <= mv; ++j) w.v(j) = w.vk(j) + alpha * (p.u(j) - w.vk(j));
        if (w.lsstate() == 0) {
            w.accepted() = true;
            if (p.iprint >= 3) {
                if (w.lsstep() == 1)
                    say("Line search successful after one step:  ALPHA = 1");
                else
                    say(Record().x(8).a("Line search successful after").i(w.lsstep(), 3).a(" steps:").a("  ALPHA =")
                            .d(alpha, 13, 4));
            }
            // An accepted step is handed back as a request for gradients, IFAIL = −2.
            SUB002(1, p, c, w);
            ifail = -2;
            leave = true;
            return Stage::end_run;
        }
        // With one point per step, or at the first step of a parallel search, the caller must
        // evaluate column 1, IFAIL = −1.
        if (p.np == 1 || w.lsstep() == 1) {
            w.nfunc() += 1;
            ifail = -1;
            leave = true;
            return Stage::end_run;
        }
        // The next parallel point was evaluated with the others.
        const int k = w.lsstep();
        // Step k of a parallel search was already evaluated, so its column becomes the current
        // point and the search continues without a return.
        p.f(1) = p.f(k);
        for (int j = 1; j <= m; ++j) p.g(j, 1) = p.g(j, k);
        for (int i = 1; i <= n; ++i) p.x(i, 1) = p.x(i, k);
        SUB002(3, p, c, w);
    }
}

Stage Iteration::update()
{
    switch (bfgs_update(p, c, w)) {
    case UpdateResult::updated:
        return Stage::iteration_start;
    case UpdateResult::underflow:
        ifail = 3;
        return Stage::end_run;
    case UpdateResult::no_curvature:
        break;
    }
    // No update possible: the augmented-Lagrangian direction from the new
    // point, within this iteration, as a new direction (not another update).
    w.accepted() = false;
    set_bounds_of_subproblem();
    return Stage::auglag_qp;
}

void Iteration::end_run(bool& restarted)
{
    restarted = false;
    // IFAIL 2 restarts from B = RHOB·I. NRHO counts the restarts and drops to 0 once it would
    // reach MAXFUN, which disables further restarts.
    if (ifail == 2 && p.rhob > 0 && w.nrho() >= 1) {
        set_b_to(p.rhob);
        if (p.iprint >= 1) say(" *** INFO: Restart with rho*I in case of IFAIL=2");
        w.nrho() = w.nrho() + 1 < c.maxfun ? w.nrho() + 1 : 0;
        restarted = true;
        return;
    }
    // On failure the best feasible point seen replaces the last iterate, together with its bounds,
    // constraints and multipliers.
    if (ifail > 0 && w.ibest() > 0) {
        p.f(1) = w.best_f();
        for (int i = 1; i <= n; ++i) x(i) = w.best_x(i);
        for (int i = 1; i <= n + 1; ++i) {
            w.dl(i) = w.best_dl(i);
            w.du(i) = w.best_du(i);
        }
        for (int j = 1; j <= m; ++j) g(j) = w.best_g(j);
        for (int j = 1; j <= m + 2 * n; ++j) p.u(j) = w.best_u(j);
    }
    const double f = p.f(1);
    // Success with a final value clearly above the best feasible value of the first five
    // iterations resets B and U and sets RESETFLAG. LATEOK allows this only once.
    if (ifail == 0 && w.lateok() == 1 && p.rhob > 0 && f - w.fbest5() > std::max(std::fabs(f), 1.0) * c.sqacc) {
        if (p.iprint >= 1) {
            say(Record().x(8).a(" *** INFO: A better feasible function value has ").a("been found during "));
            say(Record().x(8).a("           the first 5 iterations. It is ").a("recommended to restart "));
            say(Record().x(8).a("           KRONAP again with MODE=1 at ").a("the same starting point."));
            say(Record().x(8).a("           B and U are reset by KRONAP (F=").d(w.fbest5(), 16, 8).a(")"));
        }
        w.fbest5() = c.big;
        set_b_to(p.rhob);
        for (int j = 1; j <= m + 2 * n; ++j) p.u(j) = 0;
        w.lateok() = 0;
        w.resetflag() = 1;
    }
    if (p.iprint >= 1) final_output();
}

void Iteration::iteration_block() const
{
    write_record(p.iout, "");
    write_record(p.iout, "");
    say(Record().x(5).a("Iteration").i(w.iter(), 8));
    write_record(p.iout, "");
    say(Record().x(8).a("Function value:                F(X)  =").d(p.f(1), 16, 8));
    write_value_block(p.iout, "Variable:                      X     =", part(x, 1, n));
    if (n <= print_limit) {
        write_value_block(p.iout, "Multipliers for lower bounds:  U     =", part(w.v, m + 1, n));
        write_value_block(p.iout, "Multipliers for upper bounds:  U     =", part(w.v, m + n + 1, n));
    }
    if (m >= 1 && m <= print_limit) {
        write_value_block(p.iout, "Constraints:                   G(X)  =", part(g, 1, m));
        write_value_block(p.iout, "Multipliers for constraints:   U     =", part(w.v, 1, m));
    }
}

void Iteration::iteration_line() const
{
    Record line;
    line.x(3).i(w.iter(), 5).d(p.f(1), 16, 8).d(scv, 10, 2);
    if (m <= print_limit)
        line.i(nac, 5).i(w.lsstep(), 3).d(w.alpha(), 10, 2).d(w.delta(), 10, 2);
    else
        line.i(nac, 8).i(w.lsstep(), 3).d(w.alpha(), 10, 2).f(w.delta(), 7, 3);
    line.d(kkt, 10, 2);
    say(line);
}

void Iteration::final_output() const
{
    write_record(p.iout, "");
    write_record(p.iout, "");
    say(Record().x(8).a("Objective function value:      F(X)  =").d(p.f(1), 16, 8));
    write_value_block(p.iout, "Solution values:               X     =", part(x, 1, n));
    if (n <= print_limit) {
        // Distances are formed into the y slot, free at the end of a run.
        for (int i = 1; i <= n; ++i) w.y(i) = x(i) - p.xl(i);
        write_value_block(p.iout, "Distances from lower bounds:   X-XL  =", part(w.y, 1, n));
        for (int i = 1; i <= n; ++i) w.y(i) = p.xu(i) - x(i);
        write_value_block(p.iout, "Distances from upper bounds:   XU-X  =", part(w.y, 1, n));
        write_value_block(p.iout, "Multipliers for lower bounds:  U     =", part(p.u, m + 1, n));
        write_value_block(p.iout, "Multipliers for upper bounds:  U     =", part(p.u, m + n + 1, n));
    }
    if (m >= 1 && m <= print_limit) {
        write_value_block(p.iout, "Constraint values:             G(X)  =", part(g, 1, m));
        write_value_block(p.iout, "Multipliers for constraints:   U     =", part(p.u, 1, m));
    }
    say(Record().x(8).a("Number of function calls:      NFUNC =").i(w.nfunc(), 7));
    say(Record().x(8).a("Number of gradient calls:      NGRAD =").i(w.ngrad(), 7));
    say(Record().x(8).a("Number of calls of QP solver:  NQL   =").i(w.nql(), 7));
    write_record(p.iout, "");
    write_record(p.iout, "");
    write_record(p.iout, "");
}

} // namespace

void KRONQ2(Problem& p, const Constants& c, Work& w, int& IFAIL)
{
    Iteration it(p, c, w, IFAIL);
    const int m = p.m, n = p.n;

    // A. Entry. A −10 with nothing requested yet has nothing to shorten.
    if (IFAIL == -10 && !(w.nfunc() > 0)) IFAIL = 0;
    // An answer must match the pending request: the state it resumes from
    // is only there after that request (and indexes arrays by it).
    const bool trial_pending = w.lsstate() == -1 && w.lsstep() >= 1 && w.lsstep() <= std::max(p.np, c.maxfun) + 1;
    if (((IFAIL == -1 || IFAIL == -10) && !trial_pending) || (IFAIL == -2 && !w.accepted())) {
        if (p.iprint >= 1) {
            it.say(Record().x(8).a(" *** ERROR 9: Wrong input parameter IFAIL:").i(IFAIL, 8));
            write_record(p.iout, "");
        }
        IFAIL = 9;
        return;
    }
    if (IFAIL == 0) {
        w.iter() = 0;
        w.fbest5() = c.big;
    }
    // New gradients end the non-monotone phase, so the next search starts monotone.
    if (IFAIL == -2) w.nm_on() = 0;
    w.aldir() = false;
    double scv0 = 0;
    // FBEST5 follows feasible values only during the first five iterations. That is the value
    // end_run compares with at the end.
    if ((IFAIL == 0 || IFAIL == -1) && w.iter() <= 5) {
        scv0 = RESVIO(m, p.me, it.g.ptr);
        if (scv0 < c.sqacc) w.fbest5() = std::min(w.fbest5(), p.f(1));
    }

    Stage stage = Stage::fresh_start;
    if (IFAIL == -1) {
        stage = Stage::line_search_value;
    } else if (IFAIL == -2) {
        w.ngrad() += 1;
        stage = Stage::after_qp;
    } else if (IFAIL == -10) {
        // An unevaluable point halves d and moves x to xk + ALPHA·d with the same ALPHA, then asks
        // again with IFAIL = −1. A direction that is already tiny leaves x as it is, and the same
        // point is requested again.
        double size = 0;
        for (int i = 1; i <= n; ++i) size += std::fabs(w.dir(i));
        if (size >= c.tol6) {
            for (int i = 1; i <= n; ++i) {
                w.dir(i) *= 0.5;
                it.x(i) = w.xk(i) + w.alpha() * w.dir(i);
            }
        } else if (p.iprint >= 1) {
            it.say(Record().x(8).a(" *** INFO: Reduction of iterate X not possible ").a("(IFAIL=-10)"));
        }
        w.nfunc() += 1;
        IFAIL = -1;
        return;
    }

    // Each stage returns the next one. Stages that set leave have put a request or final code into
    // IFAIL. A restart from end_run begins a new iteration within this call.
    for (;;) {
        bool leave = false;
        switch (stage) {
        case Stage::fresh_start: stage = it.fresh_start(scv0); break;
        case Stage::iteration_start: stage = it.iteration_start(); break;
        case Stage::standard_qp: stage = it.standard_qp(leave); break;
        case Stage::extended_qp: stage = it.extended_qp(); break;
        case Stage::extended_solve: stage = it.extended_solve(leave); break;
        case Stage::auglag_qp: stage = it.auglag_qp(leave); break;
        case Stage::after_qp: stage = it.after_qp(); break;
        case Stage::optimality: stage = it.optimality(); break;
        case Stage::merit: stage = it.merit(); break;
        case Stage::line_search_value:
            SUB002(3, p, c, w);
            stage = Stage::line_search;
            break;
        case Stage::line_search: stage = it.line_search(leave); break;
        case Stage::update: stage = it.update(); break;
        case Stage::end_run: {
            bool restarted = false;
            it.end_run(restarted);
            if (restarted) {
                stage = Stage::iteration_start;
                break;
            }
            return;
        }
        }
        if (leave) return;
    }
}

} // namespace tarvona::sqp
