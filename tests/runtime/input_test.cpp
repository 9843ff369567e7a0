// Fixed-column fields against gfortran's formatted READ (golden/read_golden.txt),
// conversion errors, and list-directed reads across records.
#include "runtime/input.hpp"
#include "runtime/units.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

using namespace tarvona;

TEST(FixedFields, MatchGfortranFormattedRead)
{
    std::ifstream in(std::string(TARVONA_TEST_DIR) + "/golden/read_golden.txt");
    ASSERT_TRUE(in);
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        // Each golden line reads desc|[field]|want; for "I5|[   12]|12", b1 is 2 and b2 is 9,
        // giving desc "I5", the five-column field "   12" and want "12".
        std::size_t b1 = line.find("|["), b2 = line.find("]|");
        std::string desc = line.substr(0, b1), field = line.substr(b1 + 2, b2 - b1 - 2), want = line.substr(b2 + 2);
        if (desc == "I5") {
            long long v = -1;
            ASSERT_TRUE(read_int_field(field, 1, 5, v)) << field;
            EXPECT_EQ(v, std::stoll(want)) << field;
        } else {
            // Any descriptor other than I5 and G20.9 is read with width 10 and d 4.
            const int w = desc == "G20.9" ? 20 : 10, d = desc == "G20.9" ? 9 : 4;
            double v = -1;
            ASSERT_TRUE(read_real_field(field, 1, w, d, v)) << desc << " [" << field << "]";
            double expect = std::strtod(want.c_str(), nullptr);
            // ES25.17 keeps 18 digits: enough to identify the double exactly.
            EXPECT_EQ(v, expect) << desc << " [" << field << "]";
            // EXPECT_EQ counts -0.0 equal to 0.0, so the sign of a negative zero is checked on its
            // own.
            EXPECT_EQ(std::signbit(v), std::signbit(expect)) << desc << " [" << field << "]";
        }
        ++checked;
    }
    // The count catches a golden file that lost lines, which would otherwise still pass.
    EXPECT_EQ(checked, 79);
}

TEST(FixedFields, FieldsBeyondTheRecordReadAsBlanks)
{
    int i = 7;
    // Columns are 1-based: column 11, width 5, of "LABEL     12" covers "   12", read through the
    // int overload.
    EXPECT_TRUE(read_int_field("LABEL     12", 11, 5, i));
    EXPECT_EQ(i, 12);
    // "LABEL" ends at column 5, so the whole field is blank and reads as zero, overwriting the old
    // 7.
    EXPECT_TRUE(read_int_field("LABEL", 11, 5, i));
    EXPECT_EQ(i, 0);
    double x = 1;
    EXPECT_TRUE(read_real_field("", 31, 10, 4, x));
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(read_text_field("abc", 1, 6), "abc   ");
    EXPECT_EQ(read_text_field("abcdefgh", 3, 4), "cdef");
    // Column 5 lies beyond the two-character record, so both columns come back as blanks.
    EXPECT_EQ(read_text_field("ab", 5, 2), "  ");
}

TEST(FixedFields, MalformedNumbersAreErrors)
{
    struct Case { const char* field; bool integer; };
    const Case cases[] = {
        {"1a", true}, {"1.5", true}, {"+", true}, {"--3", true}, {"99999999999999999999", true},
        {"abc", false}, {"1.2.3", false}, {"1E", false}, {"E5", false}, {".", false}, {"1e99999", false},
        {"1.5x", false}, {"NaN", false},
    };
    for (const Case& c : cases) {
        std::string why;
        if (c.integer) {
            long long v = 42;
            EXPECT_FALSE(read_int_field(c.field, 1, 20, v, &why)) << c.field;
            EXPECT_EQ(v, 42) << "a failed read leaves the value alone";
        } else {
            double v = 42;
            EXPECT_FALSE(read_real_field(c.field, 1, 20, 4, v, &why)) << c.field;
            EXPECT_EQ(v, 42.0);
        }
        EXPECT_FALSE(why.empty()) << c.field;
    }
    int small = 0;
    // 9999999999 is above 2147483647, so the int overload refuses what the long long one could
    // hold.
    EXPECT_FALSE(read_int_field("9999999999", 1, 10, small)) << "beyond a 32-bit integer";
}

namespace {

// Writes `text` to a scratch unit and rewinds it for reading.
void scratch_with(int unit, const std::string& text)
{
    ASSERT_TRUE(open_unit(unit, "", "SCRATCH"));
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        // Each line becomes one record, and a trailing newline makes no empty last record: for
        // "a\n", start reaches 2 and the loop ends.
        write_record(unit, text.substr(start, nl - start));
        start = nl + 1;
    }
    rewind_unit(unit);
}

} // namespace

