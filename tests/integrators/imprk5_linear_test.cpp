// The method's constants derived from the collocation conditions, and the
// linear algebra of one Radau IIA step in all six storage forms checked
// against the untransformed 3N x 3N Newton system solved densely.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <ostream>
#include <random>
#include <vector>

#include "integrators/imprk5_core.hpp"

using namespace tarvona;
using namespace tarvona::radau_iia;

namespace {

using M3 = std::array<std::array<double, 3>, 3>;

// Dense Gaussian elimination with partial pivoting; a is n x n row-major.
template <class T>
std::vector<T> dense_solve(std::vector<T> a, std::vector<T> b)
{
    // Gaussian elimination with partial pivoting, written once for double and std::complex
    // (std::abs gives the modulus). n comes from b alone, so a must hold n*n entries. a and b are
    // taken by value, so the caller's vectors are left as they were. The test code relies on this
    // when it reuses m, v and E1.
    int n = static_cast<int>(b.size());
    // Row-major view of the local copy. It returns a reference, so the row swaps and the
    // elimination write into a.
    auto A = [&](int i, int j) -> T& { return a[static_cast<size_t>(i * n + j)]; };
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i)
            if (std::abs(A(i, k)) > std::abs(A(p, k))) p = i;
        // Whole rows are swapped, including columns already eliminated, and b is swapped with them
        // so the equations stay paired.
        for (int j = 0; j < n; ++j) std::swap(A(k, j), A(p, j));
        std::swap(b[static_cast<size_t>(k)], b[static_cast<size_t>(p)]);
        for (int i = k + 1; i < n; ++i) {
            T l = A(i, k) / A(k, k);
            // j starts at k because columns left of k are already zero in every row below k.
            for (int j = k; j < n; ++j) A(i, j) -= l * A(k, j);
            b[static_cast<size_t>(i)] -= l * b[static_cast<size_t>(k)];
        }
    }
    // Back substitution runs from the last row up and overwrites b in place. When row k is
    // reached, b[j] for j > k already holds the solution.
    for (int k = n - 1; k >= 0; --k) {
        T s = b[static_cast<size_t>(k)];
        for (int j = k + 1; j < n; ++j) s -= A(k, j) * b[static_cast<size_t>(j)];
        b[static_cast<size_t>(k)] = s / A(k, k);
    }
    return b;
}

// The Radau IIA nodes: roughly 0.1551, 0.6449 and 1. Both the Butcher matrix and the test compare
// against these.
std::array<double, 3> nodes() { return {(4 - std::sqrt(6.0)) / 10, (4 + std::sqrt(6.0)) / 10, 1.0}; }

// Butcher matrix of the collocation method: sum_j A_ij c_j^(k-1) = c_i^k / k, k = 1..3.
M3 butcher_matrix()
{
    // Each row i of A solves a 3x3 Vandermonde system. Equation k holds the powers c_j^k for k =
    // 0..2, and its right side is c_i^(k+1)/(k+1). For k = 0 this forces sum_j A_ij = c_i, so the
    // last row sums to 1.
    auto c = nodes();
    M3 a{};
    for (int i = 0; i < 3; ++i) {
        std::vector<double> v(9), rhs(3);
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < 3; ++j) v[static_cast<size_t>(k * 3 + j)] = std::pow(c[static_cast<size_t>(j)], k);
            rhs[static_cast<size_t>(k)] = std::pow(c[static_cast<size_t>(i)], k + 1) / (k + 1);
        }
        auto row = dense_solve(v, rhs);
        for (int j = 0; j < 3; ++j) a[static_cast<size_t>(i)][static_cast<size_t>(j)] = row[static_cast<size_t>(j)];
    }
    return a;
}

// Builds the inverse column by column: column j is the solution of a x = e_j. m is refilled each
// time because dense_solve works on its own copy.
M3 inverse(const M3& a)
{
    M3 r{};
    for (int j = 0; j < 3; ++j) {
        std::vector<double> m(9), e(3, 0.0);
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) m[static_cast<size_t>(i * 3 + k)] = a[static_cast<size_t>(i)][static_cast<size_t>(k)];
        e[static_cast<size_t>(j)] = 1.0;
        auto col = dense_solve(m, e);
        for (int i = 0; i < 3; ++i) r[static_cast<size_t>(i)][static_cast<size_t>(j)] = col[static_cast<size_t>(i)];
    }
    return r;
}

