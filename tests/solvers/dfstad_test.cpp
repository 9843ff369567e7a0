// DFSTAD: the statistics of a straight-line regression against their closed
// forms, the Student-t quantiles, the error codes, the guarded divisions and
// the text and record forms of the statistics block.
#include "solvers/statistics.hpp"
#include "stats_fixture.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <vector>

using namespace tarvona;
using stats_test::golden;

namespace {

constexpr int iout = 30;

// One call of DFSTAD with its arrays; outputs start as marks that show
// whether they were written.
struct Fit {
    int m, n;
    std::vector<double> x, fj, c, sd, rwa;
    std::vector<int> kwa;
    double res = 0.0, t = -7.0;
    int rank = -7, ifail = -7;

    Fit(int m_, int n_)
        : m(m_), n(n_), x(n_, 0.0), fj(m_ * n_, 0.0), c(n_ * n_, -9.0), sd(n_, -9.0), rwa(2 * n_ * n_ + 3 * n_),
          kwa(n_)
    {
    }
    double& J(int i, int j) { return fj[(i - 1) + (j - 1) * m]; }
    double C(int i, int j) const { return c[(i - 1) + (j - 1) * n]; }
    void run(double rss, int ialpha, int iprint, double epsrel = 1e-12)
    {
        res = rss;
        DFSTAD(m, n, Vec<double>(x.data(), n), Mat<double>(fj.data(), m, n), Mat<double>(c.data(), n, n),
               Vec<double>(sd.data(), n), res, ialpha, t, epsrel, rank, iout, ifail, iprint,
               Vec<double>(rwa.data(), static_cast<int>(rwa.size())), Vec<int>(kwa.data(), static_cast<int>(kwa.size())));
    }
};

// y = a + b x at x = 1..m: the Jacobian has the columns 1 and x.
Fit straight_line(int m)
{
    Fit f(m, 2);
    for (int i = 1; i <= m; ++i) {
        f.J(i, 1) = 1.0;
        f.J(i, 2) = i;
    }
    f.x = {1.25, -0.75};
    return f;
}

double rel_err(double got, double want) { return std::fabs(got - want) / std::fabs(want); }

class Dfstad : public stats_test::InTempDir {};

} // namespace

TEST_F(Dfstad, StraightLineRegressionHasTheClosedFormCovariance)
{
    // Var(a) = s2 sum(x^2) / (m Sxx), Var(b) = s2 / Sxx, Cov = -s2 xbar / Sxx.
    for (int m : {3, 6, 11}) {
        Fit f = straight_line(m);
        const double rss = 3.2;
        f.run(rss, 5, 0);
        ASSERT_EQ(f.ifail, 0);
        const double xbar = (m + 1) / 2.0;
        double sxx = 0.0, sumx2 = 0.0;
        for (int i = 1; i <= m; ++i) {
            sxx += (i - xbar) * (i - xbar);
            sumx2 += double(i) * i;
        }
        const double s2 = rss / (m - 2);
        const double var_a = s2 * sumx2 / (m * sxx), var_b = s2 / sxx, cov = -s2 * xbar / sxx;
        EXPECT_LT(rel_err(f.res, s2), 1e-15);
        EXPECT_LT(rel_err(f.C(1, 1), var_a), 1e-12) << m;
        EXPECT_LT(rel_err(f.C(2, 2), var_b), 1e-12) << m;
        EXPECT_LT(rel_err(f.C(2, 1), cov), 1e-12) << m;
        EXPECT_LT(rel_err(f.C(1, 2), cov / std::sqrt(var_a * var_b)), 1e-12) << m;
        EXPECT_LT(rel_err(f.sd[0], std::sqrt(var_a)), 1e-12) << m;
        EXPECT_LT(rel_err(f.sd[1], std::sqrt(var_b)), 1e-12) << m;
        EXPECT_EQ(f.rank, 2);
    }
}

