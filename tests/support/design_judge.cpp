/*
 * Judges where a design search ended by comparing it with the criterion's own local and global
 * minima. The criterion is minimised over box bounds: design parameters up to first_weight, then
 * weights whose sum the pair moves keep fixed. global_minimum scores a grid of every parameter
 * crossed with a few weight starts, then refines the eight best points with local_minimum, a
 * pattern search with doubling and halving steps. judge runs both from the reported end, reads the
 * captured console and return code, and fills a Verdict whose broken() names the first rule it
 * breaks. inverse_trace is a criterion helper: the trace of the inverse information matrix built
 * from up to three columns.
 */
#include "tests/support/design_judge.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace tarvona::test_support {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
// The least step of the pattern search, as a share of a variable's size.
constexpr double FINEST = 1e-10;
// The share of the criterion by which an end is certainly at an optimum:
// the square of the least step any design takes (the cube root of the
// rounding unit), below what any of their differences can resolve.
constexpr double AT_OPTIMUM = 1.8e-11;

// The criterion, infinite where it is no number.
double value(const DesignCriterion& c, const std::vector<double>& x)
{
    const double F = c.F(x);
    return std::isfinite(F) ? F : INF;
}

int parameters(const DesignCriterion& c)
{
    // A negative first_weight means there are no weights, so every bounded variable is a design
    // parameter.
    return c.first_weight >= 0 ? c.first_weight : static_cast<int>(c.lower.size());
}

// Candidate values of one design parameter for the grid.
std::vector<double> grid(double lower, double upper, double size, int points)
{
    std::vector<double> v = {lower, upper};
    if (lower <= 0 && upper >= 0) v.push_back(0);
    const double span = upper - lower;
    // Spans of at most a thousand sizes get evenly spaced points; wider ones get logarithmic
    // points so that values near zero are still tried.
    if (span <= 1e3 * size) {
        for (int i = 1; i < points; ++i) v.push_back(lower + span * i / points);
        return v;
    }
    // Decades of the size on either side of 0.
    const double top = std::log10(std::max(std::fabs(lower), std::fabs(upper)) / size);
    for (int i = 0; i < points; ++i) {
        // Magnitudes run from size·1e-6 up to the larger bound in points steps; for example size 1
        // and bounds [-100, 1e5] give top 5, so x runs from 1e-6 to 1e5, and each sign is kept
        // only if it lies within the bounds.
        const double x = size * std::pow(10.0, -6 + (top + 6) * i / (points - 1));
        if (x <= upper && x >= lower) v.push_back(x);
        if (-x <= upper && -x >= lower) v.push_back(-x);
    }
    return v;
}

} // namespace

double inverse_trace(const std::vector<std::vector<double>>& rows)
{
    // Every row is taken to have n entries; the information matrix is the sum of the outer
    // products of the rows.
    const int n = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    if (n < 1 || n > 3) return INF;
    double A[3][3] = {}, I[3][3] = {};
    for (const auto& r : rows)
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) A[a][b] += r[static_cast<std::size_t>(a)] * r[static_cast<std::size_t>(b)];
    // Scaled to a unit diagonal, so that columns in other units do not
    // look singular; inverted by Gauss-Jordan with pivoting.
    double d[3];
    for (int a = 0; a < n; ++a) {
        // A zero diagonal means a column of zeros, a parameter the design cannot determine.
        if (!(A[a][a] > 0)) return INF;
        d[a] = std::sqrt(A[a][a]);
    }
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            A[a][b] /= d[a] * d[b];
            I[a][b] = a == b ? 1 : 0;
        }
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(A[i][k]) > std::fabs(A[p][k])) p = i;
        // A pivot at or below 1e-13 on the unit-diagonal scale is treated as singular.
        if (!(std::fabs(A[p][k]) > 1e-13)) return INF;
        std::swap(A[p], A[k]);
        std::swap(I[p], I[k]);
        const double q = A[k][k];
        for (int j = 0; j < n; ++j) {
            A[k][j] /= q;
            I[k][j] /= q;
        }
        for (int i = 0; i < n; ++i) {
            if (i == k) continue;
            const double f = A[i][k];
            for (int j = 0; j < n; ++j) {
                A[i][j] -= f * A[k][j];
                I[i][j] -= f * I[k][j];
            }
        }
    }
    double T = 0;
    // With A = D S D, the diagonal of the inverse is the inverse of S divided by d squared, so
    // this recovers the trace in the original units.
    for (int a = 0; a < n; ++a) T += I[a][a] / (d[a] * d[a]);
    return T > 0 ? T : INF;
}

