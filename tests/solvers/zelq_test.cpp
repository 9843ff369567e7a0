// ZELQ and its active-set core: known solutions and multipliers, problems
// built from chosen KKT points, infeasibility, zero rows, the diagonal shift,
// input and work-length tests, and every message line.
#include "qp_fixtures.hpp"

#include "solvers/qp.hpp"
#include "solvers/qp_messages.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace tarvona;
using namespace tarvona::testing;

namespace {

constexpr double inf_bound = 1e10;

// Dense solve with partial pivoting (the test's own, independent of the solver).
std::vector<double> gauss_solve(std::vector<double> a, std::vector<double> rhs, int n)
{
    // Gaussian elimination on a column-major n×n matrix, where element (i, k) sits at a[i + k·n].
    // For each column k it swaps in the row with the largest magnitude at or below k, swapping the
    // right-hand side with it, and then eliminates below the pivot. Both arguments are taken by
    // value, so the caller's matrix and vector are left unchanged.
    for (int k = 0; k < n; ++k) {
        int piv = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(a[i + k * n]) > std::fabs(a[piv + k * n])) piv = i;
        for (int j = 0; j < n; ++j) std::swap(a[k + j * n], a[piv + j * n]);
        std::swap(rhs[k], rhs[piv]);
        for (int i = k + 1; i < n; ++i) {
            const double f = a[i + k * n] / a[k + k * n];
            for (int j = k; j < n; ++j) a[i + j * n] -= f * a[k + j * n];
            rhs[i] -= f * rhs[k];
        }
    }
    // Back substitution on the upper triangle left by elimination. It overwrites rhs from the last
    // entry upward, so rhs ends up holding the solution.
    for (int k = n - 1; k >= 0; --k) {
        double s = rhs[k];
        for (int j = k + 1; j < n; ++j) s -= a[k + j * n] * rhs[j];
        rhs[k] = s / a[k + k * n];
    }
    return rhs;
}

// A random symmetric positive definite matrix GᵀG + I.
void random_spd(Qp& p, Rng& rng, int n, double ridge = 1.0)
{
    // Each call draws n·n numbers from rng, so the values of everything drawn after it depend on n
    // as well as the seed.
    std::vector<double> g(static_cast<std::size_t>(n) * n);
    for (auto& v : g) v = rng.uniform(-1, 1);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            // C(i, j) = ridge·δij + Σk G(k,i)·G(k,j), with G stored column-major in g. This is GᵀG
            // plus ridge·I: symmetric, and positive definite for any ridge > 0.
            double s = i == j ? ridge : 0.0;
            for (int k = 0; k < n; ++k) s += g[k + (i - 1) * n] * g[k + (j - 1) * n];
            p.C(i, j) = s;
        }
}

// A named test problem with its expected solution. u follows the solver's layout: M constraint
// multipliers, then N lower-bound multipliers, then N upper-bound multipliers, the same layout
// that stationarity() reads.
struct Known {
    const char* name;
    Qp qp;
    std::vector<double> x, u;
};

Known hs21()
{
    // Hock–Schittkowski 21: min 0.01x1² + x2² − 100, 10x1 − x2 ≥ 10, 2 ≤ x1 ≤ 50, −50 ≤ x2 ≤ 50;
    // x* = (2, 0), f* = −99.96.
    Known k{"HS21", Qp(2, 1, 0), {2, 0}, {0, 0.04, 0, 0, 0}};
    // C is the matrix of ½xᵀCx, so the objective 0.01x1² becomes 0.02 on the diagonal. The
    // constant −100 is dropped, and the test adds it back. At (2, 0), C x + D = (0.04, 0); this is
    // balanced by the lower-bound multiplier of x1 alone, while 10x1 − x2 = 20 leaves the general
    // constraint inactive.
    k.qp.C(1, 1) = 0.02;
    k.qp.C(2, 2) = 2;
    k.qp.A(1, 1) = 10;
    k.qp.A(1, 2) = -1;
    // Constraints are written as A x + B ≥ 0, so 10x1 − x2 ≥ 10 takes B = −10.
    k.qp.b = {-10};
    k.qp.xl = {2, -50};
    k.qp.xu = {50, 50};
    return k;
}

Known hs35()
{
    // Hock–Schittkowski 35 (Beale): x* = (4/3, 7/9, 4/9), f* = 1/9; multiplier 2/9.
    Known k{"HS35", Qp(3, 1, 0), {4.0 / 3, 7.0 / 9, 4.0 / 9}, {2.0 / 9, 0, 0, 0, 0, 0, 0}};
    const double c[3][3] = {{4, 2, 2}, {2, 4, 0}, {2, 0, 2}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) k.qp.C(i, j) = c[i - 1][j - 1];
    k.qp.d = {-8, -6, -4};
    // x1 + x2 + 2x3 ≤ 3 is written as −x1 − x2 − 2x3 + 3 ≥ 0. At x* the sum is 12/9 + 7/9 + 8/9 =
    // 3, so the constraint is active. The first component of C x* + D is −2/9, which the
    // multiplier 2/9 times the coefficient −1 cancels.
    k.qp.A(1, 1) = -1;
    k.qp.A(1, 2) = -1;
    k.qp.A(1, 3) = -2;
    k.qp.b = {3};
    k.qp.xl = {0, 0, 0};
    return k;
}

