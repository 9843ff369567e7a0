#include "fitting/problem_records.hpp"

#include "runtime/format.hpp"
#include "runtime/input.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"
#include "solvers/statistics.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tarvona {

double compute_eps()
{
    // volatile keeps each sum rounded to double, as the test means it.
    volatile double eps = 1e-5;
    for (;;) {
        volatile double sum = 1.0 + eps;
        if (!(sum > 1.0)) break;
        eps = eps * 0.5;
    }
    return eps;
}

namespace {

void console(std::string_view text) { write_record(console_unit, text); }

} // namespace

double largest_input_value() { return std::sqrt(std::numeric_limits<double>::max() / 1.0e6); }

bool is_significance_level(double a, double eps)
{
    const double r = std::sqrt(eps);
    return std::fabs(a - 1) <= r || std::fabs(a - 5) <= r || std::fabs(a - 10) <= r;
}

void check_significance_level(const ProgramWords& words, int method, int opt_param1, int ialpha, int line)
{
    const bool fit = method >= 1 && method <= 5 && ialpha > 0;
    const bool simulation = method == 0 && opt_param1 != 0;
    // The levels the statistics know are those of their table of quantiles.
    if (!(fit || simulation) || student_t_quantile(ialpha, 1) > 0) return;
    const std::string where = "(IALPHA in line" + line_field(line) + ": ";
    input_error_second(words, 70, "Wrong input for significance level",
                       where + (fit ? "1, 2, 5, 10 or 20 percent, 0 for no statistics)"
                                    : "0, 1, 2, 5, 10 or 20 percent for the statistics of a simulation)"));
}

std::string base_name_fault(std::string_view base_name)
{
    for (char ch : base_name)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
            return "a control character or NUL byte cannot stand in a file name";
    if (base_name.find('/') != std::string_view::npos)
        return "the files of a run lie in the working directory: no '/' in the name";
    return "";
}

std::string line_field(int line) { return line < 1000 ? fmt_i(line, 3) : " " + std::to_string(line); }

void input_error_exit(const ProgramWords& words)
{
    console("");
    words.stop_run(words.stop_text);
    std::abort(); // stop_run ends the process
}

void input_error(const ProgramWords& words, int code, std::string_view text)
{
    console(" *** ERROR " + std::to_string(code) + ":  " + std::string(text));
    input_error_exit(words);
}

void input_error_second(const ProgramWords& words, int code, std::string_view text, std::string_view second)
{
    console(" *** ERROR " + std::to_string(code) + ":  " + std::string(text));
    console("                " + std::string(second));
    input_error_exit(words);
}

void input_error_beyond(const ProgramWords& words, int code, std::string_view text, std::string_view count,
                        std::string_view dimension)
{
    console(" *** ERROR " + std::to_string(code) + ":  " + std::string(text));
    const std::string dim(dimension);
    console("");
    console("     Input value for " + std::string(count) + " reached upper bound " + dim + ".");
    console("     Decrease input parameter or increase " + dim + " in file " + std::string(words.include_file) +
            ".");
    console("     In the latter case, you will have to compile and link the main ");
    console("     program " + std::string(words.program_file) + " again.");
    console("");
    input_error_exit(words);
}

void check_count(const ProgramWords& words, int value, int lo, int hi, int code, std::string_view text,
                 int dimension, std::string_view count_name, std::string_view dim_name)
{
    if (value >= lo && value <= hi) return;
    if (value > dimension) input_error_beyond(words, code, text, count_name, dim_name);
    input_error(words, code, text);
}

void ProblemRecordReader::end_of_file() const
{
    console(" *** ERROR:  Unexpected end of file in line" + line_field(line));
    input_error_exit(words_);
}

void ProblemRecordReader::wrong_format() const
{
    std::string text = " *** ERROR:  Wrong input format in line" + line_field(line);
    if (labels_) text += "  " + last_label_;
    console(text);
    input_error_exit(words_);
}

void read_problem_texts(ProblemRecordReader& rd, std::string& base_name, std::string& identifier, int& number,
                        std::span<std::string> titles, std::span<std::string> labels)
{
    base_name = rd.text(80);
    if (base_name.find_first_not_of(' ') >= 70) input_error(rd.words(), 31, "Empty string for output file name");
    // Every output file is named after it: a NUL byte would cut the name
    // short (expdec.fun<NUL> would name the model file), a control character
    // has no place in a file name, and a '/' would write the run's files
    // into another directory.
    if (const std::string why = base_name_fault(base_name); !why.empty())
        input_error_second(rd.words(), 31, "Wrong string for output file name", "(" + why + ")");
    rd.identifier(identifier, number);
    for (auto& t : titles) t = rd.text(70);
    for (auto& l : labels) l = rd.text(12);
}

