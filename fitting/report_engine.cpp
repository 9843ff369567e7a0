/*
 * Writes the parts of a fit's reports: a paged listing, a LaTeX report, one row of a performance
 * table and gnuplot commands, plus the escaping that puts titles and file names into TeX and
 * gnuplot files. The listing goes through a ListReport whose `lines` counts the records on the
 * current page. put and empty only write; count adds to the count and starts a new page once it
 * passes page_lines, so each writer puts its records and then counts them. The LaTeX parts go
 * through FieldLines, which pads or right-aligns each line to its column count.
 */
#include "fitting/report_engine.hpp"

#include "fitting/file_names.hpp"
#include "runtime/format.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona::report {

namespace {

// A width of zero or less gives an empty string, so a width computed past its limit yields no
// padding rather than a huge size_t length.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), ' '); }
std::string dashes(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), '-'); }

// The rule above and below each listing table: 13 blanks, then 57 dashes.
const std::string RULE = blanks(13) + dashes(57);

// The numbers of the LaTeX report: reals 1P,G14.4, integers I8.
std::string tex_real(double v) { return Record().p(1).g(v, 14, 4).str(); }
std::string tex_integer(int v) { return fmt_i(v, 8); }

} // namespace

// Also true for an empty view, since find_first_not_of finds nothing there; list_header uses it to
// leave out blank titles.
bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }
std::string number(int v) { return std::to_string(v); }

// The first `equalities` of the n values count by magnitude. The rest are inequalities g >= 0 and
// count only by how far they are negative. For example, g = {0.5, -2, 3} with one equality gives
// 0.5 + 2 + 0 = 2.5, and n = 0 gives 0.
double constraint_violation(const double* g, int n, int equalities)
{
    double v = 0;
    for (int m = 1; m <= n; ++m) v += m <= equalities ? std::fabs(g[m - 1]) : std::max(-g[m - 1], 0.0);
    return v;
}

// A record of a blank and a form feed, the page number after 35 blanks and four empty records make
// six records, which is why the page's line count restarts at 6.
void new_page(Writer write, int unit, int& page, int& lines)
{
    ++page;
    write(unit, " \f");
    write(unit, blanks(35) + "- " + number(page) + " -");
    for (int j = 0; j < 4; ++j) write(unit, "");
    lines = 6;
}

// Writes n empty records without counting them; the caller adds them to `lines` through count or
// directly.
void ListReport::empty(int n) const
{
    for (int j = 0; j < n; ++j) put("");
}

// The break comes after the records being counted have been written, so they stay on the old page
// and the next records open the new one.
void ListReport::count(int n)
{
    lines += n;
    if (lines > page_lines) new_page(write, unit, page, lines);
}

// Starts a new page only when more than `limit` lines of this one are used, so the next section
// does not begin near the foot of a page.
void ListReport::new_page_beyond(int limit)
{
    if (lines > limit) new_page(write, unit, page, lines);
}

// Page 1's heading is written directly, without new_page. Its count is then set to 11, plus one
// for each title that is not blank.
void list_header(ListReport& l, std::string_view program, std::string_view identifier, std::string_view version,
                 const std::string* titles, int ntitles)
{
    const std::string stars(60, '*');
    l.empty();
    l.put(blanks(35) + "- 1 -");
    l.empty(2);
    l.put(blanks(10) + stars);
    l.put(Record().x(10).a(program).x(18).a(identifier, 8).x(15).a("V ").a(version, 10));
    l.put(blanks(10) + stars);
    l.empty(3);
    l.lines = 11;
    // Blank titles are skipped and not counted; the first title is given a width of 60, the others
    // 20.
    for (int n = 0; n < ntitles; ++n) {
        if (blank(titles[n])) continue;
        l.put(Record().x(10).a(fixed_width(titles[n], 70), n == 0 ? 60 : 20));
        ++l.lines;
    }
}

void list_measurements_heading(ListReport& l)
{
    l.empty(4);
    l.put(blanks(10) + "1) Measurements");
    l.put(blanks(13) + "------------");
    l.empty(2);
    // The heading is added to `lines` directly rather than through count, so no page break can
    // fall between the heading and the table head that follows.
    l.lines += 12;
}

