// The difference Jacobian of IMPRK5 does not depend on the units of the
// state: a problem written for states of size s (y = s u, the absolute
// tolerances s times those of u) integrates from 1E-15 to 1E20 as it does at
// order 1, with the full and the banded difference Jacobian. Each run is
// checked against an answer computed without the integrator: the published
// reference values of Robertson's kinetics with its conserved mass, a
// closed-form solution of a stiff nonlinear equation, and the Brusselator
// by a fine classical Runge-Kutta integration here; and its steps against
// those of the same problem at order 1. The increments were sqrt(UROUND
// max(1E-5, |y|)) whatever the units: below the rounding of a state of
// 1E15, thousands of times a state of 1E-15.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/integrators/radau_harness.hpp"
#include "tests/integrators/stiff_problems.hpp"

using namespace radau_test;

namespace {

double S = 1; // the size of the states of the problem being integrated

// Robertson's kinetics in states of size S: y = S u with u the usual form.
void robertson(int, double, const double* y, double* f)
{
    f[0] = -0.04 * y[0] + 1e4 * y[1] * y[2] / S;
    f[2] = 3e7 * y[1] * y[1] / S;
    f[1] = -f[0] - f[2];
}

// The Brusselator u' = A + u^2 v - (B + 1) u, v' = B u - u^2 v with A = 1,
// B = 3, in states of size S.
void brusselator(int, double, const double* y, double* f)
{
    const double q = y[0] * y[0] * y[1] / (S * S);
    f[0] = S + q - 4 * y[0];
    f[1] = 3 * y[0] - q;
}

// y' = S phi' - L (y - S phi) y / (S phi) with phi = 2 + sin(t + k) for
// component k = 0, 1, L = 1E4: stiff and nonlinear in y, solved by
// y = S phi(t) from y(0) = S phi(0). The components are not coupled.
constexpr double STIFFNESS = 1e4;
void pulled(int n, double t, const double* y, double* f)
{
    for (int k = 0; k < n; ++k) {
        const double phi = S * (2 + std::sin(t + k));
        f[k] = S * std::cos(t + k) - STIFFNESS * (y[k] - phi) * y[k] / phi;
    }
}

// The unscaled Brusselator at t = 20 from (1.5, 3) by the classical
// fourth-order Runge-Kutta method with 400000 steps (an error near 1E-13).
std::vector<double> brusselator_by_rk4()
{
    const double saved = S;
    S = 1;
    std::vector<double> y = {1.5, 3}, k1(2), k2(2), k3(2), k4(2), z(2);
    const int steps = 400000;
    const double h = 20.0 / steps;
    for (int i = 0; i < steps; ++i) {
        const double t = i * h;
        brusselator(2, t, y.data(), k1.data());
        for (int j = 0; j < 2; ++j) z[j] = y[j] + 0.5 * h * k1[j];
        brusselator(2, t + 0.5 * h, z.data(), k2.data());
        for (int j = 0; j < 2; ++j) z[j] = y[j] + 0.5 * h * k2[j];
        brusselator(2, t + 0.5 * h, z.data(), k3.data());
        for (int j = 0; j < 2; ++j) z[j] = y[j] + h * k3[j];
        brusselator(2, t + h, z.data(), k4.data());
        for (int j = 0; j < 2; ++j) y[j] += h / 6 * (k1[j] + 2 * k2[j] + 2 * k3[j] + k4[j]);
    }
    S = saved;
    return y;
}

enum class Kind { robertson, brusselator, pulled };

// States of size m 10^e.
struct ScaleCase {
    Kind kind;
    double m;
    int e;
    bool banded;
    double uround; // 0: the default
    double size() const { return m * std::pow(10.0, e); }
};

void PrintTo(const ScaleCase& c, std::ostream* os)
{
    const char* names[] = {"Robertson", "Brusselator", "closed form"};
    *os << names[static_cast<int>(c.kind)] << " at size " << c.m << "E" << c.e << (c.banded ? ", banded" : ", full")
        << (c.uround > 0 ? ", UROUND 1E-11" : "");
}

// Tolerances above 10 UROUND.
double brusselator_tolerance(const ScaleCase& c) { return c.uround > 0 ? 1e-9 : 1e-10; }

struct ScaledRun {
    Result r;
    double error = 0; // largest relative error against the independent answer
};

// One integration of the case's problem at states of size s, with at most
// 20000 steps (the old increments made some of these runs take millions).
ScaledRun integrate_at(const ScaleCase& c, double s)
{
    S = s;
    Options o;
    o.h = 1e-6;
    o.work[1] = c.uround;
    o.iwork[2] = 20000;
    ScaledRun run;
    switch (c.kind) {
    case Kind::robertson: {
        const stiff::Problem& p = stiff::problems()[0];
        const double tol = 1e-8;
        o.rtolv.assign(3, tol);
        for (double a : p.atol_scale) o.atolv.push_back(a * tol * s);
        if (c.banded) o.jaclow = o.jacupp = 1;
        run.r = integrate(3, robertson, 0.0, {s, 0, 0}, p.t1, o);
        std::vector<double> u(3);
        for (int i = 0; i < 3; ++i) u[static_cast<std::size_t>(i)] = run.r.y[static_cast<std::size_t>(i)] / s;
        run.error = stiff::relative_error(u, p.ref);
        // The kinetics conserve the mass S.
        run.error = std::max(run.error, std::fabs(u[0] + u[1] + u[2] - 1));
        break;
    }
    case Kind::brusselator: {
        static const std::vector<double> reference = brusselator_by_rk4();
        o.rtol = brusselator_tolerance(c);
        o.atol = o.rtol * s;
        if (c.banded) o.jaclow = o.jacupp = 1;
        run.r = integrate(2, brusselator, 0.0, {1.5 * s, 3 * s}, 20.0, o);
        run.error = stiff::relative_error({run.r.y[0] / s, run.r.y[1] / s}, reference);
        break;
    }
    case Kind::pulled: {
        o.rtol = 1e-8;
        o.atol = 1e-8 * s;
        if (c.banded) o.jaclow = o.jacupp = 0;
        run.r = integrate(2, pulled, 0.0, {2 * s, (2 + std::sin(1.0)) * s}, 10.0, o);
        run.error = stiff::relative_error({run.r.y[0] / s, run.r.y[1] / s}, {2 + std::sin(10.0), 2 + std::sin(11.0)});
        break;
    }
    }
    S = 1;
    return run;
}

class Imprk5AtAnyScale : public ::testing::TestWithParam<ScaleCase> {};

// States of size m 10^e integrate as those of size m: the increments of the
// difference Jacobian keep to the decade of the state.
TEST_P(Imprk5AtAnyScale, IntegratesAsAtOrder1)
{
    const ScaleCase& c = GetParam();
    const ScaledRun unit = integrate_at(c, c.m);
    ASSERT_EQ(unit.r.idid, 1) << unit.r.console;
    const ScaledRun scaled = integrate_at(c, c.size());
    ASSERT_EQ(scaled.r.idid, 1) << scaled.r.console << "steps " << scaled.r.stats.NSTEPS;
    // The global error stays within a few hundred times the tolerance; the
    // scaled run takes the steps of the unit one, up to rounding.
    const double tol = c.kind == Kind::brusselator ? brusselator_tolerance(c) : 1e-8;
    EXPECT_TRUE(unit.error < 300 * tol) << unit.error;
    EXPECT_TRUE(scaled.error < 300 * tol) << scaled.error;
    const int steps = unit.r.stats.NSTEPS;
    EXPECT_LE(std::abs(scaled.r.stats.NSTEPS - steps), std::max(3, steps / 50))
        << scaled.r.stats.NSTEPS << " steps against " << steps;
    EXPECT_LE(std::abs(scaled.r.stats.NJAC - unit.r.stats.NJAC), std::max(3, unit.r.stats.NJAC / 50))
        << scaled.r.stats.NJAC << " Jacobians against " << unit.r.stats.NJAC;
}

std::vector<ScaleCase> scale_cases()
{
    std::vector<ScaleCase> cases;
    const std::pair<double, int> sizes[] = {{1, -15}, {3, -15}, {1, -14}, {1, -12}, {1, 12}, {3, 14}, {1, 15}, {1, 20}};
    for (Kind k : {Kind::robertson, Kind::brusselator, Kind::pulled})
        for (const auto& [m, e] : sizes)
            for (bool banded : {false, true}) cases.push_back({k, m, e, banded, 0.0});
    // The rounding unit that RISTAL passes when the tolerances allow it.
    for (int e : {-15, -14, 15}) cases.push_back({Kind::brusselator, 1, e, false, 1e-11});
    return cases;
}

std::string case_name(const ::testing::TestParamInfo<ScaleCase>& info)
{
    const ScaleCase& c = info.param;
    const char* names[] = {"Robertson", "Brusselator", "ClosedForm"};
    const std::string name = std::string(names[static_cast<int>(c.kind)]) + "_" + std::to_string(std::lround(c.m)) +
                             (c.e < 0 ? "em" : "e") + std::to_string(std::abs(c.e)) + (c.banded ? "_banded" : "_full");
    return c.uround > 0 ? name + "_uround1em11" : name;
}

INSTANTIATE_TEST_SUITE_P(Sizes, Imprk5AtAnyScale, ::testing::ValuesIn(scale_cases()), case_name);

} // namespace
