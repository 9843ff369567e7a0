// PRUL against ZELQ on least-squares-shaped QPs (the same solution, residual
// variables and multipliers), the extended subproblem of the SQP solver, and
// PRUL's own work-length test, numbering and messages.
#include "qp_fixtures.hpp"

#include "solvers/qp.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace tarvona;
using namespace tarvona::testing;

namespace {

struct LsShape {
    const char* name;
    int n;        // fit variables
    int l;        // residual variables
    int mf;       // constraints of the fit
    int mfe;      // equalities among them
    bool extended; // one more variable (DELTA) behind the residuals
};

// The QP of the least-squares front end: variables (x, z[, δ]), rows 1..L
// define z_k = a_kᵀx + B_k (− g_k δ), then the fit's constraints, which do
// not involve z. Tight bounds on x make some of them active.
Qp ls_problem(const LsShape& s, std::uint64_t seed)
{
    Rng rng(seed);
    const int nfull = s.n + s.l + (s.extended ? 1 : 0);
    const int m = s.l + s.mf;
    Qp p(nfull, m, s.l + s.mfe, std::max(m, 1), nfull);
    // Symmetric positive definite over (x, z); δ only on the diagonal.
    const int nz = s.n + s.l;
    std::vector<double> g(static_cast<std::size_t>(nz) * nz);
    for (auto& v : g) v = rng.uniform(-1, 1);
    for (int i = 1; i <= nz; ++i)
        for (int j = 1; j <= nz; ++j) {
            double sum = i == j ? 0.5 : 0.0;
            for (int k = 0; k < nz; ++k) sum += g[k + (i - 1) * nz] * g[k + (j - 1) * nz];
            p.C(i, j) = sum;
        }
    if (s.extended) p.C(nfull, nfull) = 10;
    for (int i = 1; i <= nz; ++i) p.d[i - 1] = rng.uniform(-2, 2) * (i <= s.n ? 4 : 1);
    // The fit's constraints hold at a point x0 inside the bounds (with slack
    // for the inequalities), so the problem is feasible.
    std::vector<double> x0(s.n);
    for (auto& v : x0) v = rng.uniform(-0.08, 0.08);
    for (int j = 1; j <= m; ++j) {
        double ax = 0;
        for (int i = 1; i <= s.n; ++i) {
            p.A(j, i) = rng.uniform(-1, 1);
            ax += p.A(j, i) * x0[i - 1];
        }
        if (j <= s.l) {
            p.A(j, s.n + j) = -1;
            p.b[j - 1] = rng.uniform(-0.5, 0.5);
        } else {
            p.b[j - 1] = -ax + (j <= s.l + s.mfe ? 0.0 : rng.uniform(0, 0.1));
        }
        if (s.extended) p.A(j, nfull) = -p.b[j - 1];
    }
    for (int i = 1; i <= s.n; ++i) {
        p.xl[i - 1] = -0.12;
        p.xu[i - 1] = 0.12;
    }
    if (s.extended) {
        p.xl[nfull - 1] = 0;
        p.xu[nfull - 1] = 1;
        if (s.mf > 0) {
            // x1 ≥ 0.5(1 − δ) against x1 ≤ 0.12: only δ ≥ 0.76 makes it feasible.
            const int j = s.l + s.mf;
            for (int i = 1; i <= nfull; ++i) p.A(j, i) = 0;
            p.A(j, 1) = 1;
            p.b[j - 1] = -0.5;
            p.A(j, nfull) = 0.5;
        }
    }
    return p;
}

} // namespace

class PrulVsZelq : public ::testing::TestWithParam<LsShape> {};

