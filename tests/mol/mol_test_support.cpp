#include "mol_test_support.hpp"

#include "runtime/units.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvona::test {

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

StopResult run_with_history(const std::function<void()>& fn)
{
    char tmpl[] = "/tmp/mol_test_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    StopResult r;
    if (!dir) return r;
    const std::string out = std::string(dir) + "/console.txt";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir) != 0) _exit(98);
        if (!std::freopen(out.c_str(), "w", stdout)) _exit(97);
        open_unit(40, "run.his", "UNKNOWN");
        fn();
        std::fflush(nullptr);
        _exit(99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.console = slurp(out);
    r.history = slurp(std::string(dir) + "/run.his");
    std::filesystem::remove_all(dir);
    return r;
}

} // namespace tarvona::test
