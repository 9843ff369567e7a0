// TVDRK and CONTVD: the third-order step against its Taylor polynomial, the
// order of convergence, the fixed step pattern with its exact last step, the
// Hermite dense output, SOLOUT stops, the guards, and every input fault.
#include "explicit_test_support.hpp"
#include "integrators/integrators.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace tarvona;
using tarvona::testing_support::MessageFile;

namespace {

// Global state shared by the callbacks. step_lengths collects x - xprev from each SOLOUT call
// after the first. nan_from starts at infinity, so f_growth stays finite unless a test lowers it.
struct TestState {
    int fcn_calls = 0;
    int solout_calls = 0;
    double nan_from = std::numeric_limits<double>::infinity();
    std::vector<double> step_lengths;
    std::function<void(int, double, double, const double*, int, int&)> on_solout;
} g;

void reset_state()
{
    // Both the test state and the integrator stores are cleared, so counts, hooks and dense-output
    // settings from an earlier case cannot carry over.
    g = TestState{};
    reset_integrator_stores();
}

void f_growth(int n, double x, const double* y, double* dy)
{
    ++g.fcn_calls;
    for (int i = 0; i < n; ++i) dy[i] = y[i];
    // Past nan_from, the first component's derivative becomes +infinity, which drives the
    // non-finite failure test.
    if (x > g.nan_from) dy[0] = std::numeric_limits<double>::infinity();
}

// y' = y cos x, y = exp(sin x).
void f_periodic(int, double x, const double* y, double* dy)
{
    ++g.fcn_calls;
    dy[0] = y[0] * std::cos(x);
}

void f_one(int, double, const double*, double* dy)
{
    ++g.fcn_calls;
    dy[0] = 1.0;
}

// y' = p'(x) with p a cubic: Simpson's weights make the step exact, and the
// cubic Hermite interpolant reproduces p.
double cubic(double x) { return ((x - 1.0) * x + 1.0) * x + 2.0; }
// p(x) = x^3 - x^2 + x + 2, so p'(x) = 3x^2 - 2x + 1, written here in Horner form.
void f_cubic(int, double x, const double*, double* dy)
{
    ++g.fcn_calls;
    dy[0] = (3.0 * x - 2.0) * x + 1.0;
}

void solout_hook(int nstep, double xprev, double x, const double* y, int n, int& istop)
{
    ++g.solout_calls;
    // The call with nstep 1 comes before any step. Each later call closes one step, so x - xprev
    // is that step's length.
    if (nstep >= 2) g.step_lengths.push_back(x - xprev);
    if (g.on_solout) g.on_solout(nstep, xprev, x, y, n, istop);
}

struct TvdrkCall {
    int n;
    std::vector<double> work;
    std::vector<int> iwork;
    int iout = 1;
    int lwork, liwork = 10;
    int lrcont = DENSE_STORE_REALS, licont = DENSE_STORE_INTEGERS;
    int idid = 0;

    // 4n + 10 reals and 10 integers are the least storage the routine accepts, as the LWORK and
    // LIWORK fault cases show for n = 2 (18 and 10).
    explicit TvdrkCall(int neq) : n(neq), work(4 * neq + 10, 0.0), iwork(10, 0), lwork(4 * neq + 10) {}

    int run(FCN f, double& x, double* y, double xend, double& h)
    {
        // Every run goes through solout_hook, and x, y and h are updated in place.
        TVDRK(n, f, x, y, xend, 0.9, h, solout_hook, iout, work.data(), lwork, iwork.data(), liwork, lrcont,
              licont, idid);
        return idid;
    }
};

} // namespace

TEST(Tvdrk, OneStepOnExponentialIsTheCubicTaylorPolynomial)
{
    for (double h : {0.1, 0.5, -0.2}) {
        reset_state();
        TvdrkCall call(1);
        double x = 0.0, y = 1.0, H = 0.0;
        ASSERT_EQ(call.run(f_growth, x, &y, h, H), IDID_DONE);
        // With H = 0 the step becomes xend - x, so one step covers the whole interval. This
        // includes the negative h = -0.2, which integrates backwards.
        EXPECT_EQ(H, h); // H = 0 became the whole interval
        EXPECT_EQ(x, h);
        EXPECT_EQ(g.step_lengths.size(), 1u);
        const double taylor = 1.0 + h + h * h / 2.0 + h * h * h / 6.0;
        // For y' = y the three-stage step reproduces the Taylor polynomial to third order. For h =
        // 0.5 that is 1 + 0.5 + 0.125 + 0.0208333.
        EXPECT_TRUE(std::abs(y - taylor) <= 2e-16 * taylor) << h << ": " << y - taylor;
        EXPECT_EQ(g.fcn_calls, 4); // one at the start, three per step
    }
}

