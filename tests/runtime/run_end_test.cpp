// How a run ends, and what its files hold then: output files written whole
// or not at all, inputs never written, and a history of whole records that
// ends with the reason after an error stop, a trap or a signal. Each case
// runs in a child process, since it ends the process.
#include "runtime/process.hpp"
#include "runtime/units.hpp"
#include "tests/support/files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tarvona;
using test_support::lines_of;
using test_support::TempDir;

namespace {

constexpr int history_unit = 40;
constexpr int result_unit = 80;

struct Child {
    pid_t pid;
    std::string console_path;
};

// Starts fn in a child process working in dir, its console in a file.
Child start_child(const TempDir& dir, const std::function<void()>& fn)
{
    const std::string out = dir.path() + ".out";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(98);
        if (!std::freopen(out.c_str(), "w", stdout)) _exit(97);
        fn();
        std::fflush(nullptr);
        _exit(99);
    }
    return {pid, out};
}

struct Ended {
    int status = -1; // exit status, -1 when killed by a signal
    std::string console;
};

Ended wait_for(const Child& c)
{
    int raw = 0;
    waitpid(c.pid, &raw, 0);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test_support::read_file(c.console_path)};
}

Ended run_child(const TempDir& dir, const std::function<void()>& fn) { return wait_for(start_child(dir, fn)); }

// The numbered history lines a run writes before it ends.
std::string history_line(int i) { return " iteration " + std::to_string(i) + " residual 0.125E-03"; }

void open_history()
{
    if (!open_run_history(history_unit, "run.his", {})) _exit(90);
}

void write_result(int records)
{
    if (!open_output_unit(result_unit, "run.res", OutputForm::whole)) _exit(91);
    for (int i = 0; i < records; ++i) write_record(result_unit, " new result record " + std::to_string(i));
}

// Whether every line but the last is a history line in order from 0, and
// the last one is `end`.
void expect_history_ending_with(const std::string& history, const std::string& end)
{
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back(), '\n') << "the history ends with a whole record";
    const auto lines = lines_of(history);
    ASSERT_GE(lines.size(), 1u);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) ASSERT_EQ(lines[i], history_line(static_cast<int>(i)));
    EXPECT_EQ(lines.back(), end);
}

const std::string old_result = " the result of an earlier run\n";

} // namespace

