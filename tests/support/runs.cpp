/*
 * Runs a program through the shell, a function in a forked child, or a bare shell command inside a
 * temporary directory. The first two send their console to the directory's path with ".out"
 * appended. finish then turns the wait status and that file into a RunResult.
 */
#include "tests/support/runs.hpp"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvona::test_support {

namespace {

RunResult finish(int status, const std::string& console_path)
{
    RunResult r;
    // A process ended by a signal keeps status -1, but its console is still read.
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.console = read_file(console_path);
    return r;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

} // namespace

RunResult run_program_in(const TempDir& dir, const std::string& exe, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, bool discard_errors)
{
    // The file lies beside dir, not inside it, so the run never finds it among its own files.
    const std::string out = dir.path() + ".out";
    std::string cmd = "cd " + quoted(dir.path()) + " && ";
    if (!env.empty()) {
        cmd += "env";
        for (const auto& e : env) cmd += " " + quoted(e);
        cmd += " ";
    }
    cmd += quoted(exe);
    for (const auto& a : args) cmd += " " + quoted(a);
    // 2>&1 follows the > redirection, so standard error joins the same file.
    cmd += " > " + quoted(out) + (discard_errors ? " 2>/dev/null" : " 2>&1");
    return finish(std::system(cmd.c_str()), out);
}

RunResult run_function_in_child(const TempDir& dir, const std::function<void()>& fn)
{
    const std::string out = dir.path() + ".out";
    // Flushing before fork stops buffered parent output from being written again by the child.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Exit codes 98, 96 and 97 show which setup step failed, apart from 99 for an fn that
        // returned.
        if (chdir(dir.path().c_str()) != 0) _exit(98);
        // The child ends without running destructors: the temporary
        // directories it makes go inside dir, which the parent removes.
        if (setenv("TMPDIR", dir.path().c_str(), 1) != 0) _exit(96);
        // Only standard output is redirected; the child's standard error stays where the parent's
        // goes.
        if (!std::freopen(out.c_str(), "w", stdout)) _exit(97);
        fn();
        std::fflush(nullptr);
        _exit(99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return finish(status, out);
}

int run_shell_in(const TempDir& dir, const std::string& command)
{
    const int status = std::system(("cd " + quoted(dir.path()) + " && " + command).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_tool(const char* name)
{
    // command -v succeeds only when the shell can find the name; its output is discarded.
    return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
}

} // namespace tarvona::test_support
