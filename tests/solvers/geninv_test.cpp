// GENINV and HOUS12: Householder least squares with pseudo-rank, checked
// against closed-form least-squares and minimum-norm solutions and against
// LAPACK's SVD-based minimum-norm solver.
#include "solvers/statistics.hpp"
#include "runtime/lapack.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace tarvona;

namespace {

// A least-squares problem with its work arrays, column-major.
struct LsProblem {
    int m, n, nrhs, ldb;
    std::vector<double> a, b, rnrm, hv, gv;
    std::vector<int> ipiv;
    int rank = -1;

    LsProblem(int m_, int n_, int nrhs_)
        : m(m_), n(n_), nrhs(nrhs_), ldb(std::max({m_, n_, 1})), a(std::max(m_, 1) * std::max(n_, 1), 0.0),
          b(ldb * std::max(nrhs_, 1), 0.0), rnrm(std::max(nrhs_, 1), -1.0), hv(std::max(n_, 1)),
          gv(std::max(n_, 1)), ipiv(std::max(n_, 1))
    {
    }
    double& A(int i, int j) { return a[(i - 1) + (j - 1) * std::max(m, 1)]; }
    double& B(int i, int r) { return b[(i - 1) + (r - 1) * ldb]; }
    void solve(double tol)
    {
        GENINV(Mat<double>(a.data(), std::max(m, 1), std::max(n, 1)), m, n,
               Mat<double>(b.data(), ldb, std::max(nrhs, 1)), nrhs, tol, rank, Vec<double>(rnrm.data(), nrhs),
               Vec<double>(hv.data(), n), Vec<double>(gv.data(), n), Vec<int>(ipiv.data(), n));
    }
};

} // namespace

TEST(Geninv, FullRankSquareSystemIsSolvedExactly)
{
    // A x = b with x = (1, -2, 3).
    const double A[3][3] = {{4, -2, 1}, {3, 6, -4}, {2, 1, 8}};
    const double x[3] = {1, -2, 3};
    LsProblem p(3, 3, 1);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            p.A(i, j) = A[i - 1][j - 1];
            p.B(i, 1) += A[i - 1][j - 1] * x[j - 1];
        }
    p.solve(1e-12);
    EXPECT_EQ(p.rank, 3);
    EXPECT_EQ(p.rnrm[0], 0.0);
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(p.B(j, 1), x[j - 1], 1e-14);
}

TEST(Geninv, OverdeterminedSystemHasTheLeastSquaresSolutionAndResidualNorm)
{
    // b = A x + r with r orthogonal to the columns: the solution is x and the
    // residual norm |r| = 2.
    const double c1[4] = {1, 1, 1, 1}, c2[4] = {1, 2, 3, 4}, r[4] = {1, -1, -1, 1};
    LsProblem p(4, 2, 1);
    for (int i = 1; i <= 4; ++i) {
        p.A(i, 1) = c1[i - 1];
        p.A(i, 2) = c2[i - 1];
        p.B(i, 1) = 0.5 * c1[i - 1] - 1.5 * c2[i - 1] + r[i - 1];
    }
    p.solve(1e-12);
    EXPECT_EQ(p.rank, 2);
    EXPECT_NEAR(p.B(1, 1), 0.5, 1e-14);
    EXPECT_NEAR(p.B(2, 1), -1.5, 1e-14);
    EXPECT_NEAR(p.rnrm[0], 2.0, 1e-14);
}

TEST(Geninv, EqualColumnsGiveTheMinimumNormSolution)
{
    // A = [a1 a2 a1] with a1 orthogonal to a2: the minimum-norm solution splits
    // the coefficient of a1 evenly, so the dropped column's component is not zero.
    const double a1[4] = {1, 1, 1, 1}, a2[4] = {1, -1, 2, -2}, r[4] = {1, 1, -1, -1};
    LsProblem p(4, 3, 1);
    for (int i = 1; i <= 4; ++i) {
        p.A(i, 1) = p.A(i, 3) = a1[i - 1];
        p.A(i, 2) = a2[i - 1];
        p.B(i, 1) = 3.0 * a1[i - 1] + 0.5 * a2[i - 1] + r[i - 1];
    }
    p.solve(1e-10);
    EXPECT_EQ(p.rank, 2);
    EXPECT_NEAR(p.B(1, 1), 1.5, 1e-13);
    EXPECT_NEAR(p.B(2, 1), 0.5, 1e-13);
    EXPECT_NEAR(p.B(3, 1), 1.5, 1e-13);
    EXPECT_NEAR(p.rnrm[0], 2.0, 1e-13);
}

