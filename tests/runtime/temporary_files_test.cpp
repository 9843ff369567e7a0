// The temporary files of whole outputs: a run removes those that a killed
// run of its base name left, and nothing else, whatever its name looks
// like; a temporary file is locked from its creation until it has replaced
// the named file, so that a sweep of another run never takes it meanwhile.
#include "runtime/units.hpp"
#include "tests/runtime/faked_calls.hpp"
#include "tests/support/earlier_outputs.hpp"
#include "tests/support/files.hpp"
#include "tests/support/look_alike_files.hpp"
#include "tests/support/runs.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvona;
using test_support::TempDir;

namespace {

bool of_run_res(std::string_view name) { return name == "run.res"; }

// Runs a sweep for the stale temporaries of run.res in a child process.
void sweep_in_another_process()
{
    const pid_t pid = fork();
    if (pid == 0) {
        faked_calls::flock = nullptr;
        faked_calls::rename = nullptr;
        sweep_hidden_files(of_run_res, {});
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

// Makes the next lock taken come after a sweep of another process; whether
// that sweep took the name of the file locked goes to *swept.
void sweep_before_the_next_lock(bool* swept)
{
    faked_calls::flock = [swept](int fd, int operation) {
        if ((operation & LOCK_UN) != 0) return true;
        faked_calls::flock = nullptr;
        sweep_in_another_process();
        struct stat st;
        *swept = ::fstat(fd, &st) == 0 && st.st_nlink == 0;
        return true;
    };
}

// Makes locks behave as on NFS, where a lock on a whole file is a byte-range
// lock: an exclusive one needs a descriptor open for writing.
void locks_as_on_nfs()
{
    faked_calls::flock = [](int fd, int operation) {
        if ((operation & LOCK_EX) != 0 && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
            errno = EBADF;
            return false;
        }
        return true;
    };
}

// Makes every rename first let another process sweep the working directory
// for the stale temporaries of run.res; whether the name renamed stood when
// the sweep began goes to *stood.
void sweep_before_every_rename(bool* stood)
{
    faked_calls::rename = [stood](const char* from, const char*) {
        *stood = ::access(from, F_OK) == 0;
        sweep_in_another_process();
        return true;
    };
}

} // namespace

namespace {

TEST(TemporaryFiles, ASweepRemovesOnlyTheMarkedFilesNoWriterHolds)
{
    TempDir dir;
    const test_support::LookAlikeFiles user_files(dir, "run");
    // As killed runs leave them.
    const std::vector<std::string> stale = {".run.res.tarvona-tmp-Old123", ".run.g1.tarvona-tmp-k0K0k0"};
    for (const std::string& name : stale) dir.write(name, "left behind\n");
    {
        const test_support::InDirectory here(dir.path());
        sweep_hidden_files([](std::string_view name) { return name.starts_with("run."); }, {});
    }
    for (const std::string& name : stale) EXPECT_FALSE(dir.exists(name)) << name;
    EXPECT_EQ(user_files.changed(), "");
}

TEST(TemporaryFiles, ASweepLeavesAnotherUsersMarkedFile)
{
    if (geteuid() != 0) GTEST_SKIP() << "making another user's file needs root";
    TempDir dir;
    // Marked, but another user's: not one this user's runs made.
    const std::string foreign = ".run.sta.tarvona-tmp-Usr123";
    dir.write(foreign, "another user's\n");
    ASSERT_EQ(chown(dir.file(foreign).c_str(), 4242, 4242), 0);
    {
        const test_support::InDirectory here(dir.path());
        sweep_hidden_files([](std::string_view name) { return name.starts_with("run."); }, {});
    }
    EXPECT_EQ(dir.read(foreign), "another user's\n");
}

TEST(TemporaryFiles, ASweepWorksWhereAnExclusiveLockNeedsADescriptorOpenForWriting)
{
    TempDir dir;
    const std::string stale = ".run.res.tarvona-tmp-Old123";
    dir.write(stale, "left behind\n");
    const auto r = test_support::run_function_in_child(dir, [&] {
        locks_as_on_nfs();
        sweep_hidden_files(of_run_res, {});
        _exit(0);
    });
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_FALSE(dir.exists(stale));
}

TEST(TemporaryFiles, ANamedTemporaryThatASweepTookBeforeItsLockIsMadeAnew)
{
    // A sweep between the creation of a named temporary file and its lock
    // removes its name: the writer takes a fresh one, and the result
    // replaces the named file.
    TempDir dir;
    dir.write("run.res", " the result of an earlier run\n");
    const auto r = test_support::run_function_in_child(dir, [&] {
        unit_testing::use_nameless_temporaries(false);
        bool swept_before_lock = false;
        sweep_before_the_next_lock(&swept_before_lock);
        if (!open_output_unit(80, "run.res", OutputForm::whole)) _exit(2);
        if (!swept_before_lock) _exit(4);
        write_record(80, " the new result");
        std::string why;
        if (!close_unit(80, &why)) {
            std::printf("%s\n", why.c_str());
            std::fflush(stdout);
            _exit(3);
        }
        _exit(0);
    });
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(dir.read("run.res"), " the new result\n");
    EXPECT_EQ(dir.regular_files(), 1) << "no temporary file is left";
}

TEST(TemporaryFiles, AWholeOutputIsLockedUntilItHasReplacedTheNamedFile)
{
    // A sweep between the close of the temporary file and its rename: the
    // file stays, and replaces the named one.
    for (const bool nameless : {true, false}) {
        SCOPED_TRACE(nameless ? "nameless temporary" : "named temporary");
        TempDir dir;
        dir.write("run.res", " the result of an earlier run\n");
        const auto r = test_support::run_function_in_child(dir, [&] {
            unit_testing::use_nameless_temporaries(nameless);
            if (!open_output_unit(80, "run.res", OutputForm::whole)) _exit(2);
            write_record(80, " the new result");
            bool renamed_name_stood = false;
            sweep_before_every_rename(&renamed_name_stood);
            std::string why;
            if (!close_unit(80, &why)) {
                std::printf("%s\n", why.c_str());
                _exit(3);
            }
            _exit(renamed_name_stood ? 0 : 4);
        });
        EXPECT_EQ(r.status, 0) << r.console;
        EXPECT_EQ(dir.read("run.res"), " the new result\n");
        EXPECT_EQ(dir.regular_files(), 1) << "no temporary file is left";
    }
}

TEST(TemporaryFiles, ASweepLocksAFileItMayNotOpenForReadingAndWriting)
{
    // A killed run's file the user made read-only (or write-only): the
    // sweep takes its lock through the access it has (refused here by a
    // fake, since root opens any file), removes it, and still leaves a live
    // writer's file.
    struct Case {
        const char* name;
        std::vector<int> refused;
    };
    const Case cases[] = {{"no read-write", {O_RDWR}}, {"read-only", {O_RDWR, O_WRONLY}}, {"write-only", {O_RDWR, O_RDONLY}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string stale = ".run.res.tarvona-tmp-Old123", live = ".run.res.tarvona-tmp-Liv123";
        dir.write(stale, "left behind\n");
        dir.write(live, "being written\n");
        const int held = open(dir.file(live).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_TRUE(held >= 0 && flock(held, LOCK_EX) == 0);
        const auto r = test_support::run_function_in_child(dir, [&] {
            faked_calls::openat = [&](const char*, int flags) {
                for (const int access : c.refused)
                    if ((flags & O_ACCMODE) == access) {
                        errno = EACCES;
                        return false;
                    }
                return true;
            };
            sweep_hidden_files(of_run_res, {});
            _exit(0);
        });
        close(held);
        EXPECT_EQ(r.status, 0) << r.console;
        EXPECT_FALSE(dir.exists(stale));
        EXPECT_EQ(dir.read(live), "being written\n");
    }
}

TEST(TemporaryFiles, ASweepSettlesTheEarlierFilesAKilledOrStoppedStartLeftAside)
{
    // A start killed amid its moves, or one that stopped and could not put
    // a file back, leaves earlier files under set-aside names. Of the
    // user's own that no live run holds, one whose name the run writes anew
    // goes (a second name loses its own file nothing), one whose name it
    // does not write goes back where the name is free and stays where it is
    // taken. A directory, a file a live run holds, one whose lock cannot be
    // looked at, another user's, one of another base name and one of an
    // input stay.
    TempDir dir;
    const test_support::LookAlikeFiles user_files(dir, "run");
    dir.write("notes", "the user's notes\n");
    dir.write("run.fun", "the model\n");
    dir.write("run.tex", "the user's new report\n");
    const std::vector<std::string> gone = {".run.res.tarvona-old-Aaa111", ".run.his.tarvona-old-Bbb222",
                                           ".run.F1.tarvona-old-Ccc333", ".run.sta.tarvona-old-Ddd444"};
    dir.write(gone[0], "an earlier result\n");
    ASSERT_EQ(link(dir.file("notes").c_str(), dir.file(gone[1]).c_str()), 0);
    ASSERT_EQ(symlink("notes", dir.file(gone[2]).c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file(gone[3]).c_str(), 0644), 0);
    const std::string put_back = ".run.lis.tarvona-old-Lis123";
    dir.write(put_back, "an earlier list report\n");
    std::vector<std::string> kept = {".run.R1.tarvona-old-Dir123",   ".run.pfm.tarvona-old-Liv123",
                                     ".other.res.tarvona-old-Oth123", ".run.fun.tarvona-old-Fun123",
                                     ".run.tex.tarvona-old-Tex123",  ".run.gnu.tarvona-old-Unr123"};
    ASSERT_EQ(mkdir(dir.file(kept[0]).c_str(), 0755), 0);
    dir.write(kept[1], "held by a live run\n");
    dir.write(kept[2], "another base name's\n");
    ASSERT_EQ(symlink("run.fun", dir.file(kept[3]).c_str()), 0);
    dir.write(kept[4], "an earlier report\n");
    dir.write(kept[5], "cannot be opened\n");
    if (geteuid() == 0) {
        // In a shared folder without the sticky bit another user's file
        // could be removed: it is not the user's own.
        kept.push_back(".run.E1.tarvona-old-Usr123");
        dir.write(kept.back(), "another user's\n");
        ASSERT_EQ(chown(dir.file(kept.back()).c_str(), test_support::other_uid, test_support::other_uid), 0);
    }
    const int held = open(dir.file(kept[1]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(held >= 0 && flock(held, LOCK_EX) == 0);
    const std::string unopenable = kept[5];
    const auto r = test_support::run_function_in_child(dir, [unopenable] {
        if (!open_input_unit(5, "run.fun")) _exit(2);
        faked_calls::openat = [unopenable](const char* path, int) {
            if (unopenable != path) return true;
            errno = EACCES;
            return false;
        };
        sweep_hidden_files([](std::string_view name) { return name.starts_with("run."); },
                           {"run.res", "run.his", "run.F1", "run.sta", "run.R1", "run.pfm", "run.gnu",
                            "run.E1"});
        _exit(0);
    });
    close(held);
    EXPECT_EQ(r.status, 0) << r.console;
    for (const std::string& name : gone) {
        struct stat st;
        EXPECT_NE(lstat(dir.file(name).c_str(), &st), 0) << name;
    }
    for (const std::string& name : kept) {
        struct stat st;
        EXPECT_EQ(lstat(dir.file(name).c_str(), &st), 0) << name;
    }
    EXPECT_FALSE(dir.exists(put_back));
    EXPECT_EQ(dir.read("run.lis"), "an earlier list report\n");
    EXPECT_EQ(dir.read("run.tex"), "the user's new report\n");
    EXPECT_EQ(dir.read("notes"), "the user's notes\n");
    EXPECT_EQ(user_files.changed(), "");
}

} // namespace
