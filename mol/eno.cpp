#include "mol/eno.hpp"

#include "mol/run_stops.hpp"
#include "runtime/format.hpp"
#include "runtime/guarded_evaluation.hpp"
#include "runtime/process.hpp"
#include "runtime/lapack.hpp"
#include "runtime/units.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

namespace tarvona::velmor {

namespace {

constexpr int grid_size = MAXPDE * MAXDIS;
constexpr int square = MAXPDE * MAXPDE;
// The flux Jacobians of one side of every interface of an area: the
// problem-file reader keeps 2 NPDE^2 NDIS + NPDE NDIS within LFLUXP, so half
// of that holds NPDE^2 per grid point.
constexpr int jacobian_store = LFLUXP / 2;
constexpr int lapack_work = 64 * MAXPDE;

// Rounding perturbs a defective eigenvalue into a pair whose eigenvectors
// meet at an angle of about the square root of the rounding unit, so the
// computed eigenvectors of a Jacobian without a full set of them have a
// reciprocal condition of that order or below. Above this floor the field
// transformation still keeps about seven digits.
const double eigenvector_rcond_floor = 10 * std::sqrt(DBL_EPSILON);

struct EnoStore {
    DividedDifferences DDU; // of the states
    DividedDifferences DDF; // of the characteristic fluxes of one field
    double UL[grid_size], UR[grid_size]; // reconstructed states at the interfaces
    double PHI[grid_size];  // characteristic flux of the current field (its row)
    double G[grid_size];    // interface fluxes
    double JL[jacobian_store], JR[jacobian_store];
    double AL[square], AR[square];
    double RL[square], RR[square], RLI[square], RRI[square];
    double lamL[MAXPDE], lamR[MAXPDE];
    // CHATRA's LAPACK workspace.
    double work[lapack_work];
    double wi[MAXPDE];
    int ipiv[MAXPDE];
    int iwork[MAXPDE];
};
EnoStore store;

Mat<double> grid(double* p) { return Mat<double>(p, MAXPDE, MAXDIS); }
Mat<double> square_matrix(double* p) { return Mat<double>(p, MAXPDE, MAXPDE); }

[[noreturn]] void lapack_failure(std::string_view routine, int info)
{
    // A positive INFO comes from the matrix (no convergence, a singular
    // matrix of eigenvectors), that is from the state at which the flux
    // Jacobian was taken: at a solver's trial point it gives the point up.
    if (info > 0 && in_guarded_evaluation()) {
        // A singular matrix of eigenvectors: the Jacobian is defective.
        if (routine != "DGEEV") abandon_evaluation("flux Jacobian without a full set of eigenvectors");
        abandon_evaluation("eigensystem of the flux Jacobian not found (" + std::string(routine) + ")");
    }
    history_stop(Record()
                     .x(1)
                     .a("*** ERROR: Subroutine")
                     .x(1)
                     .a("CHATRA", 6)
                     .a(",")
                     .x(2)
                     .a(routine, routine.size() > 5 ? 6 : 5)
                     .x(1)
                     .a("terminated with INFO=")
                     .i(info, 3)
                     .a("!"),
                 STOP_FLUX);
}

[[noreturn]] void defective_jacobian(double rcond)
{
    if (in_guarded_evaluation()) abandon_evaluation("flux Jacobian without a full set of eigenvectors");
    write_record(HISTORY_UNIT, Record()
                                   .x(1)
                                   .a(" *** ERROR: Jacobian matrix without a full set of eigenvectors (RCOND=")
                                   .g(rcond, 10, 3)
                                   .a(")!"));
    write_record(HISTORY_UNIT,
                 Record().x(1).a("            The characteristic flux splitting needs a basis of eigenvectors;"));
    write_record(HISTORY_UNIT, Record().x(1).a("            a componentwise flux scheme (APFLUX below 11) does not."));
    write_record(HISTORY_UNIT, "");
    error_stop(STOP_EIGENSYSTEM);
}

// Orders the eigenpairs by increasing eigenvalue (columns of R with them).
void sort_fields(int n, double* lambda, Mat<double> R)
{
    for (int k = 2; k <= n; ++k) {
        for (int j = k; j > 1 && lambda[j - 1] < lambda[j - 2]; --j) {
            std::swap(lambda[j - 1], lambda[j - 2]);
            for (int i = 1; i <= n; ++i) std::swap(R(i, j), R(i, j - 1));
        }
    }
}

} // namespace

void CHATRA(int n, double* A, ChatraWorkspace& w, double* LAMBDA, double* RINV, double* R)
{
    if (w.first) {
        w.lgeev = 4 * n;
        w.lgetri = 64 * n;
    }
    double unused_left = 0;
    int info = lapack_dgeev('N', 'V', n, A, MAXPDE, LAMBDA, store.wi, &unused_left, MAXPDE, R, MAXPDE, store.work,
                            w.lgeev);
    if (info != 0) lapack_failure("DGEEV", info);
    // LAPACK's optimal length, but never more than the workspace has.
    w.lgeev = std::clamp(static_cast<int>(store.work[0]), 4 * n, lapack_work);
    w.first = false;

    double help = 0;
    for (int k = 0; k < n; ++k) help += store.wi[k] * store.wi[k];
    if (help > 0) {
        if (in_guarded_evaluation()) abandon_evaluation("flux Jacobian with non-real eigenvalues");
        write_record(HISTORY_UNIT, Record()
                                       .x(1)
                                       .a(" *** ERROR: Jacobian matrix with non-real ")
                                       .a(" eigenvalues (HELP=")
                                       .g(help, 10, 3)
                                       .a(")!"));
        write_record(HISTORY_UNIT,
                     Record().x(1).a("            Use TVDRK (ODEP1=7) with smaller step").a(" size (ODEE3) or"));
        write_record(HISTORY_UNIT, Record().x(1).a("            larger safety factor (ODEE2)").a("."));
        write_record(HISTORY_UNIT, "");
        error_stop(STOP_EIGENSYSTEM);
    }
    const Mat<double> r = square_matrix(R), ri = square_matrix(RINV);
    sort_fields(n, LAMBDA, r);

    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) ri(i, j) = r(i, j);
    info = lapack_dgetrf(n, n, RINV, MAXPDE, store.ipiv);
    if (info != 0) lapack_failure("DGETRF", info);
    // LAPACK returns eigenvectors also for a defective Jacobian (a Jordan
    // block): nearly parallel ones, whose inverse would be enormous and
    // overflow in the fields' fluxes.
    double rnorm = 0;
    for (int j = 1; j <= n; ++j) {
        double column = 0;
        for (int i = 1; i <= n; ++i) column += std::fabs(r(i, j));
        rnorm = std::max(rnorm, column);
    }
    double rcond = 0;
    info = lapack_dgecon('1', n, RINV, MAXPDE, rnorm, &rcond, store.work, store.iwork);
    if (info != 0) lapack_failure("DGECON", info);
    if (!(rcond >= eigenvector_rcond_floor)) defective_jacobian(rcond);
    info = lapack_dgetri(n, RINV, MAXPDE, store.ipiv, store.work, w.lgetri);
    if (info != 0) lapack_failure("DGETRI", info);
    w.lgetri = std::clamp(static_cast<int>(store.work[0]), n, lapack_work);
}

