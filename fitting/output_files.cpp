#include "fitting/output_files.hpp"

#include "fitting/file_names.hpp"
#include "runtime/process.hpp"


namespace tarvona {

namespace {

void cannot_write(const std::string& name, const std::string& why)
{
    write_record(console_unit, " *** ERROR:  Cannot write file " + name + (why.empty() ? "" : " (" + why + ")"));
}

// The file `name` could not be written. The files written as the run goes
// on that lost records before it (`before`: the history on a full disk) are
// named too, the first to fail first.
[[noreturn]] void output_failure(const OutputProgram& program, const std::vector<UnwrittenFile>& before,
                                 const std::string& name, const std::string& why,
                                 const std::vector<StrandedFile>& stranded = {})
{
    bool named = false;
    for (const UnwrittenFile& f : before) {
        cannot_write(f.name, f.why);
        named = named || f.name == name;
    }
    if (!named) cannot_write(name, why);
    for (const StrandedFile& f : stranded)
        write_record(console_unit, " *** ERROR:  " + f.name + " could not be put back: it is at " + f.where);
    write_record(console_unit, "");
    error_stop(program.stop_text);
}

} // namespace

void open_output_file(const OutputProgram& program, int unit, const std::string& name, OutputForm form)
{
    std::string why;
    if (!open_output_unit(unit, name, form, &why)) output_failure(program, files_not_written(), name, why);
}

void write_output(int unit, std::string_view text) { write_record(unit, text); }

void close_output_file(const OutputProgram& program, int unit)
{
    const std::string name = unit_name(unit);
    // Taken before the close, which forgets the unit.
    const std::vector<UnwrittenFile> before = files_not_written();
    std::string why;
    if (!close_unit(unit, &why)) output_failure(program, before, name, why);
}

void start_run_files(const OutputProgram& program, int history_unit, const std::string& history,
                     const std::vector<std::string>& names, std::string_view base_name)
{
    std::string failed, why;
    std::vector<StrandedFile> stranded;
    if (!open_run_history(history_unit, history, names, &failed, &why, &stranded))
        output_failure(program, {}, failed, why, stranded);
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
