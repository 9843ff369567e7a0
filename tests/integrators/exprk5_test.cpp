// EXPRK5 and CONEX5 against known solutions: exponentials, the Arenstorf
// orbit, exact quadrature of polynomials; stiffness detection, SOLOUT stops,
// the exact end point, non-finite right-hand sides, and every input fault.
#include "explicit_test_support.hpp"
#include "integrators/integrators.hpp"
#include "runtime/process.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace tarvona;
using tarvona::testing_support::console_output;
using tarvona::testing_support::MessageFile;

namespace {

// Callbacks are plain function pointers, so the test problems keep their
// parameters and counts here.
struct TestState {
    int fcn_calls = 0;
    int solout_calls = 0;
    double lambda = -1.0;
    double nan_from = std::numeric_limits<double>::infinity(); // f is NaN for x beyond this
    std::function<void(int, double, double, const double*, int, int&)> on_solout;
} g;

void reset_state()
{
    g = TestState{};
    reset_integrator_stores();
}

void f_linear(int n, double, const double* y, double* dy)
{
    ++g.fcn_calls;
    for (int i = 0; i < n; ++i) dy[i] = g.lambda * y[i];
}

void f_linear_with_nan(int n, double x, const double* y, double* dy)
{
    f_linear(n, x, y, dy);
    if (x > g.nan_from) dy[0] = std::numeric_limits<double>::quiet_NaN();
}

// Restricted three-body problem (Arenstorf): a periodic orbit of the Moon
// and Earth system with period T_ARENSTORF.
constexpr double MU = 0.012277471;
constexpr double T_ARENSTORF = 17.0652165601579625588917206249;
void f_arenstorf(int, double, const double* y, double* dy)
{
    ++g.fcn_calls;
    const double mu1 = 1.0 - MU;
    const double d1 = std::pow((y[0] + MU) * (y[0] + MU) + y[1] * y[1], 1.5);
    const double d2 = std::pow((y[0] - mu1) * (y[0] - mu1) + y[1] * y[1], 1.5);
    dy[0] = y[2];
    dy[1] = y[3];
    dy[2] = y[0] + 2.0 * y[3] - mu1 * (y[0] + MU) / d1 - MU * (y[0] - mu1) / d2;
    dy[3] = y[1] - 2.0 * y[2] - mu1 * y[1] / d1 - MU * y[1] / d2;
}

// y' = p'(x) for two quartics p; the method and its extension of order 4
// integrate them exactly.
double quartic1(double x) { return ((0.25 * x - 1.0) * x + 1.5) * x * x - 3.0 * x + 0.5; }
double quartic1_slope(double x) { return ((x - 3.0) * x + 3.0) * x - 3.0; }
double quartic2(double x) { return (((-2.0 * x + 1.0) * x + 0.5) * x + 4.0) * x - 1.0; }
double quartic2_slope(double x) { return ((-8.0 * x + 3.0) * x + 1.0) * x + 4.0; }
void f_quartics(int, double x, const double*, double* dy)
{
    ++g.fcn_calls;
    dy[0] = quartic1_slope(x);
    dy[1] = quartic2_slope(x);
}

// Stiff: y' = -1000 (y - cos x); an explicit method is held at the stability boundary.
void f_stiff(int, double x, const double* y, double* dy)
{
    ++g.fcn_calls;
    dy[0] = -1000.0 * (y[0] - std::cos(x));
}

// y' = 0 before x = 1, 1 after it: y(3) = 2.
void f_jump(int, double x, const double*, double* dy)
{
    ++g.fcn_calls;
    dy[0] = x < 1.0 ? 0.0 : 1.0;
}

void solout_hook(int nstep, double xprev, double x, const double* y, int n, int& istop)
{
    ++g.solout_calls;
    if (g.on_solout) g.on_solout(nstep, xprev, x, y, n, istop);
}

// One EXPRK5 call with cleared option slots and scalar tolerances.
struct Exprk5Call {
    int n;
    std::vector<double> work;
    std::vector<int> iwork;
    double rtol = 1e-8, atol = 1e-8;
    int iout = 1;
    int lwork, liwork = 10;
    int lrcont = DENSE_STORE_REALS, licont = DENSE_STORE_INTEGERS;
    int idid = 0;