Known hs76()
{
    // Hock–Schittkowski 76: x* = (3/11, 23/11, 0, 6/11), f* = −103/22; the first
    // constraint and the lower bound of x3 are active (multipliers 5/11, 19/11).
    Known k{"HS76", Qp(4, 3, 0), {3.0 / 11, 23.0 / 11, 0, 6.0 / 11}, std::vector<double>(11, 0.0)};
    const double c[4][4] = {{2, 0, -1, 0}, {0, 1, 0, 0}, {-1, 0, 2, 1}, {0, 0, 1, 1}};
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j) k.qp.C(i, j) = c[i - 1][j - 1];
    k.qp.d = {-1, -3, 1, -1};
    const double a[3][4] = {{-1, -2, -1, -1}, {-3, -1, -2, 1}, {0, 1, 4, 0}};
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 4; ++i) k.qp.A(j, i) = a[j - 1][i - 1];
    k.qp.b = {5, 4, -1.5};
    k.qp.xl = {0, 0, 0, 0};
    k.u[0] = 5.0 / 11;
    // The lower-bound multiplier of variable i sits at index M + i − 1; with M = 3 and i = 3 that
    // is index 5.
    k.u[3 + 3 - 1] = 19.0 / 11;
    return k;
}

Known unconstrained()
{
    // No constraint is violated at −C⁻¹D: the solution is that point, q = 0.
    Known k{"unconstrained", Qp(2, 0, 0), {1, -2}, {0, 0, 0, 0}};
    // C x = −D at x = (1, −2): (2 − 2, 1 − 6) = (0, −5). With no constraints and infinite default
    // bounds, all four bound multipliers stay zero.
    k.qp.C(1, 1) = 2;
    k.qp.C(1, 2) = k.qp.C(2, 1) = 1;
    k.qp.C(2, 2) = 3;
    k.qp.d = {0, 5};
    return k;
}

// ½xᵀCx + Dᵀx without any constant term. The published optima are compared after adding back
// HS21's −100 and HS35's +9.
double objective(const Qp& p, const std::vector<double>& x)
{
    double f = 0;
    for (int i = 1; i <= p.n; ++i) {
        f += p.d[i - 1] * x[i - 1];
        for (int j = 1; j <= p.n; ++j) f += 0.5 * x[i - 1] * p.C(i, j) * x[j - 1];
    }
    return f;
}

} // namespace

TEST(Zelq, ClassicProblemsReachTheirPublishedOptima)
{
    for (const Known& k : {hs21(), hs35(), hs76(), unconstrained()}) {
        SCOPED_TRACE(k.name);
        QpRun r = run_zelq(k.qp);
        ASSERT_EQ(r.ifail, 0);
        for (int i = 0; i < k.qp.n; ++i) EXPECT_NEAR(r.x[i], k.x[i], 1e-12);
        // All M + 2N multipliers are checked, including the zeros of the inactive constraints and
        // bounds.
        for (std::size_t j = 0; j < k.u.size(); ++j) EXPECT_NEAR(r.u[j], k.u[j], 1e-12) << "U(" << j + 1 << ")";
    }
    EXPECT_NEAR(objective(hs21().qp, run_zelq(hs21().qp).x) - 100, -99.96, 1e-12);
    EXPECT_NEAR(objective(hs35().qp, run_zelq(hs35().qp).x) + 9, 1.0 / 9, 1e-12);
    EXPECT_NEAR(objective(hs76().qp, run_zelq(hs76().qp).x), -103.0 / 22, 1e-12);
}

TEST(Zelq, FactorGivenInsteadOfMatrixGivesTheSameSolution)
{
    // With mode 0 the routine is given, in the place of C, the upper factor R with C = RᵀR. It
    // must reach HS35's solution as mode 1 does from C.
    Known k = hs35();
    Qp f = k.qp;
    // Upper Cholesky factor of C, written by hand: C = RᵀR.
    for (int j = 1; j <= 3; ++j) {
        for (int i = 1; i <= j; ++i) {
            double s = k.qp.C(i, j);
            for (int l = 1; l < i; ++l) s -= f.C(l, i) * f.C(l, j);
            f.C(i, j) = i == j ? std::sqrt(s) : s / f.C(i, i);
        }
        // The strict lower triangle is cleared, so the factor passed holds only R.
        for (int i = j + 1; i <= 3; ++i) f.C(i, j) = 0;
    }
    QpRun r = run_zelq(f, 1e-12, 0, 6, 0, /*mode=*/0);
    ASSERT_EQ(r.ifail, 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.x[i], k.x[i], 1e-12);
    EXPECT_NEAR(r.u[0], 2.0 / 9, 1e-12);
}

