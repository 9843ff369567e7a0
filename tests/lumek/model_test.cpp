// Model files compiled by SYMINP and evaluated by SYMFUN, SYMGRA and SYMHES,
// against values, gradients and Hessians worked out by hand.
#include "model_support.hpp"

#include <cmath>
#include <cstring>
#include <memory>

using namespace tarvona;
using namespace tarvona::testing;

namespace {

TEST(ModelFiles, RosenbrockValueGradientAndHessianInClosedForm)
{
    TempDir dir;
    Model m(model_file("rosenbrock.fun"), 2);
    ASSERT_EQ(m.IERR, 0) << "line " << m.ILINE;
    EXPECT_EQ(m.NVAR, 2);
    EXPECT_EQ(m.NFMOD, 1);
    for (const auto& [x1, x2] : std::vector<std::pair<double, double>>{{-1.2, 1.0}, {1.0, 1.0}, {0.3, -2.5}}) {
        const Model::Eval e = m.hes({x1, x2});
        ASSERT_EQ(e.ierr, 0);
        const double r = x2 - x1 * x1;
        const double f = 100 * r * r + (1 - x1) * (1 - x1);
        const double g1 = -400 * x1 * r - 2 * (1 - x1), g2 = 200 * r;
        const double h11 = 1200 * x1 * x1 - 400 * x2 + 2, h12 = -400 * x1, h22 = 200;
        const double scale = 1 + std::fabs(f);
        EXPECT_LT(std::fabs(e.f[0] - f) / scale, 1e-14) << x1 << ", " << x2;
        EXPECT_LT(std::fabs(e.grad(1, 1) - g1), 1e-12 * (1 + std::fabs(g1)));
        EXPECT_LT(std::fabs(e.grad(1, 2) - g2), 1e-12 * (1 + std::fabs(g2)));
        EXPECT_LT(std::fabs(e.hess(1, 1, 1) - h11), 1e-12 * (1 + std::fabs(h11)));
        EXPECT_LT(std::fabs(e.hess(1, 1, 2) - h12), 1e-12 * (1 + std::fabs(h12)));
        EXPECT_LT(std::fabs(e.hess(1, 2, 1) - h12), 1e-12 * (1 + std::fabs(h12)));
        EXPECT_LT(std::fabs(e.hess(1, 2, 2) - h22), 1e-12 * (1 + std::fabs(h22)));
    }
}

TEST(ModelFiles, IndexedFunctionSumOverConstantsIfChainAndSpline)
{
    TempDir dir;
    Model m(model_file("sampler.fun"), 1);
    ASSERT_EQ(m.IERR, 0) << "line " << m.ILINE;
    EXPECT_EQ(m.NVAR, 4);  // X(1..3), T
    EXPECT_EQ(m.NFMOD, 4); // F(1..3), H
    const double w[3] = {0.5, 1.0, 1.5};
    // H(T): -T below 0, T**2 below 1, 2T - 1 below 2, then the spline G:
    // 1 + T**2 below 3, on [3, 4) 10 + 6s + 9s**2 - 8s**3 with s = T - 3.
    struct Point {
        double t, h, dh;
    } points[] = {{-1.0, 1.0, -1.0}, {0.5, 0.25, 1.0}, {1.5, 2.0, 2.0}, {2.5, 7.25, 5.0}, {3.5, 14.25, 9.0}};
    for (const Point& p : points) {
        const std::vector<double> x = {1.0, 2.0, 3.0, p.t};
        const Model::Eval e = m.gra(x);
        ASSERT_EQ(e.ierr, 0) << p.t;
        const double sum = w[0] * x[0] + w[1] * x[1] + w[2] * x[2]; // 7
        for (int i = 1; i <= 3; ++i) {
            EXPECT_DOUBLE_EQ(e.f[i - 1], w[i - 1] * x[i - 1] * x[i - 1] + sum) << "F(" << i << ")";
            for (int j = 1; j <= 3; ++j)
                EXPECT_DOUBLE_EQ(e.grad(i, j), w[j - 1] + (i == j ? 2 * w[i - 1] * x[i - 1] : 0.0));
            EXPECT_EQ(e.grad(i, 4), 0.0);
        }
        EXPECT_NEAR(e.f[3], p.h, 1e-13) << "H at " << p.t;
        EXPECT_NEAR(e.grad(4, 4), p.dh, 1e-12) << "H' at " << p.t;
    }
}

TEST(ModelFiles, TablesInterpolationAndAnIndexFunctionFoundByAGotoLoop)
{
    TempDir dir;
    Model m(model_file("tables.fun"), 1);
    ASSERT_EQ(m.IERR, 0) << "line " << m.ILINE;
    ASSERT_EQ(m.NVAR, 5); // X, Y(1..4)
    ASSERT_EQ(m.NFMOD, 2);
    const std::vector<double> y = {0.25, -1.0, 3.0, 0.5};
    // A = 0.5, 1.5, 2.5, 3.5; B(1,.) = 1, 0, 0, 4; B(2,2) = -2; SQ(4) = 16.
    struct Case {
        double x;
        int m;            // the index function P ends with
        double step, ramp, slope;
    } cases[] = {{0.25, 1, 1, 2.5, 10}, {2.0, 3, 3, 15, 5}, {10.0, 4, 3, 20, 0}};
    for (const Case& c : cases) {
        std::vector<double> x = {c.x};
        x.insert(x.end(), y.begin(), y.end());
        const Model::Eval e = m.gra(x);
        ASSERT_EQ(e.ierr, 0) << c.x;
        EXPECT_EQ(e.f[0], c.m + y[c.m - 1]) << c.x;
        EXPECT_EQ(e.grad(1, 1 + c.m), 1.0);
        EXPECT_DOUBLE_EQ(e.f[1], c.step + c.ramp - 2 * c.x + y[0] + 4 * y[3] + 16) << c.x;
        EXPECT_DOUBLE_EQ(e.grad(2, 1), c.slope - 2);
        EXPECT_EQ(e.grad(2, 2), 1.0);
        EXPECT_EQ(e.grad(2, 5), 4.0);
    }
}

// The benchmark's model file: ten sums and products over twenty variables.
TEST(ModelFiles, TenFunctionsOfTheBenchmark)
{
    TempDir dir;
    Model m(model_file("ten_functions.fun"), 1, 200000, 100000);
    ASSERT_EQ(m.IERR, 0) << "line " << m.ILINE;
    ASSERT_EQ(m.NVAR, 20);
    ASSERT_EQ(m.NFMOD, 10);
    std::vector<double> x(20);
    for (int i = 0; i < 20; ++i) x[i] = 0.3 * std::sin(1.0 + i);
    const Model::Eval e = m.gra(x);
    ASSERT_EQ(e.ierr, 0);
    double f[10] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 20; ++i) {
        const double xi = x[i];
        f[0] += xi * xi;
        f[1] += std::exp(-xi);
        f[2] += std::sin(xi) * std::cos(xi);
        f[3] *= 1 + xi * xi / 100;
        if (i < 19) f[4] += xi * x[i + 1];
        f[6] += std::log(1 + xi * xi);
        f[7] += std::tanh(xi);
        f[8] += (xi - (i + 1) / 10.0) * (xi - (i + 1) / 10.0);
        f[9] += std::atan(xi);
    }
    f[5] = std::sqrt(1 + f[0]);
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(e.f[k], f[k], 1e-13 * (1 + std::fabs(f[k]))) << "F" << k + 1;
    for (int j = 1; j <= 20; ++j) {
        const double xj = x[j - 1];
        EXPECT_NEAR(e.grad(1, j), 2 * xj, 1e-13);
        EXPECT_NEAR(e.grad(5, j), (j > 1 ? x[j - 2] : 0.0) + (j < 20 ? x[j] : 0.0), 1e-13);
        EXPECT_NEAR(e.grad(6, j), xj / f[5], 1e-13);
        EXPECT_NEAR(e.grad(9, j), 2 * (xj - j / 10.0), 1e-13);
    }
}

