/*
 * Computes reference optima for fits independently of the programs under test, and judges how
 * close a fit came to them. least_squares and best_pair both rely on the local solve, which leaves
 * its answer in b, and both score candidates with norm_objective. standing turns an end objective
 * and an optimum into at and off flags, and normal_deviates supplies reproducible noise.
 */
#include "tests/support/fit_optimum.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace tarvona::test_support {

// Any norm other than 1 or 2 takes the maximum, and starting from 0 suits non-negative magnitudes.
// For r = {3, -4}, norm 1 gives 7, norm 2 gives 25 and norm 3 gives 4.
Real norm_objective(int norm, const std::vector<Real>& r)
{
    Real s = 0;
    for (Real v : r) {
        const Real a = std::fabs(v);
        s = norm == 1 ? s + a : norm == 2 ? s + a * a : std::max(s, a);
    }
    return s;
}

namespace {

// Solves A x = b (n x n, row by row) by Gaussian elimination with partial
// pivoting; false when singular.
bool solve(std::vector<Real> A, std::vector<Real>& b, int n)
{
    // Each pivot column is cleared in every other row, so A ends diagonal and one division per row
    // gives x into b. Example: A = {2,1,1,3}, b = {3,5} gives {0.8, 1.4}. Only an exactly zero
    // pivot counts as singular.
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(A[r * n + c]) > std::fabs(A[p * n + c])) p = r;
        if (A[p * n + c] == 0) return false;
        for (int k = 0; k < n; ++k) std::swap(A[c * n + k], A[p * n + k]);
        std::swap(b[c], b[p]);
        for (int r = 0; r < n; ++r) {
            if (r == c) continue;
            const Real f = A[r * n + c] / A[c * n + c];
            for (int k = c; k < n; ++k) A[r * n + k] -= f * A[c * n + k];
            b[r] -= f * b[c];
        }
    }
    for (int c = 0; c < n; ++c) b[c] /= A[c * n + c];
    return true;
}

} // namespace

std::vector<Real> least_squares(const ResidualsOf& residuals, std::vector<Real> p, Real& objective,
                                const std::vector<bool>& held)
{
    std::vector<int> free;
    for (int j = 0; j < static_cast<int>(p.size()); ++j)
        if (held.empty() || !held[static_cast<std::size_t>(j)]) free.push_back(j);
    const int n = static_cast<int>(free.size());
    std::vector<Real> r, up, down;
    residuals(p, r);
    objective = norm_objective(2, r);
    // L is fixed by this first call, so residuals must fill the same number of values every time.
    const std::size_t L = r.size();
    Real lambda = 1e-3L;
    for (int iteration = 0; iteration < 500 && n > 0; ++iteration) {
        std::vector<std::vector<Real>> J(static_cast<std::size_t>(n));
        for (int c = 0; c < n; ++c) {
            const int j = free[static_cast<std::size_t>(c)];
            // The central step is relative to the parameter: x = 2 gives h = 2e-6, and the floor
            // keeps h nonzero at x = 0.
            const Real x = p[static_cast<std::size_t>(j)], h = 1e-6L * std::max(std::fabs(x), 1e-300L);
            std::vector<Real> q = p;
            q[static_cast<std::size_t>(j)] = x + h;
            residuals(q, up);
            q[static_cast<std::size_t>(j)] = x - h;
            residuals(q, down);
            J[static_cast<std::size_t>(c)].resize(L);
            for (std::size_t i = 0; i < L; ++i) J[static_cast<std::size_t>(c)][i] = (up[i] - down[i]) / (2 * h);
        }
        std::vector<Real> JtJ(static_cast<std::size_t>(n * n)), g(static_cast<std::size_t>(n));
        for (int a = 0; a < n; ++a) {
            for (int b = 0; b < n; ++b) {
                Real s = 0;
                for (std::size_t i = 0; i < L; ++i)
                    s += J[static_cast<std::size_t>(a)][i] * J[static_cast<std::size_t>(b)][i];
                JtJ[static_cast<std::size_t>(a * n + b)] = s;
            }
            Real s = 0;
            for (std::size_t i = 0; i < L; ++i) s += J[static_cast<std::size_t>(a)][i] * r[i];
            g[static_cast<std::size_t>(a)] = -s;
        }
        bool improved = false;
        // lambda carries over between iterations; each rejected or unsolvable trial multiplies it
        // by 10, and reaching 1e20 without an accepted step ends the fit.
        while (lambda < 1e20L) {
            std::vector<Real> A = JtJ, d = g;
            for (int a = 0; a < n; ++a) A[static_cast<std::size_t>(a * n + a)] *= 1 + lambda;
            if (solve(A, d, n)) {
                std::vector<Real> q = p, rq;
                for (int c = 0; c < n; ++c)
                    q[static_cast<std::size_t>(free[static_cast<std::size_t>(c)])] += d[static_cast<std::size_t>(c)];
                residuals(q, rq);
                const Real f = norm_objective(2, rq);
                // A step that leaves the sum equal is still taken, but improved stays false, so
                // the outer loop stops after it.
                if (f <= objective) {
                    improved = f < objective;
                    p = q;
                    r = rq;
                    objective = f;
                    lambda = std::max(lambda / 10, 1e-15L);
                    break;
                }
            }
            lambda *= 10;
        }
        if (!improved) break;
    }
    return p;
}

