// The history file is a run's hold on the files of its base name: while a
// live run holds it, another run that starts is refused before it changes
// any file, and so is one that cannot take its lock; a killed run holds
// nothing. A start that stops, for whatever reason the system gives,
// leaves every file as it was; a start killed at any moment loses only the
// earlier files it was replacing, and the next run sweeps what it left.
#include "runtime/units.hpp"
#include "tests/runtime/faked_calls.hpp"
#include "tests/support/earlier_outputs.hpp"
#include "tests/support/files.hpp"
#include "tests/support/runs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace tarvona;
using test_support::FolderState;
using test_support::TempDir;

namespace {

constexpr int history_unit = 40;
const std::vector<std::string> earlier = {"run.sta", "run.res"};

// A run's start in a child, after `prepare` (faults to fake): the history
// opened over the earlier files; its exit status 0 when it went through,
// else 2 with the reason printed.
test_support::RunResult start_run(const TempDir& dir, const std::function<void()>& prepare = {})
{
    return test_support::run_function_in_child(dir, [&] {
        if (prepare) prepare();
        std::string failed, why;
        std::vector<StrandedFile> stranded;
        if (!open_run_history(history_unit, "run.his", earlier, &failed, &why, &stranded)) {
            std::printf("%s: %s\n", failed.c_str(), why.c_str());
            for (const StrandedFile& f : stranded)
                std::printf("%s could not be put back: it is at %s\n", f.name.c_str(), f.where.c_str());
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

// The names of the hidden files (of either mark) in the folder, one a line.
std::string hidden_files(const TempDir& dir)
{
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (name.find(".tarvona-") != std::string::npos) names += name + "\n";
    }
    return names;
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
    EXPECT_EQ(hidden_files(dir), "");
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
    EXPECT_EQ(hidden_files(dir), "");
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

// Holds the history locked, as a live run (or a backup tool) does, while
// it lives.
struct HeldHistory {
    int fd;
    explicit HeldHistory(const TempDir& dir) : fd(open(dir.file("run.his").c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (fd < 0 || flock(fd, LOCK_EX) != 0) throw std::runtime_error("cannot hold the history");
    }
    ~HeldHistory() { close(fd); }
};

// Makes the opens of run.his with the access modes `refused` fail as for a
// file the user may not open so.
void refuse_opens_of_the_history(std::vector<int> refused)
{
    faked_calls::openat = [refused](const char* path, int flags) {
        if (std::strcmp(path, "run.his") != 0) return true;
        if (std::find(refused.begin(), refused.end(), flags & O_ACCMODE) == refused.end()) return true;
        errno = EACCES;
        return false;
    };
}

TEST(RunHistory, ARunThatCannotTakeTheLockOfTheHistoryStopsAndChangesNothing)
{
    // The user cannot open the earlier history in any way (0000, faked: the
    // tests may run as root), or only read-only where the lock then needs a
    // descriptor open for writing (NFS): the run stops at its start, whether
    // or not a live run holds the history. A file it can open write-only
    // (0200) gives it the lock: it goes ahead, or is refused while a live
    // run holds it.
    const std::string no_lock = "run.his: cannot replace 'run.his': its lock cannot be taken: Permission denied\n";
    const std::string held = "run.his: another run is under way in this folder and writes it\n";
    const auto locks_as_on_nfs = [] {
        faked_calls::flock = [](int fd, int operation) {
            if ((operation & LOCK_EX) == 0 || (fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY) return true;
            errno = EBADF;
            return false;
        };
    };
    struct Case {
        const char* name;
        std::vector<int> refused; // the access modes the user may not open it with
        bool nfs;
        bool live_run;
        std::string expected; // "" when the run goes ahead
    };
    const Case cases[] = {
        {"no open at all", {O_RDWR, O_WRONLY, O_RDONLY}, false, false, no_lock},
        {"no open at all, held by a live run", {O_RDWR, O_WRONLY, O_RDONLY}, false, true, no_lock},
        {"read-only on NFS", {O_RDWR, O_WRONLY}, true, false, no_lock},
        {"read-only on NFS, held by a live run", {O_RDWR, O_WRONLY}, true, true, no_lock},
        {"write-only", {O_RDWR, O_RDONLY}, false, false, ""},
        {"write-only, held by a live run", {O_RDWR, O_RDONLY}, false, true, held},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_earlier_run(dir);
        std::optional<HeldHistory> live;
        if (c.live_run) live.emplace(dir);
        const FolderState before(dir.path());
        const auto r = start_run(dir, [&] {
            refuse_opens_of_the_history(c.refused);
            if (c.nfs) locks_as_on_nfs();
        });
        if (c.expected.empty()) {
            EXPECT_EQ(r.status, 0) << r.console;
            EXPECT_EQ(hidden_files(dir), "");
            EXPECT_EQ(dir.read("run.his"), "");
            EXPECT_FALSE(dir.exists("run.sta"));
            continue;
        }
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.console, c.expected);
        EXPECT_EQ(before.changes_to(FolderState(dir.path())), "");
    }
}

TEST(RunHistory, WithoutLocksTheHistoryIsReplacedAsEverButALockManagerThatDoesNotAnswerStopsTheRun)
{
    // A file system without locks at all: the run goes ahead without a
    // hold. A lock manager that does not answer (ENOLCK, NFS) is no such
    // system: the run would go on beside another, so it stops.
    const struct {
        int err;
        bool goes_ahead;
    } cases[] = {{ENOTSUP, true}, {ENOSYS, true}, {ENOLCK, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.err));
        TempDir dir;
        write_earlier_run(dir);
        const FolderState before(dir.path());
        const int err = c.err;
        const auto r = start_run(dir, [err] {
            faked_calls::flock = [err](int, int) {
                errno = err;
                return false;
            };
        });
        if (c.goes_ahead) {
            EXPECT_EQ(r.status, 0) << r.console;
            EXPECT_EQ(dir.read("run.his"), "");
            EXPECT_FALSE(dir.exists("run.sta"));
            EXPECT_FALSE(dir.exists("run.res"));
            EXPECT_EQ(hidden_files(dir), "");
            continue;
        }
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.console, "run.his: cannot replace 'run.his': its lock cannot be taken: No locks available\n");
        EXPECT_EQ(before.changes_to(FolderState(dir.path())), "");
    }
}

TEST(RunHistory, AHistoryThatTurnsIntoALinkBetweenTheLookAndTheOpenIsLookedAtAgain)
{
    // The name held a regular file when looked at and a link when opened
    // (O_NOFOLLOW: "Too many levels of symbolic links"): the run looks again
    // and replaces the link, never writing through it.
    TempDir dir, elsewhere;
    write_earlier_run(dir);
    elsewhere.write("notes", "the user's notes\n");
    const std::string notes = elsewhere.file("notes");
    const auto r = start_run(dir, [notes] {
        faked_calls::openat = [notes, turned = false](const char* path, int) mutable {
            if (turned || std::strcmp(path, "run.his") != 0) return true;
            turned = true;
            return ::unlink("run.his") == 0 && ::symlink(notes.c_str(), "run.his") == 0;
        };
    });
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(dir.read("run.his"), "");
    EXPECT_EQ(elsewhere.read("notes"), "the user's notes\n");
    EXPECT_EQ(hidden_files(dir), "");
}

TEST(RunHistory, ANameThatIsAnInputIsRefusedBeforeAnyFileChanges)
{
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        TempDir dir;
        write_earlier_run(dir);
        dir.write("run.fun", "the model\n");
        ASSERT_EQ(unlink(dir.file("run.res").c_str()), 0);
        ASSERT_EQ(hard ? link(dir.file("run.fun").c_str(), dir.file("run.res").c_str())
                       : symlink("run.fun", dir.file("run.res").c_str()),
                  0);
        const FolderState before(dir.path());
        const auto r = start_run(dir, [] {
            if (!open_input_unit(5, "run.fun")) _exit(3);
        });
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.console, "run.res: it is the input file run.fun\n");
        EXPECT_EQ(before.changes_to(FolderState(dir.path())), "");
    }
}

TEST(RunHistory, AMoveTheSystemRefusesPutsEveryFileBack)
{
    // Permission bits do not show an immutable file, a mount point or a
    // server that refuses: the act is the check. Where one earlier file
    // cannot move aside, or the history cannot be replaced, everything that
    // moved goes back, on a file system with an exchange of two names and
    // on one without.
    struct Case {
        const char* name;
        const char* refused; // the name whose replacement the system refuses
        int err;
        bool history_is_a_link;
    };
    const Case cases[] = {
        {"result, not permitted", "run.res", EPERM, false},
        {"result, busy", "run.res", EBUSY, false},
        {"result, beside a link at the history", "run.res", EPERM, true},
        {"history, not permitted", "run.his", EPERM, false},
        {"history, busy", "run.his", EBUSY, false},
    };
    for (const bool exchange : {true, false})
        for (const bool nameless : {true, false})
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (exchange ? "" : ", without an exchange") +
                             (nameless ? "" : ", named temporaries"));
                TempDir dir, elsewhere;
                write_earlier_run(dir);
                if (c.history_is_a_link) {
                    elsewhere.write("notes", "the user's notes\n");
                    ASSERT_EQ(unlink(dir.file("run.his").c_str()), 0);
                    ASSERT_EQ(symlink(elsewhere.file("notes").c_str(), dir.file("run.his").c_str()), 0);
                }
                const FolderState before(dir.path());
                const auto r = start_run(dir, [&] {
                    unit_testing::use_nameless_temporaries(nameless);
                    const std::string refused = c.refused;
                    const int err = c.err;
                    faked_calls::renameat2 = [=](const char* from, const char* to, unsigned flags) {
                        if ((flags & RENAME_EXCHANGE) != 0 && !exchange) {
                            errno = EINVAL;
                            return false;
                        }
                        const bool moves_it = (flags & RENAME_EXCHANGE) != 0 ? refused == to : refused == from;
                        if (!moves_it) return true;
                        errno = err;
                        return false;
                    };
                    faked_calls::rename = [=](const char*, const char* to) {
                        if (refused != to) return true;
                        errno = err;
                        return false;
                    };
                });
                EXPECT_EQ(r.status, 2);
                EXPECT_EQ(r.console, std::string(c.refused) + ": cannot replace '" + c.refused + "': " +
                                         std::strerror(c.err) + "\n");
                EXPECT_EQ(before.changes_to(FolderState(dir.path())), "");
            }
}

