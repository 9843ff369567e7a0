#include "fitting/result_file.hpp"

#include "fitting/report_engine.hpp"
#include "runtime/format.hpp"

#include <cmath>

namespace tarvona {

void ResultFile::integer(long long v) const { write_output(unit, Record().x(1).i(v, integer_width)); }

void ResultFile::real(double v, int decimals) const { write_output(unit, Record().x(1).e(v, 19, decimals)); }

void result_head(const ResultFile& f, int npar, const double* P, int nobs)
{
    f.integer(npar);
    for (int i = 0; i < npar; ++i) f.real(P[i], 12);
    f.integer(nobs);
}

void result_row(const ResultFile& f, double fv, double d, double rel, double w, double design, double tiny)
{
    Record r;
    r.x(1).e(std::fabs(fv) <= tiny ? 0.0 : fv, 19, 12).e(std::fabs(d) <= tiny ? 0.0 : d, 20, 3);
    // A relative residual too large for the fixed form (17 digits before
    // the point: a measured value tiny beside its set) goes into the same
    // columns in the exponent form, which a free-format read takes; no
    // reader could take the asterisks of an overflowing field.
    if (fmt_f(rel, 20, 2).front() == '*') r.e(rel, 20, 3);
    else r.f(rel, 20, 2);
    write_output(f.unit, r.e(w, 20, 3).e(design, 20, 3));
}

void result_coefficients(const ResultFile& f, const double* C, int n)
{
    f.integer(n);
    for (int j = 0; j < n; ++j) write_output(f.unit, Record().x(1).f(C[j], 19, 6));
}

void result_end(const ResultFile& f, const double* G, int nres, const ModelCalls& calls, int code, double cpu_time)
{
    f.integer(nres);
    double violation = 0;
    for (int j = 0; j < nres; ++j) {
        f.real(G[j], 3);
        if (G[j] < 0) violation -= G[j];
    }
    f.real(violation, 3);
    f.integer(calls.rhs);
    f.integer(calls.jacobian);
    f.integer(calls.function);
    f.integer(calls.gradient);
    f.integer(code);
    f.real(cpu_time, 3);
}

void write_performance_file(const OutputProgram& program, int unit, const std::string& name,
                            std::string_view identifier, int code, double norm, const ModelCalls& calls,
                            double cpu_time)
{
    open_output_file(program, unit, name);
    write_output(unit,
                 report::performance_record(identifier, code, norm, calls.function, calls.gradient, cpu_time));
    close_output_file(program, unit);
}

} // namespace tarvona
