// Fits that meet trial points where the model cannot be evaluated: the
// solver is told so and shortens its step, and the fit still reaches the
// optimum. Elsewhere (the start point) an overflow still ends the run.
#include "support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace tarvona::test {
namespace {

constexpr const char* NOT_EVALUABLE = " *** WARNING: Model not evaluable at trial point (";

// The fitted parameter of a one-parameter run and its return code, from the
// result file: NPAR, P(1), ..., the return code in the last record but one.
struct Fitted {
    double p = NAN;
    int code = -1;
};

Fitted fitted(const TempDir& dir, const std::string& base)
{
    const auto res = lines_of(dir.read(base + ".res"));
    Fitted f;
    if (res.size() < 4) return f;
    f.p = std::stod(res[1]);
    f.code = std::stoi(res[res.size() - 2]);
    return f;
}

// y = exp(K t) at times from 1 to 1000 (ten spread over the decades, or
// many evenly spaced), data from K = -0.005: exp overflows for K above
// 0.71. From K = -0.5 the first step of every norm's front end leaves that
// range.
Problem exponential(int norm, int ntimes)
{
    const double decades[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
    Problem p;
    p.base = "grow";
    p.ident = "GROW";
    p.titles[0] = "Exponential from a distant start";
    p.npar = "1";
    p.ntime = std::to_string(ntimes);
    p.method = "1";
    p.norm = std::to_string(norm);
    p.opt1 = "50";
    p.output = "2";
    p.tol1 = "1.0E-10";
    p.tol2 = "1.0E-10";
    p.params = {{"K", "-10.", "-0.5", "20."}};
    p.rows.clear();
    for (int i = 0; i < ntimes; ++i) {
        const double t = ntimes == 10 ? decades[i] : 1 + i * 999.0 / (ntimes - 1);
        p.rows.push_back(number(t) + " " + number(std::exp(-0.005 * t)) + " 1");
    }
    return p;
}

constexpr const char* EXPONENTIAL_MODEL = "*     VARIABLE\n      K, T\n*     FUNCTION Y\n      Y = EXP(K*T)\n*     END\n";

struct NormCase {
    const char* front_end;
    int norm, ntimes;
};

class TrialPointOverflow : public ::testing::TestWithParam<NormCase> {};

TEST_P(TrialPointOverflow, TheFitShortensItsStepAndReachesTheOptimum)
{
    const NormCase& c = GetParam();
    TempDir dir;
    dir.write("ristal.dat", exponential(c.norm, c.ntimes).text());
    dir.write("grow.fun", EXPONENTIAL_MODEL);
    const RunResult r = run_program(dir);
    ASSERT_EQ(r.status, 0) << r.console;
    const std::string his = dir.read("grow.his");
    EXPECT_NE(his.find(c.front_end), std::string::npos);
    // Trial points overflow (for the least-squares front ends already the
    // first one, right after the first iteration's row); each says so in
    // one line.
    const std::string line = std::string(NOT_EVALUABLE) + "floating-point overflow), step reduced";
    EXPECT_GE(count_of(his, line), 1) << his;
    EXPECT_EQ(count_of(his, line), count_of(his, NOT_EVALUABLE));
    if (c.norm == 2) {
        const auto rows = lines_of(his);
        std::size_t first = 0;
        while (first < rows.size() && rows[first].rfind("       1  ", 0) != 0) ++first;
        ASSERT_LT(first + 1, rows.size()) << his;
        EXPECT_EQ(rows[first + 1], line);
    }
    const Fitted f = fitted(dir, "grow");
    EXPECT_EQ(f.code, 0);
    EXPECT_LT(std::fabs(f.p + 0.005), 1e-7) << f.p;
}

INSTANTIATE_TEST_SUITE_P(Ristal, TrialPointOverflow,
                         ::testing::Values(NormCase{"LESKAR", 2, 10}, NormCase{"GOSTEX", 2, 600},
                                           NormCase{"MORLA1", 1, 10}, NormCase{"TEFRIN", 3, 10}),
                         [](const auto& info) { return std::string(info.param.front_end); });

// y' = P y^2, y(0) = 1: y = 1/(1 - P t) blows up at t = 1/P. Data at t = 0
// to 5 from P = 0.1; from P = -0.5 the first step takes P beyond 0.2, where
// the solution blows up inside the range of the data.
Problem blow_up(const std::string& ode_code, const std::string& start)
{
    Problem p;
    p.base = "blow";
    p.ident = "BLOW";
    p.titles[0] = "y' = p y^2";
    p.npar = "1";
    p.node = "1";
    p.ntime = "11";
    p.method = "1";
    p.opt1 = "50";
    p.output = "2";
    p.tol1 = "1.0E-10";
    p.tol2 = "1.0E-10";
    p.ode_code = ode_code;
    p.band = "1";
    p.ode_tol[0] = "1.0E-8";
    p.ode_tol[1] = "1.0E-8";
    p.params = {{"P", "-1.", start, "10."}};
    p.rows.clear();
    for (int i = 0; i <= 10; ++i) {
        const double t = 0.5 * i;
        p.rows.push_back(number(t) + " " + number(1 / (1 - 0.1 * t)) + " 1");
    }
    p.tail = {"NBT           0"};
    return p;
}

constexpr const char* BLOW_UP_MODEL = "*     VARIABLE\n      P, Y, T\n*     FUNCTION DY\n      DY = P*Y**2\n"
                                      "*     FUNCTION Y0\n      Y0 = 1\n*     FUNCTION F\n      F = Y\n*     END\n";

TEST(TrialPoint, AnOdeWhoseTrialSolutionBlowsUpIsFittedAllTheSame)
{
    // EXPRK5, IMPRK5 and the integration with internal differentiation.
    for (const char* code : {"1", "4", "11"}) {
        SCOPED_TRACE(code);
        TempDir dir;
        dir.write("ristal.dat", blow_up(code, "-0.5").text());
        dir.write("blow.fun", BLOW_UP_MODEL);
        const RunResult r = run_program(dir);
        ASSERT_EQ(r.status, 0) << r.console;
        const std::string his = dir.read("blow.his");
        EXPECT_GE(count_of(his, NOT_EVALUABLE), 1) << his;
        // The integrator's exit messages at a point the solver gives up stay
        // off the console; the history line names its status.
        EXPECT_EQ(r.console.find("EXIT OF"), std::string::npos) << r.console;
        if (std::string(code) == "1") {
            EXPECT_GE(count_of(his, std::string(NOT_EVALUABLE) + "integration failed, IDID= -3), step reduced"), 1)
                << his;
        }
        const Fitted f = fitted(dir, "blow");
        EXPECT_EQ(f.code, 0);
        EXPECT_LT(std::fabs(f.p - 0.1), 1e-6) << f.p;
    }
}

TEST(TrialPoint, AStartPointThatOverflowsStillEndsTheRun)
{
    // exp(10 t) at t = 1000: the start point itself cannot be evaluated.
    Problem p = exponential(2, 10);
    p.params = {{"K", "-10.", "10.", "20."}};
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("grow.fun", EXPONENTIAL_MODEL);
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.console.ends_with("\n *** Program terminated: floating-point overflow\n")) << r.console;
    EXPECT_FALSE(dir.exists("grow.res"));
}

TEST(TrialPoint, AnIntegrationThatFailsAtTheStartPointStillStopsWithItsMessages)
{
    // From P = 0.5 the solution blows up at t = 2: EXPRK5 gives up there.
    TempDir dir;
    dir.write("ristal.dat", blow_up("1", "0.5").text());
    dir.write("blow.fun", BLOW_UP_MODEL);
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, error_stop_status);
    EXPECT_NE(r.console.find(" EXIT OF EXPRK5 AT X="), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("  STEP SIZE T0O SMALL, H="), std::string::npos) << r.console;
    EXPECT_TRUE(r.console.ends_with("\nStop RISTAL (error in ODE-solver)\n")) << r.console;
    EXPECT_NE(dir.read("blow.his").find(" *** ERROR: Failure in ODE-solver, IDID= -3"), std::string::npos);
}

