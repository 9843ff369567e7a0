// Pages drawn into a real bitmap and checked on their pixels: the curve and
// the data markers where the data say, contour lines where the levels lie,
// the peak of a paraboloid where its maximum is, the tallest bar tallest.
#include "plotview/layer.hpp"
#include "plotview/pages.hpp"
#include "plotview/qt_platform.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tarvona::plotview::test {
namespace {

constexpr int W = WINDOW_WIDTH, H = WINDOW_HEIGHT;

// A bitmap of the window's size handed to the drawing layer.
struct Drawn : ::testing::Test {
    QtPlatform qt;
    void SetUp() override { start_window_page(qt, qt); }
    void TearDown() override { layer().set_devices(nullptr); }
    const QImage& image() const { return *qt.bitmap_image(PLOT_STORE.bitmap.handle); }
    double ppc() const { return W / BITMAP_PAGE_WIDTH_CM; }
    // Pixel of a data point of the last two-dimensional page.
    QPoint pixel(double x, double y) const
    {
        const auto& f = layer().frame();
        const double tx = f.xlog ? (std::log10(x) - std::log10(f.xmin)) / (std::log10(f.xmax) - std::log10(f.xmin))
                                 : (x - f.xmin) / (f.xmax - f.xmin);
        const double cx = f.lo.x + tx * (f.hi.x - f.lo.x);
        const double cy = f.lo.y + (y - f.ymin) / (f.ymax - f.ymin) * (f.hi.y - f.lo.y);
        return {static_cast<int>(std::lround(cx * ppc())), static_cast<int>(std::lround(H - cy * ppc()))};
    }
    // Pixel of a point of the last page's three-dimensional scene.
    QPoint pixel3(double x, double y, double z) const
    {
        const auto& v = layer().frame().view;
        const Pt p = v.project(v.box(x, y, z));
        return {static_cast<int>(std::lround(p.x * ppc())), static_cast<int>(std::lround(H - p.y * ppc()))};
    }
    // The plot box and data ranges of the last page, as the text saved
    // beside its picture gives them.
    Box snapshot_box() const
    {
        const int t = PLOT_STORE.plot_type;
        return box_of(plot_box_text(plot_box(layer().frame(), t == 6 || t == 7), ppc(), H));
    }
    // A pixel of the bitmap; white off it.
    QRgb pixel_at(QPoint p) const { return image().rect().contains(p) ? image().pixel(p) : qRgb(255, 255, 255); }
    int around(QPoint p, int r, int red, int green, int blue, int tol = 60) const
    {
        return count_colour(image(), QRect(p.x() - r, p.y() - r, 2 * r + 1, 2 * r + 1), red, green, blue, tol);
    }
    // A grid set: z over x(i), y(j) with x running fastest.
    void grid(int nx, int ny, const std::function<double(double, double)>& z, double x0, double x1, double y0,
              double y1)
    {
        auto& S = PLOT_STORE;
        S.model_x[0] = S.model_y[0] = S.model_z[0] = 1;
        S.NX[0] = nx;
        S.NY[0] = ny;
        for (int i = 0; i < nx; ++i) STORE_X[i] = static_cast<float>(x0 + (x1 - x0) * i / (nx - 1));
        for (int j = 0; j < ny; ++j) STORE_Y[j] = static_cast<float>(y0 + (y1 - y0) * j / (ny - 1));
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) STORE_Z[i + nx * j] = static_cast<float>(z(STORE_X[i], STORE_Y[j]));
    }
    void bars(int n, int tallest)
    {
        auto& S = PLOT_STORE;
        S.data_x[0] = S.data_y[0] = 1;
        S.ND[0] = n;
        for (int k = 0; k < n; ++k) {
            STORE_X[k] = static_cast<float>(k + 1);
            STORE_Y[k] = static_cast<float>(2.0 + std::sin(0.3 * k) + (k + 1 == tallest ? 5.0 : 0.0));
        }
    }
};

const int RED[3] = {215, 25, 28};
const int GREEN[3] = {0, 145, 60};

