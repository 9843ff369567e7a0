// The report engine of both fitting programs: the paged list report with
// its page and line counters, the blocks of the list and LaTeX reports that
// the two programs write alike, the records of their numbers and the pieces
// of the gnuplot scripts that draw the report's pictures. Each program keeps
// the order of its report, its own texts and the records in which its two
// reports differ; it passes the writer of its output files, so that a record
// that fails ends its own run.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tarvona::report {

// Writes one record of an output file of the calling program.
using Writer = void (*)(int unit, std::string_view text);

bool blank(std::string_view s);
// An integer in its own digits, where a one-column field of the layout
// would hide a number from 10 on behind an asterisk.
std::string number(int v);

// One observation of the reports with its derived values: time, model
// value, measured value, residual and relative error in per cent.
struct Observation {
    double t, f, y, r, e;
};

// 0.5 * sum r^2 / sum y^2 over the observations added (the sum of y^2 is
// taken as 1 when it is 0).
struct DeviationSum {
    double r2 = 0, y2 = 0;
    void add(const Observation& o)
    {
        r2 += o.r * o.r;
        y2 += o.y * o.y;
    }
    double value() const { return 0.5 * r2 / (y2 == 0 ? 1.0 : y2); }
};

// Violation of the constraint values g(1..n), the first `equalities` of
// them equality constraints.
double constraint_violation(const double* g, int n, int equalities);

// Starts a new page of the list report: the form feed, the page number,
// four empty records; the line counter continues at 6.
void new_page(Writer write, int unit, int& page, int& lines);

// The list report with its page and line counters; a page holds
// `page_lines` counted lines.
struct ListReport {
    Writer write;
    int unit;
    int page_lines;
    int page = 1;
    int lines = 0;

    void put(std::string_view text) const { write(unit, text); }
    void empty(int n = 1) const;
    // Counts n lines and starts a new page when the page is full.
    void count(int n);
    void new_page_beyond(int limit);
};

// What the summary of both reports shows of the run.
struct RunSummary {
    double deviations = 0;
    int code = 0; // termination code of the estimation
    bool ode = false;
    int rhs_calls = 0, jacobian_calls = 0, residual_calls = 0, gradient_calls = 0;
};

// A parameter row: the name as the report prints it, start, final value,
// lower and upper bound.
struct ParameterRow {
    std::string name;
    double start, final, lower, upper;
};

// The settings that the Tolerances sections print.
struct OptimizationSettings {
    int method, param1, param2, param3;
    double tol1, tol2, tol3;
};
struct OdeSettings {
    int code, param1, param2;
    double tol1, tol2;
};

// The page-1 header (ten records) and the titles: the first 60 characters
// of the first, the first 20 of the others, each when not blank.
void list_header(ListReport& l, std::string_view program, std::string_view identifier, std::string_view version,
                 const std::string* titles, int ntitles);
// "1) Measurements" with its underline.
void list_measurements_heading(ListReport& l);
void list_table_head(ListReport& l);
void list_row(ListReport& l, const Observation& o);
// The closing rule of a set's table and its coefficient of determination,
// when it has one.
void list_table_end(ListReport& l, const double* coefficient);
// The sum of squared deviations, the termination code and the counters;
// `rhs_text` names the right-hand-side counter.
void list_summary(ListReport& l, std::string_view program, std::string_view rhs_text, const RunSummary& s);
// "2) Parameters" with its table; a new page when more than 30 lines are used.
void list_parameters(ListReport& l, const std::vector<ParameterRow>& rows);
// "3) Constraints": the values g(1..n) and their violation.
void list_constraints(ListReport& l, const double* g, int n, double violation);
// The Tolerances section numbered `section`, the optimization block when the
// method code is > 0, the ODE block when `ode` is given, and the closing note;
// `ode_heading` ends the block's heading, `ode_solver` labels the solver code.
void list_tolerances(ListReport& l, int section, const OptimizationSettings& opt, const OdeSettings* ode,
                     std::string_view ode_heading, std::string_view ode_solver);

