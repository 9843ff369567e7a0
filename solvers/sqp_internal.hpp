// Inside the SQP solver: the problem as KRONAP received it, the constants it
// derives, the named pieces of the caller's work arrays, and the routines of
// the iteration (merit function, line search, quasi-Newton update). Nothing
// here owns memory: every view points into the caller's arrays and is laid
// anew on each call.
#pragma once

#include "solvers/qp.hpp"

#include "runtime/view.hpp"

namespace tarvona::sqp {

// Arguments of KRONAP, as views.
struct Problem {
    int np = 1, m = 0, me = 0, mdim = 1, n = 1, ndim = 2, mnn2 = 0;
    Mat<double> x;     // NDIM × NP
    Vec<double> f;     // NP
    Mat<double> g;     // MDIM × NP
    Vec<double> gradf; // NDIM
    Mat<double> jacg;  // MDIM × NDIM
    Vec<double> u;     // MNN2
    Vec<const double> xl, xu;
    Mat<double> hess;  // NDIM × NDIM
    Vec<double> d;     // NDIM (diagonal of the factored form)
    double acc = 0, accqp = 0, stpmin = 0;
    int maxfun = 0, maxit = 0, maxnm = 0;
    double rhob = 0;
    int iprint = 0, mode = 0, iout = 6;
    int lwa = 0, lkwa = 0;
    bool lfull = true;
    QPSLVE qpslve = nullptr;
};

// Constants derived from the controls on every call.
struct Constants {
    double eps = 0;         // machine precision
    double accqp = 0;       // ACCQP*, the QP tolerance
    double stpmin = 0;      // STPMIN*
    double stpfac = 0.1;    // step factor of the line search
    int maxfun = 0;         // MAXFUN*
    double tol6 = 0;        // the highest positive power ≤ 6 of ACCQP
    double big = 0;         // 1/TOL6
    double sqacc = 0;       // √ACC
    double crho = 0;        // cap of the penalty weight of DELTA
};

inline constexpr double r_start = 1e-3;   // initial penalty parameters
inline constexpr double r_growth = 1e4;   // growth factor of R and of RHO
inline constexpr double r_cap = 1e20;     // bound of R
inline constexpr double delta_fail = 0.9; // DELTA at or above this: the extended subproblem failed
inline constexpr double damping = 0.2;    // of the quasi-Newton update
inline constexpr double armijo = 1e-4;    // sufficient decrease of the line search
inline constexpr int print_limit = 1000;  // longest vector printed

// The caller's WA, KWA and ACTIVE, by name. Positions are those of the
// documented layout; scalars are reached through references.
struct Work {
    int m = 0, n = 0, np = 1, lwamin = 0;
    Vec<double> wa;
    Vec<int> kwa;
    Vec<bool> active;

    // Best feasible point.
    Vec<double> best_x, best_g, best_u, best_dl, best_du;
    double& best_f() const { return wa(n + 1); }
    double& reserved() const { return wa(2 * m + 5 * n + 4); }
    // Scalars of the iteration.
    double& phi() const { return wa(2 * m + 5 * n + 5); }
    double& gd() const { return wa(2 * m + 5 * n + 6); }
    double& dbd() const { return wa(2 * m + 5 * n + 7); }
    double& alpha0() const { return wa(2 * m + 5 * n + 8); }
    double& alpha() const { return wa(2 * m + 5 * n + 9); }
    double& dphi() const { return wa(2 * m + 5 * n + 10); }
    double& sty() const { return wa(2 * m + 5 * n + 11); }
    Vec<double> v;        // multiplier estimates V (M+2N)
    Vec<double> dir;      // d (N) and DELTA (N+1)
    double& delta() const { return dir(n + 1); }
    Vec<double> lam;      // gradient of the Lagrangian (N)
    Vec<double> lin;      // linear term of the subproblem (N+1)
    Vec<double> bd;       // B·d, later the first update vector (N)
    Vec<double> y;        // gradient difference, later the second update vector (N)
    Vec<double> xk;       // iterate at the start of the line search (N)
    Vec<double> lamk;     // Lagrangian gradient there (N)
    Vec<double> dl, du;   // bounds of the subproblem (N+1 each)
    Vec<double> vk;       // V at the start of the line search (M+2N)
    Vec<double> mg;       // merit gradient (M+3N)
    Vec<double> r;        // penalty parameters (M+2N)
    Vec<double> hist;     // merit history (50)
    double& nm_ref() const { return wa(6 * m + 23 * n + 66); }
    double& fbest5() const { return wa(6 * m + 23 * n + 67); }
    Mat<double> cache_x;  // N × NP
    Vec<double> cache_f;  // NP
    Mat<double> cache_g;  // M × NP
    // The subproblem share from LWAMIN: line-search reference and factor.
    double& phi0() const { return wa(lwamin + 5); }
    double& fac() const { return wa(lwamin + 6); }
    int qp_first = 0; // first element of the QP routine's real work array
    int qp_length = 0;

    int& nfunc() const { return kwa(1); }
    int& ngrad() const { return kwa(2); }
    int& iter() const { return kwa(3); }
    int& nql() const { return kwa(4); }
    int& lsstep() const { return kwa(5); }
    int& lsstate() const { return kwa(6); }
    int& nweak() const { return kwa(7); }
    int& hist_pos() const { return kwa(8); }
    int& nm_on() const { return kwa(9); }
    int& ibest() const { return kwa(10); }
    int& lateok() const { return kwa(12); }
    int& nrho() const { return kwa(13); }
    int& minus10() const { return kwa(19); }
    int& resetflag() const { return kwa(21); }

    bool& accepted() const { return active(2 * m + 2); }
    bool& aldir() const { return active(2 * m + 3); }
};

// Lays the views of Work over the caller's arrays (lengths already tested).
Work make_work(const Problem& p, double* wa, int* kwa, bool* active, int lact);

// The SQP iteration: continues the run from the state in the work arrays
// and leaves with a request (−1, −2) or a final code.
void KRONQ2(Problem& p, const Constants& c, Work& w, int& IFAIL);

// Merit function (mode 1: active flags for a gradient request; 2: penalty
// update with the inputs dbd, delta, cap, iter; 3: value into PHI; 4: gradient).
void SUB002(int mode, const Problem& p, const Constants& c, const Work& w, double dbd = 0, double delta = 0,
            double cap = r_cap, int iter = 0);
double RESVIO(int M, int ME, const double* g);

// One step of the line search (np_minus_1 > 0: parallel trial points).
void SUB003(int np_minus_1, double& ALPHA, double ALPMAX, double PHI, double& DPHI, double MU, double STPFAC,
            int& LSSTEP, int MAXFUN, int& LSSTATE, double& PHI0, double& FAC);

// L·diag(D)·Lᵀ + z zᵀ − w wᵀ, in place in the strict lower triangle of HESS
// and D; z and w are overwritten; eps bounds the downdate.
void SUB001(int N, int NDIM, double* HESS, double* D, double* z, double* w, double eps);

// B·d into w.bd and dᵀBd into w.dbd() (full or factored form).
void b_times_d(const Problem& p, const Work& w);

// The damped BFGS update after an accepted step.
enum class UpdateResult { updated, no_curvature, underflow };
UpdateResult bfgs_update(Problem& p, const Constants& c, const Work& w);

// Value blocks and messages on the output unit.
void write_value_block(int iout, const char* heading, Vec<const double> values);

} // namespace tarvona::sqp