TEST_F(Drawn, CurveAndDataMarkersLieWhereTheDataSay)
{
    auto& S = PLOT_STORE;
    S.plot_type = 1;
    S.model_x[0] = S.model_y[0] = 1;
    S.NC[0] = 101;
    for (int k = 0; k <= 100; ++k) STORE_X[k] = static_cast<float>(0.05 * k), STORE_Y[k] = STORE_X[k] * STORE_X[k];
    S.data_x[0] = S.data_y[0] = 200;
    S.ND[0] = 4;
    const float dx[] = {1, 2, 3, 4}, dy[] = {1.5f, 3.5f, 9.5f, 15.0f};
    for (int k = 0; k < 4; ++k) STORE_X[199 + k] = dx[k], STORE_Y[199 + k] = dy[k];
    PLT2D(1, 1, 1);
    const auto& f = layer().frame();
    EXPECT_EQ(f.xmin, 0.0);
    EXPECT_EQ(f.xmax, 5.0);
    // The model curve y = x*x in red (pen 2).
    for (double x : {0.5, 1.5, 2.5, 3.5, 4.5})
        EXPECT_GT(around(pixel(x, x * x), 2, RED[0], RED[1], RED[2]), 0) << "curve at x = " << x;
    EXPECT_EQ(around(pixel(0.5, 20), 3, RED[0], RED[1], RED[2]), 0) << "no curve far from it";
    // The data markers: filled in pen 3 and outlined in black.
    for (int k = 0; k < 4; ++k) {
        const QPoint p = pixel(dx[k], dy[k]);
        EXPECT_TRUE(near_colour(image().pixel(p), GREEN[0], GREEN[1], GREEN[2])) << "marker " << k;
        EXPECT_GT(around(p, 5, 0, 0, 0, 90), 3) << "outline of marker " << k;
    }
    EXPECT_TRUE(near_colour(image().pixel(pixel(4.5, 5)), 255, 255, 255)) << "white away from the curve";
}

TEST_F(Drawn, LogarithmicAxisPutsDecadesAtEqualDistances)
{
    auto& S = PLOT_STORE;
    S.plot_type = 1;
    S.LOG = 1;
    S.model_x[0] = S.model_y[0] = 1;
    S.NC[0] = 3;
    const float x[] = {1, 10, 100};
    for (int k = 0; k < 3; ++k) STORE_X[k] = x[k], STORE_Y[k] = 1.0f;
    PLT2D(1, 1, 1);
    const auto& f = layer().frame();
    EXPECT_TRUE(f.xlog);
    const QPoint a = pixel(1, 1), b = pixel(10, 1), c = pixel(100, 1);
    // The horizontal line y = 1 runs across; decades are equally far apart.
    EXPECT_NEAR(b.x() - a.x(), c.x() - b.x(), 1);
    for (const QPoint p : {a, b, c}) EXPECT_GT(around(p, 2, RED[0], RED[1], RED[2]), 0);
}

// The labels of a logarithmic axis: the powers of ten; within two powers,
// 1, 2 and 5 times them; where those give fewer than three labels (2 to 8),
// those of a linear axis.
TEST_F(Drawn, LogarithmicAxisLabels)
{
    struct Case {
        float from, to;
        std::vector<std::string> labels;
    };
    for (const Case& k : {Case{1, 100, {"1", "10", "100"}}, Case{0.5f, 5, {"0.5", "1", "2", "5"}},
                          Case{2, 8, {"2", "4", "6", "8"}}, Case{6, 40, {"10", "20", "30", "40"}}}) {
        SetUp();
        auto& S = PLOT_STORE;
        S.plot_type = 1;
        S.LOG = 1;
        S.model_x[0] = S.model_y[0] = 1;
        S.NC[0] = 2;
        STORE_X[0] = k.from, STORE_X[1] = k.to, STORE_Y[0] = 1.0f, STORE_Y[1] = 2.0f;
        PLT2D(1, 1, 1);
        const auto& f = layer().frame();
        std::vector<std::pair<double, std::string>> under; // the labels under the box, left to right
        for (const Placed& p : f.placed)
            if (p.kind == Placed::tick_label && p.box.hi.y < f.lo.y) under.push_back({p.box.lo.x, p.text});
        std::sort(under.begin(), under.end());
        std::vector<std::string> labels;
        for (const auto& u : under) labels.push_back(u.second);
        EXPECT_EQ(labels, k.labels) << k.from << " to " << k.to;
    }
}

TEST_F(Drawn, DegenerateCurvesDrawAPage)
{
    auto& S = PLOT_STORE;
    S.plot_type = 1;
    S.model_x[0] = S.model_y[0] = 1;
    S.data_x[0] = S.data_y[0] = 10;
    // All y equal, a single point, and nothing at all.
    for (int n : {5, 1, 0}) {
        S.NC[0] = n;
        S.ND[0] = n;
        for (int k = 0; k < n; ++k) STORE_X[k] = static_cast<float>(k), STORE_Y[k] = 3.0f;
        for (int k = 0; k < n; ++k) STORE_X[9 + k] = static_cast<float>(k), STORE_Y[9 + k] = 3.0f;
        PLT2D(1, 1, 1);
        const auto& f = layer().frame();
        EXPECT_LT(f.ymin, f.ymax) << n;
        EXPECT_LT(f.xmin, f.xmax) << n;
        if (n > 0) {
            EXPECT_GE(3.0, f.ymin);
            EXPECT_LE(3.0, f.ymax);
            EXPECT_GT(around(pixel(0, 3), 3, GREEN[0], GREEN[1], GREEN[2]), 0) << n;
        }
    }
}

