// PRUL: the QP of the least-squares front end. Its last L variables are
// residuals z_k, each fixed by constraint row k as an affine function of the
// other variables; PRUL substitutes them, solves the reduced problem in
// n = N − L variables with the active-set core, and rebuilds the residuals
// and the multipliers of the full problem.
//
// In the SQP solver's extended subproblem (IFAIL = −1 on entry) one more
// variable, DELTA, follows the residuals; it belongs to the reduced problem.
// The variables are reached through index maps, so the caller's arrays are
// never permuted.
#include "solvers/qp.hpp"
#include "solvers/qp_messages.hpp"

#include "runtime/format.hpp"
#include "runtime/units.hpp"
#include "runtime/view.hpp"

#include <algorithm>

namespace tarvona {

void PRUL(int M, int ME, int MDIM, int N, int NDIM, int MNN,
          const double* C, const double* D, const double* A, const double* B,
          const double* XL, const double* XU, double* X, double* U,
          double EPS, int MODE, int IOUT, int& IFAIL, int IPRINT,
          double* WAR, int LWAR, int* IWAR, int LIWAR)
{
    (void)MNN;
    const bool extended = IFAIL == -1;
    auto message = [&](const Record& text) {
        if (IOUT < 0) return;
        write_record(IOUT, "");
        write_record(IOUT, text);
    };

    // The sizes must describe arrays that exist; anything else would be read
    // or written past their ends.
    const int L = LIWAR >= 1 ? IWAR[0] : 0;
    const int n = N - L;
    auto wrong = [&](const char* name, long long value) {
        IFAIL = 6;
        if (IPRINT > 0 && IOUT >= 0) {
            write_record(IOUT, Record().x(9).a("*** ERROR (PRUL): Wrong input parameter ").a(name).a(":").i(value, 8));
            write_record(IOUT, "");
        }
    };
    if (LIWAR < 1 || L < 0 || L > N) return wrong("L", L);
    if (n < 1 || N > NDIM) return wrong("N", N);
    if (M < 0 || MDIM < std::max(M, L)) return wrong("M", M);
    if (ME < 0 || ME > M) return wrong("ME", ME);
    if (MODE != 1) return wrong("MODE", MODE); // the elimination needs the full matrix

    const int m = std::max(M - L, 0);
    const int me = std::max(ME - L, 0);
    const int m1 = std::max(m, 1);
    const long long p0 = 1LL * n * n + n + 1LL * n * m1 + m1 + 1;
    const long long lam_w = std::max(1LL * n * L, (3LL * n * n) / 2 + 2LL * m + 10LL * n + 1);
    const long long r_w = p0 + lam_w;
    if (LWAR <= r_w) {
        IFAIL = 5;
        message(Record().x(8).a("*** ERROR (PRUL):  Working array WA too small!").i(r_w, 8).i(LWAR, 8));
        return;
    }
    if (LIWAR < n + 1) {
        IFAIL = 5;
        message(Record().x(8).a("*** ERROR (PRUL):  Working array IWA too small!").i(n + 1, 8).i(LIWAR, 8));
        return;
    }

    // Reduced variable i is full variable vx(i); residual k is full variable vz(k).
    const int nx = extended ? n - 1 : n;
    auto vx = [&](int i) { return extended && i == n ? N : i; };
    auto vz = [&](int k) { return nx + k; };

    Mat<const double> c(C, NDIM, N, N);
    Mat<const double> a(A, MDIM, N, MDIM);
    Vec<const double> d(D, N), b(B, std::max(M, L)), xl(XL, N), xu(XU, N);
    Vec<double> x(X, N), u(U, M + 2 * N), war(WAR, LWAR);
    const int p_h = 0, p_d = n * n, p_a = p_d + n, p_b = p_a + n * m1;
    Mat<double> h(WAR + p_h, n, n);
    Vec<double> dr(WAR + p_d, n), br(WAR + p_b, m1);
    Mat<double> ar(WAR + p_a, m1, n);
    Mat<double> t(WAR + p0 - 1, std::max(L, 1), n);

    // T = C_zz A_z, then H = C_xx + C_xz A_z + A_zᵀ C_zx + A_zᵀ T and the linear term.
    for (int i = 1; i <= n; ++i)
        for (int k = 1; k <= L; ++k) {
            double sum = 0;
            for (int l = 1; l <= L; ++l) sum += c(vz(k), vz(l)) * a(l, vx(i));
            t(k, i) = sum;
        }
    for (int j = 1; j <= n; ++j)
        for (int i = j; i <= n; ++i) {
            double sum = c(vx(i), vx(j));
            for (int k = 1; k <= L; ++k) sum += c(vx(i), vz(k)) * a(k, vx(j));
            for (int k = 1; k <= L; ++k) sum += a(k, vx(i)) * c(vx(j), vz(k));
            for (int k = 1; k <= L; ++k) sum += a(k, vx(i)) * t(k, j);
            h(i, j) = sum;
            h(j, i) = sum;
        }
    for (int i = 1; i <= n; ++i) {
        double sum = d(vx(i));
        for (int k = 1; k <= L; ++k) sum += a(k, vx(i)) * d(vz(k));
        for (int k = 1; k <= L; ++k) sum += (t(k, i) + c(vx(i), vz(k))) * b(k);
        dr(i) = sum;
    }
    for (int r = 1; r <= m; ++r) {
        for (int i = 1; i <= n; ++i) ar(r, i) = a(L + r, vx(i));
        br(r) = -b(L + r);
    }

    // The reduced bounds and iterate sit behind the core's share, which they
    // leave untouched; T is no longer needed here.
    const long long p_buf = p0 + lam_w - 3LL * n;
    Vec<double> xlr(WAR + p_buf - 1, n), xur(WAR + p_buf - 1 + n, n), xr(WAR + p_buf - 1 + 2 * n, n);
    for (int i = 1; i <= n; ++i) {
        xlr(i) = xl(vx(i));
        xur(i) = xu(vx(i));
        xr(i) = x(vx(i));
    }

    int q = 0, code = 0;
    double enlarge = 0;
    const int itmax = 40 * (M + N);
    double* wk = WAR + p0 - 1;
    ZELQ02(n, m, me, m1, m + n, n, true, ar.ptr, br.ptr, dr.ptr, h.ptr, xlr.ptr, xur.ptr, xr.ptr, q, IWAR + 1,
           itmax, EPS, code, enlarge, wk, static_cast<int>(lam_w - 3LL * n));

    // Whatever the result: the iterate in the caller's order, residuals rebuilt.
    for (int i = 1; i <= n; ++i) x(vx(i)) = xr(i);
    for (int k = 1; k <= L; ++k) {
        double sum = 0;
        for (int i = 1; i <= n; ++i) sum += a(k, vx(i)) * x(vx(i));
        x(vz(k)) = sum + b(k);
    }

    const bool talk = IPRINT > 0;
    if (code >= 1 && code <= 4) {
        // Code 4: the core left its suggested tolerance in the reduced
        // right-hand sides; the caller reads it from the first element of WAR.
        if (code == 4) WAR[0] = br(1);
        IFAIL = code;
        if (talk && IOUT >= 0) {
            write_record(IOUT, "");
            write_record(IOUT, qp_failure_line("PRUL", code, itmax, WAR[0]));
        }
        return;
    }

    IFAIL = 0;
    if (talk && enlarge > 0 && enlarge < 2000 && static_cast<int>(enlarge) >= 1)
        message(Record().x(8).a("*** WARNING (PRUL): The Hessian was enlarged").i(static_cast<int>(enlarge), 3)
                    .a("-times by the unit matrix!"));
    if (code < 0) {
        IFAIL = 100 - code;
        if (IPRINT != 0 && q > 0)
            message(Record().x(8).a("*** ERROR (PRUL): Constraint").i(-code, 5).a(" is inconsistent to").i(q, 4)
                        .a(" other constraints!"));
        return;
    }

    for (int j = 1; j <= M + 2 * N; ++j) u(j) = 0;
    for (int i = 1; i <= q; ++i) {
        const int k = IWAR[i];
        const double mult = wk[i - 1];
        if (k <= m)
            u(L + k) = mult;
        else if (k <= m + n)
            u(M + vx(k - m)) = mult;
        else
            u(M + N + vx(k - m - n)) = mult;
    }
    // The residual-defining equalities (those that are constraints of this
    // problem): minus the derivative of the objective by z_k, which matches
    // the coefficient −1 of z_k in row k.
    for (int k = 1; k <= std::min(L, M); ++k) {
        double sum = d(vz(k));
        for (int i = 1; i <= n; ++i) sum += c(vx(i), vz(k)) * x(vx(i));
        for (int l = 1; l <= L; ++l) sum += c(vz(k), vz(l)) * x(vz(l));
        u(k) = -sum;
    }
}

} // namespace tarvona