// y = (P t)^0.5 at t = 1..5, data from P = 1. From P = 10 the first
// Gauss-Newton step goes to about P = -3.7, where the model cannot be
// evaluated: the model language refuses the real power of a negative base,
// or a standard function of an argument outside its domain.
Problem root(const std::string& start)
{
    Problem p;
    p.base = "root";
    p.ident = "ROOT";
    p.npar = "1";
    p.method = "1";
    p.opt1 = "50";
    p.output = "2";
    p.tol1 = "1.0E-10";
    p.tol2 = "1.0E-10";
    p.params = {{"P", "-10.", start, "20."}};
    p.rows.clear();
    for (int t = 1; t <= 5; ++t) p.rows.push_back(std::to_string(t) + " " + number(std::sqrt(t)) + " 1");
    return p;
}

// Models of the same values, each outside its domain for P <= 0 and inside
// it up to the upper bound 20, with the model language's error code there.
struct DomainCase {
    const char* name;
    int code;
    const char* value;
};

const DomainCase DOMAIN_CASES[] = {
    {"RealPower", 47, "(P*T)**0.5"},
    {"Atanh", 51, "0*ATANH(P/40 - 1) + (P*T)**0.5"},
    {"Log", 52, "EXP(0.5*LOG(P*T))"},
    {"Sqrt", 53, "SQRT(P*T)"},
    {"Asin", 54, "0*ASIN(P/40 - 1) + (P*T)**0.5"},
    {"Acos", 55, "0*ACOS(P/40 - 1) + (P*T)**0.5"},
    {"Acosh", 56, "0*ACOSH(1 + P) + (P*T)**0.5"},
};

