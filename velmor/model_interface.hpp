// VELMOR's model interface: FRAME, the grid-level entry through which every
// part of the program evaluates the user's PDE model (the method of lines
// reaches it as its PDE_MODEL), and SYSFUN/ADMMOD, which evaluate one block
// of model functions at one point through the model language. The selectors,
// the grid arrays and the flux-Jacobian store are those of mol/pde_model.hpp:
// SYSFUN's selectors use the same numbers for the same blocks.
#pragma once

#include "mol/pde_model.hpp"
#include "velmor/records.hpp"

namespace tarvona::velmor {

// The grid-level model interface (PdeModel::FRAME). After the load (selector
// 0) IFLAG holds the load code; the load also makes FRAME the PDE_MODEL of
// the method of lines.
void FRAME(double* P, double* U, double* U0, double* UX, double* UXX, double* UT, double* V, double* V0,
           double* VT, double* FIT, double* G, double* DG, double T, double* FLUX, double* FLUXX,
           double* DFLUX, int& IFLAG);

// The fluxes of part of the grid (PdeModel::FRAME_FLUX_POINTS), for the flux
// schemes, which need the flux of a single moved point or of part of the
// grid: selector 1 always walks the whole grid.
void FRAME_FLUX_POINTS(double* P, double* U, double* UX, double* UXX, double T, int first, int last, double* FLUX);

// One block of model functions at one point (the selector table of the model
// interface): the coupled equations (4, 5), the boundary values (6, 7), a
// fitting function (8), a constraint (9) and the flux Jacobians (11). The
// fluxes, right-hand sides and initial values (1 to 3) are evaluated over
// the grid by SYSFUN_POINTS; here they evaluate nothing. The integer
// arguments 1 to 10 are carried, not read: the counts come from
// PROBLEM_SIZES. DFDU and DFDUX have leading dimension MAXPDE; U0 and UT are
// not read.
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
