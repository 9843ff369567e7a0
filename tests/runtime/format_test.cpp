// Formatted output against golden strings written by gfortran
// (golden/make_golden.sh), and the list-directed layout.
#include "runtime/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace tarvona;

namespace {

// The parts of an edit descriptor in the golden table. They are the scale factor kP, the letter,
// the width w, the digits d (-1 when there is no ".d") and the exponent digits e (0 when there is
// no "Ee").
struct Descriptor {
    int scale = 0;
    char kind = 0;
    int w = 0, d = -1, e = 0;
};

// Reads an optional scale ended by P, then the letter, the width, and ".d" and "Ee" when present.
// The count that stoi reports moves i past each number. For example, "1PE12.4E3" gives scale 1,
// kind 'E', w 12, d 4 and e 3.
Descriptor parse_descriptor(const std::string& s)
{
    Descriptor r;
    std::size_t i = 0;
    std::size_t p = s.find('P');
    if (p != std::string::npos) {
        r.scale = std::stoi(s.substr(0, p));
        i = p + 1;
    }
    // Without a P, i is still 0, so the letter is the first character.
    r.kind = s[i++];
    std::size_t n;
    r.w = std::stoi(s.substr(i), &n);
    i += n;
    if (i < s.size() && s[i] == '.') {
        r.d = std::stoi(s.substr(i + 1), &n);
        i += 1 + n;
    }
    if (i < s.size() && s[i] == 'E') r.e = std::stoi(s.substr(i + 1));
    return r;
}

// Fortran may write the exponent of a double with D, which strtod does not read. "1.5D+02" becomes
// "1.5e+02", which is 150.
double fortran_real(std::string text)
{
    for (auto& c : text)
        if (c == 'D' || c == 'd') c = 'e';
    return std::strtod(text.c_str(), nullptr);
}

} // namespace

TEST(FormatOutput, MatchesGfortranGoldenTable)
{
    std::ifstream in(std::string(TARVONA_TEST_DIR) + "/golden/format_golden.txt");
    ASSERT_TRUE(in) << "golden table missing";
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        // Each line is descriptor, bar, value, bar, then the expected field. One character after
        // the second bar and the line's last character are dropped, so the field's leading blanks
        // are kept.
        std::size_t b1 = line.find('|'), b2 = line.find('|', b1 + 1);
        std::string desc = line.substr(0, b1), value = line.substr(b1 + 1, b2 - b1 - 1);
        std::string want = line.substr(b2 + 2, line.size() - b2 - 3);
        Descriptor d = parse_descriptor(desc);
        std::string got;
        switch (d.kind) {
        case 'I': got = fmt_i(std::stoll(value), d.w, d.d); break;
        case 'F': got = fmt_f(fortran_real(value), d.w, d.d, d.scale); break;
        case 'E': got = fmt_e(fortran_real(value), d.w, d.d, d.scale, d.e); break;
        case 'D': got = fmt_d(fortran_real(value), d.w, d.d, d.scale); break;
        case 'G': got = fmt_g(fortran_real(value), d.w, d.d, d.scale, d.e); break;
        default: FAIL() << "unknown descriptor " << desc;
        }
        EXPECT_EQ(got, want) << desc << " of " << value;
        ++checked;
    }
    // An empty or cut-short table would leave the loop without a single failure; the count catches
    // that.
    EXPECT_GT(checked, 1000);
}

TEST(FormatOutput, TextAndRecordBuilder)
{
    // A shorter text is padded on the left to the width. A longer one keeps its leftmost w
    // characters, so "abcdef" in 4 gives "abcd".
    EXPECT_EQ(fmt_a("abc", 5), "  abc");
    EXPECT_EQ(fmt_a("abcdef", 4), "abcd");
    EXPECT_EQ(fmt_l(true, 3), "  T");
    // The scale factor holds for the rest of the record, as kP does in a format.
    std::string r = Record().x(2).a("X=").e(1.0, 10, 3).p(1).e(1.0, 10, 3).d(-2.5, 11, 3).str();
    EXPECT_EQ(r, "  X= 0.100E+01 1.000E+00 -2.500D+00");
}

