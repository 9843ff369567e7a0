#include "ristal/inddir.hpp"

#include "ristal/model_interface.hpp"
#include "ristal/modfun.hpp"
#include "ristal/records.hpp"
#include "runtime/guarded_evaluation.hpp"
#include "runtime/view.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona {

InddirState INDDIR_STATE;

namespace {

// Rounding unit of IEEE double arithmetic as the step control uses it:
// 26U is the smallest step relative to |T|, 2U + 1e-15 the smallest
// relative tolerance.
constexpr double U26 = 5.72e-15;
constexpr double REMIN = INDDIR_SMALLEST_RELTOL;
constexpr int MAXNFE = 90000;  // right-hand-side evaluations per call
constexpr int MAXKOP = 100;    // successive steps cut short by the output point
constexpr int OVERFLOWED = 10; // status: an overflow or invalid operation in the integration

// Dormand-Prince RK5(4)7M. Stage 7 is evaluated at the fifth-order solution
// (its row of A is B).
constexpr double C[8] = {0, 0, 1.0 / 5, 3.0 / 10, 4.0 / 5, 8.0 / 9, 1, 1};
constexpr double A21 = 1.0 / 5;
constexpr double A31 = 3.0 / 40, A32 = 9.0 / 40;
constexpr double A41 = 44.0 / 45, A42 = -56.0 / 15, A43 = 32.0 / 9;
constexpr double A51 = 19372.0 / 6561, A52 = -25360.0 / 2187, A53 = 64448.0 / 6561, A54 = -212.0 / 729;
constexpr double A61 = 9017.0 / 3168, A62 = -355.0 / 33, A63 = 46732.0 / 5247, A64 = 49.0 / 176,
                 A65 = -5103.0 / 18656;
constexpr double B1 = 35.0 / 384, B3 = 500.0 / 1113, B4 = 125.0 / 192, B5 = -2187.0 / 6784, B6 = 11.0 / 84;
// The embedded fourth-order weights.
constexpr double BH1 = 5179.0 / 57600, BH3 = 7571.0 / 16695, BH4 = 393.0 / 640, BH5 = -92097.0 / 339200,
                 BH6 = 187.0 / 2100, BH7 = 1.0 / 40;
// Rows of A with the weights as row 8 and the error weights B - BH.
constexpr double A[9][8] = {
    {},
    {},
    {0, A21},
    {0, A31, A32},
    {0, A41, A42, A43},
    {0, A51, A52, A53, A54},
    {0, A61, A62, A63, A64, A65},
    {0, B1, 0, B3, B4, B5, B6},
    {0, B1, 0, B3, B4, B5, B6, 0},
};
constexpr double E[8] = {0, B1 - BH1, 0, B3 - BH3, B4 - BH4, B5 - BH5, B6 - BH6, -BH7};

// Model arrays of the callbacks: the derivatives of the right-hand sides with
// respect to the parameters and states (leading dimension MAXODE), and the
// scratch outputs that SYSFUN writes besides.
struct CallbackArrays {
    double DYT[MAXODE * (MAXPAR + MAXODE)];
    double DY0[MAXODE * MAXPAR];
    double YT[MAXODE], Y0[MAXODE], Z[MAXODE];
    double FIT[MAXMEA], G[MAXRES];
};
CallbackArrays CB;

void model_call(int iflag, const double* P, const double* Y, double T, double* YT, double* Y0, double* DYT,
                double* DY0)
{
    const auto& S = PROBLEM_SIZES;
    SYSFUN(S.NPAR, MAXPAR, S.NODE, MAXODE, S.NMEAS, MAXMEA, S.NRES, MAXRES, P, Y, T, MODEL_EVALUATION.C, YT, Y0,
           CB.FIT, CB.G, DYT, DY0, nullptr, nullptr, iflag);
}

// F: the right-hand sides at (T, Y).
void rhs(const double* P, double T, const double* Y, double* YDOT)
{
    ++PROBLEM_SIZES.NRHS;
    model_call(1, P, Y, T, YDOT, CB.Y0, nullptr, nullptr);
}

// DF: FY = df/dY (N x N) and FP = df/dP (N x NP), leading dimension N. The
// variables behind the model parameters (shooting variables) do not enter
// the right-hand sides.
void derivatives(int NP, int N, double T, const double* P, const double* Y, double* FY, double* FP)
{
    ++PROBLEM_SIZES.NJAC;
    ++INDDIR_STATE.NDF;
    model_call(5, P, Y, T, CB.YT, CB.Y0, CB.DYT, nullptr);
    const int npar = std::min(PROBLEM_SIZES.NPAR, NP);
    const Mat<double> D(CB.DYT, MAXODE, MAXPAR + MAXODE);
    const Mat<double> fy(FY, N, N), fp(FP, N, NP);
    for (int k = 1; k <= N; ++k)
        for (int i = 1; i <= N; ++i) fy(i, k) = D(i, PROBLEM_SIZES.NPAR + k);
    for (int j = 1; j <= NP; ++j)
        for (int i = 1; i <= N; ++i) fp(i, j) = j <= npar ? D(i, j) : 0.0;
}

// DY0DP: S = dY0/dP of the model's initial values at T0 (states zero).
void initial_sensitivities(int NP, int N, const double* P, double* S)
{
    std::fill(CB.Z, CB.Z + N, 0.0);
    model_call(6, P, CB.Z, SOLVER_OPTIONS.T0, CB.YT, CB.Y0, nullptr, CB.DY0);
    const int npar = std::min(PROBLEM_SIZES.NPAR, NP);
    const Mat<double> D(CB.DY0, MAXODE, MAXPAR), s(S, N, NP);
    for (int j = 1; j <= NP; ++j)
        for (int i = 1; i <= N; ++i) s(i, j) = j <= npar ? D(i, j) : 0.0;
}

// MMUL: C(M, K) := A(M, N) B(N, K), leading dimensions M, N, M.
void MMUL(int M, int N, int K, const double* A, const double* B, double* C)
{
    const Mat<const double> a(A, M, N), b(B, N, K);
    const Mat<double> c(C, M, K);
    for (int j = 1; j <= K; ++j) {
        for (int i = 1; i <= M; ++i) c(i, j) = 0;
        for (int l = 1; l <= N; ++l) {
            const double blj = b(l, j);
            if (blj == 0) continue;
            for (int i = 1; i <= M; ++i) c(i, j) += a(i, l) * blj;
        }
    }
}

// The parts of the work array.
struct Work {
    Mat<double> YS;  // stage arguments y2..y7 as columns 1..6
    Vec<double> YP;  // k1: the right-hand sides at the current point
    Mat<double> K;   // stage derivatives k2..k7 as columns 1..6; column 1 receives the new solution
    Vec<double> ERR; // error vector
    double* H;
    double* saved;   // RELTOL, ABSTOL of the call
    // Sensitivities: stage matrices K1..K7, df/dY, df/dP, stage argument.
    double* KS;
    double* FY;
    double* FP;
    double* SIG;
};

Work split(int N, int NP, double* WK, bool sens)
{
    const long long n = N, nnp = static_cast<long long>(N) * NP;
    Work w;
    w.YS = Mat<double>(WK, N, 6);
    w.YP = Vec<double>(WK + 6 * n, N);
    w.H = WK + 7 * n;
    w.K = Mat<double>(WK + 7 * n + 1, N, 6);
    w.ERR = Vec<double>(WK + 13 * n + 1, N);
    w.saved = WK + 14 * n + 1;
    double* s = WK + 14 * n + 3;
    w.KS = sens ? s : nullptr;
    w.FY = sens ? s + 7 * nnp : nullptr;
    w.FP = sens ? s + 7 * nnp + n * n : nullptr;
    w.SIG = sens ? s + 8 * nnp + n * n : nullptr;
    return w;
}

// Stage s (2..7) of the step: its argument y_s and its derivative k_s.
inline double& stage_arg(const Work& w, int i, int s) { return w.YS(i, s - 1); }
inline double& stage_der(const Work& w, int i, int s) { return w.K(i, s - 1); }
inline double& new_solution(const Work& w, int i) { return w.K(i, 1); }

// PD54DI: one trial step of length h from (t, y) with k1 = YP. Leaves the
// stage arguments, the stage derivatives, the new solution (over k2, which
// neither the solution nor the error estimate needs) and the error vector
// e = sum (b_i - bh_i) k_i.
void PD54DI(int N, const double* P, double t, const double* y, double h, const Work& w)
{
    auto k = [&](int s, int i) -> double { return s == 1 ? w.YP(i) : stage_der(w, i, s); };
    for (int s = 2; s <= 7; ++s) {
        for (int i = 1; i <= N; ++i) {
            double sum = 0;
            for (int j = 1; j < s; ++j) sum += A[s][j] * k(j, i);
            stage_arg(w, i, s) = y[i - 1] + h * sum;
        }
        rhs(P, t + C[s] * h, &stage_arg(w, 1, s), &stage_der(w, 1, s));
    }
    for (int i = 1; i <= N; ++i) {
        double e = E[1] * k(1, i);
        for (int s = 3; s <= 7; ++s) e += E[s] * k(s, i);
        w.ERR(i) = e;
        new_solution(w, i) = stage_arg(w, i, 7); // the stage-7 argument is the fifth-order solution
    }
}

// IMPDER: the sensitivities of an accepted step from (t, y) of length h, by
// the same Runge-Kutta formula applied to the variational equation
// S' = df/dY S + df/dP along the stage arguments of the step.
void IMPDER(int NP, int N, const double* P, double t, const double* y, double h, double* Sens, const Work& w)
{
    const long long nnp = static_cast<long long>(N) * NP;
    auto KS = [&](int s) { return w.KS + (s - 1) * nnp; };
    for (int s = 1; s <= 7; ++s) {
        if (s == 1) {
            std::copy(Sens, Sens + nnp, w.SIG);
        } else {
            for (long long m = 0; m < nnp; ++m) {
                double sum = 0;
                for (int j = 1; j < s; ++j) sum += A[s][j] * KS(j)[m];
                w.SIG[m] = Sens[m] + h * sum;
            }
        }
        derivatives(NP, N, t + C[s] * h, P, s == 1 ? y : &stage_arg(w, 1, s), w.FY, w.FP);
        MMUL(N, N, NP, w.FY, w.SIG, KS(s));
        for (long long m = 0; m < nnp; ++m) KS(s)[m] += w.FP[m];
    }
    // The sensitivities advance with the fifth-order weights of the states,
    // not with the embedded fourth-order ones: only then is S the derivative
    // of the states the step produced, and gradients agree with differences
    // of the model values to the integration tolerance.
    for (long long m = 0; m < nnp; ++m) {
        double sum = 0;
        for (int s = 1; s <= 7; ++s) sum += A[8][s] * KS(s)[m];
        Sens[m] += h * sum;
    }
}

// The start step of an integration over D from T: the largest step at
// which the first term of the Taylor series stays within every component's
// tolerance, and no shorter than the rounding level of T and D.
double start_step(int N, Vec<double> Y, const Work& w, double RELTOL, double ABSTOL, double T, double D)
{
    double H = std::fabs(D);
    bool any = false;
    for (int k = 1; k <= N; ++k) {
        const double tau = RELTOL * std::fabs(Y(k)) + ABSTOL;
        if (!(tau > 0)) continue;
        any = true;
        const double ypk = std::fabs(w.YP(k));
        if (ypk * std::pow(H, 5) > tau) H = std::pow(tau / ypk, 0.2);
    }
    if (!any) H = 0;
    return std::max(H, U26 * std::max(std::fabs(T), std::fabs(D)));
}

// The step toward the end D away: the rest in one step when it is within
// a tenth beyond H (true: the last step), in two halves when it is less
// than two steps.
bool step_toward_end(double D, double& H)
{
    if (!(std::fabs(D) < 2 * std::fabs(H))) return false;
    if (std::fabs(D) <= std::fabs(H) / 0.9) {
        H = D;
        return true;
    }
    H = D / 2;
    return false;
}

// Trial steps from (T, Y), each shorter than the one rejected before, until
// the error estimate passes: r its ratio to the tolerance, `failed` whether
// a step was rejected (which also makes it no longer the last). Returns 0,
// or the status of a failure: 4 too many evaluations, 5 no pure absolute
// error test possible, 6 a step below the rounding level, or OVERFLOWED.
int trial_steps(int N, const double* P, double T, double* Yv, double& H, double sigma, double a, double hmin,
                const Work& w, FpTrapsMasked& fp, double& r, bool& failed, bool& last)
{
    auto& st = INDDIR_STATE;
    auto Y = vec(Yv, N);
    for (;;) {
        if (st.NFE > MAXNFE) return 4;
        PD54DI(N, P, T, Yv, H, w);
        st.NFE += 6;
        if (fp.raised()) return OVERFLOWED;
        double emax = 0;
        for (int k = 1; k <= N; ++k) {
            const double wk = std::fabs(Y(k)) + std::fabs(new_solution(w, k)) + a;
            if (wk <= 0) return 5;
            emax = std::max(emax, std::fabs(w.ERR(k)) / wk);
        }
        r = std::fabs(H) * emax * sigma;
        if (r <= 1) return 0;
        // Rejected (a NaN estimate too): shorten and retry.
        ++st.NREJ;
        const double q = r < 59049 ? 0.9 / std::pow(r, 0.2) : 0.1;
        H *= q;
        if (std::fabs(H) <= hmin) return 6;
        if (st.NFE > MAXNFE) return 4;
        last = false;
        failed = true;
    }
}

// An accepted step of length H: the sensitivities along it, then the new
// point and the derivatives there. Returns 0 or OVERFLOWED.
int accept_step(int NP, int N, const double* P, double& T, double* Yv, double H, double* Sens, bool sens,
                const Work& w, FpTrapsMasked& fp)
{
    auto& st = INDDIR_STATE;
    ++st.NSTEP;
    if (sens) IMPDER(NP, N, P, T, Yv, H, Sens, w);
    if (fp.raised()) return OVERFLOWED;
    T += H;
    for (int k = 1; k <= N; ++k) Yv[k - 1] = new_solution(w, k);
    rhs(P, T, Yv, &w.YP(1));
    ++st.NFE;
    return fp.raised() ? OVERFLOWED : 0;
}

// The step after an accepted one, from its error ratio r. A very small
// error estimate lets the step grow a thousandfold. The jump from a factor
// of 5 at the threshold does not spoil the agreement of the sensitivities
// with the states, so it is kept. After a rejection it does not grow.
double next_step(double H, double r, bool failed, double hmin)
{
    double q = 1000;
    if (r > 1.889568e-4) q = 0.9 / std::pow(r, 0.2);
    else ++INDDIR_STATE.NGROW;
    if (failed) q = std::min(q, 1.0);
    return std::copysign(std::max(q * std::fabs(H), hmin), H);
}

// RKC54: the step-size driver. IFLAG 1 on entry integrates with
// sensitivities, 3 without.
void RKC54(int NP, int N, double& T, double TE, const double* P, double* Yv, double RELTOL, double ABSTOL,
           double* Sens, int& IFLAG, const Work& w, FpTrapsMasked& fp)
{
    auto& st = INDDIR_STATE;
    const bool sens = IFLAG != 3;
    IFLAG = 1;
    if (RELTOL < REMIN) {
        RELTOL = REMIN;
        w.saved[0] = RELTOL;
        IFLAG = 3;
        return;
    }
    auto Y = vec(Yv, N);
    double& H = *w.H;

    // A fresh start: the derivatives at T.
    st.KOP = 0;
    st.INIT = 0;
    rhs(P, T, Yv, &w.YP(1));
    st.NFE = 1;
    if (fp.raised()) {
        IFLAG = OVERFLOWED;
        return;
    }
    if (T == TE) {
        IFLAG = 2;
        return;
    }

    const double sigma = 2 / RELTOL;
    const double a = sigma * ABSTOL;
    const double D = TE - T;
    if (st.INIT == 0) {
        st.INIT = 1;
        H = start_step(N, Y, w, RELTOL, ABSTOL, T, D);
        // H^5 of a long interval may overflow on the way to the start step;
        // only the states and sensitivities must not.
        fp.clear();
    }
    H = std::copysign(H, D);
    if (std::fabs(H) >= 2 * std::fabs(D)) {
        if (++st.KOP == MAXKOP) {
            st.KOP = 0;
            IFLAG = 7;
            return;
        }
    }
    if (std::fabs(D) <= U26 * std::fabs(T)) {
        // Too close to move by a step: extrapolate.
        for (int k = 1; k <= N; ++k) Y(k) += D * w.YP(k);
        rhs(P, TE, Yv, &w.YP(1));
        ++st.NFE;
        T = TE;
        if (fp.raised()) IFLAG = OVERFLOWED;
        return;
    }

    for (;;) {
        const double hmin = U26 * std::fabs(T);
        bool last = step_toward_end(TE - T, H);
        bool failed = false;
        double r = 0;
        if (const int status = trial_steps(N, P, T, Yv, H, sigma, a, hmin, w, fp, r, failed, last)) {
            IFLAG = status;
            return;
        }
        if (const int status = accept_step(NP, N, P, T, Yv, H, Sens, sens, w, fp)) {
            IFLAG = status;
            return;
        }
        H = next_step(H, r, failed, hmin);
        if (last) {
            T = TE;
            IFLAG = 2;
            return;
        }
    }
}

} // namespace