TEST(Tvdrk, ErrorFallsByEightWhenTheStepIsHalved)
{
    double errs[3];
    const double steps[3] = {0.1, 0.05, 0.025};
    for (int k = 0; k < 3; ++k) {
        reset_state();
        TvdrkCall call(1);
        // iout = 0 means SOLOUT is never called, which the check below confirms.
        call.iout = 0;
        double x = 0.0, y = 1.0, H = steps[k];
        ASSERT_EQ(call.run(f_periodic, x, &y, 2.0, H), IDID_DONE);
        errs[k] = std::abs(y - std::exp(std::sin(2.0)));
        EXPECT_EQ(g.solout_calls, 0);
    }
    for (int k = 0; k < 2; ++k) {
        const double ratio = errs[k] / errs[k + 1];
        // A third-order error shrinks by 2^3 = 8 when the step is halved. The window 7 to 9 allows
        // for higher-order terms.
        EXPECT_TRUE(ratio > 7.0 && ratio < 9.0) << "ratio " << ratio;
    }
}

TEST(Tvdrk, FixedStepsWithAnExactLastStep)
{
    struct Case {
        double x0, xend, H;
        std::vector<double> steps;
    };
    // A step is cut to land on xend once x + 1.01 H passes it. For H = 0.3: 0.6 + 0.303 < 1 gives
    // a full step, and 0.9 + 0.303 > 1 gives a last step of 0.1. For H = 0.499: 0.499 + 0.50399 >
    // 1, so the second step is 0.501.
    const std::vector<Case> cases = {
        {0.0, 1.0, 0.3, {0.3, 0.3, 0.3, 0.1}},
        {0.0, 1.0, 0.499, {0.499, 0.501}}, // 0.499 + 1.01 * 0.499 > 1: the second step is stretched
        {0.0, 1.0, 0.25, {0.25, 0.25, 0.25, 0.25}},
        {0.0, 1.0, -0.3, {0.3, 0.3, 0.3, 0.1}}, // the sign of H is ignored
        {1.0, 0.0, 0.3, {-0.3, -0.3, -0.3, -0.1}},
        {-0.1, 0.3, 1.0, {0.4}}, // -0.1 + 0.4 rounds to 0.30000000000000004
    };
    for (const Case& c : cases) {
        reset_state();
        TvdrkCall call(1);
        double x = c.x0, y = 0.0, H = c.H;
        ASSERT_EQ(call.run(f_one, x, &y, c.xend, H), IDID_DONE);
        EXPECT_EQ(x, c.xend);
        EXPECT_EQ(H, c.H); // a nonzero H is left as given
        ASSERT_EQ(g.step_lengths.size(), c.steps.size()) << "H " << c.H;
        for (std::size_t k = 0; k < c.steps.size(); ++k)
            EXPECT_NEAR(g.step_lengths[k], c.steps[k], 1e-15) << "H " << c.H << " step " << k;
        EXPECT_NEAR(y, c.xend - c.x0, 1e-15);
        // One evaluation at the start and three per step: four steps give 13 calls.
        EXPECT_EQ(g.fcn_calls, 1 + 3 * static_cast<int>(c.steps.size()));
    }
}

