// The method of lines inside whole runs of VELMOR: an algebraic component
// made consistent at the start and kept on its constraint, the integral of
// a Neumann heat problem over two coupled areas, and fits of an advection
// speed through a flux scheme and of the coefficient of a model in flux form,
// a restart at a break time, coupled equations at a grid point, and the stop
// of a weakly hyperbolic system.
#include "tests/velmor/support.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvona::velmor::test {
namespace {

const double PI = 3.14159265358979323846;

double heat(double D, double x, double t) { return std::exp(-D * PI * PI * t) * std::sin(PI * x); }

// Times 0.1..1.0, each row with the given values and weight 1.
std::vector<std::string> rows(int nmea, const std::function<double(int m, double t)>& value)
{
    std::vector<std::string> r;
    for (int k = 1; k <= 10; ++k) {
        const double t = 0.1 * k;
        std::string row = number(t);
        for (int m = 1; m <= nmea; ++m) row += " " + number(value(m, t)) + " 1.";
        r.push_back(row);
    }
    return r;
}

// u_t = D u_xx with u = 0 at both ends and an algebraic component w = u^2
// whose initial values (zero) violate it: the run starts from consistent
// values and keeps them (IMPRK5 with the mass matrix of the algebraic rows).
TEST(VelmorRuns, AlgebraicComponentStartsConsistentAndStaysOnItsConstraint)
{
    const char* model = R"(*     VARIABLE
      D, U, W, UX, WX, UXX, WXX, X, T
*     FUNCTION UT
      UT = D*UXX
*     FUNCTION WT
      WT = W - U*U
*     FUNCTION U0
      U0 = SIN(3.14159265358979324*X)
*     FUNCTION W0
      W0 = 0
*     FUNCTION BL
      BL = 0
*     FUNCTION BR
      BR = 0
*     FUNCTION F1
      F1 = W - U*U
*     FUNCTION F2
      F2 = U
*     END
)";
    Problem p;
    p.npde = "2";
    p.npae = "1";
    p.nmea = "2";
    p.ipfit = {"11", "11"};
    p.ntime = "10";
    p.stencil = "5";
    p.approx = "0";
    p.odep1 = "4";
    p.odee1 = "1.0E-8";
    p.odee2 = "1.0E-8";
    p.opt1 = "1";
    p.params = {{"D", "0.", "0.1", "1."}};
    p.areas = {{"ROD", "1.", "21", {{"1", "1", "0"}, {"0", "0", "0"}}}};
    p.rows = rows(2, [](int m, double t) { return m == 1 ? 0.0 : heat(0.1, 0.5, t); });
    p.tail[4] = labelled("CACC", {"1.0E-12"}, 10);
    TempDir dir;
    const RunResult r = run_problem(dir, p, model);
    ASSERT_EQ(r.status, 0) << r.console;
    const ResultFile res = read_result(dir.read("heat.res"));
    ASSERT_EQ(res.model.size(), 20u);
    for (int k = 1; k <= 10; ++k) {
        const double t = 0.1 * k;
        EXPECT_LT(std::fabs(res.model[2 * (k - 1)]), 1e-6) << "t = " << t;
        EXPECT_NEAR(res.model[2 * k - 1], heat(0.1, 0.5, t), 1e-4) << "t = " << t;
    }
}