// The three head records are written without being counted.
void list_table_head(ListReport& l)
{
    l.put(RULE);
    l.put(blanks(13) + "Time  Model function  Measurements   Residuals     Errors");
    l.put(RULE);
}

// One measured point per row: time, model value, measurement, residual and error in percent.
// Counting each row lets a long table break across pages.
void list_row(ListReport& l, const Observation& o)
{
    l.put(Record().x(13).g(o.t, 8, 2).g(o.f, 13, 4).g(o.y, 13, 4).g(o.r, 13, 4).f(o.e, 8, 2).a(" %"));
    l.count(1);
}

// A null coefficient leaves out the Beta-value line and the empty record after it.
void list_table_end(ListReport& l, const double* coefficient)
{
    l.put(RULE);
    l.count(1);
    if (coefficient) {
        l.put(Record().x(13).a("Beta-value..........................").g(*coefficient, 11, 4));
        l.empty();
    }
    l.count(1);
}

// The right-hand-side calls (labelled by the caller's rhs_text) and the ODE-gradient calls appear
// only when s.ode is set. Afterwards a page with more than 20 used lines is ended.
void list_summary(ListReport& l, std::string_view program, std::string_view rhs_text, const RunSummary& s)
{
    l.count(1);
    l.put(Record().x(13).a("Sum of squared deviations...........").g(s.deviations, 11, 4));
    l.put(blanks(13) + "(divided by sum of squared observation values)");
    l.count(2);
    l.put(Record().x(13).a("Termination code of ").a(program).a("..........").i(s.code, 7));
    l.count(1);
    if (s.ode) {
        l.put(Record().x(13).a(rhs_text).i(s.rhs_calls, 7));
        l.count(1);
        l.put(Record().x(13).a("Number of ODE-gradient calls........").i(s.jacobian_calls, 7));
        l.count(1);
    }
    l.put(Record().x(13).a("Number of residual evaluations......").i(s.residual_calls, 7));
    l.count(1);
    l.put(Record().x(13).a("Number of residual gradient calls...").i(s.gradient_calls, 7));
    l.empty(2);
    l.count(3);
    l.new_page_beyond(20);
}

// Each row gives name, initial value, final value, lower and upper bound; the heading's records
// are counted at once as ten.
void list_parameters(ListReport& l, const std::vector<ParameterRow>& rows)
{
    l.empty(4);
    l.put(blanks(10) + "2) Parameters");
    l.put(blanks(13) + "----------");
    l.empty();
    l.put(RULE);
    l.put(Record().x(14).a("Name").x(7).a("Initial").x(6).a("Final").x(12).a("Bounds"));
    l.put(RULE);
    l.count(10);
    for (const auto& p : rows) {
        l.put(Record().x(15).a(p.name, 6).g(p.start, 12, 4).g(p.final, 12, 4).g(p.lower, 12, 4).g(p.upper, 12, 4));
        l.count(1);
    }
    l.put(RULE);
    l.empty(2);
    l.count(3);
    l.new_page_beyond(30);
}

// The caller passes the violation, as constraint_violation would give it for the same n values.
void list_constraints(ListReport& l, const double* g, int n, double violation)
{
    l.empty(4);
    l.put(blanks(10) + "3) Constraints");
    l.put(blanks(13) + "-----------");
    l.empty();
    l.put(RULE);
    l.put(blanks(32) + "Values");
    l.put(RULE);
    l.count(10);
    for (int m = 1; m <= n; ++m) {
        l.put(Record().x(30).g(g[m - 1], 12, 4));
        l.count(1);
    }
    l.put(RULE);
    l.count(1);
    l.empty();
    l.put(Record().x(13).a("Sum of constraint violations......").g(violation, 11, 4));
    l.empty(2);
    l.count(3);
}

