// The parameter gradients of the PDE model against the analytic derivative
// of the heat equation's solution with respect to the diffusion
// coefficient, in the three difference modes.
#include "support.hpp"

#include "mol/integration.hpp"
#include "mol/parameter_gradients.hpp"
#include "velmor/velmor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>
#include <vector>

namespace tarvona::velmor::test {
namespace {

const double PI = 3.14159265358979323846;

const std::string MODEL = heat_model(2, "*     FUNCTION G\n      G = 2*U\n");

// Reads the problem and loads the model in dir, then prepares what the
// driver prepares: the state of a run just before its method starts.
void set_up_run(const TempDir& dir, const Problem& p)
{
    dir.write("velmor.dat", p.text());
    dir.write(p.base + ".fun", MODEL);
    int flag = 0;
    {
        const test_support::InDirectory here(dir.path());
        reset_records();
        NUMERIC_CONSTANTS.EPS = 1e-5 * std::ldexp(1.0, -37);
        read_velmor_dat();
        double zero[16] = {};
        FRAME(zero, zero, zero, zero, zero, zero, zero, zero, zero, zero, zero, zero, 0.0, zero, zero, zero, flag);
    }
    ASSERT_EQ(flag, 0);
    prepare_estimation();
}

// d/dD of exp(-D pi^2 t) sin(pi x).
double derivative(double D, double x, double t) { return -PI * PI * t * std::exp(-D * PI * PI * t) * std::sin(PI * x); }

class ParameterGradient : public ::testing::TestWithParam<int> {};

TEST_P(ParameterGradient, MatchesTheAnalyticDerivative)
{
    Problem p;
    p.nmea = "2";
    p.ipfit = {"6", "11"};
    p.stencil = "5";
    p.approx = "3";
    p.odee1 = "1.0E-10";
    p.odee2 = "1.0E-10";
    p.grad = std::to_string(GetParam());
    p.areas = {{"ROD", "1.", "21", {{"1", "1", "0"}}}};
    p.params = {{"D", "0.001", "0.1", "1."}};
    p.nres = "1";
    p.constraints = {labelled("G", {"0.5", "0.5"}, 20) + "   11"};
    p.ntime = "10";
    p.rows.clear();
    // Weights 2 at x = 0.25: the weight multiplies the derivative.
    for (int k = 1; k <= 10; ++k) p.rows.push_back(number(0.1 * k) + " 0.3 2. 0.4 1.");
    TempDir dir;
    set_up_run(dir, p);
    double X[1] = {0.1};
    std::vector<double> DF(2000, 0.0);
    OBJGRA(1, 20, 2000, X, DF.data());
    EXPECT_EQ(X[0], 0.1);
    for (int k = 1; k <= 10; ++k) {
        const double t = 0.1 * k;
        EXPECT_NEAR(DF[static_cast<std::size_t>(2 * (k - 1))], 2 * derivative(0.1, 0.25, t),
                    1e-3 * std::fabs(derivative(0.1, 0.25, t)))
            << "t = " << t;
        EXPECT_NEAR(DF[static_cast<std::size_t>(2 * k - 1)], derivative(0.1, 0.5, t),
                    1e-3 * std::fabs(derivative(0.1, 0.5, t)))
            << "t = " << t;
    }
    EXPECT_NEAR(RUN_STATE.GJAC(1, 1), 2 * derivative(0.1, 0.5, 0.5), 1e-3 * std::fabs(derivative(0.1, 0.5, 0.5)));
}

INSTANTIATE_TEST_SUITE_P(Velmor, ParameterGradient, ::testing::Values(1, 2, 3),
                         [](const auto& info) { return "mode" + std::to_string(info.param); });

TEST(ParameterGradient, RelativeStepsOfTheModes)
{
    // A relative tolerance of 0 (EPSFUN is then the rounding unit) with
    // EXPRK5: IMPRK5 refuses it when the problem file is read.
    struct Case {
        const char* mode;
        const char* odee1;
        const char* odep3;
        double step;
        const char* odep1 = "4";
    };
    const double eps = 1e-5 * std::ldexp(1.0, -37);
    const Case cases[] = {
        {"1", "1.0E-6", "0", 1e-3},
        {"1", "1.0E-6", "5", 1e-5},
        {"1", "0.", "0", std::sqrt(eps), "1"},
        {"2", "1.0E-6", "0", std::cbrt(1e-6)},
        {"3", "1.0E-6", "0", std::pow(1e-6 / 72, 0.25)},
    };
    for (const auto& c : cases) {
        Problem p;
        p.grad = c.mode;
        p.odep1 = c.odep1;
        p.odee1 = c.odee1;
        p.odep3 = c.odep3;
        p.nmea = "2";
        p.ipfit = {"6", "11"};
        p.nres = "1";
        p.constraints = {labelled("G", {"0.2", "0.5"}, 20) + "   11"};
        p.rows = {"0.1 0.5 1. 0.5 1.", "0.2 0.3 1. 0.3 1.", "0.3 0.2 1. 0.2 1."};
        TempDir dir;
        set_up_run(dir, p);
        EXPECT_DOUBLE_EQ(NUMERIC_CONSTANTS.GRADSTEP, c.step) << c.mode << " " << c.odee1 << " " << c.odep3;
    }
}

} // namespace
} // namespace tarvona::velmor::test
