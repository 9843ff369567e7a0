// How a run replaces the files of its base name: the names its temporary
// and set-aside files carry, the rights a new file takes over from the one
// it replaces, the making and placing of a new file, the start of a run
// (its hold on the history, the earlier files moved aside, then committed
// or rolled back) and the sweep of what a killed or stopped start left.
//
// A run changes only what it can tell it made (a name with one of its marks,
// a file it put in place itself, checked by the file and not by the name),
// and the act is the check: a file is moved aside before anything else of
// the run changes, and what moved is put back when one cannot move, since
// permission bits do not show an immutable file, a busy mount point or a
// server that refuses.
#pragma once

#include <climits>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/stat.h>
#include <sys/types.h>

namespace tarvona {

// The folder part of a file name with its slash ("" for the working
// directory).
std::string_view folder_of(std::string_view name);

// The rights a new file takes over from the file of its name that it
// replaces: only from a regular file of the user's own (the effective user),
// and never its setuid, setgid or sticky bit. A new file that replaces no
// such file gets the rights of a new file (0666 under the process's mask,
// with what the folder's default ACL gives).
struct FileRights {
    bool taken_over = false;
    mode_t mode = 0;  // permission bits, within 0777
    std::string acl;  // the access ACL as the system stores it ("" when the file has none)
    // The file had none where its folder gives new files one (a default
    // ACL): the new file's inherited one goes.
    bool drop_inherited_acl = false;
};

// The rights a new file named `name` takes over from what the name holds
// now (a link is not followed).
FileRights rights_to_take_over(const std::string& name);

// Gives the new file open on `fd` the rights taken over: its access ACL
// (removed where the replaced file had none) and its permission bits.
// Nothing when none were taken over. Allocates nothing (a whole output is
// completed at an end of the run). False, with errno set, when refused; a
// file system without ACLs only keeps the bits.
bool give_rights(int fd, const FileRights& rights);

// The earlier files that a run's start replaced, with the rights the new
// files of their names take over.
struct ReplacedFiles {
    std::vector<std::string> names;
    std::vector<FileRights> rights;
    // Those of `name`, or null when the start did not replace it.
    const FileRights* rights_of(std::string_view name) const;
};

// The names of a run's own hidden files, ".<name><mark>XXXXXX" beside the
// file `name` they belong to: a temporary file that will replace it, or an
// earlier file of that name moved aside while the run starts. Editors'
// backups and other tools' temporaries (".<name>.XXXXXX", ".<name>.orig")
// never carry either mark, and only a name with one is ever swept.
enum class HiddenMark { temporary, set_aside };

// Room for such a name that needs no allocation: one is made while a whole
// output is completed, which an end of the run does.
struct HiddenName {
    char text[PATH_MAX];
};

// The room a hidden name of `name` takes (set aside when a unit opens, so
// that assigning the name later allocates nothing).
std::size_t hidden_name_capacity(const std::string& name);

// A fresh hidden name of `name` in `out`, different at every call. False
// (errno ENAMETOOLONG) when it would not fit. Allocates nothing.
bool hidden_name(const std::string& name, HiddenMark mark, HiddenName& out);

// Whether `name` still names the file open on `fd` (not a link to it).
bool still_named(int fd, const char* name);

// Opens the regular file `name` (in the directory dfd) only to take its
// lock, never to write through it: read-write where it can be, else
// write-only, else read-only (on NFS an exclusive lock needs a descriptor
// open for writing; where locks are the system's own any will do). -1, with
// errno set, when it is no regular file (EINVAL; ENOENT when it is gone,
// ELOOP when it turned into a link) or cannot be opened in any way.
int open_to_lock(int dfd, const char* name);

// A new output file, made before it has its name and locked (flock) from
// its creation until the process closes it, so that no run takes it for a
// file a killed run left: without a name where the file system has such
// files, else at a hidden name. It takes its name in one step when placed.
struct NewFile {
    std::string name;      // the name it takes
    std::string temp;      // its hidden name while it has one ("" nameless or placed)
    bool nameless = false; // made without a name, and not yet given one
    FileRights rights;     // taken over when it takes its name (then cleared)

