// The pieces of the SQP iteration on their own: the quasi-Newton update
// (secant condition, damping, scaling, restarts, factored form), one step of
// the line search, the sum of violations and the active flags.
#include "qp_fixtures.hpp"

#include "solvers/sqp.hpp"
#include "solvers/sqp_internal.hpp"

#include <gtest/gtest.h>

#include <memory>

using namespace tarvona;
using namespace tarvona::testing;

namespace {

// A Problem and Work over arrays of their own, for N variables and M
// constraints, with B = diag(b0).
struct Fixture {
    int n, m, ndim;
    std::vector<double> x, f, g, gradf, jacg, u, xl, xu, hess, d, wa;
    std::vector<int> kwa;
    std::unique_ptr<bool[]> active;
    sqp::Problem p;
    sqp::Constants c;
    sqp::Work w;

    Fixture(int n_, int m_, bool lfull, std::vector<double> b0)
        : n(n_), m(m_), ndim(n_ + 1), x(ndim, 0.0), f(1, 0.0), g(std::max(m_, 1), 0.0), gradf(ndim, 0.0),
          jacg(static_cast<std::size_t>(std::max(m_, 1)) * ndim, 0.0), u(m_ + 2 * n_ + 2, 0.0), xl(n_, -10.0),
          xu(n_, 10.0), hess(static_cast<std::size_t>(ndim) * ndim, 0.0), d(ndim, 1.0),
          wa(kronap_min_lwa(1, m_, n_) + 100, 0.0), kwa(n_ + 25, 0), active(new bool[2 * m_ + 10]())
    {
        p.np = 1;
        p.m = m;
        p.me = 0;
        p.mdim = std::max(m, 1);
        p.n = n;
        p.ndim = ndim;
        p.mnn2 = m + 2 * n + 2;
        p.x = Mat<double>(x.data(), ndim, 1);
        p.f = Vec<double>(f.data(), 1);
        p.g = Mat<double>(g.data(), p.mdim, 1);
        p.gradf = Vec<double>(gradf.data(), ndim);
        p.jacg = Mat<double>(jacg.data(), p.mdim, ndim);
        p.u = Vec<double>(u.data(), p.mnn2);
        p.xl = Vec<const double>(xl.data(), n);
        p.xu = Vec<const double>(xu.data(), n);
        p.hess = Mat<double>(hess.data(), ndim, ndim);
        p.d = Vec<double>(d.data(), ndim);
        p.acc = 1e-10;
        p.lwa = static_cast<int>(wa.size());
        p.lkwa = static_cast<int>(kwa.size());
        p.lfull = lfull;
        p.iout = 6;
        c.eps = 1e-15;
        c.accqp = 1e-3;
        c.tol6 = 1e-18;
        w = sqp::make_work(p, wa.data(), kwa.data(), active.get(), 2 * m + 10);
        for (int i = 1; i <= n; ++i) {
            p.hess(i, i) = lfull ? b0[i - 1] : std::sqrt(b0[i - 1]);
            p.d(i) = b0[i - 1];
        }
    }

    // B as a full matrix (from L·diag(D)·Lᵀ in the factored form).
    double b(int i, int j) const
    {
        if (p.lfull) return p.hess(i, j);
        double s = 0;
        for (int k = 1; k <= std::min(i, j); ++k) {
            const double li = i == k ? 1.0 : p.hess(i, k), lj = j == k ? 1.0 : p.hess(j, k);
            s += li * p.d(k) * lj;
        }
        return s;
    }
    // The same from the upper factor R that the QP routine reads: RᵀR.
    double b_from_r(int i, int j) const
    {
        double s = 0;
        for (int k = 1; k <= std::min(i, j); ++k) s += p.hess(k, i) * p.hess(k, j);
        return s;
    }

