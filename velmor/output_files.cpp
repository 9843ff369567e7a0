/*
 * Opens and closes VELMOR's output units through the shared output-file routines, with VELMOR's
 * stop text for failures.
 */
#include "velmor/output_files.hpp"

#include "velmor/host_services.hpp"

#include <vector>

namespace tarvona::velmor {

void open_output_file(int unit, const std::string& name, OutputForm form)
{
    tarvona::open_output_file(VELMOR_OUTPUT, unit, name, form);
}

void close_output_file(int unit) { tarvona::close_output_file(VELMOR_OUTPUT, unit); }

} // namespace tarvona::velmor
