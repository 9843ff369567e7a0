// The files of an earlier run that a run removes at its start, as those it
// writes anew, are exactly the files it writes: over one measurement time
// and several, one set and several, one PDE component and two, plot points
// or none, reports on and off, and the statistics with and without the
// significance analysis, the list that VELMOR computes from the problem
// file is held to the files a real run leaves in a folder that held only
// its inputs. Over the same problems with the reports on, the two gnuplot
// scripts plot exactly the data, curve and surface files the run writes.
#include "support.hpp"

#include "fitting/problem_records.hpp"
#include "tests/support/files_written_anew.hpp"
#include "tests/support/gnuplot_scripts.hpp"
#include "velmor/velmor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace tarvona::velmor::test {
namespace {

enum class Statistics {
    none,           // a simulation
    removes_one,    // a fit whose analysis removes Q, which the data do not determine
    removes_none,   // a fit whose analysis keeps every parameter
    level_refused,  // statistics at 2 percent, a level the analysis does not take
    no_level,       // a fit without statistics
    least_absolute, // statistics of an L1 fit, which the analysis does not follow
};

struct Case {
    const char* name;
    int ntime, nmea, npde, nplot, report;
    Statistics statistics = Statistics::none;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case cases[] = {
    {"one_time_one_set", 1, 1, 1, 0, 0},
    {"one_time_sets_plotted", 1, 2, 1, 3, 0},
    {"times_sets_reports", 3, 2, 1, 0, 1},
    {"times_sets_plotted_reports", 3, 2, 1, 3, 1},
    {"two_components", 3, 1, 2, 0, 0},
    {"two_components_sets_plotted_reports", 3, 2, 2, 4, 1},
    {"analysis_removes_a_parameter", 4, 1, 1, 0, 0, Statistics::removes_one},
    {"analysis_removes_a_parameter_plotted_reports", 4, 2, 1, 3, 1, Statistics::removes_one},
    {"analysis_keeps_every_parameter", 4, 1, 1, 0, 0, Statistics::removes_none},
    {"level_the_analysis_does_not_take", 4, 1, 1, 3, 0, Statistics::level_refused},
    {"fit_without_statistics", 4, 1, 1, 0, 1, Statistics::no_level},
    {"statistics_of_an_l1_fit", 4, 1, 1, 0, 0, Statistics::least_absolute},
};

// Components that stay at their start values, and the sets y_i = i P T,
// in a fit + Q, or + 1E-6 Q T where the analysis is to remove Q, which no
// data can then determine.
std::string model(const Case& c)
{
    const bool second = c.statistics != Statistics::none;
    const bool two = c.npde == 2;
    std::string m = std::string("*     VARIABLE\n      P, ") + (second ? "Q, " : "") +
                    (two ? "U, W, UX, WX, UXX, WXX, X, T\n" : "U, UX, UXX, X, T\n");
    m += "*     FUNCTION UT\n      UT = 0\n";
    if (two) m += "*     FUNCTION WT\n      WT = 0\n";
    m += "*     FUNCTION U0\n      U0 = X\n";
    if (two) m += "*     FUNCTION W0\n      W0 = 1 - X\n";
    const std::string q = c.statistics == Statistics::removes_one ? " + 1.0E-6*Q*T" : second ? " + Q" : "";
    for (int i = 1; i <= c.nmea; ++i) {
        const std::string f = "F" + std::to_string(i);
        m += "*     FUNCTION " + f + "\n      " + f + " = " + std::to_string(i) + "*P*T" + q + "\n";
    }
    return m + "*     END\n";
}

Problem problem(const Case& c)
{
    Problem p;
    p.base = "anew";
    p.ntime = std::to_string(c.ntime);
    p.nmea = std::to_string(c.nmea);
    p.npde = std::to_string(c.npde);
    p.nplot = std::to_string(c.nplot);
    p.report = std::to_string(c.report);
    p.stencil = "0";
    p.approx = "1";
    p.odep1 = "1";
    p.areas = {{"ONE", "1.", "3", std::vector<std::vector<std::string>>(c.npde, {"0", "0", "0"})}};
    p.ipfit.assign(c.nmea, "2");
    p.params = {{"P", "0.", "2.", "10."}};
    if (c.statistics != Statistics::none) {
        p.npar = "2";
        p.params.push_back({"Q", "-1.", "0.", "1."});
        p.method = "1";
        p.opt1 = "50";
        p.ialpha = "5";
        p.tol2 = "1.";
        p.params[0].start = "1.8";
    }
    if (c.statistics == Statistics::level_refused) p.ialpha = "2";
    if (c.statistics == Statistics::no_level) p.ialpha = "0";
    if (c.statistics == Statistics::least_absolute) p.norm = "1";
    // The sets at P = 2, Q = 0, each value off by up to 0.1 percent so that
    // the fit leaves residuals to make statistics of.
    p.rows.clear();
    int n = 0;
    for (int t = 1; t <= c.ntime; ++t) {
        std::string row = number(t);
        for (int i = 1; i <= c.nmea; ++i) row += " " + number(2.0 * i * t * (1 + 0.001 * (n++ % 3 - 1))) + " 1.";
        p.rows.push_back(row);
    }
    return p;
}

// The list of the run, from the problem read into the records as the run
// reads it.
std::vector<std::string> listed(const Problem& p)
{
    test_support::WorkingDir dir;
    dir.write("velmor.dat", p.text());
    reset_records();
    NUMERIC_CONSTANTS.EPS = compute_eps();
    const int report_switch = read_velmor_dat();
    std::vector<std::string> names = files_written_anew(report_switch);
    reset_records();
    return names;
}

// The problem's run in `dir`, which holds only its inputs before.
RunResult run_in_a_fresh_folder(const Case& c, const Problem& p, const TempDir& dir)
{
    dir.write("velmor.dat", p.text());
    dir.write(p.base + ".fun", model(c));
    return run_program(dir);
}

// The names of those inputs.
std::set<std::string> inputs_of(const Problem& p) { return {"velmor.dat", p.base + ".fun"}; }

class FilesWrittenAnew : public ::testing::TestWithParam<Case> {};

TEST_P(FilesWrittenAnew, AreTheFilesTheRunWrites)
{
    const Case& c = GetParam();
    const Problem p = problem(c);
    TempDir dir;
    const RunResult r = run_in_a_fresh_folder(c, p, dir);
    ASSERT_EQ(r.status, 0) << r.console;
    auto written = test_support::names_added(dir, inputs_of(p), p.base + ".his");

    const bool analysed = r.console.find("Eigenvalue/-vector analysis") != std::string::npos;
    const bool removed = r.console.find("* Significance parameters:") != std::string::npos;
    const bool analysis_expected =
        c.statistics == Statistics::removes_one || c.statistics == Statistics::removes_none;
    ASSERT_EQ(analysed, analysis_expected) << r.console;
    ASSERT_EQ(removed, c.statistics == Statistics::removes_one) << r.console;
    if (c.statistics == Statistics::level_refused) {
        ASSERT_NE(r.console.find("*** ERROR: Wrong input for IALPHA"), std::string::npos) << r.console;
    }
    // Whether the analysis removes a parameter, and so writes its summary,
    // shows only at its end: one that removes none still replaces the
    // summary of an earlier run, by none.
    if (analysed && !removed) written.insert(p.base + ".pfx");

    EXPECT_EQ(test_support::listed_against_written(listed(p), written), "");
}

// An earlier run's curves and surfaces (or files of none) must not pass for
// this run's: every file that the scripts plot is one the run wrote and
// lists, every data, curve and surface file it wrote is plotted, and the
// LaTeX report inputs one picture per plot of the longer script.
TEST_P(FilesWrittenAnew, TheScriptsPlotTheDataCurveAndSurfaceFilesTheRunWrites)
{
    Case c = GetParam();
    c.report = 1;
    const Problem p = problem(c);
    TempDir dir;
    const RunResult r = run_in_a_fresh_folder(c, p, dir);
    ASSERT_EQ(r.status, 0) << r.console;
    const auto written = test_support::names_added(dir, inputs_of(p), p.base + ".his");
    const std::vector<std::string> list = listed(p);

    std::set<std::string> plotted_names;
    int pictures = 0;
    for (const char* ext : {".gn1", ".gn2"}) {
        const std::string script = dir.read(p.base + ext);
        const test_support::PlottedFiles plotted = test_support::files_plotted(script);
        EXPECT_EQ(plotted.errors, "") << script;
        for (const std::string& name : plotted.names) {
            EXPECT_TRUE(written.count(name)) << name << " is not a file of the run\n" << script;
            EXPECT_NE(std::find(list.begin(), list.end(), name), list.end()) << name << " is not listed";
            plotted_names.insert(name);
        }
        pictures = std::max(pictures, plotted.commands);
    }
    const std::regex drawn_kinds(std::regex_replace(p.base, std::regex("[.]"), "[.]") + "[.][dfs][0-9]+");
    std::set<std::string> drawable;
    for (const std::string& name : written)
        if (std::regex_match(name, drawn_kinds)) drawable.insert(name);
    EXPECT_EQ(plotted_names, drawable);
    EXPECT_EQ(test_support::pictures_input(dir.read(p.base + ".tex")), pictures);
}

INSTANTIATE_TEST_SUITE_P(Velmor, FilesWrittenAnew, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

} // namespace
} // namespace tarvona::velmor::test
