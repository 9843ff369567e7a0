// Whole fits end to end in temporary directories: the parameters of
// explicit and ODE models recovered from data generated from known values,
// in the three norms, with break times, with a stiff chain integrated by
// IMPRK5 with a banded Jacobian, with an active constraint, and with more
// than 500 residuals; the statistics of a noisy fit; the history and status
// files of a small fit. A model of C++ functions stands in for the model
// language.
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace tarvona::test {
namespace {

// A least-squares fit with the residual table, of the data rows given.
Problem fit_problem(int ntime, const std::vector<std::string>& data)
{
    Problem p;
    p.base = "fit";
    p.ident = "FIT";
    p.ntime = std::to_string(ntime);
    p.rows = data;
    p.method = "1";
    p.opt1 = "100";
    p.output = "-1";
    p.tol1 = "1.0E-10";
    p.tol2 = "1."; // the expected size of the residuals
    p.params = {{"A", "0.1", "1.", "10."}, {"K", "0.01", "1.", "10."}};
    return p;
}

// y = 2 exp(-0.5 t) at t = 0, 0.5, ..., (n-1)/2, with noise[i] added.
std::vector<std::string> decay_rows(int n, const std::vector<double>& noise = {})
{
    std::vector<std::string> r;
    for (int i = 0; i < n; ++i) {
        const double t = 0.5 * i;
        const double e = noise.empty() ? 0.0 : noise[static_cast<std::size_t>(i) % noise.size()];
        r.push_back(number(t) + " " + number(2 * std::exp(-0.5 * t) + e) + " 1");
    }
    return r;
}

void explicit_decay()
{
    auto& m = fake_model();
    m.reset();
    m.nvar = 3;
    m.nfmod = 1;
    m.fn = [](const double* x, const bool*, double* f) { f[0] = x[0] * std::exp(-x[1] * x[2]); };
    m.df = [](const double* x, int, int v) {
        const double e = std::exp(-x[1] * x[2]);
        return v == 1 ? e : v == 2 ? -x[0] * x[2] * e : 0.0;
    };
    model_language() = fake_model_language();
}

// y' = -K y, y(0) = A, f = y.
void ode_decay()
{
    auto& m = fake_model();
    m.reset();
    m.nvar = 4;
    m.nfmod = 3;
    m.fn = [](const double* x, const bool* act, double* f) {
        if (act[0]) f[0] = -x[1] * x[2];
        if (act[1]) f[1] = x[0];
        if (act[2]) f[2] = x[2];
    };
    m.df = [](const double* x, int i, int v) {
        if (i == 1) return v == 2 ? -x[2] : v == 3 ? -x[1] : 0.0;
        if (i == 2) return v == 1 ? 1.0 : 0.0;
        return v == 3 ? 1.0 : 0.0;
    };
    model_language() = fake_model_language();
}

void make_ode(Problem& p, const std::string& code)
{
    p.node = "1";
    p.ode_code = code;
    p.ode_ints = code == "4" ? std::vector<std::string>{"1", "0", "0", "0", "0"} : std::vector<std::string>{"0"};
    p.band = "1";
    p.ode_tol[0] = "1.0E-10";
    p.ode_tol[1] = "1.0E-12";
    p.tail = {labelled("NBT", {"0"}, 5)};
}

TEST(Fit, ExactDataInEveryNormAndGradientMode)
{
    struct Case {
        const char* model; // explicit, or ODE-solver code 1 or 4
        const char* norm;
        const char* grad;
        double tol;
    };
    // The solvers stop when the optimality measure, of the size of the sum
    // of squares, falls below 1e-10: the parameters then agree to about 1e-6.
    const Case cases[] = {
        {"explicit", "2", "1", 5e-6}, {"explicit", "1", "1", 5e-6}, {"explicit", "3", "1", 5e-6},
        {"explicit", "2", "2", 5e-6}, {"explicit", "2", "3", 5e-6}, {"explicit", "2", "-1", 5e-6},
        {"1", "2", "1", 5e-6},        {"4", "2", "2", 5e-6},        {"1", "1", "1", 5e-6},
    };
    for (const Case& c : cases) {
        Problem p = fit_problem(13, decay_rows(13));
        p.norm = c.norm;
        p.grad = c.grad;
        const bool ode = std::string(c.model) != "explicit";
        if (ode) make_ode(p, c.model);
        TempDir dir;
        dir.write("ristal.dat", p.text());
        dir.write("fit.fun", "\n");
        const RunResult r = run_in_child(dir, ode ? ode_decay : explicit_decay);
        EXPECT_EQ(r.status, 0);
        const auto x = fitted(dir, "fit", 2);
        ASSERT_EQ(x.size(), 2u) << r.console;
        EXPECT_NEAR(x[0], 2.0, c.tol) << c.model << " norm " << c.norm << " grad " << c.grad;
        EXPECT_NEAR(x[1], 0.5, c.tol) << c.model << " norm " << c.norm << " grad " << c.grad;
        EXPECT_EQ(return_code(dir, "fit"), 0) << c.model << " norm " << c.norm << " grad " << c.grad;
    }
}

// The reader accepts the norms 4 to 6, which run no solver: the results are
// the start values with return code 0, and the console and the history say
// that no fit ran.
TEST(Fit, NormsWithoutASolverKeepTheStartValuesAndSaySo)
{
    for (const char* norm : {"4", "5", "6"}) {
        Problem p = fit_problem(13, decay_rows(13));
        p.norm = norm;
        TempDir dir;
        dir.write("ristal.dat", p.text());
        dir.write("fit.fun", "\n");
        const RunResult r = run_in_child(dir, explicit_decay);
        EXPECT_EQ(r.status, 0) << norm;
        EXPECT_EQ(fitted(dir, "fit", 2), (std::vector<double>{1.0, 1.0})) << norm;
        EXPECT_EQ(return_code(dir, "fit"), 0) << norm;
        const std::string warning =
            "*** WARNING: Norm " + std::string(norm) + " runs no fit: the results are those of the start values";
        EXPECT_NE(r.console.find(warning), std::string::npos) << r.console;
        EXPECT_NE(dir.read("fit.his").find(warning), std::string::npos) << norm;
    }
}

TEST(Fit, NoisyDataWithinTheStandardDeviations)
{
    // Alternating noise of about 1 %; the statistics pass reports the
    // estimates and their standard deviations, and the true values lie
    // within three of them.
    const std::vector<double> noise = {0.012, -0.008, 0.005, -0.011, 0.007, 0.003, -0.006, 0.009, -0.004};
    for (const std::string model : {"explicit", "ode"}) {
        Problem p = fit_problem(17, decay_rows(17, noise));
        p.ialpha = "5";
        if (model == "ode") make_ode(p, "1");
        TempDir dir;
        dir.write("ristal.dat", p.text());
        dir.write("fit.fun", "\n");
        const RunResult r = run_in_child(dir, model == "ode" ? ode_decay : explicit_decay);
        const auto sta = lines_of(dir.read("fit.sta"));
        ASSERT_GE(sta.size(), 8u) << r.console;
        EXPECT_EQ(std::stoi(sta[0]), 0);
        const double truth[2] = {2.0, 0.5};
        const auto x = fitted(dir, "fit", 2);
        ASSERT_EQ(x.size(), 2u);
        for (int j = 0; j < 2; ++j) {
            std::istringstream row(sta[6 + static_cast<std::size_t>(j)]);
            double est = 0, sd = 0;
            row >> est >> sd;
            EXPECT_NEAR(est, x[static_cast<std::size_t>(j)], 1e-6) << model;
            EXPECT_GT(sd, 0.0) << model;
            EXPECT_LT(std::fabs(est - truth[j]), 3 * sd) << model << " parameter " << j;
        }
        // two parameters, norm 2, more observations than parameters: the
        // significance analysis runs after the statistics
        EXPECT_NE(std::find(sta.begin(), sta.end(), "     1"), sta.end()) << model;
        const std::string last = sta.back().substr(0, 16);
        EXPECT_TRUE(last == "     0          " || last == "     1          ") << sta.back();
    }
}

TEST(Fit, BreakTimes)
{
    // A dose A at the start and at the break time 2.5: y0 = Y + A.
    Problem p = fit_problem(13, {});
    make_ode(p, "1");
    p.tail = {labelled("NBT", {"1"}, 5), "2.5"};
    for (int i = 0; i < 13; ++i) {
        const double t = 0.5 * i;
        const double y = t < 2.5 ? 2 * std::exp(-0.5 * t) : (2 * std::exp(-1.25) + 2) * std::exp(-0.5 * (t - 2.5));
        p.rows.push_back(number(t) + " " + number(y) + " 1");
    }
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("fit.fun", "\n");
    run_in_child(dir, [] {
        ode_decay();
        fake_model().fn = [](const double* x, const bool* act, double* f) {
            if (act[0]) f[0] = -x[1] * x[2];
            if (act[1]) f[1] = x[2] + x[0];
            if (act[2]) f[2] = x[2];
        };
    });
    const auto x = fitted(dir, "fit", 2);
    ASSERT_EQ(x.size(), 2u);
    EXPECT_NEAR(x[0], 2.0, 1e-6);
    EXPECT_NEAR(x[1], 0.5, 1e-6);
}

TEST(Fit, StiffChainByImprk5WithABandedJacobian)
{
    // y1 -> y2 -> y3 with the rates 1000, K2 and K3, observed through y2 and
    // y3; data from K2 = 1, K3 = 0.2 (closed form), fitted from 0.5 and 0.5.
    const Problem p = stiff_chain_problem();
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("chain.fun", "\n");
    run_in_child(dir, [] {
        auto& m = fake_model();
        m.reset();
        m.nvar = 6;
        m.nfmod = 8;
        m.fn = [](const double* x, const bool* act, double* f) {
            const double a = x[0], b = x[1], y1 = x[2], y2 = x[3], y3 = x[4];
            const double v[8] = {-1000 * y1, 1000 * y1 - a * y2, a * y2 - b * y3, 1, 0, 0, y2, y3};
            for (int i = 0; i < 8; ++i)
                if (act[i]) f[i] = v[i];
        };
        m.df = [](const double* x, int i, int v) {
            const double a = x[0], b = x[1];
            switch (i) {
            case 1: return v == 3 ? -1000.0 : 0.0;
            case 2: return v == 3 ? 1000.0 : v == 4 ? -a : 0.0;
            case 3: return v == 4 ? a : v == 5 ? -b : 0.0;
            default: return 0.0;
            }
        };
        model_language() = fake_model_language();
    });
    const auto x = fitted(dir, "chain", 2);
    ASSERT_EQ(x.size(), 2u);
    EXPECT_NEAR(x[0], 1.0, 1e-5);
    EXPECT_NEAR(x[1], 0.2, 1e-5);
    const auto res = lines_of(dir.read("chain.res"));
    // right-hand sides and Jacobians were counted
    EXPECT_GT(std::stoi(res[res.size() - 6]), 0);
    EXPECT_GT(std::stoi(res[res.size() - 5]), 0);
}

// f = p1 + p2 t through t = 0..4 with data from (1, 0.5) and the
// constraint p1 - 1.2 >= 0, which the fit holds active.
Problem constrained_line(const char* norm)
{
    Problem p = fit_problem(5, {"0 1.0 1", "1 1.5 1", "2 2.0 1", "3 2.5 1", "4 3.0 1"});
    p.norm = norm;
    p.nres = "1";
    p.constraints = {labelled("G1", {"0.", "0."}, 20)};
    p.params = {{"P1", "-10.", "2.", "10."}, {"P2", "-10.", "0.", "10."}};
    return p;
}

void constrained_line_model()
{
    auto& m = fake_model();
    m.reset();
    m.nvar = 3;
    m.nfmod = 2;
    m.fn = [](const double* x, const bool* act, double* f) {
        if (act[0]) f[0] = x[0] + x[1] * x[2];
        if (act[1]) f[1] = x[0] - 1.2;
    };
    model_language() = fake_model_language();
}

TEST(Fit, ActiveConstraint)
{
    // With p1 = 1.2 the residuals are 0.2 + (p2 - 0.5) t: least squares
    // gives p2 - 0.5 = -0.2 sum t / sum t^2 = -1/15; in the L1 norm
    // p2 = 0.5 - d with d the median of 0.2/t weighted by t: also 1/15.
    struct Case {
        const char* norm;
        double p2;
    };
    for (const Case& c : {Case{"2", 0.5 - 1.0 / 15}, Case{"1", 0.5 - 1.0 / 15}}) {
        TempDir dir;
        dir.write("ristal.dat", constrained_line(c.norm).text());
        dir.write("fit.fun", "\n");
        const RunResult r = run_in_child(dir, constrained_line_model);
        const auto x = fitted(dir, "fit", 2);
        ASSERT_EQ(x.size(), 2u) << r.console;
        EXPECT_NEAR(x[0], 1.2, 1e-7) << c.norm;
        EXPECT_NEAR(x[1], c.p2, 1e-7) << c.norm;
        // the constraint value in the result file, and in the results block
        // of the history file
        const auto res = lines_of(dir.read("fit.res"));
        EXPECT_NEAR(std::stod(res[res.size() - 8]), 0.0, 1e-7) << c.norm;
        const std::string his = dir.read("fit.his");
        const std::size_t at = his.find("        Constraints: \n        g(  1) = ");
        ASSERT_NE(at, std::string::npos) << his;
        std::string field = his.substr(at + 39, 16); // D16.8
        std::replace(field.begin(), field.end(), 'D', 'E');
        EXPECT_NEAR(std::stod(field), 0.0, 1e-7) << his.substr(at);
    }
}

TEST(Fit, HistoryAndStatusFilesOfASmallFit)
{
    // f = p1 + p2 t through t = 0..4 against 1.25, 1.5, 2, 2.75, 3, from
    // the least-squares solution p = (1.15, 0.475) itself, with the
    // residual table: the solver confirms the start, the table shows the
    // sum of squares 0.06875 and the results block the residuals -0.1,
    // 0.125, 0.1, -0.175, 0.05.
    Problem p = fit_problem(5, {"0 1.25 1", "1 1.5 1", "2 2.0 1", "3 2.75 1", "4 3.0 1"});
    p.base = "small";
    p.grad = "-1"; // exact derivatives: no difference error moves the start
    p.params = {{"P1", "-10.", "1.15", "10."}, {"P2", "-10.", "0.475", "10."}};
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("small.fun", "\n");
    const RunResult r = run_in_child(dir, [] {
        auto& m = fake_model();
        m.reset();
        m.nvar = 3;
        m.nfmod = 1;
        m.fn = [](const double* x, const bool*, double* f) { f[0] = x[0] + x[1] * x[2]; };
        m.df = [](const double* x, int, int v) { return v == 1 ? 1.0 : v == 2 ? x[2] : 0.0; };
        model_language() = fake_model_language();
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("small.his"), golden("small.his"));
    EXPECT_EQ(dir.read("small.sta"), golden("small.sta"));
}

TEST(Fit, MoreThan500ResidualsUseGostex)
{
    for (const int n : {500, 501}) {
        std::vector<std::string> rows;
        for (int i = 0; i < n; ++i) {
            const double t = 0.01 * i;
            rows.push_back(number(t) + " " + number(2 * std::exp(-0.5 * t)) + " 1");
        }
        Problem p = fit_problem(n, rows);
        TempDir dir;
        dir.write("ristal.dat", p.text());
        dir.write("fit.fun", "\n");
        run_in_child(dir, explicit_decay);
        const auto x = fitted(dir, "fit", 2);
        ASSERT_EQ(x.size(), 2u);
        EXPECT_NEAR(x[0], 2.0, 5e-6) << n;
        EXPECT_NEAR(x[1], 0.5, 5e-6) << n;
        const std::string his = dir.read("fit.his");
        const std::string label = n > 500 ? "(GOSTEX) ......" : "(LESKAR) ......";
        EXPECT_NE(his.find("     NUMERICAL RESULTS " + label), std::string::npos) << n;
    }
}

} // namespace
} // namespace tarvona::test
