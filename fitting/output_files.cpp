#include "fitting/output_files.hpp"

#include "fitting/file_names.hpp"
#include "runtime/process.hpp"


namespace tarvona {

namespace {

[[noreturn]] void output_failure(const OutputProgram& program, const std::string& name, const std::string& why,
                                 const std::vector<StrandedFile>& stranded = {})
{
    write_record(console_unit, " *** ERROR:  Cannot write file " + name + (why.empty() ? "" : " (" + why + ")"));
    for (const StrandedFile& f : stranded)
        write_record(console_unit, " *** ERROR:  " + f.name + " could not be put back: it is at " + f.where);
    write_record(console_unit, "");
    error_stop(program.stop_text);
}

} // namespace

void open_output_file(const OutputProgram& program, int unit, const std::string& name, OutputForm form)
{
    std::string why;
    if (!open_output_unit(unit, name, form, &why))
        output_failure(program, name, why);
}

void write_output(int unit, std::string_view text) { write_record(unit, text); }

void close_output_file(const OutputProgram& program, int unit)
{
    const std::string name = unit_name(unit);
    std::string why;
    if (!close_unit(unit, &why)) output_failure(program, name, why);
}

void start_run_files(const OutputProgram& program, int history_unit, const std::string& history,
                     const std::vector<std::string>& names, std::string_view base_name)
{
    std::string failed, why;
    std::vector<StrandedFile> stranded;
    if (!open_run_history(history_unit, history, names, &failed, &why, &stranded))
        output_failure(program, failed, why, stranded);
    // Also those of files this run does not write (the reports of a run
    // with them): nothing but a kill or a stopped start leaves a hidden
    // file. Never those of an input (the model file), which no run writes.
    std::vector<std::string> written = names;
    written.push_back(history);
    sweep_hidden_files(
        [&](std::string_view name) { return is_run_file_name(base_name, name) && run_input_named_by(name).empty(); },
        written);
}

} // namespace tarvona