TEST_F(Dfstad, StudentTQuantileFollowsLevelAndDegreesOfFreedom)
{
    struct Case {
        int ialpha, dof;
        float expected; // the table holds the float value of the decimal
    };
    const Case cases[] = {
        {20, 1, 3.078f},  {10, 2, 2.920f},  {5, 5, 2.571f},   {2, 10, 2.764f}, {1, 30, 2.750f},
        {0, 2, 22.327f},  {5, 4, 2.776f},   {0, 1, 318.309f}, {0, 7, 4.785f},  {0, 12, 3.930f},
        {5, 100, 1.984f}, {5, 150, 1.984f}, {1, 100, 2.626f}, {10, 3, 2.353f}, {20, 60, 1.296f},
    };
    for (const Case& c : cases) {
        Fit f = straight_line(c.dof + 2);
        f.run(1.0, c.ialpha, 0);
        ASSERT_EQ(f.ifail, 0);
        EXPECT_EQ(f.t, static_cast<double>(c.expected)) << "IALPHA " << c.ialpha << ", dof " << c.dof;
    }
    EXPECT_EQ(student_t_quantile(20, 1), 3.0780000686645508); // 3.078 as a float: 3.0780001
}

TEST_F(Dfstad, InputErrorsReturnTheirCodeAndLeaveTheOutputs)
{
    struct Case {
        int ialpha, lrwa_short, lkwa_short, m;
        double rss;
        int ifail;
        const char* message;
        double res_after;
    };
    const Case cases[] = {
        {3, 1, 1, 6, 1.0, 2, " *** ERROR: Wrong input for ALPHA!", 1.0}, // ALPHA wins over short arrays
        {5, 1, 0, 6, 1.0, 2, " *** ERROR: Length of a working array too small!", 1.0},
        {5, 0, 1, 6, 1.0, 2, " *** ERROR: Length of a working array too small!", 1.0},
        {5, 0, 0, 2, 1.0, 1, " *** ERROR: Overparameterized system!", 1.0},
        {5, 0, 0, 6, -2.0, 3, " *** ERROR: Negative residual!", -0.5},
        {5, 0, 0, 6, std::nan(""), 3, " *** ERROR: Negative residual!", std::nan("")},
    };
    for (const Case& c : cases) {
        for (int iprint : {0, 1, 2, -1}) {
            Fit f = straight_line(c.m);
            f.rwa.resize(f.rwa.size() - c.lrwa_short);
            f.kwa.resize(f.kwa.size() - c.lkwa_short);
            open(iout, "out.txt");
            capture_console();
            f.run(c.rss, c.ialpha, iprint);
            const std::string console = console_text();
            const std::string file = unit_text(iout);
            EXPECT_EQ(f.ifail, c.ifail) << c.message;
            if (std::isnan(c.res_after))
                EXPECT_TRUE(std::isnan(f.res));
            else
                EXPECT_EQ(f.res, c.res_after) << c.message;
            EXPECT_EQ(f.t, -7.0);
            EXPECT_EQ(f.rank, -7);
            EXPECT_EQ(f.sd[0], -9.0);
            EXPECT_EQ(f.c[0], -9.0);
            const std::string text = std::string("   ") + c.message + "\n";
            const std::string record = "       " + std::to_string(c.ifail) + "\n"; // 1X, I7
            EXPECT_EQ(file, iprint == 1 ? text : iprint == 0 ? "" : record) << iprint << c.message;
            EXPECT_EQ(console, iprint == 2 ? text : "") << iprint << c.message;
        }
    }
}