    explicit Exprk5Call(int neq) : n(neq), work(8 * neq + 10, 0.0), iwork(10, 0), lwork(8 * neq + 10) {}

    int run(FCN f, double& x, double* y, double xend)
    {
        EXPRK5(n, f, x, y, xend, &rtol, &atol, 0, solout_hook, iout, work.data(), lwork, iwork.data(),
               liwork, lrcont, licont, idid);
        return idid;
    }
};

} // namespace

TEST(Exprk5, LinearProblemsMatchTheExponentialForwardAndBackward)
{
    struct Case {
        double lambda, x0, xend, tol;
    };
    const Case cases[] = {
        {-1.0, 0.0, 3.0, 1e-6}, {-1.0, 0.0, 3.0, 1e-10}, {2.0, 0.0, 2.0, 1e-8},
        {-1.0, 2.0, 0.0, 1e-8}, // backwards: the solution grows
        {0.5, 1.0, -1.0, 1e-10},
    };
    for (const Case& c : cases) {
        reset_state();
        g.lambda = c.lambda;
        const double dir = c.xend > c.x0 ? 1.0 : -1.0;
        bool steps_follow_direction = true;
        g.on_solout = [&](int nstep, double xprev, double x, const double*, int, int&) {
            if (nstep >= 2 && !((x - xprev) * dir > 0.0)) steps_follow_direction = false;
        };
        Exprk5Call call(2);
        call.rtol = call.atol = c.tol;
        double x = c.x0;
        double y[2] = {1.0, -2.0};
        ASSERT_EQ(call.run(f_linear, x, y, c.xend), IDID_DONE);
        EXPECT_EQ(x, c.xend);
        EXPECT_TRUE(steps_follow_direction);
        const double growth = std::exp(c.lambda * (c.xend - c.x0));
        const double err = std::max(std::abs(y[0] - growth), std::abs(y[1] + 2.0 * growth)) / (1.0 + growth);
        // The global error stays within a modest multiple of the tolerance.
        EXPECT_TRUE(err < 50.0 * c.tol) << "lambda " << c.lambda << " tol " << c.tol << " err " << err;
        EXPECT_EQ(EXPSTA.NACCEP + 1, g.solout_calls);
        EXPECT_GE(EXPSTA.NSTEPS, EXPSTA.NACCEP);
    }
}

TEST(Exprk5, ErrorFallsWithTheTolerance)
{
    // Tolerance proportionality: ten thousand times tighter tolerances give a
    // global error more than a hundred times smaller.
    double errs[2];
    const double tols[2] = {1e-5, 1e-9};
    for (int k = 0; k < 2; ++k) {
        reset_state();
        g.lambda = -1.0;
        Exprk5Call call(1);
        call.rtol = call.atol = tols[k];
        double x = 0.0, y = 1.0;
        ASSERT_EQ(call.run(f_linear, x, &y, 5.0), IDID_DONE);
        errs[k] = std::abs(y - std::exp(-5.0));
    }
    EXPECT_TRUE(errs[1] < errs[0] / 100.0) << errs[0] << " " << errs[1];
}

TEST(Exprk5, ArenstorfOrbitClosesAfterOnePeriod)
{
    reset_state();
    Exprk5Call call(4);
    call.rtol = call.atol = 1e-10;
    call.iout = 0;
    double x = 0.0;
    const double y0[4] = {0.994, 0.0, 0.0, -2.00158510637908252240537862224};
    double y[4] = {y0[0], y0[1], y0[2], y0[3]};
    ASSERT_EQ(call.run(f_arenstorf, x, y, T_ARENSTORF), IDID_DONE);
    EXPECT_EQ(x, T_ARENSTORF);
    // The orbit closes: the position to 1e-6; the velocity, which is large
    // near the Earth and amplifies the errors made there, to 1e-5.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(std::abs(y[i] - y0[i]) < 1e-6) << "position " << i << ": " << y[i];
    for (int i = 2; i < 4; ++i) EXPECT_TRUE(std::abs(y[i] - y0[i]) < 1e-5) << "velocity " << i << ": " << y[i];
    EXPECT_EQ(g.solout_calls, 0); // IOUT = 0: no step output
    // Six evaluations per step, one at the start and one for the initial step size.
    EXPECT_EQ(g.fcn_calls, 6 * EXPSTA.NSTEPS + 2);
}

