// The output files of both fitting programs: created "REPLACE" (emptied when
// they exist), written record by record, closed by their writer. A file that
// cannot be created or written, or that is another name of an input of the
// run, ends the run with a console line naming it and the reason, rather
// than losing records or input silently.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvona {

// What an output-file failure says about the program, and the input files
// of its run that no output may overwrite.
struct OutputProgram {
    std::string_view stop_text; // "Stop RISTAL (error when writing output files)"
    std::vector<std::string> (*inputs)();
};

void open_output_file(const OutputProgram& program, int unit, const std::string& name);
// Writes one record, remembering a failure for the close.
void write_output(int unit, std::string_view text);
void close_output_file(const OutputProgram& program, int unit);

} // namespace tarvona