    // One update with step alpha·dir and gradient difference y.
    sqp::UpdateResult update(const std::vector<double>& dir, double alpha, const std::vector<double>& y, int iter = 2)
    {
        for (int i = 1; i <= n; ++i) {
            w.dir(i) = dir[i - 1];
            w.lamk(i) = 0;
            w.lam(i) = y[i - 1];
        }
        w.alpha() = alpha;
        w.iter() = iter;
        sqp::b_times_d(p, w);
        return sqp::bfgs_update(p, c, w);
    }
};

std::vector<double> times_b(const Fixture& fx, const std::vector<double>& v)
{
    std::vector<double> r(fx.n, 0.0);
    for (int i = 1; i <= fx.n; ++i)
        for (int j = 1; j <= fx.n; ++j) r[i - 1] += fx.b(i, j) * v[j - 1];
    return r;
}

} // namespace

TEST(SqpUpdate, SatisfiesTheSecantConditionWithoutDamping)
{
    Fixture fx(3, 0, true, {2, 1, 3});
    const std::vector<double> dir{1, -0.5, 0.25}, y{1.5, -0.2, 1.0};
    const double alpha = 0.5;
    ASSERT_EQ(fx.update(dir, alpha, y), sqp::UpdateResult::updated);
    std::vector<double> s(3);
    for (int i = 0; i < 3; ++i) s[i] = alpha * dir[i];
    const auto bs = times_b(fx, s);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(bs[i], y[i], 1e-14);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(fx.p.hess(i, j), fx.p.hess(j, i));
}

TEST(SqpUpdate, DampingRaisesTheCurvatureToAFifthOfSBs)
{
    Fixture fx(3, 0, true, {2, 1, 3});
    const std::vector<double> dir{1, -0.5, 0.25}, y{-1.0, 0.3, 0.1}; // sᵀy < 0
    const double alpha = 0.5;
    std::vector<double> s(3), bs0(3);
    for (int i = 0; i < 3; ++i) s[i] = alpha * dir[i];
    bs0 = times_b(fx, s);
    double sbs = 0, sty = 0;
    for (int i = 0; i < 3; ++i) {
        sbs += s[i] * bs0[i];
        sty += s[i] * y[i];
    }
    const double theta = (sbs - 0.2 * sbs) / (sbs - sty);
    ASSERT_EQ(fx.update(dir, alpha, y), sqp::UpdateResult::updated);
    EXPECT_NEAR(fx.w.sty(), 0.2 * sbs, 1e-15);
    const auto bs = times_b(fx, s);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(bs[i], theta * y[i] + (1 - theta) * bs0[i], 1e-14);
}

TEST(SqpUpdate, FactoredFormReproducesTheFullUpdate)
{
    Fixture full(4, 0, true, {2, 1, 3, 0.5}), fact(4, 0, false, {2, 1, 3, 0.5});
    const std::vector<std::vector<double>> dirs{{1, -0.5, 0.25, 2}, {0.3, 1, -1, 0.5}, {-1, 0.2, 0.7, 0.1}};
    const std::vector<std::vector<double>> ys{{1.5, -0.2, 1.0, 0.4}, {0.1, 0.9, -0.8, 0.3}, {-1.2, 0.1, 0.9, 0.2}};
    for (std::size_t k = 0; k < dirs.size(); ++k) {
        ASSERT_EQ(full.update(dirs[k], 0.7, ys[k]), sqp::UpdateResult::updated);
        ASSERT_EQ(fact.update(dirs[k], 0.7, ys[k]), sqp::UpdateResult::updated);
        for (int i = 1; i <= 4; ++i)
            for (int j = 1; j <= 4; ++j) {
                EXPECT_NEAR(fact.b(i, j), full.b(i, j), 1e-12) << k << " " << i << " " << j;
                EXPECT_NEAR(fact.b_from_r(i, j), full.b(i, j), 1e-12) << k << " " << i << " " << j;
            }
    }
}

