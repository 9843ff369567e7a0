#include "ristal/outprt.hpp"

#include "fitting/report_engine.hpp"
#include "ristal/outplt.hpp"
#include "ristal/ristal.hpp"
#include "runtime/format.hpp"
#include "runtime/units.hpp"
#include "runtime/view.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarvona {

namespace {

using report::blank;
using report::number;
using report::Observation;

constexpr std::string_view VERSION = "2.0 (1995)";
constexpr int PAGE_LINES = 56;   // counted lines of a list-report page
constexpr int TEX_COLUMNS = 50;  // width of the records of the LaTeX report and the script

Observation observation(int i, int t, int k)
{
    const int p = IA(i, t, k);
    Observation o{MEASUREMENT_TABLE.T[t - 1], MODEL_VALUES.FIT[p - 1], MEASUREMENT_TABLE.Y[p - 1], 0, 0};
    o.r = o.f - o.y;
    if (std::fabs(o.y) > 0) o.e = 100 * o.r / std::fabs(o.y);
    else o.e = o.f != 0 ? 100 : 0;
    return o;
}

bool weighted(int i, int t, int k) { return MEASUREMENT_TABLE.W[IA(i, t, k) - 1] > 0; }

// What both reports print of the whole run. The model's constraints are
// g(NSHC + 1 .. MTOT), after the shooting conditions.
struct Summary {
    report::RunSummary run;
    double violation = 0;
    const double* g = nullptr;
    int constraints = 0;
};

Summary summarise(int code, const double* G)
{
    const auto& S = PROBLEM_SIZES;
    Summary sum;
    report::DeviationSum dev;
    for (int k = 1; k <= std::max(S.NCONC, 1); ++k)
        for (int i = 1; i <= S.NMEAS; ++i)
            for (int t = 1; t <= S.NTIME; ++t)
                if (weighted(i, t, k)) dev.add(observation(i, t, k));
    sum.run = {dev.value(), code, S.NODE > 0, S.NRHS, S.NJAC, S.NFUNC, S.NGRAD};
    sum.g = G + S.NSHC;
    sum.constraints = std::max(S.MTOT - S.NSHC, 0);
    sum.violation = report::constraint_violation(sum.g, sum.constraints, S.METOT - S.NSHC);
    return sum;
}

report::OptimizationSettings optimization_settings()
{
    const auto& O = SOLVER_OPTIONS;
    return {O.method, O.opt_param1, O.opt_param2, PROBLEM_SIZES.output_control, O.tol1, O.tol2, O.tol3};
}

report::OdeSettings ode_settings()
{
    const auto& O = SOLVER_OPTIONS;
    return {O.ode_code, O.ode_param1, O.ode_param2, O.ode_tol1, O.ode_tol2};
}

// The parameter rows of the reports, each name as `name` prints it.
template <class Name>
std::vector<report::ParameterRow> parameter_rows(int NPAR, const double* P0, const double* P, const double* XL,
                                                 const double* XU, const std::string* names, Name name)
{
    std::vector<report::ParameterRow> rows;
    for (int p = 0; p < NPAR; ++p) rows.push_back({name(names[p]), P0[p], P[p], XL[p], XU[p]});
    return rows;
}

void write_list_report(const std::string* titles, std::string_view label1, std::string_view label2,
                       const std::vector<report::ParameterRow>& parameters, int NCOEF, const double* COEF,
                       const Summary& sum)
{
    const auto& S = PROBLEM_SIZES;
    const auto& M = MEASUREMENT_TABLE;
    report::ListReport l{write_output, LIST_UNIT, PAGE_LINES};
    open_output_file(l.unit, problem_file_name(".lis"));

    report::list_header(l, "RISTAL", PROBLEM_TEXTS_RECORD.identifier, VERSION, titles, 5);
    report::list_measurements_heading(l);
    int j = 0;
    for (int k = 1; k <= std::max(S.NCONC, 1); ++k) {
        for (int i = 1; i <= S.NMEAS; ++i) {
            ++j;
            if (S.NCONC > 1) {
                l.put(Record()
                          .x(13)
                          .a("Concentration no. ")
                          .i(k, 2)
                          .a(" : ")
                          .g(M.CONC[k - 1], 8, 3)
                          .a(" ")
                          .a(label1, 12));
                l.count(1);
            }
            if (S.NMEAS > 1) {
                l.put(Record().x(13).a("Measurement set no. ").i(i, 2).a(" (").a(label2, 12).a(")"));
                l.count(1);
            }
            report::list_table_head(l);
            for (int t = 1; t <= S.NTIME; ++t)
                if (weighted(i, t, k)) report::list_row(l, observation(i, t, k));
            report::list_table_end(l, NCOEF > 0 && j <= NCOEF ? &COEF[j - 1] : nullptr);
        }
    }
    report::list_summary(l, "RISTAL", "Number of system-function calls........", sum.run);
    report::list_parameters(l, parameters);

    int section = 2;
    if (S.NRES >= 1) {
        section = 3;
        report::list_constraints(l, sum.g, sum.constraints, sum.violation);
    }
    l.lines += 10;
    l.new_page_beyond(30);

    const report::OdeSettings ode = ode_settings();
    report::list_tolerances(l, section + 1, optimization_settings(), S.NODE > 0 ? &ode : nullptr,
                            "and algebraic equations:", "ODE/DAE-solver....................");
    close_output_file(l.unit);
}

// A file name as the inside of a gnuplot string between double quotes, for
// the script's comments.
std::string gnuplot_quoted(const std::string& name)
{
    std::string quoted;
    for (char c : name) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted;
}

// The data-file names of the script as gnuplot strings: the plot files of
// this run (base name, kind letter, set number).
std::string script_file(char kind, int set) { return report::gnuplot_string(plot_file_name(kind, set)); }

// The picture files of the LaTeX report: the script draws set 1 into
// <name>.em, the output a user gives its LaTeX terminal, and each further
// set into <name>.em<i>.
std::string picture_file(int set)
{
    return report::picture_file(report::report_picture(problem_file_name(".em"), "ristal.em"), set);
}
std::string quoted_picture(int set) { return report::gnuplot_string(picture_file(set)); }

// gnuplot's variable that tells the script it draws the report's pictures.
constexpr std::string_view REPORT_PICTURES = "ristal_report_pictures";

void write_script_pictures(const report::FieldLines& script)
{
    script.line("# For the LaTeX report: with a LaTeX terminal and the output");
    script.line("# \"" + gnuplot_quoted(picture_file(1)) + "\", set i > 1 is drawn into \"" +
                gnuplot_quoted(picture_file(1)) + "<i>\".");
    script.line(report::pictures_test(REPORT_PICTURES, quoted_picture(1)));
}

// The identifier as the report's pictures need it: a LaTeX terminal passes
// the title on to LaTeX, where "_", "&", "%" and the like stop the report.
// Empty when the identifier holds none of them.
std::string latex_identifier()
{
    const std::string& ident = PROBLEM_TEXTS_RECORD.identifier;
    if (blank(ident)) return "";
    const std::string latex = report::latex_text(ident, 8);
    return latex == fixed_width(ident, 8) ? "" : latex;
}

void write_script_settings(const report::FieldLines& script)
{
    const std::string& ident = PROBLEM_TEXTS_RECORD.identifier;
    script.line("set nolabel");
    if (blank(ident)) {
        script.line("set title \"Function and Data Plot\"");
    } else {
        // The identifier as the string it is: a quote or backquote in it
        // neither ends the string nor runs a command.
        const std::string title = report::gnuplot_string(fixed_width(ident, 8));
        const std::string latex = latex_identifier();
        if (latex.empty()) script.record("set title  " + title);
        else
            script.record("set title  (" + std::string(REPORT_PICTURES) + " ? " + report::gnuplot_string(latex) +
                          " : " + title + ")");
    }
    script.line("set xlabel \"t\"");
    script.line("set grid");
    script.line("set zeroaxis");
}

// What the script draws of set i: its data points and its model curve,
// each only when the run writes its file, so that the script never draws
// an earlier run's file (or names one that is not there).
struct Picture {
    bool data, model;
    bool drawn() const { return data || model; }
};

Picture picture_of(int i)
{
    const std::vector<std::string> files = plot_file_names();
    auto written = [&](char kind) {
        return std::find(files.begin(), files.end(), plot_file_name(kind, i)) != files.end();
    };
    return {written('D'), written('F')};
}

// Why the script leaves out what the run does not write: without plot
// points there are no model files, and with one time and no surfaces the
// data of all sets are in the one data file of set 1.
constexpr std::string_view NO_MODEL = "the run has no plot points";
std::string no_data()
{
    return "the data of every set at the one time are in \"" + gnuplot_quoted(plot_file_name('D', 1)) + "\"";
}

// How the script draws a set, so that it draws the measured and the model
// values (the last column of the data and model files): over the time (the
// files of two columns), as a surface over the time and the second
// variable (three columns: time, second variable, value; also with one
// value of the second variable per time row), or, with one time and
// several values of the second variable, over those values (two columns).
enum class SetPlot { over_time, surface, over_second_variable };

SetPlot set_plot()
{
    const auto& S = PROBLEM_SIZES;
    if (S.NCONC >= 2) return S.NTIME > 1 ? SetPlot::surface : SetPlot::over_second_variable;
    if (S.NCONC == -1 && S.NTIME > 1) return SetPlot::surface;
    return SetPlot::over_time;
}

// The plot commands of one set. The old positional style forms
// ("with points 9 3") are no longer read by gnuplot: the line and point
// types are named.
void write_script_plot(const report::FieldLines& script, int i)
{
    const Picture picture = picture_of(i);
    const std::string set = "# Set " + number(i) + ": ";
    if (!picture.drawn()) {
        script.line(set + "not drawn, " + std::string(NO_MODEL) + " and " + no_data() + ".");
        return;
    }
    if (i > 1) script.line(report::next_picture(REPORT_PICTURES, quoted_picture(i)));
    const SetPlot how = set_plot();
    if (how == SetPlot::surface) {
        script.line("set zlabel   \"y" + number(i) + "\"");
        script.line("set parametric");
        script.line("set ylabel \"c\"");
    } else {
        script.line("set ylabel   \"y" + number(i) + "\"");
        if (how == SetPlot::over_second_variable) script.line("set xlabel \"c\"");
    }
    const std::string command = how == SetPlot::surface ? "splot " : " plot ";
    const std::string data = script_file('D', i) + " title  \"Data\"  with points lt 9 pt 3";
    // With one time and one value of the second variable per time row, the
    // data file holds two columns and the model file the grid of plot times
    // by values of the second variable (three): its model value over the time.
    const bool model_grid = PROBLEM_SIZES.NCONC == -1 && how != SetPlot::surface;
    const std::string model =
        script_file('F', i) + (model_grid ? " using 1:3" : "") + " title \"Function\" with lines lt 1";
    if (!picture.model) {
        script.line(set + "no model curve, " + std::string(NO_MODEL) + ".");
        script.line(command + data);
    } else if (!picture.data) {
        script.line(set + "no data points, " + no_data() + ".");
        script.line(command + model);
    } else {
        script.line(command + data + ",\\");
        script.line("      " + model);
    }
}

// The title page: the program's heading, the identifier and the titles.
void write_tex_title(const report::FieldLines& w, const std::string* titles)
{
    const std::string& ident = PROBLEM_TEXTS_RECORD.identifier;
    w.lines({"\\documentstyle[12pt,supertabular]{article}", "\\setlength{\\textwidth}{15cm}", "\\oddsidemargin 3cm",
             "\\evensidemargin 3cm", "\\topmargin 1cm", "\\textheight 22cm", "\\parindent0mm",
             "\\pagestyle{myheadings}", "\\markboth{RISTAL}", "      {RISTAL}", "", "\\begin{document}",
             "\\thispagestyle{empty} \\vspace*{-2cm}", "\\begin{flushleft}\\rule[-.02in]{15cm}{.01in} \\\\",
             "\\raisebox{-.1in}{\\large", "{\\sf R I S T A L}}", "\\hfill\\raisebox{-.1in}", "{\\sf Version"});
    w.record(fmt_a(VERSION, 10));
    w.lines({"}\\\\", "\\rule{15cm}{.01in} \\\\ \\rule[.08in]{15cm}{.05in}", "\\end{flushleft}", ""});
    if (!blank(ident)) {
        w.line("\\vspace{5mm}\\begin{center}{\\LARGE{\\bf ");
        w.record(fmt_a(report::latex_text(ident, 8), 70));
        w.lines({"}}\\end{center}", "", "\\vspace{7mm}"});
    }
    for (int n = 0; n < 5; ++n) {
        if (blank(titles[n])) continue;
        w.record(report::latex_text(titles[n], 70));
        w.line("\\\\");
    }
}

// Section 1, the residuals: a table per set and value of the second
// variable, and the summary of the run. Beside them the script gets one
// picture per set: the plot commands of the first value of the second
// variable.
void write_tex_residuals(const report::FieldLines& w, const report::FieldLines& script, std::string_view label1,
                         std::string_view label2, int NCOEF, const double* COEF, const Summary& sum)
{
    const auto& S = PROBLEM_SIZES;
    const auto& M = MEASUREMENT_TABLE;
    w.lines({"", "\\vspace{1cm}{\\bf 1) Residuals", "}\\\\", ""});

    if (S.NMEAS > 1 || !latex_identifier().empty()) write_script_pictures(script);
    int j = 0;
    for (int k = 1; k <= std::max(S.NCONC, 1); ++k) {
        for (int i = 1; i <= S.NMEAS; ++i) {
            ++j;
            write_script_settings(script);
            if (S.NCONC < 2) {
                write_script_plot(script, i);
            } else {
                w.line("\\bigskip\\hspace*{7mm} Concentration no.");
                w.record(Record()
                             .i(k, 8)
                             .x(1)
                             .a(" : ")
                             .g(M.CONC[k - 1], 15, 6)
                             .a(" ( ")
                             .a(report::latex_text(label1, 12))
                             .a(" ) \\\\"));
                if (k == 1) write_script_plot(script, i);
            }
            if (S.NMEAS > 1) {
                w.line("\\vspace{7mm}\\hspace*{7mm} Measurement set no.");
                w.record(Record().x(1).i(i, 4).a(" ( ").a(report::latex_text(label2, 12)).a(" ) \\\\"));
            }
            w.lines({"{\\small \\begin{center}", "\\tablehead{\\hline Time&Model Function&Measurement ",
                     "&Residual&\\multicolumn{1}{c}{Error}\\\\", "\\hline} \\tabletail{\\hline}",
                     "\\begin{supertabular}{c@{\\extracolsep{8mm}}c", "@{\\extracolsep{8mm}}c@{\\extracolsep{8mm}}c",
                     "@{\\extracolsep{8mm}}r}"});
            for (int t = 1; t <= S.NTIME; ++t)
                if (weighted(i, t, k)) report::tex_row(w, observation(i, t, k));
            report::tex_table_end(w);
            if (NCOEF > 0 && j <= NCOEF) report::tex_coefficient(w, COEF[j - 1]);
        }
    }

    report::tex_summary(w, "RISTAL", "\\\\(divided by sum of squared deviations) &  \\\\",
                        "\\\\ Number of system-function calls &", "\\\\ Number of system-gradient calls &", sum.run);
}

// Sections 2 on: the parameters, the constraints where the model has
// them, the tolerances. Returns the number of the section that follows.
int write_tex_results(const report::FieldLines& w, const std::vector<report::ParameterRow>& parameters,
                      const Summary& sum)
{
    const auto& S = PROBLEM_SIZES;
    w.lines({"\\vspace{2cm}\\begin{samepage}{\\bf 2) Parameters}", ""});
    report::tex_parameter_table(w, parameters);
    w.lines({"\\hline\\end{tabular}\\end{center}}\\end{samepage}", ""});

    int section = 2;
    if (S.NRES >= 1) {
        section = 3;
        report::tex_constraints(w, sum.g, sum.constraints, {"\\hline\\end{tabular}\\end{center}}\\end{samepage}"},
                                sum.violation);
    }

    const report::OdeSettings ode = ode_settings();
    report::tex_tolerances(w, section + 1, optimization_settings(),
                           {"\\bigskip\\hspace{7mm}Optimization Parameters and",
                            "     Tolerances\\footnote{Meaning of parameters",
                            "depends on optimization method selected}:\\\\", "", "\\begin{center}\\begin{tabular}",
                            "{l@{\\hrulefill\\extracolsep{5mm}}l}", "Solution method &"},
                           S.NODE > 0 ? &ode : nullptr,
                           {"\\hspace{7mm}Parameters and Tolerances for",
                            "Solving Differential Equation\\footnote{Meaning of",
                            "parameters depends on ODE-solver selected}:\\\\", "", "\\begin{center}\\begin{tabular}",
                            "{l@{\\hrulefill\\extracolsep{5mm}}l}", "ODE/DAE-solver &"});
    return section + 2;
}

// The last section: the pictures that the script draws with a LaTeX
// terminal, one below the other.
void write_tex_plots(const report::FieldLines& w, int section)
{
    w.line("\\vspace{2cm}{\\bf");
    report::tex_section_number(w, section);
    w.lines({"Plot}", "", "\\nopagebreak\\bigskip\\begin{center}"});
    // Only the pictures that the script draws: a picture file of an earlier
    // run must not pass for this run's.
    std::vector<int> pictures;
    for (int i = 1; i <= PROBLEM_SIZES.NMEAS; ++i) {
        if (picture_of(i).drawn()) pictures.push_back(i);
        else w.line("% No picture of set " + number(i) + ": the script draws none.");
    }
    for (std::size_t n = 0; n < pictures.size(); ++n) {
        const std::string input = "\\input{" + report::latex_file_name(picture_file(pictures[n])) + "}";
        const std::string end = n + 1 == pictures.size() ? "\\end{center}" : "";
        w.line((n > 0 ? "\\par\\bigskip" + input : input) + end);
    }
    if (pictures.empty()) w.line("\\end{center}");
    w.line("\\end{document}");
}

void write_tex_report(const std::string* titles, std::string_view label1, std::string_view label2,
                      const std::vector<report::ParameterRow>& parameters, int NCOEF, const double* COEF,
                      const Summary& sum)
{
    using Align = report::FieldLines::Align;
    const report::FieldLines w{write_output, TEX_UNIT, TEX_COLUMNS, Align::left};
    const report::FieldLines script{write_output, GNUPLOT_UNIT, TEX_COLUMNS, Align::left};
    open_output_file(w.unit, problem_file_name(".tex"));
    open_output_file(script.unit, problem_file_name(".gnu"));
    write_tex_title(w, titles);
    write_tex_residuals(w, script, label1, label2, NCOEF, COEF, sum);
    write_tex_plots(w, write_tex_results(w, parameters, sum));
    close_output_file(w.unit);
    close_output_file(script.unit);
}

} // namespace

void NEWPAG(int unit, int& page, int& lines) { report::new_page(write_output, unit, page, lines); }

void OUTPRT(const std::string* titles, std::string_view label1, std::string_view label2, int code, int NPAR,
            const double* P0, const double* P, const double* XL, const double* XU, const std::string* names, int,
            double, int NCOEF, const double* COEF, int, const double* G)
{
    const Summary sum = summarise(code, G);
    write_list_report(titles, label1, label2,
                      parameter_rows(NPAR, P0, P, XL, XU, names, [](std::string_view n) { return fixed_width(n, 6); }),
                      NCOEF, COEF, sum);
    write_tex_report(titles, label1, label2,
                     parameter_rows(NPAR, P0, P, XL, XU, names,
                                    [](std::string_view n) { return report::latex_text(n, 6); }),
                     NCOEF, COEF, sum);
}

} // namespace tarvona