TEST(Exprk5, DenseOutputReproducesQuarticsExactly)
{
    reset_state();
    Exprk5Call call(2);
    call.rtol = call.atol = 1e-6;
    call.iout = 2;
    call.iwork[4] = 2;      // NDENSE = N
    call.work[5] = 0.4;     // HLIMIT: several steps
    double worst = 0.0;
    int checked_steps = 0;
    g.on_solout = [&](int nstep, double xprev, double x, const double*, int, int&) {
        if (nstep < 2) return;
        ++checked_steps;
        for (double s : {0.0, 0.125, 0.5, 0.7, 1.0}) {
            const double t = xprev + s * (x - xprev);
            worst = std::max(worst, std::abs(CONEX5(1, t) - quartic1(t)));
            worst = std::max(worst, std::abs(CONEX5(2, t) - quartic2(t)));
        }
    };
    double x = -1.0;
    double y[2] = {quartic1(-1.0), quartic2(-1.0)};
    ASSERT_EQ(call.run(f_quartics, x, y, 2.0), IDID_DONE);
    EXPECT_GE(checked_steps, 7);
    EXPECT_TRUE(worst < 1e-12) << worst;
    EXPECT_EQ(EXPCON.ICONT[0], 2);
    EXPECT_EQ(EXPCON.ICONT[1], 1);
    EXPECT_EQ(EXPCON.ICONT[2], 2);
}

TEST(Exprk5, DenseOutputStartsAtTheOldAndEndsAtTheNewValue)
{
    reset_state();
    g.lambda = -0.7;
    Exprk5Call call(3);
    call.iout = 2;
    call.iwork[4] = 3;
    std::vector<double> previous = {1.0, 2.0, -3.0};
    bool exact_start = true;
    double worst_end = 0.0;
    g.on_solout = [&](int nstep, double xprev, double x, const double* y, int n, int&) {
        if (nstep >= 2) {
            for (int i = 1; i <= n; ++i) {
                if (CONEX5(i, xprev) != previous[i - 1]) exact_start = false;
                worst_end = std::max(worst_end, std::abs(CONEX5(i, x) - y[i - 1]) / std::abs(y[i - 1]));
            }
        }
        previous.assign(y, y + n);
    };
    double x = 0.0;
    double y[3] = {1.0, 2.0, -3.0};
    ASSERT_EQ(call.run(f_linear, x, y, 4.0), IDID_DONE);
    EXPECT_TRUE(exact_start);
    EXPECT_TRUE(worst_end < 4e-16) << worst_end;
}

TEST(Exprk5, PartialComponentListAndMissingComponent)
{
    reset_state();
    Exprk5Call call(2);
    call.iout = 2;
    call.iwork[4] = 1; // one dense component: the caller's list names component 2
    EXPCON.ICONT[1] = 2;
    double at_mid_2 = 0.0, at_mid_1 = -1.0;
    g.on_solout = [&](int nstep, double xprev, double x, const double*, int, int&) {
        if (nstep == 2) {
            at_mid_2 = CONEX5(2, 0.5 * (xprev + x)) - quartic2(0.5 * (xprev + x));
            at_mid_1 = CONEX5(1, 0.5 * (xprev + x));
        }
    };
    double x = 0.0;
    double y[2] = {quartic1(0.0), quartic2(0.0)};
    std::string console = console_output([&] { call.run(f_quartics, x, y, 1.0); });
    EXPECT_EQ(call.idid, IDID_DONE);
    EXPECT_TRUE(std::abs(at_mid_2) < 1e-13);
    EXPECT_EQ(at_mid_1, 0.0);
    EXPECT_EQ(console, "  NO DENSE OUTPUT AVAILABLE FOR COMP.           1\n");
}