// The optimisation block appears only for a method above 0 and the ODE block only for a non-null
// ode; the NOTE always closes the section. None of these records are counted.
void list_tolerances(ListReport& l, int section, const OptimizationSettings& opt, const OdeSettings* ode,
                     std::string_view ode_heading, std::string_view ode_solver)
{
    l.empty(4);
    l.put(Record().x(10).a(number(section)).a(") Tolerances"));
    l.put(blanks(13) + "----------");
    l.empty(2);
    if (opt.method > 0) {
        l.empty();
        l.put(blanks(13) + "Optimization parameters and tolerances:");
        l.empty();
        l.put(Record().x(13).a("Solution method...................").i(opt.method, 4));
        l.put(Record().x(13).a("First optimization parameter......").i(opt.param1, 4));
        l.put(Record().x(13).a("Second optimization parameter.....").i(opt.param2, 4));
        l.put(Record().x(13).a("Third optimization parameter......").i(opt.param3, 4));
        l.put(Record().x(13).a("First optimization tolerance......").g(opt.tol1, 11, 4));
        l.put(Record().x(13).a("Second optimization tolerance.....").g(opt.tol2, 11, 4));
        l.put(Record().x(13).a("Third optimization tolerance......").g(opt.tol3, 11, 4));
    }
    if (ode) {
        l.empty(2);
        l.put(blanks(13) + "Parameters and tolerances for solving differential");
        l.put(blanks(13) + std::string(ode_heading));
        l.empty();
        l.put(Record().x(13).a(ode_solver).i(ode->code, 4));
        l.put(Record().x(13).a("First parameter for ODE-solver....").i(ode->param1, 4));
        l.put(Record().x(13).a("Second parameter for ODE-solver...").i(ode->param2, 4));
        l.put(Record().x(13).a("First tolerance for ODE-solver....").g(ode->tol1, 11, 4));
        l.put(Record().x(13).a("Second tolerance for ODE-solver...").g(ode->tol2, 11, 4));
    }
    l.empty(4);
    l.put(blanks(13) + "NOTE: The meaning of the parameters depends on the");
    l.put(blanks(19) + "optimization method and/or the ODE-solver");
    l.put(blanks(19) + "selected.");
}

// Right alignment cuts or pads the text to `length` and puts columns - length blanks before it.
// Otherwise the text is padded with blanks to `columns`, and a longer text is written whole.
void FieldLines::line(std::string_view s, int length) const
{
    if (align == Align::right) {
        write(unit, blanks(columns - length) + fixed_width(s, length));
        return;
    }
    std::string r(s);
    if (static_cast<int>(r.size()) < columns) r.resize(static_cast<std::size_t>(columns), ' ');
    write(unit, r);
}

void FieldLines::lines(std::initializer_list<std::string_view> texts) const
{
    for (std::string_view s : texts) line(s);
}

// Section 3, for example, gives "  3) ".
void tex_section_number(const FieldLines& w, int section) { w.record(fmt_i(section, 3) + ") "); }

// The four values are separated by " & ", then the error is followed by an escaped percent sign
// and the row end "\\".
void tex_row(const FieldLines& w, const Observation& o)
{
    Record r;
    r.x(1).p(1);
    for (double v : {o.t, o.f, o.y, o.r}) r.g(v, 14, 4).a(" & ");
    r.p(0).f(o.e, 10, 2).a(" \\% \\\\");
    w.record(r);
}

// Closes the supertabular, the center environment and the group opened before the table, then
// writes an empty line.
void tex_table_end(const FieldLines& w) { w.lines({"\\end{supertabular}\\end{center}}", ""}); }

void tex_coefficient(const FieldLines& w, double coefficient)
{
    w.line("\\vspace{-2mm}\\hspace*{7mm} Beta-value :");
    w.record(tex_real(coefficient));
    w.line("");
}

// The caller supplies the label lines (`divided`, `rhs_line`, `jacobian_line`); each label line is
// followed by its value record, so a row is built from two records.
void tex_summary(const FieldLines& w, std::string_view program, std::string_view divided, std::string_view rhs_line,
                 std::string_view jacobian_line, const RunSummary& s)
{
    w.lines({"\\begin{center}\\begin{tabular}", "{l@{\\hrulefill\\extracolsep{5mm}}l}", "Sum of squared deviations  &"});
    w.record(tex_real(s.deviations));
    w.line(divided);
    w.line("Termination code of " + std::string(program) + " &");
    w.record(tex_integer(s.code));
    if (s.ode) {
        w.line(rhs_line);
        w.record(tex_integer(s.rhs_calls));
        w.line(jacobian_line);
        w.record(tex_integer(s.jacobian_calls));
    }
    w.line("\\\\ Number of residual function evaluations &");
    w.record(tex_integer(s.residual_calls));
    w.line("\\\\ Number of residual gradient evaluations &");
    w.record(tex_integer(s.gradient_calls));
    w.lines({"\\\\ \\end{tabular}\\end{center}", ""});
}

