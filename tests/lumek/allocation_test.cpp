// No evaluation allocates: every heap allocation of this test program is
// counted, and the evaluation entries (the first call, which verifies the
// model, included, and the grid entry) must leave the count as they found it.
#include "model_support.hpp"

#include "tests/lumek/allocation_counter.hpp"

using tarvona::testing_alloc::allocations;

using namespace tarvona;
using namespace tarvona::testing;

namespace {

TEST(Allocation, EvaluationsAllocateNothing)
{
    for (const fs::path& file : model_corpus()) {
        TempDir dir;
        Model m(slurp(file), 2, 40000, 40000);
        ASSERT_EQ(m.IERR, 0) << file;
        const int N = m.NVAR, M = m.NFMOD > 0 ? m.NFMOD : 1;
        std::vector<double> x(static_cast<std::size_t>(N), 0.7), f(M), g(M * N), h(M * N * N);
        std::vector<int> list;
        for (int i = 1; i <= N; ++i) list.push_back(i);
        std::unique_ptr<bool[]> active(new bool[static_cast<std::size_t>(M)]);
        for (int i = 0; i < M; ++i) active[i] = true;
        int ierr = 0, done = 0;
        // Three grid points, every variable varying (from x with step 0).
        std::vector<int> step(static_cast<std::size_t>(N), 0);
        std::vector<const double*> src(static_cast<std::size_t>(N), x.data());
        std::vector<double> xg(static_cast<std::size_t>(N), 0.0), grid_out(static_cast<std::size_t>(3 * M));
        const long before = allocations;
        for (int round = 0; round < 2; ++round) {
            SYMFUN(x.data(), N, f.data(), m.NFMOD, active.get(), m.wa.data(), m.LWA, m.iwa.data(), m.LIWA,
                   list.data(), N, ierr);
            SYMGRA(x.data(), N, f.data(), m.NFMOD, g.data(), M, active.get(), m.wa.data(), m.LWA, m.iwa.data(),
                   m.LIWA, list.data(), N, ierr);
            SYMHES(x.data(), N, f.data(), m.NFMOD, g.data(), h.data(), M, active.get(), m.wa.data(), m.LWA,
                   m.iwa.data(), m.LIWA, list.data(), N, ierr);
            SYMFUN_GRID(3, N, list.data(), src.data(), step.data(), 1, m.NFMOD, grid_out.data(), M, true, done,
                        xg.data(), N, f.data(), m.NFMOD, active.get(), m.wa.data(), m.LWA, m.iwa.data(), m.LIWA,
                        list.data(), N, ierr);
        }
        EXPECT_EQ(allocations, before) << file;
    }
}

} // namespace