TEST_F(Dfstad, StatisticsBeyondTheDoubleRangeAreAnErrorNotATrap)
{
    // Weights of 1E160 make the normal matrix overflow (1E320); a program
    // traps overflows, so the analysis must not raise one. Only the error
    // is written, at every print level, as for the entry errors.
    const std::string message = "    *** ERROR: Statistics beyond the floating-point range!\n";
    for (int iprint : {0, 1, 2, -1}) {
        Fit f = straight_line(6);
        for (double& v : f.fj) v *= 1e160;
        open(iout, "out.txt");
        capture_console();
        feenableexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID);
        f.run(1.0, 5, iprint);
        fedisableexcept(FE_ALL_EXCEPT);
        const std::string console = console_text();
        const std::string file = unit_text(iout);
        EXPECT_EQ(f.ifail, 4);
        EXPECT_EQ(f.t, -7.0);
        EXPECT_EQ(file, iprint == 1 ? message : iprint == 0 ? "" : "       4\n") << iprint;
        EXPECT_EQ(console, iprint == 2 ? message : "") << iprint;
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}

TEST_F(Dfstad, EqualColumnsGiveAReducedRankAndFullCorrelation)
{
    // FJ = [a a]: the normal matrix |a|^2 [[1,1],[1,1]] has the pseudo-inverse
    // [[1,1],[1,1]] / (4 |a|^2), so SD = sigma / (2 |a|) and the correlation is 1.
    Fit f(4, 2);
    const double a[4] = {1, 2, 2, 4}; // |a| = 5
    for (int i = 1; i <= 4; ++i) f.J(i, 1) = f.J(i, 2) = a[i - 1];
    f.run(8.0, 5, 0); // sigma^2 = 4
    ASSERT_EQ(f.ifail, 0);
    EXPECT_EQ(f.rank, 1);
    EXPECT_LT(rel_err(f.sd[0], 2.0 / 10.0), 1e-12);
    EXPECT_LT(rel_err(f.sd[1], 2.0 / 10.0), 1e-12);
    EXPECT_LT(rel_err(f.C(1, 2), 1.0), 1e-12);
    EXPECT_LT(rel_err(f.C(2, 1), 4.0 / 100.0), 1e-12);
}

TEST_F(Dfstad, RankAndDeviationsFollowTheUnitsOfTheJacobian)
{
    // FJ = s [u, u + delta v] with u = (1, ..., 1) and v = (1, -1, ...) on 10
    // rows, so u'v = 0 and |u|^2 = |v|^2 = 10. For delta = 1e-3 the normal
    // matrix (condition about 4e7) has the inverse with diagonal
    // ((10 + 10 delta^2), 10) / (100 delta^2 s^2); for delta = 1e-9 (condition
    // 4e19) it is numerically of rank 1 and the minimum-length inverse is
    // [[1, 1], [1, 1]] / (40 s^2). A zero column has no variance but its
    // floor, EPSREL / ||FJ||^2. With sigma^2 = 1 the standard deviations are
    // the square roots of the diagonal, so they scale with 1/s whatever s is.
    struct Case {
        double delta;
        bool zero_column;
        int rank;
        double sd1, sd2; // at s = 1
    };
    const double d = 1e-3;
    const Case cases[] = {
        {d, false, 2, std::sqrt((10 + 10 * d * d) / (100 * d * d)), std::sqrt(10 / (100 * d * d))},
        {1e-9, false, 1, std::sqrt(1.0 / 40), std::sqrt(1.0 / 40)},
        {0.0, true, 1, std::sqrt(1.0 / 10), std::sqrt(1e-12) / 10},
    };
    for (const Case& c : cases)
        for (double s : {1e-6, 1.0, 1e6}) {
            SCOPED_TRACE(testing::Message() << "delta " << c.delta << " scale " << s);
            Fit f(10, 2);
            for (int i = 1; i <= 10; ++i) {
                const double v = i % 2 == 1 ? 1.0 : -1.0;
                f.J(i, 1) = s;
                f.J(i, 2) = c.zero_column ? 0.0 : s * (1.0 + c.delta * v);
            }
            f.run(8.0, 5, 0);
            ASSERT_EQ(f.ifail, 0);
            EXPECT_EQ(f.rank, c.rank);
            EXPECT_LT(rel_err(f.sd[0] * s, c.sd1), 1e-6);
            EXPECT_LT(rel_err(f.sd[1] * s, c.sd2), 1e-6);
        }
}

