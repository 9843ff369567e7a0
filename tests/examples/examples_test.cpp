// Every example of examples/ that fits runs as a user runs it, in a copy of
// its folder, and recovers the truth its data were made from (the closed form
// or parameter set its problem file names).
#include "tests/support/runs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvona::test_support {
namespace {

namespace fs = std::filesystem;

struct ExampleRun {
    RunResult result;
    std::vector<double> parameters; // from <name>.res: NPAR, then one per record
    std::string history;
};

// Copies examples/<folder> into dir, runs the program there and reads the
// fitted parameters of the result file <base>.res.
ExampleRun run_example(const TempDir& dir, const std::string& folder, const std::string& base, const char* exe)
{
    for (const auto& e : fs::directory_iterator(fs::path(TARVONA_SOURCE_DIR) / "examples" / folder))
        dir.write(e.path().filename().string(), read_file(e.path().string()));
    ExampleRun run;
    run.result = run_program_in(dir, exe);
    const auto res = lines_of(dir.read(base + ".res"));
    if (!res.empty()) {
        const auto n = numbers(res[0]);
        for (int i = 1; !n.empty() && i <= static_cast<int>(n[0]) && i < static_cast<int>(res.size()); ++i)
            run.parameters.push_back(numbers(res[i]).at(0));
    }
    run.history = dir.read(base + ".his");
    return run;
}

struct Truth {
    const char* folder;
    const char* base;
    const char* exe;
    std::vector<double> parameters; // the truth the data were made from
    double relative;                // how close the fit must come
};

// How close each fit must come follows from its data: exact values (steady,
// heat, neumann), values rounded to four digits (dae, breaks), noise of a few
// percent (decay_ode), noise of a few thousandths on 82 values of order 1
// (shooting: standard deviations of about 0.5 % of A and B and 0.1 % of C, so
// 2 % is over three of them), and a second-order flux scheme on 51 points
// (advection).
const Truth TRUTHS[] = {
    {"decay_ode", "decay", RISTAL_EXE, {2.0, 0.5}, 0.03},
    {"steady", "steady", RISTAL_EXE, {3.0, 1.5}, 1e-5},
    {"dae", "dae", RISTAL_EXE, {1.5, 2.0}, 1e-3},
    {"breaks", "breaks", RISTAL_EXE, {0.3, 2.0}, 1e-3},
    {"shooting", "shooting", RISTAL_EXE, {0.2, 0.2, 3.0}, 0.02},
    {"heat", "heat", VELMOR_EXE, {0.1}, 1e-4},
    {"neumann", "neumann", VELMOR_EXE, {0.1}, 1e-4},
    {"advection", "advection", VELMOR_EXE, {0.5}, 0.01},
};

class ExampleFit : public ::testing::TestWithParam<Truth> {};

TEST_P(ExampleFit, RecoversTheTruthOfItsData)
{
    const Truth& t = GetParam();
    TempDir dir;
    const ExampleRun run = run_example(dir, t.folder, t.base, t.exe);
    ASSERT_EQ(run.result.status, 0) << run.result.console;
    EXPECT_NE(run.result.console.find("Stop "), std::string::npos) << run.result.console;
    ASSERT_EQ(run.parameters.size(), t.parameters.size()) << run.result.console;
    for (std::size_t i = 0; i < t.parameters.size(); ++i)
        EXPECT_TRUE(std::fabs(run.parameters[i] - t.parameters[i]) < t.relative * std::fabs(t.parameters[i]))
            << "parameter " << i + 1 << ": " << run.parameters[i] << ", truth " << t.parameters[i];
    // The fit ended with return code 0, at its optimum.
    EXPECT_EQ(run.result.console.find("Data fitting failed"), std::string::npos) << run.result.console;
    EXPECT_EQ(run.result.console.find("still falls"), std::string::npos) << run.result.console;
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleFit, ::testing::ValuesIn(TRUTHS),
                         [](const auto& info) { return std::string(info.param.folder); });

// The best time to measure a decay exp(-k t) for its rate is t = 1/k, where
// |dy/dk| = t exp(-k t) is largest; the design's criterion there, the
// variance factor 1/(dy/dk)^2 = (e k)^2, is e^2/4 for k = 0.5.
TEST(Examples, DesignFindsTheMostInformativeTime)
{
    TempDir dir;
    const ExampleRun run = run_example(dir, "design", "design", RISTAL_EXE);
    ASSERT_EQ(run.result.status, 0) << run.result.console;
    ASSERT_EQ(run.parameters.size(), 2u) << run.result.console;
    EXPECT_EQ(run.parameters[0], 0.5); // the model parameter stays
    EXPECT_TRUE(std::fabs(run.parameters[1] - 2.0) < 1e-3) << run.parameters[1];
    EXPECT_EQ(run.result.console.find("still falls"), std::string::npos) << run.result.console;
    const auto at = run.history.find("Norm:  RES(X) =");
    ASSERT_NE(at, std::string::npos) << run.history;
    std::string value = run.history.substr(at + 15, 20);
    value[value.find('D')] = 'E';
    const double criterion = std::stod(value);
    // J is a forward difference of the model: good to about five digits.
    EXPECT_TRUE(std::fabs(criterion - std::exp(2.0) / 4) < 1e-5 * std::exp(2.0) / 4) << criterion;
}

// The data of examples/advection are the solution of the problem it poses:
// u_t + (a u)_x = 0 with a = 0.5 from the pulse exp(-((x - 0.2)/0.1)^2) and
// u = 0 flowing in at x = 0, that is the pulse carried at the speed a where
// x > a t and 0 behind, where the inflow has arrived (at x = 0.5 from t = 1
// on). They were the free pulse, which at x = 0.5 and t = 1 is still e^-4.
TEST(Examples, AdvectionDataAreTheSolutionOfItsProblem)
{
    const auto lines = lines_of(read_file(std::string(TARVONA_SOURCE_DIR) + "/examples/advection/velmor.dat"));
    std::vector<double> x; // the fitting points of a grid of 51 points on [0, 1]
    int rows = 0;
    bool data = false;
    for (const std::string& line : lines) {
        if (line.rfind("IPFIT", 0) == 0) x.push_back((numbers(line.substr(10)).at(0) - 1) / 50);
        if (line.rfind("INTEGR", 0) == 0) data = false;
        if (data) {
            const auto v = numbers(line); // t, then value and weight per fitting point
            ASSERT_EQ(v.size(), 1 + 2 * x.size()) << line;
            const double t = v[0];
            for (std::size_t i = 0; i < x.size(); ++i) {
                const double u = x[i] > 0.5 * t ? std::exp(-std::pow((x[i] - 0.2 - 0.5 * t) / 0.1, 2)) : 0.0;
                EXPECT_TRUE(std::fabs(v[1 + 2 * i] - u) < 1e-10) << "x = " << x[i] << ", t = " << t << ": "
                                                                 << v[1 + 2 * i] << " against " << u;
            }
            ++rows;
        }
        if (line.rfind("WSCALE", 0) == 0) data = true;
    }
    EXPECT_EQ(x, (std::vector<double>{0.5, 0.7}));
    EXPECT_EQ(rows, 24);
}

// Every example means what it says: no record of its problem or model file
// is read otherwise than it is written, so none draws a warning.
TEST(Examples, EveryExampleIsReadWithoutAWarning)
{
    int examples = 0;
    for (const auto& folder : fs::directory_iterator(fs::path(TARVONA_SOURCE_DIR) / "examples")) {
        TempDir dir;
        for (const auto& e : fs::directory_iterator(folder.path()))
            dir.write(e.path().filename().string(), read_file(e.path().string()));
        const bool ristal = dir.exists("ristal.dat");
        const RunResult r = run_program_in(dir, ristal ? RISTAL_EXE : VELMOR_EXE);
        EXPECT_EQ(r.status, 0) << folder.path() << "\n" << r.console;
        EXPECT_EQ(r.console.find("WARNING"), std::string::npos) << folder.path() << "\n" << r.console;
        ++examples;
    }
    EXPECT_GE(examples, 12);
}

} // namespace
} // namespace tarvona::test_support
