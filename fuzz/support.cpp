/*
 * Prepares a fuzz process once: relative arguments made absolute, a fresh /tmp directory entered
 * and removed at exit, standard output discarded. The wrapped exit() throws ExitCalled while
 * set_exit_throws has set the flag, otherwise ends the process.
 */
#include "fuzz/support.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" [[noreturn]] void __real_exit(int status);

namespace fuzz {
namespace {
bool g_exit_throws = false;
std::string g_scratch;
void remove_scratch() { std::filesystem::remove_all(g_scratch); }
} // namespace
void set_exit_throws(bool on) { g_exit_throws = on; }

void enter_scratch_directory(int* argc, char*** argv)
{
    // Corpus directories and inputs named relative to where the fuzzer was
    // started must still be found after the change of directory.
    static std::vector<std::string> absolute;
    // Reserving up front keeps the strings from moving, so the pointers written into argv stay
    // valid.
    absolute.reserve(static_cast<std::size_t>(*argc));
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        if (arg[0] == '-' || arg[0] == '/') continue;
        absolute.push_back(std::filesystem::absolute(arg).string());
        (*argv)[i] = absolute.back().data();
    }
    char dir[] = "/tmp/tarvona_fuzzXXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
    g_scratch = dir;
    std::atexit(remove_scratch);
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) std::abort();
}
} // namespace fuzz

extern "C" void __wrap_exit(int status)
{
    if (fuzz::g_exit_throws) {
        // Cleared before the throw, so an exit() during unwinding ends the process.
        fuzz::g_exit_throws = false;
        throw fuzz::ExitCalled{status};
    }
    __real_exit(status);
}
