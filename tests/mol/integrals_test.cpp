// Simpson's rule of the spatial integrals against exact integrals, the table
// over components and areas, and the external function that hands its
// entries to the model language.
#include "lumek/lumek.hpp"
#include "mol/integrals.hpp"
#include "mol/pde_records.hpp"
#include "mol_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tarvona;
using namespace tarvona::velmor;
using tarvona::test::run_with_history;

namespace {

// Values of f at N equally spaced points of [xl, xr] in row i of an LD x N array.
std::vector<double> samples(int i, int N, double xl, double xr, double (*f)(double))
{
    std::vector<double> v(static_cast<std::size_t>(MAXPDE) * N, NAN);
    for (int j = 1; j <= N; ++j) v[(i - 1) + (j - 1) * MAXPDE] = f(xl + (xr - xl) * (j - 1) / (N - 1));
    return v;
}

TEST(Simpson, ExactForPolynomialsUpToCubics)
{
    // x^2 over [1, 3] from the three values 1, 4, 9.
    std::vector<double> v(3 * MAXPDE, NAN);
    v[0] = 1;
    v[MAXPDE] = 4;
    v[2 * MAXPDE] = 9;
    EXPECT_NEAR(SIMPSN(1, MAXPDE, 3, v.data(), 1.0, 3.0), 26.0 / 3, 1e-14);
    for (int N : {3, 5, 9, 21}) {
        auto c = samples(2, N, -1.0, 2.0, [](double x) { return 2 * x * x * x - x * x + 3 * x - 5; });
        // Integral of 2x^3 - x^2 + 3x - 5 over [-1, 2]: 15/2 - 3 + 9/2 - 15.
        EXPECT_NEAR(SIMPSN(2, MAXPDE, N, c.data(), -1.0, 2.0), 7.5 - 3 + 4.5 - 15, 1e-12) << N;
        auto k = samples(1, N, 0.0, 2.0, [](double) { return 1.75; });
        EXPECT_NEAR(SIMPSN(1, MAXPDE, N, k.data(), 0.0, 2.0), 3.5, 1e-14) << N;
    }
    // Fourth order for a smooth function.
    auto e = [](int N) {
        auto s = samples(1, N, 0.0, 1.0, [](double x) { return std::exp(x); });
        return std::fabs(SIMPSN(1, MAXPDE, N, s.data(), 0.0, 1.0) - (std::exp(1.0) - 1));
    };
    EXPECT_NEAR(std::log2(e(11) / e(21)), 4.0, 0.1);
}

// Two areas: 0..1 with 3 points and 1..3 with 5 points; component 1 is x,
// component 2 is x^2.
void two_areas(std::vector<double>& U)
{
    reset_pde_records();
    PROBLEM_SIZES.NPDE = 2;
    PROBLEM_SIZES.NAREA = 2;
    PROBLEM_SIZES.NDIS = 8;
    AREA_TABLE.IRANGE(1, 1) = 1;
    AREA_TABLE.IRANGE(2, 1) = 3;
    AREA_TABLE.IRANGE(1, 2) = 4;
    AREA_TABLE.IRANGE(2, 2) = 8;
    const double xs[8] = {0, 0.5, 1, 1, 1.5, 2, 2.5, 3};
    U.assign(static_cast<std::size_t>(MAXPDE) * 8, NAN);
    for (int j = 1; j <= 8; ++j) {
        SPATIAL_GRID.XGRID(j) = xs[j - 1];
        U[(j - 1) * MAXPDE] = xs[j - 1];
        U[1 + (j - 1) * MAXPDE] = xs[j - 1] * xs[j - 1];
    }
}

TEST(IntegralTable, EveryComponentOverEveryArea)
{
    std::vector<double> U;
    two_areas(U);
    INTEGRAL_TABLE(3, 1) = -7; // beyond NPDE: left alone
    fill_integral_table(Mat<double>(U.data(), MAXPDE, 8));
    EXPECT_NEAR(INTEGRAL_TABLE(1, 1), 0.5, 1e-14);
    EXPECT_NEAR(INTEGRAL_TABLE(2, 1), 1.0 / 3, 1e-14);
    EXPECT_NEAR(INTEGRAL_TABLE(1, 2), 4.0, 1e-14);
    EXPECT_NEAR(INTEGRAL_TABLE(2, 2), 26.0 / 3, 1e-14);
    EXPECT_EQ(INTEGRAL_TABLE(3, 1), -7.0);

    // The model's SIMPSN(i, k) receives the entry; other external functions nothing.
    int iarg[2] = {2, 2};
    double value = 0;
    EXTFUN(1, nullptr, 0, value, iarg);
    EXPECT_NEAR(value, 26.0 / 3, 1e-14);
    value = 5;
    EXTFUN(2, nullptr, 0, value, iarg);
    EXPECT_EQ(value, 5.0);
}

TEST(IntegralTable, ComponentOrAreaOutsideTheProblemIsAModelError)
{
    for (auto args : {std::pair{1, 0}, std::pair{3, 1}, std::pair{1, 3}, std::pair{0, 1}}) {
        const auto r = run_with_history([&] {
            std::vector<double> U;
            two_areas(U);
            int iarg[2] = {args.first, args.second};
            double value = 0;
            EXTFUN(1, nullptr, 0, value, iarg);
        });
        EXPECT_EQ(r.console, "\n *** ERROR: Something wrong when evaluating model function.\n"
                             "            Integral SIMPSN(" +
                                 std::string(args.first < 10 ? "  " : " ") + std::to_string(args.first) + "," +
                                 std::string(args.second < 10 ? "  " : " ") + std::to_string(args.second) +
                                 ") names no component and area of the problem\n\nVELMOR\n");
    }
}

} // namespace
