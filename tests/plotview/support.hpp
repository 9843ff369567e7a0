// Helpers of the plotview tests: control and plot data files, the reading
// phase run in the test with its stops caught, the window system in the
// test's own process, and runs of the programs (the temporary directories,
// files and runs come from tests/support).
#pragma once

#include "plotview/qt_platform.hpp"
#include "plotview/store.hpp"
#include "tests/support/files.hpp"
#include "tests/support/runs.hpp"

#include <QImage>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarvona::plotview::test {

using test_support::lines_of;
using test_support::numbers;
using test_support::read_file;
using test_support::source_file;
using test_support::TempDir;

// Records of plot data files as RISTAL writes them (G14.5).
std::string rec(double x, double y);
std::string rec(double x, double y, double z);
// A grid file: rows of equal x, each closed by a separator record.
std::string grid_file(const std::vector<double>& x, const std::vector<double>& y,
                      const std::function<double(double, double)>& z, const std::string& separator = "\r");

// The lines of a control file: a label in columns 1 to 10, then the value.
struct Control {
    int output_mode = 1, type = 1;
    std::string caption = "plotview test", title = "Test plot", x_caption = "x", y_caption = "y", z_caption = "z";
    int log = 0, nsets = 1, per_page = 0;
    int angle = 30, direction = 45, step_updown = 10, step_leftright = 30;
    std::vector<std::string> files; // the file lines as they stand (names, counts)
    std::vector<std::string> legends;
    std::string text() const;
};
// A value in columns 11 on, right-aligned in `width` columns.
std::string field(int value, int width);

// The result of a reading or drawing run in the test's process.
struct Caught {
    bool stopped = false;
    std::string stop_text;
    int status = 0;
    std::vector<std::string> console;
};
// Runs fn with a fresh PLOT_STORE and the console lines caught.
Caught run_caught(const std::function<void()>& fn);
// Reads the control file `name` in dir.
Caught read_control(const TempDir& dir, const std::string& name = "sp_ctrl.dat");

// The store filled with sets of curves (model and data alike) y(s, x) over
// `points` x values from x0 to x1; a legend, when given, set by set (its
// number after it where there are several sets).
void fill_curves(int sets, int points, double x0, double x1, const std::function<double(int, double)>& y,
                 const std::string& legend = {});

// The offscreen application the drawing tests need (made once).
void ensure_app();

// The start of a page test: an empty store holding one set with its titles
// and a surface's view, and a bitmap of the window of a 1920 x 1080 screen
// made by qt, handed to the drawing layer through `devices` (qt itself, or
// a canvas that passes on to the bitmap).
constexpr int WINDOW_WIDTH = 831, WINDOW_HEIGHT = 623;
void start_window_page(QtPlatform& qt, Devices& devices);
// The same with the window's bitmap of another size.
void start_window_page(QtPlatform& qt, Devices& devices, int width, int height);

// A run of a program in dir, offscreen and with extra environment
// settings; its standard error is dropped.
using ProgramRun = test_support::RunResult;
ProgramRun run_in(const TempDir& dir, const std::string& exe, const std::vector<std::string>& args,
                  const std::vector<std::string>& env = {});

// Pixels: whether a pixel is near a colour, and the count of such pixels
// in a rectangle.
bool near_colour(QRgb p, int r, int g, int b, int tolerance = 60);
int count_colour(const QImage& img, QRect area, int r, int g, int b, int tolerance = 60);

// The text saved beside the picture of a page: the plot box in pixels
// (x0, y0 the top left corner), its data ranges, and the z range of a scene
// seen at an angle (has_z).
struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    bool has_z = false;
    double zmin = 0, zmax = 0;
    // The pixel of a data point of the box.
    QPoint at(double x, double y) const;
};
Box box_of(const std::string& text);

// The number of pages of a PDF file.
int pdf_pages(const std::string& path);

// The page of a window's bitmap of w x h pixels: measures text as the
// bitmap does and draws nothing, which keeps many pages quick.
struct MeasuredPage final : Canvas, Devices {
    ImageCanvas image;
    MeasuredPage(int w, int h) : image(w, h) { image.begin_page(); }
    double width_cm() const override { return image.width_cm(); }
    double height_cm() const override { return image.height_cm(); }
    double dots_per_cm() const override { return image.dots_per_cm(); }
    void begin_page() override {}
    void polyline(const Pt*, int, Rgb, double, LineStyle) override {}
    void polygon(const Pt*, int, const Rgb*, const Rgb*, double) override {}
    void circle(Pt, double, const Rgb*, const Rgb*, double) override {}
    void text(Pt, std::string_view, double, double, Align, Align, Rgb) override {}
    // The bitmap's widths, each measured once: the layouts measure the same
    // labels and legends over and over.
    std::map<std::pair<double, std::string>, double> widths;
    double text_width(std::string_view s, double h) override
    {
        auto [it, fresh] = widths.try_emplace({h, std::string(s)}, 0.0);
        if (fresh) it->second = image.text_width(s, h);
        return it->second;
    }
    void clip_rect(Pt, Pt) override {}
    void clip_off() override {}
    Canvas* bitmap(int) override { return this; }
    Canvas* printer_page(bool) override { return this; }
    void end_print_job() override {}
};

// A part of a page as a message: its kind, text and rectangle.
std::string where(const Placed& p);

// What is wrong with the parts of a page of w x h cm: one off the page, or
// two over each other (the numbers on contour lines stand inside the plot
// and are placed apart by the contour map itself). Empty when nothing is.
std::vector<std::string> placement_faults(const std::vector<Placed>& placed, double w, double h);

} // namespace tarvona::plotview::test