TEST(SqpUpdate, RestartsByModeStartFromTheScaledUnitMatrix)
{
    // MODE 7 resets B to γI in iterations 1, 8, 15, …; the update of that
    // step is applied to the reset matrix, so the secant condition holds.
    for (int iter : {1, 2, 7, 8, 9, 15}) {
        Fixture fx(3, 0, true, {5, 4, 3});
        fx.p.mode = 7;
        const std::vector<double> dir{1, 0, 0}, y{2, 0, 0}; // γ = dᵀy/(dᵀd·α) = 2
        ASSERT_EQ(fx.update(dir, 1.0, y, iter), sqp::UpdateResult::updated);
        const bool reset = iter % 7 == 1;
        // Directions orthogonal to s and y keep γ after a reset, or B otherwise.
        EXPECT_DOUBLE_EQ(fx.b(2, 2), reset ? 2.0 : 4.0) << iter;
        EXPECT_DOUBLE_EQ(fx.b(3, 3), reset ? 2.0 : 3.0) << iter;
        EXPECT_NEAR(fx.b(1, 1), 2.0, 1e-14) << iter; // B s = y
    }
}

TEST(SqpUpdate, ScalingFactorIsClampedToTheQpTolerance)
{
    struct Case {
        double y1;
        double gamma;
    };
    for (Case k : {Case{1e6, 1e3}, Case{1e-9, 1e-3}}) { // ACCQP* = 1e-3
        Fixture fx(3, 0, true, {1, 1, 1});
        fx.p.mode = 2;
        ASSERT_EQ(fx.update({1, 0, 0}, 1.0, {k.y1, 0, 0}, 1), sqp::UpdateResult::updated);
        EXPECT_DOUBLE_EQ(fx.b(2, 2), k.gamma);
        EXPECT_DOUBLE_EQ(fx.b(3, 3), k.gamma);
    }
}

TEST(SqpUpdate, NoCurvatureIsReportedNotDividedBy)
{
    Fixture fx(2, 0, true, {1, 1});
    const std::vector<double> before = fx.hess;
    EXPECT_EQ(fx.update({0, 0}, 1.0, {1, 1}), sqp::UpdateResult::no_curvature);
    EXPECT_EQ(fx.hess, before);
}

TEST(SqpLineSearch, StepRules)
{
    // Start: ALPHA = 1, DPHI scaled by FAC = 1, a trial pending.
    double alpha = 0, dphi = -2, phi0 = 0, fac = 0;
    int step = 0, state = 0;
    sqp::SUB003(0, alpha, 1.0, 5.0, dphi, 1e-4, 0.1, step, 20, state, phi0, fac);
    EXPECT_EQ(alpha, 1.0);
    EXPECT_EQ(state, -1);
    EXPECT_EQ(step, 1);
    EXPECT_EQ(phi0, 5.0);
    // A trial far too long: the quadratic model would shrink by far more than
    // ten, but the step never falls below a tenth.
    sqp::SUB003(0, alpha, 1.0, 1e6, dphi, 1e-4, 0.1, step, 20, state, phi0, fac);
    EXPECT_DOUBLE_EQ(alpha, 0.1);
    EXPECT_EQ(step, 2);
    // A moderate miss: the minimiser of the quadratic, q = ½·DPHI/(DPHI − ΔΦ).
    const double dphi_now = dphi;
    const double phi = 5.1;
    sqp::SUB003(0, alpha, 1.0, phi, dphi, 1e-4, 0.1, step, 20, state, phi0, fac);
    EXPECT_GT(fac, 0.1);
    EXPECT_DOUBLE_EQ(fac, 0.5 * dphi_now / (dphi_now - (phi - 5.0)));
    // Sufficient decrease: accepted.
    sqp::SUB003(0, alpha, 1.0, 4.0, dphi, 1e-4, 0.1, step, 20, state, phi0, fac);
    EXPECT_EQ(state, 0);

    // Parallel search (NP = 5, STPMIN = 1e-4, STPFAC = 0.1): steps 1, 0.1, …,
    // 1e-4; the fifth rejection fails the monotone search.
    alpha = 0;
    dphi = -1;
    state = 0;
    sqp::SUB003(4, alpha, 1.0, 0.0, dphi, 1e-4, 0.1, step, 5, state, phi0, fac);
    std::vector<double> steps{alpha};
    while (state == -1) {
        sqp::SUB003(4, alpha, 1.0, 1.0, dphi, 1e-4, 0.1, step, 5, state, phi0, fac);
        if (state == -1) steps.push_back(alpha);
    }
    EXPECT_EQ(state, 1);
    ASSERT_EQ(steps.size(), 5u);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(steps[k], std::pow(0.1, k), 1e-18);

    // MAXFUN* = 0: the first call fails at once.
    state = 0;
    sqp::SUB003(0, alpha, 1.0, 0.0, dphi, 1e-4, 0.1, step, 0, state, phi0, fac);
    EXPECT_EQ(state, 1);
}

