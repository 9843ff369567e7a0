#include "fitting/input_warnings.hpp"

#include "fitting/problem_records.hpp"
#include "runtime/units.hpp"


namespace tarvona {

namespace {

// Indentation of a second line, as under an input error.
constexpr std::string_view second_indent = "                ";

std::vector<std::string>& kept()
{
    static std::vector<std::string> lines;
    return lines;
}

void say(std::string line)
{
    write_record(console_unit, line);
    kept().push_back(std::move(line));
}

} // namespace

void input_warning(std::string_view text, std::string_view second)
{
    say(" *** WARNING: " + std::string(text));
    if (!second.empty()) say(std::string(second_indent) + std::string(second));
}

void write_input_warnings(int unit)
{
    for (const std::string& line : kept()) write_record(unit, line);
    kept().clear();
}

void clear_input_warnings() { kept().clear(); }

const std::vector<std::string>& kept_input_warnings() { return kept(); }

} // namespace tarvona
