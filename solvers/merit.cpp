// The augmented-Lagrangian merit function of the SQP iteration, its penalty
// update, the sum of violations and one step of the Armijo line search.
//
// Constraints of the merit function: c_j = g_j (j ≤ M), c_{M+i} = x_i − XL_i
// and c_{M+N+i} = XU_i − x_i, with multiplier estimates V and penalties R.
#include "solvers/sqp_internal.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona::sqp {

namespace {

// A bound constraint with value cv is active when cv ≤ V/R.
bool bound_active(double cv, double v, double r) { return v / r >= cv; }

} // namespace

void SUB002(int mode, const Problem& p, const Constants& c, const Work& w, double dbd, double delta, double cap,
            int iter)
{
    const int m = p.m, me = p.me, n = p.n;
    Vec<double> x = p.x.col(1), g = p.g.col(1);

    if (mode == 1) {
        for (int j = me + 1; j <= m; ++j) w.active(j) = !(w.v(j) <= 0 && g(j) > p.acc);
        return;
    }

    if (mode == 2) {
        // A penalty whose multiplier moved rises; a large one may shrink
        // towards ITER·√R.
        double factor = cap;
        const double denom = 1 + dbd - delta;
        if (m == 0)
            factor = 0;
        else if (dbd > c.accqp * c.accqp && denom > 0)
            factor = 2.0 * m / denom;
        for (int j = 1; j <= m + 2 * n; ++j) {
            const double du = p.u(j) - w.v(j);
            const double rj = w.r(j);
            w.r(j) = std::max(std::min(cap, factor * du * du), std::min(rj, iter * std::sqrt(rj)));
        }
        return;
    }

    // Modes 3 and 4 start with the active set.
    for (int j = 1; j <= m; ++j) w.active(j) = true;
    for (int j = me + 1; j <= m; ++j)
        if (w.v(j) < w.r(j) * g(j)) w.active(j) = false;

    if (mode == 3) {
        double phi = p.f(1);
        for (int j = 1; j <= m; ++j) {
            if (w.active(j))
                phi -= (w.v(j) - 0.5 * w.r(j) * g(j)) * g(j);
            else
                phi -= 0.5 * w.v(j) * w.v(j) / w.r(j);
        }
        for (int i = 1; i <= n; ++i) {
            for (int side = 0; side < 2; ++side) {
                const int k = m + side * n + i;
                const double cv = side == 0 ? x(i) - p.xl(i) : p.xu(i) - x(i);
                if (bound_active(cv, w.v(k), w.r(k)))
                    phi -= (w.v(k) - 0.5 * w.r(k) * cv) * cv;
                else
                    phi -= 0.5 * w.v(k) * w.v(k) / w.r(k);
            }
        }
        w.phi() = phi;
        return;
    }

    // Mode 4: ∂Φ/∂x in 1..N, ∂Φ/∂V in N+1..N+M+2N.
    for (int i = 1; i <= n; ++i) {
        double s = p.gradf(i);
        for (int j = 1; j <= m; ++j)
            if (w.active(j)) s -= (w.v(j) - w.r(j) * g(j)) * p.jacg(j, i);
        const int kl = m + i, ku = m + n + i;
        const double cl = x(i) - p.xl(i), cu = p.xu(i) - x(i);
        if (bound_active(cl, w.v(kl), w.r(kl))) s -= w.v(kl) - w.r(kl) * cl;
        if (bound_active(cu, w.v(ku), w.r(ku))) s += w.v(ku) - w.r(ku) * cu;
        w.mg(i) = s;
    }
    for (int j = 1; j <= m; ++j) w.mg(n + j) = w.active(j) ? -g(j) : -w.v(j) / w.r(j);
    for (int i = 1; i <= n; ++i) {
        for (int side = 0; side < 2; ++side) {
            const int k = m + side * n + i;
            const double cv = side == 0 ? x(i) - p.xl(i) : p.xu(i) - x(i);
            w.mg(n + k) = bound_active(cv, w.v(k), w.r(k)) ? -cv : -w.v(k) / w.r(k);
        }
    }
}

double RESVIO(int M, int ME, const double* g)
{
    double sum = 0;
    for (int j = 0; j < M; ++j) {
        if (j < ME)
            sum += std::fabs(g[j]);
        else if (g[j] < 0)
            sum += std::fabs(g[j]);
    }
    return sum;
}

void SUB003(int np_minus_1, double& ALPHA, double ALPMAX, double PHI, double& DPHI, double MU, double STPFAC,
            int& LSSTEP, int MAXFUN, int& LSSTATE, double& PHI0, double& FAC)
{
    if (LSSTATE != -1) {
        // Start of a search: the first trial is the full step.
        PHI0 = PHI;
        ALPHA = ALPMAX;
        FAC = ALPMAX;
        LSSTEP = 1;
        if (MAXFUN < 1) {
            LSSTATE = 1;
        } else {
            DPHI *= FAC;
            LSSTATE = -1;
        }
        return;
    }
    if (LSSTEP > MAXFUN) {
        LSSTATE = 1;
        return;
    }
    if (PHI - PHI0 <= MU * DPHI) {
        LSSTATE = 0;
        return;
    }
    // The minimiser of the quadratic through the two merit values and the
    // slope, relative to the current step, but never below STPFAC.
    double q = 0;
    if (np_minus_1 == 0) q = 0.5 * DPHI / (DPHI - (PHI - PHI0));
    FAC = std::max(STPFAC, q);
    ALPHA *= FAC;
    LSSTEP += 1;
    if (LSSTEP > MAXFUN) {
        LSSTATE = 1;
    } else {
        DPHI *= FAC;
        LSSTATE = -1;
    }
}

} // namespace tarvona::sqp
