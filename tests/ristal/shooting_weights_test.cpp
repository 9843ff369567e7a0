// Shooting with weights that span many decades along a set: a decay from
// 1 to 8E-7 fitted with relative weights (WSCALE -1, or the weights 50/y
// written in the file, or 1/sigma for errors of 1 %) ends at the optimum of
// its closed form, which the test finds by itself, as fast as the fit
// without cuts, for every shooting index and at every size of the states.
#include "support.hpp"

#include "ristal/estimation.hpp"
#include "ristal/shooting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace tarvona::test {
namespace {

constexpr int TIMES = 21;   // t = 0, 1, ..., 20
constexpr double RATE = 0.7; // y = exp(-0.7 t): from 1 to 8.3E-7

enum class Weights {
    wscale,   // 50 in the file, WSCALE -1: 50/|y|
    in_file,  // 50/y written in the file
    sigma,    // 1/(0.01 y): errors of 1 %
};

// The measured values at size s: the decay with a relative error of e
// times a fixed pattern in [-1, 1].
std::vector<double> decay_data(double e, double s)
{
    std::vector<double> y(TIMES);
    for (int i = 0; i < TIMES; ++i) y[i] = s * std::exp(-RATE * i) * (1 + e * std::sin(2.7 * i + 1));
    return y;
}

// The weights the fit works with (after WSCALE).
std::vector<double> effective_weights(Weights w, const std::vector<double>& y)
{
    std::vector<double> v(TIMES);
    for (int i = 0; i < TIMES; ++i) v[i] = w == Weights::sigma ? 1 / (0.01 * y[i]) : 50 / y[i];
    return v;
}

// The weighted least-squares optimum of s A exp(-K t) by Levenberg and
// Marquardt's method on the closed form.
std::vector<double> closed_form_optimum(const std::vector<double>& y, const std::vector<double>& w, double s)
{
    double A = 1, K = RATE, lambda = 1e-3;
    auto ssq = [&](double a, double k) {
        double sum = 0;
        for (int i = 0; i < TIMES; ++i) {
            const double r = w[i] * (s * a * std::exp(-k * i) - y[i]);
            sum += r * r;
        }
        return sum;
    };
    double f = ssq(A, K);
    for (int iteration = 0; iteration < 200 && lambda < 1e20; ++iteration) {
        double g[2] = {}, H[2][2] = {};
        for (int i = 0; i < TIMES; ++i) {
            const double e = std::exp(-K * i), r = w[i] * (s * A * e - y[i]);
            const double J[2] = {w[i] * s * e, -w[i] * s * A * i * e};
            for (int a = 0; a < 2; ++a) {
                g[a] += J[a] * r;
                for (int b = 0; b < 2; ++b) H[a][b] += J[a] * J[b];
            }
        }
        const double h00 = H[0][0] * (1 + lambda), h11 = H[1][1] * (1 + lambda), det = h00 * h11 - H[0][1] * H[1][0];
        const double dA = -(h11 * g[0] - H[0][1] * g[1]) / det, dK = -(h00 * g[1] - H[1][0] * g[0]) / det;
        const double fn = ssq(A + dA, K + dK);
        if (fn < f) {
            A += dA;
            K += dK;
            const bool done = f - fn <= 1e-15 * f;
            f = fn;
            lambda /= 3;
            if (done) break;
        } else {
            lambda *= 4;
        }
    }
    return {A, K};
}

struct DecayFit {
    int code = -1;
    int gradients = -1;
    std::vector<double> p;
    std::string console;
};

// Y' = -K Y, Y(0) = A s, observed at every time, weighted as `w` asks, with a
// cut every `isht` rows (0: none), from A = 0.5, K = 1; pure relative
// integration tolerances, so that every size integrates alike.
DecayFit decay_fit(int isht, Weights w, double e, double s)
{
    const std::vector<double> y = decay_data(e, s);
    const std::vector<double> weights = effective_weights(w, y);
    Problem p;
    p.base = "decay";
    p.ident = "DECAY";
    p.node = "1";
    p.ntime = std::to_string(TIMES);
    p.nplot = "50";
    p.method = "1";
    p.isht = std::to_string(isht);
    p.opt1 = "200";
    p.tol1 = "1.0E-10";
    p.tol2 = "1.";
    p.ode_code = "1";
    p.ode_tol[0] = "1.0E-10";
    p.ode_tol[1] = "0.";
    p.params = {{"A", "0.", "0.5", "10."}, {"K", "0.", "1.", "10."}};
    p.wscale = w == Weights::wscale ? "-1" : "0";
    for (int i = 0; i < TIMES; ++i)
        p.rows.push_back(number(i) + " " + number(y[i]) + " " + number(w == Weights::wscale ? 50.0 : weights[i]));
    p.tail = {labelled("NBT", {"0"}, 5)};
    char S[16];
    std::snprintf(S, sizeof S, "%.1E", s);
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("decay.fun", "*     VARIABLE\n      A, K, Y, T\n*     FUNCTION DY\n      DY = -K*Y\n"
                           "*     FUNCTION Y0\n      Y0 = A*" + std::string(S) + "\n"
                           "*     FUNCTION MY\n      MY = Y\n*     END\n");
    DecayFit f;
    f.console = run_program(dir).console;
    f.p = fitted(dir, "decay", 2);
    f.code = return_code(dir, "decay");
    // The performance row: identifier & code & norm & residual evaluations & gradient calls & time
    const std::string pfm = dir.read("decay.pfm");
    std::size_t at = 0;
    for (int field = 0; field < 4 && at != std::string::npos; ++field) at = pfm.find('&', at + 1);
    if (at != std::string::npos) f.gradients = std::atoi(pfm.c_str() + at + 1);
    return f;
}

struct WeightCase {
    int isht;
    Weights weights;
    double error; // relative error of the data
    double size;  // of the states
};

void PrintTo(const WeightCase& c, std::ostream* os)
{
    const char* names[] = {"WSCALE -1", "weights 50/y", "1/sigma at 1 %"};
    *os << "ISHT " << c.isht << ", " << names[static_cast<int>(c.weights)] << ", error " << c.error << ", size "
        << c.size;
}

class ShootingWithRelativeWeights : public ::testing::TestWithParam<WeightCase> {};

// One factor per set for the cuts (the root mean square of its weights,
// 1.5E7 here) left the shooting variables of the early cuts, where the
// weights are near 50, almost without influence on the fit: with errors of
// 1 % the fits took 27 to 138 gradient evaluations where the fit without
// cuts takes 19 (and those without the factor 7 to 12), and with ISHT 3 it
// ended with code 0 at a point 3E-4 off the optimum.
TEST_P(ShootingWithRelativeWeights, EndsAtTheOptimumAsFastAsWithoutCuts)
{
    const WeightCase& c = GetParam();
    const std::vector<double> y = decay_data(c.error, c.size);
    const std::vector<double> best = closed_form_optimum(y, effective_weights(c.weights, y), c.size);
    const DecayFit plain = decay_fit(0, c.weights, c.error, c.size);
    ASSERT_EQ(plain.code, 0) << plain.console;
    const DecayFit cut = decay_fit(c.isht, c.weights, c.error, c.size);
    EXPECT_EQ(cut.code, 0) << cut.console;
    ASSERT_EQ(cut.p.size(), 2u) << cut.console;
    for (int j = 0; j < 2; ++j)
        EXPECT_TRUE(std::fabs(cut.p[j] - best[j]) < 1e-6 * best[j]) << "parameter " << j + 1 << ": " << cut.p[j]
                                                                    << ", optimum " << best[j];
    EXPECT_GT(cut.gradients, 0);
    EXPECT_LE(cut.gradients, plain.gradients + 3)
        << cut.gradients << " gradient evaluations, without cuts " << plain.gradients;
}

std::vector<WeightCase> weight_cases()
{
    std::vector<WeightCase> cases;
    for (int isht : {2, 3, 4, 5, 6})
        for (Weights w : {Weights::wscale, Weights::in_file, Weights::sigma}) cases.push_back({isht, w, 0.01, 1});
    for (int isht : {2, 4, 6}) cases.push_back({isht, Weights::in_file, 0.0, 1});
    for (double s : {1e-12, 1e12, 1e20}) cases.push_back({3, Weights::in_file, 0.01, s});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Ristal, ShootingWithRelativeWeights, ::testing::ValuesIn(weight_cases()));

// A cut takes the weight of its own row; where that row is left out
// (weight 0), the weight of the nearest row that has one, the later of two
// as near; where the set has none at all, 1.
TEST(CutWeight, IsTheWeightAtTheCutOrAtTheNearestWeightedRow)
{
    Problem p;
    p.node = "2";
    p.ntime = "9";
    p.nmeas = "2";
    p.method = "1";
    p.isht = "3"; // cuts at rows 3 and 6
    p.nplot = "20";
    p.opt1 = "50";
    p.ode_code = "1";
    p.params = {{"A", "0.", "1.", "10."}, {"K", "0.", "1.", "10."}};
    // Set 1 weighs row t with t, but leaves rows 3 and 6 out; set 2 leaves
    // every row out.
    for (int t = 1; t <= 9; ++t)
        p.rows.push_back(number(t - 1) + " 1 " + (t == 3 || t == 6 ? "0" : std::to_string(t)) + " 1 0");
    p.tail = {labelled("NBT", {"0"}, 5)};
    read_problem(p);
    ASSERT_EQ(PROBLEM_SIZES.NSHOOT, 2);
    ESTIMATION.shooting_rows[0] = 3;
    ESTIMATION.shooting_rows[1] = 6;
    ESTIMATION.shooting_rows[2] = 9;
    EXPECT_EQ(cut_weight(1, 1, 1), 4.0);
    EXPECT_EQ(cut_weight(1, 2, 1), 7.0);
    EXPECT_EQ(cut_weight(1, 1, 2), 1.0);
    EXPECT_EQ(cut_weight(1, 2, 2), 1.0);
    reset_estimation();
}

} // namespace
} // namespace tarvona::test
