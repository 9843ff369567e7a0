// The output files of a fitting run as the console names them when they
// cannot be written: every file written as the run goes on that lost a
// record (the history, the status file), the first to fail first, whichever
// file's close stops the run.
#include "fitting/output_files.hpp"

#include "runtime/process.hpp"
#include "tests/support/files.hpp"
#include "tests/support/runs.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace tarvona {
namespace {

using test_support::TempDir;

constexpr int history_unit = 40;
constexpr int status_unit = 50;
constexpr int result_unit = 10;
const OutputProgram program{"Stop RISTAL (error when writing output files)"};

std::string cannot_write(const std::string& name)
{
    return " *** ERROR:  Cannot write file " + name + " (File too large)\n";
}

TEST(OutputFiles, EveryFileWrittenAsTheRunGoesOnThatLostARecordIsNamedTheFirstFirst)
{
    // The files may grow to 1 KB (the file size limit, its signal ignored,
    // as on a full disk) and the run then closes the status file, the
    // history or a result as it ends.
    struct Case {
        const char* name;
        std::vector<int> filled; // the units written beyond the limit, in order
        int closed;              // the unit whose close stops the run
        std::string console;     // before the empty line and the stop text
    };
    const Case cases[] = {
        // The status file complete: the run goes on, and the history is
        // named at its own close.
        {"the history, not the status file", {history_unit}, status_unit, ""},
        {"the history, then the status file, at the status file's close", {history_unit, status_unit}, status_unit,
         cannot_write("run.his") + cannot_write("run.sta")},
        {"the status file, then the history, at the status file's close", {status_unit, history_unit}, status_unit,
         cannot_write("run.sta") + cannot_write("run.his")},
        {"the history at its own close", {history_unit}, history_unit, cannot_write("run.his")},
        {"the history at a result's close", {history_unit, result_unit}, result_unit,
         cannot_write("run.his") + cannot_write("run.res")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto r = test_support::run_function_in_child(dir, [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            start_run_files(program, history_unit, "run.his", {"run.sta", "run.res"}, "run");
            open_output_file(program, status_unit, "run.sta", OutputForm::progress);
            open_output_file(program, result_unit, "run.res");
            const struct rlimit limit = {1024, RLIM_INFINITY};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(90);
            for (const int unit : c.filled)
                for (int i = 0; i < 200; ++i) write_output(unit, " a record of forty characters, or nearly");
            close_output_file(program, c.closed);
            _exit(91);
        });
        if (c.console.empty()) {
            EXPECT_EQ(r.status, 91);
            EXPECT_EQ(r.console, "");
            continue;
        }
        EXPECT_EQ(r.status, error_stop_status);
        EXPECT_EQ(r.console, c.console + "\nStop RISTAL (error when writing output files)\n");
    }
}

} // namespace
} // namespace tarvona
