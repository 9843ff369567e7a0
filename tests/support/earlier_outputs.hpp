// A run never writes through a file it did not make: the cases that both
// fitting programs are held to. A link at an output name is replaced, never
// written through; an earlier output the run cannot remove (a read-only
// folder, another user's file in a sticky folder, an immutable file) stops
// the run before it changes any file, and so does an output name that is a
// link to an input; a history that a live run holds, or whose lock the run
// cannot take, refuses a second run of its base name, which then changes
// nothing; a file the user made private stays private, with its ACL; a file
// that replaces another user's file takes nothing of its mode.
#pragma once

#include "tests/support/files.hpp"
#include "tests/support/runs.hpp"

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tarvona::test_support {

// Every entry of a folder as it stands: kind, file (device and inode),
// links, permission bits, owner, and contents or link target.
class FolderState {
public:
    explicit FolderState(const std::string& path);
    // One line for each entry that is gone, new or other in `after`.
    std::string changes_to(const FolderState& after) const;

private:
    std::map<std::string, std::string> entries_;
};

// An access ACL as the system stores it (the extended attribute
// system.posix_acl_access): the owner may read and write, the user `reader`
// may read, the owning group and others nothing (ls shows 0640). Setting it
// on a file of mode 0600 is "setfacl -m u:<reader>:r".
std::string acl_readable_by(uid_t reader);
// Sets or clears the immutable flag of a file (chattr +i, -i); false,
// with errno set, when the system refuses.
bool set_immutable(const std::string& path, bool on);
// The access ACL of the file `path` as the system stores it ("" when none).
std::string acl_of(const std::string& path);
// Why a file here cannot be given an ACL, or be made immutable ("" when it
// can).
std::string why_no_acls();
std::string why_no_immutable_files();

// The users the cases run as when the tests run as root, where a folder's
// permissions bind no one: the run's user, and another one.
constexpr uid_t runner_uid = 4242;
constexpr uid_t other_uid = 4243;

// A fitting program and an example it runs.
struct ProgramUnderTest {
    std::string exe;
    std::string base;                                        // the example's base name
    std::vector<std::pair<std::string, std::string>> inputs; // name and text of its files
    // An extension of each kind of output: the history, the status, the
    // error file (VELMOR), files written whole.
    std::vector<std::string> outputs;
};

// Runs the program in dir as the run's user: runner_uid when the tests run
// as root (the folder and its files are the caller's to give it), else the
// tests' own.
RunResult run_as_runner(const TempDir& dir, const std::string& exe);

// The cases; each gives what went wrong, "" when nothing did.
// A hard link (or a symbolic link) to a file kept elsewhere at every output
// name of `outputs`: each kept file stays as it was, and the name becomes a
// file of the run's own. In a read-only folder the run stops at the start
// instead, and nothing changes.
std::string links_at_output_names(const ProgramUnderTest& p, bool hard, bool read_only);
// A second run after the first's history got a second name elsewhere, its
// status file became a link to a file kept elsewhere and the folder was
// made read-only: it stops at the start (exit status 1, "Cannot write file
// <base>.his (cannot replace ...: Permission denied)"), nothing changes.
std::string read_only_folder(const ProgramUnderTest& p);
// Another user's file at the output name of extension `ext` in a sticky
// folder (/tmp), beside an earlier history of the run's user: the run stops
// at the start, nothing changes. Needs root (to make another user's file).
std::string another_users_file_in_a_sticky_folder(const ProgramUnderTest& p, const std::string& ext);
// A run that starts while the history is locked, as a live run holds it: it
// is refused and changes nothing (not even a killed run's temporary file is
// swept); once the lock is gone, a run goes through.
std::string history_held_by_a_live_run(const ProgramUnderTest& p);
// The outputs of `outputs` made `mode` (0600, 0640) by the user after a run
// keep it when a second run replaces them.
std::string permissions_kept(const ProgramUnderTest& p, mode_t mode);

// The earlier history made `mode` (0000, 0200) by the user, held locked by
// a live run or not. A history the user cannot open in any way stops the
// run at the start ("cannot replace '<base>.his': its lock cannot be taken:
// Permission denied"); one it can open write-only gives it the lock: it
// goes ahead, or is refused while a live run holds it. A run that stops
// changes nothing.
std::string history_the_user_cannot_read(const ProgramUnderTest& p, mode_t mode, bool held);
// The output of extension `ext` made a link to an input of the run (the
// model file `<base>.fun`, symbolic or hard): the run stops at the start
// ("Cannot write file <base><ext> (it is the input file <base>.fun)"),
// nothing changes.
std::string output_linked_to_an_input(const ProgramUnderTest& p, const std::string& ext, bool hard);
// The output of extension `ext` made immutable (chattr +i): a removal the
// permissions allow and the system refuses; the run stops at the start,
// nothing changes. Needs a file system and rights that make one.
std::string immutable_output(const ProgramUnderTest& p, const std::string& ext);
// The outputs of `outputs` another user's, of mode 6777, in a shared folder
// without the sticky bit: the run replaces them with files of its own user
// of the mode of a new file. Needs root.
std::string another_users_files_give_no_rights(const ProgramUnderTest& p);
// The outputs of `outputs` made 0600 and then readable by one more user
// through an ACL: the new files have the same ACL. Needs a file system
// that takes ACLs.
std::string acl_kept(const ProgramUnderTest& p);

// The cases above as a table, for a parameterised test of each program.
struct EarlierOutputsCase {
    const char* name;
    std::function<std::string(const ProgramUnderTest&)> check;
    // Why the case cannot run here ("" when it can).
    std::function<std::string()> skipped = [] { return std::string(); };
};
std::vector<EarlierOutputsCase> earlier_outputs_cases();

// Runs the case for the program, or gives why it was skipped; what went
// wrong in `report`.
std::string run_earlier_outputs_case(const EarlierOutputsCase& c, const ProgramUnderTest& p, std::string& report);

} // namespace tarvona::test_support
