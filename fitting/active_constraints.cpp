/*
 * Decides which constraints hold the end point and builds an orthonormal basis of the moves that
 * keep them. constraint_active treats every equality as active, and treats an inequality as active
 * when its value is not above 1e-8 times the sum of its terms |C(k,i)x_i|. kept_moves gathers the
 * kept gradient rows over the free variables, scales them and normalises each one. It then takes
 * the full left singular vectors of the transposed matrix from LAPACK's dgesvd. The vectors past
 * the numerical rank span the null space and are scattered into Z, with held variables left at
 * zero.
 */
#include "fitting/active_constraints.hpp"

#include "runtime/lapack.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona {

namespace {

// An inequality whose value is below this share of the sizes of its terms
// is active.
constexpr double ACTIVE_SHARE = 1e-8;

// C is column-major with leading dimension ldc and 1-based k and j: C_at(c,1,1) reads C[0],
// C_at(c,2,3) reads C[1+2*ldc].
double C_at(const EndConstraints& c, int k, int j) { return c.C[(k - 1) + static_cast<long long>(j - 1) * c.ldc]; }

} // namespace

bool constraint_active(const EndConstraints& c, const double* x, int N, int k)
{
    if (k <= c.me) return true;
    double size = 0;
    for (int i = 1; i <= N; ++i) size += std::fabs(C_at(c, k, i) * x[i - 1]);
    // The negated comparison makes a NaN value count as active; with x all zero the size is 0, so
    // only a value at or below 0 is active.
    return !(c.g[k - 1] > ACTIVE_SHARE * size);
}

KeptMoves kept_moves(const EndConstraints& c, int N, const double* scale, const std::vector<char>& held,
                     const std::vector<char>& kept, double rank_share)
{
    KeptMoves moves;
    moves.N = N;
    std::vector<int> free;
    for (int j = 1; j <= N; ++j)
        if (!held[static_cast<std::size_t>(j - 1)]) free.push_back(j);
    const int nf = static_cast<int>(free.size());
    const auto s = [&](int j) { return scale ? scale[j - 1] : 1.0; };

    // The kept rows over the free variables, scaled, each of unit length.
    std::vector<double> A;
    int nr = 0;
    std::vector<double> row(static_cast<std::size_t>(nf));
    for (int k = 1; k <= c.m; ++k) {
        if (!kept[static_cast<std::size_t>(k - 1)]) continue;
        double size = 0;
        for (int f = 0; f < nf; ++f) {
            row[static_cast<std::size_t>(f)] =
                C_at(c, k, free[static_cast<std::size_t>(f)]) / s(free[static_cast<std::size_t>(f)]);
            size += row[static_cast<std::size_t>(f)] * row[static_cast<std::size_t>(f)];
        }
        // A row that is zero or overflows over the free variables constrains nothing there and is
        // dropped, so nr counts only usable rows.
        if (!(size > 0) || !std::isfinite(size)) continue;
        size = std::sqrt(size);
        for (double v : row) A.push_back(v / size);
        ++nr;
    }

    auto place = [&](int count, auto value) {
        moves.count = count;
        moves.Z.assign(static_cast<std::size_t>(N) * static_cast<std::size_t>(count), 0.0);
        for (int m = 1; m <= count; ++m)
            for (int f = 0; f < nf; ++f)
                moves.Z[static_cast<std::size_t>(free[static_cast<std::size_t>(f)] - 1) +
                        static_cast<std::size_t>(m - 1) * N] = value(f, m);
    };
    if (nr == 0) {
        // With no usable row, each free variable moves alone: column m is the unit vector of the
        // m-th free variable.
        place(nf, [](int f, int m) { return f == m - 1 ? 1.0 : 0.0; });
        return moves;
    }
    // A is held row by row; as a column-major nf x nr matrix it is the
    // transpose, whose left singular vectors are the rows' right ones.
    const int k = std::min(nf, nr);
    std::vector<double> S(static_cast<std::size_t>(k)), U(static_cast<std::size_t>(nf) * nf);
    double query = 0, vt = 0;
    // Workspace query (lwork -1) writes the optimal size into query; VT is not computed ('N'), so
    // vt with ldvt 1 only satisfies the interface.
    if (lapack_dgesvd('A', 'N', nf, nr, A.data(), nf, S.data(), U.data(), nf, &vt, 1, &query, -1) != 0) {
        // An error from LAPACK yields no moves at all (count 0).
        place(0, [](int, int) { return 0.0; });
        return moves;
    }
    std::vector<double> work(static_cast<std::size_t>(std::max(1.0, query)));
    if (lapack_dgesvd('A', 'N', nf, nr, A.data(), nf, S.data(), U.data(), nf, &vt, 1, work.data(),
                      static_cast<int>(work.size())) != 0) {
        place(0, [](int, int) { return 0.0; });
        return moves;
    }
    int rank = 0;
    while (rank < k && S[static_cast<std::size_t>(rank)] > rank_share * S[0]) ++rank;
    // Columns rank+1..nf of U are orthogonal to every kept row, giving nf - rank moves.
    place(nf - rank,
          [&](int f, int m) { return U[static_cast<std::size_t>(f) + static_cast<std::size_t>(rank + m - 1) * nf]; });
    return moves;
}

} // namespace tarvona
