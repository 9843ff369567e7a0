// The temporary files of whole outputs: a run removes those that a killed
// run of its base name left, and nothing else, whatever its name looks
// like; a temporary file is locked from its creation until it has replaced
// the named file, so that a sweep of another run never takes it meanwhile.
#include "runtime/units.hpp"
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

// While set, every rename first lets another process sweep the working
// directory for the stale temporaries of run.res.
bool sweep_before_rename = false;
// Whether the name renamed stood when the sweep began (the hook saw the
// temporary file under its name).
bool renamed_name_stood = false;

bool of_run_res(std::string_view name) { return name == "run.res"; }

// While set, the next lock taken comes after a sweep of another process.
bool sweep_before_lock = false;
// Whether that sweep took the name of the file locked.
bool swept_before_lock = false;
// While set, locks behave as on NFS, where a lock on a whole file is a
// byte-range lock: an exclusive one needs a descriptor open for writing.
bool locks_as_on_nfs = false;

// Runs a sweep for the stale temporaries of run.res in a child process.
void sweep_in_another_process()
{
    const pid_t pid = fork();
    if (pid == 0) {
        remove_stale_temporaries(of_run_res);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

} // namespace

// The locks of the units and of the sweep.
extern "C" int flock(int fd, int operation)
{
    if (sweep_before_lock && (operation & LOCK_UN) == 0) {
        sweep_before_lock = false;
        sweep_in_another_process();
        struct stat st;
        swept_before_lock = ::fstat(fd, &st) == 0 && st.st_nlink == 0;
    }
    if (locks_as_on_nfs && (operation & LOCK_EX) != 0 && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

// The rename of the units, with the sweep of a second process just before.
extern "C" int rename(const char* from, const char* to)
{
    if (sweep_before_rename) {
        renamed_name_stood = ::access(from, F_OK) == 0;
        sweep_in_another_process();
    }
    return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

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
        remove_stale_temporaries([](std::string_view name) { return name.starts_with("run."); });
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
        remove_stale_temporaries([](std::string_view name) { return name.starts_with("run."); });
    }
    EXPECT_EQ(dir.read(foreign), "another user's\n");
}

TEST(TemporaryFiles, ASweepWorksWhereAnExclusiveLockNeedsADescriptorOpenForWriting)
{
    TempDir dir;
    const std::string stale = ".run.res.tarvona-tmp-Old123";
    dir.write(stale, "left behind\n");
    const auto r = test_support::run_function_in_child(dir, [&] {
        locks_as_on_nfs = true;
        remove_stale_temporaries(of_run_res);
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
        sweep_before_lock = true;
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
            sweep_before_rename = true;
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

} // namespace
