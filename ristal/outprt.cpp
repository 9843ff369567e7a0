#include "ristal/outprt.hpp"

#include "ristal/outplt.hpp"
#include "ristal/ristal.hpp"
#include "runtime/format.hpp"
#include "runtime/units.hpp"
#include "runtime/view.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona {

namespace {

constexpr std::string_view VERSION = "2.0 (1995)";
constexpr int PAGE_LINES = 56;   // counted lines of a list-report page
constexpr int TEX_COLUMNS = 50;  // width of the records of the LaTeX report and the script

bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }
std::string dashes(int n) { return std::string(static_cast<std::size_t>(n), '-'); }
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// An integer in its own digits where the one-column field of the layout
// would hide it behind an asterisk (page and set numbers from 10 on).
std::string number(int v) { return std::to_string(v); }

// One observation of the reports, with its derived values.
struct Observation {
    double t, f, y, r, e;
};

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

// What both reports print of the whole run.
struct Summary {
    double deviations = 0; // 0.5 * sum r^2 / sum y^2
    double violation = 0;  // of the model's constraints
    int first_constraint = 0, last_constraint = -1;
};

Summary summarise(const double* G)
{
    const auto& S = PROBLEM_SIZES;
    Summary sum;
    double sr = 0, sy = 0;
    for (int k = 1; k <= std::max(S.NCONC, 1); ++k)
        for (int i = 1; i <= S.NMEAS; ++i)
            for (int t = 1; t <= S.NTIME; ++t) {
                if (!weighted(i, t, k)) continue;
                const Observation o = observation(i, t, k);
                sr += o.r * o.r;
                sy += o.y * o.y;
            }
    sum.deviations = 0.5 * sr / (sy == 0 ? 1.0 : sy);
    sum.first_constraint = S.NSHC + 1;
    sum.last_constraint = S.MTOT;
    for (int m = sum.first_constraint; m <= sum.last_constraint; ++m) {
        const double g = G[m - 1];
        sum.violation += m <= S.METOT ? std::fabs(g) : std::max(-g, 0.0);
    }
    return sum;
}

// The list report with its page and line counters.
struct ListReport {
    int unit = LIST_UNIT;
    int page = 1;
    int lines = 0;
    void put(std::string_view text) { write_output(unit, text); }
    void empty(int n = 1)
    {
        for (int j = 0; j < n; ++j) put("");
    }
    void count(int n)
    {
        lines += n;
        if (lines > PAGE_LINES) NEWPAG(unit, page, lines);
    }
    void new_page_beyond(int limit)
    {
        if (lines > limit) NEWPAG(unit, page, lines);
    }
};

struct TexReport {
    int tex = TEX_UNIT, gnu = GNUPLOT_UNIT;
    // A line of the LaTeX report or the script: its text padded to the
    // record width (a longer text is kept whole).
    static std::string padded(std::string_view s)
    {
        std::string r(s);
        if (r.size() < TEX_COLUMNS) r.resize(TEX_COLUMNS, ' ');
        return r;
    }
    void line(std::string_view s) { write_output(tex, padded(s)); }
    void record(std::string_view s) { write_output(tex, s); }
    void script(std::string_view s) { write_output(gnu, padded(s)); }
};