TEST(Exprk5, StiffnessIsReportedOrEndsTheCall)
{
    // With messages the integration goes on after the message; without them
    // it ends with IDID -4 after 15 stiff steps in a row.
    reset_state();
    MessageFile messages;
    Exprk5Call call(1);
    call.rtol = call.atol = 1e-4; // loose enough that stability, not accuracy, limits the step
    call.iout = 0;
    call.iwork[2] = MessageFile::unit;
    double x = 0.0, y = 1.0;
    ASSERT_EQ(call.run(f_stiff, x, &y, 5.0), IDID_DONE);
    EXPECT_EQ(x, 5.0);
    std::vector<std::string> lines = messages.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("  THE PROBLEM SEEMS TO BECOME STIFF AT X =  ", 0), 0u) << lines[0];

    reset_state();
    Exprk5Call quiet(1);
    quiet.rtol = quiet.atol = 1e-4;
    quiet.iout = 0;
    quiet.iwork[2] = -1;
    x = 0.0, y = 1.0;
    std::string console = console_output([&] { quiet.run(f_stiff, x, &y, 5.0); });
    EXPECT_EQ(quiet.idid, IDID_STIFF);
    EXPECT_TRUE(console.empty());
    // The first test comes after STIFTV = 1000 accepted steps, the exit 14 steps later.
    EXPECT_EQ(EXPSTA.NACCEP, 1014);
    EXPECT_GT(x, 0.0);
    EXPECT_LT(x, 5.0);
    EXPECT_TRUE(std::abs(y - std::cos(x)) < 1e-3);
}

TEST(Exprk5, SoloutStopsTheIntegration)
{
    struct Case {
        int stop_at;        // NSTEP at which SOLOUT sets ISTOP = -1
        int accepted_steps; // steps done when the call returns
    };
    for (Case c : {Case{1, 0}, Case{3, 2}}) {
        reset_state();
        MessageFile messages;
        double x_at_stop = -1.0;
        g.on_solout = [&](int nstep, double, double x, const double*, int, int& istop) {
            if (nstep == c.stop_at) {
                istop = -1;
                x_at_stop = x;
            }
        };
        Exprk5Call call(1);
        call.iwork[2] = MessageFile::unit;
        double x = 0.0, y = 1.0;
        ASSERT_EQ(call.run(f_linear, x, &y, 10.0), IDID_STOPPED);
        EXPECT_EQ(x, x_at_stop);
        EXPECT_EQ(EXPSTA.NACCEP, c.accepted_steps);
        EXPECT_EQ(g.solout_calls, c.stop_at);
        std::vector<std::string> lines = messages.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(0, 21), " EXIT OF EXPRK5 AT X=");
        EXPECT_EQ(lines[0].size(), 21u + 18u);
        if (c.stop_at == 1) {
            EXPECT_EQ(lines[0], " EXIT OF EXPRK5 AT X=        0.0000E+00");
        }
    }
}

TEST(Exprk5, LastStepEndsExactlyAtXfinal)
{
    // x + (XFINAL - x) need not round to XFINAL (-0.1 + 0.4 gives
    // 0.30000000000000004); an output time at XFINAL must still be reached.
    struct Case {
        double x0, xend, hstart, lambda;
    };
    const Case cases[] = {{-0.1, 0.3, 10.0, 0.0}, {-0.7, 2.9, 10.0, 0.0}, {0.1, 0.7, 0.0, -0.3},
                          {1.0 / 3.0, 2.9, 0.0, -0.3}, {0.7, 0.1, 0.0, -0.3}, {1e3, 1e3 + 0.1, 0.0, -0.3}};
    for (const Case& c : cases) {
        reset_state();
        g.lambda = c.lambda;
        double last_x = std::numeric_limits<double>::quiet_NaN();
        g.on_solout = [&](int, double, double x, const double*, int, int&) { last_x = x; };
        Exprk5Call call(1);
        call.rtol = call.atol = 1e-12;
        call.work[6] = c.hstart;
        double x = c.x0, y = 1.0;
        ASSERT_EQ(call.run(f_linear, x, &y, c.xend), IDID_DONE);
        EXPECT_EQ(x, c.xend);
        EXPECT_EQ(last_x, c.xend);
    }
}

