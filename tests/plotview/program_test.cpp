// The program end to end: RISTAL writes the plot data files of a real run,
// plotview shows them page by page (saving what the window shows) or prints
// them to a PDF; its console and exit status on errors.
#include "plotview/layer.hpp"
#include "plotview/plot.hpp"
#include "plotview/qt_platform.hpp"
#include "plotview/readers.hpp"
#include "support.hpp"

#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QPrinterInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tarvona::plotview::test {
namespace {

std::vector<std::vector<double>> numbers_of(const std::string& text)
{
    std::vector<std::vector<double>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream l(line);
        std::vector<double> v;
        for (double x; l >> x;) v.push_back(x);
        if (!v.empty()) rows.push_back(v);
    }
    return rows;
}

// The fit of examples/decay_ode: decay.F1 (model) and decay.D1 (data).
void decay_fit(const TempDir& dir)
{
    dir.write("ristal.dat", source_file("examples/decay_ode/ristal.dat"));
    dir.write("decay.fun", source_file("examples/decay_ode/decay.fun"));
    const ProgramRun r = run_in(dir, RISTAL_EXE, {});
    ASSERT_EQ(r.status, 0) << r.console;
    ASSERT_TRUE(dir.exists("decay.F1"));
}

// A simulation of y = A - (t - 2)^2 - K (c - 2.5)^2 over six values of the
// second variable c: its plot files surf.S1 (the surface) and surf.E1 (the
// data, as (c, t, y)).
void surface_run(const TempDir& dir)
{
    std::string dat = source_file("examples/expdec/ristal.dat");
    auto set = [&](const std::string& label, const std::string& line) {
        const auto at = dat.find("\n" + label);
        dat.replace(at + 1, dat.find('\n', at + 1) - at - 1, line);
    };
    dat.replace(0, dat.find('\n'), "surf");
    set("EXPDEC", "SURF          0");
    set("NCONC", "NCONC         6");
    set("NTIME", "NTIME         5    0");
    set("NPLOT", "NPLOT        20");
    const auto rows = dat.find("WSCALE        0\n") + 16;
    std::string data;
    for (int c = 1; c <= 6; ++c)
        for (int t = 0; t < 5; ++t) data += std::to_string(t) + " " + std::to_string(c) + " 0.5 1\n";
    dat.replace(rows, dat.find("CPRINT") - rows, data);
    dir.write("ristal.dat", dat);
    dir.write("surf.fun", "*     VARIABLE\n      A, K, C, T\n*     FUNCTION Y\n"
                          "      Y = A - (T - 2)**2 - K*(C - 2.5)**2\n*     END\n");
    const ProgramRun r = run_in(dir, RISTAL_EXE, {});
    ASSERT_EQ(r.status, 0) << r.console;
    ASSERT_TRUE(dir.exists("surf.S1"));
}

TEST(Program, PagesOfARistalFit)
{
    TempDir dir;
    decay_fit(dir);
    Control c;
    c.nsets = 2; // one set per page, its legend as a title line
    c.caption = "Decay";
    c.files = {"decay.F1", "decay.F1", "decay.D1", "decay.D1"};
    dir.write("sp_ctrl.dat", c.text());
    const ProgramRun r =
        run_in(dir, PLOTVIEW_EXE, {}, {"PLOTVIEW_SCREEN=1920x1080", "PLOTVIEW_SNAPSHOT=" + dir.file("shot")});
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.console, "");
    // Two pages, one set each; the window around the bitmap.
    ASSERT_TRUE(dir.exists("shot-page-2.png"));
    EXPECT_FALSE(dir.exists("shot-page-3.png"));
    const QImage page(QString::fromStdString(dir.file("shot-page-1.png")));
    const QImage window(QString::fromStdString(dir.file("shot-window-1.png")));
    EXPECT_EQ(page.size(), QSize(831, 623));
    EXPECT_GT(window.width(), page.width());
    // The model curve (pen 2, red) and the data markers lie where the files say.
    const Box b = box_of(dir.read("shot-page-1.txt"));
    const auto data = numbers_of(dir.read("decay.D1"));
    for (const auto& v : numbers_of(dir.read("decay.F1"))) {
        if (v[0] <= b.xmin || v[0] >= b.xmax) continue;
        bool under_a_marker = false;
        for (const auto& d : data) under_a_marker = under_a_marker || std::fabs(d[0] - v[0]) < 0.1;
        if (under_a_marker) continue;
        EXPECT_GT(count_colour(page, QRect(b.at(v[0], v[1]) - QPoint(2, 2), QSize(5, 5)), 215, 25, 28), 0)
            << "model at t = " << v[0];
    }
    for (const auto& v : data)
        EXPECT_TRUE(near_colour(page.pixel(b.at(v[0], v[1])), 0, 145, 60)) << "data at t = " << v[0];
}

