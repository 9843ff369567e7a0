// Where a page puts its titles, axis captions, tick labels and keys: on
// the page and none over another, on the window of every screen from a
// netbook's to a tall portrait one, for every plot type, and for surfaces
// from every direction and view. The rectangles are those the layout
// computes (Frame::placed); the page is measured as the window's bitmap
// measures text, and nothing is drawn, which keeps the many pages quick.
#include "plotview/layer.hpp"
#include "plotview/pages.hpp"
#include "plotview/plot.hpp"
#include "plotview/qt_canvas.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <sstream>

namespace tarvona::plotview::test {
namespace {

struct Screen {
    int w, h;
};

// Screens from the widest page (10.1 cm high at 18 cm wide) to the tallest
// (28.8 cm), and the small bitmaps of small screens.
const Screen SCREENS[] = {{1280, 720}, {1024, 600}, {640, 480},  {1920, 1080}, {800, 600},  {1280, 1024},
                          {1200, 1920}, {800, 800}, {900, 1000}, {768, 1366},  {600, 1024}};
// Those for the surfaces' many directions and views: the widest, the usual,
// the square and the tallest page.
const Screen SURFACE_SCREENS[] = {{1280, 720}, {1920, 1080}, {800, 800}, {900, 1000}, {600, 1024}};

// A title, captions and legends of the control file's full 80 characters.
const std::string LONG_TITLE =
    "Concentration of substance A in reactor one over time and dose, fitted by RISTAL";
const std::string LONG_LEGEND =
    "Least-squares fit of A and k to the measurements of the first reactor, set no. ";

struct Placement : ::testing::Test {
    std::map<std::pair<int, int>, std::unique_ptr<MeasuredPage>> pages;
    MeasuredPage* page = nullptr;
    int drawn = 0, bad = 0;
    std::string shown; // the first faults found

    void TearDown() override { layer().set_devices(nullptr); }

    // A fresh store, and the window's page of the screen.
    void start(Screen s)
    {
        ensure_app();
        reset_plot_store();
        auto& S = PLOT_STORE;
        auto& B = S.bitmap;
        bitmap_size(s.w, s.h, B.width, B.height);
        auto& p = pages[{B.width, B.height}];
        if (!p) p = std::make_unique<MeasuredPage>(B.width, B.height);
        page = p.get();
        B.handle = 1;
        B.device = DeviceRecord{7, &B.handle, 0};
        layer().set_devices(page);
        layer().DDDATA(B.device);
        S.nsets = 1;
        S.window_marker_size = 0.00015 * B.width / 0.65;
        S.title = "Title";
        S.x_caption = "x";
        S.y_caption = "y";
        S.z_caption = "z";
        S.legend[0] = "Legend";
    }

