// Fits and a design that pass their absolute optimality test where the
// objective still falls, each as a new user writes it in natural units
// (the answers computed outside: the decay's exact data, closed forms and an
// independent least-squares solver for the others, brute force over the
// design's criterion), also under shooting and held to an equality: the run
// ends with return code 0 and says so, naming the parameter, on the console
// and in the history. A fit whose difference step lies below the accuracy of
// its values says that its gradients cannot tell, naming the step.
#include "support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace tarvona::test {
namespace {

struct Case {
    const char* name;
    Problem problem;
    std::string model;
    const char* warning; // the first line, from "parameter"
};

// Fixed deviations of a relative size of about 1 %, as noise.
const double NOISE[] = {0.8, -1.1, 0.4, 1.3, -0.6, -1.4, 0.9, 0.2, -0.3, 1.0, -0.9, 0.5, -1.2, 0.7, 0.1, -0.5};

Problem fit_problem(const std::string& base)
{
    Problem p;
    p.base = base;
    p.ident = "CHECK";
    p.method = "1";
    p.opt1 = "100";
    p.tol1 = "1.0E-8";
    p.tol2 = "1.";
    p.ntime = "0";
    p.rows.clear();
    return p;
}

// Y0 = A, DY = -K*Y with exact data from A = 2E7, K = 0.5, weighted by
// 1E-7: the weighted residuals are of order 1, the start A = 5E6 never
// moves and K goes to 0.079 (the sum of squares 4.49; exact data fit to 0).
Case decay()
{
    Problem p = fit_problem("decay");
    p.node = "1";
    p.ode_code = "1";
    p.ode_tol[0] = "1.0E-8";
    p.ode_tol[1] = "1.0E-10";
    p.params = {{"A", "2.0E5", "5.0E6", "2.0E8"}, {"K", "0.01", "1.", "10."}};
    for (int i = 0; i < 13; ++i) p.rows.push_back(number(0.5 * i) + " " + number(2e7 * std::exp(-0.25 * i)) + " 1.0E-7");
    p.ntime = "13";
    p.tail = {labelled("NBT", {"0"}, 5)};
    return {"DecayWithAnAmplitudeOf2E7", p,
            "*     VARIABLE\n      A, K, Y, T\n*     FUNCTION DY\n      DY = -K*Y\n"
            "*     FUNCTION Y0\n      Y0 = A\n*     FUNCTION F\n      F = Y\n*     END\n",
            "parameter   1 (A)"};
}

// V = VM*S/(KM + S) in mol/L with weights 1, from VM = 1E-9, KM = 1E-6:
// the fit stops at its start (5E-10, 5E-7), where the sum of squares is
// some 6E-19 and the optimum's 1E-21.
Case michaelis_menten()
{
    Problem p = fit_problem("mm");
    p.params = {{"VM", "1.0E-12", "5.0E-10", "1.0E-6"}, {"KM", "1.0E-9", "5.0E-7", "1.0E-3"}};
    const double S[] = {1e-7, 2e-7, 5e-7, 1e-6, 2e-6, 5e-6, 1e-5, 2e-5};
    for (int i = 0; i < 8; ++i)
        p.rows.push_back(number(S[i]) + " " + number(1e-9 * S[i] / (1e-6 + S[i]) * (1 + 0.01 * NOISE[i])) + " 1");
    p.ntime = "8";
    return {"ExplicitMichaelisMentenInMolPerLitre", p,
            "*     VARIABLE\n      VM, KM, T\n*     FUNCTION V\n      V = VM*T/(KM + T)\n*     END\n",
            "parameter   1 (VM)"};
}

// The steady state X*(1 + KD/T) = 1, observed as 1E-6*BM*X, with KD = 2E6
// and BM = 3E6 and weights 1: the fit stops at its start (1E6, 1E6).
Case steady_state()
{
    Problem p = fit_problem("steady");
    p.node = "1";
    p.ode_code = "0";
    p.ode_ints = {"0", "1", "0", "0", "0"};
    p.ode_tol[0] = "1.0E-8";
    p.ode_tol[1] = "1.0E-10";
    p.cons_maxit = "50";
    p.tolc = "1.0E-10";
    p.params = {{"KD", "1.0E4", "1.0E6", "1.0E8"}, {"BM", "1.0E4", "1.0E6", "1.0E8"}};
    const double T[] = {2e5, 5e5, 1e6, 2e6, 5e6, 1e7, 2e7, 5e7};
    for (int i = 0; i < 8; ++i)
        p.rows.push_back(number(T[i]) + " " + number(3.0 * T[i] / (2e6 + T[i]) + 0.01 * NOISE[i]) + " 1");
    p.ntime = "8";
    return {"SteadyStateWithParametersOf1E6", p,
            "*     VARIABLE\n      KD, BM, X, T\n*     FUNCTION G\n      G = X*(1 + KD/T) - 1\n"
            "*     FUNCTION X0\n      X0 = 0.5\n*     FUNCTION F\n      F = 1.0E-6*BM*X\n*     END\n",
            "parameter   2 (BM)"};
}

// Logistic growth in counts from N0 = 1E5 to K = 5E7 at the rate 0.5,
// weights 1/(5 % of the count), fitted with ACC 1E-6 from (1, 1E6, 1E4):
// it ends near K = 1E6, its sum of squares some 300 times the optimum's.
Case logistic()
{
    Problem p = fit_problem("logistic");
    p.node = "1";
    p.ode_code = "1";
    p.ode_tol[0] = "1.0E-8";
    p.ode_tol[1] = "1.0E-10";
    p.tol1 = "1.0E-6";
    p.npar = "3";
    p.params = {{"R", "0.01", "1.", "5."}, {"K", "1.0E5", "1.0E6", "1.0E9"}, {"N0", "1.0E3", "1.0E4", "1.0E7"}};
    for (int i = 0; i < 16; ++i) {
        const double t = 2.0 * i, N = 5e7 / (1 + (5e7 / 1e5 - 1) * std::exp(-0.5 * t));
        p.rows.push_back(number(t) + " " + number(N * (1 + 0.05 * NOISE[i])) + " " + number(1 / (0.05 * N)));
    }
    p.ntime = "16";
    p.tail = {labelled("NBT", {"0"}, 5)};
    return {"LogisticGrowthInCounts", p,
            "*     VARIABLE\n      R, K, N0, N, T\n*     FUNCTION DN\n      DN = R*N*(1 - N/K)\n"
            "*     FUNCTION NI\n      NI = N0\n*     FUNCTION F\n      F = N\n*     END\n",
            "parameter   2 (K)"};
}

// The same decay cut every 3 rows (its shooting conditions are equalities
// that every variable is in): A still never moves.
Case decay_with_shooting()
{
    Case c = decay();
    c.name = "DecayWithShootingEvery3Rows";
    c.problem.isht = "3";
    c.problem.nplot = "50";
    return c;
}

// The same decay held to the equality Y/2E7 = EXP(-1) at t = 2, which the
// truth meets: it ends some 2 % off the truth in A, its sum of squares far
// above 0.
Case decay_with_an_equality()
{
    Case c = decay();
    c.name = "DecayWithAnEquality";
    c.problem.nres = c.problem.neq = "1";
    c.problem.constraints = {labelled("", {"2.", "0."}, 20)};
    c.model.replace(c.model.find("*     END"), 9, "*     FUNCTION G\n      G = Y/2.0E7 - EXP(-1.0)\n*     END");
    return c;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EndCheck : public ::testing::TestWithParam<Case> {};

TEST_P(EndCheck, AFitThatStopsWhereItsObjectiveStillFallsSaysSoAndNamesTheParameter)
{
    const Case& c = GetParam();
    TempDir dir;
    dir.write("ristal.dat", c.problem.text());
    dir.write(c.problem.base + ".fun", c.model);
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(return_code(dir, c.problem.base), 0) << r.console;
    const std::string warning =
        std::string(" *** WARNING: The fit ended where its objective still falls along ") + c.warning;
    EXPECT_NE(r.console.find(warning + "\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("(the optimality test is absolute: scale the parameters and the data to order 1, or "
                             "take a smaller RESSIZ)"),
              std::string::npos)
        << r.console;
    EXPECT_NE(dir.read(c.problem.base + ".his").find(warning), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(NaturalUnits, EndCheck,
                         ::testing::Values(decay(), michaelis_menten(), steady_state(), logistic(),
                                           decay_with_shooting(), decay_with_an_equality()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(EndCheckAtAnOptimum, TheBundledFitsAndTheirNormsSayNothing)
{
    // The example fits in every norm, and the decay fitted from its own
    // truth: an exact fit with a sum of squares near 0.
    for (const char* norm : {"1", "2", "3"}) {
        TempDir dir;
        std::string dat = source_file("examples/decay_ode/ristal.dat");
        dat.replace(dat.find("METHOD        1    0    2"), 25, std::string("METHOD        1    0    ") + norm);
        dir.write("ristal.dat", dat);
        dir.write("decay.fun", source_file("examples/decay_ode/decay.fun"));
        const RunResult r = run_program(dir);
        EXPECT_EQ(r.console.find("still falls"), std::string::npos) << norm << r.console;
    }
    Case c = decay();
    c.problem.params = {{"A", "2.0E5", "2.0E7", "2.0E8"}, {"K", "0.01", "0.5", "10."}};
    TempDir dir;
    dir.write("ristal.dat", c.problem.text());
    dir.write("decay.fun", c.model);
    const RunResult r = run_program(dir);
    EXPECT_EQ(return_code(dir, "decay"), 0) << r.console;
    EXPECT_EQ(r.console.find("still falls"), std::string::npos) << r.console;
}

TEST(EndCheckOfGradients, AStepBelowTheValuesAccuracySaysTheGradientsCannotTellAndNamesTheStep)
{
    // examples/laplace fitted from (1, 1) with the difference step 1E-8, below
    // the inversion's rounding of some 5E-8: it ends near (2.17, 0.57), the
    // optimum is (2.0000, 0.5000).
    TempDir dir;
    test_support::FileLines lines(source_file("examples/laplace/ristal.dat"));
    lines.set("METHOD", labelled("METHOD", {"1", "0", "2", "1", "0", "0"}, 5));
    lines.set("OPTP1", labelled("OPTP1", {"50", "0"}, 5));
    lines.set("TOL2", labelled("TOL2", {"1."}, 10));
    lines.set("ODEP2", labelled("ODEP2", {"8"}, 5));
    lines.set("A", labelled("A", {"0.", "1.", "10."}, 20));
    lines.set("K", labelled("K", {"0.", "1.", "5."}, 20));
    dir.write("ristal.dat", lines.text());
    dir.write("laplace.fun", source_file("examples/laplace/laplace.fun"));
    const RunResult r = run_program(dir);
    EXPECT_EQ(return_code(dir, "laplace"), 0) << r.console;
    EXPECT_GT(std::fabs(fitted(dir, "laplace", 2)[0] - 2), 0.1) << r.console;
    // The step as ODEP2 sets it, the accuracy that of the inversion.
    const std::regex warning(
        " \\*\\*\\* WARNING: The fit's gradients are too inaccurate to tell whether it ended at its "
        "optimum\n {16}\\(difference step 0\\.100E-07 for model values accurate to (0\\.\\d{3}E-\\d\\d): a "
        "larger step, or ODEP2 0\\)\n");
    std::smatch m;
    const std::string console = r.console;
    ASSERT_TRUE(std::regex_search(console, m, warning)) << r.console;
    const double accuracy = std::stod(m[1].str());
    EXPECT_TRUE(accuracy > 1e-8 && accuracy < 1e-7) << accuracy;
    const std::string his = dir.read("laplace.his");
    EXPECT_TRUE(std::regex_search(his, warning));
    EXPECT_EQ(r.console.find("still falls"), std::string::npos) << r.console;
}

// E + S <-> ES -> E + P in uM and s (K1 = 0.8107 /uM/s, KM1 = 0.0237 /s,
// KCAT = 0.01873 /s, S0 = 0.1 uM, E0 = 0.02 uM), S and P measured every
// 10 s to 200 s with the weight 1E4, and two more measurement times TS1 and
// TS2 as design parameters (two copies of the mechanism integrated at the
// rates TS1/200 and TS2/200 reach at 200 the states at TS1 and TS2).
Problem two_time_design(const char* scaling)
{
    Problem p;
    p.base = "mmdes";
    p.ident = "MMDES";
    p.npar = "5";
    p.ndes = "3";
    p.node = "12";
    p.nmeas = "6";
    p.ntime = "21";
    p.method = "6";
    p.dopt2 = scaling;
    p.opt1 = "50";
    p.output = "1";
    p.tol1 = "1.0E-12";
    p.tol2 = "1.";
    p.ode_code = "1";
    p.ode_tol[0] = "1.0E-10";
    p.ode_tol[1] = "1.0E-12";
    p.params = {{"K1", "0.8107", "0.8107", "0.8107"},
                {"KM1", "0.0237", "0.0237", "0.0237"},
                {"KCAT", "0.01873", "0.01873", "0.01873"},
                {"TS1", "0.", "0.", "200."},
                {"TS2", "0.", "100.", "200."}};
    for (int i = 0; i <= 20; ++i) {
        const char* w = i == 20 ? " 1.0E4" : " 0.";
        p.rows.push_back(number(10.0 * i) + " 0.1 1.0E4 0. 1.0E4 0.1" + w + " 0." + w + " 0.1" + w + " 0." + w);
    }
    p.tail = {labelled("NBT", {"0"}, 5)};
    return p;
}

std::string mechanism_copies()
{
    std::string m = "*     VARIABLE\n      K1, KM1, KCAT, TS1, TS2, S, E, C, P, SA, EA, CA, PA, SB, EB, CB, PB, T\n";
    auto block = [&](const std::string& name, const std::string& expr) {
        m += "*     FUNCTION " + name + "\n      " + name + " = " + expr + "\n";
    };
    const std::pair<std::string, std::string> copies[] = {{"", "1"}, {"A", "TS1/200"}, {"B", "TS2/200"}};
    for (const auto& [c, rate] : copies) {
        block("DS" + c, "(" + rate + ")*(-K1*E" + c + "*S" + c + " + KM1*C" + c + ")");
        block("DE" + c, "(" + rate + ")*(-K1*E" + c + "*S" + c + " + (KM1 + KCAT)*C" + c + ")");
        block("DC" + c, "(" + rate + ")*(K1*E" + c + "*S" + c + " - (KM1 + KCAT)*C" + c + ")");
        block("DP" + c, "(" + rate + ")*KCAT*C" + c);
    }
    for (const auto& [c, rate] : copies) {
        block("IS" + c, "0.1");
        block("IE" + c, "0.02");
        block("IC" + c, "0");
        block("IP" + c, "0");
    }
    for (const auto& [c, rate] : copies) {
        block("FS" + c, "S" + c);
        block("FP" + c, "P" + c);
    }
    return m + "*     END\n";
}

TEST(DesignEndCheck, ADesignThatStopsWhereItsCriterionStillFallsSaysSo)
{
    // The criterion T/3 is 3.4E-5 at (0, 100): the absolute test passes
    // after one gradient evaluation. Brute force over both times (an
    // independent integration with sensitivities) puts them together at
    // 8.858 with T = 5.9085E-5 (TS1 held at 0: TS2 = 8.92, T = 7.500E-5);
    // the criterion scaled to 1 at the start (scaling 1) gets there.
    {
        TempDir dir;
        dir.write("ristal.dat", two_time_design("0").text());
        dir.write("mmdes.fun", mechanism_copies());
        const RunResult r = run_program(dir);
        EXPECT_EQ(return_code(dir, "mmdes"), 0) << r.console;
        const std::string warning =
            " *** WARNING: The design ended where its criterion still falls along parameter   5 (TS2)";
        EXPECT_NE(r.console.find(warning + "\n"), std::string::npos) << r.console;
        EXPECT_NE(dir.read("mmdes.his").find(warning), std::string::npos);
        EXPECT_NEAR(fitted(dir, "mmdes", 5)[4], 100.0, 1e-9);
    }
    {
        TempDir dir;
        dir.write("ristal.dat", two_time_design("1").text());
        dir.write("mmdes.fun", mechanism_copies());
        const RunResult r = run_program(dir);
        EXPECT_EQ(r.console.find("still falls"), std::string::npos) << r.console;
        // The last criterion line: T itself under scaling 1.
        const std::regex row(R"( +\d+ {4}(0\.\d{8}E[-+]\d\d))");
        double T = 1;
        for (const auto& l : lines_of(r.console))
            if (std::smatch m; std::regex_match(l, m, row)) T = std::stod(m[1].str());
        EXPECT_LT(T, 5.91e-5) << r.console;
        EXPECT_NEAR(fitted(dir, "mmdes", 5)[3], 8.858, 0.01) << r.console;
        EXPECT_NEAR(fitted(dir, "mmdes", 5)[4], 8.858, 0.01) << r.console;
    }
}

} // namespace
} // namespace tarvona::test
