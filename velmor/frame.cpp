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
    auto& S = PROBLEM_SIZES;
    const auto& A = AREA_TABLE;
    const auto& X = POINT_INDEX_TABLE;
    const auto& XGRID = SPATIAL_GRID.XGRID;
    auto& st = STORE;
    double* const Z = st.zero;
    const int NPDE = S.NPDE;
    // Column j of a grid array.
    auto col = [](double* a, int j) { return a + static_cast<std::ptrdiff_t>(j - 1) * MAXPDE; };

    int first = 1, last = S.NDIS;
    const double APFLUX = DISCRETIZATION_OPTIONS.APFLUX;
    if (APFLUX >= 11 && APFLUX <= 99 && (IFLAG == 101 || IFLAG == 111)) {
        const int selector = IFLAG;
        if (IFLAG == 101) {
            first = static_cast<int>(FLUX[0]);
            last = static_cast<int>(FLUX[MAXPDE]);
            IFLAG = 1;
        } else {
            first = static_cast<int>(DFLUX[0]);
            last = static_cast<int>(DFLUX[1]);
            IFLAG = 11;
        }
        // The range must lie on the grid as well, or the walk would leave it.
        if (!(first < last) || first < 1 || last > S.NDIS) invalid_range(selector);
    }
    if (IFLAG < 0 || IFLAG > 11) return;

    if (IFLAG == 0) {
        // The model loaded here is the one the method of lines evaluates.
        PDE_MODEL = {FRAME, FRAME_FLUX_POINTS};
        int flag = 0;
        SYSFUN(S.NPAR, MAXPAR, S.NPDE, MAXPDE, S.NCPL, MAXCPL, S.NMEA, MAXMEA, S.NRES, MAXRES, P, Z, Z, Z, Z, Z, Z,
               Z, Z, Z, Z, Z, Z, DG, XGRID(1), T, 0, false, false, flag, Z, Z, Z, Z, Z);
        IFLAG = flag;
        return;
    }

    for (int i = 0; i < NPDE; ++i) st.BW[i] = st.BD[i] = 0;
    bool LEFT = false, RIGHT = false;
    int& K = st.KAREA;

    switch (IFLAG) {
    case 1:
        flux_points(P, U, UX, UXX, T, first, last, FLUX);
        // The flux schemes work on the negated model fluxes.
        if (DISCRETIZATION_OPTIONS.FLFLAG == 2)
            for (int j = 1; j <= S.NDIS; ++j)
                for (int i = 0; i < NPDE; ++i) col(FLUX, j)[i] = -col(FLUX, j)[i];
        break;
    case 2:
    case 3:
        SYSFUN_POINTS(IFLAG, P, U, UX, UXX, V, FLUX, FLUXX, T, 1, S.NDIS, IFLAG == 2 ? UT : U0, K);
        break;
    case 4:
    case 5: {
        double* out = IFLAG == 4 ? VT : V0;
        for (int l = 0; l < S.NCPL; ++l) st.coupled[l] = 0;
        auto evaluate = [&](int j, int c) {
            S.ICCPL = c;
            double* vt = IFLAG == 4 ? st.coupled : VT;
            double* v0 = IFLAG == 5 ? st.coupled : V0;
            call_sysfun(P, col(U, j), col(U0, j), col(UX, j), col(UXX, j), col(UT, j), V, v0, vt, st.BW, st.BD,
                        FIT, G, DG, XGRID(j), T, K, false, false, IFLAG, col(FLUX, j), col(FLUXX, j), Z, Z, Z);
            out[c - 1] = st.coupled[c - 1];
        };
        for (int l = 1; l <= S.NODEC; ++l) evaluate(X.IPODE(l), l);
        for (int l = 1; l <= S.NAEC; ++l) evaluate(X.IPAE(l), S.NODEC + l);
        break;
    }
    case 6:
    case 7:
        // Left end, then right end of every area in turn, U updated in place:
        // an interface sees the neighbouring area's facing end, the outer
        // ends see themselves.
        for (K = 1; K <= S.NAREA; ++K) {
            for (int end = 1; end <= 2; ++end) {
                const bool left = end == 1;
                const int j = left ? A.IRANGE(1, K) : A.IRANGE(2, K);
                int s = j;
                if (left && K > 1) s = A.IRANGE(2, K - 1);
                if (!left && K < S.NAREA) s = A.IRANGE(1, K + 1);
                for (int i = 0; i < NPDE; ++i) st.BW[i] = col(U, j)[i];
                if (IFLAG == 7)
                    for (int i = 0; i < NPDE; ++i) st.BD[i] = col(UX, j)[i];
                double* ux = IFLAG == 7 ? col(UX, s) : col(UX, j);
                call_sysfun(P, col(U, s), col(U0, j), ux, col(UXX, j), col(UT, j), V, V0, VT, st.BW, st.BD, FIT, G,
                            DG, XGRID(j), T, K, left, !left, IFLAG, col(FLUX, j), col(FLUXX, j), Z, Z, Z);
                if (IFLAG == 6)
                    for (int i = 0; i < NPDE; ++i) col(U, j)[i] = st.BW[i];
                else
                    for (int i = 0; i < NPDE; ++i) col(UX, j)[i] = st.BD[i];
            }
        }
        K = S.NAREA;
        break;
    case 8:
        for (int m = 0; m < S.NMEA; ++m) st.fitting[m] = 0;
        for (int m = 1; m <= S.NMEA; ++m) {
            const int j = X.IPFIT(m);
            S.ICFIT = m;
            call_sysfun(P, col(U, j), col(U0, j), col(UX, j), col(UXX, j), col(UT, j), V, V0, VT, st.BW, st.BD,
                        st.fitting, G, DG, XGRID(j), T, K, false, false, 8, col(FLUX, j), col(FLUXX, j), Z, Z, Z);
            FIT[m - 1] = st.fitting[m - 1];
        }
        break;
    case 9: {
        if (S.NRES == 0) break;
        const int r = S.ICRES;
        const int j = X.IPRES(r);
        call_sysfun(P, col(U, j), col(U0, j), col(UX, j), col(UXX, j), col(UT, j), V, V0, VT, st.BW, st.BD, FIT, G,
                    DG, X.XRES(r), T, K, false, false, 9, col(FLUX, j), col(FLUXX, j), Z, Z, Z);
        break;
    }
    case 11: {
        for (int j = first; j <= last; ++j) {
            area_of(j, K, LEFT, RIGHT);
            call_sysfun(P, col(U, j), col(U0, j), col(UX, j), col(UXX, j), col(UT, j), V, V0, VT, st.BW, st.BD,
                        FIT, G, DG, XGRID(j), T, K, LEFT, RIGHT, 11, col(FLUX, j), Z, st.DFDU, st.DFDUX, st.DFDX);
            const Mat<double> dfdu(st.DFDU, MAXPDE, NPDE), dfdux(st.DFDUX, MAXPDE, NPDE);
            for (int i2 = 1; i2 <= NPDE; ++i2) {
                for (int i1 = 1; i1 <= NPDE; ++i1) {
                    DFLUX[IFL(i1, i2, j, 1) - 1] = dfdu(i1, i2);
                    DFLUX[IFL(i1, i2, j, 2) - 1] = dfdux(i1, i2);
                }
                DFLUX[IFL(i2, j, 1, 3) - 1] = st.DFDX[i2 - 1];
            }
        }
        break;
    }
    default: break;
    }
}

} // namespace tarvona::velmor