TEST(Exprk5, EmptyIntervalTakesNoStep)
{
    reset_state();
    Exprk5Call call(1);
    double x = 2.0, y = 1.0;
    ASSERT_EQ(call.run(f_linear, x, &y, 2.0), IDID_DONE);
    EXPECT_EQ(x, 2.0);
    EXPECT_EQ(y, 1.0);
    EXPECT_EQ(g.fcn_calls, 0);
    EXPECT_EQ(g.solout_calls, 1);
    EXPECT_EQ(EXPSTA.NSTEPS, 0);
}

TEST(Exprk5, NonFiniteRightHandSideIsAFailure)
{
    struct Case {
        double nan_from;
        double end;
    };
    for (Case c : {Case{0.5, 1.0}, Case{-1.0, 1.0}}) {
        reset_state();
        g.nan_from = c.nan_from;
        MessageFile messages;
        Exprk5Call call(1);
        call.iwork[2] = MessageFile::unit;
        double x = 0.0, y = 1.0;
        const int idid = call.run(f_linear_with_nan, x, &y, c.end);
        EXPECT_EQ(idid, IDID_STEP_TOO_SMALL);
        EXPECT_TRUE(std::isfinite(y));
        EXPECT_LE(x, std::max(c.nan_from, 0.0));
        std::vector<std::string> lines = messages.lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1].rfind("  STEP SIZE T0O SMALL, H=", 0), 0u) << lines[1];
    }
}

TEST(Exprk5, ZeroTolerancesFailCleanlyUnderTraps)
{
    // With both tolerances zero no error can be met: the call must end with
    // "step size too small", not in a division by zero that the programs'
    // floating-point traps turn into a crash. A relative tolerance alone is
    // fine while the solution stays away from zero.
    auto run_trapped = [] {
        enable_fp_traps();
        reset_state();
        Exprk5Call call(1);
        call.rtol = call.atol = 0.0;
        call.iwork[2] = -1;
        double x = 0.0, y = 1.0;
        const int idid = call.run(f_linear, x, &y, 1.0);
        std::exit(idid == IDID_STEP_TOO_SMALL ? 0 : 2);
    };
    EXPECT_EXIT(run_trapped(), ::testing::ExitedWithCode(0), "");
    reset_state();
    Exprk5Call call(1);
    call.atol = 0.0;
    double x = 0.0, y = 1.0;
    ASSERT_EQ(call.run(f_linear, x, &y, 1.0), IDID_DONE);
    EXPECT_NEAR(y, std::exp(-1.0), 1e-7);
}

TEST(Exprk5, StartStepAgainstTheDirectionIsTurnedAround)
{
    reset_state();
    Exprk5Call call(1);
    call.work[6] = -0.1; // HSTART pointing away from XFINAL
    double x = 0.0, y = 1.0;
    ASSERT_EQ(call.run(f_linear, x, &y, 1.0), IDID_DONE);
    EXPECT_EQ(x, 1.0);
    EXPECT_TRUE(std::abs(y - std::exp(-1.0)) < 1e-6);
    EXPECT_GT(call.work[6], 0.0); // the last step-size proposal
}

TEST(Exprk5, ClearedOptionsGiveTheDefaults)
{
    // Slots 1..20 cleared, nothing set: the defaults, no message.
    reset_state();
    std::vector<double> work(40, 7.0);
    std::vector<int> iwork(25, 7);
    clear_integrator_options(iwork.data(), 25, work.data(), 40);
    MessageFile messages;
    iwork[2] = MessageFile::unit;
    double rtol = 1e-7, atol = 1e-7, x = 0.0, y[2] = {1.0, 1.0};
    int idid = 0;
    EXPRK5(2, f_linear, x, y, 1.0, &rtol, &atol, 0, solout_hook, 1, work.data(), 40, iwork.data(), 25,
           DENSE_STORE_REALS, DENSE_STORE_INTEGERS, idid);
    EXPECT_EQ(idid, IDID_DONE);
    EXPECT_TRUE(messages.lines().empty());
    // Only the option slots were cleared: past the work space the array is as it was.
    EXPECT_EQ(work[39], 7.0);
    EXPECT_EQ(iwork[24], 7);
}