TEST(Zelq, EqualityOnlyMatchesTheKktSystem)
{
    Rng rng(7);
    const int n = 8, me = 3;
    // M = ME = 3, so every constraint is an equality A x + B = 0. The bounds stay at ±1e10 and are
    // never reached.
    Qp p(n, me, me);
    random_spd(p, rng, n);
    for (auto& v : p.d) v = rng.uniform(-2, 2);
    for (int j = 1; j <= me; ++j) {
        for (int i = 1; i <= n; ++i) p.A(j, i) = rng.uniform(-1, 1);
        p.b[j - 1] = rng.uniform(-1, 1);
    }
    // [C −Aᵀ; A 0] (x, u) = (−D, −B)
    const int k = n + me;
    std::vector<double> kkt(static_cast<std::size_t>(k) * k, 0.0), rhs(k);
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) kkt[(i - 1) + (j - 1) * k] = p.C(i, j);
        for (int j = 1; j <= me; ++j) {
            kkt[(i - 1) + (n + j - 1) * k] = -p.A(j, i);
            kkt[(n + j - 1) + (i - 1) * k] = p.A(j, i);
        }
        rhs[i - 1] = -p.d[i - 1];
    }
    for (int j = 1; j <= me; ++j) rhs[n + j - 1] = -p.b[j - 1];
    const std::vector<double> sol = gauss_solve(kkt, rhs, k);

    QpRun r = run_zelq(p);
    ASSERT_EQ(r.ifail, 0);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(r.x[i], sol[i], 1e-10);
    for (int j = 0; j < me; ++j) EXPECT_NEAR(r.u[j], sol[n + j], 1e-10);
    // The bound multipliers must be exactly zero, not merely small.
    for (int j = me; j < me + 2 * n; ++j) EXPECT_EQ(r.u[j], 0.0);
}

// With a diagonal C and bounds only, each coordinate minimises ½cᵢx² + dᵢx on [−1, 1] on its own.
// x1: −(−3)/1 = 3 is clamped to 1, the gradient is 1 − 3 = −2, and the upper multiplier is 2. x2:
// −4/2 = −2 is clamped to −1 with lower multiplier 2. x3 = −0.5 is free, so both its multipliers
// are 0.
TEST(Zelq, BoundsOnlyWithDiagonalHessianClampsTheFreeMinimum)
{
    const int n = 6;
    Qp p(n, 0, 0);
    const double diag[n] = {1, 2, 0.5, 4, 3, 1};
    const double lin[n] = {-3, 4, 0.25, -1, 6, -0.5};
    for (int i = 1; i <= n; ++i) {
        p.C(i, i) = diag[i - 1];
        p.d[i - 1] = lin[i - 1];
        p.xl[i - 1] = -1;
        p.xu[i - 1] = 1;
    }
    QpRun r = run_zelq(p);
    ASSERT_EQ(r.ifail, 0);
    for (int i = 1; i <= n; ++i) {
        const double free_min = -lin[i - 1] / diag[i - 1];
        const double x = std::clamp(free_min, -1.0, 1.0);
        const double g = diag[i - 1] * x + lin[i - 1];
        EXPECT_NEAR(r.x[i - 1], x, 1e-14);
        // std::clamp returns the bound itself, so the exact comparison with ±1 selects the
        // bound-active coordinates.
        EXPECT_NEAR(r.u[i - 1], x == -1.0 ? g : 0.0, 1e-14) << "lower " << i;
        EXPECT_NEAR(r.u[n + i - 1], x == 1.0 ? -g : 0.0, 1e-14) << "upper " << i;
    }
}

// Problems built around a chosen KKT point with strict complementarity, so
// that the solution and its multipliers are known and unique.
struct RandomCase {
    // The counts are: variables, equalities, active inequalities, inactive inequalities, and
    // variables with an active lower or upper bound. Constraints are numbered in that order:
    // equalities, then active, then inactive. lower + upper must not exceed n.
    int n, me, active, inactive, lower, upper;
};

class ZelqRandomKkt : public ::testing::TestWithParam<RandomCase> {};

