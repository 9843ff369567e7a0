// The experimental design of VELMOR on the heat equation: the weight of
// method 7 goes where the observation says most about D, a design
// parameter goes where the information is largest, and a design without
// design variables ends with its code.
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>

namespace tarvona::velmor::test {
namespace {

const double PI = 3.14159265358979323846;

// u = A exp(-D pi^2 t) sin(pi x) observed at x = 0.5; D is the model
// parameter, A (when present) a design parameter.
const char* MODEL = R"(*     VARIABLE
      D, A, U, UX, UXX, X, T
*     FUNCTION UT
      UT = D*UXX
*     FUNCTION U0
      U0 = A*SIN(3.14159265358979324*X)
*     FUNCTION BL
      BL = 0
*     FUNCTION BR
      BR = 0
*     FUNCTION F
      F = U
*     END
)";

Problem design_problem(const std::string& method)
{
    Problem p;
    p.method = method;
    p.dformula = "1";
    p.opt1 = "50";
    p.tol1 = "1.0E-8";
    p.output = "1";
    p.npar = "2";
    p.ndes = "1";
    p.stencil = "5";
    p.approx = "3";
    p.areas = {{"ROD", "1.", "21", {{"1", "1", "0"}}}};
    p.ipfit = {"11"};
    p.params = {{"D", "0.001", "0.1", "1."}, {"A", "1.", "1.", "1."}};
    p.ntime = "30";
    p.rows.clear();
    for (int k = 1; k <= 30; ++k) p.rows.push_back(number(0.1 * k) + " " + number(std::exp(-0.1 * PI * PI * 0.1 * k)) + " 1.");
    return p;
}

struct Result {
    std::vector<double> params, design_weights;
    int code = -1;
    std::string console;
};

Result run_design(const TempDir& dir, const Problem& p, const std::string& model = MODEL)
{
    dir.write("velmor.dat", p.text());
    dir.write("heat.fun", model);
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 0) << r.console;
    Result res;
    res.console = r.console;
    std::istringstream in(dir.read("heat.res"));
    int npar = 0, nobs = 0;
    in >> npar;
    res.params.resize(static_cast<std::size_t>(npar));
    for (auto& v : res.params) in >> v;
    in >> nobs;
    for (int n = 0; n < nobs; ++n) {
        double m, d, rel, w, dw;
        in >> m >> d >> rel >> w >> dw;
        res.design_weights.push_back(dw);
    }
    const auto lines = lines_of(dir.read("heat.res"));
    res.code = std::stoi(lines[lines.size() - 2]);
    return res;
}

TEST(Design, TheWeightGoesWhereTheSensitivityToDIsLargest)
{
    // |du/dD| = pi^2 t exp(-D pi^2 t) is largest at t = 1/(D pi^2), 1.013.
    TempDir dir;
    const Result res = run_design(dir, design_problem("7"));
    EXPECT_EQ(res.code, 0);
    ASSERT_EQ(res.design_weights.size(), 30u);
    const auto top = std::max_element(res.design_weights.begin(), res.design_weights.end());
    EXPECT_EQ(top - res.design_weights.begin() + 1, 10); // t = 1.0
    EXPECT_GT(*top, 0.9);
    // The model parameter is exactly as it was.
    EXPECT_EQ(res.params[0], 0.1);
    EXPECT_NE(dir.read("heat.his").find("EXPERIMENTAL DESIGN RESULTS"), std::string::npos);
}

TEST(Design, ADesignParameterMovesToTheMostInformativeValue)
{
    // The sensitivity grows with the amplitude A: the trace of the inverse
    // information is smallest at A's upper bound.
    Problem p = design_problem("6");
    p.params[1] = {"A", "0.5", "1.", "2."};
    TempDir dir;
    const Result res = run_design(dir, p);
    EXPECT_EQ(res.code, 0);
    EXPECT_EQ(res.params[0], 0.1);
    EXPECT_NEAR(res.params[1], 2.0, 1e-6);
}

TEST(Design, WithoutDesignVariablesTheRunGoesOnWithCode1999)
{
    Problem p = design_problem("6");
    p.ndes = "0"; // all parameters are model parameters
    TempDir dir;
    const Result res = run_design(dir, p);
    EXPECT_EQ(res.code, 1999);
    const std::string message = " *** ERROR: Number of design parameters not positive!\n";
    EXPECT_NE(dir.read("heat.his").find(message), std::string::npos);
    // On the console too, as RISTAL writes it; here the run goes on.
    EXPECT_NE(res.console.find("\n" + message), std::string::npos) << res.console;
    EXPECT_NE(res.console.find("Stop VELMOR"), std::string::npos);
}

