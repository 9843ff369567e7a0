#include "editor/save_file.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvona::editor {

namespace {

SaveResult failed(int err) { return {false, std::generic_category().message(err)}; }

// A write beyond the file-size limit of the process (ulimit -f) raises
// SIGXFSZ, which by default ends the program with the document unsaved.
// While a save runs the signal is held back for this thread, so that the
// write fails with EFBIG and the save says "File too large"; a signal the
// save raised is taken back before the thread's mask is restored. Held
// per thread and per save: the programs the Editor starts keep the usual
// disposition.
class FileSizeSignalHeld {
public:
    FileSizeSignalHeld()
    {
        sigemptyset(&signal_);
        sigaddset(&signal_, SIGXFSZ);
        held_ = ::pthread_sigmask(SIG_BLOCK, &signal_, &before_) == 0 && !sigismember(&before_, SIGXFSZ);
    }
    ~FileSizeSignalHeld()
    {
        if (!held_) return;
        const timespec now{};
        int taken = 0;
        do taken = ::sigtimedwait(&signal_, nullptr, &now);
        while (taken < 0 && errno == EINTR);
        ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
    FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;

private:
    sigset_t signal_{};
    sigset_t before_{};
    bool held_ = false;
};

// Writes all bytes, going on after a short write: the next write then
// tells why it stopped. The error, 0 when all went.
int write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Closes a descriptor; its error (a full disk may show only here), 0 when
// none. Linux has closed the descriptor even when interrupted.
int close_checked(int fd) { return ::close(fd) == 0 || errno == EINTR ? 0 : errno; }

// A regular file written over keeps its old contents until the room for the
// new ones is reserved: a full disk then fails the save before a byte of the
// file has changed. The error, 0 when the room is there.
int reserve_room(int fd, std::string_view bytes)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode) || bytes.empty()) return 0;
    const int err = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes.size()));
    if (err == 0 || err == EOPNOTSUPP) return 0;
    (void)::ftruncate(fd, st.st_size); // what a failed reservation added
    return err;
}

SaveResult write_in_place(const std::string& target, std::string_view bytes)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return failed(errno);
    int err = reserve_room(fd, bytes);
    if (err == 0) err = write_all(fd, bytes);
    // Cut to the new length only now (never on a device or a pipe).
    struct stat st {};
    if (err == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
        err = errno;
    // Devices and pipes cannot be synced: nothing to wait for there.
    if (err == 0 && ::fsync(fd) != 0 && errno != EINVAL) err = errno;
    const int closeErr = close_checked(fd);
    if (err == 0) err = closeErr;
    return err == 0 ? SaveResult{} : failed(err);
}

// A new file beside the target, hidden from file lists; its descriptor, or
// -1 with errno set.
int create_beside(const std::string& target, std::string& temp)
{
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = dir + "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".saving";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// The folder part of a path, with its slash ("" for a bare name).
std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that a path names through its symbolic links, in a real folder:
// also where the last link names a file that is not there (any more), so
// that the file is made there and the links stay. The error, 0 when found:
// a folder that is not there, a loop of links.
int link_target(const std::string& path, std::string& target)
{
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
        return 0;
    }
    if (errno != ENOENT) return errno;
    std::string p = path;
    for (int links = 0;; ++links) {
        if (links == 40) return ELOOP;
        std::string next(PATH_MAX, '\0');
        const ssize_t n = ::readlink(p.c_str(), next.data(), next.size());
        if (n < 0) {
            if (errno == EINVAL || errno == ENOENT) break; // no link (any more), or nothing there
            return errno;
        }
        if (n == static_cast<ssize_t>(next.size())) return ENAMETOOLONG;
        next.resize(static_cast<std::size_t>(n));
        p = !next.empty() && next.front() == '/' ? next : folder_of(p) + next;
    }
    const std::string folder = folder_of(p);
    char* resolved = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    if (!resolved) return errno;
    target = resolved;
    std::free(resolved);
    if (target.back() != '/') target += '/';
    target += p.substr(folder.size());
    return 0;
}

// Gives the new file the target's name where no file has it: one that
// appeared meanwhile is not replaced (the save fails with "File exists").
// A file system that cannot rename so gets a second name made and the
// first taken away, which fails alike; one without second names either
// (a network share) is looked at just before the rename.
int rename_as_new(const std::string& temp, const std::string& target)
{
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(temp.c_str(), target.c_str()) == 0) {
        ::unlink(temp.c_str());
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) return EEXIST;
    return ::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
}

} // namespace

