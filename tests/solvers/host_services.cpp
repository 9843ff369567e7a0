// The host services that ANALYSIS calls, as a fitting program provides them:
// CONCT builds file names, PROBLEM_TEXTS holds the problem's base name and
// identifier. Tests set the two texts through test_problem_texts().
#include "solvers/statistics.hpp"
#include "host_services.hpp"

#include <algorithm>

namespace tarvona {

TestProblemTexts& test_problem_texts()
{
    static TestProblemTexts texts;
    return texts;
}

void CONCT(std::string_view name, std::string_view extension, std::string& result, int& length)
{
    std::string base(name.substr(0, std::min<std::size_t>(name.size(), 80)));
    base.resize(80, ' ');
    int last = 80;
    while (last > 1 && base[static_cast<std::size_t>(last - 1)] == ' ') --last;
    std::string ext(extension.substr(0, std::min<std::size_t>(extension.size(), 4)));
    ext.resize(4, ' ');
    result = base;
    result.resize(84, ' ');
    result.replace(static_cast<std::size_t>(last), 4, ext);
    length = last + 4;
}

ProblemTextsNames PROBLEM_TEXTS()
{
    return {test_problem_texts().base_name, test_problem_texts().identifier};
}

} // namespace tarvona