// The text beside a page's picture gives every number with nine
// significant digits: a curve from 300.0010 to 300.0012 has a range whose
// ends differ, and its points lie in the box by the guide's formula.
TEST(Program, TheSnapshotTextTellsTheEndsOfANarrowRangeApart)
{
    TempDir dir;
    dir.write("m", "0 300.0010\n1 300.0011\n2 300.0012\n");
    dir.write("d", "0.5 300.0011\n");
    Control c;
    c.files = {"m", "d"};
    dir.write("sp_ctrl.dat", c.text());
    const ProgramRun r =
        run_in(dir, PLOTVIEW_EXE, {}, {"PLOTVIEW_SCREEN=1920x1080", "PLOTVIEW_SNAPSHOT=" + dir.file("shot")});
    ASSERT_EQ(r.status, 0) << r.console;
    const std::string text = dir.read("shot-page-1.txt");
    // Every number of every line in nine significant digits.
    std::istringstream lines(text);
    int numbers = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        for (std::string w; words >> w; ++numbers) {
            char b[40];
            std::snprintf(b, sizeof b, "%.9g", std::stod(w));
            EXPECT_EQ(w, b) << line;
        }
    }
    EXPECT_EQ(numbers, 9) << text;
    // The guide's example: its box and range, and the data point at pixel
    // (289, 314), since 300.0011 is read in single precision as 300.0010986.
    EXPECT_EQ(text, "box 139.04575 96.95 738.666667 526.05\nrange 0 2 300.001 300.0012 0\n");
    const Box b = box_of(text);
    EXPECT_EQ(b.at(0.5, 300.0011f), QPoint(289, 314));
    const QImage page(QString::fromStdString(dir.file("shot-page-1.png")));
    EXPECT_TRUE(near_colour(page.pixel(289, 314), 0, 145, 60)) << "the data marker";
    EXPECT_LT(b.ymin, b.ymax) << text;
    for (float y : {300.0010f, 300.0011f, 300.0012f}) {
        EXPECT_LE(b.ymin, y) << text;
        EXPECT_GE(b.ymax, y) << text;
        const double down = b.y1 - (y - b.ymin) / (b.ymax - b.ymin) * (b.y1 - b.y0);
        EXPECT_TRUE(down >= b.y0 && down <= b.y1) << y << ": " << down << " in " << text;
    }
}

// The snapshot text of boxes whose ranges are as narrow as single
// precision allows: each number read back is the value it stands for, to
// single precision.
TEST(SnapshotText, EveryNumberReadsBackAsTheSingleValueItStandsFor)
{
    struct Case {
        const char* name;
        float lo, hi;
    };
    for (const Case& k : {Case{"300.0010 to 300.0012", 300.0010f, 300.0012f},
                          Case{"one step above 1", 1.0f, std::nextafter(1.0f, 2.0f)},
                          Case{"tiny", 1.0e-30f, std::nextafter(1.0e-30f, 1.0f)},
                          Case{"negative", -123456.70f, std::nextafter(-123456.70f, 0.0f)},
                          Case{"huge", 3.0e38f, std::nextafter(3.0e38f, 3.4e38f)}}) {
        PlotBox box;
        box.lo = {2.123456789, 1.987654321};
        box.hi = {17.33333333, 12.66666667};
        box.xmin = box.ymin = box.zmin = k.lo;
        box.xmax = box.ymax = box.zmax = k.hi;
        box.has_z = true;
        const std::string text = plot_box_text(box, 831 / 18.0, 623);
        std::istringstream in(text);
        std::string word;
        double v[12];
        int xlog = -1;
        in >> word >> v[0] >> v[1] >> v[2] >> v[3] >> word >> v[4] >> v[5] >> v[6] >> v[7] >> xlog >> word >> v[8] >>
            v[9];
        ASSERT_TRUE(in) << k.name << ": " << text;
        for (int i : {4, 6, 8}) EXPECT_EQ(static_cast<float>(v[i]), k.lo) << k.name << ": " << text;
        for (int i : {5, 7, 9}) EXPECT_EQ(static_cast<float>(v[i]), k.hi) << k.name << ": " << text;
        EXPECT_NEAR(v[0], 2.123456789 * 831 / 18.0, 1e-6) << text;
        EXPECT_NEAR(v[3], 623 - 1.987654321 * 831 / 18.0, 1e-6) << text;
    }
}

