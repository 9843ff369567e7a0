// The output files of both fitting programs, through the runtime's output
// service: never over an input of the run, result, report and plot files
// written whole (the old file stays until the new one is complete), the
// history and status written in place with every record on the disk at
// once. A file that cannot be created or written, or that is another name
// of an input of the run, ends the run with a console line naming it and
// the reason, rather than losing records or input silently.
#pragma once

#include "runtime/file_replacement.hpp"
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

// Opens the history file `history` of the run on `history_unit`: the run's
// hold on the files of its base name, so that a second run of it in the same
// folder is refused while this one is under way. The files of an earlier
// run that this run writes anew (`names`, exactly those it writes) are
// removed first, so that none of them passes for this run's when it ends
// early; then the hidden files that a killed or stopped start of the base
// name left are settled (sweep_hidden_files). The new files of those names
// take over the rights the user's own earlier files had. Where one of them
// cannot be removed, is an input of the run, or another run holds the
// history, the run ends before it changes any file; one that could then not
// be put back gets a console line of its own, naming where it is.
void start_run_files(const OutputProgram& program, int history_unit, const std::string& history,
                     const std::vector<std::string>& names, std::string_view base_name);

} // namespace tarvona
