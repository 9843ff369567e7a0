// The reports of a finished VELMOR run: the paged list report <name>.lis,
// the LaTeX report <name>.tex and the gnuplot scripts <name>.gn1 (data and
// fitted curves) and <name>.gn2 (solution surfaces).
#include "velmor/reports.hpp"

#include "fitting/file_names.hpp"
#include "fitting/report_engine.hpp"
#include "runtime/format.hpp"
#include "velmor/host_services.hpp"
#include "velmor/output_files.hpp"
#include "velmor/records.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace tarvona::velmor {

namespace {

using report::blank;
using report::Observation;

constexpr std::string_view VERSION = "3.7 (2001)";
constexpr int PAGE_LINES = 60; // counted lines of a list-report page
constexpr int TEX_COLUMNS = 45; // field of the LaTeX and gnuplot lines

using report::latex_text;

// One observation with its derived values; a negative measured value gets
// the error 0.
Observation observation(int i, int t)
{
    const auto& M = MEASUREMENT_TABLE;
    Observation o{M.T(t), MODEL_VALUES.FITVAL(i, t), M.Y(i, t), 0, 0};
    o.r = o.f - o.y;
    if (o.y > 0) o.e = 100 * o.r / o.y;
    else if (o.y == 0 && o.f != 0) o.e = 100;
    return o;
}

bool weighted(int i, int t) { return MEASUREMENT_TABLE.W(i, t) > 0; }

struct Summary {
    report::RunSummary run;
    double violation = 0;
};

Summary summarise(int code, const double* G)
{
    const auto& S = PROBLEM_SIZES;
    Summary sum;
    report::DeviationSum dev;
    for (int i = 1; i <= S.NMEA; ++i)
        for (int t = 1; t <= S.NTIME; ++t)
            if (weighted(i, t)) dev.add(observation(i, t));
    sum.run = {dev.value(), code, S.NODE > 0, S.NRHS, S.NJAC, S.NFUNC, S.NGRAD};
    sum.violation = report::constraint_violation(G, S.NRES, S.NEQ);
    return sum;
}

report::OptimizationSettings optimization_settings()
{
    const auto& O = SOLVER_OPTIONS;
    return {O.method, O.opt_param1, O.opt_param2, O.output_control, O.tol1, O.tol2, O.tol3};
}

report::OdeSettings ode_settings()
{
    const auto& O = SOLVER_OPTIONS;
    return {O.ODEP1, O.ODEP2, O.ODEP3, O.ODEE1, O.ODEE2};
}

// The parameter rows, their names as `name` makes them for the report.
std::vector<report::ParameterRow> parameter_rows(const double* X, const double* XL, const double* XU,
                                                 std::string (*name)(std::string_view))
{
    const auto& P = PARAMETER_TABLE;
    std::vector<report::ParameterRow> rows;
    for (int p = 1; p <= PROBLEM_SIZES.NPAR; ++p)
        rows.push_back({name(P.names[p - 1]), P.initial(p), X[p - 1], XL[p - 1], XU[p - 1]});
    return rows;
}

void write_list_report(const double* X, const double* XL, const double* XU, int NSET, const double* COEF,
                       const double* G, const Summary& sum)
{
    const auto& S = PROBLEM_SIZES;
    const auto& txt = PROBLEM_TEXTS_RECORD;
    report::ListReport l{write_output, LIST_UNIT, PAGE_LINES};
    open_output_file(l.unit, problem_file_name(".lis"));

    report::list_header(l, "VELMOR", txt.identifier, VERSION, txt.titles, 4);
    report::list_measurements_heading(l);
    for (int i = 1; i <= S.NMEA; ++i) {
        if (S.NMEA > 1) {
            l.put(Record().x(13).a("Measurement set no. ").i(i, 2).a(" (").a(txt.labels[2], 12).a(")"));
            l.count(1);
        }
        report::list_table_head(l);
        for (int t = 1; t <= S.NTIME; ++t)
            if (weighted(i, t)) report::list_row(l, observation(i, t));
        report::list_table_end(l, NSET > 0 && i <= NSET ? &COEF[i - 1] : nullptr);
    }
    report::list_summary(l, "VELMOR", "Number of ODE-function calls........", sum.run);
    report::list_parameters(l, parameter_rows(X, XL, XU, [](std::string_view n) { return fixed_width(n, 6); }));

    int section = 2;
    if (S.NRES >= 1) {
        section = 3;
        report::list_constraints(l, G, S.NRES, sum.violation);
    }
    l.lines += 10;
    l.new_page_beyond(34);

    const report::OdeSettings ode = ode_settings();
    report::list_tolerances(l, section + 1, optimization_settings(), S.NODE > 0 ? &ode : nullptr, "equation:",
                            "ODE-solver........................");
    close_output_file(l.unit);
}

// The quoted name of a plot data file of this run, as one free-format record.
std::string quoted_data_file(char kind, int number)
{
    return " " + report::gnuplot_single_quoted(plot_file_name(kind, number)) + "\\";
}

// Whether the run writes all the plot data files of these kinds and this
// number: a script draws a plot only then, so that it never draws an
// earlier run's file (or names one that is not there).
bool writes_plot_files(std::initializer_list<char> kinds, int number)
{
    const std::vector<std::string> files = plot_file_names();
    return std::all_of(kinds.begin(), kinds.end(), [&](char kind) {
        return std::find(files.begin(), files.end(), plot_file_name(kind, number)) != files.end();
    });
}
// The plot of measurement set i in <name>.gn1 and that of PDE component k
// in <name>.gn2.
bool draws_set(int i) { return writes_plot_files({'d', 'f'}, i); }
bool draws_component(int k) { return writes_plot_files({'s'}, k); }

// Why a script leaves a plot out: without plot points the run writes no
// data, curve or surface files.
constexpr std::string_view NOT_DRAWN = ": not drawn, the run has no plot points";

// Where the scripts draw several plots (measurement sets, PDE components),
// each goes into a picture of its own: picture i is that of set i or
// component i, where a script draws one.
bool draws_picture(int i)
{
    const auto& S = PROBLEM_SIZES;
    return (i <= S.NMEA && draws_set(i)) || (i <= S.NPDE && draws_component(i));
}
int report_pictures() { return std::max(PROBLEM_SIZES.NMEA, PROBLEM_SIZES.NPDE); }

std::string picture_file(int i)
{
    return report::picture_file(report::report_picture(problem_file_name(".em"), "velmor.em"), i);
}

// gnuplot's variable that tells a script it draws the report's pictures.
constexpr std::string_view REPORT_PICTURES = "velmor_report_pictures";

// The title page: the program's heading, the identifier, the titles and
// the labels.
void write_tex_title(const report::FieldLines& w)
{
    const auto& txt = PROBLEM_TEXTS_RECORD;
    // Today's LaTeX runs the old document style in its compatibility mode;
    // the table package is named as it is installed now.
    w.lines({"\\documentstyle[12pt,supertabular]{article}", "\\setlength{\\textwidth}{15cm}", "\\oddsidemargin 0cm",
             "\\evensidemargin 0cm", "\\topmargin -0.5cm", "\\textheight 25cm", "\\parindent0mm",
             "\\pagestyle{myheadings}", "\\markboth{VELMOR}", "      {VELMOR}", "", "\\begin{document}",
             "\\thispagestyle{empty} \\vspace*{-2cm}", "\\begin{flushleft}\\rule[-.02in]{15cm}{.01in}\\\\",
             "\\raisebox{-.1in}{\\large", "{\\sf V E L M O R}}", "\\hfill\\raisebox{-.1in}"});
    w.line("{\\sf VERSON", 44);
    w.record(fmt_a(VERSION, 10));
    w.lines({"}\\\\", "\\rule{15cm}{.01in} \\\\", " \\rule[.08in]{15cm}{.05in} \\end{flushleft}", ""});
    if (!blank(txt.identifier)) {
        w.line("\\vspace{5mm}\\begin{center}{\\LARGE{\\bf");
        w.record(fmt_a(latex_text(txt.identifier, 8), 70));
        w.lines({"}}\\end{center}", "", "\\vspace{7mm}"});
    }
    for (const auto& t : txt.titles) {
        if (blank(t)) continue;
        w.record(latex_text(t, 70));
        w.line("\\\\");
    }
    for (const auto& l : txt.labels) {
        if (blank(l)) continue;
        w.record(latex_text(l, 12));
        w.line("\\\\");
    }
}

// Section 1, the residuals: a table per measurement set, and the summary
// of the run.
void write_tex_residuals(const report::FieldLines& w, int NSET, const double* COEF, const Summary& sum)
{
    const auto& S = PROBLEM_SIZES;
    const auto& txt = PROBLEM_TEXTS_RECORD;
    w.lines({"", "\\vspace{1cm}{\\bf 1) Residuals", "}\\\\", ""});

    for (int i = 1; i <= S.NMEA; ++i) {
        if (S.NMEA > 1) {
            w.line("\\vspace{7mm}\\hspace*{7mm} Measurement set no.");
            w.record(Record().x(1).i(i, 4).a(" ( ").a(latex_text(txt.labels[2], 12)).a(" ) \\\\"));
        }
        w.lines({"{\\small \\begin{center}", "\\tablehead{\\hline Time&Model Function", "&Measurement&Residual&",
                 "\\multicolumn{1}{c}{Error}\\\\", "\\hline} \\tabletail{\\hline}",
                 "\\begin{supertabular}{c@{\\extracolsep{8mm}}c", "@{\\extracolsep{8mm}}c@{\\extracolsep{8mm}}c",
                 "@{\\extracolsep{8mm}}r}"});
        for (int t = 1; t <= S.NTIME; ++t)
            if (weighted(i, t)) report::tex_row(w, observation(i, t));
        report::tex_table_end(w);
        if (NSET > 0 && i <= NSET) report::tex_coefficient(w, COEF[i - 1]);
    }

    report::tex_summary(w, "VELMOR", "\\\\(divided by sum of squared deviations) & \\\\",
                        "\\\\ Number of ODE-function calls &", "\\\\ Number of ODE-gradient calls &", sum.run);
}

// Sections 2 on: the parameters, the constraints where the model has
// them, the tolerances. Returns the number of the section that follows.
int write_tex_results(const report::FieldLines& w, const double* X, const double* XL, const double* XU,
                      const double* G, const Summary& sum)
{
    const auto& S = PROBLEM_SIZES;
    w.lines({"\\vspace{2cm}", "\\begin{samepage}{\\bf 2) Parameters}", ""});
    report::tex_parameter_table(w, parameter_rows(X, XL, XU, [](std::string_view n) { return latex_text(n, 6); }));
    w.lines({"\\hline\\end{tabular}\\end{center}}", "\\end{samepage}", ""});

    int section = 2;
    if (S.NRES >= 1) {
        section = 3;
        report::tex_constraints(w, G, S.NRES, {"\\hline\\end{tabular}\\end{center}}", "\\end{samepage}"},
                                sum.violation);
    }

    const report::OdeSettings ode = ode_settings();
    report::tex_tolerances(w, section + 1, optimization_settings(),
                           {"\\bigskip\\hspace{7mm}Optimization Parameters",
                            "and Tolerances\\footnote{Meaning of parameters",
                            "depends on optimization method selected}:\\\\", "", "\\begin{center}\\begin{tabular}",
                            "{l@{\\hrulefill\\extracolsep{5mm}}l}", "Solution method &"},
                           S.NODE > 0 ? &ode : nullptr,
                           {"\\hspace{7mm}Parameters and Tolerances for", "Solving Differential",
                            "Equation\\footnote{Meaning of", "parameters depends on ODE-solver selected}:\\\\", "",
                            "\\begin{center}\\begin{tabular}", "{l@{\\hrulefill\\extracolsep{5mm}}l}",
                            "ODE-solver &"});
    return section + 2;
}

// The last section: the pictures that a LaTeX terminal of the scripts
// draws under the run's name, one per measurement set or PDE component;
// the report compiles without them.
void write_tex_plots(const report::FieldLines& w, int section)
{
    w.line("\\vspace{2cm}\\begin{samepage}{\\bf");
    report::tex_section_number(w, section);
    w.lines({"Plot}", "", "\\nopagebreak\\bigskip\\begin{center}"});
    // Only the pictures that the scripts draw: a picture file of an earlier
    // run must not pass for this run's.
    std::vector<int> pictures;
    for (int i = 1; i <= report_pictures(); ++i)
        if (draws_picture(i)) pictures.push_back(i);
    for (std::size_t n = 0; n < pictures.size(); ++n) {
        const std::string em = report::latex_file_name(picture_file(pictures[n]));
        const std::string input = "\\input{" + em + "}";
        w.record("\\IfFileExists{" + em + "}{" + (n > 0 ? "\\par\\bigskip" + input : input) + "}{}" +
                 (n + 1 == pictures.size() ? "\\end{center}" : ""));
    }
    if (pictures.empty()) {
        w.line("% No pictures: the run has no plot points.");
        w.line("\\end{center}");
    }
    w.line("\\end{samepage}\\end{document}");
}

void write_tex_report(const double* X, const double* XL, const double* XU, int NSET, const double* COEF,
                      const double* G, const Summary& sum)
{
    const report::FieldLines w{write_output, TEX_UNIT, TEX_COLUMNS, report::FieldLines::Align::right};
    open_output_file(w.unit, problem_file_name(".tex"));
    write_tex_title(w);
    write_tex_residuals(w, NSET, COEF, sum);
    write_tex_plots(w, write_tex_results(w, X, XL, XU, G, sum));
    close_output_file(w.unit);
}

void write_scripts()
{
    const auto& S = PROBLEM_SIZES;
    const std::string ps = problem_file_name(".ps"), em = picture_file(1);
    const report::FieldLines g{write_output, GNUPLOT_UNIT, TEX_COLUMNS, report::FieldLines::Align::right};
    // A line with a continuation: its text, blanks, a backslash in the last column.
    auto continued = [&](std::string_view s, int length) { g.line(fixed_width(s, length - 1) + "\\", length); };

    // With several plots: whether the output is the report's picture, and
    // before plot i > 1 a picture file of its own in that case (drawn
    // elsewhere, the script leaves its output alone).
    auto pictures_test = [&](int plots) {
        if (plots > 1)
            g.record(" " + report::pictures_test(REPORT_PICTURES, report::gnuplot_single_quoted(picture_file(1))));
    };
    auto next_picture = [&](int i) {
        if (i > 1) g.record(" " + report::next_picture(REPORT_PICTURES, report::gnuplot_single_quoted(picture_file(i))));
    };

    open_output_file(g.unit, problem_file_name(".gn1"));
    g.line("# Uncomment the pair you need...", 44);
    g.line("#set terminal postscript", 44);
    g.line("#set output " + report::gnuplot_single_quoted(ps), 44);
    g.line("#set terminal emtex", 44);
    g.line("#set output " + report::gnuplot_single_quoted(em), 44);
    pictures_test(S.NMEA);
    for (std::string_view s : {"set nolabel", "set title 'Function and Data plot'", "set xlabel 't'",
                               "set ylabel 'y'", "set grid", "set zeroaxis"})
        g.line(s, 44);
    for (int i = 1; i <= S.NMEA; ++i) {
        g.line("", 40);
        if (!draws_set(i)) {
            g.record(" # Meas. " + std::to_string(i) + std::string(NOT_DRAWN) + " (no data or curve files).");
            continue;
        }
        next_picture(i);
        g.record(Record().a("set title 'Meas. ", 17).i(i, 2).a("'", 1));
        continued("plot", 40);
        g.record(quoted_data_file('d', i));
        continued("title 'Data' w points,", 38);
        g.record(quoted_data_file('f', i));
        g.line("title 'Approx' w lines", 40);
        g.line("pause -1", 40);
    }
    close_output_file(g.unit);

    open_output_file(g.unit, problem_file_name(".gn2"));
    g.line("# Uncomment the pair you want..", 44);
    g.line("#set terminal postscript", 44);
    g.line("#set output " + report::gnuplot_single_quoted(ps), 44);
    g.line("#set terminal emtex", 44);
    g.line("#set output " + report::gnuplot_single_quoted(em), 44);
    pictures_test(S.NPDE);
    for (std::string_view s : {"set parametric", "set nolabel", "set xlabel 'x'", "set ylabel 't'", "set zlabel 'y'",
                               "set nogrid", "set zeroaxis", "set view 60,30,1,1"})
        g.line(s, 44);
    for (int k = 1; k <= S.NPDE; ++k) {
        g.line("", 42);
        if (!draws_component(k)) {
            g.record(" # PDE " + std::to_string(k) + std::string(NOT_DRAWN) + " (no surface file).");
            continue;
        }
        next_picture(k);
        g.record(Record().a("set title   'PDE ", 17).i(k, 2).a("'", 1));
        continued("splot", 42);
        g.record(quoted_data_file('s', k));
        continued("using 2:1:3 title '3d-Approx'", 42);
        g.line("w lines", 42);
        g.line("pause -1", 42);
    }
    close_output_file(g.unit);
}

} // namespace

void OUTPRT(int IFAIL, const double* X, const double* XL, const double* XU, int NSET, const double* COEF,
            const double* G)
{
    const Summary sum = summarise(IFAIL, G);
    write_list_report(X, XL, XU, NSET, COEF, G, sum);
    write_tex_report(X, XL, XU, NSET, COEF, G, sum);
    write_scripts();
}

} // namespace tarvona::velmor
