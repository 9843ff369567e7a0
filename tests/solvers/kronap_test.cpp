// KRONAP by reverse communication on classic test problems, its argument
// tests, limits, cache and output.
#include "nlp_problems.hpp"

#include "solvers/sqp.hpp"

#include <gtest/gtest.h>

using namespace tarvona;
using namespace tarvona::testing;

namespace {

struct Case {
    Nlp (*make)();
    double xtol;
};

class KronapSolves : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(KronapSolves, ReachesThePublishedOptimumWithItsMultipliers)
{
    const Nlp pb = GetParam().make();
    const SqpRun r = run_kronap(pb);
    ASSERT_EQ(r.ifail, 0) << pb.name;
    const double tol = GetParam().xtol;
    for (int i = 0; i < pb.n; ++i) EXPECT_NEAR(r.x[i], pb.xstar[i], tol) << pb.name << " x(" << i + 1 << ")";
    EXPECT_NEAR(r.f, pb.fstar, tol * std::max(1.0, std::fabs(pb.fstar))) << pb.name;
    for (std::size_t j = 0; j < pb.ustar.size(); ++j)
        EXPECT_NEAR(r.u[j], pb.ustar[j], 1e-5) << pb.name << " U(" << j + 1 << ")";
    EXPECT_LT(kkt_violation(pb, r), 1e-6) << pb.name;
    EXPECT_EQ(r.nfunc, r.evaluations + 1) << pb.name; // the start point counts
    EXPECT_EQ(r.ngrad, r.gradient_evaluations + 1) << pb.name;
}

INSTANTIATE_TEST_SUITE_P(
    HockSchittkowski, KronapSolves,
    ::testing::Values(Case{hs1, 1e-6}, Case{hs3, 1e-6}, Case{hs4, 1e-8}, Case{hs5, 1e-6}, Case{hs6, 1e-6},
                      Case{hs7, 1e-6}, Case{hs10, 1e-6}, Case{hs12, 1e-6}, Case{hs21, 1e-6}, Case{hs35, 1e-6},
                      Case{hs45, 1e-6}, Case{hs71, 1e-6}, Case{hs76, 1e-6},
                      Case{[] { return inconsistent_start(0.1); }, 1e-6},
                      Case{[] { return inconsistent_start(0.01); }, 1e-6}),
    [](const auto& info) {
        std::string s = info.param.make().name;
        return s + "_" + std::to_string(info.index);
    });

TEST(Kronap, ExtendedAndAugmentedLagrangianSubproblemsTakeOverWhenLinearisationsAreInconsistent)
{
    // From x1 = 0.1 the first direction comes from the extended subproblem
    // (DELTA in (0, 0.9)); from x1 = 0.01 DELTA stays above 0.9 and the
    // augmented-Lagrangian direction is used.
    {
        CapturedUnit out(60);
        SqpOptions o;
        o.iprint = 2;
        o.iout = 60;
        ASSERT_EQ(run_kronap(inconsistent_start(0.1), o).ifail, 0);
        const auto lines = out.lines();
        auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("       1", 0) == 0; });
        ASSERT_NE(first, lines.end());
        std::string field = first->substr(52, 10); // the DELTA column, D10.2
        field.replace(field.find('D'), 1, "E");
        const double delta = std::stod(field);
        EXPECT_GT(delta, 0.5);
        EXPECT_LT(delta, 0.9);
    }
    {
        CapturedUnit out(61);
        SqpOptions o;
        o.iprint = 3;
        o.iout = 61;
        ASSERT_EQ(run_kronap(inconsistent_start(0.01), o).ifail, 0);
        const auto lines = out.lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "         *** INFO: Augmented Lagrangian search direction"),
                  lines.end());
    }
}

TEST(Kronap, VariantsOfTheMethodReachTheSameOptimum)
{
    // The factored quasi-Newton matrix, the parallel line search, restarts of
    // B by MODE, warm starts: all end at the published optimum of HS71 and HS12.
    struct Variant {
        const char* name;
        void (*set)(SqpOptions&);
    };
    const Variant variants[] = {
        {"factored", [](SqpOptions& o) { o.lfull = false; }},
        {"parallel", [](SqpOptions& o) { o.np = 5; o.stpmin = 1e-4; }},
        {"parallel factored", [](SqpOptions& o) { o.np = 7; o.stpmin = 1e-6; o.lfull = false; }},
        {"mode 2", [](SqpOptions& o) { o.mode = 2; }},
        {"mode 3", [](SqpOptions& o) { o.mode = 3; }},
        {"mode 7", [](SqpOptions& o) { o.mode = 7; }},
    };
    for (const Variant& v : variants)
        for (Nlp (*make)() : {hs12, hs71, hs45}) {
            const Nlp pb = make();
            SqpOptions o;
            v.set(o);
            const SqpRun r = run_kronap(pb, o);
            ASSERT_EQ(r.ifail, 0) << v.name << " " << pb.name;
            for (int i = 0; i < pb.n; ++i) EXPECT_NEAR(r.x[i], pb.xstar[i], 1e-6) << v.name << " " << pb.name;
            EXPECT_LT(kkt_violation(pb, r), 1e-6) << v.name << " " << pb.name;
        }
}