TEST(RunHistory, AMoveWhoseFirstNameCannotGoIsNoMove)
{
    // Without RENAME_NOREPLACE a file moves by a second name made where the
    // name is free, then the removal of the first. Where the system refuses
    // that removal, the file has not moved: its second name goes again, and
    // the start stops there, as for any file that cannot move, rather than
    // go on as if it had moved (and, rolling back, name it as stranded).
    for (const bool nameless : {true, false}) {
        SCOPED_TRACE(nameless ? "nameless" : "named temporaries");
        TempDir dir;
        write_earlier_run(dir);
        const FolderState before(dir.path());
        const auto r = start_run(dir, [&] {
            unit_testing::use_nameless_temporaries(nameless);
            faked_calls::renameat2 = [](const char*, const char*, unsigned flags) {
                if ((flags & RENAME_NOREPLACE) == 0) return true;
                errno = EINVAL;
                return false;
            };
            faked_calls::unlink = [](const char* name) {
                if (std::strcmp(name, "run.res") != 0) return true;
                errno = EPERM;
                return false;
            };
        });
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.console, "run.res: cannot replace 'run.res': Operation not permitted\n");
        EXPECT_EQ(before.changes_to(FolderState(dir.path())), "");
        EXPECT_EQ(hidden_files(dir), "");
    }
}

