// The end check of fits: silent at an optimum, whatever the
// units of the parameters and the data (NIST problems at their certified
// optima, exact data, bounds and constraints that hold a variable), and
// naming the variable where the objective still falls, also where it is
// tiny, the variable large, the data precise and weighted by 1/sigma, or
// the fit held to an equality; by the decrease of the fit's own norm; and
// saying so where the derivatives are too inaccurate to tell.
#include "fitting/end_check.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tarvona {
namespace {

constexpr double BIG = 1e30;

// A fit's end: residuals f = (model - y)*w and their Jacobian, built by the
// cases below; data = w*y, against which model values accurate to the
// relative `values` make their noise.
struct Fit {
    int norm = 2;
    std::vector<double> x, xl, xu, f, J, data; // J column by column, data = w*y
    std::vector<double> g, C;                   // constraints
    int m = 0, me = 0;
    double values = 1e-8, accuracy = 1e-8;
    int named = 0;

    FitEndFinding finding() const
    {
        FitEnd e;
        e.norm = norm;
        e.L = static_cast<int>(f.size());
        e.N = static_cast<int>(x.size());
        e.x = x.data();
        e.xl = xl.data();
        e.xu = xu.data();
        e.f = f.data();
        e.J = J.data();
        e.ldj = e.L;
        e.constraints = {m, me, g.data(), C.data(), std::max(m, 1)};
        double noise = 0;
        for (double v : data) {
            const double n = values * std::fabs(v);
            noise = norm == 1 ? noise + n : norm == 2 ? noise + n * n : std::max(noise, n);
        }
        e.value_noise = noise;
        e.jacobian_accuracy = accuracy;
        e.named = named;
        return fit_still_falls(e);
    }
    int check() const { return finding().variable; }
};

// NIST StRD problems with their certified values (the data reproduce them
// to nine digits in an independent least-squares solver).
struct Nist {
    const char* name;
    std::vector<double> t, y;
    double b1, b2;
    double (*model)(double b1, double b2, double t);
    double (*d1)(double b1, double b2, double t);
    double (*d2)(double b1, double b2, double t);
};

const std::vector<Nist>& nist()
{
    static const std::vector<Nist> problems = {
        {"Misra1a",
         {77.6, 114.9, 141.1, 190.8, 239.9, 289.0, 332.8, 378.4, 434.8, 477.3, 536.8, 593.1, 689.1, 760.0},
         {10.07, 14.73, 17.94, 23.93, 29.61, 35.18, 40.02, 44.82, 50.76, 55.05, 61.01, 66.40, 75.47, 81.78},
         2.3894212918E+02, 5.5015643181E-04, [](double a, double b, double t) { return a * (1 - std::exp(-b * t)); },
         [](double, double b, double t) { return 1 - std::exp(-b * t); },
         [](double a, double b, double t) { return a * t * std::exp(-b * t); }},
        {"DanWood", {1.309, 1.471, 1.490, 1.565, 1.611, 1.680}, {2.138, 3.421, 3.597, 4.340, 4.882, 5.660},
         7.6886226176E-01, 3.8604055871E+00, [](double a, double b, double t) { return a * std::pow(t, b); },
         [](double, double b, double t) { return std::pow(t, b); },
         [](double a, double b, double t) { return a * std::pow(t, b) * std::log(t); }},
        {"BoxBOD", {1, 2, 3, 5, 7, 10}, {109, 149, 149, 191, 213, 224}, 2.1380940889E+02, 5.4723748542E-01,
         [](double a, double b, double t) { return a * (1 - std::exp(-b * t)); },
         [](double, double b, double t) { return 1 - std::exp(-b * t); },
         [](double a, double b, double t) { return a * t * std::exp(-b * t); }},
    };
    return problems;
}

// A NIST problem at (b1, b2) with the parameters in units of s1 and s2
// (the variables b/s, their columns times s) and the residuals weighted by w.
Fit nist_fit(const Nist& p, double b1, double b2, double s1, double s2, double w)
{
    Fit fit;
    fit.x = {b1 / s1, b2 / s2};
    fit.xl = {-BIG, -BIG};
    fit.xu = {BIG, BIG};
    const std::size_t L = p.t.size();
    fit.J.resize(2 * L);
    for (std::size_t i = 0; i < L; ++i) {
        fit.f.push_back((p.model(b1, b2, p.t[i]) - p.y[i]) * w);
        fit.data.push_back(p.y[i] * w);
        fit.J[i] = p.d1(b1, b2, p.t[i]) * s1 * w;
        fit.J[L + i] = p.d2(b1, b2, p.t[i]) * s2 * w;
    }
    return fit;
}

struct Units {
    double s1, s2, w;
};
const Units UNITS[] = {{1, 1, 1}, {1e-6, 1, 1}, {1, 1e-6, 1}, {1e6, 1e-9, 1}, {1, 1, 1e-9}, {1e3, 1e6, 1e9}};

TEST(FitEndCheck, NistProblemsAtTheirCertifiedOptimaInAnyUnitsAreSilent)
{
    for (const Nist& p : nist())
        for (const Units& u : UNITS) {
            SCOPED_TRACE(testing::Message() << p.name << " units " << u.s1 << " " << u.s2 << " " << u.w);
            EXPECT_EQ(nist_fit(p, p.b1, p.b2, u.s1, u.s2, u.w).check(), 0);
        }
}

TEST(FitEndCheck, NistProblemsAwayFromTheirOptimaInAnyUnitsAreNamed)
{
    // Both parameters a tenth off: the objective falls far, whatever the
    // units (the absolute test of a solver would pass at once with w = 1E-9).
    for (const Nist& p : nist())
        for (const Units& u : UNITS) {
            SCOPED_TRACE(testing::Message() << p.name << " units " << u.s1 << " " << u.s2 << " " << u.w);
            EXPECT_GT(nist_fit(p, p.b1 * 0.9, p.b2 * 1.1, u.s1, u.s2, u.w).check(), 0);
        }
}

// The line y = a + b*t through data off a line, at (a, b), in units of s
// for b and with the weight w: a solver that left `a` behind stops where b
// is the best for that a.
Fit line_fit(double a, double b, double s, double w, const std::vector<double>& y)
{
    Fit fit;
    fit.x = {a, b / s};
    fit.xl = {-BIG, -BIG};
    fit.xu = {BIG, BIG};
    const std::size_t L = y.size();
    fit.J.resize(2 * L);
    for (std::size_t i = 0; i < L; ++i) {
        const double t = static_cast<double>(i);
        fit.f.push_back((a + b * t - y[i]) * w);
        fit.data.push_back(y[i] * w);
        fit.J[i] = w;
        fit.J[L + i] = t * s * w;
    }
    return fit;
}

const std::vector<double> NOISY = {1.1, 2.9, 5.2, 6.8, 9.1, 11.0, 12.9, 15.2};

// The least-squares line through NOISY, and the best b for a given a.
void least_squares_line(double& a, double& b)
{
    double st = 0, sy = 0, stt = 0, sty = 0;
    const double n = static_cast<double>(NOISY.size());
    for (std::size_t i = 0; i < NOISY.size(); ++i) {
        const double t = static_cast<double>(i);
        st += t;
        sy += NOISY[i];
        stt += t * t;
        sty += t * NOISY[i];
    }
    b = (n * sty - st * sy) / (n * stt - st * st);
    a = (sy - b * st) / n;
}
double best_b(double a, const std::vector<double>& y = NOISY)
{
    double stt = 0, sty = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double t = static_cast<double>(i);
        stt += t * t;
        sty += t * (y[i] - a);
    }
    return sty / stt;
}

