// The decompositions are checked against the dense matrix they factor: the
// solve must leave a relative residual at rounding level, the pivot vector
// must give the determinant, and singular matrices must name the failing stage.
#include "integrators/lindec.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "runtime/lapack.hpp"

using namespace tarvona;
using cplx = std::complex<double>;

namespace {

// Bound on the scaled residual from relative_residual, applied to every solve in the full,
// Hessenberg and band suites.
constexpr double residual_tol = 1e-12;

// The seed is fixed, so each new Rng restarts the same sequence, and every run of a test draws the
// same matrices. Draws are uniform on [-1, 1).
struct Rng {
    std::mt19937 gen{20240611u};
    double operator()() { return std::uniform_real_distribution<double>(-1.0, 1.0)(gen); }
};

// Dense n x n matrix, column-major, 0-based helper access.
struct Dense {
    int n;
    std::vector<cplx> v;
    explicit Dense(int size) : n(size), v(static_cast<size_t>(size * size)) {}
    // Takes i and j from 1 to n and maps them to a column-major offset. For n = 3, element (2, 3)
    // is v[1 + 2 * 3] = v[7].
    cplx& operator()(int i, int j) { return v[static_cast<size_t>((i - 1) + (j - 1) * n)]; }
};

// max_i |A x - b|_i / (|A|_inf |x|_inf + |b|_inf)
double relative_residual(Dense& a, const std::vector<cplx>& x, const std::vector<cplx>& b)
{
    // A single pass over the rows. For row i it forms (A x)_i, the absolute row sum for the
    // infinity norm of A, and the row's entries of the residual, x and b, keeping only the maxima.
    int n = a.n;
    double anorm = 0, xnorm = 0, bnorm = 0, res = 0;
    for (int i = 1; i <= n; ++i) {
        cplx s = 0;
        double row = 0;
        for (int j = 1; j <= n; ++j) {
            s += a(i, j) * x[j - 1];
            row += std::abs(a(i, j));
        }
        anorm = std::max(anorm, row);
        res = std::max(res, std::abs(s - b[i - 1]));
        xnorm = std::max(xnorm, std::abs(x[i - 1]));
        bnorm = std::max(bnorm, std::abs(b[i - 1]));
    }
    // Example: n = 1, a = 2, x = 1, b = 2 gives 0 / (2 * 1 + 2) = 0. If A, x and b are all zero
    // the quotient is NaN, and `res < residual_tol` then fails.
    return res / (anorm * xnorm + bnorm);
}

// Random dense matrix whose entries outside the band ml below / mu above the
// diagonal are zero.
Dense random_banded(int n, int ml, int mu, bool complex, Rng& rng)
{
    // Column j gets rows max(1, j - mu) to min(n, j + ml), and all other entries keep the zero
    // from the vector's value-initialisation. For n = 4, ml = 1, mu = 0 and j = 2, rows 2 and 3
    // are filled. Calling it with mu = n fills the whole upper triangle plus ml subdiagonals.
    Dense a(n);
    for (int j = 1; j <= n; ++j)
        for (int i = std::max(1, j - mu); i <= std::min(n, j + ml); ++i)
            a(i, j) = cplx(rng(), complex ? rng() : 0.0);
    return a;
}

std::vector<cplx> random_vector(int n, bool complex, Rng& rng)
{
    std::vector<cplx> b(static_cast<size_t>(n));
    // Imaginary parts are drawn only for complex vectors, so real vectors use one draw per
    // element.
    for (auto& x : b) x = cplx(rng(), complex ? rng() : 0.0);
    return b;
}

// Full storage with leading dimension ld >= n (the slack rows hold garbage
// that must not be touched).
void to_full(Dense& a, int ld, std::vector<double>& re, std::vector<double>& im)
{
    // The sentinels stay in rows n + 1 to ld of each column. The real solve test later checks that
    // they still read 12345.
    re.assign(static_cast<size_t>(ld * a.n), 12345.0);
    im.assign(static_cast<size_t>(ld * a.n), -54321.0);
    for (int j = 1; j <= a.n; ++j)
        for (int i = 1; i <= a.n; ++i) {
            re[static_cast<size_t>((i - 1) + (j - 1) * ld)] = a(i, j).real();
            im[static_cast<size_t>((i - 1) + (j - 1) * ld)] = a(i, j).imag();
        }
}

// Band storage: element (i, j) in row i - j + ml + mu + 1; rows 1..ml are
// filled with garbage that the decomposition must clear before use.
void to_band(Dense& a, int ml, int mu, int ld, std::vector<double>& re, std::vector<double>& im)
{
    re.assign(static_cast<size_t>(ld * a.n), 777.0);
    im.assign(static_cast<size_t>(ld * a.n), -777.0);
    // md is the band row that holds the diagonal. Rows 1..ml are left at 777 as room for fill-in.
    int md = ml + mu + 1;
    for (int j = 1; j <= a.n; ++j)
        for (int r = ml + 1; r <= md + ml; ++r) {
            int i = r - md + j;
            double vr = 0, vi = 0;
            if (i >= 1 && i <= a.n) {
                vr = a(i, j).real();
                vi = a(i, j).imag();
            }
            re[static_cast<size_t>((r - 1) + (j - 1) * ld)] = vr;
            im[static_cast<size_t>((r - 1) + (j - 1) * ld)] = vi;
        }
}

std::vector<double> real_part(const std::vector<cplx>& v)
{
    std::vector<double> r;
    for (auto x : v) r.push_back(x.real());
    return r;
}
std::vector<double> imag_part(const std::vector<cplx>& v)
{
    std::vector<double> r;
    for (auto x : v) r.push_back(x.imag());
    return r;
}
// An empty im gives zero imaginary parts, which lets the real solves be checked with join(x, {}).
std::vector<cplx> join(const std::vector<double>& re, const std::vector<double>& im)
{
    std::vector<cplx> r;
    for (size_t k = 0; k < re.size(); ++k) r.emplace_back(re[k], im.empty() ? 0.0 : im[k]);
    return r;
}

// Determinant of a real dense matrix through LAPACK's LU.
double lapack_det(Dense& a)
{
    // Takes the real parts only, so it serves as a reference only for the real decompositions.
    int n = a.n;
    std::vector<double> m(static_cast<size_t>(n * n));
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) m[static_cast<size_t>((i - 1) + (j - 1) * n)] = a(i, j).real();
    std::vector<int> piv(static_cast<size_t>(n));
    int info = lapack_dgetrf(n, n, m.data(), n, piv.data());
    // info > 0 means an exact zero pivot, which still yields a determinant of 0 here. Only
    // negative info, an argument error, fails.
    EXPECT_GE(info, 0);
    double d = 1;
    // LAPACK pivots are 1-based. Each row where piv[i] != i + 1 was swapped and flips the sign.
    // For example, the permutation [0 1; 1 0] has one swap, so its determinant is -1 * 1 * 1.
    for (int i = 0; i < n; ++i) d *= (piv[static_cast<size_t>(i)] != i + 1 ? -1.0 : 1.0) * m[static_cast<size_t>(i + i * n)];
    return d;
}

} // namespace

