// What the two runners of compiled code share (inside the model language
// only): the checking runner EVAL (lumek/evaluator.cpp), which tests every
// operand as it goes, and the runner of verified models (lumek/verifier.cpp),
// which the evaluation entries use once a model has passed the verifier.
// Both must give the same values, derivatives and error codes bit for bit,
// so the arithmetic of every instruction lives here once.
#pragma once

#include "lumek/lumek.hpp"

#include <climits>
#include <cmath>

namespace tarvona::machine {

inline constexpr int depth = EVAL_STACK_DEPTH;

// Error codes of the evaluator.
inline constexpr int division_by_zero = 9;
inline constexpr int stack_full = 24;
inline constexpr int unknown_opcode = 26;
inline constexpr int unresolved_function = 27;
inline constexpr int index_out_of_range = 33;
inline constexpr int wrong_variable_count = 43;
inline constexpr int power_domain = 47;
inline constexpr int hessian_dimension = 59;
inline constexpr int spline_too_short = 66;
inline constexpr int run_too_long = 73;
inline constexpr int variable_listed_twice = 74;

// The work a run may do in loops: every backward jump, GOTO and repetition
// of a SUM or PROD body is charged the words from its target to its own end,
// each word weighted by the derivative work an instruction does besides its
// value (1 + NVLIST in mode 1, 1 + NVLIST + NVLIST^2 in mode 2). Straight
// code between two such jumps is at most the code section, so this bounds
// the time of a run. Real models stay far below it: a SUM over 1000 members
// nested in another, with a body of ten words, is charged 10^7 for values,
// 2*10^7 with the gradient in one variable, and a model function is
// evaluated thousands of times in a fit. A loop that never ends stops with
// error 73 within some 50 ms, and within a second or two even under the
// sanitizers, where a fuzzed model is run by all three entries.
inline constexpr long long run_budget = 30'000'000;

// The weight of a word for a run in derivative mode `mode` over nl listed
// variables.
inline long long run_weight(int mode, int nl)
{
    const long long n = nl;
    return 1 + (mode >= 1 ? n : 0) + (mode == 2 ? n * n : 0);
}

// Number of integer arguments of each external function (SIMPSN takes two).
inline constexpr int external_arguments[] = {0, 2};
inline constexpr int external_count = extfn::count;
static_assert(sizeof external_arguments / sizeof external_arguments[0] == external_count + 1,
              "external_arguments has the number of arguments of every external function");

// x to the integer power k by repeated squaring; a negative exponent is the
// power of 1/x. The base is squared only while higher bits remain, so no
// overflow arises that the result itself does not have.
inline double integer_power(double x, long long k)
{
    // The square, which models write most: the loop's own product (its last
    // step multiplies x*x by 1.0, which changes no bit).
    if (k == 2) return x * x;
    long long n = k;
    if (n < 0) {
        n = -n;
        x = 1.0 / x;
    }
    double r = 1.0;
    while (n > 0) {
        if (n & 1) r *= x;
        n >>= 1;
        if (n > 0) x *= x;
    }
    return r;
}

inline constexpr double ln10 = 2.302585092994046;
inline constexpr int atanh_domain = 51;
inline constexpr int log_domain = 52;
inline constexpr int sqrt_domain = 53;
inline constexpr int asin_domain = 54;
inline constexpr int acos_domain = 55;
inline constexpr int acosh_domain = 56;

// Value, first and second derivative of standard function fn at x; the
// derivatives only in derivative modes. Returns an error code or 0 (26 for
// a number that names no function). Inline, so that a runner of one mode
// keeps only what that mode computes.
[[gnu::always_inline]] inline int standard_function(int fn, int mode, double x, double& f, double& d1, double& d2)
{
    const bool derivs = mode > 0;
    d1 = d2 = 0.0;
    switch (fn) {
    case stdfn::ABS:
        f = std::fabs(x);
        d1 = x >= 0.0 ? 1.0 : -1.0;
        return 0;
    case stdfn::SQRT:
        if (x < 0.0) return sqrt_domain;
        if (derivs && x == 0.0) return division_by_zero;
        f = std::sqrt(x);
        if (derivs) {
            d1 = 0.5 / f;
            d2 = -0.25 / (x * f);
        }
        return 0;
    case stdfn::EXP:
        f = std::exp(x);
        d1 = d2 = f;
        return 0;
    case stdfn::LOG:
        if (x <= 0.0) return log_domain;
        f = std::log(x);
        if (derivs) {
            d1 = 1.0 / x;
            d2 = -1.0 / (x * x);
        }
        return 0;
    case stdfn::LOG10:
        if (x <= 0.0) return log_domain;
        f = std::log10(x);
        if (derivs) {
            d1 = 1.0 / (x * ln10);
            d2 = -1.0 / (x * x * ln10);
        }
        return 0;
    case stdfn::SIN:
        f = std::sin(x);
        if (derivs) {
            d1 = std::cos(x);
            d2 = -f;
        }
        return 0;
    case stdfn::COS:
        f = std::cos(x);
        if (derivs) {
            d1 = -std::sin(x);
            d2 = -f;
        }
        return 0;
    case stdfn::TAN:
        f = std::tan(x);
        if (derivs) {
            double c = std::cos(x);
            d1 = 1.0 / (c * c);
            d2 = 2.0 * std::sin(x) / (c * c * c);
        }
        return 0;
    case stdfn::ASIN:
    case stdfn::ACOS: {
        const double ax = std::fabs(x);
        if (derivs ? ax >= 1.0 : ax > 1.0) return fn == stdfn::ASIN ? asin_domain : acos_domain;
        const double sign = fn == stdfn::ASIN ? 1.0 : -1.0;
        f = fn == stdfn::ASIN ? std::asin(x) : std::acos(x);
        if (derivs) {
            const double r = 1.0 / std::sqrt((1.0 - x) * (1.0 + x)); // 1/sqrt(1-x^2) without cancellation
            d1 = sign * r;
            d2 = sign * x * r * r * r;
        }
        return 0;
    }
    case stdfn::ATAN:
        f = std::atan(x);
        if (derivs) {
            const double s = 1.0 + x * x;
            d1 = 1.0 / s;
            d2 = -2.0 * x / (s * s);
        }
        return 0;
    case stdfn::SINH:
        f = std::sinh(x);
        if (derivs) {
            d1 = std::cosh(x);
            d2 = f;
        }
        return 0;
    case stdfn::COSH:
        f = std::cosh(x);
        if (derivs) {
            d1 = std::sinh(x);
            d2 = f;
        }
        return 0;
    case stdfn::TANH:
        f = std::tanh(x);
        if (derivs) {
            // 1/cosh^2 = 4e/(1+e)^2 with e = exp(-2|x|): no overflow for large |x|.
            const double e = std::exp(-2.0 * std::fabs(x));
            d1 = 4.0 * e / ((1.0 + e) * (1.0 + e));
            d2 = -2.0 * f * d1;
        }
        return 0;
    case stdfn::ASINH:
        // The library's asinh is odd and accurate for every argument; the
        // textbook ln(x + sqrt(x^2+1)) cancels to nothing (or -inf) for large
        // negative x.
        f = std::asinh(x);
        if (derivs) {
            const double r = 1.0 / std::hypot(1.0, x);
            d1 = r;
            d2 = -x * r * r * r;
        }
        return 0;
    case stdfn::ACOSH:
        if (derivs ? x <= 1.0 : x < 1.0) return acosh_domain;
        f = std::acosh(x);
        if (derivs) {
            const double r = 1.0 / (std::sqrt(x - 1.0) * std::sqrt(x + 1.0));
            d1 = r;
            d2 = -x * r * r * r;
        }
        return 0;
    case stdfn::ATANH:
        if (std::fabs(x) >= 1.0) return atanh_domain;
        f = std::atanh(x);
        if (derivs) {
            const double s = (1.0 - x) * (1.0 + x);
            d1 = 1.0 / s;
            d2 = 2.0 * x / (s * s);
        }
        return 0;
    default:
        return unknown_opcode;
    }
}

// The integer power x**k (k = the operand) of exactly 0 with an exponent
// below the mode has no value or no derivatives there (error 47).
inline bool integer_power_domain(double x, int k, int mode) { return !(x == 0.0 && k < mode); }

// Its derivative factors in derivative mode 1 or 2.
inline void integer_power_factors(double x, int k, int mode, double& d1, double& d2)
{
    d1 = k * integer_power(x, static_cast<long long>(k) - 1);
    d2 = 0.0;
    if (mode == 2) {
        if (x == 0.0) d2 = k == 2 ? 2.0 : 0.0;
        else d2 = static_cast<double>(k) * (k - 1.0) * integer_power(x, static_cast<long long>(k) - 2);
    }
}

// Index arithmetic with overflow refused: an index that does not fit 32 bits
// is out of every range.
inline bool checked_index(long long v, int& out)
{
    if (v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

// A function value rounded half away from zero to an index; NaN and values
// beyond 32 bits are no index.
inline bool rounded_index(double x, int& out)
{
    const double r = x < 0.0 ? x - 0.5 : x + 0.5;
    if (!(r > -2147483649.0 && r < 2147483648.0)) return false;
    out = static_cast<int>(r);
    return true;
}

// The console line of error 26.
void report_unknown_opcode(int opcode);

// The variable list of a derivative run: 0, 33 (an entry outside 1..nv) or
// 74 (a variable listed twice). `mark` holds nv reals it may overwrite.
int check_variable_list(const int* list, int nl, int nv, double* mark);

// The derivative levels of the value stack: level L holds a gradient of ng
// reals in the gradient stack and, in mode 2, an hd x hd Hessian in the
// Hessian stack. Only the components of the listed variables are read or
// written. A list that is one run of consecutive variables (all of them, as
// the programs pass it) is walked as a range, which the compiler turns into
// vector code; every component gets the same operations either way.
struct Levels {
    double* gstack;
    double* hstack;
    int ng;  // gradient length (leading dimension of the gradient stack)
    int hd;  // Hessian dimension
    const int* list;
    int nl;
    bool hessians;
    int lo = -1; // the listed variables are lo+1 .. lo+nl (0-based lo), or -1

    Levels(double* g, double* h, int ng_, int hd_, const int* list_, int nl_, bool hessians_)
        : gstack(g), hstack(h), ng(ng_), hd(hd_), list(list_), nl(nl_), hessians(hessians_)
    {
        bool run = nl > 0;
        for (int q = 1; q < nl && run; ++q)
            if (list[q] != list[0] + q) run = false;
        if (run) lo = list[0] - 1;
    }

    double* g(int L) const { return gstack + static_cast<long>(L - 1) * ng; }
    double* h(int L) const { return hstack + static_cast<long>(L - 1) * hd * hd; }

    // f(r) for every listed component r (0-based). The operations below take
    // their scalars by value, so that a store through a level cannot be
    // thought to change them.
    template <class F>
    [[gnu::always_inline]] void each(F f) const
    {
        if (lo >= 0) {
            const int end = lo + nl;
            for (int r = lo; r < end; ++r) f(r);
        } else {
            for (int q = 0; q < nl; ++q) f(list[q] - 1);
        }
    }
    // f(c, col) for every listed column c of a Hessian level.
    template <class F>
    [[gnu::always_inline]] void each_column(double* hl, F f) const
    {
        const long ld = hd;
        each([hl, ld, f](int c) { f(c, hl + c * ld); });
    }

    [[gnu::always_inline]] void zero(int L) const
    {
        double* gl = g(L);
        each([gl](int r) { gl[r] = 0.0; });
        if (hessians) each_column(h(L), [this](int, double* col) { each([col](int r) { col[r] = 0.0; }); });
    }

    // Level L := f' * level L + f'' * g g^T (the Hessian first, with the old g).
    [[gnu::always_inline]] void unary(int L, double d1, double d2) const
    {
        double* gl = g(L);
        if (hessians) {
            each_column(h(L), [this, gl, d1, d2](int c, double* col) {
                const double gc = d2 * gl[c];
                if (d2 != 0.0)
                    each([col, gl, d1, gc](int r) { col[r] = d1 * col[r] + gc * gl[r]; });
                else
                    each([col, d1](int r) { col[r] *= d1; });
            });
        }
        each([gl, d1](int r) { gl[r] *= d1; });
    }

    // Hessian of a binary operation into level La (b on level La + 1):
    // Ha := aa*Ha + ab*Hb + caa*ga ga^T + cab*(ga gb^T + gb ga^T) + cbb*gb gb^T.
    void binary_hessian(int La, double aa, double ab, double caa, double cab, double cbb) const
    {
        const double* ga = g(La);
        const double* gb = g(La + 1);
        const double* hb = h(La + 1);
        const long ld = hd;
        each_column(h(La), [=, this](int c, double* ca) {
            const double* cb = hb + c * ld;
            const double gac = ga[c], gbc = gb[c];
            each([=](int r) {
                double v = aa * ca[r] + ab * cb[r];
                if (caa != 0.0) v += caa * ga[r] * gac;
                if (cab != 0.0) v += cab * (ga[r] * gbc + gb[r] * gac);
                if (cbb != 0.0) v += cbb * gb[r] * gbc;
                ca[r] = v;
            });
        });
    }

    // Level La op= level La + 1 over a run of listed variables: the two
    // levels never overlap, which the compiler is told, so that the vector
    // loop needs no test for it.
    template <class Op>
    [[gnu::always_inline]] static void on_run(double* __restrict a, const double* __restrict b, int n, Op op)
    {
        for (int i = 0; i < n; ++i) a[i] = op(a[i], b[i]);
    }

    [[gnu::always_inline]] void add(int La) const
    {
        if (hessians) {
            const double* hb = h(La + 1);
            const long ld = hd;
            each_column(h(La), [=, this](int c, double* ca) {
                const double* cb = hb + c * ld;
                each([ca, cb](int r) { ca[r] = ca[r] + cb[r]; });
            });
        }
        double* ga = g(La);
        const double* gb = g(La + 1);
        if (lo >= 0) on_run(ga + lo, gb + lo, nl, [](double x, double y) { return x + y; });
        else each([ga, gb](int r) { ga[r] += gb[r]; });
    }

    [[gnu::always_inline]] void subtract(int La) const
    {
        if (hessians) {
            const double* hb = h(La + 1);
            const long ld = hd;
            each_column(h(La), [=, this](int c, double* ca) {
                const double* cb = hb + c * ld;
                each([ca, cb](int r) { ca[r] = ca[r] - cb[r]; });
            });
        }
        double* ga = g(La);
        const double* gb = g(La + 1);
        if (lo >= 0) on_run(ga + lo, gb + lo, nl, [](double x, double y) { return x - y; });
        else each([ga, gb](int r) { ga[r] -= gb[r]; });
    }

    [[gnu::always_inline]] void multiply(int La, double a, double b) const
    {
        if (hessians) binary_hessian(La, b, a, 0.0, 1.0, 0.0);
        double* ga = g(La);
        const double* gb = g(La + 1);
        if (lo >= 0) on_run(ga + lo, gb + lo, nl, [a, b](double x, double y) { return b * x + a * y; });
        else each([ga, gb, a, b](int r) { ga[r] = b * ga[r] + a * gb[r]; });
    }

    [[gnu::always_inline]] void divide(int La, double a, double b) const
    {
        const double b2 = b * b;
        if (hessians) binary_hessian(La, 1.0 / b, -a / b2, 0.0, -1.0 / b2, 2.0 * a / (b2 * b));
        double* ga = g(La);
        const double* gb = g(La + 1);
        const double ab2 = a / b2;
        if (lo >= 0) on_run(ga + lo, gb + lo, nl, [b, ab2](double x, double y) { return x / b - ab2 * y; });
        else each([ga, gb, b, ab2](int r) { ga[r] = ga[r] / b - ab2 * gb[r]; });
    }

    void power(int La, double a, double b) const;

    // Level L := the unit vector of variable v (1-based; also when v is not
    // listed), zero Hessian.
    [[gnu::always_inline]] void variable(int L, int v) const
    {
        zero(L);
        g(L)[v - 1] = 1.0;
    }

    // The gradient parts of two instructions at once (derivative mode 1, a
    // list of consecutive variables), with the arithmetic of doing them one
    // after the other and one pass instead of two:
    // variable(L, v), then unary(L, d1, 0).
    [[gnu::always_inline]] void variable_scaled(int L, int v, double d1) const
    {
        double* gl = g(L);
        const double z = 0.0 * d1;
        for (int r = lo; r < lo + nl; ++r) gl[r] = z;
        gl[v - 1] = v - 1 >= lo && v - 1 < lo + nl ? 1.0 * d1 : 1.0;
    }
    // zero(La + 1), then add, subtract, multiply or divide (op 0 to 3) with
    // a on level La and the constant b: the zeros of level La + 1 enter as
    // they would.
    [[gnu::always_inline]] void with_constant(int La, int op, double a, double b) const
    {
        double* ga = g(La) + lo;
        const int n = nl;
        switch (op) {
        case 0:
            for (int i = 0; i < n; ++i) ga[i] += 0.0;
            break;
        case 1:
            for (int i = 0; i < n; ++i) ga[i] -= 0.0;
            break;
        case 2: {
            const double c0 = a * 0.0;
            for (int i = 0; i < n; ++i) ga[i] = b * ga[i] + c0;
            break;
        }
        default: {
            const double c0 = (a / (b * b)) * 0.0;
            for (int i = 0; i < n; ++i) ga[i] = ga[i] / b - c0;
            break;
        }
        }
    }
    // Whether the two above apply.
    bool fused_gradients() const { return !hessians && lo >= 0; }

    // Level L := row s of the gradient store (and block hb of the Hessian store).
    void load(int L, const double* gstore, int ldg, int s, const double* hstore, int ldh, int hb) const
    {
        double* gl = g(L);
        const double* row = gstore + (s - 1);
        const long lg = ldg;
        each([gl, row, lg](int r) { gl[r] = row[r * lg]; });
        if (hessians) {
            const double* block = hstore + (hb - 1);
            const long ld = hd, lh = ldh;
            each_column(h(L), [=, this](int c, double* col) {
                each([=](int r) { col[r] = block[(c * ld + r) * lh]; });
            });
        }
    }

    // Row s of the gradient store (and block hb of the Hessian store) := level
    // L, cleared first so that unlisted variables read 0.
    void store(int L, double* gstore, int ldg, int s, double* hstore, int ldh, int hb, int nv) const
    {
        double* row = gstore + (s - 1);
        const long lg = ldg;
        for (long j = 0; j < nv; ++j) row[j * lg] = 0.0;
        const double* gl = g(L);
        each([gl, row, lg](int r) { row[r * lg] = gl[r]; });
        if (hessians) {
            double* block = hstore + (hb - 1);
            const long cols = static_cast<long>(nv) * nv, lh = ldh, n = nv, ld = hd;
            for (long col = 0; col < cols; ++col) block[col * lh] = 0.0;
            const double* hl = h(L);
            each([=, this](int c) { each([=](int r) { block[(c * n + r) * lh] = hl[r + c * ld]; }); });
        }
    }
};

} // namespace tarvona::machine