TEST(Kronap, WarmStartFromTheSolutionNeedsNoStep)
{
    const Nlp pb = hs12();
    SqpOptions o;
    const SqpRun cold = run_kronap(pb, o);
    ASSERT_EQ(cold.ifail, 0);
    Nlp again = pb;
    again.x0 = cold.x;
    o.mode = 1;
    o.warm = true;
    o.hess = cold.hess;
    o.u = cold.u;
    o.u.resize(pb.m + 2 * pb.n + 2, 0.0);
    o.d.assign(pb.n + 1, 1.0);
    const SqpRun warm = run_kronap(again, o);
    ASSERT_EQ(warm.ifail, 0);
    EXPECT_LE(warm.iterations, 2);
    EXPECT_NEAR(warm.u[0], 0.5, 1e-8);
}

TEST(Kronap, IterationLimit)
{
    // MAXIT = 1 ends at the first iteration start with the start point.
    const Nlp pb = hs1();
    SqpOptions o;
    o.maxit = 1;
    SqpRun r = run_kronap(pb, o);
    EXPECT_EQ(r.ifail, 1);
    EXPECT_EQ(r.x, pb.x0);
    EXPECT_EQ(r.nql, 0);
    // MAXIT = 4: three subproblems, then error 1.
    o.maxit = 4;
    r = run_kronap(pb, o);
    EXPECT_EQ(r.ifail, 1);
    EXPECT_EQ(r.nql, 3);
    EXPECT_EQ(r.iterations, 4);
}

TEST(Kronap, ErrorAfterAFeasibleIterateReturnsTheBestFeasiblePoint)
{
    // HS12 from (0, 0) with ACC = 1e-8: the iterate of iteration 8 is the best
    // counted as feasible (violation below √ACC), the next one is worse, and
    // MAXIT = 10 stops the run after iteration 9. The run returns iteration
    // 8's point with its own values, not the last one.
    const Nlp pb = hs12();
    SqpOptions o;
    o.acc = 1e-8;
    o.maxit = 10;
    const SqpRun r = run_kronap(pb, o);
    ASSERT_EQ(r.ifail, 1);
    ASSERT_EQ(r.ibest, 8);
    ASSERT_EQ(r.accepted.size(), 9u); // iterate of iteration i ≥ 2 is accepted[i − 2]
    EXPECT_EQ(r.x, r.accepted[6]);
    EXPECT_NE(r.x, r.accepted[8]);
    double f = 0, g = 0;
    pb.values(r.x.data(), &f, &g);
    EXPECT_EQ(r.f, f);
    EXPECT_EQ(r.g[0], g);
    EXPECT_LT(std::fabs(g), 1e-4);
}

TEST(Kronap, RepeatedTrialPointIsAnsweredFromTheCache)
{
    // x0 = 1e8 and a minimum one ulp away: x0 + d rounds to x0, so every trial
    // point equals the last evaluated one. The caller is never asked again,
    // NFUNC counts only real evaluations, and the monotone search fails.
    // 0.1 (x − c)² with c the double after 1e8: the step 0.2·ulp is below half
    // an ulp of x0.
    Nlp pb{"cache", 1, 0, 0, {1e8}, {-1e10}, {1e10},
           [](const double* x, double* f, double*) { *f = 0.1 * std::pow(x[0] - std::nextafter(1e8, 2e8), 2); },
           [](const double* x, double* df, double*, int) { df[0] = 0.2 * (x[0] - std::nextafter(1e8, 2e8)); },
           {1e8}, 0, {}};
    SqpOptions o;
    o.acc = 1e-300;
    o.maxnm = 0;
    const SqpRun r = run_kronap(pb, o);
    EXPECT_EQ(r.ifail, 4);
    EXPECT_EQ(r.evaluations, 0);
    EXPECT_EQ(r.nfunc, 1);
}

