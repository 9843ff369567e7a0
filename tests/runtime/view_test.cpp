// The 1-based views address storage as Fortran does, and catch bad indices
// in checked builds.
#include "runtime/view.hpp"

#include <gtest/gtest.h>

using namespace tarvona;

TEST(Views, ColumnMajorWithLeadingDimension)
{
    double store[12];
    for (int k = 0; k < 12; ++k) store[k] = k;
    Mat<double> a(store, 4, 3); // 4 rows allocated, 3 columns
    EXPECT_EQ(a(1, 1), 0);
    EXPECT_EQ(a(2, 1), 1);
    EXPECT_EQ(a(1, 2), 4);
    EXPECT_EQ(a(4, 3), 11);
    Mat<double> b(store, 4, 3, 2); // only the leading 2 rows used
    EXPECT_EQ(b(2, 3), 9);
    Vec<double> c = a.col(2);
    EXPECT_EQ(c(1), 4);
    EXPECT_EQ(c.n, 4);
    Vec<double> v(store, 12);
    EXPECT_EQ(v.sub(5, 3)(1), 4);
    EXPECT_EQ(*a.at(1, 3), 8);
}

#ifdef TARVONA_CHECKED
TEST(ViewsDeathTest, CheckedBuildsCatchIndicesOutOfRange)
{
    double store[6] = {};
    Vec<double> v(store, 6);
    Mat<double> a(store, 3, 2, 2);
    EXPECT_DEATH(v(0), "outside");
    EXPECT_DEATH(v(7), "outside");
    EXPECT_DEATH(a(3, 1), "outside");
    EXPECT_DEATH(a(1, 3), "outside");
}
#endif
