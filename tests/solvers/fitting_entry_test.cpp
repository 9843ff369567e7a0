// The entry tests of the four data-fitting front ends with their exact
// messages, and the length tests of the caller's arrays that keep every
// front end from writing past them.
#include "fitting_fixture.hpp"
#include "stats_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace fitting_test;
using tarvona::Mat;

namespace {

// Unit number every spoiled call writes its history to; it is opened afresh with REPLACE around
// each call, so the text read back holds one case only.
constexpr int iout = 41;

// Three fitting functions of two parameters and one equality constraint;
// the values are never needed beyond the start point.
Problem small_fit()
{
    Problem p;
    p.L = 3;
    p.N = 2;
    p.M = 1;
    // ME = M = 1 makes the single constraint an equality, so the cases with ME = 2 and ME = -1
    // each fall just outside 0 <= ME <= M.
    p.ME = 1;
    p.x0 = {0.5, 0.5};
    p.xl = {-10.0, -10.0};
    p.xu = {10.0, 10.0};
    // Writes L + M = 4 entries: the three fitting values, then the constraint in out[3].
    p.values = [](const double* x, double* out) {
        out[0] = x[0] - 1.0;
        out[1] = x[1] - 2.0;
        out[2] = x[0] + x[1];
        out[3] = x[0] - x[1];
    };
    p.jacobian = [](const double*, Mat<double> J) {
        J(1, 1) = 1.0, J(1, 2) = 0.0;
        J(2, 1) = 0.0, J(2, 2) = 1.0;
        J(3, 1) = 1.0, J(3, 2) = 1.0;
        J(4, 1) = 1.0, J(4, 2) = -1.0;
    };
    return p;
}

std::string message(const std::string& text, const std::string& value)
{
    // Eight blanks, the message and its value, then a newline and an empty line; e.g. message(e6 +
    // "L:", i8(3)) is the ERROR 6 line ending in seven blanks and 3.
    return std::string(8, ' ') + text + value + "\n\n";
}

std::string i8(int v)
{
    std::string s = std::to_string(v);
    // Right-justifies in eight columns, as the front ends print integers: i8(-10) is five blanks,
    // then -10.
    return std::string(8 - s.size(), ' ') + s;
}

// One case of the table: what the caller gets wrong, and the answer.
struct EntryCase {
    Front fe;
    const char* what;
    std::function<void(Problem&, Dims&, Fit&)> spoil; // applied before the call (Fit for IFAIL, RESSIZ)
    // The expected IFAIL: 6 for a wrong dimension or count, 9 for a wrong RESSIZ or IFAIL.
    int ifail;
    std::string text;
};

// Dimensions that pass for small_fit(): L = 3, N = 2, M = 1, ME = 1.
std::vector<EntryCase> entry_cases()
{
    // The values in each front end's comment come from program_dims: e.g. LESKAR has LMMAX = M + L
    // = 4, LNDIM = L + N + 1 = 6 and LMNN2 = M + 3L + 2N + 2 = 16.
    std::vector<EntryCase> c;
    // Common prefix of the ERROR 6 messages; the parameter name and its eight-column value follow.
    const std::string e6 = " *** ERROR 6: Wrong input parameter ";
    // LESKAR: LNDIM 6, LMMAX 4, LMNN2 16.
    c.push_back({Front::leskar, "LNDIM = N + L - 1", [](Problem&, Dims& d, Fit&) { d.lndim = 4; }, 6,
                 message(e6 + "L:", i8(3))});
    c.push_back({Front::leskar, "L = 0", [](Problem& p, Dims&, Fit&) { p.L = 0; }, 6, message(e6 + "L:", i8(0))});
    // Together with the case above, this pins which name the message gives: LNDIM 4 is reported
    // against L with L's value 3, and LNDIM 5 against N with N's value 2.
    c.push_back({Front::leskar, "LNDIM = N + L", [](Problem&, Dims& d, Fit&) { d.lndim = 5; }, 6,
                 message(e6 + "N:", i8(2))});
    c.push_back({Front::leskar, "N = 0", [](Problem& p, Dims&, Fit&) { p.N = 0; }, 6, message(e6 + "N:", i8(0))});
    c.push_back({Front::leskar, "LMMAX = L + M - 1", [](Problem&, Dims& d, Fit&) { d.lmmax = 3; }, 6,
                 message(e6 + "M:", i8(1))});
    c.push_back({Front::leskar, "M < 0", [](Problem& p, Dims&, Fit&) { p.M = -1; }, 6, message(e6 + "M:", i8(-1))});
    c.push_back({Front::leskar, "ME > M", [](Problem& p, Dims&, Fit&) { p.ME = 2; }, 6, message(e6 + "ME:", i8(2))});
    c.push_back({Front::leskar, "ME < 0", [](Problem& p, Dims&, Fit&) { p.ME = -1; }, 6,
                 message(e6 + "ME:", i8(-1))});
    c.push_back({Front::leskar, "LMNN2 one short", [](Problem&, Dims& d, Fit&) { d.lmnn2 = 15; }, 6,
                 message(e6 + "LMNN2:", i8(15))});
    // RESSIZ is printed in a thirteen-column D-exponent field: -2.5 becomes -0.2500D+01 and zero
    // becomes 0.0000D+00, each behind blanks.
    c.push_back({Front::leskar, "RESSIZ = 0", [](Problem&, Dims&, Fit& f) { f.ressiz = 0.0; }, 9,
                 message(" *** ERROR 9: Wrong input parameter RESSIZ:", "   0.0000D+00")});
    c.push_back({Front::leskar, "RESSIZ < 0", [](Problem&, Dims&, Fit& f) { f.ressiz = -2.5; }, 9,
                 message(" *** ERROR 9: Wrong input parameter RESSIZ:", "  -0.2500D+01")});
    // MORLA1: LNDIM 9, LMMAX 7, LMNN2 25.
    c.push_back({Front::morla1, "L = 0", [](Problem& p, Dims&, Fit&) { p.L = 0; }, 6, message(e6 + "L:", i8(0))});
    c.push_back({Front::morla1, "LNDIM = N + 2L", [](Problem&, Dims& d, Fit&) { d.lndim = 8; }, 6,
                 message(e6 + "N:", i8(2))});
    c.push_back({Front::morla1, "LMMAX = L + M - 1", [](Problem&, Dims& d, Fit&) { d.lmmax = 3; }, 6,
                 message(e6 + "M:", i8(1))});
    c.push_back({Front::morla1, "ME > M", [](Problem& p, Dims&, Fit&) { p.ME = 2; }, 6, message(e6 + "ME:", i8(2))});
    c.push_back({Front::morla1, "LMNN2 one short", [](Problem&, Dims& d, Fit&) { d.lmnn2 = 24; }, 6,
                 message(e6 + "LLMNN2:", i8(24))});
    // In this table only MORLA1 is checked for IFAIL on entry: both -10 and 1 are refused with
    // code 9, and the value is printed in eight columns.
    c.push_back({Front::morla1, "IFAIL = -10", [](Problem&, Dims&, Fit& f) { f.ifail = -10; }, 9,
                 message(" *** ERROR 9: Wrong input parameter IFAIL:", i8(-10))});
    c.push_back({Front::morla1, "IFAIL = 1", [](Problem&, Dims&, Fit& f) { f.ifail = 1; }, 9,
                 message(" *** ERROR 9: Wrong input parameter IFAIL:", i8(1))});
    // TEFRIN: LNDIM 4, LMMAX 4, LMNN2 15.
    c.push_back({Front::tefrin, "L = 0", [](Problem& p, Dims&, Fit&) { p.L = 0; }, 6, message(e6 + "L:", i8(0))});
    c.push_back({Front::tefrin, "LNDIM = N + 1", [](Problem&, Dims& d, Fit&) { d.lndim = 3; }, 6,
                 message(e6 + "N:", i8(2))});
    // TEFRIN splits a short LMMAX two ways: LMMAX = 1 = M is reported against M, while LMMAX = 3,
    // above M but below L + M, is reported under LMMAX itself.
    c.push_back({Front::tefrin, "M = LMMAX", [](Problem&, Dims& d, Fit&) { d.lmmax = 1; }, 6,
                 message(e6 + "M:", i8(1))});
    c.push_back({Front::tefrin, "ME > M", [](Problem& p, Dims&, Fit&) { p.ME = 2; }, 6, message(e6 + "ME:", i8(2))});
    c.push_back({Front::tefrin, "LMNN2 one short", [](Problem&, Dims& d, Fit&) { d.lmnn2 = 14; }, 6,
                 message(e6 + "LMNN2:", i8(14))});
    c.push_back({Front::tefrin, "M < LMMAX < L + M", [](Problem&, Dims& d, Fit&) { d.lmmax = 3; }, 6,
                 message(e6 + "LMMAX:", i8(3))});
    // GOSTEX: LNDIM 3, LMMAX 4, LMNN2 7.
    c.push_back({Front::gostex, "LMMAX = M + L - 1", [](Problem&, Dims& d, Fit&) { d.lmmax = 3; }, 6,
                 message(e6 + "L:", i8(3))});
    // GOSTEX passes with LNDIM = N + 1 = 3, so LNDIM = N = 2 is one short and is reported against
    // N.
    c.push_back({Front::gostex, "LNDIM = N", [](Problem&, Dims& d, Fit&) { d.lndim = 2; }, 6,
                 message(e6 + "N:", i8(2))});
    c.push_back({Front::gostex, "M < 0", [](Problem& p, Dims&, Fit&) { p.M = -1; }, 6, message(e6 + "M:", i8(-1))});
    c.push_back({Front::gostex, "ME > M", [](Problem& p, Dims&, Fit&) { p.ME = 2; }, 6, message(e6 + "ME:", i8(2))});
    c.push_back({Front::gostex, "MNN2 one short", [](Problem&, Dims& d, Fit&) { d.lmnn2 = 6; }, 6,
                 message(e6 + "MNN2:", i8(6))});
    return c;
}

class FittingEntry : public stats_test::InTempDir {};

// Runs one spoiled call; returns the text written on the unit.
std::string spoiled_call(const EntryCase& ec, int iprint, int& ifail, double& ressiz_after, bool& untouched)
{
    // A fresh fit for each call: the two-argument Fit constructor sizes every array from
    // program_dims before spoil runs, so no change from an earlier case carries over.
    Problem p = small_fit();
    Fit fit(ec.fe, p);
    // The spoilt sizes are only claimed: the arrays keep their real lengths.
    ec.spoil(fit.p, fit.d, fit);
    fit.iprint = iprint;
    fit.iout = iout;
    // EXPECT rather than ASSERT, because ASSERT_* may only be used in functions that return void.
    EXPECT_TRUE(tarvona::open_unit(iout, "entry.his", "REPLACE"));
    // Whole vectors are copied, guard elements included, so the comparison after the call also
    // sees any write past the claimed or the real lengths.
    const auto x = fit.x, f = fit.f, u = fit.u, wa = fit.wa, fjac = fit.fjac;
    const auto kwa = fit.kwa;
    fit.call();
    ifail = fit.ifail;
    // Kept for the GOSTEX test, which needs RESSIZ handed back as given when an entry test fails.
    ressiz_after = fit.ressiz;
    untouched = x == fit.x && f == fit.f && u == fit.u && wa == fit.wa && kwa == fit.kwa && fjac == fit.fjac;
    tarvona::close_unit(iout);
    return stats_test::slurp("entry.his");
}

} // namespace

