// The list and LaTeX reports and the gnuplot script case by case: pages,
// titles, derived values, sections and the curves of two variables.
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace tarvona::test {
namespace {

// Strips trailing blanks only, not tabs or form feeds, so padded report lines can be compared with
// shorter expected text; an all-blank line becomes empty.
std::string rtrim(std::string s)
{
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Counts the lines that contain part anywhere, so a fragment of a padded report line is enough; an
// empty part matches every line.
int count_of(const std::vector<std::string>& lines, const std::string& part)
{
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// A finished run as the records hold it, written straight through OUTPRT.
struct ReportRun {
    // The base name points into this directory, so the three reports land here and are read back
    // by lis, tex and gnu.
    TempDir dir;
    // Every title starts as 70 blanks and the first as "A report", so a test changes single
    // entries and the rest count as blank.
    std::string titles[5];
    std::string names[2] = {"P1    ", "P2    "};
    // Start values, result and bounds of the two parameters, matching NPAR = 2 and the two
    // six-character names.
    double P0[2] = {1, 1}, P[2] = {2, 0.5}, XL[2] = {0, 0}, XU[2] = {10, 5};
    // Coefficients handed to OUTPRT; ncoef 0 shows none, and CoefficientsGoByPositionOverTheCurves
    // sets two.
    double coef[MAXMEA] = {};
    int ncoef = 0;
    double G[MAXRES] = {};
    // Resets the records before filling them, so nothing from an earlier test leaks in; with
    // weights, data and fit all 1 every row has zero deviation unless a test changes it.
    ReportRun(int ntime, int nmeas, int nconc)
    {
        reset_records();
        PROBLEM_TEXTS_RECORD.base_name = fixed_width(dir.path() + "/rp", 80);
        PROBLEM_TEXTS_RECORD.identifier = "MODEL   ";
        for (auto& t : titles) t.assign(70, ' ');
        titles[0] = fixed_width("A report", 70);
        auto& S = PROBLEM_SIZES;
        S.NPAR = S.NTOT = 2;
        S.NTIME = ntime;
        S.NMEAS = nmeas;
        S.NCONC = nconc;
        // A run with plot points: its script draws the model files too.
        SOLVER_OPTIONS.NPLOT = 5;
        // Times run 1..ntime, so a list row's leading number is its time index; the paging test
        // finds rows 33, 34 and 84 this way.
        for (int t = 1; t <= ntime; ++t) MEASUREMENT_TABLE.T[t - 1] = t;
        // With nconc 0 one concentration slot is still filled, and the loops below use it too.
        for (int k = 1; k <= std::max(nconc, 1); ++k) MEASUREMENT_TABLE.CONC[k - 1] = k;
        for (int i = 1; i <= nmeas; ++i)
            for (int t = 1; t <= ntime; ++t)
                for (int k = 1; k <= std::max(nconc, 1); ++k) {
                    MEASUREMENT_TABLE.W[IA(i, t, k) - 1] = 1;
                    MEASUREMENT_TABLE.Y[IA(i, t, k) - 1] = 1;
                    MODEL_VALUES.FIT[IA(i, t, k) - 1] = 1;
                }
    }
    // Resets again, so a later test that does not build a ReportRun still sees clean records.
    ~ReportRun() { reset_records(); }
    // Makes g the constraint values, the first neq of them counted as equalities; g must hold at
    // most MAXRES values.
    void constraints(std::vector<double> g, int neq)
    {
        auto& S = PROBLEM_SIZES;
        S.NRES = S.MTOT = static_cast<int>(g.size());
        S.METOT = neq;
        std::copy(g.begin(), g.end(), G);
    }
    // The two zeros after names sit where the fixture passes the observation count and the norm;
    // the rows still come from the measurement and model records.
    void write()
    {
        const auto& PT = PROBLEM_TEXTS_RECORD;
        OUTPRT(titles, fixed_width("conc", 12), fixed_width("amount", 12), 0, 2, P0, P, XL, XU, names, 0, 0, ncoef,
               coef, PROBLEM_SIZES.NRES, G);
        (void)PT;
    }
    // Each reader reads its file afresh, so it is called after write.
    std::vector<std::string> lis() const { return lines_of(dir.read("rp.lis")); }
    std::vector<std::string> tex() const { return lines_of(dir.read("rp.tex")); }
    std::vector<std::string> gnu() const { return lines_of(dir.read("rp.gnu")); }
};

TEST(ListReport, PagesOf56CountedLines)
{
    // Header 11, one title line, the measurements heading 12: the rows
    // start at 24, so the 33rd row passes 56 and ends page 1; page 2 starts
    // at 6 and holds 51 rows.
    ReportRun run(100, 1, 0);
    run.write();
    const auto l = run.lis();
    // Indices of the " \f" lines, each of which starts a new page.
    std::vector<std::size_t> feeds;
    for (std::size_t i = 0; i < l.size(); ++i)
        if (l[i] == " \f") feeds.push_back(i);
    ASSERT_GE(feeds.size(), 2u);
    // A page header is the feed, the page number after 35 blanks and four empty lines, so a page's
    // first row is at feed + 6.
    const std::vector<std::string> header = {" \f", std::string(35, ' ') + "- 2 -", "", "", "", ""};
    EXPECT_EQ(std::vector<std::string>(l.begin() + static_cast<long>(feeds[0]), l.begin() + static_cast<long>(feeds[0]) + 6),
              header);
    // The rows before the first page break are rows 1..33 (times 1..33).
    EXPECT_EQ(rtrim(l[feeds[0] - 1]).substr(0, 21), "              33.    ");
    // Page 2 starts with time 34; 51 rows take it to 34 + 51 - 1 = 84 before the next feed.
    EXPECT_EQ(rtrim(l[feeds[0] + 6]).substr(0, 21), "              34.    ");
    EXPECT_EQ(rtrim(l[feeds[1] - 1]).substr(0, 21), "              84.    ");
    EXPECT_EQ(l[feeds[1] + 1], std::string(35, ' ') + "- 3 -");
}

TEST(ListReport, TitlesAreCutAndBlankOnesLeftOut)
{
    ReportRun run(2, 1, 0);
    run.titles[0] = std::string(60, 'a') + std::string(10, 'b');
    run.titles[2] = fixed_width("0123456789012345678901234", 70);
    run.write();
    const auto l = run.lis();
    EXPECT_EQ(l[10], std::string(10, ' ') + std::string(60, 'a'));
    // The third title lands right after the first, cut to 20 characters.
    EXPECT_EQ(l[11], std::string(10, ' ') + "01234567890123456789");
    EXPECT_EQ(l[12], "") << "title lines 2, 4 and 5 are blank";
    const auto t = run.tex();
    // The LaTeX report keeps both titles whole.
    EXPECT_EQ(count_of(t, std::string(60, 'a') + std::string(10, 'b')), 1);
    EXPECT_EQ(count_of(t, "0123456789012345678901234"), 1);
    // Two non-blank titles give exactly two line breaks.
    EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const std::string& x) { return rtrim(x) == "\\\\"; }), 2)
        << "one line break after each title";
}

TEST(ListReport, RelativeErrorsAndTheSumOfSquaredDeviations)
{
    ReportRun run(4, 1, 0);
    const double y[4] = {1, 2, 0, 0}, f[4] = {1.5, 2, 0.3, 0};
    // Flat indices 0..3 are the four rows of the single set at times 1..4.
    for (int t = 0; t < 4; ++t) {
        MEASUREMENT_TABLE.Y[t] = y[t];
        MODEL_VALUES.FIT[t] = f[t];
    }
    run.write();
    const auto l = run.lis();
    // Y = 0 with F = 0.3 is 100 %, with F = 0 it is 0 %.
    EXPECT_EQ(count_of(l, "  100.00 %"), 1);
    EXPECT_EQ(count_of(l, "    0.00 %"), 2);
    // Y = 1 with F = 1.5 gives 50 %, and Y = 2 with F = 2 gives the second 0 %.
    EXPECT_EQ(count_of(l, "   50.00 %"), 1);
    // 0.5 * (0.25 + 0.09) / (1 + 4) = 0.034
    EXPECT_EQ(count_of(l, "Sum of squared deviations........... 0.3400E-01"), 1);
    const auto t = run.tex();
    EXPECT_EQ(count_of(t, "    3.4000E-02"), 1);
    // The same value and the 100 % row, with % escaped for LaTeX.
    EXPECT_EQ(count_of(t, "     100.00 \\% \\\\"), 1);
}

TEST(ListReport, ZeroWeightsGiveNoRowAndOneSetNoSetHeading)
{
    ReportRun run(3, 1, 0);
    MEASUREMENT_TABLE.W[1] = 0;
    MODEL_VALUES.FIT[0] = 1.5;
    MODEL_VALUES.FIT[1] = 2.5; // weight 0: not in the rows nor in the sum
    run.write();
    const auto l = run.lis();
    EXPECT_EQ(count_of(l, " %"), 2);
    // Rows at times 1 and 3 remain: 0.5 * 0.25 / (1 + 1) = 0.0625.
    EXPECT_EQ(count_of(l, "Sum of squared deviations........... 0.6250E-01"), 1);
    // One set and no concentrations give no set or concentration headings.
    EXPECT_EQ(count_of(l, "Measurement set no."), 0);
    EXPECT_EQ(count_of(l, "Concentration no."), 0);
    EXPECT_EQ(count_of(run.tex(), " \\% \\\\"), 2);
}

TEST(Reports, SectionNumbersFollowTheConstraints)
{
    {
        ReportRun run(2, 1, 0);
        run.write();
        // Without constraints the tolerances are section 3 and no constraint block appears.
        EXPECT_EQ(count_of(run.lis(), "          3) Tolerances"), 1);
        EXPECT_EQ(count_of(run.lis(), "Constraints"), 0);
        const auto t = run.tex();
        // In the LaTeX report the plot section is number 4, its title going on into the next line.
        const auto at = std::find(t.begin(), t.end(), "  4) ");
        ASSERT_NE(at, t.end());
        EXPECT_EQ(rtrim(*(at + 1)), "Plot}");
    }
    {
        // An equality at -0.2 and an inequality at -0.2 count, one at +0.2
        // does not: the violation is 0.4.
        ReportRun run(2, 1, 0);
        run.constraints({-0.2, -0.2, 0.2}, 1);
        run.write();
        const auto l = run.lis();
        EXPECT_EQ(count_of(l, "          4) Tolerances"), 1);
        EXPECT_EQ(count_of(l, "Sum of constraint violations...... 0.4000"), 1);
        const auto t = run.tex();
        EXPECT_NE(std::find(t.begin(), t.end(), "  5) "), t.end());
        // The third constraint's row shows its value 0.2.
        EXPECT_EQ(count_of(t, "     3 &     0.2000     \\\\"), 1);
    }
}

TEST(Reports, MethodAndEquationsChooseTheBlocks)
{
    {
        // With the records as reset, none of the solver blocks is written.
        ReportRun run(2, 1, 0); // a simulation of an explicit model
        run.write();
        const auto l = run.lis(), t = run.tex();
        EXPECT_EQ(count_of(l, "Optimization parameters"), 0);
        EXPECT_EQ(count_of(l, "ODE/DAE-solver"), 0);
        EXPECT_EQ(count_of(l, "Number of system-function calls"), 0);
        EXPECT_EQ(count_of(t, "Solution method &"), 0);
        EXPECT_EQ(count_of(t, "ODE/DAE-solver &"), 0);
        EXPECT_EQ(count_of(t, "system-gradient"), 0);
    }
    {
        ReportRun run(2, 1, 0);
        // Method 1 with two ODEs adds the method, the ODE solver and both counters, NRHS as
        // function calls and NJAC as gradient calls.
        SOLVER_OPTIONS.method = 1;
        PROBLEM_SIZES.NODE = 2;
        PROBLEM_SIZES.NRHS = 123;
        PROBLEM_SIZES.NJAC = 45;
        SOLVER_OPTIONS.ode_code = 4;
        run.write();
        const auto l = run.lis(), t = run.tex();
        EXPECT_EQ(count_of(l, "Solution method...................   1"), 1);
        EXPECT_EQ(count_of(l, "ODE/DAE-solver....................   4"), 1);
        EXPECT_EQ(count_of(l, "Number of system-function calls........    123"), 1);
        EXPECT_EQ(count_of(l, "Number of ODE-gradient calls........     45"), 1);
        EXPECT_EQ(count_of(t, "\\\\ Number of system-gradient calls &"), 1);
        EXPECT_EQ(count_of(t, "     123"), 1);
    }
}

TEST(Reports, CoefficientsGoByPositionOverTheCurves)
{
    // Three values of the second variable and two sets: six curves, of
    // which the two of k = 1 show the two coefficients.
    ReportRun run(2, 2, 3);
    run.ncoef = 2;
    run.coef[0] = 0.9;
    run.coef[1] = 0.8;
    run.write();
    const auto l = run.lis();
    ASSERT_EQ(count_of(l, "Beta-value"), 2);
    // Only two Beta-value lines for six curves, the first carrying the first coefficient.
    EXPECT_EQ(count_of(l, "Beta-value.......................... 0.9000"), 1);
    // The heading of concentration 3 repeats once for each of the two sets, and set 2's heading
    // once for each of the three concentrations.
    EXPECT_EQ(count_of(l, "Concentration no.  3 : 3.00     conc        "), 2);
    EXPECT_EQ(count_of(l, "Measurement set no.  2 (amount      )"), 3);
    const auto t = run.tex();
    EXPECT_EQ(count_of(t, "Beta-value :"), 2);
    EXPECT_EQ(count_of(t, "       3  :     3.00000     ( conc         ) \\\\"), 2);
    // The script: the settings for every curve, the surfaces for k = 1.
    const auto g = run.gnu();
    // Two sets times three concentrations give six curves, each with its own settings.
    EXPECT_EQ(count_of(g, "set nolabel"), 6);
    EXPECT_EQ(count_of(g, "set parametric"), 2);
    // The data files of this run, under its base name.
    EXPECT_EQ(count_of(g, "splot \"" + run.dir.path() + "/rp.D1\""), 1);
    EXPECT_EQ(count_of(g, "splot \"" + run.dir.path() + "/rp.D2\""), 1);
    // With a second variable every curve is a surface: no two-dimensional plot.
    EXPECT_EQ(count_of(g, " plot "), 0);
}

TEST(Reports, ABlankModelNameLeavesOutItsBlocks)
{
    ReportRun run(2, 1, 0);
    PROBLEM_TEXTS_RECORD.identifier = "        ";
    run.write();
    // A blank identifier drops the large model-name heading from the LaTeX report.
    EXPECT_EQ(count_of(run.tex(), "\\LARGE"), 0);
    // The script's second line falls back to a generic title.
    EXPECT_EQ(rtrim(run.gnu()[1]), "set title \"Function and Data Plot\"");
}

} // namespace
} // namespace tarvona::test
