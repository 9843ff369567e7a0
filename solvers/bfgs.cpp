// The quasi-Newton matrix B of the SQP iteration: products with a direction,
// the damped BFGS update with scaling and restarts, and the rank-one
// modifications of its factored form B = L·diag(D)·Lᵀ.
#include "solvers/sqp_internal.hpp"

#include "runtime/format.hpp"
#include "runtime/units.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona::sqp {

// Leaves B·dir in bd and dirᵀ·B·dir in dbd(); bfgs_update relies on both, after scaling bd by
// alpha, as B·s and the curvature along the step.
void b_times_d(const Problem& p, const Work& w)
{
    const int n = p.n;
    // In full form hess holds B itself, so both products come straight from it.
    if (p.lfull) {
        double dbd = 0;
        for (int i = 1; i <= n; ++i) {
            double s = 0;
            for (int k = 1; k <= n; ++k) s += p.hess(i, k) * w.dir(k);
            w.bd(i) = s;
            dbd += w.dir(i) * s;
        }
        w.dbd() = dbd;
        return;
    }
    // B = RᵀR with R in the upper triangle: t = R d (in y, free here).
    double dbd = 0;
    for (int i = 1; i <= n; ++i) {
        double s = 0;
        for (int k = i; k <= n; ++k) s += p.hess(i, k) * w.dir(k);
        w.y(i) = s;
        dbd += s * s;
    }
    w.dbd() = dbd;
    // bd = Rᵀ(R d), read from the upper triangle only, which holds √D·Lᵀ after bfgs_update, so RᵀR
    // equals L·diag(D)·Lᵀ.
    for (int i = 1; i <= n; ++i) {
        double s = 0;
        for (int k = 1; k <= i; ++k) s += p.hess(k, i) * w.y(k);
        w.bd(i) = s;
    }
}

void SUB001(int N, int NDIM, double* HESS, double* D, double* z, double* w, double eps)
{
    Mat<double> l(HESS, NDIM, N);
    Vec<double> dd(D, N), zz(z, N), ww(w, N);

    // L D Lᵀ + z zᵀ.
    double t = 1;
    // Each column i of L and pivot dd(i) is updated in turn, while zz carries what is left of z
    // for the later rows.
    for (int i = 1; i <= N; ++i) {
        const double p = zz(i), delta = dd(i);
        const double t1 = t + p * p / delta;
        const double delta1 = delta * t1 / t;
        if (i < N) {
            const double beta = p / (t1 * delta);
            // The two branches give the same l(j, i): (1 − βp) equals t/t1 because p²/δ = t1 − t.
            // The second form is used when the pivot grows more than fourfold.
            if (delta1 <= 4 * delta) {
                for (int j = i + 1; j <= N; ++j) {
                    zz(j) -= p * l(j, i);
                    l(j, i) += beta * zz(j);
                }
            } else {
                const double ratio = t / t1;
                for (int j = i + 1; j <= N; ++j) {
                    const double lji = l(j, i), zeta = zz(j);
                    zz(j) = zeta - p * lji;
                    l(j, i) = ratio * lji + beta * zeta;
                }
            }
        }
        dd(i) = delta1;
        t = t1;
    }

    // − w wᵀ: L p = w, then backwards; σ ≥ eps keeps the diagonal positive.
    double s = 0;
    // Forward pass: zz ends up holding the solution of L p = w, and s collects Σ p_j²/d_j.
    for (int j = 1; j <= N; ++j) {
        double pj = ww(j);
        for (int k = 1; k < j; ++k) pj -= l(j, k) * zz(k);
        zz(j) = pj;
        s += pj * pj / dd(j);
    }
    double sigma = std::max(eps, 1 - s);
    // Backward pass from the last column; ww is reused as the running vector that pushes column
    // i's effect into the rows below it.
    for (int i = N; i >= 1; --i) {
        const double q = zz(i);
        ww(i) = q;
        const double di = dd(i);
        const double sigma1 = sigma + q * q / di;
        const double coef = q / (sigma * di);
        for (int j = i + 1; j <= N; ++j) {
            const double lji = l(j, i);
            l(j, i) = lji - coef * ww(j);
            ww(j) += q * lji;
        }
        dd(i) = di * sigma / sigma1;
        sigma = sigma1;
    }
}

namespace {

// sᵀy raised to 0.2·sᵀBs by mixing y with Bs, so that the update keeps B
// positive definite. Only called with sᵀBs > 0.
void damp(const Work& w, int n, double sbs, double& sty)
{
    if (!(sty < damping * sbs)) return;
    // θ makes θ·sty + (1 − θ)·sbs equal damping·sbs. Example with damping 0.2, sbs = 1, sty = 0.1:
    // θ = 0.8/0.9 ≈ 0.889, and the mixed sᵀy is 0.2.
    const double theta = (sbs - damping * sbs) / (sbs - sty);
    for (int i = 1; i <= n; ++i) w.y(i) = theta * w.y(i) + (1 - theta) * w.bd(i);
    sty = damping * sbs;
}

void info(const Problem& p, const char* text)
{
    write_record(p.iout, Record().x(8).a(text));
}

} // namespace