TEST_F(FittingEntry, EachFailingTestSetsItsCodeWritesItsMessageAndTouchesNothing)
{
    // Each case runs twice: at print level 1 its exact text must appear, and at level 0 nothing
    // may be written while the code stays the same.
    for (const EntryCase& ec : entry_cases()) {
        SCOPED_TRACE(std::string(front_name(ec.fe)) + ": " + ec.what);
        int ifail = 0;
        double ressiz = 0.0;
        bool untouched = false;
        const std::string text = spoiled_call(ec, 1, ifail, ressiz, untouched);
        EXPECT_EQ(ifail, ec.ifail);
        EXPECT_EQ(text, ec.text);
        EXPECT_TRUE(untouched);
        // Silent at print level 0, with the same code.
        EXPECT_EQ(spoiled_call(ec, 0, ifail, ressiz, untouched), "");
        EXPECT_EQ(ifail, ec.ifail);
    }
}

TEST_F(FittingEntry, RessizThatIsNotANumberIsRejected)
{
    // Only the head of the message is compared, since the printed form of a NaN is not pinned
    // here.
    EntryCase ec{Front::leskar, "RESSIZ NaN",
                 [](Problem&, Dims&, Fit& f) { f.ressiz = std::numeric_limits<double>::quiet_NaN(); }, 9, ""};
    int ifail = 0;
    double ressiz = 0.0;
    bool untouched = false;
    const std::string text = spoiled_call(ec, 1, ifail, ressiz, untouched);
    EXPECT_EQ(ifail, 9);
    // rfind with position 0 is a starts-with test; the expected head begins with nine blanks,
    // eight from the margin and one opening the message.
    EXPECT_EQ(text.rfind("         *** ERROR 9: Wrong input parameter RESSIZ:", 0), 0u) << text;
    EXPECT_TRUE(untouched);
}

