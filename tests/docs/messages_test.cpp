// docs/guide/messages.md lists the messages of RISTAL, VELMOR, plotview and
// the libraries they are built of, with cause and remedy. These tests keep it
// true to the code in both directions:
//  - every message text of the code stands in one of its entries;
//  - every entry still contains a message text of the code (nothing stale);
//  - its table of model-language error codes names exactly the codes that the
//    model language's sources set.
//
// An entry is a text in backticks in the first column of a table row of the
// guide, the line as a program prints it, with <...> where a value goes.
// Blanks are compared collapsed, so an entry may show the line's own spacing.
//
// A message text of the code is a string literal (adjacent literals joined)
// of the program folders that
//  - carries a mark of a message: "***", ERROR, WARNING, the stop texts
//    "Stop RISTAL"/"Stop VELMOR", INTERNAL ERROR, "unknown opcode"/"type",
//    the logarithmic-axis text of plotview; or stands in one statement with
//    such a literal (the rest of a message put together from pieces);
//  - or is the text of an input error, input_error*(code, "text") or
//    check_count(..., code, "text", ...) (the text also as a named constant of
//    the file), which the programs print as "*** ERROR <code>:  <text>": it
//    counts with its code;
//  - or, in integrators/, is an upper-case message such as
//    " TOLERANCES ARE TOO SMALL".
// A literal that is only a mark ("*** ERROR (") is a piece of a longer
// message and is not checked by itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path ROOT = TARVONA_SOURCE_DIR;
const fs::path GUIDE = ROOT / "docs" / "guide" / "messages.md";

// Folders whose texts are not messages of the programs (tests, benchmarks,
// the editor, documents, scripts) or not sources at all.
const std::set<std::string> NOT_SCANNED = {"tests", "bench", "fuzz", "examples", "docs", "scripts",
                                           "cmake", "editor", ".git", ".ci", ".cache"};

std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Blanks collapsed to one, none at either end.
std::string normalised(const std::string& s)
{
    std::string r;
    bool blank = false;
    for (char c : s) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = !r.empty();
            continue;
        }
        if (blank) r += ' ';
        blank = false;
        r += c;
    }
    return r;
}

struct Literal {
    std::string text;   // joined and unescaped
    std::size_t start;  // offset of its first quote in the source
    int line;
};

struct Source {
    fs::path path;
    std::string code;      // the source with comments blanked (line breaks kept)
    std::string skeleton;  // the same with the literals' contents blanked too
    std::vector<Literal> literals;
};

char unescaped(char c)
{
    switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case 'f': return '\f';
    case '0': return '\0';
    default: return c;
    }
}

// A small C++ lexer, enough for our sources: comments, character literals,
// digit separators, string literals (also raw ones) and #include lines.
Source scan(const fs::path& path)
{
    Source s{path, read_file(path), {}, {}};
    std::string& c = s.code;
    const std::size_t n = c.size();
    int line = 1;
    bool join = false;  // the last token was a string literal
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // the literals, quotes included
    auto blank = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k)
            if (c[k] != '\n') c[k] = ' ';
    };
    std::size_t i = 0;
    while (i < n) {
        const char ch = c[i];
        if (ch == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(ch))) {
            ++i;
            continue;
        }
        if (ch == '/' && i + 1 < n && c[i + 1] == '/') {
            std::size_t e = c.find('\n', i);
            if (e == std::string::npos) e = n;
            blank(i, e);
            i = e;
            continue;
        }
        if (ch == '/' && i + 1 < n && c[i + 1] == '*') {
            std::size_t e = c.find("*/", i + 2);
            e = e == std::string::npos ? n : e + 2;
            line += static_cast<int>(std::count(c.begin() + static_cast<long>(i), c.begin() + static_cast<long>(e), '\n'));
            blank(i, e);
            i = e;
            continue;
        }
        if (ch == '#' && c.compare(i, 8, "#include") == 0) {
            std::size_t e = c.find('\n', i);
            i = e == std::string::npos ? n : e;
            join = false;
            continue;
        }
        if (ch == '\'') {
            // A digit separator (30'000) follows a digit; a character
            // literal follows anything else.
            if (i > 0 && std::isalnum(static_cast<unsigned char>(c[i - 1]))) {
                ++i;
                continue;
            }
            ++i;
            while (i < n && c[i] != '\'') i += c[i] == '\\' ? 2 : 1;
            ++i;
            join = false;
            continue;
        }
        if (ch == '"') {
            const bool raw = i > 0 && c[i - 1] == 'R';
            const std::size_t start = i;
            std::string text;
            if (raw) {
                const std::size_t open = c.find('(', i);
                const std::string close = ")" + c.substr(i + 1, open - i - 1) + "\"";
                const std::size_t e = c.find(close, open);
                text = c.substr(open + 1, e - open - 1);
                line += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
                i = e + close.size();
            } else {
                ++i;
                while (i < n && c[i] != '"') {
                    if (c[i] == '\\' && i + 1 < n) {
                        text += unescaped(c[i + 1]);
                        i += 2;
                    } else {
                        text += c[i++];
                    }
                }
                ++i;
            }
            spans.push_back({start, i});
            if (join && !s.literals.empty()) s.literals.back().text += text;
            else s.literals.push_back({text, start, line});
            join = true;
            continue;
        }
        join = false;
        ++i;
    }
    s.skeleton = s.code;
    for (const auto& [from, to] : spans)
        for (std::size_t k = from + 1; k + 1 < to && k < n; ++k)
            if (s.skeleton[k] != '\n') s.skeleton[k] = ' ';
    return s;
}

