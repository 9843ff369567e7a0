/*
 * Hands the problem record's base name and identifier to the libraries VELMOR links, and builds
 * the problem's file names from that same base name.
 */
#include "velmor/host_services.hpp"

#include "fitting/file_names.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"
#include "solvers/statistics.hpp"
#include "velmor/records.hpp"


namespace tarvona {

ProblemTextsNames PROBLEM_TEXTS()
{
    return {velmor::PROBLEM_TEXTS_RECORD.base_name, velmor::PROBLEM_TEXTS_RECORD.identifier};
}

namespace velmor {

// Takes its base name from the record that PROBLEM_TEXTS reads, so both refer to the same problem.
std::string problem_file_name(std::string_view extension)
{
    return run_file_name(PROBLEM_TEXTS_RECORD.base_name, extension);
}


} // namespace velmor

} // namespace tarvona
