// The run sequence end to end with a model of C++ functions in place of the
// model language: the console, the status file and the result and
// performance files of a simulation; the model-load errors; MODFUN and SAVE.
#include "support.hpp"

#include "runtime/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvona::test {
namespace {

// Compares a result file with its golden form except for the CPU time,
// which only has to have the layout of its field.
void expect_result_file(const std::string& actual, const std::string& expected)
{
    auto a = lines_of(actual), e = lines_of(expected);
    ASSERT_EQ(a.size(), e.size());
    for (std::size_t i = 0; i + 1 < a.size(); ++i) EXPECT_EQ(a[i], e[i]) << "record " << i + 1;
    EXPECT_TRUE(std::regex_match(a.back(), std::regex(" {11}0\\.\\d{3}E[+-]\\d{2}"))) << a.back();
}

// A calibration with one value of the second variable per time row:
// f1 = p1 + p2*c and f2 = p1*c, constraints p1 - p2 and p2 - p1.
Problem calibration()
{
    Problem p;
    p.base = "calib";
    p.ident = "CALIB";
    p.titles[0] = "Calibration lines";
    p.nres = "2";
    p.constraints = {labelled("CON1", {"2.", "0."}, 20), labelled("CON2", {"3.", "0."}, 20)};
    p.nconc = "-1";
    p.ntime = "4";
    p.nmeas = "2";
    p.params = {{"P1", "0.", "1.", "10."}, {"P2", "0.", "0.5", "5."}};
    p.rows = {"0 1 1.5 1 1.0 2", "1 2 2.5 1 0 0", "2 3 2.0 1 0.0 1", "3 4 3.0 0.5 5.0 1"};
    return p;
}

void calibration_model()
{
    auto& m = fake_model();
    m.reset();
    m.nvar = 4;
    m.nfmod = 4;
    m.fn = [](const double* x, const bool* act, double* f) {
        const double p1 = x[0], p2 = x[1], c = x[2];
        const double v[4] = {p1 + p2 * c, p1 * c, p1 - p2, p2 - p1};
        for (int i = 0; i < 4; ++i)
            if (act[i]) f[i] = v[i];
    };
    model_language() = fake_model_language();
}

TEST(RunSequence, SimulationWritesTheResultFiles)
{
    TempDir dir;
    dir.write("ristal.dat", calibration().text());
    dir.write("calib.fun", "\n");
    const RunResult r = run_in_child(dir, calibration_model);
    EXPECT_EQ(r.status, 0);
    // a simulation without statistics shows its residual value
    EXPECT_EQ(r.console, "\n"
                         " 0.10500000E+02\n"
                         "\n"
                         "\n"
                         "   * Parameter list: \n"
                         "\n"
                         "      1.0000000         0.50000000    \n"
                         "\n"
                         "Stop RISTAL\n");
    expect_result_file(dir.read("calib.res"), golden("calib.res"));
    const std::string pfm = dir.read("calib.pfm");
    const std::string expected = golden("calib.pfm");
    // all but the CPU time, F12.4 before the row end
    ASSERT_EQ(pfm.size(), expected.size());
    EXPECT_EQ(pfm.substr(0, pfm.size() - 16), expected.substr(0, expected.size() - 16));
    EXPECT_TRUE(std::regex_match(pfm.substr(pfm.size() - 16), std::regex(" {6}0\\.\\d{4} \\\\\\\\\n")));
    EXPECT_EQ(dir.read("calib.sta"), "     0          -2\n");
    EXPECT_TRUE(dir.exists("calib.his"));
}

TEST(RunSequence, ResultFilesReplaceOlderOnes)
{
    TempDir dir;
    dir.write("ristal.dat", calibration().text());
    dir.write("calib.fun", "\n");
    dir.write("calib.res", std::string(5000, 'x') + "\n");
    dir.write("calib.sta", std::string(5000, 'x') + "\n");
    run_in_child(dir, calibration_model);
    expect_result_file(dir.read("calib.res"), golden("calib.res"));
    EXPECT_EQ(dir.read("calib.sta"), "     0          -2\n");
}

TEST(RunSequence, StatisticsPassOfAnL1FitRecordsItsCode)
{
    // A fit announces its residual lines; with a significance level its
    // statistics pass runs as a simulation, and the L1 norm skips the
    // significance analysis.
    Problem p = calibration();
    p.method = "1";
    p.norm = "1";
    p.opt1 = "20";
    p.ialpha = "5";
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("calib.fun", "\n");
    const RunResult r = run_in_child(dir, calibration_model);
    EXPECT_EQ(r.console.substr(0, 18), "\n   * Residuals: \n");
    const std::string tail = "   * Parameter list: \n";
    EXPECT_NE(r.console.find(tail), std::string::npos);
    EXPECT_TRUE(r.console.ends_with("\nStop RISTAL\n"));
    // the statistics of the pass, then its return code and no analysis
    const auto sta = lines_of(dir.read("calib.sta"));
    ASSERT_FALSE(sta.empty());
    EXPECT_EQ(sta.back(), "           0          -1");
    // the result file describes the run as a simulation
    auto res = lines_of(dir.read("calib.res"));
    ASSERT_GT(res.size(), 20u);
    EXPECT_EQ(res.back().size(), 20u);
}

// examples/decay_ode fitted in the norm `norm` with its measured values
// times `factor`: the error variance and standard deviations of its status
// file, and the sum of squares of the weighted residuals over the
// degrees of freedom, from the result file's model values.
struct NormStatistics {
    double variance = 0, expected_variance = 0;
    std::vector<double> sd;
    std::string sta;
};

NormStatistics decay_in_norm(int norm, double factor)
{
    std::istringstream in(source_file("examples/decay_ode/ristal.dat"));
    std::string dat;
    std::vector<double> y;
    bool in_data = false;
    for (std::string l; std::getline(in, l);) {
        const std::string label = l.substr(0, l.find(' '));
        if (label == "METHOD") l = labelled("METHOD", {"1", "0", std::to_string(norm), "1", "0", "0"}, 5);
        if (label == "A") l = l.substr(0, l.rfind(' ')) + " 100."; // room for the amplitude times 10
        if (label == "CPRINT") in_data = false;
        if (in_data) {
            std::istringstream row(l);
            double t = 0, v = 0, w = 0;
            row >> t >> v >> w;
            y.push_back(v * factor);
            l = number(t) + " " + number(v * factor) + " 1";
        }
        if (label == "WSCALE") in_data = true;
        dat += l + "\n";
    }
    TempDir dir;
    dir.write("ristal.dat", dat);
    dir.write("decay.fun", source_file("examples/decay_ode/decay.fun"));
    run_program(dir);
    NormStatistics out;
    out.sta = dir.read("decay.sta");
    const auto sta = lines_of(out.sta);
    const auto res = lines_of(dir.read("decay.res"));
    if (sta.size() < 8 || res.size() < 4 + y.size()) return out;
    out.variance = std::stod(sta[3]);
    for (int j = 0; j < 2; ++j) {
        std::istringstream row(sta[6 + j]);
        double x = 0, sd = 0;
        row >> x >> sd;
        out.sd.push_back(sd);
    }
    double ssq = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double f = std::stod(res[4 + i]);
        ssq += (f - y[i]) * (f - y[i]);
    }
    out.expected_variance = ssq / (static_cast<double>(y.size()) - 2);
    return out;
}