// NIST StRD Misra1a, y = b1 (1 - exp(-b2 x)) on 14 observations, at its
// certified optimum: b1 = 238.9 and b2 = 5.5e-4, whose normal matrix has
// eigenvalues 1.4e-3 and 8.0e10.
struct Misra1a {
    static constexpr int m = 14;
    static constexpr double x[m] = {77.6,  114.9, 141.1, 190.8, 239.9, 289.0, 332.8,
                                    378.4, 434.8, 477.3, 536.8, 593.1, 689.1, 760.0};
    static constexpr double b1 = 2.3894212918E+02, b2 = 5.5015643181E-04;
    static constexpr double rss = 1.2455138894E-01;
    static constexpr double sd1 = 2.7070075241E+00, sd2 = 7.2668688436E-06;
    static double d_b1(int i) { return 1.0 - std::exp(-b2 * x[i - 1]); }
    static double d_b2(int i) { return b1 * x[i - 1] * std::exp(-b2 * x[i - 1]); }
};

TEST_F(Dfstad, ParametersOfVeryDifferentSizesGetTheCertifiedDeviations)
{
    // Each parameter in units of its own (b_j / scale_j): its Jacobian column
    // takes the factor scale_j and its standard deviation 1 / scale_j. The
    // rank and the deviations depend on none of the units.
    struct Case {
        double scale1, scale2;
    };
    for (const Case& c : {Case{1, 1}, Case{1, 1e-6}, Case{1e3, 1}, Case{1e-3, 1e4}, Case{1e-4, 1e-9}}) {
        SCOPED_TRACE(testing::Message() << "scales " << c.scale1 << " " << c.scale2);
        Fit f(Misra1a::m, 2);
        f.x = {Misra1a::b1 / c.scale1, Misra1a::b2 / c.scale2};
        for (int i = 1; i <= Misra1a::m; ++i) {
            f.J(i, 1) = Misra1a::d_b1(i) * c.scale1;
            f.J(i, 2) = Misra1a::d_b2(i) * c.scale2;
        }
        f.run(Misra1a::rss, 5, 0);
        ASSERT_EQ(f.ifail, 0);
        EXPECT_EQ(f.rank, 2);
        EXPECT_LT(rel_err(f.sd[0] * c.scale1, Misra1a::sd1), 1e-7);
        EXPECT_LT(rel_err(f.sd[1] * c.scale2, Misra1a::sd2), 1e-7);
    }
}

TEST_F(Dfstad, CollinearColumnsOfVeryDifferentSizesStayBelowFullRank)
{
    // Misra1a with a third parameter whose column is the second one times
    // 1e-6 or 1e6 (b2 entering twice, in other units): only two directions
    // are determined, whatever the sizes.
    for (double factor : {1e-6, 1.0, 1e6}) {
        Fit f(Misra1a::m, 3);
        for (int i = 1; i <= Misra1a::m; ++i) {
            f.J(i, 1) = Misra1a::d_b1(i);
            f.J(i, 2) = Misra1a::d_b2(i);
            f.J(i, 3) = Misra1a::d_b2(i) * factor;
        }
        f.run(Misra1a::rss, 5, 0);
        ASSERT_EQ(f.ifail, 0);
        EXPECT_EQ(f.rank, 2) << factor;
        EXPECT_LT(rel_err(f.C(2, 3), 1.0), 1e-6) << factor;
    }
}

