// The model interface on a two-area grid with coupled ODEs, a coupled
// algebraic equation, fitting points and a constraint: every selector of
// FRAME against values worked out by hand from the model's formulas.
#include "support.hpp"

#include "velmor/model_interface.hpp"
#include "velmor/records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarvona::velmor::test {
namespace {

// Two components, two parameters, two coupled ODEs and one coupled
// algebraic equation, fluxes. Each function's formula starts with a
// constant that tells which function ran.
std::string two_area_model()
{
    // The 17 names here are the count LoadCountsAndBoundaryBookkeeping expects; with fluxes on,
    // the evaluation point must supply each of them (see
    // AModelErrorStopsWithTheModelLanguagesCode).
    std::string m = "*     VARIABLE\n      P1, P2, U1, U2, UX1, UX2, UXX1, UXX2, V1, V2, V3, FL1, FL2, FLX1, FLX2, X, T\n";
    // Appends one FUNCTION block, so the 28 calls below give the 28 functions the load test
    // counts.
    auto fn = [&](const std::string& name, const std::string& body) {
        m += "*     FUNCTION " + name + "\n      " + name + " = " + body + "\n";
    };
    for (int a = 1; a <= 2; ++a)
        for (int k = 1; k <= 2; ++k) {
            const std::string A = std::to_string(a), K = std::to_string(k);
            // Flux of component K in area A: the leading constant 10A + K tells area and component
            // apart, e.g. area 2, component 1 gives 21. Its slopes are U2*K over U1, U1*K over U2,
            // A over UX2 and 2X over X.
            fn("FL" + A + K, A + "0 + " + K + " + U1*U2*" + K + " + " + A + "*UX2 + X*X");
        }
    for (int a = 1; a <= 2; ++a)
        for (int k = 1; k <= 2; ++k) {
            const std::string A = std::to_string(a), K = std::to_string(k);
            // Right-hand side of component K in area A: constant 100A + 10K, plus its own U, UXX
            // and flux slope, P1 and T.
            fn("RH" + A + K, A + "00 + " + K + "0 + U" + K + " + UXX" + K + " + FLX" + K + " + P1 + T");
        }
    for (int a = 1; a <= 2; ++a)
        for (int k = 1; k <= 2; ++k) {
            const std::string A = std::to_string(a), K = std::to_string(k);
            // Initial value of component K in area A: 1000A + K + X.
            fn("IN" + A + K, A + "000 + " + K + " + X");
        }
    // Coupled right-hand side c reads its own V, U1, X and the second parameter; CI below gives
    // its initial value.
    for (int c = 1; c <= 3; ++c) fn("CR" + std::to_string(c), std::to_string(c) + "0000 + V" + std::to_string(c) + " + U1 + X + P2");
    for (int c = 1; c <= 3; ++c) fn("CI" + std::to_string(c), std::to_string(c) + "0000 + 0.5 + U2 + X");
    // Boundary constants run 30001..30004 for values and 40001..40003 for derivatives, so each
    // expected result names the condition that produced it.
    for (int n = 1; n <= 4; ++n) fn("BV" + std::to_string(n), "3000" + std::to_string(n) + " + U1");
    for (int n = 1; n <= 3; ++n) fn("BD" + std::to_string(n), "4000" + std::to_string(n) + " + U2 + UX1");
    for (int f = 1; f <= 2; ++f) fn("FIT" + std::to_string(f), "5000" + std::to_string(f) + " + U1 + UX1 + X");
    fn("G1", "60000 + U2 + X + T");
    m += "*     END\n";
    return m;
}

// SetUp fills the size, area and point tables, loads the model through selector 0, then sets
// distinct state values; each test calls one selector and checks the results against the formulas
// above.
class Frame : public ::testing::Test {
protected:
    // Points 5 and 6 both lie at x = 1, the interface of the two areas.
    static constexpr int ND = 10; // grid points: 1..5 in area 1, 6..10 in area 2