TEST(RunSequence, TheStatisticsOfEveryNormAreThoseOfLeastSquaresAtTheFittedPoint)
{
    // Whatever the norm of the fit, its statistics take the sum of squares
    // of the weighted residuals: sigma^2 = sum r^2 / (NOBS - NPAR). They
    // scale with the data: measured values times 10 give parameters times 10
    // (A here; K stays) and standard deviations times 10 (A) and 1 (K).
    for (int norm : {1, 2, 3}) {
        SCOPED_TRACE(norm);
        const NormStatistics one = decay_in_norm(norm, 1.0), ten = decay_in_norm(norm, 10.0);
        ASSERT_EQ(one.sd.size(), 2u) << one.sta;
        ASSERT_EQ(ten.sd.size(), 2u) << ten.sta;
        EXPECT_NEAR(one.variance, one.expected_variance, 1e-3 * one.expected_variance);
        EXPECT_NEAR(ten.variance, ten.expected_variance, 1e-3 * ten.expected_variance);
        EXPECT_NEAR(ten.sd[0], 10 * one.sd[0], 2e-3 * ten.sd[0]);
        EXPECT_NEAR(ten.sd[1], one.sd[1], 2e-3 * one.sd[1]);
    }
}

TEST(RunSequence, AResultFileThatCannotBeWrittenEndsTheRunWithAnError)
{
    // A directory in the place of a file: it opens for reading only, so every
    // record written to it is lost. The run must say so rather than end as
    // if the file had been written. A fit writes to all four files.
    Problem p = calibration();
    p.method = "1";
    p.opt1 = "20";
    p.ialpha = "5";
    for (const char* name : {"calib.res", "calib.pfm", "calib.his", "calib.sta"}) {
        TempDir dir;
        dir.write("ristal.dat", p.text());
        dir.write("calib.fun", "\n");
        ASSERT_EQ(mkdir(dir.file(name).c_str(), 0755), 0);
        const RunResult r = run_in_child(dir, calibration_model);
        EXPECT_EQ(r.status, error_stop_status) << name;
        EXPECT_NE(r.console.find(std::string(" *** ERROR:  Cannot write file ") + name), std::string::npos)
            << name << "\n" << r.console;
        EXPECT_TRUE(r.console.ends_with("\nStop RISTAL (error when writing output files)\n")) << name;
    }
}

