#include "velmor/output_files.hpp"

#include "runtime/units.hpp"
#include "velmor/host_services.hpp"

namespace tarvona::velmor {

namespace {

// Per unit: whether a record could not be written since the file was opened.
constexpr int UNITS = 100;
bool failed_writes[UNITS];

bool& failed(int unit) { return failed_writes[unit >= 0 && unit < UNITS ? unit : 0]; }

[[noreturn]] void output_failure(const std::string& name, const std::string& why)
{
    write_record(console_unit, " *** ERROR:  Cannot write file " + name + (why.empty() ? "" : " (" + why + ")"));
    write_record(console_unit, "");
    error_stop("Stop VELMOR (error when writing output files)");
}

} // namespace

void open_output_file(int unit, const std::string& name)
{
    std::string why;
    if (!open_unit(unit, name, "REPLACE", &why)) output_failure(name, why);
    failed(unit) = false;
}

void write_output(int unit, std::string_view text)
{
    if (!write_record(unit, text)) failed(unit) = true;
}

void close_output_file(int unit)
{
    const std::string name = unit_name(unit);
    // The last records fail, if at all, only when they reach the file.
    const bool bad = !flush_unit(unit) || failed(unit);
    close_unit(unit);
    if (bad) output_failure(name, "");
}

} // namespace tarvona::velmor
