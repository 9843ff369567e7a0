/*
 * Runs a plotting session. PLOT sends output mode 1 to a window and mode 2 to the printer, and
 * each branch picks a handler by the plot type's group: curves, surfaces or bars. The window
 * handlers set the paging state in PLOT_STORE.page, draw the first page into the bitmap that
 * BMINIT made, and build a window whose buttons call back into this file. Those callbacks move the
 * page or the view angles and redraw through redraw, or send the current page to the printer.
 * set_platform must run before anything that reaches platform().
 */
#include "plotview/plot.hpp"

#include "plotview/layer.hpp"
#include "plotview/pages.hpp"
#include "plotview/store.hpp"

#include <algorithm>

namespace tarvona::plotview {

namespace {

Platform* the_platform = nullptr;

// The factor of the bitmap size: 0.65 as single precision holds it.
constexpr double BITMAP_FACTOR = static_cast<double>(0.65f);
constexpr int MAX_SCREEN_WIDTH = 1280;
constexpr int MAX_SCREEN_HEIGHT = 960;

PageState& page() { return PLOT_STORE.page; }

// The page of the type with the given sets, in the given drawing mode.
void draw(int mode, int first, int count)
{
    // Curve types draw a range of sets; the other types draw only set first and ignore count. An
    // unknown type draws nothing.
    switch (PLOT_STORE.plot_type) {
    case CURVES: PLT2D(mode, first, count); break;
    case SHADED_CURVES: PLT2DV(mode, first, count); break;
    case CONTOUR: PLTCONT(mode, first); break;
    case ISOMETRIC: PLT3D(mode, first); break;
    case SHADED_SURFACE:
    case SHADED_SURFACE_POINTS: PLT3DV(mode, first); break;
    case BARS: PLTBAR(mode, first); break;
    case SHADED_BARS: PLTBARV(mode, first); break;
    default: break;
    }
}

// Points the layer back at the window bitmap, redraws the current page, then has the platform show
// the bitmap. The paging and rotation callbacks call it after changing the page or the angles.
void redraw(int count)
{
    layer().DDDATA(PLOT_STORE.bitmap.device);
    draw(WINDOW_MODE, page().first_set, count);
    platform().window_update(&PLOT_STORE.bitmap.handle);
}

// The window: caption, bitmap box, background and the four buttons; the
// surface window continues with its tool-bar.
void build_window(Callback next, Callback prev, Callback print, bool surfaces)
{
    // The Next and Prev buttons get the addresses of page().next_enabled and page().prev_enabled,
    // so the flags that the paging callbacks set govern those buttons.
    auto& W = platform();
    auto& S = PLOT_STORE;
    W.window_printf("%ww[no_maxbox]&", {});
    W.window_printf("%ca@&", {WinArg::of(S.window_caption)});
    W.window_printf("%ob[thin_panelled]%`cu%dw%cb&", {WinArg::of(ARROW_CURSOR), WinArg::of(&S.bitmap.handle)});
    W.window_printf("%bg&", {WinArg::of(RGB(245, 245, 205))});
    W.window_printf("%7~^bt[&Next]&", {WinArg::of(&page().next_enabled), WinArg::of(next)});
    W.window_printf("%nl%nl%7~^bt[&Prev]&", {WinArg::of(&page().prev_enabled), WinArg::of(prev)});
    W.window_printf("%nl%nl%7^bt[P&rint]&", {WinArg::of(print)});
    if (!surfaces) {
        W.window_printf("%nl%nl%7`bt[&Close]", {});
        return;
    }
    W.window_printf("%nl%nl%7`bt[&Close]&", {});
    // The variables that go with the tool-bar buttons; the program never reads them.
    static int down = 0, up = 0, left = 0, right = 0;
    // Each tool-bar button gets its name twice and its name with D appended, followed by its
    // variable and its callback.
    auto tool = [](const char* name) {
        const std::string n = name;
        return std::vector<WinArg>{WinArg::of(n), WinArg::of(n), WinArg::of(n + "D")};
    };
    auto args = [&](const char* name, int* var, Callback cb) {
        auto a = tool(name);
        a.push_back(WinArg::of(var));
        a.push_back(WinArg::of(cb));
        return a;
    };
    W.window_printf("%nl%nl%^tb&", args("DOWN", &down, ROTD3D));
    W.window_printf("    %^tb&", args("UP", &up, ROTU3D));
    W.window_printf("%nl%nl%nl%^tb&", args("LEFT", &left, ROTL3D));
    W.window_printf("    %^tb", args("RIGHT", &right, ROTR3D));
}

// The number of sets on the page that starts at the first set.
int sets_on_page()
{
    // Example: with first set 7, 3 sets a page and last set 8, the page would end at 9, past 8, so
    // it holds 2 sets.
    const auto& P = page();
    return P.first_set + P.sets_per_page - 1 > P.last_set ? P.last_set - P.first_set + 1 : P.sets_per_page;
}

} // namespace

void set_platform(Platform* p) { the_platform = p; }

// Dereferences the pointer that set_platform stored, so set_platform has to come first.
Platform& platform() { return *the_platform; }

// Red goes in the low byte, then green, then blue: RGB(245, 245, 205) = 245 + 245 * 256 + 205 *
// 65536 = 13497845.
int RGB(int r, int g, int b) { return r | (g << 8) | (b << 16); }

// The screen is clamped to 1280 by 960 before scaling, and the products are truncated. A 1920 by
// 1080 screen gives 831 by 623, because 1280 times the single-precision 0.65 falls just under 832.
void bitmap_size(int screen_width, int screen_height, int& width, int& height)
{
    const int w = std::min(screen_width, MAX_SCREEN_WIDTH);
    const int h = std::min(screen_height, MAX_SCREEN_HEIGHT);
    width = static_cast<int>(w * BITMAP_FACTOR);
    height = static_cast<int>(h * BITMAP_FACTOR);
}

// Must run before any window drawing. It sizes the bitmap from the screen, gets its handle from
// the platform and makes its device record the layer's target.
void BMINIT()
{
    auto& B = PLOT_STORE.bitmap;
    int sw = 0, sh = 0;
    platform().screen_size(sw, sh);
    bitmap_size(sw, sh, B.width, B.height);
    B.handle = platform().get_bitmap_dc(B.width, B.height);
    B.device = DeviceRecord{7, &B.handle, 0};
    layer().DDDATA(B.device);
}

void PLOT(int output_mode)
{
    const int type = PLOT_STORE.plot_type;
    // An output mode other than 1 or 2 draws nothing, but ENDPLT still runs.
    if (output_mode == 1) {
        BMINIT();
        if (is_curve_group(type)) WPL2D();
        else if (is_surface_group(type)) WPL3D();
        else if (is_bar_group(type)) WPLBAR();
    } else if (output_mode == 2) {
        if (is_curve_group(type)) PPL2D();
        else if (is_surface_group(type)) PPL3D();
        else if (is_bar_group(type)) PPLBAR();
    }
    layer().ENDPLT();
}

void WPL2D()
{
    auto& S = PLOT_STORE;
    auto& P = page();
    // The window marker size is scaled by the bitmap width over 0.65 each time WPL2D runs.
    S.window_marker_size = S.window_marker_size * S.bitmap.width / 0.65;
    P.last_set = S.nsets;
    P.first_set = 1;
    // A store value of 0 pages one set at a time. When one page holds every set, the count drops
    // to nsets and Next starts disabled.
    P.sets_per_page = S.sets_per_page == 0 ? 1 : S.sets_per_page;
    if (P.sets_per_page >= S.nsets) {
        P.sets_per_page = S.nsets;
        P.next_enabled = 0;
    } else {
        P.next_enabled = 1;
    }
    P.prev_enabled = 0;
    draw(WINDOW_MODE, 1, P.sets_per_page);
    build_window(NXT2D, PRV2D, PRN2D, false);
}

namespace {

// Paging of one set per page, starting at set 1.
void single_set_pages()
{
    auto& P = page();
    P.last_set = PLOT_STORE.nsets;
    P.first_set = 1;
    P.next_enabled = PLOT_STORE.nsets == 1 ? 0 : 1;
    P.prev_enabled = 0;
}

} // namespace

void WPL3D()
{
    auto& S = PLOT_STORE;
    single_set_pages();
    // The angles are normalised, and the direction shifted by -45, before the first draw; the
    // rotation buttons keep them in range afterwards.
    ADJANG(S.view_angle, S.view_direction);
    draw(WINDOW_MODE, 1, 1);
    build_window(NXT3D, PRV3D, PRN3D, true);
}

void WPLBAR()
{
    single_set_pages();
    draw(WINDOW_MODE, 1, 1);
    build_window(NXTBAR, PRVBAR, PRNBAR, false);
}

int NXT2D()
{
    auto& P = page();
    // Example with 8 sets, 3 a page: first set 1 moves to 4, which ends at 6 and keeps Next on;
    // then to 7, which would end at 9, so 2 sets are drawn and Next turns off.
    P.first_set += P.sets_per_page;
    const int end = P.first_set + P.sets_per_page - 1;
    int count = P.sets_per_page;
    if (end == P.last_set) {
        P.next_enabled = 0;
    } else if (end > P.last_set) {
        count = P.last_set - P.first_set + 1;
        P.next_enabled = 0;
    }
    P.prev_enabled = 1;
    redraw(count);
    return 1;
}

int PRV2D()
{
    auto& P = page();
    // Steps back a full page, so leaving a short last page restores full pages: first set 7 goes
    // back to 4, with 3 sets drawn.
    P.first_set -= P.sets_per_page;
    if (P.first_set == 1) P.prev_enabled = 0;
    P.next_enabled = 1;
    redraw(P.sets_per_page);
    return 1;
}

int PRN2D()
{
    // Prints the page now shown, with the same sets, then ends the printer plot.
    draw(PRINTER_MODE, page().first_set, sets_on_page());
    layer().ENDPLT();
    return 1;
}

namespace {

int next_single()
{
    auto& P = page();
    P.first_set += 1;
    // Next turns off on reaching the last set, and Prev turns on after any step forward.
    if (P.first_set == P.last_set) P.next_enabled = 0;
    P.prev_enabled = 1;
    redraw(1);
    return 1;
}

int prev_single()
{
    auto& P = page();
    P.first_set -= 1;
    if (P.first_set == 1) P.prev_enabled = 0;
    P.next_enabled = 1;
    redraw(1);
    return 1;
}

int print_single()
{
    draw(PRINTER_MODE, page().first_set, 1);
    layer().ENDPLT();
    return 1;
}

} // namespace

int NXT3D() { return next_single(); }
int PRV3D() { return prev_single(); }
int PRN3D() { return print_single(); }
int NXTBAR() { return next_single(); }
int PRVBAR() { return prev_single(); }
int PRNBAR() { return print_single(); }

void PPL2D()
{
    const int n = PLOT_STORE.nsets;
    // Example with 8 sets, 3 a page: the pages start at sets 1, 4 and 7, and the last holds 2
    // sets.
    const int step = PLOT_STORE.sets_per_page == 0 ? 1 : PLOT_STORE.sets_per_page;
    for (int first = 1; first <= n; first += step) {
        const int count = first + step > n ? n - first + 1 : step;
        draw(PRINTER_MODE, first, count);
    }
}

void PPL3D()
{
    ADJANG(PLOT_STORE.view_angle, PLOT_STORE.view_direction);
    for (int s = 1; s <= PLOT_STORE.nsets; ++s) draw(PRINTER_MODE, s, 1);
}

void PPLBAR()
{
    for (int s = 1; s <= PLOT_STORE.nsets; ++s) draw(PRINTER_MODE, s, 1);
}

void ADJANG(int& angle, int& direction)
{
    // Example: an angle of -30 becomes 330, and a direction of 30 becomes 30 - 45 = -15, then 345.
    angle %= 360;
    if (angle < 0) angle += 360;
    direction = (direction - 45) % 360;
    if (direction < 0) direction += 360;
}

namespace {

int turned()
{
    redraw(1);
    return 1;
}

} // namespace

namespace {

// One turn: the angle moves by the step and stays within 0 to 359 degrees
// whatever the step.
void turn(int& angle, int by)
{
    // Example: 350 + 20 gives 10, and 5 - 20 gives -15, then 345.
    angle = (angle + by) % 360;
    if (angle < 0) angle += 360;
}

} // namespace

// Down raises the view angle by step_updown and Up lowers it; Right raises the direction by
// step_leftright and Left lowers it. Each turn then redraws the window.
int ROTD3D()
{
    turn(PLOT_STORE.view_angle, PLOT_STORE.step_updown);
    return turned();
}

int ROTU3D()
{
    turn(PLOT_STORE.view_angle, -PLOT_STORE.step_updown);
    return turned();
}

int ROTR3D()
{
    turn(PLOT_STORE.view_direction, PLOT_STORE.step_leftright);
    return turned();
}

int ROTL3D()
{
    turn(PLOT_STORE.view_direction, -PLOT_STORE.step_leftright);
    return turned();
}

} // namespace tarvona::plotview
