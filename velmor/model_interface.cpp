#include "velmor/model_interface.hpp"

#include "lumek/lumek.hpp"
#include "ristal/problem_records.hpp"
#include "runtime/format.hpp"
#include "runtime/guarded_evaluation.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"
#include "velmor/host_services.hpp"
#include "velmor/problem_file.hpp"

namespace tarvona::velmor {

namespace {

// Capacities of the model's variable vector at the program's limits.
constexpr int MAXVAR = MAXPAR + 5 * MAXPDE + MAXCPL + 2;
// Flux, right-hand side and initial value per component and area, two
// boundary functions per component and area end, the coupled, fitting and
// constraint functions.
constexpr int MAXFMOD = 3 * MAXPDE * MAXAREA + 4 * MAXPDE * MAXAREA + 2 * MAXCPL + MAXMEA + MAXRES;
// Variables, function values, and the gradient matrix (one column per variable).
constexpr int LXVAR = MAXVAR + MAXFMOD * (1 + MAXVAR);
constexpr int LWA_MODEL = 200000;
constexpr int LIWA_MODEL = 100000;

// The compiled model and the evaluation vectors that ADMMOD owns for the run.
struct CompiledModel {
    double WA[LWA_MODEL];
    int IWA[LIWA_MODEL];
    int LWAU = 0, LIWAU = 0;
    int NVAR = 0, NFMOD = 0;
    double XVAR[LXVAR];
    bool ACTIVE[MAXFMOD];
    int IVLIST[MAXVAR];
};
CompiledModel COMPILED_MODEL;

bool has_fluxes() { return DISCRETIZATION_OPTIONS.FLFLAG == 1 || DISCRETIZATION_OPTIONS.FLFLAG == 2; }

void load_model(int& IFLAG)
{
    auto& S = PROBLEM_SIZES;
    auto& cm = COMPILED_MODEL;
    S.IERR = 0;
    S.ILINE = 0;
    const std::string name = problem_file_name(".fun");
    // A missing model file is an input error of its own (opening it
    // "UNKNOWN" would create an empty one and report a syntax error).
    std::string why;
    if (!open_unit(STATUS_UNIT, name, "OLD", &why)) {
        write_record(console_unit, " *** ERROR 50:  Cannot read the model function file: " + why);
        input_error_exit();
    }
    // The model language calls the host's external function: naming it here
    // links VELMOR's with the model interface.
    static void (*volatile host_external_function)(int, const double*, int, double&, int*) = &EXTFUN;
    (void)host_external_function;
    int ierr = 0, iline = 0;
    SYMINP(STATUS_UNIT, 0, cm.WA, LWA_MODEL, cm.IWA, LIWA_MODEL, cm.LWAU, cm.LIWAU, ierr, iline, 1, cm.NVAR,
           cm.NFMOD, 0, 0);
    close_unit(STATUS_UNIT);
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

[[noreturn]] void evaluation_failed(int ierr)
{
    write_record(console_unit, "");
    write_record(console_unit, " *** ERROR: Something wrong when evaluating model function.");
    write_record(console_unit, Record().x(1).a("           Error code of LUMEK: ").i(ierr, 4));
    write_record(console_unit, "");
    error_stop("VELMOR");
}

} // namespace

int expected_model_variables()
{
    const auto& S = PROBLEM_SIZES;
    return S.NPAR + S.NCPL + (has_fluxes() ? 5 : 3) * S.NPDE + 2;
}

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

void ADMMOD(int, int, int, int, int, int, int, int, int, int, double* P, double* U, double* U0, double* UX,
            double* UXX, double* UT, double* V, double* V0, double* VT, double* BCV, double* BCD, double* FIT,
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
    const int NVAR = expected_model_variables();
    const int NFMOD = expected_model_functions();
    if (IFLAG == 0) {
        load_model(IFLAG);
        return;
    }
    const int flag = IFLAG;
    const double APFLUX = DISCRETIZATION_OPTIONS.APFLUX;
    if (flag == 1 && !has_fluxes()) return;
    if (flag == 9 && S.NRES == 0) return;
    if (flag == 11 && !(DISCRETIZATION_OPTIONS.FLFLAG == 1 || (APFLUX >= 11 && APFLUX < 100))) return;
    if (flag < 1 || flag > 11 || flag == 10) return;

    const int NPAR = S.NPAR, NPDE = S.NPDE, NCPL = S.NCPL;
    const int Acount = NPDE * S.NAREA;
    const int F0 = has_fluxes() ? Acount : 0;
    const int C0 = F0 + 2 * Acount;
    const int B0 = C0 + 2 * NCPL;

    // Packing, in the order the model declares its variables.
    double* X = cm.XVAR; // X[v - 1] is variable v
    int n = 0;
    for (int i = 0; i < NPAR; ++i) X[n++] = P[i];
    for (int i = 0; i < NPDE; ++i) X[n++] = U[i];
    for (int i = 0; i < NPDE; ++i) X[n++] = UX[i];
    for (int i = 0; i < NPDE; ++i) X[n++] = UXX[i];
    for (int i = 0; i < NCPL; ++i) X[n++] = V[i];
    if (has_fluxes()) {
        for (int i = 0; i < NPDE; ++i) X[n++] = FLUX[i];
        for (int i = 0; i < NPDE; ++i) X[n++] = FLUXX[i];
    }
    if (n != NVAR - 2) write_record(console_unit, ListRecord().text("*** ERROR: LAST-computation!"));
    X[NVAR - 2] = XSP;
    X[NVAR - 1] = T;
    double* const F = X + NVAR; // F[f - 1] is function f

    // The functions of the selector's row.
    int first = 0, last = -1;
    const int K = KAREA;
    switch (flag) {
    case 1:
    case 11: first = (K - 1) * NPDE + 1; break;
    case 2: first = F0 + (K - 1) * NPDE + 1; break;
    case 3: first = F0 + Acount + (K - 1) * NPDE + 1; break;
    case 4: first = last = C0 + S.ICCPL; break;
    case 5: first = last = C0 + NCPL + S.ICCPL; break;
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
        first += B0 + offset;
        last += B0 + offset;
        break;
    }
    case 8: first = last = B0 + S.NBC + S.ICFIT; break;
    case 9: first = last = B0 + S.NBC + S.NMEA + S.ICRES; break;
    default: break;
    }
    if (flag == 1 || flag == 2 || flag == 3 || flag == 11) last = first + NPDE - 1;
    for (int f = first; f <= last; ++f) cm.ACTIVE[f - 1] = true;

