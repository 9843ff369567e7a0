// Spatial integrals of the PDE components over the areas, for the model
// language's external function SIMPSN(i, k): composite Simpson rule, the
// table the right-hand side fills at every evaluation, and VELMOR's EXTFUN.
#pragma once

#include "runtime/view.hpp"

namespace tarvona::velmor {

// Simpson integral of row i of V(LD, N) (the N values of an area's points in
// order) between XL and XR. N must be odd and at least 3.
double SIMPSN(int i, int LD, int N, const double* V, double XL, double XR);

// INTEGRAL_TABLE(i, k) := the integral of component i over area k, from the
// grid array U (one column of MAXPDE values per grid point), for every
// component and area of the problem.
void fill_integral_table(Mat<double> U);

} // namespace tarvona::velmor