TEST(Kronap, UnevaluablePointsShortenTheStep)
{
    // HS12 with f undefined beyond x1 = 2.2 (the solution is at 2): the step
    // is halved until the point can be evaluated.
    SqpOptions o;
    o.evaluable = [](const double* x) { return x[0] <= 2.2; };
    const SqpRun r = run_kronap(hs12(), o);
    ASSERT_EQ(r.ifail, 0);
    EXPECT_GT(r.minus10, 0);
    EXPECT_NEAR(r.x[0], 2, 1e-6);
    EXPECT_NEAR(r.x[1], 3, 1e-6);

    // More than MAXFUN successive −10 answers end the run (error 11).
    o.maxfun = 2;
    o.evaluable = [](const double*) { return false; };
    const SqpRun stuck = run_kronap(hs12(), o);
    EXPECT_EQ(stuck.ifail, 11);
    EXPECT_EQ(stuck.minus10, 3);
}

TEST(Kronap, LineSearchWithoutStepsFails)
{
    SqpOptions o;
    o.maxfun = 0;
    for (int maxnm : {0, 5}) {
        o.maxnm = maxnm;
        EXPECT_EQ(run_kronap(hs12(), o).ifail, 4);
    }
}

TEST(Kronap, BetterEarlyFeasiblePointResetsBAndU)
{
    // min 100(1 − x1) + x2² with x1 ≤ 1 from x1 = 1.009: with ACC = 1e-4 the
    // start counts as feasible (violation < √ACC) and is better than the
    // solution (1, 0); with RHOB > 0 the run ends with the reset.
    const Nlp pb{"late", 2, 1, 0, {1.009, 0.5}, {-10, -10}, {10, 10},
                 [](const double* x, double* f, double* g) {
                     *f = 100 * (1 - x[0]) + x[1] * x[1];
                     g[0] = 1 - x[0];
                 },
                 [](const double* x, double* df, double* dg, int) {
                     df[0] = -100;
                     df[1] = 2 * x[1];
                     dg[0] = -1;
                     dg[1] = 0;
                 },
                 {1, 0}, 0, {}};
    SqpOptions o;
    o.acc = 1e-4;
    o.rhob = 2;
    o.iprint = 1;
    CapturedUnit out(62);
    o.iout = 62;
    SqpRun r = run_kronap(pb, o);
    ASSERT_EQ(r.ifail, 0);
    EXPECT_NEAR(r.x[0], 1, 1e-6);
    EXPECT_EQ(r.kwa5, 1);
    for (double v : r.u) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(r.hess[0], 2.0);
    EXPECT_EQ(r.hess[1], 0.0);
    const auto lines = out.lines();
    const auto it = std::find(lines.begin(), lines.end(),
                              "         *** INFO: A better feasible function value has been found during ");
    ASSERT_NE(it, lines.end());
    ASSERT_LT(it + 3, lines.end());
    EXPECT_EQ(*(it + 1), "                   the first 5 iterations. It is recommended to restart ");
    EXPECT_EQ(*(it + 2), "                   KRONAP again with MODE=1 at the same starting point.");
    EXPECT_EQ(*(it + 3), "                   B and U are reset by KRONAP (F= -0.65090000D+00)");

    o.rhob = 0; // no reset without RHOB
    o.iprint = 0;
    r = run_kronap(pb, o);
    EXPECT_EQ(r.ifail, 0);
    EXPECT_EQ(r.kwa5, 0);
}

namespace {

// One call of KRONAP on HS12 with arguments that a case may change; the
// output goes to a unit that is read back.
struct OneCall {
    int np = 1, m = 1, me = 0, mdim = 1, n = 2, ndim = 3, mnn2 = 7;
    std::vector<double> x{0, 0, 0}, xl{-10, -10}, xu{10, 10}, d{1, 1, 1};
    double acc = 1e-10, accqp = 1e-12, stpmin = 0.0, rhob = 0;
    int maxfun = 10, maxit = 50, maxnm = 5, iprint = 1, mode = 0, iout = 63, ifail = 0;
    int lwa_delta = 0, lkwa = 27, lact = 12;
    bool lfull = true;

