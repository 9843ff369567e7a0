#include "fitting/problem_records.hpp"

#include "fitting/input_warnings.hpp"

#include "runtime/format.hpp"
#include "runtime/input.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"
#include "solvers/statistics.hpp"

#include <algorithm>
#include <charconv>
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
    // A tab in it is one of the control characters refused below.
    rd.record();
    base_name = read_text_field(rd.current(), 1, 80);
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
        const std::size_t end = record.find_first_of(" ,\t", i);
        std::string token = record.substr(i, end == std::string::npos ? std::string::npos : end - i);
        if (!token.empty()) {
            for (char& c : token)
                if (c == 'D' || c == 'd') c = 'E';
            double value = 0;
            if (!read_real_field(token, 1, static_cast<int>(token.size()), 0, value)) return false;
            ++count;
        }
        if (end == std::string::npos) break;
        i = record.find_first_not_of(" ,\t", end);
        if (i == std::string::npos) break;
    }
    return count >= 2;
}

namespace {

constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";
// The columns of a labelled record that are skipped: between the label and
// the first field.
constexpr int first_skipped_column = 7, last_skipped_column = 10;
// The most characters of a file that a warning shows.
constexpr std::size_t shown_characters = 40;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The characters from index `from` up to the next blank, tab or comma.
std::string_view token_at(std::string_view rec, std::size_t from)
{
    std::size_t end = from;
    while (end < rec.size() && !is_blank(rec[end]) && rec[end] != ',') ++end;
    return rec.substr(from, end - from);
}

bool is_number(std::string_view token)
{
    double v = 0;
    return !token.empty() && parse_list_real(token, v);
}

// Text of a file as a message shows it: control characters as '?', cut.
std::string shown(std::string_view text, std::size_t most = shown_characters)
{
    std::string s;
    for (char c : text.substr(0, most))
        s.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
    if (text.size() > most) s += "...";
    return s;
}

std::string columns(int first, int last)
{
    return first == last ? "column " + std::to_string(first)
                         : "columns " + std::to_string(first) + "-" + std::to_string(last);
}

// A real as a warning shows it: the shortest text that reads back as it.
std::string real_text(double v)
{
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    std::string s(buf, end);
    for (char& c : s)
        if (c == 'e') c = 'E';
    return s;
}

} // namespace

bool begins_with_number(std::string_view record)
{
    std::size_t first = 0;
    while (first < record.size() && is_blank(record[first])) ++first;
    return first < 6 && first < record.size() && is_number(token_at(record, first));
}

