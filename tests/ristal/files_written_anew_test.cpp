// The files of an earlier run that a run removes at its start, as those it
// writes anew, are exactly the files it writes: over the shapes of the
// measurements, plot points or none, reports on and off, and the statistics
// with and without the significance analysis, the list that RISTAL computes
// from the problem file is held to the files a real run leaves in a folder
// that held only its inputs. Over the same problems with the reports on,
// the gnuplot script plots exactly the data and model files the run writes.
#include "support.hpp"

#include "tests/support/files_written_anew.hpp"
#include "tests/support/gnuplot_scripts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sys/stat.h>

namespace tarvona::test {
namespace {

enum class Statistics {
    none,           // a simulation
    removes_one,    // a fit whose analysis removes B, which the data do not determine
    removes_none,   // a fit whose analysis keeps every parameter
    level_refused,  // statistics at 2 percent, a level the analysis does not take
    no_level,       // a fit without statistics
    least_absolute, // statistics of an L1 fit, which the analysis does not follow
};

struct Case {
    const char* name;
    int nconc, ntime, nmeas, nplot, report;
    Statistics statistics = Statistics::none;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case cases[] = {
    {"one_time_one_set", 0, 1, 1, 0, 0},
    {"one_time_sets", 0, 1, 3, 0, 0},
    {"one_time_sets_plotted", 0, 1, 3, 5, 0},
    {"times_sets_reports", 0, 4, 2, 0, 1},
    {"times_sets_plotted_reports", 0, 4, 2, 5, 1},
    {"one_value_of_the_second_variable", 1, 4, 2, 0, 0},
    {"one_value_of_the_second_variable_plotted", 1, 4, 2, 5, 0},
    {"values_of_the_second_variable", 3, 4, 2, 0, 0},
    {"values_of_the_second_variable_plotted_reports", 3, 4, 2, 5, 1},
    {"one_time_values_of_the_second_variable", 3, 1, 2, 0, 0},
    // One plot point is allowed here only: the grid of the second variable has its own.
    {"one_time_values_of_the_second_variable_plotted", 3, 1, 2, 1, 0},
    {"second_variable_per_time", -1, 4, 2, 0, 0},
    {"second_variable_per_time_plotted_reports", -1, 4, 2, 4, 1},
    {"one_time_second_variable_per_time_plotted", -1, 1, 1, 3, 0},
    {"analysis_removes_a_parameter", 0, 9, 1, 0, 0, Statistics::removes_one},
    {"analysis_removes_a_parameter_plotted_reports", 0, 9, 2, 5, 1, Statistics::removes_one},
    {"analysis_keeps_every_parameter", 0, 9, 1, 0, 0, Statistics::removes_none},
    {"level_the_analysis_does_not_take", 0, 9, 1, 5, 0, Statistics::level_refused},
    {"fit_without_statistics", 0, 9, 1, 0, 1, Statistics::no_level},
    {"statistics_of_an_l1_fit", 0, 9, 1, 0, 0, Statistics::least_absolute},
};

// The sets y_i = i A exp(-K T) (+ C with a second variable, + 1E-6 B T
// with the parameter B that no data can determine).
std::string model(const Case& c, bool weak)
{
    std::string m = std::string("*     VARIABLE\n      A, K") + (weak ? ", B" : "") + (c.nconc != 0 ? ", C" : "") + ", T\n";
    for (int i = 1; i <= c.nmeas; ++i) {
        const std::string f = "F" + std::to_string(i);
        m += "*     FUNCTION " + f + "\n      " + f + " = " + std::to_string(i) + "*A*EXP(-K*T)" +
             (c.nconc != 0 ? " + C" : "") + (weak ? " + 1.0E-6*B*T" : "") + "\n";
    }
    return m + "*     END\n";
}

Problem problem(const Case& c)
{
    const bool weak = c.statistics == Statistics::removes_one;
    Problem p;
    p.nconc = std::to_string(c.nconc);
    p.ntime = std::to_string(c.ntime);
    p.nmeas = std::to_string(c.nmeas);
    p.nplot = std::to_string(c.nplot);
    p.report = std::to_string(c.report);
    if (weak) {
        p.npar = "3";
        p.params.push_back({"B", "-1.", "0.", "1."});
    }
    if (c.statistics != Statistics::none) {
        p.method = "1";
        p.opt1 = "50";
        p.ialpha = "5";
        p.tol2 = "1.";
        p.params[0].start = "1.8";
        p.params[1].start = "0.45";
    }
    if (c.statistics == Statistics::level_refused) p.ialpha = "2";
    if (c.statistics == Statistics::no_level) p.ialpha = "0";
    if (c.statistics == Statistics::least_absolute) p.norm = "1";
    // The sets at A = 2, K = 0.5, each value off by up to 1 percent so that
    // the fit leaves residuals to make statistics of.
    p.rows.clear();
    int n = 0;
    for (int k = 1; k <= std::max(c.nconc, 1); ++k) {
        for (int t = 1; t <= c.ntime; ++t) {
            const double time = 0.5 * (t - 1), second = c.nconc == -1 ? t : k;
            std::string row = number(time) + (c.nconc != 0 ? " " + number(second) : "");
            for (int i = 1; i <= c.nmeas; ++i) {
                const double y = i * 2 * std::exp(-0.5 * time) + (c.nconc != 0 ? second : 0);
                row += " " + number(y * (1 + 0.01 * (n++ % 3 - 1))) + " 1.";
            }
            p.rows.push_back(row);
        }
    }
    return p;
}

// The problem's run in `dir`, which holds only its inputs before.
RunResult run_in_a_fresh_folder(const Case& c, const Problem& p, const TempDir& dir)
{
    dir.write("ristal.dat", p.text());
    dir.write(p.base + ".fun", model(c, c.statistics == Statistics::removes_one));
    return run_program(dir);
}

// The names of those inputs.
std::set<std::string> inputs_of(const Problem& p) { return {"ristal.dat", p.base + ".fun"}; }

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

