// The generated Student-t table, recomputed independently of its generator:
// the quantiles here come from the regularized incomplete beta function
// (P(|T| > t) = I_{nu/(nu+t^2)}(nu/2, 1/2)), evaluated by its continued
// fraction, and bisection.
#include "solvers/statistics.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvona;

namespace {

// Continued fraction of the incomplete beta function (modified Lentz).
double beta_continued_fraction(double a, double b, double x)
{
    constexpr double tiny = 1e-300;
    double c = 1.0;
    double d = 1.0 - (a + b) * x / (a + 1.0);
    if (std::fabs(d) < tiny) d = tiny;
    d = 1.0 / d;
    double h = d;
    for (int k = 1; k <= 10000; ++k) {
        const double m2 = 2.0 * k;
        double num = k * (b - k) * x / ((a + m2 - 1.0) * (a + m2));
        d = 1.0 + num * d;
        c = 1.0 + num / c;
        if (std::fabs(d) < tiny) d = tiny;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        h *= d * c;
        num = -(a + k) * (a + b + k) * x / ((a + m2) * (a + m2 + 1.0));
        d = 1.0 + num * d;
        c = 1.0 + num / c;
        if (std::fabs(d) < tiny) d = tiny;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1.0) < 1e-16) break;
    }
    return h;
}

double regularized_incomplete_beta(double a, double b, double x)
{
    if (x <= 0.0) return 0.0;
    if (x >= 1.0) return 1.0;
    const double front =
        std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x));
    if (x < (a + 1.0) / (a + b + 2.0)) return front * beta_continued_fraction(a, b, x) / a;
    return 1.0 - front * beta_continued_fraction(b, a, 1.0 - x) / b;
}

// The t with P(|T| > t) = tail for nu degrees of freedom.
double two_sided_quantile(double tail, int nu)
{
    auto tail_of = [nu](double t) { return regularized_incomplete_beta(nu / 2.0, 0.5, nu / (nu + t * t)); };
    double lo = 0.0, hi = 1.0;
    while (tail_of(hi) > tail) hi *= 2.0;
    for (int i = 0; i < 200 && hi - lo > 1e-13 * hi; ++i) {
        const double mid = 0.5 * (lo + hi);
        (tail_of(mid) > tail ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

} // namespace

TEST(StudentTTable, EveryEntryIsTheQuantileRoundedToThreeDecimals)
{
    for (int ialpha : {20, 10, 5, 2, 1, 0}) {
        const double tail = ialpha > 0 ? ialpha / 100.0 : 0.002;
        for (int dof = 1; dof <= 100; ++dof) {
            const double q = two_sided_quantile(tail, dof);
            const double entry = student_t_quantile(ialpha, dof);
            EXPECT_EQ(std::lround(entry * 1000.0), std::lround(q * 1000.0))
                << "IALPHA " << ialpha << ", dof " << dof << ": " << entry << " vs " << q;
            // Stored as the float of the decimal.
            EXPECT_EQ(entry, static_cast<double>(static_cast<float>(std::lround(q * 1000.0) / 1000.0)));
        }
    }
}

TEST(StudentTTable, PublishedValues)
{
    struct Case {
        int ialpha, dof;
        double value;
    };
    // Two-sided critical values of common statistical tables; the 0.2 % row
    // (t(0.999)) at 1 and 7 to 12 degrees of freedom, where it once held
    // values that were not the quantiles.
    const Case cases[] = {
        {20, 1, 3.078},  {10, 1, 6.314},   {5, 1, 12.706},  {2, 1, 31.821},  {1, 1, 63.657},  {0, 1, 318.309},
        {20, 2, 1.886},  {10, 2, 2.920},   {5, 2, 4.303},   {2, 2, 6.965},   {1, 2, 9.925},   {0, 2, 22.327},
        {20, 5, 1.476},  {10, 5, 2.015},   {5, 5, 2.571},   {2, 5, 3.365},   {1, 5, 4.032},   {0, 5, 5.893},
        {20, 10, 1.372}, {10, 10, 1.812},  {5, 10, 2.228},  {2, 10, 2.764},  {1, 10, 3.169},  {0, 10, 4.144},
        {20, 30, 1.310}, {10, 30, 1.697},  {5, 30, 2.042},  {2, 30, 2.457},  {1, 30, 2.750},  {0, 30, 3.385},
        {20, 100, 1.290}, {10, 100, 1.660}, {5, 100, 1.984}, {2, 100, 2.364}, {1, 100, 2.626}, {0, 100, 3.174},
        {0, 7, 4.785},   {0, 8, 4.501},    {0, 9, 4.297},   {0, 11, 4.025},  {0, 12, 3.930},
    };
    for (const Case& c : cases)
        EXPECT_EQ(student_t_quantile(c.ialpha, c.dof), static_cast<double>(static_cast<float>(c.value)))
            << c.ialpha << " " << c.dof;
    // Beyond 100 degrees of freedom the 100-degree entry; unknown levels give 0.
    EXPECT_EQ(student_t_quantile(5, 150), student_t_quantile(5, 100));
    EXPECT_EQ(student_t_quantile(3, 10), 0.0);
    EXPECT_EQ(student_t_quantile(5, 0), 0.0);
}
