// EVAUXX with models in the model language through the model interface: the
// order of its steps (value-type boundary values before any derivative,
// integrals after them, derivative-type boundary values before the second
// derivatives), the chain rule of the fluxes, and the sign convention of the
// flux schemes.
#include "model_support.hpp"
#include "mol/integrals.hpp"
#include "mol/pde_records.hpp"
#include "mol/spatial_derivatives.hpp"
#include "velmor/model_interface.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tarvona;
using namespace tarvona::velmor;
using namespace tarvona::test;

namespace {

struct GridState {
    std::vector<double> U, UX, UXX, FLUX, FLUXX, V;
    GridState()
        : U(MAXPDE * MAXDIS, 0.0), UX(MAXPDE * MAXDIS, 0.0), UXX(MAXPDE * MAXDIS, 0.0), FLUX(MAXPDE * MAXDIS, 0.0),
          FLUXX(MAXPDE * MAXDIS, 0.0), V(MAXCPL, 0.0)
    {
    }
    double& u(int i, int j) { return U[(i - 1) + (j - 1) * MAXPDE]; }
    double& ux(int i, int j) { return UX[(i - 1) + (j - 1) * MAXPDE]; }
    double& uxx(int i, int j) { return UXX[(i - 1) + (j - 1) * MAXPDE]; }
    double& flux(int i, int j) { return FLUX[(i - 1) + (j - 1) * MAXPDE]; }
    double& fluxx(int i, int j) { return FLUXX[(i - 1) + (j - 1) * MAXPDE]; }
    void evauxx(double T) { EVAUXX(T, U.data(), V.data(), UX.data(), UXX.data(), FLUX.data(), FLUXX.data()); }
};

double X(int j) { return SPATIAL_GRID.XGRID(j); }

// One area on [0, 1] of 11 points; u(x) = x^2 with a wrong value at the left
// end, which the value condition there (u = P1 = 0) replaces; the
// derivative condition at the right end gives u_x = P2 = 2, the exact value.
const char* diffusion_model = R"(C     u_t = u_xx with u = P1 at the left end and u_x = P2 at the right end.
*     VARIABLE
      P1, P2, U, UX, UXX, X, T
*     FUNCTION UT
      UT = UXX
*     FUNCTION U0
      U0 = X*X
*     FUNCTION BLEFT
      BLEFT = P1
*     FUNCTION BRIGHT
      BRIGHT = P2
*     FUNCTION FIT
      FIT = SIMPSN(1, 1)
*     END
)";

TEST(Evauxx, BoundaryValuesComeBeforeDerivativesAndIntegrals)
{
    for (int type : {0, 3}) {
        ModelProblem m;
        m.npar = 2;
        m.npde = 1;
        m.areas = {{11, 1.0}};
        m.btl = {{1}};
        m.btr = {{2}};
        m.approx_type = type;
        m.stencil = 5;
        m.deriv_order = 2;
        m.integral_flag = 1;
        m.parameters = {0.0, 2.0};
        ModelFixture f(m, diffusion_model);
        GridState g;
        for (int j = 1; j <= 11; ++j) g.u(1, j) = X(j) * X(j);
        g.u(1, 1) = 7; // replaced by the value condition
        g.evauxx(0.0);
        EXPECT_EQ(g.u(1, 1), 0.0);
        for (int j = 1; j <= 11; ++j) {
            EXPECT_NEAR(g.ux(1, j), 2 * X(j), 1e-12) << type << " " << j;
            EXPECT_NEAR(g.uxx(1, j), 2.0, 1e-9) << type << " " << j;
        }
        EXPECT_EQ(g.ux(1, 11), 2.0); // the boundary function's value
        EXPECT_NEAR(INTEGRAL_TABLE(1, 1), 1.0 / 3, 1e-14);
        // The model's SIMPSN(1, 1) sees that integral.
        EXPECT_NEAR(f.fitting_value(g.U.data(), g.UX.data(), g.UXX.data(), 1), 1.0 / 3, 1e-14);
    }
}

TEST(Evauxx, FirstOrderDerivativesLeaveUxxAloneAndFluxesUntouched)
{
    ModelProblem m;
    m.npar = 2;
    m.npde = 1;
    m.areas = {{11, 1.0}};
    m.btl = {{1}};
    m.btr = {{2}};
    m.approx_type = 1;
    m.stencil = 3;
    m.deriv_order = 1;
    m.parameters = {0.0, 2.0};
    ModelFixture f(m, diffusion_model);
    GridState g;
    for (int j = 1; j <= 11; ++j) g.u(1, j) = X(j) * X(j);
    g.uxx(1, 5) = 123;
    g.flux(1, 5) = 456;
    g.fluxx(1, 5) = 789;
    g.evauxx(0.0);
    EXPECT_NEAR(g.ux(1, 5), 2 * X(5), 1e-12);
    EXPECT_EQ(g.uxx(1, 5), 123.0);
    EXPECT_EQ(g.flux(1, 5), 456.0);
    EXPECT_EQ(g.fluxx(1, 5), 789.0);
}

