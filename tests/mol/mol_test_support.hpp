// Runs of code that may stop the program: in a child process, in a fresh
// temporary directory, with the history file open on its unit.
#pragma once

#include <functional>
#include <string>

namespace tarvona::test {

struct StopResult {
    int status = -1;      // exit status, -1 when the child did not exit normally
    std::string console;  // what the child wrote on the console
    std::string history;  // the history file it left
};

// fn is expected to stop the program; returning from it exits with 99.
StopResult run_with_history(const std::function<void()>& fn);

} // namespace tarvona::test
