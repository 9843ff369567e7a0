// SYMFUN_EACH: one model at many points, checked once per call. Every point
// must come out as a SYMFUN call would make it (values, error codes and what
// is left in the model's arrays), and a store written between two points
// must be seen at the second.
#include "model_support.hpp"

#include "lumek/verified.hpp"
#include "tests/lumek/host_services.hpp"

#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>

using namespace tarvona;
using namespace tarvona::testing;

namespace {

// Compares bit patterns, so 0.0 and -0.0 count as different, while any two NaNs count as equal
// whatever their bits; outputs of the two runs must match this exactly.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); }

// A host of SYMFUN_EACH for tests: point P takes the variables points[P-1];
// after each point FVAL and IERR are recorded; `at_load` runs before a
// point is loaded (to write the store), `stop_after` ends the run.
struct Host {
    // load copies the whole inner vector into X, so each inner vector's length sets how many
    // variables a point writes.
    std::vector<std::vector<double>> points;
    // fval, M and ierr are set by run_points before a run; take copies M doubles from fval and
    // reads *ierr after each point.
    const double* fval = nullptr;
    int M = 0;
    const int* ierr = nullptr;
    std::vector<std::vector<double>> values;
    std::vector<int> codes;
    std::vector<int> loaded;
    // take returns false at this point and so ends the run; points count from 1, so 0 never stops.
    // throw_at works the same way, with 0 never throwing.
    int stop_after = 0;
    int throw_at = 0;
    // Called with P before the variables are copied, so a store it writes is in place before that
    // point is evaluated.
    std::function<void(int)> at_load;

