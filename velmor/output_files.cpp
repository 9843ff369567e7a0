#include "velmor/output_files.hpp"

#include "velmor/host_services.hpp"

#include <vector>

namespace tarvona::velmor {

namespace {

// The inputs of the run: no output file may be another name of one of them.
std::vector<std::string> run_inputs() { return {"velmor.dat", problem_file_name(".fun")}; }

const OutputProgram VELMOR_OUTPUT{"Stop VELMOR (error when writing output files)", run_inputs};

} // namespace

void open_output_file(int unit, const std::string& name) { tarvona::open_output_file(VELMOR_OUTPUT, unit, name); }

void close_output_file(int unit) { tarvona::close_output_file(VELMOR_OUTPUT, unit); }

} // namespace tarvona::velmor
