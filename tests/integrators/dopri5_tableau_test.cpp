// The Dormand-Prince coefficients that EXPRK5 rounds, checked in exact
// rational arithmetic: the order conditions of the fifth-order solution, of
// the embedded fourth-order one (b - e), and of the continuous extension for
// every s in [0, 1].
#include "integrators/dopri5_tableau.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>

using namespace tarvona::dopri5;

namespace {

// A reduced fraction over 128-bit integers. Every step checks for overflow,
// so a result is exact or the test fails; it never passes on a wrapped value.
struct Q {
    __int128 n = 0;
    __int128 d = 1;

    Q() = default;
    Q(__int128 num, __int128 den = 1) : n(num), d(den)
    {
        if (d == 0) throw std::domain_error("zero denominator");
        if (d < 0) n = -n, d = -d;
        __int128 g = gcd(n < 0 ? -n : n, d);
        if (g > 1) n /= g, d /= g;
    }
    Q(Ratio r) : Q(r.num, r.den) {}

    static __int128 gcd(__int128 a, __int128 b)
    {
        while (b != 0) {
            __int128 t = a % b;
            a = b;
            b = t;
        }
        return a == 0 ? 1 : a;
    }
    static __int128 mul(__int128 a, __int128 b)
    {
        __int128 r;
        if (__builtin_mul_overflow(a, b, &r)) throw std::overflow_error("rational overflow");
        return r;
    }
    static __int128 add(__int128 a, __int128 b)
    {
        __int128 r;
        if (__builtin_add_overflow(a, b, &r)) throw std::overflow_error("rational overflow");
        return r;
    }
    friend Q operator*(Q a, Q b)
    {
        // Cross-cancel first to keep the products small.
        __int128 g1 = gcd(a.n < 0 ? -a.n : a.n, b.d), g2 = gcd(b.n < 0 ? -b.n : b.n, a.d);
        return Q(mul(a.n / g1, b.n / g2), mul(a.d / g2, b.d / g1));
    }
    friend Q operator+(Q a, Q b)
    {
        __int128 g = gcd(a.d, b.d);
        return Q(add(mul(a.n, b.d / g), mul(b.n, a.d / g)), mul(a.d / g, b.d));
    }
    friend Q operator-(Q a, Q b) { return a + Q(-b.n, b.d); }
    friend bool operator==(Q a, Q b) { return a.n == b.n && a.d == b.d; }
};

Q pow(Q x, int k)
{
    Q r(1);
    for (int i = 0; i < k; ++i) r = r * x;
    return r;
}

constexpr int S = STAGES;

Q a(int i, int j) { return j < i ? Q(A[i][j]) : Q(0); }
Q c(int i) { return Q(C[i]); }

// sum_j a_ij c_j^k, and the second level sum_j a_ij sum_k a_jk c_k.
Q ac(int i, int k)
{
    Q s;
    for (int j = 1; j <= S; ++j) s = s + a(i, j) * pow(c(j), k);
    return s;
}
Q aac(int i)
{
    Q s;
    for (int j = 1; j <= S; ++j) s = s + a(i, j) * ac(j, 1);
    return s;
}
Q aaac(int i)
{
    Q s;
    for (int j = 1; j <= S; ++j) s = s + a(i, j) * aac(j);
    return s;
}
Q aac2(int i)
{
    Q s;
    for (int j = 1; j <= S; ++j) s = s + a(i, j) * ac(j, 2);
    return s;
}
Q acac(int i)
{
    Q s;
    for (int j = 1; j <= S; ++j) s = s + a(i, j) * c(j) * ac(j, 1);
    return s;
}

// One rooted tree up to order 5: its elementary weight per stage and 1/gamma.
struct Tree {
    const char* name;
    int order;
    Q (*phi)(int i);
    Q value; // 1 / gamma(t)
};

const Tree trees[] = {
    {"1", 1, [](int) { return Q(1); }, Q(1)},
    {"c", 2, [](int i) { return c(i); }, Q(1, 2)},
    {"c^2", 3, [](int i) { return pow(c(i), 2); }, Q(1, 3)},
    {"ac", 3, [](int i) { return ac(i, 1); }, Q(1, 6)},
    {"c^3", 4, [](int i) { return pow(c(i), 3); }, Q(1, 4)},
    {"c ac", 4, [](int i) { return c(i) * ac(i, 1); }, Q(1, 8)},
    {"ac^2", 4, [](int i) { return ac(i, 2); }, Q(1, 12)},
    {"aac", 4, [](int i) { return aac(i); }, Q(1, 24)},
    {"c^4", 5, [](int i) { return pow(c(i), 4); }, Q(1, 5)},
    {"c^2 ac", 5, [](int i) { return pow(c(i), 2) * ac(i, 1); }, Q(1, 10)},
    {"c ac^2", 5, [](int i) { return c(i) * ac(i, 2); }, Q(1, 15)},
    {"c aac", 5, [](int i) { return c(i) * aac(i); }, Q(1, 30)},
    {"ac ac", 5, [](int i) { return ac(i, 1) * ac(i, 1); }, Q(1, 20)},
    {"ac^3", 5, [](int i) { return ac(i, 3); }, Q(1, 20)},
    {"acac", 5, [](int i) { return acac(i); }, Q(1, 40)},
    {"aac^2", 5, [](int i) { return aac2(i); }, Q(1, 60)},
    {"aaac", 5, [](int i) { return aaac(i); }, Q(1, 120)},
};

Q weighted_sum(const Q* w, const Tree& t)
{
    Q s;
    for (int i = 1; i <= S; ++i) s = s + w[i] * t.phi(i);
    return s;
}

} // namespace