TEST_P(ZelqRandomKkt, RecoversTheChosenPointAndMultipliers)
{
    const RandomCase rc = GetParam();
    // The seed depends only on n, so each size always builds the same problem.
    Rng rng(1000 + rc.n);
    const int m = rc.me + rc.active + rc.inactive;
    Qp p(rc.n, m, rc.me);
    random_spd(p, rng, rc.n);
    std::vector<double> xs(rc.n), us(m + 2 * rc.n, 0.0);
    for (auto& v : xs) v = rng.uniform(-1, 1);
    for (int j = 1; j <= m; ++j) {
        double ax = 0;
        for (int i = 1; i <= rc.n; ++i) {
            p.A(j, i) = rng.uniform(-1, 1);
            ax += p.A(j, i) * xs[i - 1];
        }
        // Equality and active rows get B = −A·xs and so hold with equality. Equality multipliers
        // may take either sign. Active inequalities get multipliers in [0.5, 1.5], which keeps
        // complementarity strict. Inactive rows get a slack in [0.5, 1.5] and a zero multiplier.
        if (j <= rc.me) {
            p.b[j - 1] = -ax;
            us[j - 1] = rng.uniform(-1, 1);
        } else if (j <= rc.me + rc.active) {
            p.b[j - 1] = -ax;
            us[j - 1] = rng.uniform(0.5, 1.5);
        } else {
            p.b[j - 1] = -ax + rng.uniform(0.5, 1.5);
        }
    }
    for (int i = 1; i <= rc.n; ++i) {
        // Both bound draws are made for every variable before the first `lower` variables are
        // pinned at xs from below and the next `upper` variables from above. The sequence of draws
        // therefore does not depend on which bounds are active.
        p.xl[i - 1] = xs[i - 1] - rng.uniform(0.5, 1.5);
        p.xu[i - 1] = xs[i - 1] + rng.uniform(0.5, 1.5);
        if (i <= rc.lower) {
            p.xl[i - 1] = xs[i - 1];
            us[m + i - 1] = rng.uniform(0.5, 1.5);
        } else if (i <= rc.lower + rc.upper) {
            p.xu[i - 1] = xs[i - 1];
            us[m + rc.n + i - 1] = rng.uniform(0.5, 1.5);
        }
    }
    // D is solved from stationarity: D = U_l − U_u − C·xs + Σ uⱼaⱼ makes C·xs + D − Σ uⱼaⱼ − U_l +
    // U_u vanish. Together with a positive definite C, this makes (xs, us) the unique KKT point.
    for (int i = 1; i <= rc.n; ++i) {
        double g = us[m + i - 1] - us[m + rc.n + i - 1];
        for (int k = 1; k <= rc.n; ++k) g -= p.C(i, k) * xs[k - 1];
        for (int j = 1; j <= m; ++j) g += us[j - 1] * p.A(j, i);
        p.d[i - 1] = g;
    }

    QpRun r = run_zelq(p);
    ASSERT_EQ(r.ifail, 0);
    for (int i = 0; i < rc.n; ++i) EXPECT_NEAR(r.x[i], xs[i], 1e-9) << "x(" << i + 1 << ")";
    for (int j = 0; j < m + 2 * rc.n; ++j) EXPECT_NEAR(r.u[j], us[j], 1e-8) << "U(" << j + 1 << ")";
    EXPECT_LT(stationarity(p, r.x, r.u), 1e-10);
    // The active list names exactly the constraints with nonzero multipliers.
    const int q = rc.me + rc.active + rc.lower + rc.upper;
    for (int k = 0; k < q; ++k) EXPECT_NE(us[r.iwar[k] - 1], 0.0);
}

// Each test instance is named after its n, for example n5 or n60.
INSTANTIATE_TEST_SUITE_P(Sizes, ZelqRandomKkt,
                         ::testing::Values(RandomCase{5, 1, 1, 2, 1, 0}, RandomCase{12, 2, 3, 5, 2, 2},
                                           RandomCase{30, 5, 8, 10, 4, 4}, RandomCase{60, 10, 15, 20, 6, 6}),
                         [](const auto& info) { return "n" + std::to_string(info.param.n); });

TEST(Zelq, InconsistentConstraintsNameTheOneThatCannotBeAdded)
{
    // x1 ≥ 1 and x1 ≤ 0 with the free minimum at x1 = 0 (satisfies the
    // second): the first enters, the second cannot → 102.
    Qp p(2, 2, 0);
    p.C(1, 1) = p.C(2, 2) = 1;
    p.A(1, 1) = 1;
    p.b[0] = -1;
    p.A(2, 1) = -1;
    p.b[1] = 0;
    QpRun r = run_zelq(p);
    EXPECT_EQ(r.ifail, 102);
    EXPECT_DOUBLE_EQ(r.x[0], 1); // the last iterate
    // run_zelq fills U with −7 before the call, so these checks show that U is not written on
    // failure.
    for (double v : r.u) EXPECT_EQ(v, -7.0); // U unchanged

    // With the free minimum at x1 = 2 the second enters first → 101.
    p.d[0] = -2;
    r = run_zelq(p);
    EXPECT_EQ(r.ifail, 101);
    EXPECT_DOUBLE_EQ(r.x[0], 0);
    for (double v : r.u) EXPECT_EQ(v, -7.0);
}

