// The reports of a real run: gnuplot draws both scripts, LaTeX compiles the
// report, and the list report breaks its pages where its line count says.
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <sys/wait.h>

namespace tarvona::velmor::test {
namespace {

int run_in(const TempDir& dir, const std::string& command)
{
    const int status = std::system(("cd '" + dir.path() + "' && " + command).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_tool(const char* name)
{
    return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
}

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
    dir.write("velmor.dat", p.text());
    dir.write("heat.fun", heat_model(1));
    ASSERT_EQ(run_program(dir).status, 0);
}

// The heat example as it is bundled: a fit with reports and plot files.
void run_example(const TempDir& dir)
{
    const std::string ex = std::string(TARVONA_SOURCE_DIR) + "/examples/heat/";
    dir.write("velmor.dat", read_file(ex + "velmor.dat"));
    dir.write("heat.fun", read_file(ex + "heat.fun"));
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
        ASSERT_EQ(run_in(dir, "gnuplot -e 'set terminal png size 480,360; set output \"" + png + "\"' " + script +
                                  " < /dev/null 2> gnuplot.err"),
                  0)
            << dir.read("gnuplot.err");
        EXPECT_EQ(dir.read("gnuplot.err"), "") << script;
        EXPECT_GT(std::filesystem::file_size(dir.file(png)), 1000u) << script;
    }
}

TEST(Reports, LatexCompilesTheReportWithAndWithoutItsPicture)
{
    if (!have_tool("latex")) GTEST_SKIP() << "latex is not installed";
    TempDir dir;
    run_example(dir);
    EXPECT_EQ(run_in(dir, "latex -interaction=nonstopmode -halt-on-error heat.tex > latex.out 2>&1"), 0)
        << dir.read("latex.out");
    if (!have_tool("gnuplot")) return;
    // The picture that the report inputs, made by one of gnuplot's LaTeX
    // terminals under the name the script's comment gives; one picture, so
    // one measurement set.
    TempDir one;
    Problem p = one_set_problem(10);
    p.titles[1] = "Special characters: 100% & $5 #1 a_b {c} x^2 ~ \\";
    run_problem(one, p);
    ASSERT_EQ(run_in(one, "gnuplot -e 'set terminal pslatex; set output \"heat.em\"' heat.gn1 < /dev/null"), 0);
    EXPECT_EQ(run_in(one, "latex -interaction=nonstopmode -halt-on-error heat.tex > latex.out 2>&1"), 0)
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

} // namespace
} // namespace tarvona::velmor::test
