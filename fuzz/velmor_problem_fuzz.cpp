// VELMOR's problem-file reader on arbitrary velmor.dat files. Every input
// error ends through the program's stop (exit), which here returns to the
// target; a crash, a hang or a sanitizer report is a finding.
#include "fuzz/exit_hook.hpp"
#include "mol/pde_records.hpp"
#include "runtime/units.hpp"
#include "velmor/problem_file.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

using namespace tarvona;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char dir[] = "/tmp/tarvona_fuzz_velmorXXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
    // The console text of the inputs would only slow the run down.
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::ofstream("velmor.dat", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    velmor::reset_records();
    velmor::NUMERIC_CONSTANTS.EPS = 1e-5 * std::ldexp(1.0, -37); // the rounding unit the run computes
    fuzz::exits([] { velmor::read_velmor_dat(); });
    close_all_units();
    return 0;
}
