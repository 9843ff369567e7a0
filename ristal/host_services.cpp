// What RISTAL provides to the libraries it links: the file-name builder and
// the problem texts for the significance analysis, and the model language's
// external function.
#include "ristal/ristal.hpp"

#include "lumek/lumek.hpp"
#include "solvers/statistics.hpp"

namespace tarvona {

void CONCT(std::string_view name, std::string_view extension, std::string& result, int& length)
{
    // The name is an 80-column text; the file name ends at its last
    // non-blank column (column 1 when the name is blank).
    std::string padded = fixed_width(name, 80);
    int last = 80;
    while (last > 1 && padded[static_cast<std::size_t>(last - 1)] == ' ') --last;
    result = padded;
    result.resize(84, ' ');
    result.replace(static_cast<std::size_t>(last), 4, fixed_width(extension, 4));
    length = last + 4;
}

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

ProblemTextsNames PROBLEM_TEXTS()
{
    return {PROBLEM_TEXTS_RECORD.base_name, PROBLEM_TEXTS_RECORD.identifier};
}

// RISTAL has no external function: SIMPSN receives no value here, and the
// evaluator keeps whatever its result slot held.
void EXTFUN(int, const double*, int, double&, int*) {}

} // namespace tarvona