TEST(Tvdrk, HermiteDenseOutputReproducesACubic)
{
    reset_state();
    TvdrkCall call(1);
    call.iout = 2;
    // iwork[4] is IWORK(5), the dense-output component count, here 1. iout = 2 switches on dense
    // output.
    call.iwork[4] = 1;
    double worst = 0.0;
    bool exact_ends = true;
    double previous = cubic(-1.0);
    g.on_solout = [&](int nstep, double xprev, double x, const double* y, int, int&) {
        if (nstep < 2) return;
        // Dense values at the step ends must match the stored solution exactly, while interior
        // points must match the cubic within 1e-14.
        if (CONTVD(1, xprev) != previous || CONTVD(1, x) != y[0]) exact_ends = false;
        for (double s : {0.1, 0.5, 0.8}) {
            const double t = xprev + s * (x - xprev);
            worst = std::max(worst, std::abs(CONTVD(1, t) - cubic(t)));
        }
        previous = y[0];
    };
    double x = -1.0, y = cubic(-1.0), H = 0.35;
    ASSERT_EQ(call.run(f_cubic, x, &y, 2.0, H), IDID_DONE);
    EXPECT_TRUE(exact_ends);
    EXPECT_TRUE(worst < 1e-14) << worst;
    EXPECT_TRUE(std::abs(y - cubic(2.0)) < 1e-14);
}

TEST(Tvdrk, HermiteDenseOutputHasTheStoredSlopesAtBothEnds)
{
    reset_state();
    TvdrkCall call(2);
    call.iout = 2;
    call.iwork[4] = 1;
    // ICONT[0] is not set here, only the one-entry list that selects component 2 of the two.
    TVDCON.ICONT[1] = 2; // the caller's list: component 2 only
    double slope_error = 0.0;
    g.on_solout = [&](int nstep, double xprev, double x, const double* y, int, int&) {
        if (nstep < 2) return;
        const double h = x - xprev, d = 1e-6 * h;
        // Centred differences of the cubic are exact up to its third derivative term.
        const double start = (CONTVD(2, xprev + d) - CONTVD(2, xprev - d)) / (2 * d);
        const double end = (CONTVD(2, x + d) - CONTVD(2, x - d)) / (2 * d);
        // For y' = y, the value at the start equals the slope there, so it serves as the expected
        // start derivative.
        const double y_start = TVDCON.RCONT[2]; // value of component 2 at the step start
        slope_error = std::max(slope_error, std::abs(start - y_start) / std::abs(y_start));
        slope_error = std::max(slope_error, std::abs(end - y[1]) / std::abs(y[1]));
    };
    double x = 0.0, y[2] = {1.0, 3.0}, H = 0.2;
    ASSERT_EQ(call.run(f_growth, x, y, 1.0, H), IDID_DONE);
    EXPECT_TRUE(slope_error < 1e-8) << slope_error;
}

TEST(Tvdrk, SoloutStopsTheIntegration)
{
    for (int stop_at : {1, 3}) {
        reset_state();
        MessageFile messages;
        g.on_solout = [&](int nstep, double, double, const double*, int, int& istop) {
            // Stopping at nstep 1 happens before any step, leaving x = 0. Stopping at nstep 3
            // happens after two steps of 0.25, leaving x = 0.5.
            if (nstep == stop_at) istop = -1;
        };
        TvdrkCall call(1);
        // iwork[2] is IWORK(3), the unit that receives messages, here the capturing file.
        call.iwork[2] = MessageFile::unit;
        double x = 0.0, y = 1.0, H = 0.25;
        ASSERT_EQ(call.run(f_growth, x, &y, 1.0, H), IDID_STOPPED);
        EXPECT_EQ(x, 0.25 * (stop_at - 1));
        EXPECT_EQ(g.solout_calls, stop_at);
        const std::vector<std::string> expected = {stop_at == 1 ? " EXIT OF TVDRK3 AT T=        0.0000E+00"
                                                                 : " EXIT OF TVDRK3 AT T=        0.5000E+00"};
        EXPECT_EQ(messages.lines(), expected);
    }
}

TEST(Tvdrk, EmptyIntervalEndsAtOnce)
{
    reset_state();
    TvdrkCall call(1);
    // x already equals xend: no FCN call, a single SOLOUT call, and H keeps its 0.
    double x = 1.5, y = 1.0, H = 0.0;
    ASSERT_EQ(call.run(f_growth, x, &y, 1.5, H), IDID_DONE);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(y, 1.0);
    EXPECT_EQ(H, 0.0);
    EXPECT_EQ(g.fcn_calls, 0);
    EXPECT_EQ(g.solout_calls, 1);
}