TEST_P(PrulVsZelq, SameSolutionResidualsAndMultipliers)
{
    const LsShape s = GetParam();
    const Qp p = ls_problem(s, 11 + s.n * 7 + s.l);
    QpRun z = run_zelq(p);
    QpRun r = run_prul(p, s.l, 1e-12, 0, 6, s.extended ? -1 : 1);
    ASSERT_EQ(z.ifail, 0);
    ASSERT_EQ(r.ifail, 0);
    int active_bounds = 0;
    for (int i = 0; i < p.n; ++i) EXPECT_NEAR(r.x[i], z.x[i], 1e-9) << "x(" << i + 1 << ")";
    for (int j = 0; j < p.m + 2 * p.n; ++j) {
        EXPECT_NEAR(r.u[j], z.u[j], 1e-8 * (1 + std::fabs(z.u[j]))) << "U(" << j + 1 << ")";
        if (j >= p.m && z.u[j] != 0) ++active_bounds;
    }
    EXPECT_GT(active_bounds, 0); // the bounds take part
    // The residuals are the affine functions they stand for.
    const int nx = s.n;
    for (int k = 1; k <= s.l; ++k) {
        double zk = p.b[k - 1];
        for (int i = 1; i <= nx; ++i) zk += p.A(k, i) * r.x[i - 1];
        if (s.extended) zk += p.A(k, p.n) * r.x[p.n - 1];
        EXPECT_NEAR(r.x[nx + k - 1], zk, 1e-13);
    }
    if (s.extended && s.mf > 0) {
        EXPECT_GT(r.x[p.n - 1], 0.75); // DELTA did its work
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PrulVsZelq,
                         ::testing::Values(LsShape{"L0", 4, 0, 3, 1, false}, LsShape{"LlessM", 3, 6, 2, 1, false},
                                           LsShape{"LequalsM", 5, 8, 0, 0, false},
                                           LsShape{"many", 6, 20, 4, 2, false},
                                           LsShape{"extended", 3, 5, 2, 0, true},
                                           LsShape{"extendedNoFit", 2, 4, 0, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Prul, FewerConstraintsThanResidualsKeepsTheBoundMultipliers)
{
    // M < L (as in the SQP solver's bound-constrained subproblem): PRUL still
    // eliminates the residuals through rows 1..L, which ZELQ sees as L
    // equalities. The bound multipliers must come back in their places.
    const LsShape s{"MlessL", 3, 5, 0, 0, false};
    const Qp full = ls_problem(s, 99);
    QpRun z = run_zelq(full);
    ASSERT_EQ(z.ifail, 0);
    for (int mp : {0, 2}) {
        SCOPED_TRACE(mp);
        Qp p = full;
        p.m = p.me = mp;
        QpRun r = run_prul(p, s.l);
        ASSERT_EQ(r.ifail, 0);
        for (int i = 0; i < p.n; ++i) EXPECT_NEAR(r.x[i], z.x[i], 1e-9);
        for (int k = 0; k < mp; ++k) EXPECT_NEAR(r.u[k], z.u[k], 1e-8) << "residual " << k + 1;
        int nonzero = 0;
        for (int i = 0; i < 2 * p.n; ++i) {
            EXPECT_NEAR(r.u[mp + i], z.u[s.l + i], 1e-8) << "bound " << i + 1;
            nonzero += z.u[s.l + i] != 0;
        }
        EXPECT_GT(nonzero, 0);
    }
}

TEST(Prul, WorkLengthIsStrictAndItsMessageAlwaysWritten)
{
    const LsShape s{"w", 3, 4, 2, 0, false};
    const Qp p = ls_problem(s, 5);
    // n = 3, m = 2: R_W = 9 + 3 + 6 + 2 + 1 + max(12, 13 + 4 + 30 + 1) = 69.
    ASSERT_EQ(prul_required(p.n, s.l, p.m), 69);
    EXPECT_EQ(run_prul(p, s.l, 1e-12, 0, 6, 1, 0).ifail, 0); // R_W + 1

    CapturedUnit out(81);
    QpRun r = run_prul(p, s.l, 1e-12, 0, 81, 1, -1); // R_W, IPRINT = 0
    EXPECT_EQ(r.ifail, 5);
    EXPECT_EQ(r.x, std::vector<double>(p.n, 0.0));
    EXPECT_EQ(r.u, std::vector<double>(p.m + 2 * p.n, -7.0));
    EXPECT_EQ(out.lines(), (std::vector<std::string>{"", "        *** ERROR (PRUL):  Working array WA too small!      69      69"}));
}

TEST(Prul, InconsistentConstraintIsNamedInTheReducedNumbering)
{
    // Rows L+1 and L+2: x1 ≥ 0.05 and x1 ≤ 0.02; PRUL reports the reduced number.
    LsShape s{"inc", 3, 4, 2, 0, false};
    Qp p = ls_problem(s, 17);
    for (int j = s.l + 1; j <= s.l + 2; ++j)
        for (int i = 1; i <= p.n; ++i) p.A(j, i) = 0;
    p.A(s.l + 1, 1) = 1;
    p.b[s.l] = -0.05;
    p.A(s.l + 2, 1) = -1;
    p.b[s.l + 1] = 0.02;
    CapturedUnit out(82);
    QpRun r = run_prul(p, s.l, 1e-12, -1, 82);
    ASSERT_GT(r.ifail, 100);
    ASSERT_LE(r.ifail, 102);
    EXPECT_EQ(r.u, std::vector<double>(p.m + 2 * p.n, -7.0));
    const auto lines = out.lines();
    ASSERT_EQ(lines.size(), 2u);
    const std::string head = "        *** ERROR (PRUL): Constraint    " + std::to_string(r.ifail - 100) + " is inconsistent to";
    EXPECT_EQ(lines[1].substr(0, head.size()), head);
    EXPECT_EQ(lines[1].size(), head.size() + 4 + std::string(" other constraints!").size());
    EXPECT_EQ(lines[1].substr(head.size() + 4), " other constraints!");
    // The residuals follow the last iterate.
    for (int k = 1; k <= s.l; ++k) {
        double zk = p.b[k - 1];
        for (int i = 1; i <= s.n; ++i) zk += p.A(k, i) * r.x[i - 1];
        EXPECT_NEAR(r.x[s.n + k - 1], zk, 1e-13);
    }
}

TEST(Prul, EnlargementWarningUpToTwoThousand)
{
    struct Case {
        double diag; // C(1,1) of the reduced matrix; the shift is about −2·diag
        const char* line; // nullptr: no warning
    };
    const Case cases[] = {
        {-3.95, "        *** WARNING (PRUL): The Hessian was enlarged  7-times by the unit matrix!"},
        {-600, "        *** WARNING (PRUL): The Hessian was enlarged***-times by the unit matrix!"},
        {-1100, nullptr},
    };
    for (const Case& c : cases) {
        Qp p(2, 0, 0);
        p.C(1, 1) = c.diag;
        p.C(2, 2) = 1;
        CapturedUnit out(83);
        QpRun r = run_prul(p, 0, 1e-12, 1, 83);
        EXPECT_EQ(r.ifail, 0);
        const auto lines = out.lines();
        if (c.line) {
            EXPECT_EQ(lines, (std::vector<std::string>{"", c.line}));
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST(Prul, FailureRebuildsResidualsAndSpeaksOnlyWhenAsked)
{
    LsShape s{"nan", 3, 4, 1, 0, false};
    Qp p = ls_problem(s, 23);
    p.d[0] = std::numeric_limits<double>::quiet_NaN();
    for (int iprint : {0, 1}) {
        CapturedUnit out(84);
        QpRun r = run_prul(p, s.l, 1e-12, iprint, 84);
        EXPECT_EQ(r.ifail, 3);
        if (iprint == 0) {
            EXPECT_TRUE(out.lines().empty());
        } else {
            EXPECT_EQ(out.lines(), (std::vector<std::string>{"", "        *** ERROR (PRUL): Internal error, division by zero!"}));
        }
    }
}

TEST(Prul, SizesThatDescribeNoArrayAreRejected)
{
    const LsShape s{"bad", 3, 4, 2, 0, false};
    const Qp p = ls_problem(s, 5);
    for (int l : {-1, p.n, p.n + 3}) {
        QpRun r = run_prul(p, 0);
        r.iwar[0] = l;
        r.ifail = 1;
        PRUL(p.m, p.me, p.mdim, p.n, p.ndim, p.m + 2 * p.n, p.c.data(), p.d.data(), p.a.data(), p.b.data(),
             p.xl.data(), p.xu.data(), r.x.data(), r.u.data(), 1e-12, 1, 6, r.ifail, 0, r.war.data(),
             static_cast<int>(r.war.size()), r.iwar.data(), static_cast<int>(r.iwar.size()));
        EXPECT_EQ(r.ifail, 6) << l;
    }
}