    if (flag == 11) {
        int* IV = cm.IVLIST;
        for (int i = 0; i < NPDE; ++i) IV[i] = NPAR + 1 + i;
        for (int i = 0; i < NPDE; ++i) IV[NPDE + i] = NPAR + NPDE + 1 + i;
        IV[2 * NPDE] = NVAR - 1;
        for (int v = 2 * NPDE + 1; v < NVAR; ++v) IV[v] = 0;
        SYMGRA(X, NVAR, F, NFMOD, F + NFMOD, NFMOD, cm.ACTIVE, cm.WA, cm.LWAU, cm.IWA, cm.LIWAU, IV, 2 * NPDE + 1,
               S.IERR);
        for (int v = 0; v < NVAR; ++v) IV[v] = v + 1;
    } else {
        SYMFUN(X, NVAR, F, NFMOD, cm.ACTIVE, cm.WA, cm.LWAU, cm.IWA, cm.LIWAU, cm.IVLIST, NVAR, S.IERR);
    }
    for (int f = first; f <= last; ++f) cm.ACTIVE[f - 1] = false;
    // At a point that a solver only tries, an overflow or invalid operation
    // abandons the evaluation (the traps are masked there); a model-language
    // error stops the run.
    check_fp_exceptions();
    if (S.IERR > 0) evaluation_failed(S.IERR);

    switch (flag) {
    case 1:
        for (int i = 1; i <= NPDE; ++i) FLUX[i - 1] = F[first + i - 2];
        break;
    case 2:
        for (int i = 1; i <= NPDE; ++i) UT[i - 1] = F[first + i - 2];
        break;
    case 3:
        for (int i = 1; i <= NPDE; ++i) U0[i - 1] = F[first + i - 2];
        break;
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
                dfdu(i, j) = DFM(f, NPAR + j);
                dfdux(i, j) = DFM(f, NPAR + NPDE + j);
            }
            DFDX[i - 1] = DFM(f, NVAR - 1);
        }
        break;
    }
    default: break;
    }
}

} // namespace tarvona::velmor
