// Pieces of the problem files of both fitting programs and of what their
// runs write on the console, for the tests that build them.
#pragma once

#include <string>
#include <vector>

namespace tarvona::test_support {

// A labelled record: label, four skipped columns, then the fields, each
// right-aligned in `width` columns.
std::string labelled(const std::string& label, const std::vector<std::string>& fields, int width);

// The console text of an input error: the run's first empty line, the
// message lines, the empty line and the stop text.
std::string input_error_console(const std::vector<std::string>& lines, const std::string& stop_text);

// The lines of a problem file, to change one by one.
struct FileLines {
    std::vector<std::string> lines;
    explicit FileLines(const std::string& text);
    // The first line (from 1) that begins with `label` and a blank; 0 when none does.
    int find(const std::string& label) const;
    // Puts `line` in place of the first line that begins with `label`.
    void set(const std::string& label, const std::string& line);
    void erase(const std::string& label);
    std::string text() const;
};

} // namespace tarvona::test_support
