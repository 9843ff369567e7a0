// Pages a new user drew on screens of one height and several widths: a
// wider window keeps the picture at least as large.
#include "plotview/layer.hpp"
#include "plotview/pages.hpp"
#include "plotview/plot.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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

// An isometric surface over x from 0 to x1 (y from 10 to 20, z from 5 to
// 8, so that no other axis has a label 0): its x axis is labelled at both
// ends, the labels stepping from the lower end.
TEST(NewUserPage, AnIsometricSurfacesXAxisIsLabelledAtItsLowerEnd)
{
    ensure_app();
    for (const double x1 : {0.3, 0.7, 0.75, 0.9, 1.0}) {
        reset_plot_store();
        auto& S = PLOT_STORE;
        auto& B = S.bitmap;
        bitmap_size(1280, 720, B.width, B.height);
        MeasuredPage page(B.width, B.height);
        B.handle = 1;
        B.device = DeviceRecord{7, &B.handle, 0};
        layer().set_devices(&page);
        layer().DDDATA(B.device);
        S.plot_type = 2;
        S.window_marker_size = 0.00015 * B.width / 0.65;
        S.title = "Test plot";
        S.x_caption = "x";
        S.y_caption = "y";
        S.z_caption = "z";
        S.view_angle = 30;
        S.view_direction = 45;
        S.legend[0] = "Legend";
        constexpr int nx = 8, ny = 6;
        S.model_x[0] = S.model_y[0] = S.model_z[0] = 1;
        S.NX[0] = nx;
        S.NY[0] = ny;
        for (int i = 0; i < nx; ++i) STORE_X[i] = static_cast<float>(x1 * i / (nx - 1));
        for (int j = 0; j < ny; ++j) STORE_Y[j] = static_cast<float>(10 + 2 * j);
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) STORE_Z[i + nx * j] = static_cast<float>(5 + 3.0 * i * j / 35);
        S.data_x[0] = S.data_y[0] = S.data_z[0] = 1 + nx * ny;
        S.NF[0] = 0;
        PLT3D(1, 1);
        std::string labels;
        bool zero = false;
        for (const Placed& p : layer().frame().placed) {
            if (p.kind != Placed::tick_label) continue;
            labels += p.text + " ";
            char* end = nullptr;
            const double d = std::strtod(p.text.c_str(), &end);
            if (end != p.text.c_str() && d == 0) zero = true;
        }
        layer().set_devices(nullptr);
        EXPECT_TRUE(zero) << "x from 0 to " << x1 << ": no label 0 among " << labels;
    }
}

} // namespace
} // namespace tarvona::plotview::test
