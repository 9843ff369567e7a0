// ENO reconstruction and the characteristic flux splitting: divided
// differences, interpolants exact for polynomials below their order and free
// of new extrema at a jump, advection and Burgers through ENOMAR, acoustic
// waves at the speeds +-c through the characteristic transformation, and the
// stops for complex eigenvalues, a defective Jacobian, too few points and a
// flux order of zero.
#include "flux_support.hpp"
#include "mol/eno.hpp"
#include "mol_test_support.hpp"
#include "runtime/guarded_evaluation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace tarvona;
using namespace tarvona::velmor;
using namespace tarvona::test;

namespace {

DividedDifferences& table()
{
    static DividedDifferences dd;
    return dd;
}

// A grid array with row i set to f at points 1..n of step h from x0.
struct Row {
    std::vector<double> v;
    Row(int i, int n, double x0, double h, const std::function<double(double)>& f) : v(MAXPDE * (n + 1), NAN)
    {
        for (int j = 1; j <= n; ++j) v[(i - 1) + (j - 1) * MAXPDE] = f(x0 + (j - 1) * h);
    }
    Mat<double> m() { return Mat<double>(v.data(), MAXPDE, static_cast<int>(v.size() / MAXPDE)); }
};

TEST(Divdif, LevelsOfAPolynomial)
{
    // 3x^3 - x: the third level is the leading coefficient, the fourth zero.
    const double h = 0.25;
    Row r(2, 9, -1.0, h, [](double x) { return 3 * x * x * x - x; });
    DIVDIF(r.m(), h, 2, 2, 1, 9, 4, table());
    for (int j = 1; j <= 6; ++j) EXPECT_NEAR(table()(2, j, 3), 3.0, 1e-12);
    for (int j = 1; j <= 5; ++j) EXPECT_NEAR(table()(2, j, 4), 0.0, 1e-11);
    // First level: the difference quotient.
    EXPECT_NEAR(table()(2, 4, 1), (r.m()(2, 5) - r.m()(2, 4)) / h, 1e-13);
}

TEST(Enoint, PointValuesExactBelowTheOrder)
{
    const double h = 0.1, x0 = 0.3;
    for (int order = 1; order <= 6; ++order) {
        const int deg = order - 1;
        auto f = [deg](double x) { return std::pow(x - 0.2, deg) + 0.5 * std::pow(x, std::max(deg - 1, 0)); };
        Row r(1, 15, x0, h, f);
        DIVDIF(r.m(), h, 1, 1, 1, 15, order - 1, table());
        for (int p = 1; p <= 14; ++p) {
            const double xi = x0 + (p - 1 + 0.5) * h; // interface p + 1/2
            EXPECT_NEAR(ENOINT(0, order, p, p, 1, 1, 15, table(), h), f(xi), 1e-10) << order << " " << p;
            EXPECT_NEAR(ENOINT(0, order, p, p + 1, 1, 1, 15, table(), h), f(xi), 1e-10) << order << " " << p;
        }
    }
}

TEST(Enoint, CellValuesThroughThePrimitiveExactBelowTheOrder)
{
    // Cell averages of q over [x - h/2, x + h/2] reconstruct q at the faces.
    const double h = 0.2, x0 = -0.5;
    for (int order = 1; order <= 5; ++order) {
        const int deg = order - 1;
        auto prim = [deg](double x) { return std::pow(x, deg + 1) / (deg + 1) - x; }; // of x^deg - 1
        auto q = [deg](double x) { return std::pow(x, deg) - 1; };
        Row r(3, 12, x0, h, [&](double x) { return (prim(x + h / 2) - prim(x - h / 2)) / h; });
        DIVDIF(r.m(), h, 3, 3, 1, 12, order - 1, table());
        for (int p = 1; p <= 11; ++p) {
            const double xi = x0 + (p - 1 + 0.5) * h;
            EXPECT_NEAR(ENOINT(1, order, p, p, 3, 1, 12, table(), h), q(xi), 1e-10) << order << " " << p;
            EXPECT_NEAR(ENOINT(1, order, p, p + 1, 3, 1, 12, table(), h), q(xi), 1e-10) << order << " " << p;
        }
    }
}

TEST(Enoint, NoNewExtremaAtAJump)
{
    const double h = 0.1;
    for (int mode : {0, 1}) {
        for (int order = 2; order <= 5; ++order) {
            Row r(1, 20, 0.0, h, [](double x) { return x < 0.95 ? 1.0 : -0.5; });
            DIVDIF(r.m(), h, 1, 1, 1, 20, order - 1, table());
            for (int p = 1; p <= 19; ++p) {
                for (int S : {p, p + 1}) {
                    const double v = ENOINT(mode, order, p, S, 1, 1, 20, table(), h);
                    EXPECT_LE(v, 1.0 + 1e-12) << mode << " " << order << " " << p;
                    EXPECT_GE(v, -0.5 - 1e-12) << mode << " " << order << " " << p;
                }
            }
        }
    }
}

TEST(Enoint, EqualCandidatesExtendToTheRight)
{
    // Values 0, 1, 0: both first differences have magnitude 1/h.
    const double h = 0.5;
    Row r(1, 3, 0.0, h, [](double x) { return x == 0.5 ? 1.0 : 0.0; });
    DIVDIF(r.m(), h, 1, 1, 1, 3, 1, table());
    EXPECT_NEAR(ENOINT(0, 2, 2, 2, 1, 1, 3, table(), h), 0.5, 1e-15); // (2) and (3): 1 - 1/2
}

void scalar_flux(double c)
{
    test_flux() = TestFlux{};
    test_flux().f = [c](const double* u, double* f) { f[0] = c * u[0]; };
    test_flux().jac = [c](const double*, double* J) { J[0] = c; };
}

TEST(Enomar, FirstOrderTakesTheUpwindPointFlux)
{
    for (double c : {1.5, -2.0}) {
        scalar_flux(c);
        const FluxContext ctx = test_context(1, 11.0);
        AreaGrid g(6, 0.0, 1.0);
        for (int p = g.a; p <= g.b; ++p) g.u()(1, p) = std::cos(3 * g.x[p - 1]);
        ctx.flux(ctx, 0, g.u(), g.a, g.b, g.f());
        ENOMAR(ctx, 0, g.u(), g.a, g.b, g.xv(), g.f(), g.fx());
        const double h = g.h();
        for (int p = g.a + 1; p < g.b; ++p) {
            const double expected =
                c > 0 ? (g.f()(1, p) - g.f()(1, p - 1)) / h : (g.f()(1, p + 1) - g.f()(1, p)) / h;
            EXPECT_NEAR(g.fx()(1, p), expected, 1e-12) << c;
        }
        // One Jacobian per state and interface.
        EXPECT_EQ(test_flux().jacobian_calls, 2 * 5);
    }
}

// Largest error of ENO advection u_t + u_x = 0 of a sine wave at t = 0.3,
// over the points before the outflow end (whose one-sided formula is first order).
double eno_advection_error(double apflux, int n)
{
    scalar_flux(1.0);
    const FluxContext ctx = test_context(1, apflux);
    AreaGrid g(n, 0.0, 1.0);
    auto exact = [](double x, double t) { return std::sin(2 * 3.14159265358979323846 * (x - t)); };
    for (int p = g.a; p <= g.b; ++p) g.u()(1, p) = exact(g.x[p - 1], 0);
    integrate(g, ctx, ENOMAR, 0.3, 1.0, 0.4, [&](int, double t) { return exact(0.0, t); });
    double e = 0;
    for (int p = g.a; p <= g.b - 5; ++p) e = std::max(e, std::fabs(g.u()(1, p) - exact(g.x[p - 1], 0.3)));
    return e;
}

TEST(Enomar, AdvectionConverges)
{
    // First order upwind for 11. The higher orders switch stencils near the
    // extrema of the wave, which costs them some order in the largest error
    // (as is known of ENO schemes), but they stay well ahead.
    EXPECT_NEAR(std::log2(eno_advection_error(11, 81) / eno_advection_error(11, 161)), 1.0, 0.2);
    EXPECT_GT(std::log2(eno_advection_error(33, 81) / eno_advection_error(33, 161)), 1.8);
    EXPECT_LT(eno_advection_error(33, 161), eno_advection_error(11, 161) / 20);
}

// Largest error of FLUXX against f' for f = u = exp(x) on [0, 1] (monotone
// data: one stencil choice throughout), away from the ends, where the
// stencils must shift and the two interface fluxes of a point no longer
// share their leading error.
double eno_flux_error(int r, int n)
{
    scalar_flux(1.0);
    const FluxContext ctx = test_context(1, 10.0 + r);
    AreaGrid g(n, 0.0, 1.0);
    for (int p = g.a; p <= g.b; ++p) g.u()(1, p) = std::exp(g.x[p - 1]);
    ctx.flux(ctx, 0, g.u(), g.a, g.b, g.f());
    ENOMAR(ctx, 0, g.u(), g.a, g.b, g.xv(), g.f(), g.fx());
    double e = 0;
    for (int p = g.a + r + 1; p < g.b - r - 1; ++p) e = std::max(e, std::fabs(g.fx()(1, p) - std::exp(g.x[p - 1])));
    return e;
}

TEST(Enomar, FluxDerivativeHasTheOrderOfTheFluxReconstruction)
{
    for (int r = 1; r <= 5; ++r)
        EXPECT_NEAR(std::log2(eno_flux_error(r, 41) / eno_flux_error(r, 81)), r, 0.3) << r;
}

// The interface fluxes of the flux orders 2 to 4 worked by hand. Where every
// difference is larger than the one left of it (rising e^(x/w)) each step of
// the ENO choice takes the left candidate, so that the flux at p + 1/2 comes
// from the points p-r+1..p (from the area's first r points near its left
// end); where every difference is smaller than the one left of it (falling
// e^(-x/w)) each step takes the right one, p..p+r-1, until the area's right
// end holds it back. The weights of the r points are those of the
// reconstruction of an interface value from r cell values, by the number of
// stencil points left of p (the table of Shu's ENO notes).
TEST(Enomar, StencilsAndWeightsOfTheFluxOrdersTwoToFourByHand)
{
    const double weights[5][4][4] = {
        {},
        {{1}},
        {{1. / 2, 1. / 2}, {-1. / 2, 3. / 2}},
        {{1. / 3, 5. / 6, -1. / 6}, {-1. / 6, 5. / 6, 1. / 3}, {1. / 3, -7. / 6, 11. / 6}},
        {{1. / 4, 13. / 12, -5. / 12, 1. / 12},
         {-1. / 12, 7. / 12, 7. / 12, -1. / 12},
         {1. / 12, -5. / 12, 13. / 12, 1. / 4},
         {-1. / 4, 13. / 12, -23. / 12, 25. / 12}},
    };
    for (int r = 2; r <= 4; ++r) {
        for (double slope : {1 / 0.3, -1 / 0.3}) {
            scalar_flux(1.0);
            const FluxContext ctx = test_context(1, 40.0 + r);
            AreaGrid g(9, 0.0, 1.0);
            for (int p = g.a; p <= g.b; ++p) g.u()(1, p) = std::exp(slope * g.x[p - 1]);
            ctx.flux(ctx, 0, g.u(), g.a, g.b, g.f());
            ENOMAR(ctx, 0, g.u(), g.a, g.b, g.xv(), g.f(), g.fx());
            auto interface_flux = [&](int p) {
                const int first = slope > 0 ? std::max(g.a, p - r + 1) : std::min(p, g.b - r + 1);
                double G = 0;
                for (int i = 0; i < r; ++i) G += weights[r][p - first][i] * g.f()(1, first + i);
                return G;
            };
            for (int p = g.a + 1; p <= g.b - 1; ++p)
                EXPECT_NEAR(g.fx()(1, p), (interface_flux(p) - interface_flux(p - 1)) / g.h(),
                            1e-12 * std::fabs(g.fx()(1, p)))
                    << "r = " << r << ", slope " << slope << ", point " << p;
        }
    }
}

double logistic_front(double x, double t) { return 1 / (1 + std::exp(-(x - t - 0.3) / 0.08)); }

// Largest error of ENO advection u_t + u_x = 0 of the front at t = 0.6 (its
// middle then at x = 0.9), on the points before the outflow end, with the
// position of the largest error; TVD Runge-Kutta steps of 0.05 h.
std::pair<double, double> eno_front_error(double apflux, int n)
{
    scalar_flux(1.0);
    const FluxContext ctx = test_context(1, apflux);
    AreaGrid g(n, 0.0, 1.0);
    for (int p = g.a; p <= g.b; ++p) g.u()(1, p) = logistic_front(g.x[p - 1], 0);
    integrate(g, ctx, ENOMAR, 0.6, 1.0, 0.05, [](int, double t) { return logistic_front(0.0, t); });
    double e = 0, where = NAN;
    for (int p = g.a; p < g.b; ++p) {
        const double d = std::fabs(g.u()(1, p) - logistic_front(g.x[p - 1], 0.6));
        if (!(d <= e)) {
            e = d;
            where = g.x[p - 1];
        }
    }
    return {e, where};
}

// A front resolved by about 13 of 41 points. On its rising tail every
// difference is larger than the one left of it, and the flux order 4 takes
// the leftmost stencil there: a linearly unstable one (its semi-discrete
// growth rate reaches 2/(3h)), which the third order's leftmost stencil is
// only slightly (1/(12h)). The order 4 then ends far off where order 3 keeps
// to its accuracy; on twice the points the tail is passed before the
// growth shows.
TEST(Enomar, FluxOrderFourGrowsOnTheRisingTailOfACoarseFront)
{
    const auto [e44, where44] = eno_front_error(44, 41);
    EXPECT_GT(e44, 0.1);
    EXPECT_GT(where44, 0.6);
    EXPECT_LT(where44, 0.9); // ahead of the middle: on the rising tail
    EXPECT_LT(eno_front_error(33, 41).first, 2e-3);
    EXPECT_LT(eno_front_error(44, 81).first, 5e-3);
}

TEST(Enomar, BurgersShockAndRarefaction)
{
    for (double apflux : {22.0, 33.0}) {
        test_flux() = TestFlux{};
        test_flux().f = [](const double* u, double* f) { f[0] = 0.5 * u[0] * u[0]; };
        test_flux().jac = [](const double* u, double* J) { J[0] = u[0]; };
        const FluxContext ctx = test_context(1, apflux);
        const double T = 0.4;
        // Shock from 1 to 0 at 0.25: at 0.25 + T/2.
        AreaGrid s(201, 0.0, 1.0);
        for (int p = s.a; p <= s.b; ++p) s.u()(1, p) = s.x[p - 1] < 0.25 ? 1.0 : 0.0;
        integrate(s, ctx, ENOMAR, T, 1.0, 0.4, [](int, double) { return 1.0; });
        double xs = NAN;
        for (int p = s.a; p < s.b; ++p)
            if (s.u()(1, p) >= 0.5 && s.u()(1, p + 1) < 0.5)
                xs = s.x[p - 1] + (s.u()(1, p) - 0.5) / (s.u()(1, p) - s.u()(1, p + 1)) * s.h();
        EXPECT_NEAR(xs, 0.45, 1.5 * s.h()) << apflux;
        for (int p = s.a; p <= s.b; ++p) {
            EXPECT_LE(s.u()(1, p), 1.0 + 1e-3) << apflux;
            EXPECT_GE(s.u()(1, p), -1e-3) << apflux;
        }
        // Transonic rarefaction from -0.5 to 1: u = (x - 0.25) / T in the fan.
        AreaGrid r(401, 0.0, 1.0);
        for (int p = r.a; p <= r.b; ++p) r.u()(1, p) = r.x[p - 1] < 0.25 ? -0.5 : 1.0;
        integrate(r, ctx, ENOMAR, T, 1.0, 0.4, [](int, double) { return -0.5; });
        for (int p = r.a; p <= r.b; ++p) {
            const double xi = (r.x[p - 1] - 0.25) / T;
            if (xi > -0.4 && xi < 0.9) {
                EXPECT_NEAR(r.u()(1, p), xi, 0.03) << apflux << " x=" << r.x[p - 1];
            }
        }
    }
}

// Linear acoustics in the pressure p and velocity v: p_t + K v_x = 0,
// v_t + p_x / rho = 0, waves at the speeds +-c, c = sqrt(K / rho).
TEST(Enomar, AcousticPulseSplitsIntoWavesAtPlusMinusC)
{
    const double K = 4.0, rho = 1.0, c = 2.0;
    test_flux() = TestFlux{};
    test_flux().f = [=](const double* u, double* f) {
        f[0] = K * u[1];
        f[1] = u[0] / rho;
    };
    test_flux().jac = [=](const double*, double* J) {
        J[0] = 0;
        J[1] = 1 / rho;
        J[2] = K;
        J[3] = 0;
    };
    const FluxContext ctx = test_context(2, 33.0);
    AreaGrid g(401, -2.0, 4.0);
    for (int p = g.a; p <= g.b; ++p) {
        const double x = g.x[p - 1];
        g.u()(1, p) = std::exp(-100 * x * x);
        g.u()(2, p) = 0;
    }
    const double T = 0.5;
    integrate(g, ctx, ENOMAR, T, c, 0.4, nullptr);
    // Each wave carries half the pulse: p = (e(x - cT) + e(x + cT)) / 2,
    // v = (e(x - cT) - e(x + cT)) / (2 rho c).
    auto e = [](double x) { return std::exp(-100 * x * x); };
    double worst_p = 0, worst_v = 0;
    for (int p = g.a; p <= g.b; ++p) {
        const double x = g.x[p - 1];
        worst_p = std::max(worst_p, std::fabs(g.u()(1, p) - 0.5 * (e(x - c * T) + e(x + c * T))));
        worst_v = std::max(worst_v, std::fabs(g.u()(2, p) - (e(x - c * T) - e(x + c * T)) / (2 * rho * c)));
    }
    EXPECT_LT(worst_p, 0.02);
    EXPECT_LT(worst_v, 0.02 / c);
}

TEST(Enomar, ComplexEigenvaluesStopTheRun)
{
    const auto r = run_with_history([] {
        // f = (v, -p): a rotation, eigenvalues +-i.
        test_flux() = TestFlux{};
        test_flux().f = [](const double* u, double* f) {
            f[0] = u[1];
            f[1] = -u[0];
        };
        test_flux().jac = [](const double*, double* J) {
            J[0] = 0;
            J[1] = -1;
            J[2] = 1;
            J[3] = 0;
        };
        const FluxContext ctx = test_context(2, 22.0);
        AreaGrid g(8, 0.0, 1.0);
        for (int p = g.a; p <= g.b; ++p) g.u()(1, p) = g.u()(2, p) = 1;
        ctx.flux(ctx, 0, g.u(), g.a, g.b, g.f());
        ENOMAR(ctx, 0, g.u(), g.a, g.b, g.xv(), g.f(), g.fx());
    });
    EXPECT_EQ(r.console, "Stop VELMOR (error during eigensystem evaluation)\n");
    EXPECT_EQ(r.status, 1); // a stop on an error
    EXPECT_EQ(r.history, "  *** ERROR: Jacobian matrix with non-real  eigenvalues (HELP=  2.00    )!\n"
                         "             Use TVDRK (ODEP1=7) with smaller step size (ODEE3) or\n"
                         "             larger safety factor (ODEE2).\n"
                         "\n");
}

// At a solver's trial point the same complex eigenvalues give the point up
// instead, with nothing on the history file.
TEST(Enomar, ComplexEigenvaluesGiveUpATrialPoint)
{
    const auto r = run_with_history([] {
        test_flux() = TestFlux{};
        test_flux().f = [](const double* u, double* f) {
            f[0] = u[1];
            f[1] = -u[0];
        };
        test_flux().jac = [](const double*, double* J) {
            J[0] = 0;
            J[1] = -1;
            J[2] = 1;
            J[3] = 0;
        };
        const FluxContext ctx = test_context(2, 22.0);
        AreaGrid g(8, 0.0, 1.0);
        for (int p = g.a; p <= g.b; ++p) g.u()(1, p) = g.u()(2, p) = 1;
        std::string why;
        const bool evaluated = guarded_evaluation(
            [&] {
                ctx.flux(ctx, 0, g.u(), g.a, g.b, g.f());
                ENOMAR(ctx, 0, g.u(), g.a, g.b, g.xv(), g.f(), g.fx());
            },
            &why);
        std::printf("%s: %s\n", evaluated ? "evaluated" : "given up", why.c_str());
    });
    EXPECT_EQ(r.status, 99); // returned, no stop
    EXPECT_EQ(r.console, "given up: flux Jacobian with non-real eigenvalues\n");
    EXPECT_EQ(r.history, "");
}

// Linear fluxes f = A u of two components with a double eigenvalue.
struct DoubleEigenvalue {
    const char* name;
    double A[4]; // column-major
};

void linear_system_flux(const double* A)
{
    test_flux() = TestFlux{};
    std::vector<double> a(A, A + 4);
    test_flux().f = [a](const double* u, double* f) {
        f[0] = a[0] * u[0] + a[2] * u[1];
        f[1] = a[1] * u[0] + a[3] * u[1];
    };
    test_flux().jac = [a](const double*, double* J) { std::copy(a.begin(), a.end(), J); };
}

// ENOMAR of first order on a smooth state of the flux f = A u.
void first_order_enomar(AreaGrid& g)
{
    const FluxContext ctx = test_context(2, 11.0);
    for (int p = g.a; p <= g.b; ++p) {
        g.u()(1, p) = std::cos(3 * g.x[p - 1]);
        g.u()(2, p) = std::sin(2 * g.x[p - 1]);
    }
    ctx.flux(ctx, 0, g.u(), g.a, g.b, g.f());
    ENOMAR(ctx, 0, g.u(), g.a, g.b, g.xv(), g.f(), g.fx());
}

// A double eigenvalue with two independent eigenvectors decomposes, also
// when the eigenvectors are nearly parallel: with both speeds positive the
// interface flux is the flux of the left point, recombined from the fields.
TEST(Enomar, DoubleSpeedWithAFullSetOfEigenvectorsDecomposes)
{
    const DoubleEigenvalue cases[] = {
        {"two fields at the same speed", {1.5, 0, 0, 1.5}},
        // speeds 1 +- 1E-6, eigenvectors (1, +-1E-6): condition number about 1E6
        {"nearly parallel eigenvectors", {1, 1e-12, 1, 1}},
    };
    for (const auto& c : cases) {
        linear_system_flux(c.A);
        AreaGrid g(7, 0.0, 1.0);
        first_order_enomar(g);
        const double h = g.h();
        for (int p = g.a + 1; p < g.b; ++p)
            for (int i = 1; i <= 2; ++i)
                EXPECT_NEAR(g.fx()(i, p), (g.f()(i, p) - g.f()(i, p - 1)) / h, 1e-7) << c.name << " p=" << p;
    }
}

// A defective flux Jacobian (a Jordan block) has no basis of eigenvectors:
// LAPACK reports nothing, but the eigenvectors it returns are parallel up to
// rounding (or up to the square root of it, where rounding splits the
// eigenvalue), and their inverse is enormous. The run stops with the
// eigensystem's stop text, or a trial point is given up.
TEST(Enomar, DefectiveJacobianStopsTheRunOrGivesUpATrialPoint)
{
    const DoubleEigenvalue cases[] = {
        {"u1_t + u2_x = 0, u2_t = 0", {0, 0, 1, 0}},
        {"double eigenvalue 1, one eigenvector", {0, -1, 1, 2}},
        // rounding splits the eigenvalue 2 into 2 +- 2E-8, with eigenvectors
        // at an angle of the same order
        {"double eigenvalue 2 split by rounding", {3, -1, 1, 1}},
    };
    for (const auto& c : cases) {
        const auto stopped = run_with_history([&] {
            linear_system_flux(c.A);
            AreaGrid g(8, 0.0, 1.0);
            first_order_enomar(g);
        });
        EXPECT_EQ(stopped.status, 1) << c.name;
        EXPECT_EQ(stopped.console, "Stop VELMOR (error during eigensystem evaluation)\n") << c.name;
        EXPECT_EQ(stopped.history.rfind("  *** ERROR: Jacobian matrix without a full set of eigenvectors (RCOND=", 0), 0u)
            << stopped.history;
        EXPECT_NE(stopped.history.find(")!\n"
                                       "             The characteristic flux splitting needs a basis of eigenvectors;\n"
                                       "             a componentwise flux scheme (APFLUX below 11) does not.\n\n"),
                  std::string::npos)
            << stopped.history;

        const auto given_up = run_with_history([&] {
            linear_system_flux(c.A);
            AreaGrid g(8, 0.0, 1.0);
            std::string why;
            const bool evaluated = guarded_evaluation([&] { first_order_enomar(g); }, &why);
            std::printf("%s: %s\n", evaluated ? "evaluated" : "given up", why.c_str());
        });
        EXPECT_EQ(given_up.status, 99) << c.name;
        EXPECT_EQ(given_up.console, "given up: flux Jacobian without a full set of eigenvectors\n") << c.name;
        EXPECT_EQ(given_up.history, "") << c.name;
    }
}

struct StopCase {
    const char* name;
    double apflux;
    int points;
    double length;
    const char* history;
};

TEST(Enomar, FaultsOfTheGridAndTheOrdersStopTheRun)
{
    const StopCase cases[] = {
        {"flux order zero", 30.0, 8, 1.0,
         " *** ERROR: Subroutine DIVDIF,Not enough discretization points!\n"
         "          (Be sure that the order of accuracy for flux discretization\n"
         "           is not zero.)\n\n"},
        {"state order above the points", 50.0 + 1, 4, 1.0,
         " *** ERROR: Subroutine DIVDIF,Not enough discretization points!\n"
         "          (Be sure that the order of accuracy for flux discretization\n"
         "           is not zero.)\n\n"},
        {"flux order above the points", 15.0, 4, 1.0,
         " *** ERROR: Subroutine DIVDIF,Not enough discretization points!\n"
         "          (Be sure that the order of accuracy for flux discretization\n"
         "           is not zero.)\n\n"},
        {"reversed grid", 22.0, 5, -1.0, " *** ERROR: Subroutine ENOMAR, invalid spatial grid!\n\n"},
    };
    for (const auto& sc : cases) {
        const auto r = run_with_history([&] {
            scalar_flux(1.0);
            const FluxContext ctx = test_context(1, sc.apflux);
            AreaGrid g(sc.points, 0.0, sc.length);
            for (int p = g.a; p <= g.b; ++p) g.u()(1, p) = 1;
            ctx.flux(ctx, 0, g.u(), g.a, g.b, g.f());
            ENOMAR(ctx, 0, g.u(), g.a, g.b, g.xv(), g.f(), g.fx());
        });
        EXPECT_EQ(r.console, "Stop VELMOR (error while discretizing flux function)\n") << sc.name;
        EXPECT_EQ(r.history, sc.history) << sc.name;
    }
    // ENOINT's own check, for a stencil range smaller than its order.
    const auto r = run_with_history([] {
        Row row(1, 3, 0.0, 1.0, [](double x) { return x; });
        DIVDIF(row.m(), 1.0, 1, 1, 1, 3, 1, table());
        ENOINT(0, 4, 1, 1, 1, 1, 3, table(), 1.0);
    });
    EXPECT_EQ(r.console, "Stop VELMOR (error while discretizing flux function)\n");
    EXPECT_EQ(r.history, " *** ERROR: Function ENOINT, not enough discretization points!\n\n");
}

} // namespace