    void SetUp() override
    {
        reset_records();
        auto& S = PROBLEM_SIZES;
        auto& A = AREA_TABLE;
        auto& X = POINT_INDEX_TABLE;
        // The name is blank-padded to 80 characters as a fixed-length field.
        PROBLEM_TEXTS_RECORD.base_name = "frame";
        PROBLEM_TEXTS_RECORD.base_name.resize(80, ' ');
        S.NPAR = 2;
        S.NPDE = 2;
        S.NODEC = 2;
        S.NAEC = 1;
        S.NCPL = 3;
        S.NCPB = 4;
        S.NMEA = 2;
        S.NRES = 1;
        DISCRETIZATION_OPTIONS.FLFLAG = 1;
        A.NPAREA(1) = 5;
        A.NPAREA(2) = 5;
        A.AREA_LENGTH(1) = 1;
        A.AREA_LENGTH(2) = 2;
        A.BTL(1, 1) = 1, A.BTL(2, 1) = 0;
        A.BTR(1, 1) = 3, A.BTR(2, 1) = 2;
        A.BTL(1, 2) = 1, A.BTL(2, 2) = 1;
        A.BTR(1, 2) = 0, A.BTR(2, 2) = 2;
        // The two coupled ODEs sit at points 2 and 7, the algebraic equation at 9, the fits at 3
        // and 8, and the constraint at point 4 with its own coordinate 0.7.
        X.IPODE(1) = 2, X.IPODE(2) = 7, X.IPAE(1) = 9;
        X.IPFIT(1) = 3, X.IPFIT(2) = 8;
        X.IPRES(1) = 4, X.XRES(1) = 0.7;
        SETBNDS();
        // Area 1 spans 0..1 in steps of 0.25 (length 1), area 2 spans 1..3 in steps of 0.5 (length
        // 2).
        const double x[ND] = {0, 0.25, 0.5, 0.75, 1, 1, 1.5, 2, 2.5, 3};
        for (int j = 1; j <= ND; ++j) SPATIAL_GRID.XGRID(j) = x[j - 1];

        TempDir dir;
        dir.write("frame.fun", two_area_model());
        int flag = 0;
        {
            // FRAME reads frame.fun from the current directory, so the load runs inside the
            // temporary directory only.
            const test_support::InDirectory here(dir.path());
            FRAME(P, U.data(), U0.data(), UX.data(), UXX.data(), UT.data(), V, V0, VT, FIT, G, DG, 0.0, FLUX.data(),
                  FLUXX.data(), DFLUX.data(), flag);
        }
        // A failed load leaves a nonzero flag; IERR and ILINE then tell which error and which
        // model line.
        ASSERT_EQ(flag, 0) << "IERR " << S.IERR << " line " << S.ILINE;

        // Every cell gets a distinct value, e.g. u(1,3) = 0.13 and u(2,3) = 0.23, so a formula
        // that reads the wrong component or point fails.
        for (int j = 1; j <= ND; ++j)
            for (int i = 1; i <= 2; ++i) {
                u(i, j) = 0.1 * i + 0.01 * j;
                ux(i, j) = 0.2 * i + 0.001 * j;
                uxx(i, j) = 0.3 * i + 0.0001 * j;
                flux(i, j) = 0.4 * i - 0.01 * j;
                fluxx(i, j) = 0.5 * i - 0.001 * j;
            }
        V[0] = 0.7, V[1] = 0.8, V[2] = 0.9;
    }

    // Point-major storage with leading dimension MAXPDE: component i of point j sits at
    // (j-1)*MAXPDE + i-1.
    double& u(int i, int j) { return U[(j - 1) * MAXPDE + i - 1]; }
    double& ux(int i, int j) { return UX[(j - 1) * MAXPDE + i - 1]; }
    double& uxx(int i, int j) { return UXX[(j - 1) * MAXPDE + i - 1]; }
    double& ut(int i, int j) { return UT[(j - 1) * MAXPDE + i - 1]; }
    double& u0(int i, int j) { return U0[(j - 1) * MAXPDE + i - 1]; }
    double& flux(int i, int j) { return FLUX[(j - 1) * MAXPDE + i - 1]; }
    double& fluxx(int i, int j) { return FLUXX[(j - 1) * MAXPDE + i - 1]; }
    double xg(int j) { return SPATIAL_GRID.XGRID(j); }
    static int area(int j) { return j <= 5 ? 1 : 2; }