std::vector<Real> best_pair(int norm, const std::vector<Real>& g, const std::vector<Real>& h,
                            const std::vector<Real>& y, const std::vector<Real>& w, Real& objective)
{
    const std::size_t L = y.size();
    std::vector<Real> r(L), best;
    // -1 means no candidate yet; if no system is solvable, for instance with too few points, best
    // comes back empty and objective stays -1.
    objective = -1;
    auto consider = [&](Real a, Real b) {
        for (std::size_t i = 0; i < L; ++i) r[i] = (a * g[i] + b * h[i] - y[i]) * w[i];
        const Real f = norm_objective(norm, r);
        if (objective < 0 || f < objective) {
            objective = f;
            best = {a, b};
        }
    };
    for (std::size_t i = 0; i < L; ++i)
        for (std::size_t j = i + 1; j < L; ++j) {
            // Norm 1 takes each pair of points the model passes through exactly; weights are not
            // needed there, since a zero residual stays zero under any weight.
            if (norm == 1) {
                std::vector<Real> A = {g[i], h[i], g[j], h[j]}, b = {y[i], y[j]};
                if (solve(A, b, 2)) consider(b[0], b[1]);
                continue;
            }
            // Any other norm solves, for each triple and sign, for a, b and the level e; e is
            // dropped and the full objective over all points decides.
            for (std::size_t k = j + 1; k < L; ++k)
                for (const Real s : {1.0L, -1.0L}) {
                    // w(a g + b h - y) = s e, -s e, s e at i, j, k.
                    std::vector<Real> A = {w[i] * g[i], w[i] * h[i], -s,          w[j] * g[j], w[j] * h[j],
                                           s,           w[k] * g[k], w[k] * h[k], -s};
                    std::vector<Real> b = {w[i] * y[i], w[j] * y[j], w[k] * y[k]};
                    if (solve(A, b, 3)) consider(b[0], b[1]);
                }
        }
    return best;
}

Standing standing(int norm, double end, double optimum, int dof, double resolved)
{
    // Norm 2 clamps 1/dof to [0.01, 0.2]: dof 10 gives 0.1, dof 200 gives 0.01, and dof 0 or 2
    // gives 0.2.
    const double share = norm == 2 ? std::max(0.01, std::min(0.2, dof > 0 ? 1.0 / dof : 1.0)) : 0.01;
    const double excess = end - optimum;
    Standing s;
    // For norm 2, dof 10, optimum 4 and resolved 0.01, the fit is at the optimum when the excess
    // is at most 0.2 and off it above max(0.8, 10) = 10. Between those, neither flag is set, and
    // an end below the optimum counts as at.
    s.at = excess <= std::max(0.5 * share * optimum, resolved);
    s.off = excess > std::max(2 * share * optimum, 1000 * resolved);
    std::ostringstream d;
    d.precision(6);
    d << "objective " << end << " against the optimum's " << optimum << " (share " << share << ", resolved " << resolved
      << ")";
    s.describe = d.str();
    return s;
}

std::vector<double> normal_deviates(std::size_t n, unsigned long long seed)
{
    std::vector<double> out;
    auto uniform = [&] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits plus a half are scaled into the open interval (0, 1), so log(a) below
        // stays finite.
        return (static_cast<double>(seed >> 11) + 0.5) / 9007199254740992.0;
    };
    while (out.size() < n) {
        const double a = uniform(), b = uniform();
        // Only the cosine of each Box-Muller pair is kept, so each deviate costs two uniforms, and
        // the same seed and n always give the same values.
        out.push_back(std::sqrt(-2 * std::log(a)) * std::cos(2 * 3.14159265358979323846 * b));
    }
    return out;
}

} // namespace tarvona::test_support