TEST(Design, AFlatCriterionEndsWithCode99AndStillReportsItsResults)
{
    // The fitting function D/sqrt(30 (1E6 + (A - 3)^4)) at 30 observations
    // of weight 1 makes the trace of the inverse information exactly
    // T = 1E6 + (A - 3)^4. From A = 0.5 every step lowers T by far less
    // than the fraction ACC = 1E-4 of it, while the quartic's slow approach
    // keeps the solver's optimality measure above ACC: after six such
    // iterations the design gives up.
    Problem p = design_problem("6");
    p.params[1] = {"A", "0.", "0.5", "10."};
    p.tol1 = "1.0E-4";
    for (auto& r : p.rows) r = r.substr(0, r.find(' ')) + " 0. 1."; // zero data: exact differences in D
    std::string model = MODEL;
    model.replace(model.find("F = U"), 5, "F = D/SQRT(30*(1E6 + (A - 3)**4))");
    TempDir dir;
    const Result res = run_design(dir, p, model);
    EXPECT_EQ(res.code, 99);
    EXPECT_EQ(res.params[0], 0.1);
    // Each of the six iterations moved A towards the minimum of T.
    EXPECT_GT(res.params[1], 2.0);
    EXPECT_LT(res.params[1], 3.0);
    const std::string his = dir.read("heat.his");
    EXPECT_NE(his.find("\n\n\n     *** ERROR 99: More than 5 iterations without improvement of\n"
                       "                  objective function subject to given accuracy!\n"),
              std::string::npos);
    // The results follow the message.
    const auto results = his.find("EXPERIMENTAL DESIGN RESULTS");
    ASSERT_NE(results, std::string::npos);
    EXPECT_GT(results, his.find("ERROR 99"));
    // The console shows T at the start, 1E6 + 2.5^4, and then six iterations.
    const auto console = lines_of(res.console);
    ASSERT_GE(console.size(), 8u);
    EXPECT_EQ(console[1], "     0    0.10000391E+07");
    EXPECT_EQ(console[7].substr(0, 6), "     6");
    // The end is optimal to the accuracy of the criterion: T is within
    // (A - 3)^4 < 2.5^4 of 1E6, a share below 4E-5, and falls by a share
    // of 4 |A - 3|^3 A / 1E6 < 1E-4 over a step of A's size, below what
    // differences of the step cbrt(EPS) resolve. The console says so with
    // the code, rather than that the design failed.
    EXPECT_NE(res.console.find("\n\n *** The design found no better point (return code    99): its end is optimal "
                               "to the accuracy of its criterion\n"),
              std::string::npos)
        << res.console;
    EXPECT_EQ(res.console.find("failed"), std::string::npos) << res.console;
}

TEST(Design, ATrialPointWhereTheModelFailsShortensTheStep)
{
    // T = (A - 3)^2 + 1 from A = 0.5: the solver's first step goes to 5.5.
    // Beyond A = 4 the model fails at any increment of D = 0.1 (the square
    // root of a negative number), which gives the trial point up; the
    // shorter step reaches the minimum, and D is as it was.
    Problem p = design_problem("6");
    p.params[1] = {"A", "0.", "0.5", "10."};
    for (auto& r : p.rows) r = r.substr(0, r.find(' ')) + " 0. 1.";
    std::string model = MODEL;
    model.replace(model.find("      F = U\n"), 12,
                  "      F = D/SQRT(30*((A - 3)**2 + 1))\n      IF (A .GT. 4) THEN\n"
                  "      F = F + 0*SQRT(0.1 - D)\n      ENDIF\n");
    TempDir dir;
    const Result res = run_design(dir, p, model);
    EXPECT_EQ(res.code, 0);
    EXPECT_EQ(res.params[0], 0.1);
    // Forward differences of the gradient put the minimum half an increment
    // early, 3 s/2 for the step s = cbrt(EPS) of exact values.
    EXPECT_NEAR(res.params[1], 3.0, 1e-4);
    EXPECT_NE(dir.read("heat.his").find(" *** WARNING: Model not evaluable at trial point (error 53 of the model "
                                        "language), step reduced\n"),
              std::string::npos);
}

