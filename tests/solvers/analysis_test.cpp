// ANALYSIS on synthetic Jacobians whose scaled normal matrices have known
// eigenvalues and inverses: stop codes, eliminations, priorities, the
// extreme values, and the report, status and summary files.
#include "solvers/statistics.hpp"
#include "host_services.hpp"
#include "stats_fixture.hpp"

#include "runtime/process.hpp"
#include "runtime/units.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tarvona;
using stats_test::golden;
using stats_test::slurp;

namespace {

constexpr int iosta = 31;
constexpr int iohis = 32;
constexpr double epsmach = 2.220446049250313e-16;

struct Significance {
    int m, n;
    std::vector<double> x, f, fj, rwa;
    std::vector<int> prio, kwa;
    double datssq = 0; // sum of squares of the weighted data
    double rsdini = -1, rsdfin = -1, corini = -1, corfin = -1, res = -1;
    int ifail = -99, nelim = -99;

    Significance(int m_, int n_)
        : m(m_), n(n_), x(n_, 0.0), f(m_, 0.0), fj(m_ * n_, 0.0), rwa(m_ * n_ + 5 * n_ * n_ + 7 * n_ + 1),
          prio(n_, -5), kwa(2 * n_)
    {
    }
    double& J(int i, int j) { return fj[(i - 1) + (j - 1) * m]; }
    void column(int j, double factor, std::vector<double> h)
    {
        for (int i = 1; i <= m; ++i) J(i, j) = factor * h[i - 1];
    }
    void run(int ialpha, int iprint, double cortol = 0.25)
    {
        ANALYSIS(n, m, Vec<double>(x.data(), n), Vec<double>(f.data(), m), datssq, Mat<double>(fj.data(), m, n), ialpha,
                 1e-12, epsmach, cortol, ifail, iprint, iosta, iohis, Vec<int>(prio.data(), n), rsdini, rsdfin,
                 corini, corfin, res, nelim, Vec<int>(kwa.data(), static_cast<int>(kwa.size())),
                 Vec<double>(rwa.data(), static_cast<int>(rwa.size())));
    }
};

// Outputs of one run: the status and history files and the console.
struct Outputs {
    std::string sta, his, console;
};

class Analysis : public stats_test::InTempDir {
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        test_problem_texts() = TestProblemTexts{};
    }
    Outputs run(Significance& s, int ialpha, int iprint, double cortol = 0.25)
    {
        open(iosta, "problem.sta");
        open(iohis, "problem.his");
        capture_console();
        s.run(ialpha, iprint, cortol);
        Outputs out;
        out.console = console_text();
        out.sta = unit_text(iosta);
        out.his = unit_text(iohis);
        return out;
    }
};