void tex_parameter_table(const FieldLines& w, const std::vector<ParameterRow>& rows)
{
    w.lines({"\\nopagebreak{\\small\\bigskip\\begin{center}", "\\begin{tabular}{c@{\\extracolsep{10mm}}c",
             "@{\\extracolsep{10mm}}c@{\\extracolsep{10mm}}c", "@{\\extracolsep{10mm}}c}\\hline",
             "Name & Initial Values & Final Values &", "\\multicolumn{2}{c}{Bounds}\\\\\\hline"});
    for (const auto& p : rows) {
        Record r;
        r.x(1).a(p.name).p(1);
        for (double v : {p.start, p.final, p.lower, p.upper}) r.a(" & ").g(v, 12, 4);
        r.a(" \\\\");
        w.record(r);
    }
}

// The caller's `closing` lines end the constraint table before the separate table with the
// violation sum.
void tex_constraints(const FieldLines& w, const double* g, int n, std::initializer_list<std::string_view> closing,
                     double violation)
{
    w.lines({"", "\\vspace{2cm}\\begin{samepage}{\\bf"});
    tex_section_number(w, 3);
    w.lines({" Constraints}", "", "\\nopagebreak{\\small\\bigskip\\begin{center}",
             "\\begin{tabular}{r@{\\extracolsep{20mm}}c}", "\\hline No & Constraint Value \\\\\\hline"});
    for (int m = 1; m <= n; ++m) w.record(Record().x(1).i(m, 6).a(" & ").p(1).g(g[m - 1], 14, 4).a(" \\\\"));
    w.lines(closing);
    w.lines({"", "\\begin{center}\\begin{tabular}", "{l@{\\extracolsep{1cm}}l}", "Sum of constraint violations &"});
    w.record(tex_real(violation));
    w.lines({"\\\\ \\end{tabular}\\end{center}", ""});
}

// Each opening list, supplied by the caller, starts its table up to the label of the first value,
// which the integer record right after it completes.
void tex_tolerances(const FieldLines& w, int section, const OptimizationSettings& opt,
                    std::initializer_list<std::string_view> opt_opening, const OdeSettings* ode,
                    std::initializer_list<std::string_view> ode_opening)
{
    w.lines({"", "\\vspace{2cm}{\\bf"});
    tex_section_number(w, section);
    w.lines({" Tolerances}", ""});
    if (opt.method > 0) {
        w.lines(opt_opening);
        w.record(tex_integer(opt.method));
        w.line("\\\\ First optimization parameter &");
        w.record(tex_integer(opt.param1));
        w.line("\\\\ Second optimization parameter &");
        w.record(tex_integer(opt.param2));
        w.line("\\\\ Third optimization parameter &");
        w.record(tex_integer(opt.param3));
        w.line("\\\\ First optimization tolerance &");
        w.record(tex_real(opt.tol1));
        w.line("\\\\ Second optimization tolerance &");
        w.record(tex_real(opt.tol2));
        w.line("\\\\ Third optimization tolerance &");
        w.record(tex_real(opt.tol3));
        w.lines({"\\\\ \\end{tabular}\\end{center}", ""});
    }
    if (ode) {
        w.lines(ode_opening);
        w.record(tex_integer(ode->code));
        w.line("\\\\ First parameter for ODE-solver &");
        w.record(tex_integer(ode->param1));
        w.line("\\\\ Second parameter for ODE-solver &");
        w.record(tex_integer(ode->param2));
        w.line("\\\\ First tolerance for ODE-solver &");
        w.record(tex_real(ode->tol1));
        w.line("\\\\ Second tolerance for ODE-solver &");
        w.record(tex_real(ode->tol2));
        w.lines({"\\\\ \\end{tabular}\\end{center}", ""});
    }
}

