// The output files of both fitting programs, through the runtime's output
// service: never over an input of the run, result, report and plot files
// written whole (the old file stays until the new one is complete), the
// history and status written in place with every record on the disk at
// once. A file that cannot be created or written, or that is another name
// of an input of the run, ends the run with a console line naming it and
// the reason, rather than losing records or input silently.
#pragma once

#include "runtime/units.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tarvona {

// What an output-file failure says about the program.
struct OutputProgram {
    std::string_view stop_text; // "Stop RISTAL (error when writing output files)"
};

void open_output_file(const OutputProgram& program, int unit, const std::string& name,
                      OutputForm form = OutputForm::whole);
// Writes one record; a failure shows when the file is closed.
void write_output(int unit, std::string_view text);
void close_output_file(const OutputProgram& program, int unit);

// Removes the files of an earlier run that this run writes anew, so that
// none of them passes for this run's when it ends early, and the temporary
// files that a killed run of the base name left of any of its files. Inputs
// of the run are never removed.
void remove_earlier_outputs(const std::vector<std::string>& names, std::string_view base_name);

} // namespace tarvona
