// System calls of the runtime that a test makes fail, or interleaves with
// another process, in the test binary: while a hook is set it runs before
// the real call, and either lets the call go on (true) or fails it (false,
// with errno set). Tests set hooks in a child process, which ends with them.
#pragma once

#include <functional>
#include <sys/types.h>

namespace faked_calls {

inline std::function<bool(int fd, int operation)> flock;
inline std::function<bool(const char* from, const char* to)> rename;
inline std::function<bool(const char* from, const char* to, unsigned flags)> renameat2;
// A second name: link, and linkat (which names a file without a name
// through /proc/self/fd).
inline std::function<bool(const char* from, const char* to)> link;
inline std::function<bool(const char* from, const char* to)> linkat;
// unlink, and unlinkat (the sweep's).
inline std::function<bool(const char* name)> unlink;
inline std::function<bool(const char* name)> unlinkat;
// Only the opens through openat (the locks' opens, never the units' own).
inline std::function<bool(const char* path, int flags)> openat;
// The rights given to a new file.
inline std::function<bool(int fd, const char* attribute)> fsetxattr;
inline std::function<bool(int fd, mode_t mode)> fchmod;

// Every hook unset (a child that starts another run of its own).
void clear();

} // namespace faked_calls