TEST(Program, PrintsAllPagesToAPdf)
{
    TempDir dir;
    decay_fit(dir);
    Control c;
    c.output_mode = 2;
    c.nsets = 5;
    c.per_page = 2;
    c.files = std::vector<std::string>(5, "decay.F1");
    for (int k = 0; k < 5; ++k) c.files.push_back("decay.D1");
    dir.write("sp_ctrl.dat", c.text());
    const ProgramRun r = run_in(dir, PLOTVIEW_EXE, {}, {"PLOTVIEW_PRINT_PDF=" + dir.file("out.pdf")});
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(pdf_pages(dir.file("out.pdf")), 3) << "pages of 2, 2 and 1 sets";
    // Without a printer and without a file name: plotview.pdf. (A machine
    // with a printer would print there: not in a test.)
    ensure_app();
    if (!QPrinterInfo::defaultPrinter().isNull()) return;
    const ProgramRun d = run_in(dir, PLOTVIEW_EXE, {}, {});
    ASSERT_EQ(d.status, 0) << d.console;
    if (dir.exists("plotview.pdf")) {
        EXPECT_EQ(pdf_pages(dir.file("plotview.pdf")), 3);
        EXPECT_EQ(d.console, " Plot printed to file plotview.pdf\n");
    }
}

TEST(Program, PrintFromTheWindow)
{
    TempDir dir;
    decay_fit(dir);
    Control c;
    c.nsets = 3;
    c.files = {"decay.F1", "decay.F1", "decay.F1", "decay.D1", "decay.D1", "decay.D1"};
    dir.write("sp_ctrl.dat", c.text());
    // After paging to the last page: Prev, then Print.
    const ProgramRun r = run_in(dir, PLOTVIEW_EXE, {},
                                {"PLOTVIEW_SNAPSHOT=" + dir.file("shot"), "PLOTVIEW_SNAPSHOT_PRESS=PR",
                                 "PLOTVIEW_PRINT_PDF=" + dir.file("page.pdf")});
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_TRUE(dir.exists("shot-page-5.png"));
    EXPECT_EQ(pdf_pages(dir.file("page.pdf")), 1);
}

TEST(Program, SurfacesOfARistalRunWithASecondVariable)
{
    TempDir dir;
    surface_run(dir);
    for (int type : {2, 5, 8}) {
        Control c;
        c.type = type;
        c.files = {"surf.S1", field(0, 4), field(0, 4)};
        if (type == 8) c.files.insert(c.files.end(), {"surf.E1", field(0, 4)});
        dir.write("sp_ctrl.dat", c.text());
        const std::string shot = dir.file("t" + std::to_string(type));
        const ProgramRun r = run_in(dir, PLOTVIEW_EXE, {},
                                    {"PLOTVIEW_SCREEN=1920x1080", "PLOTVIEW_SNAPSHOT=" + shot,
                                     "PLOTVIEW_SNAPSHOT_PRESS=TTTTDU"});
        ASSERT_EQ(r.status, 0) << type << r.console;
        ASSERT_TRUE(dir.exists("t" + std::to_string(type) + "-page-7.png")) << type;
        const QImage first(QString::fromStdString(shot + "-page-1.png"));
        const QImage turned(QString::fromStdString(shot + "-page-2.png"));
        const QImage round(QString::fromStdString(shot + "-page-5.png"));
        EXPECT_NE(first, turned) << "a turn redraws the page";
        if (type == 2) {
            EXPECT_EQ(first, round) << "four quarter turns come back";
        } else {
            // The shaded surface with its colour key: hot and cold colours.
            EXPECT_GT(count_colour(first, first.rect(), 255, 0, 0, 80), 0);
            EXPECT_GT(count_colour(first, first.rect(), 0, 0, 255, 80), 0);
        }
    }
    // Printing all the surfaces of two sets.
    Control c;
    c.type = 5;
    c.output_mode = 2;
    c.nsets = 2;
    c.files = {"surf.S1", field(0, 4), field(0, 4), "surf.S1", field(6, 4), field(20, 4)};
    dir.write("sp_ctrl.dat", c.text());
    const ProgramRun p = run_in(dir, PLOTVIEW_EXE, {}, {"PLOTVIEW_PRINT_PDF=" + dir.file("s.pdf")});
    ASSERT_EQ(p.status, 0) << p.console;
    EXPECT_EQ(pdf_pages(dir.file("s.pdf")), 2);
}

