#include "fitting/input_warnings.hpp"

#include "fitting/problem_records.hpp"
#include "runtime/units.hpp"

#include <cctype>

namespace tarvona {

namespace {

// Indentation of a second line, as under an input error.
constexpr std::string_view second_indent = "                ";

std::vector<std::string>& kept()
{
    static std::vector<std::string> lines;
    return lines;
}

void say(std::string line)
{
    write_record(console_unit, line);
    kept().push_back(std::move(line));
}

// A name as the model language compares names: without the blanks around
// it, in capitals.
std::string model_form(std::string_view name)
{
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string_view::npos) return "";
    const std::size_t last = name.find_last_not_of(' ');
    std::string s(name.substr(first, last - first + 1));
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The columns of a parameter record's name.
constexpr std::size_t name_width = 6;

// Whether a record's name (six characters at most) is the model's parameter
// `model`'s own: the whole name, or the first six characters of a longer one
// (THETA1 for THETA10, whose six columns cannot hold more, also where THETA1
// is another parameter's whole name).
bool is_own_name(const std::string& record, const std::string& model)
{
    if (record.empty() || model.empty()) return false;
    return model == record || (model.size() > name_width && model.compare(0, name_width, record) == 0);
}

// Whether a record's name names the model's parameter `model`: the whole
// name, or the first six characters of a longer one when no other of the
// model's parameters begins with them.
bool names_parameter(const std::string& record, const std::vector<std::string>& model, std::size_t j,
                     std::size_t npar)
{
    if (!is_own_name(record, model[j])) return false;
    if (model[j] == record) return true;
    for (std::size_t k = 0; k < npar; ++k)
        if (k != j && model[k].compare(0, name_width, record) == 0) return false;
    return true;
}

} // namespace

void input_warning(std::string_view line, std::string_view second)
{
    say(std::string(line));
    if (!second.empty()) say(std::string(second_indent) + std::string(second));
}

void write_input_warnings(int unit)
{
    for (const std::string& line : kept()) write_record(unit, line);
    kept().clear();
}

void clear_input_warnings() { kept().clear(); }

const std::vector<std::string>& kept_input_warnings() { return kept(); }

void warn_parameter_order(const std::string* names, int npar, int first_line,
                          const std::vector<std::string>& model_names)
{
    const std::size_t n = npar > 0 ? static_cast<std::size_t>(npar) : 0;
    if (model_names.size() < n) return;
    std::vector<std::string> model(model_names.begin(), model_names.begin() + static_cast<std::ptrdiff_t>(n));
    for (std::string& m : model) m = model_form(m);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string record = model_form(names[i]);
        if (is_own_name(record, model[i])) continue;
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i || !names_parameter(record, model, j, n)) continue;
            const std::string own = model[i].empty() ? "parameter " + std::to_string(i + 1) : model[i];
            const std::string what = "(the records go to the model's parameters by position: this one to " + own + ")";
            input_warning(" *** WARNING: Parameter record in line" + line_field(first_line + static_cast<int>(i)) +
                              " is named " + record + ", the model's parameter " + std::to_string(j + 1),
                          what);
            break;
        }
    }
}

void warn_unassigned_function(std::string_view name, int line)
{
    const std::string f(name);
    const std::string what = "(" + f + " is 0 in every evaluation: check the names on the left of its statements)";
    input_warning(" *** WARNING: FUNCTION " + f + " in line" + line_field(line) + " of the model file assigns no value to " + f,
                  what);
}

} // namespace tarvona