// The transformation constants from the header. The third row is written with 1 and 0 as literals.
// TI is checked below to be T's inverse.
const M3 T = {{{T11, T12, T13}, {T21, T22, T23}, {T31, 1.0, 0.0}}};
const M3 TI = {{{TI11, TI12, TI13}, {TI21, TI22, TI23}, {TI31, TI32, TI33}}};

} // namespace

TEST(RadauConstants, NodesEigenvaluesAndTransformationFollowFromTheCollocationConditions)
{
    auto c = nodes();
    EXPECT_NEAR(c1, c[0], 1e-16);
    EXPECT_NEAR(c2, c[1], 1e-16);
    EXPECT_NEAR(c1mc2, c[0] - c[1], 1e-16);
    // The eigenvalues of A^-1: gamma = 1/u1 and alpha +- i beta = 1/(a -+ i b).
    double cb81 = std::cbrt(81.0), cb9 = std::cbrt(9.0);
    // u1, alph and beta are matched to closed forms in cube roots of 81 and 9. They are then tied
    // to A^-1 through the eigen-relation below.
    EXPECT_NEAR(u1, (6 + cb81 - cb9) / 30, 1e-16);
    EXPECT_NEAR(alph, (12 - cb81 + cb9) / 60, 1e-16);
    EXPECT_NEAR(beta, (cb81 + cb9) * std::sqrt(3.0) / 60, 1e-16);
    // gamma ≈ 3.6378 is the real eigenvalue of A^-1. alpha ≈ 2.6811 and b ≈ 3.0504 are taken as
    // the real and imaginary parts of the complex pair.
    const double gamma = 1 / u1, alpha = alph / cno, b = beta / cno;
    EXPECT_NEAR(gamma, 3.6378342527444962, 1e-14);
    EXPECT_NEAR(alpha, 2.6810828736277523, 1e-14);
    EXPECT_NEAR(b, 3.0504301992474105, 1e-14);

    // A^-1 T = T Lambda with Lambda = [gamma 0 0; 0 alpha -beta; 0 beta alpha].
    M3 ainv = inverse(butcher_matrix());
    const M3 lambda = {{{gamma, 0, 0}, {0, alpha, -b}, {0, b, alpha}}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double lhs = 0, rhs = 0, id = 0;
            for (int k = 0; k < 3; ++k) {
                // lhs is (A^-1 T)_ij, rhs is (T Lambda)_ij and id is (TI T)_ij. All three are
                // accumulated in one pass over k. The looser 1e-13 allows for A^-1 coming from two
                // layers of dense solves.
                lhs += ainv[i][k] * T[k][j];
                rhs += T[i][k] * lambda[k][j];
                id += TI[i][k] * T[k][j];
            }
            EXPECT_NEAR(lhs, rhs, 1e-13) << i << "," << j;
            EXPECT_NEAR(id, i == j ? 1.0 : 0.0, 1e-14) << i << "," << j;
        }

    // The embedded estimate h f0 + dd.z vanishes for y = x^q, q = 1..3, with
    // z_i = (c_i h)^q: dd.c = -1, dd.c^2 = 0, dd.c^3 = 0.
    const double dd[3] = {dd1, dd2, dd3};
    // Three moment conditions on dd. dd3 has no closed form checked below, so these sums are what
    // pin it down.
    for (int q = 1; q <= 3; ++q) {
        double s = 0;
        for (int i = 0; i < 3; ++i) s += dd[i] * std::pow(c[static_cast<size_t>(i)], q);
        EXPECT_NEAR(s, q == 1 ? -1.0 : 0.0, 1e-14) << "q=" << q;
    }
    // Closed forms for dd1 and dd2, in terms of sqrt(6) like the nodes.
    EXPECT_NEAR(dd1, -(13 + 7 * std::sqrt(6.0)) / 3, 1e-14);
    EXPECT_NEAR(dd2, (-13 + 7 * std::sqrt(6.0)) / 3, 1e-14);
}

