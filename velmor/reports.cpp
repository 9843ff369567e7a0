// The reports of a finished VELMOR run: the paged list report <name>.lis,
// the LaTeX report <name>.tex and the gnuplot scripts <name>.gn1 (data and
// fitted curves) and <name>.gn2 (solution surfaces).
#include "velmor/reports.hpp"

#include "mol/pde_records.hpp"
#include "runtime/format.hpp"
#include "velmor/host_services.hpp"
#include "velmor/output_files.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace tarvona::velmor {

namespace {

constexpr std::string_view VERSION = "3.7 (2001)";
constexpr int PAGE_LINES = 60; // counted lines of a list-report page
constexpr int TEX_COLUMNS = 45; // field of the LaTeX and gnuplot lines

bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }
std::string dashes(int n) { return std::string(static_cast<std::size_t>(n), '-'); }
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), ' '); }
std::string number(int v) { return std::to_string(v); }

std::string fixed(std::string_view s, int n)
{
    std::string r(s.substr(0, static_cast<std::size_t>(n)));
    r.resize(static_cast<std::size_t>(n), ' ');
    return r;
}

// A text of the problem file as LaTeX reads it: its special characters
// escaped, in a field of `width` columns (wider when the escapes need it).
std::string tex_text(std::string_view s, int width)
{
    std::string t(s.substr(0, static_cast<std::size_t>(width)));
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

// One observation with its derived values; a negative measured value gets
// the error 0.
struct Observation {
    double t, f, y, r, e;
};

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
    double deviations = 0; // 0.5 * sum r^2 / sum y^2
    double violation = 0;
};

Summary summarise(const double* G)
{
    const auto& S = PROBLEM_SIZES;
    Summary sum;
    double sr = 0, sy = 0;
    for (int i = 1; i <= S.NMEA; ++i)
        for (int t = 1; t <= S.NTIME; ++t) {
            if (!weighted(i, t)) continue;
            const Observation o = observation(i, t);
            sr += o.r * o.r;
            sy += o.y * o.y;
        }
    sum.deviations = 0.5 * sr / (sy == 0 ? 1.0 : sy);
    for (int m = 1; m <= S.NRES; ++m) sum.violation += m <= S.NEQ ? std::fabs(G[m - 1]) : std::max(-G[m - 1], 0.0);
    return sum;
}

void NEWPAG(int unit, int& page, int& lines)
{
    ++page;
    write_output(unit, " \f");
    write_output(unit, blanks(35) + "- " + number(page) + " -");
    for (int j = 0; j < 4; ++j) write_output(unit, "");
    lines = 6;
}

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

