#include "velmor/records.hpp"

namespace tarvona::velmor {

ProblemTexts PROBLEM_TEXTS_RECORD;
EstimationState ESTIMATION;

void ProblemTexts::reset()
{
    base_name.assign(80, ' ');
    identifier.assign(8, ' ');
    for (auto& t : titles) t.assign(70, ' ');
    for (auto& l : labels) l.assign(12, ' ');
}

void EstimationState::reset() { *this = EstimationState{}; }

void reset_records()
{
    PROBLEM_TEXTS_RECORD.reset();
    reset_pde_records();
    ESTIMATION.reset();
}

} // namespace tarvona::velmor
