/*
 * Defines the seven global records and their resets. reset_records clears every field of all of
 * them. reset_run_records calls the same resets, except that it clears only the count and range
 * values of the measurement table and leaves MODEL_VALUES alone, so those arrays keep what an
 * earlier run wrote.
 */
#include "ristal/records.hpp"

#include "fitting/problem_records.hpp"
#include "runtime/zeroed_memory.hpp"

namespace tarvona {

ProblemTexts PROBLEM_TEXTS_RECORD;
ProblemSizes PROBLEM_SIZES;
SolverOptions SOLVER_OPTIONS;
ParameterTable PARAMETER_TABLE;
MeasurementTable MEASUREMENT_TABLE;
ModelValues MODEL_VALUES;
RunState RUN_STATE;

void ProblemTexts::reset()
{
    blank_problem_texts(base_name, identifier, titles, labels);
    laplace = false;
    parameter_line = 0;
}

void ProblemSizes::reset() { *this = ProblemSizes{}; }

void SolverOptions::reset() { *this = SolverOptions{}; }

void ParameterTable::reset()
{
    for (int i = 0; i < MAXPAR; ++i) {
        // Six blanks, the declared width of a parameter name, rather than an empty string.
        names[i].assign(6, ' ');
        lower[i] = start[i] = upper[i] = initial[i] = current[i] = 0;
    }
}

// The large tables are cleared field by field: a temporary of their size
// would not fit on the stack.
void MeasurementTable::reset()
{
    for (auto& v : T) v = 0;
    for (auto& v : CONC) v = 0;
    for (auto& v : Y) v = 0;
    for (auto& v : W) v = 0;
    for (auto& v : ctime) v = 0;
    for (auto& v : cconc) v = 0;
    NOBS = 0;
    tmin = tmax = cmin = cmax = ccur = 0;
}

void ModelValues::reset()
{
    for (auto& v : FIT) v = 0;
    for (auto& v : G) v = 0;
}

void RunState::reset()
{
    EPS = 0;
    rank_tol = 1e-12;
    NUMERIC_CONSTANT = 1e-11;
    PLOT_PASS = false;
    SSQ = 0;
    // The four arrays follow each other without a gap: cleared as one range,
    // only the pages at its two ends are written.
    auto* const first = reinterpret_cast<unsigned char*>(RESIDUALS);
    auto* const end = reinterpret_cast<unsigned char*>(ICCONC + MAXRES);
    // The sizes add up only when the four arrays lie back to back: 24000 + 25608 + 4000 + 4000 =
    // 57608 bytes with 8-byte doubles and 4-byte ints. With any gap between them, each array is
    // cleared on its own.
    if (end - first == sizeof RESIDUALS + sizeof XCUR + sizeof ICTIME + sizeof ICCONC) {
        clear_bytes(first, static_cast<std::size_t>(end - first));
    } else {
        clear_array(RESIDUALS);
        clear_array(XCUR);
        clear_array(ICTIME);
        clear_array(ICCONC);
    }
    METHOD_LABEL.assign(20, ' ');
}

void reset_run_records()
{
    PROBLEM_TEXTS_RECORD.reset();
    PROBLEM_SIZES.reset();
    SOLVER_OPTIONS.reset();
    PARAMETER_TABLE.reset();
    auto& M = MEASUREMENT_TABLE;
    // Only the count and range values are cleared here; T, CONC, Y, W, ctime and cconc keep their
    // contents.
    M.NOBS = 0;
    M.tmin = M.tmax = M.cmin = M.cmax = M.ccur = 0;
    RUN_STATE.reset();
}

void reset_records()
{
    PROBLEM_TEXTS_RECORD.reset();
    PROBLEM_SIZES.reset();
    SOLVER_OPTIONS.reset();
    PARAMETER_TABLE.reset();
    MEASUREMENT_TABLE.reset();
    MODEL_VALUES.reset();
    RUN_STATE.reset();
}

} // namespace tarvona
