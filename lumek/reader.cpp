// Model text reader and preprocessor: YYPRE copies the model text into the
// scratch text the parser reads (macros expanded, the INDEX tail added);
// GETCHR delivers that text one character at a time, hiding the fixed
// columns, comment lines and continuation lines from the lexer.
#include "lumek/compiler.hpp"

#include "runtime/units.hpp"

#include <cstring>
#include <string>
#include <string_view>

namespace tarvona {

namespace {

constexpr char kIndexTail[] = ",X1SLJOHD"; // written into text columns 100..108
constexpr int kIndexTailLength = sizeof kIndexTail - 1;
constexpr int kIndexTailColumn = 100;
// The first INDEX line has text of its own where the tail goes.
constexpr int kIndexTailOverwrites = 72;
// Block numbers of the lexer's block table.
constexpr int kIndexBlock = 10;
constexpr int kFunctionBlock = 11;

bool text_is_blank(const ModelLine& ln)
{
    for (char c : ln.text)
        if (c != ' ') return false;
    return true;
}

// Comment lines and lines with a blank text, which GETCHR passes over.
bool skipped_by_reader(const ModelLine& ln)
{
    return ln.label[0] == 'C' || ln.label[0] == 'c' || text_is_blank(ln);
}

bool is_upper_letter(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Compares the identifier at text column `first` (length `len`) with a
// blank-padded 20-character name, the identifier truncated to 20 characters.
bool same_name(const ModelLine& ln, int first, int len, const char (&name)[NAME_LENGTH])
{
    const int n = len < NAME_LENGTH ? len : NAME_LENGTH;
    for (int i = 0; i < NAME_LENGTH; ++i) {
        const char c = i < n ? ln.text[first - 1 + i] : ' ';
        if (c != name[i]) return false;
    }
    return true;
}

bool word_is(const ModelLine& ln, int first, int len, const char* word)
{
    return static_cast<std::size_t>(len) == std::strlen(word) &&
           std::memcmp(ln.text + first - 1, word, static_cast<std::size_t>(len)) == 0;
}

} // namespace

bool read_model_line(int unit, ModelLine& ln, bool first)
{
    std::string rec;
    if (read_record(unit, rec) != IoStatus::ok) return false;
    // Some editors of the UTF-8 code begin a file with this mark: it would
    // stand in the label columns, where a comment's C or a header's *
    // belongs.
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (first && rec.starts_with(byte_order_mark)) rec.erase(0, byte_order_mark.size());
    char cols[kModelLineLength];
    std::memset(cols, ' ', sizeof cols);
    std::memcpy(cols, rec.data(), rec.size() < sizeof cols ? rec.size() : sizeof cols);
    std::memcpy(ln.label, cols, kLabelLength);
    ln.col6 = cols[kLabelLength];
    std::memcpy(ln.text, cols + kLabelLength + 1, kTextLength);
    return true;
}

void write_model_line(int unit, const ModelLine& ln)
{
    char cols[kModelLineLength];
    std::memcpy(cols, ln.label, kLabelLength);
    cols[kLabelLength] = ln.col6;
    std::memcpy(cols + kLabelLength + 1, ln.text, kTextLength);
    write_record(unit, std::string_view(cols, sizeof cols));
}

void YYFMT(ModelLine& ln)
{
    for (char& c : ln.label)
        if (KLEIN(c)) UPCASE(c);
    if (KLEIN(ln.col6)) UPCASE(ln.col6);
    for (char& c : ln.text)
        if (KLEIN(c)) UPCASE(c);
}

void UPCASE(char& ch) { ch = static_cast<char>(ch - 32); }

bool KLEIN(char ch) { return ch >= 'a' && ch <= 'z'; }

void GETID(const char* text, int start, int& first, int& length)
{
    first = 0;
    length = 0;
    if (start < 1) start = 1;
    for (int i = start; i <= kTextLength; ++i) {
        if (is_upper_letter(text[i - 1])) {
            first = i;
            break;
        }
    }
    if (first == 0) return;
    int i = first;
    while (i <= kTextLength && (is_upper_letter(text[i - 1]) || is_digit(text[i - 1]))) ++i;
    length = i - first;
}

void PreprocessorState::reset()
{
    nmacros = 0;
    nmacro_lines = 0;
    nfunction_lines = 0;
    function_header_lines.clear();
}

void YYPRE(int iin, int iscr, int& ierr, int& iline)
{
    PreprocessorState& pre = compiler().pre;
    pre.reset();
    ierr = 0;
    iline = 0;

    ModelLine ln;
    // Reads the next line, upper-cased and counted; false at the end of the text.
    auto next_line = [&]() {
        if (!read_model_line(iin, ln, iline == 0)) return false;
        YYFMT(ln);
        ++iline;
        return true;
    };

    bool header_pending = false; // ln is a header line that ended a MACRO or FUNCTION block
    for (;;) {
        if (!header_pending) {
            if (!next_line()) return;
            if (ln.label[0] != '*') {
                write_model_line(iscr, ln);
                continue;
            }
        }
        header_pending = false;

        int first, len;
        GETID(ln.text, 1, first, len);
        // The INDEX and FUNCTION headers are taken as the lexer takes them
        // (IND, FUNC, FUNCTIONF1 ...), so that both agree on every block.
        const int block = header_block(ln);

        if (first != 0 && len <= NAME_LENGTH && word_is(ln, first, len, "MACRO")) {
            int nfirst, nlen;
            GETID(ln.text, first + len, nfirst, nlen);
            if (nfirst == 0) {
                ierr = 68;
                return;
            }
            if (pre.nmacros >= PreprocessorState::kMaxMacros) {
                ierr = 69;
                return;
            }
            Macro& m = pre.macros[pre.nmacros++];
            std::memset(m.name, ' ', sizeof m.name);
            std::memcpy(m.name, ln.text + nfirst - 1, static_cast<std::size_t>(nlen < NAME_LENGTH ? nlen : NAME_LENGTH));
            m.first = pre.nmacro_lines + 1;
            m.nlines = 0;
            m.used = false;
            for (;;) {
                if (!next_line()) return;
                if (ln.label[0] == '*') break;
                if (pre.nmacro_lines >= PreprocessorState::kMaxMacroLines) {
                    ierr = 70;
                    return;
                }
                pre.macro_lines[pre.nmacro_lines++] = ln;
                ++m.nlines;
            }
            header_pending = true;
        } else if (block == kIndexBlock) {
            write_model_line(iscr, ln);
            if (!next_line()) return;
            // The tail must not replace anything the user wrote there, nor run
            // into a name that follows it.
            bool taken = is_upper_letter(ln.text[kIndexTailColumn - 1 + kIndexTailLength]) ||
                         is_digit(ln.text[kIndexTailColumn - 1 + kIndexTailLength]);
            for (int c = 0; c < kIndexTailLength; ++c)
                if (ln.text[kIndexTailColumn - 1 + c] != ' ') taken = true;
            if (taken) {
                ierr = kIndexTailOverwrites;
                return;
            }
            std::memcpy(ln.text + kIndexTailColumn - 1, kIndexTail, kIndexTailLength);
            write_model_line(iscr, ln);
        } else if (block == kFunctionBlock) {
            pre.function_header_lines.push_back(iline);
            write_model_line(iscr, ln);
            for (int k = 0; k < pre.nmacros; ++k) pre.macros[k].used = false;
            pre.nfunction_lines = 0;
            // Lines that continue the header stay with it, before any macro
            // body: between them a body would end the header statement.
            int header_lines = 0;
            bool in_header = true;
            for (;;) {
                if (!next_line()) return; // an unfinished block is not written
                if (ln.label[0] == '*' && !text_is_blank(ln)) break;
                if (pre.nfunction_lines >= PreprocessorState::kMaxFunctionLines) {
                    ierr = 71;
                    return;
                }
                pre.function_lines[pre.nfunction_lines++] = ln;
                if (in_header && !skipped_by_reader(ln)) {
                    if (ln.col6 != ' ' && ln.col6 != '0')
                        header_lines = pre.nfunction_lines;
                    else
                        in_header = false;
                }
                int f = 0, l = 0;
                for (GETID(ln.text, 1, f, l); f != 0; GETID(ln.text, f + l, f, l))
                    for (int k = 0; k < pre.nmacros; ++k)
                        if (same_name(ln, f, l, pre.macros[k].name)) pre.macros[k].used = true;
            }
            for (int i = 0; i < header_lines; ++i) write_model_line(iscr, pre.function_lines[i]);
            for (int k = 0; k < pre.nmacros; ++k) {
                Macro& m = pre.macros[k];
                if (!m.used) continue;
                for (int i = 0; i < m.nlines; ++i) write_model_line(iscr, pre.macro_lines[m.first - 1 + i]);
                m.used = false;
            }
            for (int i = header_lines; i < pre.nfunction_lines; ++i) write_model_line(iscr, pre.function_lines[i]);
            pre.nfunction_lines = 0;
            header_pending = true;
        } else {
            write_model_line(iscr, ln);
        }
    }
}

void GETCHR(char& ch, ReaderState& rs)
{
    if (rs.itext > kTextLength) {
        for (;;) {
            ++rs.iline;
            if (!read_model_line(rs.iunit, rs.line)) {
                rs.ieof = -1;
                ch = '#';
                return;
            }
            const char c1 = rs.line.label[0];
            if (c1 != 'C' && c1 != 'c' && !text_is_blank(rs.line)) break;
        }
        rs.itext = 1;
        rs.ilabel = 2;
        if (rs.line.col6 == ' ' || rs.line.col6 == '0') {
            ch = '#';
            return;
        }
    }
    if (rs.line.label[0] == '*') {
        ch = '@';
        rs.line.label[0] = ' '; // one '@' per header line
        return;
    }
    if (rs.ilabel <= kLabelLength) {
        ch = rs.line.label[rs.ilabel - 1];
        ++rs.ilabel;
    } else {
        ch = rs.line.text[rs.itext - 1];
        ++rs.itext;
    }
    if (KLEIN(ch)) UPCASE(ch);
}

void UNGTC(int& icol, int& ierr)
{
    if (icol < 2)
        ierr = 48;
    else
        --icol;
}

} // namespace tarvona