TEST(Zelq, ZeroRowsAreIgnoredOrRejectedAtOnce)
{
    Known k = hs35();
    // Row 1: zero equality with B = 0; row 2: HS35's constraint; row 3: zero
    // inequality with B > 0 (0 ≥ −B holds). The zero rows are ignored.
    Qp p(3, 3, 1);
    p.c = k.qp.c;
    p.d = k.qp.d;
    p.xl = k.qp.xl;
    for (int i = 1; i <= 3; ++i) p.A(2, i) = k.qp.A(1, i);
    p.b = {0, 3, 2};
    QpRun r = run_zelq(p);
    ASSERT_EQ(r.ifail, 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.x[i], k.x[i], 1e-12);
    EXPECT_EQ(r.u[0], 0.0);
    EXPECT_NEAR(r.u[1], 2.0 / 9, 1e-12);
    EXPECT_EQ(r.u[2], 0.0);

    // An inequality zero row with B < 0, or an equality zero row with B ≠ 0,
    // cannot hold: 100 + j at once, X as it was passed, no message.
    struct Case {
        int me;
        double b1, b2;
    };
    // In the first case (ME = 0) row 2 is zero with B = −1, so 0 − 1 ≥ 0 fails. In the second case
    // (ME = 2) row 2 is a zero equality with B = 0.5 ≠ 0. Either way constraint 2 is named, giving
    // 102.
    for (Case c : {Case{0, 3.0, -1.0}, Case{2, 0.0, 0.5}}) {
        Qp z(3, 2, c.me);
        z.c = k.qp.c;
        z.d = k.qp.d;
        if (c.me == 0)
            for (int i = 1; i <= 3; ++i) z.A(1, i) = k.qp.A(1, i);
        z.b = {c.b1, c.b2};
        CapturedUnit out(71);
        QpRun rz;
        rz.x = {9, 8, 7};
        rz.u.assign(8, -7);
        rz.war.assign(zelq_lwar(3, 2, 2), 0);
        rz.iwar.assign(3, 0);
        // The call is made directly with X = (9, 8, 7) and IPRINT = 1. This shows the early
        // rejection neither touches X nor writes a message, even though printing is on. MNN = 8 is
        // M + 2N.
        ZELQ(2, c.me, 2, 3, 3, 8, z.c.data(), z.d.data(), z.a.data(), z.b.data(), z.xl.data(), z.xu.data(),
             rz.x.data(), rz.u.data(), 1e-12, 1, 71, rz.ifail, 1, rz.war.data(), static_cast<int>(rz.war.size()),
             rz.iwar.data(), 3);
        EXPECT_EQ(rz.ifail, 102);
        EXPECT_EQ(rz.x, (std::vector<double>{9, 8, 7}));
        EXPECT_EQ(rz.u, std::vector<double>(8, -7.0));
        EXPECT_TRUE(out.lines().empty());
    }
}

TEST(Zelq, CrossedBoundsAreInconsistentNotSolved)
{
    // x2 must lie in [1, -1]: no point satisfies it, so the upper bound of x2
    // (constraint M + N + 2) is reported inconsistent and X is left alone.
    Known k = hs21();
    k.qp.xl = {2, 1};
    k.qp.xu = {50, -1};
    QpRun r;
    r.x = {5, 5};
    r.u.assign(5, -3);
    r.war.assign(zelq_lwar(2, 1, 1), 0);
    r.iwar.assign(2, 0);
    // X starts at (5, 5) and U at −3, so the checks can tell an untouched array from one that was
    // written.
    ZELQ(1, 0, 1, 2, 2, 5, k.qp.c.data(), k.qp.d.data(), k.qp.a.data(), k.qp.b.data(), k.qp.xl.data(),
         k.qp.xu.data(), r.x.data(), r.u.data(), 1e-12, 1, 6, r.ifail, 0, r.war.data(),
         static_cast<int>(r.war.size()), r.iwar.data(), 2);
    // M = 1 and N = 2: constraints 2 and 3 are the lower bounds and 4 and 5 the upper bounds, so
    // the upper bound of x2 is number 5, giving code 105.
    EXPECT_EQ(r.ifail, 100 + 1 + 2 + 2);
    EXPECT_EQ(r.x, (std::vector<double>{5, 5}));
    EXPECT_EQ(r.u, std::vector<double>(5, -3.0));
}

TEST(Zelq, IndefiniteMatrixIsShiftedAndItsDiagonalLeftBitForBit)
{
    // C = diag(−3, 1): the shift is 2·(3 + EPS), so the solved matrix is
    // diag(3 + 2EPS, 7 + 2EPS) and −D = (3, 7) gives x ≈ (1, 1).
    Qp p(2, 0, 0);
    p.C(1, 1) = -3;
    p.C(2, 2) = 1;
    p.C(1, 2) = p.C(2, 1) = 0;
    p.d = {-3, -7};
    const std::vector<double> before = p.c;
    CapturedUnit out(72);
    QpRun r = run_zelq(p, 1e-12, 1, 72);
    ASSERT_EQ(r.ifail, 0);
    EXPECT_NEAR(r.x[0], 1, 1e-11);
    EXPECT_NEAR(r.x[1], 1, 1e-11);
    // memcmp compares the bytes, so C must come back identical in every bit. Agreement only within
    // rounding would fail this check.
    EXPECT_EQ(std::memcmp(before.data(), p.c.data(), before.size() * sizeof(double)), 0);
    EXPECT_EQ(out.lines(), (std::vector<std::string>{"", "        *** ERROR (ZELQ): Matrix G was enlarged  6-times by unit matrix!"}));
}

TEST(Zelq, EnlargementReportedOnlyBetweenOneAndAThousand)
{
    struct Case {
        double diag;     // C = diag(diag, 1) with diag < 0: shift ≈ −2·diag
        bool reported;
    };
    // −0.35 gives a shift of about 0.7, below one, and −600 gives about 1200, above a thousand;
    // neither is reported. −3.95 gives about 7.9, and the message is expected to print 7.
    for (Case c : {Case{-0.35, false}, Case{-3.95, true}, Case{-600, false}}) {
        Qp p(2, 0, 0);
        p.C(1, 1) = c.diag;
        p.C(2, 2) = 1;
        CapturedUnit out(73);
        QpRun r = run_zelq(p, 1e-12, 1, 73);
        EXPECT_EQ(r.ifail, 0);
        const auto lines = out.lines();
        EXPECT_EQ(!lines.empty(), c.reported) << c.diag;
        if (c.reported) {
            EXPECT_NE(lines[1].find("enlarged  7-times"), std::string::npos) << lines[1];
        }
    }
}

