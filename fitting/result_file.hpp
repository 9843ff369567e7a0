// The records of the result file (<name>.res) that both fitting programs
// write for reading in free format: its head, a row per observation, the
// residual norm and the coefficients of determination, and its end with the
// constraints, the counts of model calls, the return code and the CPU time.
// Each program opens and closes the file and writes its integers in a width
// of its own.
#pragma once

#include "fitting/output_files.hpp"

#include <string>
#include <string_view>

namespace tarvona {

struct ResultFile {
    int unit = 0;
    int integer_width = 8;

    void integer(long long v) const;
    // Ew.d in 19 columns.
    void real(double v, int decimals) const;
};

// The number of parameters, the parameters P(1..npar), the number of
// observations.
void result_head(const ResultFile& f, int npar, const double* P, int nobs);

// The row of an observation: its model value fv and residual d (0 where
// within `tiny`), the relative error in percent (in the exponent form where
// it is too large for the fixed one), the weight and the design weight.
void result_row(const ResultFile& f, double fv, double d, double rel, double w, double design, double tiny);

// The number of coefficients of determination and the coefficients
// C(1..n).
void result_coefficients(const ResultFile& f, const double* C, int n);

// The model's calls in a run: right-hand sides, Jacobians, residual and
// gradient evaluations.
struct ModelCalls {
    int rhs = 0, jacobian = 0, function = 0, gradient = 0;
};

// The number of constraints and their values G(1..nres), the sum of their
// violations, the calls, the return code and the CPU time.
void result_end(const ResultFile& f, const double* G, int nres, const ModelCalls& calls, int code, double cpu_time);

// The performance file `name` (<name>.pfm) on `unit`: the one record of
// report::performance_record, written whole with the program's stop text
// for a failure.
void write_performance_file(const OutputProgram& program, int unit, const std::string& name,
                            std::string_view identifier, int code, double norm, const ModelCalls& calls,
                            double cpu_time);

} // namespace tarvona
