// The calling frame shared by LESKAR, MORLA1, TEFRIN and GOSTEX.
#include "solvers/fitting_frame.hpp"

#include "runtime/format.hpp"
#include "runtime/units.hpp"
#include "solvers/sqp.hpp"

#include <string>

namespace tarvona::fitting_frame {

// The last argument of kronap_lwa is passed as zero, so this count leaves out the QP routine's own
// share; GOSTEX adds its own part to it to form need.lwa.
long long sqp_work_length(int n, int m, int mdim)
{
    // The solver's own layout for one trial point per request, then the
    // MDIM + 50 elements it keeps in front of the QP routine's work array.
    return kronap_lwa(1, m, n, mdim, 0);
}

void wrong_input(int IOUT, int IPRINT, int& IFAIL, int code, std::string_view name, int value)
{
    // IFAIL is set before the print test, so with IPRINT = 0 the caller still gets the code, only
    // without the message.
    IFAIL = code;
    if (IPRINT == 0) return;
    write_record(IOUT, Record()
                           .x(8)
                           .a(" *** ERROR ")
                           .i(code, 1)
                           .a(": Wrong input parameter ")
                           .a(name)
                           .a(":")
                           .i(value, 8));
    write_record(IOUT, "");
}

void wrong_real_input(int IOUT, int IPRINT, int& IFAIL, int code, std::string_view name, double value)
{
    IFAIL = code;
    if (IPRINT == 0) return;
    write_record(IOUT, Record()
                           .x(8)
                           .a(" *** ERROR ")
                           .i(code, 1)
                           .a(": Wrong input parameter ")
                           .a(name)
                           .a(":")
                           .d(value, 13, 4));
    write_record(IOUT, "");
}

bool arrays_suffice(const ArrayNeeds& need, int LWA, int LKWA, int LACT, int fjac_cols, int IOUT, int IPRINT,
                    int& IFAIL)
{
    // The chain tests WA, KWA, ACTIVE and then the FJAC columns, and words only the first short
    // one; if WA and KWA are both short, only WA is reported. Only the KWA line also gives the
    // actual length.
    Record line;
    line.x(8);
    if (LWA < need.lwa)
        line.a(" *** ERROR 5: Length of WA too short, should be at least").i(need.lwa, 10);
    else if (LKWA < need.lkwa)
        line.a(" *** ERROR 5: Length of KWA too short, should be at least ").i(need.lkwa, 8).a(" but is").i(LKWA, 8);
    else if (LACT < need.lact)
        line.a(" *** ERROR 5: Length of ACTIVE too short, should be at least").i(need.lact, 8);
    else if (fjac_cols < need.fjac_cols)
        line.a(" *** ERROR 5: Too few columns of FJAC, should be at least").i(need.fjac_cols, 8);
    else
        return true;
    IFAIL = 5;
    if (IPRINT != 0) {
        write_record(IOUT, line);
        write_record(IOUT, "");
    }
    return false;
}

// KWA[0] and KWA[1] are KWA(1) and KWA(2), the function and derivative counters; they advance when
// the request leaves, before the caller evaluates, and any other negative IFAIL leaves both
// unchanged.
void relay_request(int IFAIL, double objective, double& RES, int* KWA)
{
    RES = objective;
    if (IFAIL == -1)
        KWA[0] += 1;
    else if (IFAIL == -2)
        KWA[1] += 1;
}

void report_header(int IOUT, std::string_view name)
{
    write_record(IOUT, "");
    write_record(IOUT, "");
    write_record(IOUT, Record().x(5).a(" --- Final Convergence Analysis of ").a(name).a(" ---"));
    write_record(IOUT, "");
}

void report_error_line(int IOUT, std::string_view text, int IFAIL)
{
    write_record(IOUT, Record().x(8).a(text).i(IFAIL, 4));
}

void report_value_line(int IOUT, std::string_view text, double value)
{
    write_record(IOUT, Record().x(8).a(text).d(value, 16, 8));
}

void value_block(int IOUT, std::string_view heading, const double* values, int n)
{
    write_record(IOUT, Record().x(8).a(heading));
    // Four values go on each line: n = 6 gives one line of four and one of two, and n = 0 writes
    // only the heading.
    for (int first = 0; first < n; first += 4) {
        Record line;
        line.x(9);
        for (int k = first; k < n && k < first + 4; ++k) line.d(values[k], 16, 8);
        write_record(IOUT, line);
    }
}

void report_counts(int IOUT, const int* KWA)
{
    write_record(IOUT, Record().x(8).a("Number of function calls:      NFUNC =").i(KWA[0], 4));
    write_record(IOUT, Record().x(8).a("Number of derivative calls:    NGRAD =").i(KWA[1], 4));
    for (int k = 0; k < 4; ++k) write_record(IOUT, "");
}

} // namespace tarvona::fitting_frame
