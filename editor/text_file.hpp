// Byte-exact text files: the Editor reads and writes 8-bit files as they
// are. Each byte is one character of the Windows code page 1252 (the five
// bytes it leaves unassigned stand for the control characters of the same
// number), so that every byte sequence decodes and encodes back unchanged;
// the line ends (LF, CR LF, or a lone CR) are kept per line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvona::editor {

enum class LineEnd : std::uint8_t { None, LF, CRLF, CR };

std::string_view line_end_bytes(LineEnd end);

// The character of a byte, and the byte of a character (-1 when the code
// page has none).
char16_t cp1252_to_unicode(unsigned char byte);
int unicode_to_cp1252(char16_t c);

struct TextLines {
    std::vector<std::u16string> lines; // at least one; the last is what follows the last line end
    std::vector<LineEnd> ends;         // ends[i] follows lines[i]; the last is None
    LineEnd dominant = LineEnd::LF;    // the most frequent line end (LF when there is none)
};

TextLines decode_text(std::string_view bytes);

struct EncodedText {
    bool ok = true;
    std::string bytes;
    int badLine = -1; // the first character the code page cannot store
    int badColumn = -1;
    // That character whole (also outside the basic plane), or as the user
    // sees it, with the marks that go with it, where the text control knows
    // them (a letter and its accent sent as two characters are one).
    std::u16string badText;
};

// Joins the lines with their ends (a missing or None end of a line that is
// not the last one becomes `fallback`).
EncodedText encode_text(const std::vector<std::u16string>& lines, const std::vector<LineEnd>& ends, LineEnd fallback);

} // namespace tarvona::editor