// The fit of examples/heat by VELMOR: curves and data per measurement set
// (heat.f1, heat.d1, ...), the solution surface as heat.s1 and heat.g1.
TEST(Program, PagesOfAVelmorFit)
{
    TempDir dir;
    dir.write("velmor.dat", source_file("examples/heat/velmor.dat"));
    dir.write("heat.fun", source_file("examples/heat/heat.fun"));
    const ProgramRun v = run_in(dir, VELMOR_EXE, {});
    ASSERT_EQ(v.status, 0) << v.console;
    ASSERT_TRUE(dir.exists("heat.g1"));
    Control c;
    c.nsets = 2;
    c.files = {"heat.f1", "heat.f2", "heat.d1", "heat.d2"};
    dir.write("sp_ctrl.dat", c.text());
    ProgramRun r = run_in(dir, PLOTVIEW_EXE, {}, {"PLOTVIEW_SCREEN=1920x1080", "PLOTVIEW_SNAPSHOT=" + dir.file("c")});
    ASSERT_EQ(r.status, 0) << r.console;
    ASSERT_TRUE(dir.exists("c-page-2.png"));
    for (int s = 1; s <= 2; ++s) {
        const QImage page(QString::fromStdString(dir.file("c-page-" + std::to_string(s) + ".png")));
        const Box b = box_of(dir.read("c-page-" + std::to_string(s) + ".txt"));
        for (const auto& d : numbers_of(dir.read("heat.d" + std::to_string(s))))
            EXPECT_TRUE(near_colour(page.pixel(b.at(d[0], d[1])), 0, 145, 60)) << "set " << s << " t = " << d[0];
    }
    for (const char* kind : {"s", "g"}) {
        Control g;
        g.type = 5;
        g.files = {std::string("heat.") + kind + "1", field(0, 4), field(0, 4)};
        dir.write("sp_ctrl.dat", g.text());
        r = run_in(dir, PLOTVIEW_EXE, {}, {"PLOTVIEW_SCREEN=1920x1080", "PLOTVIEW_SNAPSHOT=" + dir.file(kind)});
        ASSERT_EQ(r.status, 0) << kind << r.console;
        const QImage page(QString::fromStdString(dir.file(std::string(kind) + "-page-1.png")));
        EXPECT_GT(count_colour(page, page.rect(), 255, 0, 0, 80), 0) << kind;
        EXPECT_GT(count_colour(page, page.rect(), 0, 0, 255, 80), 0) << kind;
    }
    EXPECT_EQ(QImage(QString::fromStdString(dir.file("s-page-1.png"))),
              QImage(QString::fromStdString(dir.file("g-page-1.png"))))
        << "the two separators read alike";
}

