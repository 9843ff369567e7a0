// The moves that keep the active constraints, against their closed forms:
// every move keeps each kept row (C.d = 0) and each held variable, the
// moves are orthonormal in the scaled variables, and there are as many as
// the free variables less the independent kept rows, in any units.
#include "fitting/active_constraints.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tarvona {
namespace {

struct Rows {
    int N = 0;
    std::vector<std::vector<double>> rows; // C(k, 1..N)
    std::vector<double> g;                 // values
    int me = 0;
    std::vector<double> C; // column by column
    EndConstraints constraints()
    {
        const int m = static_cast<int>(rows.size());
        C.assign(static_cast<std::size_t>(std::max(m, 1) * N), 0.0);
        for (int k = 0; k < m; ++k)
            for (int j = 0; j < N; ++j)
                C[static_cast<std::size_t>(k + j * m)] = rows[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
        if (g.size() < rows.size()) g.resize(rows.size(), 0.0);
        return {m, me, g.data(), C.data(), std::max(m, 1)};
    }
};

// Checks the moves: orthonormal in the scaled variables, d_j = 0 where held,
// C_k.d = 0 (relative to the row's size in scaled variables) where kept, and
// their number.
void expect_moves(const KeptMoves& z, Rows& r, const std::vector<double>& scale, const std::vector<char>& held,
                  const std::vector<char>& kept, int count)
{
    ASSERT_EQ(z.count, count);
    const int N = r.N;
    for (int a = 1; a <= z.count; ++a) {
        for (int b = 1; b <= z.count; ++b) {
            double dot = 0;
            for (int j = 1; j <= N; ++j) dot += z(j, a) * z(j, b);
            EXPECT_TRUE(std::fabs(dot - (a == b ? 1.0 : 0.0)) < 1e-12) << a << " " << b << " " << dot;
        }
        for (int j = 1; j <= N; ++j)
            if (held[static_cast<std::size_t>(j - 1)]) {
                EXPECT_EQ(z(j, a), 0.0) << j;
            }
        for (std::size_t k = 0; k < r.rows.size(); ++k) {
            if (!kept[k]) continue;
            double cd = 0, size = 0;
            for (int j = 1; j <= N; ++j) {
                const double c = r.rows[k][static_cast<std::size_t>(j - 1)] / scale[static_cast<std::size_t>(j - 1)];
                cd += c * z(j, a);
                size += c * c;
            }
            EXPECT_TRUE(std::fabs(cd) < 1e-12 * std::sqrt(size)) << "row " << k << " move " << a << " " << cd;
        }
    }
}

TEST(KeptMoves, WithoutRowsEveryFreeVariableIsAMove)
{
    Rows r;
    r.N = 4;
    const EndConstraints c = r.constraints();
    const std::vector<double> one(4, 1.0);
    const std::vector<char> held = {0, 1, 0, 1}, kept;
    const KeptMoves z = kept_moves(c, 4, nullptr, held, kept, 1e-10);
    expect_moves(z, r, one, held, kept, 2);
    // The unit moves of variables 1 and 3.
    EXPECT_EQ(std::fabs(z(1, 1)) + std::fabs(z(3, 2)), 2.0);
}

TEST(KeptMoves, AnEqualityLeavesTheMovesAlongItInAnyUnits)
{
    // x1 + 2 x2 - x3 = const in variables of sizes from 1E-12 to 1E12: the
    // moves are the plane orthogonal to (1, 2, -1)/s in the scaled variables.
    for (const double s1 : {1.0, 1e-12, 1e12})
        for (const double s3 : {1.0, 1e9}) {
            SCOPED_TRACE(testing::Message() << s1 << " " << s3);
            Rows r;
            r.N = 3;
            r.me = 1;
            r.rows = {{1, 2, -1}};
            const EndConstraints c = r.constraints();
            const std::vector<double> scale = {s1, 1, s3};
            const std::vector<char> held(3, 0), kept = {1};
            expect_moves(kept_moves(c, 3, scale.data(), held, kept, 1e-10), r, scale, held, kept, 2);
        }
}

TEST(KeptMoves, RowsThatRepeatEachOtherTakeOneMoveAndHeldVariablesTheirOwn)
{
    Rows r;
    r.N = 4;
    r.me = 3;
    // Rows 1 and 2 the same constraint written twice (the second times 1E6),
    // row 3 independent of them.
    r.rows = {{1, 1, 0, 0}, {1e6, 1e6, 0, 0}, {0, 1, 1, 1}};
    const EndConstraints c = r.constraints();
    const std::vector<double> one(4, 1.0);
    std::vector<char> held(4, 0);
    const std::vector<char> all = {1, 1, 1};
    expect_moves(kept_moves(c, 4, nullptr, held, all, 1e-10), r, one, held, all, 2);
    // Variable 4 held: x1 + x2 = 0 and x2 + x3 = 0 leave one move, (1, -1, 1, 0)/sqrt(3).
    held[3] = 1;
    const KeptMoves z = kept_moves(c, 4, nullptr, held, all, 1e-10);
    expect_moves(z, r, one, held, all, 1);
    EXPECT_NEAR(std::fabs(z(1, 1)), 1 / std::sqrt(3.0), 1e-14);
    EXPECT_NEAR(z(1, 1) + z(2, 1), 0.0, 1e-14);
    // Only row 3 kept.
    held[3] = 0;
    const std::vector<char> third = {0, 0, 1};
    expect_moves(kept_moves(c, 4, nullptr, held, third, 1e-10), r, one, held, third, 3);
}

TEST(KeptMoves, AsManyRowsAsFreeVariablesLeaveNoMove)
{
    Rows r;
    r.N = 2;
    r.me = 2;
    r.rows = {{1, 1}, {1, -1}};
    const EndConstraints c = r.constraints();
    const std::vector<double> one(2, 1.0);
    const std::vector<char> held(2, 0), kept = {1, 1};
    expect_moves(kept_moves(c, 2, nullptr, held, kept, 1e-10), r, one, held, kept, 0);
}

TEST(ConstraintActive, EqualitiesAlwaysInequalitiesOnTheirBoundaryInAnyUnits)
{
    for (const double s : {1.0, 1e-12, 1e12}) {
        Rows r;
        r.N = 2;
        r.me = 1;
        // x1 = 3 s; x1 + x2 >= 5 s at x = (3 s, 2 s) on it, and then beside it.
        r.rows = {{1, 0}, {1, 1}};
        r.g = {0.5 * s, 0};
        const double x[] = {3 * s, 2 * s};
        EXPECT_TRUE(constraint_active(r.constraints(), x, 2, 1));
        EXPECT_TRUE(constraint_active(r.constraints(), x, 2, 2));
        r.g[1] = 1e-9 * s; // within rounding of terms of 5 s: on it
        EXPECT_TRUE(constraint_active(r.constraints(), x, 2, 2));
        r.g[1] = 1e-6 * s;
        EXPECT_FALSE(constraint_active(r.constraints(), x, 2, 2));
        r.g[1] = -1e-3 * s; // violated
        EXPECT_TRUE(constraint_active(r.constraints(), x, 2, 2));
    }
}

} // namespace
} // namespace tarvona