TEST(FitEndCheck, AParameterLeftBehindIsNamedInAnyUnits)
{
    double a = 0, b = 0;
    least_squares_line(a, b);
    for (const double s : {1.0, 1e-8, 1e8})
        for (const double w : {1.0, 1e-10, 1e10}) {
            SCOPED_TRACE(testing::Message() << "s " << s << " w " << w);
            EXPECT_EQ(line_fit(a, b, s, w, NOISY).check(), 0) << "at the optimum";
            // a 1.0 too high, b the best for it: only a can lower the sum.
            EXPECT_EQ(line_fit(a + 1, best_b(a + 1), s, w, NOISY).check(), 1);
        }
}

TEST(FitEndCheck, ExactDataNearTheirZeroResidualAreSilent)
{
    // Data on the line 1 + 2t; the fit a relative 1E-7 off in a: its sum of
    // squares still falls all the way to 0, but by less than model values
    // accurate to 1E-8 resolve, in any units.
    std::vector<double> y;
    for (int i = 0; i < 8; ++i) y.push_back(1 + 2.0 * i);
    for (const double w : {1.0, 1e-9, 1e9}) {
        SCOPED_TRACE(testing::Message() << "w " << w);
        EXPECT_EQ(line_fit(1, 2, 1, w, y).check(), 0);
        const double a = 1 + 1e-7;
        EXPECT_EQ(line_fit(a, best_b(a, y), 1, w, y).check(), 0);
        // A fit that stopped a relative 1E-2 off has not fitted them.
        EXPECT_EQ(line_fit(1.01, 2, 1, w, y).check(), 1);
    }
}

