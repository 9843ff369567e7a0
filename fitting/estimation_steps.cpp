/*
 * Carries out the shared estimation steps: the residual value in the fitting norm, the dimension
 * error record, two DFSTAD passes over one work array, the settings of method 3's solver and the
 * finiteness check inside a guarded evaluation. WA is laid out in this order: the Jacobian, then
 * the covariance, then the deviations, then DFSTAD's work. A trial point's state sections are
 * flattened into one vector. TrialStateCopy::restore must be given the same sections, in the same
 * order and with the same lengths, that save was given, because it walks that vector through them
 * in turn.
 */
#include "fitting/estimation_steps.hpp"

#include "solvers/statistics.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona {

double residual_value(const double* F, int n, int norm)
{
    // Norm 3 starts at 0 and only grows, so every norm gives 0 for n <= 0; F = (3, -4) gives 7 for
    // norm 1, 25 for norm 2 and 4 for any other norm.
    double r = 0;
    for (int i = 0; i < n; ++i) {
        if (norm == 1) r += std::fabs(F[i]);
        else if (norm == 2) r += F[i] * F[i];
        else r = std::max(r, std::fabs(F[i]));
    }
    return r;
}

void dimensions_error(int history_unit, const ListRecord& values)
{
    ListRecord line;
    line.text(" *** ERROR: Dimensions!");
    write_record(history_unit, line.str() + values.str());
}

void simulation_statistics(int nobs, int n, double* X, double* WA, double res, int IALPHA, double rank_tol,
                           int status_unit, int history_unit, int& IFAIL, int* IW, int LIW)
{
    const long long jac = static_cast<long long>(nobs) * n;
    const Mat<double> J(WA, nobs, n);
    double* cov = WA + jac;
    double* sd = cov + static_cast<long long>(n) * n;
    double* rwa = sd + n;
    // For n = 3 the work is 27 values, so WA must hold nobs*3 + 9 + 3 + 27 values.
    const int lrwa = n * (2 * n + 3);
    for (int pass = 0; pass < 2; ++pass) {
        double r = res; // DFSTAD may overwrite it
        double quantile = 0;
        int rank = 0;
        DFSTAD(nobs, n, Vec<double>(X, n), J, Mat<double>(cov, n, n), Vec<double>(sd, n), r, IALPHA, quantile,
               rank_tol, rank, pass == 0 ? status_unit : history_unit, IFAIL, pass == 0 ? 2 : 1,
               Vec<double>(rwa, lrwa), Vec<int>(IW, LIW));
    }
    // Only a positive code is shifted, so it becomes 91 or more; IFAIL is what the history pass
    // left.
    if (IFAIL > 0) IFAIL += 90;
}

void dn2gb_settings(int* IV, double* V, bool print, int history_unit, double tol1, double tol2)
{
    IV[20] = print ? history_unit : 0;
    IV[21] = print ? 4 : 0;
    IV[23] = print ? 1 : 0;
    V[31] = tol2;
    V[36] = tol2;
    V[32] = tol1;
}

void require_finite(const double* v, int n, const char* what)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) abandon_evaluation(std::string(what) + " not finite");
}

void TrialStateCopy::save(std::span<const StateSection> sections)
{
    std::size_t total = 0;
    for (const auto& s : sections) total += s.n;
    v_.resize(total);
    auto at = v_.begin();
    // std::copy returns the end of what it wrote, so each section follows the one before it.
    for (const auto& s : sections) at = std::copy(s.p, s.p + s.n, at);
}

void TrialStateCopy::restore(std::span<const StateSection> sections) const
{
    auto at = v_.begin();
    for (const auto& s : sections) {
        std::copy(at, at + static_cast<std::ptrdiff_t>(s.n), s.p);
        at += static_cast<std::ptrdiff_t>(s.n);
    }
}

} // namespace tarvona
