#include "runtime/file_replacement.hpp"

#include "runtime/units.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tarvona {

std::string_view folder_of(std::string_view name)
{
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
}

namespace {

// The extended attribute that holds a file's access ACL.
constexpr const char* access_acl = "system.posix_acl_access";

// The permission bits a new file takes over: never setuid, setgid or sticky.
constexpr mode_t permission_bits = 0777;

// The folder of `name` as a path ("." for the working directory) in `path`;
// false (ENAMETOOLONG) when it does not fit. Allocates nothing.
bool folder_path(std::string_view name, char (&path)[PATH_MAX])
{
    const std::string_view folder = folder_of(name);
    const std::string_view p = folder.empty() ? std::string_view(".") : folder;
    if (p.size() >= sizeof path) {
        errno = ENAMETOOLONG;
        return false;
    }
    *std::copy(p.begin(), p.end(), path) = '\0';
    return true;
}

// Whether the folder of `name` gives new files an ACL of its own (a default
// ACL): only then can a new file carry one that the file it replaces did
// not have. Asked each time: a process may change its working directory,
// and the question is of the folder the file is in.
bool folder_gives_an_acl(const std::string& name)
{
    char folder[PATH_MAX];
    return folder_path(name, folder) && ::getxattr(folder, "system.posix_acl_default", nullptr, 0) > 0;
}

// The rights of the file `path` (its lstat in st) that a new file of the
// name `name` takes over.
FileRights rights_of(const std::string& name, const char* path, const struct stat& st)
{
    FileRights r;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return r;
    r.taken_over = true;
    r.mode = st.st_mode & permission_bits;
    // The ACL as the system stores it; none (ENODATA), or a file system
    // without ACLs, leaves it empty.
    char acl[1024];
    const ssize_t n = ::lgetxattr(path, access_acl, acl, sizeof acl);
    if (n > 0) {
        r.acl.assign(acl, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == ERANGE) {
        const ssize_t size = ::lgetxattr(path, access_acl, nullptr, 0);
        if (size > 0) {
            r.acl.resize(static_cast<std::size_t>(size));
            const ssize_t got = ::lgetxattr(path, access_acl, r.acl.data(), r.acl.size());
            r.acl.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        }
    }
    r.drop_inherited_acl = r.acl.empty() && folder_gives_an_acl(name);
    return r;
}

// Whether two looks at files (lstat, fstat) found one file. Every check of
// which file a name holds before it is removed or replaced comes down to
// this.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `st` and the file open on `fd` are one file.
bool same_file(const struct stat& st, int fd)
{
    struct stat own;
    return fd >= 0 && ::fstat(fd, &own) == 0 && same_file(own, st);
}

// Whether `name` in the directory `dfd` names the file `st` (a link itself,
// not followed).
bool names_file(int dfd, const char* name, const struct stat& st)
{
    struct stat now;
    return ::fstatat(dfd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, st);
}
bool names_file(const char* path, const struct stat& st) { return names_file(AT_FDCWD, path, st); }

} // namespace

FileRights rights_to_take_over(const std::string& name)
{
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0) return FileRights{};
    return rights_of(name, name.c_str(), st);
}

bool give_rights(int fd, const FileRights& rights)
{
    if (!rights.taken_over) return true;
    // The ACL first: setting one sets the permission bits it covers, which
    // the mode then gives exactly.
    if (!rights.acl.empty()) {
        if (::fsetxattr(fd, access_acl, rights.acl.data(), rights.acl.size(), 0) != 0 && errno != ENOTSUP)
            return false;
    } else if (rights.drop_inherited_acl && ::fremovexattr(fd, access_acl) != 0 && errno != ENODATA &&
               errno != ENOTSUP) {
        return false;
    }
    return ::fchmod(fd, rights.mode) == 0;
}

const FileRights* ReplacedFiles::rights_of(std::string_view name) const
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return &rights[i];
    return nullptr;
}