TEST(FitEndCheck, ABoundOrAConstraintThatHoldsTheVariableKeepsItSilent)
{
    double a = 0, b = 0;
    least_squares_line(a, b);
    const double a0 = a + 1; // left behind, b the best for it
    {
        // a at an upper bound below its optimum: the bound holds it.
        Fit fit = line_fit(a0, best_b(a0), 1, 1, NOISY);
        fit.xl[0] = a0 - 5;
        fit.xu[0] = a0;
        EXPECT_EQ(fit.check(), 1) << "the optimum lies below a0, inside the bounds";
        fit.xl[0] = a0;
        fit.xu[0] = a0 + 5;
        EXPECT_EQ(fit.check(), 0) << "the optimum lies below the lower bound a0";
    }
    {
        // An equality a = a0 holds it; an inequality a >= a0 - 0.5 lets it
        // move half way.
        Fit fit = line_fit(a0, best_b(a0), 1, 1, NOISY);
        fit.m = fit.me = 1;
        fit.g = {0};
        fit.C = {1, 0};
        EXPECT_EQ(fit.check(), 0) << "equality";
        fit.me = 0;
        fit.g = {0.5};
        EXPECT_EQ(fit.check(), 1) << "inequality with room";
        fit.g = {0};
        EXPECT_EQ(fit.check(), 0) << "active inequality";
    }
}

TEST(FitEndCheck, TheLeastMagnitudesAndTheLeastLargestMagnitude)
{
    // The location a of data: the median minimises the sum of magnitudes,
    // the midrange the largest magnitude. Weights 1 and 1E-9.
    const std::vector<double> y = {1, 2, 4, 7, 11};
    struct Case {
        int norm;
        double optimum;
    };
    for (const Case c : {Case{1, 4.0}, Case{3, 6.0}})
        for (const double w : {1.0, 1e-9}) {
            SCOPED_TRACE(testing::Message() << "norm " << c.norm << " w " << w);
            for (const double a : {c.optimum, c.optimum + 3}) {
                Fit fit;
                fit.norm = c.norm;
                fit.x = {a};
                fit.xl = {-BIG};
                fit.xu = {BIG};
                for (double v : y) {
                    fit.f.push_back((a - v) * w);
                    fit.data.push_back(v * w);
                    fit.J.push_back(w);
                }
                EXPECT_EQ(fit.check(), a == c.optimum ? 0 : 1) << "a " << a;
            }
        }
}