// The correlated case of the golden files: parameters 1 and 2 correlated with
// -1/sqrt(2) and well determined together, parameter 3 orthogonal to them and
// undetermined; parameter 2 is of magnitude 1000.
Significance correlated_case()
{
    Significance s(5, 3);
    s.x = {0.5, -1000.0, 0.2};
    s.f = {0.25, -0.25, 0.25, -0.25, 0.0};
    s.column(1, 5.0, {1, 1, 1, 1, 0});
    s.column(2, 0.01, {1, 1, 0, 0, 0}); // scaled by 1000: 10 (1,1,0,0,0)
    s.column(3, 0.25, {0, 0, 0, 0, 1});
    return s;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

TEST_F(Analysis, CorrelatedPairWithAnUndeterminedParameterMatchesTheGoldenFiles)
{
    // A summary left by an earlier run, longer than the new one, must go.
    std::ofstream("problem.pfx") << std::string(300, 'x') << "\nsecond old line\nthird old line\n";
    Significance s = correlated_case();
    const Outputs out = run(s, 10, 2);
    EXPECT_EQ(s.ifail, -1);
    EXPECT_EQ(s.nelim, 1);
    EXPECT_EQ(s.prio, (std::vector<int>{2, 2, 1}));
    EXPECT_NEAR(s.rsdini, std::sqrt(2.0), 1e-12);          // sqrt(1/8) * 4
    EXPECT_NEAR(s.rsdfin, std::sqrt(0.02 / 12.0), 1e-12);  // sqrt((1/12) * 0.02)
    EXPECT_NEAR(s.corini, 1.0 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(s.corfin, 1.0 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(s.res, 0.25 / 3.0, 1e-15); // error variance of the final analysis

    EXPECT_EQ(out.his, golden("analysis_his.txt"));
    EXPECT_EQ(out.console, golden("analysis_his.txt"));
    EXPECT_EQ(out.sta, golden("analysis_sta.txt"));
    EXPECT_EQ(slurp("problem.pfx"), golden("analysis_pfx.txt"));
}

TEST_F(Analysis, OrthogonalColumnsEitherSideOfTheStopThreshold)
{
    // Orthogonal columns c_j h_j with |h_j|^2 = 4 and scale 1/2: the scaled
    // normal matrix is diag(8 c_j^2) = diag(800, 512, lambda3). A pass stops
    // when its smallest eigenvalue exceeds 1 / alpha^2.
    struct Case {
        int ialpha;
        double lambda3;
        int ifail, nelim;
        std::vector<int> prio;
    };
    const Case cases[] = {
        {10, 101.0, -1, 0, {0, 0, 0}}, // just above 100: all determined
        {10, 99.0, -1, 1, {2, 2, 1}},  // just below: parameter 3 goes
        {5, 99.0, -1, 1, {2, 2, 1}},   // threshold 400: 512 stops the second pass
        {5, 401.0, -1, 0, {0, 0, 0}},
        {5, 399.0, -1, 1, {2, 2, 1}},
        {1, 99.0, -3, 2, {3, 2, 1}}, // threshold 10000: down to one parameter
    };
    for (const Case& c : cases) {
        Significance s(4, 3);
        s.x = {0.5, -0.5, 0.25};
        s.f = {0.5, -0.5, 0.0, 0.0};
        s.column(1, 10.0, {1, 1, 1, 1});
        s.column(2, 8.0, {1, -1, 1, -1});
        s.column(3, std::sqrt(c.lambda3 / 8.0), {1, 1, -1, -1});
        const Outputs out = run(s, c.ialpha, 1);
        const std::string what = "IALPHA " + std::to_string(c.ialpha) + ", lambda3 " + std::to_string(c.lambda3);
        EXPECT_EQ(s.ifail, c.ifail) << what;
        EXPECT_EQ(s.nelim, c.nelim) << what;
        EXPECT_EQ(s.prio, c.prio) << what;
        EXPECT_TRUE(contains(out.his, "* Eigenvalue/-vector analysis:")) << what;
        if (c.nelim == 0) {
            // Stopped in the first pass: no status records, no summary, no
            // final analysis, and the initial extremes stay 0.
            EXPECT_EQ(out.sta, "") << what;
            EXPECT_FALSE(stats_test::fs::exists("problem.pfx")) << what;
            EXPECT_FALSE(contains(out.his, "STATISTICAL ANALYSIS")) << what;
            EXPECT_EQ(s.rsdini, 0.0);
            EXPECT_EQ(s.corini, 0.0);
        } else {
            EXPECT_TRUE(stats_test::fs::exists("problem.pfx")) << what;
            EXPECT_TRUE(contains(out.sta, "      " + std::to_string(c.ifail) + "\n")) << what;
        }
        stats_test::fs::remove("problem.pfx");
    }
}

TEST_F(Analysis, OneInsensitiveParameterAmongThreeWellDeterminedOnes)
{
    // Orthogonal columns 10 h1, 4 h2, h3/8, h4/100 (|h|^2 = 6, 6, 4, 12) at
    // x = (0.5, 2, -0.25, 1000): scaled by max(|x|, 1) the normal matrix is
    // diag(600, 384, 1/16, 1200) with scale 1. Parameter 3 goes, then 384 > 100.
    Significance s(6, 4);
    s.x = {0.5, 2.0, -0.25, 1000.0};
    s.f = {1, -1, 0, 0, 0, 0};
    s.column(1, 10.0, {1, 1, 1, 1, 1, 1});
    s.column(2, 4.0, {1, -1, 1, -1, 1, -1});
    s.column(3, 0.125, {1, 1, -1, -1, 0, 0});
    s.column(4, 0.01, {1, 1, 1, 1, -2, -2});
    const Outputs out = run(s, 10, 1);
    EXPECT_EQ(s.ifail, -1);
    EXPECT_EQ(s.nelim, 1);
    EXPECT_EQ(s.prio, (std::vector<int>{2, 2, 1, 2}));
    // Relative standard deviations are those of x / max(|x|, 1): in pass 1
    // 1/sqrt(1/16) for parameter 3; in pass 2 sqrt(2/3)/sqrt(384) = 1/24 for
    // parameter 2 (divided once by its scale 2, not twice).
    EXPECT_NEAR(s.rsdini, 4.0, 1e-12);
    EXPECT_NEAR(s.rsdfin, 1.0 / 24.0, 1e-14);
    EXPECT_LT(s.corini, 1e-12);
    EXPECT_LT(s.corfin, 1e-12);
    EXPECT_TRUE(contains(out.his, "         0.6250E-01     1.000          3\n"));
    EXPECT_TRUE(contains(out.his, "          384.0         1.000          2\n"));
    EXPECT_TRUE(contains(slurp("problem.pfx"), "   -1    0    4    3 0.40000D+01 0.41667D-01"));
}

TEST_F(Analysis, EliminationsDoNotDependOnTheUnitsOfTheResiduals)
{
    // Residuals and Jacobian in other units (both times s) describe the same
    // fit: the same eliminations, priorities and relative deviations. The fit
    // with residuals is the case above. The exact fit (zero residuals) takes
    // its error variance from the floor, sqrt(EPSMACH) times the mean square
    // of the weighted data (4/6 here, the data in the units of the
    // residuals): the scaled normal matrix diag(4, 4, 1e-12) / (sqrt(EPSMACH)
    // 2/3) = diag(2.7e8, 2.7e8, 6.7e-5) loses parameter 3 and then stops
    // above 1/alpha^2 = 400.
    for (double scale : {1e-6, 1.0, 1e6}) {
        SCOPED_TRACE(scale);
        Significance fit(6, 4);
        fit.x = {0.5, 2.0, -0.25, 1000.0};
        fit.f = {scale, -scale, 0, 0, 0, 0};
        fit.column(1, 10.0 * scale, {1, 1, 1, 1, 1, 1});
        fit.column(2, 4.0 * scale, {1, -1, 1, -1, 1, -1});
        fit.column(3, 0.125 * scale, {1, 1, -1, -1, 0, 0});
        fit.column(4, 0.01 * scale, {1, 1, 1, 1, -2, -2});
        run(fit, 10, 0);
        EXPECT_EQ(fit.ifail, -1);
        EXPECT_EQ(fit.prio, (std::vector<int>{2, 2, 1, 2}));
        EXPECT_NEAR(fit.rsdini, 4.0, 1e-12);
        EXPECT_NEAR(fit.rsdfin, 1.0 / 24.0, 1e-14);

        Significance exact(6, 3);
        exact.x = {0.5, 0.5, 0.5};
        exact.column(1, scale, {1, 1, 1, 1, 0, 0});
        exact.column(2, scale, {1, -1, 1, -1, 0, 0});
        exact.column(3, 1e-6 * scale, {0, 0, 0, 0, 1, 0});
        exact.datssq = 4 * scale * scale;
        run(exact, 5, 0);
        EXPECT_EQ(exact.ifail, -1);
        EXPECT_EQ(exact.nelim, 1);
        EXPECT_EQ(exact.prio, (std::vector<int>{2, 2, 1}));
    }
}

TEST_F(Analysis, ASmallErrorVarianceIsTakenAsItIsInAnyUnitsOfTheData)
{
    // y = A exp(-K t) at t = 0, 0.5, ..., 6 with A = 5e-4 (a concentration
    // in mol/L) and K = 0.5, residuals of 1e-6: the error variance is
    // 13e-12 / 11 and K is determined to 0.3 % (its standard deviation
    // 1.43e-3). The scaled normal matrix over that variance has the smallest
    // eigenvalue 4.9e5, far above 1/alpha^2 = 400, and so has that of the
    // same data times 1000: no parameter is removed. The exact fit of the
    // same data with a third parameter of no influence still loses that
    // one, and only that one.
    for (double scale : {1.0, 1000.0}) {
        SCOPED_TRACE(scale);
        const double A = 5e-4 * scale, K = 0.5;
        for (bool exact : {false, true}) {
            Significance s(13, exact ? 3 : 2);
            s.x = exact ? std::vector<double>{A, K, 2.0} : std::vector<double>{A, K};
            for (int i = 1; i <= 13; ++i) {
                const double t = 0.5 * (i - 1), e = std::exp(-K * t);
                s.f[i - 1] = exact ? 0.0 : (i % 2 == 1 ? 1e-6 : -1e-6) * scale;
                s.J(i, 1) = e;
                s.J(i, 2) = -A * t * e;
                s.datssq += (A * e - s.f[i - 1]) * (A * e - s.f[i - 1]);
            }
            run(s, 5, 0);
            EXPECT_EQ(s.ifail, -1) << exact;
            if (exact) {
                EXPECT_EQ(s.nelim, 1);
                EXPECT_EQ(s.prio, (std::vector<int>{2, 2, 1}));
            } else {
                EXPECT_EQ(s.nelim, 0);
            }
        }
    }
}

TEST_F(Analysis, LastParameterStillUndeterminedStopsWithNoParameterLeft)
{
    // Two orthogonal insensitive parameters: the first pass eliminates the
    // worse one, the second has one parameter left, still below the threshold.
    Significance s(4, 2);
    s.x = {3.0, 0.5};
    s.f = {0.5, -0.5, 0.5, -0.5}; // scale 1/2
    s.column(1, 1.0, {1, 1, 1, 1});   // scaled by 3: lambda 9 * 4 * 2 = 72, below 10000
    s.column(2, 0.5, {1, -1, 1, -1}); // lambda 0.25 * 4 * 2 = 2
    const Outputs out = run(s, 1, 1);
    EXPECT_EQ(s.ifail, -3);
    EXPECT_EQ(s.nelim, 1);
    EXPECT_EQ(s.prio, (std::vector<int>{2, 1}));
    EXPECT_TRUE(contains(out.his, "   *** STOP: No parameter left!\n"));
    EXPECT_TRUE(contains(out.console, "   *** STOP: No parameter left!\n"));
    // No final statistical analyses, and no active parameter in the summary.
    EXPECT_FALSE(contains(out.his, "STATISTICAL ANALYSIS"));
    EXPECT_FALSE(contains(out.console, "STATISTICAL ANALYSIS"));
    const std::string pfx = slurp("problem.pfx");
    EXPECT_EQ(pfx.substr(0, 32), "   PROBID      -3    0    2    0");
    EXPECT_EQ(out.sta.substr(0, 9), "      -3\n");
}

TEST_F(Analysis, UncorrelatedRemainingSetStopsTheElimination)
{
    // Parameters 1 and 2 almost parallel (correlation near 1), parameter 3
    // orthogonal to both with eigenvalue 4 (scale 1). Pass 1 removes
    // parameter 1 from the near-null direction (its component is the larger);
    // in pass 2 the remaining pair is uncorrelated.
    auto make = [] {
        Significance s(6, 3);
        s.x = {0.5, 0.5, 0.5};
        s.f = {1, 1, 1, 0, 0, 0};
        s.column(1, 10.0, {1, 0, 0, 0, 0, 0});
        s.column(2, 10.0, {1, 0.1, 0, 0, 0, 0});
        s.column(3, 2.0, {0, 0, 1, 0, 0, 0});
        return s;
    };
    Significance s = make();
    Outputs out = run(s, 10, 1);
    EXPECT_EQ(s.ifail, -2);
    EXPECT_EQ(s.nelim, 1);
    EXPECT_EQ(s.prio, (std::vector<int>{1, 2, 2}));
    EXPECT_GT(s.corini, 0.99);
    EXPECT_LT(s.corfin, 1e-12);
    EXPECT_TRUE(contains(out.his, "   *** STOP: Uncorrelated set of parameters: CORR_MAX ="));
    EXPECT_TRUE(contains(out.console, "   *** STOP: Uncorrelated set of parameters: CORR_MAX ="));
    EXPECT_EQ(out.sta.substr(0, 9), "      -2\n");

    // With a zero tolerance the elimination goes on: parameter 3 (eigenvalue
    // 4) next, then parameter 2 alone has 101 > 100.
    stats_test::fs::remove("problem.pfx");
    s = make();
    out = run(s, 10, 1, 0.0);
    EXPECT_EQ(s.ifail, -1);
    EXPECT_EQ(s.nelim, 2);
    EXPECT_EQ(s.prio, (std::vector<int>{1, 3, 2}));
}

TEST_F(Analysis, EntryErrorsWriteTheirMessageAndCodeOnly)
{
    struct Case {
        int m, n, ialpha;
        bool short_rwa, short_kwa;
        int ifail;
        const char* message;
    };
    const Case cases[] = {
        {3, 3, 5, false, false, 1,
         "*** ERROR: Number of parameters (NPAR) not less than number of experiments (NOBS)!"},
        {4, 0, 5, false, false, 1, "*** ERROR: Number of parameters (NPAR) less than 1!"},
        {6, 2, 2, false, false, 2, "*** ERROR: Wrong input for IALPHA, must be 1, 5, or 10!"},
        {6, 2, 20, false, false, 2, "*** ERROR: Wrong input for IALPHA, must be 1, 5, or 10!"},
        {6, 2, 5, true, false, 3, "*** ERROR: Dimension of working array KWA or RWA too  small!"},
        {6, 2, 5, false, true, 3, "*** ERROR: Dimension of working array KWA or RWA too  small!"},
    };
    for (const Case& c : cases) {
        for (int iprint : {2, 0}) {
            Significance s(c.m, c.n);
            if (c.short_rwa) s.rwa.pop_back();
            if (c.short_kwa) s.kwa.pop_back();
            const Outputs out = run(s, c.ialpha, iprint);
            EXPECT_EQ(s.ifail, c.ifail) << c.message;
            EXPECT_EQ(s.nelim, 0);
            const std::string line = std::string("   ") + c.message + "\n";
            EXPECT_EQ(out.his, iprint > 0 ? line : "") << c.message;
            EXPECT_EQ(out.console, iprint > 0 ? line : "") << c.message;
            EXPECT_EQ(out.sta, iprint > 0 ? "       " + std::to_string(c.ifail) + "\n" : "") << c.message;
            // Priorities are cleared only once the level is accepted.
            for (int p : s.prio) EXPECT_EQ(p, c.ifail == 3 ? 0 : -5) << c.message;
            EXPECT_FALSE(stats_test::fs::exists("problem.pfx"));
        }
    }
}

TEST_F(Analysis, SilentRunStillWritesStatusRecordsAndTheFinalAnalyses)
{
    Significance s = correlated_case();
    const Outputs out = run(s, 10, 0);
    EXPECT_EQ(s.ifail, -1);
    EXPECT_EQ(s.nelim, 1);
    EXPECT_EQ(out.sta, golden("analysis_sta.txt"));
    EXPECT_FALSE(stats_test::fs::exists("problem.pfx"));
    // Only the final statistical analysis, once on each.
    const std::string his = golden("analysis_his.txt");
    const std::string block = his.substr(his.find("\n\n\n\n   ---"));
    EXPECT_EQ(out.his, block);
    EXPECT_EQ(out.console, block);
}

TEST_F(Analysis, SummaryIsNamedByTheHostFromTheBaseName)
{
    test_problem_texts().base_name = "run7" + std::string(76, ' ');
    test_problem_texts().identifier = "ID1";
    Significance s = correlated_case();
    run(s, 10, 1);
    ASSERT_TRUE(stats_test::fs::exists("run7.pfx"));
    EXPECT_EQ(slurp("run7.pfx").substr(0, 17), "   ID1         -1");
}

TEST_F(Analysis, ASummaryFileThatIsAnInputOfTheRunIsRefused)
{
    // problem.pfx links to the model: the model stays, the analysis and the
    // run go on to their results, and the run ends with the error status.
    std::ofstream("problem.fun") << "model text\n";
    ASSERT_EQ(symlink("problem.fun", "problem.pfx"), 0);
    EXPECT_EXIT(
        {
            if (!open_input_unit(50, "problem.fun")) std::_Exit(2);
            close_unit(50);
            Significance s = correlated_case();
            const Outputs out = run(s, 10, 1);
            if (s.ifail != -1 || !contains(out.sta, "   -1")) std::_Exit(3);
            const std::string refused = " *** ERROR:  Cannot write file problem.pfx (it is the input file problem.fun)\n";
            if (!contains(out.his, refused) || !contains(out.console, refused)) std::_Exit(4);
            if (slurp("problem.fun") != "model text\n") std::_Exit(5);
            stop("");
        },
        ::testing::ExitedWithCode(error_stop_status), "");
    EXPECT_EQ(slurp("problem.fun"), "model text\n");
}
