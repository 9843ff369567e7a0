#include "fitting/design_steps.hpp"

#include "runtime/format.hpp"
#include "runtime/guarded_evaluation.hpp"
#include "runtime/lapack.hpp"
#include "runtime/units.hpp"
#include "runtime/view.hpp"

#include <cmath>

namespace tarvona {

namespace {

constexpr int HISTORY = 40;
constexpr int CODE_LAPACK = 1000; // plus DGELSS's INFO
constexpr double PSEUDO_INVERSE_RCOND = 1e-12;

} // namespace

bool information_pseudo_inverse(const double* J_, int L, int n, double* A_, double* B_, double* S, double* work,
                                bool print, InformationInverse& inverse, int& code)
{
    const Mat<const double> J(J_, L, n);
    const Mat<double> A(A_, n, n), B(B_, n, n);
    for (int a = 1; a <= n; ++a)
        for (int b = 1; b <= n; ++b) {
            double s = 0;
            for (int i = 1; i <= L; ++i) s += J(i, a) * J(i, b);
            A(a, b) = s;
            B(a, b) = a == b ? 1 : 0;
        }
    int rank = 0;
    const int info = lapack_dgelss(n, n, n, A_, n, B_, n, S, PSEUDO_INVERSE_RCOND, &rank, work, 5 * n * n);
    if (info != 0) {
        code = CODE_LAPACK + info;
        if (print)
            write_record(HISTORY, Record()
                                      .x(1)
                                      .a("*** ERROR (DSYSV): Failure during Cholesky decomposion (INFO=")
                                      .i(info, 4)
                                      .a(")"));
        return false;
    }
    // DGELSS leaves the right singular vectors in the rows of A, the last
    // one for the smallest singular value.
    inverse.rank = rank;
    inverse.undetermined = 0;
    if (rank < n) {
        double largest = -1;
        for (int j = 1; j <= n; ++j)
            if (std::fabs(A(n, j)) > largest) {
                largest = std::fabs(A(n, j));
                inverse.undetermined = j;
            }
    }
    double T = 0;
    for (int a = 1; a <= n; ++a) T += B(a, a);
    inverse.T = T;
    return true;
}

void require_regular_information(const InformationInverse& inverse, int n, bool singular_start)
{
    if (!singular_start && inverse.rank < n) abandon_evaluation("information matrix singular");
}

int undetermined_parameter_warning(int j, const std::string& name)
{
    const Record line = Record()
                            .x(1)
                            .a("*** WARNING: The design cannot determine model parameter")
                            .i(j, 4)
                            .a(" (" + name.substr(0, name.find_last_not_of(' ') + 1) + "):")
                            .a(" its information matrix is singular");
    write_record(console_unit, line);
    write_record(HISTORY, line);
    return DESIGN_UNDETERMINED_CODE + j;
}

} // namespace tarvona