TEST_F(Drawn, ContourLinesWhereTheLevelsLie)
{
    PLOT_STORE.plot_type = 4;
    grid(41, 41, [](double x, double y) { return x * x + y * y; }, -2, 2, -2, 2);
    PLTCONT(1, 1);
    // z = x^2 + y^2 from 0 to 8, levels every 0.5 (or 1): the level 4 is the
    // circle of radius 2, the level 1 the circle of radius 1.
    for (double r : {1.0, std::sqrt(2.0)})
        for (double a : {0.3, 1.9, 3.5, 5.0}) {
            const double x = r * std::cos(a), y = r * std::sin(a);
            EXPECT_GT(around(pixel(x, y), 2, RED[0], RED[1], RED[2]), 0) << "r " << r << " angle " << a;
        }
    EXPECT_EQ(around(pixel(0, 0), 3, RED[0], RED[1], RED[2]), 0) << "no line at the minimum";
}

// A contour map of a grid of one value has no line to draw: it says so in
// its box rather than show it empty.
TEST_F(Drawn, ContourOfAFlatGridDrawsAPage)
{
    PLOT_STORE.plot_type = 4;
    grid(5, 5, [](double, double) { return 3.0; }, 0, 1, 0, 1);
    PLTCONT(1, 1);
    const auto& f = layer().frame();
    EXPECT_LT(f.xmin, f.xmax);
    const auto note = std::find_if(f.placed.begin(), f.placed.end(), [](const Placed& p) {
        return p.text == "No contour lines: every value is 3";
    });
    ASSERT_NE(note, f.placed.end());
    EXPECT_TRUE(note->box.lo.x >= f.lo.x && note->box.hi.x <= f.hi.x && note->box.lo.y >= f.lo.y &&
                note->box.hi.y <= f.hi.y)
        << "in the box";
    EXPECT_EQ(around(pixel(0.5, 0.5), 3, RED[0], RED[1], RED[2]), 0) << "no contour line";
    grid(5, 5, [](double x, double y) { return x + y; }, 0, 1, 0, 1);
    PLTCONT(1, 1);
    for (const Placed& p : layer().frame().placed) EXPECT_EQ(p.text.find("No contour"), std::string::npos);
    grid(5, 5, [](double, double) { return 3.0; }, 0, 1, 0, 1);
    PLOT_STORE.NX[0] = 1;
    PLTCONT(1, 1); // a grid of one row: axes and titles only
}

double paraboloid(double x, double y) { return 5.0 - (x - 0.5) * (x - 0.5) - (y - 0.5) * (y - 0.5); }

TEST_F(Drawn, PeakOfTheShadedParaboloid)
{
    for (int type : {5, 8}) {
        PLOT_STORE.plot_type = type;
        grid(21, 21, paraboloid, -2, 2, -2, 2);
        // Type 8: one point high above the peak, one far above the box.
        PLOT_STORE.data_x[0] = PLOT_STORE.data_y[0] = PLOT_STORE.data_z[0] = 1000;
        PLOT_STORE.NF[0] = 2;
        STORE_X[999] = 0.5f, STORE_Y[999] = 0.5f, STORE_Z[999] = 5.8f;
        STORE_X[1000] = -1.5f, STORE_Y[1000] = 1.5f, STORE_Z[1000] = 9.0f;
        PLT3DV(1, 1);
        ASSERT_TRUE(layer().frame().has_view);
        // From above, the top of the surface is the top of the colour ramp
        // (red), its low corner the bottom (blue).
        const QRgb peak = image().pixel(pixel3(0.5, 0.5, 5.0));
        EXPECT_GT(qRed(peak), 150) << type;
        EXPECT_LT(qBlue(peak), 110) << type;
        const QRgb low = image().pixel(pixel3(-1.95, -1.95, paraboloid(-1.95, -1.95)));
        EXPECT_GT(qBlue(low), qRed(low)) << type;
        const int black = around(pixel3(0.5, 0.5, 5.8), 2, 0, 0, 0, 60);
        ASSERT_LT(layer().frame().view.lim[5], 9.0) << "the box ends below the second point";
        const int above = around(pixel3(-1.5, 1.5, 9.0), 2, 0, 0, 0, 60);
        if (type == 8) {
            EXPECT_GT(black, 0) << "the scattered point";
            EXPECT_GT(above, 0) << "a point above the box is shown where it lies";
        } else {
            EXPECT_EQ(black, 0) << "no points on type 5";
        }
    }
}