struct LoadCase {
    int ierr, iline, nvar, nfmod;
    std::vector<std::string> message;
};

TEST(RunSequence, ModelLoadErrors)
{
    const LoadCase cases[] = {
        {0, 0, 5, 4, {" *** ERROR 51:  Wrong number of variables on model/data file"}},
        {0, 0, 4, 3, {" *** ERROR 52:  Wrong number of functions on model/data file"}},
        {5, 12, 4, 4, {" *** ERROR 50:  Syntax error 5 in model function file on line 12"}},
        {31, 7, 4, 4, {" *** ERROR 50:  Syntax error31 in model function file on line  7"}},
        // long model texts and codes that would spell a count error
        {3, 1234, 4, 4, {" *** ERROR 50:  Syntax error 3 in model function file on line 1234"}},
        {9, 980, 4, 4, {" *** ERROR 50:  Syntax error 9 in model function file on line980"}},
        {9, 990, 5, 4, {" *** ERROR 50:  Syntax error 9 in model function file on line990"}},
    };
    for (const LoadCase& c : cases) {
        TempDir dir;
        dir.write("ristal.dat", calibration().text());
        dir.write("calib.fun", "\n");
        const RunResult r = run_in_child(dir, [&] {
            calibration_model();
            auto& m = fake_model();
            m.ierr = c.ierr;
            m.iline = c.iline;
            m.nvar = c.nvar;
            m.nfmod = c.nfmod;
        });
        EXPECT_EQ(r.status, error_stop_status);
        EXPECT_EQ(r.console, input_error_console(c.message));
        EXPECT_FALSE(dir.exists("calib.his"));
        EXPECT_FALSE(dir.exists("calib.sta"));
    }
}

TEST(RunSequence, SyntaxErrorInTheModelFile)
{
    TempDir dir;
    dir.write("ristal.dat", calibration().text());
    dir.write("calib.fun", "C     a model with a syntax error on line 5\n"
                           "*     VARIABLE\n"
                           "      P1, P2, C, T\n"
                           "*     FUNCTION F1\n"
                           "      F1 = P1 + * P2\n"
                           "*     END\n");
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, error_stop_status);
    EXPECT_EQ(r.console, input_error_console({" *** ERROR 50:  Syntax error31 in model function file on line  5"}));
    EXPECT_FALSE(dir.exists("calib.his"));
}