    // For `name`, with the room of its hidden name set aside: nothing that
    // follows allocates.
    void prepare(const std::string& file_name);
};

// Whether files without a name are made (tests make named ones, as a file
// system without them does).
void make_nameless_files(bool make);

// Creates the new file `f` (prepared): private (0600) until placed when it
// takes rights over, else with the rights of a new file; at a hidden name of
// `mark` where it cannot be nameless. The open descriptor, or -1 with errno
// set. Allocates nothing.
int create_new_file(NewFile& f, HiddenMark mark = HiddenMark::temporary);

// Gives the new file open on `fd` its rights and, where it has none, a
// hidden name of `mark`: ready to change places with what its name holds.
// Allocates nothing.
bool ready_new_file(int fd, NewFile& f, HiddenMark mark = HiddenMark::temporary);

// Puts the new file open on `fd` at its name with its rights: over what the
// name holds when `over` (a rename, which replaces a link instead of
// writing through it), else only where the name is free (EEXIST
// otherwise). False, with errno set, when it cannot; the file is then still
// nameless or at its hidden name. Allocates nothing.
bool place_new_file(int fd, NewFile& f, bool over);

// Removes the hidden name of the new file open on `fd`, where that name
// still holds it. Allocates nothing.
void drop_new_file(int fd, NewFile& f);

// A file that a start that stopped could not put back: the name it had and
// the hidden name where it is.
struct StrandedFile {
    std::string name;
    std::string where;
};

// Moves the file at `from` to `to` only where `to` is free (EEXIST
// otherwise), never replacing what took that name: a file system without
// such a rename gets a second name made only where it is free, then the
// first goes; only where it has no second names either does it look first.
int move_where_free(const char* from, const char* to);

// The start of a run: the new history takes the history's name (the run's
// hold on the files of its base name), then every earlier file that the run
// writes anew moves aside; then the start commits (the files moved aside
// are removed) or rolls back (every file goes back as it was, the earlier
// history included, and the new history goes). In the manner of a lock
// file's hold, commit and roll back. Every file is checked by what it is,
// not by its name, before it is removed: another run may act between any
// two steps, and a hidden name keeps what another run put there.
class RunStart {
public:
    // How `hold` ended.
    enum class Hold {
        taken,      // the new history has the name
        busy,       // a live run (or another program) holds the earlier history locked
        unlockable, // the earlier history's lock cannot be taken (error())
        refused,    // the earlier history cannot be replaced (error())
        not_made,   // the new history cannot be made or placed where the name was free (error())
    };

    // For the history `history`, replacing up to `earlier_files` other
    // files: the memory the start needs is taken here, before any file
    // changes.
    RunStart(const std::string& history, std::size_t earlier_files);
    ~RunStart(); // rolls back a start neither committed nor rolled back
    RunStart(const RunStart&) = delete;
    RunStart& operator=(const RunStart&) = delete;

    // Looks at the earlier history, makes the new one and gives it the name
    // (looking again while the name changes under it).
    Hold hold();
    int error() const { return error_; }
    // The new history: open for reading and writing, locked. The start keeps
    // it open until it ends (the caller works on a duplicate).
    int history_fd() const { return fd_; }

    // Moves the earlier file `name` aside (nothing when there is none).
    // False, with errno set, when it cannot move (EISDIR for a directory).
    bool set_aside(const std::string& name);

    // The start is done: the new history stands where it was not yet
    // placed (a file system without an exchange of two names), and the
    // files moved aside go. False, with errno set, when the history cannot
    // be placed; nothing has changed then that a roll back cannot undo.
    bool commit();
    // The files the committed start replaced, with the rights their new
    // files take over (the history not among them).
    ReplacedFiles take_replaced();

    // Undoes the start: the files moved aside go back, the last first, and
    // so does the earlier history; the new history goes. One that cannot go
    // back (its name taken meanwhile, a refusal of the system) stays where
    // it is, and stranded() names it.
    void roll_back();

    // The files a start that stopped could not put back.
    const std::vector<StrandedFile>& stranded() const { return stranded_; }

private:
    enum class Placed { not_yet, at_free_name, exchanged, over_at_end };
    enum class PutBack { done, refused, undecided };
    struct Entry {
        std::string name;     // the name it had
        std::string aside;    // the hidden name it has now
        struct stat file {};  // the file moved, as it was found at its hidden name
        FileRights rights;    // what the new file of its name takes over
    };

    Entry& begin_entry(const std::string& name);
    int place(const struct stat& earlier, bool held, bool replaces);
    int resolve_crossing(const struct stat& earlier);
    PutBack put_back_history(std::string& aside, const struct stat& earlier);
    void take_history_off_its_name();
    void roll_back_entries(std::size_t first);

    NewFile history_;
    int fd_ = -1;
    int earlier_fd_ = -1; // the earlier history, held locked until the start ends
    Placed placed_ = Placed::not_yet;
    std::vector<Entry> entries_; // the history's own first, when it was exchanged
    std::size_t capacity_;
    std::vector<StrandedFile> stranded_;
    bool ended_ = false;
    int error_ = 0;
};

// The hidden files of the base name (the names `ours` accepts, an input of
// the run never among them) that a killed or stopped start of the base
// name left, settled by a run that holds its history (so that no run of the
// base name is amid its start): a temporary file goes when it is a regular
// file of the user's own with one link that no live writer holds (a writer
// locks its temporary file until it has replaced the named one), still the
// file of that name once locked; an earlier file moved aside, when it is
// the user's own, no directory and not held by a live run (a regular file
// whose lock cannot be looked at stays), goes where the run writes its name
// anew (`written_anew`, the history included) and goes back to its name
// where the run does not write it and the name is free. Anything else stays.
void sweep_hidden_files(const std::function<bool(std::string_view name)>& ours,
                        const std::vector<std::string>& written_anew);

} // namespace tarvona