// ---------------------------------------------------------------------------
// A run's budget: a loop that never ends stops with error 73, while loops of
// a real model's size run to their end.

TEST(ModelFiles, BackwardGotoLoopEndsWithError73)
{
    TempDir dir;
    // A plain backward GOTO, and a GOTO out of an IF whose condition never
    // changes (left at once for X <= 0).
    const std::string plain = stmt("A = X") + "   10 CONTINUE\n" + stmt("A = A + 1.0") + stmt("GOTO 10") + stmt("F = A");
    const std::string in_if =
        "   20 CONTINUE\n" + stmt("IF (X .GT. 0.0) THEN") + stmt("GOTO 20") + stmt("ENDIF") + stmt("F = X");
    // Each loop once in each entry (a run costs the whole budget).
    for (int mode = 0; mode <= 2; ++mode) {
        Model m(header("VARIABLE") + stmt("X") + header("FUNCTION F") + (mode == 1 ? in_if : plain) + header("END"),
                mode);
        ASSERT_EQ(m.IERR, 0) << "line " << m.ILINE;
        EXPECT_EQ(m.evaluate({1.0}, mode).ierr, 73) << mode;
        if (mode != 1) continue;
        const Model::Eval e = m.evaluate({-1.0}, mode);
        EXPECT_EQ(e.ierr, 0);
        EXPECT_EQ(e.f[0], -1.0);
    }
}