void blank_problem_texts(std::string& base_name, std::string& identifier, std::span<std::string> titles,
                         std::span<std::string> labels)
{
    base_name.assign(80, ' ');
    identifier.assign(8, ' ');
    for (auto& t : titles) t.assign(70, ' ');
    for (auto& l : labels) l.assign(12, ' ');
}

bool is_number_row(const std::string& record)
{
    const std::size_t first = record.find_first_not_of(' ');
    if (first == std::string::npos || first >= 6 || std::string_view("0123456789+-.").find(record[first]) ==
                                                        std::string_view::npos)
        return false;
    int count = 0;
    std::size_t i = first;
    while (i < record.size()) {
        const std::size_t end = record.find_first_of(" ,", i);
        std::string token = record.substr(i, end == std::string::npos ? std::string::npos : end - i);
        if (!token.empty()) {
            for (char& c : token)
                if (c == 'D' || c == 'd') c = 'E';
            double value = 0;
            if (!read_real_field(token, 1, static_cast<int>(token.size()), 0, value)) return false;
            ++count;
        }
        if (end == std::string::npos) break;
        i = record.find_first_not_of(" ,", end);
        if (i == std::string::npos) break;
    }
    return count >= 2;
}

bool ProblemRecordReader::next_record()
{
    ++line;
    const IoStatus status = read_record(unit_, rec_);
    if (status == IoStatus::ok && after_data_) {
        after_data_ = false;
        if (is_number_row(rec_)) {
            console(" *** ERROR 2:  Wrong number of time values");
            console("                (line" + line_field(line) +
                    " holds a row of numbers where a labelled record belongs: more data rows than NTIME)");
            input_error_exit(words_);
        }
    }
    switch (status) {
    case IoStatus::ok: return true;
    case IoStatus::eof: return false;
    case IoStatus::error: wrong_format();
    }
    return false;
}

void ProblemRecordReader::record()
{
    if (!next_record()) end_of_file();
}

std::string ProblemRecordReader::text(int width)
{
    record();
    return read_text_field(rec_, 1, width);
}

void ProblemRecordReader::identifier(std::string& name, int& number)
{
    record();
    name = read_text_field(rec_, 1, 8);
    if (!read_int_field(rec_, 9, 7, number)) wrong_format();
}

std::string ProblemRecordReader::label() const { return read_text_field(rec_, 1, 6); }

void ProblemRecordReader::take_label()
{
    if (labels_) last_label_ = label();
}

void ProblemRecordReader::ints(std::initializer_list<int*> values)
{
    record();
    take_label();
    int col = 11;
    for (int* v : values) {
        if (!read_int_field(rec_, col, 5, *v)) wrong_format();
        col += 5;
    }
}

int ProblemRecordReader::one_int()
{
    int v = 0;
    ints({&v});
    return v;
}

void ProblemRecordReader::reals(std::initializer_list<double*> values, int width, int decimals)
{
    record();
    take_label();
    int col = 11;
    for (double* v : values) {
        if (!read_real_field(rec_, col, width, decimals, *v)) wrong_format();
        col += width;
    }
}

double ProblemRecordReader::real10()
{
    double v = 0;
    reals({&v}, 10, 4);
    return v;
}

void ProblemRecordReader::named_reals(std::string& name, int name_width, std::initializer_list<double*> values,
                                      int width, int decimals)
{
    record();
    name = read_text_field(rec_, 1, name_width);
    int col = 11;
    for (double* v : values) {
        if (!read_real_field(rec_, col, width, decimals, *v)) wrong_format();
        col += width;
    }
}

void ProblemRecordReader::fields(int col, int width, std::initializer_list<int*> values)
{
    for (int* v : values) {
        if (!read_int_field(rec_, col, width, *v)) wrong_format();
        col += width;
    }
}

void ProblemRecordReader::row(double* const* targets, int n)
{
    ++line;
    ListReader rd(unit_);
    for (int j = 0; j < n; ++j) {
        switch (rd.real(*targets[j])) {
        case IoStatus::ok: break;
        case IoStatus::eof: end_of_file();
        case IoStatus::error: wrong_format();
        }
    }
}

bool ProblemRecordReader::try_int(int& value)
{
    int v = 0;
    if (!next_record()) return false;
    take_label();
    if (!read_int_field(rec_, 11, 5, v)) return false;
    value = v;
    return true;
}

int ProblemRecordReader::optional_int()
{
    int v = 0;
    return try_int(v) ? v : 0;
}

} // namespace tarvona