TEST_F(Dfstad, ZeroJacobianOrZeroToleranceDividesByNothing)
{
    // With a zero Jacobian, or a zero column and a zero relative tolerance,
    // the rank tolerance is zero and so are some diagonal elements of the
    // pseudo-inverse: no division by zero, no invalid operation, finite output.
    struct Case {
        bool zero_jacobian;
        double epsrel;
        int rank;
    };
    for (const Case& c : {Case{true, 1e-12, 0}, Case{false, 0.0, 1}, Case{false, -1.0, 1}}) {
        Fit f(4, 2);
        if (!c.zero_jacobian)
            for (int i = 1; i <= 4; ++i) f.J(i, 1) = 1.0 + i;
        std::feclearexcept(FE_ALL_EXCEPT);
        f.run(2.0, 10, 0, c.epsrel);
        EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID)) << c.epsrel;
        ASSERT_EQ(f.ifail, 0);
        EXPECT_EQ(f.rank, c.rank);
        for (double v : f.c) EXPECT_TRUE(std::isfinite(v));
        for (double v : f.sd) EXPECT_TRUE(std::isfinite(v));
        EXPECT_EQ(f.sd[1], 0.0);
        EXPECT_EQ(f.C(1, 2), 0.0);
        if (!c.zero_jacobian) {
            EXPECT_LT(rel_err(f.sd[0], std::sqrt(1.0 / 54.0)), 1e-12); // |col|^2 = 54, s2 = 1
        }
    }
}

TEST_F(Dfstad, ZeroResidualGivesZeroDeviationsButKeepsTheCorrelations)
{
    Fit f = straight_line(6);
    f.run(0.0, 5, 0);
    ASSERT_EQ(f.ifail, 0);
    EXPECT_EQ(f.sd[0], 0.0);
    EXPECT_EQ(f.sd[1], 0.0);
    EXPECT_EQ(f.C(1, 1), 0.0);
    EXPECT_EQ(f.C(2, 1), 0.0);
    // corr = -xbar / sqrt(sum(x^2) / m) = -3.5 / sqrt(91 / 6)
    EXPECT_LT(rel_err(f.C(1, 2), -3.5 / std::sqrt(91.0 / 6.0)), 1e-12);
}

TEST_F(Dfstad, TextAndRecordFormsMatchTheClosedFormBlocks)
{
    // Print level 1: the text on the unit.
    Fit f = straight_line(6);
    open(iout, "his.txt");
    capture_console();
    f.run(3.2, 5, 1);
    EXPECT_EQ(console_text(), "");
    EXPECT_EQ(unit_text(iout), golden("dfstad_line_text.txt"));

    // Negative level: records only.
    f = straight_line(6);
    open(iout, "sta.txt");
    capture_console();
    f.run(3.2, 5, -1);
    EXPECT_EQ(console_text(), "");
    EXPECT_EQ(unit_text(iout), golden("dfstad_line_records.txt"));

    // Level 2: records on the unit, text on the console with the confidence
    // level after the tolerance.
    f = straight_line(6);
    open(iout, "sta.txt");
    capture_console();
    f.run(3.2, 5, 2);
    EXPECT_EQ(console_text(), golden("dfstad_line_console.txt"));
    EXPECT_EQ(unit_text(iout), golden("dfstad_line_records.txt"));

    // Level 0: nothing at all.
    f = straight_line(6);
    open(iout, "quiet.txt");
    capture_console();
    f.run(3.2, 5, 0);
    EXPECT_EQ(console_text(), "");
    EXPECT_EQ(unit_text(iout), "");
}

TEST_F(Dfstad, MatrixRowsOfSevenParametersTakeTwoLines)
{
    // FJ = [I; ones] on 8 rows: the normal matrix I + ones has the inverse
    // I - ones/8; residual sum of squares 2 on one degree of freedom.
    Fit f(8, 7);
    for (int j = 1; j <= 7; ++j) {
        f.J(j, j) = 1.0;
        f.J(8, j) = 1.0;
        f.x[j - 1] = j;
    }
    open(iout, "his.txt");
    f.run(2.0, 20, 1);
    ASSERT_EQ(f.ifail, 0);
    EXPECT_LT(rel_err(f.C(7, 1), -0.25), 1e-12);
    EXPECT_LT(rel_err(f.C(1, 7), -1.0 / 7.0), 1e-12);
    EXPECT_EQ(unit_text(iout), golden("dfstad_ones7_text.txt"));
}
