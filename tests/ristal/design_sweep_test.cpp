// Designs of RISTAL swept over their starts (0, 1E-8, order 1, 1E6), bounds
// (1, 1E3, 1E8, 1E20, 1E30, just below a start of 0), units (1E-9, 1, 1E7),
// weights (1, 1E5, 1E9), measured values (equal to the model, 0, 1), ODE
// tolerances (1E-8 relative with 1E-8, 1E-14 and 0 absolute) and methods 6
// and 7, each against the optima of its criterion found by brute force over
// its closed form in the test. Every run ends at an optimum (a local one
// counts; the row says where it must be the best) and says nothing, or
// says why it ended where it did: a warning or a return code that the
// console names. None ends off its optimum or worse than its start without
// a word, and none warns at an optimum.
#include "support.hpp"
#include "tests/support/design_judge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <regex>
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

// The rounding unit as the programs find it: 1E-5 halved while 1 + EPS > 1.
double rounding_unit()
{
    double eps = 1e-5;
    while (1 + eps > 1) eps *= 0.5;
    return eps;
}

// A real as the model language and the problem file read it.
std::string lit(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.9E", v);
    return b;
}

enum class Family {
    shift,    // M1 = A exp(-K (0.5 + X1/UX)), M2 = A; model parameters A, K
    shift1,   // M = UV exp(-K (0.5 + X1/UX)); model parameter K
    pair,     // Yi = A exp(-K (ci + Ui/UX)), i = 1, 2; model parameters A, K
    pair_ode, // the same as two integrated decays dYi/dt = -K Ui Yi to t = 1
    mm,       // Mi = V Si/(KM + Si), i = 1, 2, in UV; model parameters V, KM
    mm7,      // M = V C/(KM + C) at eight C in UV, method 7
    mm_ode,   // dS/dt = -V S/(KM + S) from S0, measured at 5 and 10, in UV
    decay_ode, // dY/dt = -K TAU Y from UV, measured at t = 1
    reaction, // M1 = Y0 exp(-KR CB TT), M2 = Y0; model parameters Y0, KR
    laplace,  // Y = exp(-K TS)/S in the Laplace domain
    expdec7,  // examples/expdec as a design of method 7
    example,  // examples/design
    mechanism, // S + E <-> C -> P + E: S measured to 900 s, P at TS1 and TS2, in UV
};

enum class Measured { model, zero, one };
enum class Expect {
    rules,   // only the rules: at an optimum and silent, or saying why
    optimum, // at the best optimum of the box, silent
    local,   // at a local optimum, silent
    warned,  // a warning
};

