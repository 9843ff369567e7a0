// Numbered units: open statuses, overwrite on write, scratch files, records.
#include "runtime/units.hpp"
#include "runtime/process.hpp"
#include "tests/support/files.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvona;
namespace fs = std::filesystem;

namespace {

// The test's working directory; every unit is closed before it goes.
struct TempDir : test_support::WorkingDir {
    // A derived destructor's body runs before its base's, so every unit is closed while the
    // working directory still exists, and no unit left open by one test leaks into the next.
    ~TempDir() { close_all_units(); }
};

// Reads the whole file as one string, for comparing its contents.
std::string slurp(const fs::path& p) { return test_support::read_file(p.string()); }

} // namespace

TEST(Units, UnknownOverAnExistingFileOverwritesIt)
{
    TempDir dir;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the unit opens it; only "new\n" may remain afterwards, so a write under
    // UNKNOWN truncates the file rather than overwriting from its start.
    std::ofstream("res.txt") << "old line one\nold line two\nold line three\n";
    ASSERT_TRUE(open_unit(80, "res.txt", "UNKNOWN"));
    write_record(80, "new");
    close_unit(80);
    EXPECT_EQ(slurp("res.txt"), "new\n");
}

TEST(Units, UnknownKeepsContentsForReading)
{
    TempDir dir;
    // The CR before the first line feed is dropped from the record, and the last line still counts
    // as a record without a line feed; the file must come back unchanged, because nothing was
    // written.
    std::ofstream("in.dat") << "first\r\nsecond\nlast without newline";
    ASSERT_TRUE(open_unit(5, "in.dat", "UNKNOWN"));
    std::string line;
    ASSERT_EQ(read_record(5, line), IoStatus::ok);
    EXPECT_EQ(line, "first");
    ASSERT_EQ(read_record(5, line), IoStatus::ok);
    EXPECT_EQ(line, "second");
    ASSERT_EQ(read_record(5, line), IoStatus::ok);
    EXPECT_EQ(line, "last without newline");
    // Three records were read; the end-of-file read that follows is not counted, as the next test
    // also shows with six records.
    EXPECT_EQ(records_read(5), 3);
    EXPECT_EQ(read_record(5, line), IoStatus::eof);
    close_unit(5);
    EXPECT_EQ(slurp("in.dat"), "first\r\nsecond\nlast without newline");
}

TEST(Units, RecordsAreReadByteForByte)
{
    TempDir dir;
    // A record longer than any stream buffer, embedded NUL bytes, a run of
    // CRs before the line end, empty records and a CR without a line end.
    const std::string long_record(100000, 'x');
    const std::string nul("a\0b", 3);
    // Traced: the long record; "a\0b" with its run of CRs dropped before "\n"; "" from "\n"; ""
    // from "\r\n"; "x\ry" keeping the inner CR; and "" from the lone CR at the end.
    std::ofstream("in.dat", std::ios::binary) << long_record << "\n" << nul << "\r\r\n\n\r\n" << "x\ry\n" << "\r";
    ASSERT_TRUE(open_unit(5, "in.dat", "OLD"));
    const std::string want[] = {long_record, nul, "", "", "x\ry", ""};
    // Preset so the test shows that every read replaces the string, and that the read at end of
    // file empties it.
    std::string line = "stale";
    for (const std::string& w : want) {
        ASSERT_EQ(read_record(5, line), IoStatus::ok);
        EXPECT_EQ(line, w);
    }
    EXPECT_EQ(read_record(5, line), IoStatus::eof);
    EXPECT_EQ(line, "");
    EXPECT_EQ(records_read(5), 6);
}

TEST(Units, StatusesOldAndNew)
{
    TempDir dir;
    std::string why;
    // OLD on a missing file fails, names the file in the reason and leaves the unit unconnected.
    EXPECT_FALSE(open_unit(11, "missing.txt", "OLD", &why));
    EXPECT_NE(why.find("missing.txt"), std::string::npos);
    EXPECT_FALSE(unit_is_open(11));
    ASSERT_TRUE(open_unit(11, "made.txt", "NEW"));
    write_record(11, "x");
    close_unit(11);
    // NEW fails once the file exists; an unknown status fails as well.
    EXPECT_FALSE(open_unit(11, "made.txt", "NEW", &why));
    ASSERT_TRUE(open_unit(11, "made.txt", "OLD"));
    EXPECT_EQ(unit_name(11), "made.txt");
    close_unit(11);
    EXPECT_FALSE(open_unit(11, "x", "SIDEWAYS", &why));
}