TEST(Exprk5, DenseRequestWithoutIout2WarnsAndLeavesTheStore)
{
    reset_state();
    MessageFile messages;
    Exprk5Call call(2);
    call.iout = 1;
    call.iwork[2] = MessageFile::unit;
    call.iwork[4] = 2;
    for (int k = 2; k < 12; ++k) EXPCON.RCONT[k] = 42.0;
    double x = 0.0, y[2] = {1.0, 1.0};
    ASSERT_EQ(call.run(f_linear, x, y, 1.0), IDID_DONE);
    std::vector<std::string> lines = messages.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "  WARNING: PUT IOUT=2 FOR DENSE OUTPUT ");
    EXPECT_EQ(EXPCON.ICONT[0], 2);
    EXPECT_EQ(EXPCON.ICONT[2], 2);
    for (int k = 2; k < 12; ++k) EXPECT_EQ(EXPCON.RCONT[k], 42.0);
}

TEST(Exprk5, InputFaultsAreRefusedBeforeAnyCallback)
{
    struct Case {
        const char* name;
        std::function<void(Exprk5Call&)> set;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"NMAX negative", [](Exprk5Call& c) { c.iwork[0] = -5; }, {"  WRONG INPUT IWORK(1)=          -5"}},
        {"ICOEF 4", [](Exprk5Call& c) { c.iwork[1] = 4; }, {"  CURIOUS INPUT IWORK(2)=           4"}},
        {"ICOEF 2 has no coefficients", [](Exprk5Call& c) { c.iwork[1] = 2; }, {"  CURIOUS INPUT IWORK(2)=           2"}},
        {"NDENSE above N", [](Exprk5Call& c) { c.iwork[4] = 3; }, {"  CURIOUS INPUT IWORK(5)=           3"}},
        {"NDENSE negative", [](Exprk5Call& c) { c.iwork[4] = -1; }, {"  CURIOUS INPUT IWORK(5)=          -1"}},
        {"LRCONT short", [](Exprk5Call& c) { c.iwork[4] = 2, c.iout = 2, c.lrcont = 11; },
         {"  INSUFFICIENT STORAGE FOR RCONT, MIN. LRCONT=          12"}},
        {"LICONT short", [](Exprk5Call& c) { c.iwork[4] = 2, c.iout = 2, c.licont = 2; },
         {"  INSUFFICIENT STORAGE FOR ICONT, MIN. LICONT=           3"}},
        {"caller's component list outside 1..N",
         [](Exprk5Call& c) { c.iwork[4] = 1, c.iout = 2, EXPCON.ICONT[1] = 5; },
         {"  WRONG INPUT ICONT(J+1) FOR J=           1 :           5"}},
        {"UROUND", [](Exprk5Call& c) { c.work[0] = 2.0; },
         {"  WHICH MACHINE DO YOU HAVE? YOUR UROUND WAS:   2.0000000000000000     "}},
        {"SFAC", [](Exprk5Call& c) { c.work[1] = 1.5; },
         {"  CURIOUS INPUT FOR SAFETY FACTOR WORK(2)=   1.5000000000000000     "}},
        {"BETA", [](Exprk5Call& c) { c.work[4] = 0.25; },
         {"  CURIOUS INPUT FOR BETA: WORK(5)=  0.25000000000000000     "}},
        {"LWORK", [](Exprk5Call& c) { c.lwork = 25; }, {"  INSUFFICIENT STORAGE FOR WORK, MIN. LWORK=          26"}},
        {"LIWORK", [](Exprk5Call& c) { c.liwork = 9; }, {"  INSUFFICIENT STORAGE FOR IWORK, MIN. LIWORK=          10"}},
        {"N zero", [](Exprk5Call& c) { c.n = 0; }, {"  WRONG INPUT N=           0"}},
        {"every fault is reported, in order",
         [](Exprk5Call& c) { c.iwork[0] = -1, c.iwork[1] = 9, c.work[0] = 2.0, c.liwork = 9; },
         {"  WRONG INPUT IWORK(1)=          -1", "  CURIOUS INPUT IWORK(2)=           9",
          "  WHICH MACHINE DO YOU HAVE? YOUR UROUND WAS:   2.0000000000000000     ",
          "  INSUFFICIENT STORAGE FOR IWORK, MIN. LIWORK=          10"}},
    };
    for (const Case& c : cases) {
        reset_state();
        MessageFile messages;
        Exprk5Call call(2);
        call.iwork[2] = MessageFile::unit;
        c.set(call);
        double x = 0.0, y[2] = {1.0, 1.0};
        EXPECT_EQ(call.run(f_linear, x, y, 1.0), IDID_INVALID) << c.name;
        EXPECT_EQ(g.fcn_calls, 0) << c.name;
        EXPECT_EQ(g.solout_calls, 0) << c.name;
        EXPECT_EQ(x, 0.0) << c.name;
        EXPECT_EQ(messages.lines(), c.messages) << c.name;
    }
}

