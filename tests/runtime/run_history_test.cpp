// The history file is a run's hold on the files of its base name: while a
// live run holds it, another run that starts is refused before it changes
// any file; a killed run holds nothing.
#include "runtime/units.hpp"
#include "tests/support/files.hpp"
#include "tests/support/runs.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvona;
using test_support::TempDir;

namespace {

constexpr int history_unit = 40;
const std::vector<std::string> earlier = {"run.sta", "run.res"};

// A run's start in a child: the history opened over the earlier files;
// its exit status 0 when it went through, else 2 with the reason printed.
test_support::RunResult start_run(const TempDir& dir)
{
    return test_support::run_function_in_child(dir, [] {
        std::string failed, why;
        if (!open_run_history(history_unit, "run.his", earlier, &failed, &why)) {
            std::printf("%s: %s\n", failed.c_str(), why.c_str());
            std::fflush(stdout);
            _exit(2);
        }
        _exit(0);
    });
}

void write_earlier_run(const TempDir& dir)
{
    for (const char* name : {"run.his", "run.sta", "run.res"}) dir.write(name, std::string("earlier ") + name + "\n");
}

TEST(RunHistory, ARunThatStartsWhileAnotherHoldsTheHistoryIsRefusedAndChangesNothing)
{
    TempDir dir;
    write_earlier_run(dir);
    int started[2], done[2];
    ASSERT_EQ(pipe(started), 0);
    ASSERT_EQ(pipe(done), 0);
    std::fflush(nullptr);
    const pid_t live = fork();
    if (live == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(98);
        if (!open_run_history(history_unit, "run.his", earlier)) _exit(2);
        write_record(history_unit, " the live run's history");
        char c = 1;
        if (write(started[1], &c, 1) != 1 || read(done[0], &c, 1) != 1) _exit(3);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(started[0], &c, 1), 1);
    dir.write("run.sta", "the live run's status\n");
    const auto refused = start_run(dir);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.console, "run.his: another run is under way in this folder and writes it\n");
    EXPECT_EQ(dir.read("run.his"), " the live run's history\n");
    EXPECT_EQ(dir.read("run.sta"), "the live run's status\n");
    ASSERT_EQ(write(done[1], &c, 1), 1);
    int status = 0;
    waitpid(live, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The live run has ended: the next run goes through.
    const auto next = start_run(dir);
    EXPECT_EQ(next.status, 0) << next.console;
    EXPECT_EQ(dir.read("run.his"), "");
    EXPECT_FALSE(dir.exists("run.sta"));
    EXPECT_FALSE(dir.exists("run.res"));
    for (int fd : {started[0], started[1], done[0], done[1]}) close(fd);
}

TEST(RunHistory, ARunKilledWhileItHoldsTheHistoryHoldsNothing)
{
    TempDir dir;
    const auto killed = test_support::run_function_in_child(dir, [] {
        if (!open_run_history(history_unit, "run.his", earlier)) _exit(2);
        write_record(history_unit, " the killed run's history");
        std::raise(SIGKILL);
    });
    EXPECT_EQ(killed.status, -1);
    EXPECT_EQ(dir.read("run.his"), " the killed run's history\n");
    const auto next = start_run(dir);
    EXPECT_EQ(next.status, 0) << next.console;
    EXPECT_EQ(dir.read("run.his"), "");
}

TEST(RunHistory, NoEarlierFileGoesWhenOneCannot)
{
    // A directory cannot be removed as a file: the run stops before the
    // history or any other earlier file changes.
    TempDir dir;
    write_earlier_run(dir);
    ASSERT_EQ(unlink(dir.file("run.res").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("run.res").c_str(), 0755), 0);
    const auto refused = start_run(dir);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.console, "run.res: cannot replace 'run.res': Is a directory\n");
    EXPECT_EQ(dir.read("run.his"), "earlier run.his\n");
    EXPECT_EQ(dir.read("run.sta"), "earlier run.sta\n");
}

} // namespace