TEST_F(FittingEntry, GostexClearsRessizOnlyWhenTheEntryTestsPass)
{
    // A failing call: LNDIM one short gives code 6, and RESSIZ must come back as 3.5.
    EntryCase failing{Front::gostex, "LNDIM = N", [](Problem&, Dims& d, Fit& f) { d.lndim = 2, f.ressiz = 3.5; }, 6,
                      ""};
    int ifail = 0;
    double ressiz = 0.0;
    bool untouched = false;
    spoiled_call(failing, 0, ifail, ressiz, untouched);
    EXPECT_EQ(ressiz, 3.5);

    // A passing start: values and Jacobian are evaluated first, so the first call sees a real
    // point; it may finish or ask for values or derivatives, but RESSIZ must already be zero.
    Fit fit(Front::gostex, small_fit());
    fit.ressiz = 3.5;
    fit.evaluate_values();
    fit.evaluate_jacobian();
    fit.call();
    EXPECT_EQ(fit.ressiz, 0.0);
    EXPECT_TRUE(fit.ifail == -1 || fit.ifail == -2 || fit.ifail == 0) << fit.ifail;
}

// ---------------------------------------------------------------------------
// Arrays too short for what would be written: code 5 before anything is
// written, and with the arrays exactly as long as the front end demands no
// write past them either.
// ---------------------------------------------------------------------------

