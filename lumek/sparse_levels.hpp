// The derivative levels of a gradient run kept sparse (inside the model
// language only; the runner of verified models uses them in derivative mode
// 1 when the listed variables are one run of consecutive ones, as the
// programs list them).
//
// The dense levels (machine::Levels) give every value on the stack a
// gradient over all listed variables, so that a pushed variable writes a
// vector of zeros and one entry, and a SUM adds whole vectors member by
// member. Here each level holds only the entries in a range [first, last)
// of its listed variables; every listed entry outside it has the level's
// background, the one value the dense form holds there (+0 for a pushed
// variable or constant, then whatever the operations make of it: -0 after
// a negative factor, NaN after an infinite one). Every operation computes
// each entry inside the union of its operands' ranges with exactly the
// dense operation on the dense operands (an operand's entry outside its
// range being its background), and the new background is the same
// operation on the two backgrounds, so every entry is the dense form's
// double bit for bit, zeros' signs and NaNs included. Work is saved in
// two ways only: entries outside both ranges are not touched, and an
// addition or subtraction leaves alone the entries of the first operand
// outside the second's range when the second's background is a zero that
// changes none of them (under IEEE arithmetic x + 0 and x - 0 change x
// only when it is -0 or a signalling NaN, and a level that may hold either
// is computed in full). So a SUM adds one entry per member instead of a
// vector, while a product still scales its whole range at every member.
//
// The operations that may loop over a range are out of line: inlined into
// the runner they made it spill registers at every instruction (then even
// four variables ran faster dense; out of line, none does). The common
// shapes of one entry (a SUM's member, a function of one variable, a
// product of two, an operation with a constant) are taken inline first.
#pragma once

#include "lumek/machine.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tarvona::machine {

// x is -0.0.
[[gnu::always_inline]] inline bool negative_zero(double x)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits == 0x8000000000000000ULL;
}

struct SparseLevels {
    double* gstack;
    int ng;  // gradient length (leading dimension of the gradient stack)
    int lo;  // the listed variables are lo+1 .. lo+nl (0-based lo)
    int nl;
    // Per level: the range of entries held, the background, and whether the
    // level is clean: neither an entry in its range nor its background is
    // -0, and the range holds only results of the runner's arithmetic (not
    // a row of the store or an external function's gradient, which might
    // hold a signalling NaN that an addition of 0 would change).
    int first[depth + 2], last[depth + 2];
    double bg[depth + 2];
    bool clean[depth + 2];

    explicit SparseLevels(const Levels& dense) : gstack(dense.gstack), ng(dense.ng), lo(dense.lo), nl(dense.nl) {}

    [[gnu::always_inline]] double* g(int L) const { return gstack + static_cast<long>(L - 1) * ng; }
    static constexpr bool fused_gradients() { return true; }

    [[gnu::always_inline]] void zero(int L)
    {
        first[L] = last[L] = lo;
        bg[L] = 0.0;
        clean[L] = true;
    }

    // The unit vector of variable v (1-based): one entry, or none when v is
    // not listed.
    [[gnu::always_inline]] void variable(int L, int v)
    {
        const int r = v - 1;
        if (r >= lo && r < lo + nl) {
            g(L)[r] = 1.0;
            first[L] = r, last[L] = r + 1;
            bg[L] = 0.0;
            clean[L] = true;
        } else {
            zero(L);
        }
    }
    // variable(L, v), then unary(L, d1, 0), with the same arithmetic.
    [[gnu::always_inline]] void variable_scaled(int L, int v, double d1)
    {
        const int r = v - 1;
        const double b = 0.0 * d1;
        bg[L] = b;
        // The entry 1 * d1 is -0 only when d1 is, and then so is b (a NaN
        // with its sign bit set counts as unclean: that only costs work).
        clean[L] = !std::signbit(b);
        if (r >= lo && r < lo + nl) {
            g(L)[r] = 1.0 * d1;
            first[L] = r, last[L] = r + 1;
        } else {
            first[L] = last[L] = lo;
        }
    }

