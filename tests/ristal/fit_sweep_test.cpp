// Fits swept over the sizes of the parameters (1E-9 to 1E12), of the data
// and their weights (1, 1/sigma for 0.1 % and 1 % noise, weight scalings -1,
// -2 and 1), shooting every 2, 3 and 6 rows at state sizes from 1E-15 to
// 1E20 with the non-stiff and the stiff integrator, equality and inequality
// constraints, the three norms and every front end (LESKAR, GOSTEX for more
// than 500 residuals, MORLA1, TEFRIN), each against an optimum computed here
// from the model's closed form or its exact data: every fit ends at that
// optimum, or says that it may not have, or ends with a return code above
// 0. None ends with code 0 clearly off it without a word, and none that
// ends at it warns.
#include "support.hpp"

#include "tests/support/fit_optimum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace tarvona::test {
namespace {

using test_support::Real;
using test_support::ResidualsOf;

// Rows of one measurement set for each of `sets` model outputs.
using ClosedForm = std::function<Real(const std::vector<Real>& p, int set, Real t)>;

enum class Weighting {
    unit,          // weights 1
    sigma,         // 1/(sigma |y|) in the file
    scale_by_y,    // 1/sigma in the file, WSCALE -1 divides by |y|
    scale_by_y2,   // 1/sigma in the file, WSCALE -2 divides by y^2
    scale_by_root, // 1/sigma in the file, WSCALE 1 divides each set by the root of its sum of y^2
};

// One fit of the sweep as a new user writes it.
struct Spec {
    std::string name;
    ClosedForm model;
    std::string fun; // the model file
    std::vector<std::string> names;
    std::vector<double> truth, start, lower, upper;
    std::vector<double> times;
    int sets = 1;
    Weighting weighting = Weighting::unit;
    double noise = 0;  // relative, normal
    double weight = 1; // a factor of every weight in the file
    int seed = 1;
    int norm = 2, isht = 0, node = 0, code = 0, band = 0;
    std::string rtol = "1.0E-10", atol = "1.0E-12";
    std::string acc = "1.0E-8", ressiz = "1.";
    // Constraints: the records and their count, equalities first; the
    // reference holds the parameters marked at the values given.
    int nres = 0, neq = 0;
    std::vector<std::string> constraint_records = {};
    std::vector<bool> held = {};
    std::vector<double> held_at = {};
    bool start_at_first_value = false; // the first parameter starts at the first measured value
};

// A real for a parameter record (20 columns) or, with two digits, for a
// tolerance (10 columns).
std::string real(double v, int digits = 11)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.*E", digits, v);
    return b;
}