// ---------------------------------------------------------------- full and Hessenberg

struct ShapeCase {
    int n;
    int lb; // lower bandwidth of the Hessenberg forms; n - 1 means full
};

class FullAndHessenberg : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(FullAndHessenberg, RealSolveAndDeterminantMatchDenseReference)
{
    // If lb >= n - 1 the matrix is full and DEC/SOL are used. Otherwise it has only lb
    // subdiagonals, and DECH/SOLH get lb.
    auto [n, lb] = GetParam();
    Rng rng;
    for (int trial = 0; trial < 3; ++trial) {
        Dense a = random_banded(n, lb, n, false, rng);
        auto b = random_vector(n, false, rng);
        // The two extra rows per column keep to_full's 12345 sentinel, and the loop at the end
        // checks them.
        int ld = n + 2;
        std::vector<double> re, im;
        to_full(a, ld, re, im);
        std::vector<int> ip(static_cast<size_t>(n));
        // Preset to a value no routine should return, so the assert shows whether the call set
        // ier.
        int ier = -7;
        if (lb >= n - 1)
            DEC(n, ld, re.data(), ip.data(), ier);
        else
            DECH(n, ld, re.data(), lb, ip.data(), ier);
        ASSERT_EQ(ier, 0);
        // Determinant from the factors: ip(n) times the pivots.
        double det = ip[static_cast<size_t>(n - 1)];
        // The factors overwrite re in place, with the pivots of U on the diagonal at offset (k -
        // 1) * (ld + 1).
        for (int k = 1; k <= n; ++k) det *= re[static_cast<size_t>((k - 1) + (k - 1) * ld)];
        double ref = lapack_det(a);
        // Scaling by max(1, |ref|) makes small determinants compare absolutely and large ones
        // relatively.
        EXPECT_LE(std::fabs(det - ref), 1e-12 * std::max(1.0, std::fabs(ref))) << "n=" << n;
        auto x = real_part(b);
        if (lb >= n - 1)
            SOL(n, ld, re.data(), x.data(), ip.data());
        else
            SOLH(n, ld, re.data(), lb, x.data(), ip.data());
        // The solve overwrites x with the solution in place.
        double res = relative_residual(a, join(x, {}), b);
        EXPECT_TRUE(res < residual_tol) << "n=" << n << " lb=" << lb << " residual " << res;
        // The slack rows below n are never touched.
        for (int j = 0; j < n; ++j)
            for (int i = n; i < ld; ++i) EXPECT_EQ(re[static_cast<size_t>(i + j * ld)], 12345.0);
    }
}

