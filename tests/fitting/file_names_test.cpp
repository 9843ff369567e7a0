// File names of a run: CONCT puts the extension right after the last
// non-blank column of the 80-column base name.
#include "fitting/file_names.hpp"
#include "solvers/statistics.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarvona {
namespace {

TEST(Conct, BuildsFileNames)
{
    std::string result;
    int length = 0;
    CONCT("run1", ".his", result, length);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(result.size(), 84u);
    EXPECT_EQ(result.substr(0, 8), "run1.his");
    const std::string full(80, 'x');
    CONCT(full, ".sta", result, length);
    EXPECT_EQ(length, 84);
    EXPECT_EQ(result, full + ".sta");
    CONCT("", ".res", result, length); // a blank name keeps column 1
    EXPECT_EQ(length, 5);
    EXPECT_EQ(result.substr(0, 5), " .res");
    CONCT("my run  ", ".R7 ", result, length);
    EXPECT_EQ(result.substr(0, static_cast<std::size_t>(length)), "my run.R7 ");
}

} // namespace
} // namespace tarvona
