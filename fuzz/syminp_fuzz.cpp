// The model compiler on arbitrary text: SYMINP compiles it (with Hessians,
// so that every store is laid out), and a model that compiles is evaluated
// once with values, and with gradients and Hessians where their stores stay
// of a moderate size. Any input must end with an error code or a model: a
// crash, a hang, a sanitizer report or a stop of the process (the store's
// internal-error stops) is a finding.
#include "fuzz/support.hpp"
#include "lumek/lumek.hpp"
#include "runtime/units.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace tarvona {
// The host's external function, as RISTAL's: it leaves the value alone.
void EXTFUN(int, const double*, int, double&, int*) {}
} // namespace tarvona

using namespace tarvona;

namespace {

// The fitting programs' array lengths.
constexpr int LWA = 200000, LIWA = 100000;
constexpr int model_unit = 50;
// Derivative stores larger than this (outputs times variables, squared for
// Hessians) are left out: they would only test the allocator. Values are
// always evaluated.
constexpr long long max_entries = 1 << 20;

std::vector<double> g_wa(LWA);
std::vector<int> g_iwa(LIWA);

void evaluate(int nvar, int nfmod, int lwau, int liwau)
{
    const long long n = std::max(nvar, 1), m = std::max(nfmod, 1);
    if (m > max_entries || n > max_entries) return;
    const bool gradients = n * m <= max_entries, hessians = n * n * m <= max_entries;
    std::vector<double> x(static_cast<std::size_t>(n), 0.5), f(static_cast<std::size_t>(m));
    std::vector<double> df(gradients ? static_cast<std::size_t>(m * n) : 0);
    std::vector<double> ddf(hessians ? static_cast<std::size_t>(m * n * n) : 0);
    std::unique_ptr<bool[]> active(new bool[static_cast<std::size_t>(m)]);
    for (long long i = 0; i < m; ++i) active[static_cast<std::size_t>(i)] = true;
    std::vector<int> ivlist(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) ivlist[static_cast<std::size_t>(k)] = k + 1;
    int ierr = 0;
    evaluator_state().reset();
    SYMFUN(x.data(), nvar, f.data(), nfmod, active.get(), g_wa.data(), lwau, g_iwa.data(), liwau, ivlist.data(),
           nvar, ierr);
    if (m <= 4096) {
        // Three points of a grid, the first variable varying.
        const double xs[3] = {0.25, 0.5, 1.5};
        const double* src[1] = {xs};
        const int step[1] = {1};
        std::vector<double> out(static_cast<std::size_t>(3 * m));
        int done = 0;
        ierr = 0;
        SYMFUN_GRID(3, nvar > 0 ? 1 : 0, ivlist.data(), src, step, 1, nfmod, out.data(), static_cast<int>(m), false,
                    done, x.data(), nvar, f.data(), nfmod, active.get(), g_wa.data(), lwau, g_iwa.data(), liwau,
                    ivlist.data(), nvar, ierr);
    }
    if (gradients) {
        ierr = 0;
        SYMGRA(x.data(), nvar, f.data(), nfmod, df.data(), static_cast<int>(m), active.get(), g_wa.data(), lwau,
               g_iwa.data(), liwau, ivlist.data(), nvar, ierr);
    }
    if (hessians) {
        ierr = 0;
        SYMHES(x.data(), nvar, f.data(), nfmod, df.data(), ddf.data(), static_cast<int>(m), active.get(),
               g_wa.data(), lwau, g_iwa.data(), liwau, ivlist.data(), nvar, ierr);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::enter_scratch_directory(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::ofstream("model.fun", std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                        static_cast<std::streamsize>(size));
    if (!open_unit(model_unit, "model.fun", "OLD")) std::abort();
    int lwau = 0, liwau = 0, ierr = 0, iline = 0, nvar = 0, nfmod = 0;
    const bool stopped = fuzz::exits([&] {
        SYMINP(model_unit, 0, g_wa.data(), LWA, g_iwa.data(), LIWA, lwau, liwau, ierr, iline, 2, nvar, nfmod, 0, 0);
        if (ierr == 0) evaluate(nvar, nfmod, lwau, liwau);
    });
    if (stopped) {
        std::fprintf(stderr, "the model compiler stopped the process\n");
        std::abort();
    }
    close_all_units();
    return 0;
}
