#include "mol/spatial_derivatives.hpp"

#include "mol/difference_formulas.hpp"
#include "mol/fluxes.hpp"
#include "mol/pde_records.hpp"
#include "mol/run_stops.hpp"
#include "runtime/format.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"

#include <algorithm>

namespace tarvona::velmor {

namespace {

// Points of the first-derivative formula of approximation type t on area k.
int first_formula_points(int t, int k)
{
    switch (t) {
    case 1: return fixed_formula_points(1);
    case 2:
    case 3: return fixed_formula_points(2);
    case 4: return fixed_formula_points(4);
    case 5: return fixed_formula_points(5);
    case 6: {
        int n = 0;
        for (int i = 1; i <= PROBLEM_SIZES.NPDE; ++i)
            n = std::max(n, fixed_formula_points(AREA_TABLE.IDIFSL(i, k)));
        return n;
    }
    default: return 0;
    }
}

int second_formula_points(int t, int k) { return t == 3 ? DIFAP3_POINTS : first_formula_points(t, k); }

// The check of both routines: an area with fewer points than the stencil
// or than its formulas read is reported on the history file. The run then
// ends, since the formulas would read outside the area.
void check_area(int n, int M, int needed, bool second, bool usable)
{
    if (n >= M && n >= needed && usable) return;
    write_record(HISTORY_UNIT, ListRecord() << (second ? "*** ERROR: Not enough discretization points "
                                                      : "*** ERROR: Not enough discretization points"));
    write_record(HISTORY_UNIT, ListRecord() << "           for selected difference formula!");
    error_stop(STOP_DERIVATIVES);
}

// The three ranges of points of type 0: the first m + 1 points share the
// stencil at the left end, the last m + 1 the one at the right end (which
// wins where the two ranges meet), the points between are centred.
enum class Range { left, centre, right };
Range range_of(int p, int M, int a, int b)
{
    const int m = M / 2;
    if (p >= b - m) return Range::right;
    if (p <= a + m) return Range::left;
    return Range::centre;
}

int stencil_start(int p, int M, int a, int b)
{
    switch (range_of(p, M, a, b)) {
    case Range::left: return a;
    case Range::right: return b - M + 1;
    default: return p - M / 2;
    }
}

} // namespace

bool stencil_usable(int approx_type, int stencil, int deriv_order)
{
    if (approx_type != 0) return true;
    return stencil >= (deriv_order > 1 ? 3 : 2) && stencil <= MAX_STENCIL;
}

int area_points_needed(int k)
{
    const auto& D = DISCRETIZATION_OPTIONS;
    int n = std::max(2, first_formula_points(D.approx_type, k));
    if (D.approx_type == 3) n = std::max(n, DIFAP3_POINTS);
    if (D.FLFLAG == 2) {
        switch (flux_scheme(PROBLEM_SIZES.NPDE, D.APFLUX)) {
        case FluxScheme::upwind: n = std::max(n, UPWND1_POINTS); break;
        case FluxScheme::central: n = std::max(n, CENTR1_POINTS); break;
        case FluxScheme::kappa: n = std::max(n, OSHER_POINTS); break;
        case FluxScheme::system: n = std::max(n, PANOSH_POINTS); break;
        default: break; // the ENO scheme checks its own stencils
        }
    }
    return n;
}

void UXGEN(int k, int M, int a, int b, Mat<double> U, Vec<double> x, Mat<double> UX)
{
    const auto& D = DISCRETIZATION_OPTIONS;
    const int npde = PROBLEM_SIZES.NPDE;
    const int t = D.approx_type;
    if (t < 0 || t > 6) return;
    check_area(b - a + 1, M, std::max(2, first_formula_points(t, k)), false, stencil_usable(t, M, 1));
    switch (t) {
    case 0:
        for (int i = 1; i <= npde; ++i) {
            for (int p = a; p <= b; ++p) {
                const int s = stencil_start(p, M, a, b);
                double ys[MAX_STENCIL], ddy;
                for (int q = 0; q < M; ++q) ys[q] = U(i, s + q);
                NEVILL(M, x.at(s), ys, x(p), UX(i, p), ddy, false);
            }
        }
        break;
    case 1: DIFAP1(npde, a, b, U, x, UX); break;
    case 2:
    case 3: DIFAP2(npde, a, b, U, x, UX); break;
    case 4: DIFAP4(npde, a, b, U, x, UX); break;
    case 5: DIFAP5(npde, a, b, U, x, UX); break;
    case 6: DIFAP6(npde, &AREA_TABLE.IDIFSL(1, k), a, b, U, x, UX); break;
    }
}

void UXXGEN(int k, int M, int a, int b, Mat<double> U, Vec<double> x, Mat<double> UX, Mat<double> UXX)
{
    const auto& D = DISCRETIZATION_OPTIONS;
    const auto& A = AREA_TABLE;
    const int npde = PROBLEM_SIZES.NPDE;
    const int t = D.approx_type;
    if (t < 0 || t > 6) return;
    const int n = b - a + 1;
    check_area(n, M, std::max(2, second_formula_points(t, k)), true, stencil_usable(t, M, 2));
    switch (t) {
    case 0: {
        if (n == M) {
            write_record(HISTORY_UNIT, ListRecord() << "*** WARNING: Boundary derivatives are");
            write_record(HISTORY_UNIT, ListRecord() << "             eventually ignored!");
        }
        for (int i = 1; i <= npde; ++i) {
            const bool left = A.BTL(i, k) == 2 || A.BTL(i, k) == 3;
            const bool right = A.BTR(i, k) == 2 || A.BTR(i, k) == 3;
            for (int p = a; p <= b; ++p) {
                const int s = stencil_start(p, M, a, b);
                double ys[MAX_STENCIL];
                for (int q = 0; q < M; ++q) ys[q] = U(i, s + q);
                // Near an end with a derivative condition the given end
                // derivative enters the interpolant (Hermite data).
                const Range r = range_of(p, M, a, b);
                if (r == Range::right && right) {
                    RHERMI(M, x.at(s), ys, x(p), UX(i, b), UXX(i, p));
                } else if (r == Range::left && left) {
                    LHERMI(M, x.at(s), ys, x(p), UX(i, a), UXX(i, p));
                } else {
                    double dy;
                    NEVILL(M, x.at(s), ys, x(p), dy, UXX(i, p), true);
                }
            }
        }
        break;
    }
    case 1: DIFAP1(npde, a, b, UX, x, UXX); break;
    case 2: DIFAP2(npde, a, b, UX, x, UXX); break;
    case 3: DIFAP3(npde, &A.BTL(1, k), &A.BTR(1, k), a, b, U, x, UX, UXX); break;
    case 4: DIFAP4(npde, a, b, UX, x, UXX); break;
    case 5: DIFAP5(npde, a, b, UX, x, UXX); break;
    case 6: DIFAP6(npde, &A.IDIFSL(1, k), a, b, UX, x, UXX); break;
    }
}

} // namespace tarvona::velmor
