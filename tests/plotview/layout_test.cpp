// What a reader of a page sees of its layout, on the pixels of the window's
// bitmap: tick labels and captions that stay on the page, keys that show
// their legends, labels that are distinct and apart, pens that show on
// white, and long curves that look the same thinned.
#include "plotview/layer.hpp"
#include "plotview/pages.hpp"
#include "plotview/plot.hpp"
#include "plotview/qt_platform.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace tarvona::plotview::test {
namespace {

constexpr int W = WINDOW_WIDTH, H = WINDOW_HEIGHT;

// Draws on the window's bitmap and keeps what was drawn as text, and the
// sizes of the polylines, on the way.
struct Spy final : Canvas, Devices {
    Canvas* inner = nullptr;
    struct Text {
        std::string s;
        Pt at;
        double height, angle, width;
        Align h, v;
        // The text's extent on the page (cm), upright or turned a quarter.
        double left() const { return angle == 0.0 ? at.x - (h == Align::start ? 0.0 : h == Align::centre ? 0.5 * width : width) : at.x - height; }
        double right() const { return angle == 0.0 ? left() + width : at.x; }
        double bottom() const
        {
            if (angle != 0.0) return at.y - (h == Align::centre ? 0.5 * width : 0.0);
            return at.y - (v == Align::start ? 0.0 : v == Align::centre ? 0.5 * height : height);
        }
        double top() const { return angle == 0.0 ? bottom() + height : bottom() + width; }
    };
    std::vector<Text> texts;
    std::vector<int> polylines;
    struct Line {
        std::vector<Pt> p;
        Rgb colour;
        double width;
        LineStyle style;
    };
    std::vector<Line> lines;
    double width_cm() const override { return inner->width_cm(); }
    double height_cm() const override { return inner->height_cm(); }
    double dots_per_cm() const override { return inner->dots_per_cm(); }
    void begin_page() override
    {
        texts.clear();
        polylines.clear();
        lines.clear();
        inner->begin_page();
    }
    void end_page() override { inner->end_page(); }
    void polyline(const Pt* p, int n, Rgb c, double w, LineStyle s) override
    {
        polylines.push_back(n);
        lines.push_back({std::vector<Pt>(p, p + n), c, w, s});
        inner->polyline(p, n, c, w, s);
    }
    void polygon(const Pt* p, int n, const Rgb* f, const Rgb* e, double w) override { inner->polygon(p, n, f, e, w); }
    void circle(Pt c, double r, const Rgb* f, const Rgb* e, double w) override { inner->circle(c, r, f, e, w); }
    void text(Pt at, std::string_view s, double h, double a, Align ha, Align va, Rgb c) override
    {
        texts.push_back({std::string(s), at, h, a, inner->text_width(s, h), ha, va});
        inner->text(at, s, h, a, ha, va, c);
    }
    double text_width(std::string_view s, double h) override { return inner->text_width(s, h); }
    void clip_rect(Pt lo, Pt hi) override { inner->clip_rect(lo, hi); }
    void clip_off() override { inner->clip_off(); }
    Canvas* bitmap(int) override { return this; }
    Canvas* printer_page(bool) override { return this; }
    void end_print_job() override {}
    const Text* find(const std::string& s) const
    {
        for (const auto& t : texts)
            if (t.s == s) return &t;
        return nullptr;
    }
};

struct Page : ::testing::Test {
    QtPlatform qt;
    Spy spy;
    void SetUp() override
    {
        start_window_page(qt, spy);
        spy.inner = qt.bitmap(PLOT_STORE.bitmap.handle);
    }
    void TearDown() override { layer().set_devices(nullptr); }
    const QImage& image() const { return *qt.bitmap_image(PLOT_STORE.bitmap.handle); }
    static double ppc() { return W / BITMAP_PAGE_WIDTH_CM; }
    static int px(double x) { return static_cast<int>(std::lround(x * ppc())); }
    static int py(double y) { return static_cast<int>(std::lround(H - y * ppc())); }
    // Whether any pixel of the rectangle (page cm) is darker than paper.
    int ink(double x0, double y0, double x1, double y1) const
    {
        const QRect r = QRect(QPoint(px(x0), py(y1)), QPoint(px(x1), py(y0))).intersected(image().rect());
        return r.isEmpty() ? 0 : QRect(r).width() * r.height() - count_colour(image(), r, 255, 255, 255, 60);
    }
};

// Tick labels as wide as the values need, and the caption beside them, on
// every page type that has a value axis at its left.
TEST_F(Page, WideTickLabelsAndTheCaptionStayOnThePage)
{
    struct Range {
        double lo, hi;
    };
    for (const Range r : {Range{1.23e-4, 1.25e-4}, Range{1.00001e6, 1.000013e6}, Range{-123456, -123356}}) {
        for (int type : {1, 3, 4, 5}) {
            reset_plot_store();
            SetUp();
            auto& S = PLOT_STORE;
            S.plot_type = type;
            S.y_caption = S.z_caption = "amount of substance";
            fill_curves(1, 40, 0, 1, [&](int, double x) { return r.lo + (r.hi - r.lo) * x * x; });
            if (type == 4 || type == 5) { // the range on the y axis of a contour map, the z axis of a surface
                S.model_z[0] = 1;
                S.NX[0] = S.NY[0] = 20;
                for (int j = 0; j < 20; ++j) STORE_Y[j] = static_cast<float>(r.lo + (r.hi - r.lo) * j / 19);
                for (int k = 0; k < 400; ++k)
                    STORE_Z[k] = static_cast<float>(type == 4 ? k % 7 : r.lo + (r.hi - r.lo) * (k % 20) / 19.0);
                if (type == 5)
                    for (int j = 0; j < 20; ++j) STORE_Y[j] = static_cast<float>(j);
            }
            type == 1 ? PLT2D(1, 1, 1) : type == 3 ? PLTBAR(1, 1) : type == 4 ? PLTCONT(1, 1) : PLT3DV(1, 1);
            const std::string what = "type " + std::to_string(type) + " from " + std::to_string(r.lo);
            // Nothing runs off the left edge of the page ...
            EXPECT_EQ(ink(0, 0.05, 0.04, spy.height_cm() - 0.05), 0) << what;
            for (const auto& t : spy.texts) EXPECT_GE(t.left(), 0.0) << what << ": " << t.s;
            int labels = 0; // of the value axis, at the left of the picture
            for (const auto& t : spy.texts) labels += t.angle == 0.0 && t.right() < 0.3 * spy.width_cm();
            EXPECT_GE(labels, 2) << what;
            // ... and the caption is drawn beside the labels, on the page.
            const Spy::Text* caption = spy.find("amount of substance");
            ASSERT_NE(caption, nullptr) << what;
            EXPECT_GE(caption->left(), 0.0) << what;
            EXPECT_GT(ink(caption->left(), caption->bottom(), caption->right(), caption->top()), 20) << what;
        }
    }
}

// The depth axis's caption of a shaded surface seen from the front or the
// side, on the tall pages of a square or portrait screen (where the surface
// is as wide as the page lets it be): beside the axis's labels and clear of
// the colour key, so that it shows on the bitmap.
TEST(ShadedSurfacePage, TheDepthCaptionShowsBesideTheColourKeyOnTallPages)
{
    struct Screen {
        int w, h;
    };
    for (const Screen screen : {Screen{800, 800}, Screen{900, 1000}, Screen{768, 1366}})
        for (int type : {5, 8})
            for (int direction : {0, 90}) { // the control file's 45 and 135
                QtPlatform qt;
                Spy spy;
                int w = 0, h = 0;
                bitmap_size(screen.w, screen.h, w, h);
                start_window_page(qt, spy, w, h);
                spy.inner = qt.bitmap(PLOT_STORE.bitmap.handle);
                auto& S = PLOT_STORE;
                S.plot_type = type;
                S.x_caption = "t";
                S.y_caption = "x";
                S.z_caption = "u";
                S.view_direction = direction;
                // The heat equation's solution on a grid of 11 x 11.
                S.model_x[0] = S.model_y[0] = S.model_z[0] = 1;
                S.NX[0] = S.NY[0] = 11;
                for (int i = 0; i < 11; ++i) STORE_X[i] = STORE_Y[i] = static_cast<float>(0.1 * i);
                for (int j = 0; j < 11; ++j)
                    for (int i = 0; i < 11; ++i)
                        STORE_Z[i + 11 * j] =
                            static_cast<float>(std::exp(-0.1 * std::numbers::pi * std::numbers::pi * STORE_X[i]) *
                                               std::sin(std::numbers::pi * STORE_Y[j]));
                PLT3DV(1, 1);
                layer().set_devices(nullptr);
                const std::string what = std::to_string(screen.w) + "x" + std::to_string(screen.h) + " type " +
                                         std::to_string(type) + " direction " + std::to_string(direction);
                // The caption, upright or across, and the colour key's bar (its frame).
                const Spy::Text* caption = spy.find("x");
                ASSERT_NE(caption, nullptr) << what;
                const double cw = caption->width, ch = caption->height;
                const bool upright = caption->angle != 0.0;
                const double x0 = caption->at.x - 0.5 * (upright ? ch : cw), x1 = caption->at.x + 0.5 * (upright ? ch : cw);
                const double y0 = caption->at.y - 0.5 * (upright ? cw : ch), y1 = caption->at.y + 0.5 * (upright ? cw : ch);
                const Spy::Line* bar = nullptr;
                for (const auto& l : spy.lines)
                    if (l.p.size() == 5 && l.p[0].x == l.p[4].x && l.p[0].y == l.p[4].y) bar = &l;
                ASSERT_NE(bar, nullptr) << what;
                double bx0 = 1e9, bx1 = -1e9, by0 = 1e9, by1 = -1e9;
                for (const Pt p : bar->p) {
                    bx0 = std::min(bx0, p.x), bx1 = std::max(bx1, p.x);
                    by0 = std::min(by0, p.y), by1 = std::max(by1, p.y);
                }
                const bool covered = x0 < bx1 && bx0 < x1 && y0 < by1 && by0 < y1;
                EXPECT_FALSE(covered) << what << ": the caption at (" << caption->at.x << ", " << caption->at.y
                                      << ") under the key's bar from x " << bx0;
                // Black letters on the bitmap where the caption stands.
                const QImage& image = *qt.bitmap_image(PLOT_STORE.bitmap.handle);
                const double ppc = w / BITMAP_PAGE_WIDTH_CM;
                const QRect r(QPoint(static_cast<int>(x0 * ppc), static_cast<int>(h - y1 * ppc)),
                              QPoint(static_cast<int>(x1 * ppc), static_cast<int>(h - y0 * ppc)));
                EXPECT_GT(count_colour(image, r, 0, 0, 0, 120), 3) << what << ": no black of the caption";
            }
}

// Labels of the x axis in the window: distinct, none running into the next
// (a white gap between them on the bitmap), and the round values expected.
TEST_F(Page, TickLabelsAreDistinctAndApart)
{
    struct Case {
        const char* name;
        double lo, hi;
        int log;
        std::vector<std::string> shown; // labels that must be among them
    };
    for (const Case& k : {Case{"narrow", 300.001, 300.002, 0, {"300.0010", "300.0020"}},
                          Case{"narrower than single precision", 1.0, 1.0000002, 0, {"1.00000000", "1.00000010", "1.00000020"}},
                          Case{"linear 30 to 70", 30, 70, 0, {"30", "50", "70"}},
                          Case{"log within a decade", 5.1, 5.5, 1, {"5.1", "5.5"}},
                          Case{"log 30 to 70", 30, 70, 1, {"30", "50", "70"}},
                          Case{"log from 0.1", 0.1, 1.0, 1, {"0.1", "1"}},
                          Case{"log over decades", 1e-3, 1e4, 1, {"0.001", "10000"}}}) {
        reset_plot_store();
        SetUp();
        PLOT_STORE.plot_type = 1;
        PLOT_STORE.LOG = k.log;
        fill_curves(1, 50, k.lo, k.hi, [](int, double x) { return x; });
        PLT2D(1, 1, 1);
        const auto& f = layer().frame();
        std::vector<const Spy::Text*> labels;
        for (const auto& t : spy.texts)
            if (t.angle == 0.0 && t.top() < f.lo.y && t.top() > f.lo.y - 0.4) labels.push_back(&t);
        std::sort(labels.begin(), labels.end(), [](auto a, auto b) { return a->at.x < b->at.x; });
        ASSERT_GE(labels.size(), 2u) << k.name;
        std::set<std::string> seen;
        for (const auto* t : labels) EXPECT_TRUE(seen.insert(t->s).second) << k.name << ": " << t->s << " twice";
        for (const auto& s : k.shown) EXPECT_TRUE(seen.count(s)) << k.name << ": no label " << s;
        for (std::size_t j = 1; j < labels.size(); ++j) {
            const Spy::Text &a = *labels[j - 1], &b = *labels[j];
            ASSERT_LT(a.right(), b.left()) << k.name << ": " << a.s << " runs into " << b.s;
            // A column of paper between the two on the bitmap.
            bool gap = false;
            for (int x = px(a.right()); x <= px(b.left()) && !gap; ++x)
                gap = count_colour(image(), QRect(x, py(a.top()), 1, py(a.bottom()) - py(a.top()) + 1), 255, 255, 255,
                                   30) == py(a.bottom()) - py(a.top()) + 1;
            EXPECT_TRUE(gap) << k.name << ": " << a.s << " touches " << b.s;
        }
    }
}

// A key takes the room its legends need (from the plot, up to a share of
// the page), shortens a legend only when it cannot fit, and never so that
// two read alike; it stands beside the plot, on the page.
TEST_F(Page, KeysShowTheirLegendsWhereThePageHasRoom)
{
    struct Case {
        const char* name;
        int type, sets;
        std::vector<std::string> legends; // one per set, or one followed by each set's number
        bool whole;                       // every legend shown whole
        std::vector<std::string> first = {}; // the first legends as shown, where given
    };
    const std::string long_a = "Concentration of substance A measured in reactor number one over the whole run";
    const std::string long_b = "Concentration of substance B measured in reactor number one over the whole run";
    const std::string ends = "Concentration of substance A measured in reactor number one in the run of day ";
    // Forty legends that differ in two places, at the start, in the middle
    // or at the end, or that are heads of one another.
    auto forty = [](const char* format, bool two) {
        std::vector<std::string> l;
        char b[120];
        for (int k = 0; k < 40; ++k) {
            if (two) std::snprintf(b, sizeof b, format, "AB"[k % 2], k / 2 + 1);
            else std::snprintf(b, sizeof b, format, k + 1);
            l.push_back(b);
        }
        return l;
    };
    const auto pairs = forty("Concentration of substance %c measured in the stirred reactor number %02d", true);
    const auto starts = forty("%02d: concentration of substance A measured in the stirred reactor", false);
    const auto middles = forty("Concentration of substance A%02d measured in the stirred reactor", false);
    const auto heads = forty("Concentration of substance A measured in the stirred reactor %d", false);
    for (const Case& k : {Case{"two reactors", 1, 2, {"Concentration A, reactor 1", "Concentration B, reactor 1"}, true},
                          Case{"fifteen sets", 1, 15, {"Set number "}, true},
                          Case{"differing in the middle", 1, 2, {long_a, long_b}, false},
                          Case{"differing at the end", 1, 3, {ends}, false},
                          Case{"shaded, long", 7, 2, {long_a, long_b}, false},
                          Case{"shaded, forty sets", 7, 40, {"Set number "}, true},
                          Case{"the A and B of twenty reactors", 1, 40, pairs, false,
                               {"Conc...ce A...er 01", "Conc...ce B...er 01", "Conc...ce A...er 02"}},
                          Case{"shaded, the A and B of twenty reactors", 7, 40, pairs, false},
                          Case{"forty differing at the start", 1, 40, starts, false},
                          Case{"forty differing in the middle", 1, 40, middles, false},
                          Case{"forty heads of one another", 7, 40, heads, false}}) {
        reset_plot_store();
        SetUp();
        auto& S = PLOT_STORE;
        S.plot_type = k.type;
        fill_curves(k.sets, 30, 0, 1, [](int s, double x) { return std::pow(x, 1 + 0.1 * s); });
        S.sets_per_page = k.sets;
        std::vector<std::string> legends;
        for (int s = 1; s <= k.sets; ++s) {
            const auto i = static_cast<std::size_t>(s - 1);
            legends.push_back(k.legends.size() == 1 ? k.legends[0] + std::to_string(s) : k.legends[i]);
            S.legend[i] = legends.back();
        }
        k.type == 1 ? PLT2D(1, 1, k.sets) : PLT2DV(1, 1, k.sets);
        const auto& f = layer().frame();
        // The key's texts: those right of the plot (or of the drawn scene).
        double right_of = f.hi.x;
        if (f.has_view) {
            double left_of = 1e9;
            right_of = -1e9;
            for (int c = 0; c < 8; ++c) {
                const auto& v = f.view;
                const Pt p = v.project({(c & 1 ? 0.5 : -0.5) * v.prop[0], (c & 2 ? 0.5 : -0.5) * v.prop[1],
                                        (c & 4 ? 0.5 : -0.5) * v.prop[2]});
                left_of = std::min(left_of, p.x);
                right_of = std::max(right_of, p.x);
            }
            // Not a stamp: the scene is at least a third of the page wide.
            EXPECT_GT(right_of - left_of, spy.width_cm() / 3.0) << k.name;
        } else {
            EXPECT_GT(f.hi.x - f.lo.x, 0.45 * spy.width_cm()) << k.name << ": the plot keeps its room";
        }
        std::vector<std::string> shown;
        for (const auto& t : spy.texts)
            if (t.angle == 0.0 && t.left() > right_of && t.s != "model" && t.s != "data") {
                shown.push_back(t.s);
                EXPECT_LE(t.right(), spy.width_cm()) << k.name << ": " << t.s;
                EXPECT_GE(t.bottom(), 0.0) << k.name << ": " << t.s;
                EXPECT_LE(t.top(), spy.height_cm()) << k.name << ": " << t.s;
                EXPECT_GT(ink(t.left(), t.bottom(), t.right(), t.top()), 5) << k.name << ": " << t.s;
            }
        ASSERT_EQ(shown.size(), legends.size()) << k.name;
        EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), shown.size()) << k.name << ": alike";
        if (k.whole) {
            EXPECT_EQ(shown, legends) << k.name;
        }
        for (std::size_t i = 0; i < k.first.size() && i < shown.size(); ++i) EXPECT_EQ(shown[i], k.first[i]) << k.name;
        // The title stays on the page, over the plot.
        const Spy::Text* title = spy.find("Title");
        ASSERT_NE(title, nullptr) << k.name;
        EXPECT_LE(title->top(), spy.height_cm()) << k.name;
    }
}

