// Shared by the statistics tests: a temporary working directory, files read
// back whole, console capture and the golden files.
#pragma once

#include "runtime/units.hpp"
#include "tests/support/files.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace stats_test {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) { return tarvona::test_support::read_file(p.string()); }

inline std::string golden(const std::string& name)
{
    const fs::path p = fs::path(TARVONA_TEST_DIR) / "golden" / name;
    EXPECT_TRUE(fs::exists(p)) << p;
    return slurp(p);
}

// Runs the test in a fresh temporary directory and closes all units after it.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override { dir_.emplace(); }
    void TearDown() override
    {
        tarvona::close_all_units();
        dir_.reset();
    }
    // Contents of a file written on a unit, after closing the unit.
    static std::string unit_text(int unit)
    {
        const std::string name = tarvona::unit_name(unit);
        tarvona::close_unit(unit);
        return slurp(name);
    }
    static void open(int unit, const std::string& name) { ASSERT_TRUE(tarvona::open_unit(unit, name, "REPLACE")); }
    static void capture_console() { ::testing::internal::CaptureStdout(); }
    static std::string console_text()
    {
        tarvona::flush_unit(tarvona::console_unit);
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

private:
    std::optional<tarvona::test_support::WorkingDir> dir_;
};

} // namespace stats_test
