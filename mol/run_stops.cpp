/*
 * Reports a discretisation fault and ends the run: history_stop writes the message and, by
 * default, an empty record on the history unit before stopping with the text; flux_area_too_small
 * fits the routine name into six characters.
 */
#include "mol/run_stops.hpp"

#include "mol/pde_records.hpp"
#include "runtime/format.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"

#include <string>

namespace tarvona::velmor {

void history_stop(std::string_view record, std::string_view stop_text, bool empty_after)
{
    write_record(HISTORY_UNIT, record);
    if (empty_after) write_record(HISTORY_UNIT, "");
    error_stop(stop_text);
}

void flux_area_too_small(std::string_view routine)
{
    history_stop(Record().x(1).a("*** ERROR: Subroutine").x(1).a(routine, 6).a(",").a(" not enough discretization points!"),
                 STOP_FLUX);
}

} // namespace tarvona::velmor
