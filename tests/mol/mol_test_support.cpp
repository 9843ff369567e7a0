/*
 * Runs fn in a child process in a new temporary directory, after opening unit 40 on run.his, and
 * returns the exit status, the console output and that file.
 */
#include "mol_test_support.hpp"

#include "runtime/units.hpp"
#include "tests/support/runs.hpp"

namespace tarvona::test {

StopResult run_with_history(const std::function<void()>& fn)
{
    test_support::TempDir dir;
    const auto run = test_support::run_function_in_child(dir, [&] {
        open_unit(40, "run.his", "UNKNOWN");
        fn();
    });
    return {run.status, run.console, dir.read("run.his")};
}

} // namespace tarvona::test