// An empty set gives a page with its box and axes, and no line beyond them.
TEST_F(Page, AnEmptySetDrawsNoLinesOutsideItsBox)
{
    PLOT_STORE.plot_type = 1;
    fill_curves(1, 2, 0, 1, [](int, double x) { return x; });
    PLOT_STORE.NC[0] = PLOT_STORE.ND[0] = 0;
    PLT2D(1, 1, 1);
    const auto& f = layer().frame();
    for (double y : {f.lo.y, f.hi.y}) {
        EXPECT_EQ(ink(f.hi.x + 0.2, y - 0.03, spy.width_cm(), y + 0.03), 0) << "right of the box at y " << y;
        EXPECT_EQ(ink(0, y - 0.03, 0.3, y + 0.03), 0) << "at the page's left edge at y " << y;
    }
}

// A set whose points all stand at one x (a single point) gets the whole
// box of its widened scale: no edge collapses into a line through the
// picture where the point stands.
TEST_F(Page, ASetAtOneXGetsAWholeBox)
{
    PLOT_STORE.plot_type = 1;
    fill_curves(1, 2, 2.0, 2.0, [](int, double) { return 3.0; });
    PLT2D(1, 1, 1);
    const auto& f = layer().frame();
    ASSERT_LT(f.xmin, 2.0);
    ASSERT_GT(f.xmax, 2.0);
    auto dark = [this](double x0, double y0, double x1, double y1) {
        int n = 0;
        for (int x = px(x0); x <= px(x1); ++x)
            for (int y = py(y1); y <= py(y0); ++y) n += qGray(image().pixel(x, y)) < 100;
        return n;
    };
    const int rows = py(f.lo.y + 0.5) - py(f.hi.y - 0.5);
    EXPECT_GE(dark(f.hi.x - 0.03, f.lo.y + 0.5, f.hi.x + 0.03, f.hi.y - 0.5), rows) << "the right edge";
    const double mid = 0.5 * (f.lo.x + f.hi.x);
    EXPECT_EQ(dark(mid - 0.05, f.lo.y + 0.3, mid + 0.05, 0.5 * (f.lo.y + f.hi.y) - 0.3), 0) << "below the point";
}