std::vector<double> local_minimum(const DesignCriterion& c, std::vector<double> x)
{
    // The start is clamped first, so every later point lies within the bounds.
    const int np = parameters(c), N = static_cast<int>(x.size());
    for (int k = 0; k < N; ++k)
        x[static_cast<std::size_t>(k)] = std::clamp(x[static_cast<std::size_t>(k)], c.lower[static_cast<std::size_t>(k)],
                                                    c.upper[static_cast<std::size_t>(k)]);
    double F = value(c, x);
    std::vector<double> step(static_cast<std::size_t>(N));
    for (int k = 0; k < N; ++k)
        step[static_cast<std::size_t>(k)] = k < np ? c.size[static_cast<std::size_t>(k)] : 0.25;
    // Tries x with x[k] += a (and x[j] -= a for a weight pair); keeps it
    // where the criterion falls.
    auto better = [&](int k, int j, double a) {
        std::vector<double> y = x;
        y[static_cast<std::size_t>(k)] += a;
        if (j >= 0) y[static_cast<std::size_t>(j)] -= a;
        for (const int i : {k, j}) {
            if (i < 0) continue;
            const auto u = static_cast<std::size_t>(i);
            // A single coordinate is clamped back to its bound, but a weight pair that would leave
            // the bounds is rejected, since clamping one side would change their sum.
            if (y[u] < c.lower[u] || y[u] > c.upper[u]) {
                if (j >= 0) return false;
                y[u] = std::clamp(y[u], c.lower[u], c.upper[u]);
            }
        }
        const double G = value(c, y);
        // Only a strict fall is kept; an infinite G against an infinite F never counts as better,
        // so the search cannot wander across undefined points.
        if (!(G < F)) return false;
        x = y;
        F = G;
        return true;
    };
    for (int round = 0; round < 20000; ++round) {
        bool moved = false, fine = true;
        for (int k = 0; k < np; ++k) {
            const auto u = static_cast<std::size_t>(k);
            // A step below FINEST of its size is settled; fine stays true only when every step has
            // settled.
            if (step[u] < FINEST * c.size[u]) continue;
            fine = false;
            // Along each direction as far as it goes, the step doubling.
            bool here = false;
            for (const double s : {step[u], -step[u]})
                for (double a = s; better(k, -1, a); a *= 2) here = true;
            if (here) moved = true;
            else step[u] *= 0.5;
        }
        if (c.first_weight >= 0) {
            const auto w = static_cast<std::size_t>(c.first_weight);
            // All weights share the first weight's step, compared with FINEST itself because
            // weights are on a unit scale.
            if (step[w] >= FINEST) {
                fine = false;
                bool here = false;
                for (int k = c.first_weight; k < N; ++k)
                    for (int j = c.first_weight; j < N; ++j)
                        if (k != j)
                            for (double a = step[w]; better(k, j, a); a *= 2) here = true;
                if (here) moved = true;
                else
                    for (int k = c.first_weight; k < N; ++k) step[static_cast<std::size_t>(k)] *= 0.5;
            }
        }
        // A settled step is skipped and cannot move, so this ends the search once every step is
        // settled; 20000 rounds bound it otherwise.
        if (fine && !moved) break;
    }
    return x;
}