struct Row {
    const char* name;
    Family family;
    std::vector<double> start, lower, upper; // the design parameters
    double ux = 1, uv = 1;                   // the units of the design variables and of the values
    double weight = 1;
    Measured measured = Measured::zero;
    const char* atol = "1.0E-8"; // the absolute ODE tolerance (relative 1E-8)
    int method = 6, scaling = 0;
    const char* tol3 = "0.";
    Expect expect = Expect::rules;
    double c2 = 0; // pair: the offset c2 (c1 = 0); its rate K
    double K = 0.5;
    bool start_at_optimum = false; // the start: the brute-force optimum
    const char* rtol = "1.0E-8";   // the relative ODE tolerance
    // The start moved from the brute-force optimum by this (each design
    // parameter).
    double off_optimum = 0;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// A design problem of a row: the problem file, the model, the criterion in
// closed form over the design variables, its start, and how many of the
// parameters are model parameters.
struct DesignSetup {
    Problem p;
    std::string model;
    DesignCriterion criterion;
    std::vector<double> start;
    int n = 0;
    double step = 0; // the design step whose accuracy the end may have
};

// The design parameters' records after the model parameters'.
void design_parameters(DesignSetup& s, const Row& r, const std::vector<std::string>& names)
{
    for (std::size_t k = 0; k < names.size(); ++k) {
        s.p.params.push_back({names[k], lit(r.lower[k]), lit(r.start[k]), lit(r.upper[k])});
        s.criterion.lower.push_back(r.lower[k]);
        s.criterion.upper.push_back(r.upper[k]);
        s.criterion.size.push_back(r.ux);
        s.start.push_back(r.start[k]);
    }
    s.p.npar = std::to_string(s.p.params.size());
    s.p.ndes = std::to_string(s.n);
}

Problem design_problem(const Row& r)
{
    Problem p;
    p.base = "sweep";
    p.ident = "SWEEP";
    p.method = std::to_string(r.method);
    p.dopt2 = std::to_string(r.scaling);
    p.opt1 = "50";
    p.output = "1";
    p.tol1 = "1.0E-12";
    p.tol2 = "1.";
    p.tol3 = r.tol3;
    p.ntime = "1";
    p.params.clear();
    return p;
}

// y of a measured value whose model value at the start is f.
std::string measured(const Row& r, double f)
{
    switch (r.measured) {
    case Measured::model: return lit(f);
    case Measured::one: return "1.";
    default: return "0.";
    }
}

// The two model parameters A = 2 UV, K of an exponential.
void amplitude_and_rate(DesignSetup& s, const Row& r)
{
    s.p.params = {{"A", lit(0.1 * r.uv), lit(2 * r.uv), lit(10 * r.uv)}, {"K", "0.01", lit(r.K), "10."}};
    s.n = 2;
}

DesignSetup shift(const Row& r, bool amplitude)
{
    DesignSetup s;
    s.p = design_problem(r);
    const double A = 2 * r.uv, K = r.K, w = r.weight, ux = r.ux, uv = r.uv;
    const double e0 = std::exp(-K * (0.5 + r.start[0] / ux));
    if (amplitude) {
        amplitude_and_rate(s, r);
        s.p.nmeas = "2";
        s.p.rows = {"0. " + measured(r, A * e0) + " " + lit(w) + " " + measured(r, A) + " " + lit(w)};
        s.model = "*     VARIABLE\n      A, K, X1, T\n*     FUNCTION M1\n      M1 = A*EXP(-K*(0.5 + X1/" + lit(ux) +
                  "))\n*     FUNCTION M2\n      M2 = A\n*     END\n";
        s.criterion.F = [=](const std::vector<double>& x) {
            const double u = 0.5 + x[0] / ux, e = std::exp(-K * u);
            return inverse_trace({{w * e, -w * A * u * e}, {w, 0}}) / 2;
        };
    } else {
        s.p.params = {{"K", "0.01", lit(K), "10."}};
        s.n = 1;
        s.p.rows = {"0. " + measured(r, uv * e0) + " " + lit(w)};
        s.model = "*     VARIABLE\n      K, X1, T\n*     FUNCTION M\n      M = " + lit(uv) + "*EXP(-K*(0.5 + X1/" +
                  lit(ux) + "))\n*     END\n";
        s.criterion.F = [=](const std::vector<double>& x) {
            const double u = 0.5 + x[0] / ux;
            return inverse_trace({{-w * uv * u * std::exp(-K * u)}});
        };
    }
    design_parameters(s, r, {"X1"});
    return s;
}

DesignSetup pair(const Row& r, bool integrated)
{
    DesignSetup s;
    s.p = design_problem(r);
    amplitude_and_rate(s, r);
    const double A = 2 * r.uv, K = r.K, w = r.weight, ux = r.ux, c2 = r.c2;
    const double f1 = A * std::exp(-K * r.start[0] / ux), f2 = A * std::exp(-K * (c2 + r.start[1] / ux));
    s.p.nmeas = "2";
    const std::string rest = measured(r, f1) + " " + lit(w) + " " + measured(r, f2) + " " + lit(w);
    if (integrated) {
        s.p.node = "2";
        s.p.ode_code = "1";
        s.p.ode_tol[0] = "1.0E-8";
        s.p.ode_tol[1] = r.atol;
        s.p.rows = {"1. " + rest};
        s.p.tail = {labelled("NBT", {"0"}, 5)};
        s.model = "*     VARIABLE\n      A, K, U1, U2, Y1, Y2, T\n*     FUNCTION D1\n      D1 = -K*(U1/" + lit(ux) +
                  ")*Y1\n*     FUNCTION D2\n      D2 = -K*(" + lit(c2) + " + U2/" + lit(ux) +
                  ")*Y2\n*     FUNCTION I1\n      I1 = A\n*     FUNCTION I2\n      I2 = A\n*     FUNCTION F1\n"
                  "      F1 = Y1\n*     FUNCTION F2\n      F2 = Y2\n*     END\n";
    } else {
        s.p.rows = {"0. " + rest};
        s.model = "*     VARIABLE\n      A, K, U1, U2, T\n*     FUNCTION Y1\n      Y1 = A*EXP(-K*U1/" + lit(ux) +
                  ")\n*     FUNCTION Y2\n      Y2 = A*EXP(-K*(" + lit(c2) + " + U2/" + lit(ux) + "))\n*     END\n";
    }
    s.criterion.F = [=](const std::vector<double>& x) {
        std::vector<std::vector<double>> J;
        for (const double t : {x[0] / ux, c2 + x[1] / ux}) {
            const double e = std::exp(-K * t);
            J.push_back({w * e, -w * A * t * e});
        }
        return inverse_trace(J) / 2;
    };
    design_parameters(s, r, {"U1", "U2"});
    return s;
}

// V = 2 UV, KM = 5 UV.
DesignSetup michaelis_menten(const Row& r)
{
    DesignSetup s;
    s.p = design_problem(r);
    const double V = 2 * r.uv, KM = 5 * r.uv, w = r.weight;
    s.p.params = {{"V", lit(0.1 * V), lit(V), lit(10 * V)}, {"KM", lit(0.1 * KM), lit(KM), lit(10 * KM)}};
    s.n = 2;
    auto f = [=](double S) { return V * S / (KM + S); };
    auto row = [=](double S) { return std::vector<double>{w * S / (KM + S), -w * V * S / ((KM + S) * (KM + S))}; };
    if (r.family == Family::mm) {
        s.p.nmeas = "2";
        s.p.rows = {"0. " + measured(r, f(r.start[0])) + " " + lit(w) + " " + measured(r, f(r.start[1])) + " " +
                    lit(w)};
        s.model = "*     VARIABLE\n      V, KM, S1, S2, T\n*     FUNCTION M1\n      M1 = V*S1/(KM + S1)\n"
                  "*     FUNCTION M2\n      M2 = V*S2/(KM + S2)\n*     END\n";
        s.criterion.F = [=](const std::vector<double>& x) { return inverse_trace({row(x[0]), row(x[1])}) / 2; };
        design_parameters(s, r, {"S1", "S2"});
        for (double& size : s.criterion.size) size = KM;
        return s;
    }
    // Method 7 over eight concentrations, one per time row.
    const double C[8] = {1, 2, 5, 10, 20, 50, 100, 1000};
    s.p.nconc = "-1";
    s.p.ntime = "8";
    for (int i = 0; i < 8; ++i)
        s.p.rows.push_back(std::to_string(i + 1) + " " + lit(C[i] * r.uv) + " " + measured(r, f(C[i] * r.uv)) + " " +
                           lit(w));
    s.model = "*     VARIABLE\n      V, KM, C, T\n*     FUNCTION M\n      M = V*C/(KM + C)\n*     END\n";
    s.p.npar = "2";
    s.p.ndes = "0";
    s.criterion.first_weight = 0;
    s.criterion.F = [=](const std::vector<double>& x) {
        std::vector<std::vector<double>> J;
        for (int i = 0; i < 8; ++i) {
            auto g = row(C[i] * r.uv);
            for (double& v : g) v *= x[static_cast<std::size_t>(i)];
            J.push_back(g);
        }
        return inverse_trace(J) / 2;
    };
    return s;
}

// S(t) of dS/dt = -V S/(KM + S) from S0: the root of
// KM ln(S/S0) + S - S0 + V t = 0, by Newton's method in ln S.
double substrate(double S0, double V, double KM, double t)
{
    const double z0 = std::log(S0);
    double z = z0;
    for (int i = 0; i < 200; ++i) {
        const double g = KM * (z - z0) + std::exp(z) - S0 + V * t, dz = g / (KM + std::exp(z));
        z -= dz;
        if (std::fabs(dz) < 1e-15) break;
    }
    return std::exp(z);
}

DesignSetup michaelis_menten_ode(const Row& r)
{
    DesignSetup s;
    s.p = design_problem(r);
    const double V = 2 * r.uv, KM = 5 * r.uv, w = r.weight;
    s.p.params = {{"V", lit(0.1 * V), lit(V), lit(10 * V)}, {"KM", lit(0.1 * KM), lit(KM), lit(10 * KM)}};
    s.n = 2;
    s.p.node = "1";
    s.p.ode_code = "1";
    s.p.ode_tol[0] = "1.0E-8";
    s.p.ode_tol[1] = r.atol;
    s.p.ntime = "2";
    for (const double t : {5.0, 10.0})
        s.p.rows.push_back(lit(t) + " " + measured(r, substrate(r.start[0], V, KM, t)) + " " + lit(w));
    s.p.tail = {labelled("NBT", {"0"}, 5)};
    s.model = "*     VARIABLE\n      V, KM, S0, S, T\n*     FUNCTION DS\n      DS = -V*S/(KM + S)\n*     FUNCTION IS\n"
              "      IS = S0\n*     FUNCTION F\n      F = S\n*     END\n";
    s.criterion.F = [=](const std::vector<double>& x) {
        std::vector<std::vector<double>> J;
        for (const double t : {5.0, 10.0}) {
            const double S = substrate(x[0], V, KM, t), d = KM / S + 1;
            J.push_back({-w * t / d, -w * std::log(S / x[0]) / d});
        }
        return inverse_trace(J) / 2;
    };
    design_parameters(s, r, {"S0"});
    return s;
}

DesignSetup decay_ode(const Row& r)
{
    DesignSetup s;
    s.p = design_problem(r);
    const double K = r.K, w = r.weight, uv = r.uv, ux = r.ux;
    s.p.params = {{"K", "0.01", lit(K), "10."}};
    s.n = 1;
    s.p.node = "1";
    s.p.ode_code = "1";
    s.p.ode_tol[0] = "1.0E-8";
    s.p.ode_tol[1] = r.atol;
    s.p.rows = {"1. " + measured(r, uv * std::exp(-K * r.start[0] / ux)) + " " + lit(w)};
    s.p.tail = {labelled("NBT", {"0"}, 5)};
    s.model = "*     VARIABLE\n      K, TAU, Y, T\n*     FUNCTION DY\n      DY = -K*(TAU/" + lit(ux) +
              ")*Y\n*     FUNCTION Y0\n      Y0 = " + lit(uv) + "\n*     FUNCTION F\n      F = Y\n*     END\n";
    s.criterion.F = [=](const std::vector<double>& x) {
        const double u = x[0] / ux;
        return inverse_trace({{-w * uv * u * std::exp(-K * u)}});
    };
    design_parameters(s, r, {"TAU"});
    return s;
}

DesignSetup reaction(const Row& r)
{
    DesignSetup s;
    s.p = design_problem(r);
    const double Y0 = r.uv, KR = 1e7, w = r.weight;
    s.p.params = {{"Y0", lit(0.1 * Y0), lit(Y0), lit(10 * Y0)}, {"KR", "1.0E5", lit(KR), "1.0E9"}};
    s.n = 2;
    s.p.nmeas = "2";
    s.p.rows = {"0. " + measured(r, Y0 * std::exp(-KR * r.start[0] * r.start[1])) + " " + lit(w) + " " +
                measured(r, Y0) + " " + lit(w)};
    s.model = "*     VARIABLE\n      Y0, KR, CB, TT, T\n*     FUNCTION M1\n      M1 = Y0*EXP(-KR*CB*TT)\n"
              "*     FUNCTION M2\n      M2 = Y0\n*     END\n";
    s.criterion.F = [=](const std::vector<double>& x) {
        const double p = x[0] * x[1], e = std::exp(-KR * p);
        return inverse_trace({{w * e, -w * Y0 * p * e}, {w, 0}}) / 2;
    };
    design_parameters(s, r, {"CB", "TT"});
    // The product of the two matters: each at the scale of the other's
    // optimum.
    s.criterion.size = {1e-4, 1e-3};
    return s;
}

// S + E <-> C -> P + E with K1 = 9.54E5 /M/s, KM1 = 0.0424 /s, KCAT =
// 0.0199 /s, S0 = ET = 1E-6 M, in concentrations of UV mol/L: the states
// and their sensitivities to K1, KM1 and KCAT by the classical Runge-Kutta
// method on a grid of 0.01 s to 900 s (the fastest rate is some 2 /s;
// halving the grid step changes the criterion by less than 1E-9 of
// itself), and at a time between by one step from the grid point below.
class Mechanism {
  public:
    using State = std::array<double, 8>; // S, C, dS/dp, dC/dp (p = K1, KM1, KCAT)
    static constexpr double GRID = 0.01, END = 900;
    double K1, KM1 = 0.0424, KCAT = 0.0199, S0, ET;

