/*
 * Test helpers for plotview build fixed-width data and control-file text, run reader code while
 * capturing console output and any PlotStop, set up an offscreen Qt bitmap page with a default
 * plot store, and inspect the results. The inspections count pixel colours, count PDF pages, parse
 * plot boxes from text and check where labels were placed. run_caught and start_window_page both
 * reset the shared PLOT_STORE first, so state from an earlier test does not carry over.
 * fill_curves writes set layouts into that store and sample values into STORE_X and STORE_Y.
 */
#include "support.hpp"

#include "plotview/readers.hpp"
#include "runtime/format.hpp"
#include "runtime/units.hpp"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <sstream>

namespace tarvona::plotview::test {

// Each record is a leading space, fixed-width fields from fmt_g, and a newline, giving one line
// per point.
std::string rec(double x, double y) { return " " + fmt_g(x, 14, 5) + fmt_g(y, 14, 5) + "\n"; }
std::string rec(double x, double y, double z) { return " " + fmt_g(x, 14, 5) + fmt_g(y, 14, 5) + fmt_g(z, 14, 5) + "\n"; }

std::string grid_file(const std::vector<double>& x, const std::vector<double>& y,
                      const std::function<double(double, double)>& z, const std::string& separator)
{
    std::string s;
    // Writes one block per x with a record for every y, then a separator line. For example, 2 x
    // values and 3 y values give 6 records and 2 separator lines.
    for (double xi : x) {
        for (double yj : y) s += rec(xi, yj, z(xi, yj));
        s += separator + "\n";
    }
    return s;
}

std::string field(int value, int width)
{
    std::string v = std::to_string(value);
    // Pads on the left only, so field(7, 3) gives "  7" while field(1234, 2) stays "1234".
    if (static_cast<int>(v.size()) < width) v.insert(0, static_cast<std::size_t>(width) - v.size(), ' ');
    return v;
}

std::string Control::text() const
{
    auto line = [](const std::string& label, const std::string& value) {
        std::string l = label;
        // Labels take a 10-column field, and resize cuts off longer labels.
        l.resize(10, ' ');
        return l + value + "\n";
    };
    // Only types 2, 4, 5 and 8 add the ZCAPTION line and the four view lines below.
    const bool grid = type == 2 || type == 4 || type == 5 || type == 8;
    std::string s = line("OUTPUT", field(output_mode, 1)) + line("TYPE", field(type, 1)) + line("CAPTION", caption) +
                    line("TITLE", title) + line("XCAPTION", x_caption) + line("YCAPTION", y_caption);
    if (grid) s += line("ZCAPTION", z_caption);
    s += line("LOG", field(log, 1)) + line("SETS", field(nsets, 4)) + line("PERPAGE", field(per_page, 2));
    if (grid)
        s += line("ANGLE", field(angle, 3)) + line("DIRECTION", field(direction, 3)) +
             line("UPDOWN", field(step_updown, 3)) + line("LEFTRIGHT", field(step_leftright, 3));
    for (const auto& f : files) s += line("FILE", f);
    // Writes one LEGEND per set and falls back to "Set k" when a legend is missing. For example,
    // nsets 3 with one legend gives that legend, then "Set 2" and "Set 3".
    for (int k = 0; k < nsets; ++k)
        s += line("LEGEND", k < static_cast<int>(legends.size()) ? legends[static_cast<std::size_t>(k)]
                                                                    : "Set " + std::to_string(k + 1));
    return s;
}

Caught run_caught(const std::function<void()>& fn)
{
    Caught r;
    // Clears the store and earlier run inputs so that each call starts fresh.
    reset_plot_store();
    forget_run_inputs();
    set_console_sink(&r.console);
    try {
        fn();
    } catch (const PlotStop& s) {
        r.stopped = true;
        r.stop_text = s.text;
        r.status = s.status;
    }
    // The sink points into the local r, so it must be cleared before r is returned.
    set_console_sink(nullptr);
    close_all_units();
    return r;
}

Caught read_control(const TempDir& dir, const std::string& name)
{
    return run_caught([&] { read_control_file(dir.file(name)); });
}

void ensure_app()
{
    // The lambda runs once per process. Setting overwrite to 0 keeps any QT_QPA_PLATFORM the
    // caller already set, and argc and argv are static because QApplication keeps references to
    // them.
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "test_plotview";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}

void start_window_page(QtPlatform& qt, Devices& devices)
{
    start_window_page(qt, devices, WINDOW_WIDTH, WINDOW_HEIGHT);
}

void start_window_page(QtPlatform& qt, Devices& devices, int width, int height)
{
    ensure_app();
    reset_plot_store();
    auto& S = PLOT_STORE;
    auto& B = S.bitmap;
    B.width = width;
    B.height = height;
    B.handle = qt.get_bitmap_dc(width, height);
    B.device = DeviceRecord{7, &B.handle, 0};
    layer().set_devices(&devices);
    layer().DDDATA(B.device);
    S.nsets = 1;
    S.title = "Title";
    S.x_caption = "x";
    S.y_caption = "y";
    S.z_caption = "z";
    S.legend[0] = "Legend";
    S.view_angle = 30;
    S.view_direction = 0; // as ADJANG leaves a control-file direction of 45
    // The marker size scales with width, so a width of 650 gives 0.15.
    S.window_marker_size = 0.00015 * width / 0.65;
}

ProgramRun run_in(const TempDir& dir, const std::string& exe, const std::vector<std::string>& args,
                  const std::vector<std::string>& env)
{
    // Offscreen comes first, and the caller's env entries are appended after it.
    std::vector<std::string> settings = {"QT_QPA_PLATFORM=offscreen"};
    settings.insert(settings.end(), env.begin(), env.end());
    return test_support::run_program_in(dir, exe, args, settings, true);
}

bool near_colour(QRgb p, int r, int g, int b, int tolerance)
{
    // Sums the absolute RGB differences and ignores alpha. For example, (250,5,0) against
    // (255,0,0) scores 10.
    return std::abs(qRed(p) - r) + std::abs(qGreen(p) - g) + std::abs(qBlue(p) - b) <= tolerance;
}

int count_colour(const QImage& img, QRect area, int r, int g, int b, int tolerance)
{
    int n = 0;
    // Clipping keeps pixel() inside the image, and both loops include the bottom and right edges.
    const QRect a = area.intersected(img.rect());
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            if (near_colour(img.pixel(x, y), r, g, b, tolerance)) ++n;
    return n;
}

int pdf_pages(const std::string& path)
{
    const std::string s = read_file(path);
    // The [^s] skips "/Pages" tree nodes, so only single page objects are counted.
    static const std::regex page(R"(/Type\s*/Page[^s])");
    return static_cast<int>(std::distance(std::sregex_iterator(s.begin(), s.end(), page), std::sregex_iterator()));
}

QPoint Box::at(double x, double y) const
{
    // Maps data linearly onto pixels with y flipped. For example, with x0=100, x1=500 and an x
    // range of 0..10, x=5 gives 300.
    return {static_cast<int>(std::lround(x0 + (x - xmin) / (xmax - xmin) * (x1 - x0))),
            static_cast<int>(std::lround(y1 - (y - ymin) / (ymax - ymin) * (y1 - y0)))};
}

Box box_of(const std::string& text)
{
    std::istringstream in(text);
    std::string word;
    Box b;
    int xlog = 0;
    in >> word >> b.x0 >> b.y0 >> b.x1 >> b.y1 >> word >> b.xmin >> b.xmax >> b.ymin >> b.ymax >> xlog;
    // has_z is set only when the three extra reads succeed and the word is "zrange".
    b.has_z = static_cast<bool>(in >> word >> b.zmin >> b.zmax) && word == "zrange";
    return b;
}

void fill_curves(int sets, int points, double x0, double x1, const std::function<double(int, double)>& y,
                 const std::string& legend)
{
    auto& S = PLOT_STORE;
    S.nsets = sets;
    // Offsets are 1-based and sets are packed one after another, so two sets of 5 points start at
    // 1 and 6.
    long long at = 1;
    for (int s = 1; s <= sets; ++s) {
        const auto i = static_cast<std::size_t>(s - 1);
        S.model_x[i] = S.model_y[i] = S.data_x[i] = S.data_y[i] = at;
        S.NC[i] = S.ND[i] = points;
        for (int k = 0; k < points; ++k) {
            // Spaces points evenly from x0 to x1 and needs points of at least 2.
            const double x = x0 + (x1 - x0) * k / (points - 1);
            STORE_X[at - 1 + k] = static_cast<float>(x);
            STORE_Y[at - 1 + k] = static_cast<float>(y(s, x));
        }
        at += points;
        // A single set keeps the legend as given, and more sets each get the set number appended.
        if (!legend.empty()) S.legend[i] = sets == 1 ? legend : legend + std::to_string(s);
    }
    // The length comes from the first legend and is capped at 12.
    if (!legend.empty()) S.legend_length = std::min<int>(12, static_cast<int>(S.legend[0].size()));
}

namespace {

const char* kind_name(Placed::Kind k)
{
    switch (k) {
    case Placed::title: return "title";
    case Placed::caption: return "caption";
    case Placed::tick_label: return "tick label";
    case Placed::key: return "key";
    case Placed::contour_label: return "contour label";
    }
    return "?";
}

} // namespace

std::string where(const Placed& p)
{
    std::ostringstream o;
    // Produces text such as "title 'Plot' [1, 2 .. 3, 4]".
    o << kind_name(p.kind) << " '" << p.text << "' [" << p.box.lo.x << ", " << p.box.lo.y << " .. " << p.box.hi.x
      << ", " << p.box.hi.y << "]";
    return o.str();
}

std::vector<std::string> placement_faults(const std::vector<Placed>& placed, double w, double h)
{
    std::vector<std::string> out;
    // The slack tolerates rounding at the page edges.
    constexpr double slack = 1e-9;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const Placed& a = placed[i];
        // Contour labels are skipped on both sides of every check, and each remaining pair is
        // compared once.
        if (a.kind == Placed::contour_label) continue;
        if (a.box.lo.x < -slack || a.box.lo.y < -slack || a.box.hi.x > w + slack || a.box.hi.y > h + slack)
            out.push_back(where(a) + " off the page");
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            const Placed& b = placed[j];
            if (b.kind != Placed::contour_label && overlap(a.box, b.box))
                out.push_back(where(a) + " over " + where(b));
        }
    }
    return out;
}

} // namespace tarvona::plotview::test
