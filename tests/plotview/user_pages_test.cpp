// Pages a user met that do not read as they should: axes that end between
// their ticks, logarithmic axes with two labels, a contour map squeezed by
// its key's caption, and texts that run off the window's picture. The axes
// and sizes are checked from the rectangles the layout places (nothing
// drawn); the texts at the picture's edges from the pictures that a
// snapshot saves.
#include "plotview/layer.hpp"
#include "plotview/pages.hpp"
#include "plotview/plot.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

namespace tarvona::plotview::test {
namespace {

struct Screen {
    int w, h;
};

// A page of curves measured as the window's bitmap of a screen measures it.
class UserPage : public ::testing::Test {
protected:
    std::map<std::pair<int, int>, std::unique_ptr<MeasuredPage>> pages;
    void TearDown() override { layer().set_devices(nullptr); }

    void start(Screen s)
    {
        ensure_app();
        reset_plot_store();
        auto& S = PLOT_STORE;
        auto& B = S.bitmap;
        bitmap_size(s.w, s.h, B.width, B.height);
        auto& p = pages[{B.width, B.height}];
        if (!p) p = std::make_unique<MeasuredPage>(B.width, B.height);
        B.handle = 1;
        B.device = DeviceRecord{7, &B.handle, 0};
        layer().set_devices(p.get());
        layer().DDDATA(B.device);
        S.plot_type = 1;
        S.window_marker_size = 0.00015 * B.width / 0.65;
        S.title = "Test plot";
        S.x_caption = "x";
        S.y_caption = "y";
        S.z_caption = "z";
    }

