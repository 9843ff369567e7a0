// The three highlighters: lines and the runs of token kinds they scan into,
// the keyword tables, attributes and the engine's fixed answers.
#include "editor/highlighter.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace tarvona::editor;

namespace {

using Runs = std::vector<std::pair<int, std::string>>;

// Feeds one line to the highlighter and collects a kind and text pair for each token until it
// reports end of line; "a=b" gives identifier "a", operator "=", identifier "b".
Runs scan(Highlighter& h, std::string_view line)
{
    Runs runs;
    for (h.SetLine(line, 0); !h.GetEol(); h.Next()) runs.emplace_back(h.GetTokenKind(), h.GetToken());
    return runs;
}

// Flattens runs into one string so that a mismatch prints both sequences whole; kind 3 with token
// "x" becomes "3:[x] ".
std::string show(const Runs& runs)
{
    std::string s;
    for (const auto& [k, t] : runs) s += std::to_string(k) + ":[" + t + "] ";
    return s;
}

// Both sends a line through each highlighter and expects the same runs from each.
enum Which { Fortran, Lumek, Both };

struct Case {
    Which which;
    const char* line;
    Runs runs;
};

namespace mt = model_token;

// One-letter aliases keep the table below readable.
constexpr int C = mt::Comment, I = mt::Identifier, R = mt::ReservedWord, N = mt::Number, S = mt::Space,
              Q = mt::String, Y = mt::Symbol, U = mt::Unknown, O = mt::Operator, P = mt::Parenthesis;

// Each case fixes a scanning rule. "1.5E-3" splits at the minus sign, "1.0D0" leaves "D0" as an
// identifier, and a star in column 1 starts a comment only in Fortran, while LUMEK scans it as an
// operator.
const Case kModelCases[] = {
    // Comment lines: C or c in column 1, "*" in column 1 only in Fortran.
    {Both, "c comment line", {{C, "c comment line"}}},
    {Both, "C     VARIABLE", {{C, "C     VARIABLE"}}},
    {Both, " c = 1", {{S, " "}, {I, "c"}, {S, " "}, {O, "="}, {S, " "}, {N, "1"}}},
    {Fortran, "* star", {{C, "* star"}}},
    {Lumek, "*     FUNCTION F", {{O, "*"}, {S, "     "}, {R, "FUNCTION"}, {S, " "}, {I, "F"}}},
    {Both, "x ! note", {{I, "x"}, {S, " "}, {C, "! note"}}},
    // Numbers.
    {Both, "1.5E-3", {{N, "1.5E"}, {O, "-"}, {N, "3"}}},
    {Both, "1.0D0", {{N, "1.0"}, {I, "D0"}}},
    {Both, "1..5", {{N, "1"}, {Y, "."}, {Y, "."}, {N, "5"}}},
    {Both, "0x1Fe", {{N, "0x1Fe"}}},
    // Dot words, letters in any case.
    {Both, "a.EQ.b", {{I, "a"}, {O, ".EQ."}, {I, "b"}}},
    {Both, "a.ge.b.Or.c", {{I, "a"}, {O, ".ge."}, {I, "b"}, {O, ".Or."}, {I, "c"}}},
    {Both, ".not.x.AND.y", {{O, ".not."}, {I, "x"}, {O, ".AND."}, {I, "y"}}},
    {Both, ".true.", {{Y, ".true."}}},
    {Both, ".FALSE.", {{Y, ".FALSE."}}},
    {Both, ".EQ", {{Y, "."}, {I, "EQ"}}},
    // Symbols, operators, parentheses.
    {Both, "x<<=y", {{I, "x"}, {Y, "<<="}, {I, "y"}}},
    {Both, "a<b<=c<<d", {{I, "a"}, {Y, "<"}, {I, "b"}, {Y, "<="}, {I, "c"}, {Y, "<<"}, {I, "d"}}},
    {Both, "a>>=b>=c>d", {{I, "a"}, {Y, ">>="}, {I, "b"}, {Y, ">="}, {I, "c"}, {Y, ">"}, {I, "d"}}},
    {Both, "a==b=c", {{I, "a"}, {O, "=="}, {I, "b"}, {O, "="}, {I, "c"}}},
    {Both, "f(x),y;z%2+1/3", {{I, "f"}, {P, "("}, {I, "x"}, {P, ")"}, {Y, ","}, {I, "y"}, {Y, ";"}, {I, "z"},
                              {O, "%"}, {N, "2"}, {O, "+"}, {N, "1"}, {O, "/"}, {N, "3"}}},
    {Both, "a*b", {{I, "a"}, {O, "*"}, {I, "b"}}},
    // Strings.
    {Both, "'abc' d", {{Q, "'abc'"}, {S, " "}, {I, "d"}}},
    {Both, "'open", {{Q, "'open"}}},
    {Both, "\"abc\" d", {{Q, "\"abc\""}, {S, " "}, {I, "d"}}},
    {Both, "\"\"", {{Q, "\"\""}}},
    {Both, "\"\"\"x\" y", {{Q, "\"\"\"x\""}, {S, " "}, {I, "y"}}},
    {Both, "\"open", {{Q, "\"open"}}},
    // A backslash carries a double-quoted string over a line feed; a
    // single-quoted one ends there.
    {Both, "\"a\\\nb\" c", {{Q, "\"a\\\nb\""}, {S, " "}, {I, "c"}}},
    {Both, "'a\\\nb'", {{Q, "'a\\"}, {S, "\n"}, {I, "b"}, {Q, "'"}}},
    // Spaces and unknown characters (one byte each).
    {Both, "\t \x01x", {{S, "\t \x01"}, {I, "x"}}},
    {Both, "#@$\xE4", {{U, "#"}, {U, "@"}, {U, "$"}, {U, "\xE4"}}},
    // An identifier whose hash lies beyond the last slot.
    {Both, "ZZZZZZZZ", {{I, "ZZZZZZZZ"}}},
    // Keywords: case-insensitive, digits all equal.
    {Fortran, "sqrt Sqrt SQRT", {{O, "sqrt"}, {S, " "}, {O, "Sqrt"}, {S, " "}, {O, "SQRT"}}},
    {Fortran, "min max aint floor log", {{R, "min"}, {S, " "}, {O, "max"}, {S, " "}, {O, "aint"}, {S, " "},
                                         {O, "floor"}, {S, " "}, {O, "log"}}},
    {Fortran, "MIN0 MIN7 AMAX1 DLOG10 DLOG99 LOG1", {{O, "MIN0"}, {S, " "}, {O, "MIN7"}, {S, " "}, {O, "AMAX1"},
                                                     {S, " "}, {O, "DLOG10"}, {S, " "}, {O, "DLOG99"}, {S, " "},
                                                     {I, "LOG1"}}},
    {Fortran, " COMMON RANDOM_SEED IN INDEX", {{S, " "}, {R, "COMMON"}, {S, " "}, {R, "RANDOM_SEED"}, {S, " "}, {R, "IN"},
                                              {S, " "}, {I, "INDEX"}}},
    {Lumek, " COMMON RANDOM_SEED IN INDEX", {{S, " "}, {I, "COMMON"}, {S, " "}, {I, "RANDOM_SEED"}, {S, " "}, {O, "IN"},
                                            {S, " "}, {R, "INDEX"}}},
    {Lumek, "      Y = A*EXP(-K*T)", {{S, "      "}, {I, "Y"}, {S, " "}, {O, "="}, {S, " "}, {I, "A"}, {O, "*"},
                                       {O, "EXP"}, {P, "("}, {O, "-"}, {I, "K"}, {O, "*"}, {I, "T"}, {P, ")"}}},
    {Lumek, "      IF (x .GT. 0) THEN", {{S, "      "}, {R, "IF"}, {S, " "}, {P, "("}, {I, "x"}, {S, " "},
                                          {O, ".GT."}, {S, " "}, {N, "0"}, {P, ")"}, {S, " "}, {R, "THEN"}}},
    {Lumek, "sum prod simpsn dlog10", {{O, "sum"}, {S, " "}, {O, "prod"}, {S, " "}, {O, "simpsn"}, {S, " "},
                                       {O, "dlog10"}}},
};

TEST(ModelHighlighters, LinesScanIntoTheExpectedRuns)
{
    TSynFortranSyn fortran;
    TSynLUMEKSyn lumek;
    for (const Case& c : kModelCases) {
        // Fortran and Both cases go through the Fortran highlighter; the next check sends Lumek
        // and Both cases through the LUMEK one.
        if (c.which != Lumek) {
            EXPECT_EQ(show(scan(fortran, c.line)), show(c.runs)) << "Fortran: " << c.line;
        }
        if (c.which != Fortran) {
            EXPECT_EQ(show(scan(lumek, c.line)), show(c.runs)) << "LUMEK: " << c.line;
        }
    }
}

TEST(ModelHighlighters, EveryKeywordIsFoundWithItsKindInAnyCase)
{
    // The highlighter is chosen by comparing the table's address with the Fortran table's.
    for (const KeywordTable* table : {&TSynFortranSyn::Keywords(), &TSynLUMEKSyn::Keywords()}) {
        std::unique_ptr<Highlighter> h;
        if (table == &TSynFortranSyn::Keywords()) h = std::make_unique<TSynFortranSyn>();
        else h = std::make_unique<TSynLUMEKSyn>();
        for (const Keyword& k : table->entries) {
            // The test expects the earliest entry to win when a word is listed more than once.
            int expected = k.kind;
            // The first entry of the same word decides.
            for (const Keyword& first : table->entries)
                if (first.word == k.word) {
                    expected = first.kind;
                    break;
                }
            std::string lower(k.word);
            // Casting to unsigned char first keeps bytes above 127 out of the negative range,
            // where tolower is undefined.
            for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            for (const std::string& w : {std::string(k.word), lower}) {
                // The leading space keeps the word out of column 1, where a word such as "COMMON"
                // starting with C would make the whole line a comment.
                const Runs r = scan(*h, " " + w);
                // Exactly a space run and one word, so the keyword is scanned as a single token.
                ASSERT_EQ(r.size(), 2u) << w;
                EXPECT_EQ(r[1].first, expected) << w;
            }
            // Every keyword must hash inside the slot table; the "ZZZZZZZZ" case covers an
            // identifier that hashes beyond it.
            EXPECT_LT(ModelFileHighlighter::WordHash(k.word), ModelFileHighlighter::kSlots) << k.word;
        }
    }
}

TEST(ModelHighlighters, KeywordTablesHoldTheirEntries)
{
    auto count = [](const KeywordTable& t, int kind) {
        int n = 0;
        // The comparison adds 1 for each match.
        for (const Keyword& k : t.entries) n += k.kind == kind;
        return n;
    };
    const KeywordTable& f = TSynFortranSyn::Keywords();
    // 149 reserved words plus 56 operators make 205, so every Fortran entry is one of these two
    // kinds; LUMEK's 24 plus 44 make its 68 in the same way.
    EXPECT_EQ(f.entries.size(), 205u);
    EXPECT_EQ(count(f, R), 149);
    EXPECT_EQ(count(f, O), 56);
    const KeywordTable& l = TSynLUMEKSyn::Keywords();
    EXPECT_EQ(l.entries.size(), 68u);
    EXPECT_EQ(count(l, R), 24);
    EXPECT_EQ(count(l, O), 44);
    EXPECT_EQ(TSynOPTHISSyn::Keywords().entries.size(), 35u);
}

TEST(ModelHighlighters, AttributesNamesAndFilters)
{
    TSynLUMEKSyn h;
    // EXPECT_EQ compares the vectors element by element, so the order of attributes is checked as
    // well as their values.
    const std::vector<Attribute> expected = {
        {"Comment", false, true, 0x008000, std::nullopt},  {"Identifier", false, false, {}, {}},
        {"Reserved Word", true, false, 0x0000FF, {}},      {"Number", false, false, {}, {}},
        {"Space", false, false, {}, {}},                    {"String", false, false, {}, {}},
        {"Symbol", false, false, {}, {}},                   {"Operator", false, false, 0xFF0000, {}},
        {"Parenthesis", false, false, 0x0000FF, {}},
    };
    EXPECT_EQ(h.Attributes(), expected);
    // Token kind to attribute: unknown characters look like identifiers,
    // the end of the line has none.
    EXPECT_EQ(h.AttributeOfKind(mt::Unknown), &h.IdentifierAttri());
    // Unknown characters take the identifier attribute, while end of line has no attribute at all.
    EXPECT_EQ(h.AttributeOfKind(mt::EndOfLine), nullptr);
    EXPECT_EQ(h.AttributeOfKind(mt::Parenthesis), &h.ParenthesisAttri());
    const Attribute* byIndex[] = {&h.CommentAttri(), &h.IdentifierAttri(), &h.KeyAttri(),
                                  &h.StringAttri(),  &h.SpaceAttri(),      &h.SymbolAttri()};
    // Indexes 0 to 5 follow the list above; index 3 is String, not Number.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(h.GetDefaultAttribute(i), byIndex[i]) << i;
    // Past the last index, no attribute is returned.
    EXPECT_EQ(h.GetDefaultAttribute(6), nullptr);
    // The LUMEK highlighter reports the same language name as the Fortran one.
    EXPECT_EQ(h.GetLanguageName(), "Fortran");
    EXPECT_EQ(TSynFortranSyn().GetLanguageName(), "Fortran");
    EXPECT_EQ(h.DefaultFilter(), "Fortran Files (*.for)|*.for");
    // The filter counts as stored only after SetDefaultFilter is called, even though a default
    // filter is reported before that.
    EXPECT_FALSE(h.IsDefaultFilterStored());
    h.SetDefaultFilter("LUMEK (*.fun)|*.fun");
    EXPECT_TRUE(h.IsDefaultFilterStored());
    // The editor's word characters take in the accented letters of the
    // code page, but not its multiplication and division signs.
    const CharSet& w = h.GetIdentChars();
    EXPECT_TRUE(w['_'] && w['7'] && w['z'] && w[192] && w[214] && w[216] && w[246] && w[255]);
    // Neither '.' nor 191 counts, even though 192 and above mostly do.
    EXPECT_FALSE(w[215] || w[247] || w['.'] || w[191]);
}

TEST(ModelHighlighters, AttributeChangesAreAnnounced)
{
    TSynFortranSyn h;
    int changes = 0;
    h.SetOnChange([&] { ++changes; });
    Attribute a = h.CommentAttri();
    // Setting an attribute equal to the current one announces nothing.
    h.SetAttribute(0, a);
    EXPECT_EQ(changes, 0);
    a.bold = true;
    h.SetAttribute(0, a);
    // A real change is announced once and kept.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(h.CommentAttri().bold);
}

namespace ht = history_token;

TEST(HistoryHighlighter, LinesScanIntoTheExpectedRuns)
{
    constexpr int HC = ht::Comment, HI = ht::Identifier, HR = ht::ReservedWord, HS = ht::Space, HU = ht::Unknown;
    // The history scanner treats keywords case-sensitively ("Results" is an identifier), digits as
    // separate unknown tokens ("TOLMIR123" is a keyword followed by three unknowns), and
    // parentheses as comment tokens.
    const std::pair<const char*, Runs> cases[] = {
        {"--------------------", {{HC, "--------------------"}}},
        {"  ==== RESULTS ====", {{HS, "  "}, {HC, "==== RESULTS ===="}}},
        {"RESULTS Results results", {{HR, "RESULTS"}, {HS, " "}, {HI, "Results"}, {HS, " "}, {HI, "results"}}},
        {"f(x)", {{HI, "f"}, {HC, "("}, {HI, "x"}, {HC, ")"}}},
        {"X-1", {{HI, "X"}, {HU, "-"}, {HU, "1"}}},
        {"a=b", {{HI, "a"}, {HU, "="}, {HI, "b"}}},
        {"HELMARD HELMAR", {{HR, "HELMARD"}, {HS, " "}, {HR, "HELMAR"}}},
        {"TOLMIR123", {{HR, "TOLMIR"}, {HU, "1"}, {HU, "2"}, {HU, "3"}}},
        {"DN2GB", {{HI, "DN"}, {HU, "2"}, {HI, "GB"}}},
        {"ZAVRUN NELDER", {{HR, "ZAVRUN"}, {HS, " "}, {HR, "NELDER"}}},
        {"OPTIMIZATION Optimization", {{HR, "OPTIMIZATION"}, {HS, " "}, {HI, "Optimization"}}},
        {" \t\x01x", {{HS, " \t\x01"}, {HI, "x"}}},
        {"SUM_OF 1.5E-3 *", {{HI, "SUM_OF"}, {HS, " "}, {HU, "1"}, {HU, "."}, {HU, "5"}, {HI, "E"}, {HU, "-"},
                             {HU, "3"}, {HS, " "}, {HU, "*"}}},
        {"     STATISTICAL ANALYSIS OF THE DATA", {{HS, "     "}, {HR, "STATISTICAL"}, {HS, " "}, {HR, "ANALYSIS"},
                                                  {HS, " "}, {HR, "OF"}, {HS, " "}, {HR, "THE"}, {HS, " "},
                                                  {HR, "DATA"}}},
    };
    TSynOPTHISSyn h;
    for (const auto& [line, runs] : cases) EXPECT_EQ(show(scan(h, line)), show(runs)) << line;
    // The history keywords must also hash inside their slot table.
    for (const Keyword& k : TSynOPTHISSyn::Keywords().entries)
        EXPECT_LT(TSynOPTHISSyn::WordHash(k.word), TSynOPTHISSyn::kSlots) << k.word;
}

TEST(HistoryHighlighter, AttributesRangeAndFixedAnswers)
{
    TSynOPTHISSyn h;
    const std::vector<Attribute> expected = {
        {"Comment", false, false, 0x0000FF, {}}, {"Identifier", false, false, {}, {}},
        {"Reserved Word", true, false, 0x0000FF, {}}, {"Space", false, false, {}, {}},
        {"String", false, false, {}, {}},
    };
    EXPECT_EQ(h.Attributes(), expected);
    EXPECT_EQ(h.AttributeOfKind(ht::Unknown), &h.IdentifierAttri());
    // Space comes before String in the attribute list, but index 3 gives String and index 4 gives
    // Space.
    EXPECT_EQ(h.GetDefaultAttribute(3), &h.StringAttri());
    EXPECT_EQ(h.GetDefaultAttribute(4), &h.SpaceAttri());
    EXPECT_EQ(h.GetDefaultAttribute(5), nullptr);
    EXPECT_EQ(h.GetLanguageName(), "OPTHIS");
    EXPECT_EQ(h.DefaultFilter(), "All files (*.*)|*.*");
    EXPECT_EQ(h.GetSampleSource(), "Sample source for: \r\nSyntax Parser/Highlighter");
    // Letters count as word characters; digits and byte 200 do not.
    EXPECT_TRUE(h.GetIdentChars()['Q'] && !h.GetIdentChars()['5'] && !h.GetIdentChars()[200]);
    // The range is the editor's: scanning leaves it alone.
    EXPECT_EQ(h.GetRange(), 0);
    // Scanning a line must leave a range set by the editor unchanged.
    h.SetRange(7);
    scan(h, "RESULTS (x) --");
    EXPECT_EQ(h.GetRange(), 7);
    h.ResetRange();
    EXPECT_EQ(h.GetRange(), 0);
}

TEST(Highlighters, LinesAreScannedWithinTheirEnds)
{
    // A line end inside the text is a space token; a zero byte ends the
    // line; a long line of one token is one token.
    TSynFortranSyn f;
    // A line break inside the text becomes a space token, with "\r\n" kept as one token.
    EXPECT_EQ(show(scan(f, "a\r\nb\rc\nd")),
              show({{I, "a"}, {S, "\r\n"}, {I, "b"}, {S, "\r"}, {I, "c"}, {S, "\n"}, {I, "d"}}));
    // The view has length 5 and includes the zero byte, but the scan stops at that byte and never
    // reaches "cd".
    EXPECT_EQ(show(scan(f, std::string_view("ab\0cd", 5))), show({{I, "ab"}}));
    // A comment ends before a carriage return, which then becomes its own space token.
    EXPECT_EQ(show(scan(f, "!\r")), show({{C, "!"}, {S, "\r"}}));
    const std::string longName(5000, 'q');
    // A 5000-character name still comes back as one identifier.
    EXPECT_EQ(show(scan(f, longName)), show({{I, longName}}));
    TSynOPTHISSyn h;
    // The history scanner merges spaces and a line break into one space run.
    EXPECT_EQ(show(scan(h, "a \r\n b")), show({{ht::Identifier, "a"}, {ht::Space, " \r\n "}, {ht::Identifier, "b"}}));
    // An empty line is at end of line at once and yields no tokens.
    EXPECT_TRUE(scan(h, "").empty());
}

} // namespace
