// FRAME: walks the grid points, area ends, coupling points, fitting points or
// the one constraint a selector asks for and evaluates the model at each
// through SYSFUN, storing the results into the caller's grid arrays.
#include "velmor/model_interface.hpp"

#include "runtime/format.hpp"
#include "runtime/units.hpp"
#include "velmor/host_services.hpp"

#include <string>

namespace tarvona::velmor {

namespace {

// FRAME's own storage, kept between calls so that no call allocates.
struct FrameStore {
    double BW[MAXPDE];            // value-type boundary values (SYSFUN's BCV)
    double BD[MAXPDE];            // derivative-type boundary values (SYSFUN's BCD)
    double coupled[MAXCPL];       // coupled results
    double fitting[MAXMEA];       // fitting values
    double DFDU[MAXPDE * MAXPDE]; // flux Jacobians of one point
    double DFDUX[MAXPDE * MAXPDE];
    double DFDX[MAXPDE];
    // Handed wherever a selector has no array of the caller to pass; never
    // written (the selectors write only their own results). Large enough for
    // the biggest argument it stands for (DG, 200 x MAXPAR).
    double zero[MAXRES * MAXPAR];
    int KAREA = 0;                // the area of the last point that had one
};
FrameStore STORE;

void call_sysfun(double* P, double* U, double* U0, double* UX, double* UXX, double* UT, double* V, double* V0,
                 double* VT, double* BCV, double* BCD, double* FIT, double* G, double* DG, double XSP, double T,
                 int KAREA, bool LEFT, bool RIGHT, int IFLAG, double* FLUX, double* FLUXX, double* DFDU,
                 double* DFDUX, double* DFDX)
{
    const auto& S = PROBLEM_SIZES;
    int flag = IFLAG;
    SYSFUN(S.NPAR, MAXPAR, S.NPDE, MAXPDE, S.NCPL, MAXCPL, S.NMEA, MAXMEA, S.NRES, MAXRES, P, U, U0, UX, UXX, UT, V,
           V0, VT, BCV, BCD, FIT, G, DG, XSP, T, KAREA, LEFT, RIGHT, flag, FLUX, FLUXX, DFDU, DFDUX, DFDX);
}

// The area of grid point j, and whether j is its first or last point.
void area_of(int j, int& K, bool& LEFT, bool& RIGHT)
{
    const auto& A = AREA_TABLE;
    for (int k = 1; k <= PROBLEM_SIZES.NAREA; ++k) {
        if (A.IRANGE(1, k) <= j && j <= A.IRANGE(2, k)) K = k;
        if (j == A.IRANGE(2, k)) RIGHT = true;
        if (j == A.IRANGE(1, k)) LEFT = true;
    }
}

[[noreturn]] void invalid_range(int selector)
{
    write_record(HISTORY_UNIT, Record().x(1).a("*** ERROR: Subroutine").x(1).a("FRAME", 5).a(",").a(
                                   " invalid spatial grid!"));
    write_record(HISTORY_UNIT, "");
    error_stop("Stop VELMOR (error in FRAME, IFLAG=" + std::to_string(selector) + ")");
}

// The model fluxes (selector 1) at the grid points first..last; the flux
// functions see no coupled values.
void flux_points(double* P, double* U, double* UX, double* UXX, double T, int first, int last, double* FLUX)
{
    auto& st = STORE;
    SYSFUN_POINTS(SEL_FLUX, P, U, UX, UXX, st.zero, FLUX, nullptr, T, first, last, FLUX, st.KAREA);
}

// Column j of a grid array.
double* col(double* a, int j) { return a + static_cast<std::ptrdiff_t>(j - 1) * MAXPDE; }

// The arrays and the time of one FRAME call.
struct FrameCall {
    double *P, *U, *U0, *UX, *UXX, *UT, *V, *V0, *VT, *FIT, *G, *DG;
    double T;
    double *FLUX, *FLUXX, *DFLUX;
};

// The range forms of the flux schemes (101, 111 with an ENO scheme): the
// points first..last that FLUX(1,1), FLUX(1,2) or DFLUX(1), DFLUX(2) name,
// and the selector becomes 1 or 11. The range must lie on the grid, or the
// walk would leave it.
void range_form(const FrameCall& c, int& IFLAG, int& first, int& last)
{
    const double APFLUX = DISCRETIZATION_OPTIONS.APFLUX;
    if (!(APFLUX >= 11 && APFLUX <= 99 && (IFLAG == SEL_FLUX_RANGE || IFLAG == SEL_FLUX_JACOBIAN_RANGE))) return;
    const int selector = IFLAG;
    if (IFLAG == SEL_FLUX_RANGE) {
        first = static_cast<int>(c.FLUX[0]);
        last = static_cast<int>(c.FLUX[MAXPDE]);
        IFLAG = SEL_FLUX;
    } else {
        first = static_cast<int>(c.DFLUX[0]);
        last = static_cast<int>(c.DFLUX[1]);
        IFLAG = SEL_FLUX_JACOBIAN;
    }
    if (!(first < last) || first < 1 || last > PROBLEM_SIZES.NDIS) invalid_range(selector);
}

// Selector 0: loads the model, which from now on is the one the method of
// lines evaluates.
void load(const FrameCall& c, int& IFLAG)
{
    const auto& S = PROBLEM_SIZES;
    double* const Z = STORE.zero;
    PDE_MODEL = {FRAME, FRAME_FLUX_POINTS};
    int flag = LOAD_MODEL;
    SYSFUN(S.NPAR, MAXPAR, S.NPDE, MAXPDE, S.NCPL, MAXCPL, S.NMEA, MAXMEA, S.NRES, MAXRES, c.P, Z, Z, Z, Z, Z, Z, Z,
           Z, Z, Z, Z, Z, c.DG, SPATIAL_GRID.XGRID(1), c.T, 0, false, false, flag, Z, Z, Z, Z, Z);
    IFLAG = flag;
}

// Selector 1: the model fluxes at first..last; the flux schemes work on
// them negated.
void fluxes(const FrameCall& c, int first, int last)
{
    const auto& S = PROBLEM_SIZES;
    flux_points(c.P, c.U, c.UX, c.UXX, c.T, first, last, c.FLUX);
    if (DISCRETIZATION_OPTIONS.FLFLAG == 2)
        for (int j = 1; j <= S.NDIS; ++j)
            for (int i = 0; i < S.NPDE; ++i) col(c.FLUX, j)[i] = -col(c.FLUX, j)[i];
}

// Selectors 4 and 5: the right-hand sides or initial values of the coupled
// equations, each at its grid point (the ODEs first).
void coupled_functions(const FrameCall& c, int selector)
{
    auto& S = PROBLEM_SIZES;
    const auto& X = POINT_INDEX_TABLE;
    auto& st = STORE;
    double* const Z = st.zero;
    double* out = selector == SEL_COUPLED_RHS ? c.VT : c.V0;
    for (int l = 0; l < S.NCPL; ++l) st.coupled[l] = 0;
    auto evaluate = [&](int j, int e) {
        S.ICCPL = e;
        double* vt = selector == SEL_COUPLED_RHS ? st.coupled : c.VT;
        double* v0 = selector == SEL_COUPLED_INITIAL ? st.coupled : c.V0;
        call_sysfun(c.P, col(c.U, j), col(c.U0, j), col(c.UX, j), col(c.UXX, j), col(c.UT, j), c.V, v0, vt, st.BW,
                    st.BD, c.FIT, c.G, c.DG, SPATIAL_GRID.XGRID(j), c.T, st.KAREA, false, false, selector,
                    col(c.FLUX, j), col(c.FLUXX, j), Z, Z, Z);
        out[e - 1] = st.coupled[e - 1];
    };
    for (int l = 1; l <= S.NODEC; ++l) evaluate(X.IPODE(l), l);
    for (int l = 1; l <= S.NAEC; ++l) evaluate(X.IPAE(l), S.NODEC + l);
}

// Selectors 6 and 7: the value-type boundary values into U, or the
// derivative-type ones into UX, at the left, then the right end of every
// area in turn, U updated in place: an interface sees the neighbouring
// area's facing end, the outer ends see themselves.
void boundary_values(const FrameCall& c, int selector)
{
    const auto& S = PROBLEM_SIZES;
    const auto& A = AREA_TABLE;
    auto& st = STORE;
    double* const Z = st.zero;
    const int NPDE = S.NPDE;
    int& K = st.KAREA;
    for (K = 1; K <= S.NAREA; ++K) {
        for (int end = 1; end <= 2; ++end) {
            const bool left = end == 1;
            const int j = left ? A.IRANGE(1, K) : A.IRANGE(2, K);
            int s = j;
            if (left && K > 1) s = A.IRANGE(2, K - 1);
            if (!left && K < S.NAREA) s = A.IRANGE(1, K + 1);
            for (int i = 0; i < NPDE; ++i) st.BW[i] = col(c.U, j)[i];
            if (selector == SEL_BOUNDARY_DERIV)
                for (int i = 0; i < NPDE; ++i) st.BD[i] = col(c.UX, j)[i];
            double* ux = selector == SEL_BOUNDARY_DERIV ? col(c.UX, s) : col(c.UX, j);
            call_sysfun(c.P, col(c.U, s), col(c.U0, j), ux, col(c.UXX, j), col(c.UT, j), c.V, c.V0, c.VT, st.BW,
                        st.BD, c.FIT, c.G, c.DG, SPATIAL_GRID.XGRID(j), c.T, K, left, !left, selector,
                        col(c.FLUX, j), col(c.FLUXX, j), Z, Z, Z);
            if (selector == SEL_BOUNDARY_VALUE)
                for (int i = 0; i < NPDE; ++i) col(c.U, j)[i] = st.BW[i];
            else
                for (int i = 0; i < NPDE; ++i) col(c.UX, j)[i] = st.BD[i];
        }
    }
    K = S.NAREA;
}

// Selector 8: every fitting function at its grid point into FIT.
void fitting_functions(const FrameCall& c)
{
    auto& S = PROBLEM_SIZES;
    auto& st = STORE;
    double* const Z = st.zero;
    for (int m = 0; m < S.NMEA; ++m) st.fitting[m] = 0;
    for (int m = 1; m <= S.NMEA; ++m) {
        const int j = POINT_INDEX_TABLE.IPFIT(m);
        S.ICFIT = m;
        call_sysfun(c.P, col(c.U, j), col(c.U0, j), col(c.UX, j), col(c.UXX, j), col(c.UT, j), c.V, c.V0, c.VT, st.BW,
                    st.BD, st.fitting, c.G, c.DG, SPATIAL_GRID.XGRID(j), c.T, st.KAREA, false, false, SEL_FIT,
                    col(c.FLUX, j), col(c.FLUXX, j), Z, Z, Z);
        c.FIT[m - 1] = st.fitting[m - 1];
    }
}

// Selector 9: constraint ICRES at its grid point and spatial value into G.
void constraint(const FrameCall& c)
{
    const auto& S = PROBLEM_SIZES;
    const auto& X = POINT_INDEX_TABLE;
    auto& st = STORE;
    double* const Z = st.zero;
    if (S.NRES == 0) return;
    const int r = S.ICRES;
    const int j = X.IPRES(r);
    call_sysfun(c.P, col(c.U, j), col(c.U0, j), col(c.UX, j), col(c.UXX, j), col(c.UT, j), c.V, c.V0, c.VT, st.BW,
                st.BD, c.FIT, c.G, c.DG, X.XRES(r), c.T, st.KAREA, false, false, SEL_CONSTRAINT, col(c.FLUX, j),
                col(c.FLUXX, j), Z, Z, Z);
}

// Selector 11: the flux Jacobians at first..last into DFLUX.
void flux_jacobians(const FrameCall& c, int first, int last)
{
    const int NPDE = PROBLEM_SIZES.NPDE;
    auto& st = STORE;
    double* const Z = st.zero;
    bool LEFT = false, RIGHT = false;
    for (int j = first; j <= last; ++j) {
        area_of(j, st.KAREA, LEFT, RIGHT);
        call_sysfun(c.P, col(c.U, j), col(c.U0, j), col(c.UX, j), col(c.UXX, j), col(c.UT, j), c.V, c.V0, c.VT, st.BW,
                    st.BD, c.FIT, c.G, c.DG, SPATIAL_GRID.XGRID(j), c.T, st.KAREA, LEFT, RIGHT, SEL_FLUX_JACOBIAN,
                    col(c.FLUX, j), Z, st.DFDU, st.DFDUX, st.DFDX);
        const Mat<double> dfdu(st.DFDU, MAXPDE, NPDE), dfdux(st.DFDUX, MAXPDE, NPDE);
        for (int i2 = 1; i2 <= NPDE; ++i2) {
            for (int i1 = 1; i1 <= NPDE; ++i1) {
                c.DFLUX[IFL(i1, i2, j, 1) - 1] = dfdu(i1, i2);
                c.DFLUX[IFL(i1, i2, j, 2) - 1] = dfdux(i1, i2);
            }
            c.DFLUX[IFL(i2, j, 1, 3) - 1] = st.DFDX[i2 - 1];
        }
    }
}

} // namespace

void FRAME_FLUX_POINTS(double* P, double* U, double* UX, double* UXX, double T, int first, int last, double* FLUX)
{
    flux_points(P, U, UX, UXX, T, first, last, FLUX);
    if (DISCRETIZATION_OPTIONS.FLFLAG == 2)
        for (int j = first; j <= last; ++j)
            for (int i = 0; i < PROBLEM_SIZES.NPDE; ++i) FLUX[i + static_cast<std::ptrdiff_t>(j - 1) * MAXPDE] *= -1;
}

void FRAME(double* P, double* U, double* U0, double* UX, double* UXX, double* UT, double* V, double* V0,
           double* VT, double* FIT, double* G, double* DG, double T, double* FLUX, double* FLUXX, double* DFLUX,
           int& IFLAG)
{
    const FrameCall c{P, U, U0, UX, UXX, UT, V, V0, VT, FIT, G, DG, T, FLUX, FLUXX, DFLUX};
    int first = 1, last = PROBLEM_SIZES.NDIS;
    range_form(c, IFLAG, first, last);
    if (IFLAG < 0 || IFLAG > 11) return;
    if (IFLAG == LOAD_MODEL) {
        load(c, IFLAG);
        return;
    }
    auto& st = STORE;
    for (int i = 0; i < PROBLEM_SIZES.NPDE; ++i) st.BW[i] = st.BD[i] = 0;
    switch (IFLAG) {
    case SEL_FLUX: fluxes(c, first, last); break;
    case SEL_RHS:
    case SEL_INITIAL:
        SYSFUN_POINTS(IFLAG, P, U, UX, UXX, V, FLUX, FLUXX, T, 1, PROBLEM_SIZES.NDIS, IFLAG == SEL_RHS ? UT : U0,
                      st.KAREA);
        break;
    case SEL_COUPLED_RHS:
    case SEL_COUPLED_INITIAL: coupled_functions(c, IFLAG); break;
    case SEL_BOUNDARY_VALUE:
    case SEL_BOUNDARY_DERIV: boundary_values(c, IFLAG); break;
    case SEL_FIT: fitting_functions(c); break;
    case SEL_CONSTRAINT: constraint(c); break;
    case SEL_FLUX_JACOBIAN: flux_jacobians(c, first, last); break;
    default: break;
    }
}

} // namespace tarvona::velmor
