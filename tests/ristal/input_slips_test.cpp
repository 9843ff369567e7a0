// ristal.dat and the model file as a careful new user mistypes them. What no
// correct file holds is refused with its line (exit status 1); what a file
// may hold but seldom means is read as the format says, and a warning on the
// console and at the top of the history names the line and the value read;
// what the format allows as it stands (notes behind the fields, tabs in data
// rows, a byte-order mark) is read without a word.
#include "support.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace tarvona::test {
namespace {

using test_support::FileLines;

// The model of Problem's defaults, y = P1*exp(-P2*t), and with ode() the
// same as the solution of y' = -P2*y, y(0) = P1.
const std::string EXPLICIT_MODEL = "*     VARIABLE\n      P1, P2, T\n*     FUNCTION F\n      F = P1*EXP(-P2*T)\n"
                                   "*     END\n";
const std::string ODE_MODEL = "*     VARIABLE\n      P1, P2, Y, T\n*     FUNCTION DY\n      DY = -P2*Y\n"
                              "*     FUNCTION Y0\n      Y0 = P1\n*     FUNCTION F\n      F = Y\n*     END\n";

// Switches a Problem to one differential equation. Because node is then no longer "0", the test
// writes ODE_MODEL as the model file instead of EXPLICIT_MODEL. It serves directly as a Slip's
// change as well as inside lambdas.
void ode(Problem& p)
{
    // One state, matching the single FUNCTION DY that ODE_MODEL defines.
    p.node = "1";
    p.ode_code = "1";
}

// One mistyped input and what the program must do with it. The steps run in a fixed order: change
// edits the Problem's fields, the Problem is turned into text, edit alters those lines, and model
// rewrites the model text last.
struct Slip {
    const char* name;
    std::function<void(Problem&)> change;     // the fields
    std::function<void(FileLines&)> edit;     // then the lines of the file (may be empty)
    // With 1 the run must end with error_stop_status and leave no history file. With 0 it must
    // exit normally, with the warnings leading both the console and the history.
    int status;                               // 1: refused; 0: read and warned about
    // Each line is compared with a newline appended. For a refusal the lines are wrapped by
    // input_error_console before the comparison.
    std::vector<std::string> message;         // the console lines of the refusal or the warnings
    // Defaulted so that the cases before the last one may leave it out. An empty function leaves
    // the chosen model text unchanged.
    std::function<std::string(std::string)> model = {}; // the model's text changed (may be empty)
};
// Googletest prints a failing parameter through this overload. Only the name is shown, since the
// std::function members have no printable form.
void PrintTo(const Slip& c, std::ostream* os) { *os << c.name; }

// The second lines of refusals, indented 16 blanks like every continuation line in the expected
// messages, and shared by several cases.
const std::string TAB_REFUSED = "                (a tab in the fixed columns of the record: write blanks)";
const std::string NUMBERS_REFUSED = "                (a record that begins with a number where a labelled record belongs)";
const std::string EMPTY_REFUSED =
    "                (an empty value between two commas of a data row: write every value)";

// The static local is built once, on the first call, and lives to program end. The reference
// handed to ValuesIn therefore stays valid while the suite is instantiated.
const std::vector<Slip>& slips()
{
    using P = Problem;
    using L = FileLines;
    static const std::vector<Slip> cases = {
        // Refused.
        {"empty_value_between_commas", [](P& p) { p.rows = {"0,1.0,1", "1,,1", "2,1,1", "3,1,1", "4,1,1"}; }, {}, 1,
         {" *** ERROR:  Wrong input format in line 37", EMPTY_REFUSED}},
        {"empty_weight_at_the_end_of_a_row", [](P& p) { p.rows = {"0,1.0,1", "1,1.0,,", "2,1,1", "3,1,1", "4,1,1"}; },
         {}, 1, {" *** ERROR:  Wrong input format in line 37", EMPTY_REFUSED}},
        {"empty_time_first_on_a_row", [](P& p) { p.rows = {"0 1 1", ",1.0,1", "2 1 1", "3 1 1", "4 1 1"}; }, {}, 1,
         {" *** ERROR:  Wrong input format in line 37", EMPTY_REFUSED}},
        {"null_value_of_a_repeat_count", [](P& p) { p.rows = {"0 1 1", "1 1.0 1*", "2 1 1", "3 1 1", "4 1 1"}; }, {},
         1, {" *** ERROR:  Wrong input format in line 37", EMPTY_REFUSED}},
        // The consistency records left out: NBT would be read as CPRINT and
        // the break times as the next two records.
        {"break_times_where_the_consistency_records_belong",
         [](P& p) {
             // Sets a Laplace-free ODE problem so that the break-time records are read at all.
             ode(p);
             // An NBT record with count 2 and its two times. With the consistency records erased
             // below, they move up to where CPRINT, CMAXIT and CTOL are expected.
             p.tail = {labelled("NBT", {"2"}, 5), "1.5", "2.5"};
         },
         [](L& l) {
             // All three consistency records go, so every later record shifts up by three lines.
             l.erase("CPRINT");
             l.erase("CMAXIT");
             l.erase("CTOL");
         },
         1, {" *** ERROR:  Wrong input format in line 42", NUMBERS_REFUSED}},
        {"a_one_number_row_after_the_data", {},
         [](L& l) { l.lines.insert(l.lines.begin() + (l.find("CPRINT") - 1), "5"); }, 1,
         {" *** ERROR:  Wrong input format in line 41", NUMBERS_REFUSED}},
        {"a_count_without_its_label", {}, [](L& l) { l.set("NMEAS", "1"); }, 1,
         {" *** ERROR:  Wrong input format in line 16", NUMBERS_REFUSED}},
        {"a_parameter_record_without_its_name", {},
         [](L& l) { l.set("P1", "  0.                  2.                  10."); }, 1,
         {" *** ERROR:  Wrong input format in line 33", NUMBERS_REFUSED}},
        {"tab_after_the_label", {}, [](L& l) { l.set("REPORT", "REPORT\t1"); }, 1,
         {" *** ERROR:  Wrong input format in line 18", TAB_REFUSED}},
        {"tabs_between_the_values_of_a_parameter", {}, [](L& l) { l.set("P1", "P1\t0.\t2.\t10."); }, 1,
         {" *** ERROR:  Wrong input format in line 33", TAB_REFUSED}},
        {"tab_in_a_value_field", {}, [](L& l) { l.set("NPAR", "NPAR      \t   2    0    0"); }, 1,
         {" *** ERROR:  Wrong input format in line 10", TAB_REFUSED}},
        {"tab_in_a_title", [](P& p) { p.titles[0] = "Exponential\tdecay"; }, {}, 1,
         {" *** ERROR:  Wrong input format in line  3", TAB_REFUSED}},
        {"tab_before_the_model_kind", {}, [](L& l) { l.lines[1] = "EXPDEC\t0"; }, 1,
         {" *** ERROR:  Wrong input format in line  2", TAB_REFUSED}},
        {"laplace_model_with_differential_equations",
         [](P& p) {
             // A differential equation is kept while the model kind becomes 3, the Laplace domain.
             // That combination must be refused with error 7.
             ode(p);
             p.kind = "3";
         },
         {}, 1,
         {" *** ERROR 7:  Wrong number of differential equations",
          "                (a model in the Laplace domain, model kind 3 in line 2, has none: NODE 0 in line 13)"}},
        // An identifier of nine characters puts its last into the model kind.
        {"identifier_that_makes_a_laplace_model", ode, [](L& l) { l.lines[1] = "TEST_2023"; }, 1,
         {" *** WARNING: Identifier runs on past column 8 in line  2",
          "                (the identifier is TEST_202; columns 9-15 read as 3)",
          " *** ERROR 7:  Wrong number of differential equations",
          "                (a model in the Laplace domain, model kind 3 in line 2, has none: NODE 0 in line 13)"}},

        // Warned about.
        {"weight_scaling_in_columns_16_and_17", {}, [](L& l) { l.set("WSCALE", "WSCALE         -1"); }, 0,
         {" *** WARNING: Number after the fields in line 35",
          "                (columns 11-15 read as 0; not read: -1 from column 16)"}},
        {"break_count_in_column_16",
         [](P& p) {
             // Break times are only meaningful for an ODE model, so it is switched on first.
             ode(p);
             // "NBT" and 12 blanks take 15 columns, so the 2 stands in column 16, past the field
             // 11-15. The blank field reads as 0 breaks, which leaves the two times as surplus
             // lines and draws a second warning.
             p.tail = {"NBT            2", "1.5", "2.5"};
         },
         {}, 0,
         {" *** WARNING: Number after the fields in line 44",
          "                (columns 11-15 read as 0; not read: 2 from column 16)",
          " *** WARNING: The problem file goes on after its last record, line 44",
          "                (line 45 and the lines after it are not read: 1.5)"}},
        {"tolerance_ending_in_column_21", {}, [](L& l) { l.set("TOL1", "TOL1          1.0E-13"); }, 0,
         {" *** WARNING: Value runs on past its field in line 23",
          "                (columns 11-20 read as 0.1; not read: 3 from column 21)"}},
        {"exponent_behind_the_field", {}, [](L& l) { l.set("TOL1", "TOL1             1.0E-6"); }, 0,
         {" *** WARNING: Value runs on past its field in line 23",
          "                (columns 11-20 read as 1; not read: E-6 from column 21)"}},
        {"two_values_typed_into_one_field", {}, [](L& l) { l.set("OPT1", "OPT1      50 5"); }, 0,
         {" *** WARNING: Blanks inside a number field in line 20",
          "                (columns 11-15 read as 505; the field holds 50 5)"}},
        {"blanks_inside_a_real", {}, [](L& l) { l.set("TOL1", "TOL1       1.0 E-6"); }, 0,
         {" *** WARNING: Blanks inside a number field in line 23",
          "                (columns 11-20 read as 1E-06; the field holds 1.0 E-6)"}},
        {"value_in_the_skipped_columns", {}, [](L& l) { l.set("REPORT", "REPORT   1"); }, 0,
         {" *** WARNING: Number in the skipped columns 7-10 in line 18",
          "                (columns 11-15 read as 0; not read: 1 in column 10)"}},
        {"value_that_begins_in_the_skipped_columns", {}, [](L& l) { l.set("NTIME", "NTIME    25    0"); }, 0,
         {" *** WARNING: Number in the skipped columns 7-10 in line 15",
          "                (columns 11-15 read as 5; not read: 2 in column 10)"}},
        {"a_seventh_field_of_the_method_record", {},
         [](L& l) { l.set("METHOD", labelled("METHOD", {"0", "0", "2", "1", "0", "0", "1"}, 5)); }, 0,
         {" *** WARNING: Number after the fields in line 19",
          "                (columns 36-40 read as 0; not read: 1 from column 45)"}},
        {"records_after_the_last_one_read", [](P& p) { p.tail = {"", labelled("NBT", {"0"}, 5)}; }, {}, 0,
         {" *** WARNING: The problem file goes on after its last record, line 43",
          "                (line 45 and the lines after it are not read: NBT           0)"}},
        {"third_break_time", [](P& p) {
             // An ODE problem, so that NBT and its times are read.
             ode(p);
             // The count says 2 but three times follow, so the third is reported as beyond the
             // last record.
             p.tail = {labelled("NBT", {"2"}, 5), "1.5", "2.5", "3.5"};
         },
         {}, 0,
         {" *** WARNING: The problem file goes on after its last record, line 46",
          "                (line 47 and the lines after it are not read: 3.5)"}},
        {"identifier_of_nine_characters", {}, [](L& l) { l.lines[1] = "TEST_2021"; }, 0,
         {" *** WARNING: Identifier runs on past column 8 in line  2",
          "                (the identifier is TEST_202; columns 9-15 read as 1)"}},
        {"parameter_records_swapped", [](P& p) { p.params = {{"P2", "0.", "0.5", "5."}, {"P1", "0.", "2.", "10."}}; },
         {}, 0,
         {" *** WARNING: Parameter record in line 33 is named P2, the model's parameter 2",
          "                (the records go to the model's parameters by position: this one to P1)",
          " *** WARNING: Parameter record in line 34 is named P1, the model's parameter 1",
          "                (the records go to the model's parameters by position: this one to P2)"}},
        {"misspelt_left_side_in_the_model", ode, {}, 0,
         {" *** WARNING: FUNCTION DY in line  3 of the model file assigns no value to DY",
          "                (DY is 0 in every evaluation: check the names on the left of its statements)"},
         [](std::string m) { return m.replace(m.find("DY = "), 5, "DYY = "); }},
    };
    return cases;
}

// A parameterised fixture without state of its own; every case is a Slip from slips().
class InputSlip : public ::testing::TestWithParam<Slip> {};

TEST_P(InputSlip, IsRefusedOrWarnedAboutWithItsLine)
{
    // A reference into the static vector of slips(), valid for the whole test.
    const Slip& c = GetParam();
    Problem p;
    // change may be empty, in which case the default Problem is used as it stands.
    if (c.change) c.change(p);
    // The text is split into lines so that edit can address records by label or by index.
    FileLines lines(p.text());
    // Editing after text() lets a case write lines the Problem's fields cannot produce.
    if (c.edit) c.edit(lines);
    TempDir dir;
    dir.write("ristal.dat", lines.text());
    // Chosen after change, so a case that called ode() gets the model with a differential
    // equation.
    const std::string model = p.node == "0" ? EXPLICIT_MODEL : ODE_MODEL;
    // The model file takes the Problem's base name. c.model receives its own copy of the text,
    // since its parameter is taken by value.
    dir.write(p.base + ".fun", c.model ? c.model(model) : model);
    const RunResult r = run_program(dir);
    // On a mismatch the whole console is streamed into the failure message.
    EXPECT_EQ(r.status, c.status == 1 ? error_stop_status : 0) << r.console;
    std::string said;
    // Joined once and used for both the console and the history comparison in the warning branch.
    for (const auto& l : c.message) said += l + "\n";
    if (c.status == 1) {
        // A refusal must produce exactly the framed error and nothing else on the console.
        EXPECT_EQ(r.console, input_error_console(c.message));
        // A refused input must not have started a history file. The early return then skips the
        // warning checks.
        EXPECT_FALSE(dir.exists(p.base + ".his"));
        return;
    }
    // The warnings stand first on the console, after its first empty line,
    // and first in the history file; then the run goes on.
    EXPECT_EQ(r.console.substr(0, said.size() + 1), "\n" + said) << r.console;
    // The warnings did not stop the run, which reached its normal end.
    EXPECT_NE(r.console.find("Stop RISTAL"), std::string::npos);
    // Unlike the console, the history begins with the warnings directly, with no empty line before
    // them.
    EXPECT_EQ(dir.read(p.base + ".his").substr(0, said.size()), said);
}

// Each case is named by its Slip name, which is written with letters and underscores only, as
// googletest requires of test names.
INSTANTIATE_TEST_SUITE_P(Ristal, InputSlip, ::testing::ValuesIn(slips()),
                         [](const auto& info) { return std::string(info.param.name); });

// What the format allows as it stands is read as it is meant, without a
// word: the console is that of the file as written plainly.
TEST(InputSlip, WhatTheFormatAllowsDrawsNoMessage)
{
    // A local case type. text rewrites the whole ristal.dat text and model rewrites the model
    // file, with an empty function meaning no change.
    const struct {
        const char* name;
        std::function<void(Problem&)> change;
        std::function<std::string(const std::string&)> text;
        std::function<std::string(const std::string&)> model = {};
    } cases[] = {
        {"notes behind the fields", {},
         [](const std::string& t) {
             std::string s;
             // Only lines longer than 10 columns get the note, placed after all their content.
             // Shorter lines, such as bare values, are left untouched.
             for (const std::string& l : FileLines(t).lines) s += l + (l.size() > 10 ? "   ! a note, 2 words" : "") + "\n";
             return s;
         }},
        {"carriage returns", {},
         [](const std::string& t) {
             std::string s;
             // Each LF becomes CR LF, turning the whole file into the CRLF convention.
             for (char c : t) s += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return s;
         }},
        {"tabs and commas in data rows", [](Problem& p) { p.rows = {"0\t1.0\t1", "1, 1.0, 1", "2,1,1", "3 1 1", "4 1 1"}; },
         {}},
        {"a slash ending a row", [](Problem& p) { p.rows = {"0 1 1 / 7", "1 1 1", "2 1 1", "3 1 1", "4 1 1"}; }, {}},
        {"five fields of the first ODE-solver parameter", [](Problem& p) { p.ode_ints = {"0", "1", "0", "0", "0"}; },
         {}},
        {"lower-case labels and names",
         [](Problem& p) { p.params = {{"p1", "0.", "2.", "10."}, {"p2", "0.", "0.5", "5."}}; },
         [](const std::string& t) {
             FileLines l(t);
             // The NPAR record rewritten with a lower-case label, alongside the lower-case
             // parameter names set by change.
             l.set("NPAR", labelled("npar", {"2", "0", "0"}, 5));
             return l.text();
         }},
        {"blank lines behind the last record", [](Problem& p) { p.tail = {"", "   ", "\t"}; }, {}},
        {"a byte-order mark before the base name", {}, [](const std::string& t) { return "\xEF\xBB\xBF" + t; }},
        {"a byte-order mark before the model", {}, {}, [](const std::string& m) { return "\xEF\xBB\xBF" + m; }},
        {"a byte-order mark before a comment of the model", {}, {},
         [](const std::string& m) { return "\xEF\xBB\xBF" "C     the model\n" + m; }},
    };
    // The reference run on the unaltered default problem, whose console every case must reproduce
    // exactly.
    TempDir plain;
    plain.write("ristal.dat", Problem().text());
    // The default Problem's base name is expdec, so both the model file and every case's result
    // file use that name.
    plain.write("expdec.fun", EXPLICIT_MODEL);
    const RunResult expected = run_program(plain);
    // ASSERT rather than EXPECT, so that no case is compared against a failed reference run.
    ASSERT_EQ(expected.status, 0) << expected.console;
    for (const auto& c : cases) {
        Problem p;
        if (c.change) c.change(p);
        TempDir dir;
        // text is applied to the output of p.text(), so it sees any fields already changed by
        // change.
        dir.write("ristal.dat", c.text ? c.text(p.text()) : p.text());
        dir.write("expdec.fun", c.model ? c.model(EXPLICIT_MODEL) : EXPLICIT_MODEL);
        const RunResult r = run_program(dir);
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.console;
        // No warning may appear anywhere on the console, not only at its start.
        EXPECT_EQ(r.console.find("WARNING"), std::string::npos) << c.name << "\n" << r.console;
        // The base name is read whole: the run's files carry it.
        EXPECT_TRUE(dir.exists("expdec.res")) << c.name;
        // The exact comparison also catches any extra output that is not labelled WARNING.
        EXPECT_EQ(r.console, expected.console) << c.name;
    }
}

} // namespace
} // namespace tarvona::test