TEST(ModelFiles, AMillionLoopBodiesStayWithinTheBudget)
{
    TempDir dir;
    // SUM over 1..1000 of SUM over 1..1000 of (I*J + 2*I) = 500500**2 + 1000*1001000,
    // exactly: a body of a dozen words run a million times.
    Model m(header("SET OF INDICES") + stmt("S = 1..1000") + header("VARIABLE") + stmt("X") + header("FUNCTION F") +
                stmt("F = X * SUM(SUM(I*J + 2*I, J IN S), I IN S)") + header("END"),
            1);
    ASSERT_EQ(m.IERR, 0) << "line " << m.ILINE;
    const Model::Eval e = m.gra({1.0});
    ASSERT_EQ(e.ierr, 0);
    const double sum = 500500.0 * 500500.0 + 1000.0 * 1001000.0;
    EXPECT_EQ(e.f[0], sum);
    EXPECT_EQ(e.grad(1, 1), sum);
}

// ---------------------------------------------------------------------------
// The compile entry clears only what the model uses: the compiled model and
// every evaluation must not depend on what the arrays held before.

struct Arrays {
    std::vector<int> iwa;
    std::vector<double> wa;
    int LWAU = -1, LIWAU = -1, IERR = -1, ILINE = -1, NVAR = -1, NFMOD = -1;
    Arrays(int fill_i, double fill_r) : iwa(30000, fill_i), wa(60000, fill_r) {}
    void compile(const std::string& text, int mode)
    {
        open_text(Model::kUnit, "model.fun", text);
        SYMINP(Model::kUnit, 0, wa.data(), static_cast<int>(wa.size()), iwa.data(), static_cast<int>(iwa.size()), LWAU,
               LIWAU, IERR, ILINE, mode, NVAR, NFMOD, 0, 0);
        close_unit(Model::kUnit);
    }
    // All outputs with all variables listed, in the entry of `mode`.
    std::vector<double> evaluate(int mode, int& ierr)
    {
        const int M = NFMOD > 0 ? NFMOD : 1, N = NVAR;
        std::vector<double> x(static_cast<std::size_t>(N)), out(static_cast<std::size_t>(M + M * N + M * N * N), 0.0);
        for (int i = 0; i < N; ++i) x[i] = 0.35 + 0.1 * i;
        std::vector<int> list(static_cast<std::size_t>(N));
        for (int i = 0; i < N; ++i) list[i] = i + 1;
        std::unique_ptr<bool[]> active(new bool[static_cast<std::size_t>(M)]);
        for (int i = 0; i < M; ++i) active[i] = true;
        double* f = out.data();
        double* g = f + M;
        double* h = g + M * N;
        const int LWA = static_cast<int>(wa.size()), LIWA = static_cast<int>(iwa.size());
        if (mode == 0) SYMFUN(x.data(), N, f, NFMOD, active.get(), wa.data(), LWA, iwa.data(), LIWA, list.data(), N, ierr);
        else if (mode == 1)
            SYMGRA(x.data(), N, f, NFMOD, g, M, active.get(), wa.data(), LWA, iwa.data(), LIWA, list.data(), N, ierr);
        else
            SYMHES(x.data(), N, f, NFMOD, g, h, M, active.get(), wa.data(), LWA, iwa.data(), LIWA, list.data(), N, ierr);
        return out;
    }
};

bool same_bits(const void* a, const void* b, std::size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

TEST(ModelFiles, CompiledModelDoesNotDependOnWhatTheArraysHeld)
{
    const auto corpus = model_corpus();
    ASSERT_GE(corpus.size(), 10u);
    const std::string big = model_file("ten_functions.fun");
    for (const fs::path& file : corpus)
        for (int mode = 0; mode <= 2; ++mode) {
            TempDir dir;
            const std::string text = slurp(file);
            Arrays clean(0, 0.0), dirty(-3, std::nan(""));
            clean.compile(text, mode);
            // The dirty arrays held another model, evaluated (so that its
            // stores and work areas hold values), then garbage.
            dirty.compile(big, 2);
            int big_ierr = -1;
            dirty.evaluate(2, big_ierr);
            ASSERT_EQ(big_ierr, 0);
            dirty.compile(text, mode);
            const std::string what = file.filename().string() + " mode " + std::to_string(mode);
            ASSERT_EQ(clean.IERR, dirty.IERR) << what;
            ASSERT_EQ(clean.LIWAU, dirty.LIWAU) << what;
            ASSERT_EQ(clean.LWAU, dirty.LWAU) << what;
            if (clean.IERR != 0) continue;
            EXPECT_TRUE(same_bits(clean.iwa.data(), dirty.iwa.data(), sizeof(int) * clean.LIWAU)) << what;
            EXPECT_TRUE(same_bits(clean.wa.data(), dirty.wa.data(), sizeof(double) * clean.LWAU)) << what;
            for (int entry = 0; entry <= mode; ++entry) {
                int e1 = -1, e2 = -1;
                const auto a = clean.evaluate(entry, e1), b = dirty.evaluate(entry, e2);
                EXPECT_EQ(e1, e2) << what;
                EXPECT_TRUE(same_bits(a.data(), b.data(), sizeof(double) * a.size())) << what << " entry " << entry;
            }
        }
}

} // namespace