TEST(RunSequence, SyntaxErrorBeyondLine999)
{
    // The code and the line stay apart: line 1204 is reported as it is.
    std::string model;
    for (int i = 1; i <= 1200; ++i) model += "C     comment line\n";
    model += "*     VARIABLE\n      P1, P2, C, T\n*     FUNCTION F1\n      F1 = P1 + * P2\n*     END\n";
    TempDir dir;
    dir.write("ristal.dat", calibration().text());
    dir.write("calib.fun", model);
    EXPECT_EQ(run_program(dir).console,
              input_error_console({" *** ERROR 50:  Syntax error31 in model function file on line 1204"}));
}

TEST(RunSequence, MissingFilesAreNamedAndNotCreated)
{
    TempDir dir;
    RunResult r = run_program(dir);
    EXPECT_EQ(r.status, error_stop_status);
    EXPECT_EQ(r.console,
              input_error_console({" *** ERROR:  Cannot read the problem file: file 'ristal.dat' does not exist"}));
    EXPECT_FALSE(dir.exists("ristal.dat"));
    dir.write("ristal.dat", calibration().text());
    r = run_program(dir);
    EXPECT_EQ(r.console, input_error_console(
                             {" *** ERROR 50:  Cannot read the model function file: file 'calib.fun' does not exist"}));
    EXPECT_FALSE(dir.exists("calib.fun"));
}

// Reads ristal.dat of dir in this process.
void read_in(const TempDir& dir)
{
    const test_support::InDirectory here(dir.path());
    reset_records();
    RUN_STATE.EPS = compute_eps();
    read_ristal_dat();
}

class ModelEvaluationTest : public ::testing::Test {
protected:
    void SetUp() override { fake_model().reset(); }
    // Every test here may put a model of its own in place of the language.
    const test_support::Kept<ModelLanguage> language_{model_language()};
};

TEST_F(ModelEvaluationTest, ExplicitModelAtTheMeasurementTimes)
{
    // y = p1*exp(-p2*t), each time but the last evaluated a relative 1e-11 early
    Problem p;
    p.rows = {"0 2.0 1", "1 1.2 1", "2 0.7 0", "3 0.45 2", "4 0.27 1"};
    TempDir dir;
    dir.write("ristal.dat", p.text());
    read_in(dir);
    std::vector<double> times;
    auto& m = fake_model();
    m.fn = [&](const double* x, const bool*, double* f) {
        times.push_back(x[2]);
        f[0] = x[0] * std::exp(-x[1] * x[2]);
    };
    model_language() = fake_model_language();
    const double X[2] = {2, 0.5};
    double F[5] = {};
    MODFUN(2, 4, X, F);
    ASSERT_EQ(times.size(), 5u);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(times[t], (1 - 1e-11) * t);
    EXPECT_EQ(times[4], 4.0);
    const double y[5] = {2.0, 1.2, 0.7, 0.45, 0.27}, w[5] = {1, 1, 0, 2, 1};
    double ssq = 0;
    int n = 0;
    for (int t = 0; t < 5; ++t) {
        const double f = 2 * std::exp(-0.5 * times[t]);
        EXPECT_EQ(MODEL_VALUES.FIT[t], f);
        if (w[t] == 0) continue;
        const double r = (f - y[t]) * w[t];
        EXPECT_EQ(F[n], r);
        EXPECT_EQ(RUN_STATE.RESIDUALS[n], r);
        ssq += r * r;
        ++n;
    }
    EXPECT_EQ(n, MEASUREMENT_TABLE.NOBS);
    EXPECT_DOUBLE_EQ(RUN_STATE.SSQ, ssq);
    EXPECT_EQ(RUN_STATE.XCUR[1], 0.5);
}

