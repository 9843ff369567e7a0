// Runs that used to lose their results or handle their names unsafely: each
// now ends with its results, or refuses its input with a message.
#include "support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace tarvona::velmor::test {
namespace {

// The bundled heat example (D fitted to data of D = 0.1 at two points) with
// the weight of one observation changed to `weight`.
void heat_with_weight(const TempDir& dir, const std::string& weight)
{
    write_example(dir, "heat");
    std::string dat = dir.read("velmor.dat");
    const std::string row = "0.3 5.258907842481622e-01 1. ";
    const std::size_t at = dat.find(row);
    ASSERT_NE(at, std::string::npos);
    dat.replace(at, row.size(), "0.3 5.258907842481622e-01 " + weight + " ");
    dir.write("velmor.dat", dat);
}

TEST(VelmorRunSafety, AStatisticsPassBeyondTheDoubleRangeStillWritesTheResults)
{
    // The normal matrix of the statistics overflows with a weight of 1E100;
    // the fit itself does not, and finds D of the data.
    TempDir dir;
    heat_with_weight(dir, "1.E100");
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_NE(r.console.find(" *** ERROR: Statistics beyond the floating-point range!"), std::string::npos);
    ASSERT_TRUE(dir.exists("heat.res")) << r.console;
    // The weight 1E100 is written "0.100+101", which a stream cannot read:
    // the records are taken by position.
    const auto res = lines_of(dir.read("heat.res"));
    ASSERT_GE(res.size(), 4u);
    EXPECT_EQ(std::atoi(res[0].c_str()), 1);
    EXPECT_LT(std::fabs(std::atof(res[1].c_str()) - 0.1), 1e-4) << res[1];
    EXPECT_EQ(std::atoi(res[res.size() - 2].c_str()), 94); // the statistics pass's code: 90 + DFSTAD's 4
    EXPECT_NE(dir.read("heat.his").find("Statistics beyond the floating-point range!"), std::string::npos);
    EXPECT_TRUE(dir.exists("heat.lis") && dir.exists("heat.d1"));
}

// The heat example fitted under another base name and texts, with its
// reports.
void heat_named(const TempDir& dir, const std::string& base, const std::string& title = "Heat equation",
                const std::string& parameter = "D")
{
    write_example(dir, "heat");
    std::string dat = dir.read("velmor.dat");
    dat.replace(0, dat.find('\n'), base);
    const std::size_t title_at = dat.find("Heat equation u_t");
    dat.replace(title_at, dat.find('\n', title_at) - title_at, title);
    const std::size_t d = dat.find("\nD   ");
    dat.replace(d + 1, parameter.size(), parameter);
    dir.write("velmor.dat", dat);
    dir.write(base + ".fun", dir.read("heat.fun"));
}

TEST(VelmorRunSafety, AQuoteInTheBaseNameRunsNoCommandInTheScripts)
{
    if (!have_tool("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
    for (const std::string base : {"h'.system('touch PWNED').'", "h`touch PWNED`"}) {
        TempDir dir;
        heat_named(dir, base);
        const RunResult r = run_program(dir);
        ASSERT_EQ(r.status, 0) << r.console;
        for (const char* ext : {".gn1", ".gn2"}) {
            // Under a plain name, so that no shell reads the base name.
            dir.write("script.gp", dir.read(base + ext));
            ASSERT_EQ(run_shell_in(dir, "gnuplot -e 'set terminal dumb' script.gp < /dev/null > /dev/null "
                                        "2>> gnuplot.err"),
                      0)
                << base << ext;
        }
        EXPECT_FALSE(dir.exists("PWNED")) << base;
        // Every data file was found under its name.
        EXPECT_EQ(dir.read("gnuplot.err"), "") << base;
    }
}

TEST(VelmorRunSafety, TheLatexReportCompilesWhateverItsTextsHold)
{
    if (!have_tool("gnuplot") || !have_tool("pdflatex")) GTEST_SKIP() << "gnuplot or pdflatex is not installed";
    TempDir dir;
    heat_named(dir, "heat_1", "Fit of D_1 & D_2: 5% of #1 costs $3 {~^\\}", "D_1%");
    ASSERT_EQ(run_program(dir).status, 0);
    ASSERT_EQ(run_shell_in(dir, "gnuplot -e 'set terminal pslatex; set output \"heat_1.em\"' heat_1.gn1 < /dev/null "
                                "> /dev/null 2>&1"),
              0);
    const int status =
        run_shell_in(dir, "pdflatex -interaction=nonstopmode -halt-on-error heat_1.tex > latex.out 2>&1");
    EXPECT_EQ(status, 0) << dir.read("latex.out");
    const std::string log = dir.read("heat_1.log");
    EXPECT_EQ(log.find("\n!"), std::string::npos) << log;
    EXPECT_NE(log.find("(./heat_1.em"), std::string::npos) << "the picture is read";
}

} // namespace
} // namespace tarvona::velmor::test
