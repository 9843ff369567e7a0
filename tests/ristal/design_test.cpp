// The experimental design (method codes 6 and 7) end to end with models of
// C++ functions, against the closed-form trace of the inverse information
// matrix; its scaling of the criterion and its no-improvement test.
#include "ristal/design.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iomanip>
#include <regex>
#include <sstream>

namespace tarvona::test {
namespace {

// The criterion values of the design's console lines (gradient count, F/c).
std::vector<double> console_criteria(const std::string& console)
{
    std::vector<double> out;
    const std::regex line(R"( [ \d]{4}\d {4}(-?0?\.\d{8}E[+-]\d{2}))");
    std::smatch m;
    for (const auto& l : lines_of(console))
        if (std::regex_match(l, m, line)) out.push_back(std::stod(m[1]));
    return out;
}

// The value of a history line "label D16.8" (the exponent letter D).
double history_value(const std::string& his, const std::string& label)
{
    const auto at = his.find(label);
    if (at == std::string::npos) return NAN;
    std::string v = his.substr(at + label.size(), 16);
    for (auto& c : v)
        if (c == 'D') c = 'E';
    return std::stod(v);
}

std::vector<double> history_vector(const std::string& his, const std::string& label, int n)
{
    std::vector<double> out;
    auto at = his.find(label);
    if (at == std::string::npos) return out;
    std::istringstream in(his.substr(his.find('\n', at) + 1));
    for (std::string l; out.size() < static_cast<std::size_t>(n) && std::getline(in, l);)
        for (std::size_t p = 9; p + 16 <= l.size() && out.size() < static_cast<std::size_t>(n); p += 16) {
            std::string v = l.substr(p, 16);
            for (auto& c : v)
                if (c == 'D') c = 'E';
            out.push_back(std::stod(v));
        }
    return out;
}

// The termination code in the result file (record 12 counted from its end).
int result_code(const std::string& res)
{
    const auto l = lines_of(res);
    return l.size() < 2 ? -1 : std::stoi(l[l.size() - 2]);
}

// A design of the dose d (parameter 2, bounds 0.1 and 2) for one model
// parameter theta: y = theta*d*(1+t) at t = 0, 1, 2, all weights 1. The
// information is d^2 * (1 + 4 + 9), so the trace of its inverse is
// 1/(14 d^2), smallest at the upper bound of d.
Problem dose_design()
{
    Problem p;
    p.base = "dose";
    p.ident = "DOSE";
    p.ndes = "1";
    p.ntime = "3";
    p.method = "6";
    p.opt1 = "30";
    p.output = "1";
    p.tol1 = "1.0E-8";
    p.params = {{"THETA", "0.", "1.", "10."}, {"DOSE", "0.1", "0.5", "2."}};
    return p;
}

void dose_model(bool idle_parameter = false)
{
    auto& m = fake_model();
    m.reset();
    m.nvar = idle_parameter ? 4 : 3;
    m.nfmod = 1;
    // With an idle parameter the variables are theta, an unused one, d, t.
    m.fn = [idle_parameter](const double* x, const bool* act, double* f) {
        const double theta = x[0], d = idle_parameter ? x[2] : x[1], t = idle_parameter ? x[3] : x[2];
        if (act[0]) f[0] = theta * d * (1 + t);
    };
    model_language() = fake_model_language();
}

// Runs the design problem p in dir on the model that `model` sets up (the
// dose model unless told otherwise; the model file only has to exist).
RunResult run_design(const TempDir& dir, const Problem& p, const std::function<void()>& model = [] { dose_model(); })
{
    dir.write("ristal.dat", p.text());
    dir.write("dose.fun", "\n");
    return run_in_child(dir, model);
}

void expect_lower_criterion(const std::vector<double>& criteria)
{
    ASSERT_GE(criteria.size(), 2u);
    EXPECT_LT(criteria.back(), criteria.front());
}

TEST(Design, DoseMovesToTheBoundWhereTheTraceIsSmallest)
{
    TempDir dir;
    const RunResult r = run_design(dir, dose_design());
    ASSERT_EQ(r.status, 0) << r.console;
    const int code = result_code(dir.read("dose.res"));
    EXPECT_TRUE(code == 0 || code == 99) << code;
    const auto criteria = console_criteria(r.console);
    ASSERT_FALSE(criteria.empty()) << r.console;
    // Option 0: F = T/n with n = 1; at the start d = 0.5.
    EXPECT_NEAR(criteria.front(), 1 / (14 * 0.25), 1e-7);
    expect_lower_criterion(criteria);
    const std::string his = dir.read("dose.his");
    EXPECT_NE(his.find("START OF EXPERIMENTAL DESIGN"), std::string::npos);
    EXPECT_NE(his.find("EXPERIMENTAL DESIGN RESULTS"), std::string::npos);
    const auto xd = history_vector(his, "Design parameters:         XD =", 1);
    ASSERT_EQ(xd.size(), 1u);
    EXPECT_NEAR(xd[0], 2.0, 1e-6);
    EXPECT_NEAR(history_value(his, "Norm:  RES(X) ="), 1 / 56.0, 1e-7);
}

TEST(Design, ATimeOfZeroWeightIsLeftOutOfTheInformation)
{
    // Without the time t = 1 the information is d^2 * (1 + 9): the first
    // criterion at d = 0.5 is 1/(10 * 0.25), and d still moves to its bound.
    Problem p = dose_design();
    p.rows = {"0 1 1", "1 1 0", "2 1 1"};
    TempDir dir;
    const RunResult r = run_design(dir, p);
    ASSERT_EQ(r.status, 0) << r.console;
    const auto criteria = console_criteria(r.console);
    ASSERT_FALSE(criteria.empty()) << r.console;
    EXPECT_NEAR(criteria.front(), 1 / (10 * 0.25), 1e-7);
    const auto xd = history_vector(dir.read("dose.his"), "Design parameters:         XD =", 1);
    ASSERT_EQ(xd.size(), 1u);
    EXPECT_NEAR(xd[0], 2.0, 1e-6);
}

TEST(Design, AConstraintHoldsTheDoseBelowItsBound)
{
    // 1.5 - d >= 0: the trace is smallest on the constraint, 1/(14 * 2.25).
    Problem p = dose_design();
    p.nres = "1";
    p.constraints = {labelled("CON1", {"1.", "0."}, 20)};
    TempDir dir;
    const RunResult r = run_design(dir, p, [] {
        dose_model();
        auto& m = fake_model();
        m.nfmod = 2;
        m.fn = [](const double* x, const bool* act, double* f) {
            if (act[0]) f[0] = x[0] * x[1] * (1 + x[2]);
            if (act[1]) f[1] = 1.5 - x[1];
        };
    });
    ASSERT_EQ(r.status, 0) << r.console;
    const int code = result_code(dir.read("dose.res"));
    EXPECT_TRUE(code == 0 || code == 99) << code;
    const std::string his = dir.read("dose.his");
    const auto xd = history_vector(his, "Design parameters:         XD =", 1);
    ASSERT_EQ(xd.size(), 1u);
    EXPECT_NEAR(xd[0], 1.5, 1e-6);
    EXPECT_NEAR(history_value(his, "Norm:  RES(X) ="), 1 / (14 * 2.25), 1e-7);
}

TEST(Design, ATrialPointWhereTheModelOverflowsShortensTheStep)
{
    // y = theta*d*exp(-d)*(1+t): the information 14 d^2 exp(-2d) makes the
    // trace exp(2d)/(14 d^2), smallest at d = 1. From d = 0.3 the first step
    // of KRONAP goes beyond d = 3, where this model overflows; with the
    // program's traps on, that point shortens the step instead of ending
    // the run.
    Problem p = dose_design();
    p.params = {{"THETA", "0.", "1.", "10."}, {"DOSE", "0.1", "0.3", "5."}};
    TempDir dir;
    const RunResult r = run_design(dir, p, [] {
        dose_model();
        fake_model().fn = [](const double* x, const bool* act, double* f) {
            const double theta = x[0], d = x[1], t = x[2];
            if (act[0]) f[0] = theta * d * std::exp(d > 3 ? 400 * d : -d) * (1 + t);
        };
        enable_fp_traps();
    });
    ASSERT_EQ(r.status, 0) << r.console;
    const int code = result_code(dir.read("dose.res"));
    EXPECT_TRUE(code == 0 || code == 99) << code;
    const std::string his = dir.read("dose.his");
    EXPECT_NE(his.find(" *** WARNING: Model not evaluable at trial point (floating-point overflow), step reduced"),
              std::string::npos)
        << his;
    const auto xd = history_vector(his, "Design parameters:         XD =", 1);
    ASSERT_EQ(xd.size(), 1u);
    EXPECT_NEAR(xd[0], 1.0, 1e-4);
    EXPECT_NEAR(history_value(his, "Norm:  RES(X) ="), std::exp(2.0) / 14, 1e-7);
}

TEST(Design, ATrialPointGivenUpAtAParameterIncrementLeavesTheModelParameterAsItWas)
{
    // The model of the previous test, but it overflows beyond d = 3 only
    // once theta is moved above 1: the trial point's residuals are found,
    // and the evaluation is given up at the difference quotient in theta.
    // The information does not depend on theta, so the design reaches
    // d = 1 either way; theta must still be the 1 it was given.
    Problem p = dose_design();
    p.params = {{"THETA", "0.", "1.", "10."}, {"DOSE", "0.1", "0.3", "5."}};
    TempDir dir;
    const RunResult r = run_design(dir, p, [] {
        dose_model();
        fake_model().fn = [](const double* x, const bool* act, double* f) {
            const double theta = x[0], d = x[1], t = x[2];
            if (act[0]) f[0] = theta * d * std::exp(d > 3 && theta > 1 ? 400 * d : -d) * (1 + t);
        };
        enable_fp_traps();
    });
    ASSERT_EQ(r.status, 0) << r.console;
    const std::string his = dir.read("dose.his");
    EXPECT_NE(his.find(" *** WARNING: Model not evaluable at trial point (floating-point overflow), step reduced"),
              std::string::npos)
        << his;
    const auto xm = history_vector(his, "Model parameters:          XM =", 1);
    ASSERT_EQ(xm.size(), 1u);
    EXPECT_EQ(xm[0], 1.0) << std::setprecision(17) << xm[0];
    const auto xd = history_vector(his, "Design parameters:         XD =", 1);
    ASSERT_EQ(xd.size(), 1u);
    EXPECT_NEAR(xd[0], 1.0, 1e-4);
    // The result file holds the parameters as the run ends.
    const double theta = std::stod(lines_of(dir.read("dose.res"))[1]);
    EXPECT_EQ(theta, 1.0) << std::setprecision(17) << theta;
}

TEST(Design, ScaleOfOptionOneIsTakenAtTheFirstEvaluation)
{
    // The console shows T itself; the criterion is T divided by the first T.
    Problem p = dose_design();
    p.dopt2 = "1";
    TempDir dir;
    const RunResult r = run_design(dir, p);
    ASSERT_EQ(r.status, 0) << r.console;
    const auto criteria = console_criteria(r.console);
    ASSERT_FALSE(criteria.empty());
    EXPECT_NEAR(criteria.front(), 1 / 3.5, 1e-7);
    EXPECT_NEAR(criteria.back(), 1 / 56.0, 1e-7);
    EXPECT_NEAR(history_value(dir.read("dose.his"), "Norm:  RES(X) ="), 3.5 / 56, 1e-6);
}

TEST(Design, AParameterWithoutInfluenceKeepsTheTraceFinite)
{
    // Two model parameters, the second idle: the information matrix is
    // singular and its pseudo-inverse leaves the trace 1/(14 d^2).
    Problem p = dose_design();
    p.npar = "3";
    p.ndes = "2";
    p.params = {{"THETA", "0.", "1.", "10."}, {"IDLE", "0.", "1.", "10."}, {"DOSE", "0.1", "0.5", "2."}};
    TempDir dir;
    const RunResult r = run_design(dir, p, [] { dose_model(true); });
    ASSERT_EQ(r.status, 0) << r.console;
    // The result says which parameter the design cannot determine.
    EXPECT_EQ(result_code(dir.read("dose.res")), 2002);
    const std::string warning =
        " *** WARNING: The design cannot determine model parameter   2 (IDLE): its information matrix is singular";
    EXPECT_NE(r.console.find(warning), std::string::npos) << r.console;
    EXPECT_NE(dir.read("dose.his").find(warning), std::string::npos);
    const auto criteria = console_criteria(r.console);
    ASSERT_FALSE(criteria.empty());
    EXPECT_NEAR(criteria.front(), 1 / (14 * 0.25) / 2, 1e-7);
    EXPECT_NEAR(history_value(dir.read("dose.his"), "Norm:  RES(X) ="), 1 / 56.0 / 2, 1e-7);
}

// Two measurements of two responses over two parameters, at the design
// points X1 and X2 in [0, 10] from 2 and 5 (the model file's text), by
// the criterion scaling `scaling`: the problem file.
std::string two_point_design(const std::string& base, const std::string& names, const std::string& scaling)
{
    const std::string p[4] = {names.substr(0, 2), names.substr(2, 2), names.substr(4, 2), names.substr(6, 2)};
    std::string dat = base + "\nTEST          0\nt1\nt2\nt3\nt4\nt5\ntime\namount\n";
    dat += "NPAR          4    0    2\nNRES          0\nNEQ           0\nNODE          0\nNCONC         0\n";
    dat += "NTIME         1    0\nNMEAS         2\nNPLOT         0\nREPORT        0\n";
    dat += "METHOD        6    0    2    1    0" + std::string(5 - scaling.size(), ' ') + scaling + "\n";
    dat += "OPTP1        50    0\nOPTP2         0\nOUTPUT        1\nTOL1       1.000E-12\nTOL2       1.000E+00\n";
    dat += "TOL3              0.\nODE           0\nODEP1         0\nODEP2         0\nBAND          0\n";
    dat += "ODETL1     1.000E-08\nODETL2     1.000E-08\nODETL3            0.\n";
    const char* const start[4] = {"1.", "0.5", "2.", "5."};
    const char* const lower[4] = {"0.1", "0.1", "0.", "0."};
    for (int j = 0; j < 4; ++j)
        dat += p[j] + std::string(8, ' ') + std::string(20 - std::strlen(lower[j]), ' ') + lower[j] +
               std::string(20 - std::strlen(start[j]), ' ') + start[j] + std::string(17, ' ') + "10.\n";
    dat += "WSCALE        0\n0.0  1.0  1.0  1.0  1.0\nCPRINT        0\nCMAXIT        0\nCTOL              0.\n";
    return dat;
}

TEST(Design, APointThatCannotEstimateAParameterIsNeverTheResult)
{
    // y = V S/(KM + S) at S1, S2 (V = 1, KM = 0.5 here): a measurement at
    // S = 0 tells nothing, so S1 = 0 makes the information matrix singular
    // and KM undeterminable, whose pseudo-inverse's trace is small. y =
    // A exp(-K T) at T1, T2 (A = 1, K = 0.5) with both times 0 likewise
    // leaves K undetermined. The designs end at the optimum of the true
    // trace instead, found by a search over the design square: S1 = 0.37493,
    // S2 = 10, trace 7.322356 (criterion T/2); T1 = 0, T2 = 2.21772, trace
    // 3.071122 (scaling 1: the console shows the trace itself).
    struct Case {
        std::string base, names, fitting1, fitting2, scaling;
        double x1, x2, criterion;
    };
    const Case cases[] = {
        {"mm", "V KMS1S2", "V*S1/(KM+S1)", "V*S2/(KM+S2)", "0", 0.37493, 10.0, 7.322356 / 2},
        {"dec", "A K T1T2", "A*EXP(-K*T1)", "A*EXP(-K*T2)", "1", 0.0, 2.21772, 3.071122},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        TempDir dir;
        std::string list;
        for (int j = 0; j < 4; ++j) {
            const std::string name = c.names.substr(2 * j, 2);
            list += name.substr(0, name.find(' ')) + ", ";
        }
        dir.write("ristal.dat", two_point_design(c.base, c.names, c.scaling));
        dir.write(c.base + ".fun", "*     VARIABLE\n      " + list + "T\n*     FUNCTION Y1\n      Y1 = " + c.fitting1 +
                                      "\n*     FUNCTION Y2\n      Y2 = " + c.fitting2 + "\n*     END\n");
        const RunResult r = run_program(dir);
        ASSERT_EQ(r.status, 0) << r.console;
        EXPECT_EQ(r.console.find("cannot determine"), std::string::npos) << r.console;
        const int code = result_code(dir.read(c.base + ".res"));
        EXPECT_TRUE(code == 0 || code == 99) << code;
        const std::string his = dir.read(c.base + ".his");
        const auto xd = history_vector(his, "Design parameters:         XD =", 2);
        ASSERT_EQ(xd.size(), 2u) << his;
        EXPECT_NEAR(xd[0], c.x1, 2e-3);
        EXPECT_NEAR(xd[1], c.x2, 2e-3);
        const auto criteria = console_criteria(r.console);
        ASSERT_FALSE(criteria.empty());
        EXPECT_NEAR(criteria.back(), c.criterion, 1e-4 * c.criterion);
    }
}

TEST(Design, WeightsOfAStraightLineSumToOneAndLowerTheTrace)
{
    // y = p1 + p2*t at t = 0..4 with the weights as the design variables:
    // the information is the sum of w_i^2 (1, t_i)(1, t_i)^T.
    Problem p;
    p.base = "line";
    p.ident = "LINE";
    p.method = "7";
    p.opt1 = "50";
    p.output = "1";
    p.tol1 = "1.0E-8";
    p.params = {{"A", "-10.", "1.", "10."}, {"B", "-10.", "1.", "10."}};
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("line.fun", "\n");
    const RunResult r = run_in_child(dir, [] {
        auto& m = fake_model();
        m.reset();
        m.nvar = 3;
        m.nfmod = 1;
        m.fn = [](const double* x, const bool* act, double* f) {
            if (act[0]) f[0] = x[0] + x[1] * x[2];
        };
        model_language() = fake_model_language();
    });
    ASSERT_EQ(r.status, 0) << r.console;
    const int code = result_code(dir.read("line.res"));
    EXPECT_TRUE(code == 0 || code == 99) << code;
    const auto criteria = console_criteria(r.console);
    ASSERT_FALSE(criteria.empty());
    // All five weights start at 1/5: T = 0.5 * (30 + 5), F = T/2.
    EXPECT_NEAR(criteria.front(), 8.75, 1e-6);
    expect_lower_criterion(criteria);

    const std::string his = dir.read("line.his");
    const auto w = history_vector(his, "Weights:                    W =", 5);
    ASSERT_EQ(w.size(), 5u);
    // The weights are shown relative to the largest; the design keeps their
    // sum at 1, which gives them back.
    double sum = 0;
    for (double v : w) sum += v;
    double a11 = 0, a12 = 0, a22 = 0;
    for (int i = 0; i < 5; ++i) {
        const double wi = w[static_cast<std::size_t>(i)] / sum, u = wi * wi;
        a11 += u;
        a12 += u * i;
        a22 += u * i * i;
    }
    const double trace = (a11 + a22) / (a11 * a22 - a12 * a12);
    EXPECT_NEAR(history_value(his, "Norm:  RES(X) =") / (trace / 2), 1.0, 1e-5);
    // The ends of the range carry the largest weights.
    EXPECT_GT(std::min(w[0], w[4]), std::max({w[1], w[2], w[3]}));
}

TEST(Design, NoDesignVariableStopsTheRunAtOnce)
{
    Problem p = dose_design();
    p.ndes = "0"; // every parameter is a model parameter
    TempDir dir;
    const RunResult r = run_design(dir, p);
    // The message stands on the console as well; the stop text is empty.
    EXPECT_EQ(r.status, error_stop_status);
    EXPECT_EQ(r.console, "\n *** ERROR: Number of design parameters not positive!\n");
    EXPECT_NE(dir.read("dose.his").find(" *** ERROR: Number of design parameters not positive!"), std::string::npos);
    EXPECT_FALSE(dir.exists("dose.res"));
    EXPECT_FALSE(dir.exists("dose.sta"));
}

// A design of the model file `model` over the parameters `params` (the
// first `ndes` the model parameters), at one time 0 with the value 0 and
// the weight 1 in every set (so that the residuals are the model values:
// data far above them would leave their differences few digits), as the
// problem in dir; runs RISTAL on it.
struct DesignRun {
    RunResult r;
    std::string his;
    std::vector<double> xd, criteria;
    int code = -1;
};

DesignRun run_model_design(const TempDir& dir, const std::string& base, const std::string& model,
                           const std::vector<Problem::Parameter>& params, int ndes, int nmeas,
                           const std::function<void(Problem&)>& more = [](Problem&) {})
{
    Problem p;
    p.base = base;
    p.ident = "DESIGN";
    p.npar = std::to_string(params.size());
    p.ndes = std::to_string(ndes);
    p.nmeas = std::to_string(nmeas);
    p.ntime = "1";
    p.method = "6";
    p.opt1 = "50";
    p.output = "1";
    p.tol1 = "1.0E-12";
    p.tol2 = "1.";
    p.params = params;
    std::string row = "0.";
    for (int k = 0; k < nmeas; ++k) row += " 0. 1.";
    p.rows = {row};
    more(p);
    dir.write("ristal.dat", p.text());
    dir.write(base + ".fun", model);
    DesignRun d;
    d.r = run_program(dir);
    d.his = dir.read(base + ".his");
    d.xd = history_vector(d.his, "Design parameters:         XD =", static_cast<int>(params.size()) - ndes);
    d.criteria = console_criteria(d.r.console);
    if (dir.exists(base + ".res")) d.code = result_code(dir.read(base + ".res"));
    return d;
}

TEST(Design, AVariableOrModelParameterAtZeroHasIncrementsThatSeeIt)
{
    // The increments of a variable at 0 came from the rounding unit, so
    // small that the mixed differences of the criterion's gradient were 0
    // or noise. Each optimum by brute force over the exact trace (closed-form
    // sensitivities): y = exp(-K (0.5 + TS)) from TS = 0, smallest at
    // 0.5 + TS = 1/K, trace e^2/4; A exp(-K U1) and A exp(-K (1 + U2))
    // from U1 = 3, U2 = 0 end at U1 = 2.21772, U2 = -1 (the mirror of U1 =
    // 0, U2 = 1.21772), trace 1.51778 (criterion T/2); C + exp(-K T1) and
    // C + exp(-K T2) with the model parameter C = 0: T1 = 0, T2 = 2,
    // trace 4.69453.
    struct Case {
        std::string base, model;
        std::vector<Problem::Parameter> params;
        int nmeas;
        std::vector<double> xd;
        double criterion;
    };
    const Case cases[] = {
        {"shifted",
         "*     VARIABLE\n      K, TS, T\n*     FUNCTION Y\n      Y = EXP(-K*(0.5 + TS))\n*     END\n",
         {{"K", "0.1", "0.5", "10."}, {"TS", "-0.4", "0.", "10."}},
         1,
         {1.5},
         1.8472640},
        {"two",
         "*     VARIABLE\n      A, K, U1, U2, T\n*     FUNCTION Y1\n      Y1 = A*EXP(-K*U1)\n"
         "*     FUNCTION Y2\n      Y2 = A*EXP(-K*(1 + U2))\n*     END\n",
         {{"A", "0.1", "2.", "10."}, {"K", "0.1", "0.5", "10."}, {"U1", "0.", "3.", "10."}, {"U2", "-1.", "0.", "9."}},
         2,
         {2.2177151, -1.0},
         0.75889025},
        {"offset",
         "*     VARIABLE\n      C, K, T1, T2, T\n*     FUNCTION Y1\n      Y1 = C + EXP(-K*T1)\n"
         "*     FUNCTION Y2\n      Y2 = C + EXP(-K*T2)\n*     END\n",
         {{"C", "-1.", "0.", "1."}, {"K", "0.1", "0.5", "10."}, {"T1", "0.", "1.", "10."}, {"T2", "0.", "3.", "10."}},
         2,
         {0.0, 2.0},
         2.3472640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        TempDir dir;
        const int ndes = static_cast<int>(c.params.size() - c.xd.size());
        const DesignRun d = run_model_design(dir, c.base, c.model, c.params, ndes, c.nmeas);
        ASSERT_EQ(d.r.status, 0) << d.r.console;
        EXPECT_EQ(d.code, 0);
        ASSERT_EQ(d.xd.size(), c.xd.size()) << d.his;
        for (std::size_t k = 0; k < c.xd.size(); ++k) EXPECT_NEAR(d.xd[k], c.xd[k], 1e-4) << k;
        ASSERT_FALSE(d.criteria.empty());
        EXPECT_NEAR(d.criteria.back(), c.criterion, 1e-5 * c.criterion);
        EXPECT_EQ(d.r.console.find("WARNING"), std::string::npos) << d.r.console;
    }
}

TEST(Design, ADesignThatFindsNoDirectionFromItsStartSaysSo)
{
    // The criterion of y = exp(-2 K) does not depend on the design
    // parameter TS, which the model never uses: its gradient is 0 and the
    // design ends where it started, with the warning on the console and in
    // the history. With y = exp(-K TS) the design moves to TS = 1/K and
    // says nothing.
    const std::string warning =
        " *** WARNING: The design found no direction from its start: its criterion does not change\n"
        "                with the design parameters there (start them elsewhere, or check that the model uses them)\n";
    for (const bool used : {false, true}) {
        SCOPED_TRACE(used);
        TempDir dir;
        const std::string model = std::string("*     VARIABLE\n      K, TS, T\n*     FUNCTION Y\n      Y = ") +
                                  (used ? "EXP(-K*TS)" : "EXP(-2*K)") + "\n*     END\n";
        const DesignRun d =
            run_model_design(dir, "idle", model, {{"K", "0.1", "0.5", "10."}, {"TS", "0.", "1.", "10."}}, 1, 1);
        ASSERT_EQ(d.r.status, 0) << d.r.console;
        EXPECT_EQ(d.r.console.find(warning) != std::string::npos, !used) << d.r.console;
        EXPECT_EQ(d.his.find(warning) != std::string::npos, !used);
        ASSERT_EQ(d.xd.size(), 1u);
        if (used) EXPECT_NEAR(d.xd[0], 2.0, 1e-4);
        else EXPECT_EQ(d.xd[0], 1.0);
    }
}

TEST(Design, ALaplaceModelTakesItsStepFromTheRoundingOfItsInversion)
{
    // examples/design in the Laplace domain: Y = exp(-K TS)/S is the same
    // function of time, best at TS = 1/K = 2 (trace e^2/4). The step from
    // the rounding unit drowned the mixed differences in the inversion's
    // rounding (TS = 5.13); the one from the inversion's own rounding ends
    // there to the accuracy of forward differences of that step.
    TempDir dir;
    const DesignRun d = run_model_design(
        dir, "lapl", "*     VARIABLE\n      K, TS, S\n*     FUNCTION Y\n      Y = EXP(-K*TS)/S\n*     END\n",
        {{"K", "0.5", "0.5", "0.5"}, {"TS", "0.1", "0.5", "10."}}, 1, 1, [](Problem& p) {
            p.kind = "3";
            p.ode_code = "7";
            p.rows = {"1.0 0.3679 1."};
        });
    ASSERT_EQ(d.r.status, 0) << d.r.console;
    EXPECT_EQ(d.code, 0);
    ASSERT_EQ(d.xd.size(), 1u);
    EXPECT_NEAR(d.xd[0], 2.0, 0.01);
    ASSERT_FALSE(d.criteria.empty());
    EXPECT_NEAR(d.criteria.back(), std::exp(2.0) / 4, 0.005 * std::exp(2.0) / 4);
    EXPECT_EQ(d.r.console.find("WARNING"), std::string::npos) << d.r.console;
}

TEST(Design, TheRankOfTheInformationIsDecidedWithoutUnits)
{
    // A decay of A = 1E-9 mol/L at K = 0.01 /s measured at T1 and T2 (s):
    // the columns of the Jacobian differ by some 1E7, so the information
    // matrix has the condition 2E15 as it stands, though it is regular.
    // Decided in those units it was singular: the design stopped at once
    // with 2001. Its optimum by brute force: T1 = 0 and T2 = tau/K with
    // e^(2 tau) (tau - 1) = 1, 110.886 s, criterion 4.14224E14.
    TempDir dir;
    const DesignRun d = run_model_design(
        dir, "molar",
        "*     VARIABLE\n      A, K, T1, T2, T\n*     FUNCTION Y1\n      Y1 = A*EXP(-K*T1)\n"
        "*     FUNCTION Y2\n      Y2 = A*EXP(-K*T2)\n*     END\n",
        {{"A", "1.0E-10", "1.0E-9", "1.0E-8"}, {"K", "0.001", "0.01", "1."}, {"T1", "0.", "50.", "1000."},
         {"T2", "0.", "100.", "1000."}},
        2, 2);
    ASSERT_EQ(d.r.status, 0) << d.r.console;
    EXPECT_TRUE(d.code == 0 || d.code == 99) << d.code;
    EXPECT_EQ(d.r.console.find("cannot determine"), std::string::npos) << d.r.console;
    ASSERT_EQ(d.xd.size(), 2u) << d.his;
    EXPECT_NEAR(d.xd[0], 0.0, 1e-3);
    EXPECT_NEAR(d.xd[1], 110.886, 0.01);
    ASSERT_FALSE(d.criteria.empty());
    EXPECT_NEAR(d.criteria.back(), 4.14224e14, 1e-5 * 4.14224e14);
}

// The measured accuracy in the step warning's first line, or -1.
double warned_accuracy(const std::string& console)
{
    const std::regex line(R"( \*\*\* WARNING: Design step [ 0-9.E+-]{9} too small for the accuracy ([ 0-9.E+-]{9}) of the model values)");
    std::smatch m;
    return std::regex_search(console, m, line) ? std::stod(m[1]) : -1;
}

TEST(Design, AStepTooSmallForTheMeasuredNoiseIsWarnedAboutAndAFailedDesignNamesItsCode)
{
    // dY/dt = -K TAU Y from Y = 1, measured at t = 1: the trace is
    // exp(2 K TAU)/TAU^2, smallest at TAU = 1/K = 2. The integration's
    // error to 1E-8 changes smoothly with K and TAU: no noise at the
    // tolerance, so a design step of 1E-5 is no cause for a warning, and the
    // design ends at TAU = 2 to the accuracy of its step. Values with a
    // noise of the relative size 1E-9 (a sine of a phase that jumps between
    // the points the noise is measured at; its spread is 1E-9/sqrt(2)) make
    // the smallest sensible step 10 sqrt(7.1E-10) = 2.7E-4: 1E-5 is warned
    // about, naming the measured accuracy, and 1E-3 is not. A design
    // stopped by MAXIT = 1 names its return code on the console, as a fit
    // does.
    const std::string exact = "*     VARIABLE\n      K, TAU, Y, T\n*     FUNCTION DY\n      DY = -K*TAU*Y\n"
                              "*     FUNCTION Y0\n      Y0 = 1\n*     FUNCTION F\n      F = Y\n*     END\n";
    std::string noisy = exact;
    noisy.replace(noisy.find("F = Y\n"), 6, "F = Y*(1 + 1.0E-9*SIN(1.0E13*K*TAU))\n");
    struct Case {
        const char *tol3, *maxit;
        bool noise, warned;
        int code;
    };
    const Case cases[] = {{"1.0E-5", "50", false, false, 0}, {"0.", "50", false, false, 0},
                          {"0.", "1", false, false, 1},      {"1.0E-5", "1", true, true, 1},
                          {"1.0E-3", "1", true, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tol3 + std::string(" ") + c.maxit + (c.noise ? " noise" : ""));
        TempDir dir;
        const DesignRun d = run_model_design(dir, "ode", c.noise ? noisy : exact,
                                             {{"K", "0.1", "0.5", "10."}, {"TAU", "0.1", "0.5", "10."}}, 1, 1,
                                             [&](Problem& p) {
                                                 p.node = "1";
                                                 p.ode_code = "1";
                                                 p.ode_tol[0] = p.ode_tol[1] = "1.0E-8";
                                                 p.tol3 = c.tol3;
                                                 p.opt1 = c.maxit;
                                                 p.rows = {"1.0 0.6 1."};
                                             });
        ASSERT_EQ(d.r.status, 0) << d.r.console;
        EXPECT_EQ(d.code, c.code);
        const double accuracy = warned_accuracy(d.r.console);
        EXPECT_EQ(accuracy > 0, c.warned) << d.r.console;
        if (c.warned) {
            EXPECT_TRUE(accuracy > 0.3e-9 && accuracy < 3e-9) << accuracy;
        }
        EXPECT_EQ(d.his.find("too small for the accuracy") != std::string::npos, c.warned);
        const std::string failed = "\n *** WARNING: Experimental design failed, return code     1\n";
        EXPECT_EQ(d.r.console.find(failed) != std::string::npos, c.code == 1) << d.r.console;
        if (c.code == 0) {
            ASSERT_EQ(d.xd.size(), 1u);
            EXPECT_NEAR(d.xd[0], 2.0, 1e-4);
            EXPECT_EQ(d.r.console.find("WARNING"), std::string::npos) << d.r.console;
        }
    }
}

TEST(Design, WorkSpaceWithoutRoomForTheSolverIsCode5000)
{
    reset_records();
    auto& S = PROBLEM_SIZES;
    S.NPAR = 2;
    SOLVER_OPTIONS.method = 6;
    SOLVER_OPTIONS.NDES = 1;
    MEASUREMENT_TABLE.NOBS = 3;
    static double X[LXVEC], XL[LXVEC], XU[LXVEC], FV[LFVEC], F[LFRES], WA[1000];
    static int KWA[LIWORK];
    static bool ACT[LLWORK];
    const int LWA = static_cast<int>(design_work_length(1, 3, 0, 1));
    ASSERT_LE(LWA, 1000);
    int IRET = -1;
    experimental_design(X, XL, XU, FV, F, IRET, WA, LWA, nullptr, 0, KWA, LIWORK, ACT, LLWORK);
    EXPECT_EQ(IRET, 5000);
    reset_records();
}

TEST(DesignCriterion, ScalingsAndTheirSlopes)
{
    RUN_STATE.EPS = compute_eps();
    DESIGN_STATE.reset();
    EXPECT_EQ(design_criterion(6.0, 0, 3), 2.0);
    EXPECT_EQ(design_criterion_slope(6.0, 0, 3), 1.0 / 3);
    EXPECT_EQ(design_criterion(3.0, 2, 1), 1.0);
    EXPECT_EQ(design_criterion_slope(3.0, 2, 1), 0.25);
    EXPECT_EQ(design_criterion(0.0, 3, 1), 0.0);
    EXPECT_EQ(design_criterion_slope(0.0, 3, 1), 1.0);
    // Option 1 keeps the scale of its first call.
    EXPECT_EQ(design_criterion(-4.0, 1, 1), -1.0);
    EXPECT_EQ(design_criterion(2.0, 1, 1), 0.5);
    EXPECT_EQ(design_criterion_slope(2.0, 1, 1), 0.25);
    // A first trace of (almost) 0 gives the scale 1.
    DESIGN_STATE.reset();
    EXPECT_EQ(design_criterion(0.0, 1, 1), 0.0);
    EXPECT_EQ(design_criterion(3.0, 1, 1), 3.0);
    DESIGN_STATE.reset();
}

TEST(DesignCriterion, SixIterationsWithoutImprovementEndTheDesign)
{
    const double acc = 1e-3;
    DESIGN_STATE.reset();
    DESIGN_STATE.FOLD = 1.0;
    double F = 1.0;
    // Falls of half the fraction ACC are no improvement: the sixth ends it.
    for (int k = 1; k <= 5; ++k) EXPECT_FALSE(design_stalls(F *= 1 - acc / 2, 0.0, acc)) << k;
    EXPECT_TRUE(design_stalls(F *= 1 - acc / 2, 0.0, acc));
    // An improvement or an infeasible point starts the count again.
    DESIGN_STATE.reset();
    DESIGN_STATE.FOLD = 1.0;
    F = 1.0;
    for (int k = 1; k <= 5; ++k) EXPECT_FALSE(design_stalls(F, 0.0, acc));
    EXPECT_FALSE(design_stalls(F *= 1 - 2 * acc, 0.0, acc));
    for (int k = 1; k <= 5; ++k) EXPECT_FALSE(design_stalls(F, 0.0, acc));
    EXPECT_FALSE(design_stalls(F, 1.0, acc)) << "infeasible";
    for (int k = 1; k <= 5; ++k) EXPECT_FALSE(design_stalls(F, 0.0, acc));
    EXPECT_TRUE(design_stalls(F, 0.0, acc));
    DESIGN_STATE.reset();
}

} // namespace
} // namespace tarvona::test