TEST(Geninv, IdentityRightHandSidesGiveTheInverseOrPseudoInverse)
{
    struct Case {
        int n;
        std::vector<double> w;        // symmetric matrix, column-major
        std::vector<double> expected; // its (pseudo-)inverse
        int rank;
    };
    const Case cases[] = {
        // The second-difference matrix and its inverse.
        {3, {2, -1, 0, -1, 2, -1, 0, -1, 2}, {0.75, 0.5, 0.25, 0.5, 1.0, 0.5, 0.25, 0.5, 0.75}, 3},
        // [[1,1],[1,1]] has the pseudo-inverse [[1,1],[1,1]] / 4.
        {2, {1, 1, 1, 1}, {0.25, 0.25, 0.25, 0.25}, 1},
        // A rank-one matrix v v^T with v = (1, 2, 2): pseudo-inverse v v^T / 81.
        {3, {1, 2, 2, 2, 4, 4, 2, 4, 4}, {1 / 81., 2 / 81., 2 / 81., 2 / 81., 4 / 81., 4 / 81., 2 / 81., 4 / 81., 4 / 81.}, 1},
    };
    for (const Case& c : cases) {
        LsProblem p(c.n, c.n, c.n);
        p.a = c.w;
        for (int i = 1; i <= c.n; ++i) p.B(i, i) = 1.0;
        p.solve(1e-10);
        EXPECT_EQ(p.rank, c.rank) << "n = " << c.n;
        for (int j = 1; j <= c.n; ++j)
            for (int i = 1; i <= c.n; ++i)
                EXPECT_NEAR(p.B(i, j), c.expected[(i - 1) + (j - 1) * c.n], 1e-14) << i << "," << j;
    }
}

TEST(Geninv, UnderdeterminedSystemGetsTheMinimumNormSolution)
{
    // x1 + x2 + 2 x3 = 6 and x1 - x2 = 0: minimum norm x = (1, 1, 2).
    LsProblem p(2, 3, 1);
    p.A(1, 1) = 1, p.A(1, 2) = 1, p.A(1, 3) = 2, p.B(1, 1) = 6;
    p.A(2, 1) = 1, p.A(2, 2) = -1, p.A(2, 3) = 0, p.B(2, 1) = 0;
    p.solve(1e-12);
    EXPECT_EQ(p.rank, 2);
    EXPECT_NEAR(p.B(1, 1), 1.0, 1e-14);
    EXPECT_NEAR(p.B(2, 1), 1.0, 1e-14);
    EXPECT_NEAR(p.B(3, 1), 2.0, 1e-14);
    EXPECT_EQ(p.rnrm[0], 0.0);
}

TEST(Geninv, AgreesWithTheSvdMinimumNormSolutionOnRandomRankDeficientSystems)
{
    std::mt19937 gen(12345);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int m = 7, n = 5, nrhs = 3, rank = 3;
    for (int trial = 0; trial < 5; ++trial) {
        // A = L R with L (m x rank) and R (rank x n).
        std::vector<double> l(m * rank), r(rank * n);
        for (double& v : l) v = u(gen);
        for (double& v : r) v = u(gen);
        LsProblem p(m, n, nrhs);
        for (int i = 1; i <= m; ++i)
            for (int j = 1; j <= n; ++j)
                for (int k = 1; k <= rank; ++k) p.A(i, j) += l[(i - 1) + (k - 1) * m] * r[(k - 1) + (j - 1) * rank];
        for (int i = 1; i <= m; ++i)
            for (int k = 1; k <= nrhs; ++k) p.B(i, k) = u(gen);

        std::vector<double> a = p.a, b = p.b, s(n), work(200);
        int svd_rank = 0;
        ASSERT_EQ(lapack_dgelss(m, n, nrhs, a.data(), m, b.data(), p.ldb, s.data(), 1e-10, &svd_rank, work.data(),
                                static_cast<int>(work.size())),
                  0);
        ASSERT_EQ(svd_rank, rank);

        p.solve(1e-10);
        EXPECT_EQ(p.rank, rank);
        // Minimum-norm least-squares solutions are unique.
        for (int k = 1; k <= nrhs; ++k) {
            for (int j = 1; j <= n; ++j)
                EXPECT_NEAR(p.B(j, k), b[(j - 1) + (k - 1) * p.ldb], 1e-11) << "trial " << trial;
        }
    }
}

TEST(Geninv, EmptyProblemLeavesEverythingUntouched)
{
    for (auto [m, n] : {std::pair{0, 2}, std::pair{3, 0}}) {
        LsProblem p(m, n, 1);
        std::fill(p.b.begin(), p.b.end(), 7.0);
        p.solve(1e-12);
        EXPECT_EQ(p.rank, 0);
        EXPECT_EQ(p.rnrm[0], -1.0);
        for (double v : p.b) EXPECT_EQ(v, 7.0);
    }
}