// ---------------------------------------------------------------- the step's linear algebra

namespace {

// One storage layout under test. name is used both as the printed parameter and as the test-name
// suffix.
struct VariantCase {
    const char* name;
    RadauStorage variant;
    int n;
    int ml, mu;       // Jacobian bandwidths, -1: full
    int mlmas, mumas; // mass bandwidths, -1: full, -2: no mass matrix
};

// Matrices of the fixture, dense and 1-based through lambdas.
std::vector<double> g_jac; // dense n x n column-major
// fixture_jac has the callback signature with no user pointer, so the Jacobian and its bandwidths
// reach it through these globals, which build sets. g_fcalls is incremented by the right-hand
// sides of the difference-Jacobian tests.
int g_n = 0, g_ml = 0, g_mu = 0;
int g_fcalls = 0;

// 1-based, column-major lookup. For n = 7, entry (2,3) is at 1 + 2*7 = 15.
double dense_at(const std::vector<double>& m, int n, int i, int j) { return m[static_cast<size_t>((i - 1) + (j - 1) * n)]; }

// Copies g_jac into d with leading dimension ld. Full layout is column-major. Banded layout puts
// (i,j) in 0-based row i-j+mu, so the diagonal lands on row mu. For mu = 1, entry (3,2) goes to
// d[(3-2+1) + 1*ld]. Entries outside the band are dropped.
void fixture_jac(int n, double, const double*, double* d, int ld)
{
    bool banded = g_ml >= 0;
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) {
            double v = dense_at(g_jac, n, i, j);
            if (!banded)
                d[(i - 1) + (j - 1) * ld] = v;
            else if (i - j <= g_ml && j - i <= g_mu)
                d[(i - j + g_mu) + (j - 1) * ld] = v;
        }
}

// c's vectors and matrices are built over pointers into store and istore. Those vectors must not
// be resized while c is in use.
struct Fixture {
    RadauCore c;
    std::vector<double> store;
    std::vector<int> istore;
    std::vector<double> mass; // dense
    std::vector<double> coef;
};

