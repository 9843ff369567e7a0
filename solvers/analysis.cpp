// Significance analysis of a fitted parameter vector: which parameters can
// the data determine, and in which order should the others be dropped.
#include "solvers/statistics.hpp"

#include "runtime/format.hpp"
#include "runtime/lapack.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace tarvona {

namespace {

constexpr int summary_unit = 44;

// A line written first to one unit and then to another.
void write_both(int first, int second, std::string_view text)
{
    write_record(first, text);
    write_record(second, text);
}

void write_eigen_heading(int unit)
{
    for (int i = 0; i < 3; ++i) write_record(unit, "");
    write_record(unit, "   * Eigenvalue/-vector analysis:");
    write_record(unit, "");
    write_record(unit, "       Eigenvalue     Eigenvector  Eliminated");
    write_record(unit, "   " + std::string(44, '-'));
}

// Fixed-length field of a text record: cut or padded with blanks on the right.
std::string fixed_width(std::string_view s, std::size_t width)
{
    std::string r(s.substr(0, std::min(s.size(), width)));
    r.resize(width, ' ');
    return r;
}

} // namespace

bool analysis_takes_level(int IALPHA) { return IALPHA == 1 || IALPHA == 5 || IALPHA == 10; }

void ANALYSIS(int NPAR, int NOBS, Vec<double> X, Vec<double> F, double DATSSQ, Mat<double> FJ, int IALPHA, double EPSREL,
              double EPSMACH, double CORTOL, int& IFAIL, int IPRINT, int IOSTA, int IOHIS, Vec<int> PRIO,
              double& RSDINI, double& RSDFIN, double& CORINI, double& CORFIN, double& RES, int& NELIM,
              Vec<int> KWA, Vec<double> RWA)
{
    const int n = NPAR;
    const int m = NOBS;
    const bool verbose = IPRINT > 0;

    auto entry_error = [&](int code, std::string_view message) {
        IFAIL = code;
        if (!verbose) return;
        const std::string line = "   " + std::string(message);
        write_both(console_unit, IOHIS, line);
        write_record(IOSTA, Record().i(code, 8));
    };

    NELIM = 0;
    if (n < 1) return entry_error(1, "*** ERROR: Number of parameters (NPAR) less than 1!");
    if (n >= m)
        return entry_error(1, "*** ERROR: Number of parameters (NPAR) not less than number of experiments (NOBS)!");
    if (!analysis_takes_level(IALPHA))
        return entry_error(2, "*** ERROR: Wrong input for IALPHA, must be 1, 5, or 10!");
    for (int j = 1; j <= n; ++j) PRIO(j) = 0;
    RSDINI = RSDFIN = CORINI = CORFIN = 0.0;
    const long long nn = static_cast<long long>(n) * n;
    if (RWA.n < static_cast<long long>(m) * n + 5 * nn + 7LL * n + 1 || KWA.n < 2LL * n)
        return entry_error(3, "*** ERROR: Dimension of working array KWA or RWA too  small!");

    // Layout of RWA (n parameters, m observations).
    const int g0 = n * m + n + 1;
    const int g1 = g0 + n * n + n;
    const int g2 = g1 + 2 * n + n * n;
    Vec<double> values = RWA.sub(1, n);
    Mat<double> fjs(RWA.at(n + 1), m, n);
    Mat<double> cov(RWA.at(g0), n, n);
    Vec<double> sd = RWA.sub(g0 + n * n, n);
    Vec<double> eigenvalues = RWA.sub(g1, n);
    double* packed = RWA.at(g1 + 2 * n);
    Vec<double> work = RWA.sub(g2 + n * n, 2 * n * n + 3 * n);
    Vec<int> dfstad_kwa = KWA.sub(n + 1, KWA.n - n);

    for (int j = 1; j <= n; ++j) KWA(j) = 1;
    IFAIL = 0;
    double s = 0.0;
    for (int i = 1; i <= m; ++i) s += F(i) * F(i);
    const double alpha = IALPHA * 0.01;
    auto magnitude = [&](int j) { return std::max(std::fabs(X(j)), 1.0); };
    // The error variance scales the normal matrix. Its floor, which keeps an
    // exact fit from dividing by zero, is relative to the mean square of the
    // weighted data, so that the eliminations do not depend on their units
    // (a floor from the Jacobian would also follow the parameters' sizes,
    // and floor a small error variance far above itself). Without data there
    // is nothing to scale by.
    double scale = std::max(std::sqrt(EPSMACH) * (DATSSQ / m), s / (m - n));
    if (!(scale > 0.0)) scale = 1.0;

    int nact = n;
    int dfstad_ifail = 0;
    double t = 0.0;
    int rank = 0;
    // Statistics of the active parameters, from their values and the scaled
    // Jacobian as the current pass built them.
    auto run_dfstad = [&](int unit, int print_level) {
        RES = s;
        DFSTAD(m, nact, values, Mat<double>(fjs.ptr, m, nact), cov, sd, RES, IALPHA, t, EPSREL, rank, unit,
               dfstad_ifail, print_level, work, dfstad_kwa);
    };

    while (true) {
        nact = 0;
        for (int j = 1; j <= n; ++j) {
            if (KWA(j) != 1) continue;
            ++nact;
            values(nact) = X(j);
            const double factor = magnitude(j);
            for (int i = 1; i <= m; ++i) fjs(i, nact) = FJ(i, j) * factor;
        }
        auto parameter_of = [&](int c) {
            int j = 0;
            for (int active = 0; active < c;)
                if (KWA(++j) == 1) ++active;
            return j;
        };

        run_dfstad(IOHIS, 0);
        if (dfstad_ifail > 0) {
            IFAIL = 4;
            break;
        }
        if (NELIM == 0 && verbose) {
            const RecordBlock block;
            write_eigen_heading(console_unit);
            write_eigen_heading(IOHIS);
        }

        // The Jacobian was scaled by the parameter magnitudes, so these standard
        // deviations are already those of X(j) / max(|X(j)|, 1): relative ones.
        RSDFIN = 0.0;
        CORFIN = 0.0;
        for (int c = 1; c <= nact; ++c) {
            RSDFIN = std::max(RSDFIN, sd(c));
            for (int r = 1; r < c; ++r) CORFIN = std::max(CORFIN, std::fabs(cov(r, c)));
        }

        Mat<double> ahat(RWA.at(g0), nact, nact);
        for (int c = 1; c <= nact; ++c)
            for (int r = 1; r <= nact; ++r) {
                double sum = 0.0;
                for (int i = 1; i <= m; ++i) sum += fjs(i, r) * fjs(i, c);
                ahat(r, c) = sum / scale;
            }

        double lambda;
        double w;
        int cstar;
        if (nact == 1) {
            lambda = ahat(1, 1);
            w = 1.0;
            cstar = 1;
        } else {
            for (int c = 1; c <= nact; ++c)
                for (int r = 1; r <= c; ++r) packed[(r - 1) + c * (c - 1) / 2] = ahat(r, c);
            Mat<double> z(RWA.at(g2), nact, nact);
            const int info = lapack_dspev('V', 'U', nact, packed, eigenvalues.at(1), z.ptr, nact, work.at(1));
            if (info != 0) {
                IFAIL = 100 + info;
                if (verbose)
                    write_both(IOHIS, console_unit,
                               Record()
                                   .a("   *** ERROR: Failure when computing eigenvalues! INFO(DSTEQR) =")
                                   .i(info, 5));
                break;
            }
            lambda = eigenvalues(1);
            w = 0.0;
            cstar = 1;
            for (int c = 1; c <= nact; ++c)
                if (std::fabs(z(c, 1)) > w) {
                    w = std::fabs(z(c, 1));
                    cstar = c;
                }
        }
        const int k = parameter_of(cstar);
        if (verbose) write_both(IOHIS, console_unit, Record().x(3).g(lambda, 16, 4).g(w, 14, 4).i(k, 7));

        if (lambda > 1.0 / (alpha * alpha)) {
            IFAIL = -1;
            if (verbose)
                write_both(IOHIS, console_unit,
                           Record()
                               .a("   *** STOP: Lower bound for covariances reached: 1/SQRT(LAMBDA_min) =")
                               .g(std::sqrt(1.0 / std::max(lambda, EPSMACH)), 8, 3)
                               .a("!"));
            break;
        }
        if (nact == n) {
            RSDINI = RSDFIN;
            CORINI = CORFIN;
        }

        // The remaining set counts as uncorrelated once the eliminations have
        // brought its largest correlation below CORTOL times that of the full
        // set: what is left undetermined is then a matter of single parameters,
        // not of their interplay. It needs two active parameters (a single one
        // has no correlation and ends with the one-parameter stop), and a set
        // that was uncorrelated from the start never fires it.
        if (nact >= 2 && CORFIN < CORTOL * CORINI) {
            IFAIL = -2;
            if (verbose)
                write_both(IOHIS, console_unit,
                           Record().a("   *** STOP: Uncorrelated set of parameters: CORR_MAX =").g(CORFIN, 8, 3).a("!"));
            break;
        }
        if (nact >= 2) {
            KWA(k) = 0;
            ++NELIM;
            PRIO(k) = NELIM;
            continue;
        }
        nact = 0;
        IFAIL = -3;
        if (verbose) write_both(IOHIS, console_unit, "   *** STOP: No parameter left!");
        break;
    }

    if (NELIM == 0) return;
    for (int j = 1; j <= n; ++j)
        if (PRIO(j) == 0) PRIO(j) = NELIM + 1;

    std::optional<RecordBlock> block; // the summary's records go out together
    block.emplace();
    if (verbose) {
        for (int i = 0; i < 3; ++i) write_both(IOHIS, console_unit, "");
        write_both(IOHIS, console_unit, "   * Significance parameters:");
        write_both(IOHIS, console_unit, "");
        write_both(IOHIS, console_unit,
                   Record().a("     Initial/final maximum relative StdDev: ").g(RSDINI, 12, 4).g(RSDFIN, 12, 4));
        write_both(IOHIS, console_unit,
                   Record().a("     Initial/final maximum correlations:    ").g(CORINI, 12, 4).g(CORFIN, 12, 4));
        for (int i = 0; i < 3; ++i) write_both(IOHIS, console_unit, "");
        write_both(IOHIS, console_unit, "   * Status of parameter values:");
        write_both(IOHIS, console_unit, "");
        write_both(IOHIS, console_unit, "     Number    Priority   Parameter value");
        write_both(IOHIS, console_unit, "   " + std::string(42, '-'));
        for (int j = 1; j <= n; ++j)
            write_both(IOHIS, console_unit, Record().x(1).i(j, 7).i(PRIO(j), 11).x(3).d(X(j), 18, 8));

        const ProblemTextsNames texts = PROBLEM_TEXTS();
        std::string name;
        int length = 0;
        CONCT(fixed_width(texts.base_name, 80), ".pfx", name, length);
        name.resize(static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(name.size()))));
        // Through the output-file service: never over an input of the run
        // (a link to the model), and whole or not at all.
        std::string why;
        bool written = open_output_unit(summary_unit, name, OutputForm::whole, &why);
        if (written) {
            write_record(summary_unit, Record()
                                           .x(3)
                                           .a(fixed_width(texts.identifier, 8))
                                           .x(1)
                                           .i(IFAIL, 5)
                                           .i(dfstad_ifail, 5)
                                           .i(NPAR, 5)
                                           .i(nact, 5)
                                           .d(RSDINI, 12, 5)
                                           .d(RSDFIN, 12, 5)
                                           .d(CORINI, 12, 5)
                                           .d(CORFIN, 12, 5));
            written = close_unit(summary_unit, &why);
        }
        if (!written) {
            // The analysis and the fit go on to their results; the run ends
            // with the error status.
            write_both(IOHIS, console_unit, " *** ERROR:  Cannot write file " + name + " (" + why + ")");
            mark_run_failed();
        }
    }

    write_record(IOSTA, Record().i(IFAIL, 8));
    for (double v : {CORINI, CORFIN, RSDINI, RSDFIN}) write_record(IOSTA, Record().x(1).g(v, 19, 4));
    for (int j = 1; j <= n; ++j) write_record(IOSTA, Record().i(PRIO(j), 8).g(X(j), 20, 4));
    block.reset();

    if (nact >= 1) {
        run_dfstad(IOHIS, 1);
        run_dfstad(console_unit, 1);
    }
}

} // namespace tarvona
