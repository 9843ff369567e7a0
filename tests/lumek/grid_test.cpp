// SYMFUN_GRID: one model at the points of a grid, checked once per call.
// Every point must come out as a SYMFUN call would make it (values, error
// codes and what is left in the model's arrays); a run stops at a point that
// fails, or that raises a floating-point flag when asked to.
#include "model_support.hpp"

#include "lumek/verified.hpp"
#include "tests/lumek/host_services.hpp"

#include <cfenv>
#include <cstring>
#include <random>

using namespace tarvona;
using namespace tarvona::testing;

namespace {

// Points as rows of a table: xs[(p-1)*N + v-1] is variable v at point p.
struct Grid {
    // N variables per point, M outputs per point and npt points, so xs holds N*npt values.
    int N = 0, M = 0, npt = 0;
    std::vector<double> xs;
    // When not empty, it needs one entry per output, at least M of them.
    std::vector<bool> active; // empty: all
};

// The out slots start at -77 so that a point whose values are never copied shows as -77; ierr and
// done start at -5 and -1.
struct Result {
    int ierr = -5, done = -1;
    std::vector<double> out; // M values per point, as copied
    std::vector<int> iwa;
    std::vector<double> wa;
};

// Builds the plain bool array that SYMFUN and SYMFUN_GRID take, with at least one element even
// when M is 0; every output is active when g.active is empty.
std::unique_ptr<bool[]> active_flags(const Grid& g)
{
    const int M = g.M > 0 ? g.M : 1;
    std::unique_ptr<bool[]> act(new bool[static_cast<std::size_t>(M)]);
    for (int i = 0; i < M; ++i) act[i] = g.active.empty() || g.active[static_cast<std::size_t>(i)];
    return act;
}

// All variables vary, all outputs are copied.
Result run_grid(const Model& m, const Grid& g, bool stop_on_fp = false)
{
    // Each run works on its own copies of the model's iwa and wa, so two runs of the same model
    // start from the same arrays and the model itself is left as it was.
    Result r{-5, -1, std::vector<double>(static_cast<std::size_t>(g.M * g.npt), -77.0), m.iwa, m.wa};
    // Each variable's step is N because a point's row is N values long: variable v at point p+1
    // lies N words after it at point p, starting from src[v-1] at point 1.
    std::vector<int> ivary, step(static_cast<std::size_t>(g.N), g.N), list;
    std::vector<const double*> src;
    for (int v = 1; v <= g.N; ++v) {
        ivary.push_back(v);
        src.push_back(g.xs.data() + v - 1);
        list.push_back(v);
    }
    // x keeps at least one element when N is 0.
    std::vector<double> x(static_cast<std::size_t>(g.N > 0 ? g.N : 1), 0.0), f(static_cast<std::size_t>(g.M), -77.0);
    const auto act = active_flags(g);
    // Outputs 1 to M of each point are copied into its row of r.out, M values apart.
    SYMFUN_GRID(g.npt, g.N, ivary.data(), src.data(), step.data(), 1, g.M, r.out.data(), g.M, stop_on_fp, r.done,
                x.data(), g.N, f.data(), g.M, act.get(), r.wa.data(), static_cast<int>(r.wa.size()), r.iwa.data(),
                static_cast<int>(r.iwa.size()), list.data(), g.N, r.ierr);
    return r;
}

// The same points, one SYMFUN call each (stopping where the grid stops).
Result run_point_by_point(const Model& m, const Grid& g)
{
    // Here done starts at 0 and counts the points whose values were copied.
    Result r{0, 0, std::vector<double>(static_cast<std::size_t>(g.M * g.npt), -77.0), m.iwa, m.wa};
    std::vector<int> list;
    for (int v = 1; v <= g.N; ++v) list.push_back(v);
    std::vector<double> f(static_cast<std::size_t>(g.M), -77.0);
    const auto act = active_flags(g);
    for (int p = 1; p <= g.npt; ++p) {
        // Point p's row starts at (p-1)*N: with N = 2, point 3 starts at xs[4]. wa and iwa carry
        // over from one call to the next, as they do inside the grid.
        SYMFUN(g.xs.data() + static_cast<std::size_t>((p - 1) * g.N), g.N, f.data(), g.M, act.get(), r.wa.data(),
               static_cast<int>(r.wa.size()), r.iwa.data(), static_cast<int>(r.iwa.size()), list.data(), g.N, r.ierr);
        // A failing point is left uncopied, as the grid leaves it.
        if (r.ierr != 0) break;
        std::copy(f.begin(), f.end(), r.out.begin() + (p - 1) * g.M);
        ++r.done;
    }
    return r;
}

Model compiled(const std::string& body, const std::string& vars)
{
    return Model(header("VARIABLE") + stmt(vars) + body + header("END"), 0);
}

TEST(Grid, ValuesAtEachPointAreThoseOfTheModel)
{
    TempDir dir;
    Model m = compiled(header("FUNCTION F") + stmt("F = X*Y + 2.0") + header("FUNCTION G") + stmt("G = X - Y"), "X, Y");
    ASSERT_EQ(m.IERR, 0);
    // Point 2 is X = -1.5 and Y = 2, so F = -1.5*2 + 2 = -1 and G = -3.5.
    const Grid g{2, 2, 4, {3, 4, -1.5, 2, 0.25, 8, 7, -3}, {}};
    const Result r = run_grid(m, g);
    EXPECT_EQ(r.ierr, 0);
    EXPECT_EQ(r.done, 4);
    for (int p = 0; p < 4; ++p) {
        const double x = g.xs[static_cast<std::size_t>(2 * p)], y = g.xs[static_cast<std::size_t>(2 * p + 1)];
        EXPECT_EQ(r.out[static_cast<std::size_t>(2 * p)], x * y + 2.0);
        EXPECT_EQ(r.out[static_cast<std::size_t>(2 * p + 1)], x - y);
    }
}

TEST(Grid, EveryModelOfTheTreeGivesWhatSymfunGivesPointByPoint)
{
    // A fixed seed gives the same points on every run.
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(-1.5, 2.5);
    int compared = 0, prepared = 0;
    for (const fs::path& file : model_corpus()) {
        TempDir dir;
        Model m(slurp(file), 0, 40000, 40000);
        // Models that do not compile or have no model function are skipped.
        if (m.IERR != 0 || m.NFMOD < 1) continue;
        // Models whose points after the first run on the prepared layout.
        const verified::Model* vm = verified::verified_model(m.iwa.data(), m.LIWA);
        // Counted once per model, while compared counts two variants per model: with 30 models
        // compared, compared is 60 and at least 20 of the models must be prepared.
        if (vm != nullptr && vm->ok[0] && vm->plain[0]) ++prepared;
        for (int variant = 0; variant < 2; ++variant) {
            Grid g{m.NVAR, m.NFMOD, 6, {}, {}};
            for (int i = 0; i < g.N * g.npt; ++i) g.xs.push_back(u(rng));
            if (variant == 1)
                for (int i = 0; i < g.M; ++i) g.active.push_back(i % 2 == 0);
            const Result a = run_grid(m, g), b = run_point_by_point(m, g);
            const std::string what = file.filename().string() + " variant " + std::to_string(variant);
            EXPECT_EQ(a.ierr, b.ierr) << what;
            EXPECT_EQ(a.done, b.done) << what;
            for (std::size_t i = 0; i < a.out.size(); ++i)
                EXPECT_TRUE(same_bits(a.out[i], b.out[i])) << what << " value " << i;
            EXPECT_EQ(a.iwa, b.iwa) << what;
            for (std::size_t i = 0; i < a.wa.size(); ++i)
                if (!same_bits(a.wa[i], b.wa[i])) {
                    ADD_FAILURE() << what << ": WA(" << i + 1 << ") differs";
                    break;
                }
            ++compared;
        }
        // The corpus loop ends at the first model that failed.
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GE(compared, 20);
    EXPECT_GE(prepared, compared / 3);
}

TEST(Grid, ARunStopsAtThePointThatFails)
{
    TempDir dir;
    Model m = compiled(header("FUNCTION F") + stmt("F = 1/X"), "X");
    ASSERT_EQ(m.IERR, 0);
    // The third point, X = 0, fails with error 9 after two points are done.
    const Result r = run_grid(m, Grid{1, 1, 5, {2, 4, 0, 8, 16}, {}});
    EXPECT_EQ(r.ierr, 9);
    EXPECT_EQ(r.done, 2);
    EXPECT_EQ(r.out[0], 0.5);
    EXPECT_EQ(r.out[1], 0.25);
    EXPECT_EQ(r.out[2], -77.0); // the failed point's value is not copied
}

TEST(Grid, AskedToARunStopsAtThePointThatRaisesAFlag)
{
    TempDir dir;
    Model m = compiled(header("FUNCTION F") + stmt("F = X*X"), "X");
    ASSERT_EQ(m.IERR, 0);
    // 1e200 squared overflows at point 3. With the stop, done is 2 and the flagged point is not
    // counted; without it, all 4 points run. The flag is raised either way.
    const Grid g{1, 1, 4, {2, 3, 1e200, 5}, {}};
    for (const bool stop : {true, false}) {
        // Cleared so that only this run's flags are seen.
        std::feclearexcept(FE_ALL_EXCEPT);
        const Result r = run_grid(m, g, stop);
        EXPECT_EQ(r.ierr, 0);
        EXPECT_EQ(r.done, stop ? 2 : 4) << stop;
        EXPECT_EQ(r.out[1], 9.0);
        EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
    }
    // Flags are cleared so that they do not carry into later tests.
    std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(Grid, VariablesOrOutputsOutsideTheModelAreRefused)
{
    TempDir dir;
    Model m = compiled(header("FUNCTION F") + stmt("F = X*Y"), "X, Y");
    ASSERT_EQ(m.IERR, 0);
    double xs[2] = {1, 2}, x[2] = {0, 0}, f[1] = {0}, out[1] = {-77};
    const double* src[2] = {xs, xs + 1};
    const int step[2] = {2, 2}, list[2] = {1, 2};
    bool act[1] = {true};
    struct Case {
        int ivary, iout, nout, ierr;
    } cases[] = {{0, 1, 1, 43}, {3, 1, 1, 43}, {2, 0, 1, 44}, {2, 1, 2, 44}, {2, 2, 1, 44}, {2, 1, 1, 0}};
    for (const Case& c : cases) {
        const int ivary[2] = {1, c.ivary};
        int done = -1, ierr = -5;
        SYMFUN_GRID(1, 2, ivary, src, step, c.iout, c.nout, out, 1, false, done, x, 2, f, 1, act, m.wa.data(), m.LWA,
                    m.iwa.data(), m.LIWA, list, 2, ierr);
        EXPECT_EQ(ierr, c.ierr) << c.ivary << " " << c.iout << " " << c.nout;
        // A refused call evaluates no point.
        EXPECT_EQ(done, c.ierr == 0 ? 1 : 0);
    }
    // Only the valid case writes out: X*Y = 1*2 = 2.
    EXPECT_EQ(out[0], 2.0);
}

TEST(Grid, AStoreWrittenBetweenCallsIsSeenByTheNext)
{
    TempDir dir;
    Model m = compiled(header("FUNCTION F") + stmt("F = X*Y + 2.0"), "X, Y");
    ASSERT_EQ(m.IERR, 0);
    const Grid g{2, 1, 2, {3, 4, 5, 6}, {}};
    // 3*4 + 2 = 14 and 5*6 + 2 = 32.
    EXPECT_EQ(run_grid(m, g).out, (std::vector<double>{14, 32}));
    // The code is PUSH_VAR 1, PUSH_VAR 2, MUL, PUSH_RNUM k, ADD, STORE 1, END.
    int* code = m.iwa.data() + m.offsets()(kind::CODE);
    ASSERT_EQ(code[4], op::MUL);
    // The change is made in the model's iwa, which every run_grid call copies afresh: 3 - 4 + 2 =
    // 1 and 5 - 6 + 2 = 1.
    code[4] = op::SUB;
    EXPECT_EQ(run_grid(m, g).out, (std::vector<double>{1, 1}));
    code[3] = 1000; // an operand outside its section: EVAL's error, no run
    const Result bad = run_grid(m, g);
    EXPECT_EQ(bad.ierr, 26);
    // No point is done when the code itself is refused.
    EXPECT_EQ(bad.done, 0);
}

} // namespace