TEST_F(ModelEvaluationTest, SecondVariableAndConstraints)
{
    // two groups of the second variable; a constraint evaluated at the
    // nearest time (2.6 -> 3) and the nearest value (1.9 -> 2)
    Problem p;
    p.nconc = "2";
    p.ntime = "4";
    p.nres = "1";
    p.constraints = {labelled("CON", {"2.6", "1.9"}, 20)};
    p.rows = {"0 1 0 1", "1 1 0 1", "2 1 0 1", "3 1 0 1", "0 2 0 1", "1 2 0 1", "2 2 0 1", "3 2 0 1"};
    TempDir dir;
    dir.write("ristal.dat", p.text());
    read_in(dir);
    set_constraint_rows();
    EXPECT_EQ(RUN_STATE.ICTIME[0], 4);
    EXPECT_EQ(RUN_STATE.ICCONC[0], 2);
    std::vector<std::pair<double, double>> constraint_points;
    auto& m = fake_model();
    // x = (p1, p2, c, t); f1 = c*t + p1, g1 = p2*c + t
    m.fn = [&](const double* x, const bool* act, double* f) {
        if (act[0]) f[0] = x[2] * x[3] + x[0];
        if (act[1]) {
            f[1] = x[1] * x[2] + x[3];
            constraint_points.emplace_back(x[2], x[3]);
        }
    };
    model_language() = fake_model_language();
    const double X[2] = {0.25, 10};
    double F[8] = {};
    MODFUN(2, 8, X, F);
    for (int k = 1; k <= 2; ++k)
        for (int t = 1; t <= 4; ++t) {
            const double tt = t < 4 ? (1 - 1e-11) * (t - 1) : 3.0;
            EXPECT_EQ(MODEL_VALUES.FIT[IA(1, t, k) - 1], k * tt + 0.25) << k << " " << t;
        }
    ASSERT_EQ(constraint_points.size(), 1u);
    EXPECT_EQ(constraint_points[0].first, 2.0);
    EXPECT_EQ(constraint_points[0].second, 3.0);
    double G[1] = {};
    RESFUN(2, 1, MAXRES, X, G);
    EXPECT_EQ(G[0], 23.0);
}

TEST(NearestIndex, DecidedByMidpoints)
{
    const double a[4] = {0, 1, 2, 4};
    EXPECT_EQ(nearest_index(a, 1, 99), 1);
    EXPECT_EQ(nearest_index(a, 4, -5), 1);
    EXPECT_EQ(nearest_index(a, 4, 0.5), 1); // halfway goes to the earlier time
    EXPECT_EQ(nearest_index(a, 4, 0.51), 2);
    EXPECT_EQ(nearest_index(a, 4, 1.5), 2);
    EXPECT_EQ(nearest_index(a, 4, 2.9), 3);
    EXPECT_EQ(nearest_index(a, 4, 3.0), 4); // ... except between the last two
    EXPECT_EQ(nearest_index(a, 2, 0.5), 1);
}

class SaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_records();
        PROBLEM_TEXTS_RECORD.base_name = fixed_width("sv", 80);
        PROBLEM_TEXTS_RECORD.identifier = "SAVETEST";
        auto& S = PROBLEM_SIZES;
        S.NMEAS = 3;
        S.NTIME = 2;
        S.NCONC = 0;
        SOLVER_OPTIONS.norm = 2;
    }
    // set i, time t: measured y, weight w, model value f
    void point(int i, int t, double y, double w, double f)
    {
        MEASUREMENT_TABLE.Y[IA(i, t, 1) - 1] = y;
        MEASUREMENT_TABLE.W[IA(i, t, 1) - 1] = w;
        MODEL_VALUES.FIT[IA(i, t, 1) - 1] = f;
    }
    std::vector<std::string> save(int code = 0, double cpu = 0)
    {
        TempDir dir;
        const double P[2] = {1, 2}, G[3] = {0, -1.5, 2};
        {
            const test_support::InDirectory here(dir.path());
            SAVE(2, P, 0, wdes, nullptr, ncoef, coef, 0, G, code, cpu);
        }
        pfm = dir.read("sv.pfm");
        return lines_of(dir.read("sv.res"));
    }
    double wdes[10] = {0.5, 0.25, 0.125, 0.0625};
    double coef[10] = {};
    int ncoef = -1;
    std::string pfm;
};