std::string root_model(const DomainCase& c)
{
    return std::string("*     VARIABLE\n      P, T\n*     FUNCTION Y\n      Y = ") + c.value + "\n*     END\n";
}

std::string lumek_code(int code)
{
    std::ostringstream s;
    s.width(4);
    s << code;
    return s.str();
}

class TrialPointDomain : public ::testing::TestWithParam<DomainCase> {};

TEST_P(TrialPointDomain, AtATrialPointTheStepIsShortened)
{
    const DomainCase& c = GetParam();
    TempDir dir;
    dir.write("ristal.dat", root("10.").text());
    dir.write("root.fun", root_model(c));
    const RunResult r = run_program(dir);
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_GE(count_of(dir.read("root.his"),
                       std::string(NOT_EVALUABLE) + "error code of LUMEK" + lumek_code(c.code) + "), step reduced"),
              1);
    const Fitted f = fitted(dir, "root");
    EXPECT_EQ(f.code, 0);
    EXPECT_LT(std::fabs(f.p - 1), 1e-7) << f.p;
}

TEST_P(TrialPointDomain, AtTheStartPointTheRunStillStops)
{
    const DomainCase& c = GetParam();
    TempDir dir;
    dir.write("ristal.dat", root("-1.").text());
    dir.write("root.fun", root_model(c));
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, error_stop_status);
    EXPECT_TRUE(r.console.ends_with(" *** ERROR: Something wrong when evaluating model function.\n"
                                    "            Error code of LUMEK: " +
                                    lumek_code(c.code) + "\n\nRISTAL\n"))
        << r.console;
    EXPECT_FALSE(dir.exists("root.res"));
}

INSTANTIATE_TEST_SUITE_P(Ristal, TrialPointDomain, ::testing::ValuesIn(DOMAIN_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrialPoint, AnIntegrationWithInternalDifferentiationThatOverflowsIsItsFailure)
{
    // From P = 0.5 the solution blows up at t = 2, before the last time.
    TempDir dir;
    dir.write("ristal.dat", blow_up("11", "0.5").text());
    dir.write("blow.fun", BLOW_UP_MODEL);
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, error_stop_status);
    EXPECT_TRUE(r.console.ends_with("\nStop RISTAL (error in IND_DIR)\n")) << r.console;
    EXPECT_NE(dir.read("blow.his").find(" *** ERROR: Failure of INDDIR, IFLAG=   10"), std::string::npos);
}

} // namespace
} // namespace tarvona::test
