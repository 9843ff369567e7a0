// What RISTAL provides to the libraries it links: the problem texts for the
// significance analysis and the model language's external function (the
// file-name builder CONCT is shared with VELMOR, in fitting/file_names.cpp).
#include "ristal/ristal.hpp"

#include "lumek/lumek.hpp"
#include "solvers/statistics.hpp"

namespace tarvona {

std::string problem_file_name(std::string_view extension)
{
    return run_file_name(PROBLEM_TEXTS_RECORD.base_name, extension);
}

ProblemTextsNames PROBLEM_TEXTS()
{
    return {PROBLEM_TEXTS_RECORD.base_name, PROBLEM_TEXTS_RECORD.identifier};
}

// RISTAL has no external function: SIMPSN receives no value here, and the
// evaluator keeps whatever its result slot held.
void EXTFUN(int, const double*, int, double&, int*) {}

} // namespace tarvona
