// VELMOR's problem-file reader on arbitrary velmor.dat files. Every input
// error ends through the program's stop (exit), which here returns to the
// target; a crash, a hang or a sanitizer report is a finding.
#include "fuzz/support.hpp"
#include "mol/pde_records.hpp"
#include "runtime/units.hpp"
#include "velmor/problem_file.hpp"
#include "velmor/velmor.hpp"

#include <cmath>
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
    std::ofstream("velmor.dat", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    velmor::reset_records();
    velmor::NUMERIC_CONSTANTS.EPS = 1e-5 * std::ldexp(1.0, -37); // the rounding unit the run computes
    // What the reader accepts, the driver's prologue turns into the grid,
    // the break list and the algebraic rows: that must hold for any file.
    fuzz::exits([] {
        velmor::read_velmor_dat();
        const auto& S = velmor::PROBLEM_SIZES;
        if (velmor::DISCRETIZATION_OPTIONS.NPAE * S.NDIS + S.NAEC > velmor::MAXAEQ) return;
        velmor::prepare_estimation();
    });
    close_all_units();
    return 0;
}
