// ZELQ: the general dense QP solver. It checks the input, lays out the work
// arrays, runs the active-set core and turns its result into IFAIL, X, U and
// the messages.
#include "solvers/qp.hpp"
#include "solvers/qp_messages.hpp"

#include "runtime/format.hpp"
#include "runtime/units.hpp"

#include <string_view>

namespace tarvona {

// Builds the failure text for core codes 1 to 4; any code other than 1, 2 or 3 gets the code-4
// text with the suggested tolerance. Only ZELQ's code-2 text ends with an exclamation mark.
std::string qp_failure_line(const char* who, int code, int itmax, double tolerance)
{
    const bool zelq = std::string_view(who) == "ZELQ";
    Record line;
    line.x(8).a("*** ERROR (").a(who).a("): ");
    switch (code) {
    case 1: line.a("Too many iterations (more than").i(itmax, 6).a(")"); break;
    case 2: line.a("Accuracy insufficient to attain ").a(zelq ? "convergence!" : "convergence"); break;
    case 3: line.a("Internal error, division by zero!"); break;
    default:
        line.a("Accuracy too small to detect ").a("feasibility! Restart with tolerance ").d(tolerance, 12, 4)
            .a(" in WA(1)!");
        break;
    }
    return line.str();
}

void ZELQ(int M, int ME, int MDIM, int N, int NDIM, int MNN,
          const double* C, const double* D, const double* A, const double* B,
          const double* XL, const double* XU, double* X, double* U,
          double EPS, int MODE, int IOUT, int& IFAIL, int IPRINT,
          double* WAR, int LWAR, int* IWAR, int LIWAR)
{
    // These are tested first and without a message, because every message below depends on IPRINT
    // and IOUT.
    if (IPRINT < 0 || IPRINT > 1 || IOUT < 0) {
        IFAIL = 6;
        return;
    }
    const bool talk = IPRINT == 1;
    auto wrong = [&](const char* name, long long value) {
        IFAIL = 6;
        if (!talk) return;
        write_record(IOUT, Record().x(9).a("*** ERROR (ZELQ): Wrong input parameter ").a(name).a(":").i(value, 8));
        write_record(IOUT, "");
    };
    if (N > NDIM || N < 1) return wrong("N", N);
    if (M > MDIM || M < 0) return wrong("M", M);
    if (ME > M || ME > MDIM || ME < 0) return wrong("ME", ME);
    if (MNN < M + 2 * N) return wrong("MNN", MNN);
    if (MODE != 0 && MODE != 1) return wrong("MODE", MODE);
    // Written as a negation so that a NaN EPS is rejected as well.
    if (!(EPS > 0)) {
        IFAIL = 6;
        if (talk) {
            write_record(IOUT, Record().x(9).a("*** ERROR (ZELQ): Wrong input parameter EPS:").d(EPS, 12, 4));
            write_record(IOUT, "");
        }
        return;
    }

    // The core's iteration limit, for example N = 3, M = 2 gives 500.
    const int itmax = 100 * (N + M);
    // The core's share of WAR. With NDIM = 4, M = 2, MDIM = 3 it is 24 + 40 + 2 = 66, so need is
    // 66 + 3 + 1 = 70.
    const long long core_length = (3LL * NDIM * NDIM) / 2 + 10LL * NDIM + M;
    const long long need = core_length + MDIM + 1;
    if (LWAR < need) {
        IFAIL = 5;
        if (talk) {
            write_record(IOUT, "");
            write_record(IOUT, Record().x(8).a("*** ERROR (ZELQ): LWAR too small! Should be at least ").i(need, 8)
                                   .a(", but only ").i(LWAR, 8).a(" is available."));
        }
        return;
    }
    if (LIWAR < N) {
        IFAIL = 5;
        if (talk) {
            write_record(IOUT, "");
            write_record(IOUT, Record().x(8).a("*** ERROR (ZELQ): LIWAR too small!"));
        }
        return;
    }

    // Crossed bounds admit no point: the upper bound is inconsistent with the
    // lower one. Answered at once, like a zero row that cannot hold, so that no
    // point outside the bounds is ever returned as a solution.
    for (int i = 0; i < N; ++i)
        if (!(XL[i] <= XU[i])) {
            // The code is 100 plus the core's index M + N + i of the upper bound of variable i.
            // For M = 2, N = 3, crossed bound 2 gives 107.
            IFAIL = 100 + M + N + i + 1;
            return;
        }

    // WAR[0..MDIM-1] holds the core's right-hand side −B. On code 4 the core writes its suggested
    // tolerance into its first element, which is why the message reads WAR[0].
    for (int j = 0; j < M; ++j) WAR[j] = -B[j];
    int nactive = 0, code = 0;
    double enlarge = 0;
    ZELQ02(N, M, ME, MDIM, M + N, NDIM, MODE == 1, A, WAR, D, C, XL, XU, X, nactive, IWAR, itmax, EPS,
           code, enlarge, WAR + MDIM, static_cast<int>(core_length));

    // No partial iterate is left in X after a division failure or a feasibility failure.
    if (code == 3 || code == 4)
        for (int i = 0; i < N; ++i) X[i] = 0;
    auto error_line = [&](const Record& text) {
        if (!talk) return;
        write_record(IOUT, "");
        write_record(IOUT, text);
    };
    if (code >= 1 && code <= 4) {
        IFAIL = code;
        if (talk) {
            write_record(IOUT, "");
            write_record(IOUT, qp_failure_line("ZELQ", code, itmax, WAR[0]));
        }
        return;
    }

    IFAIL = 0;
    // Only a shift count from 1 to 999 is reported, and IFAIL stays 0.
    if (talk && enlarge > 0 && enlarge < 1000 && static_cast<int>(enlarge) >= 1)
        error_line(Record().x(8).a("*** ERROR (ZELQ): Matrix G was enlarged").i(static_cast<int>(enlarge), 3)
                       .a("-times by unit matrix!"));
    if (code < 0) {
        // A negative code −k names the constraint k that could not be added, so IFAIL is 100 + k.
        // IWAR holds the active constraints it conflicts with, ten per printed line.
        IFAIL = 100 - code;
        if (talk && nactive > 0) {
            error_line(Record().x(8).a("*** ERROR (ZELQ): Constraint ").i(-code, 5).a(" not consistent to "));
            for (int first = 0; first < nactive; first += 10) {
                Record line;
                line.x(10);
                for (int i = first; i < nactive && i < first + 10; ++i) line.i(IWAR[i], 5);
                write_record(IOUT, line);
            }
        }
        return;
    }
    // Inactive constraints get multiplier 0. The core's multiplier array starts at WAR[MDIM], and
    // each active entry is placed by its 1-based constraint index in IWAR.
    for (int j = 0; j < MNN; ++j) U[j] = 0;
    for (int i = 0; i < nactive; ++i) U[IWAR[i] - 1] = WAR[MDIM + i];
}

} // namespace tarvona