// u_t = D u_xx on [0, 1] as two areas [0, 0.5] and [0.5, 1] that meet at
// x = 0.5: the first takes its right-end value from the second, the second
// its left-end derivative from the first; u_x = 0 at the outer ends. From
// u = 1 + cos(pi x) the total integral stays 1 and u = 1 + exp(-D pi^2 t) cos(pi x).
TEST(VelmorRuns, NeumannHeatOnTwoCoupledAreasKeepsItsIntegral)
{
    const char* model = R"(*     VARIABLE
      D, U, UX, UXX, X, T
*     FUNCTION UT1
      UT1 = D*UXX
*     FUNCTION UT2
      UT2 = D*UXX
*     FUNCTION U01
      U01 = 1 + COS(3.14159265358979324*X)
*     FUNCTION U02
      U02 = 1 + COS(3.14159265358979324*X)
*     FUNCTION BV1
      BV1 = U
*     FUNCTION BD1
      BD1 = 0
*     FUNCTION BD2
      BD2 = UX
*     FUNCTION BD3
      BD3 = 0
*     FUNCTION F1
      F1 = SIMPSN(1, 1) + SIMPSN(1, 2)
*     FUNCTION F2
      F2 = U
*     END
)";
    Problem p;
    p.ncpb = "4";
    p.nmea = "2";
    p.ipfit = {"1", "1"};
    p.stencil = "5";
    p.approx = "3";
    p.odep1 = "4";
    p.odee1 = "1.0E-9";
    p.odee2 = "1.0E-9";
    p.opt1 = "1";
    p.ntime = "10";
    p.params = {{"D", "0.", "0.1", "1."}};
    p.areas = {{"LEFT", "0.5", "21", {{"2", "1", "0"}}}, {"RIGHT", "0.5", "21", {{"2", "2", "0"}}}};
    p.rows = rows(2, [](int m, double t) { return m == 1 ? 1.0 : 1 + std::exp(-0.1 * PI * PI * t); });
    p.tail[0] = labelled("INTEGR", {"1"}, 5);
    TempDir dir;
    const RunResult r = run_problem(dir, p, model);
    ASSERT_EQ(r.status, 0) << r.console;
    const ResultFile res = read_result(dir.read("heat.res"));
    ASSERT_EQ(res.model.size(), 20u);
    for (int k = 1; k <= 10; ++k) {
        const double t = 0.1 * k;
        EXPECT_NEAR(res.model[2 * (k - 1)], 1.0, 1e-5) << "t = " << t;
        EXPECT_NEAR(res.model[2 * k - 1], 1 + std::exp(-0.1 * PI * PI * t), 1e-4) << "t = " << t;
    }
}

// A pulse transported at the speed C: u_t = F_x with the model flux F = -C u
// through the kappa scheme; the data are the exact shifted pulse at four
// points and ten times, and the fit recovers C from 0.8 within the phase
// error of the scheme on 81 points (the limiters make the residuals rough in
// C, so the fit's tolerance is a modest one).
TEST(VelmorRuns, FitsTheSpeedOfATransportedProfile)
{
    const char* model = R"(*     VARIABLE
      C, U, UX, UXX, F, FX, X, T
*     FUNCTION FLUX
      FLUX = -C*U
*     FUNCTION UT
      UT = FX
*     FUNCTION U0
      U0 = EXP(-((X - 0.5)/0.15)**2)
*     FUNCTION BL
      BL = EXP(-((X - C*T - 0.5)/0.15)**2)
*     FUNCTION F1
      F1 = U
*     FUNCTION F2
      F2 = U
*     FUNCTION F3
      F3 = U
*     FUNCTION F4
      F4 = U
*     END
)";
    auto pulse = [](double x) { return std::exp(-std::pow((x - 0.5) / 0.15, 2)); };
    Problem p;
    p.base = "advect";
    p.nmea = "4";
    p.ipfit = {"21", "31", "41", "51"}; // x = 0.5, 0.75, 1.0, 1.25
    p.stencil = "3";
    p.approx = "1";
    p.flflag = "2";
    p.apflux = "0.3333";
    p.odep1 = "1";
    p.odee1 = "1.0E-7";
    p.odee2 = "1.0E-7";
    p.method = "1";
    p.opt1 = "30";
    p.tol1 = "1.0E-6";
    p.tol2 = "1.";
    p.ntime = "10";
    p.params = {{"C", "0.1", "0.8", "3."}};
    p.areas = {{"CHANNEL", "2.", "81", {{"1", "0", "0"}}}};
    p.rows = rows(4, [&](int m, double t) { return pulse(0.25 * (m + 1) - t); });
    TempDir dir;
    const RunResult r = run_problem(dir, p, model);
    ASSERT_EQ(r.status, 0) << r.console;
    const ResultFile res = read_result(dir.read("advect.res"));
    EXPECT_EQ(res.code, 0) << dir.read("advect.his");
    ASSERT_EQ(res.params.size(), 1u);
    EXPECT_NEAR(res.params[0], 1.0, 0.01) << res.params[0];
}

