#include "fitting/end_check.hpp"

#include "runtime/format.hpp"
#include "runtime/lapack.hpp"
#include "runtime/units.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tarvona {

namespace {

constexpr int HISTORY = 40;

// A fit warns only where the objective would fall by at least this share of
// itself: less is polish, not a fit that stopped short.
constexpr double SHARE_OF_OBJECTIVE = 0.01;
// A decrease counts only this many times above what the accuracy of the
// derivatives alone could show, and above what the optimality test allows.
constexpr double ABOVE_NOISE = 10;
constexpr double ABOVE_TEST = 10;
// Singular directions of the (column-scaled) Jacobian weaker than this
// many times its accuracy are the derivatives' noise: the Gauss-Newton step
// leaves them out.
constexpr double NOISE_DIRECTION = 30;
// Steps of the line minimisation along a direction (golden sections).
constexpr int LINE_STEPS = 100;
// Gauss-Newton steps taken anew after variables at their bounds are held.
constexpr int GAUSS_NEWTON_PASSES = 10;

constexpr double INF = std::numeric_limits<double>::infinity();

double C_at(const EndConstraints& c, int k, int j)
{
    return c.C[(k - 1) + static_cast<long long>(j - 1) * c.ldc];
}

// Whether variable j is held by the constraints: in an equality, or in an
// inequality that is active.
bool tied(const EndConstraints& c, const double* x, int N, int j)
{
    for (int k = 1; k <= c.m; ++k)
        if (C_at(c, k, j) != 0 && constraint_active(c, x, N, k)) return true;
    return false;
}

// The largest step a >= 0 along d(1..N) within the bounds and the
// linearised inequalities (an inequality violated already may not be
// violated more).
double room_along(const double* x, const double* xl, const double* xu, int N, const EndConstraints& c,
                  const double* d)
{
    double a = INF;
    for (int j = 0; j < N; ++j) {
        if (d[j] > 0) a = std::min(a, std::max(xu[j] - x[j], 0.0) / d[j]);
        else if (d[j] < 0) a = std::min(a, std::max(x[j] - xl[j], 0.0) / -d[j]);
    }
    for (int k = c.me + 1; k <= c.m; ++k) {
        double cd = 0;
        for (int j = 1; j <= N; ++j) cd += C_at(c, k, j) * d[j - 1];
        if (cd < 0) a = std::min(a, std::max(c.g[k - 1], 0.0) / -cd);
    }
    return a;
}

double norm_value(int norm, const double* r, int L)
{
    double s = 0;
    for (int i = 0; i < L; ++i) {
        const double v = std::fabs(r[i]);
        if (norm == 1) s += v;
        else if (norm == 2) s += v * v;
        else s = std::max(s, v);
    }
    return s;
}

// The objective of the linearised residuals f + a*v, v = J times a step.
double linearised(int norm, const double* f, const double* v, double a, int L, std::vector<double>& r)
{
    for (int i = 0; i < L; ++i) r[static_cast<std::size_t>(i)] = f[i] + a * v[i];
    return norm_value(norm, r.data(), L);
}

// The least objective of the linearised residuals f + a*v for a in
// [lo, hi] (lo <= 0 <= hi), and at most the objective at a = 0. The
// objective is convex in a; for the sum of squares its minimum is exact,
// for the other norms (piecewise linear) golden sections find it within the
// kinks' span, beyond which it grows.
double least_along(int norm, const double* f, const double* v, double lo, double hi, int L,
                   std::vector<double>& r)
{
    const double at0 = norm_value(norm, f, L);
    if (norm == 2) {
        double fv = 0, vv = 0;
        for (int i = 0; i < L; ++i) {
            fv += f[i] * v[i];
            vv += v[i] * v[i];
        }
        if (!(vv > 0)) return at0;
        const double a = std::clamp(-fv / vv, lo, hi);
        return std::min(at0, linearised(norm, f, v, a, L, r));
    }
    double kmin = 0, kmax = 0;
    for (int i = 0; i < L; ++i)
        if (v[i] != 0) {
            const double k = -f[i] / v[i];
            kmin = std::min(kmin, k);
            kmax = std::max(kmax, k);
        }
    double a = std::max(lo, kmin), b = std::min(hi, kmax);
    if (!(a < b)) return at0;
    const double g = (std::sqrt(5.0) - 1) / 2;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = linearised(norm, f, v, c, L, r), fd = linearised(norm, f, v, d, L, r);
    for (int s = 0; s < LINE_STEPS; ++s) {
        if (fc <= fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - g * (b - a);
            fc = linearised(norm, f, v, c, L, r);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + g * (b - a);
            fd = linearised(norm, f, v, d, L, r);
        }
    }
    return std::min({at0, fc, fd});
}

// The Gauss-Newton step d(1..N) over the variables marked free: the least
// squares solution of J d = -f with the columns scaled to unit length,
// leaving out the directions that the derivatives' accuracy cannot tell
// from noise. Returns the share of the objective that those accuracies
// could feign (0 when no step).
double gauss_newton_step(const FitEnd& e, const std::vector<char>& free, std::vector<double>& d)
{
    const int L = e.L, N = e.N;
    std::fill(d.begin(), d.end(), 0.0);
    std::vector<int> cols;
    std::vector<double> scale;
    for (int j = 1; j <= N; ++j) {
        if (!free[static_cast<std::size_t>(j - 1)]) continue;
        double s = 0;
        for (int i = 1; i <= L; ++i) {
            const double v = e.J[(i - 1) + static_cast<long long>(j - 1) * e.ldj];
            s += v * v;
        }
        if (s > 0 && std::isfinite(s)) {
            cols.push_back(j);
            scale.push_back(std::sqrt(s));
        }
    }
    const int nf = static_cast<int>(cols.size());
    if (nf == 0) return 0;
    const int ldb = std::max(L, nf);
    std::vector<double> A(static_cast<std::size_t>(L) * nf), B(static_cast<std::size_t>(ldb)), S(static_cast<std::size_t>(nf));
    for (int c = 0; c < nf; ++c)
        for (int i = 1; i <= L; ++i)
            A[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(c) * L] =
                e.J[(i - 1) + static_cast<long long>(cols[static_cast<std::size_t>(c)] - 1) * e.ldj] /
                scale[static_cast<std::size_t>(c)];
    for (int i = 0; i < L; ++i) B[static_cast<std::size_t>(i)] = -e.f[i];
    const double rcond = std::max(1e-12, NOISE_DIRECTION * e.jacobian_accuracy);
    if (!(rcond < 1)) return 0;
    int rank = 0;
    double query = 0;
    if (lapack_dgelss(L, nf, 1, A.data(), L, B.data(), ldb, S.data(), rcond, &rank, &query, -1) != 0) return 0;
    std::vector<double> work(static_cast<std::size_t>(std::max(1.0, query)));
    if (lapack_dgelss(L, nf, 1, A.data(), L, B.data(), ldb, S.data(), rcond, &rank, work.data(),
                      static_cast<int>(work.size())) != 0 ||
        rank < 1)
        return 0;
    for (int c = 0; c < nf; ++c)
        d[static_cast<std::size_t>(cols[static_cast<std::size_t>(c)] - 1)] =
            B[static_cast<std::size_t>(c)] / scale[static_cast<std::size_t>(c)];
    double feigned = 0;
    for (int i = 0; i < rank; ++i) {
        const double q = e.jacobian_accuracy * S[0] / S[static_cast<std::size_t>(i)];
        feigned += q * q;
    }
    return feigned;
}

void warning_lines(const std::string& first, const std::string& second)
{
    const std::string indent(16, ' ');
    for (int unit : {console_unit, HISTORY}) {
        write_record(unit, first);
        write_record(unit, indent + second);
    }
}

std::string trimmed(const std::string& name) { return name.substr(0, name.find_last_not_of(' ') + 1); }

} // namespace

