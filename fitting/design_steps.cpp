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
constexpr int CODE_NO_DESIGN = 1999;
constexpr int CODE_WORK_SPACE = 5000;
constexpr int MOST_MODEL_PARAMETERS = 200; // of either program
constexpr double PSEUDO_INVERSE_RCOND = 1e-12;
// The part of a variable's size at the start below which its increment
// stops shrinking: small enough that the truncation error of the
// differences stays that of the step, large enough that a variable that
// moves to 0 keeps differences above the rounding of the values.
constexpr double FLOOR_FRACTION = 0.1;
constexpr double NO_BOUND = 1e30;
// An error of the mixed differences of a few percent (4 t / s^2).
constexpr double SMALLEST_STEP_FACTOR = 10;

void both(const Record& line)
{
    write_record(console_unit, line);
    write_record(HISTORY, line);
}

bool lapack_failure(int info, bool print, int& code)
{
    if (info == 0) return false;
    code = CODE_LAPACK + info;
    if (print)
        write_record(HISTORY, Record()
                                  .x(1)
                                  .a("*** ERROR (DSYSV): Failure during Cholesky decomposion (INFO=")
                                  .i(info, 4)
                                  .a(")"));
    return true;
}

// The model parameter that the last right singular vector (the last row of
// V', DGELSS's leavings in A) favours.
int favoured_parameter(const Mat<double>& V, int n)
{
    int j0 = 0;
    double largest = -1;
    for (int j = 1; j <= n; ++j)
        if (std::fabs(V(n, j)) > largest) {
            largest = std::fabs(V(n, j));
            j0 = j;
        }
    return j0;
}

} // namespace

double design_increment_floor(double start, double lower, double upper, double eps)
{
    double size = std::fabs(start);
    if (size == 0)
        for (const double bound : {lower, upper}) {
            const double b = std::fabs(bound);
            if (b > 0 && b < NO_BOUND && (size == 0 || b < size)) size = b;
        }
    return size > 0 ? FLOOR_FRACTION * size : std::sqrt(eps);
}

double smallest_design_step(double accuracy)
{
    return std::min(SMALLEST_STEP_FACTOR * std::sqrt(accuracy), std::cbrt(accuracy));
}

void warn_design_step(double step, double tolerance, double accuracy)
{
    const double smallest = smallest_design_step(accuracy);
    if (tolerance == 0 || !(step < smallest)) return;
    both(Record()
             .x(1)
             .a("*** WARNING: Design step")
             .x(1)
             .e(step, 9, 3)
             .a(" too small for the accuracy")
             .x(1)
             .e(accuracy, 9, 3)
             .a(" of the model values"));
    both(Record()
             .x(16)
             .a("(its second differences drown in their noise: take at least")
             .x(1)
             .e(smallest, 9, 3)
             .a(", or 0)"));
}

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
    if (lapack_failure(lapack_dgelss(n, n, n, A_, n, B_, n, S, PSEUDO_INVERSE_RCOND, &rank, work, 5 * n * n), print,
                       code))
        return false;
    // The rank once more on A with a unit diagonal (a zero column keeps the
    // scale 1 and stays outside it), in the work array that DGELSS is done
    // with: 2n^2 + n entries and at least the 5n that DGELSS needs for n >= 2.
    // One parameter has nothing to be scaled against.
    if (n >= 2) {
        const long long nn = static_cast<long long>(n) * n;
        const Mat<double> As(work, n, n), Bs(work + nn, n, n);
        double* length = work + 2 * nn;
        for (int a = 1; a <= n; ++a) {
            double s = 0;
            for (int i = 1; i <= L; ++i) s += J(i, a) * J(i, a);
            length[a - 1] = s > 0 ? std::sqrt(s) : 1;
        }
        for (int a = 1; a <= n; ++a)
            for (int b = 1; b <= n; ++b) {
                double s = 0;
                for (int i = 1; i <= L; ++i) s += J(i, a) * J(i, b);
                As(a, b) = s / length[a - 1] / length[b - 1];
                Bs(a, b) = a == b ? 1 : 0;
            }
        int scaled_rank = 0;
        const int lwork = static_cast<int>(5 * nn - 2 * nn - n);
        if (lapack_failure(lapack_dgelss(n, n, n, work, n, work + nn, n, S, PSEUDO_INVERSE_RCOND, &scaled_rank,
                                         length + n, lwork),
                           print, code))
            return false;
        // A regular matrix in other units than the others' loses a direction
        // to the tolerance of the pseudo-inverse as it stands: its inverse is
        // that of the scaled matrix scaled back.
        if (scaled_rank > rank)
            for (int a = 1; a <= n; ++a)
                for (int b = 1; b <= n; ++b) B(a, b) = Bs(a, b) / length[a - 1] / length[b - 1];
        if (scaled_rank != rank) {
            rank = scaled_rank;
            for (int a = 1; a <= n; ++a)
                for (int b = 1; b <= n; ++b) A(a, b) = As(a, b);
        }
    }
    // DGELSS leaves the right singular vectors in the rows of A, the last
    // one for the smallest singular value.
    inverse.rank = rank;
    inverse.undetermined = rank < n ? favoured_parameter(A, n) : 0;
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
    both(line);
    return DESIGN_UNDETERMINED_CODE + j;
}

void no_direction_warning()
{
    both(Record().x(1).a("*** WARNING: The design found no direction from its start: its criterion does not change"));
    both(Record().x(16).a("with the design parameters there (start them elsewhere, or check that the model uses them)"));
}

void failed_design_warning(int code)
{
    if (code <= 0 || code == CODE_NO_DESIGN || code == CODE_WORK_SPACE ||
        (code > DESIGN_UNDETERMINED_CODE && code <= DESIGN_UNDETERMINED_CODE + MOST_MODEL_PARAMETERS))
        return;
    write_record(console_unit, "");
    write_record(console_unit, Record().x(1).a("*** WARNING: Experimental design failed, return code").i(code, 6));
}

} // namespace tarvona