TEST_F(Drawn, PeakOfTheIsometricParaboloid)
{
    PLOT_STORE.plot_type = 2;
    grid(21, 21, paraboloid, -2, 2, -2, 2);
    PLT3D(1, 1);
    ASSERT_TRUE(layer().frame().has_view);
    // The mesh of the upper side (pen 8) runs through the peak, whose cell
    // is about 20 pixels wide; the underside (pen 2) is not seen there.
    const QPoint peak = pixel3(0.5, 0.5, 5.0);
    EXPECT_GT(around(peak, 12, 25, 45, 140, 90), 5);
    EXPECT_EQ(around(peak, 12, RED[0], RED[1], RED[2]), 0);
    // Turned to the opposite corner the peak is still where it projects.
    PLOT_STORE.view_direction = 180;
    PLT3D(1, 1);
    EXPECT_GT(around(pixel3(0.5, 0.5, 5.0), 12, 25, 45, 140, 90), 5);
}

TEST_F(Drawn, SurfacesOfDegenerateGrids)
{
    for (int type : {2, 5}) {
        PLOT_STORE.plot_type = type;
        grid(4, 4, [](double, double) { return 2.5; }, 0, 1, 0, 1);
        type == 2 ? PLT3D(1, 1) : PLT3DV(1, 1);
        const auto& v = layer().frame().view;
        EXPECT_LT(v.lim[4], 2.5);
        EXPECT_GT(v.lim[5], 2.5);
        PLOT_STORE.NX[0] = 1; // one row: an empty surface
        type == 2 ? PLT3D(1, 1) : PLT3DV(1, 1);
        PLOT_STORE.NX[0] = PLOT_STORE.NY[0] = 0;
        type == 2 ? PLT3D(1, 1) : PLT3DV(1, 1);
    }
}

TEST_F(Drawn, TheTallestBarIsTheTallest)
{
    constexpr int n = 120, tallest = 77;
    PLOT_STORE.plot_type = 3;
    bars(n, tallest);
    PLTBAR(1, 1);
    // The top of each bar: the highest red pixel in its column.
    const auto& f = layer().frame();
    int best = H, best_bar = -1;
    for (int k = 1; k <= n; ++k) {
        const int x = static_cast<int>(std::lround((f.lo.x + (k - 0.5) / n * (f.hi.x - f.lo.x)) * ppc()));
        for (int y = 0; y < H; ++y)
            if (near_colour(image().pixel(x, y), RED[0], RED[1], RED[2])) {
                if (y < best) best = y, best_bar = k;
                break;
            }
    }
    EXPECT_EQ(best_bar, tallest);
}

TEST_F(Drawn, TheTallestShadedBarIsTheTallest)
{
    constexpr int n = 120, tallest = 30;
    PLOT_STORE.plot_type = 6;
    bars(n, tallest);
    PLTBARV(1, 1);
    ASSERT_TRUE(layer().frame().has_view);
    const auto& v = layer().frame().view;
    auto coloured = [](QRgb p) {
        const int hi = std::max({qRed(p), qGreen(p), qBlue(p)}), lo = std::min({qRed(p), qGreen(p), qBlue(p)});
        return hi - lo > 60 || hi < 90;
    };
    int best = H, best_bar = -1;
    for (int k = 1; k <= n; ++k) {
        const double x = v.lim[0] + (k - 0.5) * (v.lim[1] - v.lim[0]) / n;
        const QPoint base = pixel3(x, v.lim[2], 0.0), top = pixel3(x, v.lim[2], v.lim[5]);
        for (int y = top.y(); y <= base.y(); ++y)
            if (coloured(image().pixel(base.x(), y))) {
                if (y < best) best = y, best_bar = k;
                break;
            }
    }
    EXPECT_EQ(best_bar, tallest);
}

