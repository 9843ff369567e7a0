// The RISTAL program end to end with real model files, compiled by the model
// language: an explicit exponential model and the same model as an ODE
// (EXPRK5) recover the parameters of data generated from known values, and
// of noisy data within the standard deviations of the statistics; a stiff
// chain is fitted by IMPRK5 with the model's Jacobian in band storage; the
// bundled example runs as it stands.
#include "support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace tarvona::test {
namespace {

// Estimates and standard deviations from the statistics records of the
// status file.
std::vector<std::pair<double, double>> statistics(const TempDir& dir, const std::string& base, int npar)
{
    const auto sta = lines_of(dir.read(base + ".sta"));
    std::vector<std::pair<double, double>> r;
    for (int j = 0; j < npar && 6 + j < static_cast<int>(sta.size()); ++j) {
        std::istringstream row(sta[static_cast<std::size_t>(6 + j)]);
        double x = 0, sd = 0;
        row >> x >> sd;
        r.emplace_back(x, sd);
    }
    return r;
}

const char* const explicit_model = "C     y = A*exp(-K*t)\n"
                                   "*     VARIABLE\n"
                                   "      A, K, T\n"
                                   "*     FUNCTION F\n"
                                   "      F = A*EXP(-K*T)\n"
                                   "*     END\n";

const char* const ode_model = "C     dy/dt = -K*y, y(0) = A, observed directly\n"
                              "*     VARIABLE\n"
                              "      A, K, Y, T\n"
                              "*     FUNCTION DY\n"
                              "      DY = -K*Y\n"
                              "*     FUNCTION Y0\n"
                              "      Y0 = A\n"
                              "*     FUNCTION F\n"
                              "      F = Y\n"
                              "*     END\n";

// A least-squares fit of y = 2 exp(-0.5 t) at t = 0, 0.5, ..., 6 (plus
// noise) from A = 1, K = 1.
Problem decay_fit(bool ode, const std::vector<double>& noise)
{
    Problem p;
    p.base = "decay";
    p.ident = "DECAY";
    p.ntime = "13";
    p.method = "1";
    p.opt1 = "100";
    p.tol1 = "1.0E-10";
    p.tol2 = "1.";
    p.params = {{"A", "0.1", "1.", "10."}, {"K", "0.01", "1.", "10."}};
    for (int i = 0; i < 13; ++i) {
        const double t = 0.5 * i;
        const double e = noise.empty() ? 0.0 : noise[static_cast<std::size_t>(i) % noise.size()];
        p.rows.push_back(number(t) + " " + number(2 * std::exp(-0.5 * t) + e) + " 1");
    }
    if (ode) {
        p.node = "1";
        p.ode_code = "1";
        p.ode_tol[0] = "1.0E-10";
        p.ode_tol[1] = "1.0E-12";
        p.tail = {labelled("NBT", {"0"}, 5)};
    }
    return p;
}

TEST(ModelFileFit, ExplicitAndOdeModelsRecoverTheParameters)
{
    for (const bool ode : {false, true}) {
        TempDir dir;
        dir.write("ristal.dat", decay_fit(ode, {}).text());
        dir.write("decay.fun", ode ? ode_model : explicit_model);
        const RunResult r = run_program(dir);
        EXPECT_EQ(r.status, 0);
        const auto x = fitted(dir, "decay", 2);
        ASSERT_EQ(x.size(), 2u) << r.console;
        EXPECT_NEAR(x[0], 2.0, 5e-6) << ode;
        EXPECT_NEAR(x[1], 0.5, 5e-6) << ode;
    }
}

TEST(ModelFileFit, NoisyDataWithinTheStandardDeviations)
{
    const std::vector<double> noise = {0.012, -0.008, 0.005, -0.011, 0.007, 0.003, -0.006, 0.009, -0.004};
    for (const bool ode : {false, true}) {
        Problem p = decay_fit(ode, noise);
        p.ialpha = "5";
        TempDir dir;
        dir.write("ristal.dat", p.text());
        dir.write("decay.fun", ode ? ode_model : explicit_model);
        const RunResult r = run_program(dir);
        const auto s = statistics(dir, "decay", 2);
        ASSERT_EQ(s.size(), 2u) << r.console;
        const double truth[2] = {2.0, 0.5};
        for (int j = 0; j < 2; ++j) {
            EXPECT_GT(s[static_cast<std::size_t>(j)].second, 0.0);
            EXPECT_LT(std::fabs(s[static_cast<std::size_t>(j)].first - truth[j]), 3 * s[static_cast<std::size_t>(j)].second)
                << ode << " parameter " << j;
        }
    }
}

TEST(ModelFileFit, StiffChainByImprk5WithABandedJacobian)
{
    // y1 -> y2 -> y3 with the rates 1000, K2 and K3, observed through y2 and
    // y3; data from K2 = 1, K3 = 0.2 by the closed form (Bateman).
    const Problem p = stiff_chain_problem();
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("chain.fun", "*     VARIABLE\n"
                           "      K2, K3, Y1, Y2, Y3, T\n"
                           "*     FUNCTION D1\n"
                           "      D1 = -1000*Y1\n"
                           "*     FUNCTION D2\n"
                           "      D2 = 1000*Y1 - K2*Y2\n"
                           "*     FUNCTION D3\n"
                           "      D3 = K2*Y2 - K3*Y3\n"
                           "*     FUNCTION S1\n"
                           "      S1 = 1\n"
                           "*     FUNCTION S2\n"
                           "      S2 = 0\n"
                           "*     FUNCTION S3\n"
                           "      S3 = 0\n"
                           "*     FUNCTION F2\n"
                           "      F2 = Y2\n"
                           "*     FUNCTION F3\n"
                           "      F3 = Y3\n"
                           "*     END\n");
    const RunResult r = run_program(dir);
    const auto x = fitted(dir, "chain", 2);
    ASSERT_EQ(x.size(), 2u) << r.console;
    EXPECT_NEAR(x[0], 1.0, 1e-5);
    EXPECT_NEAR(x[1], 0.2, 1e-5);
    const auto res = lines_of(dir.read("chain.res"));
    EXPECT_GT(std::stoi(res[res.size() - 5]), 0); // the Jacobian was evaluated
}

TEST(ModelFileFit, TheBundledExampleRunsAsItStands)
{
    TempDir dir;
    dir.write("ristal.dat", source_file("examples/decay_ode/ristal.dat"));
    dir.write("decay.fun", source_file("examples/decay_ode/decay.fun"));
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.console.ends_with("\nStop RISTAL\n")) << r.console;
    const auto res = lines_of(dir.read("decay.res"));
    ASSERT_GT(res.size(), 3u);
    EXPECT_EQ(std::stoi(res[res.size() - 2]), 0); // return code of the statistics pass
    const auto s = statistics(dir, "decay", 2);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_LT(std::fabs(s[0].first - 2.0), 3 * s[0].second);
    EXPECT_LT(std::fabs(s[1].first - 0.5), 3 * s[1].second);
}

} // namespace
} // namespace tarvona::test
