/*
 * Wraps exit(): while the flag is set, a call clears it and throws ExitCalled; otherwise the real
 * exit ends the process.
 */
#include "fuzz/exit_hook.hpp"

extern "C" [[noreturn]] void __real_exit(int status);

namespace fuzz {
namespace {
bool g_exit_throws = false;
}
void set_exit_throws(bool on) { g_exit_throws = on; }
} // namespace fuzz

extern "C" void __wrap_exit(int status)
{
    if (fuzz::g_exit_throws) {
        fuzz::g_exit_throws = false;
        throw fuzz::ExitCalled{status};
    }
    __real_exit(status);
}
