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
// A sum of squares warns already where it would fall by this share of its
// variance (the objective over the observations less the free moves): the
// fall that moving a parameter by half its standard deviation makes. With
// many observations a share of the whole objective would pass over fits
// several standard deviations off, and the whole variance one that stopped
// most of a standard deviation short.
constexpr double SHARE_OF_VARIANCE = 0.25;
// A decrease counts only this many times above what the accuracy of the
// derivatives or of the values alone could show (and, for a design, above
// what the optimality test allows).
constexpr double ABOVE_NOISE = 10;
constexpr double ABOVE_TEST = 10;
// A fit whose objective would fall by this share of itself says so, or that
// its derivatives are too inaccurate to tell.
constexpr double NEVER_SILENT = 0.2;
// Singular directions of the (column-scaled) Jacobian weaker than this
// many times its accuracy are the derivatives' noise: the Gauss-Newton step
// leaves them out.
constexpr double NOISE_DIRECTION = 30;
// Directions in which the active constraints' gradients (at unit length)
// change by less than this share count as moves that keep them.
constexpr double RANK_SHARE = 1e-10;
// The rank tolerance of the least squares that finds a named variable's own
// move among the moves that keep the constraints.
constexpr double OWN_MOVE_RCOND = 1e-10;
// Steps of the line minimisation along a direction (golden sections).
constexpr int LINE_STEPS = 100;
// Gauss-Newton steps taken anew after variables at their bounds are held.
constexpr int GAUSS_NEWTON_PASSES = 10;

constexpr double INF = std::numeric_limits<double>::infinity();