TEST_P(FullAndHessenberg, ComplexSolveMatchesDenseReference)
{
    auto [n, lb] = GetParam();
    Rng rng;
    for (int trial = 0; trial < 3; ++trial) {
        Dense a = random_banded(n, lb, n, true, rng);
        auto b = random_vector(n, true, rng);
        // Only one slack row here, and no sentinel check is made in the complex case.
        int ld = n + 1;
        std::vector<double> re, im;
        to_full(a, ld, re, im);
        std::vector<int> ip(static_cast<size_t>(n));
        int ier = -7;
        if (lb >= n - 1)
            DECC(n, ld, re.data(), im.data(), ip.data(), ier);
        else
            DECHC(n, ld, re.data(), im.data(), lb, ip.data(), ier);
        ASSERT_EQ(ier, 0);
        auto xr = real_part(b), xi = imag_part(b);
        if (lb >= n - 1)
            SOLC(n, ld, re.data(), im.data(), xr.data(), xi.data(), ip.data());
        else
            SOLHC(n, ld, re.data(), im.data(), lb, xr.data(), xi.data(), ip.data());
        double res = relative_residual(a, join(xr, xi), b);
        EXPECT_TRUE(res < residual_tol) << "n=" << n << " lb=" << lb << " residual " << res;
    }
}

// The cases {1,0}, {2,1}, {5,4} and {12,11} have lb = n - 1 and so use the full routines. The
// cases {6,1}, {13,1} and {9,3} use the Hessenberg forms. Test names read like n9_lower3.
INSTANTIATE_TEST_SUITE_P(Shapes, FullAndHessenberg,
                         ::testing::Values(ShapeCase{1, 0}, ShapeCase{2, 1}, ShapeCase{5, 4}, ShapeCase{12, 11},
                                           ShapeCase{6, 1}, ShapeCase{13, 1}, ShapeCase{9, 3}),
                         [](const auto& info) {
                             return "n" + std::to_string(info.param.n) + "_lower" + std::to_string(info.param.lb);
                         });