void write_list_report(int code, const double* X, const double* XL, const double* XU, int NSET, const double* COEF,
                       const double* G, const Summary& sum)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const auto& txt = PROBLEM_TEXTS_RECORD;
    const auto& P = PARAMETER_TABLE;
    const std::string stars(60, '*');
    const std::string rule = blanks(13) + dashes(57);
    ListReport l;
    open_output_file(l.unit, problem_file_name(".lis"));

    l.empty();
    l.put(blanks(35) + "- 1 -");
    l.empty(2);
    l.put(blanks(10) + stars);
    l.put(Record().x(10).a("VELMOR").x(18).a(txt.identifier, 8).x(15).a("V ").a(VERSION, 10));
    l.put(blanks(10) + stars);
    l.empty(3);
    l.lines = 11;
    if (!blank(txt.titles[0])) {
        l.put(Record().x(10).a(fixed(txt.titles[0], 70), 60));
        ++l.lines;
    }
    for (int n = 1; n < 4; ++n) {
        if (blank(txt.titles[n])) continue;
        l.put(Record().x(10).a(fixed(txt.titles[n], 70), 20));
        ++l.lines;
    }

    l.empty(4);
    l.put(blanks(10) + "1) Measurements");
    l.put(blanks(13) + "------------");
    l.empty(2);
    l.lines += 12;
    for (int i = 1; i <= S.NMEA; ++i) {
        if (S.NMEA > 1) {
            l.put(Record().x(13).a("Measurement set no. ").i(i, 2).a(" (").a(txt.labels[2], 12).a(")"));
            l.count(1);
        }
        l.put(rule);
        l.put(blanks(13) + "Time  Model function  Measurements   Residuals     Errors");
        l.put(rule);
        for (int t = 1; t <= S.NTIME; ++t) {
            if (!weighted(i, t)) continue;
            const Observation o = observation(i, t);
            l.put(Record().x(13).g(o.t, 8, 2).g(o.f, 13, 4).g(o.y, 13, 4).g(o.r, 13, 4).f(o.e, 8, 2).a(" %"));
            l.count(1);
        }
        l.put(rule);
        l.count(1);
        if (NSET > 0 && i <= NSET) {
            l.put(Record().x(13).a("Beta-value..........................").g(COEF[i - 1], 11, 4));
            l.empty();
        }
        l.count(1);
    }
    l.count(1);
    l.put(Record().x(13).a("Sum of squared deviations...........").g(sum.deviations, 11, 4));
    l.put(blanks(13) + "(divided by sum of squared observation values)");
    l.count(2);
    l.put(Record().x(13).a("Termination code of VELMOR..........").i(code, 7));
    l.count(1);
    if (S.NODE > 0) {
        l.put(Record().x(13).a("Number of ODE-function calls........").i(S.NRHS, 7));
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
    for (int p = 1; p <= S.NPAR; ++p) {
        l.put(Record()
                  .x(15)
                  .a(fixed(P.names[p - 1], 6), 6)
                  .g(P.initial(p), 12, 4)
                  .g(X[p - 1], 12, 4)
                  .g(XL[p - 1], 12, 4)
                  .g(XU[p - 1], 12, 4));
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
        for (int m = 1; m <= S.NRES; ++m) {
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
    l.new_page_beyond(34);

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
        l.put(Record().x(13).a("Third optimization parameter......").i(O.output_control, 4));
        l.put(Record().x(13).a("First optimization tolerance......").g(O.tol1, 11, 4));
        l.put(Record().x(13).a("Second optimization tolerance.....").g(O.tol2, 11, 4));
        l.put(Record().x(13).a("Third optimization tolerance......").g(O.tol3, 11, 4));
    }
    if (S.NODE > 0) {
        l.empty(2);
        l.put(blanks(13) + "Parameters and tolerances for solving differential");
        l.put(blanks(13) + "equation:");
        l.empty();
        l.put(Record().x(13).a("ODE-solver........................").i(O.ODEP1, 4));
        l.put(Record().x(13).a("First parameter for ODE-solver....").i(O.ODEP2, 4));
        l.put(Record().x(13).a("Second parameter for ODE-solver...").i(O.ODEP3, 4));
        l.put(Record().x(13).a("First tolerance for ODE-solver....").g(O.ODEE1, 11, 4));
        l.put(Record().x(13).a("Second tolerance for ODE-solver...").g(O.ODEE2, 11, 4));
    }
    l.empty(4);
    l.put(blanks(13) + "NOTE: The meaning of the parameters depends on the");
    l.put(blanks(19) + "optimization method and/or the ODE-solver");
    l.put(blanks(19) + "selected.");
    close_output_file(l.unit);
}

// A LaTeX or gnuplot line: its text held in `length` columns and written
// right-aligned in the 45-column field.
std::string tex_line(std::string_view s, int length = TEX_COLUMNS)
{
    return blanks(TEX_COLUMNS - length) + fixed(s, length);
}

// The quoted name of a plot data file of this run, as one free-format record.
std::string quoted_data_file(char kind, int number)
{
    std::string ext = ".";
    ext += kind;
    ext += std::to_string(number);
    return " '" + problem_file_name(ext) + "'\\";
}

// A LaTeX terminal makes one picture per file: where the scripts draw
// several plots (measurement sets, PDE components) into the report's
// picture <name>.em, plot i > 1 goes into <name>.em<i>.
int report_pictures() { return std::max(PROBLEM_SIZES.NMEA, PROBLEM_SIZES.NPDE); }

std::string picture_file(int i) { return problem_file_name(".em") + (i > 1 ? std::to_string(i) : ""); }

// gnuplot's variable that tells a script it draws the report's pictures.
constexpr std::string_view REPORT_PICTURES = "velmor_report_pictures";

void write_tex_report(int code, const double* X, const double* XL, const double* XU, int NSET, const double* COEF,
                      const double* G, const Summary& sum)
{
    const auto& S = PROBLEM_SIZES;
    const auto& O = SOLVER_OPTIONS;
    const auto& txt = PROBLEM_TEXTS_RECORD;
    const auto& P = PARAMETER_TABLE;
    const int tex = TEX_UNIT;
    open_output_file(tex, problem_file_name(".tex"));
    auto line = [&](std::string_view s, int length = TEX_COLUMNS) { write_output(tex, tex_line(s, length)); };
    auto record = [&](std::string_view s) { write_output(tex, s); };
    auto real = [](double v) { return Record().p(1).g(v, 14, 4).str(); };
    auto integer = [](int v) { return fmt_i(v, 8); };

    // Today's LaTeX runs the old document style in its compatibility mode;
    // the table package is named as it is installed now.
    for (std::string_view s : {"\\documentstyle[12pt,supertabular]{article}", "\\setlength{\\textwidth}{15cm}",
                               "\\oddsidemargin 0cm", "\\evensidemargin 0cm", "\\topmargin -0.5cm", "\\textheight 25cm",
                               "\\parindent0mm", "\\pagestyle{myheadings}", "\\markboth{VELMOR}", "      {VELMOR}", "",
                               "\\begin{document}", "\\thispagestyle{empty} \\vspace*{-2cm}",
                               "\\begin{flushleft}\\rule[-.02in]{15cm}{.01in}\\\\", "\\raisebox{-.1in}{\\large",
                               "{\\sf V E L M O R}}", "\\hfill\\raisebox{-.1in}"})
        line(s);
    line("{\\sf VERSON", 44);
    record(fmt_a(VERSION, 10));
    for (std::string_view s :
         {"}\\\\", "\\rule{15cm}{.01in} \\\\", " \\rule[.08in]{15cm}{.05in} \\end{flushleft}", ""})
        line(s);
    if (!blank(txt.identifier)) {
        line("\\vspace{5mm}\\begin{center}{\\LARGE{\\bf");
        record(fmt_a(tex_text(txt.identifier, 8), 70));
        line("}}\\end{center}");
        line("");
        line("\\vspace{7mm}");
    }
    for (const auto& t : txt.titles) {
        if (blank(t)) continue;
        record(tex_text(t, 70));
        line("\\\\");
    }
    for (const auto& l : txt.labels) {
        if (blank(l)) continue;
        record(tex_text(l, 12));
        line("\\\\");
    }
    line("");
    line("\\vspace{1cm}{\\bf 1) Residuals");
    line("}\\\\");
    line("");

    for (int i = 1; i <= S.NMEA; ++i) {
        if (S.NMEA > 1) {
            line("\\vspace{7mm}\\hspace*{7mm} Measurement set no.");
            record(Record().x(1).i(i, 4).a(" ( ").a(tex_text(txt.labels[2], 12)).a(" ) \\\\"));
        }
        for (std::string_view s :
             {"{\\small \\begin{center}", "\\tablehead{\\hline Time&Model Function", "&Measurement&Residual&",
              "\\multicolumn{1}{c}{Error}\\\\", "\\hline} \\tabletail{\\hline}",
              "\\begin{supertabular}{c@{\\extracolsep{8mm}}c", "@{\\extracolsep{8mm}}c@{\\extracolsep{8mm}}c",
              "@{\\extracolsep{8mm}}r}"})
            line(s);
        for (int t = 1; t <= S.NTIME; ++t) {
            if (!weighted(i, t)) continue;
            const Observation o = observation(i, t);
            Record r;
            r.x(1).p(1);
            for (double v : {o.t, o.f, o.y, o.r}) r.g(v, 14, 4).a(" & ");
            r.p(0).f(o.e, 10, 2).a(" \\% \\\\");
            record(r);
        }
        line("\\end{supertabular}\\end{center}}");
        line("");
        if (NSET > 0 && i <= NSET) {
            line("\\vspace{-2mm}\\hspace*{7mm} Beta-value :");
            record(real(COEF[i - 1]));
            line("");
        }
    }

    line("\\begin{center}\\begin{tabular}");
    line("{l@{\\hrulefill\\extracolsep{5mm}}l}");
    line("Sum of squared deviations  &");
    record(real(sum.deviations));
    line("\\\\(divided by sum of squared deviations) & \\\\");
    line("Termination code of VELMOR &");
    record(integer(code));
    if (S.NODE > 0) {
        line("\\\\ Number of ODE-function calls &");
        record(integer(S.NRHS));
        line("\\\\ Number of ODE-gradient calls &");
        record(integer(S.NJAC));
    }
    line("\\\\ Number of residual function evaluations &");
    record(integer(S.NFUNC));
    line("\\\\ Number of residual gradient evaluations &");
    record(integer(S.NGRAD));
    line("\\\\ \\end{tabular}\\end{center}");
    line("");

    for (std::string_view s : {"\\vspace{2cm}", "\\begin{samepage}{\\bf 2) Parameters}", "",
                               "\\nopagebreak{\\small\\bigskip\\begin{center}",
                               "\\begin{tabular}{c@{\\extracolsep{10mm}}c",
                               "@{\\extracolsep{10mm}}c@{\\extracolsep{10mm}}c", "@{\\extracolsep{10mm}}c}\\hline",
                               "Name & Initial Values & Final Values &", "\\multicolumn{2}{c}{Bounds}\\\\\\hline"})
        line(s);
    for (int p = 1; p <= S.NPAR; ++p) {
        Record r;
        r.x(1).a(tex_text(P.names[p - 1], 6)).p(1);
        for (double v : {P.initial(p), X[p - 1], XL[p - 1], XU[p - 1]}) r.a(" & ").g(v, 12, 4);
        r.a(" \\\\");
        record(r);
    }
    line("\\hline\\end{tabular}\\end{center}}");
    line("\\end{samepage}");
    line("");

    int section = 2;
    if (S.NRES >= 1) {
        section = 3;
        line("");
        line("\\vspace{2cm}\\begin{samepage}{\\bf");
        record(fmt_i(3, 3) + ") ");
        line(" Constraints}");
        line("");
        line("\\nopagebreak{\\small\\bigskip\\begin{center}");
        line("\\begin{tabular}{r@{\\extracolsep{20mm}}c}");
        line("\\hline No & Constraint Value \\\\\\hline");
        for (int m = 1; m <= S.NRES; ++m)
            record(Record().x(1).i(m, 6).a(" & ").p(1).g(G[m - 1], 14, 4).a(" \\\\"));
        line("\\hline\\end{tabular}\\end{center}}");
        line("\\end{samepage}");
        line("");
        line("\\begin{center}\\begin{tabular}");
        line("{l@{\\extracolsep{1cm}}l}");
        line("Sum of constraint violations &");
        record(real(sum.violation));
        line("\\\\ \\end{tabular}\\end{center}");
        line("");
    }

    line("");
    line("\\vspace{2cm}{\\bf");
    record(fmt_i(section + 1, 3) + ") ");
    line(" Tolerances}");
    line("");
    if (O.method > 0) {
        for (std::string_view s : {"\\bigskip\\hspace{7mm}Optimization Parameters", "and Tolerances\\footnote{Meaning of parameters",
                                   "depends on optimization method selected}:\\\\", "", "\\begin{center}\\begin{tabular}",
                                   "{l@{\\hrulefill\\extracolsep{5mm}}l}", "Solution method &"})
            line(s);
        record(integer(O.method));
        line("\\\\ First optimization parameter &");
        record(integer(O.opt_param1));
        line("\\\\ Second optimization parameter &");
        record(integer(O.opt_param2));
        line("\\\\ Third optimization parameter &");
        record(integer(O.output_control));
        line("\\\\ First optimization tolerance &");
        record(real(O.tol1));
        line("\\\\ Second optimization tolerance &");
        record(real(O.tol2));
        line("\\\\ Third optimization tolerance &");
        record(real(O.tol3));
        line("\\\\ \\end{tabular}\\end{center}");
        line("");
    }
    if (S.NODE > 0) {
        for (std::string_view s : {"\\hspace{7mm}Parameters and Tolerances for", "Solving Differential",
                                   "Equation\\footnote{Meaning of", "parameters depends on ODE-solver selected}:\\\\", "",
                                   "\\begin{center}\\begin{tabular}", "{l@{\\hrulefill\\extracolsep{5mm}}l}",
                                   "ODE-solver &"})
            line(s);
        record(integer(O.ODEP1));
        line("\\\\ First parameter for ODE-solver &");
        record(integer(O.ODEP2));
        line("\\\\ Second parameter for ODE-solver &");
        record(integer(O.ODEP3));
        line("\\\\ First tolerance for ODE-solver &");
        record(real(O.ODEE1));
        line("\\\\ Second tolerance for ODE-solver &");
        record(real(O.ODEE2));
        line("\\\\ \\end{tabular}\\end{center}");
        line("");
    }

    line("\\vspace{2cm}\\begin{samepage}{\\bf");
    record(fmt_i(section + 2, 3) + ") ");
    line("Plot}");
    line("");
    line("\\nopagebreak\\bigskip\\begin{center}");
    // The pictures that a LaTeX terminal of the scripts draws under the
    // run's name, one per measurement set or PDE component; the report
    // compiles without them.
    const int pictures = report_pictures();
    for (int i = 1; i <= pictures; ++i) {
        const std::string em = picture_file(i);
        const std::string input = "\\input{" + em + "}";
        record("\\IfFileExists{" + em + "}{" + (i > 1 ? "\\par\\bigskip" + input : input) + "}{}" +
               (i == pictures ? "\\end{center}" : ""));
    }
    line("\\end{samepage}\\end{document}");
    close_output_file(tex);
}

void write_scripts()
{
    const auto& S = PROBLEM_SIZES;
    const std::string ps = problem_file_name(".ps"), em = problem_file_name(".em");
    const int unit = GNUPLOT_UNIT;
    auto line = [&](std::string_view s, int length) { write_output(unit, tex_line(s, length)); };
    // A line with a continuation: its text, blanks, a backslash in the last column.
    auto continued = [&](std::string_view s, int length) {
        line(fixed(s, length - 1) + "\\", length);
    };

    // With several plots: whether the output is the report's picture, and
    // before plot i > 1 a picture file of its own in that case (drawn
    // elsewhere, the script leaves its output alone).
    auto pictures_test = [&](int plots) {
        if (plots > 1)
            write_output(unit, " " + std::string(REPORT_PICTURES) + " = GPVAL_OUTPUT eq '" + picture_file(1) + "'");
    };
    auto next_picture = [&](int i) {
        if (i > 1)
            write_output(unit, " if (" + std::string(REPORT_PICTURES) + ") set output '" + picture_file(i) + "'");
    };

    open_output_file(unit, problem_file_name(".gn1"));
    line("# Uncomment the pair you need...", 44);
    line("#set terminal postscript", 44);
    line("#set output '" + ps + "'", 44);
    line("#set terminal emtex", 44);
    line("#set output '" + em + "'", 44);
    pictures_test(S.NMEA);
    for (std::string_view s : {"set nolabel", "set title 'Function and Data plot'", "set xlabel 't'",
                               "set ylabel 'y'", "set grid", "set zeroaxis"})
        line(s, 44);
    for (int i = 1; i <= S.NMEA; ++i) {
        line("", 40);
        next_picture(i);
        write_output(unit, Record().a("set title 'Meas. ", 17).i(i, 2).a("'", 1));
        continued("plot", 40);
        write_output(unit, quoted_data_file('d', i));
        continued("title 'Data' w points,", 38);
        write_output(unit, quoted_data_file('f', i));
        line("title 'Approx' w lines", 40);
        line("pause -1", 40);
    }
    close_output_file(unit);

    open_output_file(unit, problem_file_name(".gn2"));
    line("# Uncomment the pair you want..", 44);
    line("#set terminal postscript", 44);
    line("#set output '" + ps + "'", 44);
    line("#set terminal emtex", 44);
    line("#set output '" + em + "'", 44);
    pictures_test(S.NPDE);
    for (std::string_view s : {"set parametric", "set nolabel", "set xlabel 'x'", "set ylabel 't'", "set zlabel 'y'",
                               "set nogrid", "set zeroaxis", "set view 60,30,1,1"})
        line(s, 44);
    for (int k = 1; k <= S.NPDE; ++k) {
        line("", 42);
        next_picture(k);
        write_output(unit, Record().a("set title   'PDE ", 17).i(k, 2).a("'", 1));
        continued("splot", 42);
        write_output(unit, quoted_data_file('s', k));
        continued("using 2:1:3 title '3d-Approx'", 42);
        line("w lines", 42);
        line("pause -1", 42);
    }
    close_output_file(unit);
}

} // namespace

void OUTPRT(int IFAIL, const double* X, const double* XL, const double* XU, int NSET, const double* COEF,
            const double* G)
{
    const Summary sum = summarise(G);
    write_list_report(IFAIL, X, XL, XU, NSET, COEF, G, sum);
    write_tex_report(IFAIL, X, XL, XU, NSET, COEF, G, sum);
    write_scripts();
}

} // namespace tarvona::velmor