TEST(Design, APointThatCannotEstimateAParameterIsNeverTheResult)
{
    // u_t = TAU K u_xx / pi^2 from A sin(pi x), observed at x = 0.5 at
    // t = 1 and 2: u = A exp(-K TAU t), TAU the duration of the experiment
    // (the design parameter), A = 1 and K = 0.5 the model parameters. An
    // experiment of no duration tells nothing of K: at TAU = 0 the
    // information matrix is singular and its pseudo-inverse's trace, 1/2,
    // far below the true one anywhere else. From TAU = 2 the design ends at
    // the optimum of the true trace, found by a search over TAU: TAU =
    // 0.685238, trace 24.485114 (the console shows trace/2), having given up
    // the trial point TAU = 0. From TAU = 0 it cannot leave (the trace grows
    // from there), and says that it cannot determine K. A difference step of
    // 1E-4 and tight integration keep the error of the differences below
    // the tolerances.
    struct Case {
        const char* start;
        int code;
        double tau, criterion;
    };
    const Case cases[] = {{"2.", 0, 0.685238, 24.485114 / 2}, {"0.", 2002, 0.0, 0.5 / 2}};
    const std::string model = "*     VARIABLE\n      A, K, TAU, U, UX, UXX, X, T\n*     FUNCTION UT\n"
                              "      UT = TAU*K*UXX/9.86960440108935862\n*     FUNCTION U0\n"
                              "      U0 = A*SIN(3.14159265358979324*X)\n*     FUNCTION BL\n      BL = 0\n"
                              "*     FUNCTION BR\n      BR = 0\n*     FUNCTION F\n      F = U\n*     END\n";
    const std::string warning =
        " *** WARNING: The design cannot determine model parameter   2 (K): its information matrix is singular";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        Problem p = design_problem("6");
        p.npar = "3";
        p.ndes = "2";
        p.params = {{"A", "0.1", "1.", "10."}, {"K", "0.01", "0.5", "10."}, {"TAU", "0.", c.start, "10."}};
        p.tol3 = "1.0E-4";
        p.odee1 = p.odee2 = "1.0E-10";
        p.ntime = "2";
        p.rows = {"1. " + number(std::exp(-0.5)) + " 1.", "2. " + number(std::exp(-1.0)) + " 1."};
        TempDir dir;
        const Result res = run_design(dir, p, model);
        EXPECT_EQ(res.code, c.code);
        ASSERT_EQ(res.params.size(), 3u);
        EXPECT_NEAR(res.params[2], c.tau, 2e-3);
        const auto console = lines_of(res.console);
        double last = -1;
        for (const auto& line : console)
            if (line.size() == 24 && line[0] == ' ' && line.find('E') != std::string::npos)
                last = std::stod(line.substr(10));
        EXPECT_NEAR(last, c.criterion, 1e-4 * c.criterion) << res.console;
        const bool warned = c.code != 0;
        const std::string his = dir.read("heat.his");
        EXPECT_EQ(res.console.find(warning) != std::string::npos, warned) << res.console;
        EXPECT_EQ(his.find(warning) != std::string::npos, warned);
        EXPECT_EQ(his.find("(information matrix singular), step reduced") != std::string::npos, !warned);
    }
}

// The criterion's last value on the console (the lines of the gradient
// steps: count, F/c).
double last_criterion(const std::string& console)
{
    double last = -1;
    for (const auto& line : lines_of(console))
        if (line.size() == 24 && line[0] == ' ' && line.find('E') != std::string::npos) last = std::stod(line.substr(10));
    return last;
}

double first_criterion(const std::string& console)
{
    for (const auto& line : lines_of(console))
        if (line.size() == 24 && line[0] == ' ' && line.find('E') != std::string::npos) return std::stod(line.substr(10));
    return -1;
}

// u_t = 0.1 u_xx from sin(pi x), observed at x = 0.5 at 30 times as
// F = u exp(-K (0.5 + TS)) (shifted_model's fitting function) against the
// values 0: K the model parameter, TS (from `start`) the design parameter. The trace of the inverse information
// is exp(2 K (0.5 + TS)) / ((0.5 + TS)^2 S), S the sum of the squares of u:
// smallest at 0.5 + TS = 1/K.
Problem shifted_design(const std::string& start)
{
    Problem p = design_problem("6");
    p.params = {{"K", "0.1", "0.5", "10."}, {"TS", "-0.4", start, "10."}};
    for (auto& r : p.rows) r = r.substr(0, r.find(' ')) + " 0. 1.";
    p.odee1 = p.odee2 = "1.0E-10";
    return p;
}

