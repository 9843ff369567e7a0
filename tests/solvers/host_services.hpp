// What the test binary's PROBLEM_TEXTS returns; tests set it.
#pragma once

#include <string>

namespace tarvona {

struct TestProblemTexts {
    std::string base_name = "problem";
    std::string identifier = "PROBID";
};

TestProblemTexts& test_problem_texts();

} // namespace tarvona