// Every plot data file that the fitting programs write reads as the guide
// says it may be shown: RISTAL's files of a fit (R, D, F), of a run with a
// second variable (D and F of three numbers, F in blocks closed by a
// carriage return, the surface S in blocks closed by empty records, its
// points E) and VELMOR's (r, d, f, the surfaces s and g). Output mode 3
// reads and checks them and shows nothing.
TEST(Program, EveryPlotFileOfTheFittingProgramsReads)
{
    TempDir dir;
    decay_fit(dir);
    surface_run(dir);
    dir.write("velmor.dat", source_file("examples/heat/velmor.dat"));
    dir.write("heat.fun", source_file("examples/heat/heat.fun"));
    ASSERT_EQ(run_in(dir, VELMOR_EXE, {}).status, 0);
    std::vector<std::string> curves, grids;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        const auto dot = name.rfind('.');
        if (dot == std::string::npos || dot + 3 > name.size() ||
            name.find_first_not_of("0123456789", dot + 2) != std::string::npos)
            continue;
        const char kind = name[dot + 1];
        if (std::string("RDFrdf").find(kind) != std::string::npos) curves.push_back(name);
        if (std::string("Ssg").find(kind) != std::string::npos) grids.push_back(name);
    }
    ASSERT_GE(curves.size(), 8u);
    ASSERT_GE(grids.size(), 3u);
    auto reads = [&](int type, const std::vector<std::string>& files, int nsets) {
        Control c;
        c.output_mode = 3;
        c.type = type;
        c.nsets = nsets;
        c.files = files;
        dir.write("sp_ctrl.dat", c.text());
        const ProgramRun r = run_in(dir, PLOTVIEW_EXE, {});
        EXPECT_EQ(r.status, 0) << "type " << type << ": " << r.console;
    };
    const int n = static_cast<int>(curves.size());
    std::vector<std::string> both = curves;
    both.insert(both.end(), curves.begin(), curves.end());
    reads(1, both, n);
    reads(7, both, n);
    reads(3, curves, n);
    std::vector<std::string> grid_lines;
    for (const auto& g : grids) grid_lines.insert(grid_lines.end(), {g, field(0, 4), field(0, 4)});
    reads(5, grid_lines, static_cast<int>(grids.size()));
    reads(8, {"surf.S1", field(0, 4), field(0, 4), "surf.E1", field(0, 4)}, 1);
}