std::string shifted_model(const std::string& f)
{
    return "*     VARIABLE\n      K, TS, U, UX, UXX, X, T\n*     FUNCTION UT\n      UT = 0.1*UXX\n"
           "*     FUNCTION U0\n      U0 = SIN(3.14159265358979324*X)\n*     FUNCTION BL\n      BL = 0\n"
           "*     FUNCTION BR\n      BR = 0\n*     FUNCTION F\n      F = " +
           f + "\n*     END\n";
}

TEST(Design, AVariableOrModelParameterAtZeroHasIncrementsThatSeeIt)
{
    // The increments of a variable at 0 came from the rounding unit: with
    // the design step 1E-5 the difference quotients of a model parameter
    // C = 0 lost their digits (J to some 1E-3) and the mixed differences
    // of the criterion's gradient were noise. Two designs, each against its
    // closed form: F = u exp(-K (0.5 + TS)) from TS = 0 ends at TS = 1/K -
    // 0.5 = 1.5, its criterion exp(1.5)/16 of the first; F = C + u
    // exp(-K TS t) with u_t = 0 (u = 1 at the sensor) over the 30 times
    // t = 0.1..3 from TS = 1 ends at the minimum nearest to its start,
    // TS = 0.562388, criterion 0.5390181 (trace/2, brute force over TS; the
    // global one lies at TS = 5.538, 0.2948). Integration tolerances 1E-13
    // keep the step of 1E-5 above the smallest they allow.
    struct Case {
        const char* name;
        std::string model;
        std::vector<Problem::Parameter> params;
        double ts, criterion, ratio;
    };
    const std::string still = shifted_model("C + U*EXP(-K*TS*T)");
    const Case cases[] = {
        {"design parameter at 0", shifted_model("U*EXP(-K*(0.5 + TS))"),
         {{"K", "0.1", "0.5", "10."}, {"TS", "-0.4", "0.", "10."}}, 1.5, -1, std::exp(1.5) / 16},
        {"model parameter at 0", still.substr(0, still.find("0.1*UXX")) + "0*UXX" + still.substr(still.find("0.1*UXX") + 7),
         {{"C", "-1.", "0.", "1."}, {"K", "0.1", "0.5", "10."}, {"TS", "0.1", "1.", "10."}}, 0.562388, 0.5390181, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Problem p = shifted_design("0.");
        p.params = c.params;
        p.npar = std::to_string(c.params.size());
        p.ndes = std::to_string(c.params.size() - 1);
        p.tol3 = "1.0E-5";
        p.odee1 = p.odee2 = "1.0E-13";
        TempDir dir;
        std::string model = c.model;
        if (c.params.size() == 3) model.replace(model.find("K, TS,"), 6, "C, K, TS,");
        const Result res = run_design(dir, p, model);
        EXPECT_TRUE(res.code == 0 || res.code == 99) << res.code;
        ASSERT_EQ(res.params.size(), c.params.size());
        EXPECT_NEAR(res.params.back(), c.ts, 2e-4);
        if (c.criterion > 0) EXPECT_NEAR(last_criterion(res.console), c.criterion, 2e-5 * c.criterion);
        if (c.ratio > 0)
            EXPECT_NEAR(last_criterion(res.console) / first_criterion(res.console), c.ratio, 1e-5 * c.ratio);
        EXPECT_EQ(res.console.find("*** WARNING"), std::string::npos) << res.console;
    }
}

TEST(Design, ADesignThatFindsNoDirectionFromItsStartSaysSo)
{
    // A fitting function that does not use the design parameter leaves the
    // criterion's gradient 0: the design ends at its start and says so.
    const std::string warning =
        " *** WARNING: The design found no direction from its start: its criterion does not change\n"
        "                with the design parameters there (start them elsewhere, or check that the model uses them)\n";
    for (const bool used : {false, true}) {
        SCOPED_TRACE(used);
        Problem p = shifted_design("1.");
        TempDir dir;
        const Result res = run_design(dir, p, shifted_model(used ? "U*EXP(-K*(0.5 + TS))" : "U*EXP(-K)"));
        ASSERT_EQ(res.params.size(), 2u);
        EXPECT_EQ(res.console.find(warning) != std::string::npos, !used) << res.console;
        EXPECT_EQ(dir.read("heat.his").find(warning) != std::string::npos, !used);
        if (used) EXPECT_NEAR(res.params[1], 1.5, 1e-3);
        else EXPECT_EQ(res.params[1], 1.0);
    }
}

TEST(Design, TheRankOfTheInformationIsDecidedWithoutUnits)
{
    // The model of APointThatCannotEstimateAParameterIsNeverTheResult with
    // the amplitude A = 1E-9 (against the values 0): u = A exp(-K TAU t)
    // at t = 1, 2. The columns of the Jacobian differ by some 1E9, the
    // information matrix as it stands has a condition near 1E18 and was
    // called singular (code 2002 from the start). Brute force over the
    // closed form: TAU = 1.138091, trace 9.928754E18 (the console shows
    // trace/2).
    const std::string model = "*     VARIABLE\n      A, K, TAU, U, UX, UXX, X, T\n*     FUNCTION UT\n"
                              "      UT = TAU*K*UXX/9.86960440108935862\n*     FUNCTION U0\n"
                              "      U0 = A*SIN(3.14159265358979324*X)\n*     FUNCTION BL\n      BL = 0\n"
                              "*     FUNCTION BR\n      BR = 0\n*     FUNCTION F\n      F = U\n*     END\n";
    Problem p = design_problem("6");
    p.npar = "3";
    p.ndes = "2";
    p.params = {{"A", "1.0E-10", "1.0E-9", "1.0E-8"}, {"K", "0.01", "0.5", "10."}, {"TAU", "0.", "2.", "10."}};
    p.tol3 = "1.0E-4";
    p.odee1 = "1.0E-10";
    p.odee2 = "1.0E-20"; // an absolute tolerance below the values of 1E-9
    p.ntime = "2";
    p.rows = {"1. 0. 1.", "2. 0. 1."};
    TempDir dir;
    const Result res = run_design(dir, p, model);
    EXPECT_TRUE(res.code == 0 || res.code == 99) << res.code;
    EXPECT_EQ(res.console.find("cannot determine"), std::string::npos) << res.console;
    ASSERT_EQ(res.params.size(), 3u);
    EXPECT_NEAR(res.params[2], 1.138091, 2e-3);
    // Forward differences of the step 1E-4: the criterion to some 2E-4.
    EXPECT_NEAR(last_criterion(res.console), 9.928754e18 / 2, 5e-4 * 9.928754e18 / 2) << res.console;
}

TEST(Design, AStepTooSmallForTheMeasuredNoiseIsWarnedAboutAtTheStart)
{
    // Integrated to 1E-10, the values change smoothly with the parameters:
    // their measured noise is far below the tolerance, and a design step of
    // 1E-5 is no cause for a warning. With a noise of the relative size
    // 1E-8 in the values (a sine of a phase that jumps between the points
    // the noise is measured at, its spread 1E-8/sqrt(2)) the smallest
    // sensible step is 10 sqrt(7.1E-9) = 8.4E-4: 1E-5 is warned about, with
    // the measured accuracy; 1E-3 and the default (0) are not.
    struct Case {
        const char* tol3;
        bool noise, warned;
    };
    const std::regex warning(R"( \*\*\* WARNING: Design step [ 0-9.E+-]{9} too small for the accuracy ([ 0-9.E+-]{9}) of the model values\n {16}\(its second differences drown in their noise: take at least [ 0-9.E+-]{9}, or 0\)\n)");
    for (const Case& c : {Case{"1.0E-5", false, false}, Case{"0.", false, false}, Case{"1.0E-5", true, true},
                          Case{"1.0E-3", true, false}, Case{"0.", true, false}}) {
        SCOPED_TRACE(c.tol3 + std::string(c.noise ? " noise" : ""));
        Problem p = shifted_design("1.");
        p.tol3 = c.tol3;
        p.opt1 = "1";
        TempDir dir;
        const Result res = run_design(dir, p,
                                      shifted_model(c.noise ? "U*EXP(-K*(0.5 + TS))*(1 + 1.0E-8*SIN(1.0E13*K*TS))"
                                                            : "U*EXP(-K*(0.5 + TS))"));
        std::smatch m;
        EXPECT_EQ(std::regex_search(res.console, m, warning), c.warned) << res.console;
        if (c.warned) {
            const double accuracy = std::stod(m[1]);
            EXPECT_TRUE(accuracy > 0.3e-8 && accuracy < 3e-8) << accuracy;
        }
        EXPECT_EQ(dir.read("heat.his").find("too small for the accuracy") != std::string::npos, c.warned);
    }
}

} // namespace
} // namespace tarvona::velmor::test
