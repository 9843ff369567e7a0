// Statistical analysis of a least-squares fit: error variance, covariance and
// correlation matrix, standard deviations and confidence intervals.
#include "solvers/statistics.hpp"

#include "runtime/format.hpp"
#include "runtime/guarded_evaluation.hpp"
#include "runtime/units.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace tarvona {

namespace {

const std::string rule = "   " + std::string(65, '-');

bool accepted_level(int ialpha)
{
    return ialpha == 0 || ialpha == 1 || ialpha == 2 || ialpha == 5 || ialpha == 10 || ialpha == 20;
}

void write_empty_lines(int unit, int count)
{
    for (int i = 0; i < count; ++i) write_record(unit, "");
}

// T1 to T4, T6 and T7: what is known before the rank is computed.
void write_banner(int unit)
{
    write_empty_lines(unit, 4);
    write_record(unit, rule);
    write_record(unit, "     STATISTICAL ANALYSIS");
    write_record(unit, rule);
    write_record(unit, "");
}

void write_counts(int unit, int n, int m, double sigma2)
{
    write_record(unit, Record().a("   * Number of parameters:                       ").i(n, 4));
    write_record(unit, Record().a("   * Number of observations:                     ").i(m, 4));
    write_record(unit, Record().a("   * Estimated error variance:                   ").g(sigma2, 12, 3));
}

void write_confidence_level(int unit, double t)
{
    write_record(unit, Record().a("   * Confidence level for individual parameters: ").g(t, 12, 3));
}

void write_norms(int unit, double fjnorm, double tau)
{
    write_record(unit, Record().a("   * Norm of Jacobian matrix:                    ").g(fjnorm, 12, 3));
    write_record(unit, Record().a("   * Tolerance for rank determination:           ").g(tau, 12, 3));
}

// T8 to T12: the parameters with their intervals, the matrix and the rank.
void write_results(int unit, int n, Vec<double> X, Mat<double> C, Vec<double> SD, int ialpha, double t, int rank)
{
    write_record(unit, "   * Parameter identification:");
    write_record(unit, "");
    write_record(unit, Record()
                           .a("   Estimated Params   StdDev            Confidence Intervals (")
                           .i(ialpha, 2)
                           .a(" %)"));
    write_record(unit, rule);
    for (int j = 1; j <= n; ++j)
        write_record(unit, Record()
                               .x(3)
                               .g(X(j), 15, 7)
                               .g(SD(j), 15, 7)
                               .x(5)
                               .g(X(j) - t * SD(j), 15, 7)
                               .g(X(j) + t * SD(j), 15, 7));
    write_empty_lines(unit, 2);
    write_record(unit, "   * Covariance matrix (elements above diagonal show correlations):");
    write_record(unit, "");
    constexpr int per_line = 6;
    for (int j = 1; j <= n; ++j) {
        write_record(unit, "");
        for (int first = 1; first <= n; first += per_line) {
            Record line;
            line.x(4);
            for (int k = first; k <= std::min(n, first + per_line - 1); ++k) line.g(C(j, k), 12, 4);
            write_record(unit, line);
        }
    }
    write_empty_lines(unit, 2);
    write_record(unit, Record().a("   * Rank of covariance matrix: ").i(rank, 3));
}

// a / b for a >= 0, b > 0, without overflowing: the largest double instead.
double quotient_or_max(double a, double b)
{
    if (a == 0.0) return 0.0;
    if (b < 1.0 && a > b * std::numeric_limits<double>::max()) return std::numeric_limits<double>::max();
    return a / b;
}

void write_int_record(int unit, long long v) { write_record(unit, Record().x(1).i(v, 7)); }
void write_real_record(int unit, double v) { write_record(unit, Record().x(1).g(v, 19, 4)); }

} // namespace