    std::vector<std::string> run()
    {
        const Nlp pb = hs12();
        std::vector<double> xx(static_cast<std::size_t>(ndim) * std::max(np, 1), 0.0);
        for (std::size_t i = 0; i < x.size() && i < xx.size(); ++i) xx[i] = x[i];
        std::vector<double> f(std::max(np, 1)), g(static_cast<std::size_t>(std::max(mdim, 1)) * std::max(np, 1)),
            gradf(ndim), jacg(static_cast<std::size_t>(std::max(mdim, 1)) * ndim), u(std::max(mnn2, 1)),
            hess(static_cast<std::size_t>(ndim) * ndim);
        pb.values(xx.data(), f.data(), g.data());
        pb.gradients(xx.data(), gradf.data(), jacg.data(), std::max(mdim, 1));
        const int lwa = kronap_min_lwa(np, m, n) + lwa_delta;
        std::vector<double> wa(std::max(lwa, 1) + 1000);
        std::vector<int> kwa(std::max(lkwa, 1) + 100, 0);
        std::unique_ptr<bool[]> active(new bool[std::max(lact, 1) + 100]());
        CapturedUnit out(iout >= 0 ? iout : 64);
        KRONAP(np, m, me, mdim, n, ndim, mnn2, xx.data(), f.data(), g.data(), gradf.data(), jacg.data(), u.data(),
               xl.data(), xu.data(), hess.data(), d.data(), acc, accqp, stpmin, maxfun, maxit, maxnm, rhob, iprint,
               mode, iout, ifail, wa.data(), lwa, kwa.data(), lkwa, active.get(), lact, lfull, ZELQ);
        x.assign(xx.begin(), xx.begin() + n);
        return out.lines();
    }
};

const std::string eight(8, ' ');

} // namespace

TEST(Kronap, ArgumentTestsInOrderWithTheirMessages)
{
    struct Case {
        const char* what;
        void (*set)(OneCall&);
        int ifail;
        std::vector<std::string> lines;
    };
    const std::string e;
    const Case cases[] = {
        {"IOUT < 0", [](OneCall& c) { c.iout = -1; c.np = 3; }, 9, {}},
        {"NP 3", [](OneCall& c) { c.np = 3; }, 6, {eight + " *** ERROR 6: Wrong input parameter NP:       3", e}},
        {"NP 51", [](OneCall& c) { c.np = 51; }, 6, {eight + " *** ERROR 6: Wrong input parameter NP:      51", e}},
        {"NP 3 silent", [](OneCall& c) { c.np = 3; c.iprint = 0; }, 6, {}},
        {"N = NDIM", [](OneCall& c) { c.ndim = 2; }, 6, {eight + " *** ERROR 6: Wrong input parameter N:       2", e}},
        {"M > MDIM", [](OneCall& c) { c.m = 2; }, 6, {eight + " *** ERROR 6: Wrong input parameter M:       2", e}},
        {"ME > M", [](OneCall& c) { c.me = 2; }, 6, {eight + " *** ERROR 6: Wrong input parameter ME:       2", e}},
        {"MNN2 short", [](OneCall& c) { c.mnn2 = 6; }, 6, {eight + " *** ERROR 6: Wrong input parameter MNN2:       6", e}},
        {"IPRINT 5", [](OneCall& c) { c.iprint = 5; }, 9, {eight + " *** ERROR 9: Wrong input parameter IPRINT:       5", e}},
        {"MODE", [](OneCall& c) { c.mode = -1; }, 9, {eight + " *** ERROR 9: Wrong input parameter MODE:      -1", e}},
        {"MODE silent", [](OneCall& c) { c.mode = -1; c.iprint = 0; }, 9, {}},
        {"MAXNM", [](OneCall& c) { c.maxnm = 51; }, 9, {eight + " *** ERROR 9: Wrong input parameter MAXNM:      51", e}},
        {"MAXFUN", [](OneCall& c) { c.maxfun = 51; }, 9, {eight + " *** ERROR 9: Wrong input parameter MAXFUN:      51", e}},
        {"MAXIT", [](OneCall& c) { c.maxit = -1; }, 9, {eight + " *** ERROR 9: Wrong input parameter MAXIT:      -1", e}},
        {"NP > 1 and -10", [](OneCall& c) { c.np = 5; c.stpmin = 1e-3; c.ifail = -10; }, 9,
         {eight + " *** ERROR 9: NP>0 and IFAIL=-10 not allowed!", e}},
        {"IFAIL", [](OneCall& c) { c.ifail = -3; }, 9, {eight + " *** ERROR 9: Wrong input parameter IFAIL:      -3", e}},
        {"STPMIN", [](OneCall& c) { c.np = 5; }, 9, {eight + " *** ERROR 9: Wrong input parameter STPMIN:    0.0000D+00", e}},
        {"RHOB", [](OneCall& c) { c.rhob = -1; }, 9, {eight + " *** ERROR 9: Wrong input parameter RHOB:   -0.1000D+01", e}},
        {"ACCQP", [](OneCall& c) { c.accqp = -1e-3; }, 9, {eight + " *** ERROR 9: Wrong input parameter ACCQP:   -0.1000D-02", e}},
        {"ACC", [](OneCall& c) { c.acc = 0; }, 9, {eight + " *** ERROR 9: Wrong input parameter ACC:    0.0000D+00", e}},
        {"D", [](OneCall& c) { c.mode = 1; c.lfull = false; c.d = {1, 0, 1}; }, 9,
         {eight + " *** ERROR 9: Wrong input for diagonal of Cholesky decomposition, i.e., array D!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OneCall call;
        c.set(call);
        const auto lines = call.run();
        EXPECT_EQ(call.ifail, c.ifail);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(Kronap, WorkArrayTestsFollowTheOpeningOutput)
{
    struct Case {
        void (*set)(OneCall&);
        std::string line;
    };
    const Case cases[] = {
        {[](OneCall& c) { c.lwa_delta = -1; },
         eight + " *** ERROR 5: Length of WA too short, should be at least       124"},
        {[](OneCall& c) { c.lkwa = 26; }, eight + " *** ERROR 5: Length of KWA too short, should be at least       27 but is      26"},
        {[](OneCall& c) { c.lact = 11; }, eight + " *** ERROR 5: Length of ACTIVE too short, should be at least      12"},
    };
    for (const Case& c : cases) {
        OneCall call;
        c.set(call);
        const auto lines = call.run();
        EXPECT_EQ(call.ifail, 5);
        ASSERT_EQ(lines.size(), 22u); // banner, parameter list, the error
        EXPECT_EQ(lines[4], "     " + std::string(68, '-'));
        EXPECT_EQ(lines[20], eight + "IPRINT =       1");
        EXPECT_EQ(lines[21], c.line);
    }
    // LWAMIN is enough for KRONAP's own arrays but leaves ZELQ nothing.
    OneCall call;
    const auto lines = call.run();
    EXPECT_EQ(call.ifail, 5);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{eight + " *** ERROR 5: Insufficient working space for QPSLVE",
                                        eight + "              Either LKWA or LWA to small"}));
}

TEST(Kronap, StartPointOutsideItsBoundsByMoreThanEps)
{
    OneCall call;
    call.x = {0, 10 + 1e-9};
    const auto lines = call.run();
    EXPECT_EQ(call.ifail, 8);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{eight + " *** ERROR 8: Starting value no.     2 violates bound:",
                                        eight + eight + "  -0.1000D+02  <=   0.1000D+02  <=   0.1000D+02"}));
    // Within eps: moved onto the bound, and the run goes on.
    OneCall inside;
    inside.x = {-10 - 1e-16 * 10, 0};
    inside.iprint = 0;
    inside.lwa_delta = 1 + 50 + zelq_lwar(3, 1, 1);
    inside.run();
    EXPECT_EQ(inside.ifail, -1);
}