TEST(Zelq, NotANumberIsNeverReportedAsSuccess)
{
    Known k = hs35();
    k.qp.d[1] = std::numeric_limits<double>::quiet_NaN();
    QpRun r = run_zelq(k.qp);
    EXPECT_EQ(r.ifail, 3);
    // run_zelq starts X at zero, so this shows X is zero on return with code 3.
    for (double v : r.x) EXPECT_EQ(v, 0.0);
}

TEST(Zelq, InputTestsInOrderWithTheirMessages)
{
    struct Case {
        const char* what;
        int m, me, n, ndim, mnn, mode, iprint;
        double eps;
        int ifail;
        std::vector<std::string> lines;
    };
    // Error messages on input are followed by a blank line, while the failure messages elsewhere
    // are preceded by one.
    const std::string blank;
    // Each case breaks one more input than the next, so the order of the checks shows: N before M,
    // then ME, MNN (which must be M + 2N), MODE (only 0 and 1 appear accepted) and EPS. IPRINT 2
    // suppresses every line while still returning 6.
    const Case cases[] = {
        {"iprint 2 hides everything", 1, 5, 0, 3, 0, 7, 2, -1, 6, {}},
        {"N = 0", 1, 0, 0, 3, 2, 1, 1, 1e-12, 6, {"         *** ERROR (ZELQ): Wrong input parameter N:       0", blank}},
        {"N > NDIM hides M", 9, 0, 4, 3, 30, 1, 1, 1e-12, 6, {"         *** ERROR (ZELQ): Wrong input parameter N:       4", blank}},
        {"N = NDIM accepted, M > MDIM", 5, 0, 3, 3, 11, 1, 1, 1e-12, 6, {"         *** ERROR (ZELQ): Wrong input parameter M:       5", blank}},
        {"ME > M", 1, 2, 3, 3, 7, 1, 1, 1e-12, 6, {"         *** ERROR (ZELQ): Wrong input parameter ME:       2", blank}},
        {"MNN one short", 1, 0, 3, 3, 6, 1, 1, 1e-12, 6, {"         *** ERROR (ZELQ): Wrong input parameter MNN:       6", blank}},
        {"MODE", 1, 0, 3, 3, 7, 2, 1, 1e-12, 6, {"         *** ERROR (ZELQ): Wrong input parameter MODE:       2", blank}},
        {"EPS", 1, 0, 3, 3, 7, 1, 1, 0.0, 6, {"         *** ERROR (ZELQ): Wrong input parameter EPS:  0.0000D+00", blank}},
        {"all fine", 1, 0, 3, 3, 7, 1, 1, 1e-12, 0, {}},
    };
    Known k = hs35();
    // A is held with MDIM = 4: HS35's single row sits in column-major order at a4[0], a4[4] and
    // a4[8], with B = 3.
    std::vector<double> a4(12, 0.0), b4(4, 0.0); // MDIM = 4
    for (int i = 0; i < 3; ++i) a4[4 * i] = k.qp.A(1, i + 1);
    b4[0] = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> x(4, 0), u(20, 0), war(200, 0);
        std::vector<int> iwar(4, 0);
        int ifail = -5;
        CapturedUnit out(74);
        ZELQ(c.m, c.me, 4, c.n, c.ndim, c.mnn, k.qp.c.data(), k.qp.d.data(), a4.data(), b4.data(),
             k.qp.xl.data(), k.qp.xu.data(), x.data(), u.data(), c.eps, c.mode, 74, ifail, c.iprint, war.data(),
             200, iwar.data(), 4);
        EXPECT_EQ(ifail, c.ifail);
        EXPECT_EQ(out.lines(), c.lines);
    }
    // A negative unit is a wrong input too, without output.
    std::vector<double> x(3), u(7), war(200);
    std::vector<int> iwar(3);
    int ifail = 0;
    ZELQ(1, 0, 1, 3, 3, 7, k.qp.c.data(), k.qp.d.data(), k.qp.a.data(), k.qp.b.data(), k.qp.xl.data(),
         k.qp.xu.data(), x.data(), u.data(), 1e-12, 1, -1, ifail, 1, war.data(), 200, iwar.data(), 3);
    EXPECT_EQ(ifail, 6);
}