UpdateResult bfgs_update(Problem& p, const Constants& c, const Work& w)
{
    const int n = p.n;
    const double alpha = w.alpha();
    const int iter = w.iter();

    // The step is s = alpha·dir, so sᵀBs is alpha²·dᵀBd; bd is scaled in the loop to become B·s.
    double sbs = alpha * alpha * w.dbd();
    double dty = 0, dtd = 0;
    for (int i = 1; i <= n; ++i) {
        w.bd(i) *= alpha;
        w.y(i) = w.lam(i) - w.lamk(i);
        dty += w.dir(i) * w.y(i);
        dtd += w.dir(i) * w.dir(i);
    }
    double sty = alpha * dty;
    w.dbd() = sbs;
    w.sty() = sty;
    // No curvature along the step: the damping would divide by zero, and no
    // update can keep B positive definite.
    if (!(sbs > 0)) return UpdateResult::no_curvature;
    damp(w, n, sbs, sty);
    w.sty() = sty;
    if (!(sty > 0)) return UpdateResult::no_curvature;

    const double scale_den = dtd * alpha;
    // gamma = sᵀy / sᵀs, with 1 when dir is zero. The next two lines clamp it to [accqp, 1/accqp],
    // and a NaN goes to accqp.
    double gamma = scale_den > 0 ? dty / scale_den : 1;
    if (!(gamma >= c.accqp)) gamma = c.accqp;
    if (gamma > 1 / c.accqp) gamma = 1 / c.accqp;

    bool restart = false;
    // Restarts: mode 2 only on the first iteration; mode 3 when the scaling is small; mode ≥ 4
    // every mode iterations (mode 5 gives iterations 1, 6, 11, …).
    if (p.mode == 2 && iter == 1) {
        restart = true;
        if (p.iprint >= 2) info(p, " *** INFO: Reset of BFGS-matrix");
    } else if (p.mode == 3 && gamma <= std::sqrt(p.acc)) {
        restart = true;
        if (p.iprint >= 2) info(p, " *** INFO: Reset of BFGS-matrix, small scaling parameter");
    } else if (p.mode >= 4 && iter % p.mode == 1) {
        restart = true;
        if (p.iprint >= 2) info(p, " *** INFO: Reset of BFGS-matrix");
    }
    if (restart) {
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) p.hess(i, j) = i == j ? (p.lfull ? gamma : 1.0) : 0.0;
        if (!p.lfull)
            for (int i = 1; i <= n; ++i) p.d(i) = gamma;
        sbs = 0;
        sty = 0;
        for (int i = 1; i <= n; ++i) {
            // B·s is recomputed for the new B, and the curvature tests are repeated against it.
            w.bd(i) = p.lfull ? gamma * alpha * w.dir(i) : alpha * p.d(i) * w.dir(i);
            sbs += w.bd(i) * w.dir(i);
            sty += w.dir(i) * w.y(i);
        }
        sbs *= alpha;
        sty *= alpha;
        w.dbd() = sbs;
        w.sty() = sty;
        if (!(sbs > 0)) return UpdateResult::no_curvature;
        damp(w, n, sbs, sty);
        w.sty() = sty;
        if (!(sty > 0)) return UpdateResult::no_curvature;
    }

    // Scaling y by 1/√(sᵀy) and Bs by 1/√(sᵀBs) turns the BFGS formula into B + ŷŷᵀ − b̂b̂ᵀ.
    const double a = 1 / std::sqrt(sbs), b = 1 / std::sqrt(sty);
    for (int i = 1; i <= n; ++i) {
        w.bd(i) *= a;
        w.y(i) *= b;
    }
    if (p.lfull) {
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= j; ++i) {
                const double v = p.hess(i, j) + w.y(i) * w.y(j) - w.bd(i) * w.bd(j);
                p.hess(i, j) = v;
                p.hess(j, i) = v;
            }
        return UpdateResult::updated;
    }
    // The factors are updated in place: + ŷŷᵀ, then − b̂b̂ᵀ, with the σ floor at 100·eps.
    SUB001(n, p.ndim, p.hess.ptr, p.d.ptr, w.y.ptr, w.bd.ptr, 100 * c.eps);
    for (int i = 1; i <= n; ++i) {
        // A pivot at or below tol6, or a NaN, is reported as underflow, and the upper triangle is
        // left unrebuilt.
        if (!(p.d(i) > c.tol6)) {
            if (p.iprint >= 1) info(p, " *** ERROR 3: Underflow in BFGS update");
            return UpdateResult::underflow;
        }
    }
    // The upper triangle is rebuilt as R = √D·Lᵀ from the L that is still held below the diagonal.
    for (int i = 1; i <= n; ++i) {
        const double root = std::sqrt(p.d(i));
        p.hess(i, i) = root;
        for (int j = i + 1; j <= n; ++j) p.hess(i, j) = p.hess(j, i) * root;
    }
    return UpdateResult::updated;
}

} // namespace tarvona::sqp
