// The dual active-set core of the QP solvers (Goldfarb–Idnani).
//
// It starts from the unconstrained minimum and adds, one per iteration, the
// constraint with the largest scaled violation, dropping active inequalities
// whose multipliers would turn negative, so the multipliers of the active
// inequalities stay nonnegative. It carries Z = R⁻¹ (C = RᵀR) as a basis and
// the upper triangular matrix of the active normals in that basis, and
// updates both by Givens rotations. The decisions that rounding could spoil
// are guarded by significance tests instead of machine constants, and the
// first apparent end of the iteration is followed by one refinement pass.
//
// C is only read: the diagonal shift that makes it safely positive definite
// is added on the fly, so the caller's matrix leaves exactly as it came.
#include "solvers/qp.hpp"

#include "runtime/view.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona {

namespace {

constexpr double no_violation_yet = 1e30;
constexpr double huge_weight = 1e30; // stands for 1/0 in the shift estimate

// a is significant relative to the sum of magnitudes b when adding it to b
// changes b in a way that rounding cannot explain.
bool significant(double a, double b)
{
    const double b1 = b + 0.1 * std::fabs(a);
    const double b2 = b + 0.2 * std::fabs(a);
    return b < b1 && b1 < b2;
}

enum class Step {
    restart_from_zero,   // 2
    recompute_residual,  // 3
    move_onto_active,    // 4
    minimise_free,       // 5
    multipliers,         // 6
    after_pass,          // 7
    violation_search,    // 8
    progress_test,       // 9
    next_iteration,      // 10
    add_constraint,      // 15
    dependent_normal,    // 16a
    take_step,           // 16
    end_of_run,          // 17
    finish               // 18
};

// State of one call. Everything lives in the caller's WK, laid out as
//   w  (1..N)          multipliers of the active constraints
//   Z  (NDIM+1 ..)     N × N basis, leading dimension N
//   R  (P_R+1 ..)      packed upper triangle: first the Cholesky factor of C,
//                      then the active normals in the basis Z (q columns)
//   r  (P_W+1 ..)      gradient of the Lagrangian, later the coefficients u
//   t  (P_W+NDIM+1 ..) scratch vector (step, products with the factor)
//   x̄ (P_W+2NDIM+1 ..) x saved for the progress test
//   f  (P_A+1 ..)      scale factors; their sign is the state of a constraint
//   s                  Zᵀ(normal): column q+1 of R while a constraint is added,
//                      the last N elements of the R area during a pass
struct Core {
    int n = 0, m = 0, me = 0, ndim = 0;
    bool lfact = true;
    Mat<const double> a;
    Vec<double> rhs;
    Vec<const double> d;
    Mat<const double> c;
    Vec<const double> xl, xu;
    Vec<double> x;
    Vec<int> iactv;
    Vec<double> wk;
    double eps = 0, tau = 0, sqrt_tau = 0, shift = 0;
    int p_r = 0, p_w = 0, p_a = 0;
    int q = 0;
    int ps = 0; // s(i) = wk(ps + i)
    int code = 0;

    double& w(int k) const { return wk(k); }
    double& z(int i, int j) const { return wk(ndim + (j - 1) * n + i); }
    double& rr(int i, int j) const { return wk(p_r + j * (j - 1) / 2 + i); }
    double& r(int i) const { return wk(p_w + i); }
    double& t(int i) const { return wk(p_w + ndim + i); }
    double& xbar(int i) const { return wk(p_w + 2 * ndim + i); }
    double& f(int k) const { return wk(p_a + k); }
    double& s(int i) const { return wk(ps + i); }

    void s_at_pass() { ps = p_w - n; }
    void s_at_column(int col) { ps = p_r + col * (col - 1) / 2; }

    // Matrix of the quadratic term with the current shift (full-matrix form).
    double cval(int i, int j) const { return i == j ? c(i, i) + shift : c(i, j); }

    // Constraint k: its scale-factor slot, normal component and right-hand side.
    int slot(int k) const { return k <= m ? k : m + (k - m - 1) % n + 1; }
    double normal(int k, int i) const
    {
        if (k <= m) return a(k, i);
        if (k <= m + n) return i == k - m ? 1.0 : 0.0;
        return i == k - m - n ? -1.0 : 0.0;
    }
    double rhs_of(int k) const
    {
        if (k <= m) return rhs(k);
        if (k <= m + n) return xl(k - m);
        return -xu(k - m - n);
    }