TEST(Program, AFileThatFormsNoGridGetsTheReadersMessage)
{
    TempDir dir;
    surface_run(dir);
    Control c;
    c.type = 5;
    // The F kind runs the time within a block: no rows of equal x.
    c.files = {"surf.F1", field(0, 4), field(0, 4)};
    dir.write("sp_ctrl.dat", c.text());
    const ProgramRun r = run_in(dir, PLOTVIEW_EXE, {}, {"PLOTVIEW_SNAPSHOT=" + dir.file("shot")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console.rfind(" *** ERROR (GET3DV): Wrong plot data in file surf.F1\n", 0), 0u) << r.console;
    EXPECT_EQ(r.console.substr(r.console.size() - 6), "ERROR\n");
}

TEST(Program, BarChartsPrinted)
{
    TempDir dir;
    std::string bars;
    for (int k = 1; k <= 120; ++k) bars += rec(k, 1.0 + std::sin(0.1 * k) * std::sin(0.1 * k));
    dir.write("bars.dat", bars);
    for (int type : {3, 6}) {
        Control c;
        c.type = type;
        c.output_mode = 2;
        c.nsets = 3;
        c.files = {"bars.dat", "bars.dat", "bars.dat"};
        dir.write("sp_ctrl.dat", c.text());
        const ProgramRun r = run_in(dir, PLOTVIEW_EXE, {}, {"PLOTVIEW_PRINT_PDF=" + dir.file("b.pdf")});
        ASSERT_EQ(r.status, 0) << r.console;
        EXPECT_EQ(pdf_pages(dir.file("b.pdf")), 3) << type;
    }
}

TEST(Program, ControlFileNameAndErrors)
{
    TempDir dir;
    // No argument: sp_ctrl.dat, which is missing.
    ProgramRun r = run_in(dir, PLOTVIEW_EXE, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, " *** ERROR: Control file not found, sp_ctrl.dat\nERROR\n");
    // An argument names another control file; an output mode outside 1 to 3
    // is an error naming its line.
    Control c;
    c.output_mode = 5;
    c.files = {"m", "d"};
    dir.write("m", rec(1, 1));
    dir.write("d", rec(1, 1));
    dir.write("other.dat", c.text());
    r = run_in(dir, PLOTVIEW_EXE, {"other.dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, " *** ERROR: Wrong output mode in control file, other.dat\n"
                         " Line 1: OUTPUT    5   (1 to 3 allowed)\nERROR\n");
    // Mode 3 reads and checks the files, shows nothing and ends normally,
    // without a display; its files are still checked.
    c.output_mode = 3;
    dir.write("other.dat", c.text());
    r = run_in(dir, PLOTVIEW_EXE, {"other.dat"}, {"QT_QPA_PLATFORM=", "WAYLAND_DISPLAY=", "DISPLAY="});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, "");
    EXPECT_FALSE(dir.exists("plotview.pdf"));
    dir.write("d", "garbage\n");
    r = run_in(dir, PLOTVIEW_EXE, {"other.dat"});
    EXPECT_EQ(r.status, 1);
    // The stop of a logarithmic axis with an x of 0.
    c.output_mode = 1;
    c.log = 1;
    dir.write("d", rec(0, 1));
    dir.write("other.dat", c.text());
    r = run_in(dir, PLOTVIEW_EXE, {"other.dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, "At least one datafile cannot be used with LOG=1!\n");
}

// A print that cannot be written whole is an error naming the file and the
// reason: nothing is left half written, a file that was there stays as it
// was, and no file that the run reads is written over.
TEST(Program, APrintThatCannotBeWrittenIsAnError)
{
    struct Case {
        const char* name;
        std::string pdf;    // PLOTVIEW_PRINT_PDF ("" none: plotview.pdf)
        std::string shell;  // run through sh with these commands first
        std::string reason; // of the message
    };
    const std::string run = "trap \"\" XFSZ; ulimit -f 2; exec " + std::string(PLOTVIEW_EXE);
    for (const Case& k : {Case{"full device", "/dev/full", "", "No space left on device"},
                          Case{"no directory", "no/such/dir.pdf", "", "No such file or directory"},
                          Case{"full disk", "old.pdf", run, "File too large"},
                          Case{"the control file", "sp_ctrl.dat", "", "it is the input file sp_ctrl.dat"},
                          Case{"a link to data", "", "", "it is the input file d"}}) {
        TempDir dir;
        std::string big; // a page whose PDF is larger than the size limit
        for (int k = 0; k < 400; ++k) big += rec(k, std::sin(0.1 * k));
        dir.write("m", big);
        dir.write("d", rec(1, 1));
        dir.write("old.pdf", "old");
        if (k.pdf.empty()) {
            ensure_app();
            if (!QPrinterInfo::defaultPrinter().isNull()) continue; // would print there
            ASSERT_EQ(test_support::run_shell_in(dir, "ln -s d plotview.pdf"), 0);
        }
        Control c;
        c.output_mode = 2;
        c.files = {"m", "d"};
        dir.write("sp_ctrl.dat", c.text());
        const std::string control = dir.read("sp_ctrl.dat");
        std::vector<std::string> env;
        if (!k.pdf.empty()) env.push_back("PLOTVIEW_PRINT_PDF=" + k.pdf);
        const ProgramRun r =
            k.shell.empty() ? run_in(dir, PLOTVIEW_EXE, {}, env) : run_in(dir, "/bin/sh", {"-c", k.shell}, env);
        const std::string file = k.pdf.empty() ? "plotview.pdf" : k.pdf;
        EXPECT_EQ(r.status, 1) << k.name;
        EXPECT_EQ(r.console, " *** ERROR: Cannot write file " + file + ": " + k.reason + "\nERROR\n") << k.name;
        EXPECT_EQ(dir.read("old.pdf"), "old") << k.name;
        EXPECT_EQ(dir.read("d"), rec(1, 1)) << k.name;
        EXPECT_EQ(dir.read("sp_ctrl.dat"), control) << k.name;
        EXPECT_EQ(test_support::run_shell_in(dir, "ls | grep -v -x -e m -e d -e old.pdf -e sp_ctrl.dat -e plotview.pdf"), 1)
            << k.name << ": no other file is left";
    }
}

// From the window the failure shows in a message box over the window,
// which stays open for the next page or another try.
TEST(Program, APrintFromTheWindowThatFailsShowsWhyAndTheWindowStays)
{
    TempDir dir;
    dir.write("m", rec(0, 0) + rec(1, 1));
    dir.write("d", rec(0.5, 0.5));
    Control c;
    c.nsets = 2;
    c.files = {dir.file("m"), dir.file("m"), dir.file("d"), dir.file("d")};
    dir.write("sp_ctrl.dat", c.text());
    ensure_app();
    ASSERT_FALSE(read_control(dir).stopped);
    setenv("PLOTVIEW_PRINT_PDF", "/dev/full", 1);
    std::vector<std::string> console;
    set_console_sink(&console);
    QtPlatform qt;
    set_platform(&qt);
    layer().set_devices(&qt);
    QString shown;
    bool open_after = false, next_after = false;
    qt.set_on_show([&](QtPlatform& w) {
        w.press("Print");
        for (auto* box : w.window()->findChildren<QMessageBox*>()) shown = box->text();
        open_after = w.window()->isVisible();
        next_after = w.press("Next");
        w.window()->accept();
    });
    PLOT(1);
    layer().set_devices(nullptr);
    set_platform(nullptr);
    set_console_sink(nullptr);
    unsetenv("PLOTVIEW_PRINT_PDF");
    EXPECT_EQ(shown.toStdString(), "*** ERROR: Cannot write file /dev/full: No space left on device");
    EXPECT_TRUE(open_after);
    EXPECT_TRUE(next_after) << "the window goes on";
    EXPECT_EQ(qt.failed_prints(), 1);
    EXPECT_EQ(console, std::vector<std::string>{" *** ERROR: Cannot write file /dev/full: No space left on device"});
}

// A page that the window's snapshot cannot save is an error naming the
// file and the reason, as a failed print is: the run stops at that file,
// keeps what it saved before and exits with status 1.
TEST(Program, ASnapshotThatCannotBeSavedIsAnError)
{
    struct Case {
        const char* name;
        std::string prefix, file, reason;
        std::vector<std::string> saved; // before the file that failed
    };
    for (const Case& k : {Case{"no such folder", "no/such/folder/shot", "no/such/folder/shot-window-1.png",
                               "No such file or directory", {}},
                          Case{"a file the run reads", "shot", "shot-page-1.txt",
                               "it is the input file shot-page-1.txt", {"shot-window-1.png", "shot-page-1.png"}}}) {
        TempDir dir;
        dir.write("m", rec(0, 0) + rec(1, 1));
        dir.write("d", rec(0.5, 0.5));
        dir.write("shot-page-1.txt", rec(0.5, 0.7)); // the data of set 2
        Control c;
        c.nsets = 2;
        c.files = {"m", "m", "d", "shot-page-1.txt"};
        dir.write("sp_ctrl.dat", c.text());
        const ProgramRun r = run_in(dir, PLOTVIEW_EXE, {}, {"PLOTVIEW_SNAPSHOT=" + k.prefix});
        EXPECT_EQ(r.status, 1) << k.name;
        EXPECT_EQ(r.console, " *** ERROR: Cannot write file " + k.file + ": " + k.reason + "\nERROR\n") << k.name;
        EXPECT_EQ(dir.read("shot-page-1.txt"), rec(0.5, 0.7)) << k.name;
        for (const auto& f : k.saved)
            EXPECT_FALSE(QImage(QString::fromStdString(dir.file(f))).isNull()) << k.name << ": " << f;
        std::string listing = "ls | grep -v -x -e m -e d -e sp_ctrl.dat -e shot-page-1.txt";
        for (const auto& f : k.saved) listing += " -e " + f;
        EXPECT_EQ(test_support::run_shell_in(dir, listing), 1) << k.name << ": no other file, no later page";
    }
}

// The window needs a display: without one the run says so and that output
// mode 2 needs none, rather than Qt ending the process.
TEST(Program, NoDisplayForTheWindowIsAnError)
{
    TempDir dir;
    dir.write("m", rec(0, 0) + rec(1, 1));
    Control c;
    c.files = {"m", "m"};
    dir.write("sp_ctrl.dat", c.text());
    const std::string want =
        " *** ERROR: No display for the plot window; output mode 2 prints without one\nERROR\n";
    for (const std::string display : {"", ":97"}) {
        const ProgramRun r = run_in(dir, PLOTVIEW_EXE, {},
                                    {"QT_QPA_PLATFORM=", "WAYLAND_DISPLAY=", "DISPLAY=" + display});
        EXPECT_EQ(r.status, 1) << "display '" << display << "'";
        EXPECT_EQ(r.console, want) << "display '" << display << "'";
    }
}

} // namespace
} // namespace tarvona::plotview::test
