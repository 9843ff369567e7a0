// What the gnuplot script draws of each measurement set, for every shape
// of the measurements (the values of NCONC, one time or several): the
// measured values of the data files and the model values of the model
// files, their last column, over the time (or the second variable, or the
// set's number), never the time or the second variable in their place.
#include "support.hpp"
#include "tests/support/gnuplot_scripts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace tarvona::test {
namespace {

struct Shape {
    int nconc, ntime;
};

constexpr int SETS = 2;
constexpr double P1 = 1.0, P2 = 0.5; // the start values, kept by the simulation

// The measured value of set i in row r of the data: no time and no value
// of the second variable comes near it.
double measured(int row, int set) { return 300 + 10 * row + set; }

// The model: y1 = 100 + P1 + P2*C + T, y2 = 200 + P1*C + T; without the
// second variable y1 = 100 + P1 + P2*T, y2 = 200 + P1*T.
double model(int set, double t, double c, bool with_c)
{
    if (!with_c) return set == 1 ? 100 + P1 + P2 * t : 200 + P1 * t;
    return set == 1 ? 100 + P1 + P2 * c + t : 200 + P1 * c + t;
}

std::string model_file(bool with_c)
{
    return with_c ? "*     VARIABLE\n      P1, P2, C, T\n*     FUNCTION F1\n      F1 = 100 + P1 + P2*C + T\n"
                    "*     FUNCTION F2\n      F2 = 200 + P1*C + T\n*     END\n"
                  : "*     VARIABLE\n      P1, P2, T\n*     FUNCTION F1\n      F1 = 100 + P1 + P2*T\n"
                    "*     FUNCTION F2\n      F2 = 200 + P1*T\n*     END\n";
}

// The records of a plot data file: the numbers of each line that has any.
std::vector<std::vector<double>> records_of(const std::string& text)
{
    std::vector<std::vector<double>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream l(line);
        std::vector<double> v;
        for (double x; l >> x;) v.push_back(x);
        if (!v.empty()) out.push_back(v);
    }
    return out;
}

bool near(double a, double b) { return std::fabs(a - b) <= 1e-4 * std::max(1.0, std::fabs(b)); }

// The reader of the scripts takes the columns of `using` as gnuplot does,
// and gnuplot's own default without one.
TEST(GnuplotScriptReader, TakesTheColumnsDrawn)
{
    struct Example {
        const char* script;
        std::vector<std::vector<int>> columns; // of each element, as drawn
    };
    for (const Example& e :
         {Example{"splot 'it''s.s1' using 2:1:3 title '3d' w lines\n", {{2, 1, 3}}},
          Example{" plot \"a.D1\" title \"using 1:3\" with points,\\\n      \"a.F1\" using 1:3 title \"F\"\n",
                  {{1, 2}, {1, 3}}},
          Example{"splot \"a.D1\" title \"Data\", \"a.F1\" title \"F\" with lines\n", {{1, 2, 3}, {1, 2, 3}}}}) {
        const test_support::PlottedFiles plotted = test_support::files_plotted(e.script);
        EXPECT_EQ(plotted.errors, "") << e.script;
        std::vector<std::vector<int>> columns;
        for (const auto& element : plotted.elements) columns.push_back(test_support::columns_drawn(element));
        EXPECT_EQ(columns, e.columns) << e.script;
    }
}

struct GnuplotScript : ::testing::TestWithParam<Shape> {};

