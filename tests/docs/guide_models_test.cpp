// The complete models that the guides show are the example files: a block
// that follows a line "<!-- file: examples/<folder>/<file> -->" must be that
// file as it stands, so that the guides show models that run (the examples'
// own tests run them).
#include "tests/support/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& p) { return tarvona::test_support::read_file(p.string()); }

TEST(GuideModels, EveryShownModelIsItsExampleFile)
{
    const fs::path root = TARVONA_SOURCE_DIR;
    int shown = 0;
    for (const auto& e : fs::directory_iterator(root / "docs" / "guide")) {
        if (e.path().extension() != ".md") continue;
        std::istringstream in(read(e.path()));
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            const std::string mark = "<!-- file: ";
            if (line.rfind(mark, 0) != 0) continue;
            const std::string file = line.substr(mark.size(), line.find(" -->") - mark.size());
            const int at = n;
            std::string fence, block;
            ASSERT_TRUE(std::getline(in, fence) && fence.rfind("```", 0) == 0)
                << e.path().filename() << " line " << at << ": no code block after the mark";
            ++n;
            while (std::getline(in, line) && line.rfind("```", 0) != 0) {
                block += line + "\n";
                ++n;
            }
            ++n;
            ++shown;
            EXPECT_EQ(block, read(root / file)) << e.path().filename() << " line " << at << " shows " << file
                                                << " otherwise than the file stands";
        }
    }
    EXPECT_GE(shown, 10);
}

} // namespace
