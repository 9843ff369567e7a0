// Saving a document: the file is replaced whole or not at all, a save that
// fails says why in the system's words ("No space left on device"), and a
// file that another program changed or removed since the Editor read or
// wrote it is written over only when the user says so.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvona::editor {

struct SaveResult {
    bool ok = true;
    std::string reason; // when not ok
};

// Writes `bytes` to `path`: into a new file in the same directory that
// replaces the old one only when it is complete and on the disk (the old
// file's permissions and, where allowed, owner kept; a link followed, so
// that it stays a link, also one whose file was removed: the file is made
// again where the link names it). Where there was no file, the new one
// takes the name only while no file has it. A file that is not a regular
// file (a device, a pipe), or one in a directory that cannot take a new
// file, is written in place. A failed save leaves no new file behind. A
// write beyond the file size limit of the process fails with "File too
// large"; its signal (SIGXFSZ) does not end the program.
SaveResult save_whole_file(const std::string& path, std::string_view bytes);

// What tells one version of a file from another: the file itself (device
// and inode: a file replaced by a new one has another), its size and the
// time it was last written, to the nanosecond.
struct FileVersion {
    bool exists = false;
    bool regular = false; // a device or a pipe has no versions to compare
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const FileVersion&) const = default;
};

// The version of the file that a path names now (through links); one that
// does not exist when the path names nothing.
FileVersion file_version(const std::string& path);

enum class DiskChange { None, Changed, Removed };

// How the file on the disk differs from the version the Editor knows: a
// file that appeared where there was none has changed as well.
DiskChange disk_change(const FileVersion& known, const FileVersion& now);

// The user's answer when the file changed or went: write over it (or write
// it again), keep the file and read it again, or keep it and leave the
// document unsaved.
enum class ChangedFileAnswer { WriteOver, Reload, LeaveUnsaved };
using AskAboutChange = std::function<ChangedFileAnswer(DiskChange)>;

struct DocumentSave {
    enum class Outcome { Saved, Failed, Reload, NotSaved };
    Outcome outcome = Outcome::Saved;
    std::string reason;  // Failed: the system's words
    FileVersion version; // the version the Editor knows of the file after this
};

// Saves a document's bytes over the version of its file that the Editor
// knows: asks first when the file changed or went since (a file removed is
// never reloaded: the answer Reload leaves it unsaved), and asks nothing
// where the file is as the Editor left it. `knownBytes`, where given, are
// the bytes the Editor read from the file or wrote to it last, and they
// decide: a file that holds exactly those is as the Editor left it,
// whatever its times say (a `touch`, the same bytes written again or put
// in its place), and one that holds others has changed, whatever its size
// and times say. Without them, or where the file cannot be read, the
// version decides. A file that changes again (or goes, or comes) while the
// user is asked is asked about again: Write over writes over the file he
// was told of, never over one he was not.
DocumentSave save_document(const std::string& path, std::string_view bytes, const FileVersion& known,
                           std::optional<std::string_view> knownBytes, const AskAboutChange& ask);

} // namespace tarvona::editor