// A file made in the working directory by someone else, amid a start.
void write_here(const char* name, const char* text)
{
    if (std::FILE* f = std::fopen(name, "w")) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

// The hidden name a "could not be put back" line of the console names for
// `name` ("" when there is none).
std::string where_put(const std::string& console, const std::string& name)
{
    const std::string said = name + " could not be put back: it is at ";
    const std::size_t at = console.find(said);
    if (at == std::string::npos) return "";
    const std::size_t from = at + said.size();
    return console.substr(from, console.find('\n', from) - from);
}

TEST(RunHistory, APutBackTriesWhatElseCanWorkNeverReplacesAFileThatTookTheNameAndSaysWhereAFileIs)
{
    // The start stops at the result, which the system refuses to move; the
    // put-back then meets a fault of its own. What cannot go back stays at
    // its hidden name, which the console names; no file that took a name
    // meanwhile is replaced.
    struct Case {
        const char* name;
        bool exchange_back_fails; // the history's exchange back (EIO)
        bool rename_fails;        // and the rename over the new history after it (EIO)
        bool no_noreplace;        // a file system without RENAME_NOREPLACE
        int status_put_back;      // the put-back of run.sta: 0, an error, or EEXIST for a file made there meanwhile
        const char* stranded;     // the file that stays at its hidden name ("" none)
    };
    const Case cases[] = {
        {"the exchange back fails, the rename over works", true, false, false, 0, ""},
        {"the exchange back and the rename fail", true, true, false, 0, "run.his"},
        {"a status file made meanwhile", false, false, false, EEXIST, "run.sta"},
        {"no room for the status file's name", false, false, false, ENOSPC, "run.sta"},
        {"no RENAME_NOREPLACE", false, false, true, 0, ""},
        {"no RENAME_NOREPLACE, a status file made meanwhile", false, false, true, EEXIST, "run.sta"},
    };
    for (const bool nameless : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (nameless ? "" : ", named temporaries"));
            TempDir dir;
            write_earlier_run(dir);
            const FolderState before(dir.path());
            const auto r = start_run(dir, [&] {
                unit_testing::use_nameless_temporaries(nameless);
                faked_calls::renameat2 = [c, exchanges = 0](const char* from, const char* to, unsigned flags) mutable {
                    if ((flags & RENAME_NOREPLACE) != 0 && c.no_noreplace) {
                        errno = EINVAL;
                        return false;
                    }
                    if ((flags & RENAME_EXCHANGE) != 0 && ++exchanges == 2 && c.exchange_back_fails) {
                        errno = EIO;
                        return false;
                    }
                    if ((flags & RENAME_NOREPLACE) != 0 && std::strcmp(from, "run.res") == 0) {
                        errno = EPERM;
                        return false;
                    }
                    if ((flags & RENAME_NOREPLACE) != 0 && std::strcmp(to, "run.sta") == 0 && c.status_put_back != 0) {
                        if (c.status_put_back != EEXIST) {
                            errno = c.status_put_back;
                            return false;
                        }
                        write_here("run.sta", "made meanwhile\n");
                    }
                    return true;
                };
                faked_calls::rename = [c](const char* from, const char* to) {
                    if (std::strcmp(from, "run.res") == 0) {
                        errno = EPERM;
                        return false;
                    }
                    if (c.rename_fails && std::strcmp(to, "run.his") == 0) {
                        errno = EIO;
                        return false;
                    }
                    return true;
                };
                faked_calls::link = [c](const char* from, const char* to) {
                    if (std::strcmp(from, "run.res") == 0) {
                        errno = EPERM;
                        return false;
                    }
                    if (std::strcmp(to, "run.sta") == 0 && c.status_put_back == EEXIST)
                        write_here("run.sta", "made meanwhile\n");
                    return true;
                };
            });
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.console.substr(0, r.console.find('\n') + 1),
                      "run.res: cannot replace 'run.res': Operation not permitted\n");
            const std::string stranded = c.stranded;
            if (stranded.empty()) {
                EXPECT_EQ(before.changes_to(FolderState(dir.path())), "") << r.console;
                continue;
            }
            const std::string where = where_put(r.console, stranded);
            ASSERT_NE(where, "") << r.console;
            EXPECT_EQ(where.rfind("." + stranded + ".tarvona-old-", 0), 0u) << where;
            EXPECT_EQ(dir.read(where), "earlier " + stranded + "\n");
            EXPECT_EQ(dir.read("run.res"), "earlier run.res\n");
            if (stranded == "run.sta" && c.status_put_back == EEXIST) EXPECT_EQ(dir.read("run.sta"), "made meanwhile\n");
            if (stranded == "run.his") EXPECT_EQ(dir.read("run.sta"), "earlier run.sta\n");
        }
}

