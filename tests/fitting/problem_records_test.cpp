// The records that both problem files are made of.
#include "fitting/problem_records.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvona {
namespace {

TEST(ProblemFile, RoundingUnit) { EXPECT_EQ(compute_eps(), std::ldexp(1e-5, -37)); }

} // namespace
} // namespace tarvona
