// RISTAL's problem-file reader on arbitrary ristal.dat files. Every input
// error ends through the program's stop (exit), which here returns to the
// target; a crash, a hang or a sanitizer report is a finding.
#include "fuzz/exit_hook.hpp"
#include "ristal/problem_file.hpp"
#include "ristal/records.hpp"
#include "runtime/units.hpp"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <fcntl.h>
#include <unistd.h>

using namespace tarvona;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char dir[] = "/tmp/tarvona_fuzz_ristalXXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
    // The console text of the inputs would only slow the run down.
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::ofstream("ristal.dat", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    reset_run_records();
    RUN_STATE.EPS = compute_eps();
    fuzz::exits([] { read_ristal_dat(); });
    close_all_units();
    return 0;
}