// The heat equation in flux form, u_t = F_x with F = D u_x (the chain rule
// forms F_x), fitted to the closed form of D = 0.1.
TEST(VelmorRuns, FitsTheCoefficientOfAModelInFluxForm)
{
    const char* model = R"(*     VARIABLE
      D, U, UX, UXX, F, FX, X, T
*     FUNCTION FLUX
      FLUX = D*UX
*     FUNCTION UT
      UT = FX
*     FUNCTION U0
      U0 = SIN(3.14159265358979324*X)
*     FUNCTION BL
      BL = 0
*     FUNCTION BR
      BR = 0
*     FUNCTION F1
      F1 = U
*     FUNCTION F2
      F2 = U
*     END
)";
    Problem p;
    p.nmea = "2";
    p.ipfit = {"11", "21"};
    p.stencil = "5";
    p.approx = "0";
    p.flflag = "1";
    p.odep1 = "4";
    p.odee1 = "1.0E-9";
    p.odee2 = "1.0E-9";
    p.method = "1";
    p.opt1 = "30";
    p.tol1 = "1.0E-12";
    p.tol2 = "1.";
    p.ntime = "10";
    p.params = {{"D", "0.001", "0.05", "1."}};
    p.areas = {{"ROD", "1.", "41", {{"1", "1", "0"}}}};
    p.rows = rows(2, [](int m, double t) { return heat(0.1, m == 1 ? 0.25 : 0.5, t); });
    TempDir dir;
    const RunResult r = run_problem(dir, p, model);
    ASSERT_EQ(r.status, 0) << r.console;
    const ResultFile res = read_result(dir.read("heat.res"));
    EXPECT_EQ(res.code, 0);
    ASSERT_EQ(res.params.size(), 1u);
    EXPECT_NEAR(res.params[0], 0.1, 1e-5) << res.params[0];
}

// p_t + (K v)_x = 0, v_t + p_x = 0 in flux form (the model flux is -f).
const char* const ACOUSTICS_MODEL = R"(*     VARIABLE
      K, P, V, PX, VX, PXX, VXX, FP, FV, FPX, FVX, X, T
*     FUNCTION FLUXP
      FLUXP = -K*V
*     FUNCTION FLUXV
      FLUXV = -P
*     FUNCTION PT
      PT = FPX
*     FUNCTION VT
      VT = FVX
*     FUNCTION P0
      P0 = EXP(-10*X**2)
*     FUNCTION V0
      V0 = 0
*     FUNCTION F1
      F1 = P
*     FUNCTION F2
      F2 = P
*     END
)";

// The pulse problem: 121 points on [-2, 2], observed at x = -1 and 1 at the
// times 0.06..0.6, by the third-order ENO scheme under EXPRK5.
Problem acoustics_problem(double K, const std::function<double(double x, double t)>& pressure)
{
    Problem p;
    p.base = "sound";
    p.npde = "2";
    p.nmea = "2";
    p.ipfit = {"31", "91"}; // x = -1, 1
    p.stencil = "3";
    p.approx = "1";
    p.flflag = "2";
    p.apflux = "33.";
    p.odep1 = "1";
    p.odee1 = "1.0E-6";
    p.odee2 = "1.0E-6";
    p.opt1 = "1";
    p.xleft = "-2.";
    p.ntime = "10";
    p.params = {{"K", "0.", number(K), "10."}};
    p.areas = {{"TUBE", "4.", "121", {{"0", "0", "0"}, {"0", "0", "0"}}}};
    p.rows.clear();
    for (int k = 1; k <= 10; ++k) {
        const double t = 0.06 * k;
        p.rows.push_back(number(t) + " " + number(pressure(-1, t)) + " 1. " + number(pressure(1, t)) + " 1.");
    }
    return p;
}

