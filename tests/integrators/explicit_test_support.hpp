// Shared by the tests of EXPRK5 and TVDRK: a message unit whose records the
// test reads back, and the console captured around a call.
#pragma once

#include "runtime/units.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarvona::testing_support {

// Connects a unit to a fresh temporary file; lines() closes it and returns its records.
struct MessageFile {
    static constexpr int unit = 77;
    std::string path;

    MessageFile()
    {
        char tmpl[] = "/tmp/tarvona_integ_msgXXXXXX";
        int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        path = tmpl;
        open_unit(unit, path, "REPLACE");
    }
    ~MessageFile()
    {
        if (unit_is_open(unit)) close_unit(unit);
        std::remove(path.c_str());
    }
    std::vector<std::string> lines()
    {
        if (unit_is_open(unit)) close_unit(unit);
        std::ifstream in(path);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
};

// Console records written while `body` runs.
template <class Body>
std::string console_output(Body body)
{
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

} // namespace tarvona::testing_support