// The lines of a LaTeX report or a gnuplot script. A line's text is held in
// a field of `columns`: left-aligned and padded (a longer text kept whole),
// or right-aligned, held with a fixed length (`columns` unless given).
struct FieldLines {
    enum class Align { left, right };
    Writer write;
    int unit;
    int columns;
    Align align;

    void line(std::string_view s) const { line(s, columns); }
    void line(std::string_view s, int length) const;
    void lines(std::initializer_list<std::string_view> texts) const;
    // A record written as it stands.
    void record(std::string_view s) const { write(unit, s); }
};

// A section number of the LaTeX report: I3 followed by ") ".
void tex_section_number(const FieldLines& w, int section);

void tex_row(const FieldLines& w, const Observation& o);
void tex_table_end(const FieldLines& w);
void tex_coefficient(const FieldLines& w, double coefficient);
// The summary table; `divided` is the line under the sum, `rhs_line` and
// `jacobian_line` label the two ODE counters.
void tex_summary(const FieldLines& w, std::string_view program, std::string_view divided, std::string_view rhs_line,
                 std::string_view jacobian_line, const RunSummary& s);
// The parameter table from its opening to its last row.
void tex_parameter_table(const FieldLines& w, const std::vector<ParameterRow>& rows);
// The constraints section: g(1..n), then the lines that close the table
// (`closing`), then the violation.
void tex_constraints(const FieldLines& w, const double* g, int n, std::initializer_list<std::string_view> closing,
                     double violation);
// The Tolerances section numbered `section`: the optimization block when the
// method code is > 0 and the ODE block when `ode` is given, each after its
// opening lines (the last of which labels the first value).
void tex_tolerances(const FieldLines& w, int section, const OptimizationSettings& opt,
                    std::initializer_list<std::string_view> opt_opening, const OdeSettings* ode,
                    std::initializer_list<std::string_view> ode_opening);

// The record of the performance file <name>.pfm, a row of a LaTeX table:
// identifier, termination code, final residual norm, the residual and
// gradient evaluations and the CPU time.
std::string performance_record(std::string_view identifier, int code, double norm, int residual_calls,
                               int gradient_calls, double cpu_time);

// The report's pictures: a LaTeX terminal makes one picture per file, so a
// script that draws several plots into the report's picture <name>.em draws
// plot i > 1 into <name>.em<i>. `variable` is the gnuplot variable that
// tells the script it draws the report's pictures; the names come quoted as
// the script quotes its strings.
std::string picture_file(const std::string& em, int i);
// The picture <name>.em of the report, or `fixed` (the program's own
// "ristal.em", "velmor.em") when LaTeX could not read the base name as a
// file name (latex_file_name).
std::string report_picture(const std::string& em, const std::string& fixed);

// A text of the problem file as LaTeX reads it: its special characters
// escaped, cut to `width` columns and padded with blanks to them (wider when
// the escapes need it).
std::string latex_text(std::string_view s, int width);
// A file name as LaTeX's \input and \IfFileExists read it: the characters
// _ & ^ ~ made plain by \string. "" when the name holds a character that
// cannot stand there (% # { } \ $ blanks, quotes, control characters) or
// begins with ~, which TeX's file search would expand.
std::string latex_file_name(std::string_view name);

// A text as a gnuplot string: between double quotes with " and \ escaped,
// or, when it holds a backquote, which gnuplot runs as a command even
// between double quotes, between single quotes with each one doubled.
std::string gnuplot_string(std::string_view text);
// A text between single quotes, each single quote doubled: gnuplot reads it
// as it stands and runs nothing in it.
std::string gnuplot_single_quoted(std::string_view text);
std::string pictures_test(std::string_view variable, const std::string& quoted_first_picture);
std::string next_picture(std::string_view variable, const std::string& quoted_picture);

} // namespace tarvona::report
