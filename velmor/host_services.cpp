#include "velmor/host_services.hpp"

#include "mol/pde_records.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"
#include "solvers/statistics.hpp"


namespace tarvona {

void CONCT(std::string_view name, std::string_view extension, std::string& result, int& length)
{
    // The name is an 80-column text; the file name ends at its last
    // non-blank column (column 1 when the name is blank).
    std::string padded(name.substr(0, 80));
    padded.resize(80, ' ');
    int last = 80;
    while (last > 1 && padded[static_cast<std::size_t>(last - 1)] == ' ') --last;
    std::string ext(extension.substr(0, 4));
    ext.resize(4, ' ');
    result = padded;
    result.resize(84, ' ');
    result.replace(static_cast<std::size_t>(last), 4, ext);
    length = last + 4;
}

ProblemTextsNames PROBLEM_TEXTS()
{
    return {velmor::PROBLEM_TEXTS_RECORD.base_name, velmor::PROBLEM_TEXTS_RECORD.identifier};
}

namespace velmor {

std::string problem_file_name(std::string_view extension)
{
    std::string result;
    int length = 0;
    CONCT(PROBLEM_TEXTS_RECORD.base_name, extension, result, length);
    // Trailing blanks of a short extension are not part of the file name, as
    // a Fortran OPEN drops them.
    std::string file = result.substr(0, static_cast<std::size_t>(length > 0 ? length : 0));
    while (!file.empty() && file.back() == ' ') file.pop_back();
    return file;
}


} // namespace velmor

} // namespace tarvona
