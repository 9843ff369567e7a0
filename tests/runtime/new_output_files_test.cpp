// Every output is a new file that replaces its name: a link at the name is
// replaced, never written through, and the new file takes over the rights
// (permission bits and access ACL) only of a file of the user's own that it
// replaces, never a setuid, setgid or sticky bit.
#include "runtime/units.hpp"
#include "tests/runtime/faked_calls.hpp"
#include "tests/support/earlier_outputs.hpp"
#include "tests/support/files.hpp"
#include "tests/support/runs.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace tarvona;
using test_support::TempDir;

namespace {

constexpr int unit = 81;

// Opens `name` in `form`, writes one record and closes it, in a child with
// the process mask 022; exit status 0 when all went well.
test_support::RunResult write_output(const TempDir& dir, const std::string& name, OutputForm form)
{
    return test_support::run_function_in_child(dir, [&] {
        umask(022);
        std::string why;
        if (!open_output_unit(unit, name, form, &why)) {
            std::printf("%s\n", why.c_str());
            std::fflush(stdout);
            _exit(2);
        }
        write_record(unit, " the new record");
        _exit(close_unit(unit) ? 0 : 3);
    });
}

mode_t mode_of(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string octal(mode_t m)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(m));
    return text;
}

TEST(NewOutputFiles, AProgressFileReplacesALinkAtItsNameInsteadOfWritingThroughIt)
{
    for (const bool hard : {true, false}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        TempDir dir, elsewhere;
        elsewhere.write("kept.sta", "the user's own file\n");
        const std::string target = elsewhere.file("kept.sta"), name = dir.file("run.sta");
        ASSERT_EQ(hard ? link(target.c_str(), name.c_str()) : symlink(target.c_str(), name.c_str()), 0);
        const auto r = write_output(dir, "run.sta", OutputForm::progress);
        EXPECT_EQ(r.status, 0) << r.console;
        EXPECT_EQ(elsewhere.read("kept.sta"), "the user's own file\n");
        struct stat st;
        ASSERT_EQ(lstat(name.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1);
        EXPECT_EQ(dir.read("run.sta"), " the new record\n");
    }
}

TEST(NewOutputFiles, TakeOverOnlyThePermissionBitsOfTheUsersOwnFile)
{
    // The user's own file of mode 6777 gives 0777: no setuid, setgid or
    // sticky bit. Another user's file (made when the tests run as root)
    // gives nothing: the new file has the mode of a new file, 0644 under
    // the mask 022.
    struct Case {
        const char* name;
        mode_t mode;
        bool another_users;
        mode_t expected;
    };
    const Case cases[] = {
        {"own 0640", 0640, false, 0640},
        {"own 6777", 06777, false, 0777},
        {"own 1600", 01600, false, 0600},
        {"another user's 6777", 06777, true, 0644},
        {"another user's 0600", 0600, true, 0644},
    };
    for (const OutputForm form : {OutputForm::whole, OutputForm::progress})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (form == OutputForm::whole ? ", whole" : ", progress"));
            if (c.another_users && geteuid() != 0) {
                std::printf("skipped %s: making another user's file needs root\n", c.name);
                continue;
            }
            TempDir dir;
            dir.write("run.res", "the earlier file\n");
            if (c.another_users) {
                ASSERT_EQ(chown(dir.file("run.res").c_str(), 4243, 4243), 0);
            }
            ASSERT_EQ(chmod(dir.file("run.res").c_str(), c.mode), 0);
            const auto r = write_output(dir, "run.res", form);
            EXPECT_EQ(r.status, 0) << r.console;
            struct stat st;
            ASSERT_EQ(lstat(dir.file("run.res").c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, geteuid());
            EXPECT_EQ(octal(st.st_mode & 07777), octal(c.expected));
        }
}

using test_support::acl_of;

// The user's earlier result, made private (0600): its path.
std::string private_earlier_result(const TempDir& dir)
{
    dir.write("run.res", "the earlier file\n");
    const std::string name = dir.file("run.res");
    if (chmod(name.c_str(), 0600) != 0) throw std::runtime_error("cannot chmod " + name);
    return name;
}