TEST(Geninv, ZeroToleranceStopsTheRankAtAnExactlyZeroPivot)
{
    // Second column zero: rank 1, its component of the solution zero, no NaN.
    LsProblem p(3, 2, 1);
    p.A(1, 1) = 1, p.A(2, 1) = 2, p.A(3, 1) = 2;
    p.B(1, 1) = 9, p.B(2, 1) = 0, p.B(3, 1) = 0;
    p.solve(0.0);
    EXPECT_EQ(p.rank, 1);
    EXPECT_NEAR(p.B(1, 1), 1.0, 1e-15); // a.b / |a|^2 = 9 / 9
    EXPECT_EQ(p.B(2, 1), 0.0);
    EXPECT_NEAR(p.rnrm[0], std::sqrt(81.0 - 9.0), 1e-13);
}

TEST(Geninv, EqualColumnNormsKeepTheFirstColumnAsPivot)
{
    LsProblem p(2, 2, 1);
    p.A(1, 1) = 3, p.A(2, 1) = 4; // both columns have norm 5
    p.A(1, 2) = 5, p.A(2, 2) = 0;
    p.B(1, 1) = 8, p.B(2, 1) = 4; // x = (1, 1)
    p.solve(1e-12);
    EXPECT_EQ(p.ipiv[0], 1);
    EXPECT_EQ(p.ipiv[1], 2);
    EXPECT_NEAR(p.B(1, 1), 1.0, 1e-14);
    EXPECT_NEAR(p.B(2, 1), 1.0, 1e-14);

    LsProblem q(2, 2, 1);
    q.A(1, 1) = 1, q.A(2, 1) = 0;
    q.A(1, 2) = 0, q.A(2, 2) = 2; // strictly larger second column: interchange
    q.B(1, 1) = 1, q.B(2, 1) = 2;
    q.solve(1e-12);
    EXPECT_EQ(q.ipiv[0], 2);
    EXPECT_NEAR(q.B(1, 1), 1.0, 1e-15);
    EXPECT_NEAR(q.B(2, 1), 1.0, 1e-15);
}

TEST(Hous12, ConstructedTransformationIsAnOrthogonalReflectionThatZeroesTheTail)
{
    // u = (3, 0, 4) on indices p = 1 and l..m = 2..3 becomes (-5, 0, 0) when
    // applied to itself; another vector keeps its norm.
    double u[3] = {3, 0, 4};
    double up = 0.0;
    double c[6] = {3, 0, 4, 1, 2, 2}; // two vectors, stride 1, step 3
    HOUS12(1, 1, 2, 3, u, 1, up, c, 6, 1, 3, 2);
    EXPECT_NEAR(u[0], -5.0, 1e-15);
    EXPECT_NEAR(c[0], -5.0, 1e-15);
    EXPECT_NEAR(c[1], 0.0, 1e-15);
    EXPECT_NEAR(c[2], 0.0, 1e-15);
    EXPECT_NEAR(std::hypot(c[3], std::hypot(c[4], c[5])), 3.0, 1e-15);
    // Applying it again (mode 2) undoes it: a reflection is its own inverse.
    HOUS12(2, 1, 2, 3, u, 1, up, c, 6, 1, 3, 2);
    const double original[6] = {3, 0, 4, 1, 2, 2};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(c[i], original[i], 1e-15) << i;
}

TEST(Hous12, DegenerateCallsChangeNothing)
{
    double u[3] = {3, 1, 4};
    double c[3] = {1, 2, 3};
    double up = 9.0;
    HOUS12(1, 2, 2, 3, u, 1, up, c, 3, 1, 3, 1); // p >= l
    HOUS12(1, 0, 2, 3, u, 1, up, c, 3, 1, 3, 1); // p <= 0
    HOUS12(1, 1, 4, 3, u, 1, up, c, 3, 1, 3, 1); // l > m
    EXPECT_EQ(up, 9.0);
    EXPECT_EQ(u[0], 3.0);
    // NVEC = 0: the transformation is constructed but nothing is applied.
    HOUS12(1, 1, 2, 3, u, 1, up, c, 3, 1, 3, 0);
    EXPECT_NEAR(u[0], -std::sqrt(26.0), 1e-14);
    EXPECT_NEAR(up, 3.0 + std::sqrt(26.0), 1e-14);
    EXPECT_EQ(c[0], 1.0);
    EXPECT_EQ(c[1], 2.0);
    EXPECT_EQ(c[2], 3.0);
    // A zero vector constructs nothing.
    double z[3] = {0, 0, 0};
    double upz = 5.0;
    HOUS12(1, 1, 2, 3, z, 1, upz, c, 3, 1, 3, 1);
    EXPECT_EQ(upz, 5.0);
}