// What the sweep knows of a fit besides its problem: the weighted residuals
// of the closed form in the program's order, the optimum, and what the
// accuracy of the program's values resolves.
struct Row {
    std::string name;
    std::string base = "sweep", problem, model; // the base name, ristal.dat and the model file
    int norm = 2, npar = 2, dof = 0;
    ResidualsOf residuals;
    std::function<Real(Real& objective)> optimum; // returns its objective
    double resolved = 0;
    // The difference step lies below the accuracy of the values: the fit may
    // say so at its optimum too.
    bool step_below_accuracy = false;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

Row make_row(const Spec& s)
{
    Row row;
    row.name = s.name;
    row.model = s.fun;
    row.norm = s.norm;
    row.npar = static_cast<int>(s.names.size());
    const std::size_t nt = s.times.size();
    const int sets = s.sets;
    const auto e =
        test_support::normal_deviates(nt * static_cast<std::size_t>(sets), static_cast<unsigned long long>(s.seed));
    std::vector<Real> truth(s.truth.begin(), s.truth.end());
    std::vector<std::vector<double>> y(static_cast<std::size_t>(sets), std::vector<double>(nt)), wfile = y, w = y;
    for (std::size_t i = 0; i < nt; ++i)
        for (int k = 0; k < sets; ++k) {
            const double v = static_cast<double>(s.model(truth, k, s.times[i]));
            const double m = v * (1 + s.noise * e[i * static_cast<std::size_t>(sets) + static_cast<std::size_t>(k)]);
            y[static_cast<std::size_t>(k)][i] = m;
            const double sigma = s.noise > 0 ? s.noise : 0.01;
            double file = s.weight, eff = s.weight;
            switch (s.weighting) {
            case Weighting::unit:
                break;
            case Weighting::sigma:
                file = eff = s.weight / (sigma * std::fabs(m));
                break;
            case Weighting::scale_by_y:
                file = s.weight / sigma, eff = file / std::fabs(m);
                break;
            case Weighting::scale_by_y2:
                file = s.weight / sigma, eff = file / (m * m);
                break;
            case Weighting::scale_by_root:
                file = eff = s.weight / sigma;
                break;
            }
            wfile[static_cast<std::size_t>(k)][i] = file;
            w[static_cast<std::size_t>(k)][i] = eff;
        }
    if (s.weighting == Weighting::scale_by_root)
        for (int k = 0; k < sets; ++k) {
            double ss = 0;
            for (double v : y[static_cast<std::size_t>(k)]) ss += v * v;
            for (double& v : w[static_cast<std::size_t>(k)]) v /= std::sqrt(ss);
        }

    Problem p;
    p.base = "sweep";
    p.ident = "SWEEP";
    p.npar = std::to_string(row.npar);
    p.nres = std::to_string(s.nres);
    p.neq = std::to_string(s.neq);
    p.constraints = s.constraint_records;
    p.node = std::to_string(s.node);
    p.ntime = std::to_string(nt);
    p.nmeas = std::to_string(sets);
    p.nplot = s.isht > 0 ? "50" : "0";
    p.method = "1";
    p.isht = std::to_string(s.isht);
    p.norm = std::to_string(s.norm);
    p.opt1 = "200";
    p.tol1 = s.acc;
    p.tol2 = s.ressiz;
    p.ode_code = std::to_string(s.code);
    if (s.code == 4) p.ode_ints = {"0", "0", "0", "0", "0"};
    p.band = std::to_string(s.band);
    p.ode_tol[0] = s.rtol;
    p.ode_tol[1] = s.atol;
    p.wscale = s.weighting == Weighting::scale_by_y      ? "-1"
               : s.weighting == Weighting::scale_by_y2   ? "-2"
               : s.weighting == Weighting::scale_by_root ? "1"
                                                         : "0";
    p.params.clear();
    for (std::size_t j = 0; j < s.names.size(); ++j)
        p.params.push_back({s.names[j], real(s.lower[j]), real(s.start[j]), real(s.upper[j])});
    p.rows.clear();
    for (std::size_t i = 0; i < nt; ++i) {
        std::string r = number(s.times[i]);
        for (int k = 0; k < sets; ++k)
            r += " " + number(y[static_cast<std::size_t>(k)][i]) + " " + number(wfile[static_cast<std::size_t>(k)][i]);
        p.rows.push_back(r);
    }
    if (s.node > 0) p.tail = {labelled("NBT", {"0"}, 5)};
    if (s.start_at_first_value) p.params[0].start = real(y[0][0]);
    row.problem = p.text();

    // An explicit model is evaluated a relative 1E-11 before every time but
    // the last; the residuals run set fastest.
    const bool explicit_model = s.node == 0;
    const ClosedForm model = s.model;
    row.residuals = [=](const std::vector<Real>& q, std::vector<Real>& r) {
        r.clear();
        for (std::size_t i = 0; i < nt; ++i) {
            const Real t = explicit_model && i + 1 < nt ? (1 - 1e-11L) * s.times[i] : s.times[i];
            for (int k = 0; k < sets; ++k)
                r.push_back((model(q, k, t) - y[static_cast<std::size_t>(k)][i]) * w[static_cast<std::size_t>(k)][i]);
        }
    };
    int held = 0;
    for (bool h : s.held) held += h ? 1 : 0;
    row.dof = static_cast<int>(nt) * sets - (row.npar - held);
    const ResidualsOf residuals = row.residuals;
    const std::vector<bool> hold = s.held;
    std::vector<Real> from = truth;
    for (std::size_t j = 0; j < s.held.size(); ++j)
        if (s.held[j]) from[j] = s.held_at[j];
    if (s.norm == 2) {
        row.optimum = [=](Real& objective) {
            test_support::least_squares(residuals, from, objective, hold);
            return objective;
        };
    } else {
        // The straight lines of the L1 and maximum norms, by brute force.
        std::vector<Real> t(s.times.begin(), s.times.end()), yy(y[0].begin(), y[0].end()), ww(w[0].begin(), w[0].end());
        for (std::size_t i = 0; i + 1 < nt; ++i) t[i] *= 1 - 1e-11L;
        const std::vector<Real> one(nt, 1.0L);
        const int norm = s.norm;
        row.optimum = [=](Real& objective) {
            test_support::best_pair(norm, one, t, yy, ww, objective);
            return objective;
        };
    }
    // What the values' accuracy resolves: each weighted value off by its
    // integration tolerances, or by rounding.
    const double rel = s.node > 0 ? std::stod(s.rtol) : 2.2e-16, abs = s.node > 0 ? std::stod(s.atol) : 0;
    std::vector<Real> v;
    for (std::size_t i = 0; i < nt; ++i)
        for (int k = 0; k < sets; ++k)
            v.push_back(w[static_cast<std::size_t>(k)][i] * (rel * std::fabs(y[static_cast<std::size_t>(k)][i]) + abs));
    row.resolved = static_cast<double>(test_support::norm_objective(s.norm, v));
    return row;
}

// ---- the models

const char* EXPONENTIAL = "*     VARIABLE\n      A, K, T\n*     FUNCTION Y\n      Y = A*EXP(-K*T)\n*     END\n";
const char* DECAY = "*     VARIABLE\n      A, K, Y, T\n*     FUNCTION DY\n      DY = -K*Y\n*     FUNCTION Y0\n"
                    "      Y0 = A\n*     FUNCTION F\n      F = Y\n";
const char* LINE = "*     VARIABLE\n      A, B, T\n*     FUNCTION Y\n      Y = A + B*T\n*     END\n";
// A slow decay observed directly and through a state that follows it a
// thousand times faster: stiff.
const char* STIFF = "*     VARIABLE\n      A, K, Y1, Y2, T\n*     FUNCTION D1\n      D1 = -K*Y1\n*     FUNCTION D2\n"
                    "      D2 = -1000*(Y2 - Y1)\n*     FUNCTION I1\n      I1 = A\n*     FUNCTION I2\n      I2 = A\n"
                    "*     FUNCTION F1\n      F1 = Y1\n*     FUNCTION F2\n      F2 = Y2\n*     END\n";

Real exponential(const std::vector<Real>& p, int, Real t) { return p[0] * std::exp(-p[1] * t); }
Real line(const std::vector<Real>& p, int, Real t) { return p[0] + p[1] * t; }
Real stiff(const std::vector<Real>& p, int set, Real t)
{
    const Real c = p[0] * 1000 / (1000 - p[1]);
    return set == 0 ? p[0] * std::exp(-p[1] * t) : c * std::exp(-p[1] * t) + (p[0] - c) * std::exp(-1000 * t);
}

std::vector<double> times(int n, double step)
{
    std::vector<double> t;
    for (int i = 0; i < n; ++i) t.push_back(step * i);
    return t;
}

// Y = A*EXP(-K*T), A = 2E12, K = 0.3, 50 times over 0..8, precise data
// weighted by 1/sigma (ACC 1E-6 as in examples/expdec).
Spec precise(const std::string& name, double noise, Weighting weighting, double start, const std::string& acc)
{
    Spec s{.name = name,
           .model = exponential,
           .fun = EXPONENTIAL,
           .names = {"A", "K"},
           .truth = {2e12, 0.3},
           .start = {start, 0.25},
           .lower = {1e10, 0.01},
           .upper = {1e14, 5},
           .times = times(50, 8.0 / 49)};
    s.weighting = weighting;
    s.noise = noise;
    s.weight = weighting == Weighting::sigma ? 1 : 1e-3 / noise;
    s.acc = acc;
    return s;
}

// DY = -K*Y, Y0 = A from A = 2*size, K = 0.5 at 13 times 0..6.
Spec decay(const std::string& name, double size, int isht, int code)
{
    Spec s{.name = name,
           .model = exponential,
           .fun = std::string(DECAY) + "*     END\n",
           .names = {"A", "K"},
           .truth = {2 * size, 0.5},
           .start = {0.25 * size, 1},
           .lower = {1e-2 * size, 0.01},
           .upper = {1e2 * size, 10},
           .times = times(13, 0.5)};
    s.node = 1;
    s.code = code;
    s.band = code == 4 ? 1 : 0;
    s.isht = isht;
    s.weighting = Weighting::sigma;
    s.noise = 1e-3;
    // The absolute tolerance a relative 1E-12 of the states, but not below
    // the rounding unit, which the reader refuses.
    s.atol = real(std::max(1e-12 * size, 1e-16), 1);
    return s;
}

// The decay of 2E7 with K = 0.5 in exact data weighted by 1E-7, from
// (5E6, 1) with ACC 1E-8: A never moves.
Spec decay_of_2e7(const std::string& name, int isht)
{
    Spec s = decay(name, 1e7, isht, 1);
    s.start = {5e6, 1};
    s.lower = {2e5, 0.01};
    s.upper = {2e8, 10};
    s.weighting = Weighting::unit;
    s.noise = 0;
    s.weight = 1e-7;
    s.rtol = "1.0E-8";
    s.atol = "1.0E-10";
    return s;
}

Spec straight(const std::string& name, double size, Weighting weighting, double noise, int norm)
{
    Spec s{.name = name,
           .model = line,
           .fun = LINE,
           .names = {"A", "B"},
           .truth = {3 * size, 0.7 * size},
           .start = {size, 1.5 * size},
           .lower = {-100 * size, -100 * size},
           .upper = {100 * size, 100 * size},
           .times = times(20, 1)};
    s.weighting = weighting;
    s.noise = noise;
    s.norm = norm;
    if (norm == 1) s.ressiz = "-1.";
    return s;
}

Spec stiff_decay(const std::string& name, double size, int isht)
{
    Spec s{.name = name,
           .model = stiff,
           .fun = STIFF,
           .names = {"A", "K"},
           .truth = {2 * size, 0.5},
           .start = {size, 1},
           .lower = {1e-2 * size, 0.01},
           .upper = {1e2 * size, 10},
           .times = times(21, 0.25)};
    s.sets = 2;
    s.node = 2;
    s.code = 4;
    s.band = 2;
    s.isht = isht;
    s.weighting = Weighting::sigma;
    s.noise = 1e-3;
    s.rtol = "1.0E-9";
    s.atol = real(std::max(1e-12 * size, 1e-16), 1);
    return s;
}

// FitzHugh-Nagumo as examples/shooting has it: V' = C(V - V^3/3 + R),
// R' = -(V - A + B R)/C, V(0) = -1, R(0) = 1, integrated here by the
// classical Runge-Kutta method in long double with steps of 1E-3, far below
// the spikes' time scale; (V, R) at the times t, which begin at 0.
void fitzhugh_nagumo(const std::vector<Real>& p, const std::vector<double>& t, std::vector<Real>& out)
{
    const Real a = p[0], b = p[1], c = p[2];
    auto f = [&](Real v, Real r, Real& dv, Real& dr) {
        dv = c * (v - v * v * v / 3 + r);
        dr = -(v - a + b * r) / c;
    };
    Real v = -1, r = 1, now = 0;
    out.clear();
    for (double next : t) {
        const int steps = static_cast<int>(std::lround((next - now) / 1e-3L));
        const Real h = steps > 0 ? (next - now) / steps : 0;
        for (int k = 0; k < steps; ++k) {
            Real v1, r1, v2, r2, v3, r3, v4, r4;
            f(v, r, v1, r1);
            f(v + h / 2 * v1, r + h / 2 * r1, v2, r2);
            f(v + h / 2 * v2, r + h / 2 * r2, v3, r3);
            f(v + h * v3, r + h * r3, v4, r4);
            v += h / 6 * (v1 + 2 * v2 + 2 * v3 + v4);
            r += h / 6 * (r1 + 2 * r2 + 2 * r3 + r4);
        }
        now = next;
        out.push_back(v);
        out.push_back(r);
    }
}

// examples/shooting (cut every 3 rows) with its states in units of `unit`
// (1E-6: values of 1E-6, the absolute tolerance 1E-15) and every weight
// `weight`.
Row fitzhugh_nagumo_row(const std::string& name, double unit, double weight, const std::string& atol)
{
    Row row;
    row.name = name;
    row.base = "shooting";
    row.npar = 3;
    test_support::FileLines lines(source_file("examples/shooting/ristal.dat"));
    std::vector<double> t;
    std::vector<Real> y;
    const int first = lines.find("WSCALE") + 1, last = lines.find("CPRINT") - 1;
    for (int i = first; i <= last; ++i) {
        auto& l = lines.lines[static_cast<std::size_t>(i - 1)];
        const auto v = numbers(l);
        t.push_back(v[0]);
        y.push_back(v[1] * unit);
        y.push_back(v[3] * unit);
        l = number(v[0]) + " " + number(v[1] * unit) + " " + number(weight) + " " + number(v[3] * unit) + " " +
            number(weight);
    }
    lines.set("ODETL2", labelled("ODETL2", {atol}, 10));
    row.problem = lines.text();
    std::string fun = source_file("examples/shooting/shooting.fun");
    if (unit != 1) {
        const std::string u = real(unit, 1), u2 = real(unit * unit, 1);
        auto swap = [&](const std::string& from, const std::string& to) {
            fun.replace(fun.find(from), from.size(), to);
        };
        swap("DV = C*(V - V*V*V/3 + R)", "DV = C*(V - V*V*V/(3*" + u2 + ") + R)");
        swap("DR = -(V - A + B*R)/C", "DR = -(V - A*" + u + " + B*R)/C");
        swap("V0 = -1", "V0 = -" + u);
        swap("R0 = 1", "R0 = " + u);
    }
    row.model = fun;
    row.residuals = [=](const std::vector<Real>& q, std::vector<Real>& r) {
        fitzhugh_nagumo(q, t, r);
        for (std::size_t i = 0; i < r.size(); ++i) r[i] = (r[i] * unit - y[i]) * weight;
    };
    const ResidualsOf residuals = row.residuals;
    row.optimum = [=](Real& objective) {
        test_support::least_squares(residuals, {0.2L, 0.2L, 3.0L}, objective);
        return objective;
    };
    row.dof = static_cast<int>(y.size()) - 3;
    std::vector<Real> noise;
    for (Real v : y) noise.push_back(weight * (1e-9L * std::fabs(v) + std::stold(atol)));
    row.resolved = static_cast<double>(test_support::norm_objective(2, noise));
    return row;
}

// examples/laplace, A/(s + K) inverted by Gaver-Stehfest, fitted from
// (1, 1) with the difference step 1E-8 (ODEP2 8), below the inversion's
// rounding of some 5E-8.
Row laplace_row()
{
    Row row;
    row.name = "LaplaceWithAStepBelowItsRounding";
    row.base = "laplace";
    test_support::FileLines lines(source_file("examples/laplace/ristal.dat"));
    lines.set("METHOD", labelled("METHOD", {"1", "0", "2", "1", "0", "0"}, 5));
    lines.set("OPTP1", labelled("OPTP1", {"50", "0"}, 5));
    lines.set("TOL2", labelled("TOL2", {"1."}, 10));
    lines.set("ODEP2", labelled("ODEP2", {"8"}, 5));
    lines.set("A", labelled("A", {"0.", "1.", "10."}, 20));
    lines.set("K", labelled("K", {"0.", "1.", "5."}, 20));
    std::vector<double> t, y;
    for (int i = lines.find("WSCALE") + 1; i < lines.find("CPRINT"); ++i) {
        const auto v = numbers(lines.lines[static_cast<std::size_t>(i - 1)]);
        t.push_back(v[0]);
        y.push_back(v[1]);
    }
    row.problem = lines.text();
    row.model = source_file("examples/laplace/laplace.fun");
    row.residuals = [=](const std::vector<Real>& q, std::vector<Real>& r) {
        r.clear();
        for (std::size_t i = 0; i < t.size(); ++i) {
            const Real ti = i + 1 < t.size() ? (1 - 1e-11L) * t[i] : t[i];
            r.push_back(q[0] * std::exp(-q[1] * ti) - y[i]);
        }
    };
    const ResidualsOf residuals = row.residuals;
    row.optimum = [=](Real& objective) {
        test_support::least_squares(residuals, {2.0L, 0.5L}, objective);
        return objective;
    };
    row.dof = static_cast<int>(t.size()) - 2;
    row.step_below_accuracy = true;
    std::vector<Real> noise;
    for (double v : y) noise.push_back(5e-8L * std::fabs(v));
    row.resolved = static_cast<double>(test_support::norm_objective(2, noise));
    return row;
}

std::vector<Row> rows()
{
    std::vector<Row> r;
    auto add = [&](const Spec& s) { r.push_back(make_row(s)); };

    // Precise data weighted by 1/sigma: from A = 2.006E12 (0.3 % off), from
    // the first measured value, with ACC 1E-7, with weights 1000 and WSCALE
    // -1, as an ODE under EXPRK5, with 1 % noise.
    add(precise("PreciseFromAmplitudeOff", 1e-3, Weighting::sigma, 2.006e12, "1.0E-6"));
    {
        Spec s = precise("PreciseFromTheFirstValue", 1e-3, Weighting::sigma, 0, "1.0E-6");
        s.start_at_first_value = true;
        add(s);
    }
    add(precise("PreciseWithAcc1E7", 1e-3, Weighting::sigma, 2.002e12, "1.0E-7"));
    add(precise("PreciseWithWeights1000AndWscaleMinus1", 1e-3, Weighting::scale_by_y, 2.006e12, "1.0E-6"));
    {
        Spec s = precise("PreciseAsAnOdeUnderExprk5", 1e-3, Weighting::sigma, 2.006e12, "1.0E-6");
        s.fun = std::string(DECAY) + "*     END\n";
        s.node = 1;
        s.code = 1;
        add(s);
    }
    add(precise("OnePercentNoise", 1e-2, Weighting::sigma, 2.005e12, "1.0E-6"));

    // Straight lines in units from 1E-9 to 1E12: exact data with weights 1,
    // noisy data by 1/sigma and the weight scalings.
    add(straight("LineOf1E9ExactWeights1", 1e-9, Weighting::unit, 0, 2));
    add(straight("LineOf1ExactWeights1", 1, Weighting::unit, 0, 2));
    add(straight("LineOf1E7ExactWeights1", 1e7, Weighting::unit, 0, 2));
    add(straight("LineOf1E12OnePercentBySigma", 1e12, Weighting::sigma, 1e-2, 2));
    add(straight("LineOf1E7WscaleMinus2", 1e7, Weighting::scale_by_y2, 1e-2, 2));
    add(straight("LineOf1E9Wscale1", 1e-9, Weighting::scale_by_root, 1e-2, 2));

    // More than 500 residuals: GOSTEX.
    {
        Spec s{.name = "GostexOf1E7BySigma",
               .model = exponential,
               .fun = EXPONENTIAL,
               .names = {"A", "K"},
               .truth = {2e7, 0.5},
               .start = {1e7, 1},
               .lower = {1e4, 0.01},
               .upper = {1e10, 10},
               .times = times(600, 0.01)};
        s.weighting = Weighting::sigma;
        s.noise = 1e-3;
        add(s);
        s.name = "GostexOf1ExactWeights1";
        s.truth = {2, 0.5};
        s.start = {1, 1};
        s.lower = {1e-3, 0.01};
        s.upper = {1e3, 10};
        s.weighting = Weighting::unit;
        s.noise = 0;
        add(s);
    }

    // The L1 and maximum norms (MORLA1, TEFRIN).
    for (const double size : {1e-9, 1.0, 1e12})
        for (const int norm : {1, 3}) {
            const std::string n = norm == 1 ? "L1" : "MaximumNorm";
            const std::string sz = size == 1 ? "1" : size < 1 ? "1E9" : "1E12";
            add(straight(n + "LineOf" + sz, size, Weighting::sigma, 1e-2, norm));
        }

    // Constraints: the decay of 2E7 with the equality G = Y/2.0E7 - EXP(-1.0)
    // at t = 2, which the truth meets; with the inequality K <= 0.45, active
    // at the optimum (K held there, A its best), and K >= 0.3, which is not.
    {
        Spec s = decay_of_2e7("EqualityAtTime2", 0);
        s.fun = std::string(DECAY) + "*     FUNCTION G\n      G = Y/2.0E7 - EXP(-1.0)\n*     END\n";
        s.nres = s.neq = 1;
        s.constraint_records = {labelled("", {"2.", "0."}, 20)};
        add(s);
        s = decay_of_2e7("InequalityActiveAtTheOptimum", 0);
        s.start = {1e7, 0.3};
        s.fun = std::string(DECAY) + "*     FUNCTION G\n      G = 0.45 - K\n*     END\n";
        s.nres = 1;
        s.constraint_records = {labelled("", {"2.", "0."}, 20)};
        s.held = {false, true};
        s.held_at = {0, 0.45};
        add(s);
        s = decay_of_2e7("EqualityFromTheTruth", 0);
        s.fun = std::string(DECAY) + "*     FUNCTION G\n      G = Y/2.0E7 - EXP(-1.0)\n*     END\n";
        s.nres = s.neq = 1;
        s.constraint_records = {labelled("", {"2.", "0."}, 20)};
        s.start = s.truth;
        add(s);
        s = decay_of_2e7("InequalityInactive", 0);
        s.fun = std::string(DECAY) + "*     FUNCTION G\n      G = K - 0.3\n*     END\n";
        s.nres = 1;
        s.constraint_records = {labelled("", {"2.", "0."}, 20)};
        add(s);
    }

    // Shooting: the decay of 2E7 cut every 3 and 6 rows; the decay at state
    // sizes 1E-15 to 1E20 with EXPRK5 (code 1) and IMPRK5 (code 4); the stiff
    // pair under IMPRK5.
    add(decay_of_2e7("DecayOf2E7Isht0", 0));
    add(decay_of_2e7("DecayOf2E7Isht3", 3));
    add(decay_of_2e7("DecayOf2E7Isht6", 6));
    {
        Spec s = decay_of_2e7("DecayOf2E7Isht3FromItsTruth", 3);
        s.start = s.truth;
        add(s);
    }
    add(decay("DecayOf1E15Isht0Code1", 1e-15, 0, 1));
    add(decay("DecayOf1E15Isht3Code4", 1e-15, 3, 4));
    add(decay("DecayOf1Isht6Code1", 1, 6, 1));
    add(decay("DecayOf1Isht2Code4", 1, 2, 4));
    add(decay("DecayOf1E20Isht2Code1", 1e20, 2, 1));
    add(decay("DecayOf1E20Isht3Code4", 1e20, 3, 4));
    add(stiff_decay("StiffOf1E15Isht2", 1e-15, 2));
    add(stiff_decay("StiffOf1Isht2", 1, 2));
    add(stiff_decay("StiffOf1E20Isht0", 1e20, 0));
    add(stiff_decay("StiffOf1E20Isht2", 1e20, 2));
    r.push_back(fitzhugh_nagumo_row("ShootingExample", 1, 1, "1.0E-11"));
    r.push_back(fitzhugh_nagumo_row("ShootingExampleInUnitsOf1E6", 1e-6, 1, "1.0E-15"));
    r.push_back(fitzhugh_nagumo_row("ShootingExampleWithWeights1E6", 1, 1e-6, "1.0E-11"));

    // Gradients too inaccurate to judge the end.
    r.push_back(laplace_row());
    return r;
}

// The sum of squares at the last gradients of the fit: the last line of the
// console's residual lines.
double last_sum_of_squares(const std::string& console)
{
    static const std::regex line(R"( +\d+ {4}(-?0\.\d{8}E[-+]\d\d))");
    double v = -1;
    for (const auto& l : lines_of(console))
        if (std::smatch m; std::regex_match(l, m, line)) v = std::stod(m[1].str());
    return v;
}

class FitSweep : public ::testing::TestWithParam<Row> {};

TEST_P(FitSweep, EndsAtItsOptimumOrSaysSoAndNeverWarnsThere)
{
    const Row& row = GetParam();
    TempDir dir;
    dir.write("ristal.dat", row.problem);
    dir.write(row.base + ".fun", row.model);
    const RunResult r = run_program(dir);
    ASSERT_EQ(r.status, 0) << r.console;
    const int code = return_code(dir, row.base);
    const bool falls =
        r.console.find(" *** WARNING: The fit ended where its objective still falls") != std::string::npos;
    const bool cannot_tell =
        r.console.find(" *** WARNING: The fit's gradients are too inaccurate to tell") != std::string::npos;
    double end = 0;
    if (row.norm == 2)
        end = last_sum_of_squares(r.console);
    else {
        const auto p = fitted(dir, row.base, row.npar);
        ASSERT_EQ(static_cast<int>(p.size()), row.npar) << r.console;
        std::vector<Real> q(p.begin(), p.end()), res;
        row.residuals(q, res);
        end = static_cast<double>(test_support::norm_objective(row.norm, res));
    }
    Real optimum = 0;
    row.optimum(optimum);
    const auto s = test_support::standing(row.norm, end, static_cast<double>(optimum), row.dof, row.resolved);
    if (code == 0 && !falls && !cannot_tell) {
        EXPECT_FALSE(s.off) << "ended off its optimum without a word: " << s.describe << "\n" << r.console;
    }
    if (falls) {
        EXPECT_FALSE(s.at) << "warned at its optimum: " << s.describe << "\n" << r.console;
    }
    // That the gradients cannot tell is true at the optimum as well, where
    // the step lies below the values' accuracy; elsewhere not.
    if (cannot_tell && !row.step_below_accuracy) {
        EXPECT_FALSE(s.at) << "said it cannot tell at its optimum: " << s.describe << "\n" << r.console;
    }
    if (row.step_below_accuracy) {
        EXPECT_TRUE(cannot_tell || falls || code != 0) << "said nothing of its gradients\n" << r.console;
    }
    EXPECT_EQ(r.console.find("WARNING: Value runs on"), std::string::npos) << r.console;
}

INSTANTIATE_TEST_SUITE_P(Fits, FitSweep, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

} // namespace
} // namespace tarvona::test
