// The record kinds that both fitting programs' problem files are made of,
// read one by one with the line count of the error messages, and the
// input-error exit that every refused input ends with. Each program names
// itself through ProgramWords.
#pragma once

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace tarvona {

// The rounding unit: 1E-5 halved while 1 + EPS is greater than 1.
double compute_eps();

// What an input error says about the program: its stop text and the names
// of its include file and program file in the dimension block, and how the
// program stops with that text.
struct ProgramWords {
    std::string_view stop_text;    // "Stop RISTAL"
    std::string_view include_file; // "RISTAL.INC"
    std::string_view program_file; // "RISTAL.EXE"
    void (*stop_run)(std::string_view text); // does not return
};

// The input-error exit: one empty console record, then the stop text.
[[noreturn]] void input_error_exit(const ProgramWords& words);
// " *** ERROR <code>:  <text>", then the input-error exit.
[[noreturn]] void input_error(const ProgramWords& words, int code, std::string_view text);
// As input_error, with the line `second` under the text, indented.
[[noreturn]] void input_error_second(const ProgramWords& words, int code, std::string_view text,
                                     std::string_view second);
// As input_error, followed by the six lines that say that the count `count`
// (5 characters) reached the dimension `dimension` (6 characters).
[[noreturn]] void input_error_beyond(const ProgramWords& words, int code, std::string_view text,
                                     std::string_view count, std::string_view dimension);
// The error of a count outside lo..hi, with the dimension block when it also
// exceeds `dimension`; nothing when it lies in range.
void check_count(const ProgramWords& words, int value, int lo, int hi, int code, std::string_view text,
                 int dimension, std::string_view count_name, std::string_view dim_name);

// The largest magnitude of a value of a problem file that enters the sums
// of squares of a fit (a measured value, a weight, a parameter or bound):
// the squares of a million such values still add up without overflow.
double largest_input_value();

// The measured values of one set that count as 0: a value below the
// rounding unit eps times the largest magnitude among the set's values is
// rounding beside the others (a weight scaled by it would be absurd);
// measured against its set, data of any size keep their values. A value of
// weight 0 is left out and takes no part: neither is it set to 0 nor does
// it count for the largest, so a placeholder (1E30, -999) never sets the
// set's values to 0. `each(f)` calls f(y, w) for every value y of the set
// (a reference) and its weight w.
template <class EachValue>
void zero_values_below_rounding(EachValue each, double eps)
{
    double largest = 0;
    each([&](double& y, double w) {
        if (w > 0) largest = std::max(largest, std::fabs(y));
    });
    const double zero_below = eps * largest;
    each([&](double& y, double w) {
        if (w > 0 && std::fabs(y) < zero_below) y = 0;
    });
}

// The measured values of one set as the fit takes them: the zero rule
// above, then the weight scaling (-1 divides each weight by the magnitude
// of its value, -2 by its square; a value of 0 keeps its weight). Returns
// the sum of the squared values that take part, which scaling 1 divides
// the set's weights by the root of.
template <class EachValue>
double weigh_values_of_set(EachValue each, double eps, int weight_scaling)
{
    zero_values_below_rounding(each, eps);
    double sumsq = 0;
    each([&](double& y, double& w) {
        if (!(w > 0)) return;
        if (weight_scaling == -1 && y != 0) w /= std::fabs(y);
        if (weight_scaling == -2 && y != 0) w /= y * y;
        if (weight_scaling == 1) sumsq += y * y;
    });
    return sumsq;
}

// Whether the significance level a (percent, the third optimisation
// tolerance of the significance analysis) is one of 1, 5 or 10, within the
// square root of the rounding unit eps.
bool is_significance_level(double a, double eps);

// The significance level IALPHA (percent) of the record in line `line`,
// where the run uses it: the statistics pass after a fit (methods 1 to 5,
// a positive level) and the statistics of a simulation (method 0 with a
// first optimisation parameter other than 0) have Student-t quantiles for
// the levels 0, 1, 2, 5, 10 and 20 only. Another level there is ERROR 70,
// before the run computes anything; the other methods do not read it.
void check_significance_level(const ProgramWords& words, int method, int opt_param1, int ialpha, int line);

// Why the base name cannot name the files of the run ("" when it can):
// every file of the run is the base name and an extension in the working
// directory, so it holds no control character, NUL byte or '/'.
std::string base_name_fault(std::string_view base_name);

// A line number in three columns, as the messages have it, or after one
// blank for a file of more than 999 lines rather than a field of asterisks.
std::string line_field(int line);

// Reads a problem file on `unit` record by record. `line` counts the records
// read and the free-format reads (one each, however many lines they span).
// With `labels` on, the label of every labelled record read (columns 1-6)
// is kept and printed behind the line count of a wrong-format error.
//
// What no correct file holds is refused with its line: a tab in the fixed
// columns of a record, a record that begins with a number where a labelled
// record belongs, an empty value between two commas of a data row. What a file may hold but
// is seldom meant is read as the format says and warned about, with the
// line and the value read (input_warning): a number in the skipped columns
// 7-10 of a labelled record, a value that runs on past its field, a number
// behind the fields of the record's form, blanks between the characters of
// a number field, lines after the last record read.
class ProblemRecordReader {
public:
    ProblemRecordReader(int unit, const ProgramWords& words, bool labels = false)
        : unit_(unit), words_(words), labels_(labels)
    {
    }

    int line = 0;
    const ProgramWords& words() const { return words_; }

    [[noreturn]] void end_of_file() const;
    [[noreturn]] void wrong_format() const;
    // The wrong-format line, then `why` in parentheses on a second line.
    [[noreturn]] void wrong_format(std::string_view why) const;

    // Reads the next record; false at the end of the file. A UTF-8
    // byte-order mark at the start of the file is skipped.
    bool next_record();
    // The next record; the end of the file is an error.
    void record();
    const std::string& current() const { return rec_; }

    // Text records.
    std::string text(int width);
    // The problem identifier: A8 followed by an I7 (returned in `number`).
    void identifier(std::string& name, int& number);

    // Labelled records: a label in columns 1-6, values from column 11.
    std::string label() const;
    // `form_fields`: the fields of the record's form where it has more
    // fields than are read here (the first ODE-solver parameter: five, for
    // the codes that read NALG); numbers in them are not warned about.
    void ints(std::initializer_list<int*> values, int form_fields = 0);
    int one_int(int form_fields = 0);
    // Reals of `width` columns with `decimals` implied decimals.
    void reals(std::initializer_list<double*> values, int width, int decimals);
    double real10();
    // A labelled record whose label is a value too (the parameter records:
    // the parameter's name, `name_width` columns); a wrong-format line names
    // it as it names every labelled record.
    void named_reals(std::string& name, int name_width, std::initializer_list<double*> values, int width,
                     int decimals);

    // A record read part by part: labelled(form_end) for a labelled record,
    // fixed(form_end) for another record of fixed columns (the areas of
    // velmor.dat), each with the last column of the record's form; then its
    // fields from any column; then end_fields().
    void labelled(int form_end);
    void fixed(int form_end);
    void int_fields(int col, int width, std::initializer_list<int*> values);
    void real_fields(int col, int width, int decimals, std::initializer_list<double*> values);
    void end_fields();

    // One free-format read of `n` values.
    void row(double* const* targets, int n);

    // The data block ends here: the next record must be a labelled one. A
    // row of numbers in its place means a block of more rows than NTIME
    // says, which would be read as the records that follow it.
    void data_block_read() { after_data_ = true; }

    // An optional integer record: a missing or unreadable record reads as 0.
    int optional_int();
    // The same, telling whether the record was read at all.
    bool try_int(int& value);

    // After the last record the program reads: the first line that is not
    // blank is warned about (the program reads no further).
    void end_of_problem();

private:
    // A field read from the current record, for the warnings.
    struct FieldRead {
        int col = 0, width = 0;
        bool integer = false;
        double value = 0;
    };
    static constexpr int max_fields = 8;

    void take_label();
    void refuse_tabs(int last_col) const;
    void refuse_number_row() const;
    void start_fields(int form_end, bool labelled);
    void field_read(int col, int width, bool integer, double value);
    std::string read_as(const FieldRead& f) const;

    int unit_;
    ProgramWords words_;
    bool labels_;
    std::string rec_;
    std::string last_label_ = std::string(6, ' ');
    bool after_data_ = false;
    // The fields read from the current record, and its form.
    FieldRead fields_[max_fields];
    int nfields_ = 0;
    int form_end_ = 0;
    bool labelled_ = false;
};

// The texts that open a problem file: the base name that names every
// output file (80 characters; ERROR 31 when it is blank or cannot name the
// files), the problem identifier and the number behind it, the titles (70
// characters each) and the labels (12 characters each).
void read_problem_texts(ProblemRecordReader& rd, std::string& base_name, std::string& identifier, int& number,
                        std::span<std::string> titles, std::span<std::string> labels);

// The same texts before they are read: blanks of their widths.
void blank_problem_texts(std::string& base_name, std::string& identifier, std::span<std::string> titles,
                         std::span<std::string> labels);

// Whether a record is a row of numbers: it begins, within the label's
// columns, like a number, and holds two or more numbers and nothing else.
bool is_number_row(const std::string& record);

// Whether a record begins, within the label's columns, with a number: a
// labelled record never does.
bool begins_with_number(std::string_view record);

} // namespace tarvona