    // The page just drawn, checked.
    void check(Screen s, const std::string& what)
    {
        ++drawn;
        const auto& placed = layer().frame().placed;
        auto f = placement_faults(placed, page->width_cm(), page->height_cm());
        // Not a page without its parts: every page has its title and a caption.
        const auto has = [&](Placed::Kind kind) {
            return std::any_of(placed.begin(), placed.end(), [kind](const Placed& p) { return p.kind == kind; });
        };
        if (!has(Placed::title) || !has(Placed::caption)) f.push_back("no title or no caption placed");
        if (f.empty()) return;
        if (++bad <= 25)
            shown += std::to_string(s.w) + "x" + std::to_string(s.h) + " " + what + ": " + f[0] + " (" +
                     std::to_string(f.size()) + " in all)\n";
    }
};

// A grid set: z(x, y) over nx x values from x0 to x1 and ny y values; for
// the shaded surface with points, its grid points as the points.
void grid(int nx, int ny, double x0, double x1, double y0, double y1, const std::function<double(double, double)>& z)
{
    auto& S = PLOT_STORE;
    S.model_x[0] = S.model_y[0] = S.model_z[0] = 1;
    S.NX[0] = nx;
    S.NY[0] = ny;
    for (int i = 0; i < nx; ++i) STORE_X[i] = static_cast<float>(x0 + (x1 - x0) * i / (nx - 1));
    for (int j = 0; j < ny; ++j) STORE_Y[j] = static_cast<float>(y0 + (y1 - y0) * j / (ny - 1));
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) STORE_Z[i + nx * j] = static_cast<float>(z(STORE_X[i], STORE_Y[j]));
    const long long points = static_cast<long long>(nx) * ny, at = 1 + points;
    S.data_x[0] = S.data_y[0] = S.data_z[0] = at;
    S.NF[0] = static_cast<int>(points);
    for (long long k = 0; k < points; ++k) {
        STORE_X[at - 1 + k] = STORE_X[k % nx];
        STORE_Y[at - 1 + k] = STORE_Y[k / nx];
        STORE_Z[at - 1 + k] = STORE_Z[k];
    }
}

// What a page shows: its titles, captions and the ranges of its values.
struct Content {
    const char* name;
    std::string title, x, y, z, legend;
    double x0, x1, y0, y1, z0, z1;
};

const Content CONTENTS[] = {
    {"heat", "u(x, t) of the heat equation", "t", "x", "u", "fitted solution", 0, 1, 0, 1, 0, 1},
    {"long texts", LONG_TITLE, "time in hours", "dose in mg per kg", "concentration of substance A", LONG_LEGEND,
     1.5e-4, 2.5e-4, -123456, -123356, 1.00001e6, 1.000013e6},
};

void titles_of(const Content& k)
{
    auto& S = PLOT_STORE;
    S.title = k.title;
    S.x_caption = k.x;
    S.y_caption = k.y;
    S.z_caption = k.z;
}

// Curves (1, 7) alone, with their legend as a title, and in keys of few and
// of many sets; bar charts (3, 6) of few and many bars; contour maps (4).
TEST_F(Placement, CurvesBarsAndContoursOnEveryScreen)
{
    for (const Screen sc : SCREENS)
        for (const Content& k : CONTENTS) {
            for (int type : {1, 7})
                for (int sets : {1, 2, 15, 40})
                    for (int log : {0, 1}) {
                        if (log && sets > 2) continue;
                        start(sc);
                        titles_of(k);
                        auto& S = PLOT_STORE;
                        S.plot_type = type;
                        S.LOG = log;
                        // Forty long legends take long to shorten: forty sets have short ones.
                        fill_curves(sets, 20, log ? 0.01 : k.x0, log ? 100.0 : k.x1,
                               [&](int s, double x) { return k.z0 + (k.z1 - k.z0) * std::sin(0.1 * s + x); },
                               sets < 40 ? k.legend : std::string("Set number "));
                        S.sets_per_page = sets == 1 ? 0 : sets;
                        type == 1 ? PLT2D(1, 1, sets) : PLT2DV(1, 1, sets);
                        check(sc, std::string(k.name) + " type " + std::to_string(type) + ", " +
                                      std::to_string(sets) + " sets, LOG " + std::to_string(log));
                    }
            for (int type : {3, 6})
                for (int bars : {10, 100, 450}) {
                    start(sc);
                    titles_of(k);
                    PLOT_STORE.plot_type = type;
                    fill_curves(1, bars, 1, bars, [&](int, double x) { return k.z0 + (k.z1 - k.z0) * std::cos(x); },
                           k.legend);
                    type == 3 ? PLTBAR(1, 1) : PLTBARV(1, 1);
                    check(sc, std::string(k.name) + " type " + std::to_string(type) + ", " + std::to_string(bars) +
                                  " bars");
                }
            start(sc);
            titles_of(k);
            PLOT_STORE.plot_type = 4;
            PLOT_STORE.legend[0] = k.legend;
            grid(21, 21, k.x0, k.x1, k.y0, k.y1, [&](double x, double y) {
                return k.z0 + (k.z1 - k.z0) * std::sin(std::numbers::pi * (x - k.x0) / (k.x1 - k.x0)) *
                                  std::cos(std::numbers::pi * (y - k.y0) / (k.y1 - k.y0));
            });
            PLTCONT(1, 1);
            check(sc, std::string(k.name) + " type 4");
        }
    EXPECT_EQ(bad, 0) << "of " << drawn << " pages; the first:\n" << shown;
}

// The surfaces (2 isometric, 5 shaded, 8 shaded with points) from every
// direction in steps of 15 degrees (the isometric views from their four
// corners, the points from four directions) and views all round in steps
// of 15 degrees and near the flat and the upright views.
TEST_F(Placement, SurfacesFromEveryDirectionAndView)
{
    std::vector<int> views = {10, 80, 100, 350};
    for (int v = 0; v < 360; v += 15) views.push_back(v);
    for (const Screen sc : SURFACE_SCREENS)
        for (const Content& k : CONTENTS)
            for (int type : {2, 5, 8})
                for (int view : views)
                    for (int dir = 0; dir < 360; dir += type == 5 ? 15 : 90) {
                        start(sc);
                        titles_of(k);
                        auto& S = PLOT_STORE;
                        S.plot_type = type;
                        S.legend[0] = k.legend;
                        S.view_angle = view;
                        S.view_direction = dir;
                        grid(6, 6, k.x0, k.x1, k.y0, k.y1, [&](double x, double y) {
                            const double u = std::exp(-(x - k.x0) / (k.x1 - k.x0)) *
                                             std::sin(std::numbers::pi * (y - k.y0) / (k.y1 - k.y0));
                            return k.z0 + (k.z1 - k.z0) * u;
                        });
                        type == 2 ? PLT3D(1, 1) : PLT3DV(1, 1);
                        check(sc, std::string(k.name) + " type " + std::to_string(type) + " view " +
                                      std::to_string(view) + " direction " + std::to_string(dir));
                    }
    EXPECT_EQ(bad, 0) << "of " << drawn << " pages; the first:\n" << shown;
}

} // namespace
} // namespace tarvona::plotview::test