std::vector<Source> program_sources()
{
    std::vector<Source> sources;
    for (const auto& top : fs::directory_iterator(ROOT)) {
        const std::string name = top.path().filename().string();
        if (!top.is_directory() || NOT_SCANNED.count(name) || name.rfind("build", 0) == 0) continue;
        for (const auto& e : fs::recursive_directory_iterator(top.path())) {
            const std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".cpp" || ext == ".hpp")) sources.push_back(scan(e.path()));
        }
    }
    std::sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) { return a.path < b.path; });
    return sources;
}

struct Text {
    std::string text;   // normalised
    std::string where;  // file:line
};

// Letters left when the marks are taken out: a literal with fewer than three
// is a piece of a longer message ("*** ERROR (", " *** ERROR ").
bool only_marks(const std::string& t)
{
    static const std::regex marks(R"(\*\*\*|ERROR|WARNING|INFO|STOP)");
    const std::string rest = std::regex_replace(t, marks, "");
    return std::count_if(rest.begin(), rest.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }) < 3;
}

// The start of the statement a literal stands in: the offset after the last
// ';', '{' or '}' before it.
std::size_t statement_of(const Source& s, const Literal& l)
{
    const std::size_t b = s.skeleton.find_last_of(";{}", l.start);
    return b == std::string::npos ? 0 : b + 1;
}

std::vector<Text> code_messages(const std::vector<Source>& sources)
{
    static const std::regex marked(
        R"(\*\*\*|\bERROR\b|\bWARNING\b|\bStop (RISTAL|VELMOR)\b|INTERNAL ERROR|: unknown (opcode|type)|with LOG=1)");
    static const std::regex upper_case(R"(^[^a-z]*[A-Z]{3,}[^a-z]* [^a-z]*[A-Z]{2,}[^a-z]*$)");
    static const std::regex input_error_call(R"(\b(input_error\w*|check_count)\s*\([^;"]*?\b(\d{1,3})\s*,\s*")");
    static const std::regex input_error_named(R"(\b(input_error\w*|check_count)\s*\([^;"]*?\b(\d{1,3})\s*,\s*(\w+)\s*[,)])");
    static const std::regex named_text(R"(\bconst(?:expr)?\s+(?:std::string_view|std::string|char\s*\*|auto)\s+(\w+)\s*=\s*")");
    std::vector<Text> found;
    for (const Source& s : sources) {
        const std::string rel = fs::relative(s.path, ROOT).generic_string();
        const bool integrators = rel.rfind("integrators/", 0) == 0;
        std::map<std::size_t, const Literal*> by_start;
        for (const Literal& l : s.literals) by_start[l.start] = &l;
        // A statement with a marked literal is a message: its other literals
        // are the rest of its text (" *** ERROR (" + reader + "): Plot file
        // not found, " + file).
        std::set<std::size_t> message_statements;
        for (const Literal& l : s.literals)
            if (std::regex_search(normalised(l.text), marked)) message_statements.insert(statement_of(s, l));
        for (const Literal& l : s.literals) {
            const std::string t = normalised(l.text);
            if (t.empty() || only_marks(t)) continue;
            if (message_statements.count(statement_of(s, l)) || (integrators && std::regex_match(t, upper_case)))
                found.push_back({t, rel + ":" + std::to_string(l.line)});
        }
        for (std::sregex_iterator it(s.code.begin(), s.code.end(), input_error_call), end; it != end; ++it) {
            const std::size_t quote = static_cast<std::size_t>(it->position(0) + it->length(0) - 1);
            const auto l = by_start.find(quote);
            if (l == by_start.end()) continue;
            found.push_back({normalised("*** ERROR " + (*it)[2].str() + ": " + l->second->text),
                             rel + ":" + std::to_string(l->second->line)});
        }
        // The text may also be a named constant of the file.
        std::map<std::string, const Literal*> named;
        for (std::sregex_iterator it(s.code.begin(), s.code.end(), named_text), end; it != end; ++it) {
            const auto l = by_start.find(static_cast<std::size_t>(it->position(0) + it->length(0) - 1));
            if (l != by_start.end()) named[(*it)[1].str()] = l->second;
        }
        for (std::sregex_iterator it(s.code.begin(), s.code.end(), input_error_named), end; it != end; ++it) {
            const auto l = named.find((*it)[3].str());
            if (l == named.end()) continue;
            const std::string line = std::to_string(std::count(s.code.begin(), s.code.begin() + it->position(0), '\n') + 1);
            found.push_back({normalised("*** ERROR " + (*it)[2].str() + ": " + l->second->text), rel + ":" + line});
        }
    }
    return found;
}

