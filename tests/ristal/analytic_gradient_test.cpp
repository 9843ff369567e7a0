// Gradient mode -1 of models with differential or algebraic equations: the
// sensitivities of the integrator with internal differentiation (ODE-solver
// code 11) and the implicit-function derivatives through the steady state,
// each against the closed form and against central differences of the model
// values. A model of C++ functions stands in for the model language.
#include "support.hpp"

#include "ristal/estimation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

namespace tarvona::test {
namespace {

// Reads the problem of p into the records of this process and prepares what
// the driver sets before it evaluates.
class AnalyticGradients : public ::testing::Test {
protected:
    void SetUp() override { fake_model().reset(); }
    // Every test here may put a model of its own in place of the language.
    const test_support::Kept<ModelLanguage> language_{model_language()};

    // The residual Jacobian by gradient mode `mode` at X.
    static void jacobian(int mode, double* X, int nobs)
    {
        SOLVER_OPTIONS.grad_mode = mode;
        ESTIMATION.FDSTEP = difference_step();
        std::vector<double> F(nobs);
        MODFUN(PROBLEM_SIZES.NTOT, nobs, X, F.data());
        OBJGRA(PROBLEM_SIZES.NTOT, nobs, LDFR, X, ESTIMATION.DFR);
    }
};

// y' = -p2 y, y(0) = p1, observed directly, with a second state
// z' = p2 y - p3 z, z(0) = 0 observed too: the closed forms are
// y = p1 e^(-p2 t) and z = p1 p2 (e^(-p2 t) - e^(-p3 t)) / (p3 - p2).
void chain_model()
{
    auto& m = fake_model();
    m.nvar = 6; // p1, p2, p3, y, z, t
    m.nfmod = 6;
    m.fn = [](const double* x, const bool* act, double* f) {
        const double p1 = x[0], p2 = x[1], p3 = x[2], y = x[3], z = x[4];
        const double v[6] = {-p2 * y, p2 * y - p3 * z, p1, 0, y, z};
        for (int i = 0; i < 6; ++i)
            if (act[i]) f[i] = v[i];
    };
    m.df = [](const double* x, int i, int v) {
        const double p2 = x[1], p3 = x[2], y = x[3], z = x[4];
        const double d[6][6] = {{0, -y, 0, -p2, 0, 0}, {0, y, -z, p2, -p3, 0}, {1, 0, 0, 0, 0, 0},
                                {0, 0, 0, 0, 0, 0},    {0, 0, 0, 1, 0, 0},    {0, 0, 0, 0, 1, 0}};
        return d[i - 1][v - 1];
    };
    model_language() = fake_model_language();
}

double chain_exact(const double* p, double t, int set)
{
    const double e2 = std::exp(-p[1] * t), e3 = std::exp(-p[2] * t);
    return set == 1 ? p[0] * e2 : p[0] * p[1] * (e2 - e3) / (p[2] - p[1]);
}

Problem chain_problem(const std::string& code)
{
    Problem p;
    p.npar = "3";
    p.node = "2";
    p.ntime = "9";
    p.nmeas = "2";
    p.grad = "-1";
    p.ode_code = code;
    p.ode_ints = {"1"};
    p.ode_tol[0] = "1.0E-10";
    p.ode_tol[1] = "1.0E-12";
    p.params = {{"P1", "0.", "2.", "10."}, {"P2", "0.", "0.8", "10."}, {"P3", "0.", "0.3", "10."}};
    // times 0, 0.5, ..., 4 with the weights 1 and 2
    for (int t = 0; t < 9; ++t) p.rows.push_back(std::to_string(0.5 * t) + " 1.0 1.0 0.5 2.0");
    p.tail = {labelled("NBT", {"0"}, 5)};
    return p;
}

// The sensitivities agree with the closed form, and with central
// differences of model values integrated by INDDIR (code 11, the path of
// the fit) and by EXPRK5 (code 1, the path of the final evaluation).
TEST_F(AnalyticGradients, OdeSensitivitiesOfTheIntegratorWithInternalDifferentiation)
{
    prepare_evaluation(chain_problem("11"));
    chain_model();
    double X[3] = {2, 0.8, 0.3};
    const int nobs = 18;
    jacobian(-1, X, nobs);
    std::vector<double> analytic(ESTIMATION.DFR, ESTIMATION.DFR + LDFR * 3);
    const auto A = Mat<double>(analytic.data(), LDFR, 3);
    EXPECT_EQ(X[1], 0.8);

    // Closed form, by central differences of the closed form itself.
    const double tol = 1e-10;
    for (int t = 0; t < 9; ++t) {
        const double time = 0.5 * t;
        for (int set = 1; set <= 2; ++set) {
            const int n = 2 * t + set; // rows in MODFUN's order: time, then set
            const double w = set == 1 ? 1.0 : 2.0;
            for (int j = 1; j <= 3; ++j) {
                double q[3] = {X[0], X[1], X[2]}, r[3] = {X[0], X[1], X[2]};
                q[j - 1] += 1e-6;
                r[j - 1] -= 1e-6;
                const double d = w * (chain_exact(q, time, set) - chain_exact(r, time, set)) / 2e-6;
                EXPECT_NEAR(A(n, j), d, 1e3 * tol) << "t " << time << " set " << set << " p" << j;
            }
        }
    }
    // Central differences of the model values.
    for (const int code : {11, 1}) {
        SOLVER_OPTIONS.ode_code = code;
        jacobian(2, X, nobs);
        auto D = dfr_matrix();
        double worst = 0;
        for (int n = 1; n <= nobs; ++n)
            for (int j = 1; j <= 3; ++j) worst = std::max(worst, std::fabs(D(n, j) - A(n, j)));
        EXPECT_LT(worst, 5e-8) << "code " << code; // the differences are good to about 1e-8 here
    }
}

// Steady state of x1 = p1/p2 and x2 = p1/(p2 + t) (the equations
// p1 - p2 x1 = 0 and p2 x1 - (p2 + t) x2 = 0), observed directly: mode -1
// goes through the implicit-function theorem.
void steady_model()
{
    auto& m = fake_model();
    m.nvar = 5; // p1, p2, x1, x2, t
    m.nfmod = 6;
    m.fn = [](const double* x, const bool* act, double* f) {
        const double p1 = x[0], p2 = x[1], x1 = x[2], x2 = x[3], t = x[4];
        const double v[6] = {p1 - p2 * x1, p2 * x1 - (p2 + t) * x2, 1, 1, x1, x2};
        for (int i = 0; i < 6; ++i)
            if (act[i]) f[i] = v[i];
    };
    m.df = [](const double* x, int i, int v) {
        const double p2 = x[1], x1 = x[2], x2 = x[3], t = x[4];
        const double d[6][5] = {{1, -x1, -p2, 0, 0}, {0, x1 - x2, p2, -(p2 + t), -x2}, {0, 0, 0, 0, 0},
                                {0, 0, 0, 0, 0},     {0, 0, 1, 0, 0},               {0, 0, 0, 1, 0}};
        return d[i - 1][v - 1];
    };
    model_language() = fake_model_language();
}

TEST_F(AnalyticGradients, SteadyStateThroughTheImplicitFunctionTheorem)
{
    Problem p;
    p.node = "2";
    p.ntime = "5";
    p.nmeas = "2";
    p.grad = "-1";
    p.ode_ints = {"1", "2", "0", "0", "0"};
    p.params = {{"P1", "0.", "3.", "10."}, {"P2", "0.", "1.5", "10."}};
    for (int t = 0; t < 5; ++t) p.rows.push_back(std::to_string(t) + " 1.0 1.0 0.5 3.0");
    p.cons_maxit = "50";
    p.tolc = "1.0E-16";
    p.tail = {labelled("NBT", {"0"}, 5)};
    prepare_evaluation(p);
    steady_model();
    double X[2] = {3, 1.5};
    const int nobs = 10;
    jacobian(-1, X, nobs);
    auto D = dfr_matrix();
    for (int t = 0; t < 5; ++t) {
        // d(p1/p2) = (1/p2, -p1/p2^2); d(p1/(p2+t)) = (1/(p2+t), -p1/(p2+t)^2)
        EXPECT_NEAR(D(2 * t + 1, 1), 1 / 1.5, 1e-12) << t;
        EXPECT_NEAR(D(2 * t + 1, 2), -3 / 2.25, 1e-12) << t;
        EXPECT_NEAR(D(2 * t + 2, 1), 3 / (1.5 + t), 1e-12) << t;
        EXPECT_NEAR(D(2 * t + 2, 2), -9 / ((1.5 + t) * (1.5 + t)), 1e-12) << t;
    }
    std::vector<double> analytic(ESTIMATION.DFR, ESTIMATION.DFR + LDFR * 2);
    jacobian(2, X, nobs);
    for (int n = 1; n <= nobs; ++n)
        for (int j = 1; j <= 2; ++j) EXPECT_NEAR(D(n, j), analytic[(n - 1) + (j - 1) * LDFR], 1e-6) << n << " " << j;
}

TEST_F(AnalyticGradients, SteadyStateStartsFromTheStateOfTheRowBefore)
{
    // 0 = p1 - y^2 from the start guess 1 - 2 Y, Y the state the row before
    // reached (0 at the first): the roots alternate, +2, -2, +2, ... for
    // p1 = 4. The derivatives belong to the roots the model values took:
    // dy/dp1 = 1/(2y).
    Problem p;
    p.npar = "1";
    p.node = "1";
    p.ntime = "4";
    p.grad = "-1";
    p.ode_ints = {"1", "1", "0", "0", "0"};
    p.params = {{"P1", "0.", "4.", "10."}};
    for (int t = 0; t < 4; ++t) p.rows.push_back(std::to_string(t) + " 1.0 1.0");
    p.cons_maxit = "50";
    p.tolc = "1.0E-16";
    p.tail = {labelled("NBT", {"0"}, 5)};
    prepare_evaluation(p);
    auto& m = fake_model();
    m.nvar = 3; // p1, y, t
    m.nfmod = 3;
    m.fn = [](const double* x, const bool* act, double* f) {
        const double v[3] = {x[0] - x[1] * x[1], 1 - 2 * x[1], x[1]};
        for (int i = 0; i < 3; ++i)
            if (act[i]) f[i] = v[i];
    };
    m.df = [](const double* x, int i, int v) {
        const double d[3][3] = {{1, -2 * x[1], 0}, {0, -2, 0}, {0, 1, 0}};
        return d[i - 1][v - 1];
    };
    model_language() = fake_model_language();
    double X[1] = {4};
    jacobian(-1, X, 4);
    auto D = dfr_matrix();
    for (int t = 1; t <= 4; ++t) {
        const double y = MODEL_VALUES.FIT[t - 1];
        EXPECT_NEAR(std::fabs(y), 2.0, 1e-7) << t;
        EXPECT_NEAR(D(t, 1), 1 / (2 * y), 1e-7) << t;
    }
    EXPECT_LT(MODEL_VALUES.FIT[1], 0.0); // the second row took the other root
}

} // namespace
} // namespace tarvona::test