void DFSTAD(int M, int N, Vec<double> X, Mat<double> FJ, Mat<double> C, Vec<double> SD, double& RES, int IALPHA,
            double& T, double EPSREL, int& RANK, int IOUT, int& IFAIL, int IPRINT, Vec<double> RWA, Vec<int> KWA)
{
    const bool text_on_unit = IPRINT == 1;
    const bool text_on_console = IPRINT >= 2;
    const bool records = IPRINT < 0 || IPRINT >= 2;

    auto fail = [&](int code, std::string_view message) {
        IFAIL = code;
        if (text_on_unit) write_record(IOUT, Record().x(3).a(message));
        if (text_on_console) write_record(console_unit, Record().x(3).a(message));
        if (records) write_int_record(IOUT, code);
    };

    if (!accepted_level(IALPHA)) return fail(2, " *** ERROR: Wrong input for ALPHA!");
    if (RWA.n < 2 * N * N + 3 * N || KWA.n < N) return fail(2, " *** ERROR: Length of a working array too small!");
    if (N >= M) return fail(1, " *** ERROR: Overparameterized system!");
    const double sigma2 = RES / (M - N);
    RES = sigma2;
    if (!(sigma2 >= 0.0)) return fail(3, " *** ERROR: Negative residual!");
    IFAIL = 0;
    // Weights or data so large that the normal matrix, its factors or the
    // intervals leave the double range give no statistics, and end the
    // analysis with its own code rather than the program (the fitting
    // programs trap overflows): the computation runs with the traps masked
    // and is tested once, before anything but the entry errors is written.
    FpTrapsMasked masked;
    const double sigma = std::sqrt(sigma2);

    double fjnorm = 0.0;
    for (int j = 1; j <= N; ++j) {
        double sum = 0.0;
        for (int i = 1; i <= M; ++i) sum += std::fabs(FJ(i, j));
        fjnorm = std::max(fjnorm, sum);
    }
    // A negative tolerance would count zero pivots into the rank and divide by
    // them; a zero one is safe in the solver and guarded below.
    const double tau = std::max(fjnorm * EPSREL, 0.0);
    // The rank is decided on the normal matrix with its columns and rows
    // scaled to a unit diagonal, against the relative tolerance itself, and
    // the pseudo-inverse scaled back: so it depends neither on the units of
    // the data nor on those of any parameter (a rate of 1e-4 beside an
    // amplitude of 100 is not cut as undeterminable). A parameter without
    // influence (a zero column) keeps the scale 1 and stays outside the rank.
    // A variance factor that comes out non-positive is replaced by
    // EPSREL / ||FJ||^2, in the units of the inverse normal matrix.
    const double pivot_tolerance = std::max(EPSREL, 0.0);
    double variance_floor = 0.0;
    if (fjnorm > 0.0)
        variance_floor = quotient_or_max(quotient_or_max(quotient_or_max(tau, fjnorm), fjnorm), fjnorm);

    Mat<double> W(RWA.at(1), std::max(N, 1), N);
    for (int j = 1; j <= N; ++j)
        for (int i = 1; i <= N; ++i) {
            double sum = 0.0;
            for (int k = 1; k <= M; ++k) sum += FJ(k, i) * FJ(k, j);
            W(i, j) = sum;
        }
    // The column lengths of FJ, behind the solver's part of RWA.
    Vec<double> length = RWA.sub(N * N + 3 * N + 1, N);
    for (int j = 1; j <= N; ++j) length(j) = W(j, j) > 0.0 ? std::sqrt(W(j, j)) : 1.0;
    for (int j = 1; j <= N; ++j)
        for (int i = 1; i <= N; ++i) W(i, j) = W(i, j) / length(i) / length(j);
    for (int j = 1; j <= N; ++j)
        for (int i = 1; i <= N; ++i) C(i, j) = i == j ? 1.0 : 0.0;

    GENINV(W, N, N, C, N, pivot_tolerance, RANK, RWA.sub(N * N + 1, N), RWA.sub(N * N + N + 1, N),
           RWA.sub(N * N + 2 * N + 1, N), KWA);
    for (int j = 1; j <= N; ++j)
        for (int i = 1; i <= N; ++i) C(i, j) = C(i, j) / length(i) / length(j);

    // C now holds P, the pseudo-inverse of the normal matrix. A diagonal element
    // that is not positive (rank deficiency, rounding) is replaced by the
    // tolerance's variance factor, so no square root of a non-positive number
    // is taken.
    for (int j = 1; j <= N; ++j)
        if (!(C(j, j) > 0.0)) C(j, j) = variance_floor;
    // With a zero tolerance such an element stays zero: the correlations of
    // that parameter are then set to zero instead of dividing by it.
    auto divide = [](double v, double d) { return d > 0.0 ? v / d : 0.0; };
    for (int j = 1; j <= N; ++j) {
        const double dj = std::sqrt(C(j, j));
        for (int k = j + 1; k <= N; ++k) {
            C(k, j) = C(j, k);
            C(j, k) = divide(C(j, k), dj);
        }
        SD(j) = dj;
    }
    for (int j = 1; j <= N; ++j) {
        const double dj = SD(j);
        SD(j) = sigma * dj;
        for (int k = 1; k <= j; ++k) C(j, k) *= sigma2;
        for (int i = 1; i < j; ++i) C(i, j) = divide(C(i, j), dj);
    }

    const double t = student_t_quantile(IALPHA, std::min(M - N, 100));
    // The confidence intervals are written below: they must exist too.
    for (int j = 1; j <= N; ++j) {
        volatile double lower = X(j) - t * SD(j), upper = X(j) + t * SD(j);
        (void)lower, (void)upper;
    }
    if (masked.raised()) return fail(4, " *** ERROR: Statistics beyond the floating-point range!");
    T = t;

    // The report is complete here: its records go out together.
    const RecordBlock block;
    if (text_on_console) {
        write_banner(console_unit);
        write_counts(console_unit, N, M, sigma2);
        write_norms(console_unit, fjnorm, tau);
    }

    if (text_on_unit) {
        write_banner(IOUT);
        write_counts(IOUT, N, M, sigma2);
        write_confidence_level(IOUT, t);
        write_norms(IOUT, fjnorm, tau);
        write_results(IOUT, N, X, C, SD, IALPHA, t, RANK);
    }
    if (records) {
        write_int_record(IOUT, IFAIL);
        write_int_record(IOUT, N);
        write_int_record(IOUT, M);
        write_real_record(IOUT, sigma2);
        write_real_record(IOUT, t);
        write_int_record(IOUT, IALPHA);
        for (int j = 1; j <= N; ++j)
            write_record(IOUT, Record()
                                   .x(1)
                                   .g(X(j), 16, 7)
                                   .g(SD(j), 17, 7)
                                   .g(X(j) - t * SD(j), 17, 7)
                                   .g(X(j) + t * SD(j), 17, 7));
        for (int i = 1; i <= N; ++i)
            for (int k = 1; k <= N; ++k) write_real_record(IOUT, C(i, k));
        write_int_record(IOUT, RANK);
    }
    if (text_on_console) {
        write_confidence_level(console_unit, t);
        write_results(console_unit, N, X, C, SD, IALPHA, t, RANK);
    }
}

} // namespace tarvona
