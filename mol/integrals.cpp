#include "mol/integrals.hpp"

#include "lumek/lumek.hpp"
#include "mol/pde_records.hpp"
#include "mol/run_stops.hpp"
#include "runtime/format.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"

namespace tarvona::velmor {

double SIMPSN(int i, int LD, int N, const double* V, double XL, double XR)
{
    const Mat<const double> v(V, LD, N);
    double s = v(i, 1) + 4 * v(i, 2) + v(i, N);
    for (int j = 1; j <= (N - 1) / 2 - 1; ++j) s = s + 2 * v(i, 2 * j + 1) + 4 * v(i, 2 * j + 2);
    return s * (XR - XL) / ((N - 1) * 3);
}

void fill_integral_table(Mat<double> U)
{
    const auto& S = PROBLEM_SIZES;
    const auto& A = AREA_TABLE;
    const auto& X = SPATIAL_GRID.XGRID;
    for (int k = 1; k <= S.NAREA; ++k) {
        const int a = A.a(k), b = A.b(k);
        for (int i = 1; i <= S.NPDE; ++i)
            INTEGRAL_TABLE(i, k) = SIMPSN(i, MAXPDE, b - a + 1, U.at(1, a), X(a), X(b));
    }
}

} // namespace tarvona::velmor

// VELMOR's external function of the model language: SIMPSN(i, k) is the
// integral of PDE component i over area k from INTEGRAL_TABLE. It lives beside
// the table's writer, so that every program that forms the integrals links it.
namespace tarvona {

void EXTFUN(int IEXT, const double*, int, double& VALUE, int* IARG)
{
    using namespace velmor;
    if (IEXT != 1) return;
    const int i = IARG[0], k = IARG[1];
    // A component or area that the problem does not have is a fault of the
    // model, reported as a failed evaluation rather than read from outside
    // the table (a one-argument call before any two-argument one has k = 0).
    if (i < 1 || i > PROBLEM_SIZES.NPDE || k < 1 || k > PROBLEM_SIZES.NAREA) {
        write_record(console_unit, "");
        write_record(console_unit, " *** ERROR: Something wrong when evaluating model function.");
        write_record(console_unit, Record()
                                       .a("            Integral SIMPSN(")
                                       .i(i, 3)
                                       .a(",")
                                       .i(k, 3)
                                       .a(") names no component and area of the problem"));
        write_record(console_unit, "");
        error_stop("VELMOR");
    }
    VALUE = INTEGRAL_TABLE(i, k);
}

} // namespace tarvona
