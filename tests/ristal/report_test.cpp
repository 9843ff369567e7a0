// The reports of a finished run: the list report, the LaTeX report and the
// gnuplot script, against golden files and with the real tools.
#include "report_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace tarvona::test {
namespace {

TEST(Reports, SmallFitMatchesGoldenFiles)
{
    TempDir dir;
    const RunResult r = write_small_fit(dir, small_fit_problem());
    ASSERT_EQ(r.status, 0) << r.console;
    for (const char* name : {"ristal.lis", "ristal.tex", "ristal.gnu", "ristal.R1", "ristal.D1", "ristal.E1",
                             "ristal.F1"})
        EXPECT_EQ(dir.read(name), golden(std::string("report/") + name)) << name;
}

TEST(Reports, TheScriptNamesThePlotFilesOfTheRun)
{
    // With the base name "ristal" every data file that the script plots is
    // one that the run wrote, letter case included.
    TempDir dir;
    ASSERT_EQ(write_small_fit(dir, small_fit_problem()).status, 0);
    const std::string script = dir.read("ristal.gnu");
    const std::regex name("\"(ristal\\.[^\"]+)\"");
    int named = 0;
    for (auto it = std::sregex_iterator(script.begin(), script.end(), name); it != std::sregex_iterator(); ++it) {
        ++named;
        EXPECT_TRUE(dir.exists((*it)[1])) << (*it)[1];
    }
    EXPECT_EQ(named, 2);
}

TEST(Reports, WithoutPlotPointsTheScriptDrawsTheDataAlone)
{
    // No model file is written, so the script plots the data file alone and
    // says why; the LaTeX report is that of the run with plot points.
    Problem p = small_fit_problem();
    p.nplot = "0";
    TempDir dir;
    ASSERT_EQ(write_small_fit(dir, p).status, 0);
    EXPECT_FALSE(dir.exists("ristal.F1"));
    EXPECT_EQ(dir.read("ristal.gnu"), golden("report/no_plot_points.gnu"));
    EXPECT_EQ(dir.read("ristal.tex"), golden("report/ristal.tex"));
    if (!have_tool("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
    ASSERT_EQ(run_shell_in(dir, "gnuplot -e 'set terminal dumb size 79,24; set output \"fit.txt\"' ristal.gnu "
                                "2> gnuplot.err"),
              0);
    EXPECT_EQ(dir.read("gnuplot.err"), "");
    const std::string text = dir.read("fit.txt");
    EXPECT_NE(text.find("Data"), std::string::npos) << text;
    EXPECT_EQ(text.find("Function"), std::string::npos) << text;
}

TEST(ReportTools, GnuplotDrawsTheScriptIntoAPng)
{
    if (!have_tool("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
    TempDir dir;
    ASSERT_EQ(write_small_fit(dir, small_fit_problem()).status, 0);
    // The script names no output device: the caller chooses it. Anything on
    // stderr (a data file not found, a command not understood) fails.
    ASSERT_EQ(run_shell_in(dir, "gnuplot -e 'set terminal png size 480,360; set output \"fit.png\"' ristal.gnu "
                          "2> gnuplot.err"),
              0)
        << dir.read("gnuplot.err");
    EXPECT_EQ(dir.read("gnuplot.err"), "");
    const std::string png = dir.read("fit.png");
    ASSERT_GT(png.size(), 1000u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // The text terminal shows that both the data points and the model curve
    // were drawn: the point marks and the key of each.
    ASSERT_EQ(run_shell_in(dir, "gnuplot -e 'set terminal dumb size 79,24; set output \"fit.txt\"' ristal.gnu"), 0);
    const std::string text = dir.read("fit.txt");
    EXPECT_NE(text.find("Data"), std::string::npos) << text;
    EXPECT_NE(text.find("Function"), std::string::npos) << text;
}

TEST(ReportTools, LatexCompilesTheReportWithAGnuplotPicture)
{
    if (!have_tool("gnuplot") || !have_tool("latex")) GTEST_SKIP() << "gnuplot or latex is not installed";
    TempDir dir;
    ASSERT_EQ(write_small_fit(dir, small_fit_problem()).status, 0);
    // The picture that the report inputs, made by one of gnuplot's LaTeX
    // terminals from the run's own script.
    ASSERT_EQ(run_shell_in(dir, "gnuplot -e 'set terminal pslatex; set output \"ristal.em\"' ristal.gnu"), 0);
    const int status = run_shell_in(dir, "latex -interaction=nonstopmode -halt-on-error ristal.tex > latex.out 2>&1");
    EXPECT_EQ(status, 0) << dir.read("latex.out");
    EXPECT_TRUE(dir.exists("ristal.dvi"));
    EXPECT_EQ(dir.read("ristal.log").find("\n!"), std::string::npos) << dir.read("ristal.log");
}

TEST(ReportTools, TheProgramReportsARealFitThatGnuplotDraws)
{
    // The whole program with the model language: an exponential decay
    // fitted from poor start values, with reports and 50 plot points.
    Problem p;
    p.base = "ristal";
    p.ident = "EXPDEC";
    p.ntime = "9";
    p.nplot = "50";
    p.report = "1";
    p.method = "1";
    p.opt1 = "30";
    p.tol2 = "1.0E-10";
    p.params = {{"A", "0.", "1.", "10."}, {"K", "0.", "1.", "5."}};
    p.rows = {"0.0 2.01 1", "0.5 1.55 1", "1.0 1.22 1", "1.5 0.94 1", "2.0 0.74 1",
              "2.5 0.57 1", "3.0 0.45 1", "3.5 0.35 1", "4.0 0.27 1"};
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("ristal.fun", "*     VARIABLE\n      A, K, T\n*     FUNCTION Y\n      Y = A*EXP(-K*T)\n*     END\n");
    const RunResult r = run_program(dir);
    ASSERT_EQ(r.status, 0) << r.console;
    const std::string lis = dir.read("ristal.lis");
    EXPECT_NE(lis.find("Termination code of RISTAL..........      0"), std::string::npos) << lis;
    EXPECT_NE(dir.read("ristal.tex").find("\\end{document}"), std::string::npos);
    int records = 0;
    for (char c : dir.read("ristal.F1")) records += c == '\n';
    EXPECT_EQ(records, 50);
    if (!have_tool("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
    ASSERT_EQ(run_shell_in(dir, "gnuplot -e 'set terminal png; set output \"fit.png\"' ristal.gnu 2> gnuplot.err"), 0);
    EXPECT_EQ(dir.read("gnuplot.err"), "");
    EXPECT_EQ(dir.read("fit.png").substr(1, 3), "PNG");
}

} // namespace
} // namespace tarvona::test
