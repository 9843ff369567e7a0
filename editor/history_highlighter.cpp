// The highlighter of optimisation history files (*.HIS): the capitalised
// words that head the blocks of a history, the banner rules ("--", "==")
// and every parenthesis; the rest is plain text. Keywords are compared
// exactly, letter case included.
#include "editor/highlighter.hpp"

namespace tarvona::editor {

namespace {

using namespace history_token;

constexpr Rgb kBlue = 0x0000FF;

constexpr bool is_letter(unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

constexpr CharSet make_word_chars()
{
    CharSet s{};
    for (unsigned c = 0; c < 256; ++c) s[c] = is_letter(c);
    return s;
}
constexpr CharSet kWordChars = make_word_chars();

// Attributes by index: comment, identifier, reserved word, space, string.
// Token kinds draw with these (unknown characters look like identifiers,
// the end of the line has none); the editor's default indices name
// comment, identifier, reserved word, string and space.
constexpr int kKindAttributes[] = {0, 1, 2, -1, 3, 4, 1};
constexpr int kDefaultAttributes[] = {0, 1, 2, 4, 3};

// DN2GB holds a digit, which ends an identifier, so the entry never
// matches; it stays so that the table lists every heading word.
std::vector<Keyword> history_keywords()
{
    std::vector<Keyword> k;
    for (std::string_view w :
         {"OF",        "DATA",         "DN2GB",      "THE",         "FOR",        "FINAL",       "TOLMIR",
          "HELMAR",    "HELMARD",      "ZAVRUN",     "NELDER",      "ZAVRUN",     "DESIGN",      "WITH",
          "WEIGHT",    "INITIAL",      "ERROR",      "START",       "VALUES",     "FITTING",     "QUADRATIC",
          "RESULT",    "NUMERICAL",    "ANALYSIS",   "NONLINEAR",   "ALGORITHM",  "CONVERGENCE", "NONDEFAULT",
          "RESULTS",   "SEQUENTIAL",   "PROGRAMMING", "SIMULATION", "STATISTICAL", "EXPERIMENTAL",
          "OPTIMIZATION"})
        k.push_back({w, ReservedWord});
    return k;
}

} // namespace

int TSynOPTHISSyn::CharHash(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 64;
    if (c >= 'a' && c <= 'z') return c - 95;
    return 0;
}

int TSynOPTHISSyn::WordHash(std::string_view word) { return SumOfHashes(word, CharHash); }

TSynOPTHISSyn::TSynOPTHISSyn()
    : Highlighter(Keywords(), Identifier, EndOfLine,
                  {
                      {"Comment", false, false, kBlue, std::nullopt},
                      {"Identifier", false, false, std::nullopt, std::nullopt},
                      {"Reserved Word", true, false, kBlue, std::nullopt},
                      {"Space", false, false, std::nullopt, std::nullopt},
                      {"String", false, false, std::nullopt, std::nullopt},
                  },
                  kKindAttributes, kDefaultAttributes)
{
    SetDefaultFilter(UnitDefaultFilter());
}

const KeywordTable& TSynOPTHISSyn::Keywords()
{
    static const KeywordTable table = BuildKeywordTable(history_keywords(), kSlots, WordHash);
    return table;
}

bool TSynOPTHISSyn::ContinuesIdentifier(unsigned char c) const { return is_letter(c); }

const CharSet& TSynOPTHISSyn::GetIdentChars() const { return kWordChars; }

void TSynOPTHISSyn::Scan()
{
    const unsigned char c = At(run_);
    if (c == 0) {
        tokenKind_ = EndOfLine;
    } else if (c == 10) {
        tokenKind_ = Space;
        ++run_;
    } else if (c == 13) {
        tokenKind_ = Space;
        ++run_;
        if (At(run_) == 10) ++run_;
    } else if (c <= 32) {
        tokenKind_ = Space;
        ++run_;
        while (At(run_) >= 1 && At(run_) <= 32) ++run_;
    } else if (c == '(' || c == ')') {
        tokenKind_ = Comment;
        ++run_;
    } else if ((c == '-' || c == '=') && At(run_ + 1) == c) {
        tokenKind_ = Comment;
        ToLineEnd();
    } else if (is_letter(c)) {
        IdentProc();
    } else {
        // One byte per character in the document's code page: no lead bytes.
        tokenKind_ = Unknown;
        ++run_;
    }
}

} // namespace tarvona::editor
