// The reports case by case, written straight through OUTPRT from records
// set by hand: the relative error of negative measured values, the blocks
// left out without ODEs, constraints, identifier or labels, the section
// numbers, the right-aligned LaTeX lines and the data-file names of the
// scripts from set 10 on.
#include "support.hpp"

#include "velmor/reports.hpp"
#include "velmor/velmor.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarvona::velmor::test {
namespace {

int lines_with(const std::vector<std::string>& lines, const std::string& part)
{
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

std::string padded(std::string s, std::size_t n)
{
    s.resize(n, ' ');
    return s;
}

// A finished run as the records hold it, its reports written in a
// temporary directory that is the working directory meanwhile, under the
// base name run1.
struct ReportRun {
    test_support::WorkingDir dir;
    double X[2] = {2, 0.5}, XL[2] = {0, 0}, XU[2] = {10, 5};
    double coef[MAXMEA] = {};
    double G[MAXRES] = {};

    // nmea sets of ntime times t = 1, 2, ...; every value 1, weight 1.
    ReportRun(int ntime, int nmea)
    {
        reset_records();
        auto& T = PROBLEM_TEXTS_RECORD;
        T.base_name = padded("run1", 80);
        T.identifier = "HEAT    ";
        T.titles[0] = padded("A report", 70);
        T.labels[2] = padded("u", 12);
        auto& S = PROBLEM_SIZES;
        S.NPAR = 2;
        S.NPDE = 1;
        S.NTIME = ntime;
        S.NMEA = nmea;
        PARAMETER_TABLE.names[0] = "P1    ";
        PARAMETER_TABLE.names[1] = "P2    ";
        PARAMETER_TABLE.initial(1) = PARAMETER_TABLE.initial(2) = 1;
        for (int t = 1; t <= ntime; ++t) {
            MEASUREMENT_TABLE.T(t) = t;
            for (int i = 1; i <= nmea; ++i) {
                MEASUREMENT_TABLE.Y(i, t) = MEASUREMENT_TABLE.W(i, t) = 1;
                MODEL_VALUES.FITVAL(i, t) = 1;
            }
        }
        SOLVER_OPTIONS.method = 1;
        // A run with plot points: its scripts draw the data, curve and surface files.
        SOLVER_OPTIONS.NPLOT = 5;
    }
    ~ReportRun() { reset_records(); }
    void constraints(const std::vector<double>& g, int neq)
    {
        PROBLEM_SIZES.NRES = static_cast<int>(g.size());
        PROBLEM_SIZES.NEQ = neq;
        std::copy(g.begin(), g.end(), G);
    }
    void write() { OUTPRT(0, X, XL, XU, 0, coef, G); }
    std::vector<std::string> lis() const { return lines_of(dir.read("run1.lis")); }
    std::vector<std::string> tex() const { return lines_of(dir.read("run1.tex")); }
    std::vector<std::string> gn1() const { return lines_of(dir.read("run1.gn1")); }
    std::vector<std::string> gn2() const { return lines_of(dir.read("run1.gn2")); }
};

TEST(ReportCases, ANegativeMeasuredValueHasNoRelativeError)
{
    ReportRun run(2, 1);
    MEASUREMENT_TABLE.Y(1, 1) = -2.0;
    MODEL_VALUES.FITVAL(1, 1) = -2.5;
    MEASUREMENT_TABLE.Y(1, 2) = 2.0;
    MODEL_VALUES.FITVAL(1, 2) = 2.5;
    run.write();
    const auto l = run.lis();
    const auto t = run.tex();
    // F8.2 in the list report, F10.2 in the LaTeX report.
    EXPECT_EQ(lines_with(l, "    0.00 %"), 1);
    EXPECT_EQ(lines_with(l, "   25.00 %"), 1);
    EXPECT_EQ(lines_with(t, "      0.00 \\% \\\\"), 1);
    EXPECT_EQ(lines_with(t, "     25.00 \\% \\\\"), 1);
    // 0.5 (0.25 + 0.25) / (4 + 4)
    EXPECT_EQ(lines_with(l, "Sum of squared deviations........... 0.3125E-01"), 1);
}

TEST(ReportCases, SectionsAndBlocksFollowTheRun)
{
    struct Case {
        const char* name;
        int node;
        std::vector<double> g;
        int neq;
        const char* tolerances; // the Tolerances heading of the list report
        const char* plot;       // the number record of the Plot section in the LaTeX report
    };
    const Case cases[] = {
        {"no ODE, no constraint", 0, {}, 0, "          3) Tolerances", "  4) "},
        {"ODEs and constraints", 40, {-0.2, -0.2, 0.2}, 1, "          4) Tolerances", "  5) "},
    };
    for (const auto& c : cases) {
        ReportRun run(2, 1);
        PROBLEM_SIZES.NODE = c.node;
        PROBLEM_SIZES.NRHS = 123;
        run.constraints(c.g, c.neq);
        run.write();
        const auto l = run.lis();
        const auto t = run.tex();
        const int ode = c.node > 0 ? 1 : 0;
        EXPECT_EQ(lines_with(l, c.tolerances), 1) << c.name;
        EXPECT_EQ(std::count(t.begin(), t.end(), c.plot), 1) << c.name;
        EXPECT_EQ(lines_with(l, "Number of ODE-function calls........    123"), ode) << c.name;
        EXPECT_EQ(lines_with(l, "Number of ODE-gradient calls........"), ode) << c.name;
        EXPECT_EQ(lines_with(l, "ODE-solver........................"), ode) << c.name;
        EXPECT_EQ(lines_with(t, "\\\\ Number of ODE-function calls &"), ode) << c.name;
        EXPECT_EQ(std::count(t.begin(), t.end(), padded("ODE-solver &", 45)), ode) << c.name;
        const int constrained = c.g.empty() ? 0 : 1;
        EXPECT_EQ(lines_with(l, "3) Constraints"), constrained) << c.name;
        EXPECT_EQ(lines_with(t, " Constraints}"), constrained) << c.name;
        if (constrained) {
            // The equality constraint's -0.2 and the first inequality's -0.2
            // count, the satisfied inequality does not.
            EXPECT_EQ(lines_with(l, "Sum of constraint violations...... 0.4000"), 1) << c.name;
            EXPECT_EQ(lines_with(t, "     3 &     0.2000     \\\\"), 1) << c.name;
        }
    }
}

TEST(ReportCases, BlankIdentifierAndLabelsLeaveTheirLinesOut)
{
    for (bool blank : {false, true}) {
        ReportRun run(2, 1);
        if (blank) {
            PROBLEM_TEXTS_RECORD.identifier = std::string(8, ' ');
            PROBLEM_TEXTS_RECORD.labels[2] = std::string(12, ' ');
        }
        run.write();
        const auto t = run.tex();
        EXPECT_EQ(lines_with(t, "\\begin{center}{\\LARGE{\\bf"), blank ? 0 : 1);
        EXPECT_EQ(std::count(t.begin(), t.end(), std::string(62, ' ') + "HEAT    "), blank ? 0 : 1);
        EXPECT_EQ(std::count(t.begin(), t.end(), padded("u", 12)), blank ? 0 : 1);
    }
}

TEST(ReportCases, LatexLinesAreRightAlignedInFortyFiveColumns)
{
    ReportRun run(2, 1);
    run.write();
    const auto t = run.tex();
    // Held in 44 columns: one blank before it.
    EXPECT_EQ(std::count(t.begin(), t.end(), " " + padded("{\\sf VERSON", 44)), 1);
    EXPECT_EQ(std::count(t.begin(), t.end(), "3.7 (2001)"), 1);
    EXPECT_EQ(std::count(t.begin(), t.end(), padded("\\begin{document}", 45)), 1);
    const auto g = run.gn1();
    EXPECT_EQ(std::count(g.begin(), g.end(), " " + padded("# Uncomment the pair you need...", 44)), 1);
    // A continued line of 38 columns: seven blanks, the text, the backslash
    // in its last column.
    EXPECT_EQ(std::count(g.begin(), g.end(), std::string(7, ' ') + padded("title 'Data' w points,", 37) + "\\"), 1);
}

TEST(ReportCases, ScriptsNameTheDataFilesOfEverySetAndComponent)
{
    ReportRun run(2, 12);
    PROBLEM_SIZES.NPDE = 2;
    run.write();
    const auto g1 = run.gn1();
    for (const char* name : {" 'run1.d1'\\", " 'run1.f9'\\", " 'run1.d12'\\", " 'run1.f12'\\"})
        EXPECT_EQ(std::count(g1.begin(), g1.end(), name), 1) << name;
    EXPECT_EQ(std::count(g1.begin(), g1.end(), "set title 'Meas. 12'"), 1);
    const auto g2 = run.gn2();
    for (const char* name : {" 'run1.s1'\\", " 'run1.s2'\\"})
        EXPECT_EQ(std::count(g2.begin(), g2.end(), name), 1) << name;
    EXPECT_EQ(std::count(g2.begin(), g2.end(), "set title   'PDE  2'"), 1);
}

} // namespace
} // namespace tarvona::velmor::test