TEST_F(SaveTest, ObservationsCoefficientsAndNorms)
{
    point(1, 1, 2.0, 1, 2.5);
    point(1, 2, 0.0, 1, 0.5); // relative residual 100 with y = 0
    point(2, 1, 0.0, 0, 7.0); // set 2 has no weight: no coefficient
    point(2, 2, 1.0, 0, 7.0);
    point(3, 1, 0.0, 2, 0.0); // both 0: relative residual 0
    point(3, 2, 4.0, 1, 3.0);
    MEASUREMENT_TABLE.NOBS = 4;
    PROBLEM_SIZES.NRES = 2;
    PROBLEM_SIZES.NSHC = 1;
    auto res = save();
    ASSERT_EQ(res.size(), 4u + 4 + 1 + 1 + 2 + 1 + 2 + 1 + 4 + 2);
    EXPECT_EQ(res[3], "        4");
    // rows in the order time, set
    EXPECT_EQ(res[4], "  0.250000000000E+01           0.500E+00               25.00           0.100E+01           0.000E+00");
    EXPECT_EQ(res[5], "  0.000000000000E+00           0.000E+00                0.00           0.200E+01           0.000E+00");
    EXPECT_EQ(res[6], "  0.500000000000E+00           0.500E+00              100.00           0.100E+01           0.000E+00");
    EXPECT_EQ(res[7], "  0.300000000000E+01          -0.100E+01               25.00           0.100E+01           0.000E+00");
    // norm 2: 0.25 + 0.25 + 0 + 1
    EXPECT_EQ(res[8], "           0.150E+01");
    // set 1: 1 - 0.5/4 = 0.875; set 3: 1 - 1/16 = 0.9375
    EXPECT_EQ(res[9], "        2");
    EXPECT_EQ(res[10], "            0.875000");
    EXPECT_EQ(res[11], "            0.937500");
    ASSERT_EQ(ncoef, 2);
    EXPECT_EQ(coef[0], 0.875);
    // the constraints behind the one shooting condition; violation 1.5
    EXPECT_EQ(res[12], "        2");
    EXPECT_EQ(res[13], "          -0.150E+01");
    EXPECT_EQ(res[14], "           0.200E+01");
    EXPECT_EQ(res[15], "           0.150E+01");
}

TEST_F(SaveTest, MaximumNormAndNegativeCoefficient)
{
    SOLVER_OPTIONS.norm = 3;
    point(1, 1, 1.0, 2, 4.0); // |w d| = 6
    point(1, 2, 1.0, 1, 0.0); // 1
    PROBLEM_SIZES.NMEAS = 1;
    MEASUREMENT_TABLE.NOBS = 2;
    auto res = save();
    EXPECT_EQ(res[6], "           0.600E+01");
    EXPECT_EQ(res[8], "            0.000000"); // 1 - 10/2 raised to 0
    EXPECT_EQ(res[9], "        0");          // NRES
    EXPECT_EQ(res[10], "           0.000E+00");
}

TEST_F(SaveTest, ShootingLeavesOutZeroWeightsAndDesignWeightsFillTheFifthValue)
{
    SOLVER_OPTIONS.ISHT = 1;
    SOLVER_OPTIONS.method = 7;
    point(1, 1, 1, 1, 1);
    point(2, 1, 1, 0, 1);
    point(3, 1, 1, 1, 1);
    point(1, 2, 1, 0, 1);
    point(2, 2, 1, 1, 1);
    point(3, 2, 1, 1, 1);
    MEASUREMENT_TABLE.NOBS = 4;
    auto res = save();
    EXPECT_EQ(res[3], "        4");
    ASSERT_EQ(res.size(), 4u + 4 + 1 + 1 + 3 + 1 + 1 + 4 + 2);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(res[4 + n].substr(80), "           " + std::string(n == 0 ? "0.500E+00" : n == 1 ? "0.250E+00" : n == 2 ? "0.125E+00" : "0.625E-01"));
}