    // P is recorded before at_load and the copy, so loaded lists every point that was started,
    // including one at which take later throws.
    static void load(int P, double* X, void* h)
    {
        Host& host = *static_cast<Host*>(h);
        host.loaded.push_back(P);
        if (host.at_load) host.at_load(P);
        const auto& x = host.points[static_cast<std::size_t>(P - 1)];
        std::copy(x.begin(), x.end(), X);
    }
    // The throw comes before anything is recorded, so a point at which take throws leaves no value
    // and no code.
    static bool take(int P, void* h)
    {
        Host& host = *static_cast<Host*>(h);
        if (P == host.throw_at) throw std::runtime_error("host gives up");
        host.values.emplace_back(host.fval, host.fval + host.M);
        host.codes.push_back(*host.ierr);
        return P != host.stop_after;
    }
};

struct Arrays {
    std::vector<int> iwa;
    std::vector<double> wa;
};

// Runs the points through SYMFUN_EACH (each = true) or one SYMFUN call per
// point, on copies of the model's arrays; the host records each point.
Arrays run_points(const Model& m, Host& host, const std::vector<bool>& active, bool each)
{
    // Each run works on its own copy of the model's arrays, so two runs of one model never see
    // each other's writes, and the copies can be compared afterwards.
    Arrays a{m.iwa, m.wa};
    const int N = m.NVAR, M = m.NFMOD;
    // Both sizes are at least 1, so the pointers refer to at least one element even when N or M is
    // zero. f starts at -77.0, so an output that is never written shows that value in both runs
    // alike.
    std::vector<double> x(static_cast<std::size_t>(N > 0 ? N : 1), 0.0);
    std::vector<double> f(static_cast<std::size_t>(M > 0 ? M : 1), -77.0);
    std::unique_ptr<bool[]> act(new bool[f.size()]);
    // An empty active vector makes every function active. Otherwise active needs at least f.size()
    // entries.
    for (std::size_t i = 0; i < f.size(); ++i) act[i] = active.empty() || active[i];
    std::vector<int> list;
    for (int i = 1; i <= N; ++i) list.push_back(i);
    // ierr starts at -5 and host.ierr points at it, so take reads whatever code the evaluation
    // left for that point.
    int ierr = -5;
    host.fval = f.data();
    host.M = M;
    host.ierr = &ierr;
    const int LWA = static_cast<int>(a.wa.size()), LIWA = static_cast<int>(a.iwa.size());
    if (each) {
        SYMFUN_EACH(static_cast<int>(host.points.size()), Host::load, Host::take, &host, x.data(), N, f.data(), M,
                    act.get(), a.wa.data(), LWA, a.iwa.data(), LIWA, list.data(), N, ierr);
    } else {
        // Mirrors SYMFUN_EACH one call at a time: load, evaluate, take, and stop as soon as take
        // returns false. The loaded and codes sequences must therefore come out equal.
        for (int P = 1; P <= static_cast<int>(host.points.size()); ++P) {
            Host::load(P, x.data(), &host);
            SYMFUN(x.data(), N, f.data(), M, act.get(), a.wa.data(), LWA, a.iwa.data(), LIWA, list.data(), N, ierr);
            if (!Host::take(P, &host)) break;
        }
    }
    return a;
}

// codes and loaded are checked first, so both runs have the same number of points before values
// are compared. The WA scan reports only the first differing cell.
void expect_same_runs(const Host& a, const Host& b, const Arrays& aa, const Arrays& ba, const std::string& what)
{
    ASSERT_EQ(a.codes, b.codes) << what;
    ASSERT_EQ(a.loaded, b.loaded) << what;
    for (std::size_t p = 0; p < a.values.size(); ++p)
        for (std::size_t i = 0; i < a.values[p].size(); ++i)
            EXPECT_TRUE(same_bits(a.values[p][i], b.values[p][i])) << what << " point " << p + 1 << " output " << i + 1;
    EXPECT_EQ(aa.iwa, ba.iwa) << what;
    ASSERT_EQ(aa.wa.size(), ba.wa.size());
    for (std::size_t i = 0; i < aa.wa.size(); ++i)
        if (!same_bits(aa.wa[i], ba.wa[i])) {
            ADD_FAILURE() << what << ": WA(" << i + 1 << ") differs";
            break;
        }
}

// Values are compared exactly. For example, point (3, 4) must give F = 3*4 + 2 = 14 and G = 3 - 4
// = -1.
TEST(ManyPoints, ValuesAtEachPointAreThoseOfTheModel)
{
    TempDir dir;
    Model m(header("VARIABLE") + stmt("X, Y") + header("FUNCTION F") + stmt("F = X*Y + 2.0") +
                header("FUNCTION G") + stmt("G = X - Y") + header("END"),
            0);
    ASSERT_EQ(m.IERR, 0);
    Host host;
    host.points = {{3, 4}, {-1.5, 2}, {0.25, 8}, {7, -3}};
    run_points(m, host, {}, true);
    ASSERT_EQ(host.values.size(), 4u);
    for (std::size_t p = 0; p < 4; ++p) {
        const double x = host.points[p][0], y = host.points[p][1];
        EXPECT_EQ(host.codes[p], 0);
        EXPECT_EQ(host.values[p][0], x * y + 2.0);
        EXPECT_EQ(host.values[p][1], x - y);
    }
}

TEST(ManyPoints, EveryModelOfTheTreeGivesWhatSymfunGivesPointByPoint)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(-1.5, 2.5);
    int compared = 0, prepared = 0;
    for (const fs::path& file : model_corpus()) {
        TempDir dir;
        Model m(slurp(file), 0, 40000, 40000);
        // Models that fail to build, or that have no functions, are skipped and do not count in
        // compared.
        if (m.IERR != 0 || m.NFMOD < 1) continue;
        // Models whose points after the first run on the prepared layout.
        const verified::Model* vm = verified::verified_model(m.iwa.data(), m.LIWA);
        // prepared counts models, but compared counts two variants per model. With 30 models,
        // compared is 60 and prepared must reach 20, so about two thirds of the models must
        // qualify.
        if (vm != nullptr && vm->ok[0] && vm->plain[0]) ++prepared;
        for (int variant = 0; variant < 2; ++variant) {
            std::vector<bool> active;
            if (variant == 1)
                for (int i = 0; i < m.NFMOD; ++i) active.push_back(i % 2 == 0);
            Host each, single;
            // Six points drawn from [-1.5, 2.5) with the fixed seed 17, so the test is
            // reproducible. single gets the identical points.
            for (int p = 0; p < 6; ++p) {
                std::vector<double> x;
                for (int i = 0; i < m.NVAR; ++i) x.push_back(u(rng));
                each.points.push_back(x);
            }
            single.points = each.points;
            const Arrays a = run_points(m, each, active, true);
            const Arrays b = run_points(m, single, active, false);
            expect_same_runs(each, single, a, b, file.filename().string() + " variant " + std::to_string(variant));
            ++compared;
        }
        // Stops at the first model that fails, which keeps the output to that model.
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GE(compared, 20);
    EXPECT_GE(prepared, compared / 3);
}

// At X = 0, 1/X gives code 9 for point 2 only, and the run goes on. stop_after = 4 ends the run
// after point 4, so point 5 is never loaded.
TEST(ManyPoints, AnErrorAtAPointIsThatPointsAndTheHostMayStop)
{
    TempDir dir;
    Model m(header("VARIABLE") + stmt("X") + header("FUNCTION F") + stmt("F = 1/X") + header("END"), 0);
    ASSERT_EQ(m.IERR, 0);
    Host host;
    host.points = {{2}, {0}, {4}, {8}, {16}};
    host.stop_after = 4;
    run_points(m, host, {}, true);
    ASSERT_EQ(host.codes, (std::vector<int>{0, 9, 0, 0}));
    EXPECT_EQ(host.values[0][0], 0.5);
    EXPECT_EQ(host.values[2][0], 0.25);
    EXPECT_EQ(host.values[3][0], 0.125);
    EXPECT_EQ(host.loaded, (std::vector<int>{1, 2, 3, 4}));
}

TEST(ManyPoints, AStoreWrittenBetweenPointsIsSeenAtTheNextPoint)
{
    TempDir dir;
    Model m(header("VARIABLE") + stmt("X, Y") + header("FUNCTION F") + stmt("F = X*Y + 2.0") + header("END"), 0);
    ASSERT_EQ(m.IERR, 0);
    const SECTION_OFFSETS o = m.offsets();
    // The code is PUSH_VAR 1, PUSH_VAR 2, MUL, PUSH_RNUM k, ADD, STORE 1, END.
    ASSERT_EQ(m.code()[4], op::MUL);
    for (const bool each : {true, false}) {
        Host host;
        host.points = {{3, 4}, {3, 4}, {3, 4}, {3, 4}, {3, 4}, {3, 4}};
        // The lambda captures code by reference. It runs only during the evaluation, after the
        // line below has pointed code into this copy's code section.
        int* code = nullptr; // the copy's code, set once the run has its arrays
        host.at_load = [&](int P) {
            if (P == 3) code[4] = op::SUB;        // another operator
            if (P == 4) code[3] = 1000;           // an operand outside its section: EVAL's 26
            if (P == 5) code[3] = 2, code[4] = op::MUL; // restored
            if (P == 6) code[4] = op::ADD;
        };
        // run_points copies the arrays: reach the copy through the host.
        Arrays a{m.iwa, m.wa};
        // Index 4 is the MUL. Index 3 is PUSH_RNUM's operand, which at_load moves out of its
        // section at point 4.
        code = a.iwa.data() + o(kind::CODE);
        const int LWA = static_cast<int>(a.wa.size()), LIWA = static_cast<int>(a.iwa.size());
        double x[2], f[1];
        bool act[1] = {true};
        const int list[2] = {1, 2};
        int ierr = -5;
        host.fval = f;
        host.M = 1;
        host.ierr = &ierr;
        if (each) {
            SYMFUN_EACH(6, Host::load, Host::take, &host, x, 2, f, 1, act, a.wa.data(), LWA, a.iwa.data(), LIWA, list, 2,
                        ierr);
        } else {
            for (int P = 1; P <= 6; ++P) {
                Host::load(P, x, &host);
                SYMFUN(x, 2, f, 1, act, a.wa.data(), LWA, a.iwa.data(), LIWA, list, 2, ierr);
                // The return value is ignored because stop_after is 0 here, so take never asks to
                // stop.
                Host::take(P, &host);
            }
        }
        // Every point is (3, 4). Points 1 and 2 give 3*4 + 2 = 14. Point 3 uses SUB: 3 - 4 + 2 =
        // 1. Point 4 fails with code 26. Point 5 is restored to 14. Point 6 uses ADD: 3 + 4 + 2 =
        // 9. Both paths must agree.
        ASSERT_EQ(host.codes, (std::vector<int>{0, 0, 0, 26, 0, 0})) << each;
        EXPECT_EQ(host.values[0][0], 14.0);
        EXPECT_EQ(host.values[1][0], 14.0);
        EXPECT_EQ(host.values[2][0], 1.0);
        EXPECT_EQ(host.values[4][0], 14.0);
        EXPECT_EQ(host.values[5][0], 9.0);
    }
}

TEST(ManyPoints, AHostThatThrowsEndsTheCallAndTheNextOneRuns)
{
    TempDir dir;
    Model m(header("VARIABLE") + stmt("X") + header("FUNCTION F") + stmt("F = X*X") + header("END"), 0);
    ASSERT_EQ(m.IERR, 0);
    Host host;
    host.points = {{1}, {2}, {3}};
    host.throw_at = 2;
    // Point 2 throws in take before recording, and the exception passes out of SYMFUN_EACH and
    // run_points. Point 3 is never loaded.
    EXPECT_THROW(run_points(m, host, {}, true), std::runtime_error);
    EXPECT_EQ(host.loaded, (std::vector<int>{1, 2}));
    Host again;
    again.points = {{1}, {2}, {3}};
    // run_points copied the arrays, so m is unchanged and a fresh run gives all three points, with
    // 3*3 = 9 at point 3.
    run_points(m, again, {}, true);
    ASSERT_EQ(again.codes, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(again.values[2][0], 9.0);
}

} // namespace
