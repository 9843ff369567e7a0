// Numerical fluxes of the method of lines: the spatial derivative FLUXX of
// the fluxes of a PDE model in conservation form, on one area a..b of
// equally spaced points, by upwind, central and limited (kappa) schemes and
// by ENO reconstruction with characteristic flux splitting (eno.hpp).
//
// The schemes work on f, the flux of u_t + f_x = 0, and approximate f_x with
// their own dissipation; with VELMOR's sign convention f is the negated model
// flux and the caller negates FLUXX afterwards. Grid arrays hold one column
// per grid point (leading dimension MAXPDE); rows 1..npde are components.
#pragma once

#include "runtime/view.hpp"

namespace tarvona::velmor {

struct FluxContext;

// The model's fluxes as the schemes reach them: f at the grid points
// first..last of the grid state S, written into the same columns of F
// (the columns of S outside first..last are not read).
using FluxEvaluation = void (*)(const FluxContext& c, double T, Mat<double> S, int first, int last, Mat<double> F);
// The Jacobians d(model flux)/dU at the grid points first..last of the state
// S: the npde x npde matrix of point j in J from position (j - first) npde^2,
// leading dimension npde.
using JacobianEvaluation = void (*)(const FluxContext& c, double T, Mat<double> S, int first, int last, double* J);

// Everything the schemes take from the run besides the grid: the spatial
// derivative method's options and constants and the way to the model.
struct FluxContext {
    int npde = 1;
    double apflux = 0;   // kappa of OSHER and PANOSH, the two orders of ENOMAR
    double epsfun = 0;   // relative accuracy of the model values: base of the perturbation steps
    double tiny = 1e-10; // jump below which a wave speed comes from a perturbation; speed floor of UPWIND
    FluxEvaluation flux = nullptr;
    JacobianEvaluation jacobian = nullptr;
    Mat<double> U, UX, UXX; // the grid's state and derivatives, for fluxes that read them
};

// Scalar upwind differences with a Roe-type speed (APFLUX 2).
void UPWND1(const FluxContext& c, double T, Mat<double> U, int a, int b, Vec<double> x, Mat<double> F,
            Mat<double> FLUXX);
// Central differences, one-sided at the ends (APFLUX 3).
void CENTR1(const FluxContext& c, double T, Mat<double> U, int a, int b, Vec<double> x, Mat<double> F,
            Mat<double> FLUXX);
// First-order upwind interface fluxes G(p), p = a+1..b, between p-1 and p.
void UPWIND(const FluxContext& c, double T, Mat<double> U, int a, int b, Vec<double> x, Mat<double> F, Mat<double> G);
// Kappa scheme on flux differences with minmod limiters (|APFLUX| <= 1).
void OSHER(const FluxContext& c, double T, Mat<double> U, int a, int b, Vec<double> x, Mat<double> F,
           Mat<double> FLUXX);
// Componentwise limited kappa reconstruction of the face states for systems.
void PANOSH(const FluxContext& c, double T, Mat<double> U, int a, int b, Vec<double> x, Mat<double> F,
            Mat<double> FLUXX);

double MINMOD(double A, double B);
double SGN(double A);

// The scheme of an area for FLFLAG 2, chosen from APFLUX and the number of
// components: ENO for 11 <= APFLUX < 100; with one component the upwind
// scheme for APFLUX 2, central differences for 3 (each within 1E-10), the
// kappa scheme for |APFLUX| <= 1 (none otherwise); the system scheme for
// several components.
enum class FluxScheme { none, eno, upwind, central, kappa, system };
FluxScheme flux_scheme(int npde, double apflux);

// Smallest area (number of points) on which each scheme stays inside its area.
constexpr int UPWND1_POINTS = 2;
constexpr int CENTR1_POINTS = 3;
constexpr int OSHER_POINTS = 3;
constexpr int PANOSH_POINTS = 4;

// The compression parameter of OSHER for kappa.
double osher_compression(double kappa);

} // namespace tarvona::velmor
