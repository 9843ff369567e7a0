// Householder least squares with column pivoting and pseudo-rank.
#include "solvers/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace tarvona {

void HOUS12(int MODE, int LP, int L1, int M, double* U, int INCU, double& UP, double* C, int /*LC*/, int INCC,
            int JSTEP, int NVEC)
{
    if (LP <= 0 || LP >= L1 || L1 > M) return;
    auto u = [&](int i) -> double& { return U[static_cast<std::ptrdiff_t>(i - 1) * INCU]; };

    double s = std::fabs(u(LP));
    if (MODE != 2) {
        for (int i = L1; i <= M; ++i) s = std::max(s, std::fabs(u(i)));
        if (s <= 0.0) return;
        // Scale by the largest element so that the squares neither overflow nor underflow.
        const double r = 1.0 / s;
        double q = (u(LP) * r) * (u(LP) * r);
        for (int i = L1; i <= M; ++i) q += (u(i) * r) * (u(i) * r);
        s = s * std::sqrt(q);
        if (u(LP) > 0.0) s = -s;
        UP = u(LP) - s;
        u(LP) = s;
    } else if (s <= 0.0) {
        return;
    }

    if (NVEC <= 0) return;
    double beta = UP * u(LP);
    if (beta >= 0.0) return;
    beta = 1.0 / beta;

    for (int v = 1; v <= NVEC; ++v) {
        double* cv = C + static_cast<std::ptrdiff_t>(v - 1) * JSTEP;
        auto c = [&](int i) -> double& { return cv[static_cast<std::ptrdiff_t>(i - 1) * INCC]; };
        double sigma = c(LP) * UP;
        for (int i = L1; i <= M; ++i) sigma += c(i) * u(i);
        if (sigma == 0.0) continue;
        sigma *= beta;
        c(LP) += sigma * UP;
        for (int i = L1; i <= M; ++i) c(i) += sigma * u(i);
    }
}

namespace {

// Squared norms of columns q = j..n of A over rows j..m, and the first
// column with the largest of them.
int recompute_column_norms(Mat<double> A, int j, int m, int n, Vec<double> h)
{
    int best = j;
    for (int q = j; q <= n; ++q) {
        double sum = 0.0;
        for (int i = j; i <= m; ++i) sum += A(i, q) * A(i, q);
        h(q) = sum;
        if (h(q) > h(best)) best = q;
    }
    return best;
}

} // namespace

void GENINV(Mat<double> A, int M, int N, Mat<double> B, int NRHS, double TOL, int& IRANK, Vec<double> RNRM,
            Vec<double> HV, Vec<double> GV, Vec<int> IPIV)
{
    const int d = std::min(M, N);
    if (d <= 0) {
        IRANK = 0;
        return;
    }
    Vec<double> h = HV;

    // Triangularise A by Householder transformations from the left, taking as
    // pivot the remaining column of largest norm; apply them to B as well.
    for (int j = 1; j <= d; ++j) {
        int qstar;
        if (j == 1) {
            qstar = recompute_column_norms(A, j, M, N, h);
        } else {
            // Downdating the norms is cheap; recompute them when the largest has
            // lost all its accuracy to cancellation.
            qstar = j;
            for (int q = j; q <= N; ++q) {
                h(q) -= A(j - 1, q) * A(j - 1, q);
                if (h(q) > h(qstar)) qstar = q;
            }
            if (0.01 * h(qstar) <= 0.0) qstar = recompute_column_norms(A, j, M, N, h);
        }

        IPIV(j) = qstar;
        if (qstar != j) {
            for (int i = 1; i <= M; ++i) std::swap(A(i, j), A(i, qstar));
            h(qstar) = h(j);
        }
        if (j < M)
            HOUS12(1, j, j + 1, M, A.at(1, j), 1, h(j), A.at(1, j + 1), (N - j) * A.ld, 1, A.ld, N - j);
        HOUS12(2, j, j + 1, M, A.at(1, j), 1, h(j), B.at(1, 1), B.ld * NRHS, 1, B.ld, NRHS);
    }

    int k = 0;
    while (k < d && std::fabs(A(k + 1, k + 1)) > TOL) ++k;

    for (int r = 1; r <= NRHS; ++r) {
        double sum = 0.0;
        for (int i = k + 1; i <= M; ++i) sum += B(i, r) * B(i, r);
        RNRM(r) = k == M ? 0.0 : std::sqrt(sum);
    }

    if (k == 0) {
        for (int r = 1; r <= NRHS; ++r)
            for (int i = 1; i <= N; ++i) B(i, r) = 0.0;
        IRANK = 0;
        return;
    }

    // Rank deficient: reduce the leading k rows to upper triangular form by
    // transformations from the right, which gives the minimal-length solution.
    if (k < N)
        for (int i = k; i >= 1; --i)
            HOUS12(1, i, k + 1, N, A.at(i, 1), A.ld, GV(i), A.at(1, 1), A.ld * N, A.ld, 1, i - 1);

    for (int r = 1; r <= NRHS; ++r) {
        for (int i = k; i >= 1; --i) {
            double sum = 0.0;
            for (int c = i + 1; c <= k; ++c) sum += A(i, c) * B(c, r);
            B(i, r) = (B(i, r) - sum) / A(i, i);
        }
        if (k < N) {
            for (int i = k + 1; i <= N; ++i) B(i, r) = 0.0;
            for (int i = 1; i <= k; ++i)
                HOUS12(2, i, k + 1, N, A.at(i, 1), A.ld, GV(i), B.at(1, r), B.ld, 1, B.ld, 1);
        }
        for (int j = d; j >= 1; --j)
            if (IPIV(j) != j) std::swap(B(j, r), B(IPIV(j), r));
    }
    IRANK = k;
}

} // namespace tarvona