TEST(Zelq, WorkLengthsExactlyEnoughPassOneShortFails)
{
    // NDIM = 3, M = 2, MDIM = 4: 13 + 30 + 2 + 4 + 1 = 50.
    Known k = hs35();
    // MDIM = 4 differs from M = 2, so the required length uses MDIM. 3·9/2 is truncated to 13 by
    // integer division.
    Qp p(3, 2, 0, 4);
    p.c = k.qp.c;
    p.d = k.qp.d;
    p.xl = k.qp.xl;
    for (int i = 1; i <= 3; ++i) p.A(1, i) = k.qp.A(1, i);
    p.A(2, 1) = 1; // x1 + 10 ≥ 0, inactive
    p.b = {3, 10, 0, 0};
    ASSERT_EQ(zelq_lwar(3, 2, 4), 50);

    QpRun ok = run_zelq(p, 1e-12, 1, 6, 0);
    EXPECT_EQ(ok.ifail, 0);
    EXPECT_NEAR(ok.x[0], 4.0 / 3, 1e-12);

    CapturedUnit out(75);
    // extra = −1 shrinks WAR to 49. run_zelq passes war.size() as LWAR, so the routine sees 49.
    QpRun shortw = run_zelq(p, 1e-12, 1, 75, -1);
    EXPECT_EQ(shortw.ifail, 5);
    EXPECT_EQ(out.lines(), (std::vector<std::string>{
                               "", "        *** ERROR (ZELQ): LWAR too small! Should be at least       50, but only       49 is available."}));

    CapturedUnit out2(76);
    std::vector<double> x(3), u(8), war(50);
    std::vector<int> iwar(3);
    int ifail = 0;
    // WAR is exactly long enough, but LIWAR = 2 is one less than N = 3, which is rejected with its
    // own message.
    ZELQ(2, 0, 4, 3, 3, 8, p.c.data(), p.d.data(), p.a.data(), p.b.data(), p.xl.data(), p.xu.data(), x.data(),
         u.data(), 1e-12, 1, 76, ifail, 1, war.data(), 50, iwar.data(), 2);
    EXPECT_EQ(ifail, 5);
    EXPECT_EQ(out2.lines(), (std::vector<std::string>{"", "        *** ERROR (ZELQ): LIWAR too small!"}));
}

TEST(Zelq, InconsistencyMessageListsTheActiveConstraintsTenToALine)
{
    // Twelve lower bounds x ≥ 0 become active; then Σx ≤ −1 cannot be added.
    const int n = 12;
    Qp p(n, 1, 0);
    for (int i = 1; i <= n; ++i) {
        p.C(i, i) = 1;
        p.d[i - 1] = 1;
        p.xl[i - 1] = 0;
        p.A(1, i) = -1;
    }
    p.b[0] = -1;
    CapturedUnit out(77);
    QpRun r = run_zelq(p, 1e-12, 1, 77);
    EXPECT_EQ(r.ifail, 101);
    EXPECT_EQ(out.lines(), (std::vector<std::string>{
                               "",
                               "        *** ERROR (ZELQ): Constraint     1 not consistent to ",
                               "              2    3    4    5    6    7    8    9   10   11",
                               "             12   13",
                           }));
}

TEST(Zelq, FailureLinesOfTheCoreCodes)
{
    // The third argument is the iteration limit shown in code 1, and the fourth is the tolerance
    // shown in code 4 in D notation. A number too wide for the six-character field, as 1234567 is,
    // prints as asterisks.
    EXPECT_EQ(qp_failure_line("ZELQ", 1, 300, 0), "        *** ERROR (ZELQ): Too many iterations (more than   300)");
    EXPECT_EQ(qp_failure_line("ZELQ", 2, 300, 0),
              "        *** ERROR (ZELQ): Accuracy insufficient to attain convergence!");
    EXPECT_EQ(qp_failure_line("ZELQ", 3, 300, 0), "        *** ERROR (ZELQ): Internal error, division by zero!");
    EXPECT_EQ(qp_failure_line("ZELQ", 4, 300, 1e-12),
              "        *** ERROR (ZELQ): Accuracy too small to detect feasibility! Restart with tolerance   0.1000D-11 in WA(1)!");
    EXPECT_EQ(qp_failure_line("PRUL", 1, 1234567, 0),
              "        *** ERROR (PRUL): Too many iterations (more than******)");
    // PRUL's code 2 line has no exclamation mark, unlike ZELQ's.
    EXPECT_EQ(qp_failure_line("PRUL", 2, 40, 0), "        *** ERROR (PRUL): Accuracy insufficient to attain convergence");
    EXPECT_EQ(qp_failure_line("PRUL", 3, 40, 0), "        *** ERROR (PRUL): Internal error, division by zero!");
}