    // Level L := f' * level L.
    [[gnu::always_inline]] void unary(int L, double d1, double d2)
    {
        // One entry (a function of a variable): without a call.
        const int f = first[L];
        if (last[L] == f + 1) {
            const double b = bg[L] * d1;
            bg[L] = b;
            double& e = g(L)[f];
            e *= d1;
            clean[L] = !std::signbit(b) && !negative_zero(e);
            return;
        }
        unary_in_general(L, d1, d2);
    }
    [[gnu::noinline]] void unary_in_general(int L, double d1, double /*d2*/)
    {
        double* gl = g(L);
        const int f = first[L], l = last[L];
        const double b = bg[L] * d1;
        bg[L] = b;
        // A product can be -0 (a factor's sign, or underflow): tested for
        // one entry, assumed for more.
        if (l - f == 1) {
            const double e = gl[f] * d1;
            gl[f] = e;
            clean[L] = !std::signbit(b) && !negative_zero(e);
        } else {
            for (int r = f; r < l; ++r) gl[r] *= d1;
            clean[L] = !std::signbit(b) && l == f;
        }
    }

    // Level La := op(level La, level La + 1) entry by entry. `keeps`: op(x,
    // a zero background of La + 1) is x for every x of a clean level (an
    // addition or subtraction). `result_clean`: whether the result is clean.
    template <class Op>
    [[gnu::always_inline]] void binary(int La, Op op, bool keeps, bool result_clean)
    {
        const int Lb = La + 1;
        double* __restrict ga = g(La);
        const double* __restrict gb = g(Lb);
        const int bf = first[Lb], bl = last[Lb];
        const int af = first[La], al = last[La];
        const double abg = bg[La], bbg = bg[Lb];
        // Whether the entries of La outside Lb's range stay as they are.
        const bool a_clean = clean[La];
        auto kept = [&] { return keeps && bbg == 0.0 && a_clean; };
        bg[La] = op(abg, bbg);
        clean[La] = result_clean;
        auto rest = [&](int f, int l, int skip_f, int skip_l) __attribute__((always_inline)) {
            for (int r = f; r < skip_f; ++r) ga[r] = op(ga[r], bbg);
            for (int r = skip_l; r < l; ++r) ga[r] = op(ga[r], bbg);
        };
        if (bl == bf + 1) {
            // One entry of Lb (a variable, a function of one): the most
            // common case by far, a member of a SUM or PROD among them.
            const int r = bf;
            if (af == al) {
                ga[r] = op(abg, gb[r]);
                first[La] = r, last[La] = r + 1;
                return;
            }
            if (r >= af && r < al) {
                const bool k = kept();
                ga[r] = op(ga[r], gb[r]);
                if (!k) rest(af, al, r, r + 1);
                return;
            }
            if (r == al) {
                const bool k = kept();
                ga[r] = op(abg, gb[r]);
                last[La] = r + 1;
                if (!k) rest(af, al, al, al);
                return;
            }
        }
        if (bf < bl) {
            if (af >= al) {
                // La holds its background everywhere.
                for (int r = bf; r < bl; ++r) ga[r] = op(abg, gb[r]);
                first[La] = bf, last[La] = bl;
            } else {
                // La extended over the union with its background.
                const bool k = kept();
                const int f = af < bf ? af : bf, l = al > bl ? al : bl;
                for (int r = bf; r < af; ++r) ga[r] = abg;
                for (int r = al; r < l; ++r) ga[r] = abg;
                for (int r = bf; r < bl; ++r) ga[r] = op(ga[r], gb[r]);
                if (!k) rest(f, l, bf, bl);
                first[La] = f, last[La] = l;
            }
        } else if (af < al && !kept()) {
            rest(af, al, al, al);
        }
    }

