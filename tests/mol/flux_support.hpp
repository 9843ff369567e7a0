// Closed-form fluxes for the flux schemes, and a small method-of-lines
// driver (third-order strong-stability-preserving Runge-Kutta) that
// integrates u_t + f(u)_x = 0 on one area with an inflow value at its left end.
#pragma once

#include "mol/fluxes.hpp"

#include <functional>
#include <vector>

namespace tarvona::test {

using namespace tarvona::velmor;

constexpr int LD = 50;

// The flux of the test: f(u) per component at a point, and its Jacobian.
struct TestFlux {
    std::function<void(const double* u, double* f)> f;
    std::function<void(const double* u, double* J)> jac; // of f, column-major npde x npde
    int jacobian_calls = 0; // points at which a Jacobian was evaluated
    int point_calls = 0;    // flux evaluations of single points
    int range_calls = 0;    // evaluations of more than one point
    std::vector<std::vector<double>> seen_states; // every state range handed to the flux, row 1
    bool record = false;
};
TestFlux& test_flux();

// A context whose model is test_flux().
FluxContext test_context(int npde, double apflux, double epsfun = 1e-12);

// The grid of one area: points 1..n on [x0, x0 + len], with a NaN margin of
// columns behind it; arrays of LD rows.
struct AreaGrid {
    int a, b;
    std::vector<double> x, U, F, FLUXX, UX, UXX;
    AreaGrid(int n, double x0, double len, int margin = 2);
    int ncols() const { return static_cast<int>(x.size()); }
    Vec<double> xv() { return Vec<double>(x.data(), ncols()); }
    Mat<double> m(std::vector<double>& v) { return Mat<double>(v.data(), LD, ncols()); }
    Mat<double> u() { return m(U); }
    Mat<double> f() { return m(F); }
    Mat<double> fx() { return m(FLUXX); }
    double h() const { return (x[b - 1] - x[a - 1]) / (b - a); }
};

using Scheme = void (*)(const FluxContext&, double, Mat<double>, int, int, Vec<double>, Mat<double>, Mat<double>);

// Integrates u_t = -FLUXX (the scheme's approximation of f_x) from t = 0 to
// t_end with steps of at most cfl * h / speed, after each stage setting the
// left end to inflow(t) (when given). U holds the initial values.
void integrate(AreaGrid& g, const FluxContext& c, Scheme scheme, double t_end, double speed, double cfl,
               const std::function<double(int i, double t)>& inflow);

} // namespace tarvona::test