// One row of a LaTeX performance table: identifier, termination code, norm, residual and gradient
// call counts and CPU time, separated by " & " and ended by " \\".
std::string performance_record(std::string_view identifier, int code, double norm, int residual_calls,
                               int gradient_calls, double cpu_time)
{
    return Record()
        .x(3)
        .a(identifier, 8)
        .a(" & ")
        .i(code, 5)
        .a(" & ")
        .e(norm, 20, 6)
        .a(" & ")
        .i(residual_calls, 6)
        .a(" & ")
        .i(gradient_calls, 6)
        .a(" & ")
        .f(cpu_time, 12, 4)
        .a(" \\\\")
        .str();
}

// The base name serves the first picture, and later ones get their number appended: "fig" with i =
// 3 gives "fig3", and any i of 1 or less gives "fig".
std::string picture_file(const std::string& em, int i) { return em + (i > 1 ? number(i) : ""); }

// em names the picture only when latex_file_name can write it; otherwise, and also when em is
// empty, the caller's fixed name is used.
std::string report_picture(const std::string& em, const std::string& fixed)
{
    return latex_file_name(em).empty() ? fixed : em;
}

// Cuts to width, drops trailing blanks, escapes LaTeX's special characters, then pads to width.
// Escaping can run past width: "a_b  " with width 5 gives "a\_b ", while "50%" with width 3 gives
// "50\%", four characters and no padding.
std::string latex_text(std::string_view s, int width)
{
    std::string t(s.substr(0, std::min(s.size(), static_cast<std::size_t>(std::max(width, 0)))));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    std::string e;
    for (char c : t) {
        switch (c) {
        case '&': case '%': case '$': case '#': case '_': case '{': case '}': e += '\\'; e += c; break;
        case '~': e += "\\textasciitilde{}"; break;
        case '^': e += "\\textasciicircum{}"; break;
        case '\\': e += "\\textbackslash{}"; break;
        default: e += c;
        }
    }
    if (static_cast<int>(e.size()) < width) e.resize(static_cast<std::size_t>(width), ' ');
    return e;
}

// Letters, digits and . - + = , pass unchanged. _ & ^ ~ get \string before them so TeX takes them
// as characters. Any other character, such as a blank, a slash or $, refuses the name with "", and
// an empty name also gives "".
std::string latex_file_name(std::string_view name)
{
    // TeX's file search expands a leading ~ (a home directory) and $NAME
    // (a variable of the environment): such a name would find another file.
    if (name.starts_with('~')) return "";
    std::string r;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '+' || c == '=' || c == ',';
        if (plain) {
            r += c;
        } else if (c == '_' || c == '&' || c == '^' || c == '~') {
            r += "\\string";
            r += c;
        } else {
            return "";
        }
    }
    return r;
}

// Inside double quotes, quotes and backslashes get a backslash. A text with a backquote is
// single-quoted instead, because gnuplot substitutes backquoted commands everywhere except inside
// single-quoted strings.
std::string gnuplot_string(std::string_view text)
{
    if (text.find('`') != std::string_view::npos) return gnuplot_single_quoted(text);
    std::string q = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

// Within single quotes only the quote itself needs doubling; it's becomes 'it''s'.
std::string gnuplot_single_quoted(std::string_view text)
{
    std::string q = "'";
    for (char c : text) {
        if (c == '\'') q += '\'';
        q += c;
    }
    return q + "'";
}

// Sets the variable true when gnuplot's current output (GPVAL_OUTPUT) is the first picture's file;
// next_picture then switches the output to a later picture only under that condition.
std::string pictures_test(std::string_view variable, const std::string& quoted_first_picture)
{
    return std::string(variable) + " = GPVAL_OUTPUT eq " + quoted_first_picture;
}

std::string next_picture(std::string_view variable, const std::string& quoted_picture)
{
    return "if (" + std::string(variable) + ") set output " + quoted_picture;
}

} // namespace tarvona::report
