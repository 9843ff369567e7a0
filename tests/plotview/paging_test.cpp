// The window and its paging: bitmap sizes, the window definition, Next and
// Prev with their grey-out, printing, the view angles and their turns.
#include "fake_platform.hpp"
#include "plotview/pages.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace tarvona::plotview::test {
namespace {

// n curve sets in the store; set s is the line y = s with one data point.
void curve_sets(int type, int n, int per_page)
{
    reset_plot_store();
    auto& S = PLOT_STORE;
    S.plot_type = type;
    S.nsets = n;
    S.sets_per_page = per_page;
    // Position at is 1-based, so its value lives at index at - 1. Each set takes three slots, two
    // for its model line and one for its data point: set 1 uses positions 1 to 3 and set 2 uses
    // positions 4 to 6. Both axes of a set share one start.
    long long at = 1;
    for (int s = 1; s <= n; ++s) {
        const auto i = static_cast<std::size_t>(s - 1);
        S.model_x[i] = S.model_y[i] = at;
        STORE_X[at - 1] = 0;
        STORE_X[at] = 1;
        STORE_Y[at - 1] = STORE_Y[at] = static_cast<float>(s);
        S.NC[i] = 2;
        at += 2;
        // The data point follows the two model points, so the data start is the model start plus
        // 2.
        S.data_x[i] = S.data_y[i] = at;
        STORE_X[at - 1] = 0.5f;
        STORE_Y[at - 1] = static_cast<float>(s);
        S.ND[i] = 1;
        at += 1;
    }
}

// One grid set per page for surfaces and contours, bars for bar charts.
void single_sets(int type, int n)
{
    // A per_page of 0 gives one set per page, as the NoneGivenIsOne case shows.
    curve_sets(type, n, 0);
    for (int s = 1; s <= n; ++s) {
        const auto i = static_cast<std::size_t>(s - 1);
        // The grid counts are zero, and z is read from the same positions as the x values.
        PLOT_STORE.NX[i] = PLOT_STORE.NY[i] = 0;
        PLOT_STORE.model_z[i] = PLOT_STORE.model_x[i];
    }
}

// The sets drawn on each page of a trace, by the y value of their curves.
std::vector<std::vector<int>> pages_of(const std::vector<std::string>& trace)
{
    // This captures the first y value of a broken-line curve. Since set s lies on y = s, the
    // number is the set, and stoi keeps its leading integer.
    static const std::regex curve(R"(^BRKNCV\(\{\d+:[^}]*\},\{\d+:([-0-9.e+]+)\.\.)");
    std::vector<std::vector<int>> pages;
    for (const auto& t : trace) {
        // A DEVNO call opens a new page. Curves met before any DEVNO are skipped, because there is
        // no page to hold them.
        if (t.rfind("DEVNO(", 0) == 0) pages.emplace_back();
        std::smatch m;
        if (std::regex_search(t, m, curve) && !pages.empty()) pages.back().push_back(std::stoi(m[1]));
    }
    return pages;
}

// The two button states as ints, with the defaulted == so that whole vectors of them compare in
// EXPECT_EQ.
struct Grey {
    int next, prev;
    bool operator==(const Grey&) const = default;
};
Grey grey() { return {PLOT_STORE.page.next_enabled, PLOT_STORE.page.prev_enabled}; }

TEST(Bitmap, SizeFromTheScreenWithTheSinglePrecisionFactor)
{
    struct Case {
        int sw, sh, w, h;
    };
    // Both of the first two screens give 831x623, while the smaller screens give smaller bitmaps.
    for (const Case c : {Case{1920, 1080, 831, 623}, Case{1280, 960, 831, 623}, Case{1024, 768, 665, 499},
                         Case{800, 600, 519, 389}}) {
        int w = 0, h = 0;
        bitmap_size(c.sw, c.sh, w, h);
        EXPECT_EQ(w, c.w) << c.sw;
        EXPECT_EQ(h, c.h) << c.sh;
    }
    // BMINIT takes the screen from the window system.
    Recording rec;
    reset_plot_store();
    // The fake window system reports this screen size, which BMINIT reads in place of its own
    // arguments.
    rec.platform.screen_w = 1920;
    rec.platform.screen_h = 1080;
    BMINIT();
    EXPECT_EQ(PLOT_STORE.bitmap.width, 831);
    EXPECT_EQ(PLOT_STORE.bitmap.height, 623);
    EXPECT_EQ(PLOT_STORE.bitmap.handle, 1);
    EXPECT_EQ(PLOT_STORE.bitmap.device.code, 7);
    EXPECT_EQ(PLOT_STORE.bitmap.device.handle, &PLOT_STORE.bitmap.handle);
    EXPECT_EQ(rec.trace, std::vector<std::string>{"DDDATA(7)"});
}

TEST(Window, CurveWindowDefinition)
{
    Recording rec;
    curve_sets(1, 2, 1);
    PLOT_STORE.window_caption = "Caption";
    PLOT(1);
    EXPECT_EQ(rec.platform.formats,
              (std::vector<std::string>{"%ww[no_maxbox]&", "%ca@&", "%ob[thin_panelled]%`cu%dw%cb&", "%bg&",
                                        "%7~^bt[&Next]&", "%nl%nl%7~^bt[&Prev]&", "%nl%nl%7^bt[P&rint]&",
                                        "%nl%nl%7`bt[&Close]"}));
    // args[i] holds the arguments of formats[i] in order, so a[2] belongs to the "%ob" panel and
    // a[4] to the Next button.
    const auto& a = rec.platform.args;
    EXPECT_EQ(a[1][0].str, "Caption");
    EXPECT_EQ(a[2][0].value, 32512);
    EXPECT_EQ(a[2][1].var, &PLOT_STORE.bitmap.handle);
    EXPECT_EQ(a[3][0].value, RGB(245, 245, 205));
    EXPECT_EQ(a[4][0].var, &PLOT_STORE.page.next_enabled);
    EXPECT_EQ(a[4][1].cb, &NXT2D);
    EXPECT_EQ(a[5][1].cb, &PRV2D);
    EXPECT_EQ(a[6][0].cb, &PRN2D);
    EXPECT_EQ(rec.trace.back(), "ENDPLT") << "PLOT ends the plot when the window closes";
    // The window's marker size grows with the bitmap.
    EXPECT_NEAR(PLOT_STORE.window_marker_size, 0.00015 * 831 / 0.65, 1e-12);
}

TEST(Window, SurfaceWindowAddsTheFourTurns)
{
    Recording rec;
    single_sets(2, 1);
    PLOT(1);
    const auto& f = rec.platform.formats;
    // These are the eight curve formats with a trailing & on Close, followed by the four turn
    // buttons.
    ASSERT_EQ(f.size(), 12u);
    EXPECT_EQ(f[7], "%nl%nl%7`bt[&Close]&");
    EXPECT_EQ(std::vector<std::string>(f.begin() + 8, f.end()),
              (std::vector<std::string>{"%nl%nl%^tb&", "    %^tb&", "%nl%nl%nl%^tb&", "    %^tb"}));
    const auto& a = rec.platform.args;
    EXPECT_EQ(a[8][0].str, "DOWN");
    EXPECT_EQ(a[8][2].str, "DOWND");
    EXPECT_EQ(a[8][4].cb, &ROTD3D);
    EXPECT_EQ(a[9][4].cb, &ROTU3D);
    EXPECT_EQ(a[10][0].str, "LEFT");
    EXPECT_EQ(a[10][4].cb, &ROTL3D);
    EXPECT_EQ(a[11][2].str, "RIGHTD");
    EXPECT_EQ(a[11][4].cb, &ROTR3D);
    EXPECT_EQ(a[4][1].cb, &NXT3D);
    // One set: both paging buttons greyed.
    EXPECT_EQ(grey(), (Grey{0, 0}));
}

struct PagingCase {
    const char* name;
    int sets, per_page;
    std::vector<std::string> presses; // N or P
    std::vector<std::vector<int>> pages;
    // This has one entry more than presses: the state on opening, then one after each press.
    std::vector<Grey> greys; // after opening and after each press
};

class CurvePaging : public ::testing::TestWithParam<PagingCase> {};

TEST_P(CurvePaging, PagesAndGreyOut)
{
    const PagingCase& k = GetParam();
    Recording rec;
    curve_sets(1, k.sets, k.per_page);
    std::vector<Grey> greys;
    // The script runs while the window is open, standing in for the user. It records the grey-out
    // on opening and after each press.
    rec.platform.script = [&] {
        greys.push_back(grey());
        for (const auto& p : k.presses) {
            EXPECT_EQ((p == "N" ? NXT2D : PRV2D)(), 1);
            greys.push_back(grey());
        }
    };
    PLOT(1);
    EXPECT_EQ(pages_of(rec.trace), k.pages);
    EXPECT_EQ(greys, k.greys);
    // Each press updates the window once and redraws onto the bitmap once. The opening adds the
    // extra DDDATA.
    EXPECT_EQ(rec.platform.updates, static_cast<int>(k.presses.size()));
    EXPECT_EQ(rec.calls("DDDATA").size(), 1 + k.presses.size()) << "every redraw hands the bitmap over";
}

INSTANTIATE_TEST_SUITE_P(
    Window, CurvePaging,
    ::testing::Values(
        PagingCase{"FiveByThree", 5, 3, {"N", "P"}, {{1, 2, 3}, {4, 5}, {1, 2, 3}}, {{1, 0}, {0, 1}, {1, 0}}},
        PagingCase{"FourByTwo", 4, 2, {"N"}, {{1, 2}, {3, 4}}, {{1, 0}, {0, 1}}},
        PagingCase{"SevenByThree",
                   7,
                   3,
                   {"N", "N", "P", "P"},
                   {{1, 2, 3}, {4, 5, 6}, {7}, {4, 5, 6}, {1, 2, 3}},
                   {{1, 0}, {1, 1}, {0, 1}, {1, 1}, {1, 0}}},
        PagingCase{"NoneGivenIsOne", 2, 0, {"N"}, {{1}, {2}}, {{1, 0}, {0, 1}}},
        PagingCase{"MoreThanTheSets", 4, 9, {}, {{1, 2, 3, 4}}, {{0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Window, SurfaceAndBarPaging)
{
    for (int type : {2, 3, 4, 5, 6, 8}) {
        Recording rec;
        single_sets(type, 3);
        std::vector<Grey> greys;
        std::vector<int> firsts;
        rec.platform.script = [&] {
            greys.push_back(grey());
            // Bar charts (3, 6) page with the bar callbacks, contour maps (4) with the curve ones,
            // and surfaces with the 3D ones.
            for (auto press : {type == 3 || type == 6 ? NXTBAR : type == 4 ? NXT2D : NXT3D,
                               type == 3 || type == 6 ? NXTBAR : type == 4 ? NXT2D : NXT3D,
                               type == 3 || type == 6 ? PRVBAR : type == 4 ? PRV2D : PRV3D}) {
                press();
                greys.push_back(grey());
                firsts.push_back(PLOT_STORE.page.first_set);
            }
        };
        PLOT(1);
        EXPECT_EQ(greys, (std::vector<Grey>{{1, 0}, {1, 1}, {0, 1}, {1, 1}})) << type;
        // Three sets at one per page: Next, Next, Prev moves the first set from 2 to 3 and back to
        // 2. NEWPAG counts the opening page plus the three presses.
        EXPECT_EQ(firsts, (std::vector<int>{2, 3, 2})) << type;
        EXPECT_EQ(rec.calls("NEWPAG").size(), 4u) << type;
    }
}

TEST(Printing, AllPagesOfTheCurves)
{
    Recording rec;
    curve_sets(1, 7, 3);
    PLOT(2);
    EXPECT_EQ(pages_of(rec.trace), (std::vector<std::vector<int>>{{1, 2, 3}, {4, 5, 6}, {7}}));
    // Printing mode draws every page on the same device. It ends a single plot after the last page
    // and opens no window.
    EXPECT_EQ(rec.calls("DEVNO"), std::vector<std::string>(3, "DEVNO(5361)"));
    EXPECT_EQ(rec.calls("ENDPLT").size(), 1u) << "one plot for all pages";
    EXPECT_TRUE(rec.platform.formats.empty()) << "no window";
}

TEST(Printing, ThePageOnShow)
{
    Recording rec;
    curve_sets(1, 5, 3);
    rec.platform.script = [&] {
        NXT2D();
        // Clearing the trace here leaves only what the print itself records.
        rec.trace.clear();
        EXPECT_EQ(PRN2D(), 1);
    };
    PLOT(1);
    EXPECT_EQ(pages_of(rec.trace), (std::vector<std::vector<int>>{{4, 5}}));
    EXPECT_EQ(rec.calls("DEVNO").front(), "DEVNO(5361)");
    // The last entry is the window's own ENDPLT on closing, so the print's ENDPLT comes just
    // before it.
    EXPECT_EQ(rec.trace[rec.trace.size() - 2], "ENDPLT") << "the print ends its plot";
}

TEST(Printing, OtherOutputModesShowNothing)
{
    Recording rec;
    curve_sets(1, 2, 1);
    PLOT(3);
    EXPECT_EQ(rec.trace, std::vector<std::string>{"ENDPLT"});
    EXPECT_TRUE(rec.platform.formats.empty());
    curve_sets(9, 2, 1);
    rec.trace.clear();
    PLOT(2);
    EXPECT_EQ(rec.trace, std::vector<std::string>{"ENDPLT"}) << "an unknown plot type draws no page";
}

TEST(ViewAngles, Normalised)
{
    struct Case {
        int angle, direction, want_angle, want_direction;
    };
    // The angle is taken modulo 360 into 0 to 359, and the direction becomes direction minus 45 in
    // the same range. For example, 20 gives -25, which becomes 335, and 0 gives 315.
    for (const Case c : {Case{400, 20, 40, 335}, Case{30, 45, 30, 0}, Case{-30, 135, 330, 90}, Case{0, 0, 0, 315}}) {
        int a = c.angle, d = c.direction;
        ADJANG(a, d);
        EXPECT_EQ(a, c.want_angle);
        EXPECT_EQ(d, c.want_direction);
    }
}

TEST(ViewAngles, TurnsOfTheIsometricView)
{
    Recording rec;
    single_sets(2, 1);
    PLOT_STORE.view_direction = 45;
    PLOT_STORE.step_leftright = 90;
    std::vector<std::string> views;
    rec.platform.script = [&] {
        views.push_back(rec.calls("ISVIEW").back());
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(ROTR3D(), 1);
            views.push_back(rec.calls("ISVIEW").back());
        }
    };
    PLOT(1);
    // With 90-degree steps, each right turn moves the isometric view to the next of its four
    // corners, so the fifth view repeats the first.
    EXPECT_EQ(views, (std::vector<std::string>{"ISVIEW(0)", "ISVIEW(1)", "ISVIEW(2)", "ISVIEW(3)", "ISVIEW(0)"}));
    EXPECT_EQ(PLOT_STORE.view_direction, 0) << "four right turns bring the view back";
    EXPECT_EQ(rec.platform.updates, 4);
}

TEST(ViewAngles, UpAndDownStayInRange)
{
    Recording rec;
    single_sets(5, 1);
    auto& S = PLOT_STORE;
    S.step_updown = 30;
    S.step_leftright = 100;
    rec.platform.script = [&] {
        S.view_angle = 350;
        // A down turn wraps past 359: 350 + 30 gives 380, which becomes 20. An up turn wraps below
        // 0: 10 - 30 gives -20, which becomes 340.
        ROTD3D();
        EXPECT_EQ(S.view_angle, 20);
        S.view_angle = 10;
        ROTU3D();
        EXPECT_EQ(S.view_angle, 340);
        EXPECT_EQ(rec.calls("VSVRTP").back(), "VSVRTP(0,45,340)") << "the redraw uses the turned view";
        const int start = S.view_direction;
        // Eighteen turns of 100 degrees add 1800 degrees, which is five times 360.
        for (int k = 0; k < 18; ++k) ROTR3D();
        EXPECT_EQ(S.view_direction, start) << "18 turns of 100 degrees are five full circles";
        ROTL3D();
        // A left turn of 100 degrees is the same as a right turn of 260 degrees.
        EXPECT_EQ(S.view_direction, (start + 260) % 360);
        // Steps beyond a full circle keep the angles within 0 to 359.
        S.step_updown = 750;
        for (int k = 0; k < 5; ++k) {
            ROTD3D();
            EXPECT_GE(S.view_angle, 0);
            EXPECT_LT(S.view_angle, 360);
            ROTU3D();
            ROTU3D();
            EXPECT_GE(S.view_angle, 0);
            EXPECT_LT(S.view_angle, 360);
        }
    };
    PLOT(1);
}

TEST(ViewAngles, PrintingAllSurfacesNormalisesFirst)
{
    Recording rec;
    single_sets(5, 2);
    PLOT_STORE.view_angle = 400;
    PLOT_STORE.view_direction = 20;
    PLOT(2);
    EXPECT_EQ(rec.calls("VSVRTP"), std::vector<std::string>(2, "VSVRTP(0,25,40)"));
}

TEST(BarLabels, StepsAndTexts)
{
    const std::pair<int, int> steps[] = {{1, 1},   {19, 1},   {20, 2},   {49, 2},   {50, 5},    {99, 5},
                                         {100, 10}, {199, 10}, {200, 20}, {399, 20}, {400, 40}, {1000, 40}};
    // The label step rises at 20, 50, 100, 200 and 400 bars, and stays at 40 from 400 bars up.
    for (const auto& [bars, step] : steps) EXPECT_EQ(label_step(bars), step) << bars;
    // Labels are truncated toward zero, so 12.9 gives 12 and -3.7 gives -3.
    EXPECT_EQ(trimmed(bar_label(12.9)), "12");
    EXPECT_EQ(trimmed(bar_label(-3.7)), "-3");
    EXPECT_EQ(trimmed(bar_label(1000)), "1000");
    // Values too large to fit, and NaN, fill the whole width with stars instead of showing a wrong
    // number.
    EXPECT_EQ(bar_label(1e12), std::string(BAR_LABEL_WIDTH, '*'));
    EXPECT_EQ(bar_label(-1e6), std::string(BAR_LABEL_WIDTH, '*'));
    EXPECT_EQ(bar_label(std::nan("")), std::string(BAR_LABEL_WIDTH, '*'));
    EXPECT_EQ(bar_label(1e300).size(), static_cast<std::size_t>(BAR_LABEL_WIDTH));
}

TEST(BarLabels, LabelledBarsOfAChart)
{
    Recording rec;
    for (int n : {19, 20, 450}) {
        curve_sets(3, 1, 0);
        auto& S = PLOT_STORE;
        // The chart's data start at position 1, replacing curve_sets' data position, so bar k has
        // x = k + 1.9.
        S.data_x[0] = S.data_y[0] = 1;
        S.ND[0] = n;
        for (int k = 0; k < n; ++k) {
            STORE_X[k] = static_cast<float>(k + 1) + 0.9f;
            STORE_Y[k] = 1.0f;
        }
        rec.trace.clear();
        PLTBAR(1, 1);
        const auto labels = rec.calls("KNUMB");
        const int step = n == 19 ? 1 : n == 20 ? 2 : 40;
        // Only every step-th bar is labelled, giving n / step labels. For 450 bars at a step of
        // 40, that is 11.
        ASSERT_EQ(labels.size(), static_cast<std::size_t>(n / step)) << n;
        // The first labelled bar is bar number step. Its x of step + 0.9 shows as step.
        EXPECT_EQ(labels.front(), "KNUMB(" + std::to_string(step) + ")") << "x truncated toward zero";
    }
}

TEST(LogCaption, WrappedOnEveryPage)
{
    // Trailing blanks are dropped before the text is wrapped in lg(). Longer texts are cut to 60
    // characters, as the 70-character case shows.
    EXPECT_EQ(log_caption("time" + std::string(76, ' ')), "lg(time)");
    EXPECT_EQ(log_caption(std::string(80, ' ')), "lg()");
    EXPECT_EQ(log_caption(std::string(70, 'a')), "lg(" + std::string(60, 'a') + ")");
    Recording rec;
    // Type 7 with per_page 0 prints its two sets on two pages, so VSAXDR runs once per page, and
    // each call gets the wrapped caption.
    curve_sets(7, 2, 0);
    PLOT_STORE.LOG = 1;
    PLOT_STORE.x_caption = "time" + std::string(76, ' ');
    PLOT(2);
    EXPECT_EQ(rec.calls("VSAXDR").size(), 2u);
    for (const auto& c : rec.calls("VSAXDR")) EXPECT_EQ(c.rfind("VSAXDR('lg(time)'", 0), 0u) << c;
    EXPECT_EQ(trimmed(PLOT_STORE.x_caption), "time") << "the stored caption stays";
}

} // namespace
} // namespace tarvona::plotview::test