// The regular files of the folder, each "name: contents" (hidden ones
// under "hidden: contents", their names being fresh), sorted.
std::vector<std::string> files_held(const TempDir& dir)
{
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        struct stat st;
        if (lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const bool hidden = name.find(".tarvona-") != std::string::npos;
        files.push_back((hidden ? "hidden" : name) + ": " + dir.read(name));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Another party's file, made in the working directory and moved to `to`.
void put_other_file_at(const char* to)
{
    write_here("other", "another party's file\n");
    if (::rename("other", to) != 0) _exit(94);
}

TEST(RunHistory, WhatAnotherPartyPutsAtANameBetweenTwoStepsOfAStartIsNeverRemovedOrReplaced)
{
    // Before a start removes or replaces what a name holds, it looks which
    // file that is. Another party acts between two steps (inside the faked
    // call of the second): a start that then stops puts back what it moved
    // and names what it could not; one that goes through removes only the
    // earlier files it moved, and another party's file stays where it is.
    const std::string other = "another party's file\n";
    const std::vector<std::string> as_before = {"run.his: earlier run.his\n", "run.res: earlier run.res\n",
                                                "run.sta: earlier run.sta\n"};
    struct Case {
        const char* name;
        bool exchange;  // the file system has an exchange of two names
        bool earlier_history;
        std::function<void()> act; // the faked calls: the start's faults and the other party's act
        bool goes_through;
        std::vector<std::string> files; // what the folder holds after
        const char* named;              // the file the console says could not be put back ("" none)
    };
    // The start stops at run.res, which the system refuses to move, and rolls back.
    const auto refuse_the_result = [](const char* from) {
        if (std::strcmp(from, "run.res") != 0) return true;
        errno = EPERM;
        return false;
    };
    const auto nth_exchange = [](int n, std::function<bool(const char* from)> act) {
        return [n, act, count = 0](const char* from, const char*, unsigned flags) mutable {
            return (flags & RENAME_EXCHANGE) == 0 || ++count != n || act(from);
        };
    };
    const Case cases[] = {
        // The roll back exchanges the earlier history back: another party's
        // file that took the name comes out and stays, named.
        {"another file at the history's name before the put-back", true, true,
         [=] {
             auto put_back = nth_exchange(2, [](const char*) { return put_other_file_at("run.his"), true; });
             faked_calls::renameat2 = [=](const char* from, const char* to, unsigned flags) mutable {
                 return (flags & RENAME_NOREPLACE) != 0 ? refuse_the_result(from) : put_back(from, to, flags);
             };
         },
         false, {"hidden: " + other, as_before[0], as_before[1], as_before[2]}, "run.his"},
        // The exchange back fails: the earlier history is renamed over the
        // name only while it holds the new history.
        {"another file at the history's name, the exchange back refused", true, true,
         [=] {
             auto put_back = nth_exchange(2, [](const char*) {
                 put_other_file_at("run.his");
                 errno = EIO;
                 return false;
             });
             faked_calls::renameat2 = [=](const char* from, const char* to, unsigned flags) mutable {
                 return (flags & RENAME_NOREPLACE) != 0 ? refuse_the_result(from) : put_back(from, to, flags);
             };
         },
         false, {"hidden: earlier run.his\n", "run.his: " + other, as_before[1], as_before[2]}, "run.his"},
        // The name gone at the exchange back: the earlier history goes back
        // where the name is free, and only there.
        {"the history's name gone before the put-back", true, true,
         [=] {
             auto put_back = nth_exchange(2, [](const char*) { return ::unlink("run.his") == 0; });
             faked_calls::renameat2 = [=](const char* from, const char* to, unsigned flags) mutable {
                 return (flags & RENAME_NOREPLACE) != 0 ? refuse_the_result(from) : put_back(from, to, flags);
             };
         },
         false, as_before, ""},
        {"the history's name gone, then another file there", true, true,
         [=] {
             auto put_back = nth_exchange(2, [](const char*) { return ::unlink("run.his") == 0; });
             faked_calls::renameat2 = [=](const char* from, const char* to, unsigned flags) mutable {
                 if ((flags & RENAME_NOREPLACE) != 0 && std::strcmp(to, "run.his") == 0)
                     return put_other_file_at("run.his"), true;
                 return (flags & RENAME_NOREPLACE) != 0 ? refuse_the_result(from) : put_back(from, to, flags);
             };
         },
         false, {"hidden: earlier run.his\n", "run.his: " + other, as_before[1], as_before[2]}, "run.his"},
        // The history's name gone at the start's exchange, and another file
        // at the new history's hidden name: not removed as the new history.
        {"the history's name gone at the exchange, another file at the new history's name", true, true,
         [=] {
             faked_calls::renameat2 = nth_exchange(1, [](const char* from) {
                 put_other_file_at(from);
                 return ::unlink("run.his") == 0;
             });
         },
         true, {"hidden: " + other, "run.his: "}, ""},
        // Commit removes an earlier file only where its hidden name still
        // holds it.
        {"another file at an earlier file's hidden name before the commit", true, true,
         [=] {
             faked_calls::renameat2 = [status_aside = std::string()](const char* from, const char* to,
                                                                     unsigned flags) mutable {
                 if ((flags & RENAME_NOREPLACE) == 0) return true;
                 if (std::strcmp(from, "run.sta") == 0) status_aside = to;
                 if (std::strcmp(from, "run.res") == 0) put_other_file_at(status_aside.c_str());
                 return true;
             };
         },
         true, {"hidden: " + other, "run.his: "}, ""},
        // Without RENAME_NOREPLACE and without second names a put-back looks
        // before it renames: a file made at the name meanwhile stays.
        {"no exchange, no second names: a file made at a name before its put-back", false, true,
         [=] {
             faked_calls::renameat2 = [](const char*, const char*, unsigned) {
                 errno = EINVAL;
                 return false;
             };
             faked_calls::link = [](const char*, const char* to) {
                 if (std::strcmp(to, "run.sta") == 0) write_here("run.sta", "made meanwhile\n");
                 errno = EPERM;
                 return false;
             };
             faked_calls::rename = [=](const char* from, const char*) { return refuse_the_result(from); };
         },
         false, {"hidden: earlier run.sta\n", as_before[0], as_before[1], "run.sta: made meanwhile\n"}, "run.sta"},
        // Without an exchange the new history took the free name; the roll
        // back moves what the name holds off it and removes it only where it
        // is the new history: another party's file goes back.
        {"no exchange: another file at the history's name before the roll back", false, false,
         [=] {
             faked_calls::renameat2 = [](const char* from, const char* to, unsigned flags) {
                 if ((flags & RENAME_EXCHANGE) != 0) {
                     errno = EINVAL;
                     return false;
                 }
                 if (std::strcmp(from, "run.his") == 0 && std::strstr(to, ".tarvona-old-") != nullptr)
                     put_other_file_at("run.his");
                 if (std::strcmp(from, "run.res") != 0) return true;
                 errno = EPERM;
                 return false;
             };
         },
         false, {"run.his: " + other, as_before[1], as_before[2]}, ""},
    };
    for (const bool nameless : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (nameless ? "" : ", named temporaries"));
            TempDir dir;
            write_earlier_run(dir);
            if (!c.earlier_history) ASSERT_EQ(unlink(dir.file("run.his").c_str()), 0);
            const auto r = start_run(dir, [&] {
                unit_testing::use_nameless_temporaries(nameless);
                c.act();
            });
            if (c.goes_through) {
                EXPECT_EQ(r.status, 0) << r.console;
            } else {
                EXPECT_EQ(r.status, 2);
                EXPECT_EQ(r.console.substr(0, r.console.find('\n') + 1),
                          "run.res: cannot replace 'run.res': Operation not permitted\n");
            }
            EXPECT_EQ(files_held(dir), c.files) << r.console;
            const std::string named = c.named;
            const std::string where = named.empty() ? "" : where_put(r.console, named);
            EXPECT_EQ(r.console.find(" could not be put back") != std::string::npos, !named.empty()) << r.console;
            if (!named.empty()) EXPECT_TRUE(dir.exists(where)) << r.console;
        }
}

TEST(RunHistory, ARefusalAfterARollBackThatStrandedAFileNamesIt)
{
    // Without an exchange of two names a link at the history's name moves
    // aside before the new history takes the free name. A live run takes
    // the name in between: the link cannot go back, and the start, looking
    // again, finds that run's history held. The refusal names where the
    // link is.
    for (const bool nameless : {true, false}) {
        SCOPED_TRACE(nameless ? "nameless" : "named temporaries");
        TempDir dir, elsewhere;
        write_earlier_run(dir);
        elsewhere.write("notes", "the user's notes\n");
        ASSERT_EQ(unlink(dir.file("run.his").c_str()), 0);
        ASSERT_EQ(symlink(elsewhere.file("notes").c_str(), dir.file("run.his").c_str()), 0);
        const auto r = start_run(dir, [&] {
            unit_testing::use_nameless_temporaries(nameless);
            static bool taken = false;
            const auto live_run_takes_the_name = [] {
                if (taken) return;
                taken = true;
                const int fd = ::open("run.his", O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
                if (fd < 0 || ::write(fd, "the live run's history\n", 23) != 23 || ::flock(fd, LOCK_EX) != 0) _exit(95);
            };
            faked_calls::renameat2 = [=](const char*, const char* to, unsigned flags) {
                if ((flags & RENAME_EXCHANGE) != 0) {
                    errno = EINVAL;
                    return false;
                }
                if (std::strcmp(to, "run.his") == 0) live_run_takes_the_name(); // the first: the new history's
                return true;
            };
            faked_calls::linkat = [=](const char*, const char* to) {
                if (std::strcmp(to, "run.his") == 0) live_run_takes_the_name();
                return true;
            };
        });
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.console.substr(0, r.console.find('\n') + 1),
                  "run.his: another run is under way in this folder and writes it\n");
        const std::string where = where_put(r.console, "run.his");
        ASSERT_NE(where, "") << r.console;
        EXPECT_EQ(std::filesystem::read_symlink(dir.file(where)), elsewhere.file("notes"));
        EXPECT_EQ(dir.read("run.his"), "the live run's history\n");
        EXPECT_EQ(dir.read("run.sta"), "earlier run.sta\n");
    }
}

TEST(RunHistory, ARefusalOfTheRightsOrOfANameOfTheNewHistoryStopsTheStartAndChangesNothing)
{
    // The new history takes over the rights of the user's earlier one
    // (fchmod, fsetxattr for an ACL) and, made without a name, gets one
    // through /proc/self/fd (linkat): where the system refuses either, the
    // start stops before any file changes.
    struct Case {
        const char* name;
        bool earlier_history;
        bool acl;
        std::function<void()> refuse;
        const char* expected;
    };
    const auto refused = [] {
        errno = EPERM;
        return false;
    };
    const Case cases[] = {
        {"mode refused", true, false, [=] { faked_calls::fchmod = [=](int, mode_t) { return refused(); }; },
         "run.his: cannot replace 'run.his': Operation not permitted\n"},
        {"ACL refused", true, true, [=] { faked_calls::fsetxattr = [=](int, const char*) { return refused(); }; },
         "run.his: cannot replace 'run.his': Operation not permitted\n"},
        {"name refused", true, false, [=] { faked_calls::linkat = [=](const char*, const char*) { return refused(); }; },
         "run.his: cannot replace 'run.his': Operation not permitted\n"},
        {"name refused where there was none", false, false,
         [=] { faked_calls::linkat = [=](const char*, const char*) { return refused(); }; },
         "run.his: cannot open 'run.his': Operation not permitted\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_earlier_run(dir);
        if (!c.earlier_history) ASSERT_EQ(unlink(dir.file("run.his").c_str()), 0);
        if (c.acl) {
            const std::string acl = test_support::acl_readable_by(test_support::other_uid);
            if (setxattr(dir.file("run.his").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
                std::printf("skipped %s: this file system takes no ACLs\n", c.name);
                continue;
            }
        }
        const FolderState before(dir.path());
        const auto r = start_run(dir, c.refuse);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.console, c.expected);
        EXPECT_EQ(before.changes_to(FolderState(dir.path())), "");
    }
}

TEST(RunHistory, AnEarlierFileThatCannotBeRemovedOnceTheStartStandsGoesWithTheNextRun)
{
    // The start has moved every earlier file aside and its history stands;
    // the system refuses to remove one of them: the run goes on, the file
    // stays at its hidden name (it passes for no file of the run's), and the
    // next run of the base name, which writes that name anew, removes it.
    // A sweep whose removal is refused leaves the file for the one after.
    TempDir dir;
    write_earlier_run(dir);
    const auto r = start_run(dir, [] {
        faked_calls::unlink = [](const char* name) {
            if (std::strstr(name, ".run.sta.tarvona-old-") == nullptr) return true;
            errno = EBUSY;
            return false;
        };
    });
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_FALSE(dir.exists("run.sta"));
    EXPECT_EQ(hidden_files(dir).rfind(".run.sta.tarvona-old-", 0), 0u) << hidden_files(dir);
    const auto sweep = [&](bool refused) {
        return test_support::run_function_in_child(dir, [refused] {
            if (refused)
                faked_calls::unlinkat = [](const char*) {
                    errno = EBUSY;
                    return false;
                };
            if (!open_run_history(history_unit, "run.his", earlier)) _exit(2);
            sweep_hidden_files([](std::string_view name) { return name.starts_with("run."); },
                               {"run.his", "run.sta", "run.res"});
            _exit(0);
        });
    };
    EXPECT_EQ(sweep(true).status, 0);
    EXPECT_NE(hidden_files(dir), "");
    EXPECT_EQ(sweep(false).status, 0);
    EXPECT_EQ(hidden_files(dir), "");
}

TEST(RunHistory, AnImmutableEarlierFileStopsTheStartAndChangesNothing)
{
    TempDir dir;
    write_earlier_run(dir);
    if (const std::string why = test_support::why_no_immutable_files(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(test_support::set_immutable(dir.file("run.res"), true));
    const FolderState before(dir.path());
    const auto r = start_run(dir);
    EXPECT_TRUE(test_support::set_immutable(dir.file("run.res"), false));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.console, "run.res: cannot replace 'run.res': Operation not permitted\n");
    EXPECT_EQ(before.changes_to(FolderState(dir.path())), "");
}

TEST(RunHistory, AKillAmidTheStartLosesOnlyTheEarlierFilesAndTheNextRunSweepsWhatItLeft)
{
    // Killed before each change a start makes, with earlier files of every
    // kind: a history and a status file with second names elsewhere, a
    // result, a link. The next run's start and sweep leave its history
    // alone in the folder, and the files elsewhere whole.
    for (const bool nameless : {true, false}) {
        for (int kill_at = 1;; ++kill_at) {
            SCOPED_TRACE(std::string(nameless ? "" : "named temporaries, ") + "killed before change " +
                         std::to_string(kill_at));
            ASSERT_LT(kill_at, 40) << "the start never ends";
            TempDir dir, elsewhere;
            write_earlier_run(dir);
            elsewhere.write("notes", "the user's notes\n");
            ASSERT_EQ(link(dir.file("run.his").c_str(), elsewhere.file("run1.his").c_str()), 0);
            ASSERT_EQ(link(dir.file("run.sta").c_str(), elsewhere.file("run1.sta").c_str()), 0);
            ASSERT_EQ(symlink(elsewhere.file("notes").c_str(), dir.file("run.F1").c_str()), 0);
            const auto killed = test_support::run_function_in_child(dir, [&] {
                unit_testing::use_nameless_temporaries(nameless);
                int changes = 0;
                const auto count = [&] {
                    if (++changes == kill_at) std::raise(SIGKILL);
                    return true;
                };
                faked_calls::rename = [&](const char*, const char*) { return count(); };
                faked_calls::renameat2 = [&](const char*, const char*, unsigned) { return count(); };
                faked_calls::unlink = [&](const char*) { return count(); };
                if (!open_run_history(history_unit, "run.his", {"run.sta", "run.res", "run.F1"})) _exit(2);
                _exit(0);
            });
            const auto next = test_support::run_function_in_child(dir, [] {
                if (!open_run_history(history_unit, "run.his", {"run.sta", "run.res", "run.F1"})) _exit(2);
                sweep_hidden_files([](std::string_view name) { return name.starts_with("run."); },
                                   {"run.his", "run.sta", "run.res", "run.F1"});
                _exit(0);
            });
            EXPECT_EQ(next.status, 0) << next.console;
            std::vector<std::string> left;
            for (const auto& e : std::filesystem::directory_iterator(dir.path()))
                left.push_back(e.path().filename().string());
            EXPECT_EQ(left, std::vector<std::string>{"run.his"});
            EXPECT_EQ(dir.read("run.his"), "");
            EXPECT_EQ(elsewhere.read("run1.his"), "earlier run.his\n");
            EXPECT_EQ(elsewhere.read("run1.sta"), "earlier run.sta\n");
            EXPECT_EQ(elsewhere.read("notes"), "the user's notes\n");
            if (killed.status == 0) break; // the start ended before this change
            EXPECT_EQ(killed.status, -1) << killed.console;
        }
    }
}

} // namespace
