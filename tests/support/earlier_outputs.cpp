#include "tests/support/earlier_outputs.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace tarvona::test_support {

namespace {

bool as_root() { return ::geteuid() == 0; }

void must(bool done, const std::string& what)
{
    if (!done) throw std::runtime_error("cannot " + what);
}

// Gives the folder and every file in it to uid (a link itself, not what it
// names).
void give_to(const std::string& path, uid_t uid)
{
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
    return what + " ended with status " + std::to_string(r.status) + ":\n" + r.console;
}

// The run stopped at the start with the message on `name`.
std::string stopped_on(const RunResult& r, const std::string& message)
{
    if (r.status == 1 && r.console.find(" *** ERROR:  Cannot write file " + message + "\n") != std::string::npos)
        return "";
    return "expected the stop with \"Cannot write file " + message + "\"; " + failed_run("the run", r);
}

} // namespace

FolderState::FolderState(const std::string& path)
{
    for (const auto& e : std::filesystem::directory_iterator(path)) {
        struct stat st;
        must(::lstat(e.path().c_str(), &st) == 0, "look at " + e.path().string());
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
    if (!as_root()) return run_program_in(dir, exe);
    const std::string id = std::to_string(runner_uid);
    return run_program_in(dir, "setpriv", {"--reuid=" + id, "--regid=" + id, "--clear-groups", exe});
}

std::string links_at_output_names(const ProgramUnderTest& p, bool hard, bool read_only)
{
    TempDir dir, kept;
    write_inputs(p, dir);
    const auto kept_text = [&](const std::string& ext) { return "a file of the user's, named " + p.base + ext + "\n"; };
    for (const std::string& ext : p.outputs) {
        kept.write("kept" + ext, kept_text(ext));
        const std::string target = kept.file("kept" + ext), name = dir.file(p.base + ext);
        must((hard ? ::link(target.c_str(), name.c_str()) : ::symlink(target.c_str(), name.c_str())) == 0,
             "link " + name);
    }
    std::string report;
    const auto kept_as_made = [&] {
        for (const std::string& ext : p.outputs)
            if (kept.read("kept" + ext) != kept_text(ext))
                report += "kept" + ext + ": written through " + p.base + ext + "\n";
    };
    if (read_only) {
        if (as_root()) give_to(dir.path(), runner_uid);
        must(::chmod(dir.path().c_str(), 0555) == 0, "make the folder read-only");
        const FolderState before(dir.path());
        const RunResult r = run_as_runner(dir, p.exe);
        must(::chmod(dir.path().c_str(), 0755) == 0, "make the folder writable again");
        const std::string his = p.base + ".his";
        report += stopped_on(r, his + " (cannot replace '" + his + "': Permission denied)") +
                  before.changes_to(FolderState(dir.path()));
        kept_as_made();
        return report;
    }
    const RunResult r = run_program_in(dir, p.exe);
    if (r.status != 0) return failed_run("the run", r);
    kept_as_made();
    for (const std::string& ext : p.outputs) {
        struct stat st;
        if (::lstat(kept.file("kept" + ext).c_str(), &st) != 0 || st.st_nlink != 1)
            report += "kept" + ext + ": still a second name at " + p.base + ext + "\n";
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
    must(::link(dir.file(his).c_str(), archive.file("run1.his").c_str()) == 0, "link the history");
    must(::unlink(dir.file(sta).c_str()) == 0 &&
             ::symlink(archive.file("notes.txt").c_str(), dir.file(sta).c_str()) == 0,
         "link the status file");
    must(::chmod(dir.path().c_str(), 0555) == 0, "make the folder read-only");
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
    must(::chmod(dir.path().c_str(), 01777) == 0, "make the folder sticky");
    const std::string his = p.base + ".his", other = p.base + ext;
    if (other != his) {
        dir.write(his, "the run's user's earlier history\n");
        must(::chown(dir.file(his).c_str(), runner_uid, runner_uid) == 0, "give the history away");
    }
    dir.write(other, "another user's file\n");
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
    must(held >= 0 && ::flock(held, LOCK_EX) == 0, "hold the history");
    const FolderState before(dir.path());
    const RunResult refused = run_program_in(dir, p.exe);
    std::string report = stopped_on(refused, his + " (another run is under way in this folder and writes it)") +
                         before.changes_to(FolderState(dir.path()));
    ::close(held);
    const RunResult after = run_program_in(dir, p.exe);
    if (after.status != 0) report += failed_run("the run after the hold", after);
    return report;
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
    std::string report;
    for (const std::string& ext : p.outputs) {
        struct stat st;
        if (::stat(dir.file(p.base + ext).c_str(), &st) != 0 || (st.st_mode & 07777) != mode) {
            char octal[16];
            std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(st.st_mode & 07777));
            report += p.base + ext + ": mode " + octal + "\n";
        }
    }
    return report;
}

std::vector<EarlierOutputsCase> earlier_outputs_cases()
{
    using P = ProgramUnderTest;
    const char* another_user = "making another user's file needs root";
    return {
        {"hard_links_at_the_output_names", [](const P& p) { return links_at_output_names(p, true, false); }, nullptr},
        {"symbolic_links_at_the_output_names", [](const P& p) { return links_at_output_names(p, false, false); },
         nullptr},
        {"hard_links_in_a_read_only_folder", [](const P& p) { return links_at_output_names(p, true, true); }, nullptr},
        {"symbolic_links_in_a_read_only_folder", [](const P& p) { return links_at_output_names(p, false, true); },
         nullptr},
        {"read_only_folder", read_only_folder, nullptr},
        {"another_users_history_in_a_sticky_folder",
         [](const P& p) { return another_users_file_in_a_sticky_folder(p, ".his"); }, another_user},
        {"another_users_result_in_a_sticky_folder",
         [](const P& p) { return another_users_file_in_a_sticky_folder(p, ".res"); }, another_user},
        {"history_held_by_a_live_run", history_held_by_a_live_run, nullptr},
        {"private_files_stay_private", [](const P& p) { return permissions_kept(p, 0600); }, nullptr},
        {"group_readable_files_stay_so", [](const P& p) { return permissions_kept(p, 0640); }, nullptr},
    };
}

} // namespace tarvona::test_support
