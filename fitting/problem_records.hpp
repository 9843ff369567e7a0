// The record kinds that both fitting programs' problem files are made of,
// read one by one with the line count of the error messages, and the
// input-error exit that every refused input ends with. Each program names
// itself through ProgramWords.
#pragma once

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

    // Reads the next record; false at the end of the file.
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
    void ints(std::initializer_list<int*> values);
    int one_int();
    // Reals of `width` columns with `decimals` implied decimals.
    void reals(std::initializer_list<double*> values, int width, int decimals);
    double real10();
    // A labelled record whose label is the value (the parameter records):
    // it does not become the label of the wrong-format line.
    void named_reals(std::string& name, int name_width, std::initializer_list<double*> values, int width,
                     int decimals);

    // Integer fields of `width` columns from column `col` of the record read
    // last (record() or a labelled read before): the further fields of a
    // line whose first fields are of another kind.
    void fields(int col, int width, std::initializer_list<int*> values);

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

private:
    void take_label();

    int unit_;
    ProgramWords words_;
    bool labels_;
    std::string rec_;
    std::string last_label_ = std::string(6, ' ');
    bool after_data_ = false;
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

} // namespace tarvona
