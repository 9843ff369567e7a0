// Shared by the compiler tests: a scratch directory, model texts written to
// files and opened on units, and golden-file helpers.
#pragma once

#include "lumek/compiler.hpp"
#include "runtime/units.hpp"
#include "tests/support/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarvona::testing {

namespace fs = std::filesystem;

// Runs a test in a fresh temporary directory and closes every unit after it.
struct TempDir : test_support::WorkingDir {
    ~TempDir() { close_all_units(); }
};

inline std::string slurp(const fs::path& p) { return test_support::read_file(p.string()); }

inline fs::path golden(const std::string& name) { return fs::path(TARVONA_TEST_DIR) / "golden" / name; }

// Writes `text` to `name` and opens it on `unit` ("OLD").
inline void open_text(int unit, const std::string& name, const std::string& text)
{
    std::ofstream(name, std::ios::binary) << text;
    ASSERT_TRUE(open_unit(unit, name, "OLD"));
}

// Reads every record of a unit from its start.
inline std::vector<std::string> all_records(int unit)
{
    rewind_unit(unit);
    std::vector<std::string> r;
    std::string line;
    while (read_record(unit, line) == IoStatus::ok) r.push_back(line);
    return r;
}

inline std::string rstrip(std::string s)
{
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Lines of a text without their line ends.
inline std::vector<std::string> exact_lines(const std::string& text)
{
    std::vector<std::string> r;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) r.push_back(line);
    return r;
}

// Lines of a text without their line ends and trailing blanks.
inline std::vector<std::string> stripped_lines(const std::string& text)
{
    std::vector<std::string> r;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) r.push_back(rstrip(line));
    return r;
}

// A statement line with its text from column 7.
inline std::string stmt(const std::string& text) { return "      " + text + "\n"; }
// A block header line: '*' in column 1, the block word from column 7.
inline std::string header(const std::string& text) { return "*     " + text + "\n"; }

} // namespace tarvona::testing
