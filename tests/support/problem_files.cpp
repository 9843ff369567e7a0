#include "tests/support/problem_files.hpp"

namespace tarvona::test_support {

std::string labelled(const std::string& label, const std::vector<std::string>& fields, int width)
{
    std::string r = label;
    r.resize(10, ' ');
    for (const auto& f : fields) {
        std::string v = f;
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

} // namespace tarvona::test_support