TEST(FormatOutput, ListDirectedMatchesGfortranLayout)
{
    // Strings observed from gfortran's WRITE(*,*).
    EXPECT_EQ(ListRecord().str(), "");
    EXPECT_EQ((ListRecord() << "abc" << "def").str(), " abcdef");
    EXPECT_EQ((ListRecord() << 5 << -7).str(), "           5          -7");
    EXPECT_EQ((ListRecord() << "n=" << 5).str(), " n=           5");
    EXPECT_EQ((ListRecord() << 1.0).str(), "   1.0000000000000000     ");
    EXPECT_EQ((ListRecord() << -1.0 << 0.0).str(), "  -1.0000000000000000        0.0000000000000000     ");
    EXPECT_EQ((ListRecord() << 1.0e-5 << 1.0e20 << 123456.789 << 1.5e-300 << 1.0e16 << 1.0e15 << 0.1 << 0.09).str(),
              "   1.0000000000000001E-005   1.0000000000000000E+020   123456.78900000000        "
              "1.5000000000000001E-300   10000000000000000.        1000000000000000.0       "
              "0.10000000000000001        8.9999999999999997E-002");
    EXPECT_EQ((ListRecord() << "x" << 1.0 << "y").str(), " x   1.0000000000000000      y");
    EXPECT_EQ((ListRecord() << 2147483647 << -2147483647).str(), "  2147483647 -2147483647");
    EXPECT_EQ((ListRecord() << true).str(), " T");
}

TEST(FormatOutput, NonFiniteValuesFillTheField)
{
    EXPECT_EQ(fmt_e(std::numeric_limits<double>::quiet_NaN(), 10, 3), "       NaN");
    EXPECT_EQ(fmt_f(-std::numeric_limits<double>::infinity(), 10, 3), " -Infinity");
    EXPECT_EQ(fmt_f(std::numeric_limits<double>::infinity(), 4, 1), " Inf");
    // A field too narrow even for "Inf" is filled with asterisks: width 2 gives "**".
    EXPECT_EQ(fmt_f(std::numeric_limits<double>::infinity(), 2, 1), "**");
}

TEST(FormatOutput, DigitsAreTheCorrectlyRoundedOnesOfTheCLibrary)
{
    // Where the F and 1PE forms coincide with C's %f and %E (a field wide
    // enough, exponents of two digits), the digits must be those the C
    // library rounds correctly: random values over the whole range, and
    // values whose decimal expansion ends in a 5 at the rounded digit.
    std::srand(36);
    // Values such as 0.125, 2.5 and 123456.5 are exact in binary, so their halfway cases at the
    // rounded digit are true ties.
    std::vector<double> values = {0.125, 2.5, 0.5, 1.5, 1e22, 9.5, 0.0625, 1e-5, 123456.5, 0.3, 1.0 / 3};
    for (int i = 0; i < 4000; ++i) {
        // The mantissa lies in [1, 2) and the exponent in [-160, 159], so magnitudes span about
        // 1e-48 to 1e48. The sign alternates with i.
        const double mantissa = 1.0 + std::rand() / (RAND_MAX + 1.0);
        const int exponent = std::rand() % 320 - 160;
        values.push_back((i % 2 ? -1 : 1) * std::ldexp(mantissa, exponent));
    }
    char expected[512];
    for (const double v : values) {
        const double a = std::fabs(v);
        for (int d = 1; d <= 20; ++d) {
            // F80 is compared only for magnitudes from 1 up to below 1e40. With at most 20
            // decimals, such a number fits the 80 columns.
            if (a >= 1.0 && a < 1e40) {
                std::snprintf(expected, sizeof expected, "%80.*f", d, v);
                ASSERT_EQ(fmt_f(v, 80, d), expected) << v << " F80." << d;
            }
            // The range 1e-99 to 1e99 keeps the exponent to two digits, the form %E writes.
            if (a >= 1e-99 && a < 1e99) {
                std::snprintf(expected, sizeof expected, "%40.*E", d, v);
                // A scale factor of 1 puts one digit before the point, the layout of %E.
                ASSERT_EQ(fmt_e(v, 40, d, 1, 0, 'E'), expected) << v << " 1PE40." << d;
            }
        }
    }
}
