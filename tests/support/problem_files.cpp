/*
 * Builds and edits problem-file text for tests. It makes labelled records with fixed columns and
 * the expected console of an input error. FileLines is a line view in which a line is found by its
 * leading label, replaced or removed, and then the text is joined again.
 */
#include "tests/support/problem_files.hpp"

#include <stdexcept>

namespace tarvona::test_support {

std::string labelled(const std::string& label, const std::vector<std::string>& fields, int width)
{
    std::string r = label;
    // resize pads a short label to 10 columns and cuts a longer one, so the first field always
    // starts at column 11.
    r.resize(10, ' ');
    for (const auto& f : fields) {
        std::string v = f;
        // A field as wide as `width` or wider is kept whole and shifts later fields right; "1." at
        // width 20 gets 18 leading blanks.
        if (static_cast<int>(v.size()) < width) v.insert(0, static_cast<std::size_t>(width) - v.size(), ' ');
        r += v;
    }
    return r;
}

std::string input_error_console(const std::vector<std::string>& lines, const std::string& stop_text)
{
    std::string s = "\n";
    for (const auto& l : lines) s += l + "\n";
    return s + "\n" + stop_text + "\n";
}

FileLines::FileLines(const std::string& text)
{
    std::size_t start = 0;
    // Empty text gives no lines, and a final newline adds no empty last line. Blank lines inside
    // the text stay as empty strings.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

int FileLines::find(const std::string& label) const
{
    // The required blank keeps label "A" from matching "AB ..." or a line that is only "A".
    // Counting from 1 leaves 0 to mean none.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].starts_with(label) && lines[i].size() > label.size() && lines[i][label.size()] == ' ')
            return static_cast<int>(i + 1);
    return 0;
}

void FileLines::set(const std::string& label, const std::string& line)
{
    const int n = find(label);
    if (n == 0) throw std::logic_error("no line begins with " + label);
    lines[static_cast<std::size_t>(n - 1)] = line;
}

void FileLines::erase(const std::string& label)
{
    const int n = find(label);
    if (n == 0) throw std::logic_error("no line begins with " + label);
    lines.erase(lines.begin() + (n - 1));
}

std::string FileLines::text() const
{
    std::string s;
    // Every line gets its newline back, so text ending in a newline round-trips unchanged.
    for (const auto& l : lines) s += l + "\n";
    return s;
}

} // namespace tarvona::test_support