    // dst += C·t, destroying t in the factored form (t := R t there).
    void add_c_times_t(Vec<double> dst) const
    {
        if (lfact) {
            for (int i = 1; i <= n; ++i) {
                double sum = 0;
                for (int j = 1; j <= n; ++j) sum += cval(i, j) * t(j);
                dst(i) += sum;
            }
            return;
        }
        for (int i = 1; i <= n; ++i) { // in place: row i needs t(i..n) only
            double sum = 0;
            for (int j = i; j <= n; ++j) sum += c(i, j) * t(j);
            t(i) = sum;
        }
        for (int i = 1; i <= n; ++i) {
            double sum = 0;
            for (int k = 1; k <= i; ++k) sum += c(k, i) * t(k);
            dst(i) += sum;
        }
    }

    bool factorize();
    void invert_factor();
    bool solve_u();
    void drop(int p, int nu);
    double size_estimate(double& sigma_x, double& xi) const;
    void rotate_s(int h, int low);
    int drop_candidate(double rho_star, double& lambda, bool dependent) const;
    // Euclidean length of the normal of constraint k (1 for a bound).
    double normal_norm(int k) const { return k <= m ? 1 / std::fabs(f(k)) : 1.0; }
    double kstar_norm = 1; // that of the constraint being added
};

// Steps 1.3 and 1.4: shift C until its Cholesky factor has pivots ≥ EPS.
bool Core::factorize()
{
    double delta = 0;
    for (int i = 1; i <= n; ++i) delta = std::max(delta, eps - c(i, i));
    for (int j = 2; j <= n; ++j) {
        for (int i = 1; i < j; ++i) {
            const double cii = c(i, i), cjj = c(j, j), cij = c(i, j);
            double gamma = -std::min(cii, cjj);
            const double denom = std::fabs(cii - cjj) + std::fabs(cij);
            if (denom > 0) gamma += cij * cij / denom;
            delta = std::max(delta, gamma);
        }
    }
    if (delta > 0) delta *= 2;
    shift = delta;

    for (;;) {
        int failed = 0;
        double pivot = 0;
        for (int j = 1; j <= n && failed == 0; ++j) {
            for (int i = 1; i < j; ++i) {
                double sum = cval(i, j);
                for (int k = 1; k < i; ++k) sum -= rr(k, i) * rr(k, j);
                rr(i, j) = sum / rr(i, i);
            }
            pivot = cval(j, j);
            for (int k = 1; k < j; ++k) pivot -= rr(k, j) * rr(k, j);
            if (pivot < eps)
                failed = j;
            else
                rr(j, j) = std::sqrt(pivot);
        }
        if (failed == 0) return true;
        // Estimate the shift from the direction of the failing pivot.
        const int j = failed;
        w(j) = 1;
        double sum_sq = 1;
        for (int k = j - 1; k >= 1; --k) {
            double sum = 0;
            for (int i = k + 1; i <= j; ++i) sum += rr(k, i) * w(i);
            w(k) = rr(k, k) == 0 ? huge_weight : -sum / rr(k, k);
            sum_sq += w(k) * w(k);
        }
        shift = 2 * (shift + eps - pivot / sum_sq);
        if (!std::isfinite(shift)) return false;
    }
}

// Step 1.6: Z = R⁻¹, upper triangular, row by row.
void Core::invert_factor()
{
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) z(i, j) = 0;
    for (int i = 1; i <= n; ++i) {
        z(i, i) = 1 / rr(i, i);
        for (int j = i + 1; j <= n; ++j) {
            double sum = 0;
            for (int k = i; k < j; ++k) sum += z(i, k) * rr(k, j);
            z(i, j) = -sum / rr(j, j);
        }
    }
}