// Bar k of the n bars of a shaded chart stands at xmin + (k - 0.5)(xmax -
// xmin)/n of the range saved beside the picture, also for x values of 0
// and below (from -10 to -6 the range is -6 to 0, bar 1 at the left; up to
// 0 it is -1 to 1).
TEST_F(Drawn, ShadedBarsStandWhereTheSnapshotRangeSays)
{
    struct Case {
        float first;
        double xmin, xmax;
    };
    for (const Case& k : {Case{1, 0, 5}, Case{-10, -6, 0}, Case{-4, -1, 1}}) {
        SetUp();
        constexpr int n = 5;
        auto& S = PLOT_STORE;
        S.plot_type = 6;
        S.data_x[0] = S.data_y[0] = 1;
        S.ND[0] = n;
        for (int b = 0; b < n; ++b) STORE_X[b] = k.first + static_cast<float>(b), STORE_Y[b] = b == 0 ? 10.0f : 1.0f;
        PLTBARV(1, 1);
        const Box box = snapshot_box();
        EXPECT_EQ(box.xmin, k.xmin) << k.first;
        EXPECT_EQ(box.xmax, k.xmax) << k.first;
        // Bar 1, ten high, reaches past the middle of the value range; the others do not.
        for (int b = 1; b <= n; ++b) {
            const double x = box.xmin + (b - 0.5) * (box.xmax - box.xmin) / n;
            const QPoint p = box.at(x, box.ymin + 0.6 * (box.ymax - box.ymin));
            const QRgb c = image().pixel(p);
            const bool bar = std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)}) > 60;
            EXPECT_EQ(bar, b == 1) << "from " << k.first << ", bar " << b;
        }
    }
}

TEST_F(Drawn, TheKeyStandsBesideThePictureWhateverItsLegends)
{
    // Two sets per page with legends too long for the room at the right: the
    // key stays outside the plot box (its texts cut), so the curve through
    // the middle of the box is seen up to its right end.
    auto& S = PLOT_STORE;
    S.plot_type = 1;
    S.nsets = 2;
    S.sets_per_page = 2;
    S.legend[0] = "A legend much longer than the room beside the picture";
    S.legend[1] = "Another legend just as long as the first one is";
    S.legend_length = 12;
    S.model_x[0] = S.model_y[0] = 1;
    S.NC[0] = 2;
    STORE_X[0] = 0, STORE_X[1] = 10, STORE_Y[0] = STORE_Y[1] = 0.5f;
    S.model_x[1] = S.model_y[1] = 3;
    S.NC[1] = 2;
    STORE_X[2] = 0, STORE_X[3] = 10, STORE_Y[2] = 0, STORE_Y[3] = 1;
    S.data_x[0] = S.data_y[0] = S.data_x[1] = S.data_y[1] = 5;
    PLT2D(1, 1, 2);
    for (double x : {8.0, 9.0, 9.8}) EXPECT_GT(around(pixel(x, 0.5), 2, RED[0], RED[1], RED[2]), 0) << x;
}

TEST_F(Drawn, TheColourRampRunsThroughTheRainbow)
{
    // Blue at the bottom, yellow in the middle, red at the top, and bright
    // colours (never grey) between them.
    PLOT_STORE.plot_type = 5;
    grid(5, 5, paraboloid, -2, 2, -2, 2);
    std::vector<std::string> trace;
    layer().set_trace(&trace);
    PLT3DV(1, 1);
    layer().set_trace(nullptr);
    ASSERT_NE(std::find(trace.begin(), trace.end(), "VSCRNG(16,42)"), trace.end());
    auto is = [](Rgb c, int r, int g, int b) {
        return std::abs(c.r - r) < 40 && std::abs(c.g - g) < 40 && std::abs(c.b - b) < 40;
    };
    // The ramp as the page left it in the layer's colour table.
    EXPECT_TRUE(is(layer().colour(16), 0, 0, 255));
    EXPECT_TRUE(is(layer().colour(42), 217, 217, 38));
    EXPECT_TRUE(is(layer().colour(68), 255, 0, 0));
    for (int k = 16; k <= 68; ++k) {
        const Rgb c = layer().colour(k);
        EXPECT_GT(std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}), 150) << "colour " << k;
    }
    EXPECT_GT(layer().colour(29).g, 200) << "cyan to green below the middle";
}

// A canvas that keeps the texts drawn on it and where they stand.
struct TextCanvas final : Canvas, Devices {
    NullCanvas size{BITMAP_PAGE_WIDTH_CM, BITMAP_PAGE_WIDTH_CM * H / W};
    std::vector<std::pair<std::string, Pt>> texts;
    double width_cm() const override { return size.width_cm(); }
    double height_cm() const override { return size.height_cm(); }
    void begin_page() override { texts.clear(); }
    void polyline(const Pt*, int, Rgb, double, LineStyle) override {}
    void polygon(const Pt*, int, const Rgb*, const Rgb*, double) override {}
    void circle(Pt, double, const Rgb*, const Rgb*, double) override {}
    void text(Pt at, std::string_view s, double, double, Align, Align, Rgb) override { texts.emplace_back(s, at); }
    double text_width(std::string_view s, double h) override { return size.text_width(s, h); }
    void clip_rect(Pt, Pt) override {}
    void clip_off() override {}
    Canvas* bitmap(int) override { return this; }
    Canvas* printer_page(bool) override { return this; }
    void end_print_job() override {}
};

