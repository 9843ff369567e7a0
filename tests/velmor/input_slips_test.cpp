// velmor.dat and the model file as a careful new user mistypes them. What no
// correct file holds is refused with its line (exit status 1); what a file
// may hold but seldom means is read as the format says, and a warning on the
// console and at the top of the history names the line and the value read;
// what the format allows as it stands is read without a word.
#include "support.hpp"

#include "runtime/process.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace tarvona::velmor::test {
namespace {

using test_support::FileLines;

// The heat equation of Problem's defaults, one fitting function.
const std::string MODEL = heat_model(1);

struct Slip {
    const char* name;
    std::function<void(Problem&)> change;     // the fields
    std::function<void(FileLines&)> edit;     // then the lines of the file (may be empty)
    int status;                               // 1: refused; 0: read and warned about
    std::vector<std::string> message;         // the console lines of the refusal or the warnings
    std::function<std::string(std::string)> model = {}; // the model's text changed (may be empty)
};
// gtest picks up this PrintTo overload by argument-dependent lookup, so a failing case is printed
// by its name rather than as the raw bytes of the struct.
void PrintTo(const Slip& c, std::ostream* os) { *os << c.name; }

// Several cases share each refusal text, so a change to its wording is made once; like every
// second message line, each is indented by sixteen blanks.
const std::string TAB_REFUSED = "                (a tab in the fixed columns of the record: write blanks)";
const std::string NUMBERS_REFUSED = "                (a record that begins with a number where a labelled record belongs)";
const std::string EMPTY_REFUSED =
    "                (an empty value between two commas of a data row: write every value)";

// Swaps only the first occurrence of what. If what is absent, find gives npos and
// std::string::replace throws std::out_of_range, so each pattern must appear in the text it is
// applied to.
std::string replaced(std::string text, const std::string& what, const std::string& by)
{
    return text.replace(text.find(what), what.size(), by);
}

// Built once, on the first call; INSTANTIATE_TEST_SUITE_P calls it when the tests are registered,
// and the static vector outlives every test that reads it.
const std::vector<Slip>& slips()
{
    using P = Problem;
    using L = FileLines;
    static const std::vector<Slip> cases = {
        // Refused.
        {"empty_value_between_commas", [](P& p) { p.rows = {"0.1,0.5,1.", "0.2,,1.", "0.3,0.2,1."}; }, {}, 1,
         {" *** ERROR:  Wrong input format in line 46  WSCALE", EMPTY_REFUSED}},
        {"empty_weight_at_the_end_of_a_row", [](P& p) { p.rows = {"0.1,0.5,1.", "0.2,0.3,,", "0.3,0.2,1."}; }, {},
         1, {" *** ERROR:  Wrong input format in line 46  WSCALE", EMPTY_REFUSED}},
        {"a_flag_without_its_label", {}, [](L& l) { l.set("INTEGR", "1"); }, 1,
         {" *** ERROR:  Wrong input format in line 48  WSCALE", NUMBERS_REFUSED}},
        {"a_grid_point_without_its_label", {}, [](L& l) { l.set("IPFIT", "6"); }, 1,
         {" *** ERROR:  Wrong input format in line 19  NMEA  ", NUMBERS_REFUSED}},
        // A tab names its own record, as a letter in its field does.
        {"tab_after_the_label", {}, [](L& l) { l.set("REPORT", "REPORT\t1"); }, 1,
         {" *** ERROR:  Wrong input format in line 21  REPORT", TAB_REFUSED}},
        {"tab_before_the_value", {}, [](L& l) { l.set("ODEE3", "ODEE3     \t    0."); }, 1,
         {" *** ERROR:  Wrong input format in line 39  ODEE3 ", TAB_REFUSED}},
        {"tab_in_the_label", {}, [](L& l) { l.set("ODEE3", "ODEE3\t    0."); }, 1,
         {" *** ERROR:  Wrong input format in line 39  ODEE3?", TAB_REFUSED}},
        {"letter_in_the_value", {}, [](L& l) { l.set("ODEE3", "ODEE3         x."); }, 1,
         {" *** ERROR:  Wrong input format in line 39  ODEE3 "}},
        {"tabs_in_an_area_record", {}, [](L& l) { l.set("AREA1", "AREA1\t1.\t11"); }, 1,
         {" *** ERROR:  Wrong input format in line 41  XLEFT ", TAB_REFUSED}},
        {"tabs_between_the_values_of_a_parameter", {}, [](L& l) { l.set("D", "D\t0.\t1.\t10."); }, 1,
         {" *** ERROR:  Wrong input format in line 43  D?0.?1", TAB_REFUSED}},
        {"tab_after_the_name_of_a_parameter", {}, [](L& l) { l.set("D", "D\t                 0.                 1.                10."); }, 1,
         {" *** ERROR:  Wrong input format in line 43  D?    ", TAB_REFUSED}},

        // Warned about.
        {"integral_flag_in_column_16", {}, [](L& l) { l.set("INTEGR", "INTEGR         1"); }, 0,
         {" *** WARNING: Number after the fields in line 48",
          "                (columns 11-15 read as 0; not read: 1 from column 16)"}},
        {"tolerance_ending_in_column_21", {}, [](L& l) { l.set("TOL1", "TOL1          1.0E-13"); }, 0,
         {" *** WARNING: Value runs on past its field in line 30",
          "                (columns 11-20 read as 0.1; not read: 3 from column 21)"}},
        {"two_values_typed_into_one_field", {}, [](L& l) { l.set("OPT1", "OPT1       0 5"); }, 0,
         {" *** WARNING: Blanks inside a number field in line 27",
          "                (columns 11-15 read as 5; the field holds 0 5)"}},
        {"value_in_the_skipped_columns", {}, [](L& l) { l.set("OUTPUT", "OUTPUT   2"); }, 0,
         {" *** WARNING: Number in the skipped columns 7-10 in line 29",
          "                (columns 11-15 read as 0; not read: 2 in column 10)"}},
        {"method_record_of_ristal", {}, [](L& l) { l.set("METHOD", labelled("METHOD", {"0", "0", "2", "1", "0", "0"}, 5)); },
         0,
         {" *** WARNING: Number after the fields in line 26",
          "                (columns 31-35 read as 0; not read: 0 from column 40)"}},
        {"a_number_behind_an_area_record", {},
         [](L& l) { l.set("AREA1", "AREA1             1.   11    0    0    7"); }, 0,
         {" *** WARNING: Number after the fields in line 41",
          "                (columns 21-25 read as 11; not read: 7 from column 40)"}},
        {"a_fourth_field_of_a_component_line", [](P& p) { p.areas[0].components = {{"1", "1", "0", "2"}}; }, {}, 0,
         {" *** WARNING: Number after the fields in line 42",
          "                (columns 21-25 read as 0; not read: 2 from column 30)"}},
        {"break_count_in_column_16", [](P& p) { p.breaks = {"NBT            1", "0.15"}; }, {}, 0,
         {" *** WARNING: Number after the fields in line 53",
          "                (columns 11-15 read as 0; not read: 1 from column 16)",
          " *** WARNING: The problem file goes on after its last record, line 53",
          "                (line 54 and the lines after it are not read: 0.15)"}},
        {"second_break_time", [](P& p) { p.breaks = {labelled("NBT", {"1"}, 5), "0.15", "0.25"}; }, {}, 0,
         {" *** WARNING: The problem file goes on after its last record, line 54",
          "                (line 55 and the lines after it are not read: 0.25)"}},
        {"identifier_of_nine_characters", {}, [](L& l) { l.lines[1] = "HEAT12345"; }, 0,
         {" *** WARNING: Identifier runs on past column 8 in line  2",
          "                (the identifier is HEAT1234; columns 9-15 read as 5)"}},
        {"parameter_records_swapped",
         [](P& p) {
             // NPAR 2 makes both records read; the model lambda below declares A before D, so the
             // first record, named D, lands on A by position, and each record draws a warning
             // naming the other parameter.
             p.npar = "2";
             p.params = {{"D", "0.", "1.", "10."}, {"A", "0.", "1.", "10."}};
         },
         {}, 0,
         {" *** WARNING: Parameter record in line 43 is named D, the model's parameter 2",
          "                (the records go to the model's parameters by position: this one to A)",
          " *** WARNING: Parameter record in line 44 is named A, the model's parameter 1",
          "                (the records go to the model's parameters by position: this one to D)"},
         [](std::string m) { return replaced(replaced(m, "D, U,", "A, D, U,"), "D*UXX", "A*D*UXX"); }},
        {"misspelt_left_side_in_the_model", {}, {}, 0,
         {" *** WARNING: FUNCTION UT in line  3 of the model file assigns no value to UT",
          "                (UT is 0 in every evaluation: check the names on the left of its statements)"},
         [](std::string m) { return replaced(m, "UT = ", "UTT = "); }},
    };
    // Returned by reference, so the cases are never rebuilt or copied here.
    return cases;
}

// The fixture holds no state; it only binds the parameter type Slip for TEST_P.
class InputSlip : public ::testing::TestWithParam<Slip> {};

TEST_P(InputSlip, IsRefusedOrWarnedAboutWithItsLine)
{
    const Slip& c = GetParam();
    Problem p;
    // The fields change before text() renders the file, so they appear in their normal records;
    // edit then works on the rendered lines. An empty std::function tests false and is skipped.
    if (c.change) c.change(p);
    FileLines lines(p.text());
    if (c.edit) c.edit(lines);
    TempDir dir;
    dir.write("velmor.dat", lines.text());
    // The model is written under the problem's base name with the .fun suffix; model is applied to
    // the heat model only when the case sets it.
    dir.write(p.base + ".fun", c.model ? c.model(MODEL) : MODEL);
    // The program reads velmor.dat from this directory.
    const RunResult r = run_program(dir);
    // A status of 1 in a case stands for the program's error-stop status, which this comparison
    // does not assume to be 1; the console is streamed when it fails.
    EXPECT_EQ(r.status, c.status == 1 ? error_stop_status : 0) << r.console;
    std::string said;
    // The message lines are joined, each with its newline; two lines of 50 and 80 characters give
    // 132 characters.
    for (const auto& l : c.message) said += l + "\n";
    // A refusal must print exactly the framed error text built from the message and leave no
    // history file, which shows it stops before the history is written.
    if (c.status == 1) {
        EXPECT_EQ(r.console, input_error_console(c.message));
        EXPECT_FALSE(dir.exists(p.base + ".his"));
        return;
    }
    // The warnings stand first on the console, after its first empty line,
    // and first in the history file; then the run goes on.
    EXPECT_EQ(r.console.substr(0, said.size() + 1), "\n" + said) << r.console;
    // After warnings the run must still reach its normal stop.
    EXPECT_NE(r.console.find("Stop VELMOR"), std::string::npos);
    // The history starts with the warnings themselves, without the console's leading empty line.
    EXPECT_EQ(dir.read(p.base + ".his").substr(0, said.size()), said);
}

// gtest accepts only letters, digits and underscores in generated names, which is why the case
// names use underscores.
INSTANTIATE_TEST_SUITE_P(Velmor, InputSlip, ::testing::ValuesIn(slips()),
                         [](const auto& info) { return std::string(info.param.name); });

// Second derivatives by forward (backward) differences of the forward
// (backward) first differences: the heat equation ends with values near
// 1E33 and exit status 0. The run warns at its start, naming the component
// and the formula; first derivatives alone (ORDER 1) and the centred
// formulas draw nothing.
TEST(InputSlip, OneSidedSecondDerivativesAreWarnedAbout)
{
    // The ORDER record: line 49, line 50 with a second component line.
    const std::string where = " *** WARNING: Second derivatives by one-sided differences in line 49";
    const std::string where2 = " *** WARNING: Second derivatives by one-sided differences in line 50";
    // Two components, U and W, with the same equation, initial value and zero end values; one
    // fitting function, F1.
    const std::string two_components = "*     VARIABLE\n      D, U, W, UX, WX, UXX, WXX, X, T\n"
                                       "*     FUNCTION UT\n      UT = D*UXX\n*     FUNCTION WT\n      WT = D*WXX\n"
                                       "*     FUNCTION U0\n      U0 = SIN(3.14159265358979324*X)\n"
                                       "*     FUNCTION W0\n      W0 = SIN(3.14159265358979324*X)\n"
                                       "*     FUNCTION BLU\n      BLU = 0\n*     FUNCTION BLW\n      BLW = 0\n"
                                       "*     FUNCTION BRU\n      BRU = 0\n*     FUNCTION BRW\n      BRW = 0\n"
                                       "*     FUNCTION F1\n      F1 = U\n*     END\n";
    // two selects the two-component model; an empty warning means the console and history must
    // open with no warning at all.
    const struct {
        const char* name;
        std::function<void(Problem&)> change;
        std::vector<std::string> warning;
        bool two = false;
    } cases[] = {
        {"type 4", [](Problem& p) { p.approx = "4"; },
         {where, "                (approximation type 4 forms UXX of component 1 by forward differences of UX: "
                 "unstable for diffusion)"}},
        {"type 5", [](Problem& p) { p.approx = "5"; },
         {where, "                (approximation type 5 forms UXX of component 1 by backward differences of UX: "
                 "unstable for diffusion)"}},
        {"type 4, two components",
         [](Problem& p) {
             p.approx = "4";
             p.npde = "2";
             p.areas[0].components = {{"1", "1", "0"}, {"1", "1", "0"}};
         },
         {where2, "                (approximation type 4 forms UXX of components 1 to 2 by forward differences of "
                 "UX: unstable for diffusion)"},
         true},
        {"type 6, formulas 1 and 5",
         [](Problem& p) {
             // Type 6 takes a formula per component from the third field; only formula 5 is
             // expected to warn, so the message names component 2 in area 1.
             p.approx = "6";
             p.npde = "2";
             p.areas[0].components = {{"1", "1", "1"}, {"1", "1", "5"}};
         },
         {where2, "                (approximation type 6, formula 5, forms UXX of component 2 in area 1 by backward "
                 "differences of UX: unstable for diffusion)"},
         true},
        {"type 4 without second derivatives",
         [](Problem& p) {
             // Replacing the ORDER record with order 1 removes the second derivatives, so type 4
             // alone draws nothing.
             p.approx = "4";
             p.tail[1] = labelled("ORDER", {"1"}, 5);
         },
         {}},
        {"type 6, formulas 1 and 2",
         [](Problem& p) {
             // Stencil 5 with formulas 1 and 2 is expected to run without a warning.
             p.approx = "6";
             p.stencil = "5";
             p.npde = "2";
             p.areas[0].components = {{"1", "1", "1"}, {"1", "1", "2"}};
         },
         {}, true},
        {"type 1", [](Problem&) {}, {}},
    };
    // The cases run in one test, so each failure streams the case name to tell them apart.
    for (const auto& c : cases) {
        Problem p;
        c.change(p);
        TempDir dir;
        const RunResult r = run_problem(dir, p, c.two ? two_components : MODEL);
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.console;
        std::string said;
        for (const auto& l : c.warning) said += l + "\n";
        // said.size() + 2 characters are compared, so the line after the warnings must begin with
        // a blank. With no warnings this checks that the console's second line begins with a
        // blank, not a warning.
        EXPECT_EQ(r.console.substr(0, said.size() + 2), "\n" + said + " ") << c.name << "\n" << r.console;
        // When said is empty, substr(0, 0) is empty and this check holds trivially.
        EXPECT_EQ(dir.read(p.base + ".his").substr(0, said.size()), said) << c.name;
    }
}

// What the format allows as it stands is read as it is meant, without a
// word: the console is that of the file as written plainly.
TEST(InputSlip, WhatTheFormatAllowsDrawsNoMessage)
{
    // text reshapes the rendered velmor.dat and model reshapes the model; an empty function leaves
    // its file as rendered.
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> text;
        std::function<std::string(const std::string&)> model = {};
    } cases[] = {
        {"notes behind the fields",
         [](const std::string& t) {
             std::string s;
             // The note goes only behind lines longer than 12 characters; shorter lines stay as
             // they are.
             for (const std::string& l : FileLines(t).lines) s += l + (l.size() > 12 ? "   ! a note, 2 words" : "") + "\n";
             return s;
         }},
        {"carriage returns",
         [](const std::string& t) {
             std::string s;
             // Each line feed becomes a carriage return plus line feed; every other character is
             // copied unchanged.
             for (char c : t) s += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return s;
         }},
        {"an unreadable integral flag", [](const std::string& t) {
             FileLines l(t);
             // A word in the INTEGR field is expected to give the same console as the plain file.
             l.set("INTEGR", "INTEGR    none");
             return l.text();
         }},
        {"a byte-order mark before the base name", [](const std::string& t) { return "\xEF\xBB\xBF" + t; }},
        {"a byte-order mark before the model", {}, [](const std::string& m) { return "\xEF\xBB\xBF" + m; }},
    };
    // The reference is the default problem written plainly; if it fails, ASSERT ends the test
    // before any comparison.
    TempDir plain;
    const RunResult expected = run_problem(plain, Problem(), MODEL);
    ASSERT_EQ(expected.status, 0) << expected.console;
    for (const auto& c : cases) {
        const Problem p;
        TempDir dir;
        dir.write("velmor.dat", c.text ? c.text(p.text()) : p.text());
        // The names heat.fun and heat.res are written literally, not taken from p.base, so they
        // must match the default base name.
        dir.write("heat.fun", c.model ? c.model(MODEL) : MODEL);
        const RunResult r = run_program(dir);
        // The whole console must equal the reference, so any warning or refusal line fails the
        // case.
        EXPECT_EQ(r.console, expected.console) << c.name;
        EXPECT_TRUE(dir.exists("heat.res")) << c.name;
    }
}

} // namespace
} // namespace tarvona::velmor::test
