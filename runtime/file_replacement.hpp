// How a run replaces the files of its base name: the names its temporary
// and set-aside files carry, the rights a new file takes over from the one
// it replaces, the hold on the run's history, the moving aside of an earlier
// run's files and the sweep of what a killed run left.
//
// A run changes only what it can tell it made (a name with one of its marks,
// a file it put in place itself), and the act is the check: a file is moved
// aside before anything else of the run changes, and what moved is put back
// when one cannot move, since permission bits do not show an immutable file,
// a busy mount point or a server that refuses.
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
// files of their names take over. Handed from the start of the run to the
// opening of each of its outputs.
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
// errno set, when it is no regular file (ENOENT when it is gone) or cannot be
// opened in any way.
int open_to_lock(int dfd, const char* name);

// What the name of a run's history holds when the run starts.
enum class EarlierHistory {
    none,       // nothing
    held,       // a regular file, now locked by this run (fd)
    other,      // a link or another file that is no regular file, or a
                // regular file on a file system without locks: replaced
                // without a hold to take over
    busy,       // a regular file another run (or program) holds locked
    unlockable, // a regular file whose lock cannot be taken (err): the user
                // cannot open it, or the system refuses the lock
    refused,    // the name cannot even be looked at (err), or it is a directory
    changed,    // the name changed while it was looked at: look again
};

struct HistoryLook {
    EarlierHistory state = EarlierHistory::none;
    int fd = -1;       // held: the locked descriptor, which the caller closes
    int err = 0;       // unlockable, refused: why
    struct stat st {}; // what the name held (not none, refused)
};

// Looks at the earlier history `name` and takes its lock when it is a
// regular file.
HistoryLook look_at_earlier_history(const std::string& name);

// Earlier files of a run moved aside under hidden names (set_aside mark)
// while the run starts: put back when the start fails, removed once the
// run's history stands. A kill leaves them under their hidden names, which
// the next run of the base name sweeps.
struct SetAsideFiles {
    struct Entry {
        std::string name;  // the name it had
        std::string aside; // the hidden name it has now
        FileRights rights; // what the new file of its name takes over
    };
    std::vector<Entry> entries;
};

// Appends an entry for the file `name`, with the room of its hidden name,
// before the act that moves the file: no allocation comes between a move
// and its entry. The caller fills `aside` once the file is there, or drops
// the entry when it is not.
SetAsideFiles::Entry& begin_set_aside(SetAsideFiles& s, const std::string& name);

// Moves the file `name` aside (nothing when there is none). False, with
// errno set, when it cannot move (a directory refuses as EISDIR); a file that
// moved and then proved a directory stays in the list, to be put back.
bool set_aside(SetAsideFiles& s, const std::string& name);

// Puts every file back at its name, the last moved first, where the name
// is still free; one whose name was taken meanwhile stays at its hidden
// name (the next run of the base name sweeps it).
void put_back(SetAsideFiles& s);

// Removes the files moved aside (the run's history stands), keeping the
// rights each new file takes over in `replaced` when given.
void remove_set_aside(SetAsideFiles& s, ReplacedFiles* replaced);

// Removes from the working directory the hidden files that a killed run
// left, for a name that `ours` accepts: a temporary file when it is a
// regular file of this user's with one link that no live writer holds (a
// writer locks its temporary file until it has replaced the named one), and
// still the file of that name once locked; an earlier file moved aside when
// it is no directory and no live run holds it locked (the sweeping run holds
// its base name's history, so no run of that name is amid its start). A file
// of any other name, and an input of the run, stay.
void remove_stale_temporaries(const std::function<bool(std::string_view name)>& ours);

} // namespace tarvona
