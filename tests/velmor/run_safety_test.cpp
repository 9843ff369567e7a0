// Runs that used to lose their results or handle their names unsafely: each
// now ends with its results, or refuses its input with a message.
#include "support.hpp"

#include "tests/support/earlier_outputs.hpp"
#include "tests/support/look_alike_files.hpp"

#include "runtime/process.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvona::velmor::test {
namespace {

// The bundled heat example (D fitted to data of D = 0.1 at two points) with
// the weight of one observation changed to `weight`.
void heat_with_weight(const TempDir& dir, const std::string& weight)
{
    write_example(dir, "heat");
    std::string dat = dir.read("velmor.dat");
    const std::string row = "0.3 5.258907842481622e-01 1. ";
    const std::size_t at = dat.find(row);
    ASSERT_NE(at, std::string::npos);
    dat.replace(at, row.size(), "0.3 5.258907842481622e-01 " + weight + " ");
    dir.write("velmor.dat", dat);
}

TEST(VelmorRunSafety, AStatisticsPassWithAHugeWeightStillWritesTheResults)
{
    // With a weight of 1E100 the normal matrix of the statistics has entries
    // near 1E200, whose squares leave the double range: its columns are
    // scaled to unit length before it is factored, so the statistics come
    // out (statistics that do leave the range end with code 94 and the run
    // goes on: the solver's tests show it). The fit finds D of the data.
    TempDir dir;
    heat_with_weight(dir, "1.E100");
    const RunResult r = run_program(dir);
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.console.find(" *** ERROR: Statistics beyond the floating-point range!"), std::string::npos);
    ASSERT_TRUE(dir.exists("heat.res")) << r.console;
    // The weight 1E100 is written "0.100+101", which a stream cannot read:
    // the records are taken by position.
    const auto res = lines_of(dir.read("heat.res"));
    ASSERT_GE(res.size(), 4u);
    EXPECT_EQ(std::atoi(res[0].c_str()), 1);
    EXPECT_LT(std::fabs(std::atof(res[1].c_str()) - 0.1), 1e-4) << res[1];
    EXPECT_EQ(std::atoi(res[res.size() - 2].c_str()), 0);
    const auto sta = lines_of(dir.read("heat.sta"));
    ASSERT_GE(sta.size(), 7u);
    EXPECT_EQ(std::atoi(sta[0].c_str()), 0);
    const double variance = std::atof(sta[3].c_str());
    EXPECT_TRUE(variance > 0 && std::isfinite(variance)) << sta[3];
    EXPECT_TRUE(dir.exists("heat.lis") && dir.exists("heat.d1"));
}

TEST(VelmorRunSafety, ASimulationWithStatisticsWritesTheModelAtItsParametersWhicheverSignAsksForThem)
{
    // The statistics evaluate the model at difference steps; a negative
    // first optimisation parameter used to leave the last one's values in
    // the result file. The model values and norm (the records before the
    // counters) are those of the plain simulation at the same parameters.
    std::map<std::string, std::vector<std::string>> values;
    for (const std::string opt1 : {"0", "1", "-1"}) {
        TempDir dir;
        write_example(dir, "heat");
        std::string dat = dir.read("velmor.dat");
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"METHOD        1", "METHOD        0"},
                                       {"OPT1         50", "OPT1   " + std::string(8 - opt1.size(), ' ') + opt1}}) {
            const std::size_t at = dat.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            dat.replace(at, from.size(), to);
        }
        dir.write("velmor.dat", dat);
        const RunResult r = run_program(dir);
        ASSERT_EQ(r.status, 0) << r.console;
        // The statistics ran where asked for: more than the status line.
        EXPECT_EQ(lines_of(dir.read("heat.sta")).size() > 1, opt1 != "0") << opt1;
        const auto res = lines_of(dir.read("heat.res"));
        ASSERT_GE(res.size(), 27u);
        values[opt1].assign(res.begin(), res.begin() + 27);
    }
    EXPECT_EQ(values["1"], values["0"]);
    EXPECT_EQ(values["-1"], values["0"]);
}