// ---------------------------------------------------------------- band

struct BandCase {
    int n, ml, mu;
};

class Band : public ::testing::TestWithParam<BandCase> {};

TEST_P(Band, RealAndComplexSolvesMatchDenseReference)
{
    // Real and complex trials share one Rng, so the complex matrices come from later draws than
    // the real ones.
    auto [n, ml, mu] = GetParam();
    Rng rng;
    for (bool complex : {false, true}) {
        for (int trial = 0; trial < 3; ++trial) {
            Dense a = random_banded(n, ml, mu, complex, rng);
            auto b = random_vector(n, complex, rng);
            // The band needs 2 ml + mu + 1 rows: ml rows for fill-in above the md = ml + mu + 1
            // rows of the band. The extra row is slack. For ml = 3 and mu = 1, ld = 9.
            int ld = 2 * ml + mu + 1 + 1; // one slack row
            std::vector<double> re, im;
            to_band(a, ml, mu, ld, re, im);
            // Preset to -99 so the else branch can tell whether DECB wrote the pivot entries.
            std::vector<int> ip(static_cast<size_t>(n), -99);
            int ier = -7;
            auto xr = real_part(b), xi = imag_part(b);
            if (complex) {
                DECBC(n, ld, re.data(), im.data(), ml, mu, ip.data(), ier);
                ASSERT_EQ(ier, 0);
                SOLBC(n, ld, re.data(), im.data(), ml, mu, xr.data(), xi.data(), ip.data());
            } else {
                DECB(n, ld, re.data(), ml, mu, ip.data(), ier);
                ASSERT_EQ(ier, 0);
                if (ml > 0 && n > 1) {
                    // Determinant from the band factors.
                    double det = ip[static_cast<size_t>(n - 1)];
                    // After DECB the diagonal of U sits in band row md = ml + mu + 1, which is
                    // zero-based offset ml + mu.
                    for (int k = 1; k <= n; ++k) det *= re[static_cast<size_t>((ml + mu) + (k - 1) * ld)];
                    double ref = lapack_det(a);
                    EXPECT_LE(std::fabs(det - ref), 1e-12 * std::max(1.0, std::fabs(ref)));
                } else {
                    // Nothing to eliminate: the pivot rows stay untouched.
                    for (int k = 0; k < n - 1; ++k) EXPECT_EQ(ip[static_cast<size_t>(k)], -99);
                }
                SOLB(n, ld, re.data(), ml, mu, xr.data(), ip.data());
            }
            // Real trials pass an empty imaginary part, so their solution is joined with zeros.
            double res = relative_residual(a, join(xr, complex ? xi : std::vector<double>{}), b);
            EXPECT_TRUE(res < residual_tol)
                << "n=" << n << " ml=" << ml << " mu=" << mu << " complex=" << complex << " residual " << res;
        }
    }
}

// The cases include diagonal matrices (ml = mu = 0), a 1x1 with bandwidths wider than the matrix,
// one-sided bands, and {4,3,3}, whose band covers the whole matrix.
INSTANTIATE_TEST_SUITE_P(Bandwidths, Band,
                         ::testing::Values(BandCase{1, 0, 0}, BandCase{1, 2, 1}, BandCase{7, 0, 0}, BandCase{7, 0, 2},
                                           BandCase{7, 1, 0}, BandCase{9, 1, 2}, BandCase{15, 3, 1},
                                           BandCase{4, 3, 3}, BandCase{20, 2, 2}),
                         [](const auto& info) {
                             const BandCase& c = info.param;
                             return "n" + std::to_string(c.n) + "_ml" + std::to_string(c.ml) + "_mu" + std::to_string(c.mu);
                         });