namespace {

// Nearly parallel constraints on an ill-conditioned matrix: a family in which
// rounding decides, where the core's stall and tolerance codes occur.
Qp degenerate_problem(int trial, double& eps)
{
    // All values come from the trial number alone. n = 2 + trial mod 6 and m = 1 + (trial/6) mod
    // 8. There is one equality when (trial/48) mod 3 = 2. For trial 100: n = 6, m = 1, ME = 1.
    Rng rng(static_cast<std::uint64_t>(trial) * 7 + 1);
    const int n = 2 + trial % 6, m = 1 + (trial / 6) % 8;
    Qp p(n, m, (trial / 48) % 3 > 1 ? 1 : 0);
    std::vector<double> g(static_cast<std::size_t>(n) * n);
    for (auto& v : g) v = rng.uniform(-1, 1);
    // C = GᵀG + I/cond with cond between 1 and 1e10, so C ranges from well conditioned to nearly
    // singular.
    const double cond = std::pow(10.0, rng.uniform(0, 10));
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
            double s = i == j ? 1.0 / cond : 0;
            for (int k = 0; k < n; ++k) s += g[k + (i - 1) * n] * g[k + (j - 1) * n];
            p.C(i, j) = s;
        }
        p.d[i - 1] = rng.uniform(-1, 1) * std::pow(10.0, rng.uniform(-3, 3));
        p.xl[i - 1] = -rng.uniform(0, 2);
        p.xu[i - 1] = rng.uniform(0, 2);
    }
    std::vector<double> base(n);
    for (auto& v : base) v = rng.uniform(-1, 1);
    // Every row is ± the same base vector plus noise of size pert, between 1e−16 and 1e−2, so the
    // rows are nearly parallel or antiparallel. B is as small as the noise.
    const double pert = std::pow(10.0, rng.uniform(-16, -2));
    for (int j = 1; j <= m; ++j) {
        const double sgn = rng.uniform(-1, 1) > 0 ? 1 : -1;
        for (int i = 1; i <= n; ++i) p.A(j, i) = sgn * base[i - 1] + rng.uniform(-1, 1) * pert;
        p.b[j - 1] = rng.uniform(-1, 1) * pert;
    }
    // The tolerance, between 1e−14 and 1e−4, is returned through eps for the run.
    eps = std::pow(10.0, -rng.uniform(4, 14));
    return p;
}

int first_trial_with(int code)
{
    // The scan is deterministic, so the same trial is found on every run. −1 means none of the
    // 20000 trials gave the code, and the callers assert against that.
    for (int trial = 0; trial < 20000; ++trial) {
        double eps = 0;
        const Qp p = degenerate_problem(trial, eps);
        if (run_zelq(p, eps).ifail == code) return trial;
    }
    return -1;
}

} // namespace

TEST(Zelq, ToleranceCodeLeavesTheSuggestionInTheFirstElement)
{
    const int trial = first_trial_with(4);
    ASSERT_GE(trial, 0);
    double eps = 0;
    const Qp p = degenerate_problem(trial, eps);
    CapturedUnit out(78);
    QpRun z = run_zelq(p, eps, 1, 78);
    ASSERT_EQ(z.ifail, 4);
    // On code 4 the first work element holds a larger tolerance to retry with, and the message
    // prints that same value.
    EXPECT_GT(z.war[0], eps);
    for (double v : z.x) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(out.lines(), (std::vector<std::string>{"", qp_failure_line("ZELQ", 4, 0, z.war[0])}));

    // PRUL without residuals runs the same core: its code 4 must bring the
    // tolerance to the same place, where the SQP solver reads it.
    QpRun r = run_prul(p, 0, eps);
    ASSERT_EQ(r.ifail, 4);
    EXPECT_EQ(r.war[0], z.war[0]);
}

TEST(Zelq, StalledProgressIsReportedWithItsMessage)
{
    const int trial = first_trial_with(2);
    ASSERT_GE(trial, 0);
    double eps = 0;
    const Qp p = degenerate_problem(trial, eps);
    CapturedUnit out(79);
    QpRun z = run_zelq(p, eps, 1, 79);
    ASSERT_EQ(z.ifail, 2);
    // On code 2, X holds the last iterate, and every component must be a finite number.
    for (double v : z.x) EXPECT_TRUE(std::isfinite(v)); // the last iterate, not zeroed
    EXPECT_EQ(out.lines(), (std::vector<std::string>{"", "        *** ERROR (ZELQ): Accuracy insufficient to attain convergence!"}));
}

TEST(Zelq, DependentNormalIgnoresCoefficientsMadeByRounding)
{
    // x1 ≥ 0.2 and x1 ≤ 0.1 with the upper bound of x3 active: the second
    // normal is −1 times the first; the bound's coefficient in that
    // dependence is zero up to rounding and must not be dropped for it
    // (doing so sent x to 1e15 and blamed a bound).
    const double h[9] = {9.2983009992190055,  -4.0914023737998377, -5.2337804273898172,
                         -4.0914023737998377, 6.5989503005254493,  2.1689455507485222,
                         -5.2337804273898172, 2.1689455507485222,  6.4440137266177135};
    Qp p(3, 2, 0);
    // NDIM = N = 3, so the nine values fill C directly. h is symmetric, so it reads the same in
    // row or column order.
    std::copy(h, h + 9, p.c.begin());
    p.d = {1.1550006125301477, 1.6227227650355394, -2.814530757556045};
    p.xl = {-0.3, -0.3, -0.3};
    p.xu = {0.3, 0.3, 0.3};
    p.A(1, 1) = 1;
    // x1 − 0.2 ≥ 0 and −x1 + 0.1 ≥ 0 cannot both hold, so constraint 2 is reported as not addable.
    p.b[0] = -0.2;
    p.A(2, 1) = -1;
    p.b[1] = 0.1;
    QpRun r = run_zelq(p);
    EXPECT_EQ(r.ifail, 102);
    // Even on failure the returned iterate must stay inside the bounds of ±0.3, up to rounding.
    for (double v : r.x) EXPECT_LE(std::fabs(v), 0.3 + 1e-12);
}