TEST(FitEndCheck, PreciseDataWeightedByTheirDeviationsAreMeasuredByTheObjectiveNotTheData)
{
    // The line 1E12 + 1E10 t measured to 1 ppm and weighted by 1/sigma:
    // the weighted data are some 1E6 each, the sum of squares at the optimum
    // some 8. A fit 3 standard deviations off in a (b the best for it) still
    // falls by 9 of some 17, whatever the size of the data; at the optimum it
    // is silent.
    std::vector<double> y;
    for (std::size_t i = 0; i < NOISY.size(); ++i) {
        const double t = static_cast<double>(i);
        y.push_back(1e12 + 1e10 * t + 1e6 * (NOISY[i] - (1 + 2 * t)));
    }
    const double w = 1e-6;
    double st = 0, stt = 0, sy = 0, sty = 0;
    const double n = static_cast<double>(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double t = static_cast<double>(i);
        st += t;
        stt += t * t;
        sy += y[i];
        sty += t * y[i];
    }
    const double b = (n * sty - st * sy) / (n * stt - st * st), a = (sy - b * st) / n;
    // The standard deviation of a with b the best for it: 1/(w sqrt(n - st^2/stt)).
    const double sd = 1 / (w * std::sqrt(n - st * st / stt));
    const double best_for = [&] {
        double s = 0;
        for (std::size_t i = 0; i < y.size(); ++i) s += static_cast<double>(i) * (y[i] - (a + 3 * sd));
        return s / stt;
    }();
    for (const double values : {1e-16, 1e-12}) {
        SCOPED_TRACE(values);
        Fit at = line_fit(a, b, 1, w, y);
        at.values = values;
        EXPECT_EQ(at.check(), 0);
        Fit off = line_fit(a + 3 * sd, best_for, 1, w, y);
        off.values = values;
        EXPECT_EQ(off.check(), 1);
    }
}

TEST(FitEndCheck, AnEqualityIsKeptAndTheFitMeasuredAlongIt)
{
    // The line through NOISY with a + b = 4 (g = a + b - 4 = 0): at the
    // constrained optimum silent; at a point on the constraint 1.0 off it in a
    // the objective still falls along it, and a is named; a second equality
    // b = 2 holds both.
    // With b = 4 - a: minimise sum (a(1 - t) + 4t - y)^2 over a.
    double s11 = 0, s1r = 0;
    for (std::size_t i = 0; i < NOISY.size(); ++i) {
        const double t = static_cast<double>(i), u = 1 - t;
        s11 += u * u;
        s1r += u * (NOISY[i] - 4 * t);
    }
    const double a = s1r / s11;
    for (const double shift : {0.0, 1.0}) {
        SCOPED_TRACE(shift);
        Fit fit = line_fit(a + shift, 4 - a - shift, 1, 1, NOISY);
        fit.m = fit.me = 1;
        fit.g = {0};
        fit.C = {1, 1};
        EXPECT_EQ(fit.check(), shift == 0 ? 0 : 1);
        fit.m = fit.me = 2;
        fit.g = {0, 0};
        fit.C = {1, 0, 1, 1};
        EXPECT_EQ(fit.check(), 0) << "both held";
    }
}

TEST(FitEndCheck, AnL1OrMaximumNormFitNamesTheParameterByItsOwnNorm)
{
    // Residuals (1, 1, 1, 0, 0, 0, 0): parameter 2 moves all seven alike, and
    // lowers the sum of squares most (by 9/7), but not the sum of magnitudes
    // (the four zeros hold it); parameter 1 moves the first alone and lowers
    // both by 1.
    {
        Fit fit;
        fit.norm = 1;
        fit.f = {1, 1, 1, 0, 0, 0, 0};
        fit.data = std::vector<double>(7, 1.0);
        fit.x = {1, 1};
        fit.xl = {-BIG, -BIG};
        fit.xu = {BIG, BIG};
        fit.J = {1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1};
        EXPECT_EQ(fit.check(), 1);
    }
    // Residuals (1, 1, 0.9 ten times): parameter 2 moves the ten (its sum of
    // squares falls by 8.1) but the largest magnitude not at all; parameter 1
    // moves the first two, and the largest falls to 0.9.
    {
        Fit fit;
        fit.norm = 3;
        fit.f = {1, 1};
        fit.J = {1, 1};
        for (int i = 0; i < 10; ++i) {
            fit.f.push_back(0.9);
            fit.J.push_back(0);
        }
        fit.J.insert(fit.J.end(), {0, 0});
        for (int i = 0; i < 10; ++i) fit.J.push_back(1);
        fit.data = std::vector<double>(12, 1.0);
        fit.x = {1, 1};
        fit.xl = {-BIG, -BIG};
        fit.xu = {BIG, BIG};
        EXPECT_EQ(fit.check(), 1);
    }
}

