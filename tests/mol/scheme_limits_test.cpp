// What the spatial schemes do not do, measured against exact solutions, as
// the problem-file guide states it: only ENO opens an expansion shock at a
// sonic point; interpolation on 7 or more points is unstable for convection;
// an outflow end and smooth extrema lower the orders of the third-order
// schemes; central differences oscillate at a shock and blow up behind a
// rarefaction; and a step of the model at a grid point's coordinate falls on
// either side of it.
#include "flux_support.hpp"
#include "mol/eno.hpp"
#include "mol/pde_records.hpp"
#include "mol/spatial_derivatives.hpp"
#include "tests/velmor/support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace tarvona;
using namespace tarvona::velmor;
using tarvona::test::AreaGrid;
using tarvona::test::integrate;
using tarvona::test::LD;
using tarvona::test::Scheme;
using tarvona::test::test_context;
using tarvona::test::test_flux;
using tarvona::test::TestFlux;

namespace {

const double PI = 3.14159265358979323846;

void burgers_flux()
{
    test_flux() = TestFlux{};
    test_flux().f = [](const double* u, double* f) { f[0] = 0.5 * u[0] * u[0]; };
    test_flux().jac = [](const double* u, double* J) { J[0] = u[0]; };
}

void unit_speed_flux()
{
    test_flux() = TestFlux{};
    test_flux().f = [](const double* u, double* f) { f[0] = u[0]; };
    test_flux().jac = [](const double*, double* J) { J[0] = 1; };
}

struct SchemeCase {
    const char* name;
    Scheme scheme;
    double apflux;
};

// Burgers' equation from u = -1 left of x = 0.5 and 1 right of it: the exact
// solution is the fan u = (x - 0.5)/t between -1 and 1. The L1 error at
// t = 0.25 (a jump that stays where it is has the error t).
double sonic_expansion_error(const SchemeCase& s, int n)
{
    burgers_flux();
    const auto ctx = test_context(1, s.apflux, 1e-8);
    AreaGrid g(n, 0.0, 1.0);
    for (int p = g.a; p <= g.b; ++p) g.u()(1, p) = g.x[p - 1] < 0.5 ? -1.0 : 1.0;
    const double T = 0.25;
    integrate(g, ctx, s.scheme, T, 1.0, 0.4, [](int, double) { return -1.0; });
    double l1 = 0;
    for (int p = g.a; p <= g.b; ++p) {
        const double exact = std::clamp((g.x[p - 1] - 0.5) / T, -1.0, 1.0);
        l1 += std::fabs(g.u()(1, p) - exact) * g.h() * (p == g.a || p == g.b ? 0.5 : 1.0);
    }
    return l1;
}

TEST(SchemeLimits, OnlyEnoOpensAnExpansionShockAtASonicPoint)
{
    // The kappa schemes, Roe's upwinding and central differences see no flux
    // difference across the jump (f(-1) = f(1)) and keep it.
    const SchemeCase kept[] = {{"UPWND1", UPWND1, 2.0},       {"CENTR1", CENTR1, 3.0}, {"OSHER -1", OSHER, -1.0},
                               {"OSHER 0", OSHER, 0.0},        {"OSHER 1/3", OSHER, 1.0 / 3},
                               {"OSHER 1", OSHER, 1.0}};
    for (const SchemeCase& s : kept)
        for (int n : {81, 161}) EXPECT_NEAR(sonic_expansion_error(s, n), 0.25, 0.01) << s.name << " " << n;
    // ENO splits the flux where the speed changes sign and converges.
    const SchemeCase opened[] = {{"ENO 11", ENOMAR, 11.0}, {"ENO 22", ENOMAR, 22.0}, {"ENO 33", ENOMAR, 33.0}};
    for (const SchemeCase& s : opened) {
        const double coarse = sonic_expansion_error(s, 81), fine = sonic_expansion_error(s, 161);
        EXPECT_LT(coarse, 0.04) << s.name;
        EXPECT_LT(fine, 0.7 * coarse) << s.name;
    }
}

double sine_wave(double x, double t) { return std::sin(2 * PI * (x - t)); }

// Steps of the third-order strong-stability-preserving Runge-Kutta method
// for u_t = rate(u, t) on the points of g (row 1). `rate` writes the rate of
// a state into `out`; `after` sets what the boundary holds after each step.
void ssp_rk3(AreaGrid& g, double t_end, int steps,
             const std::function<void(std::vector<double>& state, double t, std::vector<double>& out)>& rate,
             const std::function<void(double t)>& after)
{
    const double dt = t_end / steps;
    std::vector<double> u0, u1(g.U), r(g.U.size(), 0.0);
    auto stage = [&](std::vector<double>& out, double wa, const std::vector<double>& A, double wb,
                     const std::vector<double>& B) {
        for (int j = g.a; j <= g.b; ++j) {
            const std::size_t k = static_cast<std::size_t>(j - 1) * LD;
            out[k] = wa * A[k] + wb * (B[k] + dt * r[k]);
        }
    };
    double t = 0;
    for (int s = 0; s < steps; ++s) {
        u0 = g.U;
        rate(g.U, t, r);
        stage(u1, 0.0, u0, 1.0, g.U);
        rate(u1, t + dt, r);
        stage(u1, 0.75, u0, 0.25, u1);
        rate(u1, t + 0.5 * dt, r);
        stage(g.U, 1.0 / 3, u0, 2.0 / 3, u1);
        t += dt;
        after(t);
    }
}

// u_t + u_x = 0 on [0, 1] with UX of the approximation type, the exact inflow
// value at x = 0 and an outflow end at x = 1, from a sine wave; the largest
// error at t_end.
double advection_by_differences(int type, int stencil, int n, double t_end)
{
    reset_pde_records();
    PROBLEM_SIZES.NPDE = 1;
    PROBLEM_SIZES.NAREA = 1;
    DISCRETIZATION_OPTIONS.approx_type = type;
    DISCRETIZATION_OPTIONS.stencil = stencil;
    DISCRETIZATION_OPTIONS.deriv_order = 1;
    AREA_TABLE.BTL(1, 1) = 1;
    AREA_TABLE.BTR(1, 1) = 0;
    AreaGrid g(n, 0.0, 1.0);
    for (int p = g.a; p <= g.b; ++p) g.u()(1, p) = sine_wave(g.x[p - 1], 0);
    ssp_rk3(
        g, t_end, static_cast<int>(std::ceil(t_end / (0.2 * g.h()))),
        [&](std::vector<double>& state, double t, std::vector<double>& out) {
            Mat<double> S(state.data(), LD, g.ncols());
            S(1, g.a) = sine_wave(0, t);
            UXGEN(1, stencil, g.a, g.b, S, g.xv(), g.m(g.UX));
            for (std::size_t k = 0; k < out.size(); ++k) out[k] = -g.UX[k];
        },
        [&](double t) { g.u()(1, g.a) = sine_wave(0, t); });
    double e = 0;
    for (int p = g.a; p <= g.b; ++p) e = std::max(e, std::fabs(g.u()(1, p) - sine_wave(g.x[p - 1], t_end)));
    return std::isfinite(e) ? e : HUGE_VAL;
}

TEST(SchemeLimits, InterpolationOnSevenPointsIsUnstableForConvection)
{
    // The one-sided polynomials of 7 and 9 points near the ends give the
    // semi-discrete system growing modes: the error grows without bound, and
    // sooner on finer grids.
    for (int stencil : {7, 9}) {
        EXPECT_GT(advection_by_differences(0, stencil, 81, 3.0), 1.0) << stencil;
        EXPECT_GT(advection_by_differences(0, stencil, 161, 1.5), advection_by_differences(0, stencil, 81, 1.5))
            << stencil;
    }
    // Five points (type 0, and the fixed formulas of types 2 and 3) and the
    // three-point formulas of type 1 stay bounded at their accuracy.
    const struct {
        int type, stencil;
        double bound;
    } bounded[] = {{0, 5, 1e-4}, {2, 5, 1e-4}, {3, 5, 1e-4}, {1, 3, 1e-2}, {0, 3, 1e-2}};
    for (const auto& c : bounded)
        EXPECT_LT(advection_by_differences(c.type, c.stencil, 81, 3.0), c.bound) << c.type << " " << c.stencil;
}

// u_t = u_xx on [0, 1] with u = 0 at both ends from sin(pi x) by the
// interpolating polynomials (type 0); the largest error against
// e^(-pi^2 t) sin(pi x) at t = 0.1.
double diffusion_by_interpolation(int stencil, int n)
{
    reset_pde_records();
    PROBLEM_SIZES.NPDE = 1;
    PROBLEM_SIZES.NAREA = 1;
    DISCRETIZATION_OPTIONS.approx_type = 0;
    DISCRETIZATION_OPTIONS.stencil = stencil;
    DISCRETIZATION_OPTIONS.deriv_order = 2;
    AREA_TABLE.BTL(1, 1) = 1;
    AREA_TABLE.BTR(1, 1) = 1;
    AreaGrid g(n, 0.0, 1.0);
    for (int p = g.a; p <= g.b; ++p) g.u()(1, p) = std::sin(PI * g.x[p - 1]);
    const double t_end = 0.1, h = g.h();
    ssp_rk3(
        g, t_end, static_cast<int>(std::ceil(t_end / (0.1 * h * h))),
        [&](std::vector<double>& state, double, std::vector<double>& out) {
            Mat<double> S(state.data(), LD, g.ncols());
            S(1, g.a) = S(1, g.b) = 0;
            UXGEN(1, stencil, g.a, g.b, S, g.xv(), g.m(g.UX));
            UXXGEN(1, stencil, g.a, g.b, S, g.xv(), g.m(g.UX), g.m(g.UXX));
            out = g.UXX;
        },
        [&](double) { g.u()(1, g.a) = g.u()(1, g.b) = 0; });
    double e = 0;
    for (int p = g.a; p <= g.b; ++p)
        e = std::max(e, std::fabs(g.u()(1, p) - std::exp(-PI * PI * t_end) * std::sin(PI * g.x[p - 1])));
    return std::isfinite(e) ? e : HUGE_VAL;
}

TEST(SchemeLimits, InterpolationOnSevenPointsSuitsDiffusion)
{
    // Fifth order in UXX at the ends (the polynomial's degree 6, less two).
    EXPECT_LT(diffusion_by_interpolation(7, 41), 1e-6);
    EXPECT_GT(std::log2(diffusion_by_interpolation(7, 21) / diffusion_by_interpolation(7, 41)), 4.0);
}

double logistic_front(double x, double t) { return 1 / (1 + std::exp(-(x - t - 0.3) / 0.08)); }

struct Errors {
    double all = 0;     // the largest error over the area
    double inside = 0;  // the largest error before the last five points
    int from_outflow = 0; // how many points before the outflow end the largest error lies
};

// u_t + u_x = 0 on [0, 1] through the flux scheme, the exact inflow value at
// x = 0, from the profile `exact` at t = 0; the errors at t_end.
Errors advection_by_flux_scheme(const SchemeCase& s, double (*exact)(double, double), int n, double t_end, double cfl)
{
    unit_speed_flux();
    const auto ctx = test_context(1, s.apflux, 1e-12);
    AreaGrid g(n, 0.0, 1.0);
    for (int p = g.a; p <= g.b; ++p) g.u()(1, p) = exact(g.x[p - 1], 0);
    integrate(g, ctx, s.scheme, t_end, 1.0, cfl, [&](int, double t) { return exact(0, t); });
    Errors e;
    for (int p = g.a; p <= g.b; ++p) {
        const double d = std::fabs(g.u()(1, p) - exact(g.x[p - 1], t_end));
        if (!(d <= e.all)) {
            e.all = d;
            e.from_outflow = g.b - p;
        }
        if (p <= g.b - 5) e.inside = std::max(e.inside, d);
    }
    return e;
}

TEST(SchemeLimits, AnOutflowEndAndSmoothExtremaLowerTheOrders)
{
    const SchemeCase kappa{"OSHER 1/3", OSHER, 1.0 / 3}, eno{"ENO 33", ENOMAR, 33.0};
    // A monotone front leaving through the outflow end: the one-sided
    // formula there makes the largest error, of second order.
    for (const SchemeCase& s : {kappa, eno}) {
        const Errors coarse = advection_by_flux_scheme(s, logistic_front, 161, 0.6, 0.4);
        const Errors fine = advection_by_flux_scheme(s, logistic_front, 321, 0.6, 0.4);
        EXPECT_EQ(fine.from_outflow, 0) << s.name;
        EXPECT_NEAR(std::log2(coarse.all / fine.all), 2.0, 0.25) << s.name;
    }
    // Inside, ENO 33 changes stencils across the front and keeps less than
    // its third order.
    {
        const Errors coarse = advection_by_flux_scheme(eno, logistic_front, 81, 0.6, 0.4);
        const Errors fine = advection_by_flux_scheme(eno, logistic_front, 161, 0.6, 0.4);
        EXPECT_LT(std::log2(coarse.inside / fine.inside), 2.0);
    }
    // The limiter of the kappa scheme clips the smooth extrema of a sine wave:
    // the largest error falls to an order of about 1.5.
    {
        const Errors coarse = advection_by_flux_scheme(kappa, sine_wave, 161, 0.5, 0.4);
        const Errors fine = advection_by_flux_scheme(kappa, sine_wave, 321, 0.5, 0.4);
        EXPECT_NEAR(std::log2(coarse.all / fine.all), 1.55, 0.2);
    }
}

TEST(SchemeLimits, CentralDifferencesOscillateAtAShockAndBlowUpBehindARarefaction)
{
    burgers_flux();
    const auto ctx = test_context(1, 3.0, 1e-8);
    // A shock from 1 to 0 at x = 0.25: the values behind it overshoot by
    // about half the jump.
    AreaGrid s(161, 0.0, 1.0);
    for (int p = s.a; p <= s.b; ++p) s.u()(1, p) = s.x[p - 1] < 0.25 ? 1.0 : 0.0;
    integrate(s, ctx, CENTR1, 0.4, 1.0, 0.4, [](int, double) { return 1.0; });
    double highest = 0;
    for (int p = s.a; p <= s.b; ++p) highest = std::max(highest, s.u()(1, p));
    EXPECT_GT(highest, 1.3);
    // A box of u = 1 on [0.1, 0.4]: a rarefaction at its left end, a shock
    // at its right one. The oscillations grow until the values overflow
    // (which ends a run of VELMOR with a floating-point trap).
    for (int n : {81, 161}) {
        AreaGrid b(n, 0.0, 1.0);
        for (int p = b.a; p <= b.b; ++p) b.u()(1, p) = b.x[p - 1] > 0.1 && b.x[p - 1] < 0.4 ? 1.0 : 0.0;
        integrate(b, ctx, CENTR1, 1.0, 1.0, 0.4, [](int, double) { return 0.0; });
        bool finite = true;
        for (int p = b.a; p <= b.b; ++p) finite = finite && std::isfinite(b.u()(1, p));
        EXPECT_FALSE(finite) << n;
    }
}

// A run of VELMOR with u_t = 0 from a step of the model's initial value: on
// 11 points from 0 with the step 0.1 the grid's coordinates are sums of the
// step, 0.30000000000000004 and 0.7999999999999999 where 0.3 and 0.8 are
// meant. A step written X .LT. 0.3 thus puts the point at 0.3 on its right
// side, X .LT. 0.8 the point at 0.8 on its left side; steps between the grid
// points put each point where it is meant.
TEST(SchemeLimits, AStepAtAGridPointFallsOnEitherSideOfIt)
{
    auto model = [](const char* left, const char* right) {
        return std::string("*     VARIABLE\n      D, U, UX, UXX, X, T\n*     FUNCTION UT\n      UT = 0*D\n"
                           "*     FUNCTION U0\n      U0 = 0\n      IF (X .LT. ") +
               left + ") THEN\n        U0 = 1\n      ENDIF\n      IF (X .LT. " + right +
               ") THEN\n        U0 = U0 + 1\n      ENDIF\n*     FUNCTION BL\n      BL = U\n"
               "*     FUNCTION BR\n      BR = U\n*     FUNCTION F1\n      F1 = U\n*     FUNCTION F2\n      F2 = U\n"
               "*     END\n";
    };
    const struct {
        const char* left;
        const char* right;
        double at_03, at_08; // u at the grid points meant to be x = 0.3 and x = 0.8
    } cases[] = {
        // Meant: 0 + 1 at 0.3 (not left of 0.3) and 0 at 0.8 (not left of 0.8).
        {"0.3", "0.8", 1.0, 1.0},
        // Steps between the points: 0.3 lies left of 0.35, 0.8 right of 0.75.
        {"0.35", "0.75", 2.0, 0.0},
    };
    for (const auto& c : cases) {
        velmor::test::Problem p;
        p.nmea = "2";
        p.ipfit = {"4", "9"};
        p.rows = {"0.1 0. 1. 0. 1."};
        p.ntime = "1";
        p.approx = "1";
        p.tail[1] = velmor::test::labelled("ORDER", {"1"}, 5);
        test_support::TempDir dir;
        const auto r = velmor::test::run_problem(dir, p, model(c.left, c.right));
        ASSERT_EQ(r.status, 0) << r.console;
        const auto res = velmor::test::read_result(dir.read("heat.res"));
        ASSERT_EQ(res.model.size(), 2u);
        EXPECT_EQ(res.model[0], c.at_03) << c.left;
        EXPECT_EQ(res.model[1], c.at_08) << c.right;
    }
}

} // namespace