// Step 11: u = R⁻¹(s_1..s_q) into r(1..q); false (code 3) on a tiny diagonal.
bool Core::solve_u()
{
    for (int k = q; k >= 1; --k) {
        double sum = s(k);
        for (int l = k + 1; l <= q; ++l) sum -= rr(k, l) * r(l);
        const double diag = rr(k, k);
        if (!(std::fabs(diag) >= sqrt_tau)) {
            code = 3;
            return false;
        }
        r(k) = sum / diag;
    }
    return true;
}

// Step 12: drop the active constraint at list position p. nu = q + 1 carries
// the column s (at column q+1) along, so that it stays the prospective column.
void Core::drop(int p, int nu)
{
    const int k0 = slot(iactv(p));
    f(k0) = std::fabs(f(k0));
    for (int k = p; k < q; ++k) {
        const double alpha = rr(k, k + 1), beta = rr(k + 1, k + 1);
        const double big = std::max(std::fabs(alpha), std::fabs(beta));
        double h = eps;
        if (big > eps) {
            const double ra = alpha / big, rb = beta / big;
            h = big * std::sqrt(ra * ra + rb * rb);
        }
        const double cs = alpha / h, sn = beta / h;
        rr(k, k + 1) = h;
        rr(k + 1, k + 1) = 0;
        for (int col = k + 2; col <= nu; ++col) {
            const double u1 = rr(k, col), u2 = rr(k + 1, col);
            rr(k, col) = cs * u1 + sn * u2;
            rr(k + 1, col) = cs * u2 - sn * u1;
        }
        for (int i = 1; i <= n; ++i) {
            const double z1 = z(i, k), z2 = z(i, k + 1);
            z(i, k) = cs * z1 + sn * z2;
            z(i, k + 1) = cs * z2 - sn * z1;
        }
        iactv(k) = iactv(k + 1);
        w(k) = w(k + 1);
    }
    // Columns p+1..nu move one place to the left; the triangle's columns keep
    // their leading j-1 entries, the column s its first min(N, q+1).
    for (int j = p + 1; j <= nu; ++j) {
        const int len = j <= q ? j - 1 : std::min(n, q + 1);
        const int from = p_r + j * (j - 1) / 2;
        const int to = p_r + (j - 1) * (j - 2) / 2;
        for (int i = 1; i <= len; ++i) wk(to + i) = wk(from + i);
    }
    q -= 1;
    if (nu == q + 2) s_at_column(q + 1);
}

// Step 13: size estimate of x, and the largest seen since the last restart.
double Core::size_estimate(double& sigma_x, double& xi) const
{
    double sum = 0;
    for (int i = 1; i <= n; ++i) {
        const double cii = lfact ? cval(i, i) : c(i, i);
        sum += std::fabs(x(i)) * sigma_x * (std::fabs(d(i)) + std::fabs(cii * x(i)));
        // With a supplied factor nothing bounds the magnitudes: keep the
        // estimate and its reference scaled down together, away from overflow.
        if (!lfact && sum >= 1e30) {
            sigma_x *= 1e-5;
            sum *= 1e-5;
            xi *= 1e-5;
        }
    }
    xi = std::max(xi, sum);
    return sum;
}

// Step 14: rotate s(low..h) into s(low), rotating the columns of Z alike.
void Core::rotate_s(int h, int low)
{
    for (int p = h - 1; p >= low; --p) {
        if (s(p + 1) == 0) continue;
        const double big = std::max(std::fabs(s(p)), std::fabs(s(p + 1)));
        const double ra = s(p) / big, rb = s(p + 1) / big;
        const double hyp = big * std::sqrt(ra * ra + rb * rb);
        const double cs = s(p) / hyp, sn = s(p + 1) / hyp;
        s(p) = hyp;
        for (int i = 1; i <= n; ++i) {
            const double z1 = z(i, p), z2 = z(i, p + 1);
            z(i, p) = cs * z1 + sn * z2;
            z(i, p + 1) = cs * z2 - sn * z1;
        }
    }
}

