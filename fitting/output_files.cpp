#include "fitting/output_files.hpp"

#include "runtime/process.hpp"
#include "runtime/units.hpp"

#include <sys/stat.h>

namespace tarvona {

namespace {

// Per unit: whether a record of the open output file failed.
struct OutputFileState {
    static constexpr int UNITS = 100;
    bool failed[UNITS] = {};
    bool& of(int unit) { return failed[unit >= 0 && unit < UNITS ? unit : 0]; }
};
OutputFileState OUTPUT_FILES;

[[noreturn]] void output_failure(const OutputProgram& program, const std::string& name, const std::string& why)
{
    write_record(console_unit, " *** ERROR:  Cannot write file " + name + (why.empty() ? "" : " (" + why + ")"));
    write_record(console_unit, "");
    error_stop(program.stop_text);
}

// Two names of one existing file, or one name twice.
bool same_file(const std::string& a, const std::string& b)
{
    if (a == b) return true;
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace

void open_output_file(const OutputProgram& program, int unit, const std::string& name)
{
    // Never over an input of the run (another name for the same file, a
    // link): the problem file and the model file stay as they are.
    for (const std::string& input : program.inputs())
        if (same_file(name, input)) output_failure(program, name, "it is the input file " + input);
    // Emptied when it exists: nothing of an earlier run's text remains.
    std::string why;
    if (!open_unit(unit, name, "REPLACE", &why)) output_failure(program, name, why);
    OUTPUT_FILES.of(unit) = false;
}

void write_output(int unit, std::string_view text)
{
    if (!write_record(unit, text)) OUTPUT_FILES.of(unit) = true;
}

void close_output_file(const OutputProgram& program, int unit)
{
    const std::string name = unit_name(unit);
    // The last records fail, if at all, only when they reach the file.
    const bool failed = !flush_unit(unit) || OUTPUT_FILES.of(unit);
    const std::string why = unit_error(unit);
    close_unit(unit);
    if (failed) output_failure(program, name, why);
}

} // namespace tarvona
