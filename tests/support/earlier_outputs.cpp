/*
 * Builds the cases that check how a fitting program treats files already standing at its output
 * names; each returns a report of what went wrong, "" when nothing did. A case fills a fresh
 * TempDir with the inputs, usually runs the program once, then alters the outputs (links, modes,
 * locks, owners, flags, ACLs), snapshots the folder with FolderState, runs again through
 * run_as_runner and compares. A stopped run is judged by stopped_on against its exact message, a
 * finished one by hidden_files_left and checks on modes, owners and link counts.
 * earlier_outputs_cases lists them with probes that say why one cannot run here.
 */
#include "tests/support/earlier_outputs.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace tarvona::test_support {

namespace {

// Under effective uid 0 the cases hand folders to runner_uid, since permission bits would not bind
// a root run.
bool as_root() { return ::geteuid() == 0; }

// A failed setup step throws with its name, so a case never judges a run in a folder it did not
// build as meant.
void must(bool done, const std::string& what)
{
    if (!done) throw std::runtime_error("cannot " + what);
}

// Gives the folder and every file in it to uid (a link itself, not what it
// names).
void give_to(const std::string& path, uid_t uid)
{
    // lchown changes each entry itself, so a symbolic link is given away without touching what it
    // names; uid doubles as the group id, and only the folder's direct entries are changed.
    must(::lchown(path.c_str(), uid, uid) == 0, "give " + path + " away");
    for (const auto& e : std::filesystem::directory_iterator(path))
        must(::lchown(e.path().c_str(), uid, uid) == 0, "give " + e.path().string() + " away");
}

void write_inputs(const ProgramUnderTest& p, const TempDir& dir)
{
    for (const auto& [name, text] : p.inputs) dir.write(name, text);
}

std::string failed_run(const std::string& what, const RunResult& r)
{
    // The run's console is appended whole so the test failure shows what the program said.
    return what + " ended with status " + std::to_string(r.status) + ":\n" + r.console;
}

// The run stopped at the start with the message on `name`.
std::string stopped_on(const RunResult& r, const std::string& message)
{
    // Only exit status 1 with the whole error line counts; the message is the name then the reason
    // in parentheses, e.g. "ex.his (cannot replace 'ex.his': Permission denied)", and the newline
    // makes a longer message fail to match.
    if (r.status == 1 && r.console.find(" *** ERROR:  Cannot write file " + message + "\n") != std::string::npos)
        return "";
    return "expected the stop with \"Cannot write file " + message + "\"; " + failed_run("the run", r);
}

// The hidden files (of either mark) that a run that went through left in
// the folder: one line each; a start that went through leaves none.
std::string hidden_files_left(const TempDir& dir)
{
    std::string report;
    // Any name containing ".tarvona-" counts, including the temporary name
    // history_held_by_a_live_run plants.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().find(".tarvona-") != std::string::npos)
            report += e.path().filename().string() + ": left by a run that went through\n";
    return report;
}

// A run of the program in a fresh folder, as the user of the cases: the
// earlier run whose files the case then changes.
std::string first_run(const ProgramUnderTest& p, const TempDir& dir)
{
    write_inputs(p, dir);
    // The folder is handed over before the run, so under root the run's user owns the folder, the
    // inputs and the outputs it makes.
    if (as_root()) give_to(dir.path(), runner_uid);
    const RunResult first = run_as_runner(dir, p.exe);
    // Gives "" only when the run exits 0 and leaves no hidden file behind.
    return first.status == 0 ? hidden_files_left(dir) : failed_run("the first run", first);
}

std::string octal(mode_t mode)
{
    char text[16];
    // "%04o" pads to four digits, e.g. 0640 gives "0640" and 0 gives "0000"; callers pass only the
    // 07777 bits.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

} // namespace

bool set_immutable(const std::string& path, bool on)
{
    // O_NOFOLLOW makes a symbolic link at path fail to open instead of flagging the file it names.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // The flags are read first and only the immutable bit is changed, so the file's other flags
    // are written back as they were.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    // errno is saved across close so a caller such as why_no_immutable_files reports the open's or
    // ioctl's error.
    const int err = errno;
    ::close(fd);
    errno = err;
    return done;
}

std::string acl_of(const std::string& path)
{
    char value[256];
    // lgetxattr reads the entry itself, not a link's target; a value longer than 256 bytes fails
    // and yields "" just as no ACL does, while acl_readable_by's value is 44 bytes.
    const ssize_t n = ::lgetxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
    return n > 0 ? std::string(value, static_cast<std::size_t>(n)) : std::string();
}

std::string acl_readable_by(uid_t reader)
{
    std::string value;
    const auto put = [&](std::uint32_t v, int bytes) {
        // Writes the low `bytes` bytes of v least significant first, so the value has the same
        // byte order on any host.
        for (int i = 0; i < bytes; ++i) value.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    };
    constexpr std::uint32_t no_id = 0xffffffff;
    // The value is a 4-byte header then five 8-byte entries of tag, permission and id: 4 + 5 * 8 =
    // 44 bytes.
    put(2, 4);               // the version
    entry(0x01, 6, no_id);   // the owner: rw
    entry(0x02, 4, reader);  // a named user: r
    entry(0x04, 0, no_id);   // the owning group: none
    entry(0x10, 4, no_id);   // the mask: r
    entry(0x20, 0, no_id);   // others: none
    return value;
}

std::string why_no_acls()
{
    TempDir dir;
    dir.write("probe", "");
    const std::string acl = acl_readable_by(other_uid);
    // The probe sets the very attribute acl_kept will set, on a fresh empty file, so success here
    // means that case can run.
    if (::setxattr(dir.file("probe").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0) return "";
    return std::string("this file system takes no ACLs: ") + std::strerror(errno);
}

std::string why_no_immutable_files()
{
    TempDir dir;
    dir.write("probe", "");
    if (set_immutable(dir.file("probe"), true)) {
        // The flag is cleared at once, since an immutable probe could not be removed with its
        // folder.
        set_immutable(dir.file("probe"), false);
        return "";
    }
    return std::string("no immutable file here (it needs root and a file system that has them): ") +
           std::strerror(errno);
}

FolderState::FolderState(const std::string& path)
{
    for (const auto& e : std::filesystem::directory_iterator(path)) {
        struct stat st;
        // lstat describes a link itself; the link is then shown by its target and a regular file
        // by its contents, while a subfolder's contents are not recorded.
        must(::lstat(e.path().c_str(), &st) == 0, "look at " + e.path().string());
        // The decimal st_mode holds both kind and permission bits, and device:inode tells a
        // same-text file that replaced an entry from the entry itself: such an entry shows as
        // changed.
        std::string what = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + " links " +
                           std::to_string(st.st_nlink) + " mode " + std::to_string(st.st_mode) + " owner " +
                           std::to_string(st.st_uid);
        if (S_ISLNK(st.st_mode)) what += " -> " + std::filesystem::read_symlink(e.path()).string();
        else if (S_ISREG(st.st_mode)) what += " holding " + read_file(e.path().string());
        entries_[e.path().filename().string()] = what;
    }
}

std::string FolderState::changes_to(const FolderState& after) const
{
    std::string report;
    // Every name of this state missing after is gone, every differing one changed; then every name
    // only in `after` is new, each group in name order.
    for (const auto& [name, what] : entries_) {
        const auto it = after.entries_.find(name);
        if (it == after.entries_.end()) report += name + ": gone\n";
        else if (it->second != what) report += name + ": changed\n";
    }
    for (const auto& [name, what] : after.entries_)
        if (!entries_.count(name)) report += name + ": new\n";
    return report;
}

RunResult run_as_runner(const TempDir& dir, const std::string& exe)
{
    // Without root the run is the tests' own user; with root setpriv sets real and effective uid
    // and gid to runner_uid and drops supplementary groups.
    if (!as_root()) return run_program_in(dir, exe);
    const std::string id = std::to_string(runner_uid);
    return run_program_in(dir, "setpriv", {"--reuid=" + id, "--regid=" + id, "--clear-groups", exe});
}

std::string links_at_output_names(const ProgramUnderTest& p, bool hard, bool read_only)
{
    TempDir dir, kept;
    write_inputs(p, dir);
    // Each kept text names its output, e.g. base "ex" and ".his" give "a file of the user's, named
    // ex.his", so no two kept files match.
    const auto kept_text = [&](const std::string& ext) { return "a file of the user's, named " + p.base + ext + "\n"; };
    for (const std::string& ext : p.outputs) {
        kept.write("kept" + ext, kept_text(ext));
        const std::string target = kept.file("kept" + ext), name = dir.file(p.base + ext);
        must((hard ? ::link(target.c_str(), name.c_str()) : ::symlink(target.c_str(), name.c_str())) == 0,
             "link " + name);
    }
    std::string report;
    // A kept file whose text changed could only have been written through the link at its output
    // name.
    const auto kept_as_made = [&] {
        for (const std::string& ext : p.outputs)
            if (kept.read("kept" + ext) != kept_text(ext))
                report += "kept" + ext + ": written through " + p.base + ext + "\n";
    };
    if (read_only) {
        // Here no earlier run made the outputs: the links are the only files at those names, and
        // with the folder 0555 the run must stop naming the history, whatever the link kind.
        if (as_root()) give_to(dir.path(), runner_uid);
        must(::chmod(dir.path().c_str(), 0555) == 0, "make the folder read-only");
        const FolderState before(dir.path());
        const RunResult r = run_as_runner(dir, p.exe);
        // The folder is made writable again before the after-snapshot is taken and the kept files
        // are read.
        must(::chmod(dir.path().c_str(), 0755) == 0, "make the folder writable again");
        const std::string his = p.base + ".his";
        report += stopped_on(r, his + " (cannot replace '" + his + "': Permission denied)") +
                  before.changes_to(FolderState(dir.path()));
        kept_as_made();
        return report;
    }
    // This run is the tests' own user's, with nothing given away.
    const RunResult r = run_program_in(dir, p.exe);
    if (r.status != 0) return failed_run("the run", r);
    report += hidden_files_left(dir);
    kept_as_made();
    for (const std::string& ext : p.outputs) {
        struct stat st;
        // A kept file still with two links means the hard link at the output name stayed; lstat
        // failing is reported the same way.
        if (::lstat(kept.file("kept" + ext).c_str(), &st) != 0 || st.st_nlink != 1)
            report += "kept" + ext + ": still a second name at " + p.base + ext + "\n";
        // The output must be a regular file with one link and not the kept text, so a link left in
        // place, a hard link kept or a copy of the kept file are each reported.
        if (::lstat(dir.file(p.base + ext).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
            dir.read(p.base + ext) == kept_text(ext))
            report += p.base + ext + ": not a file of the run's own\n";
    }
    return report;
}

std::string read_only_folder(const ProgramUnderTest& p)
{
    TempDir dir, archive;
    write_inputs(p, dir);
    if (as_root()) give_to(dir.path(), runner_uid);
    const RunResult first = run_as_runner(dir, p.exe);
    if (first.status != 0) return failed_run("the first run", first);
    // The first run's history kept under a second name, its status file
    // replaced by a link to the user's notes.
    archive.write("notes.txt", "the user's notes\n");
    const std::string his = p.base + ".his", sta = p.base + ".sta";
    // The history now has a second name in archive, so a write through either name would show in
    // both folders.
    must(::link(dir.file(his).c_str(), archive.file("run1.his").c_str()) == 0, "link the history");
    must(::unlink(dir.file(sta).c_str()) == 0 &&
             ::symlink(archive.file("notes.txt").c_str(), dir.file(sta).c_str()) == 0,
         "link the status file");
    must(::chmod(dir.path().c_str(), 0555) == 0, "make the folder read-only");
    // The archive is snapshotted too, so a write through run1.his or notes.txt is caught there as
    // changed.
    const FolderState folder(dir.path()), kept(archive.path());
    const RunResult second = run_as_runner(dir, p.exe);
    must(::chmod(dir.path().c_str(), 0755) == 0, "make the folder writable again");
    return stopped_on(second, his + " (cannot replace '" + his + "': Permission denied)") +
           folder.changes_to(FolderState(dir.path())) + kept.changes_to(FolderState(archive.path()));
}

std::string another_users_file_in_a_sticky_folder(const ProgramUnderTest& p, const std::string& ext)
{
    TempDir dir;
    write_inputs(p, dir); // readable by all
    // 01777 lets anyone create files but, with the sticky bit, remove only their own.
    must(::chmod(dir.path().c_str(), 01777) == 0, "make the folder sticky");
    const std::string his = p.base + ".his", other = p.base + ext;
    // With ext ".his" the other user's file is the history itself, and no history of the run's
    // user is made.
    if (other != his) {
        dir.write(his, "the run's user's earlier history\n");
        must(::chown(dir.file(his).c_str(), runner_uid, runner_uid) == 0, "give the history away");
    }
    dir.write(other, "another user's file\n");
    // Mode 0666 lets the run write the file; only its removal is refused, which gives "Operation
    // not permitted".
    must(::chown(dir.file(other).c_str(), other_uid, other_uid) == 0 && ::chmod(dir.file(other).c_str(), 0666) == 0,
         "give a file to another user");
    const FolderState before(dir.path());
    const RunResult r = run_as_runner(dir, p.exe);
    return stopped_on(r, other + " (cannot replace '" + other + "': Operation not permitted)") +
           before.changes_to(FolderState(dir.path()));
}

std::string history_held_by_a_live_run(const ProgramUnderTest& p)
{
    TempDir dir;
    write_inputs(p, dir);
    const RunResult first = run_program_in(dir, p.exe);
    if (first.status != 0) return failed_run("the first run", first);
    // As a killed run leaves it: the refused run must not sweep it either.
    dir.write("." + p.base + ".res.tarvona-tmp-k0K0k0", "left behind\n");
    const std::string his = p.base + ".his";
    const int held = ::open(dir.file(his).c_str(), O_RDONLY | O_CLOEXEC);
    // The test holds an exclusive flock on the history from its own open file, as a live run
    // would, until the close after the refused run.
    must(held >= 0 && ::flock(held, LOCK_EX) == 0, "hold the history");
    const FolderState before(dir.path());
    const RunResult refused = run_program_in(dir, p.exe);
    std::string report = stopped_on(refused, his + " (another run is under way in this folder and writes it)") +
                         before.changes_to(FolderState(dir.path()));
    ::close(held);
    const RunResult after = run_program_in(dir, p.exe);
    // After the release a run must succeed, and hidden_files_left then also requires it to have
    // swept the planted file.
    if (after.status != 0) report += failed_run("the run after the hold", after);
    return report + hidden_files_left(dir);
}

std::string permissions_kept(const ProgramUnderTest& p, mode_t mode)
{
    TempDir dir;
    write_inputs(p, dir);
    const RunResult first = run_program_in(dir, p.exe);
    if (first.status != 0) return failed_run("the first run", first);
    for (const std::string& ext : p.outputs) must(::chmod(dir.file(p.base + ext).c_str(), mode) == 0, "chmod");
    const RunResult second = run_program_in(dir, p.exe);
    if (second.status != 0) return failed_run("the second run", second);
    std::string report = hidden_files_left(dir);
    for (const std::string& ext : p.outputs) {
        struct stat st;
        // stat follows links; the 07777 mask keeps the permission, setuid, setgid and sticky bits.
        if (::stat(dir.file(p.base + ext).c_str(), &st) != 0 || (st.st_mode & 07777) != mode) {
            char octal[16];
            // Printed without padding, e.g. "644".
            std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(st.st_mode & 07777));
            report += p.base + ext + ": mode " + octal + "\n";
        }
    }
    return report;
}

std::string history_the_user_cannot_read(const ProgramUnderTest& p, mode_t mode, bool held)
{
    TempDir dir;
    if (std::string failed = first_run(p, dir); !failed.empty()) return failed;
    const std::string his = p.base + ".his";
    // A live run's lock, taken before the mode changes (the tests may not be root).
    std::optional<int> holder;
    if (held) {
        holder = ::open(dir.file(his).c_str(), O_RDONLY | O_CLOEXEC);
        must(*holder >= 0 && ::flock(*holder, LOCK_EX) == 0, "hold the history");
    }
    // The lock, when wanted, was taken while the history could still be opened; the mode is
    // changed after it.
    must(::chmod(dir.file(his).c_str(), mode) == 0, "chmod the history");
    const FolderState before(dir.path());
    const RunResult r = run_as_runner(dir, p.exe);
    if (holder) ::close(*holder);
    // With the owner's write bit and no holder the run can open the history write-only and lock
    // it, so it must finish and leave the history's mode as set.
    if ((mode & 0200) != 0 && !held) {
        // It can take the lock: the run goes ahead, and the history stays as the user made it.
        struct stat st;
        if (r.status != 0) return failed_run("the run", r);
        if (::lstat(dir.file(his).c_str(), &st) != 0 || (st.st_mode & 07777) != mode)
            return his + ": not of mode " + octal(mode) + "\n";
        return "";
    }
    // For example mode 0200 held gives the live-run message, and mode 0000, held or not, gives the
    // Permission denied one.
    const std::string message = (mode & 0200) != 0 ? " (another run is under way in this folder and writes it)"
                                                    : " (cannot replace '" + his +
                                                          "': its lock cannot be taken: Permission denied)";
    return stopped_on(r, his + message) + before.changes_to(FolderState(dir.path()));
}

std::string output_linked_to_an_input(const ProgramUnderTest& p, const std::string& ext, bool hard)
{
    TempDir dir;
    if (std::string failed = first_run(p, dir); !failed.empty()) return failed;
    const std::string name = p.base + ext, model = p.base + ".fun";
    must(::unlink(dir.file(name).c_str()) == 0, "remove " + name);
    // The symbolic link holds the bare name of the model, resolved inside the folder; the hard
    // link shares the model's inode.
    must((hard ? ::link(dir.file(model).c_str(), dir.file(name).c_str()) : ::symlink(model.c_str(), dir.file(name).c_str())) ==
             0,
         "link " + name);
    const FolderState before(dir.path());
    const RunResult r = run_as_runner(dir, p.exe);
    return stopped_on(r, name + " (it is the input file " + model + ")") + before.changes_to(FolderState(dir.path()));
}

std::string immutable_output(const ProgramUnderTest& p, const std::string& ext)
{
    TempDir dir;
    if (std::string failed = first_run(p, dir); !failed.empty()) return failed;
    const std::string name = p.base + ext;
    must(set_immutable(dir.file(name), true), "make " + name + " immutable");
    const FolderState before(dir.path());
    const RunResult r = run_as_runner(dir, p.exe);
    // The flag is cleared right after the run, before the after-snapshot; must throws if that
    // fails.
    must(set_immutable(dir.file(name), false), "make " + name + " mutable again");
    return stopped_on(r, name + " (cannot replace '" + name + "': Operation not permitted)") +
           before.changes_to(FolderState(dir.path()));
}

std::string another_users_files_give_no_rights(const ProgramUnderTest& p)
{
    TempDir dir;
    write_inputs(p, dir);
    // 0777 without the sticky bit lets any user remove another's files in the folder.
    must(::chmod(dir.path().c_str(), 0777) == 0, "share the folder");
    const RunResult first = run_program_in(dir, p.exe);
    if (first.status != 0) return failed_run("the first run", first);
    for (const std::string& ext : p.outputs) {
        const std::string name = dir.file(p.base + ext);
        // 06777 adds setuid and setgid to every permission bit, none of which the new file may
        // take.
        must(::chown(name.c_str(), other_uid, other_uid) == 0 && ::chmod(name.c_str(), 06777) == 0,
             "give " + name + " to another user");
    }
    const RunResult second = run_program_in(dir, p.exe);
    if (second.status != 0) return failed_run("the second run", second);
    // The umask is read by setting it and restoring it at once; e.g. umask 022 makes a new file's
    // mode 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::string report;
    for (const std::string& ext : p.outputs) {
        struct stat st;
        must(::lstat(dir.file(p.base + ext).c_str(), &st) == 0, "look at " + p.base + ext);
        // The second run was the tests' own, so its files must be owned by the tests' effective
        // uid.
        if (st.st_uid != ::geteuid() || (st.st_mode & 07777) != (0666 & ~mask))
            report += p.base + ext + ": of user " + std::to_string(st.st_uid) + ", mode " + octal(st.st_mode & 07777) +
                      "\n";
    }
    return report;
}

std::string acl_kept(const ProgramUnderTest& p)
{
    TempDir dir;
    if (std::string failed = first_run(p, dir); !failed.empty()) return failed;
    const std::string acl = acl_readable_by(other_uid);
    for (const std::string& ext : p.outputs) {
        const std::string name = dir.file(p.base + ext);
        // The mode is made 0600 first; with the ACL's mask giving read, stat then shows 0640,
        // which the check below expects.
        must(::chmod(name.c_str(), 0600) == 0 &&
                 ::setxattr(name.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0,
             "give " + name + " an ACL");
    }
    const RunResult second = run_as_runner(dir, p.exe);
    if (second.status != 0) return failed_run("the second run", second);
    std::string report;
    for (const std::string& ext : p.outputs) {
        const std::string name = dir.file(p.base + ext);
        struct stat st;
        must(::lstat(name.c_str(), &st) == 0, "look at " + name);
        // The new file must carry the same stored bytes, compared as acl_of returns them.
        if ((st.st_mode & 07777) != 0640 || acl_of(name) != acl)
            report += p.base + ext + ": mode " + octal(st.st_mode & 07777) + ", not the ACL it had\n";
    }
    return report;
}

std::string run_earlier_outputs_case(const EarlierOutputsCase& c, const ProgramUnderTest& p, std::string& report)
{
    // When the case is skipped it is not run and `report` is left as the caller had it.
    const std::string skipped = c.skipped();
    if (skipped.empty()) report = c.check(p);
    return skipped;
}

std::vector<EarlierOutputsCase> earlier_outputs_cases()
{
    using P = ProgramUnderTest;
    // Giving a file to another user needs root; without it this probe names the reason.
    const auto another_user = [] {
        return std::string(as_root() ? "" : "making another user's file needs root");
    };
    // Cases without a third field take the default probe that never skips.
    return {
        {"hard_links_at_the_output_names", [](const P& p) { return links_at_output_names(p, true, false); }},
        {"symbolic_links_at_the_output_names", [](const P& p) { return links_at_output_names(p, false, false); }},
        {"hard_links_in_a_read_only_folder", [](const P& p) { return links_at_output_names(p, true, true); }},
        {"symbolic_links_in_a_read_only_folder", [](const P& p) { return links_at_output_names(p, false, true); }},
        {"read_only_folder", read_only_folder},
        {"another_users_history_in_a_sticky_folder",
         [](const P& p) { return another_users_file_in_a_sticky_folder(p, ".his"); }, another_user},
        {"another_users_result_in_a_sticky_folder",
         [](const P& p) { return another_users_file_in_a_sticky_folder(p, ".res"); }, another_user},
        {"history_held_by_a_live_run", history_held_by_a_live_run},
        {"private_files_stay_private", [](const P& p) { return permissions_kept(p, 0600); }},
        {"group_readable_files_stay_so", [](const P& p) { return permissions_kept(p, 0640); }},
        {"history_the_user_cannot_open", [](const P& p) { return history_the_user_cannot_read(p, 0000, false); }},
        {"history_the_user_cannot_open_held_by_a_live_run",
         [](const P& p) { return history_the_user_cannot_read(p, 0000, true); }},
        {"write_only_history", [](const P& p) { return history_the_user_cannot_read(p, 0200, false); }},
        {"write_only_history_held_by_a_live_run",
         [](const P& p) { return history_the_user_cannot_read(p, 0200, true); }},
        {"status_a_symbolic_link_to_an_input",
         [](const P& p) { return output_linked_to_an_input(p, ".sta", false); }},
        {"result_a_hard_link_to_an_input", [](const P& p) { return output_linked_to_an_input(p, ".res", true); }},
        {"immutable_result", [](const P& p) { return immutable_output(p, ".res"); }, why_no_immutable_files},
        {"immutable_status", [](const P& p) { return immutable_output(p, ".sta"); }, why_no_immutable_files},
        {"another_users_files_give_no_rights", another_users_files_give_no_rights, another_user},
        {"acl_kept", acl_kept, why_no_acls},
    };
}

} // namespace tarvona::test_support