    // One curve from (x0, y0) to (x1, y1) on a page of its own.
    void line(Screen s, double x0, double x1, double y0, double y1, int log = 0)
    {
        start(s);
        PLOT_STORE.LOG = log;
        fill_curves(1, 13, x0, x1, [&](int, double x) { return y0 + (y1 - y0) * (x - x0) / (x1 - x0); }, "set");
        PLT2D(1, 1, 1);
    }
};

// The numbers of the tick labels of the x axis (below or above the plot
// box) or of the value axis (beside it).
std::vector<double> tick_values(const PlotLayer::Frame& f, bool x_axis)
{
    const double left = std::min(f.lo.x, f.hi.x), right = std::max(f.lo.x, f.hi.x);
    const double low = std::min(f.lo.y, f.hi.y), high = std::max(f.lo.y, f.hi.y);
    std::vector<double> v;
    for (const Placed& p : f.placed) {
        if (p.kind != Placed::tick_label) continue;
        const bool beside = p.box.hi.x <= left + 1e-9 || p.box.lo.x >= right - 1e-9;
        const bool under = p.box.hi.y <= low + 1e-9 || p.box.lo.y >= high - 1e-9;
        if (x_axis ? !under : !beside) continue;
        char* end = nullptr;
        const double d = std::strtod(p.text.c_str(), &end);
        if (end != p.text.c_str()) v.push_back(d);
    }
    return v;
}

bool labelled(const std::vector<double>& ticks, double value, double range)
{
    return std::any_of(ticks.begin(), ticks.end(),
                       [&](double t) { return std::fabs(t - value) <= 1e-6 * std::fabs(range); });
}

std::string listed(const std::vector<double>& v)
{
    std::ostringstream o;
    for (double d : v) o << d << " ";
    return o.str();
}

// An axis ends at a labelled tick of its own: data from 0.1 to 0.7 (or
// from -0.7 to -0.1) draw on an axis labelled at both ends, not one that
// runs on past its last label.
TEST_F(UserPage, EveryLinearAxisEndsAtALabelledTick)
{
    struct Data {
        double x0, x1, y0, y1;
    };
    const Data data[] = {{0.3, 1.2, 0.1, 0.7},       {-1.2, -0.3, -0.7, -0.1},  {0.0, 1.2, 123444, 123456},
                         {0.0, 1.2, -123456, -123444}, {0.0, 6.0, 0.1, 2.01}};
    for (const Screen sc : {Screen{390, 600}, Screen{800, 600}, Screen{1920, 1080}})
        for (const Data& d : data) {
            line(sc, d.x0, d.x1, d.y0, d.y1);
            const auto& f = layer().frame();
            const PlotBox b = plot_box(f, false);
            const std::vector<double> xt = tick_values(f, true), yt = tick_values(f, false);
            const std::string page = std::to_string(sc.w) + "x" + std::to_string(sc.h) + ", data from (" +
                                     std::to_string(d.x0) + ", " + std::to_string(d.y0) + ") to (" +
                                     std::to_string(d.x1) + ", " + std::to_string(d.y1) + "): ";
            for (double end : {b.xmin, b.xmax})
                EXPECT_TRUE(labelled(xt, end, b.xmax - b.xmin))
                    << page << "the x axis ends at " << end << ", its labels " << listed(xt);
            for (double end : {b.ymin, b.ymax})
                EXPECT_TRUE(labelled(yt, end, b.ymax - b.ymin))
                    << page << "the value axis ends at " << end << ", its labels " << listed(yt);
        }
}

// A logarithmic axis whose powers of ten give only two labels is labelled
// at 1, 2 and 5 times them: 1 to 30 at 1, 2, 5, 10 and 20.
TEST_F(UserPage, ALogarithmicAxisHasAtLeastThreeLabels)
{
    struct Range {
        double x0, x1;
    };
    for (const Screen sc : {Screen{800, 600}, Screen{1920, 1080}})
        for (const Range r : {Range{1, 30}, Range{3, 300}, Range{0.5, 20}, Range{1, 15}}) {
            line(sc, r.x0, r.x1, 0.0, 1.0, 1);
            const std::vector<double> xt = tick_values(layer().frame(), true);
            EXPECT_GE(xt.size(), 3u) << sc.w << "x" << sc.h << ", x from " << r.x0 << " to " << r.x1
                                     << ": labels " << listed(xt);
        }
}

// A contour map keeps most of its width for a long caption of its values:
// the key shortens the caption rather than taking the map's room.
TEST_F(UserPage, AContourMapKeepsItsWidthForALongKeyCaption)
{
    const auto map = [&](Screen sc, const std::string& z) {
        start(sc);
        auto& S = PLOT_STORE;
        S.plot_type = 4;
        S.z_caption = z;
        S.legend[0] = "Legend";
        constexpr int nx = 11, ny = 11;
        S.model_x[0] = S.model_y[0] = S.model_z[0] = 1;
        S.NX[0] = nx;
        S.NY[0] = ny;
        for (int i = 0; i < nx; ++i) STORE_X[i] = static_cast<float>(0.1 * i);
        for (int j = 0; j < ny; ++j) STORE_Y[j] = static_cast<float>(0.1 * j);
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) STORE_Z[i + nx * j] = static_cast<float>(0.01 * i * (10 - j));
        S.data_x[0] = S.data_y[0] = S.data_z[0] = 1 + nx * ny;
        S.NF[0] = 0;
        PLTCONT(1, 1);
        const auto& f = layer().frame();
        return std::fabs(f.hi.x - f.lo.x);
    };
    for (const Screen sc : {Screen{390, 600}, Screen{800, 600}}) {
        const double short_w = map(sc, "z"), long_w = map(sc, std::string(80, 'W'));
        EXPECT_GE(long_w, 0.6 * short_w) << sc.w << "x" << sc.h << ": the map is " << long_w << " cm wide, "
                                         << short_w << " with the caption z";
    }
}

// Nothing is drawn on the outermost pixels of a page's picture: a text
// there runs off the picture. The colour key's caption without blanks, and
// a title of wide letters, on small screens.
TEST(UserPagePicture, NoTextRunsOffThePicture)
{
    struct Page {
        const char* screen;
        int type;
        std::string title, z_caption;
    };
    const std::string no_blanks = "Temperature_rise_above_the_ambient_temperature_in_kelvin_(K),_thermocouple_T1_to";
    const std::string hyphens = "Temperature-rise-above-the-ambient-temperature-in-kelvin-(K)-thermocouple-T1-to-";
    const Page pages[] = {{"390x600", 5, "Test plot", no_blanks},
                          {"390x600", 5, "Test plot", hyphens},
                          {"390x600", 8, "Test plot", hyphens},
                          {"600x800", 1, std::string(80, 'm'), "z"}};
    for (const Page& pg : pages) {
        TempDir dir;
        dir.write("g", grid_file({0, 0.2, 0.4, 0.6, 0.8, 1.0}, {0, 0.25, 0.5, 0.75, 1.0},
                                 [](double x, double y) { return x * (1 - y); }));
        dir.write("p", rec(0.2, 0.5, 0.3) + rec(0.8, 0.25, 0.1));
        dir.write("m", rec(0, 1) + rec(1, 2) + rec(2, 1.5));
        dir.write("d", rec(1, 1.7));
        Control c;
        c.type = pg.type;
        c.title = pg.title;
        c.z_caption = pg.z_caption;
        c.legends = {"Legend"};
        if (pg.type == 1) c.files = {"m", "d"};
        else if (pg.type == 8) c.files = {"g", field(0, 4), field(0, 4), "p", field(0, 4)};
        else c.files = {"g", field(0, 4), field(0, 4)};
        dir.write("sp_ctrl.dat", c.text());
        const ProgramRun r = run_in(dir, PLOTVIEW_EXE, {},
                                    {std::string("PLOTVIEW_SCREEN=") + pg.screen, "PLOTVIEW_SNAPSHOT=" + dir.file("shot")});
        ASSERT_EQ(r.status, 0) << r.console;
        const QImage img(QString::fromStdString(dir.file("shot-page-1.png")));
        ASSERT_FALSE(img.isNull());
        int inked = 0;
        std::string first;
        const auto look = [&](int x, int y) {
            if (near_colour(img.pixel(x, y), 255, 255, 255, 40)) return;
            if (++inked == 1) first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        };
        for (int y = 0; y < img.height(); ++y) look(0, y), look(img.width() - 1, y);
        for (int x = 0; x < img.width(); ++x) look(x, 0), look(x, img.height() - 1);
        EXPECT_EQ(inked, 0) << "type " << pg.type << " on " << pg.screen << ": ink on the picture's edge, first at "
                            << first;
    }
}

} // namespace
} // namespace tarvona::plotview::test