TEST(Band, OneByOneComplexSolveIsTheQuotient)
{
    // ml = 1, mu = 0: the diagonal lies in row md = 2 of the band array.
    double ar[3] = {0, 3, 0}, ai[3] = {0, -4, 0};
    // ld = 3 = 2 ml + mu + 1, so ar[0] is the fill row, ar[1] the diagonal (row md = 2) and ar[2]
    // the slack row.
    int ip[1], ier = -1;
    DECBC(1, 3, ar, ai, 1, 0, ip, ier);
    ASSERT_EQ(ier, 0);
    double br[1] = {2}, bi[1] = {1};
    SOLBC(1, 3, ar, ai, 1, 0, br, bi, ip);
    // (2 + i) / (3 - 4i) = (2 + i)(3 + 4i) / 25 = (2 + 11i) / 25 = 0.08 + 0.44i.
    cplx expect = cplx(2, 1) / cplx(3, -4);
    EXPECT_NEAR(br[0], expect.real(), 1e-15);
    EXPECT_NEAR(bi[0], expect.imag(), 1e-15);
}

// ---------------------------------------------------------------- pivoting and singular matrices

TEST(Pivoting, EqualCandidatesKeepTheUpperRowAndOneSwapGivesMinusOne)
{
    // |1| = |-1|: the first maximum wins, no interchange.
    double a[4] = {1, -1, 2, 3};
    // The array is column-major, so A = [1 2; -1 3]. ip[0] = 1 means row 1 was the pivot, and
    // ip[1] = +1 is the permutation sign.
    int ip[2], ier = -1;
    DEC(2, 2, a, ip, ier);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(ip[0], 1);
    EXPECT_EQ(ip[1], 1);
    // A permutation matrix with one interchange has determinant -1.
    double p[4] = {0, 1, 1, 0};
    // Row 2 wins stage 1 (ip[0] = 2). After the swap the factor is the identity, so the U diagonal
    // is 1, 1 and ip[1] = -1 gives det = -1.
    DEC(2, 2, p, ip, ier);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(ip[0], 2);
    EXPECT_EQ(ip[1], -1);
    EXPECT_EQ(ip[1] * p[0] * p[3], -1.0);
}

TEST(Pivoting, PivotRowIsExchangedEvenWhenItsEntryIsZero)
{
    // Pivot row 2 has a zero in column 2; the 5 of row 1 must still move.
    // A = [1 5; 2 0], b = A (1, 1)' = (6, 2)'.
    double a[4] = {1, 2, 5, 0};
    int ip[2], ier = -1;
    // Row 2 is the pivot (|2| > |1|). After the swap the multiplier is 0.5, and U = [2 0; 0 5]
    // only if the 5 moved with row 1.
    DEC(2, 2, a, ip, ier);
    ASSERT_EQ(ier, 0);
    double b[2] = {6, 2};
    SOL(2, 2, a, b, ip);
    EXPECT_DOUBLE_EQ(b[0], 1.0);
    EXPECT_DOUBLE_EQ(b[1], 1.0);
    // The same in band storage (ml = mu = 1, md = 3, ld = 4) and complex form.
    double band[8] = {0, 0, 1, 2, 0, 5, 0, 0};
    double bandi[8] = {};
    DECB(2, 4, band, 1, 1, ip, ier);
    ASSERT_EQ(ier, 0);
    double c[2] = {6, 2};
    SOLB(2, 4, band, 1, 1, c, ip);
    EXPECT_DOUBLE_EQ(c[0], 1.0);
    EXPECT_DOUBLE_EQ(c[1], 1.0);
    // A fresh copy is needed because DECB factored band in place. With imaginary parts all zero,
    // the complex routines must give the same solution.
    double band2[8] = {0, 0, 1, 2, 0, 5, 0, 0};
    DECBC(2, 4, band2, bandi, 1, 1, ip, ier);
    ASSERT_EQ(ier, 0);
    double dr[2] = {6, 2}, di[2] = {0, 0};
    SOLBC(2, 4, band2, bandi, 1, 1, dr, di, ip);
    EXPECT_DOUBLE_EQ(dr[0], 1.0);
    EXPECT_DOUBLE_EQ(dr[1], 1.0);
}