// The active inequality that limits the dual step: among those with
// ρ*·u_k < 0 the least |w_k/u_k| (u_k replaced by τ when tiny); 0 if none.
// For a dependent normal only coefficients that carry a significant part of
// the dependence count: a coefficient that rounding alone made nonzero would
// otherwise be taken for a candidate and send the dual step to infinity.
int Core::drop_candidate(double rho_star, double& lambda, bool dependent) const
{
    double total = 0;
    if (dependent) {
        total = kstar_norm;
        for (int k = 1; k <= q; ++k) total += std::fabs(r(k)) * normal_norm(iactv(k));
    }
    int cand = 0;
    double best = 0;
    for (int k = 1; k <= q; ++k) {
        if (iactv(k) <= me) continue;
        const double u = r(k);
        if (!(rho_star * u < 0)) continue;
        if (dependent && !significant(u * normal_norm(iactv(k)), total)) continue;
        const double up = std::fabs(u) < tau ? tau : u;
        const double ratio = std::fabs(w(k) / up);
        if (cand == 0 || ratio < best) {
            cand = k;
            best = ratio;
            lambda = w(k) / up;
        }
    }
    return cand;
}

} // namespace

void ZELQ02(int N, int M, int ME, int MDIM, int MPN, int NDIM, bool LFACT,
            const double* A, double* RHS, const double* D, const double* C,
            const double* XL, const double* XU, double* X, int& NACTV, int* IACTV,
            int ITMAX, double EPS, int& ICODE, double& DSHIFT, double* WK, int LWK)
{
    (void)MPN;
    Core k;
    k.n = N;
    k.m = M;
    k.me = ME;
    k.ndim = NDIM;
    k.lfact = LFACT;
    k.a = Mat<const double>(A, MDIM > 0 ? MDIM : 1, N, M);
    k.rhs = Vec<double>(RHS, std::max(M, 1));
    k.d = Vec<const double>(D, N);
    k.c = Mat<const double>(C, NDIM, N, N);
    k.xl = Vec<const double>(XL, N);
    k.xu = Vec<const double>(XU, N);
    k.x = Vec<double>(X, N);
    k.iactv = Vec<int>(IACTV, N);
    k.wk = Vec<double>(WK, LWK);
    k.eps = EPS;
    k.p_r = NDIM + NDIM * NDIM;
    k.p_w = k.p_r + NDIM * (NDIM + 3) / 2;
    k.p_a = k.p_w + 3 * NDIM;

    // Step 1.1: division tolerance, the highest power of EPS that is still positive.
    k.tau = EPS * EPS;
    for (int p = 10; p >= 3; --p) {
        const double v = std::pow(EPS, p);
        if (v > 0) {
            k.tau = v;
            break;
        }
    }
    k.sqrt_tau = std::sqrt(k.tau);
    DSHIFT = 0;
    NACTV = 0;

    // Step 1.2: scale factors; a zero row that cannot hold ends the call at once.
    for (int j = 1; j <= M; ++j) {
        double sum = 0;
        for (int i = 1; i <= N; ++i) sum += k.a(j, i) * k.a(j, i);
        if (sum > 0) {
            k.f(j) = 1 / std::sqrt(sum);
        } else {
            if (k.rhs(j) != 0 && (j <= ME || k.rhs(j) > 0)) {
                ICODE = -j;
                return;
            }
            k.f(j) = 0;
        }
    }
    for (int i = 1; i <= N; ++i) k.f(M + i) = 1;

    // Steps 1.3 to 1.6: the factor of C and its inverse.
    if (LFACT) {
        if (!k.factorize()) {
            DSHIFT = k.shift;
            ICODE = 3;
            return;
        }
    } else {
        for (int j = 1; j <= N; ++j) {
            for (int i = 1; i <= j; ++i) k.rr(i, j) = k.c(i, j);
            if (!(k.c(j, j) != 0 && std::isfinite(k.c(j, j)))) {
                ICODE = 3; // a singular factor cannot be inverted
                return;
            }
        }
    }
    DSHIFT = k.shift;
    k.invert_factor();

    // Step 1.7.
    double v_min = no_violation_yet;
    int count = 1, refine = 0, prog = -std::max(10, N), pass = 1;
    double xi = 0, sigma_x = 1;
    int kstar = 0;
    double rho_star = 0, mu_new = 0;
    bool u_ready = false;
    int& q = k.q;

    Step step = Step::restart_from_zero;
    for (;;) {
        switch (step) {
        case Step::restart_from_zero: {
            pass = 1;
            k.s_at_pass();
            for (int i = 1; i <= N; ++i) {
                k.x(i) = 0;
                k.r(i) = k.d(i);
            }
            for (int j = 1; j <= q; ++j) {
                k.w(j) = 0;
                k.s(j) = k.rhs_of(k.iactv(j));
            }
            xi = 0;
            sigma_x = 1;
            step = q == 0 ? Step::minimise_free : Step::move_onto_active;
            break;
        }
        case Step::recompute_residual: {
            pass = 2;
            k.s_at_pass();
            for (int i = 1; i <= N; ++i) {
                k.r(i) = k.d(i);
                k.t(i) = k.x(i);
            }
            k.add_c_times_t(Vec<double>(k.wk.at(k.p_w + 1), N));
            for (int j = 1; j <= q; ++j) {
                const int kc = k.iactv(j);
                if (kc <= M) {
                    double dot = 0;
                    for (int i = 1; i <= N; ++i) dot += k.a(kc, i) * k.x(i);
                    k.s(j) = k.rhs(kc) - dot;
                    for (int i = 1; i <= N; ++i) k.r(i) -= k.w(j) * k.a(kc, i);
                } else if (kc <= M + N) {
                    const int i = kc - M;
                    k.s(j) = k.xl(i) - k.x(i);
                    k.r(i) -= k.w(j);
                } else {
                    const int i = kc - M - N;
                    k.s(j) = k.x(i) - k.xu(i);
                    k.r(i) += k.w(j);
                }
            }
            step = Step::move_onto_active;
            break;
        }
        case Step::move_onto_active: {
            // Rᵀy = s by forward substitution (y overwrites s), Δ = Σ y_k z_k.
            for (int j = 1; j <= q; ++j) {
                double sum = k.s(j);
                for (int i = 1; i < j; ++i) sum -= k.rr(i, j) * k.s(i);
                k.s(j) = sum / k.rr(j, j);
            }
            for (int i = 1; i <= N; ++i) {
                double sum = 0;
                for (int j = 1; j <= q; ++j) sum += k.s(j) * k.z(i, j);
                k.t(i) = sum;
                k.x(i) += sum;
            }
            k.add_c_times_t(Vec<double>(k.wk.at(k.p_w + 1), N));
            step = Step::minimise_free;
            break;
        }
        case Step::minimise_free: {
            for (int j = 1; j <= N; ++j) {
                double sum = 0;
                for (int i = 1; i <= N; ++i) sum += k.z(i, j) * k.r(i);
                k.s(j) = sum;
            }
            for (int j = q + 1; j <= N; ++j)
                for (int i = 1; i <= N; ++i) k.x(i) -= k.s(j) * k.z(i, j);
            k.code = 0;
            step = q == 0 ? Step::after_pass : Step::multipliers;
            break;
        }
        case Step::multipliers: {
            if (!k.solve_u()) {
                step = Step::finish;
                break;
            }
            for (int j = 1; j <= q; ++j) k.w(j) += k.r(j);
            step = Step::after_pass;
            break;
        }
        case Step::after_pass: {
            k.size_estimate(sigma_x, xi);
            if (pass == 1 && refine == 1) {
                step = Step::recompute_residual;
                break;
            }
            int neg = 0;
            for (int j = 1; j <= q && neg == 0; ++j)
                if (k.iactv(j) > ME && k.w(j) < 0) neg = j;
            if (neg != 0) {
                k.drop(neg, q);
                step = Step::recompute_residual;
            } else {
                step = Step::violation_search;
            }
            break;
        }
        case Step::violation_search: {
            double v_max = 0;
            for (int j = 1; j <= M; ++j) {
                if (!(k.f(j) > 0)) continue;
                double dot = 0, mag = std::fabs(k.rhs(j));
                for (int i = 1; i <= N; ++i) {
                    dot += k.a(j, i) * k.x(i);
                    mag += std::fabs(k.x(i) * k.a(j, i));
                }
                const double rho = dot - k.rhs(j);
                double v = -k.f(j) * rho;
                if (j <= ME) v = std::fabs(v);
                if (v > v_max) {
                    const double t1 = mag + std::fabs(rho);
                    const double t2 = mag + 1.5 * std::fabs(rho);
                    if (mag < t1 && t1 < t2) {
                        v_max = v;
                        kstar = j;
                        rho_star = rho;
                    }
                }
            }
            for (int i = 1; i <= N; ++i) {
                if (!(k.f(M + i) > 0)) continue;
                double dd = k.xl(i) - k.x(i);
                if (dd == 0) continue;
                int kc = M + i;
                if (dd < 0) {
                    dd = k.x(i) - k.xu(i);
                    kc = M + N + i;
                }
                if (dd > v_max) {
                    v_max = dd;
                    rho_star = -dd;
                    kstar = kc;
                }
            }
            v_min = std::min(v_min, v_max);
            if (v_max <= EPS) {
                k.code = 0;
                step = Step::end_of_run;
            } else {
                step = Step::progress_test;
            }
            break;
        }
        case Step::progress_test: {
            prog += 1;
            if (prog == 0) {
                for (int i = 1; i <= N; ++i) k.xbar(i) = k.x(i);
            } else if (prog == 3) {
                if (!LFACT)
                    for (int i = 1; i <= N; ++i) {
                        double sum = 0;
                        for (int j = i; j <= N; ++j) sum += k.c(i, j) * (k.xbar(j) + k.x(j));
                        k.t(i) = sum;
                    }
                double big_f = 0, big_fa = 0;
                bool guard = false;
                for (int i = 1; i <= N && !guard; ++i) {
                    double g = 2 * k.d(i), h = std::fabs(2 * k.d(i));
                    if (LFACT) {
                        for (int j = 1; j <= N; ++j) {
                            const double term = k.cval(i, j) * (k.xbar(j) + k.x(j));
                            g += term;
                            h += std::fabs(term);
                        }
                    } else {
                        for (int j = 1; j <= i; ++j) {
                            const double term = k.c(j, i) * k.t(j);
                            g += term;
                            h += std::fabs(term);
                        }
                    }
                    const double e = k.x(i) - k.xbar(i);
                    if (big_fa >= 1 / k.tau) {
                        guard = true;
                        break;
                    }
                    big_f += g * e;
                    big_fa += h * std::fabs(e);
                }
                if (guard) {
                    k.code = 3;
                    step = Step::finish;
                    break;
                }
                if (big_f + big_fa <= big_fa || big_fa + 1.5 * big_f <= big_fa + big_f) {
                    k.code = 2;
                    step = Step::end_of_run;
                    break;
                }
                prog = 0;
                for (int i = 1; i <= N; ++i) k.xbar(i) = k.x(i);
            }
            step = Step::next_iteration;
            break;
        }
        case Step::next_iteration: {
            count += 1;
            if (count > ITMAX) {
                k.code = 1;
                step = Step::finish;
                break;
            }
            k.code = 0;
            k.s_at_column(q + 1);
            if (kstar <= M) {
                for (int j = 1; j <= N; ++j) {
                    double sum = 0;
                    for (int i = 1; i <= N; ++i) sum += k.z(i, j) * k.a(kstar, i);
                    k.s(j) = sum;
                }
            } else if (kstar <= M + N) {
                for (int j = 1; j <= N; ++j) k.s(j) = k.z(kstar - M, j);
            } else {
                for (int j = 1; j <= N; ++j) k.s(j) = -k.z(kstar - M - N, j);
            }
            step = Step::add_constraint;
            break;
        }
        case Step::add_constraint: {
            mu_new = 0;
            k.kstar_norm = k.normal_norm(kstar);
            u_ready = false;
            if (q == N) {
                step = Step::dependent_normal;
                break;
            }
            k.rotate_s(N, q + 1);
            if (q == 0) {
                step = Step::take_step;
                break;
            }
            double alpha = 0, beta = 0, gamma = 0;
            for (int i = 1; i <= N; ++i) {
                const double zi = k.z(i, q + 1);
                const double term = k.normal(kstar, i) * zi;
                alpha += term;
                beta += std::fabs(term);
                gamma += zi * zi;
            }
            gamma = std::sqrt(gamma);
            if (kstar <= M) gamma /= k.f(kstar);
            if (!significant(alpha, beta) || beta <= EPS) {
                step = Step::dependent_normal;
                break;
            }
            if (significant(alpha, gamma)) {
                step = Step::take_step;
                break;
            }
            if (!k.solve_u()) {
                step = Step::finish;
                break;
            }
            u_ready = true;
            // Does the normal keep a component that the active normals cannot
            // explain? Its entries come from the constraint itself: the
            // coefficients u have just taken the place of the stored copy.
            step = Step::dependent_normal;
            for (int i = 1; i <= N; ++i) {
                const double ni = k.normal(kstar, i);
                double rho = ni, mag = std::fabs(ni);
                for (int j = 1; j <= q; ++j) {
                    const double term = k.r(j) * k.normal(k.iactv(j), i);
                    rho -= term;
                    mag += std::fabs(term);
                }
                if (kstar <= M && !(rho > EPS)) continue;
                if (significant(rho, mag)) {
                    step = Step::take_step;
                    break;
                }
            }
            break;
        }
        case Step::dependent_normal: {
            if (!u_ready && !k.solve_u()) {
                step = Step::finish;
                break;
            }
            u_ready = false;
            double lambda = 0;
            const int cand = k.drop_candidate(rho_star, lambda, true);
            k.code = -kstar;
            if (cand == 0) {
                step = Step::end_of_run;
                break;
            }
            // A pure dual step: the multipliers move until the candidate's is 0.
            mu_new = lambda;
            for (int j = 1; j <= q; ++j) {
                k.w(j) -= lambda * k.r(j);
                if (k.iactv(j) > ME) k.w(j) = std::max(k.w(j), 0.0);
            }
            k.drop(cand, q + 1);
            k.rotate_s(std::min(N, q + 2), q + 1);
            step = Step::take_step;
            break;
        }
        case Step::take_step: {
            const double sigma = k.s(q + 1);
            if (!(std::fabs(sigma) >= k.tau)) {
                k.code = 3;
                step = Step::finish;
                break;
            }
            double tstep = -rho_star / sigma;
            double mu = tstep / sigma;
            int cand = 0;
            if (q > 0) {
                if (!k.solve_u()) {
                    step = Step::finish;
                    break;
                }
                double lambda = 0;
                cand = k.drop_candidate(rho_star, lambda, false);
                if (cand != 0) {
                    const double theta = 1 - lambda / mu;
                    if (theta > 0) {
                        mu = lambda;
                        tstep = lambda * sigma;
                        rho_star = theta * rho_star;
                    } else {
                        cand = 0;
                    }
                }
            }
            for (int i = 1; i <= N; ++i) k.x(i) += tstep * k.z(i, q + 1);
            mu_new += mu;
            for (int j = 1; j <= q; ++j) {
                k.w(j) -= mu * k.r(j);
                if (k.iactv(j) > ME) k.w(j) = std::max(k.w(j), 0.0);
            }
            if (cand != 0) {
                k.drop(cand, q + 1);
                k.rotate_s(std::min(N, q + 2), q + 1);
                break; // step 16 again
            }
            q += 1;
            k.w(q) = mu_new;
            k.iactv(q) = kstar;
            const int sl = k.slot(kstar);
            k.f(sl) = -std::fabs(k.f(sl));
            const double size = k.size_estimate(sigma_x, xi);
            if (size < 0.01 * xi)
                step = Step::restart_from_zero;
            else
                step = refine == 0 ? Step::violation_search : Step::recompute_residual;
            break;
        }
        case Step::end_of_run: {
            if (refine == 0) {
                refine = 1;
                prog = -1;
                step = Step::recompute_residual;
                break;
            }
            if (k.code < 0 && v_min < EPS) {
                RHS[0] = EPS + v_min;
                k.code = 4;
            }
            step = Step::finish;
            break;
        }
        case Step::finish: {
            // A result that is not a number is no solution, whatever the tests said.
            if (k.code == 0)
                for (int i = 1; i <= N; ++i)
                    if (!std::isfinite(k.x(i))) k.code = 3;
            NACTV = q;
            ICODE = k.code;
            return;
        }
        }
    }
}

} // namespace tarvona