    explicit Mechanism(double uv) : K1(9.54e5 * uv), S0(1e-6 / uv), ET(1e-6 / uv)
    {
        const int steps = static_cast<int>(std::lround(END / GRID));
        grid_.reserve(static_cast<std::size_t>(steps) + 1);
        State y{S0, 0, 0, 0, 0, 0, 0, 0};
        grid_.push_back(y);
        for (int i = 0; i < steps; ++i) {
            y = step(y, GRID);
            grid_.push_back(y);
        }
    }

    State at(double t) const
    {
        const auto k = static_cast<std::size_t>(std::clamp(std::floor(t / GRID), 0.0, END / GRID - 1));
        return step(grid_[k], t - static_cast<double>(k) * GRID);
    }

  private:
    std::vector<State> grid_;

    State rhs(const State& y) const
    {
        const double s = y[0], c = y[1], e = ET - c;
        const double fss = -K1 * e, fsc = K1 * s + KM1, fcs = K1 * e, fcc = -K1 * s - KM1 - KCAT;
        const double ps[3] = {-s * e, c, 0}, pc[3] = {s * e, -c, -c};
        State d{};
        d[0] = -K1 * s * e + KM1 * c;
        d[1] = K1 * s * e - (KM1 + KCAT) * c;
        for (int j = 0; j < 3; ++j) {
            d[2 + j] = fss * y[2 + j] + fsc * y[5 + j] + ps[j];
            d[5 + j] = fcs * y[2 + j] + fcc * y[5 + j] + pc[j];
        }
        return d;
    }