struct Entry {
    std::string text;  // normalised
    int line;
};

std::vector<std::string> table_cells(const std::string& row)
{
    std::vector<std::string> cells;
    std::string cell;
    bool code = false;
    for (std::size_t k = 1; k < row.size(); ++k) {
        if (row[k] == '`') code = !code;
        if (row[k] == '|' && !code) {
            cells.push_back(cell);
            cell.clear();
        } else {
            cell += row[k];
        }
    }
    return cells;
}

// The entries: texts in backticks in the first cell of a table row.
std::vector<Entry> guide_entries(const std::string& guide)
{
    std::vector<Entry> entries;
    std::istringstream in(guide);
    std::string row;
    for (int line = 1; std::getline(in, row); ++line) {
        if (row.empty() || row[0] != '|') continue;
        const auto cells = table_cells(row);
        if (cells.empty()) continue;
        const std::string& first = cells[0];
        for (std::size_t a = first.find('`'); a != std::string::npos; a = first.find('`', a + 1)) {
            const std::size_t b = first.find('`', a + 1);
            if (b == std::string::npos) break;
            entries.push_back({normalised(first.substr(a + 1, b - a - 1)), line});
            a = b;
        }
    }
    return entries;
}

class MessagesGuide : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sources_ = new std::vector<Source>(program_sources());
        messages_ = new std::vector<Text>(code_messages(*sources_));
        entries_ = new std::vector<Entry>(guide_entries(read_file(GUIDE)));
    }
    static void TearDownTestSuite()
    {
        delete sources_;
        delete messages_;
        delete entries_;
    }
    static std::vector<Source>* sources_;
    static std::vector<Text>* messages_;
    static std::vector<Entry>* entries_;
};
std::vector<Source>* MessagesGuide::sources_ = nullptr;
std::vector<Text>* MessagesGuide::messages_ = nullptr;
std::vector<Entry>* MessagesGuide::entries_ = nullptr;

TEST_F(MessagesGuide, TheScanFindsTheMessagesOfEveryProgram)
{
    // Guards the scan itself: a change of the sources' layout that hid the
    // messages from it would otherwise pass every test below.
    ASSERT_TRUE(fs::exists(GUIDE)) << GUIDE;
    int ristal = 0, velmor = 0, plotview = 0, integrators = 0;
    for (const Text& m : *messages_) {
        ristal += m.text.find("Stop RISTAL") != std::string::npos;
        velmor += m.text.find("Stop VELMOR") != std::string::npos;
        plotview += m.where.rfind("plotview/", 0) == 0;
        integrators += m.where.rfind("integrators/", 0) == 0;
    }
    EXPECT_GE(messages_->size(), 300u);
    EXPECT_GE(ristal, 5);
    EXPECT_GE(velmor, 5);
    EXPECT_GE(plotview, 5);
    EXPECT_GE(integrators, 20);
    EXPECT_GE(entries_->size(), 200u);
}

TEST_F(MessagesGuide, EveryMessageOfTheCodeHasAnEntry)
{
    std::set<std::string> reported;
    std::string missing;
    for (const Text& m : *messages_) {
        const bool listed = std::any_of(entries_->begin(), entries_->end(),
                                        [&](const Entry& e) { return e.text.find(m.text) != std::string::npos; });
        if (!listed && reported.insert(m.text).second) missing += "  \"" + m.text + "\"  (" + m.where + ")\n";
    }
    EXPECT_TRUE(missing.empty()) << "Message texts of the code that no entry of docs/guide/messages.md contains\n"
                                 << "(add each, with its cause and what to do, as a `text` in the first column):\n"
                                 << missing;
}