TEST(Exprk5, NegativeMessageUnitSilencesTheFaults)
{
    reset_state();
    Exprk5Call call(1);
    call.iwork[2] = -1;
    call.iwork[1] = 4;
    double x = 0.0, y = 1.0;
    std::string console = console_output([&] { call.run(f_linear, x, &y, 1.0); });
    EXPECT_EQ(call.idid, IDID_INVALID);
    EXPECT_TRUE(console.empty());
}

TEST(Exprk5, PerComponentTolerancesAreEachApplied)
{
    // The tight second tolerance must govern the steps; were element 1 used
    // for both, component 2 would be a thousand times less accurate.
    reset_state();
    Exprk5Call call(2);
    const double rtol[2] = {1e-3, 1e-10}, atol[2] = {1e-3, 1e-10};
    double x = 0.0, y[2] = {1.0, 1.0};
    EXPRK5(2, f_linear, x, y, 3.0, rtol, atol, 1, solout_hook, 0, call.work.data(), call.lwork, call.iwork.data(),
           call.liwork, call.lrcont, call.licont, call.idid);
    ASSERT_EQ(call.idid, IDID_DONE);
    EXPECT_TRUE(std::abs(y[1] - std::exp(-3.0)) < 1e-8) << y[1] - std::exp(-3.0);
}

TEST(Exprk5, StepLimitEndsTheCall)
{
    reset_state();
    MessageFile messages;
    Exprk5Call call(4);
    call.iout = 0;
    call.iwork[0] = 5; // NMAX
    call.iwork[2] = MessageFile::unit;
    double x = 0.0;
    double y[4] = {0.994, 0.0, 0.0, -2.00158510637908252240537862224};
    EXPECT_EQ(call.run(f_arenstorf, x, y, T_ARENSTORF), IDID_TOO_MANY_STEPS);
    EXPECT_EQ(EXPSTA.NSTEPS, 6);
    std::vector<std::string> lines = messages.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 21), " EXIT OF EXPRK5 AT X=");
    EXPECT_EQ(lines[1], "  MORE THAN NMAX =           5 STEPS ARE NEEDED");
}

TEST(Exprk5, NoStepGrowthRightAfterARejection)
{
    // Steps across a jump of the right-hand side are rejected until one is
    // short enough; the step accepted after such rejections must not be
    // followed by a longer one, however small its error (the last step may
    // be stretched by at most 1%).
    for (double tol : {1e-4, 1e-6, 1e-8}) {
        reset_state();
        std::vector<double> lengths;
        std::vector<bool> after_rejection;
        int rejected_so_far = 0;
        g.on_solout = [&](int nstep, double xprev, double x, const double*, int, int&) {
            if (nstep < 2) return;
            const int rejected = EXPSTA.NSTEPS - EXPSTA.NACCEP;
            lengths.push_back(x - xprev);
            after_rejection.push_back(rejected > rejected_so_far);
            rejected_so_far = rejected;
        };
        Exprk5Call call(1);
        call.rtol = call.atol = tol;
        double x = 0.0, y = 0.0;
        ASSERT_EQ(call.run(f_jump, x, &y, 3.0), IDID_DONE);
        EXPECT_TRUE(std::abs(y - 2.0) < 100 * tol) << y;
        int checked = 0;
        for (std::size_t k = 0; k + 1 < lengths.size(); ++k) {
            if (!after_rejection[k]) continue;
            ++checked;
            const double allowed = k + 2 == lengths.size() ? 1.01 : 1.0;
            EXPECT_LE(lengths[k + 1], allowed * lengths[k]) << "tol " << tol << " step " << k + 1;
        }
        EXPECT_GE(checked, 1);
    }
}