// Linear acoustics p_t + K v_x = 0, v_t + p_x = 0 as a hyperbolic system in
// flux form through the third-order ENO scheme with the characteristic decomposition of
// the model's own flux Jacobians: a pressure pulse at 0 splits into two
// halves that travel at -+c, c = sqrt(K) = 2.
TEST(VelmorRuns, AcousticPulseSplitsIntoWavesAtTheSoundSpeed)
{
    auto e = [](double x) { return std::exp(-10 * x * x); };
    auto pressure = [&](double x, double t) { return 0.5 * (e(x - 2 * t) + e(x + 2 * t)); };
    const Problem p = acoustics_problem(4, pressure);
    TempDir dir;
    const RunResult r = run_problem(dir, p, ACOUSTICS_MODEL);
    ASSERT_EQ(r.status, 0) << r.console;
    const ResultFile res = read_result(dir.read("sound.res"));
    ASSERT_EQ(res.model.size(), 20u);
    for (int k = 1; k <= 10; ++k) {
        const double t = 0.06 * k;
        EXPECT_NEAR(res.model[2 * (k - 1)], pressure(-1, t), 0.02) << "t = " << t;
        EXPECT_NEAR(res.model[2 * k - 1], pressure(1, t), 0.02) << "t = " << t;
    }
    // The halves arrive at x = -+1 at t = 0.5 with half the amplitude.
    EXPECT_GT(res.model[2 * 8 - 1], 0.45);
}

// Without a sound speed (K = 0) the system p_t = 0, v_t + p_x = 0 is only
// weakly hyperbolic: its flux Jacobian is a Jordan block. The run stops
// with the eigensystem's stop text and says why in the history file.
TEST(VelmorRuns, AWeaklyHyperbolicSystemStopsWithTheEigensystemText)
{
    const Problem p = acoustics_problem(0, [](double, double) { return 0.5; });
    TempDir dir;
    const RunResult r = run_problem(dir, p, ACOUSTICS_MODEL);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, "\nStop VELMOR (error during eigensystem evaluation)\n");
    const std::string history = dir.read("sound.his");
    EXPECT_NE(history.find("  *** ERROR: Jacobian matrix without a full set of eigenvectors (RCOND="), std::string::npos)
        << history;
}

// A break at t = 0.5 ends one integration segment and starts the next from
// the initial-value functions, which then see the state just before the
// break: U0 = U + sin(pi x) adds a fresh profile to the decayed one, so
// u = exp(-D pi^2 t) sin(pi x) before the break and (exp(-D pi^2 / 2) + 1)
// exp(-D pi^2 (t - 1/2)) sin(pi x) from it on, a measurement at the break
// itself included. The break is read from the file, or is the last parameter.
// At the start there is no state before: every evaluation of the run (the
// result file holds the last of several) starts from sin(pi x), whether the
// function weighs U with T/TB or not.
TEST(VelmorRuns, ABreakTimeRestartsFromTheInitialValueFunctions)
{
    const double D = 0.1, TB = 0.5;
    const double times[] = {0.2, 0.4, 0.5, 0.6, 0.8, 1.0};
    auto exact = [&](double t) {
        return t < TB ? heat(D, 0.5, t) : (std::exp(-D * PI * PI * TB) + 1) * heat(D, 0.5, t - TB);
    };
    struct Case {
        const char* name;
        bool parameter; // the break time is the last parameter
        const char* u0;
    };
    const Case cases[] = {
        {"break time", false, "U*T/0.5 + SIN(3.14159265358979324*X)"},
        {"break parameter", true, "U*T/TB + SIN(3.14159265358979324*X)"},
        {"state before the break only", false, "U + SIN(3.14159265358979324*X)"},
        {"break parameter, state before the break only", true, "U + SIN(3.14159265358979324*X)"},
    };
    for (const Case& c : cases) {
        Problem p;
        p.stencil = "5";
        p.approx = "3";
        p.odee1 = "1.0E-9";
        p.odee2 = "1.0E-9";
        p.opt1 = "1";
        p.areas = {{"ROD", "1.", "21", {{"1", "1", "0"}}}};
        p.ipfit = {"11"};
        p.ntime = "6";
        p.rows.clear();
        for (double t : times) p.rows.push_back(number(t) + " " + number(exact(t)) + " 1.");
        p.params = {{"D", "0.", number(D), "1."}};
        std::string model = "*     VARIABLE\n      D, U, UX, UXX, X, T\n";
        if (c.parameter) {
            p.npar = "2";
            p.nbp = "1";
            p.params.push_back({"TB", "0.", number(TB), "1."});
            model = "*     VARIABLE\n      D, TB, U, UX, UXX, X, T\n";
        } else {
            p.breaks = {labelled("NBT", {"1"}, 5), number(TB)};
        }
        model += "*     FUNCTION UT\n      UT = D*UXX\n*     FUNCTION U0\n      U0 = " + std::string(c.u0) +
                 "\n*     FUNCTION BL\n      BL = 0\n*     FUNCTION BR\n      BR = 0\n"
                 "*     FUNCTION F1\n      F1 = U\n*     END\n";
        TempDir dir;
        const RunResult r = run_problem(dir, p, model);
        ASSERT_EQ(r.status, 0) << r.console;
        const ResultFile res = read_result(dir.read("heat.res"));
        ASSERT_EQ(res.model.size(), 6u);
        for (std::size_t k = 0; k < 6; ++k)
            EXPECT_NEAR(res.model[k], exact(times[k]), 2e-5 * exact(times[k])) << c.name << ", t = " << times[k];
    }
}