// Every set of a full page draws with a pen that shows on white: none of
// the light greys of the grid, whatever the set's number.
TEST_F(Page, EveryCurvePenShowsOnWhite)
{
    constexpr int sets = 30;
    PLOT_STORE.plot_type = 1;
    PLOT_STORE.sets_per_page = sets;
    fill_curves(sets, 2, 0, 1, [](int s, double) { return s; });
    for (int s = 1; s <= sets; ++s) PLOT_STORE.ND[static_cast<std::size_t>(s - 1)] = 0;
    PLT2D(1, 1, sets);
    const auto& f = layer().frame();
    for (int s = 1; s <= sets; ++s) {
        // The darkest pixel along the set's line (dashed lines have gaps).
        const double y = f.lo.y + (s - f.ymin) / (f.ymax - f.ymin) * (f.hi.y - f.lo.y);
        int darkest = 255;
        for (int x = px(f.lo.x + 0.5); x < px(f.hi.x - 0.5); ++x)
            for (int dy = -1; dy <= 1; ++dy) darkest = std::min(darkest, qGray(image().pixel(x, py(y) + dy)));
        EXPECT_LT(darkest, 170) << "set " << s;
    }
}

// A full page of shaded curves: every set's curve has the pen (colour and
// dashes) that its key shows, and that pen shows on the grey walls behind
// the curves, also from set 13 on, where the pen numbers reach the greys.
TEST_F(Page, EveryShadedCurveHasItsKeysPenAndShowsOnTheWalls)
{
    constexpr int sets = 15;
    auto& S = PLOT_STORE;
    S.plot_type = 7;
    S.sets_per_page = sets;
    fill_curves(sets, 30, 0, 1, [](int s, double) { return s; });
    for (int s = 1; s <= sets; ++s) {
        const auto i = static_cast<std::size_t>(s - 1);
        S.legend[i] = "Set " + std::to_string(s);
        // One data point at (0.5, s + 0.3), off the curves, behind them in the store.
        const long long at = sets * 30 + s;
        S.data_x[i] = S.data_y[i] = at;
        S.ND[i] = 1;
        STORE_X[at - 1] = 0.5f;
        STORE_Y[at - 1] = static_cast<float>(s + 0.3);
    }
    PLT2DV(1, 1, sets);
    const auto& f = layer().frame();
    ASSERT_TRUE(f.has_view);
    auto at = [&f](double x, double y) { return f.view.project(f.view.box(x, 0.0, y)); };
    // The wall between two curves, where no curve lies.
    const Pt gap = at(0.3, 13.5);
    const QRgb wall = image().pixel(px(gap.x), py(gap.y));
    EXPECT_LT(qGray(wall), 250) << "the walls are grey";
    for (int s : {1, 2, 12, 13, 14, 15}) {
        const std::string set = "set " + std::to_string(s);
        // The key's line: the short line left of the set's legend.
        const Spy::Text* legend = spy.find("Set " + std::to_string(s));
        ASSERT_NE(legend, nullptr) << set;
        const Spy::Line* key = nullptr;
        for (const auto& l : spy.lines)
            if (l.p.size() == 2 && std::fabs(l.p[0].y - legend->at.y) < 1e-6 && l.p[1].y == l.p[0].y &&
                l.p[1].x < legend->left() && l.p[1].x > legend->left() - 0.5)
                key = &l;
        ASSERT_NE(key, nullptr) << set;
        const Rgb pen = key->colour;
        EXPECT_GT(std::abs(pen.r - qRed(wall)) + std::abs(pen.g - qGreen(wall)) + std::abs(pen.b - qBlue(wall)), 150)
            << set << ": the key's colour shows on the walls";
        const QPoint key_mid(px(0.5 * (key->p[0].x + key->p[1].x)), py(key->p[0].y));
        EXPECT_GT(count_colour(image(), QRect(key_mid - QPoint(8, 1), QSize(17, 3)), pen.r, pen.g, pen.b), 0)
            << set << ": the key on the bitmap";
        // The curve (the lines along y = s, wider than the walls' grid):
        // drawn in the key's colour and style ...
        const double y = at(0.5, s).y;
        int pieces = 0, other_pen = 0;
        auto along = [y](const Spy::Line& l) {
            return std::all_of(l.p.begin(), l.p.end(), [y](Pt p) { return std::fabs(p.y - y) < 1e-6; });
        };
        for (const auto& l : spy.lines)
            if (l.width > 0.04 && along(l)) {
                ++pieces;
                other_pen += !(l.colour == pen && l.style == key->style);
            }
        EXPECT_GT(pieces, 0) << set;
        EXPECT_EQ(other_pen, 0) << set << ": pieces of the curve in another pen than the key's";
        // ... and seen in that colour along its whole length (dashes leave gaps).
        int seen = 0, columns = 0;
        for (int x = px(at(0.05, s).x); x <= px(at(0.45, s).x); ++x, ++columns)
            seen += count_colour(image(), QRect(x, py(y) - 1, 1, 3), pen.r, pen.g, pen.b) > 0;
        EXPECT_GT(seen, columns / 2) << set;
        // The data point's inner ring has the key's colour too.
        const Pt d = at(0.5, s + 0.3);
        EXPECT_GT(count_colour(image(), QRect(px(d.x) - 3, py(d.y) - 3, 7, 7), pen.r, pen.g, pen.b), 0) << set;
    }
}

