// Models given in the Laplace domain, run by the program with their model
// file: F(s) = A/(s + K), the transform of A exp(-K t), inverted by the
// Gaver-Stehfest method. Rows at times the inversion is not defined at are
// refused; half orders at which double precision loses the digits are
// warned about; a fit with difference quotients reaches the optimum.
#include "support.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvona::test {
namespace {

const char* const decay_transform = "*     VARIABLE\n"
                                    "      A, K, S\n"
                                    "*     FUNCTION Y\n"
                                    "      Y = A/(S + K)\n"
                                    "*     END\n";

double decay(double t) { return 2 * std::exp(-0.5 * t); }

// The model at A = 2, K = 0.5 with exact data at `times`, half order `order`.
Problem laplace_problem(const std::vector<double>& times, int order)
{
    Problem p;
    p.base = "laplace";
    p.ident = "LAPLACE";
    p.kind = "3";
    p.ntime = std::to_string(times.size());
    p.ode_code = std::to_string(order);
    p.params = {{"A", "0.", "2.", "10."}, {"K", "0.", "0.5", "5."}};
    for (const double t : times) p.rows.push_back(number(t) + " " + number(decay(t)) + " 1");
    return p;
}

RunResult run(const Problem& p, TempDir& dir)
{
    dir.write("ristal.dat", p.text());
    dir.write("laplace.fun", decay_transform);
    return run_program(dir);
}

// The model values of the result file, one per data row.
std::vector<double> model_values(const TempDir& dir, int ntime)
{
    const auto res = lines_of(dir.read("laplace.res"));
    std::vector<double> v;
    for (int i = 0; i < ntime && 4 + i < static_cast<int>(res.size()); ++i)
        v.push_back(numbers(res[static_cast<std::size_t>(4 + i)])[0]);
    return v;
}

// The inversion is defined for t > 0 only: a row at 0 or before would get
// the model value 0 (for A = 2 at t = 0) and count in the fit without a
// word; it is refused with its line, its weight 0 as well.
TEST(LaplaceModel, RefusesARowAtTimeZeroOrBefore)
{
    struct Case {
        double first;
        const char* weight;
    };
    for (const Case c : {Case{0.0, "1"}, Case{-1.0, "1"}, Case{0.0, "0"}}) {
        SCOPED_TRACE(std::to_string(c.first) + " " + c.weight);
        Problem p = laplace_problem({c.first, 0.5, 1, 2}, 7);
        p.rows[0] = number(c.first) + " 2.0 " + c.weight;
        TempDir dir;
        const RunResult r = run(p, dir);
        EXPECT_EQ(r.status, error_stop_status);
        // the first data row follows the 35 records before it
        EXPECT_EQ(r.console, input_error_console({" *** ERROR 20:  Observation time not increasing or less than zero",
                                                  "                (a model in the Laplace domain is inverted at "
                                                  "times above 0 only, in line 36)"}));
        EXPECT_FALSE(dir.exists("laplace.his"));
    }
}

// The weights of half order K alternate in sign and cancel: above 10 the
// rounding of their sum outgrows the method's own error, and the run is
// warned. Up to 10 the values of 2 exp(-t/2) up to t = 10 are good to 1E-4,
// above it not to 1E-3 (measured: 2.6E-5 at 8, 8E-6 at 9, 7E-5 at 10; 3E-3
// at 11, 0.04 at 12, 0.9 at 13, 1E9 at 20).
TEST(LaplaceModel, HalfOrdersAboveTenAreWarnedAbout)
{
    std::vector<double> times;
    for (int i = 1; i <= 20; ++i) times.push_back(0.5 * i);
    for (const int order : {8, 9, 10, 11, 13, 20}) {
        SCOPED_TRACE(order);
        TempDir dir;
        const RunResult r = run(laplace_problem(times, order), dir);
        EXPECT_EQ(r.status, 0);
        const bool warned = order > 10;
        const std::string warning = " *** WARNING: Half order " + std::to_string(order) +
                                    " of the Laplace inversion in line 26 loses digits to rounding\n"
                                    "                (above 10 the rounding of its sum outgrows the method's error: "
                                    "7 to 10 are best)\n";
        EXPECT_EQ(r.console.starts_with("\n" + warning), warned) << r.console;
        EXPECT_EQ(dir.read("laplace.his").starts_with(warning), warned);
        const auto v = model_values(dir, 20);
        ASSERT_EQ(v.size(), 20u);
        double largest = 0;
        for (int i = 0; i < 20; ++i) largest = std::max(largest, std::fabs(v[static_cast<std::size_t>(i)] - decay(times[static_cast<std::size_t>(i)])));
        if (warned) EXPECT_GT(largest, 1e-3);
        else EXPECT_LT(largest, 1e-4);
    }
}

// The bundled example as a fit from A = 1, K = 1 in every difference mode.
// The inverted values carry the rounding of the weights' sum (about 5E-8 of
// them at half order 7): a difference step from the rounding unit alone
// (1E-8 for forward differences) differentiated that noise and ended far from
// the optimum (A = 2.2, K = 0.6) with return code 0.
TEST(LaplaceModel, AFitWithDifferenceQuotientsReachesTheOptimum)
{
    for (const char* grad : {"1", "2", "3"}) {
        SCOPED_TRACE(grad);
        Problem p = laplace_problem({0.5, 1, 2, 3, 4}, 7);
        p.method = "1";
        p.grad = grad;
        p.opt1 = "50";
        p.tol2 = "1.";
        p.params = {{"A", "0.", "1.", "10."}, {"K", "0.", "1.", "5."}};
        TempDir dir;
        const RunResult r = run(p, dir);
        EXPECT_EQ(r.status, 0);
        const auto x = fitted(dir, "laplace", 2);
        ASSERT_EQ(x.size(), 2u) << r.console;
        // exact data: the optimum is the generating point, up to the
        // inversion's own error of about 1E-4
        EXPECT_NEAR(x[0], 2.0, 1e-3);
        EXPECT_NEAR(x[1], 0.5, 1e-3);
        EXPECT_EQ(return_code(dir, "laplace"), 0);
    }
}

} // namespace
} // namespace tarvona::test
