// The constraints that hold a point where a solver ended: equalities,
// inequalities on their boundary, and variables at a bound. The moves that
// keep them are the null space of their gradients; a check of the end of a
// fit or design measures what is left to gain on that space alone.
#pragma once

#include <vector>

namespace tarvona {

// The constraints handed to the solver, at the point checked: their values
// g(1..m), the first me of them equalities, and their gradients
// C(k, j) = C[(k-1) + (j-1)*ldc] with respect to the checked variables.
struct EndConstraints {
    int m = 0, me = 0;
    const double* g = nullptr;
    const double* C = nullptr;
    int ldc = 1;
};

// Whether constraint k (1..m) holds the point x(1..N) on its boundary: an
// equality, or an inequality whose value is below a tiny share of the sizes
// of its terms (the point is on it, whatever the units).
bool constraint_active(const EndConstraints& c, const double* x, int N, int k);

// An orthonormal basis of moves in the variables scaled by `scale` (u_j =
// scale_j*d_j; nullptr: unscaled), Z(j, c) for the variables j = 1..N and
// the moves c = 1..count.
struct KeptMoves {
    int N = 0, count = 0;
    std::vector<double> Z;
    double operator()(int j, int c) const
    {
        return Z[static_cast<std::size_t>(j - 1) + static_cast<std::size_t>(c - 1) * N];
    }
};

// The moves d(1..N) that keep the marked constraints: d_j = 0 for every
// variable with held[j-1] set, and C_k.d = 0 for every constraint with
// kept[k-1] set (kept has m entries). The gradients are compared in the
// scaled variables, each row taken at unit length; a direction in which
// the kept rows change by less than `rank_share` of their largest singular
// value counts as a move (two rows that repeat each other take away one
// move, not two).
KeptMoves kept_moves(const EndConstraints& c, int N, const double* scale, const std::vector<char>& held,
                     const std::vector<char>& kept, double rank_share);

} // namespace tarvona
