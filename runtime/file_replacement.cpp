#include "runtime/file_replacement.hpp"

#include "runtime/units.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tarvona {

namespace {

// The extended attribute that holds a file's access ACL.
constexpr const char* access_acl = "system.posix_acl_access";

// The permission bits a new file takes over: never setuid, setgid or sticky.
constexpr mode_t permission_bits = 0777;

// Whether the folder of `name` gives new files an ACL of its own (a default
// ACL): only then can a new file carry one that the file it replaces did
// not have. Asked once for a folder; the outputs of a run share theirs.
bool folder_gives_an_acl(const std::string& name)
{
    static struct {
        std::string folder;
        bool known = false;
        bool gives = false;
    } asked;
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    if (!asked.known || asked.folder != folder) {
        asked.folder = folder;
        asked.known = true;
        asked.gives = ::getxattr(folder.c_str(), "system.posix_acl_default", nullptr, 0) > 0;
    }
    return asked.gives;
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

std::size_t hidden_name_capacity(const std::string& name)
{
    return name.size() + 1 + temporary_mark.size() + suffix_length;
}

bool hidden_name(const std::string& name, HiddenMark mark, HiddenName& out)
{
    const std::size_t slash = name.rfind('/');
    const std::size_t dir = slash == std::string::npos ? 0 : slash + 1;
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
    struct stat own, now;
    return ::fstat(fd, &own) == 0 && ::lstat(name, &now) == 0 && own.st_dev == now.st_dev &&
           own.st_ino == now.st_ino;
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

namespace {

// Whether a refused lock means that the file system has no locks at all.
bool no_locks_here(int err) { return err == ENOLCK || err == ENOTSUP || err == ENOSYS; }

} // namespace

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
        look.state = errno == ENOENT || errno == EINVAL ? EarlierHistory::changed : EarlierHistory::unlockable;
        return look;
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || opened.st_dev != look.st.st_dev || opened.st_ino != look.st.st_ino) {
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

SetAsideFiles::Entry& begin_set_aside(SetAsideFiles& s, const std::string& name)
{
    SetAsideFiles::Entry& e = s.entries.emplace_back();
    e.name.assign(name);
    e.aside.reserve(hidden_name_capacity(name));
    return e;
}

namespace {

// Renames `from` to `to` only where `to` is free; a file system without
// that test renames over it (`to` is a fresh hidden name, or a name this
// run found free).
int rename_where_free(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    struct stat st;
    if (::lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from, to);
}

} // namespace

bool set_aside(SetAsideFiles& s, const std::string& name)
{
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // The entry is made before the file moves: no allocation comes between.
    SetAsideFiles::Entry& e = begin_set_aside(s, name);
    HiddenName aside;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!hidden_name(name, HiddenMark::set_aside, aside)) break;
        if (rename_where_free(name.c_str(), aside.text) == 0) {
            e.aside.assign(aside.text); // within its room
            // A directory put at the name meanwhile goes back: only files
            // are ever removed as earlier files.
            struct stat moved;
            if (::lstat(e.aside.c_str(), &moved) != 0) return true; // gone meanwhile: nothing to take over
            if (S_ISDIR(moved.st_mode)) {
                errno = EISDIR;
                return false;
            }
            e.rights = rights_of(name, e.aside.c_str(), moved);
            return true;
        }
        if (errno == ENOENT) { // gone meanwhile
            s.entries.pop_back();
            return true;
        }
        if (errno != EEXIST) break;
    }
    const int err = errno;
    s.entries.pop_back();
    errno = err;
    return false;
}

void put_back(SetAsideFiles& s)
{
    for (auto e = s.entries.rbegin(); e != s.entries.rend(); ++e)
        if (rename_where_free(e->aside.c_str(), e->name.c_str()) != 0) { /* stays hidden: swept later */ }
    s.entries.clear();
}

void remove_set_aside(SetAsideFiles& s, ReplacedFiles* replaced)
{
    if (replaced) {
        replaced->names.clear();
        replaced->rights.clear();
    }
    for (SetAsideFiles::Entry& e : s.entries) {
        // One that cannot go stays under its hidden name, where it passes
        // for no file of this run's; the next run sweeps it.
        if (::unlink(e.aside.c_str()) != 0) { /* see above */ }
        if (replaced) {
            replaced->names.push_back(e.name);
            replaced->rights.push_back(e.rights);
        }
    }
    s.entries.clear();
}

void remove_stale_temporaries(const std::function<bool(std::string_view name)>& ours)
{
    DIR* dir = ::opendir(".");
    if (!dir) return;
    const int dfd = ::dirfd(dir);
    while (const struct dirent* entry = ::readdir(dir)) {
        std::string_view name;
        HiddenMark mark;
        if (!is_hidden_name(entry->d_name, name, mark)) continue;
        if (!ours(name) || !run_input_named_by(entry->d_name).empty()) continue;
        struct stat st, now;
        if (mark == HiddenMark::set_aside) {
            // An earlier file a killed run moved aside: whatever it is but a
            // directory (a link, a file with a second name, another user's
            // file), it was at the name of a file of the base name, which
            // that run replaced. Kept only while a live run holds it locked.
            if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
            const int fd = S_ISREG(st.st_mode) ? open_to_lock(dfd, entry->d_name) : -1;
            const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            if (!held) ::unlinkat(dfd, entry->d_name, 0);
            if (fd >= 0) ::close(fd);
            continue;
        }
        const int fd = open_to_lock(dfd, entry->d_name);
        if (fd < 0) continue;
        // Only a file this system can have made: a regular file of this
        // user's with no other name, which no live writer holds (a writer
        // locks its temporary file until it has replaced the named one),
        // and still the file of that name once locked.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dfd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            ::unlinkat(dfd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace tarvona