// A flux F = U*UX with the chain rule (FLFLAG 1): FLUXX = UX^2 + U*UXX.
const char* chain_model = R"(C     u_t = (u u_x)_x, no boundary conditions.
*     VARIABLE
      P1, U, UX, UXX, F, FX, X, T
*     FUNCTION FLUX
      FLUX = U*UX + P1*X
*     FUNCTION UT
      UT = FX
*     FUNCTION U0
      U0 = X
*     FUNCTION FIT
      FIT = U
*     END
)";

TEST(Evauxx, ChainRuleOfTheFluxes)
{
    ModelProblem m;
    m.npar = 1;
    m.npde = 1;
    m.areas = {{9, 2.0}};
    m.btl = {{0}};
    m.btr = {{0}};
    m.approx_type = 0;
    m.stencil = 5;
    m.deriv_order = 2;
    m.flflag = 1;
    m.parameters = {0.5};
    ModelFixture f(m, chain_model);
    GridState g;
    auto u = [](double x) { return 1 + x * x * x; };
    for (int j = 1; j <= 9; ++j) g.u(1, j) = u(X(j));
    g.evauxx(0.0);
    for (int j = 1; j <= 9; ++j) {
        const double x = X(j), ux = 3 * x * x, uxx = 6 * x;
        EXPECT_NEAR(g.flux(1, j), u(x) * ux + 0.5 * x, 1e-10) << j;
        EXPECT_NEAR(g.fluxx(1, j), ux * ux + u(x) * uxx + 0.5, 1e-9) << j;
    }
}

// Advection u_t + c u_x = 0 in VELMOR's form u_t = F_x with F = -c u, on
// two areas (one flux, right-hand side and initial value per area).
const char* advection_model = R"(C     u_t = d/dx(-C*u) on two areas.
*     VARIABLE
      C, U, UX, UXX, F, FX, X, T
*     FUNCTION FLUX1
      FLUX1 = -C*U
*     FUNCTION FLUX2
      FLUX2 = -C*U
*     FUNCTION UT1
      UT1 = FX
*     FUNCTION UT2
      UT2 = FX
*     FUNCTION U01
      U01 = 0
*     FUNCTION U02
      U02 = 0
*     FUNCTION FIT
      FIT = U
*     END
)";

TEST(Evauxx, FluxSchemeResultIsTheModelFluxDerivativeWithUpwindDamping)
{
    for (double c : {1.5, -0.5}) {
        ModelProblem m;
        m.npar = 1;
        m.npde = 1;
        m.areas = {{6, 1.0}, {5, 1.0}};
        m.btl = {{0}, {0}};
        m.btr = {{0}, {0}};
        m.approx_type = 1;
        m.stencil = 3;
        m.deriv_order = 1;
        m.flflag = 2;
        m.apflux = 2.0;
        m.parameters = {c};
        ModelFixture f(m, advection_model);
        GridState g;
        for (int j = 1; j <= 11; ++j) g.u(1, j) = std::exp(X(j)) + (j % 3) * 0.1;
        g.evauxx(0.0);
        // FLUX holds the negated model flux f = c u; FLUXX approximates dF/dx
        // by the difference taken from the upwind side.
        for (int k = 1; k <= 2; ++k) {
            const int a = AREA_TABLE.a(k), b = AREA_TABLE.b(k);
            const double h = (X(b) - X(a)) / (b - a);
            for (int j = a; j <= b; ++j) EXPECT_NEAR(g.flux(1, j), c * g.u(1, j), 1e-14);
            for (int j = a + 1; j < b; ++j) {
                const double upwind = c > 0 ? (g.u(1, j) - g.u(1, j - 1)) / h : (g.u(1, j + 1) - g.u(1, j)) / h;
                EXPECT_NEAR(g.fluxx(1, j), -c * upwind, 1e-11) << c << " " << j;
            }
        }
    }
}

} // namespace

namespace {

TEST(Evauxx, FluxesOfPartOfTheGridLeaveTheRestAlone)
{
    ModelProblem m;
    m.npar = 1;
    m.npde = 1;
    m.areas = {{6, 1.0}, {5, 1.0}};
    m.approx_type = 1;
    m.stencil = 3;
    m.deriv_order = 1;
    m.flflag = 2;
    m.apflux = 2.0;
    m.parameters = {3.0};
    ModelFixture f(m, advection_model);
    GridState g;
    for (int j = 1; j <= 11; ++j) {
        g.u(1, j) = j;
        g.flux(1, j) = 99;
    }
    FRAME_FLUX_POINTS(PARAMETER_TABLE.current.data(), g.U.data(), g.UX.data(), g.UXX.data(), 0.0, 6, 7,
                      g.FLUX.data());
    for (int j = 1; j <= 11; ++j) EXPECT_EQ(g.flux(1, j), j == 6 || j == 7 ? 3.0 * j : 99.0) << j;
}

} // namespace