bool ProblemRecordReader::next_record()
{
    ++line;
    const IoStatus status = read_record(unit_, rec_);
    // A byte-order mark is what some editors put first into a text file
    // of the UTF-8 code; it is no part of the base name.
    if (status == IoStatus::ok && line == 1 && rec_.starts_with(utf8_byte_order_mark))
        rec_.erase(0, utf8_byte_order_mark.size());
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

void ProblemRecordReader::wrong_format(std::string_view why) const
{
    std::string text = " *** ERROR:  Wrong input format in line" + line_field(line);
    if (labels_) text += "  " + last_label_;
    console(text);
    console("                (" + std::string(why) + ")");
    input_error_exit(words_);
}

void ProblemRecordReader::record()
{
    if (!next_record()) end_of_file();
}

// A tab moves the rest of a fixed-column record to columns that depend on
// the editor that shows it: the fields would read other characters than
// the user sees.
void ProblemRecordReader::refuse_tabs(int last_col) const
{
    const std::size_t n = std::min(rec_.size(), static_cast<std::size_t>(last_col));
    if (rec_.find('\t') < n) wrong_format("a tab in the fixed columns of the record: write blanks");
}

void ProblemRecordReader::refuse_number_row() const
{
    if (begins_with_number(rec_)) wrong_format("a record that begins with a number where a labelled record belongs");
}

void ProblemRecordReader::start_fields(int form_end, bool labelled)
{
    nfields_ = 0;
    form_end_ = form_end;
    labelled_ = labelled;
}

void ProblemRecordReader::labelled(int form_end)
{
    record();
    refuse_number_row();
    // A tab is refused naming this record, as a letter in its fields is.
    take_label();
    refuse_tabs(form_end);
    start_fields(form_end, true);
}

void ProblemRecordReader::fixed(int form_end)
{
    record();
    refuse_tabs(form_end);
    start_fields(form_end, false);
}

std::string ProblemRecordReader::read_as(const FieldRead& f) const
{
    return columns(f.col, f.col + f.width - 1) + " read as " +
           (f.integer ? std::to_string(static_cast<long long>(f.value)) : real_text(f.value));
}

// Blanks are ignored in a number field, so that the digits of two values
// typed into one field make one number: no program that writes the fields
// leaves a blank between the characters of a number.
void ProblemRecordReader::field_read(int col, int width, bool integer, double value)
{
    if (nfields_ < max_fields) fields_[nfields_++] = FieldRead{col, width, integer, value};
    const std::string_view rec(rec_);
    const std::size_t from = static_cast<std::size_t>(col - 1);
    if (from >= rec.size()) return;
    const std::string_view field = rec.substr(from, static_cast<std::size_t>(width));
    const std::size_t first = field.find_first_not_of(' '), last = field.find_last_not_of(' ');
    if (first == std::string_view::npos || field.substr(first, last - first + 1).find(' ') == std::string_view::npos)
        return;
    const FieldRead f{col, width, integer, value};
    const std::string what = "(" + read_as(f) + "; the field holds " + shown(field.substr(first, last - first + 1)) + ")";
    input_warning(" *** WARNING: Blanks inside a number field in line" + line_field(line), what);
}

void ProblemRecordReader::int_fields(int col, int width, std::initializer_list<int*> values)
{
    for (int* v : values) {
        if (!read_int_field(rec_, col, width, *v)) wrong_format();
        field_read(col, width, true, *v);
        col += width;
    }
}

void ProblemRecordReader::real_fields(int col, int width, int decimals, std::initializer_list<double*> values)
{
    for (double* v : values) {
        if (!read_real_field(rec_, col, width, decimals, *v)) wrong_format();
        field_read(col, width, false, *v);
        col += width;
    }
}

// What the fields of a record leave unread: a number in the skipped
// columns, a value that runs on past the last field read, a number behind
// the record's form. A file may hold notes there, so they stay readable;
// the warning shows what was read.
void ProblemRecordReader::end_fields()
{
    if (nfields_ == 0) return;
    const std::string_view rec(rec_);
    const FieldRead* last = &fields_[0];
    for (int i = 1; i < nfields_; ++i)
        if (fields_[i].col > last->col) last = &fields_[i];
    const int last_col = last->col + last->width - 1;
    const std::string where = line_field(line);

    if (labelled_) {
        for (int c = first_skipped_column; c <= last_skipped_column && c <= static_cast<int>(rec.size()); ++c) {
            const std::size_t i = static_cast<std::size_t>(c - 1);
            if (is_blank(rec[i]) || !is_blank(rec[i - 1])) continue;
            if (is_number(token_at(rec, i))) {
                const std::string_view skipped = rec.substr(i, static_cast<std::size_t>(last_skipped_column - c + 1));
                const std::string what = "(" + read_as(fields_[0]) + "; not read: " +
                                         shown(skipped.substr(0, skipped.find_last_not_of(' ') + 1)) + " in " +
                                         columns(c, last_skipped_column) + ")";
                input_warning(" *** WARNING: Number in the skipped columns 7-10 in line" + where, what);
            }
            break;
        }
    }

    const std::size_t end = static_cast<std::size_t>(last_col);
    if (end < rec.size() && !is_blank(rec[end - 1]) && !is_blank(rec[end]) && rec[end] != ',') {
        // The characters of the field and those behind it, as one token.
        std::size_t begin = end;
        while (begin > static_cast<std::size_t>(last->col - 1) && !is_blank(rec[begin - 1])) --begin;
        const std::string_view rest = token_at(rec, end);
        const std::string joined = std::string(rec.substr(begin, end - begin)) + std::string(rest);
        if (is_digit(rest[0]) || rest[0] == '.' || is_number(joined)) {
            const std::string what = "(" + read_as(*last) + "; not read: " + shown(rest, 20) + " from column " +
                                     std::to_string(last_col + 1) + ")";
            input_warning(" *** WARNING: Value runs on past its field in line" + where, what);
        }
        return;
    }
    std::size_t i = static_cast<std::size_t>(std::max(form_end_, last_col));
    while (i < rec.size() && (is_blank(rec[i]) || rec[i] == ',')) ++i;
    if (i < rec.size() && is_number(token_at(rec, i))) {
        const std::string what = "(" + read_as(*last) + "; not read: " + shown(token_at(rec, i), 20) +
                                 " from column " + std::to_string(i + 1) + ")";
        input_warning(" *** WARNING: Number after the fields in line" + where, what);
    }
}

std::string ProblemRecordReader::text(int width)
{
    record();
    refuse_tabs(width);
    return read_text_field(rec_, 1, width);
}

void ProblemRecordReader::identifier(std::string& name, int& number)
{
    constexpr int name_width = 8, number_col = 9, number_width = 7;
    constexpr int form_end = number_col + number_width - 1;
    fixed(form_end);
    name = read_text_field(rec_, 1, name_width);
    int_fields(number_col, number_width, {&number});
    // A name of nine characters or more puts its last ones into the number.
    if (rec_.size() > name_width && !is_blank(rec_[name_width - 1]) && !is_blank(rec_[name_width])) {
        const std::string what = "(the identifier is " + shown(name) + "; " + read_as(fields_[0]) + ")";
        input_warning(" *** WARNING: Identifier runs on past column 8 in line" + line_field(line), what);
    }
    end_fields();
}

std::string ProblemRecordReader::label() const { return read_text_field(rec_, 1, 6); }

void ProblemRecordReader::take_label()
{
    // A tab or another control character in it is shown, as the warnings
    // show the file's text.
    if (labels_) last_label_ = shown(label());
}

void ProblemRecordReader::ints(std::initializer_list<int*> values, int form_fields)
{
    constexpr int first_col = 11, width = 5;
    const int n = std::max(static_cast<int>(values.size()), form_fields);
    labelled(first_col - 1 + n * width);
    int_fields(first_col, width, values);
    end_fields();
}

int ProblemRecordReader::one_int(int form_fields)
{
    int v = 0;
    ints({&v}, form_fields);
    return v;
}

void ProblemRecordReader::reals(std::initializer_list<double*> values, int width, int decimals)
{
    constexpr int first_col = 11;
    labelled(first_col - 1 + static_cast<int>(values.size()) * width);
    real_fields(first_col, width, decimals, values);
    end_fields();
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
    constexpr int first_col = 11;
    labelled(first_col - 1 + static_cast<int>(values.size()) * width);
    name = read_text_field(rec_, 1, name_width);
    real_fields(first_col, width, decimals, values);
    end_fields();
}

void ProblemRecordReader::row(double* const* targets, int n)
{
    ++line;
    ListReader rd(unit_);
    for (int j = 0; j < n; ++j) {
        switch (rd.real(*targets[j])) {
        case IoStatus::ok:
            // An empty place between two commas (a gap in a table saved as
            // CSV) would keep the value of the place before the row.
            if (rd.took_null()) wrong_format("an empty value between two commas of a data row: write every value");
            break;
        case IoStatus::eof: end_of_file();
        case IoStatus::error: wrong_format();
        }
    }
}

bool ProblemRecordReader::try_int(int& value)
{
    constexpr int first_col = 11, width = 5;
    int v = 0;
    if (!next_record()) return false;
    refuse_number_row();
    take_label();
    refuse_tabs(first_col - 1 + width);
    start_fields(first_col - 1 + width, true);
    if (!read_int_field(rec_, first_col, width, v)) return false;
    field_read(first_col, width, true, v);
    end_fields();
    value = v;
    return true;
}

int ProblemRecordReader::optional_int()
{
    int v = 0;
    return try_int(v) ? v : 0;
}

void ProblemRecordReader::end_of_problem()
{
    const int last = line;
    for (int n = line + 1;; ++n) {
        if (read_record(unit_, rec_) != IoStatus::ok) return;
        if (rec_.find_first_not_of(" \t") == std::string::npos) continue;
        const std::string what = "(line" + line_field(n) + " and the lines after it are not read: " + shown(rec_) + ")";
        input_warning(" *** WARNING: The problem file goes on after its last record, line" + line_field(last), what);
        return;
    }
}

} // namespace tarvona