TEST(FitEndCheck, DerivativesTooInaccurateToTellSaySo)
{
    double a = 0, b = 0;
    least_squares_line(a, b);
    Fit fit = line_fit(a + 1, best_b(a + 1), 1, 1, NOISY);
    fit.accuracy = 0.5;
    EXPECT_EQ(fit.check(), 0);
    EXPECT_TRUE(fit.finding().too_inaccurate);
    // At the optimum the same: they cannot tell.
    fit = line_fit(a, b, 1, 1, NOISY);
    fit.accuracy = 0.5;
    EXPECT_TRUE(fit.finding().too_inaccurate);
    // Unless the values' own noise covers the objective.
    fit.values = 1;
    EXPECT_FALSE(fit.finding().too_inaccurate);
}

// A constraint g = x1 + 2 x2 - c (an equality, or g >= 0) at x = (3, 0.7)
// times the size, off by a share of its terms (4.4 size): named wherever
// that share is above ten times the values' accuracy (1E-12 here), at
// every size; met within it, or an inequality with room, silent. The
// constraints before `first` (shooting's conditions) are not looked at.
struct UnmetCase {
    const char* what;
    bool equality;
    double off; // g over the size of its terms
    bool named;
};

TEST(FitEndCheck, AConstraintLeftUnmetIsNamedAtEverySize)
{
    const UnmetCase cases[] = {{"equality met", true, 0, false},
                               {"equality off by rounding", true, 5e-13, false},
                               {"equality off by 1E-9", true, 1e-9, true},
                               {"equality off by -5 %", true, -0.05, true},
                               {"inequality with room", false, 0.5, false},
                               {"inequality on its boundary", false, 0, false},
                               {"inequality off by rounding", false, -5e-13, false},
                               {"inequality off by 1E-9", false, -1e-9, true},
                               {"inequality off by half", false, -0.5, true}};
    for (const double size : {1e-20, 1e-15, 1e-12, 1e-9, 1.0, 1e6, 1e12, 1e20})
        for (const UnmetCase& k : cases) {
            SCOPED_TRACE(std::string(k.what) + " at size " + std::to_string(size));
            const std::vector<double> x = {3 * size, 0.7 * size}, C = {1, 2};
            const std::vector<double> g = {k.off * 4.4 * size};
            const EndConstraints c{1, k.equality ? 1 : 0, g.data(), C.data(), 1};
            const UnmetConstraint u = constraint_unmet(c, x.data(), 2, 1, 1e-12);
            EXPECT_EQ(u.k, k.named ? 1 : 0);
            if (k.named) {
                EXPECT_TRUE(std::fabs(u.share - std::fabs(k.off)) < 1e-12 * std::fabs(k.off)) << u.share;
            }
        }
    // Where its terms are 0, the constraint's value alone is its size.
    const std::vector<double> zero = {0, 0}, C = {1, 2}, g = {-1e-14};
    const EndConstraints at_zero{1, 0, g.data(), C.data(), 1};
    const UnmetConstraint u = constraint_unmet(at_zero, zero.data(), 2, 1, 1e-12);
    EXPECT_EQ(u.k, 1);
    EXPECT_EQ(u.share, 1);
    // A value that is not a number is never met.
    const std::vector<double> x = {3, 0.7}, nan = {std::nan("")};
    EXPECT_EQ(constraint_unmet({1, 1, nan.data(), C.data(), 1}, x.data(), 2, 1, 1e-12).k, 1);
    // Shooting's conditions first: the model's constraint after them is
    // the one looked at.
    const std::vector<double> two = {0.5, 0}, C2 = {1, 1, 2, 2};
    EXPECT_EQ(constraint_unmet({2, 2, two.data(), C2.data(), 2}, x.data(), 2, 2, 1e-12).k, 0);
    EXPECT_EQ(constraint_unmet({2, 2, two.data(), C2.data(), 2}, x.data(), 2, 1, 1e-12).k, 1);
}

TEST(EndCheck, DifferenceAccuracyIsTruncationPlusRounding)
{
    EXPECT_DOUBLE_EQ(difference_accuracy(1e-10, 1e-5, 1), 1e-5 + 1e-5);
    EXPECT_DOUBLE_EQ(difference_accuracy(1e-12, 1e-4, 2), 1e-8 + 1e-8);
    EXPECT_EQ(difference_accuracy(1e-10, 0, 1), 1);
}

} // namespace
} // namespace tarvona