// Fills g_jac with uniform(-1,1) entries inside the band. If a mass matrix is used, it gets
// entries near 2 on the diagonal and within ±0.5 off it, again only inside its band.
void build(Fixture& fx, const VariantCase& vc, std::mt19937& gen)
{
    std::uniform_real_distribution<double> u(-1, 1);
    int n = vc.n;
    bool banded = vc.ml >= 0;
    bool implct = vc.mlmas != -2;
    bool full_mass = vc.mlmas == -1;
    g_n = n;
    g_ml = vc.ml;
    g_mu = vc.mu;
    g_jac.assign(static_cast<size_t>(n * n), 0.0);
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i)
            if (!banded || (i - j <= vc.ml && j - i <= vc.mu)) g_jac[static_cast<size_t>((i - 1) + (j - 1) * n)] = u(gen);
    fx.mass.assign(static_cast<size_t>(n * n), 0.0);
    if (implct)
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i)
                if (full_mass || (i - j <= vc.mlmas && j - i <= vc.mumas))
                    fx.mass[static_cast<size_t>((i - 1) + (j - 1) * n)] = (i == j ? 2.0 : 0.0) + 0.5 * u(gen);
    // Row 3, at 0-based offset 2 in each column, is zeroed only for a banded mass matrix with at
    // least three rows.
    if (implct && !full_mass && n >= 3) {
        // An algebraic row: a zero row of M leaves -J in E1.
        for (int j = 1; j <= n; ++j) fx.mass[static_cast<size_t>(2 + (j - 1) * n)] = 0.0;
    }

    // A banded Jacobian needs ml+mu+1 rows. The iteration matrices get ml more for the fill-in
    // that pivoted band LU produces. For ml = 2, mu = 1 that is 4 and 6 rows. Without a mass
    // matrix, fmas keeps one row.
    int jrows = banded ? vc.ml + vc.mu + 1 : n;
    int erows = banded ? 2 * vc.ml + vc.mu + 1 : n;
    int mrows = !implct ? 1 : full_mass ? n : vc.mlmas + vc.mumas + 1;
    // The buffer holds eight n-vectors, then fjac, fmas, e1, e2r and e2i, laid out in that order
    // below. It is filled with 999 so that an entry read before it is written spoils the
    // comparisons.
    fx.store.assign(static_cast<size_t>(n * (8 + jrows + mrows + 3 * erows)), 999.0);
    fx.istore.assign(static_cast<size_t>(3 * n), 0);
    fx.coef.assign(static_cast<size_t>(n), 0.0);
    RadauCore& c = fx.c;
    c.n = n;
    c.jac = fixture_jac;
    c.jacflg = 1;
    // A full matrix is described by bandwidths equal to n, for the Jacobian here and for the mass
    // matrix just below.
    c.mljac = banded ? vc.ml : n;
    c.mujac = banded ? vc.mu : n;
    c.mlmas = full_mass ? n : vc.mlmas;
    c.mumas = full_mass ? n : vc.mumas;
    c.implct = implct;
    c.banded = banded;
    c.full_mass = full_mass;
    c.variant = vc.variant;
    c.uround = 1e-16;
    double* p = fx.store.data();
    Vec<double>* vecs[] = {&c.z1, &c.z2, &c.z3, &c.f0, &c.sc, &c.w1, &c.w2, &c.w3};
    for (auto* v : vecs) {
        *v = Vec<double>(p, n);
        p += n;
    }
    c.fjac = Mat<double>(p, jrows, n);
    p += jrows * n;
    c.fmas = Mat<double>(p, mrows, n);
    p += mrows * n;
    c.e1 = Mat<double>(p, erows, n);
    p += erows * n;
    c.e2r = Mat<double>(p, erows, n);
    p += erows * n;
    c.e2i = Mat<double>(p, erows, n);
    c.ip1 = Vec<int>(fx.istore.data(), n);
    c.ip2 = Vec<int>(fx.istore.data() + n, n);
    c.iphes = Vec<int>(fx.istore.data() + 2 * n, n);
    // The mass matrix uses 1-based band rows i-j+mumas+1, so the diagonal sits on row mumas+1.
    // With mumas = 2, entry (2,1) goes to row 4 of 4.
    if (implct)
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) {
                double m = dense_at(fx.mass, n, i, j);
                if (full_mass)
                    c.fmas(i, j) = m;
                else if (i - j <= vc.mlmas && j - i <= vc.mumas)
                    c.fmas(i - j + vc.mumas + 1, j) = m;
            }
}

// gtest calls this to print a parameter, so failures show the case name.
void PrintTo(const VariantCase& v, std::ostream* os) { *os << v.name; }

class StepLinearAlgebra : public ::testing::TestWithParam<VariantCase> {};

} // namespace

