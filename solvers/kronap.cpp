// KRONAP: the driver of the SQP solver. It checks the arguments, derives the
// numerical constants, lays the named pieces over the caller's work arrays,
// writes the opening output, keeps a cache of the last evaluated trial
// points, and hands every call to the iteration KRONQ2.
#include "solvers/sqp.hpp"
#include "solvers/sqp_internal.hpp"

#include "runtime/format.hpp"
#include "runtime/units.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace tarvona {

namespace sqp {

// Every view is placed at a 1-based start position inside WA, so the layout can be read against
// the index formulas; the elements at n + 1 and at 6m + 23n + 66 and 67 belong to no view here.
// The cache of NP trial points starts at 6m + 23n + 68 and ends one element before 6m + 23n + 68 +
// NP(n + m + 1), the count KRONAP tests LWA against.
Work make_work(const Problem& p, double* wa, int* kwa, bool* active, int lact)
{
    const int m = p.m, n = p.n, np = p.np;
    Work w;
    w.m = m;
    w.n = n;
    w.np = np;
    w.lwamin = kronap_min_lwa(np, m, n);
    w.wa = Vec<double>(wa, p.lwa);
    w.kwa = Vec<int>(kwa, p.lkwa);
    w.active = Vec<bool>(active, lact);
    // Converts a 1-based start position into a pointer, so at(1, n) begins at WA[0].
    auto at = [&](int first, int len) { return Vec<double>(wa + (first - 1), len); };
    w.best_x = at(1, n);
    w.best_g = at(n + 2, m);
    w.best_u = at(m + n + 2, m + 2 * n);
    w.best_dl = at(2 * m + 3 * n + 2, n + 1);
    w.best_du = at(2 * m + 4 * n + 3, n + 1);
    w.v = at(2 * m + 5 * n + 12, m + 2 * n);
    w.dir = at(3 * m + 7 * n + 12, n + 1);
    w.lam = at(3 * m + 8 * n + 13, n);
    w.lin = at(3 * m + 9 * n + 13, n + 1);
    w.bd = at(3 * m + 10 * n + 14, n);
    w.y = at(3 * m + 11 * n + 14, n);
    w.xk = at(3 * m + 12 * n + 14, n);
    w.lamk = at(3 * m + 13 * n + 14, n);
    w.dl = at(3 * m + 14 * n + 14, n + 1);
    w.du = at(3 * m + 15 * n + 15, n + 1);
    w.vk = at(3 * m + 16 * n + 16, m + 2 * n);
    w.mg = at(4 * m + 18 * n + 16, m + 3 * n);
    w.r = at(5 * m + 21 * n + 16, m + 2 * n);
    w.hist = at(6 * m + 23 * n + 16, 50);
    const int cache = 6 * m + 23 * n + 68;
    w.cache_x = Mat<double>(wa + (cache - 1), n, np);
    w.cache_f = at(cache + np * n, np);
    // With M = 0 the first extent is still one, so the view keeps a usable row stride although it
    // holds no constraint values.
    w.cache_g = Mat<double>(wa + (cache - 1 + np * n + np), std::max(m, 1), np, m);
    w.qp_first = w.lwamin + p.mdim + 40;
    // This is what is left for the QP routine after lwamin and MDIM + 50 further elements; LWA =
    // 1000, lwamin = 700 and MDIM = 10 leave 240.
    w.qp_length = p.lwa - w.lwamin - p.mdim - 50;
    return w;
}

} // namespace sqp

