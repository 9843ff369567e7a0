// System calls of the runtime that a test makes fail, or interleaves with
// another process, in the test binary: while a hook is set it runs before
// the real call, and either lets the call go on (true) or fails it (false,
// with errno set). Tests set hooks in a child process, which ends with them.
#pragma once

#include <functional>

namespace faked_calls {

inline std::function<bool(int fd, int operation)> flock;
inline std::function<bool(const char* from, const char* to)> rename;
inline std::function<bool(const char* from, const char* to, unsigned flags)> renameat2;
inline std::function<bool(const char* name)> unlink;
// Only the opens through openat (the locks' opens, never the units' own).
inline std::function<bool(const char* path, int flags)> openat;

} // namespace faked_calls