TEST(ListInput, ValuesSeparatorsRepeatsAndNulls)
{
    // Record 1 gives three values and "4*7" four sevens, so the first statement's seven items end
    // in record 2.
    scratch_with(21, "1 2,3\n4*7 , 2*\n1.5D-3 -2e1 5. ,, 9 / 99\n10 11 12\n");
    double a[12];
    for (double& v : a) v = -1;
    {
        ListReader rd(21);
        for (int i = 0; i < 7; ++i) ASSERT_EQ(rd.real(a[i]), IoStatus::ok);
        EXPECT_EQ(rd.records(), 2);
    }
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[2], 3);
    EXPECT_EQ(a[3], 7);
    EXPECT_EQ(a[6], 7);
    {
        // A new statement starts on a new record: the "2*" nulls of line 2 are dropped.
        ListReader rd(21);
        // Only b[4] and b[5] lie past the third record's slash-free values; b[4] becomes 9, while
        // the slash leaves b[5] to b[7] at 0, -6 and -7.
        double b[8] = {0, 0, 0, 0, -5, 0, -6, -7};
        for (double& v : b) ASSERT_EQ(rd.real(v), IoStatus::ok);
        EXPECT_EQ(b[0], 1.5e-3);
        EXPECT_EQ(b[1], -20.0);
        EXPECT_EQ(b[2], 5.0);
        EXPECT_EQ(b[3], 0.0) << "null value between two commas keeps the old value";
        EXPECT_EQ(b[4], 9.0);
        EXPECT_EQ(b[5], 0.0) << "after the slash every item keeps its value";
        EXPECT_EQ(b[6], -6.0);
    }
    {
        // The previous statement ended with record 3, so this one starts at "10 11 12".
        ListReader rd(21);
        int k = 0;
        ASSERT_EQ(rd.integer(k), IoStatus::ok);
        EXPECT_EQ(k, 10);
    }
    {
        ListReader rd(21);
        double x = 0;
        // No records are left, so the first item meets end of file.
        EXPECT_EQ(rd.real(x), IoStatus::eof);
    }
    close_unit(21);
}

// A slash ends the statement without counting as null: "1,2,/" reports "vvv", while "1,2,," gives
// a null third item.
TEST(ListInput, TellsANullValueFromAValueAndTheEndOfTheStatement)
{
    // Each line one statement: what every item took, null (n) or not (v).
    const struct {
        const char* line;
        const char* took;
    } cases[] = {
        {"1,2,3", "vvv"},    {"1 , 2 ,3", "vvv"}, {"1,,3", "vnv"},  {",2,3", "nvv"},
        {"1,2,,", "vvn"},    {"1, ,3", "vnv"},    {"2*,3", "nnv"},  {"2*5,3", "vvv"},
        {"1 2 / 9", "vvv"},  {"1,2,/", "vvv"},
    };
    std::string text;
    for (const auto& c : cases) text += std::string(c.line) + "\n";
    scratch_with(25, text);
    for (const auto& c : cases) {
        ListReader rd(25);
        std::string took;
        for (int i = 0; i < 3; ++i) {
            double x = 0;
            ASSERT_EQ(rd.real(x), IoStatus::ok) << c.line;
            took += rd.took_null() ? 'n' : 'v';
        }
        EXPECT_EQ(took, c.took) << c.line;
    }
    close_unit(25);
}

TEST(ListInput, RowSplitAcrossLinesAndCrLf)
{
    scratch_with(22, "1.0 2.0\r\n3.0\r\n4.0 5.0 6.0\r\n");
    ListReader rd(22);
    double v[4];
    for (double& x : v) ASSERT_EQ(rd.real(x), IoStatus::ok);
    // The carriage return does not stay in the token: "3.0\r" reads as exactly 3.0.
    EXPECT_EQ(v[2], 3.0);
    EXPECT_EQ(v[3], 4.0);
    EXPECT_EQ(rd.records(), 3);
    close_unit(22);
}

// A reader of one statement per record tells blank records skipped before
// the items from a record too short, whose statement runs on into the next.
TEST(ListInput, TheRecordOfTheFirstItem)
{
    // Records: two blank, "1 2", "3", "4 5".
    scratch_with(26, "\n\n1 2\n3\n4 5\n");
    ListReader rd(26);
    double v[2] = {};
    EXPECT_EQ(rd.first_item_record(), 0);
    for (double& x : v) ASSERT_EQ(rd.real(x), IoStatus::ok);
    // first_item_record counts from the statement's first record, 1-based, and is 0 before any
    // item is read.
    EXPECT_EQ(rd.first_item_record(), 3) << "two blank records before the values";
    EXPECT_EQ(rd.records(), 3);
    // After restart the next statement begins at "3", needing the second value from "4 5", so it
    // spans two records.
    rd.restart();
    for (double& x : v) ASSERT_EQ(rd.real(x), IoStatus::ok);
    EXPECT_EQ(rd.first_item_record(), 1);
    EXPECT_EQ(rd.records(), 2) << "the record of 3 holds one value";
    rd.restart();
    EXPECT_EQ(rd.real(v[0]), IoStatus::eof);
    // With no records left, end of file resets first_item_record to 0.
    EXPECT_EQ(rd.first_item_record(), 0);
    close_unit(26);
}

TEST(ListInput, BadValuesAreErrorsNamingTheToken)
{
    scratch_with(23, "1.0 x2 3\n2.5\n");
    ListReader rd(23);
    double x = 0;
    EXPECT_EQ(rd.real(x), IoStatus::ok);
    EXPECT_EQ(rd.real(x), IoStatus::error);
    // The message names the bad token, so the user can find it in the input.
    EXPECT_NE(rd.error().find("x2"), std::string::npos);
    // A new reader starts at the next record, "2.5", after the remainder of the failed record.
    ListReader rd2(23);
    int k = 0;
    EXPECT_EQ(rd2.integer(k), IoStatus::error) << "2.5 is not an integer";
    close_unit(23);
}

TEST(ListInput, QuotedAndPlainText)
{
    // Inside apostrophes a doubled apostrophe stands for one, and unquoted text ends at a blank or
    // comma.
    scratch_with(24, "'it''s' plain,\"two words\"\n");
    ListReader rd(24);
    std::string a, b, c;
    ASSERT_EQ(rd.text(a), IoStatus::ok);
    ASSERT_EQ(rd.text(b), IoStatus::ok);
    ASSERT_EQ(rd.text(c), IoStatus::ok);
    EXPECT_EQ(a, "it's");
    EXPECT_EQ(b, "plain");
    EXPECT_EQ(c, "two words");
    close_unit(24);
}
