// The model-language guide names the functions the language has: its table
// under "The standard functions" lists exactly the standard functions of
// the lexer (lumek/tokens.hpp), and its table of expressions has a row for
// each external function, so that a function added to the language (or
// taken out) cannot leave the guide behind.
#include "lumek/tokens.hpp"

#include "tests/support/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& p) { return tarvona::test_support::read_file(p.string()); }

const fs::path GUIDE = fs::path(TARVONA_SOURCE_DIR) / "docs" / "guide" / "model-language.md";

TEST(ModelLanguageGuide, ItsTableOfStandardFunctionsNamesThoseOfTheLanguage)
{
    // The words in backticks in the first cells of the table after the line
    // that introduces it.
    std::istringstream in(read(GUIDE));
    std::string line;
    bool found = false;
    while (!found && std::getline(in, line)) found = line.rfind("The standard functions", 0) == 0;
    ASSERT_TRUE(found) << GUIDE << " has no line that begins \"The standard functions\"";
    std::set<std::string> listed;
    bool in_table = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != '|') {
            if (in_table) break;
            continue;
        }
        in_table = true;
        const std::string first = line.substr(1, line.find('|', 1) - 1);
        for (std::size_t a = first.find('`'); a != std::string::npos; a = first.find('`', a + 1)) {
            const std::size_t b = first.find('`', a + 1);
            if (b == std::string::npos) break;
            listed.insert(first.substr(a + 1, b - a - 1));
            a = b;
        }
    }
    std::set<std::string> language;
    for (int fn = 1; fn <= tarvona::stdfn::count; ++fn) language.insert(tarvona::stdfn::names[fn]);
    for (const std::string& name : language)
        EXPECT_TRUE(listed.count(name)) << name << " is a standard function of the language, but not in the table of "
                                        << GUIDE;
    for (const std::string& name : listed)
        EXPECT_TRUE(language.count(name)) << name << " is in the table of standard functions of " << GUIDE
                                          << ", but the language has no such function";
}

TEST(ModelLanguageGuide, EveryExternalFunctionHasARow)
{
    const std::string guide = read(GUIDE);
    for (int k = 1; k <= tarvona::extfn::count; ++k) {
        const std::string row = std::string("| `") + tarvona::extfn::names[k] + "(";
        EXPECT_NE(guide.find(row), std::string::npos) << GUIDE << " has no row for " << tarvona::extfn::names[k];
    }
}

} // namespace
