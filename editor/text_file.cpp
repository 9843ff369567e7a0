/*
 * Maps bytes to UTF-16 and back through code page 1252: 0x00–0x7F and 0xA0–0xFF equal their code
 * points, and only 0x80–0x9F go through the table. decode_text splits bytes into lines, keeping
 * each line's end and finding the most frequent one. encode_text reverses this, filling in missing
 * ends and reporting the first character that has no byte.
 */
#include "editor/text_file.hpp"

#include <array>

namespace tarvona::editor {

namespace {

// Bytes 0x80 to 0x9F of code page 1252; the unassigned ones keep their
// control character so that the mapping stays one to one.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The length of the character that starts at position i: a pair of
// surrogates (an emoji, a character outside the basic plane) is one
// character.
std::size_t character_length(const std::u16string& s, std::size_t i)
{
    // A high surrogate followed by a low one counts as 2; a lone surrogate, or one at the very
    // end, counts as 1.
    const char16_t c = s[i];
    return c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF ? 2 : 1;
}

} // namespace

std::string_view line_end_bytes(LineEnd end)
{
    switch (end) {
    case LineEnd::LF: return "\n";
    case LineEnd::CRLF: return "\r\n";
    case LineEnd::CR: return "\r";
    case LineEnd::None: break;
    }
    // None gives an empty view, so nothing is appended after such a line.
    return {};
}

char16_t cp1252_to_unicode(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F) return kHigh[byte - 0x80];
    return byte;
}

int unicode_to_cp1252(char16_t c)
{
    // Any other code is searched for in the table, so a hit at index i gives byte 0x80 + i, and a
    // miss, a surrogate for example, gives -1.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == c) return static_cast<int>(0x80 + i);
    return -1;
}

TextLines decode_text(std::string_view bytes)
{
    TextLines t;
    // Indexed by LineEnd's value; slot 0 (None) is never counted.
    std::size_t counts[4] = {0, 0, 0, 0};
    std::u16string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        LineEnd end = LineEnd::None;
        if (b == '\n') {
            end = LineEnd::LF;
        } else if (b == '\r') {
            end = LineEnd::CR;
            // A CR directly followed by LF is one CRLF end, and i skips over the LF.
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                end = LineEnd::CRLF;
                ++i;
            }
        }
        if (end == LineEnd::None) {
            line.push_back(cp1252_to_unicode(b));
            continue;
        }
        ++counts[static_cast<int>(end)];
        t.lines.push_back(std::move(line));
        t.ends.push_back(end);
        line.clear();
    }
    // The text after the last end is always a line, even when empty: "ab\n" gives lines "ab" and
    // "" with ends LF and None, and empty input gives one empty line.
    t.lines.push_back(std::move(line));
    t.ends.push_back(LineEnd::None);
    // Ties go to the first in this order; without any line end, LF.
    std::size_t most = 0;
    // The strict > keeps the earlier end on a tie, so 2 CRLF and 2 LF gives CRLF; with no ends the
    // default LF stays.
    for (const LineEnd e : {LineEnd::CRLF, LineEnd::LF, LineEnd::CR})
        if (counts[static_cast<int>(e)] > most) {
            most = counts[static_cast<int>(e)];
            t.dominant = e;
        }
    return t;
}

EncodedText encode_text(const std::vector<std::u16string>& lines, const std::vector<LineEnd>& ends, LineEnd fallback)
{
    EncodedText out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (std::size_t j = 0; j < lines[i].size(); ++j) {
            const int b = unicode_to_cp1252(lines[i][j]);
            if (b < 0) {
                // Only the first character without a byte is recorded; scanning goes on but later
                // ones are only skipped.
                if (out.ok) {
                    out.ok = false;
                    out.badLine = static_cast<int>(i);
                    out.badColumn = static_cast<int>(j);
                    out.badText = lines[i].substr(j, character_length(lines[i], j));
                }
                continue;
            }
            out.bytes.push_back(static_cast<char>(b));
        }
        // The last line never gets an end appended.
        if (i + 1 == lines.size()) break;
        LineEnd end = i < ends.size() ? ends[i] : LineEnd::None;
        // A missing or None end takes the fallback, and LF when the fallback is None too.
        if (end == LineEnd::None) end = fallback == LineEnd::None ? LineEnd::LF : fallback;
        out.bytes.append(line_end_bytes(end));
    }
    // On failure the bytes are cleared, so a caller gets either the whole text or none of it.
    if (!out.ok) out.bytes.clear();
    return out;
}

} // namespace tarvona::editor