TEST(RunEnd, AWholeOutputReplacesTheOldFileOnlyWhenCompleted)
{
    TempDir dir;
    dir.write("run.res", old_result);
    ASSERT_EQ(chmod(dir.file("run.res").c_str(), 0640), 0);
    const Ended e = run_child(dir, [] {
        write_result(3);
        // While it is written, the old file stands as it was.
        if (test_support::read_file("run.res") != old_result) _exit(2);
        if (!close_unit(result_unit)) _exit(3);
        stop("");
    });
    EXPECT_EQ(e.status, 0) << e.console;
    EXPECT_EQ(dir.read("run.res"), " new result record 0\n new result record 1\n new result record 2\n");
    struct stat st;
    ASSERT_EQ(stat(dir.file("run.res").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the new file keeps the permissions of the old one";
    // No temporary file is left behind.
    EXPECT_EQ(dir.regular_files(), 1);
}

struct AbandonedCase {
    const char* name;
    std::function<void()> end; // ends the run while run.res is being written
    int status;
    std::string console_end;
    std::string history_end;
};
void PrintTo(const AbandonedCase& c, std::ostream* os) { *os << c.name; }

class AnAbnormalEnd : public ::testing::TestWithParam<AbandonedCase> {};

TEST_P(AnAbnormalEnd, LeavesTheOldResultAndAHistoryOfWholeLinesWithTheReason)
{
    const AbandonedCase& c = GetParam();
    // The end comes after the last records were written, or while a report
    // block that holds the last ones is still open.
    for (const bool in_block : {false, true}) {
        SCOPED_TRACE(in_block ? "inside a report block" : "outside a report block");
        TempDir dir;
        dir.write("run.res", old_result);
        const Ended e = run_child(dir, [&] {
            enable_fp_traps();
            catch_termination_signals();
            open_history();
            for (int i = 0; i < 3; ++i) write_record(history_unit, history_line(i));
            std::optional<RecordBlock> block;
            if (in_block) block.emplace();
            for (int i = 3; i < 5; ++i) write_record(history_unit, history_line(i));
            write_result(1000);
            write_record(console_unit, " the last console line");
            c.end();
        });
        EXPECT_EQ(e.status, c.status) << e.console;
        EXPECT_TRUE(e.console.ends_with(" the last console line\n" + c.console_end)) << e.console;
        expect_history_ending_with(dir.read("run.his"), c.history_end);
        EXPECT_EQ(lines_of(dir.read("run.his")).size(), 6u);
        EXPECT_EQ(dir.read("run.res"), old_result);
        EXPECT_EQ(dir.regular_files(), 2) << "no temporary file is left";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runtime, AnAbnormalEnd,
    ::testing::Values(
        AbandonedCase{"error_stop", [] { error_stop("Stop RISTAL (error in ODE-solver)"); }, error_stop_status,
                      "Stop RISTAL (error in ODE-solver)\n",
                      " *** Program terminated: Stop RISTAL (error in ODE-solver)"},
        AbandonedCase{"trap",
                      [] {
                          volatile double big = 1e300;
                          volatile double r = big * big;
                          (void)r;
                      },
                      error_stop_status, "\n *** Program terminated: floating-point overflow\n",
                      " *** Program terminated: floating-point overflow"},
        AbandonedCase{"sigint", [] { std::raise(SIGINT); }, 128 + SIGINT,
                      "\n *** Program terminated: interrupted (SIGINT)\n",
                      " *** Program terminated: interrupted (SIGINT)"},
        AbandonedCase{"sigterm", [] { std::raise(SIGTERM); }, 128 + SIGTERM,
                      "\n *** Program terminated: terminated (SIGTERM)\n",
                      " *** Program terminated: terminated (SIGTERM)"},
        AbandonedCase{"sighup", [] { std::raise(SIGHUP); }, 128 + SIGHUP,
                      "\n *** Program terminated: hang-up of its terminal (SIGHUP)\n",
                      " *** Program terminated: hang-up of its terminal (SIGHUP)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunEnd, ASignalAtAnyMomentLeavesAHistoryOfWholeLines)
{
    // The run writes history records as fast as it can; the signal comes
    // from outside, at whatever point the run has reached.
    TempDir dir;
    const Child c = start_child(dir, [] {
        catch_termination_signals();
        open_history();
        for (int i = 0;; ++i) write_record(history_unit, history_line(i));
    });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (test_support::read_file(dir.file("run.his")).size() < 20000 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(c.pid, SIGINT);
    const Ended e = wait_for(c);
    EXPECT_EQ(e.status, 128 + SIGINT);
    expect_history_ending_with(dir.read("run.his"), " *** Program terminated: interrupted (SIGINT)");
}

TEST(RunEnd, AFileBeyondTheSizeLimitEndsTheRunAndLeavesTheOldResult)
{
    // A result larger than the process may write: the write fails, the run
    // ends as after a signal, the history says why and the old result stays.
    TempDir dir;
    dir.write("run.res", old_result);
    const Ended e = run_child(dir, [] {
        catch_termination_signals();
        open_history();
        for (int i = 0; i < 3; ++i) write_record(history_unit, history_line(i));
        struct rlimit limit = {8192, 8192};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(92);
        write_result(1000);
        close_unit(result_unit);
        stop("");
    });
    EXPECT_EQ(e.status, 128 + SIGXFSZ) << e.console;
    EXPECT_TRUE(e.console.ends_with("\n *** Program terminated: file size limit exceeded (SIGXFSZ)\n")) << e.console;
    expect_history_ending_with(dir.read("run.his"), " *** Program terminated: file size limit exceeded (SIGXFSZ)");
    EXPECT_EQ(dir.read("run.res"), old_result);
}

TEST(RunEnd, AHistoryThatCannotGrowEndsWithAWholeRecord)
{
    // The history itself reaches the file size limit, with the signal caught
    // (the run ends at once) or ignored (each write fails, as on a full disk,
    // until the run stops): what reached the file of the record that did not
    // fit is cut off again, and so is a reason line that does not fit.
    // Records written one by one, or seven at a time in report blocks.
    for (const int per_block : {1, 7})
    for (const bool caught : {true, false}) {
        SCOPED_TRACE(std::to_string(per_block) + " records a write, SIGXFSZ " + (caught ? "caught" : "ignored"));
        TempDir dir;
        const Ended e = run_child(dir, [&] {
            if (caught) catch_termination_signals();
            else std::signal(SIGXFSZ, SIG_IGN);
            open_history();
            struct rlimit limit = {1000, 1000};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(92);
            for (int i = 0; i < 100; i += per_block) {
                std::optional<RecordBlock> block;
                if (per_block > 1) block.emplace();
                for (int k = i; k < i + per_block && k < 100; ++k) write_record(history_unit, history_line(k));
            }
            error_stop("Stop RISTAL (error when writing output files)");
        });
        EXPECT_EQ(e.status, caught ? 128 + SIGXFSZ : error_stop_status) << e.console;
        const std::string history = dir.read("run.his");
        ASSERT_FALSE(history.empty());
        EXPECT_EQ(history.back(), '\n') << history;
        const auto lines = lines_of(history);
        for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], history_line(static_cast<int>(i)));
        EXPECT_GT(lines.size(), 20u - static_cast<std::size_t>(per_block));
    }
}

TEST(RunEnd, AFileWrittenAsTheRunGoesOnTakesNoRecordAfterOneThatFailed)
{
    // A record of the history or the status file cannot be written (the
    // file size limit, its signal ignored, as on a full disk), and room
    // comes back later (the limit raised, as when a whole output's temporary
    // file goes): the file keeps the whole records before the one that
    // failed and takes none after it, however short, nor the reason line of
    // the end. The files that could not be written are named, the first to
    // fail first. Records written one by one, or seven at a time in report
    // blocks.
    static constexpr int status_unit = 50;
    struct Case {
        const char* first; // the file that fails first
        const char* then;  // the one that fails after it ("" none)
    };
    const Case cases[] = {{"run.his", ""}, {"run.sta", ""}, {"run.his", "run.sta"}, {"run.sta", "run.his"}};
    for (const int per_block : {1, 7})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.first) + " fails, then " + c.then + "; " + std::to_string(per_block) +
                         " records a write");
            TempDir dir;
            const Ended e = run_child(dir, [&] {
                std::signal(SIGXFSZ, SIG_IGN);
                open_history();
                if (!open_output_unit(status_unit, "run.sta", OutputForm::progress)) _exit(91);
                const auto unit_of = [](const std::string& name) { return name == "run.his" ? history_unit : status_unit; };
                const auto write = [&](int unit, int from, int count, bool empty) {
                    std::optional<RecordBlock> block;
                    for (int k = from; k < from + count; ++k) {
                        if (!block && per_block > 1) block.emplace();
                        write_record(unit, empty ? "" : history_line(k));
                        if (block && (k - from + 1) % per_block == 0) block.reset();
                    }
                };
                struct rlimit limit = {1000, RLIM_INFINITY};
                if (getrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(92);
                limit.rlim_cur = 1000;
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(92);
                for (const std::string name : {c.first, c.then}) {
                    if (name.empty()) continue;
                    for (int i = 0; unit_error(unit_of(name)).empty(); i += per_block) {
                        if (i > 1000) _exit(93);
                        write(unit_of(name), i, per_block, false);
                    }
                }
                limit.rlim_cur = limit.rlim_max;
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(94);
                for (const int unit : {history_unit, status_unit}) {
                    write(unit, 0, 21, true);
                    write(unit, 500, 21, false);
                }
                for (const UnwrittenFile& f : files_not_written())
                    write_record(console_unit, f.name + ": " + f.why);
                error_stop("Stop");
            });
            EXPECT_EQ(e.status, error_stop_status);
            std::string named = std::string(c.first) + ": File too large\n";
            if (*c.then) named += std::string(c.then) + ": File too large\n";
            EXPECT_EQ(e.console, named + "Stop\n");
            for (const std::string name : {"run.his", "run.sta"}) {
                SCOPED_TRACE(name);
                const std::string text = dir.read(name);
                if (name != c.first && name != c.then) {
                    // It went on after the other failed.
                    if (name == "run.his") EXPECT_TRUE(text.ends_with(" *** Program terminated: Stop\n")) << text;
                    continue;
                }
                ASSERT_FALSE(text.empty());
                EXPECT_EQ(text.back(), '\n');
                const auto lines = lines_of(text);
                EXPECT_GT(lines.size(), 5u);
                for (std::size_t i = 0; i < lines.size(); ++i)
                    ASSERT_EQ(lines[i], history_line(static_cast<int>(i))) << text;
            }
        }
}

TEST(RunEnd, AFullDiskLeavesTheOldResultAndSaysWhy)
{
    // Without the signal, the failed write shows when the file is closed.
    TempDir dir;
    dir.write("run.res", old_result);
    const Ended e = run_child(dir, [] {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {8192, 8192};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(92);
        write_result(1000);
        std::string why;
        if (close_unit(result_unit, &why)) _exit(93);
        write_record(console_unit, why);
        stop("");
    });
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.console, "File too large\n");
    EXPECT_EQ(dir.read("run.res"), old_result);
}

TEST(RunEnd, ProgressRecordsAndConsoleRecordsReachTheirFilesWhenWritten)
{
    // Read back by name while the run goes on, as `tail -f` would.
    TempDir dir;
    const std::string console_file = dir.path() + ".out";
    const Ended e = run_child(dir, [&] {
        open_history();
        write_record(history_unit, history_line(0));
        write_record(console_unit, " * Residuals: ");
        if (test_support::read_file("run.his") != history_line(0) + "\n") _exit(2);
        if (test_support::read_file(console_file) != " * Residuals: \n") _exit(3);
        // A report block's records come when the block is complete, in the
        // order they were written.
        {
            const RecordBlock block;
            write_record(history_unit, history_line(1));
            write_record(console_unit, " * Statistics:");
            {
                const RecordBlock inner;
                write_record(history_unit, history_line(2));
            }
            write_record(console_unit, "");
            if (test_support::read_file("run.his") != history_line(0) + "\n") _exit(4);
            if (test_support::read_file(console_file) != " * Residuals: \n") _exit(5);
        }
        if (test_support::read_file("run.his") != history_line(0) + "\n" + history_line(1) + "\n" +
                                                      history_line(2) + "\n")
            _exit(6);
        if (test_support::read_file(console_file) != " * Residuals: \n * Statistics:\n\n") _exit(7);
        _exit(0);
    });
    EXPECT_EQ(e.status, 0) << e.console;
}

TEST(RunEnd, InputsAreReadOnlyAndNoOutputIsOpenedOverThem)
{
    TempDir dir;
    dir.write("ristal.dat", "problem\n");
    dir.write("heat.fun", "model\n");
    ASSERT_EQ(symlink("heat.fun", dir.file("heat.pfx").c_str()), 0);
    ASSERT_EQ(link(dir.file("ristal.dat").c_str(), dir.file("heat.res").c_str()), 0);
    const Ended e = run_child(dir, [] {
        if (!open_input_unit(5, "ristal.dat") || !open_input_unit(50, "heat.fun")) _exit(2);
        // Read only: a write fails and leaves the file alone.
        if (write_record(50, "x") && flush_unit(50)) _exit(3);
        close_unit(50);
        struct Refused {
            const char* name;
            OutputForm form;
            const char* why;
        };
        const Refused refused[] = {
            {"heat.pfx", OutputForm::whole, "it is the input file heat.fun"},        // a symbolic link
            {"heat.res", OutputForm::whole, "it is the input file ristal.dat"},      // a hard link
        };
        for (const Refused& r : refused) {
            std::string why;
            if (open_output_unit(60, r.name, r.form, &why)) _exit(4);
            write_record(console_unit, why);
            if (why != r.why) _exit(5);
        }
        // Another spelling of an input, as a history.
        std::string failed, why;
        if (open_run_history(60, "./ristal.dat", {}, &failed, &why)) _exit(4);
        if (why != "it is the input file ristal.dat") _exit(5);
        // Another file is written as ever.
        if (!open_run_history(60, "heat.his", {})) _exit(6);
        stop("");
    });
    EXPECT_EQ(e.status, 0) << e.console;
    EXPECT_EQ(dir.read("ristal.dat"), "problem\n");
    EXPECT_EQ(dir.read("heat.fun"), "model\n");
    EXPECT_TRUE(dir.exists("heat.his"));
}

TEST(RunEnd, AnOutputThatFailedWithoutStoppingEndsTheRunWithTheErrorStatus)
{
    TempDir dir;
    const Ended e = run_child(dir, [] {
        mark_run_failed();
        stop("Stop RISTAL");
    });
    EXPECT_EQ(e.status, error_stop_status);
    EXPECT_EQ(e.console, "Stop RISTAL\n");
}

namespace {

// The hidden files of dir, temporary files of whole outputs among them.
std::vector<std::string> hidden_files(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the file system of dir makes files without a name.
bool makes_nameless_files(const TempDir& dir)
{
    const int fd = open(dir.path().c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

} // namespace

TEST(RunEnd, AWholeOutputHasNoNameUntilItIsComplete)
{
    // A kill while it is written leaves nothing behind: the file has no
    // name yet, and disappears with the process.
    TempDir dir;
    if (!makes_nameless_files(dir)) GTEST_SKIP() << "the file system makes no nameless files";
    dir.write("run.res", old_result);
    const Ended e = run_child(dir, [] {
        write_result(1000);
        if (!flush_unit(result_unit)) _exit(2);
        for (const auto& entry : std::filesystem::directory_iterator("."))
            if (entry.path().filename() != "run.res") _exit(3);
        std::raise(SIGKILL);
    });
    EXPECT_EQ(e.status, -1);
    EXPECT_EQ(dir.read("run.res"), old_result);
    EXPECT_TRUE(hidden_files(dir).empty());
}

TEST(RunEnd, TheTemporaryFilesOfAKilledRunAreRemovedByTheNextOne)
{
    // Where a whole output has a temporary name while it is written (a
    // file system without nameless files), a kill leaves it behind.
    TempDir dir;
    dir.write("run.res", old_result);
    const Ended killed = run_child(dir, [] {
        unit_testing::use_nameless_temporaries(false);
        write_result(1000);
        if (!flush_unit(result_unit)) _exit(2);
        std::raise(SIGKILL);
    });
    EXPECT_EQ(killed.status, -1);
    const auto left = hidden_files(dir);
    ASSERT_EQ(left.size(), 1u);
    const std::string mark = ".run.res.tarvona-tmp-";
    EXPECT_TRUE(left[0].starts_with(mark) && left[0].size() == mark.size() + 6) << left[0];

    // Names of the pattern for other files, names that only look alike and
    // a link stay.
    const std::vector<std::string> decoys = {".run.his.tarvona-tmp-AbC123", ".run.res.tarvona-tmp-AbC-12",
                                             ".run.res.tarvona-tmp-AbC12", ".run.res.tarvona-tmp-AbC1234",
                                             ".run.res.AbC123", ".run.res.tarvona-tmp-LinkAB"};
    for (const std::string& name : decoys)
        if (name != ".run.res.tarvona-tmp-LinkAB") dir.write(name, "not a temporary of run.res\n");
    ASSERT_EQ(symlink("run.res", dir.file(".run.res.tarvona-tmp-LinkAB").c_str()), 0);
    // A run of the same name that writes its result meanwhile keeps its own
    // temporary file, and completes it.
    int ready[2], go_on[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go_on), 0);
    // Closed at the end whatever fails: the writer then never waits forever.
    const struct Pipes {
        int* fds[2];
        ~Pipes()
        {
            for (int* p : fds) close(p[0]), close(p[1]);
        }
    } pipes{{ready, go_on}};
    const Child writer = start_child(dir, [&] {
        unit_testing::use_nameless_temporaries(false);
        write_result(3);
        if (!flush_unit(result_unit) || write(ready[1], "x", 1) != 1) _exit(2);
        char c;
        if (read(go_on[0], &c, 1) != 1) _exit(3);
        if (!close_unit(result_unit)) _exit(4);
        _exit(0);
    });
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    // The writer's temporary file: the hidden file that is none of the above.
    std::string writing;
    for (const std::string& name : hidden_files(dir))
        if (name != left[0] && std::find(decoys.begin(), decoys.end(), name) == decoys.end()) writing = name;
    ASSERT_FALSE(writing.empty());
    {
        const test_support::InDirectory here(dir.path());
        sweep_hidden_files([](std::string_view name) { return name == "run.res"; }, {});
    }
    const auto after = hidden_files(dir);
    std::vector<std::string> kept = decoys;
    kept.push_back(writing);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(after, kept);
    ASSERT_EQ(write(go_on[1], "x", 1), 1);
    EXPECT_EQ(wait_for(writer).status, 0);
    EXPECT_EQ(dir.read("run.res"), " new result record 0\n new result record 1\n new result record 2\n");
}

TEST(RunEnd, ARunThatFailedAfterClosingItsHistoryStillEndsItWithTheReason)
{
    // An optional output failed and the run went on to its end, which
    // closes the history before the stop: the reason still ends it.
    TempDir dir;
    const Ended e = run_child(dir, [] {
        open_history();
        for (int i = 0; i < 3; ++i) write_record(history_unit, history_line(i));
        mark_run_failed();
        if (!close_unit(history_unit)) _exit(2);
        stop("Stop RISTAL");
    });
    EXPECT_EQ(e.status, error_stop_status);
    EXPECT_EQ(e.console, "Stop RISTAL\n");
    expect_history_ending_with(dir.read("run.his"), " *** Program terminated: Stop RISTAL");

    // A stop on an input error after the run closed its history (a work
    // array too small) leaves the history as it was closed.
    TempDir other;
    const Ended input_error = run_child(other, [] {
        open_history();
        write_record(history_unit, history_line(0));
        close_unit(history_unit);
        error_stop("Stop RISTAL");
    });
    EXPECT_EQ(input_error.status, error_stop_status);
    EXPECT_EQ(other.read("run.his"), history_line(0) + "\n");
}
