// The difference formulas as kernels: Neville's derivatives and the Hermite
// forms against exact derivatives of polynomials, each fixed formula exact up
// to its degree on every point of an area, and the order of convergence on
// sin x.
#include "mol/difference_formulas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace tarvona;
using namespace tarvona::velmor;

namespace {

constexpr int LD = 50;

// p(x) = sum c_k x^k with its first and second derivatives.
struct Poly {
    std::vector<double> c;
    double v(double x) const
    {
        double s = 0;
        for (std::size_t k = c.size(); k-- > 0;) s = s * x + c[k];
        return s;
    }
    double d1(double x) const
    {
        double s = 0;
        for (std::size_t k = c.size(); k-- > 1;) s = s * x + k * c[k];
        return s;
    }
    double d2(double x) const
    {
        double s = 0;
        for (std::size_t k = c.size(); k-- > 2;) s = s * x + k * (k - 1) * c[k];
        return s;
    }
};

// A polynomial of exactly degree d with coefficients of mixed sign.
Poly poly_of_degree(int d)
{
    Poly p;
    for (int k = 0; k <= d; ++k) p.c.push_back((k % 2 ? -0.7 : 1.3) / (k + 1));
    return p;
}

// Grid of an area: points a..b on [x0, x0 + len], stored from column 1 with
// the area at an offset, so that reads outside the area would show.
struct Grid {
    int a, b;
    std::vector<double> x, W, WX, WXX;
    Grid(int first, int npts, double x0, double len, int ncol_extra = 3)
        : a(first), b(first + npts - 1), x(first + npts - 1 + ncol_extra, NAN),
          W(LD * x.size(), NAN), WX(LD * x.size(), NAN), WXX(LD * x.size(), NAN)
    {
        const double h = len / (npts - 1);
        for (int p = a; p <= b; ++p) x[p - 1] = x0 + (p - a) * h;
    }
    int ncols() const { return static_cast<int>(x.size()); }
    Vec<double> xv() { return Vec<double>(x.data(), ncols()); }
    Mat<double> w() { return Mat<double>(W.data(), LD, ncols()); }
    Mat<double> wx() { return Mat<double>(WX.data(), LD, ncols()); }
    Mat<double> wxx() { return Mat<double>(WXX.data(), LD, ncols()); }
    template <class F>
    void fill(int row, F f)
    {
        for (int p = a; p <= b; ++p) w()(row, p) = f(x[p - 1]);
    }
};

TEST(Neville, DerivativesOfInterpolatingPolynomialAreExact)
{
    for (int M = 2; M <= MAX_STENCIL; ++M) {
        const Poly p = poly_of_degree(M - 1);
        std::vector<double> xs(M), ys(M);
        for (int i = 0; i < M; ++i) {
            xs[i] = 0.3 + 0.1 * i;
            ys[i] = p.v(xs[i]);
        }
        for (double X : {xs[0], 0.5 * (xs[0] + xs[M - 1]), xs[M - 1], 0.37}) {
            double dy = 0, ddy = 0;
            NEVILL(M, xs.data(), ys.data(), X, dy, ddy, true);
            EXPECT_NEAR(dy, p.d1(X), 1e-8 * (1 + std::fabs(p.d1(X)))) << "M=" << M << " X=" << X;
            EXPECT_NEAR(ddy, p.d2(X), 1e-6 * (1 + std::fabs(p.d2(X)))) << "M=" << M << " X=" << X;
            double dy1 = 0, ddy1 = 7;
            NEVILL(M, xs.data(), ys.data(), X, dy1, ddy1, false);
            EXPECT_EQ(dy1, dy);
            EXPECT_EQ(ddy1, 0.0);
        }
    }
}

TEST(Neville, UnequalNodesAndSinglePoint)
{
    const double xs[3] = {0.0, 0.5, 2.0};
    const double ys[3] = {1.0, 1.25, 5.0}; // 1 + x^2
    double dy = 0, ddy = 0;
    NEVILL(3, xs, ys, 1.5, dy, ddy, true);
    EXPECT_NEAR(dy, 3.0, 1e-14);
    EXPECT_NEAR(ddy, 2.0, 1e-14);
    NEVILL(1, xs, ys, 1.5, dy, ddy, true);
    EXPECT_EQ(dy, 0.0);
    EXPECT_EQ(ddy, 0.0);
}

TEST(Hermite, ExactForPolynomialsOfDegreeM)
{
    for (int M = 2; M <= MAX_STENCIL; ++M) {
        const Poly p = poly_of_degree(M);
        std::vector<double> xs(M), ys(M);
        for (int i = 0; i < M; ++i) {
            xs[i] = -0.2 + 0.05 * i;
            ys[i] = p.v(xs[i]);
        }
        for (int i = 0; i < M; ++i) {
            const double X = xs[i];
            double left = 0, right = 0;
            LHERMI(M, xs.data(), ys.data(), X, p.d1(xs[0]), left);
            RHERMI(M, xs.data(), ys.data(), X, p.d1(xs[M - 1]), right);
            const double tol = 1e-5 * (1 + std::fabs(p.d2(X)));
            EXPECT_NEAR(left, p.d2(X), tol) << "M=" << M << " i=" << i;
            EXPECT_NEAR(right, p.d2(X), tol) << "M=" << M << " i=" << i;
        }
    }
}

TEST(Hermite, GivenDerivativeChangesTheResult)
{
    // Through 0, 0, 0 with derivative s at the left node: the quadratic-plus
    // cubic s x (x - 1)(x - 2) / 2 has second derivative s (3x - 3) at x.
    const double xs[3] = {0, 1, 2}, ys[3] = {0, 0, 0};
    double ddy = 0;
    LHERMI(3, xs, ys, 0.0, 2.0, ddy);
    EXPECT_NEAR(ddy, -6.0, 1e-14);
    RHERMI(3, xs, ys, 2.0, 2.0, ddy); // s x (x - 1)(x - 2) / 2 with s at 2: derivative 1 at 2 per unit
    EXPECT_NEAR(ddy, 6.0, 1e-14);
}

TEST(Plynom, SecondDerivativeOfNewtonForm)
{
    // 1 + 2(x - 1) + 3(x - 1)(x - 2) + 4(x - 1)(x - 2)(x - 4):
    // the cubic term's second derivative is 4 (6x - 14).
    const double C[4] = {1, 2, 3, 4}, Z[4] = {1, 2, 4, 9};
    for (double X : {0.0, 1.0, 2.5, 7.0}) {
        double ddy = 0;
        PLYNOM(4, C, Z, X, ddy);
        EXPECT_NEAR(ddy, 6 + 4 * (6 * X - 14), 1e-12);
    }
}

struct FixedCase {
    const char* name;
    int formula;   // 1, 2, 4, 5 for DIFAP1/2/4/5 via DIFAP6
    int degree;    // exact up to this degree
    int order;     // convergence order on smooth functions
};

const FixedCase fixed_cases[] = {
    {"DIFAP1", 1, 2, 2},
    {"DIFAP2", 2, 4, 4},
    {"DIFAP4", 4, 1, 1},
    {"DIFAP5", 5, 1, 1},
};

void run_formula(int f, Grid& g, int npde)
{
    switch (f) {
    case 1: DIFAP1(npde, g.a, g.b, g.w(), g.xv(), g.wx()); break;
    case 2: DIFAP2(npde, g.a, g.b, g.w(), g.xv(), g.wx()); break;
    case 4: DIFAP4(npde, g.a, g.b, g.w(), g.xv(), g.wx()); break;
    case 5: DIFAP5(npde, g.a, g.b, g.w(), g.xv(), g.wx()); break;
    }
}

TEST(FixedFormulas, ExactUpToTheirDegreeAtEveryPoint)
{
    for (const auto& fc : fixed_cases) {
        for (int npts : {fixed_formula_points(fc.formula), 6, 9}) {
            for (int d = 0; d <= fc.degree; ++d) {
                Grid g(4, npts, -0.4, 1.1);
                const Poly p = poly_of_degree(d);
                g.fill(1, [&](double x) { return p.v(x); });
                g.fill(2, [&](double x) { return 3 * p.v(x); });
                run_formula(fc.formula, g, 2);
                for (int q = g.a; q <= g.b; ++q) {
                    const double X = g.x[q - 1];
                    EXPECT_NEAR(g.wx()(1, q), p.d1(X), 1e-11) << fc.name << " n=" << npts << " d=" << d << " p=" << q;
                    EXPECT_NEAR(g.wx()(2, q), 3 * p.d1(X), 3e-11) << fc.name;
                }
                // Columns outside the area and row 3 are left alone.
                EXPECT_TRUE(std::isnan(g.wx()(1, g.a - 1)));
                EXPECT_TRUE(std::isnan(g.wx()(1, g.b + 1)));
                EXPECT_TRUE(std::isnan(g.wx()(3, g.a)));
            }
            // One degree higher is no longer exact somewhere.
            Grid g(1, npts, 0.0, 1.0);
            const Poly p = poly_of_degree(fc.degree + 1);
            g.fill(1, [&](double x) { return p.v(x); });
            run_formula(fc.formula, g, 1);
            double worst = 0;
            for (int q = g.a; q <= g.b; ++q) worst = std::max(worst, std::fabs(g.wx()(1, q) - p.d1(g.x[q - 1])));
            EXPECT_GT(worst, 1e-6) << fc.name;
        }
    }
}

// Largest error of the first derivative of sin on [0, 1] with n points.
double sin_error(int f, int n)
{
    Grid g(1, n, 0.0, 1.0);
    g.fill(1, [](double x) { return std::sin(x); });
    run_formula(f, g, 1);
    double e = 0;
    for (int q = g.a; q <= g.b; ++q) e = std::max(e, std::fabs(g.wx()(1, q) - std::cos(g.x[q - 1])));
    return e;
}

TEST(FixedFormulas, ConvergenceOrderOnSine)
{
    for (const auto& fc : fixed_cases) {
        const double e1 = sin_error(fc.formula, 21), e2 = sin_error(fc.formula, 41);
        const double order = std::log2(e1 / e2);
        EXPECT_NEAR(order, fc.order, 0.25) << fc.name;
    }
}

TEST(FixedFormulas, Difap6ChoosesPerComponent)
{
    Grid g(2, 6, 0.0, 1.0);
    g.fill(1, [](double x) { return x * x; });
    g.fill(2, [](double x) { return x * x; });
    g.fill(3, [](double x) { return x * x; });
    const int sel[3] = {4, 5, 3}; // forward, backward, none
    DIFAP6(3, sel, g.a, g.b, g.w(), g.xv(), g.wx());
    const double h = 0.2;
    for (int q = g.a; q < g.b; ++q) {
        const double x = g.x[q - 1];
        EXPECT_NEAR(g.wx()(1, q), 2 * x + h, 1e-13); // ((x+h)^2 - x^2)/h
        EXPECT_NEAR(g.wx()(2, q + 1), 2 * (x + h) - h, 1e-13);
    }
    for (int q = g.a; q <= g.b; ++q) EXPECT_TRUE(std::isnan(g.wx()(3, q)));
}

// DIFAP3 with the end types 1, 2, 3 at both ends (0 leaves the end alone).
TEST(DirectSecondDerivative, ExactUpToDegreeFourWithEveryBoundaryType)
{
    for (int npts : {6, 7, 11}) {
        for (int d = 0; d <= 4; ++d) {
            const Poly p = poly_of_degree(d);
            Grid g(3, npts, 0.25, 0.9);
            const int btl[4] = {1, 2, 3, 0}, btr[4] = {2, 3, 1, 0};
            for (int i = 1; i <= 4; ++i) {
                g.fill(i, [&](double x) { return p.v(x); });
                g.wx()(i, g.a) = p.d1(g.x[g.a - 1]);
                g.wx()(i, g.b) = p.d1(g.x[g.b - 1]);
            }
            DIFAP3(4, btl, btr, g.a, g.b, g.w(), g.xv(), g.wx(), g.wxx());
            for (int i = 1; i <= 4; ++i) {
                for (int q = g.a; q <= g.b; ++q) {
                    if (i == 4 && (q == g.a || q == g.b)) {
                        EXPECT_TRUE(std::isnan(g.wxx()(i, q)));
                        continue;
                    }
                    EXPECT_NEAR(g.wxx()(i, q), p.d2(g.x[q - 1]), 2e-8 * (1 + std::fabs(p.d2(g.x[q - 1]))))
                        << "n=" << npts << " d=" << d << " i=" << i << " p=" << q;
                }
            }
        }
    }
}

TEST(DirectSecondDerivative, ConvergenceOrderOnSine)
{
    // Every formula of the direct second derivative is exact to degree 5
    // (the end formula with the given derivative too), so all are fourth order.
    auto error = [](int n, int type) {
        Grid g(1, n, 0.0, 1.0);
        g.fill(1, [](double x) { return std::sin(x); });
        g.wx()(1, g.a) = std::cos(0.0);
        g.wx()(1, g.b) = std::cos(1.0);
        const int bt[1] = {type};
        DIFAP3(1, bt, bt, g.a, g.b, g.w(), g.xv(), g.wx(), g.wxx());
        double e = 0;
        for (int q = g.a; q <= g.b; ++q) e = std::max(e, std::fabs(g.wxx()(1, q) + std::sin(g.x[q - 1])));
        return e;
    };
    EXPECT_NEAR(std::log2(error(21, 1) / error(41, 1)), 4.0, 0.3);
    EXPECT_NEAR(std::log2(error(21, 2) / error(41, 2)), 4.0, 0.3);
}

} // namespace