void DIVDIF(Mat<double> V, double h, int k1, int k2, int lo, int hi, int order, DividedDifferences& DD)
{
    if (hi - lo < order) {
        write_record(HISTORY_UNIT, Record().x(1).a("*** ERROR: Subroutine DIVDIF,").a("Not enough discretization points!"));
        write_record(HISTORY_UNIT, Record().a("          (Be sure that the order").a(" of accuracy for flux discretization"));
        write_record(HISTORY_UNIT, "           is not zero.)");
        write_record(HISTORY_UNIT, "");
        error_stop(STOP_FLUX);
    }
    for (int i = k1; i <= k2; ++i)
        for (int j = lo; j <= hi; ++j) DD(i, j, 0) = V(i, j);
    for (int l = 1; l <= order; ++l)
        for (int i = k1; i <= k2; ++i)
            for (int j = lo; j <= hi - l; ++j) DD(i, j, l) = (DD(i, j + 1, l - 1) - DD(i, j, l - 1)) / (l * h);
}

double ENOINT(int mode, int order, int R, int S, int i, int lo, int hi, DividedDifferences& DD, double h)
{
    if (hi - lo + 1 < order) {
        history_stop(Record()
                         .x(1)
                         .a("*** ERROR: Function")
                         .x(1)
                         .a("ENOINT", 6)
                         .a(",")
                         .a(" not enough discretization points!"),
                     STOP_FLUX);
    }
    int s = S;
    double e = DD(i, S, 0);
    double hn = 1;
    for (int n = 1; n <= order - 1; ++n) {
        const double f = R - s; // offset before the extension
        bool left;
        if (s > lo && s + n > hi) left = true;
        else if (s > lo) left = std::fabs(DD(i, s, n)) > std::fabs(DD(i, s - 1, n));
        else left = false;
        const double coefficient = left ? DD(i, s - 1, n) : DD(i, s, n);
        hn *= h;
        if (mode == 0) {
            double prod = 1;
            for (int t = 0; t <= n - 1; ++t) prod *= f + 0.5 - t;
            e += coefficient * hn * prod;
        } else {
            double sum = 0;
            for (int q = 0; q <= n; ++q) {
                double prod = 1;
                for (int t = 0; t <= n; ++t)
                    if (t != q) prod *= f + 1 - t;
                sum += prod;
            }
            e += coefficient / (n + 1) * hn * sum;
        }
        if (left) --s;
    }
    return e;
}

