// Designs of RISTAL whose design variables stand far from 0 beside the
// scale on which the criterion changes: two temperatures in kelvin of an
// Arrhenius rate (model parameters of very different sizes, KREF = 0.5 and
// EA = 5000 K), and three sample times of an oral dose given at t = 1000.
// Each is judged against the optima of its criterion found by brute force
// over its closed form (its derivatives by complex steps): at an optimum
// and silent, or off it and saying why; none warns at its optimum or calls
// a design failed that reached it.
#include "support.hpp"
#include "tests/support/design_judge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace tarvona::test {
namespace {

using test_support::DesignCriterion;
using test_support::DesignSeen;
using test_support::inverse_trace;
using test_support::judge;
using test_support::Verdict;
using cplx = std::complex<double>;

std::string lit(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.9E", v);
    return b;
}

enum class Family {
    // Yi = exp(-KREF exp(-EA (1/TEMPi - 1/300))), i = 1, 2; KREF = 0.5, EA = 5000
    arrhenius,
    // Ci = 100 KA/(V (KA - KE)) (exp(-KE (Ti - TD)) - exp(-KA (Ti - TD))), i = 1..3;
    // KA = 1, KE = 0.2, V = 10, the dose at TD
    oral,
};
enum class Measured { model, zero, one };

struct Row {
    std::string name;
    Family family;
    std::vector<double> start, lower, upper;
    double weight = 1;
    Measured measured = Measured::zero;
    int scaling = 0;
    bool start_at_optimum = false; // the start: the brute-force optimum
    double dose = 1;               // oral: the time of the dose
    double ea = 5000;              // Arrhenius: the activation temperature EA
    double offset = 0;             // Arrhenius: 273.15 for temperatures in degrees Celsius
    // The end is judged by what the guide promises of a design's digits
    // (each design parameter good to about the step relative to its value,
    // the criterion to about the step relative) rather than at the optimum
    // to within the share 1E-6 of its criterion.
    bool to_the_step = false;
    // Arrhenius from its optimum: the start moved by this share of the
    // scale 300^2/EA on which its criterion changes, up and down.
    double shift = 0;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

struct DesignSetup {
    Problem p;
    std::string model;
    DesignCriterion criterion;
    std::vector<double> start;
    int n = 0;
};

std::string measured(const Row& r, double f)
{
    switch (r.measured) {
    case Measured::model: return lit(f);
    case Measured::one: return "1.";
    default: return "0.";
    }
}

Problem problem_of(const Row& r)
{
    Problem p;
    p.base = "newdes";
    p.ident = "NEWDES";
    p.method = "6";
    p.dopt2 = std::to_string(r.scaling);
    p.opt1 = "100";
    p.output = "1";
    p.tol1 = "1.0E-12";
    p.tol2 = "1.";
    p.ntime = "1";
    p.params.clear();
    return p;
}

void design_parameters(DesignSetup& s, const Row& r, const std::vector<std::string>& names, double size)
{
    for (std::size_t k = 0; k < names.size(); ++k) {
        s.p.params.push_back({names[k], lit(r.lower[k]), lit(r.start[k]), lit(r.upper[k])});
        s.criterion.lower.push_back(r.lower[k]);
        s.criterion.upper.push_back(r.upper[k]);
        s.criterion.size.push_back(size);
        s.start.push_back(r.start[k]);
    }
    s.p.npar = std::to_string(s.p.params.size());
    s.p.ndes = std::to_string(s.n);
}

// One data row at time 0 holding every set's measured value and weight.
std::string row_of(const Row& r, const std::vector<double>& f)
{
    std::string s = "0.";
    for (const double v : f) s += " " + measured(r, v) + " " + lit(r.weight);
    return s;
}

// The gradient of f over its parameters p by complex steps (exact to the
// rounding of f), times the weight w.
std::vector<double> gradient(const std::function<cplx(const std::vector<cplx>&)>& f, const std::vector<double>& p,
                             double w)
{
    std::vector<double> g;
    for (std::size_t j = 0; j < p.size(); ++j) {
        std::vector<cplx> q(p.begin(), p.end());
        const double h = 1e-30 * std::max(1.0, std::fabs(p[j]));
        q[j] += cplx(0, h);
        g.push_back(w * f(q).imag() / h);
    }
    return g;
}

DesignSetup arrhenius(const Row& r)
{
    DesignSetup s;
    s.p = problem_of(r);
    const double ea = r.ea, offset = r.offset;
    s.p.params = {{"KREF", "0.05", "0.5", "5."}, {"EA", lit(ea / 10), lit(ea), lit(ea * 10)}};
    s.n = 2;
    s.p.nmeas = "2";
    auto f = [offset](const std::vector<cplx>& p, double temp) {
        return std::exp(-p[0] * std::exp(-p[1] * (1 / (temp + offset) - 1 / 300.)));
    };
    s.p.rows = {row_of(r, {f({0.5, ea}, r.start[0]).real(), f({0.5, ea}, r.start[1]).real()})};
    const std::string to_kelvin = offset == 0 ? "" : " + " + lit(offset);
    s.model = "*     VARIABLE\n      KREF, EA, TEMP1, TEMP2, T\n*     FUNCTION Y1\n"
              "      Y1 = EXP(-KREF*EXP(-EA*(1/(TEMP1" + to_kelvin + ") - 1/300.0)))\n*     FUNCTION Y2\n"
              "      Y2 = EXP(-KREF*EXP(-EA*(1/(TEMP2" + to_kelvin + ") - 1/300.0)))\n*     END\n";
    const double w = r.weight;
    s.criterion.F = [=](const std::vector<double>& x) {
        std::vector<std::vector<double>> J;
        for (const double temp : x)
            J.push_back(gradient([=](const std::vector<cplx>& p) { return f(p, temp); }, {0.5, ea}, w));
        return inverse_trace(J) / 2;
    };
    design_parameters(s, r, {"TEMP1", "TEMP2"}, 10);
    return s;
}

DesignSetup oral(const Row& r)
{
    DesignSetup s;
    s.p = problem_of(r);
    s.p.params = {{"KA", "0.1", "1.", "10."}, {"KE", "0.01", "0.2", "0.9"}, {"V", "1.", "10.", "100."}};
    s.n = 3;
    s.p.nmeas = "3";
    const double td = r.dose;
    auto f = [td](const std::vector<cplx>& p, double t) {
        return 100. * p[0] / (p[2] * (p[0] - p[1])) * (std::exp(-p[1] * (t - td)) - std::exp(-p[0] * (t - td)));
    };
    std::vector<double> f0;
    for (const double t : r.start) f0.push_back(f({1., 0.2, 10.}, t).real());
    s.p.rows = {row_of(r, f0)};
    std::string m = "*     VARIABLE\n      KA, KE, V, T1, T2, T3, T\n";
    for (int i = 1; i <= 3; ++i) {
        const std::string Ti = "T" + std::to_string(i), C = "C" + std::to_string(i);
        m += "*     FUNCTION " + C + "\n      " + C + " = 100*KA/(V*(KA - KE))*(EXP(-KE*(" + Ti + " - " + lit(td) +
             ")) - EXP(-KA*(" + Ti + " - " + lit(td) + ")))\n";
    }
    s.model = m + "*     END\n";
    const double w = r.weight;
    s.criterion.F = [=](const std::vector<double>& x) {
        std::vector<std::vector<double>> J;
        for (const double t : x)
            J.push_back(gradient([=](const std::vector<cplx>& p) { return f(p, t); }, {1, 0.2, 10}, w));
        return inverse_trace(J) / 3;
    };
    design_parameters(s, r, {"T1", "T2", "T3"}, 1);
    return s;
}

DesignSetup setup_of(const Row& r) { return r.family == Family::arrhenius ? arrhenius(r) : oral(r); }

struct Ended {
    RunResult run;
    std::vector<double> end;
    int code = -1;
};

Ended run_row(const DesignSetup& s, const TempDir& dir)
{
    dir.write("ristal.dat", s.p.text());
    dir.write("newdes.fun", s.model);
    Ended e;
    e.run = run_program(dir);
    if (!dir.exists("newdes.res")) return e;
    const int npar = std::stoi(s.p.npar);
    const auto p = fitted(dir, "newdes", npar);
    for (int k = s.n; k < npar; ++k) e.end.push_back(p[static_cast<std::size_t>(k)]);
    e.code = return_code(dir, "newdes");
    return e;
}

// Forward differences of the step s stop where their truncation balances
// the slope, some s|x|/2 from the optimum of a variable at |x|: silent, and
// within the guide's digits (the criterion to s relative, not worse than
// the start beyond that; with `positions` each design parameter to s
// relative to its value, as for variables far from 0).
void expect_to_the_step(const Verdict& v, const DesignSeen& seen, const std::string& what, bool positions)
{
    EXPECT_FALSE(v.warned) << what;
    EXPECT_EQ(seen.console.find("failed"), std::string::npos) << what;
    EXPECT_TRUE(v.F_end <= v.F_local * (1 + seen.step) && v.F_end <= v.F_start * (1 + seen.step)) << what;
    for (std::size_t k = 0; positions && k < seen.end.size(); ++k)
        EXPECT_TRUE(std::fabs(seen.end[k] - v.local[k]) <= seen.step * std::fabs(v.local[k])) << k << "\n" << what;
}

// A row's design run and judged against the brute-force optima; its start
// there, moved by its shift, where it starts at the optimum.
struct Judged {
    bool ran = false;
    DesignSeen seen;
    Verdict v;
    std::string what; // what was seen, for a failure message
};

Judged run_and_judge(Row r)
{
    Judged j;
    if (r.start_at_optimum) {
        r.start = test_support::global_minimum(setup_of(r).criterion, 40);
        r.start.resize(r.lower.size());
        for (std::size_t k = 0; k < r.start.size(); ++k)
            r.start[k] = std::clamp(r.start[k] + (k % 2 == 0 ? 1 : -1) * r.shift * 9e4 / r.ea, r.lower[k], r.upper[k]);
    }
    const DesignSetup s = setup_of(r);
    TempDir dir;
    const Ended e = run_row(s, dir);
    j.what = e.run.console;
    if (e.run.status != 0 || e.end.size() != s.start.size()) return j;
    j.ran = true;
    j.seen.start = s.start;
    j.seen.end = e.end;
    j.seen.console = e.run.console;
    j.seen.code = e.code;
    j.seen.step = std::cbrt(7.3e-17);
    j.v = judge(s.criterion, j.seen);
    std::ostringstream ends;
    ends.precision(10);
    for (const double x : e.end) ends << " " << x;
    j.what = j.v.text() + "\nended at" + ends.str() + ", code " + std::to_string(e.code) + "\n" + e.run.console;
    return j;
}

class DesignFarFromZero : public ::testing::TestWithParam<Row> {};

TEST_P(DesignFarFromZero, EndsAtItsOptimumSilently)
{
    const Judged j = run_and_judge(GetParam());
    ASSERT_TRUE(j.ran) << j.what;
    if (GetParam().to_the_step) return expect_to_the_step(j.v, j.seen, j.what, true);
    EXPECT_EQ(j.v.broken(), "") << j.what;
    EXPECT_TRUE(j.v.at_global && !j.v.warned) << j.what;
}

std::vector<Row> rows()
{
    using M = Measured;
    const std::vector<double> kelvin = {250, 250}, hot = {400, 400};
    const std::vector<double> dose = {1000, 1000, 1000}, later = {1048, 1048, 1048};
    return {
        // At the optimum (329.18 K, 287.99 K) to 2.6E-10 of its criterion
        // (1.14E8): "still falls along parameter 3 (TEMP1)" and "failed,
        // return code 99" (scaling 0), the warning alone (scaling 1, or
        // weights 1E4, a criterion of 1.14).
        {"ArrheniusAtItsOptimum", Family::arrhenius, {0, 0}, kelvin, hot, 1, M::zero, 0, true},
        {"ArrheniusAtItsOptimumScaling1", Family::arrhenius, {0, 0}, kelvin, hot, 1, M::model, 1, true},
        {"ArrheniusAtItsOptimumWeights1E4", Family::arrhenius, {0, 0}, kelvin, hot, 1e4, M::zero, 0, true},
        // From (300, 320) it reaches the optimum to 7E-11 and says "still
        // falls along parameter 4 (TEMP2)" and "failed, return code 1".
        {"ArrheniusFromTheMiddle", Family::arrhenius, {300, 320}, kelvin, hot, 1, M::zero, 0},
        // Sample times after a dose at t = 1000: ends 2.8E-6 above the
        // optimum, code 0, silent; from the optimum 8E-7 worse, silent. The
        // times' increments are s*1000 = 4.2E-3, and the forward
        // differences stop some 1E-3 from the optimum: within the step's
        // digits.
        {"OralDoseAt1000FromOrderOne", Family::oral, {1002, 1005, 1012}, dose, later, 1, M::zero, 0, false, 1000,
         5000, 0, true},
        {"OralDoseAt1000AtItsOptimum", Family::oral, {0, 0, 0}, dose, later, 1, M::one, 0, true, 1000, 5000, 0,
         true},
    };
}

INSTANTIATE_TEST_SUITE_P(Designs, DesignFarFromZero, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

// The Arrhenius design's neighbourhood: kelvin and degrees Celsius, EA
// 500, 5000 and 50000 K, scalings 0 and 1, weights 1 and 1E4, from the
// optimum and from a start a third of the criterion's scale off it.
class ArrheniusNeighbourhood : public ::testing::TestWithParam<Row> {};

TEST_P(ArrheniusNeighbourhood, EndsAtItsOptimumOrSaysWhy)
{
    const Judged j = run_and_judge(GetParam());
    ASSERT_TRUE(j.ran) << j.what;
    if (GetParam().shift == 0) return expect_to_the_step(j.v, j.seen, j.what, false);
    EXPECT_EQ(j.v.broken(), "") << j.what;
}

std::vector<Row> neighbourhood()
{
    std::vector<Row> rows;
    for (const double offset : {0.0, 273.15})
        for (const double ea : {500.0, 5000.0, 50000.0})
            for (const int scaling : {0, 1})
                for (const double weight : {1.0, 1e4})
                    for (const double shift : {0.0, 0.3}) {
                        const double low = 250 - offset, high = 400 - offset;
                        Row r{"", Family::arrhenius, {0, 0}, {low, low}, {high, high}, weight, Measured::zero, scaling,
                              true};
                        r.ea = ea;
                        r.offset = offset;
                        r.shift = shift;
                        char name[80];
                        std::snprintf(name, sizeof name, "%s_EA%d_Scaling%d_Weights%s_%s",
                                      offset == 0 ? "Kelvin" : "Celsius", static_cast<int>(ea), scaling,
                                      weight == 1 ? "1" : "1E4", shift == 0 ? "AtItsOptimum" : "OffIt");
                        r.name = name;
                        rows.push_back(r);
                    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Designs, ArrheniusNeighbourhood, ::testing::ValuesIn(neighbourhood()),
                         [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

} // namespace
} // namespace tarvona::test