TEST_F(Drawn, ShadedBarLabelsStandUnderTheirBars)
{
    TextCanvas canvas;
    layer().set_devices(&canvas);
    PLOT_STORE.plot_type = 6;
    bars(19, 7); // 19 bars: every one labelled with its x, 11 to 29
    for (int k = 0; k < 19; ++k) STORE_X[k] = static_cast<float>(11 + k);
    PLTBARV(1, 1);
    const auto& v = layer().frame().view;
    for (int k = 1; k <= 19; ++k) {
        const std::string label = std::to_string(10 + k);
        auto it = std::find_if(canvas.texts.begin(), canvas.texts.end(), [&](const auto& t) { return t.first == label; });
        ASSERT_NE(it, canvas.texts.end()) << "label " << label;
        const double centre = v.lim[0] + (k - 0.5) * (v.lim[1] - v.lim[0]) / 19;
        EXPECT_NEAR(it->second.x, v.project(v.box(centre, v.lim[2], v.lim[4])).x, 0.05) << "label " << label;
    }
}

TEST_F(Drawn, ManyNarrowBarsKeepTheirColourAndTheirLabelsApart)
{
    // 999 bars with five-digit x values: no outline or edge blackens bars
    // narrower than a line, and labels that would run into each other are
    // left out.
    auto& S = PLOT_STORE;
    bars(999, 1);
    for (int k = 0; k < 999; ++k) STORE_X[k] = static_cast<float>(10001 + k);
    for (int k = 0; k < 999; ++k) STORE_Y[k] = static_cast<float>(3.0 + std::sin(k / 50.0));
    for (int type : {3, 6}) {
        S.plot_type = type;
        type == 3 ? PLTBAR(1, 1) : PLTBARV(1, 1);
        QPoint a, b;
        if (type == 3) {
            const auto& f = layer().frame();
            a = pixel(0.05 * 999, f.ymin + 0.05 * (f.ymax - f.ymin));
            b = pixel(0.95 * 999, f.ymin + 0.4 * (f.ymax - f.ymin));
        } else {
            const auto& v = layer().frame().view;
            const double* l = v.lim;
            a = pixel3(l[0] + 0.05 * (l[1] - l[0]), l[2], l[4] + 0.05 * (l[5] - l[4]));
            b = pixel3(l[0] + 0.95 * (l[1] - l[0]), l[2], l[4] + 0.4 * (l[5] - l[4]));
        }
        const QRect area = QRect(a, b).normalized();
        ASSERT_GT(area.width() * area.height(), 1000) << type;
        EXPECT_LT(count_colour(image(), area, 0, 0, 0, 60), area.width() * area.height() / 50) << type;
    }
    TextCanvas canvas;
    layer().set_devices(&canvas);
    S.plot_type = 3;
    PLTBAR(1, 1);
    std::vector<std::pair<double, double>> labels; // from, to
    for (const auto& [text, at] : canvas.texts)
        if (text.size() == 5 && text[0] == '1') {
            const double w = canvas.text_width(text, 0.22 * 1.3);
            labels.emplace_back(at.x - 0.5 * w, at.x + 0.5 * w);
        }
    ASSERT_GE(labels.size(), 5u);
    std::sort(labels.begin(), labels.end());
    for (std::size_t k = 1; k < labels.size(); ++k) EXPECT_LT(labels[k - 1].second, labels[k].first) << k;
}

// The colours of the shaded bars (and their dark edges), apart from the
// light greys of the walls and the white page.
bool shaded_bar_colour(QRgb p)
{
    const int hi = std::max({qRed(p), qGreen(p), qBlue(p)}), lo = std::min({qRed(p), qGreen(p), qBlue(p)});
    return hi - lo > 60 || hi < 90;
}

