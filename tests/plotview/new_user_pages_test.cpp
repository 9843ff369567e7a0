// Pages a new user drew on screens of one height and several widths: a
// wider window keeps the picture at least as large.
#include "support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarvona::plotview::test {
namespace {

Box snapshot_box(int type, const std::string& screen)
{
    TempDir dir;
    std::string model, data;
    for (int k = 0; k <= 14; ++k) model += rec(0.05 * k, 3.3 * (k / 14.0) * (k / 14.0));
    data = rec(0.1, 0.1) + rec(0.7, 3.3);
    dir.write("m", model);
    dir.write("d", data);
    Control c;
    c.type = type;
    c.files = {"m", "d"};
    c.legends = {"Legend"};
    dir.write("sp_ctrl.dat", c.text());
    const ProgramRun r = run_in(dir, PLOTVIEW_EXE, {},
                                {"PLOTVIEW_SCREEN=" + screen, "PLOTVIEW_SNAPSHOT=" + dir.file("shot")});
    EXPECT_EQ(r.status, 0) << r.console;
    return box_of(read_file(dir.file("shot-page-1.txt")));
}

// 1024x768 and 1366x768 give bitmaps of one height (499 pixels), the
// second wider: its picture of curves must not be smaller.
TEST(NewUserPage, AWiderWindowOfTheSameHeightKeepsThePictureSize)
{
    for (const int type : {1, 7}) {
        const Box narrow = snapshot_box(type, "1024x768"), wide = snapshot_box(type, "1366x768");
        const double nw = narrow.x1 - narrow.x0, nh = narrow.y1 - narrow.y0;
        const double ww = wide.x1 - wide.x0, wh = wide.y1 - wide.y0;
        EXPECT_GE(ww, 0.98 * nw) << "type " << type << ": " << ww << "x" << wh << " at 1366x768, " << nw << "x"
                                 << nh << " at 1024x768";
        EXPECT_GE(wh, 0.98 * nh) << "type " << type << ": " << ww << "x" << wh << " at 1366x768, " << nw << "x"
                                 << nh << " at 1024x768";
    }
}

} // namespace
} // namespace tarvona::plotview::test
