// The records' reset: the large tables (whose pages a reset hands back to
// the system rather than overwriting them, or clears by stores with the page
// tricks off) read as zeros again, and take new values as before.
#include "mol/pde_records.hpp"
#include "runtime/zeroed_memory.hpp"
#include "tests/support/seams.hpp"

#include <gtest/gtest.h>

using namespace tarvona::velmor;

namespace {

TEST(PdeRecords, ResetClearsTheLargeTablesWhereverTheyWereWritten)
{
    auto& M = MEASUREMENT_TABLE;
    auto& V = MODEL_VALUES;
    auto& R = RUN_STATE;
    float* const u = PLOT_STORE.UPLOT;
    const bool built = tarvona::page_tricks();
    const tarvona::test_support::Kept<bool> tricks(tarvona::page_tricks());
    for (int round = 1; round <= 4; ++round) {
        tarvona::page_tricks() = built && round <= 2;
        reset_pde_records();
        M.Y(1, 1) = M.Y(MAXMEA, LTIME) = M.W(7, 500) = 1.5;
        V.FITVAL(MAXMEA, 1) = V.FITVAL(3, LTIME) = -2.0;
        R.GJAC(MAXRES, MAXPAR) = 3.0;
        u[0] = u[MAXDDP / 2] = u[MAXDDP - 1] = 4.0f;
        EXPECT_EQ(M.Y(MAXMEA, LTIME), 1.5) << round;
        EXPECT_EQ(u[MAXDDP - 1], 4.0f) << round;
        reset_pde_records();
        EXPECT_EQ(M.Y(1, 1), 0.0);
        EXPECT_EQ(M.Y(MAXMEA, LTIME), 0.0);
        EXPECT_EQ(M.W(7, 500), 0.0);
        EXPECT_EQ(V.FITVAL(MAXMEA, 1), 0.0);
        EXPECT_EQ(V.FITVAL(3, LTIME), 0.0);
        EXPECT_EQ(R.GJAC(MAXRES, MAXPAR), 0.0);
        EXPECT_EQ(u[0], 0.0f);
        EXPECT_EQ(u[MAXDDP / 2], 0.0f);
        EXPECT_EQ(u[MAXDDP - 1], 0.0f);
    }
}

} // namespace
