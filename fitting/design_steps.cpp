#include "fitting/design_steps.hpp"

#include "runtime/format.hpp"
#include "runtime/guarded_evaluation.hpp"
#include "runtime/lapack.hpp"
#include "runtime/units.hpp"
#include "runtime/view.hpp"

#include <cmath>
#include <limits>
#include <vector>

namespace tarvona {

namespace {

constexpr int HISTORY = 40;
constexpr int CODE_LAPACK = 1000; // plus DGELSS's INFO
constexpr double PSEUDO_INVERSE_RCOND = 1e-12;
// The noise of the values is measured on this many points on each side.
constexpr int NOISE_SIDE = 4;
constexpr int NOISE_POINTS = 2 * NOISE_SIDE + 1;
// The mixed differences of the gradient divide the noise t of the values
// by the changes of two increments, one of them about the step s: a change
// of at least this times t/s keeps their error below a tenth.
constexpr double ABOVE_NOISE = 40;
// Trials of an increment, and the factor by which one that changes no
// value grows.
constexpr int INCREMENT_TRIALS = 6;
constexpr double NO_CHANGE_GROWTH = 1e3;
constexpr double LARGEST_RESCALE = 1e6;
// The orders of the change in the increment that a rescale believes.
constexpr double SMALLEST_ORDER = 0.5, LARGEST_ORDER = 4;
// The part of a variable's size at the start below which its increment
// stops shrinking: small enough that the truncation error of the
// differences stays that of the step, large enough that a variable that
// moves to 0 keeps differences that see it.
constexpr double FLOOR_FRACTION = 0.1;
// An error of the mixed differences of a few percent (4 t / s^2).
constexpr double SMALLEST_STEP_FACTOR = 10;

void both(const Record& line)
{
    write_record(console_unit, line);
    write_record(HISTORY, line);
}

bool lapack_failure(int info, bool print, int& code)
{
    if (info == 0) return false;
    code = CODE_LAPACK + info;
    if (print)
        write_record(HISTORY, Record()
                                  .x(1)
                                  .a("*** ERROR (DSYSV): Failure during Cholesky decomposion (INFO=")
                                  .i(info, 4)
                                  .a(")"));
    return true;
}

// The model parameter that the last right singular vector (the last row of
// V', DGELSS's leavings in A) favours.
int favoured_parameter(const Mat<double>& V, int n)
{
    int j0 = 0;
    double largest = -1;
    for (int j = 1; j <= n; ++j)
        if (std::fabs(V(n, j)) > largest) {
            largest = std::fabs(V(n, j));
            j0 = j;
        }
    return j0;
}

} // namespace

double scaled_criterion(double T, int option, int n, double c)
{
    switch (option) {
    case 1: return c * T;
    case 2: return T / (std::sqrt(T + 1) + 1);
    case 3: return std::log1p(T);
    default: return T / n;
    }
}

double criterion_scale(double T)
{
    const double c = 1 / std::fabs(T);
    return std::isfinite(c) ? c : 1;
}

namespace {

// The values at X, guarded: false (X as it was, what the evaluation wrote
// on the console dropped) where they cannot be evaluated.
bool values_at(const DesignValues& values, double* X, double* v)
{
    ConsoleHold console;
    if (guarded_evaluation([&] { values(X, v); })) return true;
    console.discard();
    return false;
}

// The noise of one value from its table f(0..NOISE_POINTS-1) over points
// equally spaced: the level of the k-th differences, each scaled by
// (k!)^2/(2k)! to the noise of a single value, taken at the first order k
// where three levels in a row agree within a factor 4 and the differences
// change sign (noise, not the function's curvature, makes them). Without
// such an order the least level from the third on.
double noise_of_table(double* f)
{
    double lo = f[0], hi = f[0];
    for (int i = 1; i < NOISE_POINTS; ++i) {
        lo = std::min(lo, f[i]);
        hi = std::max(hi, f[i]);
    }
    if (!(hi > lo)) return 0;
    constexpr int K = NOISE_POINTS - 1;
    double level[K + 1] = {};
    bool changes_sign[K + 1] = {};
    double gamma = 1;
    for (int k = 1; k <= K; ++k) {
        const int count = NOISE_POINTS - k;
        double sum = 0, dmin = 0, dmax = 0;
        for (int i = 0; i < count; ++i) {
            f[i] = f[i + 1] - f[i];
            sum += f[i] * f[i];
            dmin = i == 0 ? f[i] : std::min(dmin, f[i]);
            dmax = i == 0 ? f[i] : std::max(dmax, f[i]);
        }
        gamma *= 0.5 * k / (2.0 * k - 1);
        level[k] = std::sqrt(gamma * sum / count);
        changes_sign[k] = dmin < 0 && dmax > 0;
    }
    for (int k = 1; k + 2 <= K; ++k) {
        const double a = std::min({level[k], level[k + 1], level[k + 2]});
        const double b = std::max({level[k], level[k + 1], level[k + 2]});
        if (b <= 4 * a && changes_sign[k]) return level[k];
    }
    double least = level[3];
    for (int k = 4; k <= K; ++k) least = std::min(least, level[k]);
    return least;
}

} // namespace

double measured_value_noise(const DesignValues& values, double* X, int first, int last, double delta,
                            const double* v0, int L, double floor, const double* lower, const double* upper)
{
    if (L < 1 || last < first) return -1;
    const int nv = last - first + 1;
    std::vector<double> start(X + first, X + last + 1), p(static_cast<std::size_t>(nv), 0.0);
    bool moves = false, centred = true;
    for (int k = 0; k < nv; ++k) {
        // Alternate signs: no single combination of the variables is followed.
        const double x = start[static_cast<std::size_t>(k)];
        p[static_cast<std::size_t>(k)] = (k % 2 == 0 ? 1 : -1) * delta * std::fabs(x);
        moves = moves || x != 0;
        const double lo = lower ? lower[first + k] : -HUGE_VAL, hi = upper ? upper[first + k] : HUGE_VAL;
        const double reach = NOISE_SIDE * std::fabs(p[static_cast<std::size_t>(k)]);
        if (lo < hi && !(x - reach >= lo && x + reach <= hi)) centred = false;
    }
    if (!moves) return -1;
    // Where the bounds leave no room on both sides, the table runs from X
    // to one side, each variable toward its larger room, within it.
    if (!centred)
        for (int k = 0; k < nv; ++k) {
            double& pk = p[static_cast<std::size_t>(k)];
            const double x = start[static_cast<std::size_t>(k)];
            const double lo = lower ? lower[first + k] : -HUGE_VAL, hi = upper ? upper[first + k] : HUGE_VAL;
            if (!(lo < hi)) continue;
            const double up = hi - x, down = x - lo, room = std::max(up, down) / (NOISE_POINTS - 1);
            pk = (up >= down ? 1 : -1) * std::min(std::fabs(pk), room);
        }
    const int shift = centred ? NOISE_SIDE : 0; // the row of X in the table
    std::vector<double> table(static_cast<std::size_t>(NOISE_POINTS) * L);
    auto row = [&](int i) { return table.data() + static_cast<std::size_t>(i) * L; };
    std::copy(v0, v0 + L, row(shift));
    bool evaluated = true;
    for (int i = -shift; i < NOISE_POINTS - shift && evaluated; ++i) {
        if (i == 0) continue;
        for (int k = 0; k < nv; ++k) {
            const double x = start[static_cast<std::size_t>(k)] + i * p[static_cast<std::size_t>(k)];
            const double lo = lower ? lower[first + k] : -HUGE_VAL, hi = upper ? upper[first + k] : HUGE_VAL;
            // Not past a bound by the rounding of the multiple.
            X[first + k] = lo < hi ? std::clamp(x, lo, hi) : x;
        }
        evaluated = values_at(values, X, row(i + shift));
    }
    std::copy(start.begin(), start.end(), X + first);
    if (!evaluated) return -1;
    double noise2 = 0, size2 = 0;
    double f[NOISE_POINTS];
    for (int r = 0; r < L; ++r) {
        for (int i = 0; i < NOISE_POINTS; ++i) f[i] = row(i)[r];
        const double s = noise_of_table(f);
        noise2 += s * s;
        size2 += v0[r] * v0[r];
    }
    if (!(size2 > 0)) return floor;
    return std::max(std::sqrt(noise2 / size2), floor);
}

IncrementWindow increment_window(double step, double noise)
{
    IncrementWindow w;
    if (!(step > 0) || !(noise > 0)) return w;
    w.lower = ABOVE_NOISE * noise / step;
    w.upper = std::sqrt(step);
    // Aim at a change of the step's own size, where there is room for it.
    w.target = w.lower * 3 < w.upper / 3 ? std::clamp(step, w.lower * 3, w.upper / 3) : std::sqrt(w.lower * w.upper);
    return w;
}

double relative_change(const double* v, const double* v0, int L)
{
    double d = 0, s = 0;
    for (int i = 0; i < L; ++i) {
        d += (v[i] - v0[i]) * (v[i] - v0[i]);
        s += v0[i] * v0[i];
    }
    return s > 0 ? std::sqrt(d / s) : 0;
}

double bounded_increment(double h, double x, double lo, double hi)
{
    if (!(lo < hi)) return h;
    if (x + h <= hi) return h;
    if (x - h >= lo) return -h;
    // Shorter on both sides: the larger room, not past its bound by the
    // rounding of x plus it.
    if (hi - x >= x - lo) {
        double up = hi - x;
        while (up > 0 && x + up > hi) up = std::nextafter(up, 0.0);
        return up;
    }
    double down = x - lo;
    while (down > 0 && x - down < lo) down = std::nextafter(down, 0.0);
    return -down;
}

double fitted_increment(const DesignValues& values, double* X, int j, double h, const double* v0, int L,
                        const IncrementWindow& window, double* v, double lo, double hi)
{
    if (!window.usable() || !(h > 0)) return h;
    const double x = X[j];
    double best = h, best_miss = std::numeric_limits<double>::infinity();
    double trial = h;
    // The last trial whose values changed, for the order of the change in
    // the increment (a value that starts quadratically in the variable
    // changes as its square).
    double last = 0, last_change = 0;
    for (int k = 0; k < INCREMENT_TRIALS; ++k) {
        const double placed = bounded_increment(trial, x, lo, hi), t = std::fabs(placed);
        X[j] = x + placed;
        const bool evaluated = t > 0 && values_at(values, X, v);
        X[j] = x;
        if (!evaluated) {
            trial = t * 0.1;
            last = 0;
            continue;
        }
        const double c = relative_change(v, v0, L);
        if (within(window, c)) return t;
        double next = t * NO_CHANGE_GROWTH;
        if (c > 0) {
            const double miss = std::fabs(std::log(c / window.target));
            if (miss < best_miss) {
                best_miss = miss;
                best = t;
            }
            double order = 1;
            if (last > 0 && last != t) {
                const double o = std::log(c / last_change) / std::log(t / last);
                if (std::isfinite(o)) order = std::clamp(o, SMALLEST_ORDER, LARGEST_ORDER);
            }
            next = t * std::clamp(std::pow(window.target / c, 1 / order), 1 / LARGEST_RESCALE, LARGEST_RESCALE);
            last = t;
            last_change = c;
        }
        // A trial the bounds shortened cannot grow.
        if (next > t && t < trial) break;
        trial = next;
    }
    return best;
}

double DesignIncrements::bound(int j, bool up) const
{
    if (up) return upper ? upper[j] : HUGE_VAL;
    return lower ? lower[j] : -HUGE_VAL;
}

double DesignIncrements::at(int j, double x) const
{
    return bounded_increment(design_increment(x, floors[static_cast<std::size_t>(j)], step) *
                                 factors[static_cast<std::size_t>(j)],
                             x, bound(j, false), bound(j, true));
}

// Variable j at x takes the size of the increment `found` where its
// increment, within no bounds, was h: a size below |x| scales the factor
// (from a floor that |x| leaves behind, a tenth of it, as at the start), a
// larger one becomes the floor.
void DesignIncrements::take_size(int j, double x, double h, double found)
{
    double& floor = floors[static_cast<std::size_t>(j)];
    double& factor = factors[static_cast<std::size_t>(j)];
    const double magnitude = std::fabs(x), size = found / step;
    if (size > magnitude) {
        floor = size / factor;
    } else if (magnitude >= floor) {
        factor *= found / std::fabs(h);
    } else {
        floor = FLOOR_FRACTION * magnitude;
        factor = size / magnitude;
    }
}

void DesignIncrements::start(const DesignValues& values, double* X, int count, const double* v0, int L, double* v)
{
    floors.assign(static_cast<std::size_t>(count), 1.0);
    factors.assign(static_cast<std::size_t>(count), 1.0);
    for (int j = 0; j < count; ++j) {
        const double x = X[j];
        if (x != 0) floors[static_cast<std::size_t>(j)] = FLOOR_FRACTION * std::fabs(x);
        const double h0 = design_increment(x, floors[static_cast<std::size_t>(j)], step);
        const double h = fitted_increment(values, X, j, h0, v0, L, window, v, bound(j, false), bound(j, true));
        if (h != h0) take_size(j, x, h0, h);
    }
}

bool DesignIncrements::refit(const DesignValues& values, double* X, int j, double& h, const double* v,
                             const double* v0, int L, double kept, double* scratch)
{
    if (within(window.widened(kept), relative_change(v, v0, L))) return false;
    const double x = X[j], magnitude = std::fabs(h);
    const double found =
        fitted_increment(values, X, j, magnitude, v0, L, window, scratch, bound(j, false), bound(j, true));
    if (found != magnitude) {
        take_size(j, x, design_increment(x, floors[static_cast<std::size_t>(j)], step) *
                            factors[static_cast<std::size_t>(j)],
                  found);
        h = at(j, x);
    }
    return true;
}

double smallest_design_step(double accuracy)
{
    return std::min(SMALLEST_STEP_FACTOR * std::sqrt(accuracy), std::cbrt(accuracy));
}

void warn_design_step(double step, double tolerance, double accuracy)
{
    const double smallest = smallest_design_step(accuracy);
    if (tolerance == 0 || !(step < smallest)) return;
    both(Record()
             .x(1)
             .a("*** WARNING: Design step")
             .x(1)
             .e(step, 9, 3)
             .a(" too small for the accuracy")
             .x(1)
             .e(accuracy, 9, 3)
             .a(" of the model values"));
    both(Record()
             .x(16)
             .a("(its second differences drown in their noise: take at least")
             .x(1)
             .e(smallest, 9, 3)
             .a(", or 0)"));
}

bool information_pseudo_inverse(const double* J_, int L, int n, double* A_, double* B_, double* S, double* work,
                                bool print, InformationInverse& inverse, int& code)
{
    const Mat<const double> J(J_, L, n);
    const Mat<double> A(A_, n, n), B(B_, n, n);
    for (int a = 1; a <= n; ++a)
        for (int b = 1; b <= n; ++b) {
            double s = 0;
            for (int i = 1; i <= L; ++i) s += J(i, a) * J(i, b);
            A(a, b) = s;
            B(a, b) = a == b ? 1 : 0;
        }
    int rank = 0;
    if (lapack_failure(lapack_dgelss(n, n, n, A_, n, B_, n, S, PSEUDO_INVERSE_RCOND, &rank, work, 5 * n * n), print,
                       code))
        return false;
    // The rank once more on A with a unit diagonal (a zero column keeps the
    // scale 1 and stays outside it), in the work array that DGELSS is done
    // with: 2n^2 + n entries and at least the 5n that DGELSS needs for n >= 2.
    // One parameter has nothing to be scaled against.
    if (n >= 2) {
        const long long nn = static_cast<long long>(n) * n;
        const Mat<double> As(work, n, n), Bs(work + nn, n, n);
        double* length = work + 2 * nn;
        for (int a = 1; a <= n; ++a) {
            double s = 0;
            for (int i = 1; i <= L; ++i) s += J(i, a) * J(i, a);
            length[a - 1] = s > 0 ? std::sqrt(s) : 1;
        }
        for (int a = 1; a <= n; ++a)
            for (int b = 1; b <= n; ++b) {
                double s = 0;
                for (int i = 1; i <= L; ++i) s += J(i, a) * J(i, b);
                As(a, b) = s / length[a - 1] / length[b - 1];
                Bs(a, b) = a == b ? 1 : 0;
            }
        int scaled_rank = 0;
        const int lwork = static_cast<int>(5 * nn - 2 * nn - n);
        if (lapack_failure(lapack_dgelss(n, n, n, work, n, work + nn, n, S, PSEUDO_INVERSE_RCOND, &scaled_rank,
                                         length + n, lwork),
                           print, code))
            return false;
        // A regular matrix in other units than the others' loses a direction
        // to the tolerance of the pseudo-inverse as it stands: its inverse is
        // that of the scaled matrix scaled back.
        if (scaled_rank > rank)
            for (int a = 1; a <= n; ++a)
                for (int b = 1; b <= n; ++b) B(a, b) = Bs(a, b) / length[a - 1] / length[b - 1];
        if (scaled_rank != rank) {
            rank = scaled_rank;
            for (int a = 1; a <= n; ++a)
                for (int b = 1; b <= n; ++b) A(a, b) = As(a, b);
        }
    }
    // DGELSS leaves the right singular vectors in the rows of A, the last
    // one for the smallest singular value; S those of the scaled matrix.
    inverse.rank = rank;
    inverse.condition = n >= 2 && rank >= 1 ? std::sqrt(S[0] / S[rank - 1]) : 1;
    inverse.undetermined = rank < n ? favoured_parameter(A, n) : 0;
    double T = 0;
    for (int a = 1; a <= n; ++a) T += B(a, a);
    inverse.T = T;
    return true;
}

void require_regular_information(const InformationInverse& inverse, int n, bool singular_start)
{
    if (!singular_start && inverse.rank < n) abandon_evaluation("information matrix singular");
}

int undetermined_parameter_warning(int j, const std::string& name)
{
    const Record line = Record()
                            .x(1)
                            .a("*** WARNING: The design cannot determine model parameter")
                            .i(j, 4)
                            .a(" (" + name.substr(0, name.find_last_not_of(' ') + 1) + "):")
                            .a(" its information matrix is singular");
    both(line);
    return DESIGN_UNDETERMINED_CODE + j;
}

} // namespace tarvona
