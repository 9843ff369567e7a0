// VELMOR's model interface: FRAME, the grid-level entry through which every
// part of the program evaluates the user's PDE model, and SYSFUN/ADMMOD, which
// evaluate one block of model functions at one point through the model
// language.
//
// Grid arrays (U, U0, UX, UXX, UT, FLUX, FLUXX) hold one column of MAXPDE
// reals per grid point, column j belonging to grid point j; the coupled
// vectors V, V0, VT hold NCPL values (the coupled ODEs first).
#pragma once

#include "mol/pde_records.hpp"

namespace tarvona::velmor {

// Selectors of FRAME and SYSFUN (the same numbers for the same blocks).
enum FrameSelector : int {
    LOAD_MODEL = 0,
    SEL_FLUX = 1,            // fluxes at every grid point (negated when FLFLAG = 2)
    SEL_RHS = 2,             // PDE right-hand sides at every grid point
    SEL_INITIAL = 3,         // PDE initial values at every grid point
    SEL_COUPLED_RHS = 4,     // right-hand sides of the coupled equations
    SEL_COUPLED_INITIAL = 5, // initial values of the coupled equations
    SEL_BOUNDARY_VALUE = 6,  // value-type boundary values into U at the area ends
    SEL_BOUNDARY_DERIV = 7,  // derivative-type boundary values into UX at the area ends
    SEL_FIT = 8,             // fitting functions at their grid points
    SEL_CONSTRAINT = 9,      // constraint ICRES
    SEL_FLUX_JACOBIAN = 11,  // flux Jacobians at every grid point into DFLUX
    SEL_FLUX_RANGE = 101,    // as 1 on the points INT(FLUX(1,1))..INT(FLUX(1,2))
    SEL_FLUX_JACOBIAN_RANGE = 111, // as 11 on the points INT(DFLUX(1))..INT(DFLUX(2))
};

// The grid-level model interface. P the parameters; T the time; DG (200 x
// NPAR) is carried and never written; DFLUX the flat flux-Jacobian store
// indexed by IFL. IFLAG selects what is evaluated; after the load (0) it holds
// the load code, after the range forms 101 and 111 it holds 1 or 11.
void FRAME(double* P, double* U, double* U0, double* UX, double* UXX, double* UT, double* V, double* V0,
           double* VT, double* FIT, double* G, double* DG, double T, double* FLUX, double* FLUXX,
           double* DFLUX, int& IFLAG);

// The fluxes of selector 1 at the grid points first..last only (1 <= first
// <= last <= NDIS), negated there when FLFLAG = 2; other columns of FLUX are
// not touched. For the flux schemes, which need the flux of a single moved
// point or of part of the grid: selector 1 always walks the whole grid.
void FRAME_FLUX_POINTS(double* P, double* U, double* UX, double* UXX, double T, int first, int last, double* FLUX);

// Index in DFLUX: block L = 1 dFLUX(I)/dU(J) at grid point K, L = 2
// dFLUX(I)/dUX(J) at grid point K; L = 3 dFLUX(I)/dx at grid point J (K = 1).
inline int IFL(int I, int J, int K, int L)
{
    const int npde = PROBLEM_SIZES.NPDE;
    return I + (J - 1) * npde + ((L - 1) * PROBLEM_SIZES.NDIS + K - 1) * npde * npde;
}

// One block of model functions at one point (the selector table of the model
// interface). The integer arguments 1 to 10 are carried, not read: the counts
// come from PROBLEM_SIZES. DFDU and DFDUX have leading dimension MAXPDE.
void SYSFUN(int NPAR, int MAXPAR_, int NPDE, int MAXPDE_, int NCPL, int MAXCPL_, int NMEA, int MAXMEA_,
            int NRES, int MAXRES_, double* P, double* U, double* U0, double* UX, double* UXX, double* UT,
            double* V, double* V0, double* VT, double* BCV, double* BCD, double* FIT, double* G, double* DG,
            double XSP, double T, int KAREA, bool LEFT, bool RIGHT, int& IFLAG, double* FLUX, double* FLUXX,
            double* DFDU, double* DFDUX, double* DFDX);
void ADMMOD(int NPAR, int MAXPAR_, int NPDE, int MAXPDE_, int NCPL, int MAXCPL_, int NMEA, int MAXMEA_,
            int NRES, int MAXRES_, double* P, double* U, double* U0, double* UX, double* UXX, double* UT,
            double* V, double* V0, double* VT, double* BCV, double* BCD, double* FIT, double* G, double* DG,
            double XSP, double T, int KAREA, bool LEFT, bool RIGHT, int& IFLAG, double* FLUX, double* FLUXX,
            double* DFDU, double* DFDUX, double* DFDX);

// Selectors 1, 2 and 3 (fluxes, right-hand sides, initial values) at the
// grid points first..last, as SYSFUN at each point would evaluate them, with
// the variables that do not change between points packed once. U, UX, UXX,
// FLUX, FLUXX and OUT are grid arrays (FLUXX null: zero fluxes' derivatives);
// the results of point j go into column j of OUT. KAREA becomes the area of
// point last.
void SYSFUN_POINTS(int IFLAG, double* P, double* U, double* UX, double* UXX, double* V, double* FLUX,
                   double* FLUXX, double T, int first, int last, double* OUT, int& KAREA);

// Derives the boundary bookkeeping of AREA_TABLE (IRANGE from IRANGE(1, 1),
// IBCV, IBCD, the end-type flags) and NAREA, NDIS, NBC1, NBC2, NBC.
void SETBNDS();

// The expected numbers of model variables and functions of the problem.
int expected_model_variables();
int expected_model_functions();

} // namespace tarvona::velmor