void INDDIR(int NP, int N, double& T, double TE, const double* P, double* Y, double RELTOL, double ABSTOL, double* S,
            int& IFLAG, double* WK, int LWK)
{
    auto& st = INDDIR_STATE;
    st.reset();
    const bool sens = IFLAG != 3;
    if (N < 1 || NP < 0 || !(RELTOL >= 0) || !(ABSTOL >= 0)) {
        IFLAG = st.JFLAG = st.KFLAG = 8;
        return;
    }
    // The work array is checked before any of it is touched.
    if (LWK < inddir_work_length(N, NP, sens)) {
        IFLAG = st.JFLAG = st.KFLAG = 9;
        return;
    }
    const Work w = split(N, NP, WK, sens);
    // An overflow of a state or sensitivity (or of the model along them) is
    // a failure of the integration that the caller reports, not a trap.
    FpTrapsMasked fp;
    // DIREKT: initial sensitivities on a first call, then a fresh start.
    if (IFLAG == 1) initial_sensitivities(NP, N, P, S);
    if (fp.raised()) {
        IFLAG = st.JFLAG = st.KFLAG = OVERFLOWED;
        return;
    }
    IFLAG = sens ? 1 : 3;
    std::fill(WK + 6LL * N, WK + 14LL * N + 3, 0.0);
    w.saved[0] = RELTOL;
    w.saved[1] = ABSTOL;
    RKC54(NP, N, T, TE, P, Y, RELTOL, ABSTOL, S, IFLAG, w, fp);
    st.JFLAG = IFLAG;
    if (IFLAG > 2) st.KFLAG = IFLAG;
}

} // namespace tarvona