struct SingularCase {
    const char* name;
    int n;
    std::vector<double> a; // column-major n x n
    int stage;
};

class Singular : public ::testing::TestWithParam<SingularCase> {};

// Every storage form reports the stage of the zero pivot and ip(n) = 0.
TEST_P(Singular, EveryFormNamesTheStage)
{
    const auto& c = GetParam();
    int n = c.n;
    Dense d(n);
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) d(i, j) = c.a[static_cast<size_t>((i - 1) + (j - 1) * n)];
    std::vector<double> re, im;
    // Preset to 5 so the checks show that each routine set ip(n) to 0 itself. ier is likewise
    // reused and must be set by every call.
    std::vector<int> ip(static_cast<size_t>(n), 5);
    int ier = -1;

    // Each decomposition overwrites re, so the matrix is rebuilt before every call. ld = n, so
    // there are no slack rows.
    to_full(d, n, re, im);
    DEC(n, n, re.data(), ip.data(), ier);
    EXPECT_EQ(ier, c.stage) << "DEC " << c.name;
    EXPECT_EQ(ip[static_cast<size_t>(n - 1)], 0);

    to_full(d, n, re, im);
    // DECH with lb = n - 1 covers the full matrix. Its ip(n) is not checked.
    DECH(n, n, re.data(), n - 1, ip.data(), ier);
    EXPECT_EQ(ier, c.stage) << "DECH " << c.name;

    to_full(d, n, re, im);
    std::fill(im.begin(), im.end(), 0.0);
    DECC(n, n, re.data(), im.data(), ip.data(), ier);
    EXPECT_EQ(ier, c.stage) << "DECC " << c.name;
    EXPECT_EQ(ip[static_cast<size_t>(n - 1)], 0);

    to_full(d, n, re, im);
    std::fill(im.begin(), im.end(), 0.0);
    DECHC(n, n, re.data(), im.data(), n - 1, ip.data(), ier);
    EXPECT_EQ(ier, c.stage) << "DECHC " << c.name;

    // With ml = mu = n - 1 the band covers the whole matrix. ld = 3n - 2 has no slack row, for
    // example 7 for n = 3.
    int ml = n - 1, mu = n - 1, ld = 2 * ml + mu + 1;
    to_band(d, ml, mu, ld, re, im);
    DECB(n, ld, re.data(), ml, mu, ip.data(), ier);
    EXPECT_EQ(ier, c.stage) << "DECB " << c.name;
    EXPECT_EQ(ip[static_cast<size_t>(n - 1)], 0);

    to_band(d, ml, mu, ld, re, im);
    // This zeroes the -777 that to_band left in the imaginary fill rows, so the complex factor
    // sees a real matrix.
    std::fill(im.begin(), im.end(), 0.0);
    DECBC(n, ld, re.data(), im.data(), ml, mu, ip.data(), ier);
    EXPECT_EQ(ier, c.stage) << "DECBC " << c.name;
    EXPECT_EQ(ip[static_cast<size_t>(n - 1)], 0);
}