namespace {

// Left- and right-biased flux stencils of the interface p.
int left_lo(int a, int p, int r) { return std::max(a, p - r + 1); }
int left_hi(int b, int p, int r) { return std::min(b, p + r - 1); }
int right_lo(int a, int p, int r) { return std::max(a, p - r + 2); }
int right_hi(int b, int p, int r) { return std::min(b, p + r); }

// The ENO value at the interface p of field k of the characteristic
// quantity phi(j) = w * sum_m LI(k, m) (F(m, j) + alpha U(m, j)) on lo..hi,
// starting from S.
double field_flux(int n, int k, int p, int S, int lo, int hi, int r, double h, Mat<double> LI, double w,
                  double alpha, Mat<double> U, Mat<double> F)
{
    const Mat<double> phi = grid(store.PHI);
    for (int j = lo; j <= hi; ++j) {
        double s = 0;
        for (int m = 1; m <= n; ++m) s += LI(k, m) * (F(m, j) + alpha * U(m, j));
        phi(k, j) = w * s;
    }
    DIVDIF(phi, h, k, k, lo, hi, r - 1, store.DDF);
    return ENOINT(1, r, p, S, k, lo, hi, store.DDF, h);
}

} // namespace

void ENOMAR(const FluxContext& c, double T, Mat<double> U, int a, int b, Vec<double> x, Mat<double> F,
            Mat<double> FLUXX)
{
    const int n = c.npde;
    if (x(a) >= x(b) || a >= b) {
        history_stop(Record().x(1).a("*** ERROR: Subroutine").x(1).a("ENOMAR", 6).a(",").a(" invalid spatial grid!"),
                     STOP_FLUX);
    }
    const int Q = static_cast<int>(c.apflux / 10);
    const int r = static_cast<int>(c.apflux - 10 * Q);
    const double h = (x(b) - x(a)) / (b - a);
    ChatraWorkspace work;

    DIVDIF(U, h, 1, n, a, b, Q - 1, store.DDU);
    const Mat<double> UL = grid(store.UL), UR = grid(store.UR);
    for (int p = a; p <= b - 1; ++p) {
        for (int i = 1; i <= n; ++i) {
            UL(i, p) = ENOINT(0, Q, p, p, i, a, b, store.DDU, h);
            UR(i, p) = ENOINT(0, Q, p, p + 1, i, a, b, store.DDU, h);
        }
    }
    // The Jacobians of both states of every interface, in one evaluation each.
    if (static_cast<long long>(n) * n * (b - a) > jacobian_store) {
        history_stop(Record().x(1).a("*** ERROR: Subroutine").x(1).a("ENOMAR", 6).a(",").a(" too many flux Jacobians!"),
                     STOP_FLUX);
    }
    c.jacobian(c, T, UL, a, b - 1, store.JL);
    c.jacobian(c, T, UR, a, b - 1, store.JR);

    const Mat<double> G = grid(store.G);
    const Mat<double> RL = square_matrix(store.RL), RR = square_matrix(store.RR);
    const Mat<double> RLI = square_matrix(store.RLI), RRI = square_matrix(store.RRI);
    const Mat<double> AL = square_matrix(store.AL), AR = square_matrix(store.AR);
    for (int p = a; p <= b - 1; ++p) {
        // The Jacobians of the negated flux F at the two states.
        const double* jl = store.JL + static_cast<std::ptrdiff_t>(p - a) * n * n;
        const double* jr = store.JR + static_cast<std::ptrdiff_t>(p - a) * n * n;
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) {
                AL(i, j) = -jl[(i - 1) + (j - 1) * n];
                AR(i, j) = -jr[(i - 1) + (j - 1) * n];
            }
        if (n == 1) {
            store.lamL[0] = AL(1, 1);
            store.lamR[0] = AR(1, 1);
            RL(1, 1) = RR(1, 1) = RLI(1, 1) = RRI(1, 1) = 1;
        } else {
            CHATRA(n, store.AL, work, store.lamL, store.RLI, store.RL);
            CHATRA(n, store.AR, work, store.lamR, store.RRI, store.RR);
        }
        for (int i = 1; i <= n; ++i) G(i, p) = 0;
        for (int k = 1; k <= n; ++k) {
            const double lL = store.lamL[k - 1], lR = store.lamR[k - 1];
            if (lL > 0 && lR > 0) {
                const double phi = field_flux(n, k, p, p, left_lo(a, p, r), left_hi(b, p, r), r, h, RLI, 1, 0, U, F);
                for (int i = 1; i <= n; ++i) G(i, p) += phi * RL(i, k);
            } else if (lL < 0 && lR < 0) {
                const double phi =
                    field_flux(n, k, p, p + 1, right_lo(a, p, r), right_hi(b, p, r), r, h, RRI, 1, 0, U, F);
                for (int i = 1; i <= n; ++i) G(i, p) += phi * RR(i, k);
            } else {
                // Where the field's speed changes sign: the local Lax-Friedrichs split.
                const double alpha = std::max(std::fabs(lL), std::fabs(lR));
                const double plus =
                    field_flux(n, k, p, p, left_lo(a, p, r), left_hi(b, p, r), r, h, RLI, 0.5, alpha, U, F);
                const double minus =
                    field_flux(n, k, p, p + 1, right_lo(a, p, r), right_hi(b, p, r), r, h, RRI, 0.5, -alpha, U, F);
                for (int i = 1; i <= n; ++i) G(i, p) += plus * RL(i, k) + minus * RR(i, k);
            }
        }
    }
    for (int i = 1; i <= n; ++i) {
        FLUXX(i, a) = (F(i, a + 1) - F(i, a)) / h;
        for (int j = a + 1; j <= b - 1; ++j) FLUXX(i, j) = (G(i, j) - G(i, j - 1)) / h;
        FLUXX(i, b) = (F(i, b) - F(i, b - 1)) / h;
    }
}

} // namespace tarvona::velmor
