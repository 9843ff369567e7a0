// The model-file highlighter shows the model language's function names as
// operator words: every name its lexer takes for a standard or an external
// function (the lists of lumek/tokens.hpp) but ABS and DABS, which the
// Editor's given list of 44 operator words leaves out (they show as
// identifiers).
#include "editor/highlighter.hpp"
#include "lumek/tokens.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace tarvona::editor;

namespace {

TEST(ModelHighlighters, TheModelLanguagesFunctionNamesAreOperatorWords)
{
    std::set<std::string> names;
    for (int fn = 1; fn <= tarvona::stdfn::count; ++fn) {
        names.insert(tarvona::stdfn::names[fn]);
        names.insert(std::string("D") + tarvona::stdfn::names[fn]);
    }
    for (int k = 1; k <= tarvona::extfn::count; ++k) names.insert(tarvona::extfn::names[k]);
    const std::set<std::string> left_out = {"ABS", "DABS"};
    TSynLUMEKSyn h;
    for (const std::string& name : names) {
        const std::string line = " " + name + " ";
        h.SetLine(line, 0);
        h.Next(); // the blank
        const int expected = left_out.count(name) ? model_token::Identifier : model_token::Operator;
        EXPECT_EQ(h.GetToken(), name);
        EXPECT_EQ(h.GetTokenKind(), expected)
            << name << (expected == model_token::Operator ? ": the model language has it, the highlighter's word list "
                                                            "(editor/model_highlighters.cpp) does not"
                                                          : "");
    }
}

} // namespace