    State step(const State& y, double h) const
    {
        auto add = [](const State& a, const State& b, double f) {
            State r{};
            for (int i = 0; i < 8; ++i) r[i] = a[i] + f * b[i];
            return r;
        };
        const State k1 = rhs(y), k2 = rhs(add(y, k1, h / 2)), k3 = rhs(add(y, k2, h / 2)), k4 = rhs(add(y, k3, h));
        State r{};
        for (int i = 0; i < 8; ++i) r[i] = y[i] + h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
        return r;
    }
};

// S measured every 100 s to 900 s and P = S0 - S - C at two more times TS1
// and TS2 within 0..900 s, all with the weight W (the model parameters
// held): TS1 and TS2 act through two copies of the mechanism whose clocks
// run TS/900 times as fast, observed at 900 s.
DesignSetup mechanism(const Row& r)
{
    DesignSetup s;
    s.p = design_problem(r);
    const auto m = std::make_shared<const Mechanism>(r.uv);
    const double w = r.weight;
    s.p.params = {{"K1", lit(m->K1), lit(m->K1), lit(m->K1)},
                  {"KM1", "0.0424", "0.0424", "0.0424"},
                  {"KCAT", "0.0199", "0.0199", "0.0199"}};
    s.n = 3;
    s.p.node = "6";
    s.p.ode_code = "1";
    s.p.ode_tol[0] = r.rtol;
    s.p.ode_tol[1] = r.atol;
    s.p.ntime = "10";
    s.p.nmeas = "3";
    const std::string S0 = lit(m->S0);
    for (int i = 0; i <= 9; ++i) {
        const std::string wp = i == 9 ? lit(w) : "0.";
        s.p.rows.push_back(lit(100.0 * i) + " " + S0 + " " + lit(w) + " " + S0 + " " + wp + " " + S0 + " " + wp);
    }
    s.p.tail = {labelled("NBT", {"0"}, 5)};
    const std::string ET = lit(m->ET);
    auto rates = [&](const std::string& c, const std::string& clock) {
        const std::string flux = "K1*S" + c + "*(" + ET + " - C" + c + ")";
        return "*     FUNCTION DS" + c + "\n      DS" + c + " = " + clock + "(-" + flux + " + KM1*C" + c +
               ")\n*     FUNCTION DC" + c + "\n      DC" + c + " = " + clock + "(" + flux + " - (KM1 + KCAT)*C" + c +
               ")\n";
    };
    s.model = "*     VARIABLE\n      K1, KM1, KCAT, TS1, TS2, S, C, S1, C1, S2, C2, T\n" + rates("", "") +
              rates("1", "TS1/900.0*") + rates("2", "TS2/900.0*");
    for (const char* c : {"", "1", "2"})
        s.model += std::string("*     FUNCTION IS") + c + "\n      IS" + c + " = " + S0 + "\n*     FUNCTION IC" + c +
                   "\n      IC" + c + " = 0\n";
    s.model += "*     FUNCTION MS\n      MS = S\n*     FUNCTION MP1\n      MP1 = " + S0 +
               " - S1 - C1\n*     FUNCTION MP2\n      MP2 = " + S0 + " - S2 - C2\n*     END\n";
    s.criterion.F = [m, w](const std::vector<double>& x) {
        std::vector<std::vector<double>> J;
        for (int i = 0; i <= 9; ++i) {
            const Mechanism::State y = m->at(100.0 * i);
            J.push_back({w * y[2], w * y[3], w * y[4]});
        }
        for (const double t : {x[0], x[1]}) {
            const Mechanism::State y = m->at(t);
            J.push_back({-w * (y[2] + y[5]), -w * (y[3] + y[6]), -w * (y[4] + y[7])});
        }
        return inverse_trace(J) / 3;
    };
    design_parameters(s, r, {"TS1", "TS2"});
    return s;
}

DesignSetup laplace(const Row& r)
{
    DesignSetup s;
    s.p = design_problem(r);
    s.p.kind = "3";
    s.p.ode_code = "7";
    s.p.params = {{"K", "0.5", "0.5", "0.5"}};
    s.n = 1;
    s.p.rows = {"1.0 0.3679 1."};
    s.model = "*     VARIABLE\n      K, TS, S\n*     FUNCTION Y\n      Y = EXP(-K*TS)/S\n*     END\n";
    s.criterion.F = [](const std::vector<double>& x) { return inverse_trace({{-x[0] * std::exp(-0.5 * x[0])}}); };
    design_parameters(s, r, {"TS"});
    return s;
}

// examples/expdec (y = A exp(-K t) at nine times 0..4, A = 2, K = 0.5)
// as a design of its weights alone.
DesignSetup expdec7(const Row& r)
{
    DesignSetup s;
    s.p = design_problem(r);
    s.p.params = {{"A", "0.", "2.", "10."}, {"K", "0.", "0.5", "5."}};
    s.p.npar = "2";
    s.p.ndes = "0";
    s.n = 2;
    s.p.ntime = "9";
    const double w = r.weight;
    for (int i = 0; i < 9; ++i) {
        const double t = 0.5 * i;
        s.p.rows.push_back(lit(t) + " " + measured(r, 2 * std::exp(-0.5 * t)) + " " + lit(w));
    }
    s.model = source_file("examples/expdec/expdec.fun");
    s.criterion.first_weight = 0;
    s.criterion.F = [=](const std::vector<double>& x) {
        std::vector<std::vector<double>> J;
        for (int i = 0; i < 9; ++i) {
            const double t = 0.5 * i, e = std::exp(-0.5 * t), v = w * x[static_cast<std::size_t>(i)];
            J.push_back({v * e, -v * 2 * t * e});
        }
        return inverse_trace(J) / 2;
    };
    return s;
}

DesignSetup setup_of(const Row& r)
{
    DesignSetup s;
    switch (r.family) {
    case Family::shift: s = shift(r, true); break;
    case Family::shift1: s = shift(r, false); break;
    case Family::pair: s = pair(r, false); break;
    case Family::pair_ode: s = pair(r, true); break;
    case Family::mm:
    case Family::mm7: s = michaelis_menten(r); break;
    case Family::mm_ode: s = michaelis_menten_ode(r); break;
    case Family::decay_ode: s = decay_ode(r); break;
    case Family::reaction: s = reaction(r); break;
    case Family::laplace: s = laplace(r); break;
    case Family::expdec7: s = expdec7(r); break;
    case Family::mechanism: s = mechanism(r); break;
    case Family::example: {
        // examples/design as it is, or from another start within 0..10.
        s.p = design_problem(r);
        s.model = source_file("examples/design/design.fun");
        s.n = 1;
        s.criterion.F = [](const std::vector<double>& x) { return inverse_trace({{-x[0] * std::exp(-0.5 * x[0])}}); };
        s.criterion.lower = r.lower;
        s.criterion.upper = r.upper;
        s.criterion.size = {1};
        s.start = r.start;
        break;
    }
    }
    if (r.method == 7) {
        // Every observation's weight, starting equal.
        const int L = std::stoi(s.p.ntime) * std::stoi(s.p.nmeas);
        for (int i = 0; i < L; ++i) {
            s.criterion.lower.push_back(0.001 / L);
            s.criterion.upper.push_back(1);
            s.criterion.size.push_back(1.0 / L);
            s.start.push_back(1.0 / L);
        }
        if (s.criterion.first_weight < 0) s.criterion.first_weight = static_cast<int>(s.start.size()) - L;
    }
    const double eps = rounding_unit();
    const bool integrated = r.family == Family::pair_ode || r.family == Family::mm_ode ||
                            r.family == Family::decay_ode || r.family == Family::mechanism;
    s.step = std::string(r.tol3) != "0." ? std::stod(r.tol3)
             : r.family == Family::laplace ? std::cbrt(4.8e-8)
             : integrated                  ? std::cbrt(std::stod(r.rtol))
                                           : std::cbrt(eps);
    return s;
}

// What the run left: its design variables at the end and its code.
struct Ended {
    RunResult r;
    std::vector<double> end;
    int code = -1;
};

Ended run_row(const Row& r, const DesignSetup& s, const TempDir& dir)
{
    std::string dat = s.p.text();
    if (r.family == Family::example) {
        dat = source_file("examples/design/ristal.dat");
        const std::string from = "TS                      0.1                 0.5                 10.";
        dat.replace(dat.find(from), from.size(), labelled("TS", {lit(r.lower[0]), lit(r.start[0]), lit(r.upper[0])}, 20));
    }
    const std::string base = r.family == Family::example ? "design" : "sweep";
    dir.write("ristal.dat", dat);
    dir.write(base + ".fun", s.model);
    Ended e;
    e.r = run_program(dir);
    if (!dir.exists(base + ".res")) return e;
    const int npar = r.family == Family::example ? 2 : std::stoi(s.p.npar);
    const auto p = fitted(dir, base, npar);
    for (int k = r.family == Family::example ? 1 : s.n; k < npar; ++k) e.end.push_back(p[static_cast<std::size_t>(k)]);
    if (r.method == 7) {
        // The result file's fifth column: the design weight of each observation.
        const auto lines = lines_of(dir.read(base + ".res"));
        const int nobs = std::stoi(lines[static_cast<std::size_t>(npar + 1)]);
        for (int i = 0; i < nobs; ++i) {
            std::istringstream in(lines[static_cast<std::size_t>(npar + 2 + i)]);
            double f, d, rel, w, dw;
            in >> f >> d >> rel >> w >> dw;
            e.end.push_back(dw);
        }
    }
    e.code = return_code(dir, base);
    return e;
}

class DesignSweep : public ::testing::TestWithParam<Row> {};

TEST_P(DesignSweep, EndsAtAnOptimumOrSaysWhy)
{
    Row r = GetParam();
    if (r.start_at_optimum) {
        r.start = test_support::global_minimum(setup_of(r).criterion, 60);
        r.start.resize(r.lower.size());
        for (std::size_t k = 0; k < r.start.size(); ++k)
            r.start[k] = std::clamp(r.start[k] + r.off_optimum, r.lower[k], r.upper[k]);
    }
    const DesignSetup s = setup_of(r);
    TempDir dir;
    const Ended e = run_row(r, s, dir);
    ASSERT_EQ(e.r.status, 0) << e.r.console;
    ASSERT_EQ(e.end.size(), s.start.size()) << e.r.console;
    DesignSeen seen;
    seen.start = s.start;
    seen.end = e.end;
    seen.console = e.r.console;
    seen.code = e.code;
    seen.step = s.step;
    const Verdict v = judge(s.criterion, seen);
    const std::string what = v.text() + "\n" + e.r.console;
    EXPECT_EQ(v.broken(), "") << what;
    switch (r.expect) {
    case Expect::optimum:
        EXPECT_TRUE(v.at_global && !v.warned) << what;
        break;
    case Expect::local:
        EXPECT_TRUE(!v.off && !v.warned) << what;
        break;
    case Expect::warned:
        EXPECT_TRUE(v.warned) << what;
        break;
    case Expect::rules:
        break;
    }
}

TEST(DesignCriterion, ScalingsKeepTheDigitsOfASmallTraceAndNoIterationsAreNoFailure)
{
    // UV exp(-K (0.5 + X1)) with weights 1E9 at X1 = 1.5: T = 1/(1E9 * 2
    // exp(-1))^2, some 1.8E-18. With OPTP1 0 the design shows its criterion
    // at the start, by the gradient count, and ends with code 0 (the solver
    // was not called for iterations it had none of). sqrt(T + 1) - 1 and
    // ln(T + 1) as they stood printed 0 for such a trace; their forms that
    // keep the digits print T/2 and T, to the accuracy of forward
    // differences.
    const double T = 1 / std::pow(1e9 * 2 * std::exp(-1.0), 2);
    struct Case {
        int scaling;
        double F;
    };
    for (const Case& c : {Case{0, T}, Case{2, T / (std::sqrt(T + 1) + 1)}, Case{3, std::log1p(T)}}) {
        SCOPED_TRACE(c.scaling);
        Row r = {"", Family::shift1, {1.5}, {0}, {10}, 1, 1, 1e9, Measured::zero, "1.0E-8", 6, c.scaling};
        DesignSetup s = setup_of(r);
        s.p.opt1 = "0";
        TempDir dir;
        dir.write("ristal.dat", s.p.text());
        dir.write("sweep.fun", s.model);
        const RunResult run = run_program(dir);
        ASSERT_EQ(run.status, 0) << run.console;
        EXPECT_EQ(return_code(dir, "sweep"), 0);
        EXPECT_EQ(run.console.find("failed"), std::string::npos) << run.console;
        const std::regex row(R"(     0    (0\.\d{8}E[-+]\d\d)\n (0\.\d{8}E[-+]\d\d)\n)");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(run.console, m, row)) << run.console;
        EXPECT_NEAR(std::stod(m[1]), c.F, 1e-4 * c.F) << run.console;
        EXPECT_NEAR(std::stod(m[2]), c.F, 1e-4 * c.F) << run.console;
    }
}