// The value axis of a bar chart reaches 0: for values all positive at the
// lower edge of the plot box, for values of both signs inside it. The line
// through zero is drawn there, across the box, and never below it under
// the caption.
TEST_F(Page, ABarChartDrawsItsZeroLineOnlyInsideItsBox)
{
    // Residuals of a VELMOR fit of the heat equation (heat.r2, in 1E-8).
    const double residuals[10] = {4.6654, 7.2919, 7.5916, 6.8514, 5.7884, 4.6986, 3.6581, 2.7548, 1.9778, 1.3360};
    struct Case {
        const char* name;
        double shift; // of the bars' heights
        bool zero_inside;
    };
    for (const Case& k : {Case{"all positive", 0.0, true}, Case{"positive and negative", -3.5, true}}) {
        for (int mode : {1, 2}) {
            reset_plot_store();
            SetUp();
            auto& S = PLOT_STORE;
            S.plot_type = 3;
            S.x_caption = "time index";
            fill_curves(1, 10, 1, 10, [&](int, double x) { return residuals[std::lround(x) - 1] + k.shift; });
            spy.lines.clear(); // a printed page starts no bitmap page
            PLTBAR(mode, 1);
            const std::string what = std::string(k.name) + (mode == 1 ? ", window" : ", printer");
            const auto& f = layer().frame();
            const bool zero_inside = f.ymin <= 0.0;
            ASSERT_EQ(zero_inside, k.zero_inside) << what;
            for (const auto& l : spy.lines)
                for (const Pt p : l.p) EXPECT_GE(p.y, f.lo.y - 0.2) << what << ": a line below the box";
            if (mode != 1) continue;
            // On the bitmap: no ink under the lowest text (the caption) ...
            double lowest = f.lo.y;
            for (const auto& t : spy.texts) lowest = std::min(lowest, t.bottom());
            EXPECT_EQ(ink(f.lo.x - 0.2, 0.05, f.hi.x + 0.2, lowest - 0.05), 0) << what;
            // ... and a dark line through zero across the box when it is in the range.
            const double y0 = f.lo.y + (0.0 - f.ymin) / (f.ymax - f.ymin) * (f.hi.y - f.lo.y);
            if (zero_inside) {
                int dark = 0, columns = 0;
                for (int x = px(f.lo.x) + 2; x < px(f.hi.x) - 2; ++x, ++columns) {
                    int darkest = 255;
                    for (int dy = -1; dy <= 1; ++dy) darkest = std::min(darkest, qGray(image().pixel(x, py(y0) + dy)));
                    dark += darkest < 120;
                }
                EXPECT_EQ(dark, columns) << what;
            }
        }
    }
}