TEST(Tvdrk, StepThatNoLongerAdvancesXIsAFailure)
{
    // At 1e10 the spacing between doubles is about 1.9e-6, so x + 1e-10 == x. A NaN step does not
    // advance x either.
    for (double H : {1e-10, std::numeric_limits<double>::quiet_NaN()}) {
        reset_state();
        MessageFile messages;
        TvdrkCall call(1);
        call.iwork[2] = MessageFile::unit;
        double x = 1e10, y = 1.0;
        EXPECT_EQ(call.run(f_one, x, &y, 2e10, H), IDID_STEP_TOO_SMALL);
        EXPECT_EQ(x, 1e10);
        std::vector<std::string> lines = messages.lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], " EXIT OF TVDRK3 AT T=        0.1000E+11");
        // rfind with position 0 checks only the prefix, because the printed H value follows it.
        EXPECT_EQ(lines[1].rfind("  STEP SIZE T0O SMALL, H=", 0), 0u) << lines[1];
    }
}

TEST(Tvdrk, MoreThanNmaxStepsEndWithTheirCode)
{
    // A step of 1E-320 on [0, 1] moves X but would need 1E320 steps: the
    // call ends at once, before any step. With NMAX = 5 and steps of 0.2:
    // [0, 1.001] takes five (the last stretched), [0, 1.15] would take six
    // and stops after five, [0, 1.25] needs more than six and ends at once.
    struct Case {
        int nmax;
        double H, xend;
        int idid;
        int steps;
        const char* exit_line;
        const char* nmax_line = "  MORE THAN NMAX =           5 STEPS ARE NEEDED";
    };
    // NMAX = 0 reports a limit of 10000000 steps, as the first case's message shows.
    for (const Case& c : {Case{0, 1e-320, 1.0, IDID_TOO_MANY_STEPS, 0, " EXIT OF TVDRK3 AT T=        0.0000E+00",
                               "  MORE THAN NMAX =    10000000 STEPS ARE NEEDED"},
                          Case{5, 0.2, 1.001, IDID_DONE, 5, nullptr},
                          Case{5, 0.2, 1.15, IDID_TOO_MANY_STEPS, 5, " EXIT OF TVDRK3 AT T=        0.1000E+01"},
                          Case{5, 0.2, 1.25, IDID_TOO_MANY_STEPS, 0, " EXIT OF TVDRK3 AT T=        0.0000E+00"}}) {
        SCOPED_TRACE(testing::Message() << "NMAX " << c.nmax << " H " << c.H << " XFINAL " << c.xend);
        reset_state();
        MessageFile messages;
        TvdrkCall call(1);
        // iwork[0] is IWORK(1), NMAX.
        call.iwork[0] = c.nmax;
        call.iwork[2] = MessageFile::unit;
        double x = 0.0, y = 0.0, H = c.H;
        EXPECT_EQ(call.run(f_one, x, &y, c.xend, H), c.idid);
        EXPECT_EQ(static_cast<int>(g.step_lengths.size()), c.steps);
        // Since y' = 1 and y starts at 0, y equals the point reached, even when the run ends
        // early.
        EXPECT_NEAR(y, x, 1e-12); // y' = 1 from 0: the point reached
        std::vector<std::string> lines = messages.lines();
        if (c.exit_line) {
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[0], c.exit_line);
            EXPECT_EQ(lines[1], c.nmax_line);
        } else {
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(x, c.xend);
        }
    }
}

TEST(Tvdrk, NonFiniteSolutionIsAFailure)
{
    reset_state();
    g.nan_from = 0.45;
    MessageFile messages;
    TvdrkCall call(1);
    call.iwork[2] = MessageFile::unit;
    double x = 0.0, y = 1.0, H = 0.1;
    // The step from 0.4 to 0.5 evaluates f at x = 0.5 > 0.45 and gets infinity. The run ends at
    // the last finite point.
    EXPECT_EQ(call.run(f_growth, x, &y, 1.0, H), IDID_NOT_FINITE);
    EXPECT_NEAR(x, 0.4, 1e-15); // the last finite point
    EXPECT_TRUE(std::isfinite(y));
    std::vector<std::string> lines = messages.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("  THE SOLUTION IS NOT FINITE AFTER A STEP OF H=", 0), 0u) << lines[1];
}