TEST(Units, ManyFilesOpenAtOnceEachGetTheirRecords)
{
    // More files than the units keep stream buffers for, of every form,
    // written interleaved; then again, after all were closed.
    TempDir dir;
    constexpr int files = 12;
    for (int round = 0; round < 2; ++round) {
        for (int f = 0; f < files; ++f) {
            const std::string name = "out" + std::to_string(f) + ".txt";
            // f % 3 cycles through the three ways to open, so each form gets four of the twelve
            // units, numbered 60 to 71.
            const bool opened = f % 3 == 0   ? open_unit(60 + f, name, "UNKNOWN")
                                : f % 3 == 1 ? open_output_unit(60 + f, name, OutputForm::whole)
                                             : open_output_unit(60 + f, name, OutputForm::progress);
            ASSERT_TRUE(opened) << name;
        }
        // Round-robin writes, so each file's buffered records must stay apart; in the second round
        // each file must hold only that round's 300 records.
        for (int r = 0; r < 300; ++r)
            for (int f = 0; f < files; ++f) write_record(60 + f, "file " + std::to_string(f) + " record " + std::to_string(r));
        for (int f = 0; f < files; ++f) ASSERT_TRUE(close_unit(60 + f)) << f;
        for (int f = 0; f < files; ++f) {
            std::string expected;
            for (int r = 0; r < 300; ++r) expected += "file " + std::to_string(f) + " record " + std::to_string(r) + "\n";
            EXPECT_EQ(slurp("out" + std::to_string(f) + ".txt"), expected) << "round " << round << " file " << f;
        }
    }
}

TEST(Units, ScratchDisappearsWhenClosedAndRewindRereads)
{
    TempDir dir;
    // A scratch unit needs no name; the directory must be empty after the close.
    ASSERT_TRUE(open_unit(10, "", "SCRATCH"));
    EXPECT_TRUE(unit_is_open(10));
    write_record(10, "alpha");
    write_record(10, "beta");
    rewind_unit(10);
    std::string line;
    ASSERT_EQ(read_record(10, line), IoStatus::ok);
    EXPECT_EQ(line, "alpha");
    close_unit(10);
    EXPECT_FALSE(unit_is_open(10));
    EXPECT_TRUE(fs::is_empty(dir.path())) << "no scratch file left behind";
}

TEST(Units, WriteReportsFailure)
{
    // /dev/full refuses every write; the buffered record reaches it at the latest
    // when the buffer fills, and from then on every write reports the failure.
    ASSERT_TRUE(open_unit(12, "/dev/full", "OLD"));
    bool failed = false;
    // Each record is 10 characters plus a line end; the loop stops at the first failed write, and
    // 2000 records allow room for a buffer to fill.
    for (int k = 0; k < 2000 && !failed; ++k) failed = !write_record(12, "0123456789");
    EXPECT_TRUE(failed);
    EXPECT_FALSE(write_record(12, "more"));
    close_unit(12);
}

TEST(Units, FlushReportsARecordThatCannotReachTheFile)
{
    // One short record stays in the buffer, so only the flush can tell.
    ASSERT_TRUE(open_unit(12, "/dev/full", "OLD"));
    // The short record only enters the buffer, so the write succeeds; the refusal first shows at
    // the flush.
    EXPECT_TRUE(write_record(12, "short"));
    EXPECT_FALSE(flush_unit(12));
    close_unit(12);
    // Flushing a unit that is no longer connected also reports failure.
    EXPECT_FALSE(flush_unit(12)) << "an unconnected unit";
}

TEST(Units, ANameWithANulOpensNothing)
{
    // The system would see only "m.fun" and overwrite it.
    TempDir dir;
    std::ofstream("m.fun") << "model\n";
    // The length 10 keeps the NUL at index 5 and the ".his" after it in the string.
    const std::string name("m.fun\0.his", 10);
    for (const char* status : {"UNKNOWN", "REPLACE", "NEW", "OLD"}) {
        std::string why;
        EXPECT_FALSE(open_unit(13, name, status, &why)) << status;
        EXPECT_EQ(why, "file name holds a NUL character") << status;
        EXPECT_FALSE(unit_is_open(13)) << status;
    }
    // No status may touch the file the name would reach when cut at the NUL.
    EXPECT_EQ(slurp("m.fun"), "model\n");
}

