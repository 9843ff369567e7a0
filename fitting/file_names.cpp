/*
 * Builds run file names the way CONCT lays them out: the base name is padded or cut to 80 columns
 * and ended at its last non-blank column, then a 4-column extension follows. run_file_name trims
 * that result, and is_run_file_name checks a name against its stem.
 */
#include "fitting/file_names.hpp"

#include "solvers/statistics.hpp"

namespace tarvona {

std::string fixed_width(std::string_view s, int n)
{
    std::string r(s.substr(0, static_cast<std::size_t>(n)));
    r.resize(static_cast<std::size_t>(n), ' ');
    return r;
}

void CONCT(std::string_view name, std::string_view extension, std::string& result, int& length)
{
    // The name is an 80-column text; the file name ends at its last
    // non-blank column (column 1 when the name is blank).
    std::string padded = fixed_width(name, 80);
    int last = 80;
    while (last > 1 && padded[static_cast<std::size_t>(last - 1)] == ' ') --last;
    result = padded;
    result.resize(84, ' ');
    // For the base "model" and ".his", last is 5, columns 6..9 take ".his" and length is 9.
    result.replace(static_cast<std::size_t>(last), 4, fixed_width(extension, 4));
    length = last + 4;
}

std::string run_file_name(std::string_view base_name, std::string_view extension)
{
    std::string result;
    int length = 0;
    CONCT(base_name, extension, result, length);
    std::string file = result.substr(0, static_cast<std::size_t>(length > 0 ? length : 0));
    while (!file.empty() && file.back() == ' ') file.pop_back();
    return file;
}

bool is_run_file_name(std::string_view base_name, std::string_view name)
{
    // The extension "." is padded to ". " and trimmed back, so the stem is the base name and a
    // point; the rest of the name must then have one to three characters, none of them a point,
    // slash or blank.
    const std::string stem = run_file_name(base_name, ".");
    if (name.size() <= stem.size() || name.size() > stem.size() + 3 || !name.starts_with(stem)) return false;
    return name.substr(stem.size()).find_first_of("./ ") == std::string_view::npos;
}

} // namespace tarvona