// The Newton solve must return the correction of w = T^-1 z that solves
// ((1/h) A^-1 (x) M - I (x) J) dZ = F - ((1/h) A^-1 (x) M) Z, with A from the
// collocation conditions; the error solve must apply E1^-1.
TEST_P(StepLinearAlgebra, NewtonAndErrorSolvesMatchTheUntransformedSystem)
{
    const VariantCase& vc = GetParam();
    // A fixed seed keeps the random matrices, F and W the same from run to run.
    std::mt19937 gen(7u);
    std::uniform_real_distribution<double> u(-1, 1);
    Fixture fx;
    build(fx, vc, gen);
    RadauCore& c = fx.c;
    const int n = vc.n;
    const double h = 0.37;
    // fac1 = gamma/h ≈ 9.832 for h = 0.37. alphn and betan are the complex eigenvalue parts
    // divided by h.
    double fac1 = 1 / (u1 * h), alphn = alph / (cno * h), betan = beta / (cno * h);

    // fixture_jac ignores x and y, so the zero coef vector serves as the state.
    radau_jacobian(c, 0.0, Vec<double>(fx.coef.data(), n), Vec<double>(fx.coef.data(), n));
    int ier = -1;
    // ier starts at -1 so the assertion shows that radau_decompose actually set it.
    radau_decompose(c, fac1, alphn, betan, ier);
    ASSERT_EQ(ier, 0);

    std::vector<double> F(static_cast<size_t>(3 * n)), W(static_cast<size_t>(3 * n));
    for (auto& v : F) v = u(gen);
    for (auto& v : W) v = u(gen);
    // Component i of stage k is taken from index (k-1)n+i-1 of F and W. The Newton solve leaves
    // its result in z1..z3, which is read back below.
    for (int i = 1; i <= n; ++i) {
        c.z1(i) = F[static_cast<size_t>(i - 1)];
        c.z2(i) = F[static_cast<size_t>(n + i - 1)];
        c.z3(i) = F[static_cast<size_t>(2 * n + i - 1)];
        c.w1(i) = W[static_cast<size_t>(i - 1)];
        c.w2(i) = W[static_cast<size_t>(n + i - 1)];
        c.w3(i) = W[static_cast<size_t>(2 * n + i - 1)];
    }
    radau_newton_solve(c, fac1, alphn, betan);

    // Dense reference, stage-major unknowns: index (k - 1) n + i.
    M3 ainv = inverse(butcher_matrix());
    int N3 = 3 * n;
    std::vector<double> K(static_cast<size_t>(N3 * N3), 0.0), rhs(static_cast<size_t>(N3));
    auto Mm = [&](int i, int j) { return c.implct ? dense_at(fx.mass, n, i, j) : (i == j ? 1.0 : 0.0); };
    std::vector<double> Z(static_cast<size_t>(N3), 0.0);
    // Z = (T (x) I) W, mapping the transformed iterate back to stage values.
    for (int k = 0; k < 3; ++k)
        for (int i = 1; i <= n; ++i)
            for (int l = 0; l < 3; ++l) Z[static_cast<size_t>(k * n + i - 1)] += T[k][l] * W[static_cast<size_t>(l * n + i - 1)];
    for (int k = 0; k < 3; ++k)
        for (int i = 1; i <= n; ++i) {
            int row = k * n + i - 1;
            double r = F[static_cast<size_t>(row)];
            for (int l = 0; l < 3; ++l)
                for (int j = 1; j <= n; ++j) {
                    // Block (k,l) of K is (A^-1)_kl/h times M, minus J on the diagonal blocks. The
                    // right side subtracts the same operator applied to Z.
                    double v = ainv[k][l] / h * Mm(i, j);
                    if (k == l) v -= dense_at(g_jac, n, i, j);
                    K[static_cast<size_t>(row * N3 + l * n + j - 1)] = v;
                    r -= ainv[k][l] / h * Mm(i, j) * Z[static_cast<size_t>(l * n + j - 1)];
                }
            rhs[static_cast<size_t>(row)] = r;
        }
    auto dZ = dense_solve(K, rhs);
    double err = 0, scale = 0;
    for (int i = 1; i <= n; ++i) {
        double got[3] = {c.z1(i), c.z2(i), c.z3(i)};
        for (int k = 0; k < 3; ++k) {
            double expect = 0;
            // The solver's output is compared with TI applied to the reference correction,
            // component by component. The error is scaled by the largest expected value, with a
            // floor of 1.
            for (int l = 0; l < 3; ++l) expect += TI[k][l] * dZ[static_cast<size_t>(l * n + i - 1)];
            err = std::max(err, std::fabs(got[k] - expect));
            scale = std::max(scale, std::fabs(expect));
        }
    }
    EXPECT_TRUE(err < 1e-12 * std::max(1.0, scale)) << vc.name << " err " << err;

    // Error solve: v := (fac1 M - J)^-1 v.
    std::vector<double> v(static_cast<size_t>(n)), E1(static_cast<size_t>(n * n));
    for (auto& x : v) x = u(gen);
    // E1 is stored row-major for dense_solve. Without a mass matrix Mm is the identity, so E1 =
    // fac1 I - J.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            E1[static_cast<size_t>((i - 1) * n + j - 1)] = fac1 * Mm(i, j) - dense_at(g_jac, n, i, j);
    // The reference is computed before radau_error_solve overwrites v in place.
    auto expect = dense_solve(E1, v);
    radau_error_solve(c, Vec<double>(v.data(), n));
    double e2 = 0;
    for (int i = 0; i < n; ++i) e2 = std::max(e2, std::fabs(v[static_cast<size_t>(i)] - expect[static_cast<size_t>(i)]));
    EXPECT_TRUE(e2 < 1e-12) << vc.name << " error solve " << e2;

    // Mass product.
    if (c.implct) {
        std::vector<double> x(static_cast<size_t>(n)), out(static_cast<size_t>(n));
        for (auto& t : x) t = u(gen);
        radau_mass_product(c, Vec<double>(x.data(), n), Vec<double>(out.data(), n));
        for (int i = 1; i <= n; ++i) {
            double s = 0;
            for (int j = 1; j <= n; ++j) s += Mm(i, j) * x[static_cast<size_t>(j - 1)];
            EXPECT_NEAR(out[static_cast<size_t>(i - 1)], s, 1e-14);
        }
    }
}

