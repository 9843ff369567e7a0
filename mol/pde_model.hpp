// What the method of lines needs of the PDE model: one entry that evaluates
// a block of the model's functions over the grid (fluxes, right-hand sides,
// initial values, coupled equations, boundary values, fitting functions, a
// constraint, flux Jacobians), and one for the fluxes of part of the grid.
// The method of lines knows the model only through these entries; the
// program that links it provides them (VELMOR: FRAME of its model interface,
// when it loads the model).
//
// Grid arrays (U, U0, UX, UXX, UT, FLUX, FLUXX) hold one column of MAXPDE
// reals per grid point, column j belonging to grid point j; the coupled
// vectors V, V0, VT hold NCPL values (the coupled ODEs first).
#pragma once

#include "mol/pde_records.hpp"

namespace tarvona::velmor {

// Selectors of the grid-level entry.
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

// Index in DFLUX: block L = 1 dFLUX(I)/dU(J) at grid point K, L = 2
// dFLUX(I)/dUX(J) at grid point K; L = 3 dFLUX(I)/dx at grid point J (K = 1).
inline int IFL(int I, int J, int K, int L)
{
    const int npde = PROBLEM_SIZES.NPDE;
    return I + (J - 1) * npde + ((L - 1) * PROBLEM_SIZES.NDIS + K - 1) * npde * npde;
}

struct PdeModel {
    // The grid-level entry. P the parameters; T the time; DG (200 x NPAR) is
    // carried and never written; DFLUX the flat flux-Jacobian store indexed
    // by IFL. IFLAG selects what is evaluated; after the range forms 101 and
    // 111 it holds 1 or 11.
    void (*FRAME)(double* P, double* U, double* U0, double* UX, double* UXX, double* UT, double* V, double* V0,
                  double* VT, double* FIT, double* G, double* DG, double T, double* FLUX, double* FLUXX,
                  double* DFLUX, int& IFLAG);
    // The fluxes of selector 1 at the grid points first..last only (1 <=
    // first <= last <= NDIS), negated there when FLFLAG = 2; other columns
    // of FLUX are not touched.
    void (*FRAME_FLUX_POINTS)(double* P, double* U, double* UX, double* UXX, double T, int first, int last,
                              double* FLUX);
};

// The model that the method of lines evaluates: set by the program before
// the first evaluation.
extern PdeModel PDE_MODEL;

} // namespace tarvona::velmor