TEST(SqpMerit, SumOfViolationsAndActiveFlagsBeforeAGradientRequest)
{
    const double g[4] = {-0.5, 0.25, -2.0, 3.0};
    EXPECT_DOUBLE_EQ(sqp::RESVIO(4, 2, g), 0.5 + 0.25 + 2.0);
    EXPECT_EQ(sqp::RESVIO(0, 0, g), 0.0);

    // An inequality with V = 0 is inactive just above ACC, active at ACC.
    Fixture fx(1, 3, true, {1});
    fx.p.me = 1;
    fx.p.acc = 1e-6;
    fx.g = {5.0, 1e-6, 1.1e-6};
    for (int j = 1; j <= 3; ++j) {
        fx.w.v(j) = 0;
        fx.w.active(j) = j == 1;
    }
    sqp::SUB002(1, fx.p, fx.c, fx.w);
    EXPECT_TRUE(fx.w.active(1)); // equality: as the merit function left it
    EXPECT_TRUE(fx.w.active(2));
    EXPECT_FALSE(fx.w.active(3));
}

TEST(SqpMerit, GradientMatchesDifferencesOfTheValue)
{
    // The merit gradient in x and V against central differences of Φ.
    Fixture fx(2, 2, true, {1, 1});
    fx.p.me = 1;
    fx.xl = {-1, -1};
    fx.xu = {1, 0.5};
    auto eval = [&](const std::vector<double>& x) {
        fx.x[0] = x[0];
        fx.x[1] = x[1];
        fx.f[0] = x[0] * x[0] + 3 * x[1];
        fx.g = {x[0] * x[1] - 0.2, 1 - x[0] * x[0] - x[1] * x[1]};
        fx.gradf = {2 * x[0], 3, 0};
        fx.jacg = {x[1], -2 * x[0], x[0], -2 * x[1], 0, 0};
    };
    const double v0[6] = {0.3, 0.2, 0.0, 0.1, 0.0, 0.05};
    const double r0[6] = {2, 3, 1, 1, 4, 2};
    for (int j = 1; j <= 6; ++j) {
        fx.w.v(j) = v0[j - 1];
        fx.w.r(j) = r0[j - 1];
    }
    const std::vector<double> x{0.4, 0.45};
    eval(x);
    sqp::SUB002(4, fx.p, fx.c, fx.w);
    std::vector<double> grad(8);
    for (int k = 1; k <= 8; ++k) grad[k - 1] = fx.w.mg(k);
    const double h = 1e-6;
    for (int i = 0; i < 2; ++i) {
        std::vector<double> xp = x, xm = x;
        xp[i] += h;
        xm[i] -= h;
        eval(xp);
        sqp::SUB002(3, fx.p, fx.c, fx.w);
        const double up = fx.w.phi();
        eval(xm);
        sqp::SUB002(3, fx.p, fx.c, fx.w);
        EXPECT_NEAR(grad[i], (up - fx.w.phi()) / (2 * h), 1e-6) << "x" << i + 1;
    }
    eval(x);
    for (int j = 1; j <= 6; ++j) {
        const double keep = fx.w.v(j);
        fx.w.v(j) = keep + h;
        sqp::SUB002(3, fx.p, fx.c, fx.w);
        const double up = fx.w.phi();
        fx.w.v(j) = keep - h;
        sqp::SUB002(3, fx.p, fx.c, fx.w);
        fx.w.v(j) = keep;
        EXPECT_NEAR(grad[2 + j - 1], (up - fx.w.phi()) / (2 * h), 1e-6) << "V" << j;
    }
}