namespace {

const char* const kronap_version = "4.21 (Apr 2014)     ";

void rule(int iout) { write_record(iout, Record().x(5).a(std::string(68, '-'))); }

// Written only on a fresh entry with IPRINT >= 1. The ACCQP shown is the adjusted c.accqp, so a
// value at or below eps appears as 10·eps, and the NP and STPMIN lines appear only when NP > 1.
void opening_output(const sqp::Problem& p, const sqp::Constants& c)
{
    const int iout = p.iout;
    for (int k = 0; k < 4; ++k) write_record(iout, "");
    rule(iout);
    write_record(iout, Record().x(10).a("Start of the Sequential Quadratic Programming Algorithm"));
    write_record(iout, Record().x(22).a("KRONAP, Version ").a(kronap_version));
    rule(iout);
    write_record(iout, "");
    write_record(iout, Record().x(5).a("Parameter Values:"));
    auto int_line = [&](const char* label, int v) { write_record(iout, Record().x(8).a(label).i(v, 8)); };
    auto real_line = [&](const char* label, double v) { write_record(iout, Record().x(8).a(label).d(v, 13, 4)); };
    if (p.np > 1) int_line("NP     =", p.np);
    int_line("N      =", p.n);
    int_line("M      =", p.m);
    int_line("ME     =", p.me);
    int_line("MODE   =", p.mode);
    real_line("ACC    =", p.acc);
    real_line("ACCQP  =", c.accqp);
    if (p.np > 1) real_line("STPMIN =", c.stpmin);
    real_line("RHO    =", p.rhob);
    int_line("MAXFUN =", c.maxfun);
    int_line("MAXNM  =", p.maxnm);
    int_line("MAXIT  =", p.maxit);
    int_line("IPRINT =", p.iprint);
    // The legend and the column header follow only at print level 2.
    if (p.iprint != 2) return;
    write_record(iout, "");
    write_record(iout, Record().x(5).a("Output in the following order:"));
    for (const char* text : {"IT    - iteration number", "F     - objective function value",
                             "SCV   - sum of constraint violations", "NA    - number of active constraints",
                             "I     - number of line search iterations", "ALPHA - steplength parameter",
                             "DELTA - additional variable to prevent inconsistency",
                             "KKT   - Karush-Kuhn-Tucker optimality criterion"})
        write_record(iout, Record().x(8).a(text));
    write_record(iout, "");
    write_record(iout, "");
    // Two header layouts are chosen by comparing M with sqp::print_limit, and the spacing around
    // NA differs between them.
    if (p.m <= sqp::print_limit)
        write_record(iout, Record().x(6).a("IT         F          SCV      NA  I    ALPHA     DELTA").a("     KKT"));
    else
        write_record(iout, Record().x(6).a("IT         F          SCV        NA   I    ALPHA   DELTA").a("    KKT"));
    write_record(iout, Record().x(4).a(std::string(68, '-')));
}

// The smallest positive power ACCQP^6, ACCQP^5, …, ACCQP^1 (from ACCQP*
// when ACCQP is zero, which has none).
double sixth_power_tolerance(double accqp, double accqp_star)
{
    // With ACCQP = 1e-100 the powers 6, 5 and 4 underflow to zero and 1e-300 (k = 3) is returned;
    // with ACCQP = 1e-10 the first power tried, 1e-60, is already positive.
    const double base = accqp > 0 ? accqp : accqp_star;
    for (int k = 6; k >= 1; --k) {
        const double v = std::pow(base, k);
        if (v > 0) return v;
    }
    return base;
}

} // namespace

