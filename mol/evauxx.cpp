#include "mol/spatial_derivatives.hpp"

#include "mol/eno.hpp"
#include "mol/fluxes.hpp"
#include "mol/integrals.hpp"
#include "mol/pde_model.hpp"
#include "mol/pde_records.hpp"

#include <algorithm>

namespace tarvona::velmor {

namespace {

constexpr int grid_size = MAXPDE * MAXDIS;

// EVAUXX's own storage, sized for the largest problem so that no call
// allocates; what it holds between calls carries no meaning.
struct EvauxxStore {
    double BS[grid_size];    // copy of U or UX that FRAME fills with boundary values
    double IS[grid_size];    // copy of U from which the integrals are taken
    double DFLUX[LFLUXP];    // flux Jacobians of the model interface
    double SUM1[grid_size], SUM2[grid_size]; // partial sums of the chain rule
    double WS[grid_size];    // a whole-grid state for flux evaluations of part of the grid
    double WF[grid_size];    // its fluxes
    double WX[grid_size];    // flux derivatives that the flux forms do not write
    // Arrays the FRAME forms called here do not write (or write only
    // scratch results into); the coupled values the flux functions see are zero.
    double U0[grid_size], UT[grid_size];
    double zero_coupled[MAXCPL];
    double V0[MAXCPL], VT[MAXCPL], FIT[MAXMEA], G[MAXRES], DG[MAXRES * MAXPAR];
};
EvauxxStore E;

Mat<double> grid(double* p) { return Mat<double>(p, MAXPDE, MAXDIS); }

double* parameters() { return PARAMETER_TABLE.current.data(); }

void frame(double* U, double* UX, double* UXX, double* V, double T, double* FLUX, double* FLUXX, int selector)
{
    int flag = selector;
    PDE_MODEL.FRAME(parameters(), U, E.U0, UX, UXX, E.UT, V, E.V0, E.VT, E.FIT, E.G, E.DG, T, FLUX, FLUXX, E.DFLUX,
                    flag);
}

// The flux schemes' way to the model: the fluxes (negated by the model
// interface, FLFLAG 2) at the points first..last of the state S.
void frame_fluxes(const FluxContext& c, double T, Mat<double> S, int first, int last, Mat<double> F)
{
    PDE_MODEL.FRAME_FLUX_POINTS(parameters(), S.ptr, c.UX.ptr, c.UXX.ptr, T, first, last, F.ptr);
}

// The Jacobians d(model flux)/dU at the points first..last of the state S,
// through the range form of the model interface where it has one.
void frame_jacobians(const FluxContext& c, double T, Mat<double> S, int first, int last, double* J)
{
    const int n = c.npde;
    int flag = SEL_FLUX_JACOBIAN;
    double* state = S.ptr;
    // The range form needs at least two points (and an APFLUX it knows).
    if (DISCRETIZATION_OPTIONS.APFLUX <= 99 && first < last) {
        E.DFLUX[0] = first;
        E.DFLUX[1] = last;
        flag = SEL_FLUX_JACOBIAN_RANGE;
    } else {
        // No range form: the whole grid, with the grid's state around the range.
        const Mat<double> W = grid(E.WS);
        for (int j = 1; j <= PROBLEM_SIZES.NDIS; ++j)
            for (int i = 1; i <= n; ++i) W(i, j) = (j >= first && j <= last) ? S(i, j) : c.U(i, j);
        state = E.WS;
    }
    PDE_MODEL.FRAME(parameters(), state, E.U0, c.UX.ptr, c.UXX.ptr, E.UT, E.zero_coupled, E.V0, E.VT, E.FIT, E.G,
                    E.DG, T, E.WF, E.WX, E.DFLUX, flag);
    for (int j = first; j <= last; ++j) {
        double* block = J + static_cast<std::ptrdiff_t>(j - first) * n * n;
        for (int i2 = 1; i2 <= n; ++i2)
            for (int i1 = 1; i1 <= n; ++i1) block[(i1 - 1) + (i2 - 1) * n] = E.DFLUX[IFL(i1, i2, j, 1) - 1];
    }
}

// Copies rows 1..NPDE of the grid array `from` into `to`.
void copy_grid(const double* from, double* to)
{
    const int npde = PROBLEM_SIZES.NPDE;
    // Component by component along the grid: a column is mostly one or two
    // values, too short for a library copy or a loop of its own.
    for (int i = 0; i < npde; ++i)
        for (int j = 0; j < PROBLEM_SIZES.NDIS; ++j) to[j * MAXPDE + i] = from[j * MAXPDE + i];
}

void flux_scheme_of_areas(double T, Mat<double> U, Mat<double> UX, Mat<double> UXX, Mat<double> FLUX,
                          Mat<double> FLUXX)
{
    const auto& S = PROBLEM_SIZES;
    const auto& D = DISCRETIZATION_OPTIONS;
    FluxContext c;
    c.npde = S.NPDE;
    c.apflux = D.APFLUX;
    c.epsfun = NUMERIC_CONSTANTS.EPSFUN;
    c.tiny = NUMERIC_CONSTANTS.TINY;
    c.flux = frame_fluxes;
    c.jacobian = frame_jacobians;
    c.U = U;
    c.UX = UX;
    c.UXX = UXX;
    const Vec<double> x(SPATIAL_GRID.XGRID.data(), MAXDIS);
    const FluxScheme scheme = flux_scheme(S.NPDE, D.APFLUX);
    for (int k = 1; k <= S.NAREA; ++k) {
        const int a = AREA_TABLE.a(k), b = AREA_TABLE.b(k);
        switch (scheme) {
        case FluxScheme::eno: ENOMAR(c, T, U, a, b, x, FLUX, FLUXX); break;
        case FluxScheme::upwind: UPWND1(c, T, U, a, b, x, FLUX, FLUXX); break;
        case FluxScheme::central: CENTR1(c, T, U, a, b, x, FLUX, FLUXX); break;
        case FluxScheme::kappa: OSHER(c, T, U, a, b, x, FLUX, FLUXX); break;
        case FluxScheme::system: PANOSH(c, T, U, a, b, x, FLUX, FLUXX); break;
        case FluxScheme::none: break;
        }
    }
}

} // namespace

void FLXXGN(const double* UX, const double* UXX, const double* DFLUX, double* FLUXX)
{
    const int npde = PROBLEM_SIZES.NPDE;
    const Mat<const double> ux(UX, MAXPDE, MAXDIS), uxx(UXX, MAXPDE, MAXDIS);
    const Mat<double> fx(FLUXX, MAXPDE, MAXDIS), s1 = grid(E.SUM1), s2 = grid(E.SUM2);
    auto dflux = [&](int i1, int i2, int j, int l) { return DFLUX[IFL(i1, i2, j, l) - 1]; };
    for (int j = 1; j <= PROBLEM_SIZES.NDIS; ++j) {
        for (int i = 1; i <= npde; ++i) {
            s1(i, j) = 0;
            s2(i, j) = 0;
            for (int k = 1; k <= npde; ++k) {
                s1(i, j) += dflux(i, k, j, 1) * ux(k, j);
                s2(i, j) += dflux(i, k, j, 2) * uxx(k, j);
            }
            fx(i, j) = s1(i, j) + s2(i, j) + DFLUX[IFL(i, j, 1, 3) - 1];
        }
    }
}

void EVAUXX(double T, double* U, double* V, double* UX, double* UXX, double* FLUX, double* FLUXX)
{
    const auto& S = PROBLEM_SIZES;
    const auto& D = DISCRETIZATION_OPTIONS;
    const auto& A = AREA_TABLE;
    const Mat<double> u(U, MAXPDE, MAXDIS), ux(UX, MAXPDE, MAXDIS), uxx(UXX, MAXPDE, MAXDIS);
    const Mat<double> flux(FLUX, MAXPDE, MAXDIS), fluxx(FLUXX, MAXPDE, MAXDIS), bs = grid(E.BS);
    const Vec<double> x(SPATIAL_GRID.XGRID.data(), MAXDIS);

    // Value-type boundary values replace U at the area ends before any derivative.
    copy_grid(U, E.BS);
    frame(E.BS, UX, UXX, V, T, FLUX, FLUXX, SEL_BOUNDARY_VALUE);
    for (int k = 1; k <= S.NAREA; ++k) {
        for (int i = 1; i <= S.NPDE; ++i) {
            if (A.BTL(i, k) == 1 || A.BTL(i, k) == 3) u(i, A.a(k)) = bs(i, A.a(k));
            if (A.BTR(i, k) == 1 || A.BTR(i, k) == 3) u(i, A.b(k)) = bs(i, A.b(k));
        }
    }
    for (int k = 1; k <= S.NAREA; ++k) UXGEN(k, D.stencil, A.a(k), A.b(k), u, x, ux);

    copy_grid(U, E.IS);
    copy_grid(UX, E.BS);
    if (D.integral_flag == 1) fill_integral_table(grid(E.IS));

    // Derivative-type boundary values replace UX at the ends.
    frame(U, E.BS, UXX, V, T, FLUX, FLUXX, SEL_BOUNDARY_DERIV);
    for (int k = 1; k <= S.NAREA; ++k) {
        for (int i = 1; i <= S.NPDE; ++i) {
            if (A.BTL(i, k) == 2 || A.BTL(i, k) == 3) ux(i, A.a(k)) = bs(i, A.a(k));
            if (A.BTR(i, k) == 2 || A.BTR(i, k) == 3) ux(i, A.b(k)) = bs(i, A.b(k));
        }
    }
    if (D.deriv_order > 1)
        for (int k = 1; k <= S.NAREA; ++k) UXXGEN(k, D.stencil, A.a(k), A.b(k), u, x, ux, uxx);

    if (D.FLFLAG == 1) {
        frame(U, UX, UXX, E.zero_coupled, T, FLUX, FLUXX, SEL_FLUX);
        frame(U, UX, UXX, E.zero_coupled, T, FLUX, FLUXX, SEL_FLUX_JACOBIAN);
        FLXXGN(UX, UXX, E.DFLUX, FLUXX);
    } else if (D.FLFLAG == 2) {
        frame(U, UX, UXX, E.zero_coupled, T, FLUX, FLUXX, SEL_FLUX);
        flux_scheme_of_areas(T, u, ux, uxx, flux, fluxx);
        for (int j = 1; j <= S.NDIS; ++j)
            for (int i = 1; i <= S.NPDE; ++i) fluxx(i, j) = -fluxx(i, j);
    }
}

} // namespace tarvona::velmor
