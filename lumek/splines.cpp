// Splines and interpolation tables: the coefficients of a spline declaration
// and the CONINT, LININT and SPLINE lookups.
#include "lumek/lookup.hpp"
#include "lumek/lumek.hpp"

#include <cfenv>
#include <cmath>

namespace tarvona {

namespace {

constexpr int knot_reals = 5;
constexpr int spline_too_short = 66; // also: coefficients that overflow

} // namespace

namespace {

void spline_coefficients(double* S, int N);

} // namespace

void SPLNES(double* S, int N, int& IERR, int& ILINE)
{
    if (N < 3) {
        IERR = spline_too_short;
        ILINE -= 1;
        return;
    }
    // Knots so far apart or so close that a difference, quotient or power
    // overflows give coefficients that mean nothing (infinities, NaNs, or
    // zeros divided out of an infinity): that is a spline the model cannot
    // use. The programs trap overflow, so the traps are held while the
    // coefficients are computed and the flags are read instead.
    std::fenv_t caller;
    std::feholdexcept(&caller);
    spline_coefficients(S, N);
    const bool overflowed = std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID) != 0;
    std::fesetenv(&caller);
    bool finite = true;
    for (long i = 0; i < static_cast<long>(knot_reals) * (N + 1); ++i)
        if (!std::isfinite(S[i])) finite = false;
    if (overflowed || !finite) {
        IERR = spline_too_short;
        ILINE -= 1;
    }
}

namespace {

void spline_coefficients(double* S, int N)
{
    const int K = N + 1;
    // slot(j, s): slot s (1..5) of knot record j (1..K).
    auto slot = [S](int j, int s) -> double& { return S[knot_reals * (j - 1) + s - 1]; };
    auto x = [&](int j) { return slot(j, 1); };
    auto y = [&](int j) { return slot(j, 2); };

    // The cubic through knots 1 to 4, by divided differences, in powers of x.
    const double x1 = x(1), x2 = x(2), x3 = x(3), x4 = x(4);
    const double y1 = y(1), y2 = y(2), y3 = y(3), y4 = y(4);
    const double f12 = (y2 - y1) / (x2 - x1);
    const double f123 = (y3 - y1) / ((x3 - x1) * (x3 - x2)) - f12 / (x3 - x2);
    const double f1234 =
        ((y4 - y1) / ((x4 - x1) * (x4 - x2)) - (y2 - y1) / ((x2 - x1) * (x4 - x2)) - f123) / (x4 - x3);
    const double d = f1234;
    const double c = f123 - (x1 + x2 + x3) * d;
    const double b = f12 - (x1 * x1 + x1 * x2 + x2 * x2) * d - (x1 + x2) * c;
    const double a = y1 - x1 * x1 * x1 * d - x1 * x1 * c - x1 * b;
    slot(1, 2) = a;
    slot(1, 3) = b;
    slot(1, 4) = c;
    slot(1, 5) = d;
    if (N == 3) return;

    // Cubic spline on knots 4..K in its second derivatives M_j, clamped to
    // the cubic's slope at knot 4 and to slope 0 at knot K. Slots 3, 4, 5
    // hold lambda, mu, delta of each equation.
    auto h = [&](int j) { return x(j + 1) - x(j); };
    auto fd = [&](int j) { return (y(j + 1) - y(j)) / h(j); };
    const double slope4 = b + 2.0 * c * x4 + 3.0 * d * x4 * x4;
    slot(4, 3) = 1.0;
    slot(4, 4) = 0.0;
    slot(4, 5) = 6.0 / h(4) * (fd(4) - slope4);
    for (int j = 5; j <= K - 1; ++j) {
        const double hsum = h(j - 1) + h(j);
        slot(j, 3) = h(j) / hsum;
        slot(j, 4) = h(j - 1) / hsum;
        slot(j, 5) = 6.0 / hsum * (fd(j) - fd(j - 1));
    }
    slot(K, 3) = 0.0;
    slot(K, 4) = 1.0;
    slot(K, 5) = 6.0 / h(K - 1) * (0.0 - fd(K - 1));

    // Forward elimination (P into slot 3, Q into slot 4), back substitution
    // (M into slot 5).
    double P = -slot(4, 3) / 2.0, Q = slot(4, 5) / 2.0;
    slot(4, 3) = P;
    slot(4, 4) = Q;
    for (int j = 5; j <= K; ++j) {
        const double lambda = slot(j, 3), mu = slot(j, 4), delta = slot(j, 5);
        const double w = mu * P + 2.0;
        P = -lambda / w;
        Q = (delta - mu * Q) / w;
        slot(j, 3) = P;
        slot(j, 4) = Q;
    }
    slot(K, 5) = slot(K, 4);
    for (int j = K - 1; j >= 4; --j) slot(j, 5) = slot(j, 3) * slot(j + 1, 5) + slot(j, 4);

    // The pieces on [x_j, x_j+1): y_j + b_j t + c_j t^2 + d_j t^3.
    for (int j = 4; j <= K - 1; ++j) {
        const double Mj = slot(j, 5), Mj1 = slot(j + 1, 5);
        slot(j, 4) = Mj / 2.0;
        slot(j, 3) = fd(j) - h(j) * (2.0 * Mj + Mj1) / 6.0;
        slot(j, 5) = (Mj1 - Mj) / (6.0 * h(j));
    }
}

} // namespace

void conint_lookup(const double* data, int n, double x, double& f)
{
    if (n < 2) {
        f = 0.0;
        return;
    }
    if (data[0] > x) {
        f = 0.0;
    } else if (x >= data[n - 2]) {
        f = data[n - 1];
    } else {
        for (int i = 0; i + 2 < n; i += 2)
            if (data[i] <= x && x < data[i + 2]) {
                f = data[i + 1];
                return;
            }
    }
}

void linint_lookup(const double* data, int n, double x, double& f, double& slope)
{
    slope = 0.0;
    if (n < 2) {
        f = 0.0;
        return;
    }
    if (data[0] > x) {
        f = data[1];
    } else if (x >= data[n - 2]) {
        f = data[n - 1];
    } else {
        // i + 3 < n: a piece needs both its points (an odd count, which no
        // compiled table has, must not read past the data).
        for (int i = 0; i + 3 < n; i += 2)
            if (data[i] <= x && x < data[i + 2]) {
                slope = (data[i + 3] - data[i + 1]) / (data[i + 2] - data[i]);
                f = data[i + 1] + (x - data[i]) * (data[i + 3] - data[i + 1]) / (data[i + 2] - data[i]);
                return;
            }
    }
}

void spline_lookup(const double* data, int n, double x, double& f, double& d1, double& d2)
{
    // The piece whose record starts at data[r], at t.
    auto piece = [&](int r, double t) {
        const double a = data[r + 1], b = data[r + 2], c = data[r + 3], d = data[r + 4];
        f = a + t * (b + t * (c + t * d));
        d1 = b + t * (2.0 * c + t * 3.0 * d);
        d2 = 2.0 * c + 6.0 * d * t;
    };
    d1 = d2 = 0.0;
    const int knot4 = 3 * knot_reals;
    if (n == spline_min_reals || x < data[knot4]) {
        piece(0, x);
    } else if (x >= data[n - knot_reals]) {
        const int r = n - 2 * knot_reals;
        piece(r, x - data[r]);
    } else {
        for (int r = knot4; r <= n - 2 * knot_reals; r += knot_reals)
            if (data[r] <= x && x < data[r + knot_reals]) {
                piece(r, x - data[r]);
                return;
            }
    }
}

} // namespace tarvona