SaveResult save_whole_file(const std::string& path, std::string_view bytes)
{
    const FileSizeSignalHeld held;
    // Through a link to the file it names: the new file goes beside that
    // one, and the link stays, also where that file was removed.
    std::string target;
    if (const int err = link_target(path, target); err != 0) return failed(err);
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return failed(EISDIR);
    // A file the user may not write is not replaced by one that he may.
    if (exists && ::access(target.c_str(), W_OK) != 0) return failed(errno);
    // Never renamed over a device or a pipe.
    if (exists && !S_ISREG(old.st_mode)) return write_in_place(target, bytes);

    std::string temp;
    const int fd = create_beside(target, temp);
    if (fd < 0) {
        const int err = errno;
        if (exists && (err == EACCES || err == EPERM || err == EROFS)) return write_in_place(target, bytes);
        return failed(err);
    }
    int err = write_all(fd, bytes);
    if (err == 0 && exists) {
        // Who may read and write the file stays as it was; another owner
        // only where the system lets us give the file back.
        (void)::fchown(fd, old.st_uid, old.st_gid);
        if (::fchmod(fd, old.st_mode & 07777) != 0) err = errno;
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    const int closeErr = close_checked(fd);
    if (err == 0) err = closeErr;
    if (err == 0) err = !exists ? rename_as_new(temp, target) : ::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return failed(err);
    }
    return {};
}

} // namespace tarvona::editor

namespace tarvona::editor {

FileVersion file_version(const std::string& path)
{
    FileVersion v;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return v;
    v.exists = true;
    v.regular = S_ISREG(st.st_mode);
    v.device = static_cast<std::uint64_t>(st.st_dev);
    v.inode = static_cast<std::uint64_t>(st.st_ino);
    v.size = static_cast<std::int64_t>(st.st_size);
    v.modifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    v.modifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return v;
}

DiskChange disk_change(const FileVersion& known, const FileVersion& now)
{
    if (!now.exists) return known.exists ? DiskChange::Removed : DiskChange::None;
    if (!known.exists) return DiskChange::Changed;
    // A device or a pipe changes its times with every write: the same one
    // is as the Editor left it.
    if (!known.regular && !now.regular)
        return known.device == now.device && known.inode == now.inode ? DiskChange::None : DiskChange::Changed;
    return known == now ? DiskChange::None : DiskChange::Changed;
}

namespace {

// The bytes of the regular file at path; none where it cannot be read. A
// pipe put in its place meanwhile does not keep the save waiting.
std::optional<std::string> contents_of(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> bytes = std::string();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) bytes.reset();
        if (n <= 0) break;
        bytes->append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

} // namespace

DocumentSave save_document(const std::string& path, std::string_view bytes, const FileVersion& known,
                           std::optional<std::string_view> knownBytes, const AskAboutChange& ask)
{
    DocumentSave s;
    s.version = known;
    // The file as the Editor left it, and later as the user was told of it.
    FileVersion seen = known;
    std::optional<std::string> seenBytes;
    if (knownBytes) seenBytes.emplace(*knownBytes);
    bool asked = false;
    for (;;) {
        const FileVersion now = file_version(path);
        std::optional<std::string> nowBytes = now.regular ? contents_of(path) : std::nullopt;
        DiskChange change = disk_change(seen, now);
        // Where the bytes are known, they decide: the file is as it was
        // when it holds them, whatever its times say, and changed when it
        // holds others, also with the size and times it had (a program may
        // set its times back, and a clock's tick is coarse). The version
        // decides only where the file cannot be read.
        if (change != DiskChange::Removed && seenBytes && seen.regular && nowBytes)
            change = *nowBytes == *seenBytes ? DiskChange::None : DiskChange::Changed;
        if (change == DiskChange::None) break;
        const ChangedFileAnswer answer = ask ? ask(change) : ChangedFileAnswer::LeaveUnsaved;
        if (answer == ChangedFileAnswer::Reload && change == DiskChange::Changed) {
            s.outcome = DocumentSave::Outcome::Reload;
            return s;
        }
        if (answer != ChangedFileAnswer::WriteOver) {
            s.outcome = DocumentSave::Outcome::NotSaved;
            return s;
        }
        // Written over the file as the user was told of it: another change
        // while he was asked is asked about again.
        asked = true;
        seen = now;
        seenBytes = std::move(nowBytes);
    }
    const SaveResult written = save_whole_file(path, bytes);
    if (written.ok) {
        s.version = file_version(path);
        return s;
    }
    s.outcome = DocumentSave::Outcome::Failed;
    s.reason = written.reason;
    // A file as the Editor left it that a failed write in place changed
    // (its room reserved and given back) is still the Editor's; one that
    // another program had changed stays a change to ask about.
    if (!asked) s.version = file_version(path);
    return s;
}

} // namespace tarvona::editor
