#include "mol/run_stops.hpp"

#include "runtime/format.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"

#include <string>

namespace tarvona {

namespace {
constexpr int history_file_unit = 40;
}

void history_stop(std::string_view record, std::string_view stop_text, bool empty_after)
{
    write_record(history_file_unit, record);
    if (empty_after) write_record(history_file_unit, "");
    stop(stop_text);
}

void flux_area_too_small(std::string_view routine)
{
    history_stop(Record().x(1).a("*** ERROR: Subroutine").x(1).a(routine, 6).a(",").a(" not enough discretization points!"),
                 STOP_FLUX);
}

} // namespace tarvona