TEST(NewOutputFiles, KeepTheAccessAclOfTheUsersOwnFile)
{
    // A file made 0600 and then readable by one more user (setfacl -m
    // u:4243:r; ls shows 0640): the new file reads so too, and the owning
    // group still cannot read it.
    for (const OutputForm form : {OutputForm::whole, OutputForm::progress}) {
        SCOPED_TRACE(form == OutputForm::whole ? "whole" : "progress");
        TempDir dir;
        const std::string name = private_earlier_result(dir), acl = test_support::acl_readable_by(test_support::other_uid);
        if (setxattr(name.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
            GTEST_SKIP() << "this file system takes no ACLs: " << std::strerror(errno);
        ASSERT_EQ(mode_of(name), 0640u);
        const auto r = write_output(dir, "run.res", form);
        EXPECT_EQ(r.status, 0) << r.console;
        EXPECT_EQ(dir.read("run.res"), " the new record\n");
        EXPECT_EQ(octal(mode_of(name)), "0640");
        EXPECT_EQ(acl_of(name), acl);
    }
}

TEST(NewOutputFiles, AddNoAclOfTheFolderToAFileThatReplacesOneWithout)
{
    // The folder gives new files an ACL (a default ACL: u:4243:r), and the
    // user's file, made before, has none: the new file has none either.
    for (const OutputForm form : {OutputForm::whole, OutputForm::progress}) {
        SCOPED_TRACE(form == OutputForm::whole ? "whole" : "progress");
        TempDir dir;
        const std::string name = private_earlier_result(dir), acl = test_support::acl_readable_by(test_support::other_uid);
        if (setxattr(dir.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
            GTEST_SKIP() << "this file system takes no ACLs: " << std::strerror(errno);
        const auto r = write_output(dir, "run.res", form);
        EXPECT_EQ(r.status, 0) << r.console;
        EXPECT_EQ(octal(mode_of(name)), "0600");
        EXPECT_EQ(acl_of(name), "");
        // A file that replaces nothing has what the folder gives.
        const auto fresh = write_output(dir, "run.pfm", form);
        EXPECT_EQ(fresh.status, 0) << fresh.console;
        EXPECT_NE(acl_of(dir.file("run.pfm")), "");
    }
}

TEST(NewOutputFiles, AskTheFolderOfEachFileWhetherItGivesAnAcl)
{
    // One process replaces the user's file without an ACL in a folder
    // without a default ACL, then changes its working directory to one
    // with such an ACL and does the same: the second new file has no ACL
    // either.
    TempDir plain, giving;
    private_earlier_result(plain);
    const std::string name = private_earlier_result(giving), acl = test_support::acl_readable_by(test_support::other_uid);
    if (setxattr(giving.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "this file system takes no ACLs: " << std::strerror(errno);
    const std::string second = giving.path();
    const auto r = test_support::run_function_in_child(plain, [second] {
        for (int folder = 0; folder < 2; ++folder) {
            if (folder == 1 && chdir(second.c_str()) != 0) _exit(4);
            if (!open_output_unit(unit, "run.res", OutputForm::whole)) _exit(2);
            write_record(unit, " the new record");
            if (!close_unit(unit)) _exit(3);
        }
        _exit(0);
    });
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(giving.read("run.res"), " the new record\n");
    EXPECT_EQ(acl_of(name), "");
    EXPECT_EQ(octal(mode_of(name)), "0600");
}

TEST(NewOutputFiles, ARefusalOfTheRightsOrOfTheNameOfANewFileLeavesTheEarlierOne)
{
    // The new file's mode (fchmod), its ACL (fsetxattr) or, made without a
    // name, the name it takes through /proc/self/fd (linkat) refused: a
    // whole output fails when it is closed, a progress file when it is
    // opened, with the system's reason, and the earlier file stays as it was.
    const auto refused = [] {
        errno = EPERM;
        return false;
    };
    struct Case {
        const char* name;
        bool acl;
        std::function<void()> refuse;
    };
    const Case cases[] = {
        {"mode", false, [=] { faked_calls::fchmod = [=](int, mode_t) { return refused(); }; }},
        {"ACL", true, [=] { faked_calls::fsetxattr = [=](int, const char*) { return refused(); }; }},
        {"name", false, [=] { faked_calls::linkat = [=](const char*, const char*) { return refused(); }; }},
    };
    for (const OutputForm form : {OutputForm::whole, OutputForm::progress})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (form == OutputForm::whole ? ", whole" : ", progress"));
            TempDir dir;
            const std::string name = private_earlier_result(dir);
            if (c.acl) {
                const std::string acl = test_support::acl_readable_by(test_support::other_uid);
                if (setxattr(name.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
                    std::printf("skipped %s: this file system takes no ACLs\n", c.name);
                    continue;
                }
            }
            const auto r = test_support::run_function_in_child(dir, [&] {
                c.refuse();
                std::string why;
                if (!open_output_unit(unit, "run.res", form, &why)) {
                    std::printf("open: %s\n", why.c_str());
                    std::fflush(stdout);
                    _exit(2);
                }
                write_record(unit, " the new record");
                if (!close_unit(unit, &why)) {
                    std::printf("close: %s\n", why.c_str());
                    std::fflush(stdout);
                    _exit(3);
                }
                _exit(0);
            });
            EXPECT_EQ(r.status, form == OutputForm::whole ? 3 : 2);
            EXPECT_EQ(r.console, form == OutputForm::whole ? "close: Operation not permitted\n"
                                                            : "open: cannot open 'run.res': Operation not permitted\n");
            EXPECT_EQ(dir.read("run.res"), "the earlier file\n");
            EXPECT_EQ(dir.regular_files(), 1) << "no new file is left";
        }
}

} // namespace
