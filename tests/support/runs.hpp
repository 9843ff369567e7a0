// What the tests of several folders share about runs: a program run in a
// temporary directory, code that may stop the program run in a child
// process, shell commands of the tools that read the programs' files.
#pragma once

#include "tests/support/files.hpp"

#include <functional>
#include <string>
#include <vector>

namespace tarvona::test_support {

struct RunResult {
    int status = -1; // exit status, or -1 when the process did not exit normally
    std::string console;
};

// Runs the program `exe` with `args` in dir, with the settings `env`
// ("NAME=value") added to its environment. The console is its standard
// output and, unless `discard_errors`, its standard error.
RunResult run_program_in(const TempDir& dir, const std::string& exe, const std::vector<std::string>& args = {},
                         const std::vector<std::string>& env = {}, bool discard_errors = false);

// Runs fn in a child process in dir; the console goes to the result. fn is
// expected to end the process (a stop); returning from it exits with 99.
// The temporary directories that fn makes lie inside dir.
RunResult run_function_in_child(const TempDir& dir, const std::function<void()>& fn);

// Runs a shell command in dir; its exit status, -1 when it did not exit
// normally.
int run_shell_in(const TempDir& dir, const std::string& command);

// Whether a tool (gnuplot, latex) is on the PATH.
bool have_tool(const char* name);

} // namespace tarvona::test_support
