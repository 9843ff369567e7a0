// The result file and the performance row, record by record, from values
// whose formatted forms are known exactly.
#include "support.hpp"

#include "velmor/records.hpp"
#include "velmor/save.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tarvona::velmor::test {
namespace {

// Two sets at two times and the appended time: three observations, set 2
// all zero at the first time but for its model value.
void set_up_records()
{
    reset_records();
    auto& S = PROBLEM_SIZES;
    auto& M = MEASUREMENT_TABLE;
    auto& F = MODEL_VALUES.FITVAL;
    PROBLEM_TEXTS_RECORD.base_name = "run1";
    PROBLEM_TEXTS_RECORD.base_name.resize(80, ' ');
    PROBLEM_TEXTS_RECORD.identifier = "HEAT    ";
    S.NPAR = 2;
    S.NMEA = 2;
    S.NTIME = 3;
    S.NOBS = 3;
    S.NRES = 1;
    S.NRHS = 123;
    S.NFUNC = 7;
    S.NGRAD = 5;
    SOLVER_OPTIONS.norm = 2;
    M.Y(1, 1) = 2.0, M.W(1, 1) = 1.0, F(1, 1) = 2.5;
    M.Y(2, 1) = 0.0, M.W(2, 1) = 0.4, F(2, 1) = 0.25;
    M.Y(1, 2) = 4.0, M.W(1, 2) = 2.0, F(1, 2) = 3.0;
    M.Y(2, 2) = 1.0, M.W(2, 2) = 0.0, F(2, 2) = 7.0;
}

TEST(Save, ResultAndPerformanceFiles)
{
    set_up_records();
    TempDir dir;
    const double P[2] = {1.5, -0.25}, G[1] = {-0.5};
    double WA[10] = {};
    int nset = 2;
    {
        const test_support::InDirectory here(dir.path());
        SAVE(2, P, 3, WA, nullptr, nset, WA, 1, G, 0, 1.25);
    }
    EXPECT_EQ(dir.read("run1.res"), golden("save.res"));
    EXPECT_EQ(dir.read("run1.pfm"), golden("save.pfm"));
    EXPECT_EQ(nset, 2);
    EXPECT_EQ(WA[0], 0.9375);
    EXPECT_EQ(WA[1], 0.0);
}

TEST(Save, DesignWeightsAndTheOtherNorms)
{
    struct Case {
        int method, norm;
        const char* fifth_column_row3;
        const char* residual;
    };
    const Case cases[] = {
        {7, 1, "           0.750E+00", "           0.260E+01"}, // 0.5 + 0.1 + 2
        {0, 3, "           0.000E+00", "           0.200E+01"},
    };
    for (const auto& c : cases) {
        set_up_records();
        SOLVER_OPTIONS.method = c.method;
        SOLVER_OPTIONS.norm = c.norm;
        TempDir dir;
        const double P[2] = {1.5, -0.25}, G[1] = {0.5}, DW[3] = {0.25, 0.125, 0.75};
        double WA[10] = {};
        int nset = 2;
        {
            const test_support::InDirectory here(dir.path());
            SAVE(2, P, 3, DW, nullptr, nset, WA, 1, G, 0, 1.25);
        }
        const auto lines = lines_of(dir.read("run1.res"));
        ASSERT_GE(lines.size(), 14u);
        EXPECT_EQ(lines[6].substr(80), c.fifth_column_row3);
        EXPECT_EQ(lines[7], c.residual);
        EXPECT_EQ(lines[13], "           0.000E+00"); // no violation by a positive constraint
    }
}

} // namespace
} // namespace tarvona::velmor::test
