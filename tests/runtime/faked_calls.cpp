/*
 * Defines C-linkage functions with the names of libc's flock, rename, renameat2, link, linkat,
 * openat, unlink, unlinkat, fsetxattr and fchmod, so the runtime's calls in the test binary reach
 * them. Each one asks its hook in faked_calls first, when one is set, and returns -1 at once if
 * the hook says no. Otherwise it makes the system call itself through syscall, so it never calls
 * back into these same functions.
 */
#include "tests/runtime/faked_calls.hpp"

#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace faked_calls {

// Empties all ten hooks, so every function below goes straight to the kernel.
void clear()
{
    flock = nullptr;
    rename = nullptr;
    renameat2 = nullptr;
    link = nullptr;
    linkat = nullptr;
    unlink = nullptr;
    unlinkat = nullptr;
    openat = nullptr;
    fsetxattr = nullptr;
    fchmod = nullptr;
}

} // namespace faked_calls

extern "C" int flock(int fd, int operation)
{
    // An empty std::function tests false, so an unset hook costs only this test. A refused call
    // returns -1 with errno left as the hook set it.
    if (faked_calls::flock && !faked_calls::flock(fd, operation)) return -1;
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

extern "C" int rename(const char* from, const char* to)
{
    if (faked_calls::rename && !faked_calls::rename(from, to)) return -1;
    // rename becomes renameat with AT_FDCWD on both sides, so names stay relative to the working
    // directory.
    return static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags)
{
    // The hook sees the names and flags only; the directory descriptors go to the kernel unseen.
    if (faked_calls::renameat2 && !faked_calls::renameat2(from, to, flags)) return -1;
    return static_cast<int>(::syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
}

extern "C" int link(const char* from, const char* to)
{
    if (faked_calls::link && !faked_calls::link(from, to)) return -1;
    return static_cast<int>(::syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags)
{
    if (faked_calls::linkat && !faked_calls::linkat(from, to)) return -1;
    return static_cast<int>(::syscall(SYS_linkat, from_dir, from, to_dir, to, flags));
}

extern "C" int openat(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    // O_TMPFILE shares a bit with O_DIRECTORY, so it is tested as a whole mask. The mode is read
    // only in these two cases, as only then does a caller pass one.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if (faked_calls::openat && !faked_calls::openat(path, flags)) return -1;
    return static_cast<int>(::syscall(SYS_openat, dir, path, flags, mode));
}

extern "C" int unlink(const char* name)
{
    if (faked_calls::unlink && !faked_calls::unlink(name)) return -1;
    return static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, name, 0));
}

extern "C" int unlinkat(int dir, const char* name, int flags)
{
    if (faked_calls::unlinkat && !faked_calls::unlinkat(name)) return -1;
    return static_cast<int>(::syscall(SYS_unlinkat, dir, name, flags));
}

extern "C" int fsetxattr(int fd, const char* attribute, const void* value, size_t size, int flags)
{
    if (faked_calls::fsetxattr && !faked_calls::fsetxattr(fd, attribute)) return -1;
    return static_cast<int>(::syscall(SYS_fsetxattr, fd, attribute, value, size, flags));
}

extern "C" int fchmod(int fd, mode_t mode)
{
    if (faked_calls::fchmod && !faked_calls::fchmod(fd, mode)) return -1;
    return static_cast<int>(::syscall(SYS_fchmod, fd, mode));
}