// The heat example fitted under another base name and texts, with its
// reports.
void heat_named(const TempDir& dir, const std::string& base, const std::string& title = "Heat equation",
                const std::string& parameter = "D")
{
    write_example(dir, "heat");
    std::string dat = dir.read("velmor.dat");
    dat.replace(0, dat.find('\n'), base);
    const std::size_t title_at = dat.find("Heat equation u_t");
    dat.replace(title_at, dat.find('\n', title_at) - title_at, title);
    const std::size_t d = dat.find("\nD   ");
    dat.replace(d + 1, parameter.size(), parameter);
    dir.write("velmor.dat", dat);
    dir.write(base + ".fun", dir.read("heat.fun"));
}

TEST(VelmorRunSafety, AQuoteInTheBaseNameRunsNoCommandInTheScripts)
{
    if (!have_tool("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
    for (const std::string base : {"h'.system('touch PWNED').'", "h`touch PWNED`"}) {
        TempDir dir;
        heat_named(dir, base);
        const RunResult r = run_program(dir);
        ASSERT_EQ(r.status, 0) << r.console;
        for (const char* ext : {".gn1", ".gn2"}) {
            // Under a plain name, so that no shell reads the base name.
            dir.write("script.gp", dir.read(base + ext));
            ASSERT_EQ(run_shell_in(dir, "gnuplot -e 'set terminal dumb' script.gp < /dev/null > /dev/null "
                                        "2>> gnuplot.err"),
                      0)
                << base << ext;
        }
        EXPECT_FALSE(dir.exists("PWNED")) << base;
        // Every data file was found under its name.
        EXPECT_EQ(dir.read("gnuplot.err"), "") << base;
    }
}

TEST(VelmorRunSafety, TheLatexReportCompilesWhateverItsTextsHold)
{
    if (!have_tool("gnuplot") || !have_tool("pdflatex")) GTEST_SKIP() << "gnuplot or pdflatex is not installed";
    TempDir dir;
    heat_named(dir, "heat_1", "Fit of D_1 & D_2: 5% of #1 costs $3 {~^\\}", "D_1%");
    ASSERT_EQ(run_program(dir).status, 0);
    ASSERT_EQ(run_shell_in(dir, "gnuplot -e 'set terminal pslatex; set output \"heat_1.em\"' heat_1.gn1 < /dev/null "
                                "> /dev/null 2>&1"),
              0);
    const int status =
        run_shell_in(dir, "pdflatex -interaction=nonstopmode -halt-on-error heat_1.tex > latex.out 2>&1");
    EXPECT_EQ(status, 0) << dir.read("latex.out");
    const std::string log = dir.read("heat_1.log");
    EXPECT_EQ(log.find("\n!"), std::string::npos) << log;
    EXPECT_NE(log.find("(./heat_1.em"), std::string::npos) << "the picture is read";
}

TEST(VelmorRunSafety, ARunRemovesTheTemporaryFilesAKilledRunOfItsNameLeftAndNoOtherFile)
{
    TempDir dir;
    write_example(dir, "heat");
    // Of a plot file and a result this run writes, and of a script only
    // RISTAL writes under this name.
    EXPECT_EQ(test_support::sweep_of_a_whole_run(dir, "heat", {".g1", ".res", ".gnu"},
                                                 [&] {
                                                     const RunResult r = run_program(dir);
                                                     return r.status == 0 ? std::string() : r.console;
                                                 }),
              "");
}

// The address space the loaded segments of a program take.
std::size_t image_bytes(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    Elf64_Ehdr eh{};
    in.read(reinterpret_cast<char*>(&eh), sizeof eh);
    std::size_t bytes = 0;
    for (int i = 0; in && i < eh.e_phnum; ++i) {
        Elf64_Phdr ph{};
        in.seekg(static_cast<std::streamoff>(eh.e_phoff + static_cast<std::size_t>(i) * eh.e_phentsize));
        in.read(reinterpret_cast<char*>(&ph), sizeof ph);
        if (in && ph.p_type == PT_LOAD) bytes += ph.p_memsz;
    }
    return bytes;
}

TEST(VelmorRunSafety, AnAddressSpaceJustAboveTheImageEndsTheRunWithNotEnoughMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a program under AddressSanitizer does not run under an address-space limit";
#endif
    // From the program's image up, in steps: where the system could load
    // the program at all, each run ends with the message and exit status 1,
    // whichever allocation fails (static records set up before the run, the
    // work arrays, what the run allocates on its way).
    TempDir dir;
    write_example(dir, "heat");
    const std::size_t image_kb = image_bytes(VELMOR_EXE) / 1024;
    ASSERT_GT(image_kb, 0u);
    int loaded = 0;
    for (std::size_t kb = image_kb; kb <= image_kb + 6 * 1024; kb += 512) {
        const std::string console = dir.path() + ".out";
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            // Traced, the child stops once the system has loaded the
            // program: whatever ends it after that stop is the program's
            // own doing, a crash included.
            if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(95);
            const struct rlimit limit = {kb * 1024, kb * 1024};
            if (chdir(dir.path().c_str()) != 0 || !std::freopen(console.c_str(), "w", stdout) ||
                setrlimit(RLIMIT_AS, &limit) != 0)
                _exit(97);
            execl(VELMOR_EXE, VELMOR_EXE, static_cast<char*>(nullptr));
            _exit(96);
        }
        int raw = 0;
        waitpid(pid, &raw, 0);
        if (WIFEXITED(raw) && WEXITSTATUS(raw) == 95) GTEST_SKIP() << "the system does not let a child be traced";
        ASSERT_FALSE(WIFEXITED(raw) && WEXITSTATUS(raw) == 97) << kb << " KB: the child could not be set up";
        // Below what the image needs to start, the system refuses the
        // program (the exec fails) or ends the process as it loads it,
        // before the stop that a completed exec makes.
        if (!WIFSTOPPED(raw)) continue;
        if (WSTOPSIG(raw) != SIGTRAP) {
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
            continue;
        }
        ASSERT_EQ(ptrace(PTRACE_DETACH, pid, nullptr, nullptr), 0);
        waitpid(pid, &raw, 0);
        ++loaded;
        const std::string out = read_file(console);
        ASSERT_TRUE(WIFEXITED(raw)) << kb << " KB: signal " << WTERMSIG(raw) << "\n" << out;
        EXPECT_EQ(WEXITSTATUS(raw), error_stop_status) << kb << " KB\n" << out;
        EXPECT_NE(out.find(" *** ERROR:  Not enough memory for "), std::string::npos) << kb << " KB\n" << out;
        EXPECT_TRUE(out.ends_with("Stop VELMOR\n")) << kb << " KB\n" << out;
    }
    EXPECT_GT(loaded, 0);
}

// A run never writes through a file it did not make, and a run that stops
// at its start changes nothing: links at its output names, a read-only
// folder, another user's file in a sticky folder, an immutable file, a link
// to an input, a history a live run holds or the user cannot open; a new
// file takes only the rights of the user's own file (with its ACL).
class EarlierOutputs : public ::testing::TestWithParam<test_support::EarlierOutputsCase> {};

TEST_P(EarlierOutputs, AreReplacedOrTheRunStopsBeforeItChangesAFile)
{
    const auto& c = GetParam();
    test_support::ProgramUnderTest p;
    p.exe = VELMOR_EXE;
    p.base = "heat";
    for (const char* name : {"velmor.dat", "heat.fun"})
        p.inputs.emplace_back(name, source_file(std::string("examples/heat/") + name));
    p.outputs = {".his", ".sta", ".err", ".res", ".g1", ".lis"};
    std::string report;
    if (const std::string skipped = test_support::run_earlier_outputs_case(c, p, report); !skipped.empty())
        GTEST_SKIP() << skipped;
    EXPECT_EQ(report, "");
}

INSTANTIATE_TEST_SUITE_P(Velmor, EarlierOutputs, ::testing::ValuesIn(test_support::earlier_outputs_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tarvona::velmor::test