// The rows: the cases that ended badly, then what the axes add.
Row shift_row(const char* name, double start, double upper, Expect expect = Expect::optimum)
{
    return {name, Family::shift, {start}, {0}, {upper}, 1, 1, 1, Measured::zero, "1.0E-8", 6, 0, "0.", expect};
}

std::vector<Row> rows()
{
    const double B = 1e20;
    std::vector<Row> rows = {
        // A variable at 0 with a loose upper bound: the increment came from
        // the bound (ended at 0 from 1E8 on).
        shift_row("ZeroStartBound1E6", 0, 1e6),
        shift_row("ZeroStartBound1E8", 0, 1e8),
        shift_row("ZeroStartBound1E20", 0, B),
        shift_row("ZeroStartBound1E30", 0, 1e30),
        shift_row("ZeroStartBound1", 0, 1),
        shift_row("OrderOneStartBound1E3", 1, 1e3),
        shift_row("TinyStart", 1e-8, 1e3),
        shift_row("HugeStartWhereTheValuesVanish", 1e6, B, Expect::rules),
        // A bound just below a start of 0 (increments of 4E-13: "no direction").
        {"BoundJustBelowZero", Family::shift1, {0}, {-1e-6}, {10}, 1, 1, 1, Measured::zero, "1.0E-8", 6, 0, "0.",
         Expect::optimum},
        // Units of the design variable, of the values, weights.
        {"UnitsOf1E-9", Family::shift, {1e-9}, {0}, {1}, 1e-9, 1, 1, Measured::zero, "1.0E-8", 6, 0, "0.",
         Expect::optimum},
        {"UnitsOf1E7StartingAt1E6", Family::shift, {1e6}, {0}, {1e8}, 1e7, 1, 1, Measured::zero, "1.0E-8", 6, 0, "0."},
        {"ValuesOf1E-9WithWeights1E9", Family::shift, {0}, {0}, {B}, 1, 1e-9, 1e9, Measured::model, "1.0E-8", 6, 0,
         "0.", Expect::optimum},
        {"ValuesOf1E7MeasuredAs1", Family::shift, {1}, {0}, {1e3}, 1, 1e7, 1, Measured::one, "1.0E-8", 6, 1, "0.",
         Expect::optimum},
        {"Weights1E5", Family::shift, {0}, {0}, {B}, 1, 1, 1e5, Measured::model, "1.0E-8", 6, 0, "0."},
        {"Weights1E9Scaling1", Family::shift, {0}, {0}, {B}, 1, 1, 1e9, Measured::one, "1.0E-8", 6, 1, "0.",
         Expect::optimum},
        // Two times at their optimum's mirror: U2 at 0 on its bound -1 with
        // weights 1E4 (the end check saw nothing at x = 0).
        {"SecondTimeAtZeroWeights1E4", Family::pair, {3.4945, 0}, {0, -1}, {10, 9}, 1, 1, 1e4, Measured::zero,
         "1.0E-8", 6, 0, "0.", Expect::rules, 1},
        // Two integrated decays started at their optimum (0, 2.2177): no
        // better point is no failure; each absolute tolerance.
        {"TwoTimesOdeAtTheirOptimum", Family::pair_ode, {0, 2.2177151}, {0, 0}, {10, 10}, 1, 1, 1, Measured::zero,
         "1.0E-8", 6, 0, "0.", Expect::optimum},
        {"TwoTimesOdeAbsolute1E-14", Family::pair_ode, {1, 3}, {0, 0}, {10, 10}, 1, 1, 1, Measured::model, "1.0E-14", 6,
         0, "0.", Expect::optimum},
        {"TwoTimesOdeAbsolute0", Family::pair_ode, {1, 3}, {0, 0}, {10, 10}, 1, 1, 1, Measured::one, "0.", 6, 0, "0.",
         Expect::optimum},
        // The molar decay of the guide (A = 1E-9, K = 0.01 in s): it reached
        // T2 = 110.886 and said "failed, return code 99".
        {"MolarDecayOfTheGuide", Family::pair, {50, 100}, {0, 0}, {1000, 1000}, 100, 5e-10, 1, Measured::zero,
         "1.0E-8", 6, 0, "0.", Expect::optimum, 0, 1},
        // Michaelis-Menten in mol/L, weights 1E9, measured values 1
        // (placeholders), started at its optimum: the residuals lost their
        // digits to the placeholders.
        {"MolarConcentrationsPlaceholdersAtOptimum", Family::mm, {1e-6, 4.11e-9}, {0, 0}, {1e-6, 1e-6}, 5e-9, 1e-9, 1e9,
         Measured::one, "1.0E-8", 6, 0, "0.", Expect::optimum},
        {"MolarConcentrationsFromOrderOne", Family::mm, {5e-9, 1e-8}, {0, 0}, {1e-6, 1e-6}, 5e-9, 1e-9, 1e9,
         Measured::model, "1.0E-8", 6, 1, "0.", Expect::optimum},
        // Method 7 over eight concentrations in mol/L, weights 1E9: it kept
        // its equal start weights.
        {"MolarWeightsOfMethod7", Family::mm7, {}, {}, {}, 1, 1e-9, 1e9, Measured::zero, "1.0E-8", 7, 0, "0."},
        {"MolarWeightsOfMethod7Scaling1", Family::mm7, {}, {}, {}, 1, 1e-9, 1e9, Measured::one, "1.0E-8", 7, 1, "0.",
         Expect::local},
        // examples/expdec's weights with weights 1E5 (14.6 times the optimum).
        {"ExpdecWeights1E5", Family::expdec7, {}, {}, {}, 1, 1, 1e5, Measured::model, "1.0E-8", 7, 0, "0."},
        {"ExpdecWeights1", Family::expdec7, {}, {}, {}, 1, 1, 1, Measured::model, "1.0E-8", 7, 0, "0.",
         Expect::local},
        // The integrated Michaelis-Menten in nmol/L and mol/L started at its
        // optimum (false warnings from the absolute tolerance), and with
        // placeholders of 1 (ended 36 times off).
        {"MichaelisMentenOdeNanomolar", Family::mm_ode, {14}, {1}, {1000}, 1, 1, 1, Measured::one, "1.0E-14", 6, 0,
         "0.", Expect::optimum, 0, 0.5, true},
        {"MichaelisMentenOdeNanomolarAbsolute1E-8", Family::mm_ode, {14}, {1}, {1000}, 1, 1, 1, Measured::zero,
         "1.0E-8", 6, 0, "0.", Expect::optimum, 0, 0.5, true},
        {"MichaelisMentenOdeMolar", Family::mm_ode, {14e-9}, {1e-9}, {1e-6}, 1e-9, 1e-9, 1e9, Measured::zero,
         "1.0E-14", 6, 0, "0.", Expect::optimum, 0, 0.5, true},
        {"MichaelisMentenOdeMolarAbsolute2E-16", Family::mm_ode, {14e-9}, {1e-9}, {1e-6}, 1e-9, 1e-9, 1e9,
         Measured::model, "2.0E-16", 6, 0, "0.", Expect::optimum, 0, 0.5, true},
        {"MichaelisMentenOdeMolarAbsolute0", Family::mm_ode, {14e-9}, {1e-9}, {1e-6}, 1e-9, 1e-9, 1e9, Measured::zero,
         "0.", 6, 0, "0.", Expect::optimum, 0, 0.5, true},
        {"MichaelisMentenOdeMolarPlaceholders", Family::mm_ode, {14e-9}, {1e-9}, {1e-6}, 1e-9, 1e-9, 1e9, Measured::one,
         "2.0E-16", 6, 0, "0.", Expect::optimum, 0, 0.5, true},
        {"MichaelisMentenOdeMolarFromAfar", Family::mm_ode, {1e-7}, {1e-9}, {1e-6}, 1e-9, 1e-9, 1e9, Measured::zero,
         "1.0E-14", 6, 1, "0."},
        // dY/dt = -K TAU Y with tolerances 1E-8: the step 1E-5 was called
        // too small (the integration's smooth error taken for noise) and is
        // the better one.
        {"DecayOdeStep1E-5", Family::decay_ode, {0.5}, {0.1}, {10}, 1, 1, 1, Measured::model, "1.0E-8", 6, 0,
         "1.0E-5", Expect::optimum},
        {"DecayOdeInMolPerLitreAbsolute1E-14", Family::decay_ode, {0.5}, {0.1}, {10}, 1, 1e-9, 1e9, Measured::one,
         "1.0E-14", 6, 0, "0."},
        // A time and a concentration of 1E-8 (scaling 1): ended worse than
        // its start with code 0.
        {"ReactionFromTinyTimeAndConcentration", Family::reaction, {1e-8, 1e-8}, {0, 0}, {1e-3, 1e3}, 1, 1e-9, 1,
         Measured::zero, "1.0E-8", 6, 1, "0."},
        // Two more measurement times of a Michaelis-Menten mechanism in mol/L
        // (tolerances 1E-10 and 1E-16) started at their optimum with the
        // default step: the noise of the substrate's small late values, far
        // above the share of the values' norm that was taken for all of
        // them, made it warn that its criterion still falls and fail with
        // code 99. The neighbourhood: the tolerances 1E-8 and 1E-14, nmol/L
        // (weights 1), a start slightly off the optimum.
        {"MechanismMolarAtItsOptimum", Family::mechanism, {100, 100}, {0, 0}, {900, 900}, 1, 1, 1e9, Measured::one,
         "1.0E-16", 6, 0, "0.", Expect::optimum, 0, 0.5, true, "1.0E-10"},
        {"MechanismMolarAtItsOptimumTolerances1E-8", Family::mechanism, {100, 100}, {0, 0}, {900, 900}, 1, 1, 1e9,
         Measured::one, "1.0E-14", 6, 0, "0.", Expect::optimum, 0, 0.5, true, "1.0E-8"},
        {"MechanismNanomolarAtItsOptimum", Family::mechanism, {100, 100}, {0, 0}, {900, 900}, 1, 1e-9, 1,
         Measured::one, "1.0E-16", 6, 0, "0.", Expect::optimum, 0, 0.5, true, "1.0E-10"},
        {"MechanismNanomolarAtItsOptimumTolerances1E-8", Family::mechanism, {100, 100}, {0, 0}, {900, 900}, 1, 1e-9,
         1, Measured::one, "1.0E-14", 6, 0, "0.", Expect::optimum, 0, 0.5, true, "1.0E-8"},
        {"MechanismMolarAtItsOptimumScaling1", Family::mechanism, {100, 100}, {0, 0}, {900, 900}, 1, 1, 1e9,
         Measured::one, "1.0E-16", 6, 1, "0.", Expect::optimum, 0, 0.5, true, "1.0E-10"},
        // With weights 1 (a criterion of 1E27) the search leaves the optimum
        // by some 2.5E-4 of the criterion, and says so.
        {"MechanismMolarWeights1AtItsOptimum", Family::mechanism, {100, 100}, {0, 0}, {900, 900}, 1, 1, 1,
         Measured::one, "1.0E-16", 6, 0, "0.", Expect::rules, 0, 0.5, true, "1.0E-10"},
        {"MechanismMolarSlightlyOff", Family::mechanism, {100, 100}, {0, 0}, {900, 900}, 1, 1, 1e9, Measured::one,
         "1.0E-16", 6, 0, "0.", Expect::rules, 0, 0.5, true, "1.0E-10", 2},
        {"MechanismMolarSlightlyOffTolerances1E-8", Family::mechanism, {100, 100}, {0, 0}, {900, 900}, 1, 1, 1e9,
         Measured::one, "1.0E-14", 6, 0, "0.", Expect::rules, 0, 0.5, true, "1.0E-8", 2},
        {"MechanismNanomolarSlightlyOff", Family::mechanism, {100, 100}, {0, 0}, {900, 900}, 1, 1e-9, 1,
         Measured::one, "1.0E-16", 6, 0, "0.", Expect::rules, 0, 0.5, true, "1.0E-10", 2},
        {"MechanismNanomolarSlightlyOffTolerances1E-8", Family::mechanism, {100, 100}, {0, 0}, {900, 900}, 1, 1e-9,
         1, Measured::one, "1.0E-14", 6, 0, "0.", Expect::rules, 0, 0.5, true, "1.0E-8", 2},
        // A Laplace model whose step 1E-5 drowns in the inversion's rounding
        // is still warned about.
        {"LaplaceStep1E-5", Family::laplace, {0.5}, {0.1}, {10}, 1, 1, 1, Measured::zero, "1.0E-8", 6, 0, "1.0E-5",
         Expect::warned},
        {"Laplace", Family::laplace, {0.5}, {0.1}, {10}, 1, 1, 1, Measured::zero, "1.0E-8", 6, 0, "0.",
         Expect::optimum},
        // examples/design, and from 1E-7 (ended at 5E-8, worse than its
        // start, code 0).
        {"ExampleDesign", Family::example, {0.5}, {0.1}, {10}, 1, 1, 1, Measured::zero, "1.0E-8", 6, 0, "0.",
         Expect::optimum},
        {"ExampleDesignFrom1E-7", Family::example, {1e-7}, {0}, {10}, 1, 1, 1, Measured::zero, "1.0E-8", 6, 0, "0."},
        // From 1E-8 it said that its criterion does not change, which
        // changes fourfold up to 2E-8.
        {"ExampleDesignFrom1E-8", Family::example, {1e-8}, {0}, {10}, 1, 1, 1, Measured::zero, "1.0E-8", 6, 0, "0."},
    };
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Designs, DesignSweep, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) {
                             std::string name = i.param.name;
                             for (char& c : name)
                                 if (c == '-') c = 'm';
                             return name;
                         });

} // namespace
} // namespace tarvona::test