// A bar stands from 0 and its length shows its value, also when all values
// have one sign: 3, 5, 4 on an axis from 3 to 5 gave the bar of 3 no length
// and the bar of 4 half the length of the bar of 5. The text saved beside
// the picture maps each bar's value to where its end is drawn.
TEST_F(Drawn, ABarsLengthShowsItsValue)
{
    struct Case {
        const char* name;
        std::vector<float> heights;
    };
    const Case cases[] = {{"3 5 4", {3, 5, 4}}, {"1 2 3", {1, 2, 3}}, {"all below 0", {-2, -4, -3}},
                          {"both signs", {4, -1, 7}}};
    for (int type : {3, 6})
        for (const Case& k : cases) {
            auto& S = PLOT_STORE;
            S.plot_type = type;
            const int n = static_cast<int>(k.heights.size());
            S.data_x[0] = S.data_y[0] = 1;
            S.ND[0] = n;
            for (int b = 0; b < n; ++b) STORE_X[b] = static_cast<float>(b + 1), STORE_Y[b] = k.heights[b];
            type == 3 ? PLTBAR(1, 1) : PLTBARV(1, 1);
            const std::string what = std::string(k.name) + ", type " + std::to_string(type);
            const Box box = snapshot_box();
            EXPECT_LE(box.ymin, 0.0) << what;
            EXPECT_GE(box.ymax, 0.0) << what;
            auto bar = [&](QPoint p) {
                const QRgb c = pixel_at(p);
                return type == 3 ? near_colour(c, RED[0], RED[1], RED[2]) : shaded_bar_colour(c);
            };
            const double span = box.ymax - box.ymin;
            for (int b = 0; b < n; ++b) {
                const double x = box.xmin + (b + 0.5) * (box.xmax - box.xmin) / n, h = k.heights[b];
                EXPECT_TRUE(bar(box.at(x, 0.5 * h))) << what << ": bar " << b + 1 << " halfway";
                EXPECT_TRUE(bar(box.at(x, 0.85 * h))) << what << ": bar " << b + 1 << " near its end";
                // And it ends there, where the box goes on beyond it.
                if (std::fabs(h) < 0.9 * std::max(std::fabs(box.ymin), std::fabs(box.ymax)) && span > 0) {
                    const QPoint end = box.at(x, h) + QPoint(0, h > 0 ? -5 : 5);
                    EXPECT_FALSE(bar(end)) << what << ": bar " << b + 1 << " beyond its end";
                }
            }
        }
}

// The text saved beside the picture of a page gives its plot box and data
// ranges: the data points lie where it maps them, on the plain curves and
// on the shaded curves (which gave the ranges 0 1 0 1 and a box of the
// page's layout, not the one drawn).
TEST_F(Drawn, TheSnapshotBoxOfCurvesMapsTheirData)
{
    for (int type : {1, 7}) {
        auto& S = PLOT_STORE;
        S.plot_type = type;
        S.model_x[0] = S.model_y[0] = 1;
        S.NC[0] = 21;
        for (int k = 0; k < 21; ++k) STORE_X[k] = 0.5f * k, STORE_Y[k] = 0.05f * k * k;
        S.data_x[0] = S.data_y[0] = 101;
        S.ND[0] = 5;
        for (int k = 0; k < 5; ++k) STORE_X[100 + k] = 1.0f + 2 * k, STORE_Y[100 + k] = 0.2f * (1 + 2 * k) * (1 + 2 * k);
        type == 1 ? PLT2D(1, 1, 1) : PLT2DV(1, 1, 1);
        const Box box = snapshot_box();
        EXPECT_FALSE(box.has_z) << type;
        EXPECT_LE(box.xmin, 0.0) << type;
        EXPECT_GE(box.xmax, 10.0) << type;
        EXPECT_LE(box.ymin, 0.0) << type;
        EXPECT_GE(box.ymax, 16.2) << type;
        for (int k = 0; k < 5; ++k)
            EXPECT_GT(around(box.at(STORE_X[100 + k], STORE_Y[100 + k]), 3, GREEN[0], GREEN[1], GREEN[2]), 0)
                << "type " << type << ", data point " << k + 1;
    }
}

// A contour map: its box is the frame drawn round the map.
TEST_F(Drawn, TheSnapshotBoxOfAContourMapIsItsFrame)
{
    PLOT_STORE.plot_type = 4;
    grid(11, 6, [](double x, double) { return x; }, 0, 10, 0, 5);
    PLTCONT(1, 1);
    const Box box = snapshot_box();
    EXPECT_EQ(box.xmin, 0.0);
    EXPECT_EQ(box.xmax, 10.0);
    EXPECT_EQ(box.ymin, 0.0);
    EXPECT_EQ(box.ymax, 5.0);
    // Between the contour lines (at whole x), whose labels could hide it.
    for (const QPoint p : {box.at(0, 2.25), box.at(10, 2.25), box.at(4.5, 0), box.at(4.5, 5)})
        EXPECT_GT(around(p, 2, 0, 0, 0, 300), 0) << p.x() << " " << p.y();
}