void write_list_report(const std::string* titles, std::string_view label1, std::string_view label2, int code,
                       int NPAR, const double* P0, const double* P, const double* XL, const double* XU,
                       const std::string* names, int NCOEF, const double* COEF, const double* G,
                       const Summary& sum)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const auto& M = MEASUREMENT_TABLE;
    const std::string stars(60, '*');
    const std::string rule = blanks(13) + dashes(57);
    ListReport l;
    open_output_file(l.unit, problem_file_name(".lis"));

    l.empty();
    l.put(blanks(35) + "- 1 -");
    l.empty(2);
    l.put(blanks(10) + stars);
    l.put(Record()
              .x(10)
              .a("RISTAL")
              .x(18)
              .a(PROBLEM_TEXTS_RECORD.identifier, 8)
              .x(15)
              .a("V ")
              .a(VERSION, 10));
    l.put(blanks(10) + stars);
    l.empty(3);
    l.lines = 11;
    if (!blank(titles[0])) {
        l.put(Record().x(10).a(fixed_width(titles[0], 70), 60));
        ++l.lines;
    }
    for (int n = 1; n < 5; ++n) {
        if (blank(titles[n])) continue;
        l.put(Record().x(10).a(fixed_width(titles[n], 70), 20));
        ++l.lines;
    }

    l.empty(4);
    l.put(blanks(10) + "1) Measurements");
    l.put(blanks(13) + "------------");
    l.empty(2);
    l.lines += 12;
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
            l.put(rule);
            l.put(blanks(13) + "Time  Model function  Measurements   Residuals     Errors");
            l.put(rule);
            for (int t = 1; t <= S.NTIME; ++t) {
                if (!weighted(i, t, k)) continue;
                const Observation o = observation(i, t, k);
                l.put(Record().x(13).g(o.t, 8, 2).g(o.f, 13, 4).g(o.y, 13, 4).g(o.r, 13, 4).f(o.e, 8, 2).a(" %"));
                l.count(1);
            }
            l.put(rule);
            l.count(1);
            if (NCOEF > 0 && j <= NCOEF) {
                l.put(Record().x(13).a("Beta-value..........................").g(COEF[j - 1], 11, 4));
                l.empty();
            }
            l.count(1);
        }
    }
    l.count(1);
    l.put(Record().x(13).a("Sum of squared deviations...........").g(sum.deviations, 11, 4));
    l.put(blanks(13) + "(divided by sum of squared observation values)");
    l.count(2);
    l.put(Record().x(13).a("Termination code of RISTAL..........").i(code, 7));
    l.count(1);
    if (S.NODE > 0) {
        l.put(Record().x(13).a("Number of system-function calls........").i(S.NRHS, 7));
        l.count(1);
        l.put(Record().x(13).a("Number of ODE-gradient calls........").i(S.NJAC, 7));
        l.count(1);
    }
    l.put(Record().x(13).a("Number of residual evaluations......").i(S.NFUNC, 7));
    l.count(1);
    l.put(Record().x(13).a("Number of residual gradient calls...").i(S.NGRAD, 7));
    l.empty(2);
    l.count(3);
    l.new_page_beyond(20);

    l.empty(4);
    l.put(blanks(10) + "2) Parameters");
    l.put(blanks(13) + "----------");
    l.empty();
    l.put(rule);
    l.put(Record().x(14).a("Name").x(7).a("Initial").x(6).a("Final").x(12).a("Bounds"));
    l.put(rule);
    l.count(10);
    for (int p = 0; p < NPAR; ++p) {
        l.put(Record().x(15).a(fixed_width(names[p], 6), 6).g(P0[p], 12, 4).g(P[p], 12, 4).g(XL[p], 12, 4).g(
            XU[p], 12, 4));
        l.count(1);
    }
    l.put(rule);
    l.empty(2);
    l.count(3);
    l.new_page_beyond(30);

    int section = 2;
    if (S.NRES >= 1) {
        section = 3;
        l.empty(4);
        l.put(blanks(10) + "3) Constraints");
        l.put(blanks(13) + "-----------");
        l.empty();
        l.put(rule);
        l.put(blanks(32) + "Values");
        l.put(rule);
        l.count(10);
        for (int m = sum.first_constraint; m <= sum.last_constraint; ++m) {
            l.put(Record().x(30).g(G[m - 1], 12, 4));
            l.count(1);
        }
        l.put(rule);
        l.count(1);
        l.empty();
        l.put(Record().x(13).a("Sum of constraint violations......").g(sum.violation, 11, 4));
        l.empty(2);
        l.count(3);
    }
    l.lines += 10;
    l.new_page_beyond(30);

    l.empty(4);
    l.put(Record().x(10).a(number(section + 1)).a(") Tolerances"));
    l.put(blanks(13) + "----------");
    l.empty(2);
    if (O.method > 0) {
        l.empty();
        l.put(blanks(13) + "Optimization parameters and tolerances:");
        l.empty();
        l.put(Record().x(13).a("Solution method...................").i(O.method, 4));
        l.put(Record().x(13).a("First optimization parameter......").i(O.opt_param1, 4));
        l.put(Record().x(13).a("Second optimization parameter.....").i(O.opt_param2, 4));
        l.put(Record().x(13).a("Third optimization parameter......").i(S.output_control, 4));
        l.put(Record().x(13).a("First optimization tolerance......").g(O.tol1, 11, 4));
        l.put(Record().x(13).a("Second optimization tolerance.....").g(O.tol2, 11, 4));
        l.put(Record().x(13).a("Third optimization tolerance......").g(O.tol3, 11, 4));
    }
    if (S.NODE > 0) {
        l.empty(2);
        l.put(blanks(13) + "Parameters and tolerances for solving differential");
        l.put(blanks(13) + "and algebraic equations:");
        l.empty();
        l.put(Record().x(13).a("ODE/DAE-solver....................").i(O.ode_code, 4));
        l.put(Record().x(13).a("First parameter for ODE-solver....").i(O.ode_param1, 4));
        l.put(Record().x(13).a("Second parameter for ODE-solver...").i(O.ode_param2, 4));
        l.put(Record().x(13).a("First tolerance for ODE-solver....").g(O.ode_tol1, 11, 4));
        l.put(Record().x(13).a("Second tolerance for ODE-solver...").g(O.ode_tol2, 11, 4));
    }
    l.empty(4);
    l.put(blanks(13) + "NOTE: The meaning of the parameters depends on the");
    l.put(blanks(19) + "optimization method and/or the ODE-solver");
    l.put(blanks(19) + "selected.");
    close_output_file(l.unit);
}