// A coupled ODE and a coupled algebraic equation at the middle of the rod,
// between its components in the state: v' = u(1/2, t) integrates the heat
// solution there, v = (1 - exp(-D pi^2 t)) / (D pi^2), and w = v holds from
// the start, although the initial-value function gives w = 1.
TEST(VelmorRuns, CoupledEquationsAtAGridPoint)
{
    const char* model = R"(*     VARIABLE
      D, U, UX, UXX, V, W, X, T
*     FUNCTION UT
      UT = D*UXX
*     FUNCTION U0
      U0 = SIN(3.14159265358979324*X)
*     FUNCTION VT
      VT = U
*     FUNCTION WT
      WT = W - V
*     FUNCTION V0
      V0 = 0
*     FUNCTION W0
      W0 = 1
*     FUNCTION BL
      BL = 0
*     FUNCTION BR
      BR = 0
*     FUNCTION F1
      F1 = V
*     FUNCTION F2
      F2 = W
*     END
)";
    const double D = 0.1;
    auto v = [&](double t) { return (1 - std::exp(-D * PI * PI * t)) / (D * PI * PI); };
    Problem p;
    p.nodec = "1";
    p.naec = "1";
    p.ipode = {"11"};
    p.ipae = {"11"};
    p.nmea = "2";
    p.ipfit = {"11", "11"};
    p.ntime = "10";
    p.stencil = "5";
    p.approx = "3";
    p.odee1 = "1.0E-9";
    p.odee2 = "1.0E-9";
    p.opt1 = "1";
    p.params = {{"D", "0.", number(D), "1."}};
    p.areas = {{"ROD", "1.", "21", {{"1", "1", "0"}}}};
    p.rows = rows(2, [&](int, double t) { return v(t); });
    p.tail[4] = labelled("CACC", {"1.0E-12"}, 10);
    TempDir dir;
    const RunResult r = run_problem(dir, p, model);
    ASSERT_EQ(r.status, 0) << r.console;
    const ResultFile res = read_result(dir.read("heat.res"));
    ASSERT_EQ(res.model.size(), 20u);
    for (int k = 1; k <= 10; ++k) {
        const double t = 0.1 * k;
        EXPECT_NEAR(res.model[2 * (k - 1)], v(t), 2e-5 * v(t)) << "t = " << t;
        EXPECT_NEAR(res.model[2 * k - 1], v(t), 2e-5 * v(t)) << "t = " << t;
    }
}

} // namespace
} // namespace tarvona::velmor::test
