// Consistent initial values: algebraic rows of the semi-discrete system
// solved for through KRONAP, left alone when they already hold, a single
// unknown with its dummy partner, and the stop when no consistent values
// exist or the unknowns exceed what KRONAP takes.
#include "model_support.hpp"
#include "mol/consistent_values.hpp"
#include "mol/pde_records.hpp"
#include "mol_test_support.hpp"
#include "runtime/guarded_evaluation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace tarvona;
using namespace tarvona::velmor;
using namespace tarvona::test;

namespace {

// Two components on one area: U differential, W algebraic with the residual
// W - U^2 (or W^2 + 1, which has no real root, when P1 = 1).
const char* square_model = R"(*     VARIABLE
      P1, U, W, UX, WX, UXX, WXX, X, T
*     FUNCTION UT
      UT = -U
*     FUNCTION WT
      WT = (1 - P1)*(W - U*U) + P1*(W*W + 1)
*     FUNCTION U0
      U0 = X
*     FUNCTION W0
      W0 = 0
*     FUNCTION FIT
      FIT = W
*     END
)";

ModelProblem square_problem(int points, double p1)
{
    ModelProblem m;
    m.npar = 1;
    m.npde = 2;
    m.npae = 1;
    m.areas = {{points, 1.0}};
    m.approx_type = 1;
    m.stencil = 3;
    m.deriv_order = 1;
    m.parameters = {p1};
    m.epsfun = 1e-8;
    return m;
}

// The algebraic rows of the problem as the estimation driver lists them
// (no boundary conditions: every one is adjusted).
void rows_of_square_problem()
{
    auto& S = PROBLEM_SIZES;
    S.NAEQ = S.NCONS = S.NDIS;
    for (int j = 1; j <= S.NDIS; ++j) RUN_STATE.ALGEBRAIC_ROWS(j) = RUN_STATE.CONSISTENCY_ROWS(j) = 2 * j;
    SOLVER_OPTIONS.cons_acc = 1e-12;
    SOLVER_OPTIONS.cons_maxit = 50;
}

TEST(Consistency, AlgebraicComponentIsSolvedForAndTheOthersKept)
{
    ModelFixture f(square_problem(5, 0.0), square_model);
    rows_of_square_problem();
    std::vector<double> Y(10);
    for (int j = 1; j <= 5; ++j) {
        Y[2 * j - 2] = 0.5 * j; // u
        Y[2 * j - 1] = -3;      // w, far from u^2
    }
    const std::vector<double> before = Y;
    consistent_initial_values(0.0, Y.data());
    for (int j = 1; j <= 5; ++j) {
        EXPECT_EQ(Y[2 * j - 2], before[2 * j - 2]);
        EXPECT_NEAR(Y[2 * j - 1], 0.25 * j * j, 1e-6) << j;
    }
}

TEST(Consistency, ValuesThatHoldAreLeftWithOneEvaluation)
{
    ModelFixture f(square_problem(5, 0.0), square_model);
    rows_of_square_problem();
    std::vector<double> Y(10);
    for (int j = 1; j <= 5; ++j) {
        Y[2 * j - 2] = 0.5 * j;
        Y[2 * j - 1] = 0.25 * j * j;
    }
    const std::vector<double> before = Y;
    const int rhs = PROBLEM_SIZES.NRHS;
    consistent_initial_values(0.0, Y.data());
    EXPECT_EQ(PROBLEM_SIZES.NRHS, rhs + 1);
    EXPECT_EQ(Y, before);
}

// One coupled algebraic equation V = 2 U at grid point 3: a single unknown.
const char* coupled_model = R"(*     VARIABLE
      P1, U, UX, UXX, V, X, T
*     FUNCTION UT
      UT = -U
*     FUNCTION U0
      U0 = X
*     FUNCTION VT
      VT = V - 2*U
*     FUNCTION V0
      V0 = 0
*     FUNCTION FIT
      FIT = V
*     END
)";

TEST(Consistency, OneUnknownWorksWithADummyPartner)
{
    ModelProblem m;
    m.npar = 1;
    m.npde = 1;
    m.naec = 1;
    m.ipae = {3};
    m.areas = {{5, 1.0}};
    m.approx_type = 1;
    m.stencil = 3;
    m.deriv_order = 1;
    m.epsfun = 1e-8;
    ModelFixture f(m, coupled_model);
    auto& S = PROBLEM_SIZES;
    S.NAEQ = S.NCONS = 1;
    RUN_STATE.ALGEBRAIC_ROWS(1) = RUN_STATE.CONSISTENCY_ROWS(1) = 4; // u1, u2, u3, v, u4, u5
    SOLVER_OPTIONS.cons_acc = 1e-12;
    SOLVER_OPTIONS.cons_maxit = 50;
    std::vector<double> Y = {0.1, 0.2, 0.3, 5.0, 0.4, 0.5};
    consistent_initial_values(0.0, Y.data());
    EXPECT_NEAR(Y[3], 0.6, 1e-7);
    EXPECT_EQ(Y[2], 0.3);
}

TEST(Consistency, NoConsistentValuesStopTheRun)
{
    const auto r = run_with_history([] {
        ModelFixture f(square_problem(5, 1.0), square_model); // W^2 + 1 = 0
        rows_of_square_problem();
        std::vector<double> Y(10, 0.5);
        consistent_initial_values(0.0, Y.data());
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, "Stop VELMOR (error when computing consistency)\n");
    EXPECT_EQ(r.history, " *** ERROR: Consistent initial values could not be computed!\n");
}

TEST(Consistency, MoreUnknownsThanTheSolverTakesStopTheRun)
{
    // 500 algebraic values: KRONAP takes fewer variables than its leading
    // dimension 500 only, so inconsistent values cannot be corrected.
    const auto r = run_with_history([] {
        ModelFixture f(square_problem(500, 0.0), square_model);
        rows_of_square_problem();
        std::vector<double> Y(1000, 0.5);
        consistent_initial_values(0.0, Y.data());
    });
    EXPECT_EQ(r.console, "Stop VELMOR (error when computing consistency)\n");
}

// Inside a solver's trial evaluation: values without a consistent state give
// the point up without a message; a problem too large for the solver is no
// matter of the point and still stops.
TEST(Consistency, OnlyAFailureOfThePointGivesUpATrialPoint)
{
    struct Case {
        const char* name;
        int points;
        double p1;
        int status;
        const char* console;
        const char* history;
    };
    const Case cases[] = {
        {"no real root", 5, 1.0, 99, "given up: no consistent initial values\n", ""},
        {"too many unknowns", 500, 0.0, 1, "Stop VELMOR (error when computing consistency)\n",
         " *** ERROR: Consistent initial values could not be computed!\n"},
    };
    for (const Case& c : cases) {
        const auto r = run_with_history([&] {
            ModelFixture f(square_problem(c.points, c.p1), square_model);
            rows_of_square_problem();
            std::vector<double> Y(2 * c.points, 0.5);
            std::string why;
            const bool evaluated = guarded_evaluation([&] { consistent_initial_values(0.0, Y.data()); }, &why);
            std::printf("%s: %s\n", evaluated ? "evaluated" : "given up", why.c_str());
        });
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.console, c.console) << c.name;
        EXPECT_EQ(r.history, c.history) << c.name;
    }
}

} // namespace