void KRONAP(int NP, int M, int ME, int MDIM, int N, int NDIM, int MNN2,
            double* X, double* F, double* G, double* GRADF, double* JACG, double* U,
            const double* XL, const double* XU, double* HESS, double* D,
            double ACC, double ACCQP, double STPMIN, int MAXFUN, int MAXIT, int MAXNM,
            double RHOB, int IPRINT, int MODE, int IOUT, int& IFAIL,
            double* WA, int LWA, int* KWA, int LKWA, bool* ACTIVE, int LACT,
            bool LFULL, QPSLVE qpslve)
{
    // 1. Argument tests: the first failing one sets IFAIL and returns.
    if (IOUT < 0) {
        // A negative IOUT leaves no unit to write on, so this test fails without a message.
        IFAIL = 9;
        return;
    }
    // The first tests (NP to MNN2, and IPRINT) print whenever IPRINT != 0, the later ones only
    // when IPRINT >= 1, which is why the print flag is an argument.
    auto fail_int = [&](int code, bool talk, const char* text, long long v) {
        IFAIL = code;
        if (!talk) return;
        write_record(IOUT, Record().x(8).a(text).i(v, 8));
        write_record(IOUT, "");
    };
    auto fail_real = [&](const char* text, double v) {
        IFAIL = 9;
        if (IPRINT < 1) return;
        write_record(IOUT, Record().x(8).a(text).d(v, 13, 4));
        write_record(IOUT, "");
    };
    const bool any = IPRINT != 0;
    const bool talk = IPRINT >= 1;
    // NP must be 1 or lie in 5..50, so NP = 3 or NP = 51 is rejected.
    if (NP < 1 || (NP >= 2 && NP <= 4) || NP > 50)
        return fail_int(6, any, " *** ERROR 6: Wrong input parameter NP:", NP);
    if (N >= NDIM || N < 1) return fail_int(6, any, " *** ERROR 6: Wrong input parameter N:", N);
    if (M > MDIM || M < 0) return fail_int(6, any, " *** ERROR 6: Wrong input parameter M:", M);
    if (ME > M || ME > MDIM || ME < 0) return fail_int(6, any, " *** ERROR 6: Wrong input parameter ME:", ME);
    if (MNN2 < M + 2 * N + 2) return fail_int(6, any, " *** ERROR 6: Wrong input parameter MNN2:", MNN2);
    if (IPRINT < 0 || IPRINT > 4) return fail_int(9, any, " *** ERROR 9: Wrong input parameter IPRINT:", IPRINT);
    if (MODE < 0) return fail_int(9, talk, " *** ERROR 9: Wrong input parameter MODE:", MODE);
    if (MAXNM < 0 || MAXNM > 50) return fail_int(9, talk, " *** ERROR 9: Wrong input parameter MAXNM:", MAXNM);
    if (MAXFUN < 0 || MAXFUN > 50) return fail_int(9, talk, " *** ERROR 9: Wrong input parameter MAXFUN:", MAXFUN);
    if (MAXIT < 0) return fail_int(9, talk, " *** ERROR 9: Wrong input parameter MAXIT:", MAXIT);
    // An answer of -10 is accepted only with a single trial point.
    if (NP > 1 && IFAIL == -10) {
        IFAIL = 9;
        if (talk) {
            write_record(IOUT, Record().x(8).a(" *** ERROR 9: NP>0 and IFAIL=-10 not allowed!"));
            write_record(IOUT, "");
        }
        return;
    }
    if (IFAIL != 0 && IFAIL != -1 && IFAIL != -2 && IFAIL != -10)
        return fail_int(9, talk, " *** ERROR 9: Wrong input parameter IFAIL:", IFAIL);
    // On a fresh start KWA(1) is zeroed even if a later test below fails.
    if (IFAIL == 0 && LKWA >= 1) KWA[0] = 0;
    if (NP > 1 && !(STPMIN > 0)) return fail_real(" *** ERROR 9: Wrong input parameter STPMIN: ", STPMIN);
    // The tests are written negated so that a NaN fails them as well as an out-of-range number.
    if (!(RHOB >= 0)) return fail_real(" *** ERROR 9: Wrong input parameter RHOB: ", RHOB);
    if (!(ACCQP >= 0)) return fail_real(" *** ERROR 9: Wrong input parameter ACCQP: ", ACCQP);
    if (!(ACC > 0)) return fail_real(" *** ERROR 9: Wrong input parameter ACC: ", ACC);
    if (MODE == 1 && !LFULL) {
        for (int i = 0; i < N; ++i) {
            // Zero and NaN entries fail as well, and only the first N elements of D are checked.
            if (!(D[i] > 0)) {
                IFAIL = 9;
                if (talk)
                    write_record(IOUT, Record().x(8).a(" *** ERROR 9: Wrong input for diagonal of Cholesky ")
                                           .a("decomposition, i.e., array D!"));
                return;
            }
        }
    }

    // 2. Successive answers −10 (counted only where KWA has the element).
    if (LKWA >= 19) {
        // KWA(19) counts successive -10 answers and any other answer resets it; with MAXFUN = 10
        // the eleventh -10 in a row ends the run with IFAIL = 11.
        if (IFAIL == -10)
            KWA[18] += 1;
        else
            KWA[18] = 0;
        if (KWA[18] > MAXFUN) {
            IFAIL = 11;
            if (talk) {
                write_record(IOUT, Record().x(8).a(" *** ERROR 11: More than MAXFUN iterations with").a(" successive"));
                write_record(IOUT, Record().x(8).a("               non-evaluable function values!"));
                write_record(IOUT, "");
            }
            return;
        }
    }

    // 3. Machine precision and the derived constants.
    double tiny = 1e-13;
    // Shrinks tiny tenfold from 1e-13 until adding it to 1 no longer changes 1; for IEEE doubles
    // with rounding to nearest this stops at 1e-16, giving eps = 1e-15.
    do {
        tiny *= 0.1;
    } while (1.0 + tiny > 1.0);
    sqp::Constants c;
    c.eps = 10 * tiny;
    // An ACCQP at or below eps is replaced by 10·eps, so the subproblem accuracy stays positive.
    c.accqp = ACCQP > c.eps ? ACCQP : 10 * c.eps;
    c.stpmin = std::max(c.eps, STPMIN);
    // stpfac^(NP-1) = stpmin, so NP - 1 reductions by stpfac reach the smallest step: NP = 5 and
    // stpmin = 1e-4 give stpfac = 0.1. With several trial points maxfun becomes NP.
    c.stpfac = NP == 1 ? 0.1 : std::pow(c.stpmin, 1.0 / (NP - 1));
    c.maxfun = NP == 1 ? MAXFUN : NP;
    c.tol6 = sixth_power_tolerance(ACCQP, c.accqp);
    c.big = 1 / c.tol6;
    c.sqacc = std::sqrt(ACC);
    c.crho = LFULL ? 1e6 : 1e3;

    sqp::Problem p;
    p.np = NP;
    p.m = M;
    p.me = ME;
    p.mdim = MDIM;
    p.n = N;
    p.ndim = NDIM;
    p.mnn2 = MNN2;
    p.x = Mat<double>(X, NDIM, NP);
    p.f = Vec<double>(F, NP);
    p.g = Mat<double>(G, MDIM, NP);
    p.gradf = Vec<double>(GRADF, NDIM);
    p.jacg = Mat<double>(JACG, MDIM, NDIM);
    p.u = Vec<double>(U, MNN2);
    p.xl = Vec<const double>(XL, N);
    p.xu = Vec<const double>(XU, N);
    p.hess = Mat<double>(HESS, NDIM, NDIM);
    p.d = Vec<double>(D, NDIM);
    p.acc = ACC;
    p.accqp = ACCQP;
    p.stpmin = STPMIN;
    p.maxfun = MAXFUN;
    p.maxit = MAXIT;
    p.maxnm = MAXNM;
    p.rhob = RHOB;
    p.iprint = IPRINT;
    p.mode = MODE;
    p.iout = IOUT;
    p.lwa = LWA;
    p.lkwa = LKWA;
    p.lfull = LFULL;
    p.qpslve = qpslve;

    // 4. Opening output.
    const int entry = IFAIL;
    // Written before the work-space tests, so the opening appears even when one of them fails.
    if (IPRINT >= 1 && entry == 0) opening_output(p, c);

    // 5. Work-space tests.
    const long long lwamin = 6LL * M + 23LL * N + 68 + 1LL * NP * (N + M + 1);
    if (LWA < lwamin) {
        IFAIL = 5;
        if (any)
            write_record(IOUT, Record().x(8).a(" *** ERROR 5: Length of WA too short, should be at ").a("least")
                                   .i(lwamin, 10));
        return;
    }
    if (LKWA < N + 25) {
        IFAIL = 5;
        if (any)
            write_record(IOUT, Record().x(8).a(" *** ERROR 5: Length of KWA too short, should be at ").a("least ")
                                   .i(N + 25, 8).a(" but is").i(LKWA, 8));
        return;
    }
    if (LACT < 2 * M + 10) {
        IFAIL = 5;
        if (any)
            write_record(IOUT, Record().x(8).a(" *** ERROR 5: Length of ACTIVE too short, should ").a("be at least")
                                   .i(2 * M + 10, 8));
        return;
    }

    // 6. The start point, with components within eps of a bound moved onto it.
    if (entry == 0) {
        for (int i = 1; i <= N; ++i) {
            double& xi = p.x(i, 1);
            if (xi < p.xl(i) - c.eps || xi > p.xu(i) + c.eps) {
                IFAIL = 8;
                if (talk) {
                    write_record(IOUT, Record().x(8).a(" *** ERROR 8: Starting value no. ").i(i, 5).a(" violates ")
                                           .a("bound:"));
                    write_record(IOUT, Record().x(8).x(8).d(p.xl(i), 13, 4).a("  <=").d(xi, 13, 4).a("  <=")
                                           .d(p.xu(i), 13, 4));
                }
                return;
            }
            xi = std::min(p.xu(i), std::max(p.xl(i), xi));
        }
    }

    // The views are laid out only after every length test has passed.
    sqp::Work w = sqp::make_work(p, WA, KWA, ACTIVE, LACT);

    // 7. The values of this answer go into the cache.
    if (entry == 0 || entry == -1) {
        for (int j = 1; j <= NP; ++j) {
            for (int i = 1; i <= N; ++i) w.cache_x(i, j) = p.x(i, j);
            w.cache_f(j) = p.f(j);
            for (int k = 1; k <= M; ++k) w.cache_g(k, j) = p.g(k, j);
        }
    }

    // 8, 9. The iteration; a request for points already evaluated is
    // answered from the cache without going back to the caller.
    for (;;) {
        // The flag is cleared before every call and copied to lsstep only on the final return.
        w.resetflag() = 0;
        sqp::KRONQ2(p, c, w, IFAIL);
        if (IFAIL == 0) {
            w.lsstep() = w.resetflag();
            return;
        }
        // Only requests for function values can be served from the cache; failures and other
        // requests go back to the caller.
        if (IFAIL != -1) return;
        // Exact equality over all N components of all NP points is required, and any difference
        // hands the request to the caller.
        for (int j = 1; j <= NP; ++j)
            for (int i = 1; i <= N; ++i)
                if (!(p.x(i, j) == w.cache_x(i, j))) return;
        // A request answered here is taken off the function count, since the caller is not asked
        // to evaluate.
        w.nfunc() -= 1;
        // Copies the cached values into F and G and loops, so KRONQ2 sees them as if the caller
        // had answered with IFAIL = -1.
        for (int j = 1; j <= NP; ++j) {
            p.f(j) = w.cache_f(j);
            for (int k = 1; k <= M; ++k) p.g(k, j) = w.cache_g(k, j);
        }
    }
}

} // namespace tarvona
