// Model files compiled by SYMINP and evaluated by SYMFUN, SYMGRA and SYMHES,
// against values, gradients and Hessians worked out by hand.
#include "model_support.hpp"

#include <cmath>

using namespace tarvona;
using namespace tarvona::testing;

namespace {

TEST(ModelFiles, RosenbrockValueGradientAndHessianInClosedForm)
{
    TempDir dir;
    Model m(model_file("rosenbrock.fun"), 2);
    ASSERT_EQ(m.IERR, 0) << "line " << m.ILINE;
    EXPECT_EQ(m.NVAR, 2);
    EXPECT_EQ(m.NFMOD, 1);
    for (const auto& [x1, x2] : std::vector<std::pair<double, double>>{{-1.2, 1.0}, {1.0, 1.0}, {0.3, -2.5}}) {
        const Model::Eval e = m.hes({x1, x2});
        ASSERT_EQ(e.ierr, 0);
        const double r = x2 - x1 * x1;
        const double f = 100 * r * r + (1 - x1) * (1 - x1);
        const double g1 = -400 * x1 * r - 2 * (1 - x1), g2 = 200 * r;
        const double h11 = 1200 * x1 * x1 - 400 * x2 + 2, h12 = -400 * x1, h22 = 200;
        const double scale = 1 + std::fabs(f);
        EXPECT_LT(std::fabs(e.f[0] - f) / scale, 1e-14) << x1 << ", " << x2;
        EXPECT_LT(std::fabs(e.grad(1, 1) - g1), 1e-12 * (1 + std::fabs(g1)));
        EXPECT_LT(std::fabs(e.grad(1, 2) - g2), 1e-12 * (1 + std::fabs(g2)));
        EXPECT_LT(std::fabs(e.hess(1, 1, 1) - h11), 1e-12 * (1 + std::fabs(h11)));
        EXPECT_LT(std::fabs(e.hess(1, 1, 2) - h12), 1e-12 * (1 + std::fabs(h12)));
        EXPECT_LT(std::fabs(e.hess(1, 2, 1) - h12), 1e-12 * (1 + std::fabs(h12)));
        EXPECT_LT(std::fabs(e.hess(1, 2, 2) - h22), 1e-12 * (1 + std::fabs(h22)));
    }
}

TEST(ModelFiles, IndexedFunctionSumOverConstantsIfChainAndSpline)
{
    TempDir dir;
    Model m(model_file("sampler.fun"), 1);
    ASSERT_EQ(m.IERR, 0) << "line " << m.ILINE;
    EXPECT_EQ(m.NVAR, 4);  // X(1..3), T
    EXPECT_EQ(m.NFMOD, 4); // F(1..3), H
    const double w[3] = {0.5, 1.0, 1.5};
    // H(T): -T below 0, T**2 below 1, 2T - 1 below 2, then the spline G:
    // 1 + T**2 below 3, on [3, 4) 10 + 6s + 9s**2 - 8s**3 with s = T - 3.
    struct Point {
        double t, h, dh;
    } points[] = {{-1.0, 1.0, -1.0}, {0.5, 0.25, 1.0}, {1.5, 2.0, 2.0}, {2.5, 7.25, 5.0}, {3.5, 14.25, 9.0}};
    for (const Point& p : points) {
        const std::vector<double> x = {1.0, 2.0, 3.0, p.t};
        const Model::Eval e = m.gra(x);
        ASSERT_EQ(e.ierr, 0) << p.t;
        const double sum = w[0] * x[0] + w[1] * x[1] + w[2] * x[2]; // 7
        for (int i = 1; i <= 3; ++i) {
            EXPECT_DOUBLE_EQ(e.f[i - 1], w[i - 1] * x[i - 1] * x[i - 1] + sum) << "F(" << i << ")";
            for (int j = 1; j <= 3; ++j)
                EXPECT_DOUBLE_EQ(e.grad(i, j), w[j - 1] + (i == j ? 2 * w[i - 1] * x[i - 1] : 0.0));
            EXPECT_EQ(e.grad(i, 4), 0.0);
        }
        EXPECT_NEAR(e.f[3], p.h, 1e-13) << "H at " << p.t;
        EXPECT_NEAR(e.grad(4, 4), p.dh, 1e-12) << "H' at " << p.t;
    }
}

TEST(ModelFiles, TablesInterpolationAndAnIndexFunctionFoundByAGotoLoop)
{
    TempDir dir;
    Model m(model_file("tables.fun"), 1);
    ASSERT_EQ(m.IERR, 0) << "line " << m.ILINE;
    ASSERT_EQ(m.NVAR, 5); // X, Y(1..4)
    ASSERT_EQ(m.NFMOD, 2);
    const std::vector<double> y = {0.25, -1.0, 3.0, 0.5};
    // A = 0.5, 1.5, 2.5, 3.5; B(1,.) = 1, 0, 0, 4; B(2,2) = -2; SQ(4) = 16.
    struct Case {
        double x;
        int m;            // the index function P ends with
        double step, ramp, slope;
    } cases[] = {{0.25, 1, 1, 2.5, 10}, {2.0, 3, 3, 15, 5}, {10.0, 4, 3, 20, 0}};
    for (const Case& c : cases) {
        std::vector<double> x = {c.x};
        x.insert(x.end(), y.begin(), y.end());
        const Model::Eval e = m.gra(x);
        ASSERT_EQ(e.ierr, 0) << c.x;
        EXPECT_EQ(e.f[0], c.m + y[c.m - 1]) << c.x;
        EXPECT_EQ(e.grad(1, 1 + c.m), 1.0);
        EXPECT_DOUBLE_EQ(e.f[1], c.step + c.ramp - 2 * c.x + y[0] + 4 * y[3] + 16) << c.x;
        EXPECT_DOUBLE_EQ(e.grad(2, 1), c.slope - 2);
        EXPECT_EQ(e.grad(2, 2), 1.0);
        EXPECT_EQ(e.grad(2, 5), 4.0);
    }
}

// The benchmark's model file: ten sums and products over twenty variables.
TEST(ModelFiles, TenFunctionsOfTheBenchmark)
{
    TempDir dir;
    Model m(model_file("ten_functions.fun"), 1, 200000, 100000);
    ASSERT_EQ(m.IERR, 0) << "line " << m.ILINE;
    ASSERT_EQ(m.NVAR, 20);
    ASSERT_EQ(m.NFMOD, 10);
    std::vector<double> x(20);
    for (int i = 0; i < 20; ++i) x[i] = 0.3 * std::sin(1.0 + i);
    const Model::Eval e = m.gra(x);
    ASSERT_EQ(e.ierr, 0);
    double f[10] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 20; ++i) {
        const double xi = x[i];
        f[0] += xi * xi;
        f[1] += std::exp(-xi);
        f[2] += std::sin(xi) * std::cos(xi);
        f[3] *= 1 + xi * xi / 100;
        if (i < 19) f[4] += xi * x[i + 1];
        f[6] += std::log(1 + xi * xi);
        f[7] += std::tanh(xi);
        f[8] += (xi - (i + 1) / 10.0) * (xi - (i + 1) / 10.0);
        f[9] += std::atan(xi);
    }
    f[5] = std::sqrt(1 + f[0]);
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(e.f[k], f[k], 1e-13 * (1 + std::fabs(f[k]))) << "F" << k + 1;
    for (int j = 1; j <= 20; ++j) {
        const double xj = x[j - 1];
        EXPECT_NEAR(e.grad(1, j), 2 * xj, 1e-13);
        EXPECT_NEAR(e.grad(5, j), (j > 1 ? x[j - 2] : 0.0) + (j < 20 ? x[j] : 0.0), 1e-13);
        EXPECT_NEAR(e.grad(6, j), xj / f[5], 1e-13);
        EXPECT_NEAR(e.grad(9, j), 2 * (xj - j / 10.0), 1e-13);
    }
}

} // namespace
