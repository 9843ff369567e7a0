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
                      Case{hs7, 1e-6}, Case{hs10, 1e-6}, Case{hs12, 1e-6}, Case{hs45, 1e-6}, Case{hs71, 1e-6},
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