double C_at(const EndConstraints& c, int k, int j)
{
    return c.C[(k - 1) + static_cast<long long>(j - 1) * c.ldc];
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

// The variables' scales: a move counts in units of the change it makes in
// the residuals (its column's length), or in its own where it makes none.
std::vector<double> column_scales(const FitEnd& e)
{
    std::vector<double> scale(static_cast<std::size_t>(e.N), 1.0);
    for (int j = 1; j <= e.N; ++j) {
        double s = 0;
        for (int i = 1; i <= e.L; ++i) {
            const double v = e.J[(i - 1) + static_cast<long long>(j - 1) * e.ldj];
            s += v * v;
        }
        if (s > 0 && std::isfinite(s)) scale[static_cast<std::size_t>(j - 1)] = std::sqrt(s);
    }
    return scale;
}

// The residuals' change J d for a move d(1..N).
void change_along(const FitEnd& e, const std::vector<double>& d, std::vector<double>& v)
{
    for (int i = 1; i <= e.L; ++i) {
        double s = 0;
        for (int j = 1; j <= e.N; ++j)
            s += e.J[(i - 1) + static_cast<long long>(j - 1) * e.ldj] * d[static_cast<std::size_t>(j - 1)];
        v[static_cast<std::size_t>(i - 1)] = s;
    }
}

// The Gauss-Newton step d(1..N) over the moves Z (in variables scaled by
// `scale`): the least squares solution of J d = -f with d = Z y, leaving out
// the directions that the derivatives' accuracy cannot tell from noise.
// Returns the share of the objective that those accuracies could feign (0
// when no step).
double gauss_newton_step(const FitEnd& e, const std::vector<double>& scale, const KeptMoves& Z, std::vector<double>& d)
{
    const int L = e.L, N = e.N, n = Z.count;
    std::fill(d.begin(), d.end(), 0.0);
    if (n == 0) return 0;
    const int ldb = std::max(L, n);
    std::vector<double> A(static_cast<std::size_t>(L) * n, 0.0), B(static_cast<std::size_t>(ldb)),
        S(static_cast<std::size_t>(std::min(L, n)));
    for (int c = 1; c <= n; ++c)
        for (int j = 1; j <= N; ++j) {
            const double z = Z(j, c) / scale[static_cast<std::size_t>(j - 1)];
            if (z == 0) continue;
            for (int i = 1; i <= L; ++i)
                A[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(c - 1) * L] +=
                    e.J[(i - 1) + static_cast<long long>(j - 1) * e.ldj] * z;
        }
    for (int i = 0; i < L; ++i) B[static_cast<std::size_t>(i)] = -e.f[i];
    const double rcond = std::max(1e-12, NOISE_DIRECTION * e.jacobian_accuracy);
    if (!(rcond < 1)) return 0;
    int rank = 0;
    double query = 0;
    if (lapack_dgelss(L, n, 1, A.data(), L, B.data(), ldb, S.data(), rcond, &rank, &query, -1) != 0) return 0;
    std::vector<double> work(static_cast<std::size_t>(std::max(1.0, query)));
    if (lapack_dgelss(L, n, 1, A.data(), L, B.data(), ldb, S.data(), rcond, &rank, work.data(),
                      static_cast<int>(work.size())) != 0 ||
        rank < 1)
        return 0;
    for (int j = 1; j <= N; ++j) {
        double u = 0;
        for (int c = 1; c <= n; ++c) u += Z(j, c) * B[static_cast<std::size_t>(c - 1)];
        d[static_cast<std::size_t>(j - 1)] = u / scale[static_cast<std::size_t>(j - 1)];
    }
    double feigned = 0;
    for (int i = 0; i < rank; ++i) {
        const double q = e.jacobian_accuracy * S[0] / S[static_cast<std::size_t>(i)];
        feigned += q * q;
    }
    return feigned;
}

// The move of each named variable j = 1..named by itself, within the moves
// Z: the other named variables held, the others (those the constraints tie
// to them, a shooting variable to the parameters) following. Where the
// constraints tie named variables together it is the move nearest to that.
// moves(j) is column j of the result (N entries each; 0 where none).
std::vector<double> own_moves(const KeptMoves& Z, const std::vector<double>& scale, int named)
{
    const int N = Z.N, n = Z.count;
    std::vector<double> moves(static_cast<std::size_t>(N) * named, 0.0);
    if (n == 0 || named == 0) return moves;
    const int ldb = std::max(named, n);
    std::vector<double> A(static_cast<std::size_t>(named) * n), B(static_cast<std::size_t>(ldb) * named, 0.0),
        S(static_cast<std::size_t>(std::min(named, n)));
    for (int c = 1; c <= n; ++c)
        for (int j = 1; j <= named; ++j)
            A[static_cast<std::size_t>(j - 1) + static_cast<std::size_t>(c - 1) * named] = Z(j, c);
    for (int j = 1; j <= named; ++j) B[static_cast<std::size_t>(j - 1) + static_cast<std::size_t>(j - 1) * ldb] = 1;
    int rank = 0;
    double query = 0;
    if (lapack_dgelss(named, n, named, A.data(), named, B.data(), ldb, S.data(), OWN_MOVE_RCOND, &rank, &query, -1) !=
        0)
        return moves;
    std::vector<double> work(static_cast<std::size_t>(std::max(1.0, query)));
    if (lapack_dgelss(named, n, named, A.data(), named, B.data(), ldb, S.data(), OWN_MOVE_RCOND, &rank, work.data(),
                      static_cast<int>(work.size())) != 0)
        return moves;
    for (int j = 1; j <= named; ++j)
        for (int i = 1; i <= N; ++i) {
            double u = 0;
            for (int c = 1; c <= n; ++c)
                u += Z(i, c) * B[static_cast<std::size_t>(c - 1) + static_cast<std::size_t>(j - 1) * ldb];
            moves[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * N] =
                u / scale[static_cast<std::size_t>(i - 1)];
        }
    return moves;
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

FitEndFinding fit_still_falls(const FitEnd& e)
{
    const int L = e.L, N = e.N;
    if (L < 1 || N < 1 || e.norm < 1 || e.norm > 3) return {};
    const double phi = norm_value(e.norm, e.f, L);
    if (!(phi > 0) || !std::isfinite(phi)) return {};
    // What the values' own accuracy resolves: no fall below it is real, and
    // an objective within it is at its optimum whatever the gradients say.
    const double floor = ABOVE_NOISE * std::max(e.value_noise, 0.0);
    if (!(phi > floor)) return {};
    const double acc = std::max(e.jacobian_accuracy, 0.0);
    double share = e.norm == 2 ? ABOVE_NOISE * acc * acc : std::max(SHARE_OF_OBJECTIVE, ABOVE_NOISE * acc);
    if (!(share < 1)) return {0, true};

    const EndConstraints& c = e.constraints;
    const std::vector<double> scale = column_scales(e);
    const int named = e.named > 0 ? std::min(e.named, N) : N;
    std::vector<char> none(static_cast<std::size_t>(N), 0), active(static_cast<std::size_t>(c.m)),
        kept(static_cast<std::size_t>(c.m));
    for (int k = 1; k <= c.m; ++k) {
        active[static_cast<std::size_t>(k - 1)] = constraint_active(c, e.x, N, k);
        kept[static_cast<std::size_t>(k - 1)] = k <= c.me;
    }
    std::vector<double> r(static_cast<std::size_t>(L)), v(static_cast<std::size_t>(L)), d(static_cast<std::size_t>(N)),
        minus(static_cast<std::size_t>(N));

    // Each named variable by itself, on the moves that keep the equalities
    // and within the room the bounds and inequalities leave: the decrease of
    // the linearised objective in the fit's own norm, which names the
    // variable the solver left behind.
    double best = 0, named_fall = 0;
    int name = 0;
    {
        const std::vector<double> moves =
            own_moves(kept_moves(c, N, scale.data(), none, kept, RANK_SHARE), scale, named);
        for (int j = 1; j <= named; ++j) {
            bool moves_at_all = false;
            for (int i = 1; i <= N; ++i) {
                d[static_cast<std::size_t>(i - 1)] =
                    moves[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * N];
                minus[static_cast<std::size_t>(i - 1)] = -d[static_cast<std::size_t>(i - 1)];
                if (d[static_cast<std::size_t>(i - 1)] != 0) moves_at_all = true;
            }
            if (!moves_at_all) continue;
            change_along(e, d, v);
            const double up = room_along(e.x, e.xl, e.xu, N, c, d.data());
            const double down = room_along(e.x, e.xl, e.xu, N, c, minus.data());
            const double fall = phi - least_along(e.norm, e.f, v.data(), -down, up, L, r);
            best = std::max(best, fall);
            if (fall > named_fall) {
                named_fall = fall;
                name = j;
            }
        }
    }

    // All variables together, along the Gauss-Newton step on the moves that
    // keep the equalities: a variable at a bound the step would cross is held
    // there, an active inequality it would cross is kept, and the step is
    // taken anew (a few times at most: each step costs a factorisation).
    std::vector<char> held(static_cast<std::size_t>(N), 0);
    int free_moves = 0;
    for (int pass = 0; pass < GAUSS_NEWTON_PASSES; ++pass) {
        const KeptMoves Z = kept_moves(c, N, scale.data(), held, kept, RANK_SHARE);
        if (pass == 0) free_moves = Z.count;
        const double feigned = gauss_newton_step(e, scale, Z, d);
        share = std::max(share, ABOVE_NOISE * feigned);
        bool again = false;
        for (int j = 0; j < N; ++j) {
            if (d[static_cast<std::size_t>(j)] == 0) continue;
            const double room = d[static_cast<std::size_t>(j)] > 0 ? e.xu[j] - e.x[j] : e.x[j] - e.xl[j];
            if (!(room > 0)) {
                held[static_cast<std::size_t>(j)] = 1;
                again = true;
            }
        }
        for (int k = c.me + 1; k <= c.m; ++k) {
            if (kept[static_cast<std::size_t>(k - 1)] || !active[static_cast<std::size_t>(k - 1)]) continue;
            double cd = 0;
            for (int j = 1; j <= N; ++j) cd += C_at(c, k, j) * d[static_cast<std::size_t>(j - 1)];
            if (cd < 0) {
                kept[static_cast<std::size_t>(k - 1)] = 1;
                again = true;
            }
        }
        if (again) continue;
        const double a = std::min(1.0, room_along(e.x, e.xl, e.xu, N, c, d.data()));
        if (a > 0) {
            change_along(e, d, v);
            if (e.norm == 2) best = std::max(best, phi - linearised(2, e.f, v.data(), a, L, r));
            else best = std::max(best, phi - least_along(e.norm, e.f, v.data(), 0, a, L, r));
        }
        break;
    }
    if (!(share < 1)) return {0, true};
    if (!(best > floor)) return {};
    if (e.norm == 2)
        share = std::max(share, std::min(SHARE_OF_OBJECTIVE, SHARE_OF_VARIANCE / std::max(L - free_moves, 1)));
    if (best > share * phi) {
        // No variable by itself lowers it (a kink of the L1 or maximum norm
        // that only a joint move passes): the one the step moves most.
        if (name == 0) {
            double largest = 0;
            for (int j = 1; j <= named; ++j) {
                const double u = std::fabs(d[static_cast<std::size_t>(j - 1)]) * scale[static_cast<std::size_t>(j - 1)];
                if (u > largest) {
                    largest = u;
                    name = j;
                }
            }
        }
        if (name > 0) return {name, false};
    }
    // A fall of this share of the objective is never passed over: where the
    // derivatives cannot confirm it, the check says it cannot tell.
    return {0, best > NEVER_SILENT * phi};
}

UnmetConstraint constraint_unmet(const EndConstraints& c, const double* x, int N, int first, double accuracy)
{
    for (int k = std::max(first, 1); k <= c.m; ++k) {
        const double g = c.g[k - 1], off = k <= c.me ? std::fabs(g) : std::max(-g, 0.0);
        double size = 0;
        for (int j = 1; j <= N; ++j) size += std::fabs(C_at(c, k, j) * x[j - 1]);
        size = std::max(size, std::fabs(g)); // its constant alone where the terms are 0
        // A NaN is never met.
        if (!(off <= ABOVE_NOISE * std::max(accuracy, 0.0) * size)) return {k, off / size};
    }
    return {};
}

void constraint_unmet_warning(int k, double share)
{
    warning_lines(Record().x(1).a("*** WARNING: The fit ended where constraint").i(k, 4).a(" is not met").str(),
                  Record()
                      .a("(off by")
                      .x(1)
                      .e(share, 9, 3)
                      .a(" of the size of its terms: start nearer to it, or take a smaller ACC)")
                      .str());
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

void fit_too_inaccurate_warning(double step, double accuracy, const std::string& record)
{
    warning_lines(" *** WARNING: The fit's gradients are too inaccurate to tell whether it ended at its optimum",
                  step > 0 ? Record()
                                 .a("(difference step")
                                 .x(1)
                                 .e(step, 9, 3)
                                 .a(" for model values accurate to")
                                 .x(1)
                                 .e(accuracy, 9, 3)
                                 .a(": a larger step, or " + record + " 0)")
                                 .str()
                           : Record()
                                 .a("(model values accurate to")
                                 .x(1)
                                 .e(accuracy, 9, 3)
                                 .a(": tighter tolerances)")
                                 .str());
}

} // namespace tarvona