namespace {

// Outputs of the entry `entry` with the given outputs active, the sizes
// taken from the header (a failed compile reports none).
std::vector<double> evaluate_as_stored(Arrays& a, int entry, const std::vector<bool>& act, int& ierr)
{
    const int* h = a.iwa.data();
    const int N = h[kind::X - 1];
    const int M = h[kind::F - 1] - h[kind::FUNCTIONS - 1] + h[kind::MODEL_FUNCTIONS - 1];
    const int MM = M > 0 ? M : 1;
    std::vector<double> x(static_cast<std::size_t>(N)), out(static_cast<std::size_t>(MM + MM * N + MM * N * N), -5.0);
    for (int i = 0; i < N; ++i) x[i] = 0.35 + 0.1 * i;
    std::vector<int> list(static_cast<std::size_t>(N));
    for (int i = 0; i < N; ++i) list[i] = i + 1;
    std::unique_ptr<bool[]> active(new bool[static_cast<std::size_t>(MM)]);
    for (int i = 0; i < MM; ++i) active[i] = i < static_cast<int>(act.size()) ? act[i] : true;
    double* f = out.data();
    double* g = f + MM;
    double* hh = g + MM * N;
    const int LWA = static_cast<int>(a.wa.size()), LIWA = static_cast<int>(a.iwa.size());
    if (entry == 0) SYMFUN(x.data(), N, f, M, active.get(), a.wa.data(), LWA, a.iwa.data(), LIWA, list.data(), N, ierr);
    else if (entry == 1)
        SYMGRA(x.data(), N, f, M, g, MM, active.get(), a.wa.data(), LWA, a.iwa.data(), LIWA, list.data(), N, ierr);
    else
        SYMHES(x.data(), N, f, M, g, hh, MM, active.get(), a.wa.data(), LWA, a.iwa.data(), LIWA, list.data(), N, ierr);
    return out;
}

// A failed compile leaves a partial model; should a caller evaluate it all
// the same, the result must not depend on what the arrays held either (F2
// reads F1's value and gradient row while F1 is not evaluated).
TEST(ModelFiles, AFailedCompileDoesNotDependOnWhatTheArraysHeld)
{
    const std::string head = header("VARIABLE") + stmt("X, Y") + header("FUNCTION F1") + stmt("F1 = X*Y") +
                             header("FUNCTION F2") + stmt("F2 = F1 + X") + header("FUNCTION F3");
    const std::string texts[] = {head + stmt("F3 = UNKNOWN + 1") + header("END"), head + stmt("F3 = X")};
    const std::string big = model_file("ten_functions.fun");
    for (const std::string& text : texts)
        for (int mode = 0; mode <= 2; ++mode) {
            TempDir dir;
            Arrays clean(0, 0.0), dirty(-3, std::nan(""));
            clean.compile(text, mode);
            dirty.compile(big, 2);
            int ierr = -1;
            dirty.evaluate(2, ierr);
            ASSERT_EQ(ierr, 0);
            dirty.compile(text, mode);
            ASSERT_NE(clean.IERR, 0);
            ASSERT_EQ(clean.IERR, dirty.IERR);
            const std::string what = "mode " + std::to_string(mode) + " " + std::to_string(clean.IERR);
            for (int entry = 0; entry <= mode; ++entry) {
                int e1 = -1, e2 = -1;
                const std::vector<bool> act = {false, true, false};
                const auto a = evaluate_as_stored(clean, entry, act, e1), b = evaluate_as_stored(dirty, entry, act, e2);
                EXPECT_EQ(e1, e2) << what << " entry " << entry;
                EXPECT_TRUE(same_bits(a.data(), b.data(), sizeof(double) * a.size())) << what << " entry " << entry;
            }
        }
}

} // namespace
