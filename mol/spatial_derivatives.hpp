// First and second spatial derivatives of all PDE components on one area, by
// the approximation type of the discretisation options, and what the
// problem-file reader needs to know of the formulas to reject areas that are
// too small for them.
#pragma once

#include "runtime/view.hpp"

namespace tarvona::velmor {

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