// In "dependent columns", row 3 (entry 4) is the stage 1 pivot, with exact multipliers 0.25 and
// 0.5. Column 2 then becomes 2 - 0.25 * 8 = 0 and 4 - 0.5 * 8 = 0, so stage 2 has no nonzero
// candidate. In "last pivot only", A = [1 0; 0 0] passes stage 1 and fails at stage 2.
INSTANTIATE_TEST_SUITE_P(
    Matrices, Singular,
    ::testing::Values(
        SingularCase{"zero 1x1", 1, {0}, 1},
        SingularCase{"first column zero", 3, {0, 0, 0, 1, 2, 3, 4, 5, 7}, 1},
        // Column 2 is twice column 1 (exact in binary): stage 2.
        SingularCase{"dependent columns", 3, {1, 2, 4, 2, 4, 8, 0, 1, 1}, 2},
        SingularCase{"last pivot only", 2, {1, 0, 0, 0}, 2}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "zero 1x1" becomes
        // "zero_1x1".
        std::string s = info.param.name;
        for (auto& ch : s)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

TEST(Singular, UpperTriangularBandWithZeroInsideTheDiagonal)
{
    // ml = 0: nothing is eliminated, yet a zero diagonal element at stage 2
    // makes the matrix singular and must be reported as such.
    int n = 3, ml = 0, mu = 1, ld = 2;
    double a[6] = {0, 1, 1, 0, 1, 1}; // diagonal row 2: 1, 0, 1
    double ai[6] = {};
    int ip[3], ier = -1;
    DECB(n, ld, a, ml, mu, ip, ier);
    EXPECT_EQ(ier, 2);
    EXPECT_EQ(ip[2], 0);
    // The array DECB just processed is passed to DECBC as it is.
    DECBC(n, ld, a, ai, ml, mu, ip, ier);
    EXPECT_EQ(ier, 2);
}

// ---------------------------------------------------------------- Hessenberg reduction

// ELMHES is a similarity: with Q the product of its interchanges and
// elementary transformations, A Q = Q H and H is upper Hessenberg.
TEST(Elmhes, ReducesBySimilarityToUpperHessenberg)
{
    for (int n : {1, 2, 3, 6, 11}) {
        // A new Rng for each n, so every size starts from the same draws.
        Rng rng;
        Dense a(n);
        for (auto& x : a.v) x = rng();
        if (n >= 3) {
            a(3, 1) = 0.0; // zero entries in the column take the skip path
            a(n, 1) = 0.0;
        }
        int ld = n + 1;
        std::vector<double> w, unused;
        to_full(a, ld, w, unused);
        std::vector<int> intchg(static_cast<size_t>(n), 0);
        // The reduction runs over rows and columns 1..n. The result overwrites w: H on and above
        // the subdiagonal, and the stage-m multipliers below row m in column m - 1.
        ELMHES(ld, n, 1, n, w.data(), intchg.data());
        auto at = [&](int i, int j) { return w[static_cast<size_t>((i - 1) + (j - 1) * ld)]; };
        // Q = P_2 L_2 P_3 L_3 ... built densely.
        Dense q(n);
        for (int i = 1; i <= n; ++i) q(i, i) = 1;
        // For each stage m, Q is multiplied on the right by the interchange of columns m and r,
        // then by the elementary transformation that adds multiplier-weighted columns l > m into
        // column m. For n <= 2 there are no stages and Q stays the identity.
        for (int m = 2; m <= n - 1; ++m) {
            int r = intchg[static_cast<size_t>(m - 1)];
            // The interchange row of stage m can never lie above m.
            ASSERT_GE(r, m);
            for (int i = 1; i <= n; ++i) std::swap(q(i, r), q(i, m));
            for (int i = 1; i <= n; ++i)
                for (int l = m + 1; l <= n; ++l) q(i, m) += q(i, l) * at(l, m - 1);
        }
        Dense h(n);
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= std::min(n, j + 1); ++i) h(i, j) = at(i, j);
        double err = 0, scale = 0;
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) {
                cplx aq = 0, qh = 0;
                for (int l = 1; l <= n; ++l) {
                    aq += a(i, l) * q(l, j);
                    qh += q(i, l) * h(l, j);
                }
                err = std::max(err, std::abs(aq - qh));
                scale = std::max(scale, std::abs(aq));
            }
        // The test passes when the largest entry of A Q - Q H stays below 1e-13 times max(1,
        // largest |A Q| entry).
        EXPECT_TRUE(err < 1e-13 * std::max(1.0, scale)) << "n=" << n << " err " << err;
    }
}
