// Two runs of one base name whose starts cross: whatever the other does
// between two steps of a start, a start that stops leaves at every name
// what it held, a start never takes the history of a live run, and a run
// removes only a file it put in place itself (checked by the file, not by
// its name). The second run is started inside the first run's faked
// system calls, as a whole at each of its steps, or step by step in every
// order of the two runs' changes of names.
#include "runtime/units.hpp"
#include "tests/runtime/faked_calls.hpp"
#include "tests/support/earlier_outputs.hpp"
#include "tests/support/files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tarvona;
using test_support::FolderState;
using test_support::TempDir;

namespace {

constexpr int first_unit = 40;
constexpr int second_unit = 41;

const std::string res_refused = "run.res: cannot replace 'run.res': Is a directory";
const std::string busy = "run.his: another run is under way in this folder and writes it";

// What the history's name holds before the two runs.
enum class Earlier { link, history, nothing };

// The earlier files of a run that both starts meet: a status file, a result
// name that is a directory (so that a start that gets that far stops and
// rolls back), and at the history's name a link to a file elsewhere, an
// earlier history or nothing.
void write_earlier_files(const TempDir& dir, const TempDir& elsewhere, Earlier earlier)
{
    dir.write("run.sta", "earlier status\n");
    ASSERT_EQ(mkdir(dir.file("run.res").c_str(), 0755), 0);
    elsewhere.write("notes", "the user's notes\n");
    if (earlier == Earlier::link) {
        ASSERT_EQ(symlink(elsewhere.file("notes").c_str(), dir.file("run.his").c_str()), 0);
    } else if (earlier == Earlier::history) {
        dir.write("run.his", "earlier history\n");
    }
}

// The names of the files a start replaces: with the result it stops at its
// directory.
std::vector<std::string> replaced(bool stops)
{
    return stops ? std::vector<std::string>{"run.sta", "run.res"} : std::vector<std::string>{"run.sta"};
}

// A run's start on `unit`: "" when it went through (its history then holds
// the record `mark`), else the file and the reason it stopped for.
std::string start(int unit, bool stops, const char* mark)
{
    std::string failed, why;
    if (!open_run_history(unit, "run.his", replaced(stops), &failed, &why)) return failed + ": " + why;
    write_record(unit, mark);
    flush_unit(unit);
    return "";
}

void write_line(int fd, const std::string& text)
{
    const std::string line = text + "\n";
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(90);
}

std::string read_line(int fd)
{
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

// Closes every descriptor a forked child inherited but those it keeps: a
// second run holds nothing of the first's (a lock goes with the open file).
void close_inherited(std::initializer_list<int> kept)
{
    for (int fd = 3; fd < 1024; ++fd)
        if (std::find(kept.begin(), kept.end(), fd) == kept.end()) close(fd);
}

// The names of the hidden files of the working directory.
std::string hidden_files()
{
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().find(".tarvona-") != std::string::npos)
            names += e.path().filename().string() + " ";
    return names;
}

// The hidden files of the folder: each must be an empty regular file (a
// start's own new history, left at another run's hidden name by a
// crossing, which the next run's sweep removes); they are removed, and
// anything else is named.
std::string leftovers(const TempDir& dir)
{
    std::string wrong;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (name.find(".tarvona-") == std::string::npos) continue;
        struct stat st;
        if (lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) wrong += name + "\n";
        else unlink(e.path().c_str());
    }
    return wrong;
}

