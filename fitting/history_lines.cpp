/*
 * Writes the fitting programs' history records, all to unit 40 through one local helper. The
 * records cover banners and section titles framed by blank lines and dashed rules, labelled values
 * and counters, vectors of four values per row, the fixed warning and error lines, and the final
 * reports of a simulation, of NLSNIP and of the numerical results. It also writes a table of
 * residuals by iteration. Each line goes out through write_record as it is built, so the order of
 * the calls is the order of the records.
 */
#include "fitting/history_lines.hpp"

#include "runtime/format.hpp"
#include "runtime/units.hpp"

#include <algorithm>
#include <string>

namespace tarvona {

namespace {

constexpr int HISTORY = 40;

void history(std::string_view line) { write_record(HISTORY, line); }

// history_banner's rule is 4 blanks followed by 68 dashes, 72 columns in all.
std::string dashes(int indent, int n)
{
    return std::string(static_cast<std::size_t>(indent), ' ') + std::string(static_cast<std::size_t>(n), '-');
}

} // namespace

void history_banner(std::string_view title)
{
    history("");
    history("");
    history(dashes(4, 68));
    history(Record().x(5).a(title));
    history(dashes(4, 68));
    history("");
}

// Unlike history_banner, four blank lines come before it and none after, and the caller sets the
// rule: nlsnip_history uses 3 blanks and 75 dashes.
void history_long_banner(std::string_view title, int indent, int ndashes)
{
    for (int i = 0; i < 4; ++i) history("");
    history(dashes(indent, ndashes));
    history(Record().x(5).a(title));
    history(dashes(indent, ndashes));
}

void history_section(std::string_view title)
{
    history("");
    history("");
    history(Record().x(5).a(title));
    history("");
}

void history_value(std::string_view label, double value) { history(Record().x(8).a(label).d(value, 16, 8)); }

void history_counter(std::string_view label, int value) { history(Record().x(8).a(label).i(value, 4)); }

void history_vector(std::string_view label, const double* values, int n)
{
    history(Record().x(8).a(label));
    if (n <= 0) history(""); // the format's record break still ends a record
    // Rows hold four values each: n = 9 gives rows of 4, 4 and 1 values.
    for (int first = 0; first < n; first += 4) {
        Record row;
        row.x(9);
        for (int k = first; k < std::min(n, first + 4); ++k) row.d(values[k], 16, 8);
        history(row);
    }
}

void history_heading(std::string_view text) { history(Record().x(8).a(text)); }

void history_not_evaluable(std::string_view why)
{
    history(" *** WARNING: Model not evaluable at trial point (" + std::string(why) + "), step reduced");
}

void history_last_evaluated_point()
{
    history(" *** WARNING: Fit ended at a trial point that cannot be evaluated; the results are those of the "
            "last point evaluated");
}

void history_best_point_evaluated()
{
    history(" *** WARNING: Fit ended above the objective of its start; the results are those of the best point "
            "evaluated");
}

// why and where are joined as given: "overflow" and "the gradients" give " *** ERROR: overflow in
// the gradients; ...".
void history_fit_overflow(std::string_view why, std::string_view where)
{
    history(" *** ERROR: " + std::string(why) + " in " + std::string(where) +
            "; the results are those of the last point evaluated");
}

void history_stage_not_completed(std::string_view stage, std::string_view why)
{
    history(" *** WARNING: " + std::string(stage) + " not completed (" + std::string(why) + ")");
}

void simulation_history(double res, const double* F, int nobs, const double* X, int npar, const double* G,
                        int nres)
{
    history_value("Residual:  RES(X) =", res);
    history_vector("Observation function values:  F(X) =", F, nobs);
    history_vector("Parameter set:  X =", X, npar);
    // With nobs or npar of 0 the label and a blank record are still written; the constraints are
    // left out when nres is 0.
    if (nres > 0) history_vector("Constraint values:  G(X) =", G, nres);
}

void nlsnip_history(const double* F, int nobs, const double* X, int npar, const double* U, int nmult,
                    const double* G, int nres)
{
    history_long_banner("START OF DATA FITTING ALGORITHM NLSNIP", 3, 75);
    history_section("FINAL CONVERGENCE ANALYSIS FOR NLSNIP");
    // No residual is computed without the solver.
    history_value("RESIDUAL:  RES(X) =", 0.0);
    history_vector("OBSERVATION FUNCTION VALUES:  F(X) =", F, nobs);
    history_vector("APPROXIMATION OF SOLUTION:  X =", X, npar);
    history_vector("APPROXIMATION OF MULTIPLIERS:  U =", U, nmult);
    if (nres > 0) history_vector("CONSTRAINT VALUES:  G(X) =", G, nres);
    // Both counters are fixed at 0, like the residual.
    history_counter("NUMBER OF FUNCTION-CALLS:  NFUNC =", 0);
    history_counter("NUMBER OF GRADIENT-CALLS:  NGRAD =", 0);
}

void results_history(std::string_view method_label, const double* X, int npar,
                     const std::function<std::string(int i)>& name, const double* F, int nobs, const double* G,
                     int nres, std::string_view gap)
{
    const RecordBlock block; // one report: its records go out together
    history_section("NUMERICAL RESULTS " + std::string(method_label));
    history_heading("Parameters:  ");
    // The parameters are counted from 1, so name receives i while X is read at i - 1.
    for (int i = 1; i <= npar; ++i) history(Record().x(8).a(name(i)).a(" = ").d(X[i - 1], 16, 8));
    // gap follows each block as a record of its own, the constraints' block included when it is
    // written.
    history(gap);
    history_heading("Fitting Function: ");
    for (int n = 1; n <= nobs; ++n) history(Record().x(8).a("f(").i(n, 3).a(") = ").d(F[n - 1], 16, 8));
    history(gap);
    if (nres > 0) {
        history_heading("Constraints: ");
        for (int j = 1; j <= nres; ++j) history(Record().x(8).a("g(").i(j, 3).a(") = ").d(G[j - 1], 16, 8));
        history(gap);
    }
}

// A negative counter turns the table off. At 0 the heading and a blank line come first. Each call
// then writes one row under the current number and increments it, so starting at 0, three calls
// write the heading and rows 0, 1 and 2 and leave the counter at 3.
void residual_table_row(int& counter, double ssq)
{
    if (counter < 0) return;
    if (counter == 0) {
        history(Record().x(11).a("ItNo         Residual"));
        history("");
    }
    history(Record().x(10).i(counter, 4).d(ssq, 20, 6));
    ++counter;
}

} // namespace tarvona
