// The files VELMOR writes after its problem, through the output files that
// both fitting programs share: never over an input of the run, written
// whole or in place (the history), closed by their writer. A file that
// cannot be created or written ends the run with a console line naming it,
// rather than losing the records silently.
#pragma once

#include "fitting/output_files.hpp"

#include <string>

namespace tarvona::velmor {

// Units of the plot data files and the reports (one file of each open at a time).
constexpr int PLOT_UNIT = 60;
constexpr int LIST_UNIT = 70;
constexpr int TEX_UNIT = 71;
constexpr int GNUPLOT_UNIT = 72;

// What a failure of an output file says: VELMOR's stop text.
constexpr OutputProgram VELMOR_OUTPUT{"Stop VELMOR (error when writing output files)"};

void open_output_file(int unit, const std::string& name, OutputForm form = OutputForm::whole);
using tarvona::write_output;
void close_output_file(int unit);

} // namespace tarvona::velmor