TEST(Kronap, OutputAtEveryPrintLevelMatchesTheGoldenFiles)
{
    // HS12 from (3, 3): infeasible start, a line search with two steps, the
    // solution (2, 3). Set TARVONA_UPDATE_GOLDEN=1 to rewrite the files after
    // a deliberate change of the output.
    const bool update = std::getenv("TARVONA_UPDATE_GOLDEN") != nullptr;
    for (int iprint = 1; iprint <= 4; ++iprint) {
        SCOPED_TRACE(iprint);
        Nlp pb = hs12();
        pb.x0 = {3, 3};
        SqpOptions o;
        o.acc = 1e-10;
        o.iprint = iprint;
        o.iout = 65;
        std::string text;
        {
            CapturedUnit out(65);
            ASSERT_EQ(run_kronap(pb, o).ifail, 0);
            for (const auto& l : out.lines()) text += l + "\n";
        }
        const std::string path = std::string(TARVONA_TEST_DIR) + "/golden/kronap_hs12_iprint" + std::to_string(iprint) + ".txt";
        if (update) {
            std::ofstream(path) << text;
            continue;
        }
        std::ifstream in(path);
        ASSERT_TRUE(in.good()) << path;
        const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, golden);
    }
}

TEST(Kronap, AnAnswerWithoutItsRequestIsRejected)
{
    // Answers −1 and −2 resume a line search or an update; without the
    // request they would resume from whatever the work arrays hold.
    for (int answer : {-1, -2}) {
        OneCall call;
        call.ifail = answer;
        call.lwa_delta = 1 + 50 + zelq_lwar(3, 1, 1);
        const auto lines = call.run();
        EXPECT_EQ(call.ifail, 9) << answer;
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], eight + " *** ERROR 9: Wrong input parameter IFAIL:" + (answer == -1 ? "      -1" : "      -2"));
    }
}
