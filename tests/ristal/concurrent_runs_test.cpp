// A parameter scan that starts a run every few milliseconds in one folder,
// each with a problem file of its own: two runs of one base name under way
// at once never tear or share a file. The one that starts while the other
// holds the history is refused and writes nothing.
#include "support.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarvona::test {
namespace {

// The files of a run of the base name "decay" in a folder, by name, with
// the CPU times of the result and the performance row masked.
std::map<std::string, std::string> run_files(const TempDir& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (!name.starts_with("decay.") || name == "decay.fun") continue;
        std::string text = dir.read(name);
        if (name == "decay.pfm") text = std::regex_replace(text, std::regex("&[^&\n]*\\\\\\\\"), "& <cpu> \\\\");
        if (name == "decay.res") text = text.substr(0, text.rfind('\n', text.size() - 2) + 1);
        files[name] = text;
    }
    return files;
}

// examples/decay_ode, as it is (0) or with its measurements three times
// larger, another identifier and the solver's iterations in the history
// (1): another fit, other files, a history twice as long.
std::string problem(int variant)
{
    std::string text = source_file("examples/decay_ode/ristal.dat");
    if (variant == 0) return text;
    text.replace(text.find("DECAY   "), 8, "DECAYB  ");
    text.replace(text.find("OUTPUT       -1"), 15, "OUTPUT        1");
    std::string scaled;
    for (const std::string& line : lines_of(text)) {
        const auto v = numbers(line);
        if (v.size() == 3 && std::isdigit(static_cast<unsigned char>(line[0]))) {
            char row[64];
            std::snprintf(row, sizeof row, "%.1f     %.4f  1", v[0], 3 * v[1]);
            scaled += std::string(row) + "\n";
        } else {
            scaled += line + "\n";
        }
    }
    return scaled;
}

// A run started in dir, its console to `console`, that waits for its
// problem file: ristal.dat is a pipe, whose writing end `input` hands it
// over. So the test says when each run reads its input, and two runs with
// other inputs reach their files at the same moment (or a set time apart).
struct WaitingRun {
    pid_t pid = -1;
    int input = -1;
};

WaitingRun start_waiting(const TempDir& dir, const std::string& console, const std::string& pipe_kept_as)
{
    const std::string problem_file = dir.file("ristal.dat");
    ::unlink(problem_file.c_str());
    if (::mkfifo(problem_file.c_str(), 0644) != 0) return {};
    std::fflush(nullptr);
    WaitingRun run;
    run.pid = fork();
    if (run.pid == 0) {
        if (chdir(dir.path().c_str()) != 0 || !std::freopen(console.c_str(), "w", stdout)) _exit(98);
        execl(RISTAL_EXE, RISTAL_EXE, static_cast<char*>(nullptr));
        _exit(97);
    }
    // The pipe opens for writing once the run has opened it for reading.
    for (int tries = 0; tries < 100000 && run.input < 0; ++tries) {
        run.input = ::open(problem_file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (run.input < 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // The next run gets a pipe of its own under the name.
    if (run.input >= 0 && ::rename(problem_file.c_str(), dir.file(pipe_kept_as).c_str()) == 0 &&
        ::fcntl(run.input, F_SETFL, 0) == 0)
        return run;
    if (run.input >= 0) ::close(run.input);
    ::kill(run.pid, SIGKILL); // never left waiting for an input
    ::waitpid(run.pid, nullptr, 0);
    return {};
}

// Hands the run its problem file, whole.
bool hand_over(WaitingRun& run, const std::string& text)
{
    if (run.input < 0) return false;
    const bool done = ::write(run.input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(run.input);
    run.input = -1;
    return done;
}

int exit_status(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ConcurrentRuns, TwoRunsOfOneBaseNameNeverTearOrShareAFile)
{
    // What each variant's run alone leaves.
    std::map<std::string, std::string> alone[2];
    for (int variant : {0, 1}) {
        TempDir dir;
        dir.write("ristal.dat", problem(variant));
        dir.write("decay.fun", source_file("examples/decay_ode/decay.fun"));
        ASSERT_EQ(run_program(dir).status, 0);
        alone[variant] = run_files(dir);
    }
    ASSERT_NE(alone[0]["decay.res"], alone[1]["decay.res"]);

    TempDir dir, consoles;
    dir.write("decay.fun", source_file("examples/decay_ode/decay.fun"));
    constexpr int others = 3000; // files of other runs and tools in the folder
    for (int i = 0; i < others; ++i) dir.write("other" + std::to_string(i) + ".txt", "x\n");
    const std::string refusal =
        " *** ERROR:  Cannot write file decay.his (another run is under way in this folder and writes it)\n";
    int refused = 0;
    for (int pair = 0; pair < 30; ++pair) {
        SCOPED_TRACE("pair " + std::to_string(pair));
        WaitingRun runs[2] = {start_waiting(dir, consoles.file("run0"), "pipe0"),
                              start_waiting(dir, consoles.file("run1"), "pipe1")};
        if (runs[0].input < 0 || runs[1].input < 0) {
            for (WaitingRun& r : runs) hand_over(r, "");
            FAIL() << "a run did not open its problem file";
        }
        // The inputs at once or up to 20 ms apart: the runs' starts meet,
        // or the second starts while the first runs, or after it ended.
        constexpr int apart_us[] = {0, 200, 500, 1000, 2000, 3000, 5000, 8000, 12000, 20000};
        EXPECT_TRUE(hand_over(runs[0], problem(0)));
        std::this_thread::sleep_for(std::chrono::microseconds(apart_us[pair % 10]));
        EXPECT_TRUE(hand_over(runs[1], problem(1)));
        int ended = 0;
        for (int r : {0, 1}) {
            const int status = exit_status(runs[r].pid);
            const std::string console = consoles.read("run" + std::to_string(r));
            if (status == 0) {
                ++ended;
            } else {
                EXPECT_EQ(status, 1) << console;
                EXPECT_NE(console.find(refusal), std::string::npos) << console;
                ++refused;
            }
        }
        EXPECT_GE(ended, 1);
        const auto files = run_files(dir);
        EXPECT_TRUE(files == alone[0] || files == alone[1]) << "the files are not all of one run";
        for (const auto& [name, text] : files) EXPECT_EQ(text.find('\0'), std::string::npos) << name;
        for (const char* pipe : {"pipe0", "pipe1"}) ::unlink(dir.file(pipe).c_str());
    }
    int kept = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        kept += e.path().filename().string().starts_with("other");
    EXPECT_EQ(kept, others);
    std::printf("%d of 60 runs refused\n", refused);
}

} // namespace
} // namespace tarvona::test