// A file name as the inside of a gnuplot string between double quotes.
std::string gnuplot_quoted(const std::string& name)
{
    std::string quoted;
    for (char c : name) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted;
}

// The data-file names of the script: the plot files of this run (base name,
// kind letter, set number).
std::string script_file(char kind, int set) { return gnuplot_quoted(plot_file_name(kind, set)); }

// The picture files of the LaTeX report: the script draws set 1 into
// <name>.em, the output a user gives its LaTeX terminal; with several sets
// each further set gets its own file, <name>.em<i>, since a LaTeX terminal
// makes one picture per file.
std::string picture_file(int set) { return problem_file_name(".em") + (set > 1 ? number(set) : ""); }

// gnuplot's variable that tells the script it draws the report's pictures.
constexpr std::string_view REPORT_PICTURES = "ristal_report_pictures";

void write_script_pictures(TexReport& w)
{
    w.script("# For the LaTeX report: with a LaTeX terminal and the output");
    w.script("# \"" + gnuplot_quoted(picture_file(1)) + "\", set i > 1 is drawn into \"" +
             gnuplot_quoted(picture_file(1)) + "<i>\".");
    w.script(std::string(REPORT_PICTURES) + " = GPVAL_OUTPUT eq \"" + gnuplot_quoted(picture_file(1)) + "\"");
}

void write_script_settings(TexReport& w)
{
    const std::string& ident = PROBLEM_TEXTS_RECORD.identifier;
    w.script("set nolabel");
    if (blank(ident)) w.script("set title \"Function and Data Plot\"");
    else write_output(w.gnu, Record().a("set title  \"", 12).a(ident, 8).a("\"", 1));
    w.script("set xlabel \"t\"");
    w.script("set grid");
    w.script("set zeroaxis");
}