namespace {

// The letters and digits of a hidden name's suffix.
constexpr std::string_view suffix_symbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t suffix_length = 6;
// The marks; both of one length, so that a name's room is the same for either.
constexpr std::string_view temporary_mark = ".tarvona-tmp-";
constexpr std::string_view set_aside_mark = ".tarvona-old-";
static_assert(temporary_mark.size() == set_aside_mark.size());

std::string_view mark_of(HiddenMark mark) { return mark == HiddenMark::temporary ? temporary_mark : set_aside_mark; }

// Six letters or digits, different at every call; a file is made at a
// hidden name only where the name is free, so a name taken meanwhile only
// costs another attempt.
void fresh_suffix(char* suffix)
{
    static std::uint64_t state = [] {
        struct timespec ts {};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<std::uint64_t>(::getpid()) << 32 ^ static_cast<std::uint64_t>(ts.tv_sec) << 20 ^
               static_cast<std::uint64_t>(ts.tv_nsec);
    }();
    // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    for (std::size_t i = 0; i < suffix_length; ++i) {
        suffix[i] = suffix_symbols[z % suffix_symbols.size()];
        z /= suffix_symbols.size();
    }
}

// The name `file` is a hidden name of a run's: "." and a name, one of the
// marks and six letters or digits. The name it belongs to in `name`, its
// mark in `mark`.
bool is_hidden_name(std::string_view file, std::string_view& name, HiddenMark& mark)
{
    const std::size_t tail = temporary_mark.size() + suffix_length;
    if (file.size() < tail + 2 || file[0] != '.') return false;
    const std::string_view suffix = file.substr(file.size() - suffix_length);
    if (suffix.find_first_not_of(suffix_symbols) != std::string_view::npos) return false;
    const std::string_view m = file.substr(file.size() - tail, temporary_mark.size());
    if (m == temporary_mark) mark = HiddenMark::temporary;
    else if (m == set_aside_mark) mark = HiddenMark::set_aside;
    else return false;
    name = file.substr(1, file.size() - tail - 1);
    return true;
}

} // namespace

namespace {

// How many fresh hidden names are tried before a start gives up: each is
// taken only where it is free, and another party would have to take every
// one of them first.
constexpr int fresh_name_attempts = 100;

// Puts a file at a fresh hidden name of `name` by `take`(hidden name), which
// takes it only where it is free and returns false with errno set when it
// cannot (EEXIST: taken, try another). The name taken in `out`; false, with
// errno set, when none could be. Allocates nothing.
template <class Take>
bool at_fresh_hidden_name(const std::string& name, HiddenMark mark, HiddenName& out, Take take)
{
    for (int attempt = 0; attempt < fresh_name_attempts; ++attempt) {
        if (!hidden_name(name, mark, out)) return false;
        if (take(static_cast<const char*>(out.text))) return true;
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

} // namespace

std::size_t hidden_name_capacity(const std::string& name)
{
    return name.size() + 1 + temporary_mark.size() + suffix_length;
}

bool hidden_name(const std::string& name, HiddenMark mark, HiddenName& out)
{
    const std::size_t dir = folder_of(name).size();
    if (hidden_name_capacity(name) >= sizeof out.text) {
        errno = ENAMETOOLONG;
        return false;
    }
    const std::string_view m = mark_of(mark);
    char* c = out.text;
    c = std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dir), c);
    *c++ = '.';
    c = std::copy(name.begin() + static_cast<std::ptrdiff_t>(dir), name.end(), c);
    c = std::copy(m.begin(), m.end(), c);
    fresh_suffix(c);
    c[suffix_length] = '\0';
    return true;
}

bool still_named(int fd, const char* name)
{
    struct stat own;
    return fd >= 0 && ::fstat(fd, &own) == 0 && names_file(name, own);
}