TEST(DormandPrinceTableau, NodesAreRowSums)
{
    for (int i = 1; i <= S; ++i) EXPECT_TRUE(ac(i, 0) == c(i)) << "stage " << i;
}

TEST(DormandPrinceTableau, SeventhStageIsTheFifthOrderSolution)
{
    // First same as last: the seventh stage is evaluated at the new solution.
    for (int j = 1; j <= S; ++j) EXPECT_TRUE(a(7, j) == Q(B[j])) << "stage " << j;
    EXPECT_TRUE(Q(B[7]) == Q(0));
}

TEST(DormandPrinceTableau, SolutionsHaveOrdersFiveAndFour)
{
    Q b[S + 1], bhat[S + 1];
    for (int i = 1; i <= S; ++i) {
        b[i] = Q(B[i]);
        bhat[i] = Q(B[i]) - Q(E[i]);
    }
    for (const Tree& t : trees) {
        EXPECT_TRUE(weighted_sum(b, t) == t.value) << "fifth order, tree " << t.name;
        if (t.order <= 4) {
            EXPECT_TRUE(weighted_sum(bhat, t) == t.value) << "embedded, tree " << t.name;
        }
    }
    // The embedded solution is of order four only, or the error estimate would vanish.
    bool some_fifth_order_condition_fails = false;
    for (const Tree& t : trees)
        if (t.order == 5 && !(weighted_sum(bhat, t) == t.value)) some_fifth_order_condition_fails = true;
    EXPECT_TRUE(some_fifth_order_condition_fails);
}

TEST(DormandPrinceTableau, ContinuousExtensionHasOrderFourForEverySubstep)
{
    // y(x + s h) = y0 + h sum_i w_i(s) k_i, where from
    //   b1 = y0, b2 = h sum b_i k_i, b3 = h k1 - b2, b4 = b2 - h k7 - b3, b5 = h sum d_i k_i:
    //   w_i(s) = s b_i + s(1-s)(d_i1 - b_i) + s^2(1-s)(2 b_i - d_i1 - d_i7) + s^2(1-s)^2 d_i.
    // Each condition sum w_i(s) phi_i = s^order / gamma is an identity between
    // polynomials of degree at most 4 in s, so six distinct values of s prove it.
    const Q substeps[] = {Q(0), Q(1, 7), Q(1, 3), Q(1, 2), Q(5, 6), Q(1)};
    for (Q s : substeps) {
        Q w[S + 1];
        for (int i = 1; i <= S; ++i) {
            Q b(B[i]), d(D[i]);
            Q first(i == 1 ? 1 : 0), last(i == 7 ? 1 : 0);
            Q s1 = Q(1) - s;
            w[i] = s * b + s * s1 * (first - b) + s * s * s1 * (b + b - first - last) + s * s * s1 * s1 * d;
        }
        for (const Tree& t : trees) {
            if (t.order > 4) continue;
            EXPECT_TRUE(weighted_sum(w, t) == pow(s, t.order) * t.value)
                << "tree " << t.name << " at s = " << static_cast<double>(s.n) / static_cast<double>(s.d);
        }
    }
}
