// UXGEN and UXXGEN over every approximation type, stencil size and boundary
// type: exact for polynomials up to the degree of their formulas, their
// order of convergence on sin x, the stencil ranges of the interpolating
// polynomials, and the reports and stops for areas too small.
#include "mol/difference_formulas.hpp"
#include "mol/pde_records.hpp"
#include "mol/spatial_derivatives.hpp"
#include "mol_test_support.hpp"
#include "runtime/process.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tarvona;
using namespace tarvona::velmor;
using tarvona::test::run_with_history;

namespace {

// Two areas side by side; the second one is the one under test (so that its
// columns do not start at 1) and a third component is left alone.
struct Fixture {
    int a, b, k = 2;
    std::vector<double> x, U, UX, UXX;
    Fixture(int npts, double x0, double len)
        : a(4), b(4 + npts - 1), x(b + 2, NAN), U(MAXPDE * (b + 2), NAN), UX(MAXPDE * (b + 2), NAN),
          UXX(MAXPDE * (b + 2), NAN)
    {
        for (int p = a; p <= b; ++p) x[p - 1] = x0 + len * (p - a) / (npts - 1);
    }
    int nc() const { return static_cast<int>(x.size()); }
    Vec<double> xv() { return Vec<double>(x.data(), nc()); }
    Mat<double> u() { return Mat<double>(U.data(), MAXPDE, nc()); }
    Mat<double> ux() { return Mat<double>(UX.data(), MAXPDE, nc()); }
    Mat<double> uxx() { return Mat<double>(UXX.data(), MAXPDE, nc()); }
    double X(int p) const { return x[p - 1]; }
};

struct Fn {
    double (*v)(double, int), (*d1)(double, int), (*d2)(double, int);
};

// x^d and its derivatives (d = 0..11), scaled so the values stay moderate.
double pw(double x, int d) { return d < 0 ? 0 : std::pow(x, d); }
double pv(double x, int d) { return pw(x, d) + 0.5 * pw(x, d - 1); }
double pd1(double x, int d) { return d * pw(x, d - 1) + 0.5 * (d - 1) * pw(x, d - 2); }
double pd2(double x, int d) { return d * (d - 1) * pw(x, d - 2) + 0.5 * (d - 1) * (d - 2) * pw(x, d - 3); }

void set_problem(int type, int stencil, int order, int btl, int btr, int idifsl = 1)
{
    reset_pde_records();
    PROBLEM_SIZES.NPDE = 2;
    PROBLEM_SIZES.NAREA = 2;
    DISCRETIZATION_OPTIONS.approx_type = type;
    DISCRETIZATION_OPTIONS.stencil = stencil;
    DISCRETIZATION_OPTIONS.deriv_order = order;
    for (int i = 1; i <= 2; ++i) {
        AREA_TABLE.BTL(i, 2) = btl;
        AREA_TABLE.BTR(i, 2) = btr;
        AREA_TABLE.IDIFSL(i, 2) = idifsl;
    }
}

// Runs UXGEN, sets the derivative-type end values as the right-hand side
// does, and runs UXXGEN. Component 2 is 2 f.
void derivatives(Fixture& f, int M, int btl, int btr, const std::function<double(double)>& v,
                 const std::function<double(double)>& d1, bool second = true)
{
    for (int p = f.a; p <= f.b; ++p) {
        f.u()(1, p) = v(f.X(p));
        f.u()(2, p) = 2 * v(f.X(p));
    }
    UXGEN(f.k, M, f.a, f.b, f.u(), f.xv(), f.ux());
    for (int i = 1; i <= 2; ++i) {
        if (btl == 2 || btl == 3) f.ux()(i, f.a) = i * d1(f.X(f.a));
        if (btr == 2 || btr == 3) f.ux()(i, f.b) = i * d1(f.X(f.b));
    }
    if (second) UXXGEN(f.k, M, f.a, f.b, f.u(), f.xv(), f.ux(), f.uxx());
}

struct TypeCase {
    int type, stencil;
    int deg1, deg2;     // exact up to these degrees (first, second derivative; -1: none formed)
    int order1, order2; // orders of convergence on sin x with value-type ends (0: not measured)
    int idifsl;
};

// Orders: the interpolating polynomial of M points gives M - 1 for the first
// and M - 2 for the second derivative (at the ends). A second derivative
// that differences the first-derivative formula loses one order where that
// formula changes (at the ends); the forward and backward forms give a
// constant UX at their last end point, hence no second derivative there.
// The direct formula keeps its fourth order.
const TypeCase type_cases[] = {
    {0, 2, 1, -1, 1, 0, 1}, {0, 3, 2, 2, 2, 1, 1},   {0, 5, 4, 4, 4, 3, 1},  {0, 7, 6, 6, 6, 5, 1},
    {0, 9, 8, 8, 0, 0, 1},  {0, 11, 10, 10, 0, 0, 1}, {1, 0, 2, 2, 2, 1, 1},  {2, 5, 4, 4, 4, 3, 1},
    {3, 5, 4, 4, 4, 4, 1},  {4, 1, 1, 1, 1, 0, 1},   {5, 2, 1, 1, 1, 0, 1},  {6, 0, 2, 2, 2, 1, 1},
    {6, 0, 4, 4, 4, 3, 2},  {6, 0, 1, 1, 1, 0, 4},   {6, 0, 1, 1, 1, 0, 5},
};

std::string name(const TypeCase& c, int btl, int btr)
{
    return "type " + std::to_string(c.type) + " M " + std::to_string(c.stencil) + " IDIFSL " +
           std::to_string(c.idifsl) + " BTL " + std::to_string(btl) + " BTR " + std::to_string(btr);
}

TEST(SpatialDerivatives, ExactForPolynomialsUpToTheirDegree)
{
    for (const auto& c : type_cases) {
        for (int btl = 0; btl <= 3; ++btl) {
            for (int btr = 0; btr <= 3; ++btr) {
                if (c.type == 3 && (btl == 0 || btr == 0)) continue; // no end formula (below)
                const int n = std::max(c.stencil + 1, 7);
                for (int d = 0; d <= c.deg1; ++d) {
                    set_problem(c.type, c.stencil, c.deg2 >= 0 ? 2 : 1, btl, btr, c.idifsl);
                    Fixture f(n, -0.3, 0.8);
                    derivatives(f, c.stencil, btl, btr, [&](double x) { return pv(x, d); },
                                [&](double x) { return pd1(x, d); }, c.deg2 >= 0);
                    for (int p = f.a; p <= f.b; ++p) {
                        const double X = f.X(p);
                        EXPECT_NEAR(f.ux()(1, p), pd1(X, d), 1e-9) << name(c, btl, btr) << " d=" << d << " p=" << p;
                        EXPECT_NEAR(f.ux()(2, p), 2 * pd1(X, d), 2e-9) << name(c, btl, btr);
                        if (d <= c.deg2) {
                            EXPECT_NEAR(f.uxx()(1, p), pd2(X, d), 1e-6) << name(c, btl, btr) << " d=" << d << " p=" << p;
                            EXPECT_NEAR(f.uxx()(2, p), 2 * pd2(X, d), 2e-6) << name(c, btl, btr);
                        }
                    }
                    // Nothing outside the area and the components.
                    EXPECT_TRUE(std::isnan(f.ux()(1, f.a - 1)) && std::isnan(f.ux()(1, f.b + 1)));
                    EXPECT_TRUE(std::isnan(f.uxx()(1, f.a - 1)) && std::isnan(f.uxx()(1, f.b + 1)));
                    if (c.deg2 < 0) {
                        EXPECT_TRUE(std::isnan(f.uxx()(1, f.a)));
                    }
                    EXPECT_TRUE(std::isnan(f.ux()(3, f.a)) && std::isnan(f.uxx()(3, f.b)));
                }
            }
        }
    }
}

TEST(SpatialDerivatives, DirectSecondDerivativeLeavesAnEndWithoutConditionAlone)
{
    set_problem(3, 5, 2, 0, 3);
    Fixture f(8, 0.0, 1.0);
    derivatives(f, 5, 0, 3, [](double x) { return x * x * x; }, [](double x) { return 3 * x * x; });
    EXPECT_TRUE(std::isnan(f.uxx()(1, f.a)));
    EXPECT_NEAR(f.uxx()(1, f.b), 6.0, 1e-9);
}

// Largest errors of the first and second derivative of sin on [0, 1].
std::pair<double, double> sin_errors(const TypeCase& c, int n)
{
    const bool second = c.deg2 >= 0;
    set_problem(c.type, c.stencil, second ? 2 : 1, 1, 1, c.idifsl);
    Fixture f(n, 0.0, 1.0);
    derivatives(f, c.stencil, 1, 1, [](double x) { return std::sin(x); }, [](double x) { return std::cos(x); },
                second);
    double e1 = 0, e2 = 0;
    for (int p = f.a; p <= f.b; ++p) {
        e1 = std::max(e1, std::fabs(f.ux()(1, p) - std::cos(f.X(p))));
        if (second) e2 = std::max(e2, std::fabs(f.uxx()(1, p) + std::sin(f.X(p))));
    }
    return {e1, e2};
}

TEST(SpatialDerivatives, ConvergenceOrderOnSine)
{
    for (const auto& c : type_cases) {
        if (c.order1 == 0) continue; // high orders reach rounding on these grids
        const auto [a1, a2] = sin_errors(c, 21);
        const auto [b1, b2] = sin_errors(c, 41);
        EXPECT_NEAR(std::log2(a1 / b1), c.order1, 0.35) << name(c, 1, 1);
        if (c.order2 > 0) {
            EXPECT_NEAR(std::log2(a2 / b2), c.order2, 0.35) << name(c, 1, 1);
        }
    }
}

TEST(SpatialDerivatives, HermiteFormsUseTheGivenEndDerivative)
{
    // A polynomial of degree M is beyond the interpolant of M points, but the
    // Hermite form near an end with a derivative condition reproduces it.
    const int M = 5;
    for (int bt : {1, 2, 3}) {
        set_problem(0, M, 2, bt, bt);
        Fixture f(11, 0.1, 1.0);
        derivatives(f, M, bt, bt, [](double x) { return pv(x, 5); }, [](double x) { return pd1(x, 5); });
        for (int p : {f.a, f.a + 1, f.a + 2, f.b - 2, f.b - 1, f.b}) {
            const double err = std::fabs(f.uxx()(1, p) - pd2(f.X(p), 5));
            if (bt == 1) {
                // The interpolant of 5 points alone (exact only at its centre).
                if (p != f.a + 2 && p != f.b - 2) {
                    EXPECT_GT(err, 1e-4) << "p=" << p;
                }
            } else {
                EXPECT_LT(err, 1e-7) << "bt=" << bt << " p=" << p;
            }
        }
    }
}

TEST(SpatialDerivatives, StencilRangesOfTheInterpolatingPolynomial)
{
    // M = 5 on 7 points with step 1: a..a+2 use the stencil a..a+4, a+3 uses
    // a+1..a+5, a+4..a+6 use a+2..a+6. A function with a kink tells them
    // apart: whether a stencil reaches across the kink decides exactness.
    set_problem(0, 5, 1, 0, 0);
    Fixture f(7, 0.0, 6.0); // x(p) = p - a
    auto kinked = [](double kink) { return [kink](double x) { return x > kink ? (x - kink) * (x - kink) : 0.0; }; };
    derivatives(f, 5, 0, 0, kinked(4.0), [](double) { return 0.0; }, false);
    for (int p = f.a; p <= f.a + 2; ++p) EXPECT_NEAR(f.ux()(1, p), 0.0, 1e-12) << p;
    EXPECT_GT(std::fabs(f.ux()(1, f.a + 3)), 1e-3);
    derivatives(f, 5, 0, 0, kinked(2.0), [](double) { return 0.0; }, false);
    for (int p = f.a + 4; p <= f.b; ++p) EXPECT_NEAR(f.ux()(1, p), 2 * (f.X(p) - 2.0), 1e-12) << p;
    EXPECT_GT(std::fabs(f.ux()(1, f.a + 3) - 2 * (f.X(f.a + 3) - 2.0)), 1e-3);
}

TEST(SpatialDerivatives, AreaSmallerThanTheStencilStopsTheRun)
{
    for (int which : {0, 1}) {
        const auto r = run_with_history([&] {
            set_problem(0, 5, 2, 0, 0);
            Fixture f(4, 0.0, 1.0);
            for (int p = f.a; p <= f.b; ++p) f.u()(1, p) = f.u()(2, p) = 1;
            if (which == 0) UXGEN(f.k, 5, f.a, f.b, f.u(), f.xv(), f.ux());
            else UXXGEN(f.k, 5, f.a, f.b, f.u(), f.xv(), f.ux(), f.uxx());
        });
        EXPECT_EQ(r.console, "Stop VELMOR (error while discretizing spatial derivatives)\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.history, std::string(" *** ERROR: Not enough discretization points") + (which ? " " : "") +
                                 "\n            for selected difference formula!\n");
    }
}

TEST(SpatialDerivatives, FormulaThatWouldReadOutsideTheAreaStopsTheRun)
{
    // Central differences need three points, whatever the stencil size says.
    const auto r = run_with_history([&] {
        set_problem(1, 1, 1, 0, 0);
        Fixture f(2, 0.0, 1.0);
        UXGEN(f.k, 1, f.a, f.b, f.u(), f.xv(), f.ux());
    });
    EXPECT_EQ(r.console, "Stop VELMOR (error while discretizing spatial derivatives)\n");
}

TEST(SpatialDerivatives, AreaOfExactlyTheStencilWarnsOnce)
{
    const auto r = run_with_history([&] {
        set_problem(0, 5, 2, 0, 0);
        Fixture f(5, 0.0, 1.0);
        derivatives(f, 5, 0, 0, [](double x) { return x; }, [](double) { return 1.0; });
        stop("done");
    });
    EXPECT_EQ(r.console, "done\n");
    EXPECT_EQ(r.history, " *** WARNING: Boundary derivatives are\n              eventually ignored!\n");
}

TEST(SpatialDerivatives, PointsNeededPerArea)
{
    struct Case {
        int type, flflag;
        double apflux;
        int npde, idifsl, needed;
    } cases[] = {
        {0, 0, 0, 1, 1, 2}, {1, 0, 0, 1, 1, 3}, {2, 0, 0, 1, 1, 5}, {3, 0, 0, 1, 1, 6}, {4, 0, 0, 1, 1, 2},
        {5, 0, 0, 1, 1, 2}, {6, 0, 0, 1, 2, 5}, {6, 0, 0, 1, 4, 2}, {4, 2, 2.0, 1, 1, 2}, {4, 2, 3.0, 1, 1, 3},
        {4, 2, 0.5, 1, 1, 3}, {4, 2, 2.0, 2, 1, 4}, {4, 1, 2.0, 2, 1, 2}, {4, 2, 33.0, 1, 1, 2},
        {4, 2, 3.0 + 5e-11, 1, 1, 3},
    };
    for (const auto& c : cases) {
        set_problem(c.type, 5, 1, 0, 0, c.idifsl);
        PROBLEM_SIZES.NPDE = c.npde;
        DISCRETIZATION_OPTIONS.FLFLAG = c.flflag;
        DISCRETIZATION_OPTIONS.APFLUX = c.apflux;
        EXPECT_EQ(area_points_needed(2), c.needed) << c.type << " " << c.flflag << " " << c.apflux;
    }
    EXPECT_FALSE(stencil_usable(0, 1, 1));
    EXPECT_TRUE(stencil_usable(0, 2, 1));
    EXPECT_FALSE(stencil_usable(0, 2, 2));
    EXPECT_TRUE(stencil_usable(0, 11, 2));
    EXPECT_FALSE(stencil_usable(0, 13, 1));
    EXPECT_TRUE(stencil_usable(1, 0, 2));
}

} // namespace
