// Model evaluation of ODE models (EXPRK5, IMPRK5 with a banded Jacobian,
// break times) and the gradients of the residuals and constraints, against
// closed-form solutions. A model of C++ functions stands in for the model
// language.
#include "support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

namespace tarvona::test {
namespace {

// Reads the problem of p in dir into the records of this process and
// prepares what the driver sets before it evaluates.
// Rows t = 0..n-1 of one measurement set with the given weights.
std::vector<std::string> rows(int n, const std::vector<double>& w = {})
{
    std::vector<std::string> r;
    for (int t = 0; t < n; ++t)
        r.push_back(std::to_string(t) + " 1.0 " + std::to_string(w.empty() ? 1.0 : w[static_cast<std::size_t>(t)]));
    return r;
}

class Evaluation : public ::testing::Test {
protected:
    void SetUp() override { fake_model().reset(); }
    // Every test here may put a model of its own in place of the language.
    const test_support::Kept<ModelLanguage> language_{model_language()};
};

// y' = -p2*y with y(0) = p1 and f = y: the closed form p1*exp(-p2*t).
void decay_model()
{
    auto& m = fake_model();
    m.nvar = 4; // p1, p2, y, t
    m.nfmod = 3;
    m.fn = [](const double* x, const bool* act, double* f) {
        if (act[0]) f[0] = -x[1] * x[2];
        if (act[1]) f[1] = x[0];
        if (act[2]) f[2] = x[2];
    };
    m.df = [](const double* x, int i, int v) {
        if (i == 1) return v == 2 ? -x[2] : v == 3 ? -x[1] : 0.0;
        if (i == 2) return v == 1 ? 1.0 : 0.0;
        return v == 3 ? 1.0 : 0.0;
    };
    model_language() = fake_model_language();
}

Problem ode_problem(const std::string& code)
{
    Problem p;
    p.node = "1";
    p.ntime = "6";
    p.rows = rows(6);
    p.ode_code = code;
    p.ode_ints = code == "4" ? std::vector<std::string>{"1", "0", "0", "0", "0"} : std::vector<std::string>{"0"};
    p.band = "1";
    p.ode_tol[0] = "1.0E-9";
    p.ode_tol[1] = "1.0E-11";
    p.tail = {labelled("NBT", {"0"}, 5)};
    return p;
}

TEST_F(Evaluation, OdeModelFollowsTheClosedForm)
{
    for (const std::string code : {"1", "4"}) {
        prepare_evaluation(ode_problem(code));
        decay_model();
        const double X[2] = {2, 0.7};
        double F[6] = {};
        MODFUN(2, 6, X, F);
        for (int t = 0; t < 6; ++t) {
            const double exact = 2 * std::exp(-0.7 * t);
            EXPECT_LT(std::fabs(MODEL_VALUES.FIT[t] - exact), 1e-7 * exact) << "code " << code << " t " << t;
            EXPECT_DOUBLE_EQ(F[t], MODEL_VALUES.FIT[t] - 1.0);
        }
        EXPECT_GT(PROBLEM_SIZES.NRHS, 10) << code;
        // IMPRK5 with the first ODE parameter 1 takes the model's Jacobian
        if (code == "4") EXPECT_GT(PROBLEM_SIZES.NJAC, 0);
        else EXPECT_EQ(PROBLEM_SIZES.NJAC, 0);
    }
}

TEST_F(Evaluation, BreakTimesRestartFromTheInitialValues)
{
    // y0 = Y + p1: a dose p1 at the start (from the zero state) and at
    // every break; the break at 2.5 from the file, or from p3.
    for (const bool variable : {false, true}) {
        Problem p = ode_problem("1");
        if (variable) {
            p.npar = "3";
            p.nbp = "1";
            p.params.push_back({"TB", "0.", "2.5", "10."});
            p.tail.clear();
        } else {
            p.tail = {labelled("NBT", {"1"}, 5), "2.5"};
        }
        prepare_evaluation(p);
        auto& m = fake_model();
        const int np = variable ? 3 : 2;
        m.nvar = np + 2;
        m.nfmod = 3;
        m.fn = [np](const double* x, const bool* act, double* f) {
            const double y = x[np];
            if (act[0]) f[0] = -x[1] * y;
            if (act[1]) f[1] = y + x[0];
            if (act[2]) f[2] = y;
        };
        model_language() = fake_model_language();
        const double X[3] = {2, 0.7, 2.5};
        double F[6] = {};
        MODFUN(np, 6, X, F);
        const double at_break = 2 * std::exp(-0.7 * 2.5) + 2;
        for (int t = 0; t < 6; ++t) {
            const double exact = t < 2.5 ? 2 * std::exp(-0.7 * t) : at_break * std::exp(-0.7 * (t - 2.5));
            EXPECT_LT(std::fabs(MODEL_VALUES.FIT[t] - exact), 1e-7 * exact) << variable << " t " << t;
        }
        // the same X gives the same values: the start does not depend on
        // the state that the previous evaluation left
        const double first = MODEL_VALUES.FIT[5];
        MODFUN(np, 6, X, F);
        EXPECT_EQ(MODEL_VALUES.FIT[5], first);
    }
}

TEST_F(Evaluation, IndirectIntegrationRestartsAtFixedBreakTimes)
{
    // The dose model of the test above with breaks from the file, integrated
    // with internal differentiation (code 11) and, for comparison, by
    // EXPRK5. A break at a measurement time records the restarted state
    // there, as the step output of the other integrators does.
    for (const double tb : {2.5, 3.0})
        for (const std::string code : {"1", "11"}) {
            Problem p = ode_problem(code);
            p.tail = {labelled("NBT", {"2"}, 5), number(tb), "4.5"};
            prepare_evaluation(p);
            auto& m = fake_model();
            m.nvar = 4;
            m.nfmod = 3;
            m.fn = [](const double* x, const bool* act, double* f) {
                const double y = x[2];
                if (act[0]) f[0] = -x[1] * y;
                if (act[1]) f[1] = y + x[0];
                if (act[2]) f[2] = y;
            };
            model_language() = fake_model_language();
            const double X[2] = {2, 0.7};
            double F[6] = {};
            MODFUN(2, 6, X, F);
            const double y1 = 2 * std::exp(-0.7 * tb) + 2;
            const double y2 = y1 * std::exp(-0.7 * (4.5 - tb)) + 2;
            for (int t = 0; t < 6; ++t) {
                const double exact = t < tb ? 2 * std::exp(-0.7 * t)
                                     : t < 4.5 ? y1 * std::exp(-0.7 * (t - tb))
                                               : y2 * std::exp(-0.7 * (t - 4.5));
                EXPECT_LT(std::fabs(MODEL_VALUES.FIT[t] - exact), 1e-6 * exact)
                    << "code " << code << " break " << tb << " t " << t;
            }
        }
}

TEST_F(Evaluation, DaeWithAConsistentStartAndAMassMatrix)
{
    // y1' = -K y1 and 0 = y1^2 - y2 from y1 = A, y2 = A^2: y2 = A^2 exp(-2 K t).
    Problem p = ode_problem("4");
    p.node = "2";
    p.ode_ints = {"1", "1", "2", "0", "0"}; // the model's Jacobian; one algebraic equation, both of index 1
    p.band = "2";
    p.tolc = "1.0E-8";
    prepare_evaluation(p);
    auto& m = fake_model();
    m.nvar = 5; // A, K, y1, y2, t
    m.nfmod = 5;
    m.fn = [](const double* x, const bool* act, double* f) {
        const double a = x[0], k = x[1], y1 = x[2], y2 = x[3];
        const double v[5] = {-k * y1, y1 * y1 - y2, a, a * a, y2};
        for (int i = 0; i < 5; ++i)
            if (act[i]) f[i] = v[i];
    };
    m.df = [](const double* x, int i, int v) {
        if (i == 1) return v == 2 ? -x[2] : v == 3 ? -x[1] : 0.0;
        if (i == 2) return v == 3 ? 2 * x[2] : v == 4 ? -1.0 : 0.0;
        return 0.0;
    };
    model_language() = fake_model_language();
    const double X[2] = {1.5, 0.4};
    double F[6] = {};
    MODFUN(2, 6, X, F);
    for (int t = 0; t < 6; ++t) {
        const double exact = 2.25 * std::exp(-0.8 * t);
        EXPECT_LT(std::fabs(MODEL_VALUES.FIT[t] - exact), 1e-7 * exact) << t;
    }
    EXPECT_GT(PROBLEM_SIZES.NJAC, 0);
}

// A stiff chain y1 -> y2 -> y3 with rates k1 = 1000, k2 = p1, k3 = p2,
// observed through y2 and y3, integrated by IMPRK5 with the model's
// Jacobian in band storage (one diagonal each side).
void chain_model()
{
    auto& m = fake_model();
    m.nvar = 6; // p1, p2, y1, y2, y3, t
    m.nfmod = 8;
    constexpr double k1 = 1000;
    m.fn = [](const double* x, const bool* act, double* f) {
        const double k2 = x[0], k3 = x[1], y1 = x[2], y2 = x[3], y3 = x[4];
        const double v[8] = {-k1 * y1, k1 * y1 - k2 * y2, k2 * y2 - k3 * y3, 1, 0, 0, y2, y3};
        for (int i = 0; i < 8; ++i)
            if (act[i]) f[i] = v[i];
    };
    m.df = [](const double* x, int i, int v) {
        const double k2 = x[0], k3 = x[1], y2 = x[3], y3 = x[4];
        switch (i) {
        case 1: return v == 3 ? -k1 : 0.0;
        case 2: return v == 3 ? k1 : v == 4 ? -k2 : v == 1 ? -y2 : 0.0;
        case 3: return v == 4 ? k2 : v == 5 ? -k3 : v == 1 ? y2 : v == 2 ? -y3 : 0.0;
        case 7: return v == 4 ? 1.0 : 0.0;
        case 8: return v == 5 ? 1.0 : 0.0;
        default: return 0.0;
        }
    };
    model_language() = fake_model_language();
}

// The chain's closed form (Bateman) for y1(0) = 1, y2(0) = y3(0) = 0.
void chain_exact(double k2, double k3, double t, double& y2, double& y3)
{
    const double k1 = 1000;
    const double e1 = std::exp(-k1 * t), e2 = std::exp(-k2 * t), e3 = std::exp(-k3 * t);
    y2 = k1 / (k2 - k1) * (e1 - e2);
    y3 = k1 * k2 *
         (e1 / ((k2 - k1) * (k3 - k1)) + e2 / ((k1 - k2) * (k3 - k2)) + e3 / ((k1 - k3) * (k2 - k3)));
}

Problem chain_problem()
{
    Problem p;
    p.base = "chain";
    p.node = "3";
    p.ntime = "8";
    p.nmeas = "2";
    p.ode_code = "4";
    p.ode_ints = {"1", "0", "0", "0", "0"};
    p.band = "1";
    p.ode_tol[0] = "1.0E-8";
    p.ode_tol[1] = "1.0E-10";
    p.params = {{"K2", "0.01", "1.0", "10."}, {"K3", "0.01", "0.2", "10."}};
    for (int t = 0; t < 8; ++t) p.rows.push_back(std::to_string(0.5 * t) + " 0 1 0 1");
    p.tail = {labelled("NBT", {"0"}, 5)};
    return p;
}

TEST_F(Evaluation, StiffChainWithABandedJacobian)
{
    prepare_evaluation(chain_problem());
    chain_model();
    const double X[2] = {1.0, 0.2};
    double F[16] = {};
    MODFUN(2, 16, X, F);
    for (int t = 1; t < 8; ++t) {
        double y2 = 0, y3 = 0;
        chain_exact(1.0, 0.2, 0.5 * t, y2, y3);
        EXPECT_NEAR(MODEL_VALUES.FIT[IA(1, t + 1, 1) - 1], y2, 1e-6) << t;
        EXPECT_NEAR(MODEL_VALUES.FIT[IA(2, t + 1, 1) - 1], y3, 1e-6) << t;
    }
    EXPECT_GT(PROBLEM_SIZES.NJAC, 0);
    // only the band was asked of the model: the Jacobian calls list the states
    EXPECT_EQ(fake_model().last_list, (std::vector<int>{3, 4, 5}));
}

// f = p1*exp(-p2*t) with constraint g = p1 - 2*p2 at t = 2, and its exact
// weighted Jacobian.
Problem explicit_problem()
{
    Problem p;
    p.ntime = "6";
    p.rows = rows(6, {1, 0.5, 0, 2, 1, 3});
    p.nres = "1";
    p.constraints = {labelled("CON1", {"2.", "0."}, 20)};
    return p;
}

void explicit_model()
{
    auto& m = fake_model();
    m.nvar = 3;
    m.nfmod = 2;
    m.fn = [](const double* x, const bool* act, double* f) {
        if (act[0]) f[0] = x[0] * std::exp(-x[1] * x[2]);
        if (act[1]) f[1] = x[0] - 2 * x[1];
    };
    m.df = [](const double* x, int i, int v) {
        if (i == 1) return v == 1 ? std::exp(-x[1] * x[2]) : v == 2 ? -x[0] * x[2] * std::exp(-x[1] * x[2]) : 0.0;
        return v == 1 ? 1.0 : v == 2 ? -2.0 : 0.0;
    };
    model_language() = fake_model_language();
}

TEST_F(Evaluation, GradientModesAgreeOnAnExplicitModel)
{
    struct Case {
        int mode;
        int method;
        double tol;      // relative to the largest entry
        int evaluations; // MODFUN calls for two variables
    };
    // Forward differences in a fit start from the residuals of the fit's
    // last evaluation; elsewhere they evaluate the model at X first.
    const Case cases[] = {{1, 0, 1e-6, 3}, {1, 1, 1e-6, 2}, {2, 0, 1e-9, 4}, {3, 0, 3e-11, 8}, {-1, 0, 1e-14, 0}};
    const double w[6] = {1, 0.5, 0, 2, 1, 3};
    for (const Case& c : cases) {
        prepare_evaluation(explicit_problem());
        SOLVER_OPTIONS.grad_mode = c.mode;
        SOLVER_OPTIONS.method = c.method;
        ESTIMATION.FDSTEP = difference_step();
        explicit_model();
        double X[2] = {2, 0.7};
        double F[6] = {};
        const int before = fake_model().value_calls;
        MODFUN(2, 5, X, F);
        const int per_call = fake_model().value_calls - before; // fitting values and the constraint
        OBJGRA(2, 5, LDFR, X, ESTIMATION.DFR);
        EXPECT_EQ(fake_model().value_calls - before - per_call, c.evaluations * per_call) << c.mode;
        EXPECT_EQ(X[0], 2.0);
        EXPECT_EQ(X[1], 0.7);
        auto DFR = dfr_matrix();
        int n = 0;
        for (int t = 0; t < 6; ++t) {
            if (w[t] == 0) continue;
            ++n;
            const double e = std::exp(-0.7 * t);
            EXPECT_NEAR(DFR(n, 1), w[t] * e, c.tol * 3) << c.mode << " row " << n;
            EXPECT_NEAR(DFR(n, 2), -w[t] * 2 * t * e, c.tol * 3) << c.mode << " row " << n;
        }
        auto DGC = dgc_matrix();
        EXPECT_NEAR(DGC(1, 1), 1.0, c.tol) << c.mode;
        EXPECT_NEAR(DGC(1, 2), -2.0, c.tol) << c.mode;
        double DG[2] = {-9, -9};
        RESGRA(2, 1, 1, X, DG);
        EXPECT_EQ(DG[0], DGC(1, 1));
        EXPECT_EQ(DG[1], DGC(1, 2));
    }
}

TEST_F(Evaluation, FivePointDifferencesAreExactForQuartics)
{
    // f = p1^4 + p2^3 at every time
    prepare_evaluation(explicit_problem());
    SOLVER_OPTIONS.grad_mode = 3;
    ESTIMATION.FDSTEP = difference_step();
    auto& m = fake_model();
    m.nvar = 3;
    m.nfmod = 2;
    m.fn = [](const double* x, const bool* act, double* f) {
        if (act[0]) f[0] = std::pow(x[0], 4) + std::pow(x[1], 3);
        if (act[1]) f[1] = 0;
    };
    model_language() = fake_model_language();
    // a variable at zero is perturbed by FDSTEP^1.5
    double X[2] = {1.5, 0.0};
    OBJGRA(2, 5, LDFR, X, ESTIMATION.DFR);
    auto DFR = dfr_matrix();
    EXPECT_NEAR(DFR(1, 1), 4 * 1.5 * 1.5 * 1.5, 1e-9);
    EXPECT_NEAR(DFR(1, 2), 0.0, 1e-9);
}

TEST_F(Evaluation, DfgradHandsOutRows)
{
    prepare_evaluation(explicit_problem());
    SOLVER_OPTIONS.grad_mode = -1;
    explicit_model();
    double X[2] = {2, 0.7};
    double grad[2] = {-1, -1};
    DFGRAD(1, 2, grad, X);
    EXPECT_DOUBLE_EQ(grad[0], 1.0);
    EXPECT_DOUBLE_EQ(grad[1], 0.0);
    DFGRAD(-1, 2, grad, X);
    EXPECT_DOUBLE_EQ(grad[0], 1.0);
    EXPECT_DOUBLE_EQ(grad[1], -2.0);
    // without constraints a negative row leaves GRAD alone
    PROBLEM_SIZES.MTOT = 0;
    grad[0] = grad[1] = -7;
    DFGRAD(-1, 2, grad, X);
    EXPECT_EQ(grad[0], -7.0);
}

TEST(Linequ, SolvesTheTransposedSystemInTheLeastSquaresSense)
{
    // A^T x = b with A = [[2, 1], [0, 3]] (column-major, leading dimension 3)
    const double A[6] = {2, 0, 99, 1, 3, 99};
    double b[2] = {4, 11}, x[2] = {}, w[2 * 4 + 6];
    int iw[2], info = -1, rank = 0;
    LINEQU(2, 3, A, x, b, info, rank, 1e-11, w, 14, iw, 2);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(rank, 2);
    EXPECT_NEAR(x[0], 2.0, 1e-14); // 2 x1 = 4
    EXPECT_NEAR(x[1], 3.0, 1e-14); // x1 + 3 x2 = 11
    // a singular A: the minimal-length solution of rank 1
    const double S[4] = {1, 1, 1, 1};
    double c[2] = {2, 2};
    LINEQU(2, 2, S, x, c, info, rank, 1e-11, w, 14, iw, 2);
    EXPECT_EQ(rank, 1);
    EXPECT_NEAR(x[0], 1.0, 1e-14);
    EXPECT_NEAR(x[1], 1.0, 1e-14);
}

} // namespace
} // namespace tarvona::test
