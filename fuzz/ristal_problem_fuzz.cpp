// RISTAL's problem-file reader on arbitrary ristal.dat files. Every input
// error ends through the program's stop (exit), which here returns to the
// target; a crash, a hang or a sanitizer report is a finding.
#include "fuzz/support.hpp"
#include "ristal/problem_file.hpp"
#include "ristal/records.hpp"
#include "runtime/units.hpp"

#include <cstdint>
#include <cstdlib>
#include <fstream>

using namespace tarvona;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::enter_scratch_directory(argc, argv);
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
