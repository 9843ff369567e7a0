#include "velmor/model_interface.hpp"

#include "fitting/model_file.hpp"
#include "fitting/problem_records.hpp"
#include "lumek/lumek.hpp"
#include "runtime/format.hpp"
#include "runtime/guarded_evaluation.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"
#include "velmor/host_services.hpp"
#include "velmor/problem_file.hpp"

#include <algorithm>
#include <string>

namespace tarvona::velmor {

namespace {

// Capacities of the model's variable vector at the program's limits.
constexpr int MAXVAR = MAXPAR + 5 * MAXPDE + MAXCPL + 2;
// Flux, right-hand side and initial value per component and area, two
// boundary functions per component and area end, the coupled, fitting and
// constraint functions.
constexpr int MAXFMOD = 3 * MAXPDE * MAXAREA + 4 * MAXPDE * MAXAREA + 2 * MAXCPL + MAXMEA + MAXRES;
// Variables, function values, and the gradient matrix (one column per variable).
constexpr int LXVAR = CompiledModelArrays<MAXVAR, MAXFMOD>::LXVAR;

// The compiled model and the evaluation vectors that ADMMOD owns for the run.
CompiledModelArrays<MAXVAR, MAXFMOD> COMPILED_MODEL;

bool has_fluxes() { return DISCRETIZATION_OPTIONS.FLFLAG == 1 || DISCRETIZATION_OPTIONS.FLFLAG == 2; }

// The model's variables in the order the model declares them: the NPAR
// parameters P, the NPDE values U, first derivatives UX and second
// derivatives UXX, the NCPL coupled values V, with fluxes the NPDE fluxes
// FLUX and their derivatives FLUXX, then the spatial coordinate X and the
// time T. Each field is the 0-based place of its group's first variable.
struct VariableLayout {
    int P, U, UX, UXX, V, FLUX, FLUXX, X, T;
    int NVAR;
};

VariableLayout variable_layout()
{
    const auto& S = PROBLEM_SIZES;
    const int fluxes = has_fluxes() ? S.NPDE : 0;
    VariableLayout v;
    v.P = 0;
    v.U = v.P + S.NPAR;
    v.UX = v.U + S.NPDE;
    v.UXX = v.UX + S.NPDE;
    v.V = v.UXX + S.NPDE;
    v.FLUX = v.V + S.NCPL;
    v.FLUXX = v.FLUX + fluxes;
    v.X = v.FLUXX + fluxes;
    v.T = v.X + 1;
    v.NVAR = v.T + 1;
    return v;
}

void load_model(int& IFLAG)
{
    auto& S = PROBLEM_SIZES;
    auto& cm = COMPILED_MODEL;
    S.IERR = 0;
    S.ILINE = 0;
    open_model_file(STATUS_UNIT, problem_file_name(".fun"), VELMOR_WORDS);
    // The model language calls the host's external function: naming it here
    // links VELMOR's with the model interface.
    static void (*volatile host_external_function)(int, const double*, int, double&, int*) = &EXTFUN;
    (void)host_external_function;
    int ierr = 0, iline = 0;
    SYMINP(STATUS_UNIT, 0, cm.WA, LWA_MODEL, cm.IWA, LIWA_MODEL, cm.LWAU, cm.LIWAU, ierr, iline, 1, cm.NVAR,
           cm.NFMOD, 0, 0);
    close_unit(STATUS_UNIT);
    // Written only through the model language from here on: no evaluation
    // compares the arrays with the verified copy of the model.
    seal_model_store(cm.IWA, true);
    if (ierr > 0) {
        S.IERR = ierr;
        S.ILINE = iline;
        IFLAG = -(1000 * ierr + iline);
        return;
    }
    const int nvar = expected_model_variables();
    for (int i = 1; i <= nvar && i <= MAXVAR; ++i) cm.IVLIST[i - 1] = i;
    for (auto& a : cm.ACTIVE) a = false;
    IFLAG = 0;
    if (cm.NVAR != nvar) IFLAG = -9980;
    else if (cm.NFMOD != expected_model_functions()) IFLAG = -9990;
}

} // namespace

int expected_model_variables() { return variable_layout().NVAR; }

int expected_model_functions()
{
    const auto& S = PROBLEM_SIZES;
    const int A = S.NPDE * S.NCPB / 2;
    return S.NBC + S.NMEA + S.NRES + 2 * S.NCPL + S.NPDE * S.NCPB + (has_fluxes() ? A : 0);
}

void SETBNDS()
{
    auto& S = PROBLEM_SIZES;
    auto& A = AREA_TABLE;
    S.NAREA = S.NCPB / 2;
    S.NDIS = 0;
    A.IBCV.fill(0);
    A.IBCD.fill(0);
    A.IBCV(1) = 1;
    A.IBCD(1) = 1;
    S.NBC1 = 0;
    S.NBC2 = 0;
    // The first area starts at the first grid point.
    if (S.NAREA >= 1) A.IRANGE(1, 1) = 1;
    for (int K = 1; K <= S.NAREA; ++K) {
        A.IRANGE(2, K) = A.IRANGE(1, K) + A.NPAREA(K) - 1;
        if (K < S.NAREA) A.IRANGE(1, K + 1) = A.IRANGE(2, K) + 1;
        S.NDIS += A.NPAREA(K);
        for (int i = 1; i <= S.NPDE; ++i) {
            const int L = A.BTL(i, K), R = A.BTR(i, K);
            A.ENDTYPE(i, 1, K) = (L == 2 || L == 3) ? 2 : 1;
            A.ENDTYPE(i, 2, K) = (R == 2 || R == 3) ? 2 : 1;
            if (L == 2 || L == 3) {
                A.IBCD(2 * K) += 1;
                S.NBC2 += 1;
            }
            if (R == 2 || R == 3) {
                if (K < S.NAREA) A.IBCD(2 * K + 1) += 1;
                S.NBC2 += 1;
            }
            if (L == 1 || L == 3) {
                A.IBCV(2 * K) += 1;
                S.NBC1 += 1;
            }
            if (R == 1 || R == 3) {
                if (K < S.NAREA) A.IBCV(2 * K + 1) += 1;
                S.NBC1 += 1;
            }
        }
        A.IBCV(2 * K) += A.IBCV(2 * K - 1);
        A.IBCD(2 * K) += A.IBCD(2 * K - 1);
        if (K < S.NAREA) {
            A.IBCV(2 * K + 1) += A.IBCV(2 * K);
            A.IBCD(2 * K + 1) += A.IBCD(2 * K);
        }
    }
    S.NBC = S.NBC1 + S.NBC2;
}

void SYSFUN(int NPAR, int MAXPAR_, int NPDE, int MAXPDE_, int NCPL, int MAXCPL_, int NMEA, int MAXMEA_, int NRES,
            int MAXRES_, double* P, double* U, double* U0, double* UX, double* UXX, double* UT, double* V,
            double* V0, double* VT, double* BCV, double* BCD, double* FIT, double* G, double* DG, double XSP,
            double T, int KAREA, bool LEFT, bool RIGHT, int& IFLAG, double* FLUX, double* FLUXX, double* DFDU,
            double* DFDUX, double* DFDX)
{
    ADMMOD(NPAR, MAXPAR_, NPDE, MAXPDE_, NCPL, MAXCPL_, NMEA, MAXMEA_, NRES, MAXRES_, P, U, U0, UX, UXX, UT, V, V0,
           VT, BCV, BCD, FIT, G, DG, XSP, T, KAREA, LEFT, RIGHT, IFLAG, FLUX, FLUXX, DFDU, DFDUX, DFDX);
}

namespace {

// Where the blocks of the selector table begin in the model's function list.
struct FunctionBlocks {
    VariableLayout var;
    int NVAR, NFMOD;
    int F0; // right-hand sides (after the fluxes)
    int C0; // coupled functions
    int B0; // boundary functions, then fitting functions and constraints
};

FunctionBlocks function_blocks()
{
    const auto& S = PROBLEM_SIZES;
    const int Acount = S.NPDE * S.NAREA;
    FunctionBlocks b;
    b.var = variable_layout();
    b.NVAR = b.var.NVAR;
    b.NFMOD = expected_model_functions();
    b.F0 = has_fluxes() ? Acount : 0;
    b.C0 = b.F0 + 2 * Acount;
    b.B0 = b.C0 + 2 * S.NCPL;
    return b;
}

// Whether the selector evaluates anything in this problem.
bool selector_evaluates(int flag)
{
    const double APFLUX = DISCRETIZATION_OPTIONS.APFLUX;
    if (flag == 1 && !has_fluxes()) return false;
    if (flag == 9 && PROBLEM_SIZES.NRES == 0) return false;
    if (flag == 11 && !(DISCRETIZATION_OPTIONS.FLFLAG == 1 || (APFLUX >= 11 && APFLUX < 100))) return false;
    return !(flag < 1 || flag > 11 || flag == 10);
}

// The functions first..last of the selector's row for area K (and, for the
// boundary selectors, its left or right end).
void selector_functions(const FunctionBlocks& b, int flag, int K, bool LEFT, int& first, int& last)
{
    const auto& S = PROBLEM_SIZES;
    const auto& A = AREA_TABLE;
    const int NPDE = S.NPDE, Acount = NPDE * S.NAREA;
    first = 0;
    last = -1;
    switch (flag) {
    case 1:
    case 11: first = (K - 1) * NPDE + 1; break;
    case 2: first = b.F0 + (K - 1) * NPDE + 1; break;
    case 3: first = b.F0 + Acount + (K - 1) * NPDE + 1; break;
    case 4: first = last = b.C0 + S.ICCPL; break;
    case 5: first = last = b.C0 + S.NCPL + S.ICCPL; break;
    case 6:
    case 7: {
        const auto& IB = flag == 6 ? A.IBCV : A.IBCD;
        const int offset = flag == 6 ? 0 : S.NBC1;
        const int total = flag == 6 ? S.NBC1 : S.NBC2;
        // The right end of the last area has no entry of its own: its
        // functions end with the last of their kind.
        const int p = LEFT ? 2 * K - 1 : 2 * K;
        first = IB(p);
        last = (!LEFT && K == S.NAREA) ? total : IB(p + 1) - 1;
        first += b.B0 + offset;
        last += b.B0 + offset;
        break;
    }
    case 8: first = last = b.B0 + S.NBC + S.ICFIT; break;
    case 9: first = last = b.B0 + S.NBC + S.NMEA + S.ICRES; break;
    default: break;
    }
    if (flag == 1 || flag == 2 || flag == 3 || flag == 11) last = first + NPDE - 1;
}

// The ACTIVE flags of first..last, set while it lives: also an evaluation
// abandoned inside it leaves no function flagged.
class ActiveFunctions {
public:
    ActiveFunctions(int first, int last) : first_(first), last_(last)
    {
        for (int f = first_; f <= last_; ++f) COMPILED_MODEL.ACTIVE[f - 1] = true;
    }
    ~ActiveFunctions()
    {
        for (int f = first_; f <= last_; ++f) COMPILED_MODEL.ACTIVE[f - 1] = false;
    }
    ActiveFunctions(const ActiveFunctions&) = delete;
    ActiveFunctions& operator=(const ActiveFunctions&) = delete;

private:
    int first_, last_;
};

// Packs P, U, UX, UXX, V, FLUX, FLUXX, XSP and T into the model's variable
// vector by its layout (FLUXX null: zeros).
void pack_variables(const VariableLayout& v, const double* P, const double* U, const double* UX, const double* UXX,
                    const double* V, const double* FLUX, const double* FLUXX, double XSP, double T)
{
    const auto& S = PROBLEM_SIZES;
    double* X = COMPILED_MODEL.XVAR; // X[v - 1] is variable v
    for (int i = 0; i < S.NPAR; ++i) X[v.P + i] = P[i];
    for (int i = 0; i < S.NPDE; ++i) X[v.U + i] = U[i];
    for (int i = 0; i < S.NPDE; ++i) X[v.UX + i] = UX[i];
    for (int i = 0; i < S.NPDE; ++i) X[v.UXX + i] = UXX[i];
    for (int i = 0; i < S.NCPL; ++i) X[v.V + i] = V[i];
    if (has_fluxes()) {
        for (int i = 0; i < S.NPDE; ++i) X[v.FLUX + i] = FLUX[i];
        for (int i = 0; i < S.NPDE; ++i) X[v.FLUXX + i] = FLUXX ? FLUXX[i] : 0.0;
    }
    X[v.X] = XSP;
    X[v.T] = T;
}

// The values of the active functions at the packed point.
void evaluate_values(const FunctionBlocks& b)
{
    auto& cm = COMPILED_MODEL;
    double* X = cm.XVAR;
    SYMFUN(X, b.NVAR, X + b.NVAR, b.NFMOD, cm.ACTIVE, cm.WA, cm.LWAU, cm.IWA, cm.LIWAU, cm.IVLIST, b.NVAR,
           PROBLEM_SIZES.IERR);
}

// At a point that a solver only tries, an overflow or invalid operation, or
// an error of the model language that the point's values caused, abandons
// the evaluation (the traps are masked there, the solver shortens its step);
// any other model-language error stops the run.
void check_evaluation()
{
    check_fp_exceptions();
    const int ierr = PROBLEM_SIZES.IERR;
    if (ierr <= 0) return;
    if (evaluation_error_of_the_point(ierr) && in_guarded_evaluation())
        abandon_evaluation("error " + std::to_string(ierr) + " of the model language");
    model_evaluation_failed(ierr, "VELMOR");
}

} // namespace

void ADMMOD(int, int, int, int, int, int, int, int, int, int, double* P, double* U, double*, double* UX,
            double* UXX, double*, double* V, double* V0, double* VT, double* BCV, double* BCD, double* FIT,
            double* G, double*, double XSP, double T, int KAREA, bool LEFT, bool, int& IFLAG, double* FLUX,
            double* FLUXX, double* DFDU, double* DFDUX, double* DFDX)
{
    auto& S = PROBLEM_SIZES;
    auto& A = AREA_TABLE;
    auto& cm = COMPILED_MODEL;
    S.IERR = 0;
    // Until the first right-hand side the boundary bookkeeping follows the
    // area table (the model load needs its counts).
    if (S.NRHS == 0) SETBNDS();
    if (IFLAG == 0) {
        load_model(IFLAG);
        return;
    }
    const int flag = IFLAG;
    // The fluxes, right-hand sides and initial values (selectors 1 to 3) are
    // evaluated over the grid, by SYSFUN_POINTS.
    if (flag <= SEL_INITIAL || !selector_evaluates(flag)) return;

    const FunctionBlocks b = function_blocks();
    const VariableLayout& var = b.var;
    const int NPDE = S.NPDE, NVAR = b.NVAR, NFMOD = b.NFMOD;
    pack_variables(var, P, U, UX, UXX, V, FLUX, FLUXX, XSP, T);
    double* const X = cm.XVAR;
    double* const F = X + NVAR; // F[f - 1] is function f

    const int K = KAREA;
    int first = 0, last = -1;
    selector_functions(b, flag, K, LEFT, first, last);
    {
        const ActiveFunctions active(first, last);
        if (flag == 11) {
            // The flux Jacobian's variables, in a list of their own: the list
            // of all variables stays as it is for the other selectors.
            int IV[2 * MAXPDE + 1];
            for (int i = 0; i < NPDE; ++i) IV[i] = var.U + 1 + i;
            for (int i = 0; i < NPDE; ++i) IV[NPDE + i] = var.UX + 1 + i;
            IV[2 * NPDE] = var.X + 1;
            SYMGRA(X, NVAR, F, NFMOD, F + NFMOD, NFMOD, cm.ACTIVE, cm.WA, cm.LWAU, cm.IWA, cm.LIWAU, IV,
                   2 * NPDE + 1, S.IERR);
        } else {
            evaluate_values(b);
        }
    }
    check_evaluation();

    switch (flag) {
    case 4: VT[S.ICCPL - 1] = F[first - 1]; break;
    case 5: V0[S.ICCPL - 1] = F[first - 1]; break;
    case 6:
    case 7: {
        int f = first;
        for (int i = 1; i <= NPDE; ++i) {
            const int type = LEFT ? A.BTL(i, K) : A.BTR(i, K);
            const bool has = flag == 6 ? (type == 1 || type == 3) : (type == 2 || type == 3);
            if (!has) continue;
            (flag == 6 ? BCV : BCD)[i - 1] = F[f - 1];
            ++f;
        }
        break;
    }
    case 8: FIT[S.ICFIT - 1] = F[first - 1]; break;
    case 9: G[S.ICRES - 1] = F[first - 1]; break;
    case 11: {
        const Mat<double> DFM(F + NFMOD, NFMOD, NVAR);
        const Mat<double> dfdu(DFDU, MAXPDE, NPDE), dfdux(DFDUX, MAXPDE, NPDE);
        for (int i = 1; i <= NPDE; ++i) {
            const int f = (K - 1) * NPDE + i;
            for (int j = 1; j <= NPDE; ++j) {
                dfdu(i, j) = DFM(f, var.U + j);
                dfdux(i, j) = DFM(f, var.UX + j);
            }
            DFDX[i - 1] = DFM(f, var.X + 1);
        }
        break;
    }
    default: break;
    }
}

void SYSFUN_POINTS(int IFLAG, double* P, double* U, double* UX, double* UXX, double* V, double* FLUX,
                   double* FLUXX, double T, int first, int last, double* OUT, int& KAREA)
{
    auto& S = PROBLEM_SIZES;
    const auto& A = AREA_TABLE;
    const auto& XGRID = SPATIAL_GRID.XGRID;
    S.IERR = 0;
    if (S.NRHS == 0) SETBNDS();
    // The area of the last point is the caller's, as a walk point by point leaves it.
    for (int K = 1; K <= S.NAREA; ++K)
        if (A.IRANGE(1, K) <= last && last <= A.IRANGE(2, K)) KAREA = K;
    if (!selector_evaluates(IFLAG)) return;

    const FunctionBlocks b = function_blocks();
    const int NPDE = S.NPDE;
    auto col = [](double* a, int j) { return a + static_cast<std::ptrdiff_t>(j - 1) * MAXPDE; };
    auto& cm = COMPILED_MODEL;
    double* const X = cm.XVAR;
    const double* const F = X + b.NVAR;
    // The variables that do not change from point to point, once; then per
    // point its values, derivatives, fluxes and coordinate (the variable at
    // ivary[i] comes from column j of source i, a grid array or XGRID).
    const VariableLayout& var = b.var;
    pack_variables(var, P, col(U, first), col(UX, first), col(UXX, first), V, col(FLUX, first),
                   FLUXX ? col(FLUXX, first) : nullptr, XGRID(first), T);
    int ivary[5 * MAXPDE + 1], step[5 * MAXPDE + 1], nvary = 0;
    const double* array[5 * MAXPDE + 1]; // the source of each at point 1: its component of a grid array
    auto vary = [&](int v, const double* a, int stride) {
        ivary[nvary] = v + 1;
        array[nvary] = a;
        step[nvary++] = stride;
    };
    for (int i = 0; i < NPDE; ++i) {
        vary(var.U + i, U + i, MAXPDE);
        vary(var.UX + i, UX + i, MAXPDE);
        vary(var.UXX + i, UXX + i, MAXPDE);
    }
    // Fluxes without FLUXX keep the zeros pack_variables gave them.
    if (has_fluxes())
        for (int i = 0; i < NPDE; ++i) {
            vary(var.FLUX + i, FLUX + i, MAXPDE);
            if (FLUXX) vary(var.FLUXX + i, FLUXX + i, MAXPDE);
        }
    vary(var.X, &XGRID(1), 1);
    const bool guarded = in_guarded_evaluation();
    const double* source[5 * MAXPDE + 1];
    for (int K = 1; K <= S.NAREA; ++K) {
        const int a = std::max(first, A.IRANGE(1, K)), z = std::min(last, A.IRANGE(2, K));
        if (a > z) continue;
        int f1 = 0, f2 = -1;
        selector_functions(b, IFLAG, K, false, f1, f2);
        const ActiveFunctions active(f1, f2);
        // A run stops at a point that fails or raises a floating-point flag
        // in a guarded evaluation; the check then does what it does after
        // every point (give the evaluation up, or stop).
        for (int j = a; j <= z;) {
            for (int v = 0; v < nvary; ++v)
                source[v] = array[v] + static_cast<std::ptrdiff_t>(j - 1) * step[v];
            int done = 0;
            SYMFUN_GRID(z - j + 1, nvary, ivary, source, step, f1, NPDE, col(OUT, j), MAXPDE, guarded, done, X,
                        b.NVAR, X + b.NVAR, b.NFMOD, cm.ACTIVE, cm.WA, cm.LWAU, cm.IWA, cm.LIWAU, cm.IVLIST, b.NVAR,
                        S.IERR);
            j += done;
            if (j > z) break;
            check_evaluation();
            double* out = col(OUT, j);
            for (int i = 1; i <= NPDE; ++i) out[i - 1] = F[f1 + i - 2];
            ++j;
        }
    }
}

} // namespace tarvona::velmor