double difference_accuracy(double accuracy, double step, int order)
{
    if (!(step > 0)) return 1;
    return std::pow(step, order) + accuracy / step;
}

int fit_still_falls(const FitEnd& e)
{
    const int L = e.L, N = e.N;
    if (L < 1 || N < 1 || e.norm < 1 || e.norm > 3) return 0;
    const double phi = norm_value(e.norm, e.f, L);
    if (!(phi > 0) || !std::isfinite(phi)) return 0;
    const double scale = std::max(phi, e.data_objective);
    const double acc = std::max(e.jacobian_accuracy, 0.0);
    double share = std::max(SHARE_OF_OBJECTIVE, e.norm == 2 ? ABOVE_NOISE * acc * acc : ABOVE_NOISE * acc);
    if (!(share < 1)) return 0;

    const auto J = [&](int i, int j) { return e.J[(i - 1) + static_cast<long long>(j - 1) * e.ldj]; };
    std::vector<char> free(static_cast<std::size_t>(N));
    for (int j = 1; j <= N; ++j) free[static_cast<std::size_t>(j - 1)] = !tied(e.constraints, e.x, N, j);
    std::vector<double> r(static_cast<std::size_t>(L)), v(static_cast<std::size_t>(L)), d(static_cast<std::size_t>(N));
    std::vector<double> unit(static_cast<std::size_t>(N), 0.0);

    // Each free variable by itself: the decrease of the linearised
    // objective, and its share of the least-squares objective, which names
    // the variable the solver left behind.
    double best = 0, named_share = 0;
    int named = 0;
    const double phi2 = norm_value(2, e.f, L);
    for (int j = 1; j <= N; ++j) {
        if (!free[static_cast<std::size_t>(j - 1)]) continue;
        for (int i = 1; i <= L; ++i) v[static_cast<std::size_t>(i - 1)] = J(i, j);
        unit[static_cast<std::size_t>(j - 1)] = 1;
        const double up = room_along(e.x, e.xl, e.xu, N, e.constraints, unit.data());
        unit[static_cast<std::size_t>(j - 1)] = -1;
        const double down = room_along(e.x, e.xl, e.xu, N, e.constraints, unit.data());
        unit[static_cast<std::size_t>(j - 1)] = 0;
        best = std::max(best, phi - least_along(e.norm, e.f, v.data(), -down, up, L, r));
        const double s = phi2 - least_along(2, e.f, v.data(), -down, up, L, r);
        if (s > named_share) {
            named_share = s;
            named = j;
        }
    }

    // All free variables together, along the Gauss-Newton step: variables
    // at a bound it would cross are held there and the step is taken anew
    // (a few times at most: each step costs a factorisation of J).
    for (int pass = 0; pass < std::min(N, GAUSS_NEWTON_PASSES); ++pass) {
        const double feigned = gauss_newton_step(e, free, d);
        share = std::max(share, ABOVE_NOISE * feigned);
        bool held = false;
        for (int j = 0; j < N; ++j) {
            if (d[static_cast<std::size_t>(j)] == 0) continue;
            const double room = d[static_cast<std::size_t>(j)] > 0 ? e.xu[j] - e.x[j] : e.x[j] - e.xl[j];
            if (!(room > 0)) {
                free[static_cast<std::size_t>(j)] = 0;
                held = true;
            }
        }
        if (held) continue;
        const double a = std::min(1.0, room_along(e.x, e.xl, e.xu, N, e.constraints, d.data()));
        if (a > 0) {
            for (int i = 1; i <= L; ++i) {
                double s = 0;
                for (int j = 1; j <= N; ++j) s += J(i, j) * d[static_cast<std::size_t>(j - 1)];
                v[static_cast<std::size_t>(i - 1)] = s;
            }
            if (e.norm == 2) best = std::max(best, phi - linearised(2, e.f, v.data(), a, L, r));
            else best = std::max(best, phi - least_along(e.norm, e.f, v.data(), 0, a, L, r));
        }
        break;
    }
    if (named == 0 || !(share < 1)) return 0;
    return best > share * phi && best > ABOVE_TEST * e.ACC * scale ? named : 0;
}

void fit_still_falls_warning(int j, const std::string& name, bool ressiz)
{
    warning_lines(Record()
                      .x(1)
                      .a("*** WARNING: The fit ended where its objective still falls along parameter")
                      .i(j, 4)
                      .a(" (" + trimmed(name) + ")")
                      .str(),
                  ressiz ? "(the optimality test is absolute: scale the parameters and the data to order 1, "
                           "or take a smaller RESSIZ)"
                         : "(the optimality test is absolute: scale the parameters and the data to order 1)");
}

} // namespace tarvona