    read_problem(p);
    const std::vector<std::string> listed = files_written_anew();
    reset_records();
    EXPECT_EQ(test_support::listed_against_written(listed, written), "");
}

// An earlier run's model curve (or a file of none) must not pass for this
// run's: every file that the script plots is one the run wrote and lists,
// every data and model file it wrote is plotted, and the LaTeX report
// inputs one picture per plot of the script.
TEST_P(FilesWrittenAnew, TheScriptPlotsTheDataAndModelFilesTheRunWrites)
{
    Case c = GetParam();
    c.report = 1;
    const Problem p = problem(c);
    TempDir dir;
    const RunResult r = run_in_a_fresh_folder(c, p, dir);
    ASSERT_EQ(r.status, 0) << r.console;
    const auto written = test_support::names_added(dir, inputs_of(p), p.base + ".his");
    read_problem(p);
    const std::vector<std::string> listed = files_written_anew();
    reset_records();

    const std::string script = dir.read(p.base + ".gnu");
    const test_support::PlottedFiles plotted = test_support::files_plotted(script);
    EXPECT_EQ(plotted.errors, "") << script;
    for (const std::string& name : plotted.names) {
        EXPECT_TRUE(written.count(name)) << name << " is not a file of the run\n" << script;
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name << " is not listed";
    }
    const std::regex data_or_model(std::regex_replace(p.base, std::regex("[.]"), "[.]") + "[.][DF][0-9]+");
    std::set<std::string> drawable;
    for (const std::string& name : written)
        if (std::regex_match(name, data_or_model)) drawable.insert(name);
    EXPECT_EQ(std::set<std::string>(plotted.names.begin(), plotted.names.end()), drawable) << script;
    EXPECT_EQ(test_support::pictures_input(dir.read(p.base + ".tex")), plotted.commands);
}

// The significance summary, which the analysis opens long after the start
// replaced the earlier one, takes over its rights as every other output
// does: a summary the user made private stays private.
TEST(FilesWrittenAnewRights, TheSignificanceSummaryTakesOverTheRightsOfTheEarlierOne)
{
    const Case c = {"analysis_removes_a_parameter", 0, 9, 1, 0, 0, Statistics::removes_one};
    const Problem p = problem(c);
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write(p.base + ".fun", model(c, true));
    ASSERT_EQ(run_program(dir).status, 0);
    const std::string pfx = dir.file(p.base + ".pfx");
    ASSERT_EQ(chmod(pfx.c_str(), 0600), 0);
    const RunResult again = run_program(dir);
    ASSERT_EQ(again.status, 0) << again.console;
    struct stat st;
    ASSERT_EQ(stat(pfx.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The reader of the scripts takes the names as gnuplot does: escapes and
// commas inside strings, doubled single quotes, continued lines (comments
// too), several commands on a line; whatever is not a plotted file it
// names as an error.
TEST(GnuplotScripts, TheReaderTakesTheFilesAsGnuplotDoes)
{
    struct Example {
        const char* script;
        std::vector<std::string> names;
        int commands;
        bool error;
    };
    const Example examples[] = {
        {" plot \"a\\\"b,c.D1\" title  \"x, y\"  with points,\\\n      \"d\\\\e.F1\" title \"F\"\n",
         {"a\"b,c.D1", "d\\e.F1"}, 1, false},
        {"splot 'it''s.s1' using 2:1:3 title '3d' w lines\n", {"it's.s1"}, 1, false},
        {"# plot \"no.D1\" \\\n plot \"still a comment\"\nset grid; plot \"x.D1\" # \"y.D1\"\n", {"x.D1"}, 1, false},
        {"set title 'plot \"t\"'\nif (v) set output \"p.em\"\n", {}, 0, false},
        {"plot sin(x)\n", {}, 1, true},
        {"plot \"a.D1\", '' using 2\n", {"a.D1"}, 1, true},
        {"plot \"a\\n.D1\"\n", {}, 0, true},
        {"plot \"a.D1\n", {}, 0, true},
    };
    for (const Example& e : examples) {
        const test_support::PlottedFiles plotted = test_support::files_plotted(e.script);
        EXPECT_EQ(plotted.names, e.names) << e.script;
        EXPECT_EQ(plotted.commands, e.commands) << e.script;
        EXPECT_EQ(!plotted.errors.empty(), e.error) << e.script << plotted.errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Ristal, FilesWrittenAnew, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

} // namespace
} // namespace tarvona::test