namespace {

// One of the four arrays checked: name labels the trace, shorten sets its claimed length one below
// what front_needs demands, and line gives the expected message without the margin.
struct ShortArray {
    const char* name;
    std::function<void(Dims&, const Needs&)> shorten;
    std::function<std::string(const Needs&)> line;
};

std::vector<ShortArray> short_arrays()
{
    return {
        {"WA", [](Dims& d, const Needs& n) { d.lwa = static_cast<int>(n.lwa - 1); },
         [](const Needs& n) {
             std::string v = std::to_string(n.lwa);
             // WA's need is a long long, printed in ten columns straight after "least"; e.g. 323
             // for LESKAR on small_fit appears as seven blanks and 323.
             return " *** ERROR 5: Length of WA too short, should be at least" + std::string(10 - v.size(), ' ') + v;
         }},
        {"KWA", [](Dims& d, const Needs& n) { d.lkwa = n.lkwa - 1; },
         [](const Needs& n) {
             return " *** ERROR 5: Length of KWA too short, should be at least " + i8(n.lkwa) + " but is" +
                    i8(n.lkwa - 1);
         }},
        {"ACTIVE", [](Dims& d, const Needs& n) { d.lact = n.lact - 1; },
         [](const Needs& n) { return " *** ERROR 5: Length of ACTIVE too short, should be at least" + i8(n.lact); }},
        {"FJAC", [](Dims& d, const Needs& n) { d.fjac_cols = n.fjac_cols - 1; },
         [](const Needs& n) { return " *** ERROR 5: Too few columns of FJAC, should be at least" + i8(n.fjac_cols); }},
    };
}

} // namespace