    // An addition gives -0 only from two -0, a subtraction only from a -0
    // minus a +0; neither gives a signalling NaN.
    [[gnu::always_inline]] void add(int La)
    {
        // A SUM's member: one entry, just after the range of a clean level
        // (or into an empty one), with a zero background that leaves the
        // rest as it is. Taken here, without a call.
        const int Lb = La + 1, r = first[Lb];
        const int af = first[La], al = last[La];
        if (last[Lb] == r + 1 && (al == r || af == al) && clean[La] && bg[Lb] == 0.0) {
            const double abg = bg[La];
            g(La)[r] = abg + g(Lb)[r];
            if (af == al) first[La] = r;
            last[La] = r + 1;
            bg[La] = abg + bg[Lb];
            return; // still clean: La was
        }
        add_in_general(La);
    }
    [[gnu::noinline]] void add_in_general(int La)
    {
        const bool c = clean[La] || clean[La + 1];
        binary(La, [](double x, double y) { return x + y; }, true, c);
    }
    [[gnu::noinline]] void subtract(int La)
    {
        const bool c = clean[La];
        binary(La, [](double x, double y) { return x - y; }, true, c);
    }
    [[gnu::always_inline]] void multiply(int La, double a, double b)
    {
        // Two functions of one variable (the same, or the next one):
        // without a call.
        const int Lb = La + 1, r = first[Lb], af = first[La];
        if (last[Lb] == r + 1 && last[La] == af + 1 && (af == r || af == r - 1)) {
            double* ga = g(La);
            const double bbg = bg[Lb];
            if (af == r) {
                ga[r] = b * ga[r] + a * g(Lb)[r];
            } else {
                ga[af] = b * ga[af] + a * bbg;
                ga[r] = b * bg[La] + a * g(Lb)[r];
                last[La] = r + 1;
            }
            bg[La] = b * bg[La] + a * bbg;
            clean[La] = false;
            return;
        }
        multiply_in_general(La, a, b);
    }
    [[gnu::noinline]] void multiply_in_general(int La, double a, double b)
    {
        binary(La, [a, b](double x, double y) { return b * x + a * y; }, false, false);
    }
    [[gnu::noinline]] void divide(int La, double a, double b)
    {
        const double ab2 = a / (b * b);
        binary(La, [b, ab2](double x, double y) { return x / b - ab2 * y; }, false, false);
    }
    [[gnu::noinline]] void power(int La, double a, double b)
    {
        const double ab = std::pow(a, b);
        const double ab1 = std::pow(a, b - 1.0);
        const double lna = std::log(a);
        const double c1 = b * ab1, c2 = ab * lna;
        binary(La, [c1, c2](double x, double y) { return c1 * x + c2 * y; }, false, false);
    }

    // zero(La + 1), then add, subtract, multiply or divide (op 0 to 3) with
    // a on level La and the constant b.
    [[gnu::always_inline]] void with_constant(int La, int op, double a, double b)
    {
        // A level of at most one entry: without a call. The constant's
        // level is +0 everywhere, so an addition or subtraction changes an
        // entry only when it is -0 (a level not clean).
        const int f = first[La], l = last[La];
        if (l - f > 1) {
            with_constant_in_general(La, op, a, b);
            return;
        }
        double* ga = g(La);
        const double abg = bg[La];
        switch (op) {
        case 0:
            if (l > f && !clean[La]) ga[f] = ga[f] + 0.0;
            bg[La] = abg + 0.0;
            clean[La] = true;
            break;
        case 1:
            if (l > f && !clean[La]) ga[f] = ga[f] - 0.0;
            bg[La] = abg - 0.0;
            break;
        case 2: {
            const double c0 = a * 0.0;
            if (l > f) ga[f] = b * ga[f] + c0;
            bg[La] = b * abg + c0;
            clean[La] = false;
            break;
        }
        default: {
            const double c0 = (a / (b * b)) * 0.0;
            if (l > f) ga[f] = ga[f] / b - c0;
            bg[La] = abg / b - c0;
            clean[La] = false;
            break;
        }
        }
    }
    [[gnu::noinline]] void with_constant_in_general(int La, int op, double a, double b)
    {
        zero(La + 1);
        switch (op) {
        case 0: add(La); break;
        case 1: subtract(La); break;
        case 2: multiply(La, a, b); break;
        default: divide(La, a, b); break;
        }
    }

    // A level written whole from outside the runner's arithmetic.
    [[gnu::always_inline]] void whole(int L)
    {
        first[L] = lo, last[L] = lo + nl;
        bg[L] = 0.0;
        clean[L] = false;
    }

    // Level L := row s of the gradient store.
    [[gnu::noinline]] void load(int L, const double* gstore, int ldg, int s, const double*, int, int)
    {
        double* gl = g(L);
        const double* row = gstore + (s - 1);
        const long lg = ldg;
        for (int r = lo; r < lo + nl; ++r) gl[r] = row[r * lg];
        whole(L);
    }

    // Row s of the gradient store := level L; unlisted variables read 0.
    [[gnu::noinline]] void store(int L, double* gstore, int ldg, int s, double*, int, int, int nv) const
    {
        double* row = gstore + (s - 1);
        const long lg = ldg;
        const double* gl = g(L);
        const int f = first[L], l = last[L];
        const double b = bg[L];
        int j = 0;
        for (; j < lo; ++j) row[j * lg] = 0.0;
        for (; j < f; ++j) row[j * lg] = b;
        for (; j < l; ++j) row[j * lg] = gl[j];
        for (; j < lo + nl; ++j) row[j * lg] = b;
        for (; j < nv; ++j) row[j * lg] = 0.0;
    }
};

} // namespace tarvona::machine
