/*
 * Defines the program's two global records, and resets them together with the shared PDE records
 * before a run.
 */
#include "velmor/records.hpp"

#include "fitting/problem_records.hpp"

namespace tarvona::velmor {

ProblemTexts PROBLEM_TEXTS_RECORD;
EstimationState ESTIMATION;

void ProblemTexts::reset()
{
    blank_problem_texts(base_name, identifier, titles, labels);
    parameter_line = 0;
}

// Assigning a fresh object restores every default, such as rank_tol to 1e-12 and a 20-blank
// METHOD_LABEL.
void EstimationState::reset() { *this = EstimationState{}; }

void reset_records()
{
    PROBLEM_TEXTS_RECORD.reset();
    reset_pde_records();
    ESTIMATION.reset();
}

} // namespace tarvona::velmor
