// The reports of a real run: gnuplot draws both scripts, LaTeX compiles the
// report, and the list report breaks its pages where its line count says.
#include "support.hpp"
#include "tests/support/gnuplot_scripts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <algorithm>
#include <filesystem>

namespace tarvona::velmor::test {
namespace {

// The heat equation with one fitting function at x = 0.5 and n times
// 0.01, 0.02, ..., simulated once more at the end, with reports.
Problem one_set_problem(int n)
{
    Problem p;
    p.report = "1";
    p.opt1 = "1";
    p.nplot = "11";
    p.ntime = std::to_string(n);
    p.rows.clear();
    for (int t = 1; t <= n; ++t) p.rows.push_back(number(0.01 * t) + " 0.5 1.");
    return p;
}

void run_problem(const TempDir& dir, const Problem& p)
{
    ASSERT_EQ(velmor::test::run_problem(dir, p, heat_model(1)).status, 0);
}

// The heat example as it is bundled: a fit with reports and plot files.
void run_example(const TempDir& dir)
{
    write_example(dir, "heat");
    ASSERT_EQ(run_program(dir).status, 0);
}

TEST(Reports, GnuplotDrawsBothScripts)
{
    if (!have_tool("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
    TempDir dir;
    run_example(dir);
    const auto gn1 = lines_of(dir.read("heat.gn1"));
    EXPECT_NE(std::find(gn1.begin(), gn1.end(), " 'heat.d2'\\"), gn1.end());
    EXPECT_NE(std::find(gn1.begin(), gn1.end(), " 'heat.f2'\\"), gn1.end());
    const auto gn2 = lines_of(dir.read("heat.gn2"));
    EXPECT_NE(std::find(gn2.begin(), gn2.end(), " 'heat.s1'\\"), gn2.end());
    for (const char* script : {"heat.gn1", "heat.gn2"}) {
        const std::string png = std::string(script) + ".png";
        ASSERT_EQ(run_shell_in(dir, "gnuplot -e 'set terminal png size 480,360; set output \"" + png + "\"' " + script +
                                  " < /dev/null 2> gnuplot.err"),
                  0)
            << dir.read("gnuplot.err");
        EXPECT_EQ(dir.read("gnuplot.err"), "") << script;
        EXPECT_GT(std::filesystem::file_size(dir.file(png)), 1000u) << script;
    }
    // Drawn anywhere but into the report's picture, the scripts leave the
    // output where it was.
    EXPECT_FALSE(dir.exists("heat.em2"));
}

// The two scripts draw the measured values and the fitted curve of each
// set over the time (.gn1), and the solution u(x, t) of each component
// over space and time (.gn2): the columns of the files that hold them,
// under the axes' captions. The heat example's data come from
// u = exp(-D pi^2 t) sin(pi x) with D = 0.1.
TEST(Reports, TheScriptsDrawTheMeasuredTheFittedAndTheSolutionValues)
{
    TempDir dir;
    run_example(dir);
    auto records = [&](const std::string& name) {
        std::vector<std::vector<double>> out;
        for (const auto& line : lines_of(dir.read(name))) {
            std::istringstream l(line);
            std::vector<double> v;
            for (double x; l >> x;) v.push_back(x);
            if (!v.empty()) out.push_back(v);
        }
        return out;
    };
    const double pi = 3.14159265358979324, D = 0.1;
    auto u = [&](double t, double x) { return std::exp(-D * pi * pi * t) * std::sin(pi * x); };
    const double at_x[2] = {0.25, 0.5}; // where the two fitting functions are measured

    const std::string gn1 = dir.read("heat.gn1");
    EXPECT_NE(gn1.find("set xlabel 't'"), std::string::npos);
    const auto plots = test_support::files_plotted(gn1);
    EXPECT_EQ(plots.errors, "");
    ASSERT_EQ(plots.elements.size(), 4u);
    for (const auto& e : plots.elements) {
        EXPECT_FALSE(e.splot) << e.file;
        EXPECT_EQ(test_support::columns_drawn(e), (std::vector<int>{1, 2})) << e.file;
        const int set = e.file.back() - '0';
        for (const auto& r : records(e.file)) {
            ASSERT_EQ(r.size(), 2u) << e.file;
            // The time across, the value at the set's point up.
            EXPECT_NEAR(r[1], u(r[0], at_x[set - 1]), 2e-3) << e.file << " at t " << r[0];
        }
    }

    const std::string gn2 = dir.read("heat.gn2");
    EXPECT_NE(gn2.find("set xlabel 'x'"), std::string::npos);
    EXPECT_NE(gn2.find("set ylabel 't'"), std::string::npos);
    const auto surfaces = test_support::files_plotted(gn2);
    EXPECT_EQ(surfaces.errors, "");
    ASSERT_EQ(surfaces.elements.size(), 1u);
    const auto& s = surfaces.elements[0];
    EXPECT_TRUE(s.splot);
    // Across the space (the file's second column), in depth the time (its
    // first), up the solution (its third).
    ASSERT_EQ(test_support::columns_drawn(s), (std::vector<int>{2, 1, 3}));
    int points = 0;
    for (const auto& r : records(s.file)) {
        ASSERT_EQ(r.size(), 3u) << s.file;
        EXPECT_NEAR(r[2], u(r[0], r[1]), 2e-3) << s.file << " at t " << r[0] << ", x " << r[1];
        ++points;
    }
    EXPECT_EQ(points, 21 * 21);
}

TEST(Reports, LatexCompilesTheReportWithAndWithoutItsPicture)
{
    if (!have_tool("latex")) GTEST_SKIP() << "latex is not installed";
    TempDir dir;
    run_example(dir);
    EXPECT_EQ(run_shell_in(dir, "latex -interaction=nonstopmode -halt-on-error heat.tex > latex.out 2>&1"), 0)
        << dir.read("latex.out");
    if (!have_tool("gnuplot")) return;
    // The picture that the report inputs, made by one of gnuplot's LaTeX
    // terminals under the name the script's comment gives; one picture, so
    // one measurement set.
    TempDir one;
    Problem p = one_set_problem(10);
    p.titles[1] = "Special characters: 100% & $5 #1 a_b {c} x^2 ~ \\";
    run_problem(one, p);
    ASSERT_EQ(run_shell_in(one, "gnuplot -e 'set terminal pslatex; set output \"heat.em\"' heat.gn1 < /dev/null"), 0);
    EXPECT_EQ(run_shell_in(one, "latex -interaction=nonstopmode -halt-on-error heat.tex > latex.out 2>&1"), 0)
        << one.read("latex.out");
    EXPECT_TRUE(one.exists("heat.dvi"));
}

TEST(Reports, ListReportBreaksItsPagesAfterSixtyLines)
{
    // One set of 50 observations: the header counts 11 lines, the title one,
    // the section head 12; the page breaks when the 37th row makes 61.
    TempDir dir;
    run_problem(dir, one_set_problem(50));
    const auto lis = lines_of(dir.read("heat.lis"));
    std::size_t first_row = 0, page2 = 0;
    for (std::size_t i = 0; i < lis.size(); ++i) {
        if (first_row == 0 && lis[i].find("Time  Model function") != std::string::npos) first_row = i + 2;
        if (page2 == 0 && lis[i] == " \f") page2 = i;
    }
    ASSERT_GT(first_row, 0u);
    ASSERT_GT(page2, 0u);
    EXPECT_EQ(page2 - first_row, 37u);
    EXPECT_EQ(lis[page2 + 1], std::string(35, ' ') + "- 2 -");
    EXPECT_EQ(lis[1], std::string(35, ' ') + "- 1 -");
    EXPECT_EQ(lis[5].substr(10, 6), "VELMOR");
}

// A LaTeX terminal makes one picture per file: a script that draws the
// report's picture <name>.em draws its second plot into heat.em2, with the
// output set on the command line or in the script, and the report inputs
// both pictures.
void expect_two_pictures(const TempDir& dir, const std::string& script)
{
    const std::string tex = dir.read("heat.tex");
    EXPECT_NE(tex.find("\\IfFileExists{heat.em}{\\input{heat.em}}{}\n"
                       "\\IfFileExists{heat.em2}{\\par\\bigskip\\input{heat.em2}}{}\\end{center}"),
              std::string::npos)
        << tex;
    const std::string in_script = "inscript." + script.substr(script.size() - 3);
    {
        // The pair of lines the script's comment offers, with a LaTeX terminal of today.
        std::string text = dir.read(script);
        const auto term = text.find(" #set terminal emtex");
        const auto out = text.find(" #set output 'heat.em'");
        ASSERT_NE(term, std::string::npos);
        ASSERT_NE(out, std::string::npos);
        text.replace(out, 22, " set output 'heat.em' ");
        text.replace(term, 20, " set terminal pslatex");
        dir.write(in_script, text);
    }
    for (const std::string& command :
         {"gnuplot -e 'set terminal pslatex; set output \"heat.em\"' " + script, "gnuplot " + in_script}) {
        std::filesystem::remove(dir.file("heat.em"));
        std::filesystem::remove(dir.file("heat.em2"));
        ASSERT_EQ(run_shell_in(dir, command + " < /dev/null 2> gnuplot.err"), 0) << command;
        EXPECT_EQ(dir.read("gnuplot.err"), "") << command;
        for (const char* picture : {"heat.em", "heat.em2"}) {
            const std::string em = dir.read(picture);
            EXPECT_EQ(count_of(em, "\\begin{picture}"), 1) << command << ": " << picture;
            EXPECT_EQ(count_of(em, "\\end{picture}"), 1) << command << ": " << picture;
        }
    }
    ASSERT_EQ(run_shell_in(dir, "latex -interaction=nonstopmode -halt-on-error heat.tex > latex.out 2>&1"), 0)
        << dir.read("latex.out");
    const std::string log = dir.read("heat.log");
    EXPECT_EQ(count_of(log, "(./heat.em"), 2) << log;
    EXPECT_NE(log.find("(./heat.em2"), std::string::npos) << log;
}

TEST(Reports, TwoMeasurementSetsGiveTwoPicturesThatLatexCompiles)
{
    if (!have_tool("gnuplot") || !have_tool("latex")) GTEST_SKIP() << "gnuplot or latex is not installed";
    TempDir dir;
    run_example(dir); // two fitting functions
    expect_two_pictures(dir, "heat.gn1");
}

TEST(Reports, TwoPdeComponentsGiveTwoSurfacePicturesThatLatexCompiles)
{
    if (!have_tool("gnuplot") || !have_tool("latex")) GTEST_SKIP() << "gnuplot or latex is not installed";
    // u_t = u_xx with an algebraic second component w = u^2.
    Problem p = one_set_problem(10);
    p.npde = "2";
    p.npae = "1";
    p.approx = "0";
    p.areas = {{"AREA1", "1.", "11", {{"1", "1", "0"}, {"0", "0", "0"}}}};
    p.tail[4] = labelled("CACC", {"1.0E-12"}, 10);
    TempDir dir;
    dir.write("velmor.dat", p.text());
    dir.write("heat.fun", R"(*     VARIABLE
      D, U, W, UX, WX, UXX, WXX, X, T
*     FUNCTION UT
      UT = D*UXX
*     FUNCTION WT
      WT = W - U*U
*     FUNCTION U0
      U0 = SIN(3.14159265358979324*X)
*     FUNCTION W0
      W0 = SIN(3.14159265358979324*X)**2
*     FUNCTION BL
      BL = 0
*     FUNCTION BR
      BR = 0
*     FUNCTION F1
      F1 = U
*     END
)");
    const RunResult r = run_program(dir);
    ASSERT_EQ(r.status, 0) << r.console;
    expect_two_pictures(dir, "heat.gn2");
}

} // namespace
} // namespace tarvona::velmor::test