TEST_P(GnuplotScript, DrawsTheMeasuredAndTheModelValues)
{
    const Shape shape = GetParam();
    {
        Problem p;
        p.base = "cols";
        p.ident = "COLS";
        p.nconc = std::to_string(shape.nconc);
        p.ntime = std::to_string(shape.ntime);
        p.nmeas = std::to_string(SETS);
        p.nplot = "5";
        p.report = "1";
        p.params = {{"P1", "0.", "1.", "10."}, {"P2", "0.", "0.5", "5."}};
        // Time t - 1, the value of the second variable (one per row with -1,
        // k in group k), and the distinct measured values of both sets.
        std::vector<std::vector<double>> values(SETS + 1); // measured values by set
        int row = 0;
        for (int k = 1; k <= std::max(shape.nconc, 1); ++k)
            for (int t = 1; t <= shape.ntime; ++t, ++row) {
                std::ostringstream r;
                r << t - 1;
                if (shape.nconc == -1) r << ' ' << t;
                else if (shape.nconc >= 1) r << ' ' << k;
                for (int i = 1; i <= SETS; ++i) {
                    r << ' ' << measured(row, i) << " 1.0";
                    values[static_cast<std::size_t>(i)].push_back(measured(row, i));
                }
                p.rows.push_back(r.str());
            }
        TempDir dir;
        dir.write("ristal.dat", p.text());
        dir.write("cols.fun", model_file(shape.nconc != 0));
        const RunResult run = run_program(dir);
        ASSERT_EQ(run.status, 0) << run.console;

        const test_support::PlottedFiles plotted = test_support::files_plotted(dir.read("cols.gnu"));
        EXPECT_EQ(plotted.errors, "");
        int data_drawn = 0, model_drawn = 0;
        for (const auto& e : plotted.elements) {
            const std::string of = e.file + (e.splot ? " (splot)" : " (plot)");
            ASSERT_TRUE(dir.exists(e.file)) << of;
            const auto records = records_of(dir.read(e.file));
            ASSERT_FALSE(records.empty()) << of;
            const std::size_t width = records[0].size();
            for (const auto& r : records) ASSERT_EQ(r.size(), width) << of;
            // A surface's points need three columns; a curve's value is its
            // second column drawn, a surface's its third.
            const std::vector<int> cols = test_support::columns_drawn(e);
            if (e.splot) {
                EXPECT_EQ(width, 3u) << of << ": gnuplot draws no surface of " << width << " columns";
            }
            ASSERT_EQ(cols.size(), e.splot ? 3u : 2u) << of;
            EXPECT_EQ(cols[0], 1) << of << ": across, the time (or the second variable, or the set's number)";
            const int v = cols.back();
            ASSERT_EQ(v, static_cast<int>(width)) << of << ": the value drawn is not the file's last column";
            std::vector<double> drawn;
            for (const auto& r : records) drawn.push_back(r[static_cast<std::size_t>(v - 1)]);
            const char kind = e.file[e.file.size() - 2];
            const int set = e.file.back() - '0';
            if (kind == 'D') {
                ++data_drawn;
                // The measured values of the set; with one time and no
                // groups, those of every set in the first set's file.
                std::vector<double> expected = values[static_cast<std::size_t>(set)];
                if (shape.ntime == 1 && shape.nconc <= 1) {
                    expected.clear();
                    for (int i = 1; i <= SETS; ++i)
                        expected.insert(expected.end(), values[static_cast<std::size_t>(i)].begin(),
                                        values[static_cast<std::size_t>(i)].end());
                }
                std::sort(drawn.begin(), drawn.end());
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(drawn, expected) << of;
            } else {
                ASSERT_EQ(kind, 'F') << of;
                ++model_drawn;
                // The model at each record's time and value of the second
                // variable, as far as the record gives them.
                for (const auto& r : records) {
                    double t = 0.0, c = shape.nconc == 1 ? 1.0 : 0.0;
                    if (width == 3) t = r[0], c = r[1];
                    else if (shape.nconc >= 2) c = r[0]; // one time, at 0
                    else t = r[0];
                    EXPECT_TRUE(near(r[width - 1], model(set, t, c, shape.nconc != 0))) << of << ": " << r[width - 1] << " at t " << t
                                                                      << ", c " << c;
                }
            }
        }
        EXPECT_EQ(model_drawn, SETS);
        EXPECT_EQ(data_drawn, shape.ntime == 1 && shape.nconc <= 1 ? 1 : SETS);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, GnuplotScript,
                         ::testing::Values(Shape{-1, 4}, Shape{0, 4}, Shape{1, 4}, Shape{3, 4}, Shape{3, 1},
                                           Shape{0, 1}, Shape{1, 1}, Shape{-1, 1}),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             const Shape s = info.param;
                             return "Nconc" + (s.nconc < 0 ? std::string("Minus1") : std::to_string(s.nconc)) +
                                    (s.ntime == 1 ? "OneTime" : "FourTimes");
                         });

} // namespace
} // namespace tarvona::test