std::vector<double> global_minimum(const DesignCriterion& c, int points)
{
    const int np = parameters(c), N = static_cast<int>(c.lower.size());
    std::vector<std::vector<double>> axes;
    for (int k = 0; k < np; ++k)
        axes.push_back(grid(c.lower[static_cast<std::size_t>(k)], c.upper[static_cast<std::size_t>(k)],
                            c.size[static_cast<std::size_t>(k)], points));
    // Starts of the weights: equal, and each weight (each pair) given the most.
    std::vector<std::vector<double>> weights;
    if (c.first_weight >= 0) {
        const int L = N - c.first_weight;
        const double least = c.lower[static_cast<std::size_t>(c.first_weight)];
        // L = N − first_weight weights, starting from an equal share.
        weights.push_back(std::vector<double>(static_cast<std::size_t>(L), 1.0 / L));
        for (int i = 0; i < L; ++i)
            for (int j = i; j < L; ++j) {
                std::vector<double> w(static_cast<std::size_t>(L), least);
                const double rest = 1 - least * (L - 2);
                // Every weight starts at its lower bound, and the rest goes to one weight or is
                // split between two; with L = 3 and least 0.1 that gives {0.8, 0.1, 0.1} and
                // {0.45, 0.45, 0.1}, each summing to one.
                w[static_cast<std::size_t>(i)] = i == j ? 1 - least * (L - 1) : rest / 2;
                if (i != j) w[static_cast<std::size_t>(j)] = rest / 2;
                weights.push_back(w);
            }
    } else {
        // One empty weight start, so the grid loop still scores every grid point once.
        weights.push_back({});
    }
    // The grid's best points, refined.
    std::vector<std::pair<double, std::vector<double>>> starts;
    std::vector<std::size_t> at(axes.size(), 0);
    for (;;) {
        std::vector<double> x;
        for (std::size_t k = 0; k < axes.size(); ++k) x.push_back(axes[k][at[k]]);
        for (const auto& w : weights) {
            std::vector<double> y = x;
            y.insert(y.end(), w.begin(), w.end());
            starts.emplace_back(value(c, y), y);
        }
        std::size_t k = 0;
        while (k < axes.size() && ++at[k] == axes[k].size()) at[k++] = 0;
        if (k == axes.size()) break;
    }
    std::sort(starts.begin(), starts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> best;
    double F = INF;
    // Only the eight lowest grid points are refined.
    for (std::size_t i = 0; i < std::min<std::size_t>(starts.size(), 8); ++i) {
        const std::vector<double> y = local_minimum(c, starts[i].second);
        const double G = value(c, y);
        if (best.empty() || G < F) {
            best = y;
            F = G;
        }
    }
    return best;
}

std::string Verdict::broken() const
{
    // The checks are ordered; the first that holds is the reported fault, and an empty string
    // means none holds.
    if (at_local && warned) return "warns at an optimum";
    if (off && !warned && !named) return "ends off its optimum without a word";
    if (worse && !warned && !named) return "ends worse than its start without a word";
    if (said_flat && changes) return "says its criterion does not change where it does";
    return "";
}

std::string Verdict::text() const
{
    std::ostringstream s;
    s.precision(10);
    s << "criterion at the start " << F_start << ", at the end " << F_end << ", local optimum " << F_local << " at";
    for (const double v : local) s << " " << v;
    s << ", global optimum " << F_global << " at";
    for (const double v : global) s << " " << v;
    s << (at_local ? "; at a local optimum" : "") << (at_global ? "; at the global optimum" : "")
      << (off ? "; off its optimum" : "") << (worse ? "; worse than its start" : "") << (warned ? "; warned" : "")
      << (named ? "; code named" : "") << (said_flat ? "; said not to change" : "")
      << (changes ? "; changes within a size" : "");
    return s.str();
}

Verdict judge(const DesignCriterion& c, const DesignSeen& seen)
{
    Verdict v;
    v.F_start = value(c, seen.start);
    v.F_end = value(c, seen.end);
    v.local = local_minimum(c, seen.end);
    v.F_local = value(c, v.local);
    v.global = global_minimum(c, 60);
    // The refinement from the reported end can beat the grid search, so the lower of the two
    // counts as the global optimum.
    v.F_global = std::min(value(c, v.global), v.F_local);
    // The tolerance grows with the square of the design's difference step and is at least 1e-6; a
    // step of 1e-4 gives 1e-4.
    const double off = std::max(1e4 * seen.step * seen.step, 1e-6);
    // A point where the criterion is infinite (a model parameter the design
    // cannot determine) is no optimum.
    v.at_local = std::isfinite(v.F_end) && v.F_end <= v.F_local * (1 + AT_OPTIMUM);
    v.at_global = v.F_end <= v.F_global * (1 + off);
    // Written as a negated comparison, so that an end no check can place counts as off.
    v.off = !(v.F_end <= v.F_local * (1 + off));
    // Worse by more than the bias of the design's differences.
    v.worse = !(v.F_end <= v.F_start * (1 + std::max(seen.step * seen.step, 1e-9)));
    v.warned = seen.console.find("*** WARNING") != std::string::npos;
    v.named = seen.code != 0 && (seen.console.find("return code") != std::string::npos ||
                                 seen.console.find("cannot determine") != std::string::npos);
    v.said_flat = seen.console.find("criterion does not change") != std::string::npos;
    for (int k = 0; k < parameters(c); ++k)
        for (const double side : {1.0, -1.0}) {
            std::vector<double> x = seen.end;
            const auto u = static_cast<std::size_t>(k);
            x[u] = std::clamp(x[u] + side * c.size[u], c.lower[u], c.upper[u]);
            const double F = value(c, x);
            // A NaN difference, such as between two infinite values, also counts as a change.
            if (!(std::fabs(F - v.F_end) <= 1e-9 * std::fabs(v.F_end))) v.changes = true;
        }
    return v;
}

} // namespace tarvona::test_support
