// The search engine over a plain list of lines: scope, direction, case,
// whole words, regular expressions, and replacing with a prompt.
#include "editor/search.hpp"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>

namespace tarvona::editor {
// Gtest finds this overload by argument-dependent lookup, so it has to sit in the namespace of
// TextPos; failed comparisons then print a position as {line, column} instead of raw bytes.
void PrintTo(const TextPos& p, std::ostream* os) { *os << "{" << p.line << ", " << p.column << "}"; }
} // namespace tarvona::editor

using namespace tarvona::editor;

namespace {

// A SearchBuffer over a plain list of lines with no widget behind it; the selection is held as
// anchor and caret, so tests can see both its extent and which end the search left the caret at.
class Lines : public SearchBuffer {
public:
    explicit Lines(QStringList lines) : lines_(std::move(lines)) {}
    int LineCount() const override { return static_cast<int>(lines_.size()); }
    QString Line(int line) const override { return lines_.at(line); }
    // Start and end are the smaller and larger of anchor and caret, so a selection made backwards
    // still reports its start before its end, while Caret keeps the direction.
    TextPos SelectionStart() const override { return std::min(anchor_, caret_); }
    TextPos SelectionEnd() const override { return std::max(anchor_, caret_); }
    TextPos Caret() const override { return caret_; }
    void Select(TextPos anchor, TextPos caret) override
    {
        anchor_ = anchor;
        caret_ = caret;
    }
    // A line feed in the text breaks the line.
    TextPos Replace(int line, int column, int length, const QString& text) override
    {
        // The tail behind the replaced span is taken before the line is cut, because it has to end
        // up behind the last inserted part. Example: "abcd", column 1, length 2, text "X\nY" gives
        // rest "d", line "aX", a new line "Yd", and the result {line + 1, 1}.
        const QString rest = lines_[line].mid(column + length);
        const QStringList parts = text.split(u'\n');
        lines_[line].truncate(column);
        lines_[line] += parts.front();
        for (qsizetype i = 1; i < parts.size(); ++i) lines_.insert(line + i, parts[i]);
        const int last = line + static_cast<int>(parts.size()) - 1;
        // The position is taken before the tail is appended, so it points just behind the inserted
        // text and not at the end of the line.
        const TextPos after{last, static_cast<int>(lines_[last].size())};
        lines_[last] += rest;
        return after;
    }
    // The lines are joined with '\n', so a last empty line shows in the expected strings as a
    // trailing line feed.
    QString Text() const { return lines_.join('\n'); }

private:
    QStringList lines_;
    TextPos anchor_, caret_;
};

// With entireScope set, a search starts at the start of the scope, or at its end when going
// backwards, and not at the caret. The tests clear it to get Find Next.
SearchOptions find(bool backwards = false)
{
    SearchOptions o;
    o.backwards = backwards;
    o.entireScope = true;
    return o;
}

// Built on find(), so replacing covers the whole scope; replace and replaceAll are both set.
SearchOptions replace_all()
{
    SearchOptions o = find();
    o.replace = o.replaceAll = true;
    return o;
}

// Going backwards the caret lands at the match's start ({1, 10}), and going forwards at its end
// ({0, 7}). An empty search text finds nothing.
TEST(Search, FindsAndSelectsTheFirstMatchInEitherDirection)
{
    Lines b({"one two", "Two three two"});
    EXPECT_EQ(SearchReplace(b, "two", {}, find(), {}).matches, 1);
    EXPECT_EQ(b.SelectionStart(), (TextPos{0, 4}));
    EXPECT_EQ(b.SelectionEnd(), (TextPos{0, 7}));
    EXPECT_EQ(b.Caret(), (TextPos{0, 7}));
    SearchReplace(b, "two", {}, find(true), {});
    EXPECT_EQ(b.SelectionStart(), (TextPos{1, 10}));
    EXPECT_EQ(b.Caret(), (TextPos{1, 10}));
    EXPECT_EQ(SearchReplace(b, "four", {}, find(), {}).matches, 0);
    EXPECT_EQ(SearchReplace(b, "", {}, find(), {}).matches, 0);
}

TEST(Search, FromTheCaretContinuesPastTheLastMatch)
{
    Lines b({"ab ab", "ab"});
    SearchOptions o = find();
    o.entireScope = false;
    std::vector<TextPos> found;
    for (int i = 0; i < 4; ++i)
        if (SearchReplace(b, "ab", {}, o, {}).matches) found.push_back(b.SelectionStart());
    EXPECT_EQ(found, (std::vector<TextPos>{{0, 0}, {0, 3}, {1, 0}}));
    o.backwards = true;
    found.clear();
    for (int i = 0; i < 4; ++i)
        if (SearchReplace(b, "ab", {}, o, {}).matches) found.push_back(b.SelectionStart());
    EXPECT_EQ(found, (std::vector<TextPos>{{0, 3}, {0, 0}}));
}

// In "Kx k kappa K_1 k" there are five k's ignoring case and three in lower case. As whole words
// only two count: the K in "K_1" sits next to an underscore, which counts as part of the word.
// "$1" brings in the first group of the pattern, and an unbalanced "(" is reported through error.
TEST(Search, CaseWholeWordsAndRegularExpressions)
{
    Lines b({"Kx k kappa K_1 k"});
    SearchOptions o = replace_all();
    EXPECT_EQ(SearchReplace(b, "k", "#", o, {}).matches, 5);
    Lines c({"Kx k kappa K_1 k"});
    o.matchCase = true;
    EXPECT_EQ(SearchReplace(c, "k", "#", o, {}).matches, 3);
    EXPECT_EQ(c.Text(), "Kx # #appa K_1 #");
    Lines d({"Kx k kappa K_1 k"});
    o.matchCase = false;
    o.wholeWord = true;
    EXPECT_EQ(SearchReplace(d, "k", "#", o, {}).matches, 2);
    EXPECT_EQ(d.Text(), "Kx # kappa K_1 #");
    Lines e({"P1 = P2*C", "F2 = P1*C"});
    o.wholeWord = false;
    o.regularExpression = true;
    EXPECT_EQ(SearchReplace(e, "P([0-9])", "Q$1", o, {}).matches, 3);
    EXPECT_EQ(e.Text(), "Q1 = Q2*C\nF2 = Q1*C");
    EXPECT_FALSE(SearchReplace(e, "(", "x", o, {}).error.isEmpty());
}

// "^" matches once on each line, the empty one too. "x*" matches no characters at four places in
// "abc", before each letter and at the end, and each of these is passed after replacing, giving
// "-a-b-c-".
TEST(Search, EmptyRegularExpressionMatchesAdvance)
{
    SearchOptions o = replace_all();
    o.regularExpression = true;
    Lines a({"ab", "", "c"});
    EXPECT_EQ(SearchReplace(a, "^", "> ", o, {}).matches, 3);
    EXPECT_EQ(a.Text(), "> ab\n> \n> c");
    Lines b({"abc"});
    SearchReplace(b, "x*", "-", o, {});
    EXPECT_EQ(b.Text(), "-a-b-c-");
}

TEST(Search, FindNextMovesPastAnEmptyMatchAtTheCaret)
{
    // "^" matches no characters: each further search from the caret must
    // go on to the next line instead of finding the same place again.
    Lines b({"ab", "cd", "ef"});
    SearchOptions o = find();
    o.regularExpression = true;
    std::vector<TextPos> found;
    for (int i = 0; i < 4; ++i) {
        if (SearchReplace(b, "^", {}, o, {}).matches) found.push_back(b.Caret());
        // Only the first search starts at the top of the scope; the later ones go on from the
        // caret.
        o.entireScope = false;
    }
    EXPECT_EQ(found, (std::vector<TextPos>{{0, 0}, {1, 0}, {2, 0}}));
    o.backwards = true;
    found.clear();
    for (int i = 0; i < 4; ++i)
        if (SearchReplace(b, "^", {}, o, {}).matches) found.push_back(b.Caret());
    EXPECT_EQ(found, (std::vector<TextPos>{{1, 0}, {0, 0}}));
}

// Backwards finds what forwards finds, in the other order: matches of no
// characters at a line's end and at the end of the scope as well. Each line
// is searched as it was before a replacement in it: "^" matches at its
// start only, not where a replacement left the rest of the line.
TEST(Search, BackwardsFindsWhatForwardsFinds)
{
    // When a selection is given, only the replacement is checked, restricted to the selection; the
    // Find Next comparison below is skipped.
    struct Case {
        const char* pattern;
        QStringList lines;
        const char* with;
        const char* replaced;
        std::optional<std::pair<TextPos, TextPos>> selection = std::nullopt;
    };
    const Case cases[] = {
        {"$", {"a1", "bb", "c3", ""}, "Z", "a1Z\nbbZ\nc3Z\nZ"},
        {"^$", {"a", "", "b", "c", ""}, "Z", "a\nZ\nb\nc\nZ"},
        {"^", {"ab", "", "c"}, "Z", "Zab\nZ\nZc"},
        {"x*", {"abc", ""}, "Z", "ZaZbZcZ\nZ"},
        {"b$", {"ab", "b", "bc"}, "Z", "aZ\nZ\nbc"},
        {"^b", {"bb", "b"}, "", "b\n"},
        {"^b", {"bbc"}, "\n", "\nbc"},
        {"$", {"a1", "bb", "c3", ""}, "Z", "a1Z\nbbZ\nc3Z\n", std::pair{TextPos{0, 1}, TextPos{2, 2}}},
        {"$", {"a1", "bb", "c3", ""}, "Z", "a1Z\nbbZ\nc3\n", std::pair{TextPos{0, 1}, TextPos{2, 1}}},
        {"^$", {"", "a", "", ""}, "Z", "Z\na\nZ\n", std::pair{TextPos{0, 0}, TextPos{2, 0}}},
        {"x*", {"abc", "de"}, "Z", "aZbZcZ\nZdZe", std::pair{TextPos{0, 1}, TextPos{1, 1}}},
    };
    for (const Case& c : cases) {
        // A temporary Lines is built only to join the lines for the trace message.
        SCOPED_TRACE(std::string(c.pattern) + " by \"" + c.with + "\" in " + Lines(c.lines).Text().toStdString());
        // Both directions have to leave the same text.
        for (const bool backwards : {false, true}) {
            Lines b(c.lines);
            if (c.selection) b.Select(c.selection->first, c.selection->second);
            SearchOptions o = replace_all();
            o.regularExpression = true;
            o.backwards = backwards;
            o.selectedOnly = c.selection.has_value();
            SearchReplace(b, c.pattern, c.with, o, {});
            EXPECT_EQ(b.Text(), c.replaced) << (backwards ? "backwards" : "forwards");
        }
        if (c.selection) continue;
        // Find and then Find Next (or Previous) from the caret until
        // nothing is left: the same places.
        std::vector<TextPos> found[2];
        for (const bool backwards : {false, true}) {
            Lines b(c.lines);
            SearchOptions o = find(backwards);
            o.regularExpression = true;
            // The count of 20 ends the loop even if a search kept finding the same place; it also
            // stops at the first call that finds nothing.
            for (int i = 0; i < 20 && SearchReplace(b, c.pattern, {}, o, {}).matches == 1; ++i) {
                // The bool indexes the array: 0 for forwards, 1 for backwards.
                found[backwards].push_back(b.SelectionStart());
                o.entireScope = false;
            }
        }
        // Backwards finds in the opposite order, so the list is reversed before the lists are
        // compared.
        std::reverse(found[1].begin(), found[1].end());
        EXPECT_EQ(found[1], found[0]);
        // This keeps the comparison from passing on two empty lists.
        EXPECT_FALSE(found[0].empty());
    }
}

// "a ba", "", "aa" holds four a's. Each "<a>" holds an "a", yet the count stays 4 in every
// direction and mode, so inserted text is never searched.
TEST(Search, AReplacementThatHoldsTheSearchTextIsNotSearchedAgain)
{
    for (const bool backwards : {false, true}) {
        for (const bool regex : {false, true}) {
            Lines b({"a ba", "", "aa"});
            SearchOptions o = replace_all();
            o.backwards = backwards;
            o.regularExpression = regex;
            EXPECT_EQ(SearchReplace(b, "a", "<a>", o, {}).matches, 4) << backwards << regex;
            EXPECT_EQ(b.Text(), "<a> b<a>\n\n<a><a>") << backwards << regex;
        }
    }
}

// The whole word "c" stands at columns 0, 5, 7 and 12; the "cc"s at 2 and 9 don't count. Going
// backwards, 12 is skipped, 7 becomes "c c", 5 is skipped and 0 becomes "c c". Skipped matches are
// counted too, so the result is 4.
TEST(Search, BackwardsThroughOneLineWithSkipsAndWholeWords)
{
    using A = ReplaceAction;
    Lines b({"c cc c c cc c"});
    SearchOptions o = replace_all();
    o.backwards = true;
    o.wholeWord = true;
    o.prompt = true;
    std::deque<A> answers{A::Skip, A::Replace, A::Skip, A::Replace};
    std::vector<int> asked;
    const SearchResult r = SearchReplace(b, "c", "c c", o, [&](const QString&, const QString&, int, int column) {
        asked.push_back(column);
        const A a = answers.front();
        answers.pop_front();
        return a;
    });
    EXPECT_EQ(asked, (std::vector<int>{12, 7, 5, 0}));
    EXPECT_EQ(r.matches, 4);
    EXPECT_EQ(b.Text(), "c c cc c c c cc c");
}

TEST(Search, ALongLineWithManyMatchesIsReplacedInOnePass)
{
    // Each replacement works on the line as it stands: the line is not
    // fetched again for every match.
    class CountingLines : public Lines {
    public:
        using Lines::Lines;
        // This counts every fetch of a line; the counter is mutable because Line is const.
        QString Line(int line) const override
        {
            ++fetched;
            return Lines::Line(line);
        }
        mutable int fetched = 0;
    };
    // A replacement with a line break leaves the rest of the line on a
    // line of its own: that is the line searched next.
    for (const QString& with : {QStringLiteral("yy"), QStringLiteral("y\n")}) {
        CountingLines b({QString(20000, u'x')});
        SearchOptions o = replace_all();
        // With "y\n", each replacement moves the remaining x's to a new line, and that line is
        // searched next. Either way fewer than 10 fetches are allowed for 20000 matches.
        EXPECT_EQ(SearchReplace(b, "x", with, o, {}).matches, 20000);
        EXPECT_EQ(b.Text(), with.repeated(20000));
        EXPECT_LT(b.fetched, 10);
    }
}

// The matches behind a replacement that holds a line break lie on later
// lines than before: the search and the end of its scope move with them.
TEST(Search, AReplacementWithALineBreakReachesEveryMatch)
{
    using A = ReplaceAction;
    struct Case {
        const char* name;
        QStringList lines;
        TextPos selectFrom, selectTo; // equal: the whole text
        const char* search;
        const char* with;
        bool regex, backwards;
        std::vector<ReplaceAction> answers; // none: no questions
        const char* text;
        int matches;
        TextPos caret;
    };
    // In ScopeEndingInTheLineOfTheMatch, the "b" at column 3 starts at the selection's end, so it
    // is outside the scope. Only column 1 is replaced, and the caret lands behind "R" at {1, 1}.
    // Forwards the caret ends behind the last replacement, and backwards at the first one ({0,
    // 0}).
    const Case cases[] = {
        {"Forwards", {"x1", "x2", "x3", "x4"}, {}, {}, "x", "y\nz", false, false, {},
         "y\nz1\ny\nz2\ny\nz3\ny\nz4", 4, {7, 1}},
        {"Backwards", {"x1", "x2", "x3", "x4"}, {}, {}, "x", "y\nz", false, true, {},
         "y\nz1\ny\nz2\ny\nz3\ny\nz4", 4, {0, 0}},
        {"TwoMatchesInALine", {"a1b2", "c3"}, {}, {}, "\\d", "<\n>", true, false, {},
         "a<\n>b<\n>\nc<\n>", 3, {4, 1}},
        {"SeveralBreaks", {"ab", "ab"}, {}, {}, "b", "\n\n", false, false, {}, "a\n\n\na\n\n", 2, {5, 0}},
        {"ScopeEndingBeforeTheLastMatch", {"ab", "ab", "ab"}, {0, 1}, {2, 1}, "b", "Q\nR", false, false, {},
         "aQ\nR\naQ\nR\nab", 2, {3, 1}},
        {"ScopeEndingBehindTheLastMatch", {"ab", "ab", "ab"}, {0, 1}, {2, 2}, "b", "Q\nR", false, false, {},
         "aQ\nR\naQ\nR\naQ\nR", 3, {5, 1}},
        {"ScopeEndingInTheLineOfTheMatch", {"abab", "b"}, {0, 0}, {0, 3}, "b", "Q\nR", false, false, {},
         "aQ\nRab\nb", 1, {1, 1}},
        {"StartsOfLines", {"ab", "", "c"}, {}, {}, "^", "-\n", true, false, {}, "-\nab\n-\n\n-\nc", 3, {5, 0}},
        {"EndsOfLines", {"ab", "c"}, {}, {}, "$", "\n+", true, false, {}, "ab\n+\nc\n+", 2, {3, 1}},
        {"EmptyMatches", {"ab"}, {}, {}, "x*", "\n", true, false, {}, "\na\nb\n", 3, {3, 0}},
        {"AskedForwards", {"c d c", "b c", "c"}, {}, {}, "c", "L\nM", false, false,
         {A::Replace, A::Skip, A::ReplaceAll}, "L\nM d c\nb L\nM\nL\nM", 4, {5, 1}},
        {"AskedBackwards", {"c d c", "b c", "c"}, {}, {}, "c", "L\nM", false, true, {A::Replace, A::ReplaceAll},
         "L\nM d L\nM\nb L\nM\nL\nM", 4, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lines b(c.lines);
        b.Select(c.selectFrom, c.selectTo);
        SearchOptions o = replace_all();
        // Equal ends, the default {}, mean the whole text.
        o.selectedOnly = c.selectFrom != c.selectTo;
        o.regularExpression = c.regex;
        o.backwards = c.backwards;
        // Questions are only asked when answers are listed. A question beyond the listed answers
        // gets Cancel, and the check below makes sure every listed answer was used.
        o.prompt = !c.answers.empty();
        std::deque<ReplaceAction> answers(c.answers.begin(), c.answers.end());
        const SearchResult r = SearchReplace(b, c.search, c.with, o, [&](const QString&, const QString&, int, int) {
            if (answers.empty()) return A::Cancel;
            const ReplaceAction a = answers.front();
            answers.pop_front();
            return a;
        });
        EXPECT_EQ(b.Text(), c.text);
        EXPECT_EQ(r.matches, c.matches);
        EXPECT_EQ(b.Caret(), c.caret);
        EXPECT_TRUE(answers.empty());
    }
}

// The matches at {0, 2}, {0, 4} and {1, 0} lie inside the selection; {0, 0} and {1, 2} lie
// outside.
TEST(Search, SelectionOnlyKeepsToTheSelection)
{
    Lines b({"x x x", "x x"});
    b.Select({0, 2}, {1, 1});
    SearchOptions o = replace_all();
    o.selectedOnly = true;
    EXPECT_EQ(SearchReplace(b, "x", "yy", o, {}).matches, 3);
    EXPECT_EQ(b.Text(), "x yy yy\nyy x");
}

TEST(Search, ThePromptDecidesEachReplacement)
{
    struct Case {
        std::vector<ReplaceAction> answers;
        const char* text;
        int matches;
        bool backwards;
    };
    using A = ReplaceAction;
    const Case cases[] = {
        {{A::Replace, A::Skip, A::Replace, A::Replace}, "L d c\nb L\nL", 4, false},
        {{A::Skip, A::ReplaceAll}, "c d L\nb L\nL", 4, false},
        {{A::Replace, A::Cancel}, "L d c\nb c\nc", 2, false},
        {{A::Cancel}, "c d c\nb c\nc", 1, false},
        {{A::Replace, A::Skip, A::ReplaceAll}, "L d L\nb c\nL", 4, true},
    };
    for (const Case& c : cases) {
        Lines b({"c d c", "b c", "c"});
        std::deque<ReplaceAction> answers(c.answers.begin(), c.answers.end());
        int asked = 0;
        SearchOptions o = replace_all();
        o.prompt = true;
        o.backwards = c.backwards;
        const SearchResult r = SearchReplace(b, "c", "L", o, [&](const QString& s, const QString& t, int, int) {
            EXPECT_EQ(s, "c");
            EXPECT_EQ(t, "L");
            ++asked;
            const ReplaceAction a = answers.front();
            answers.pop_front();
            return a;
        });
        EXPECT_EQ(b.Text(), c.text);
        EXPECT_EQ(r.matches, c.matches);
        // Once Cancel or ReplaceAll is given, nothing more is asked, so the count of questions
        // equals the count of listed answers.
        EXPECT_EQ(asked, static_cast<int>(c.answers.size()));
    }
}

} // namespace
