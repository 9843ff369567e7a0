// The spatial discretisation of the method of lines: EVAUXX forms, for one
// evaluation of the semi-discrete system, everything the model's right-hand
// sides need at the grid points; UXGEN and UXXGEN the first and second
// spatial derivatives of all PDE components on one area, by the
// approximation type of the discretisation options; and what the
// problem-file reader needs to know of the formulas to reject areas that are
// too small for them.
#pragma once

#include "runtime/view.hpp"

namespace tarvona::velmor {

// Grid arrays U, UX, UXX, FLUX, FLUXX hold one column of MAXPDE reals per
// grid point; V the NCPL coupled values. In order: the value-type boundary
// values replace U at the area ends; UX by the difference formulas; the
// spatial integrals (when asked for); the derivative-type boundary values
// replace UX at the ends; UXX (order 2); the fluxes and FLUXX (FLFLAG 1 by
// the chain rule, 2 by the flux scheme of each area). Area by area, each with
// its own step; the areas meet only through the model's boundary functions.
void EVAUXX(double T, double* U, double* V, double* UX, double* UXX, double* FLUX, double* FLUXX);

// The chain rule of the fluxes: FLUXX(i, j) = sum_k dF_i/dU_k UX(k, j) +
// sum_k dF_i/dUX_k UXX(k, j) + dF_i/dx at every grid point, from the
// flux-Jacobian store DFLUX of the model interface.
void FLXXGN(const double* UX, const double* UXX, const double* DFLUX, double* FLUXX);

// UX(i, a..b) for every component, from U, on area k with the stencil size M.
void UXGEN(int k, int M, int a, int b, Mat<double> U, Vec<double> x, Mat<double> UX);
// UXX(i, a..b) for every component, from U and UX (whose end values may be
// derivative-type boundary values, which the end formulas then use).
void UXXGEN(int k, int M, int a, int b, Mat<double> U, Vec<double> x, Mat<double> UX, Mat<double> UXX);

// Whether the difference formulas can work with the stencil size: the
// interpolating polynomials of approximation type 0 need 2 to 11 points (3 or
// more for a second derivative, order 2); the other types do not read it.
bool stencil_usable(int approx_type, int stencil, int deriv_order);

// The fewest grid points that area k needs so that its difference formulas
// (with the selectors IDIFSL(., k) of approximation type 6) and its flux
// scheme read only points of the area: at least 2, since the area's step
// divides by its number of points less one. Reads the discretisation options,
// NPDE and AREA_TABLE.
int area_points_needed(int k);

} // namespace tarvona::velmor