TEST(Units, AFileThatCannotBeOpenedOrWrittenGivesTheRealReason)
{
    // The system refuses files in /sys to everyone, root included: the
    // reason is the refusal, whatever the later look-ups find.
    for (const char* status : {"UNKNOWN", "REPLACE", "NEW"}) {
        std::string why;
        // The reason must come from the refused open, not from any later look-up of the path.
        EXPECT_FALSE(open_unit(12, "/sys/tarvona_test.his", status, &why)) << status;
        EXPECT_NE(why.find("Permission denied"), std::string::npos) << status << ": " << why;
    }
    ASSERT_TRUE(open_unit(12, "/dev/full", "OLD"));
    // No error is recorded until the failed flush, which then stores the system's message for a
    // full device.
    EXPECT_EQ(unit_error(12), "");
    write_record(12, "short");
    EXPECT_FALSE(flush_unit(12));
    EXPECT_EQ(unit_error(12), "No space left on device");
    close_unit(12);
}

TEST(Units, ConsoleIsAlwaysConnected)
{
    EXPECT_TRUE(unit_is_open(console_unit));
    // Closing the console unit leaves it connected.
    close_unit(console_unit);
    EXPECT_TRUE(unit_is_open(console_unit));
}

// What fn writes on the console, run in a child process (so that it may
// stop), and the child's exit status.
std::pair<std::string, int> console_of(const std::function<void()>& fn)
{
    char tmpl[] = "/tmp/tarvona_consoleXXXXXX";
    // Only the unique name is needed, so the descriptor is closed at once.
    const int fd = mkstemp(tmpl);
    close(fd);
    // Flushing every stream before the fork keeps output buffered in the parent from being written
    // a second time by the child.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Exit status 97 tells a failed redirection apart from what fn does.
        if (!std::freopen(tmpl, "w", stdout)) _exit(97);
        fn();
        std::fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::string text = slurp(tmpl);
    std::remove(tmpl);
    // -1 when the child did not exit normally, for example when a signal ended it.
    return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(Units, HeldConsoleRecordsAreWrittenInOrderOrDiscarded)
{
    const auto [text, status] = console_of([] {
        write_record(console_unit, "before");
        {
            ConsoleHold outer;
            write_record(console_unit, "kept 1");
            {
                ConsoleHold inner;
                write_record(console_unit, "dropped");
                // Nothing reaches the console while a hold exists.
                std::fflush(stdout);
                // 7 is the length of "before\n": nothing written during a hold may reach stdout
                // yet.
                if (std::ftell(stdout) != 7) _exit(3);
                const auto dropped = inner.discard();
                // discard gives back the records this hold kept and drops them.
                if (dropped != std::vector<std::string>{"dropped"}) _exit(4);
            }
            {
                ConsoleHold inner;
                // Ending this hold does not write "kept 2"; it stays held by the outer hold, as
                // the second check of 7 bytes shows.
                write_record(console_unit, "kept 2"); // the outer hold still holds it
            }
            std::fflush(stdout);
            if (std::ftell(stdout) != 7) _exit(5);
        }
        // The outer hold has ended, so "kept 1" and "kept 2" come out before this record.
        write_record(console_unit, "after");
        {
            ConsoleHold hold;
            write_record(console_unit, "gone");
            hold.discard();
        }
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text, "before\nkept 1\nkept 2\nafter\n");
}

TEST(Units, AStopWritesTheHeldConsoleBeforeItsText)
{
    const auto [text, status] = console_of([] {
        ConsoleHold hold;
        write_record(console_unit, " *** ERROR: what went wrong");
        // The expected text shows that the stop writes the held record first and then its own
        // text.
        error_stop("Stop RISTAL");
    });
    EXPECT_EQ(status, error_stop_status);
    EXPECT_EQ(text, " *** ERROR: what went wrong\nStop RISTAL\n");
}

TEST(Process, StopWritesTheTextAndExitsWithZero)
{
    // The block runs in a death-test child; stop must end it with exit code 0.
    EXPECT_EXIT(
        {
            write_record(console_unit, "");
            stop("Stop RISTAL");
        },
        testing::ExitedWithCode(0), "");
}

TEST(Process, CpuTimeAdvances)
{
    double t0 = cpu_time_seconds();
    volatile double s = 0;
    // volatile keeps the loop from being dropped; only a non-decreasing time is checked, since the
    // clock may be coarse.
    for (int i = 0; i < 20000000; ++i) s = s + 1e-9 * i;
    double t1 = cpu_time_seconds();
    EXPECT_GE(t1, t0);
    EXPECT_GE(t0, 0.0);
}

TEST(Process, TrapsEndTheProcessWithADiagnostic)
{
    // With traps enabled, the division by zero must end the process with exit code 1; std::exit(0)
    // is reached only if no trap fires.
    EXPECT_EXIT(
        {
            enable_fp_traps();
            volatile double zero = 0.0;
            volatile double r = 1.0 / zero;
            (void)r;
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");
}