// Under shooting every observation with a positive weight has its row,
// whatever the size of the weights (a fit of measurements of size 1E13 with
// weights 1E-13 lost them all), the values left out none, and the count
// before the rows is theirs.
TEST_F(SaveTest, ShootingKeepsEveryWeightedRowWhateverTheSizeOfTheWeights)
{
    SOLVER_OPTIONS.ISHT = 2;
    for (const double w : {1e-20, 1e-13, 1e-12, 1.0, 1e13}) {
        SCOPED_TRACE(w);
        point(1, 1, 2 / w, w, 3 / w);
        point(2, 1, 1 / w, 0, 1 / w);
        point(3, 1, 4 / w, w, 4 / w);
        point(1, 2, 2 / w, w, 1 / w);
        point(2, 2, 8 / w, w, 6 / w);
        point(3, 2, 1 / w, 0, 1 / w);
        MEASUREMENT_TABLE.NOBS = 4;
        const auto res = save();
        EXPECT_EQ(res[3], "        4");
        ASSERT_EQ(res.size(), 4u + 4 + 1 + 1 + 3 + 1 + 1 + 4 + 2);
        // the four rows, with the weights as given; residuals (model - data) * w
        // of 1, 0, -1, -2: the norm 6
        for (int n = 0; n < 4; ++n) EXPECT_EQ(res[4 + n].substr(60, 20), fmt_e(w, 20, 3)) << n;
        EXPECT_EQ(res[8], "           0.600E+01");
    }
}

// Every field of an observation row reads back as a number: a relative
// residual beyond the 17 digits of the fixed form (a measured value kept
// at 1E-16 of its set's largest, the model far from it) keeps its columns
// in the exponent form instead of a field of asterisks.
TEST_F(SaveTest, EveryFieldOfARowReadsBackAsItsValue)
{
    PROBLEM_SIZES.NMEAS = 1;
    PROBLEM_SIZES.NTIME = 5;
    const double y[5] = {1.0, 1.5e-16, 1e-14, 2e-15, -1e-13};
    const double f[5] = {1.0, 0.5, 1.0, 199.99, 1.0};
    for (int t = 1; t <= 5; ++t) point(1, t, y[t - 1], 1, f[t - 1]);
    MEASUREMENT_TABLE.NOBS = 5;
    const auto res = save();
    for (int t = 1; t <= 5; ++t) {
        SCOPED_TRACE(t);
        const std::string& row = res[3 + t];
        ASSERT_EQ(row.size(), 100u);
        const double rel = 100 * std::fabs((f[t - 1] - y[t - 1]) / y[t - 1]);
        const std::string field = row.substr(40, 20);
        char* end = nullptr;
        const double read = std::strtod(field.c_str(), &end);
        EXPECT_EQ(std::string(end), "") << field;
        EXPECT_NEAR(read, rel, 1e-3 * rel) << field;
        // the fixed form wherever it holds the value
        EXPECT_EQ(field.find('E') == std::string::npos, rel < 1e17) << field;
    }
}

TEST_F(SaveTest, PerformanceRow)
{
    point(1, 1, 1, 1, 1.5);
    PROBLEM_SIZES.NFUNC = 12;
    PROBLEM_SIZES.NGRAD = 8;
    auto res = save(0, 2.5);
    EXPECT_EQ(pfm, "   SAVETEST &     0 &         0.250000E+00 &     12 &      8 &       2.5000 \\\\\n");
    EXPECT_EQ(res.back(), "           0.250E+01");
    EXPECT_EQ(res[res.size() - 2], "        0");
    EXPECT_EQ(res[res.size() - 4], "       12");
}

} // namespace
} // namespace tarvona::test