TEST_F(FittingEntry, ShortArraysAreReportedBeforeAnythingIsWritten)
{
    for (Front fe : {Front::leskar, Front::morla1, Front::tefrin, Front::gostex}) {
        const Problem p = small_fit();
        // Dimensions and needs come from the same L, N and M; the needs take full.lndim because
        // MORLA1's demand grows with LNDIM.
        const Dims full = program_dims(fe, p.L, p.N, p.M);
        const Needs need = front_needs(fe, p.L, p.N, p.M, full.lndim);
        for (const ShortArray& sa : short_arrays()) {
            SCOPED_TRACE(std::string(front_name(fe)) + " with " + sa.name + " one short");
            Dims d = full;
            sa.shorten(d, need);
            // Unlike spoiled_call, the three-argument constructor sizes the arrays from the
            // shortened d, so each array really is one element short and any write past it hits a
            // guard.
            Fit fit(fe, p, d);
            fit.iprint = 1;
            fit.iout = iout;
            ASSERT_TRUE(tarvona::open_unit(iout, "short.his", "REPLACE"));
            // The Jacobian is left out: a short FJAC could not hold it.
            fit.evaluate_values();
            const auto x = fit.x, u = fit.u, wa = fit.wa, fjac = fit.fjac;
            const auto kwa = fit.kwa;
            fit.call();
            EXPECT_EQ(fit.ifail, 5);
            EXPECT_EQ(unit_text(iout), std::string(8, ' ') + sa.line(need) + "\n\n");
            EXPECT_TRUE(x == fit.x && u == fit.u && wa == fit.wa && kwa == fit.kwa && fjac == fit.fjac);
            EXPECT_TRUE(fit.guards_intact());
        }
    }
}

TEST_F(FittingEntry, LeskarNeedsAColumnOfFjacForTheSolverBehindItsAddedOnes)
{
    // N + L columns hold x and z but not the solver's own variable.
    const Problem p = small_fit();
    Dims d = program_dims(Front::leskar, p.L, p.N, p.M);
    d.fjac_cols = p.N + p.L;
    Fit fit(Front::leskar, p, d);
    // solve evaluates the Jacobian through a view of only p.N columns, so five columns hold it;
    // the 5 is a final code, so solve returns on it.
    EXPECT_EQ(fit.solve(), 5);
    EXPECT_TRUE(fit.guards_intact());
}

TEST_F(FittingEntry, ArraysOfExactlyTheDemandedLengthAreNotOverrun)
{
    // The QP routine then has no room and the solver ends the run with
    // code 5, but nothing is written past any array.
    for (Front fe : {Front::leskar, Front::morla1, Front::tefrin, Front::gostex}) {
        SCOPED_TRACE(front_name(fe));
        const Problem p = small_fit();
        Dims d = program_dims(fe, p.L, p.N, p.M);
        const Needs need = front_needs(fe, p.L, p.N, p.M, d.lndim);
        // Each length is set to exactly what front_needs gives, below program_dims, which adds the
        // QP routine's share to WA and a wider margin to KWA.
        d.lwa = static_cast<int>(need.lwa);
        d.lkwa = need.lkwa;
        d.lact = need.lact;
        d.fjac_cols = need.fjac_cols;
        Fit fit(fe, p, d);
        EXPECT_EQ(fit.solve(), 5);
        EXPECT_TRUE(fit.guards_intact());
    }
}
