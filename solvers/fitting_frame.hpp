// What the four data-fitting front ends share (internal to the folder): the
// messages of their entry tests, the length tests of the caller's arrays,
// the relay of the SQP solver's requests and the pieces of the final report.
#pragma once

#include <string_view>

namespace tarvona::fitting_frame {

// Real work space the SQP solver needs for n variables and m constraints
// (one trial point per request) ahead of the share of its QP routine,
// including the fixed part it keeps in front of that share.
long long sqp_work_length(int n, int m, int mdim);

// An entry test failed: IFAIL = code and, when IPRINT != 0, the line
// "        *** ERROR <code>: Wrong input parameter <name>" with the value
// (I8, or D13.4 for a real) and an empty line.
void wrong_input(int IOUT, int IPRINT, int& IFAIL, int code, std::string_view name, int value);
void wrong_real_input(int IOUT, int IPRINT, int& IFAIL, int code, std::string_view name, double value);

// Lengths the caller's arrays must have for everything the front end and
// the SQP solver will write into them.
struct ArrayNeeds {
    long long lwa;       // reals of WA
    long long lkwa;      // integers of KWA
    long long lact;      // flags of ACTIVE
    long long fjac_cols; // columns of FJAC
};

// True when every array is long enough. Otherwise IFAIL = 5 and, when
// IPRINT != 0, a line naming the first short array and its needed length.
bool arrays_suffice(const ArrayNeeds& need, int LWA, int LKWA, int LACT, int fjac_cols, int IOUT, int IPRINT,
                    int& IFAIL);

// After the SQP solver returned a request (IFAIL < 0): RES carries its
// objective value to the next call and the counters of KWA are advanced.
void relay_request(int IFAIL, double objective, double& RES, int* KWA);

// Pieces of the final report (on IOUT): the header with the front end's
// name, a value block (heading, then four D16.8 values a line) and the two
// counter lines with the four empty lines that close the report.
void report_header(int IOUT, std::string_view name);
void report_error_line(int IOUT, std::string_view text, int IFAIL);
void report_value_line(int IOUT, std::string_view text, double value);
void value_block(int IOUT, std::string_view heading, const double* values, int n);
void report_counts(int IOUT, const int* KWA);

} // namespace tarvona::fitting_frame