// A surface is seen at an angle: the text gives the rectangle that its box
// covers as drawn, with the ranges of x, y and z. The grid's corners stand
// on the box's upright edges, so the leftmost and rightmost of them touch
// the rectangle's sides.
TEST_F(Drawn, TheSnapshotBoxOfASurfaceHoldsItsBox)
{
    auto hill = [](double x, double y) { return 10.0 - ((x - 5) * (x - 5) + (y - 5) * (y - 5)) / 5.0; };
    for (int type : {2, 5, 8}) {
        auto& S = PLOT_STORE;
        S.plot_type = type;
        grid(11, 11, hill, 0, 10, 0, 10);
        S.NF[0] = 0;
        type == 2 ? PLT3D(1, 1) : PLT3DV(1, 1);
        ASSERT_TRUE(layer().frame().has_view) << type;
        const Box box = snapshot_box();
        ASSERT_TRUE(box.has_z) << type;
        EXPECT_EQ(box.xmin, 0.0) << type;
        EXPECT_EQ(box.xmax, 10.0) << type;
        EXPECT_EQ(box.ymin, 0.0) << type;
        EXPECT_EQ(box.ymax, 10.0) << type;
        EXPECT_LE(box.zmin, 0.0) << type;
        EXPECT_GE(box.zmax, 10.0) << type;
        int left = W, right = 0;
        for (const auto& [x, y] : {std::pair{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}, {0.0, 10.0}, {5.0, 5.0}}) {
            const QPoint p = pixel3(x, y, hill(x, y));
            EXPECT_GE(p.x(), box.x0 - 1) << type;
            EXPECT_LE(p.x(), box.x1 + 1) << type;
            EXPECT_GE(p.y(), box.y0 - 1) << type;
            EXPECT_LE(p.y(), box.y1 + 1) << type;
            left = std::min(left, p.x());
            right = std::max(right, p.x());
        }
        EXPECT_NEAR(left, box.x0, 2) << type;
        EXPECT_NEAR(right, box.x1, 2) << type;
        // The surface is drawn there: its peak is not the white page.
        EXPECT_NE(pixel_at(pixel3(5, 5, 10)), qRgb(255, 255, 255)) << type;
    }
}

// One data point stays in sight on every window: its marker shrinks with
// the window's width as text does, never with the square of the width (a
// netbook's page showed a single dark pixel, the page looked empty).
TEST(Markers, OnePointShowsOnEveryWindow)
{
    struct Window {
        int screen_w, screen_h;
        int inked = 0, width = 0;
    };
    Window windows[] = {{390, 600}, {800, 600}, {1024, 768}, {1280, 720}, {1920, 1080}};
    for (Window& win : windows) {
        QtPlatform qt;
        int w = 0, h = 0;
        bitmap_size(win.screen_w, win.screen_h, w, h);
        start_window_page(qt, qt, w, h);
        auto& S = PLOT_STORE;
        S.plot_type = 1;
        S.model_x[0] = S.model_y[0] = S.data_x[0] = S.data_y[0] = 1;
        S.NC[0] = 0;
        S.ND[0] = 1;
        STORE_X[0] = 1.0f;
        STORE_Y[0] = 1.7f;
        PLT2D(1, 1, 1);
        const auto& f = layer().frame();
        const double ppc = w / BITMAP_PAGE_WIDTH_CM;
        const double cx = f.lo.x + (1.0 - f.xmin) / (f.xmax - f.xmin) * (f.hi.x - f.lo.x);
        const double cy = f.lo.y + (1.7 - f.ymin) / (f.ymax - f.ymin) * (f.hi.y - f.lo.y);
        const QImage& img = *qt.bitmap_image(S.bitmap.handle);
        // The marker's fill (pen 3) and outline (black) around the point;
        // the grid's dotted lines are light grey.
        const QPoint at(static_cast<int>(std::lround(cx * ppc)), static_cast<int>(std::lround(h - cy * ppc)));
        const QRect around(at - QPoint(12, 12), QSize(25, 25));
        win.inked = count_colour(img, around, 0, 145, 60, 150) + count_colour(img, around, 0, 0, 0, 150);
        win.width = w;
        layer().set_devices(nullptr);
    }
    const Window& widest = windows[std::size(windows) - 1];
    for (const Window& win : windows) {
        EXPECT_GE(win.inked, 9) << win.screen_w << "x" << win.screen_h;
        const double linear = static_cast<double>(win.width) / widest.width;
        EXPECT_GE(win.inked, 0.5 * widest.inked * linear * linear)
            << win.screen_w << "x" << win.screen_h << ": " << win.inked << " pixels, " << widest.inked << " on "
            << widest.screen_w << "x" << widest.screen_h;
    }
}

} // namespace
} // namespace tarvona::plotview::test