// A long curve that turns back and forth (a Lissajous figure) is thinned
// to what the page can show, and looks the same: every pixel it inks lies
// next to one that all its points ink, and the other way round.
TEST_F(Page, ALongCurveThatTurnsBackLooksTheSameThinned)
{
    constexpr int n = 150000;
    PLOT_STORE.plot_type = 1;
    fill_curves(1, n, 0, 1, [](int, double) { return 0.0; });
    for (int k = 0; k < n; ++k) {
        const double t = 2.0 * std::numbers::pi * k / (n - 1);
        STORE_X[k] = static_cast<float>(std::sin(3.0 * t + 0.5));
        STORE_Y[k] = static_cast<float>(std::sin(4.0 * t));
    }
    PLOT_STORE.ND[0] = 0;
    PLT2D(1, 1, 1);
    const int drawn = *std::max_element(spy.polylines.begin(), spy.polylines.end());
    EXPECT_LT(drawn, n / 5) << "points drawn of the curve";
    // The same curve with all its points, straight onto a bitmap.
    const auto& f = layer().frame();
    ImageCanvas all(W, H);
    all.begin_page();
    std::vector<Pt> p(n);
    for (int k = 0; k < n; ++k)
        p[static_cast<std::size_t>(k)] = {f.lo.x + (STORE_X[k] - f.xmin) / (f.xmax - f.xmin) * (f.hi.x - f.lo.x),
                                          f.lo.y + (STORE_Y[k] - f.ymin) / (f.ymax - f.ymin) * (f.hi.y - f.lo.y)};
    all.polyline(p.data(), n, {215, 25, 28}, 0.035, LineStyle::solid);
    all.end_page();
    auto red = [](const QImage& img, int x, int y) {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (near_colour(img.pixel(x + dx, y + dy), 215, 25, 28, 120)) return true;
        return false;
    };
    int checked = 0, missing = 0, extra = 0;
    for (int y = py(f.hi.y) + 3; y < py(f.lo.y) - 3; ++y)
        for (int x = px(f.lo.x) + 3; x < px(f.hi.x) - 3; ++x) {
            const bool a = near_colour(image().pixel(x, y), 215, 25, 28, 60);
            const bool b = near_colour(all.image().pixel(x, y), 215, 25, 28, 60);
            checked += a || b;
            if (b && !red(image(), x, y)) ++missing;
            if (a && !red(all.image(), x, y)) ++extra;
        }
    EXPECT_GT(checked, 2000);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(extra, 0);
}

} // namespace
} // namespace tarvona::plotview::test