// The files of the folder but the hidden ones, each with what it is: kind,
// file (device and inode), contents or link target.
std::string visible_files(const std::string& path)
{
    std::vector<std::string> lines;
    for (const auto& e : std::filesystem::directory_iterator(path)) {
        const std::string name = e.path().filename().string();
        if (name.find(".tarvona-") != std::string::npos) continue;
        struct stat st;
        if (lstat(e.path().c_str(), &st) != 0) continue;
        std::string line = name + " " + std::to_string(st.st_mode & S_IFMT) + " " + std::to_string(st.st_dev) + ":" +
                           std::to_string(st.st_ino);
        if (S_ISLNK(st.st_mode)) line += " -> " + std::filesystem::read_symlink(e.path()).string();
        if (S_ISREG(st.st_mode)) line += " " + test_support::read_file(e.path().string());
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

// The steps of a start: the calls that change names. `step` learns whether
// the call puts a file at the history's name, and whether it touches a name
// another run may touch too (not only a hidden name of its own).
void at_every_step(const std::function<void(bool at_history, bool shared)>& step)
{
    const auto history = [](const char* to) { return std::strcmp(to, "run.his") == 0; };
    const auto shared = [](const char* name) { return std::strstr(name, ".tarvona-") == nullptr; };
    faked_calls::renameat2 = [=](const char* from, const char* to, unsigned) {
        return step(history(to), shared(from) || shared(to)), true;
    };
    faked_calls::rename = [=](const char* from, const char* to) {
        return step(history(to), shared(from) || shared(to)), true;
    };
    faked_calls::link = [=](const char* from, const char* to) {
        return step(history(to), shared(from) || shared(to)), true;
    };
    faked_calls::linkat = [=](const char*, const char* to) { return step(history(to), shared(to)), true; };
    faked_calls::unlink = [=](const char* name) { return step(false, shared(name)), true; };
    faked_calls::unlinkat = [=](const char* name) { return step(false, shared(name)), true; };
}

// How the second run goes, started as a whole at a step of the first.
enum class Second {
    stops,        // at the result, as the first does
    goes_through, // and ends before the first goes on
    stays,        // goes through and lives on, holding its history
};

TEST(RunCrossing, ASecondRunAtAnyStepOfAStartThatStopsLeavesTheFolderAsTheSecondLeftIt)
{
    for (const Earlier earlier : {Earlier::link, Earlier::history, Earlier::nothing})
        for (const Second second : {Second::stops, Second::goes_through, Second::stays})
            for (const bool nameless : {true, false})
                for (int at = 1;; ++at) {
                    SCOPED_TRACE("earlier " + std::to_string(static_cast<int>(earlier)) + ", second " +
                                 std::to_string(static_cast<int>(second)) + (nameless ? "" : ", named") +
                                 ", at step " + std::to_string(at));
                    ASSERT_LT(at, 60) << "the start never ends";
                    TempDir dir, elsewhere;
                    write_earlier_files(dir, elsewhere, earlier);
                    const auto r = test_support::run_function_in_child(dir, [&] {
                        unit_testing::use_nameless_temporaries(nameless);
                        int steps = 0, report[2], finish[2];
                        pid_t other = -1;
                        std::string second_said = "never started";
                        std::optional<std::string> as_left;
                        const std::string before = visible_files(".");
                        if (pipe(report) != 0 || pipe(finish) != 0) _exit(91);
                        const pid_t first = getpid();
                        bool first_had_the_name = false, second_before_it = false;
                        at_every_step([&](bool at_history, bool) {
                            // The second run's own steps are no steps of the first's.
                            if (getpid() != first) return;
                            const bool had = first_had_the_name;
                            first_had_the_name = first_had_the_name || at_history;
                            if (++steps != at) return;
                            second_before_it = !had;
                            std::fflush(nullptr);
                            other = fork();
                            if (other == 0) {
                                close_inherited({report[1], finish[0]});
                                const std::string said =
                                    start(second_unit, second == Second::stops, " the second run's history");
                                write_line(report[1], said.empty() ? "through" : said);
                                if (second == Second::stays) (void)read_line(finish[0]);
                                _exit(0);
                            }
                            close(report[1]); // an end without a word reads as one
                            close(finish[0]);
                            second_said = read_line(report[0]);
                            if (second != Second::stays) waitpid(other, nullptr, 0);
                            // A second run that changed nothing leaves the
                            // files as they were before the first began; one
                            // that went through, as it left them (the first
                            // has then changed none yet, or put every one back).
                            as_left = second_said == "through" ? visible_files(".") : before;
                        });
                        const std::string first_said = start(first_unit, true, " the first run's history");
                        faked_calls::clear();
                        std::printf("first: %s\nsecond: %s%s\n", first_said.c_str(), second_said.c_str(),
                                    second_before_it ? " before the first" : "");
                        if (as_left) {
                            const std::string now = visible_files(".");
                            std::printf("changed: %s", now == *as_left ? "" : ("\n" + *as_left + "to\n" + now).c_str());
                            std::printf("hidden: %s", hidden_files().c_str());
                        }
                        if (other > 0 && second == Second::stays) {
                            write_line(finish[1], "done");
                            waitpid(other, nullptr, 0);
                        }
                        std::fflush(nullptr);
                        _exit(as_left ? 0 : 3);
                    });
                    if (r.status == 3) break; // the start had fewer steps
                    ASSERT_EQ(r.status, 0) << r.console;
                    // A live run's history that took the name before the
                    // first did refuses the first; otherwise the first stops
                    // at the result, as it would alone (a second run that
                    // went through once the first had stopped included).
                    const bool before = r.console.find("second: through before the first\n") != std::string::npos;
                    const std::string first = before && second == Second::stays ? busy : res_refused;
                    EXPECT_NE(r.console.find("first: " + first + "\n"), std::string::npos) << r.console;
                    if (second == Second::stops) {
                        EXPECT_TRUE(r.console.find("second: " + res_refused) != std::string::npos ||
                                    r.console.find("second: " + busy) != std::string::npos)
                            << r.console;
                    }
                    // Every file as the second run left it, and no hidden file.
                    EXPECT_NE(r.console.find("changed: "), std::string::npos) << r.console;
                    EXPECT_EQ(r.console.substr(r.console.find("changed: ")), "changed: hidden: ") << r.console;
                    EXPECT_EQ(elsewhere.read("notes"), "the user's notes\n");
                }
}

// A run's start in a child process that waits before each of its changes
// of names until the driver lets it go on.
struct SteppedRun {
    pid_t pid = -1;
    int go = -1;   // driver to run
    int told = -1; // run to driver: "step" before each change, then "end <what it said>"
    std::string said;
    bool ended = false;
};

SteppedRun start_stepped(const TempDir& dir, int unit, bool stops, const char* mark)
{
    int go[2], told[2];
    if (pipe(go) != 0 || pipe(told) != 0) throw std::runtime_error("no pipe");
    std::fflush(nullptr);
    SteppedRun run;
    run.pid = fork();
    if (run.pid == 0) {
        close(go[1]);
        close(told[0]);
        if (chdir(dir.path().c_str()) != 0) _exit(98);
        const int in = go[0], out = told[1];
        // Only the changes another run may meet: a run's own hidden names are
        // its alone.
        at_every_step([in, out](bool, bool shared) {
            if (!shared) return;
            write_line(out, "step");
            (void)read_line(in);
        });
        const std::string said = start(unit, stops, mark);
        faked_calls::clear();
        write_line(out, "end " + said);
        _exit(0);
    }
    close(go[0]);
    close(told[1]);
    run.go = go[1];
    run.told = told[0];
    return run;
}

// Lets the run make its next change; false once it has ended.
void next(SteppedRun& run)
{
    const std::string line = read_line(run.told);
    if (line.rfind("end ", 0) == 0 || line.empty()) {
        run.ended = true;
        run.said = line.empty() ? "(no word)" : line.substr(4);
        waitpid(run.pid, nullptr, 0);
        close(run.go);
        close(run.told);
    }
}

void go_on(SteppedRun& run)
{
    write_line(run.go, "go");
    next(run);
}

// Both runs in one order of their changes: at each point where both wait,
// `order` says which goes (0 the first, 1 the second; the first beyond its
// end). The points where both waited come back in `choices`.
struct Crossing {
    std::string first, second;
};
Crossing cross(const TempDir& dir, bool first_stops, const std::vector<int>& order, std::vector<int>& choices)
{
    SteppedRun runs[2] = {start_stepped(dir, first_unit, first_stops, " the first run's history"),
                          start_stepped(dir, second_unit, true, " the second run's history")};
    next(runs[0]);
    next(runs[1]);
    choices.clear();
    while (!runs[0].ended || !runs[1].ended) {
        int which = runs[0].ended ? 1 : 0;
        if (!runs[0].ended && !runs[1].ended) {
            which = choices.size() < order.size() ? order[choices.size()] : 0;
            choices.push_back(which);
        }
        go_on(runs[which]);
    }
    return {runs[0].said, runs[1].said};
}

TEST(RunCrossing, InEveryOrderOfTheirChangesTwoStartsThatStopLeaveAtTheHistorysNameWhatItHeld)
{
    // Both runs look at the history before either changes a name, then
    // change names in every order: a start that stops puts back the link
    // (or leaves the name free) even where the other took its new history
    // out of the name meanwhile, and neither removes the other's file. Where
    // the first goes through, the history is its own.
    for (const Earlier earlier : {Earlier::link, Earlier::nothing})
        for (const bool first_stops : {true, false}) {
            std::vector<int> order;
            int orders = 0;
            while (true) {
                ++orders;
                ASSERT_LT(orders, 5000);
                SCOPED_TRACE(std::string(earlier == Earlier::link ? "link" : "free name") +
                             (first_stops ? ", both stop" : ", the first goes through") + ", order " +
                             [&] {
                                 std::string o;
                                 for (int c : order) o += static_cast<char>('0' + c);
                                 return o;
                             }());
                TempDir dir, elsewhere;
                write_earlier_files(dir, elsewhere, earlier);
                const FolderState before(dir.path());
                std::vector<int> choices;
                const Crossing c = cross(dir, first_stops, order, choices);
                for (const std::string& said : {c.first, c.second})
                    EXPECT_TRUE(said == res_refused || said == busy || (said == "" && !first_stops)) << said;
                EXPECT_EQ(c.second == "", false);
                EXPECT_EQ(elsewhere.read("notes"), "the user's notes\n");
                EXPECT_EQ(leftovers(dir), "");
                if (c.first.empty()) {
                    EXPECT_EQ(dir.read("run.his"), " the first run's history\n");
                    EXPECT_FALSE(dir.exists("run.sta"));
                } else {
                    EXPECT_EQ(before.changes_to(FolderState(dir.path())), "");
                }
                // The next order: the last point where the first went
                // and the second has not yet gone there.
                while (!choices.empty() && choices.back() == 1) choices.pop_back();
                if (choices.empty()) break;
                choices.back() = 1;
                order = choices;
            }
            std::printf("%d orders\n", orders);
        }
}

} // namespace