int open_to_lock(int dfd, const char* name)
{
    struct stat st;
    if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int first = 0;
    for (const int access : {O_RDWR, O_WRONLY, O_RDONLY}) {
        const int fd = ::openat(dfd, name, access | flags);
        if (fd >= 0) return fd;
        if (first == 0) first = errno;
        // Only a refusal of this kind of access makes another worth trying.
        if (errno != EACCES && errno != EPERM && errno != EROFS && errno != ETXTBSY) break;
    }
    errno = first;
    return -1;
}

// New files.

namespace {

// Whether new files are made without a name where the system can (tests
// turn it off, as for a file system without them).
bool nameless_files = true;

// Whether a nameless file can be given a name through /proc/self/fd (no
// privilege needed, unlike linkat with AT_EMPTY_PATH); asked once.
bool can_name_nameless_files()
{
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// Links the nameless file open on `fd` to `to`, only where `to` is free.
bool link_nameless(int fd, const char* to)
{
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, path, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0;
}

// Gives the nameless file `f` open on `fd` a fresh hidden name of `mark`: a
// file system cannot put a nameless file in place of another at once, only
// link it to a name that a rename then moves.
bool name_nameless(int fd, NewFile& f, HiddenMark mark)
{
    HiddenName named;
    if (!at_fresh_hidden_name(f.name, mark, named, [fd](const char* to) { return link_nameless(fd, to); }))
        return false;
    f.temp.assign(named.text); // within the room set aside
    f.nameless = false;
    return true;
}

// Gives the new file its rights, once.
bool give_new_file_rights(int fd, NewFile& f)
{
    if (!give_rights(fd, f.rights)) return false;
    f.rights.taken_over = false;
    return true;
}

} // namespace

void NewFile::prepare(const std::string& file_name)
{
    name = file_name;
    temp.clear();
    temp.reserve(hidden_name_capacity(file_name));
    nameless = false;
    rights = FileRights{};
}

void make_nameless_files(bool make) { nameless_files = make; }

int create_new_file(NewFile& f, HiddenMark mark)
{
    const mode_t mode = f.rights.taken_over ? 0600 : 0666;
    f.temp.clear();
    f.nameless = false;
    if (nameless_files && can_name_nameless_files()) {
        char folder[PATH_MAX];
        if (!folder_path(f.name, folder)) return -1;
        const int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd >= 0) {
            // Locked before it has a name: the name it gets is never
            // unlocked while this run lives.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) { /* a file system without locks: see the sweep */ }
            f.nameless = true;
            return fd;
        }
        // A file system or kernel without them: a file at a hidden name.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    }
    HiddenName temp;
    int fd = -1;
    const auto make = [&fd, mode](const char* hidden) {
        fd = ::open(hidden, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) return false;
        // A sweep may take the file in the instant between its creation and
        // the lock: it holds the file locked while it removes the name. Only
        // a file still of that name once locked is ours to write; otherwise
        // a fresh name (the file without a name goes with the close).
        const bool held_by_a_sweep = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (held_by_a_sweep || !still_named(fd, hidden)) {
            ::close(fd);
            fd = -1;
            errno = EEXIST;
            return false;
        }
        return true;
    };
    if (!at_fresh_hidden_name(f.name, mark, temp, make)) return -1;
    f.temp.assign(temp.text); // within the room set aside
    return fd;
}

bool ready_new_file(int fd, NewFile& f, HiddenMark mark)
{
    return give_new_file_rights(fd, f) && (!f.nameless || name_nameless(fd, f, mark));
}

bool place_new_file(int fd, NewFile& f, bool over)
{
    if (!give_new_file_rights(fd, f)) return false;
    if (f.nameless && !over) {
        if (!link_nameless(fd, f.name.c_str())) return false;
        f.nameless = false;
        return true;
    }
    if (!ready_new_file(fd, f)) return false;
    if (over ? ::rename(f.temp.c_str(), f.name.c_str()) != 0 : move_where_free(f.temp.c_str(), f.name.c_str()) != 0)
        return false;
    f.temp.clear();
    return true;
}

void drop_new_file(int fd, NewFile& f)
{
    if (!f.temp.empty() && still_named(fd, f.temp.c_str())) ::unlink(f.temp.c_str());
    f.temp.clear();
}

int move_where_free(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A second name, made only where the name is free, then the first goes.
    // Where the first cannot go, the file has not moved: the second name goes
    // again (where it still names the file), so that no caller counts as
    // moved a file that still stands at its name.
    if (::link(from, to) == 0) {
        if (::unlink(from) == 0) return 0;
        const int err = errno;
        struct stat first;
        if (::lstat(from, &first) != 0) return 0; // gone meanwhile: the file is at its second name alone
        if (names_file(to, first)) ::unlink(to);
        errno = err;
        return -1;
    }
    // A directory, or a file system without second names: look, then move.
    if (errno != EPERM && errno != ENOTSUP && errno != EMLINK) return -1;
    struct stat st;
    if (::lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT) return -1;
    return ::rename(from, to);
}

// The start of a run.

namespace {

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

// Whether a refused lock means that the file system has no locks at all. A
// lock manager that does not answer (ENOLCK on NFS) is no such system: the
// run would go on without its hold.
bool no_locks_here(int err) { return err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS; }

// Whether an open that failed found the name changed since it was looked
// at: gone, no regular file any more, a link or a directory now.
bool changed_under_the_open(int err)
{
    return err == ENOENT || err == EINVAL || err == ELOOP || err == EISDIR || err == ENXIO;
}

// Looks at the earlier history `name` and takes its lock when it is a
// regular file.
HistoryLook look_at_earlier_history(const std::string& name)
{
    HistoryLook look;
    if (::lstat(name.c_str(), &look.st) != 0) {
        look.err = errno;
        look.state = errno == ENOENT ? EarlierHistory::none : EarlierHistory::refused;
        return look;
    }
    if (S_ISDIR(look.st.st_mode)) {
        look.err = EISDIR;
        look.state = EarlierHistory::refused;
        return look;
    }
    if (!S_ISREG(look.st.st_mode)) {
        look.state = EarlierHistory::other;
        return look;
    }
    const int fd = open_to_lock(AT_FDCWD, name.c_str());
    if (fd < 0) {
        look.err = errno;
        look.state = changed_under_the_open(errno) ? EarlierHistory::changed : EarlierHistory::unlockable;
        return look;
    }
    if (!same_file(look.st, fd)) {
        ::close(fd);
        look.state = EarlierHistory::changed;
        return look;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        const bool read_only = (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY;
        ::close(fd);
        if (err == EWOULDBLOCK) look.state = EarlierHistory::busy;
        else if (err == EINTR) look.state = EarlierHistory::changed;
        else if (no_locks_here(err)) look.state = EarlierHistory::other;
        else {
            look.state = EarlierHistory::unlockable;
            // NFS refuses an exclusive lock on a descriptor open for reading
            // only: the user may not open the file for writing.
            look.err = err == EBADF && read_only ? EACCES : err;
        }
        return look;
    }
    // A run that held it may have replaced it in the meantime.
    if (!still_named(fd, name.c_str())) {
        ::close(fd);
        look.state = EarlierHistory::changed;
        return look;
    }
    look.fd = fd;
    look.state = EarlierHistory::held;
    return look;
}

// Whether a refused exchange of two names means that the file system has no
// such exchange.
bool no_exchange_here(int err) { return err == EINVAL || err == ENOSYS || err == ENOTSUP; }

int exchange(const std::string& a, const std::string& b)
{
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

void close_fd(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

RunStart::RunStart(const std::string& history, std::size_t earlier_files) : capacity_(earlier_files + 1)
{
    history_.prepare(history);
    entries_.reserve(capacity_);
}

RunStart::~RunStart()
{
    if (!ended_) roll_back();
    close_fd(fd_);
    close_fd(earlier_fd_);
}

RunStart::Hold RunStart::hold()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        HistoryLook look = look_at_earlier_history(history_.name);
        switch (look.state) {
        case EarlierHistory::busy: return Hold::busy;
        case EarlierHistory::unlockable: error_ = look.err; return Hold::unlockable;
        case EarlierHistory::refused: error_ = look.err; return Hold::refused;
        case EarlierHistory::changed: continue;
        default: break;
        }
        // The earlier history stays locked until the start ends: no other
        // run gets past it meanwhile.
        earlier_fd_ = look.fd;
        const bool replaces = look.state != EarlierHistory::none;
        history_.rights = replaces ? rights_of(history_.name, history_.name.c_str(), look.st) : FileRights{};
        fd_ = create_new_file(history_, HiddenMark::set_aside);
        int err = fd_ < 0 ? errno : place(look.st, look.state == EarlierHistory::held, replaces);
        if (err == 0) return Hold::taken;
        close_fd(fd_);
        close_fd(earlier_fd_);
        if (err == EAGAIN) continue;
        error_ = err;
        return replaces ? Hold::refused : Hold::not_made;
    }
    error_ = EAGAIN;
    return Hold::not_made;
}

RunStart::Entry& RunStart::begin_entry(const std::string& name)
{
    Entry& e = entries_.emplace_back();
    e.name.assign(name);
    e.aside.reserve(hidden_name_capacity(name));
    return e;
}

int RunStart::place(const struct stat& earlier, bool held, bool replaces)
{
    const std::string& name = history_.name;
    if (!replaces) {
        // Only where the name is free: of two runs starting together one has
        // it and the other finds it held.
        if (place_new_file(fd_, history_, false)) {
            placed_ = Placed::at_free_name;
            return 0;
        }
        const int err = errno;
        drop_new_file(fd_, history_);
        return err == EEXIST ? EAGAIN : err;
    }
    if (!ready_new_file(fd_, history_, HiddenMark::set_aside)) {
        const int err = errno;
        drop_new_file(fd_, history_);
        return err;
    }
    // The earlier history (or what the name holds) and the new one change
    // places in one step, so that the name is never free: a run that starts
    // meanwhile finds a history held. What came out is set aside with the
    // others, and goes back the same way when the start fails.
    Entry& e = begin_entry(name);
    if (exchange(history_.temp, name) == 0) {
        if (names_file(history_.temp.c_str(), earlier)) {
            e.aside.swap(history_.temp);
            e.file = earlier;
            placed_ = Placed::exchanged;
            return 0;
        }
        entries_.pop_back();
        return resolve_crossing(earlier);
    }
    const int err = errno;
    entries_.pop_back();
    if (err == ENOENT || !no_exchange_here(err)) {
        drop_new_file(fd_, history_);
        return err == ENOENT ? EAGAIN : err;
    }
    if (held) {
        // The earlier history stays until the rest is aside; the run holds
        // it, so no other run gets past it meanwhile.
        placed_ = Placed::over_at_end;
        return 0;
    }
    // A link or the like, on a file system without the exchange: moved
    // aside, then the new history only where the name is free.
    if (!set_aside(name)) {
        const int why = errno;
        roll_back_entries(0);
        drop_new_file(fd_, history_);
        return why;
    }
    if (place_new_file(fd_, history_, false)) {
        placed_ = Placed::at_free_name;
        return 0;
    }
    const int why = errno;
    roll_back_entries(0);
    drop_new_file(fd_, history_);
    return why == EEXIST ? EAGAIN : why;
}

int RunStart::resolve_crossing(const struct stat& earlier)
{
    // What came out of the exchange is not what the run looked at: another
    // run put its own history at the name in between. That goes back; the
    // run then looks again, and finds the other run's history held.
    switch (put_back_history(history_.temp, earlier)) {
    case PutBack::done: return EAGAIN;
    case PutBack::refused: {
        const int err = errno;
        stranded_.push_back({history_.name, history_.temp});
        history_.temp.clear(); // another run's file: never removed by this one
        return err;
    }
    case PutBack::undecided:
        stranded_.push_back({history_.name, history_.temp});
        history_.temp.clear();
        return EBUSY;
    }
    return EAGAIN;
}

RunStart::PutBack RunStart::put_back_history(std::string& aside, const struct stat& earlier)
{
    const std::string& name = history_.name;
    // In one step with what the name holds now; what comes out is removed
    // only where it is this run's new history. Another run may have taken
    // that out of the name meanwhile and put its own there, which then comes
    // out and stays at the hidden name, or the file the name held before,
    // put back meanwhile by the other run, which goes back once more.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (exchange(aside, name) != 0) {
            const int err = errno;
            // The name gone meanwhile: the file goes back while it is free.
            if (err == ENOENT && move_where_free(aside.c_str(), name.c_str()) == 0) {
                aside.clear();
                return PutBack::done;
            }
            // Where the name still holds the new history, a rename over it
            // puts the file back as well.
            if (still_named(fd_, name.c_str()) && ::rename(aside.c_str(), name.c_str()) == 0) {
                aside.clear();
                return PutBack::done;
            }
            errno = err;
            return PutBack::refused;
        }
        struct stat out;
        if (::lstat(aside.c_str(), &out) != 0) {
            aside.clear();
            return PutBack::done;
        }
        if (same_file(out, fd_)) {
            ::unlink(aside.c_str());
            aside.clear();
            return PutBack::done;
        }
        if (!same_file(out, earlier)) {
            // Another run's history, not this run's to remove: it stays at
            // the hidden name, and is named there.
            stranded_.push_back({name, aside});
            aside.clear();
            return PutBack::done;
        }
    }
    return PutBack::undecided;
}

bool RunStart::set_aside(const std::string& name)
{
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // The entry is made before the file moves: no allocation comes between.
    Entry& e = begin_entry(name);
    HiddenName aside;
    if (!at_fresh_hidden_name(name, HiddenMark::set_aside, aside,
                              [&name](const char* to) { return move_where_free(name.c_str(), to) == 0; })) {
        const int err = errno;
        entries_.pop_back();
        errno = err;
        return err == ENOENT; // gone meanwhile: nothing to put back or take over
    }
    e.aside.assign(aside.text); // within its room
    if (::lstat(e.aside.c_str(), &e.file) != 0) { // gone meanwhile
        entries_.pop_back();
        return true;
    }
    // A directory put at the name meanwhile goes back: only files are ever
    // removed as earlier files.
    if (S_ISDIR(e.file.st_mode)) {
        errno = EISDIR;
        return false;
    }
    e.rights = rights_of(name, e.aside.c_str(), e.file);
    return true;
}

bool RunStart::commit()
{
    if (placed_ == Placed::over_at_end) {
        if (!place_new_file(fd_, history_, true)) return false;
    }
    // The history stands: the earlier files go, each only where its hidden
    // name still holds the file moved there. One that cannot go stays under
    // its hidden name, where it passes for no file of this run's; the next
    // run of the base name removes it.
    for (const Entry& e : entries_)
        if (names_file(e.aside.c_str(), e.file) && ::unlink(e.aside.c_str()) != 0) { /* see above */ }
    ended_ = true;
    close_fd(earlier_fd_);
    return true;
}

ReplacedFiles RunStart::take_replaced()
{
    ReplacedFiles replaced;
    for (Entry& e : entries_) {
        if (e.name == history_.name) continue; // the history took its rights when it was made
        replaced.names.push_back(std::move(e.name));
        replaced.rights.push_back(std::move(e.rights));
    }
    entries_.clear();
    return replaced;
}

void RunStart::roll_back_entries(std::size_t first)
{
    for (std::size_t i = entries_.size(); i-- > first;) {
        Entry& e = entries_[i];
        if (move_where_free(e.aside.c_str(), e.name.c_str()) != 0)
            stranded_.push_back({e.name, e.aside});
    }
    entries_.resize(first);
}

void RunStart::take_history_off_its_name()
{
    // Moved off the name first, then removed where it proves this run's:
    // another run's file that took the name goes back to it.
    const std::string& name = history_.name;
    HiddenName off;
    if (!at_fresh_hidden_name(name, HiddenMark::set_aside, off,
                              [&name](const char* to) { return move_where_free(name.c_str(), to) == 0; }))
        return; // refused: the new (empty) history stays at the name
    if (still_named(fd_, off.text)) {
        ::unlink(off.text);
        return;
    }
    if (move_where_free(off.text, history_.name.c_str()) != 0)
        stranded_.push_back({history_.name, off.text});
}

void RunStart::roll_back()
{
    if (ended_) return;
    ended_ = true;
    // The other files go back first, while the run still holds the
    // history's name: no run that starts meanwhile finds them aside.
    const bool history_entry = !entries_.empty() && entries_.front().name == history_.name;
    roll_back_entries(history_entry ? 1 : 0);
    if (placed_ == Placed::exchanged) {
        // What the history's name held, in one step with the new history.
        Entry& h = entries_.front();
        if (put_back_history(h.aside, h.file) != PutBack::done) stranded_.push_back({h.name, h.aside});
    } else {
        if (placed_ == Placed::at_free_name) take_history_off_its_name();
        // A link moved aside from the history's name (no exchange here).
        roll_back_entries(0);
    }
    entries_.clear();
    drop_new_file(fd_, history_);
    close_fd(earlier_fd_);
}

// The sweep.

namespace {

// A temporary file a killed run left: only a file this system can have
// made, a regular file of this user's with no other name, which no live
// writer holds (a writer locks its temporary file until it has replaced
// the named one), and still the file of that name once locked.
void remove_left_temporary(int dfd, const char* hidden)
{
    const int fd = open_to_lock(dfd, hidden);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && names_file(dfd, hidden, st))
        ::unlinkat(dfd, hidden, 0);
    ::close(fd);
}

// An earlier file a killed or stopped start moved aside and left.
void settle_set_aside_file(int dfd, const char* hidden, const std::string& name,
                           const std::vector<std::string>& written_anew)
{
    struct stat st;
    if (::fstatat(dfd, hidden, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return;
    int fd = -1;
    if (S_ISREG(st.st_mode)) {
        // Kept while a live run holds it (amid its start, or its new history
        // left there by a crossing of two starts); one whose lock cannot be
        // looked at is kept too.
        fd = open_to_lock(dfd, hidden);
        if (fd < 0) return;
        const bool looked = ::flock(fd, LOCK_EX | LOCK_NB) == 0 || no_locks_here(errno);
        if (!looked || !same_file(st, fd)) {
            ::close(fd);
            return;
        }
    }
    if (std::find(written_anew.begin(), written_anew.end(), name) != written_anew.end()) {
        // This run replaces the file of that name anyway.
        ::unlinkat(dfd, hidden, 0);
    } else if (move_where_free(hidden, name.c_str()) != 0) {
        // Its name taken meanwhile: it stays.
    }
    if (fd >= 0) ::close(fd);
}

} // namespace

void sweep_hidden_files(const std::function<bool(std::string_view name)>& ours,
                        const std::vector<std::string>& written_anew)
{
    DIR* dir = ::opendir(".");
    if (!dir) return;
    const int dfd = ::dirfd(dir);
    while (const struct dirent* entry = ::readdir(dir)) {
        std::string_view name;
        HiddenMark mark;
        if (!is_hidden_name(entry->d_name, name, mark)) continue;
        if (!ours(name) || !run_input_named_by(entry->d_name).empty()) continue;
        if (mark == HiddenMark::temporary) remove_left_temporary(dfd, entry->d_name);
        else settle_set_aside_file(dfd, entry->d_name, std::string(name), written_anew);
    }
    ::closedir(dir);
}

} // namespace tarvona