// The plot commands of one set. The old positional style forms
// ("with points 9 3") are no longer read by gnuplot: the line and point
// types are named.
void write_script_plot(TexReport& w, int i, bool surface)
{
    if (i > 1)
        w.script("if (" + std::string(REPORT_PICTURES) + ") set output \"" + gnuplot_quoted(picture_file(i)) + "\"");
    if (surface) {
        w.script("set zlabel   \"y" + number(i) + "\"");
        w.script("set parametric");
        w.script("set ylabel \"c\"");
        w.script("splot \"" + script_file('D', i) + "\" title  \"Data\"  with points lt 9 pt 3,\\");
    } else {
        w.script("set ylabel   \"y" + number(i) + "\"");
        w.script(" plot \"" + script_file('D', i) + "\" title  \"Data\"  with points lt 9 pt 3,\\");
    }
    w.script("      \"" + script_file('F', i) + "\" title \"Function\" with lines lt 1");
}

void write_tex_report(const std::string* titles, std::string_view label1, std::string_view label2, int code,
                      int NPAR, const double* P0, const double* P, const double* XL, const double* XU,
                      const std::string* names, int NCOEF, const double* COEF, const double* G,
                      const Summary& sum)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const auto& M = MEASUREMENT_TABLE;
    const std::string& ident = PROBLEM_TEXTS_RECORD.identifier;
    TexReport w;
    open_output_file(w.tex, problem_file_name(".tex"));
    open_output_file(w.gnu, problem_file_name(".gnu"));
    auto real = [](double v) { return Record().p(1).g(v, 14, 4).str(); };
    auto integer = [](int v) { return fmt_i(v, 8); };

    for (std::string_view s : {"\\documentstyle[12pt,supertabular]{article}", "\\setlength{\\textwidth}{15cm}",
                               "\\oddsidemargin 3cm", "\\evensidemargin 3cm", "\\topmargin 1cm", "\\textheight 22cm",
                               "\\parindent0mm", "\\pagestyle{myheadings}", "\\markboth{RISTAL}", "      {RISTAL}", "",
                               "\\begin{document}", "\\thispagestyle{empty} \\vspace*{-2cm}",
                               "\\begin{flushleft}\\rule[-.02in]{15cm}{.01in} \\\\", "\\raisebox{-.1in}{\\large",
                               "{\\sf R I S T A L}}", "\\hfill\\raisebox{-.1in}", "{\\sf Version"})
        w.line(s);
    w.record(fmt_a(VERSION, 10));
    for (std::string_view s : {"}\\\\", "\\rule{15cm}{.01in} \\\\ \\rule[.08in]{15cm}{.05in}", "\\end{flushleft}", ""})
        w.line(s);
    if (!blank(ident)) {
        w.line("\\vspace{5mm}\\begin{center}{\\LARGE{\\bf ");
        w.record(fmt_a(ident, 70));
        w.line("}}\\end{center}");
        w.line("");
        w.line("\\vspace{7mm}");
    }
    for (int n = 0; n < 5; ++n) {
        if (blank(titles[n])) continue;
        w.record(fmt_a(fixed_width(titles[n], 70), 70));
        w.line("\\\\");
    }
    w.line("");
    w.line("\\vspace{1cm}{\\bf 1) Residuals");
    w.line("}\\\\");
    w.line("");

    // One picture per set: the plot commands of the first value of the
    // second variable.
    const int pictures = S.NMEAS;
    if (pictures > 1) write_script_pictures(w);
    int j = 0;
    for (int k = 1; k <= std::max(S.NCONC, 1); ++k) {
        for (int i = 1; i <= S.NMEAS; ++i) {
            ++j;
            write_script_settings(w);
            if (S.NCONC < 2) {
                write_script_plot(w, i, false);
            } else {
                w.line("\\bigskip\\hspace*{7mm} Concentration no.");
                w.record(Record()
                             .i(k, 8)
                             .x(1)
                             .a(" : ")
                             .g(M.CONC[k - 1], 15, 6)
                             .a(" ( ")
                             .a(label1, 12)
                             .a(" ) \\\\"));
                if (k == 1) write_script_plot(w, i, true);
            }
            if (S.NMEAS > 1) {
                w.line("\\vspace{7mm}\\hspace*{7mm} Measurement set no.");
                w.record(Record().x(1).i(i, 4).a(" ( ").a(label2, 12).a(" ) \\\\"));
            }
            for (std::string_view s :
                 {"{\\small \\begin{center}", "\\tablehead{\\hline Time&Model Function&Measurement ",
                  "&Residual&\\multicolumn{1}{c}{Error}\\\\", "\\hline} \\tabletail{\\hline}",
                  "\\begin{supertabular}{c@{\\extracolsep{8mm}}c", "@{\\extracolsep{8mm}}c@{\\extracolsep{8mm}}c",
                  "@{\\extracolsep{8mm}}r}"})
                w.line(s);
            for (int t = 1; t <= S.NTIME; ++t) {
                if (!weighted(i, t, k)) continue;
                const Observation o = observation(i, t, k);
                Record r;
                r.x(1).p(1);
                for (double v : {o.t, o.f, o.y, o.r}) r.g(v, 14, 4).a(" & ");
                r.p(0).f(o.e, 10, 2).a(" \\% \\\\");
                w.record(r);
            }
            w.line("\\end{supertabular}\\end{center}}");
            w.line("");
            if (NCOEF > 0 && j <= NCOEF) {
                w.line("\\vspace{-2mm}\\hspace*{7mm} Beta-value :");
                w.record(real(COEF[j - 1]));
                w.line("");
            }
        }
    }

    w.line("\\begin{center}\\begin{tabular}");
    w.line("{l@{\\hrulefill\\extracolsep{5mm}}l}");
    w.line("Sum of squared deviations  &");
    w.record(real(sum.deviations));
    w.line("\\\\(divided by sum of squared deviations) &  \\\\");
    w.line("Termination code of RISTAL &");
    w.record(integer(code));
    if (S.NODE > 0) {
        w.line("\\\\ Number of system-function calls &");
        w.record(integer(S.NRHS));
        w.line("\\\\ Number of system-gradient calls &");
        w.record(integer(S.NJAC));
    }
    w.line("\\\\ Number of residual function evaluations &");
    w.record(integer(S.NFUNC));
    w.line("\\\\ Number of residual gradient evaluations &");
    w.record(integer(S.NGRAD));
    w.line("\\\\ \\end{tabular}\\end{center}");
    w.line("");

    for (std::string_view s : {"\\vspace{2cm}\\begin{samepage}{\\bf 2) Parameters}", "",
                               "\\nopagebreak{\\small\\bigskip\\begin{center}",
                               "\\begin{tabular}{c@{\\extracolsep{10mm}}c",
                               "@{\\extracolsep{10mm}}c@{\\extracolsep{10mm}}c", "@{\\extracolsep{10mm}}c}\\hline",
                               "Name & Initial Values & Final Values &", "\\multicolumn{2}{c}{Bounds}\\\\\\hline"})
        w.line(s);
    for (int p = 0; p < NPAR; ++p) {
        Record r;
        r.x(1).a(fixed_width(names[p], 6), 6).p(1);
        for (double v : {P0[p], P[p], XL[p], XU[p]}) r.a(" & ").g(v, 12, 4);
        r.a(" \\\\");
        w.record(r);
    }
    w.line("\\hline\\end{tabular}\\end{center}}\\end{samepage}");
    w.line("");

    int section = 2;
    if (S.NRES >= 1) {
        section = 3;
        w.line("");
        w.line("\\vspace{2cm}\\begin{samepage}{\\bf");
        w.record(fmt_i(3, 3) + ") ");
        w.line(" Constraints}");
        w.line("");
        w.line("\\nopagebreak{\\small\\bigskip\\begin{center}");
        w.line("\\begin{tabular}{r@{\\extracolsep{20mm}}c}");
        w.line("\\hline No & Constraint Value \\\\\\hline");
        for (int m = sum.first_constraint; m <= sum.last_constraint; ++m)
            w.record(Record().x(1).i(m, 6).a(" & ").p(1).g(G[m - 1], 14, 4).a(" \\\\"));
        w.line("\\hline\\end{tabular}\\end{center}}\\end{samepage}");
        w.line("");
        w.line("\\begin{center}\\begin{tabular}");
        w.line("{l@{\\extracolsep{1cm}}l}");
        w.line("Sum of constraint violations &");
        w.record(real(sum.violation));
        w.line("\\\\ \\end{tabular}\\end{center}");
        w.line("");
    }

    w.line("");
    w.line("\\vspace{2cm}{\\bf");
    w.record(fmt_i(section + 1, 3) + ") ");
    w.line(" Tolerances}");
    w.line("");
    if (O.method > 0) {
        for (std::string_view s : {"\\bigskip\\hspace{7mm}Optimization Parameters and",
                                   "     Tolerances\\footnote{Meaning of parameters",
                                   "depends on optimization method selected}:\\\\", "", "\\begin{center}\\begin{tabular}",
                                   "{l@{\\hrulefill\\extracolsep{5mm}}l}", "Solution method &"})
            w.line(s);
        w.record(integer(O.method));
        w.line("\\\\ First optimization parameter &");
        w.record(integer(O.opt_param1));
        w.line("\\\\ Second optimization parameter &");
        w.record(integer(O.opt_param2));
        w.line("\\\\ Third optimization parameter &");
        w.record(integer(S.output_control));
        w.line("\\\\ First optimization tolerance &");
        w.record(real(O.tol1));
        w.line("\\\\ Second optimization tolerance &");
        w.record(real(O.tol2));
        w.line("\\\\ Third optimization tolerance &");
        w.record(real(O.tol3));
        w.line("\\\\ \\end{tabular}\\end{center}");
        w.line("");
    }
    if (S.NODE > 0) {
        for (std::string_view s : {"\\hspace{7mm}Parameters and Tolerances for",
                                   "Solving Differential Equation\\footnote{Meaning of",
                                   "parameters depends on ODE-solver selected}:\\\\", "", "\\begin{center}\\begin{tabular}",
                                   "{l@{\\hrulefill\\extracolsep{5mm}}l}", "ODE/DAE-solver &"})
            w.line(s);
        w.record(integer(O.ode_code));
        w.line("\\\\ First parameter for ODE-solver &");
        w.record(integer(O.ode_param1));
        w.line("\\\\ Second parameter for ODE-solver &");
        w.record(integer(O.ode_param2));
        w.line("\\\\ First tolerance for ODE-solver &");
        w.record(real(O.ode_tol1));
        w.line("\\\\ Second tolerance for ODE-solver &");
        w.record(real(O.ode_tol2));
        w.line("\\\\ \\end{tabular}\\end{center}");
        w.line("");
    }

    w.line("\\vspace{2cm}{\\bf");
    w.record(fmt_i(section + 2, 3) + ") ");
    w.line("Plot}");
    w.line("");
    w.line("\\nopagebreak\\bigskip\\begin{center}");
    // The pictures that the script draws with a LaTeX terminal, one below
    // the other.
    for (int i = 1; i <= pictures; ++i) {
        const std::string input = "\\input{" + picture_file(i) + "}";
        const std::string end = i == pictures ? "\\end{center}" : "";
        w.line((i > 1 ? "\\par\\bigskip" + input : input) + end);
    }
    w.line("\\end{document}");
    close_output_file(w.tex);
    close_output_file(w.gnu);
}

} // namespace

void NEWPAG(int unit, int& page, int& lines)
{
    ++page;
    write_output(unit, " \f");
    write_output(unit, blanks(35) + "- " + number(page) + " -");
    for (int j = 0; j < 4; ++j) write_output(unit, "");
    lines = 6;
}

void OUTPRT(const std::string* titles, std::string_view label1, std::string_view label2, int code, int NPAR,
            const double* P0, const double* P, const double* XL, const double* XU, const std::string* names, int,
            double, int NCOEF, const double* COEF, int, const double* G)
{
    const Summary sum = summarise(G);
    write_list_report(titles, label1, label2, code, NPAR, P0, P, XL, XU, names, NCOEF, COEF, G, sum);
    write_tex_report(titles, label1, label2, code, NPAR, P0, P, XL, XU, names, NCOEF, COEF, G, sum);
}

} // namespace tarvona
