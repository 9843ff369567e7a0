// The call sequences of the pages through the drawing layer: what each
// drawing routine asks of the layer, in order, with its arguments.
#include "fake_platform.hpp"
#include "plotview/pages.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

namespace tarvona::plotview::test {
namespace {

// Two curve sets (three model points and two data points, then two and
// one) and a 3 x 2 grid with one scattered point, all in the store.
struct Pages : ::testing::Test {
    // The fake drawing layer records every call as one text entry in rec.trace, in order. Arrays
    // show as {count:first..last}, so the three bar heights 4, -1, 7 print as {3:4..7}. rec.calls
    // picks out the entries whose name starts with the given text.
    Recording rec;
    void SetUp() override
    {
        // The store is global, so it is reset before each test; this also leaves the plot type and
        // view settings at their reset values wherever a test does not set them.
        reset_plot_store();
        auto& S = PLOT_STORE;
        S.nsets = 2;
        S.title = "Title";
        S.x_caption = "time";
        S.y_caption = "amount";
        S.z_caption = "height";
        S.legend[0] = "First";
        S.legend[1] = "Second";
        S.legend_length = 6;
        const float mx[] = {0, 1, 2}, my[] = {-2, 1, 5}, dx[] = {0.5f, 1.5f}, dy[] = {0, 3};
        for (int k = 0; k < 3; ++k) STORE_X[k] = mx[k], STORE_Y[k] = my[k];
        for (int k = 0; k < 2; ++k) STORE_X[3 + k] = dx[k], STORE_Y[3 + k] = dy[k];
        // Store start indices count from 1: start 1 is STORE_X[0], so set one's model curve is
        // entries 0..2 and its data (start 4) are entries 3..4.
        S.model_x[0] = S.model_y[0] = 1;
        S.NC[0] = 3;
        S.data_x[0] = S.data_y[0] = 4;
        S.ND[0] = 2;
        STORE_X[5] = 0, STORE_Y[5] = 1, STORE_X[6] = 3, STORE_Y[6] = 2, STORE_X[7] = 2.5f, STORE_Y[7] = 1.5f;
        // Set two: the model curve starts at 6 (entries 5..6) and its one data point at 8 (entry
        // 7), after set one's five entries.
        S.model_x[1] = S.model_y[1] = 6;
        S.NC[1] = 2;
        S.data_x[1] = S.data_y[1] = 8;
        S.ND[1] = 1;
    }
    // Replaces set one with a 3 x 2 grid: x in entries 20..22, y in 20..21, and NX*NY = 6 z values
    // in 20..25, all with start 21. The one scattered point (NF = 1) is entry 29, start 30. It
    // appears as VSPMDR({1:1..1},{1:15..15},{1:4..4},...) on the shaded surface.
    void grid()
    {
        auto& S = PLOT_STORE;
        const float gx[] = {0, 1, 2}, gy[] = {10, 20}, gz[] = {1, 2, 3, 4, 5, 9};
        for (int k = 0; k < 3; ++k) STORE_X[20 + k] = gx[k];
        for (int k = 0; k < 2; ++k) STORE_Y[20 + k] = gy[k];
        for (int k = 0; k < 6; ++k) STORE_Z[20 + k] = gz[k];
        S.model_x[0] = S.model_y[0] = S.model_z[0] = 21;
        S.NX[0] = 3;
        S.NY[0] = 2;
        S.NF[0] = 1;
        S.data_x[0] = S.data_y[0] = S.data_z[0] = 30;
        STORE_X[29] = 1, STORE_Y[29] = 15, STORE_Z[29] = 4;
    }
    // Three bars at x = 1, 2, 3 with heights 4, -1, 7, starting at 41 (entry 40). The negative
    // middle bar is what makes the scaling calls show the true minimum -1 rather than the end
    // values 4 and 7.
    void bars()
    {
        auto& S = PLOT_STORE;
        const float bx[] = {1, 2, 3}, by[] = {4, -1, 7};
        for (int k = 0; k < 3; ++k) STORE_X[40 + k] = bx[k], STORE_Y[40 + k] = by[k];
        S.data_x[0] = S.data_y[0] = 41;
        S.ND[0] = 3;
    }
};

// The window and the printer open the page in the same order. They differ in the view number and
// the page margins passed to PAGVW and PAGMRG.
const std::vector<std::string> WINDOW_START = {"INITSP", "PAGVW(0)", "PAGMRG(0,1.5,0,0)", "NEWPAG"};
const std::vector<std::string> PRINTER_START = {"INITSP", "PAGVW(4)", "PAGMRG(5,3,2.5,2.5)", "NEWPAG"};

// Concatenates the expected blocks in order, so an expected trace can be written as commented
// groups of calls.
std::vector<std::string> join(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<std::string> titles(const std::string& half, const std::string& size, const std::string& legend)
{
    std::vector<std::string> t = {"TEXTMG(" + half + ")", "TITLE7('N','C','')", "TEXTMG(" + size + ")", "PEN(4)",
                                  "TITLE7('N','C','Title')", "TEXTMG(" + size + ")", "PEN(1)"};
    if (!legend.empty()) t.push_back("TITLE7('N','C','" + legend + "')");
    return t;
}

// The first argument 2 selects the printer (DEVNO(5361) and PRINTER_START). With two sets per page
// the legends go into a key. The second set is drawn with pen 3 and style -999, and its BOTHK7
// entry follows its curves.
TEST_F(Pages, CurvesWithAKeyOnThePrinter)
{
    PLOT_STORE.plot_type = 1;
    PLOT_STORE.sets_per_page = 2;
    // x spans 0..3 over both sets' model and data values, hence XSCALE(0,3,1). y spans -2..5,
    // which crosses zero and brings in the extra axis.
    PLT2D(2, 1, 2);
    const auto want = join({{"DEVNO(5361)"},
                            PRINTER_START,
                            {"PICMRG(2,2,2.1,2)", "CHSET(-9)"},
                            // Ranges over both sets, model then data.
                            {"LIMEXC({3:0..2},3)", "LIMEXC({3:-2..5},3)", "LIMINC({2:0.5..1.5},2)",
                             "LIMINC({2:0..3},2)", "LIMINC({2:0..3},2)", "LIMINC({2:1..2},2)",
                             "LIMINC({1:2.5..2.5},1)", "LIMINC({1:1.5..1.5},1)"},
                            {"XSCALE(0,3,1)", "KSCALE(-2,5,0)", "YSCALE(-2,5,1)"},
                            {"SETPNS(1,1,14,14)", "TEXTMN(0.2)", "TEXTMG(1.1)", "AXLOCN('*C','P')",
                             "AXLBJS('*C','C')", "AXLBGP('XC',0)", "AXGRID('*C',2,-1)", "AXES7('time','amount')"},
                            // y from -2 to 5: the extra axis through y = 0.
                            {"AXCLR('XC',1)", "AXCRSS('XC',0)", "AXIS7('XC','')"},
                            {"BRKNBX(0,-2,3,5,0)", "TEXTMG(0.65)", "DEFPOS(1.15,'B',0,'D',1)", "ADDJST('C')",
                             "TEXTLF(1.6)"},
                            titles("0.4", "0.8", ""),
                            {"TEXTMG(1)", "TEXTLF(1)", "BOXKY(0)", "DEFKYW(4)", "DEFKEY(2,'C','E',5,7)", "ADDJST('L')",
                             "MKSIZE(0.2)", "PEN(1)", "LINEK7(0,' model')", "MARKK7(0,' data')", "BLNKKY",
                             "SETPNS(2,1,2,14)", "BOTHK7(0,0,'First')"},
                            {"BRKNCV({3:0..2},{3:-2..5},3,0)", "MARKCV({2:0.5..1.5},{2:0..3},2,14,1)", "PEN(1)",
                             "MARKCV({2:0.5..1.5},{2:0..3},2,0,1)", "BUNLPR('CST')"},
                            {"SETPNS(3,1,3,14)", "BRKNCV({2:0..3},{2:1..2},2,-999)",
                             "MARKCV({1:2.5..2.5},{1:1.5..1.5},1,14,1)", "BOTHK7(-999,0,'Second')", "PEN(1)",
                             "MARKCV({1:2.5..2.5},{1:1.5..1.5},1,0,1)"},
                            {"ENDPAG"}});
    EXPECT_EQ(rec.trace, want);
}

TEST_F(Pages, OneCurveSetInTheWindow)
{
    PLOT_STORE.plot_type = 1;
    // The first argument 1 selects the window (DEVNO(5363) and WINDOW_START). With one set there
    // is no key.
    PLT2D(1, 1, 1);
    const auto want = join({{"DEVNO(5363)"},
                            WINDOW_START,
                            {"PICMRG(2,0.5,2.1,2.1)", "CHSET(-9)", "LIMEXC({3:0..2},3)", "LIMEXC({3:-2..5},3)",
                             "LIMINC({2:0.5..1.5},2)", "LIMINC({2:0..3},2)", "XSCALE(0,2,1)", "KSCALE(-2,5,0)",
                             "YSCALE(-2,5,1)"}});
    // Asserting that the trace is longer first keeps both slices below inside the trace. Only the
    // opening and the closing calls are compared; the axis calls between them are left unchecked.
    ASSERT_GT(rec.trace.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(rec.trace.begin(), rec.trace.begin() + static_cast<long>(want.size())), want);
    // No key: the legend is a title line, the data markers get pen 3.
    EXPECT_TRUE(rec.calls("DEFKEY").empty());
    const auto tail = join({titles("0.35", "0.7", "First"),
                            {"MKSIZE(0.00015)", "SETPNS(2,1,3,14)", "BRKNCV({3:0..2},{3:-2..5},3,0)",
                             "MARKCV({2:0.5..1.5},{2:0..3},2,14,1)", "PEN(1)", "MARKCV({2:0.5..1.5},{2:0..3},2,0,1)",
                             "BUNLPR('CST')", "ENDPAG"}});
    // Compares the last tail.size() entries, from the title block to ENDPAG.
    EXPECT_EQ(std::vector<std::string>(rec.trace.end() - static_cast<long>(tail.size()), rec.trace.end()), tail);
}

// The contour key comes before any scaling and names the z caption. z runs from 1 to 9, which
// SFZSCL turns into the range 0..10; PEN(2) then draws the contours with RGCNTS on the 3 x 2 grid.
TEST_F(Pages, ContourMap)
{
    grid();
    PLOT_STORE.plot_type = 4;
    PLTCONT(1, 1);
    const auto want = join({{"DEVNO(5363)"},
                            WINDOW_START,
                            {"PICMRG(2,0.5,1.8,1.8)", "CHSET(-9)", "TEXTMG(1)", "BOXKY(0)", "DEFKYW(3)",
                             "DEFKEY(2,'H','E',2,10)", "ADDJST('L')", "MKSIZE(0.00015)", "PEN(1)", "BLNKKY",
                             "SETPNS(2,1,2,14)", "BOTHK7(0,14,'height')"},
                            // z from 1 to 9, rounded to 0 .. 10.
                            {"LIMEXC({6:1..9},6)", "KSCALE(1,9,0)", "SFZSCL(0,10)"},
                            {"LIMEXC({3:0..2},3)", "LIMEXC({2:10..20},2)", "SCALES(0,2,1,10,20,1)"},
                            {"PEN(1)", "TEXTMN(0.2)", "TEXTMG(1.3)", "AXLBJS('*C','C')", "AXGRID('*C',2,-1)",
                             "AXLOCN('*C','P')", "AXLBGP('XC',0)", "AXES7('time','amount')", "BRKNBX(0,10,2,20,0)"},
                            {"PEN(2)", "CTNUMB(1)", "RGCNTS({6:1..9},3,2)"},
                            titles("0.35", "0.7", "First"),
                            {"ENDPAG"}});
    EXPECT_EQ(rec.trace, want);
}

// Six equal z values give no span. KSCALE receives 3..4 instead, a unit range starting at the
// common value, so the scale is not degenerate.
TEST_F(Pages, ContourOfEqualValuesHasAUnitRange)
{
    grid();
    for (int k = 0; k < 6; ++k) STORE_Z[20 + k] = 3.0f;
    // No plot type is set here, so this uses the reset value.
    PLTCONT(1, 1);
    EXPECT_EQ(rec.calls("KSCALE"), std::vector<std::string>{"KSCALE(3,4,0)"});
}

// A view direction of 90 appears as 270 in VSVRTP, and the view angle 30 is passed through. Type 8
// adds the scattered point through VSPMC/VSPMMG/VSPMDR before the surface itself.
TEST_F(Pages, ShadedSurfaceWithPoints)
{
    grid();
    auto& S = PLOT_STORE;
    S.plot_type = 8;
    S.view_angle = 30;
    S.view_direction = 90;
    // The lower z limit in VS3DLM, -0.03, is 0 minus 0.003 times the range 10.
    PLT3DV(1, 1);
    const auto want = join({{"DEVNO(5363)"},
                            WINDOW_START,
                            {"PICMRG(1,0.5,1,2.1)", "CHSET(-9)", "VSFULL(2)", "VSVRTP(0,270,30)"},
                            {"LIMEXC({3:0..2},3)", "LIMEXC({2:10..20},2)", "LIMEXC({6:1..9},6)", "KSCALE(0,2,0)",
                             "KSCALE(10,20,0)", "KSCALE(1,9,0)"},
                            // z from 0 to 10 widened by 0.003 of its range at each end.
                            {"VS3DLM(0,2,10,20,-0.03,10.0301)", "VSFIT('')"},
                            {"VSCHLS(68,120,0.5,1)", "VSCHLS(42,180,0.5,0.7)", "VSCHLS(16,0,0.5,1)", "VSCRNG(16,42)",
                             "VSCRNG(42,68)", "VSEDGV(1)", "VSEDGC(0)", "VSUTOC(-0.03,10.0301,16,68)",
                             "VSAXGC(14,14,14)", "VSAXFC(15,15,15)", "VSNEW"},
                            {"VSCHLS(68,120,0.5,1)", "VSPMC(1)", "VSPMMG(1)",
                             "VSPMDR({1:1..1},{1:15..15},{1:4..4},1,101)"},
                            {"VSXYZ({3:0..2},{2:10..20},{6:1..9},3,2)", "VSOUT"},
                            {"PEN(1)", "TEXTMN(0.2)", "TEXTMG(1.3)", "AXLBGP('Z3',0)",
                             "VSAXDR('time','amount','height')", "BOXKY(0)",
                             "VSK7V('C','F',10.0301,-0.03,'height')"},
                            {"TEXTLF(1.6)"},
                            titles("0.35", "0.7", "First"),
                            {"ENDPLT"}});
    EXPECT_EQ(rec.trace, want);
    // Type 5 draws the same grid without the points.
    rec.trace.clear();
    // Only the plot type changes; the store and the view settings are kept from the first call.
    S.plot_type = 5;
    PLT3DV(1, 1);
    EXPECT_TRUE(rec.calls("VSPMDR").empty());
}

// The isometric printer page has no PICMRG. It sets the mesh size to the grid's 3 x 2 and the view
// angle to 30, then draws with XYSURF, passing z first and then the x and y arrays.
TEST_F(Pages, IsometricSurface)
{
    grid();
    auto& S = PLOT_STORE;
    S.plot_type = 2;
    S.view_angle = 30;
    S.view_direction = 90;
    PLT3D(2, 1);
    const auto want = join({{"DEVNO(5361)"},
                            PRINTER_START,
                            {"CHSET(-9)", "ISTYPE(3)", "ISFULL(1)", "LIMEXC({6:1..9},6)", "KSCALE(1,9,0)",
                             "SFZSCL(0,10)", "SFMESH(3,2)", "ISANG(30)", "ISVIEW(1)", "ISDIAG(0)", "SETPNS(8,8,2,2)",
                             "XYSURF({6:1..9},3,2,{3:0..2},{2:10..20})"},
                            {"PEN(1)", "TEXTMN(0.2)", "TEXTMG(1.1)", "AXSBDV('ZI',0,2)", "AXLBJS('*I','C')",
                             "AXLBGP('ZI',0)", "ISAXD7('time','amount','height')", "TEXTLF(1.6)"},
                            titles("0.4", "0.8", "First"),
                            {"ENDPAG"}});
    EXPECT_EQ(rec.trace, want);
}

// KNUMB is called once per bar, with labels 1..3. LIMEXC sees the heights {3:4..7}, yet KSCALE
// finds -1..7. BARRNG(-2,8) lies one unit beyond that at each end, and the shaded bars below use
// the same -2..8 in VS3DLM.
TEST_F(Pages, BarChartInTheWindow)
{
    bars();
    PLOT_STORE.plot_type = 3;
    PLTBAR(1, 1);
    const auto want = join({{"DEVNO(5363)"},
                            WINDOW_START,
                            {"PICMRG(2,0.5,2.1,2.1)", "CHSET(-9)", "NEWPIC", "KNUMB(1)", "KNUMB(2)", "KNUMB(3)",
                             "LIMEXC({3:4..7},3)", "KSCALE(-1,7,0)", "BARRNG(-2,8)"},
                            {"SETPNS(1,1,14,14)", "TEXTMN(0.2)", "TEXTMG(1.3)", "AXLOCN('*B','P')",
                             "AXLBJS('NB','C')", "AXLBGP('NB',0)", "AXGRID('NB',1,-1)", "BARFMT('C',60)", "SHPEN(2)"},
                            {"BARCHT({3:4..7},3,1,'amount','time')", "AXCLR('*B',1)", "AXLOCN('*B','F')",
                             "AXGRID('*B',0,0)"},
                            // The window fills the bars, then outlines them.
                            {"PEN(1)", "SHPATT(-1,1)", "BARCHT({3:4..7},3,1,'','')"},
                            {"PEN(1)", "AXCRSS('LB',0)", "AXIS7('LB','')", "TEXTMG(0.9)", "DEFPOS(0.65,'B',0,'D',1)",
                             "TEXTLF(1.6)"},
                            titles("0.35", "0.7", "First"),
                            {"ENDPAG"}});
    EXPECT_EQ(rec.trace, want);
}

// Only the order of neighbouring calls is checked. at returns the trace size for a missing call,
// so a missing call makes the position plus one disagree and the check fails.
TEST_F(Pages, BarChartOnThePrinterIsHatched)
{
    bars();
    PLTBAR(2, 1);
    const auto& t = rec.trace;
    const auto at = [&](const std::string& s) { return std::find(t.begin(), t.end(), s) - t.begin(); };
    EXPECT_EQ(at("PICMRG(2,2,1,1)") + 1, at("PAGMRG(5.5,1.5,2.5,2)"));
    EXPECT_EQ(at("SHPEN(2)") + 1, at("SHGAP(0.05)"));
    EXPECT_EQ(at("SHGAP(0.05)") + 1, at("SHPATT(8,1)"));
    EXPECT_EQ(at("AXGRID('*B',0,0)") + 1, at("AXIS7('NB','')"));
    EXPECT_EQ(at("AXIS7('NB','')") + 1, at("AXIS7('LB','')"));
    // The printer draws the bars once, hatched with SHPATT(8,1), where the window draws them
    // twice: filled, then outlined.
    EXPECT_EQ(rec.calls("BARCHT").size(), 1u);
}

// The shaded bars take the y limits from the heights and the x limits from the bar positions 1..3.
// Each bar is drawn by VSBRTN into a 3 by 1 block.
TEST_F(Pages, ShadedBars)
{
    bars();
    PLOT_STORE.plot_type = 6;
    PLTBARV(1, 1);
    const auto want = join({{"DEVNO(5363)"},
                            WINDOW_START,
                            {"PICMRG(2,1,1.3,1.3)", "CHSET(-9)", "NEWPIC", "KNUMB(1)", "KNUMB(2)", "KNUMB(3)",
                             "LIMEXC({3:4..7},3)", "KSCALE(-1,7,0)", "LIMEXC({3:1..3},3)", "KSCALE(1,3,0)"},
                            {"VS3DLM(0,3,0,1,-2,8)", "VSFITP(3,1,2.1)"},
                            {"VSCHLS(68,120,0.5,1)", "VSCHLS(42,180,0.5,0.7)", "VSCHLS(16,0,0.5,1)", "VSCRNG(16,42)",
                             "VSCRNG(42,68)", "VSUTOC(-2,8,16,68)"},
                            {"AXSBDV('X3',1,1)", "AXSBDV('Z3',-2,2)", "AXSBDV('Y3',0,1)", "VSAXGC(14,14,14)",
                             "VSAXFC(15,15,15)", "VSFULL(2)", "VSVRTP(0,0,0)", "VSNEW", "VSEDGV(1)", "VSEDGC(1)",
                             "VSFILC(14)"},
                            {"VSBLFL(1,3,0,1,-0.03,0.03)", "VSBRBZ(0)", "VSBRSZ(0.1,0.9,0.1,0.9)",
                             "VSBRTN({3:4..7},3,1)", "VSOUT"},
                            {"PEN(1)", "TEXTMN(0.2)", "TEXTMG(1.2)", "AXLBGP('Z3',0)", "AXCLR('Y3',1)",
                             "AXCLR('X3',1)", "AXLOCN('*3','P')", "VSAXDR('time','','amount')",
                             "AXTXT7('X3',0.5,1,3)", "BOXKY(0)", "VSK7V('C','F',8,-2,'amount')"},
                            {"TEXTLF(1.6)"},
                            titles("0.35", "0.7", "First"),
                            {"ENDPLT"}});
    EXPECT_EQ(rec.trace, want);
}

TEST_F(Pages, ShadedBarsOfManyBarsAndOfNone)
{
    auto& S = PLOT_STORE;
    S.data_x[0] = S.data_y[0] = 1;
    S.ND[0] = 120;
    // Bars at x = 2, 4, ..., 240, all of height 1, with the data starting at 1. The depth is xmax
    // over the number of bars, 240 / 120 = 2. VSFITP's last value, 168, is 0.7 of 240, as 2.1 is
    // 0.7 of 3 for the three bars above.
    for (int k = 0; k < 120; ++k) STORE_X[k] = 2.0f * (k + 1), STORE_Y[k] = 1.0f;
    PLTBARV(1, 1);
    EXPECT_EQ(rec.calls("VS3DLM").front().rfind("VS3DLM(0,240,0,2,", 0), 0u) << "depth xmax/n = 2";
    EXPECT_EQ(rec.calls("VSFITP"), std::vector<std::string>{"VSFITP(240,2.4,168)"});
    // No bars: the titles only.
    S.ND[0] = 0;
    rec.trace.clear();
    PLTBARV(1, 1);
    EXPECT_TRUE(rec.calls("VS").empty());
    EXPECT_EQ(rec.calls("TITLE7").size(), 3u);
    EXPECT_EQ(rec.trace.back(), "ENDPLT");
    rec.trace.clear();
    PLTBAR(1, 1);
    EXPECT_TRUE(rec.calls("TITLE7").empty()) << "type 3 ends the page before the titles";
    EXPECT_EQ(rec.trace.back(), "ENDPAG");
}

// Type 7 draws each set as a ribbon. VSPLDR gets the x values, a depth array of zeros of the same
// length, and the y values. VSLINC gives the sets pens 2 and 3, and the single VS3DLM covers x
// 0..3 and y -2..5 over both sets, with a depth of -0.02..0.02.
TEST_F(Pages, ShadedCurvesCopyTheirSets)
{
    auto& S = PLOT_STORE;
    S.plot_type = 7;
    S.sets_per_page = 2;
    PLT2DV(1, 1, 2);
    const auto draws = rec.calls("VSPLDR");
    EXPECT_EQ(draws, (std::vector<std::string>{"VSPLDR({3:0..2},{3:0..0},{3:-2..5},3)",
                                               "VSPLDR({2:0..3},{2:0..0},{2:1..2},2)"}));
    EXPECT_EQ(rec.calls("VSLINC"), (std::vector<std::string>{"VSLINC(2)", "VSLINC(3)"}));
    EXPECT_EQ(rec.calls("VS3DLM"), std::vector<std::string>{"VS3DLM(0,3,-0.02,0.02,-2,5)"});
    EXPECT_EQ(rec.calls("VSFITP"), std::vector<std::string>{"VSFITP(1,0.04,1)"});
    EXPECT_EQ(rec.calls("PICMRG"), std::vector<std::string>{"PICMRG(0,0,3,2.3)"});
    EXPECT_EQ(rec.calls("DEFKEY"), std::vector<std::string>{"DEFKEY(2,'C','E',5,7)"});
    EXPECT_EQ(rec.calls("BOTHK7"), (std::vector<std::string>{"BOTHK7(-999,0,'First')", "BOTHK7(-999,0,'Second')"}));
    EXPECT_EQ(rec.trace.back(), "ENDPLT");
}

} // namespace
} // namespace tarvona::plotview::test