TEST_F(MessagesGuide, EveryEntryIsAMessageOfTheCode)
{
    std::string stale;
    for (const Entry& e : *entries_) {
        const bool found = std::any_of(messages_->begin(), messages_->end(),
                                       [&](const Text& m) { return e.text.find(m.text) != std::string::npos; });
        if (!found) stale += "  line " + std::to_string(e.line) + ": `" + e.text + "`\n";
    }
    EXPECT_TRUE(stale.empty()) << "Entries of docs/guide/messages.md that contain no message text of the code\n"
                               << "(the message changed or is gone: mend or remove the entry):\n"
                               << stale;
}

// The error codes that the model language's sources set: numbers and named
// constants assigned to its error words or passed to its fail helpers, the
// named constants after a comment that introduces error codes, and the domain
// errors of the standard functions.
std::set<int> model_language_codes(const std::vector<Source>& sources, std::string& where)
{
    static const std::regex assigned(R"(\b(?:IERR|ierr|err)\s*=\s*(?:\w+::)*(\w+)\s*;)");
    static const std::regex failed(R"(\bfail\(\s*(?:\w+::)*(\w+)\s*[,)])");
    static const std::regex named(R"(constexpr\s+int\s+(\w+)\s*=\s*(\d+)\s*;)");
    std::map<std::string, int> constants;
    std::set<std::string> used;
    std::set<int> codes;
    auto add = [&](int code, const std::string& rel) {
        if (code > 0 && codes.insert(code).second) where += " " + std::to_string(code) + "(" + rel + ")";
    };
    for (const Source& s : sources) {
        const std::string rel = fs::relative(s.path, ROOT).generic_string();
        if (rel.rfind("lumek/", 0) != 0) continue;
        for (const auto* re : {&assigned, &failed})
            for (std::sregex_iterator it(s.code.begin(), s.code.end(), *re), end; it != end; ++it) {
                const std::string v = (*it)[1].str();
                if (std::isdigit(static_cast<unsigned char>(v[0]))) add(std::stoi(v), rel);
                else used.insert(v);
            }
        // Named constants: read the original text, where the comments are.
        std::istringstream in(read_file(s.path));
        std::string line;
        bool in_codes = false;
        while (std::getline(in, line)) {
            if (line.find("rror code") != std::string::npos && line.find("//") != std::string::npos) in_codes = true;
            if (line.find_first_not_of(" \t\r") == std::string::npos) in_codes = false;
            std::smatch m;
            if (!std::regex_search(line, m, named)) continue;
            const std::string name = m[1].str();
            const int value = std::stoi(m[2].str());
            constants[name] = value;
            const bool domain = name.size() > 7 && name.compare(name.size() - 7, 7, "_domain") == 0;
            if (in_codes || domain) add(value, rel);
        }
    }
    for (const std::string& name : used) {
        const auto c = constants.find(name);
        if (c != constants.end()) add(c->second, "lumek/ " + name);
    }
    return codes;
}

// The codes of the table under the heading "## Model-language error codes":
// rows whose first cell is a number.
std::map<int, int> documented_codes(const std::string& guide)
{
    std::map<int, int> codes;
    std::istringstream in(guide);
    std::string row;
    bool section = false;
    for (int line = 1; std::getline(in, row); ++line) {
        if (row.rfind("## ", 0) == 0) section = row.find("Model-language error codes") != std::string::npos;
        if (!section || row.empty() || row[0] != '|') continue;
        const auto cells = table_cells(row);
        if (cells.empty()) continue;
        const std::string first = normalised(cells[0]);
        if (!first.empty() && std::all_of(first.begin(), first.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            codes[std::stoi(first)] = line;
    }
    return codes;
}

TEST_F(MessagesGuide, TheModelLanguageCodesAreThoseOfTheCode)
{
    std::string where;
    const std::set<int> code = model_language_codes(*sources_, where);
    const std::map<int, int> guide = documented_codes(read_file(GUIDE));
    // Guards the scan: the model language has some forty codes.
    ASSERT_GE(code.size(), 30u) << "the scan of lumek/ found only:" << where;
    std::string missing, stale;
    for (int c : code)
        if (!guide.count(c)) missing += " " + std::to_string(c);
    for (const auto& [c, line] : guide)
        if (!code.count(c)) stale += " " + std::to_string(c) + " (line " + std::to_string(line) + ")";
    EXPECT_TRUE(missing.empty()) << "Model-language error codes set in lumek/ but not in the table of "
                                    "docs/guide/messages.md:"
                                 << missing << "\nwhere the scan found them:" << where;
    EXPECT_TRUE(stale.empty()) << "Codes in the table of docs/guide/messages.md that lumek/ no longer sets:" << stale;
}

} // namespace
