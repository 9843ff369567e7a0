// The flux schemes against the mathematics of conservation laws: the upwind
// direction of a linear flux, first-order convergence of linear advection,
// the shock speed and the rarefaction fan of inviscid Burgers, the limiter
// and compression rules, the face states of the system reconstruction, and
// the stop for areas too small for a scheme.
#include "flux_support.hpp"
#include "mol/fluxes.hpp"
#include "mol_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvona;
using namespace tarvona::velmor;
using namespace tarvona::test;

namespace {

constexpr double PI = 3.14159265358979323846;

void linear_flux(double c)
{
    test_flux() = TestFlux{};
    test_flux().f = [c](const double* u, double* f) { f[0] = c * u[0]; };
    test_flux().jac = [c](const double*, double* J) { J[0] = c; };
}

void burgers_flux()
{
    test_flux() = TestFlux{};
    test_flux().f = [](const double* u, double* f) { f[0] = 0.5 * u[0] * u[0]; };
    test_flux().jac = [](const double* u, double* J) { J[0] = u[0]; };
}

void fill_fluxes(AreaGrid& g, const FluxContext& c) { c.flux(c, 0, g.u(), g.a, g.b, g.f()); }

TEST(Minmod, SignRulesAndZero)
{
    EXPECT_EQ(MINMOD(0.0, 5.0), 0.0);
    EXPECT_EQ(MINMOD(0.0, -5.0), 0.0);
    EXPECT_EQ(MINMOD(2.0, -1.0), 0.0);
    EXPECT_EQ(MINMOD(-2.0, 1.0), 0.0);
    EXPECT_EQ(MINMOD(2.0, 1.0), 1.0);
    EXPECT_EQ(MINMOD(-2.0, -3.0), -2.0);
    EXPECT_EQ(SGN(0.0), 0.0);
    EXPECT_EQ(SGN(-1e-300), -1.0);
    EXPECT_EQ(SGN(3.0), 1.0);
}

TEST(FluxSchemes, ChoiceByApfluxAndComponents)
{
    EXPECT_EQ(flux_scheme(1, 2.0), FluxScheme::upwind);
    EXPECT_EQ(flux_scheme(1, 2.0 - 5e-11), FluxScheme::upwind); // accepted by the reader: not left uncomputed
    EXPECT_EQ(flux_scheme(1, 3.0), FluxScheme::central);
    EXPECT_EQ(flux_scheme(1, 0.5), FluxScheme::kappa);
    EXPECT_EQ(flux_scheme(1, -1.0), FluxScheme::kappa);
    EXPECT_EQ(flux_scheme(1, 1.0), FluxScheme::kappa);
    EXPECT_EQ(flux_scheme(1, 33.0), FluxScheme::eno);
    EXPECT_EQ(flux_scheme(3, 33.0), FluxScheme::eno);
    EXPECT_EQ(flux_scheme(2, 2.0), FluxScheme::system);
    EXPECT_EQ(flux_scheme(2, 3.0), FluxScheme::system);
    EXPECT_EQ(flux_scheme(1, 1.5), FluxScheme::none);
}

TEST(Osher, CompressionParameter)
{
    EXPECT_EQ(osher_compression(1.0), 5.0);
    EXPECT_EQ(osher_compression(0.0), 2.0);
    EXPECT_EQ(osher_compression(-1.0), 1.5);
}

TEST(Upwnd1, LinearFluxTakesTheUpwindDifference)
{
    for (double c : {2.0, -0.5}) {
        linear_flux(c);
        const FluxContext ctx = test_context(1, 2.0);
        AreaGrid g(7, 0.0, 1.2);
        for (int p = g.a; p <= g.b; ++p) g.u()(1, p) = std::exp(g.x[p - 1]) + (p % 2) * 0.3;
        fill_fluxes(g, ctx);
        UPWND1(ctx, 0, g.u(), g.a, g.b, g.xv(), g.f(), g.fx());
        const double h = g.h();
        for (int p = g.a + 1; p < g.b; ++p) {
            const double expected = c > 0 ? (g.f()(1, p) - g.f()(1, p - 1)) / h : (g.f()(1, p + 1) - g.f()(1, p)) / h;
            EXPECT_NEAR(g.fx()(1, p), expected, 1e-12) << "c=" << c << " p=" << p;
        }
        EXPECT_EQ(test_flux().point_calls, 0); // all jumps large enough for a difference quotient
        EXPECT_TRUE(std::isnan(g.fx()(1, g.b + 1)));
    }
}

TEST(Upwnd1, ConstantStateTakesSpeedsFromPerturbations)
{
    burgers_flux();
    const FluxContext ctx = test_context(1, 2.0, 1e-8);
    AreaGrid g(6, 0.0, 1.0);
    for (int p = g.a; p <= g.b; ++p) g.u()(1, p) = 0.7;
    fill_fluxes(g, ctx);
    UPWND1(ctx, 0, g.u(), g.a, g.b, g.xv(), g.f(), g.fx());
    for (int p = g.a; p <= g.b; ++p) EXPECT_EQ(g.fx()(1, p), 0.0);
    // Two perturbed speeds per interior point, each one point's flux.
    EXPECT_EQ(test_flux().point_calls, 2 * 4);
    EXPECT_EQ(test_flux().range_calls, 1);
    // The state is left exactly as it was.
    for (int p = g.a; p <= g.b; ++p) EXPECT_EQ(g.u()(1, p), 0.7);
}

// Largest error of upwind advection u_t + u_x = 0 of a sine wave at t = 0.3.
double advection_error(Scheme scheme, double apflux, int n)
{
    linear_flux(1.0);
    const FluxContext ctx = test_context(1, apflux);
    AreaGrid g(n, 0.0, 1.0);
    auto exact = [](double x, double t) { return std::sin(2 * PI * (x - t)); };
    for (int p = g.a; p <= g.b; ++p) g.u()(1, p) = exact(g.x[p - 1], 0);
    const double T = 0.3;
    integrate(g, ctx, scheme, T, 1.0, 0.4, [&](int, double t) { return exact(0.0, t); });
    double e = 0;
    for (int p = g.a; p <= g.b; ++p) e = std::max(e, std::fabs(g.u()(1, p) - exact(g.x[p - 1], T)));
    return e;
}

TEST(Upwnd1, LinearAdvectionConvergesWithFirstOrder)
{
    const double e1 = advection_error(UPWND1, 2.0, 81), e2 = advection_error(UPWND1, 2.0, 161),
                 e3 = advection_error(UPWND1, 2.0, 321);
    EXPECT_NEAR(std::log2(e1 / e2), 1.0, 0.15);
    EXPECT_NEAR(std::log2(e2 / e3), 1.0, 0.1);
    EXPECT_LT(e3, 0.05);
}

TEST(Osher, LinearAdvectionIsMoreAccurateThanFirstOrder)
{
    for (double kappa : {-1.0, 0.0, 1.0 / 3}) {
        const double e1 = advection_error(OSHER, kappa, 81), e2 = advection_error(OSHER, kappa, 161);
        // The limiters clip the extrema of the wave, so the largest error
        // falls between first and second order.
        EXPECT_GT(std::log2(e1 / e2), 1.2) << kappa;
        EXPECT_LT(e2, advection_error(UPWND1, 2.0, 161) / 3) << kappa;
    }
}

// Inviscid Burgers from a step at x0 = 0.25 with left state uL, right uR.
AreaGrid riemann(Scheme scheme, double apflux, double uL, double uR, double T, int n)
{
    burgers_flux();
    const FluxContext ctx = test_context(1, apflux, 1e-8);
    AreaGrid g(n, 0.0, 1.0);
    for (int p = g.a; p <= g.b; ++p) g.u()(1, p) = g.x[p - 1] < 0.25 ? uL : uR;
    integrate(g, ctx, scheme, T, 1.0, 0.4, [&](int, double) { return uL; });
    return g;
}

struct SchemeCase {
    const char* name;
    Scheme scheme;
    double apflux;
};
const SchemeCase riemann_cases[] = {{"UPWND1", UPWND1, 2.0}, {"OSHER k=1/3", OSHER, 1.0 / 3}, {"OSHER k=-1", OSHER, -1.0}};

TEST(Burgers, ShockMovesAtHalfTheJump)
{
    for (const auto& sc : riemann_cases) {
        const double T = 0.4;
        AreaGrid g = riemann(sc.scheme, sc.apflux, 1.0, 0.0, T, 201);
        // Where the profile crosses 1/2: the shock at 0.25 + T/2.
        double xs = NAN;
        for (int p = g.a; p < g.b; ++p) {
            const double u0 = g.u()(1, p), u1 = g.u()(1, p + 1);
            if (u0 >= 0.5 && u1 < 0.5) xs = g.x[p - 1] + (u0 - 0.5) / (u0 - u1) * g.h();
        }
        EXPECT_NEAR(xs, 0.25 + 0.5 * T, 1.5 * g.h()) << sc.name;
        // No overshoot: the states stay within [0, 1].
        for (int p = g.a; p <= g.b; ++p) {
            EXPECT_LE(g.u()(1, p), 1.0 + 1e-9) << sc.name;
            EXPECT_GE(g.u()(1, p), -1e-9) << sc.name;
        }
    }
}

TEST(Burgers, RarefactionFanFollowsXOverT)
{
    for (const auto& sc : riemann_cases) {
        const double T = 0.4;
        AreaGrid g = riemann(sc.scheme, sc.apflux, 0.0, 1.0, T, 401);
        for (int p = g.a; p <= g.b; ++p) {
            const double xi = (g.x[p - 1] - 0.25) / T;
            // Inside the fan, and away from its corners, which the schemes round off.
            if (xi > 0.15 && xi < 0.85) {
                EXPECT_NEAR(g.u()(1, p), xi, 0.03) << sc.name << " x=" << g.x[p - 1];
            } else if (xi < -0.1) {
                EXPECT_NEAR(g.u()(1, p), 0.0, 1e-9) << sc.name;
            } else if (xi > 1.25) {
                EXPECT_NEAR(g.u()(1, p), 1.0, 1e-3) << sc.name;
            }
        }
    }
}

TEST(Centr1, SecondOrderCentralDifferences)
{
    burgers_flux();
    const FluxContext ctx = test_context(1, 3.0);
    // f = u^2 / 2 of a linear u is quadratic: the three-point formulas are exact.
    AreaGrid g(5, 0.5, 2.0);
    for (int p = g.a; p <= g.b; ++p) g.u()(1, p) = 1 + 2 * g.x[p - 1];
    fill_fluxes(g, ctx);
    CENTR1(ctx, 0, g.u(), g.a, g.b, g.xv(), g.f(), g.fx());
    for (int p = g.a; p <= g.b; ++p) EXPECT_NEAR(g.fx()(1, p), 2 * (1 + 2 * g.x[p - 1]), 1e-12);
    EXPECT_TRUE(std::isnan(g.fx()(1, g.b + 1)));
}

// A coupled linear system f = A u with A = [[1, 2], [0.5, -1]].
void linear_system_flux()
{
    test_flux() = TestFlux{};
    test_flux().f = [](const double* u, double* f) {
        f[0] = u[0] + 2 * u[1];
        f[1] = 0.5 * u[0] - u[1];
    };
    test_flux().jac = [](const double*, double* J) {
        J[0] = 1;
        J[1] = 0.5;
        J[2] = 2;
        J[3] = -1;
    };
}

TEST(Panosh, FaceStatesOfALinearProfileAreTheMidpoints)
{
    for (double kappa : {-1.0, 0.0, 1.0 / 3, 1.0}) {
        linear_system_flux();
        test_flux().record = true;
        const FluxContext ctx = test_context(2, kappa);
        AreaGrid g(9, 0.0, 1.0);
        for (int p = g.a; p <= g.b; ++p) {
            g.u()(1, p) = 0.5 + 3 * g.x[p - 1];
            g.u()(2, p) = 2 - g.x[p - 1];
        }
        fill_fluxes(g, ctx);
        test_flux().seen_states.clear();
        PANOSH(ctx, 0, g.u(), g.a, g.b, g.xv(), g.f(), g.fx());
        ASSERT_EQ(test_flux().seen_states.size(), 2u);
        const auto& left = test_flux().seen_states[0];  // states at the left faces
        const auto& right = test_flux().seen_states[1]; // states at the right faces
        const double d = 3 * g.h();
        for (int p = g.a + 2; p <= g.b - 2; ++p) {
            EXPECT_NEAR(left[p - g.a], g.u()(1, p) - d / 2, 1e-12) << kappa;
            EXPECT_NEAR(right[p - g.a], g.u()(1, p) + d / 2, 1e-12) << kappa;
        }
        // The face fluxes of a linear flux then difference to A u_x everywhere.
        for (int p = g.a; p <= g.b; ++p) {
            EXPECT_NEAR(g.fx()(1, p), 3 + 2 * -1, 1e-10) << kappa << " p=" << p;
            EXPECT_NEAR(g.fx()(2, p), 0.5 * 3 + 1, 1e-10) << kappa << " p=" << p;
        }
    }
}

struct SmallAreaCase {
    const char* name;
    Scheme scheme;
    int points;
};

TEST(FluxSchemes, AreaTooSmallForTheSchemeStopsTheRun)
{
    const SmallAreaCase cases[] = {
        {"UPWND1", UPWND1, UPWND1_POINTS - 1},
        {"CENTR1", CENTR1, CENTR1_POINTS - 1},
        {"OSHER", OSHER, OSHER_POINTS - 1},
        {"PANOSH", PANOSH, PANOSH_POINTS - 1},
    };
    for (const auto& sc : cases) {
        const auto r = run_with_history([&] {
            linear_flux(1.0);
            const FluxContext ctx = test_context(1, 0.0);
            AreaGrid g(std::max(sc.points, 2), 0.0, 1.0);
            g.b = g.a + sc.points - 1;
            sc.scheme(ctx, 0, g.u(), g.a, g.b, g.xv(), g.f(), g.fx());
        });
        EXPECT_EQ(r.console, "Stop VELMOR (error while discretizing flux function)\n") << sc.name;
        EXPECT_EQ(r.history, std::string(" *** ERROR: Subroutine ") + std::string(6 - std::string(sc.name).size(), ' ') +
                                 sc.name + ", not enough discretization points!\n\n")
            << sc.name;
    }
}

} // namespace