TEST(Tvdrk, InputFaultsAreRefusedBeforeAnyCallback)
{
    struct Case {
        const char* name;
        std::function<void(TvdrkCall&)> set;
        std::vector<std::string> messages;
    };
    // Minimum sizes quoted for n = 2: LWORK 18 and LIWORK 10. With two dense components, LRCONT 12
    // and LICONT 3. The last case shows that every fault is reported, in the order IWORK(2),
    // IWORK(5), then storage.
    const std::vector<Case> cases = {
        {"IMETH 4", [](TvdrkCall& c) { c.iwork[1] = 4; }, {"  CURIOUS INPUT IWORK(2)=           4"}},
        {"IMETH 1 has no scheme", [](TvdrkCall& c) { c.iwork[1] = 1; }, {"  CURIOUS INPUT IWORK(2)=           1"}},
        {"NDENSE above N", [](TvdrkCall& c) { c.iwork[4] = 3; }, {"  CURIOUS INPUT IWORK(5)=           3"}},
        {"LRCONT short", [](TvdrkCall& c) { c.iwork[4] = 2, c.iout = 2, c.lrcont = 11; },
         {"  INSUFFICIENT STORAGE FOR RCONT, MIN. LRCONT=          12"}},
        {"LICONT short", [](TvdrkCall& c) { c.iwork[4] = 2, c.iout = 2, c.licont = 2; },
         {"  INSUFFICIENT STORAGE FOR ICONT, MIN. LICONT=           3"}},
        {"caller's list outside 1..N", [](TvdrkCall& c) { c.iwork[4] = 1, c.iout = 2, TVDCON.ICONT[1] = 0; },
         {"  WRONG INPUT ICONT(J+1) FOR J=           1 :           0"}},
        {"caller's list longer than the store allows",
         [](TvdrkCall& c) { c.iout = 2, c.licont = 3, TVDCON.ICONT[0] = 5; }, {"  WRONG INPUT ICONT(1)=           5"}},
        {"LWORK", [](TvdrkCall& c) { c.lwork = 17; }, {"  INSUFFICIENT STORAGE FOR WORK, MIN. LWORK=          18"}},
        {"LIWORK", [](TvdrkCall& c) { c.liwork = 4; }, {"  INSUFFICIENT STORAGE FOR IWORK, MIN. LIWORK=          10"}},
        {"N negative", [](TvdrkCall& c) { c.n = -1; }, {"  WRONG INPUT N=          -1"}},
        {"NMAX negative", [](TvdrkCall& c) { c.iwork[0] = -3; }, {"  WRONG INPUT IWORK(1)=          -3"}},
        {"dense request without IOUT = 2 is only a warning, beside a fault",
         [](TvdrkCall& c) { c.iwork[4] = 2, c.liwork = 9; },
         {"  WARNING: PUT IOUT=2 FOR DENSE OUTPUT ", "  INSUFFICIENT STORAGE FOR IWORK, MIN. LIWORK=          10"}},
        {"every fault, in order", [](TvdrkCall& c) { c.iwork[1] = 7, c.iwork[4] = -2, c.lwork = 10; },
         {"  CURIOUS INPUT IWORK(2)=           7", "  CURIOUS INPUT IWORK(5)=          -2",
          "  INSUFFICIENT STORAGE FOR WORK, MIN. LWORK=          18"}},
    };
    for (const Case& c : cases) {
        reset_state();
        MessageFile messages;
        // n = 2 gives the minimum sizes quoted in the messages and allows up to two dense
        // components.
        TvdrkCall call(2);
        call.iwork[2] = MessageFile::unit;
        c.set(call);
        double x = 0.0, y[2] = {1.0, 1.0}, H = 0.1;
        EXPECT_EQ(call.run(f_growth, x, y, 1.0, H), IDID_INVALID) << c.name;
        EXPECT_EQ(g.fcn_calls, 0) << c.name;
        EXPECT_EQ(g.solout_calls, 0) << c.name;
        // A refused call leaves x unchanged, and no callback has run.
        EXPECT_EQ(x, 0.0) << c.name;
        EXPECT_EQ(messages.lines(), c.messages) << c.name;
    }
}