// Cases: V1 and V2 are full J with no mass matrix; V3 is banded J (2,1); V4 has full J and a full
// mass matrix. V5, V5diag, V6 and V6diag use a banded mass matrix, and since n ≥ 3 each has row 3
// zeroed, so the diag variants also zero M(3,3). V6 and V6diag combine that with a banded J.
INSTANTIATE_TEST_SUITE_P(
    Variants, StepLinearAlgebra,
    ::testing::Values(VariantCase{"V1", RadauStorage::V1, 7, -1, -1, -2, -2},
                      VariantCase{"V2", RadauStorage::V2, 7, -1, -1, -2, -2},
                      VariantCase{"V3", RadauStorage::V3, 9, 2, 1, -2, -2},
                      VariantCase{"V4", RadauStorage::V4, 6, -1, -1, -1, -1},
                      VariantCase{"V5", RadauStorage::V5, 7, -1, -1, 1, 2},
                      VariantCase{"V5diag", RadauStorage::V5, 5, -1, -1, 0, 0},
                      VariantCase{"V6", RadauStorage::V6, 9, 2, 3, 1, 2},
                      VariantCase{"V6diag", RadauStorage::V6, 8, 1, 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- finite-difference Jacobians

namespace {

// f_i = y_i^2 sin(x) + sum over the band of coefficients times sin(y_j),
// a nonlinear function with lower bandwidth 1 and upper bandwidth 2.
constexpr int fd_ml = 1, fd_mu = 2;
// Depends on both i and j, so no two Jacobian entries share a value by accident.
double fd_coef(int i, int j) { return 0.3 * i - 0.7 * j + 0.1 * i * j; }
void fd_fcn(int n, double x, const double* y, double* f)
{
    // Each call is counted so the tests can check how many evaluations the difference Jacobian
    // costs.
    ++g_fcalls;
    for (int i = 1; i <= n; ++i) {
        double s = y[i - 1] * y[i - 1] * std::sin(x);
        // Column j enters row i only for i-1 ≤ j ≤ i+2, clipped to 1..n.
        for (int j = std::max(1, i - fd_ml); j <= std::min(n, i + fd_mu); ++j) s += fd_coef(i, j) * std::sin(y[j - 1]);
        f[i - 1] = s;
    }
}
// The analytic derivative: fd_coef(i,j) cos(y_j), plus 2 y_i sin(x) on the diagonal, and zero
// outside the band.
double fd_exact(int i, int j, double x, const double* y)
{
    if (i - j > fd_ml || j - i > fd_mu) return 0.0;
    double d = fd_coef(i, j) * std::cos(y[j - 1]);
    if (i == j) d += 2 * y[i - 1] * std::sin(x);
    return d;
}

} // namespace

TEST(FiniteDifferenceJacobian, FullAndGroupedBandColumnsMatchTheDerivatives)
{
    const int n = 10;
    // The same problem is run with a full V1 Jacobian and then a banded V3 one.
    for (bool banded : {false, true}) {
        VariantCase vc{"fd", banded ? RadauStorage::V3 : RadauStorage::V1, n, banded ? fd_ml : -1,
                       banded ? fd_mu : -1, -2, -2};
        std::mt19937 gen(3u);
        Fixture fx;
        build(fx, vc, gen);
        RadauCore& c = fx.c;
        // jacflg 0 makes radau_jacobian form the Jacobian by differences of fcn.
        c.jacflg = 0;
        c.fcn = fd_fcn;
        std::vector<double> y(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) y[static_cast<size_t>(i)] = 0.5 + 0.1 * i - (i == 3 ? 0.5 : 0.0); // y_4 = 0 too
        const double x = 0.8;
        // f0 is filled with f(x, y) before the counter is reset, so that call does not count.
        fd_fcn(n, x, y.data(), c.f0.ptr);
        std::vector<double> y_before = y;
        g_fcalls = 0;
        radau_jacobian(c, x, Vec<double>(y.data(), n), Vec<double>(fx.coef.data(), n));
        // One evaluation of f per group of md columns, N for a full Jacobian.
        EXPECT_EQ(g_fcalls, banded ? fd_ml + fd_mu + 1 : n);
        // Exact equality: every perturbed component must be put back bit for bit.
        EXPECT_EQ(y, y_before); // restored exactly
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) {
                double got;
                if (!banded)
                    got = c.fjac(i, j);
                else if (i - j <= fd_ml && j - i <= fd_mu)
                    got = c.fjac(i - j + fd_mu + 1, j);
                else
                    continue;
                // 1e-6 leaves room for the truncation and rounding of a one-sided difference.
                EXPECT_NEAR(got, fd_exact(i, j, x, y.data()), 1e-6) << i << "," << j << " banded " << banded;
            }
    }
}

TEST(FiniteDifferenceJacobian, DiagonalBandCostsOneEvaluation)
{
    const int n = 6;
    // With ml = mu = 0 every column is its own band, so one perturbation of all components at once
    // yields the whole diagonal.
    VariantCase vc{"diag", RadauStorage::V3, n, 0, 0, -2, -2};
    std::mt19937 gen(5u);
    Fixture fx;
    build(fx, vc, gen);
    fx.c.jacflg = 0;
    fx.c.fcn = [](int nn, double, const double* y, double* f) {
        ++g_fcalls;
        for (int i = 0; i < nn; ++i) f[i] = -(i + 1) * y[i] * y[i];
    };
    // Includes negative and zero components. At y = 0 the expected derivative is 0.
    std::vector<double> y = {1, 2, 3, -1, 0.5, 0};
    fx.c.fcn(n, 0.0, y.data(), fx.c.f0.ptr);
    g_fcalls = 0;
    radau_jacobian(fx.c, 0.0, Vec<double>(y.data(), n), Vec<double>(fx.coef.data(), n));
    EXPECT_EQ(g_fcalls, 1);
    // fjac has a single row, and entry (1,i) holds d f_i / d y_i = -2 i y_i.
    for (int i = 1; i <= n; ++i) EXPECT_NEAR(fx.c.fjac(1, i), -2.0 * i * y[static_cast<size_t>(i - 1)], 1e-6);
}

TEST(IterationMatrices, SingularE1StopsBeforeTheComplexDecomposition)
{
    // J = fac1 I makes E1 = 0.
    const int n = 4;
    VariantCase vc{"sing", RadauStorage::V1, n, -1, -1, -2, -2};
    std::mt19937 gen(1u);
    Fixture fx;
    build(fx, vc, gen);
    const double h = 0.5, fac1 = 1 / (u1 * h);
    // J is diagonal, so the row-major indexing i*n+i matches the column-major layout.
    std::fill(g_jac.begin(), g_jac.end(), 0.0);
    for (int i = 0; i < n; ++i) g_jac[static_cast<size_t>(i * n + i)] = fac1;
    radau_jacobian(fx.c, 0.0, Vec<double>(fx.coef.data(), n), Vec<double>(fx.coef.data(), n));
    // ip2(n) is preset so the test can see that the complex pivot vector was left untouched.
    fx.c.ip2(n) = 77; // DECC would set it first
    int ier = -1;
    radau_decompose(fx.c, fac1, alph / (cno * h), beta / (cno * h), ier);
    // ier 1 reports the singular E1, and ip1(n) is expected to be 0 afterwards.
    EXPECT_EQ(ier, 1);
    EXPECT_EQ(fx.c.ip1(n), 0);
    EXPECT_EQ(fx.c.ip2(n), 77);
}