    // The selector goes in through the flag; the value returned is what FRAME leaves there.
    int frame(int selector, double T)
    {
        int flag = selector;
        FRAME(P, U.data(), U0.data(), UX.data(), UXX.data(), UT.data(), V, V0, VT, FIT, G, DG, T, FLUX.data(),
              FLUXX.data(), DFLUX.data(), flag);
        return flag;
    }

    double P[2] = {1.5, 2.5};
    std::vector<double> U = std::vector<double>(MAXPDE * ND), U0 = U, UX = U, UXX = U, UT = U, FLUX = U, FLUXX = U;
    std::vector<double> DFLUX = std::vector<double>(1000);
    double V[3] = {}, V0[3] = {}, VT[3] = {}, FIT[2] = {}, G[1] = {}, DG[200 * 2] = {};
};

TEST_F(Frame, LoadCountsAndBoundaryBookkeeping)
{
    const auto& S = PROBLEM_SIZES;
    const auto& A = AREA_TABLE;
    EXPECT_EQ(expected_model_variables(), 17);
    EXPECT_EQ(expected_model_functions(), 28);
    EXPECT_EQ(S.NDIS, ND);
    EXPECT_EQ(S.NBC1, 4);
    EXPECT_EQ(S.NBC2, 3);
    const int ibcv[4] = {1, 2, 3, 5}, ibcd[4] = {1, 1, 3, 3};
    for (int p = 1; p <= 4; ++p) {
        EXPECT_EQ(A.IBCV(p), ibcv[p - 1]) << p;
        EXPECT_EQ(A.IBCD(p), ibcd[p - 1]) << p;
    }
    // Area 2 covers points 6 through 10.
    EXPECT_EQ(A.IRANGE(1, 2), 6);
    EXPECT_EQ(A.IRANGE(2, 2), 10);
    EXPECT_EQ(A.ENDTYPE(1, 2, 1), 2); // type 3 at the right end of area 1
    EXPECT_EQ(A.ENDTYPE(2, 1, 1), 1); // type 0
    EXPECT_EQ(A.ENDTYPE(1, 1, 2), 1); // type 1
}

TEST_F(Frame, FluxesOfEachArea)
{
    // E.g. point 1, component 1: 11 + 0.11*0.21 + 0.401 + 0 = 11.4241.
    EXPECT_EQ(frame(SEL_FLUX, 0.5), 1);
    for (int j = 1; j <= ND; ++j)
        for (int k = 1; k <= 2; ++k) {
            const int a = area(j);
            const double f = 10 * a + k + u(1, j) * u(2, j) * k + a * ux(2, j) + xg(j) * xg(j);
            EXPECT_DOUBLE_EQ(flux(k, j), f) << k << "," << j;
        }
}

// With FLFLAG 2 the fluxes come back negated; APFLUX 33 selects a range form.
TEST_F(Frame, NegatedFluxesForTheSchemesAlsoOutsideASubRange)
{
    DISCRETIZATION_OPTIONS.FLFLAG = 2;
    DISCRETIZATION_OPTIONS.APFLUX = 33;
    const double before = flux(2, 9);
    flux(1, 1) = 3.0; // the range 3..5 travels in the cells it overwrites
    flux(1, 2) = 5.0;
    EXPECT_EQ(frame(SEL_FLUX_RANGE, 0.5), 1);
    for (int j = 3; j <= 5; ++j)
        EXPECT_DOUBLE_EQ(flux(1, j), -(10 + 1 + u(1, j) * u(2, j) + ux(2, j) + xg(j) * xg(j)));
    // Outside the range 3..5 the stored flux is only negated, not evaluated again: 0.71 becomes
    // -0.71.
    EXPECT_DOUBLE_EQ(flux(2, 9), -before);
}

TEST_F(Frame, RangeFormsOnlyWithEnoVariants)
{
    DISCRETIZATION_OPTIONS.APFLUX = 2.0;
    flux(1, 1) = 3.0;
    flux(1, 2) = 5.0;
    // With APFLUX 2 the range selector comes back unchanged and the fluxes keep their SetUp
    // values, e.g. 0.4 - 0.03 at component 1, point 3.
    EXPECT_EQ(frame(SEL_FLUX_RANGE, 0.5), SEL_FLUX_RANGE);
    EXPECT_EQ(flux(1, 3), 0.4 * 1 - 0.03);
}

TEST_F(Frame, RightHandSidesAndInitialValues)
{
    const double T = 0.25;
    frame(SEL_RHS, T);
    // Both selectors run at the same T, since the right-hand sides read it.
    frame(SEL_INITIAL, T);
    for (int j = 1; j <= ND; ++j)
        for (int k = 1; k <= 2; ++k) {
            const int a = area(j);
            EXPECT_DOUBLE_EQ(ut(k, j), 100 * a + 10 * k + u(k, j) + uxx(k, j) + fluxx(k, j) + P[0] + T);
            EXPECT_DOUBLE_EQ(u0(k, j), 1000 * a + k + xg(j));
        }
}

TEST_F(Frame, CoupledEquationsAtTheirPoints)
{
    frame(SEL_COUPLED_RHS, 0.0);
    frame(SEL_COUPLED_INITIAL, 0.0);
    // The coupled equations are evaluated at their own points, the ones set in IPODE and IPAE.
    const int point[3] = {2, 7, 9};
    for (int c = 1; c <= 3; ++c) {
        const int j = point[c - 1];
        EXPECT_DOUBLE_EQ(VT[c - 1], 10000 * c + V[c - 1] + u(1, j) + xg(j) + P[1]);
        EXPECT_DOUBLE_EQ(V0[c - 1], 10000 * c + 0.5 + u(2, j) + xg(j));
    }
    // ICCPL ends at 3, the number of coupled equations (NCPL).
    EXPECT_EQ(PROBLEM_SIZES.ICCPL, 3);
}

TEST_F(Frame, ValueBoundariesInTheirUpdateOrder)
{
    // A copy is needed, since later updates read values that earlier ones have already replaced.
    const auto before = U;
    frame(SEL_BOUNDARY_VALUE, 0.0);
    auto old = [&](int i, int j) { return before[(j - 1) * MAXPDE + i - 1]; };
    // Left end of area 1 sees itself; the right end of area 1 sees the first
    // point of area 2; the left end of area 2 sees the updated right end of
    // area 1; the right end of area 2 has no value condition.
    const double right1 = 30002 + old(1, 6);
    // E.g. u(1,1) = 30001 + 0.11.
    EXPECT_DOUBLE_EQ(u(1, 1), 30001 + old(1, 1));
    EXPECT_DOUBLE_EQ(u(2, 1), old(2, 1));
    EXPECT_DOUBLE_EQ(u(1, 5), right1);
    EXPECT_DOUBLE_EQ(u(2, 5), old(2, 5));
    EXPECT_DOUBLE_EQ(u(1, 6), 30003 + right1);
    EXPECT_DOUBLE_EQ(u(2, 6), 30004 + right1);
    EXPECT_DOUBLE_EQ(u(1, 10), old(1, 10));
    EXPECT_DOUBLE_EQ(u(2, 10), old(2, 10));
    for (int j = 2; j <= 4; ++j) EXPECT_EQ(u(1, j), old(1, j));
}

TEST_F(Frame, DerivativeBoundariesReplaceTheSlopesOnly)
{
    const auto before = U, ux_before = UX;
    // Like the value conditions, the right end of area 1 reads point 6, the first point of area 2.
    frame(SEL_BOUNDARY_DERIV, 0.0);
    auto oldx = [&](int i, int j) { return ux_before[(j - 1) * MAXPDE + i - 1]; };
    EXPECT_EQ(U, before);
    EXPECT_DOUBLE_EQ(ux(1, 5), 40001 + u(2, 6) + oldx(1, 6));
    EXPECT_DOUBLE_EQ(ux(2, 5), 40002 + u(2, 6) + oldx(1, 6));
    EXPECT_DOUBLE_EQ(ux(2, 10), 40003 + u(2, 10) + oldx(1, 10));
    EXPECT_DOUBLE_EQ(ux(1, 10), oldx(1, 10));
    EXPECT_DOUBLE_EQ(ux(1, 1), oldx(1, 1));
    EXPECT_DOUBLE_EQ(ux(2, 6), oldx(2, 6));
}

TEST_F(Frame, FittingValuesAndConstraintAtTheirOwnCoordinate)
{
    frame(SEL_FIT, 0.5);
    EXPECT_DOUBLE_EQ(FIT[0], 50001 + u(1, 3) + ux(1, 3) + xg(3));
    EXPECT_DOUBLE_EQ(FIT[1], 50002 + u(1, 8) + ux(1, 8) + xg(8));
    // ICRES picks the constraint that the next selector evaluates.
    PROBLEM_SIZES.ICRES = 1;
    frame(SEL_CONSTRAINT, 0.5);
    // The constraint uses XRES (0.7) as X, not the grid coordinate 0.75 of point 4.
    EXPECT_DOUBLE_EQ(G[0], 60000 + u(2, 4) + 0.7 + 0.5);
}

TEST_F(Frame, FluxJacobiansInTheFlatStore)
{
    // IFL's fourth argument picks the variable of the derivative: 1 for U, 2 for UX, 3 for X,
    // whose entry takes the point in second place.
    frame(SEL_FLUX_JACOBIAN, 0.0);
    for (int j = 1; j <= ND; ++j)
        for (int k = 1; k <= 2; ++k) {
            const int a = area(j);
            EXPECT_DOUBLE_EQ(DFLUX[IFL(k, 1, j, 1) - 1], u(2, j) * k);
            EXPECT_DOUBLE_EQ(DFLUX[IFL(k, 2, j, 1) - 1], u(1, j) * k);
            EXPECT_DOUBLE_EQ(DFLUX[IFL(k, 1, j, 2) - 1], 0.0);
            EXPECT_DOUBLE_EQ(DFLUX[IFL(k, 2, j, 2) - 1], a);
            EXPECT_DOUBLE_EQ(DFLUX[IFL(k, j, 1, 3) - 1], 2 * xg(j));
        }
}

TEST_F(Frame, FluxJacobiansOnASubRange)
{
    DISCRETIZATION_OPTIONS.APFLUX = 22;
    // The range 7..9 travels in the first two cells of the store, as the flux range does in FLUX.
    DFLUX[0] = 7.0;
    DFLUX[1] = 9.0;
    EXPECT_EQ(frame(SEL_FLUX_JACOBIAN_RANGE, 0.0), 11);
    // Point 8 lies in area 2, so the slope over UX2 is 2; point 5, outside the range, keeps its 0.
    EXPECT_DOUBLE_EQ(DFLUX[IFL(1, 2, 8, 2) - 1], 2.0);
    EXPECT_EQ(DFLUX[IFL(1, 2, 5, 2) - 1], 0.0);
}

TEST_F(Frame, AnEmptyRangeStopsTheRun)
{
    DISCRETIZATION_OPTIONS.APFLUX = 22;
    // A range from 5 to 5 is refused with IFLAG 101.
    flux(1, 1) = 5.0;
    flux(1, 2) = 5.0;
    TempDir dir;
    // FRAME stops the process here, so it runs in a child whose console, status and fort.40 are
    // checked.
    const RunResult r = run_function_in_child(dir, [&] { frame(SEL_FLUX_RANGE, 0.0); });
    EXPECT_EQ(r.console, "Stop VELMOR (error in FRAME, IFLAG=101)\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir.file("fort.40")), " *** ERROR: Subroutine FRAME, invalid spatial grid!\n\n");
}

TEST_F(Frame, AModelErrorStopsWithTheModelLanguagesCode)
{
    // Without fluxes the point has four variables fewer than the model
    // declares: the model language refuses the evaluation (code 43).
    DISCRETIZATION_OPTIONS.FLFLAG = 0;
    TempDir dir;
    const RunResult r = run_function_in_child(dir, [&] { frame(SEL_RHS, 0.0); });
    EXPECT_EQ(r.console, "\n *** ERROR: Something wrong when evaluating model function.\n"
                         "            Error code of LUMEK:   43\n\nVELMOR\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(Frame, OtherSelectorsEvaluateNothing)
{
    const auto before = FLUX;
    // Selectors 10 and 12 come back unchanged and leave the fluxes as they were.
    EXPECT_EQ(frame(10, 0.0), 10);
    EXPECT_EQ(frame(12, 0.0), 12);
    EXPECT_EQ(FLUX, before);
}

} // namespace
} // namespace tarvona::velmor::test
