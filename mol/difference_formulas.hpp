// Difference formulas of the method of lines: first and second spatial
// derivatives of grid functions on one area of equally spaced points.
//
// Grid arrays hold one column per grid point (leading dimension MAXPDE, rows
// = PDE components); a formula reads and writes only the columns a..b of its
// area, and only the rows 1..npde. The step is h = (x(b) - x(a)) / (b - a).
//
// The kernels below take everything they need as arguments; UXGEN and UXXGEN
// (spatial_derivatives.hpp) choose among them by the discretisation options.
#pragma once

#include "runtime/view.hpp"

namespace tarvona::velmor {

// The Neville tableaux hold this many points, so no stencil may be larger.
constexpr int MAX_STENCIL = 11;

// First derivative DY at X of the polynomial through the M points
// (XS(i), YS(i)), carried along Neville's scheme; with `second` also its
// second derivative DDY, else DDY = 0. 1 <= M <= MAX_STENCIL.
void NEVILL(int M, const double* XS, const double* YS, double X, double& DY, double& DDY, bool second);

// Second derivative at X of the polynomial of degree M through the M points
// (XS, YS) whose derivative at XS(1) is D0 (LHERMI) or at XS(M) is D1
// (RHERMI): Hermite data with the end node doubled. 2 <= M <= MAX_STENCIL.
void LHERMI(int M, const double* XS, const double* YS, double X, double D0, double& DDY);
void RHERMI(int M, const double* XS, const double* YS, double X, double D1, double& DDY);

// Second derivative at X of the Newton-form polynomial with the n
// coefficients C over the nodes Z: C(1) + C(2)(X - Z(1)) + C(3)(X - Z(1))(X - Z(2)) + ...
void PLYNOM(int n, const double* C, const double* Z, double X, double& DDY);

// Fixed first-derivative formulas on rows 1..npde of W into WX:
// DIFAP1 second order (central, one-sided at the ends), DIFAP2 fourth order,
// DIFAP4 forward and DIFAP5 backward differences.
void DIFAP1(int npde, int a, int b, Mat<double> W, Vec<double> x, Mat<double> WX);
void DIFAP2(int npde, int a, int b, Mat<double> W, Vec<double> x, Mat<double> WX);
void DIFAP4(int npde, int a, int b, Mat<double> W, Vec<double> x, Mat<double> WX);
void DIFAP5(int npde, int a, int b, Mat<double> W, Vec<double> x, Mat<double> WX);
// Per component i the formula IDIFSL(i) (1, 2, 4 or 5 as above); a component
// with any other selector is left unwritten.
void DIFAP6(int npde, const int* IDIFSL, int a, int b, Mat<double> W, Vec<double> x, Mat<double> WX);
// Direct fourth-order second derivative of U into UXX. The end values follow
// the boundary types BTL(i), BTR(i) of component i: 1 a one-sided formula on
// U, 2 and 3 one that uses the given end derivative UX(i, a) or UX(i, b),
// 0 (and anything else) leaves the end unwritten.
void DIFAP3(int npde, const int* BTL, const int* BTR, int a, int b, Mat<double> U, Vec<double> x, Mat<double> UX,
            Mat<double> UXX);

// Smallest number of points an area needs for first-derivative formula f
// (1, 2, 4, 5 as DIFAP1..DIFAP5) and for DIFAP3; 0 for an unknown formula.
int fixed_formula_points(int f);
constexpr int DIFAP3_POINTS = 6;

} // namespace tarvona::velmor
