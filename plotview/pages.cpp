/*
 * Draws one page of each plot type through the drawing layer, reading the sets from PLOT_STORE by
 * their 1-based numbers. Each public page routine opens through start_page, curve_page or
 * bar_page, which choose the device, run SPSTART and set picture margins. It then computes ranges
 * and round scales, draws axes, curves, grid or bars and the titles, and closes with ENDPAG or
 * ENDPLT. The drawing mode, WINDOW_MODE or PRINTER_MODE, picks the device and, through m, which
 * entry of each two-entry size table applies. The shaded routines share colour_ramp, and VSUTOC
 * then spreads a value range over its colour indices 16 to 68.
 */
#include "plotview/pages.hpp"

#include "plotview/layer.hpp"
#include "plotview/store.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarvona::plotview {

namespace {

// Sizes per drawing mode (window, printer).
constexpr double TITLE_SIZE[2] = {0.7, 0.8};
constexpr double LEGEND_TITLE_SIZE[2] = {0.7, 0.8};
constexpr double POSITION_TEXT_SIZE[2] = {0.9, 0.65};
constexpr double AXIS_TEXT_SIZE[2] = {1.3, 1.1};
constexpr double POSITION_VALUE[2] = {0.65, 1.15};
constexpr double PRINTER_MARKER_SIZE = 0.2;

// Index into the two-entry size tables: 1 for the printer, 0 for every other mode, so any mode
// that is not PRINTER_MODE is sized as the window.
int m(int mode) { return mode == PRINTER_MODE ? 1 : 0; }
// Printer markers keep one fixed size, while window markers use the store's size, which WPL2D
// scales by the bitmap width before the first curve page.
double marker_size(int mode) { return mode == PRINTER_MODE ? PRINTER_MARKER_SIZE : PLOT_STORE.window_marker_size; }
int device(int mode) { return mode == PRINTER_MODE ? PRINTER_DEVICE : BITMAP_DEVICE; }

// Set s is at index s - 1 because sets count from 1, so s must be at least 1.
std::string key_text(int s) { return PLOT_STORE.legend[static_cast<std::size_t>(s - 1)] + " "; }
const std::string& legend(int s) { return PLOT_STORE.legend[static_cast<std::size_t>(s - 1)]; }

// The blank half line, the plot title and (when wanted) the legend line.
void titles(int mode, int set, bool with_legend)
{
    // The blank title is written at half the title size, so it adds a half line of space above the
    // title. The title itself is drawn in pen 4, and the legend line in pen 1.
    auto& L = layer();
    L.TEXTMG(TITLE_SIZE[m(mode)] / 2);
    L.TITLE7("N", "C", " ");
    L.TEXTMG(TITLE_SIZE[m(mode)]);
    L.PEN(4);
    L.TITLE7("N", "C", PLOT_STORE.title);
    L.TEXTMG(LEGEND_TITLE_SIZE[m(mode)]);
    L.PEN(1);
    if (with_legend) L.TITLE7("N", "C", legend(set));
}

// The x and y ranges of the model curves and data of the sets on a page.
struct Ranges {
    double xmin, xmax, ymin, ymax;
};

// Only the first set's model curve goes through LIMEXC. Every later curve, and every data array
// including the first set's, goes through LIMINC on the same four limits. The result therefore
// spans all model and data points of sets first to first + count - 1. count must be at least 1,
// since the limits get their values only inside the loop.
Ranges curve_ranges(int first, int count)
{
    auto& L = layer();
    const auto& S = PLOT_STORE;
    double xmin, xmax, ymin, ymax;
    for (int s = first; s < first + count; ++s) {
        const auto i = static_cast<std::size_t>(s - 1);
        if (s == first) {
            L.LIMEXC(X_at(S.model_x[i]), S.NC[i], xmin, xmax);
            L.LIMEXC(Y_at(S.model_y[i]), S.NC[i], ymin, ymax);
        } else {
            L.LIMINC(X_at(S.model_x[i]), S.NC[i], xmin, xmax);
            L.LIMINC(Y_at(S.model_y[i]), S.NC[i], ymin, ymax);
        }
        L.LIMINC(X_at(S.data_x[i]), S.ND[i], xmin, xmax);
        L.LIMINC(Y_at(S.data_y[i]), S.ND[i], ymin, ymax);
    }
    return {xmin, xmax, ymin, ymax};
}

// Key width is the longest legend, never less than 6, plus one: a legend length of 4 gives 7, and
// one of 10 gives 11.
int key_width() { return std::max(PLOT_STORE.legend_length, 6) + 1; }

// The labels of a bar chart: every step-th bar carries its x value.
std::array<std::string, MAXBAR> BAR_LABELS;

// Every label is first blanked to BAR_LABEL_WIDTH spaces, so bars that fall off the step stay
// unlabelled. With 30 bars the step is 2, so bars 2, 4, ..., 30 get labels. A value that fits goes
// through KNUMB as its truncated integer; a value that bar_label rejects keeps its row of
// asterisks.
void build_labels(const float* x, int n)
{
    const int step = label_step(n);
    for (int k = 1; k <= std::min(n, MAXBAR); ++k) {
        auto& label = BAR_LABELS[static_cast<std::size_t>(k - 1)];
        label.assign(BAR_LABEL_WIDTH, ' ');
        if (k % step != 0) continue;
        const std::string text = bar_label(x[k - 1]);
        if (text.find('*') == std::string::npos)
            layer().KNUMB(static_cast<int>(std::trunc(static_cast<double>(x[k - 1]))), label);
        else
            label = text;
    }
}

// The z range of a grid, one unit wide when all values are equal.
void z_range(const float* z, long long cells, double& zmin, double& zmax)
{
    // Example: a grid whose z values are all 5 gives the range 5 to 6, so the scales built from it
    // never get equal limits.
    layer().LIMEXC(z, static_cast<int>(cells), zmin, zmax);
    if (zmin >= zmax) zmax = zmin + 1.0;
}

// The grid of a set: NX x values, NY y values and NX*NY z values.
struct Grid {
    const float *x, *y, *z;
    int nx, ny;
    // nx * ny is formed in long long, so the product is not computed in int.
    long long cells() const { return static_cast<long long>(nx) * ny; }
};

// The grid of a set lives in its model arrays: x and y hold the axis values, and z holds the
// surface heights.
Grid grid_of(int set)
{
    const auto& S = PLOT_STORE;
    const auto i = static_cast<std::size_t>(set - 1);
    return {X_at(S.model_x[i]), Y_at(S.model_y[i]), Z_at(S.model_z[i]), S.NX[i], S.NY[i]};
}

// Picture margins in cm.
struct Margins {
    double left, right, bottom, top;
};

// The start of a page: its device, the page, the window's picture margins
// (the printer's too where given; else it keeps the page's) and the
// character set.
void start_page(int mode, const Margins& window, const Margins* printer = nullptr)
{
    auto& L = layer();
    L.DEVNO(device(mode));
    SPSTART(mode);
    if (const Margins* p = mode == WINDOW_MODE ? &window : printer) L.PICMRG(p->left, p->right, p->bottom, p->top);
    L.CHSET(-9);
}

// The start of a page of curves, plain or shaded: the page with the margins
// for one set a page or for several (which make room for the key), and the
// ranges of its sets.
Ranges curve_page(int mode, int first, int count, const Margins& one, const Margins& several,
                  const Margins* printer_several = nullptr)
{
    // Keying follows the store's sets_per_page, not the page state's. A value of 0 means one set a
    // page, with its legend in the titles. Any positive value gets the key margins, even on a page
    // that holds fewer sets.
    const bool keyed = PLOT_STORE.sets_per_page > 0;
    start_page(mode, keyed ? several : one, keyed ? printer_several : nullptr);
    return curve_ranges(first, count);
}

// The frame of the key of a page of several sets: a line for the model, one
// for the data, a blank one and one per set.
void curve_key(int mode)
{
    // Key boxes are off. DEFKYW gets 3 for the window and 4 for the printer. With sets_per_page 4
    // the key has 7 rows, each key_width wide.
    auto& L = layer();
    L.TEXTMG(1.0);
    L.TEXTLF(1.0);
    L.BOXKY(0);
    L.DEFKYW(mode + 2);
    L.DEFKEY(2, "C", "E", PLOT_STORE.sets_per_page + 3, key_width());
    L.ADDJST("L");
}

// The round z scale of a grid page (contour map, isometric surface).
void grid_z_scale(const float* z, long long cells, double& z1, double& z2, double& z3)
{
    // KSCALE turns the z range into z1, z2 and z3, and SFZSCL gets z1 and z2. PLT3D also passes z1
    // and z3 to AXSBDV for the z-axis subdivisions.
    double zmin, zmax;
    z_range(z, cells, zmin, zmax);
    layer().KSCALE(zmin, zmax, 0, z1, z2, z3);
    layer().SFZSCL(z1, z2);
}

// The colour ramp of the shaded plots: blue, through yellow, to red.
void colour_ramp()
{
    // Sets colours 68, 42 and 16 from hue, lightness and saturation, then fills the two index
    // ranges between them. VSUTOC later spreads a value range over exactly these indices, 16 to
    // 68.
    auto& L = layer();
    L.VSCHLS(68, 120.0, 0.5, 1.0);
    L.VSCHLS(42, 180.0, 0.5, 0.7);
    L.VSCHLS(16, 0.0, 0.5, 1.0);
    L.VSCRNG(16, 42);
    L.VSCRNG(42, 68);
}

// The value range of a bar chart: a bar stands from 0, and its length
// shows its value only when the axis reaches 0.
void with_zero(double& ymin, double& ymax)
{
    // Example: heights from 3 to 9 give 0 to 9, and heights from -2 to -1 give -2 to 0.
    ymin = std::min(ymin, 0.0);
    ymax = std::max(ymax, 0.0);
}

// The start of a bar-chart page, with the window's picture margins; the
// number of bars.
int bar_page(int mode, int set, double left, double right, double bottom, double top)
{
    // In printer mode the picture margins are fixed, and PAGMRG replaces the page margins that
    // SPSTART set. NEWPIC then opens the picture. The bar count is capped at MAXBAR because
    // BAR_LABELS holds only that many labels.
    auto& L = layer();
    L.DEVNO(device(mode));
    SPSTART(mode);
    if (mode == WINDOW_MODE) {
        L.PICMRG(left, right, bottom, top);
    } else {
        L.PICMRG(2.0, 2.0, 1.0, 1.0);
        L.PAGMRG(5.5, 1.5, 2.5, 2.0);
    }
    L.CHSET(-9);
    L.NEWPIC();
    return std::min(PLOT_STORE.ND[static_cast<std::size_t>(set - 1)], MAXBAR);
}

} // namespace

// Example: 150 bars give a step of 10, so 15 labels; 19 bars label every bar; 400 or more bars
// give 40.
int label_step(int bars)
{
    if (bars < 20) return 1;
    if (bars < 50) return 2;
    if (bars < 100) return 5;
    if (bars < 200) return 10;
    if (bars < 400) return 20;
    return 40;
}

// With BAR_LABEL_WIDTH at 6, hi is 999999 and lo is -99999, which leaves one character for the
// minus sign. The test is negated so that NaN, which fails both comparisons, also gets asterisks.
// Examples: 1234.7 gives "  1234", and -123456 gives six asterisks.
std::string bar_label(double x)
{
    const double t = std::trunc(x);
    // The largest magnitudes that BAR_LABEL_WIDTH characters hold.
    const double hi = std::pow(10.0, BAR_LABEL_WIDTH) - 1.0, lo = -(std::pow(10.0, BAR_LABEL_WIDTH - 1) - 1.0);
    if (!(t >= lo && t <= hi)) return std::string(BAR_LABEL_WIDTH, '*');
    // Here t lies within lo to hi, so the text has at most BAR_LABEL_WIDTH characters and the
    // padding count cannot go negative.
    std::string s = std::to_string(static_cast<long long>(t));
    return std::string(static_cast<std::size_t>(BAR_LABEL_WIDTH) - s.size(), ' ') + s;
}

std::string log_caption(const std::string& caption)
{
    // Only the first 60 characters are kept, and trailing blanks are dropped: "Time   " gives
    // "lg(Time)", and an empty or all-blank caption gives "lg()".
    const std::string head = caption.substr(0, std::min<std::size_t>(caption.size(), 60));
    const std::size_t end = head.find_last_not_of(' ');
    return "lg(" + (end == std::string::npos ? std::string() : head.substr(0, end + 1)) + ")";
}

void SPSTART(int mode)
{
    // Every page starts here, after start_page or bar_page has called DEVNO. The page view is 0 in
    // the window and 4 otherwise, the page margins depend on the mode, and NEWPAG then opens the
    // page.
    auto& L = layer();
    L.INITSP();
    L.PAGVW(mode == WINDOW_MODE ? 0 : 4);
    if (mode == PRINTER_MODE)
        L.PAGMRG(5.0, 3.0, 2.5, 2.5);
    else
        L.PAGMRG(0.0, 1.5, 0.0, 0.0);
    L.NEWPAG();
}

void PLT2D(int mode, int first, int count)
{
    auto& L = layer();
    const auto& S = PLOT_STORE;
    const int spp = S.sets_per_page;
    const int k = m(mode);
    const Margins printer_several{2.0, 2.0, 2.1, 2.0};
    const auto [xmin, xmax, ymin, ymax] =
        curve_page(mode, first, count, {2.0, 0.5, 2.1, 2.1}, {2.0, 2.0, 1.3, 2.0}, &printer_several);
    // LOG == 1 gives the x axis XSCALE type 2. The y axis always takes KSCALE's round limits y1
    // and y2, which also bound the frame box.
    L.XSCALE(xmin, xmax, S.LOG == 1 ? 2 : 1);
    double y1, y2, y3;
    L.KSCALE(ymin, ymax, 0, y1, y2, y3);
    L.YSCALE(y1, y2, 1);
    L.SETPNS(1, 1, 14, 14);
    L.TEXTMN(0.2);
    L.TEXTMG(AXIS_TEXT_SIZE[k]);
    L.AXLOCN("*C", "P");
    L.AXLBJS("*C", "C");
    L.AXLBGP("XC", 0);
    L.AXGRID("*C", 2, -1);
    L.AXES7(S.x_caption, S.y_caption);
    // An extra x axis through y = 0 is drawn only when zero lies strictly inside the y range. A
    // range that merely touches 0 keeps the frame edge there.
    if (ymin < 0.0 && 0.0 < ymax) {
        L.AXCLR("XC", 1);
        L.AXCRSS("XC", 0.0);
        L.AXIS7("XC", " ");
    }
    L.BRKNBX(xmin, y1, xmax, y2, 0);
    L.TEXTMG(POSITION_TEXT_SIZE[k]);
    L.DEFPOS(POSITION_VALUE[k], "B", 0.0, "D", 1);
    L.ADDJST("C");
    L.TEXTLF(1.6);
    // With a key, the legend line is left out of the titles, because each set's legend stands in
    // the key.
    titles(mode, first, spp == 0);
    if (spp > 0) curve_key(mode);
    L.MKSIZE(marker_size(mode));
    // A lone set draws its curve in pen 2 and its markers in pen 3. With a key, the first set uses
    // pen 2 for both, matching its key entry.
    if (spp == 0) {
        L.SETPNS(2, 1, 3, 14);
    } else {
        L.PEN(1);
        L.LINEK7(0, " model");
        L.MARKK7(0, " data");
        L.BLNKKY();
        L.SETPNS(2, 1, 2, 14);
        L.BOTHK7(0, 0, key_text(first));
    }
    // The first set is drawn outside the loop: its curve goes to BRKNCV with 0 where later sets
    // pass -999, and its key entry was added above. Its markers are drawn twice, in colour 14 and
    // then again after PEN(1).
    auto i = static_cast<std::size_t>(first - 1);
    L.BRKNCV(X_at(S.model_x[i]), Y_at(S.model_y[i]), S.NC[i], 0);
    L.MARKCV(X_at(S.data_x[i]), Y_at(S.data_y[i]), S.ND[i], 14, 1);
    L.PEN(1);
    L.MARKCV(X_at(S.data_x[i]), Y_at(S.data_y[i]), S.ND[i], 0, 1);
    L.BUNLPR("CST");
    // Set first + j gets pen j + 2, so a page of four sets uses pens 2, 3, 4 and 5, and each key
    // entry follows its own curve.
    for (int j = 1; j < count; ++j) {
        const int s = first + j;
        i = static_cast<std::size_t>(s - 1);
        L.SETPNS(j + 2, 1, j + 2, 14);
        L.BRKNCV(X_at(S.model_x[i]), Y_at(S.model_y[i]), S.NC[i], -999);
        L.MARKCV(X_at(S.data_x[i]), Y_at(S.data_y[i]), S.ND[i], 14, 1);
        L.BOTHK7(-999, 0, key_text(s));
        L.PEN(1);
        L.MARKCV(X_at(S.data_x[i]), Y_at(S.data_y[i]), S.ND[i], 0, 1);
    }
    L.ENDPAG();
}

void PLT2DV(int mode, int first, int count)
{
    auto& L = layer();
    const auto& S = PLOT_STORE;
    const int spp = S.sets_per_page;
    const int k = m(mode);
    // x keeps its exact limits for VS3DLM, while y takes KSCALE's round limits. The depth runs
    // only from -0.02 to 0.02 around the zero depth where the curves lie.
    const auto [xmin, xmax, ymin, ymax] = curve_page(mode, first, count, {2.0, 0.5, 2.1, 2.3}, {0.0, 0.0, 3.0, 2.3});
    double x1, x2, x3, y1, y2, y3;
    L.KSCALE(xmin, xmax, 0, x1, x2, x3);
    L.KSCALE(ymin, ymax, 0, y1, y2, y3);
    L.VS3DLM(xmin, xmax, -0.02, 0.02, y1, y2);
    // The last fit value is 0.85 for a single set and 1.0 when a key shares the page.
    L.VSFITP(1.0, 0.04, spp == 0 ? 0.85 : 1.0);
    L.VSAXGC(14, 14, 14);
    L.VSAXFC(15, 15, 15);
    L.VSVRTP(0.0, 0.0, 0.0);
    if (spp > 0) {
        L.TEXTMN(0.2);
        curve_key(mode);
        L.LINEK7(0, " model");
        L.MKSIZE(marker_size(mode));
        L.MARKK7(0, " data");
        L.BLNKKY();
    }
    L.VSNEW();
    // The curves lie in the plane of depth 0: copies with a zero depth.
    static float mx[MAXPT7], my[MAXPT7], dx[MAXPT7], dy[MAXPT7], zeros[MAXPT7];
    // Static arrays start zeroed, so zeros stays all zero. Each copy holds at most MAXPT7 points,
    // so a longer curve or data array is cut to its first MAXPT7.
    for (int j = 0; j < count; ++j) {
        const int s = first + j;
        const auto i = static_cast<std::size_t>(s - 1);
        const int nc = std::min(S.NC[i], MAXPT7), nd = std::min(S.ND[i], MAXPT7);
        std::copy_n(X_at(S.model_x[i]), nc, mx);
        std::copy_n(Y_at(S.model_y[i]), nc, my);
        std::copy_n(X_at(S.data_x[i]), nd, dx);
        std::copy_n(Y_at(S.data_y[i]), nd, dy);
        // A lone set draws its line in colour 2 and its markers in 3; with a key, set j uses j + 2
        // for both. Markers go down twice: at magnitude 0.4 in the set colour, then at 1.0 in
        // colour 1.
        L.VSLINC(spp == 0 ? 2 : j + 2);
        L.VSPLDR(mx, zeros, my, nc);
        L.VSPMC(spp == 0 ? 3 : j + 2);
        L.VSPMMG(0.4);
        L.VSPMDR(dx, zeros, dy, nd, 105);
        L.VSPMC(1);
        L.VSPMMG(1.0);
        L.VSPMDR(dx, zeros, dy, nd, 105);
        if (spp > 0) {
            L.SETPNS(j + 2, 1, j + 2, 14);
            L.BOTHK7(-999, 0, key_text(s));
        }
    }
    L.VSOUT();
    L.PEN(1);
    L.TEXTMN(0.2);
    L.TEXTMG(AXIS_TEXT_SIZE[k] - 0.1);
    L.AXLBGP("Z3", 0);
    // The stored caption stays as it is, so every page wraps it once.
    const std::string xcap = S.LOG == 1 ? log_caption(S.x_caption) : S.x_caption;
    // The data's vertical values form the box's third axis, so the y caption goes there and the
    // depth axis gets a blank caption.
    L.VSAXDR(xcap, " ", S.y_caption);
    titles(mode, first, spp == 0);
    L.ENDPLT();
}

void PLTCONT(int mode, int set)
{
    auto& L = layer();
    const auto& S = PLOT_STORE;
    const int k = m(mode);
    const Grid g = grid_of(set);
    // The key has two rows: a blank row, then the entry for the z caption.
    start_page(mode, {2.0, 0.5, 1.8, 1.8});
    L.TEXTMG(1.0);
    L.BOXKY(0);
    L.DEFKYW(mode + 2);
    L.DEFKEY(2, "H", "E", 2, 10);
    L.ADDJST("L");
    L.MKSIZE(marker_size(mode));
    L.PEN(1);
    L.BLNKKY();
    L.SETPNS(2, 1, 2, 14);
    L.BOTHK7(0, 14, S.z_caption);
    double z1, z2, z3;
    grid_z_scale(g.z, g.cells(), z1, z2, z3);
    double xmin, xmax, ymin, ymax;
    // x and y keep their exact limits through SCALES rather than KSCALE's round ones, so the frame
    // box spans exactly the grid.
    L.LIMEXC(g.x, g.nx, xmin, xmax);
    L.LIMEXC(g.y, g.ny, ymin, ymax);
    L.SCALES(xmin, xmax, 1, ymin, ymax, 1);
    L.PEN(1);
    L.TEXTMN(0.2);
    L.TEXTMG(AXIS_TEXT_SIZE[k]);
    L.AXLBJS("*C", "C");
    L.AXGRID("*C", 2, -1);
    L.AXLOCN("*C", "P");
    L.AXLBGP("XC", 0);
    L.AXES7(S.x_caption, S.y_caption);
    L.BRKNBX(xmin, ymin, xmax, ymax, 0);
    L.PEN(2);
    L.CTNUMB(1);
    // Contours are drawn in pen 2 from the nx by ny z values over the grid's x and y.
    L.RGCNTS(g.z, g.nx, g.ny, g.x, g.y);
    titles(mode, set, true);
    L.ENDPAG();
}

void PLT3D(int mode, int set)
{
    auto& L = layer();
    const auto& S = PLOT_STORE;
    const int k = m(mode);
    const Grid g = grid_of(set);
    start_page(mode, {1.75, 0.25, 1.25, 2.3});
    L.ISTYPE(3);
    L.ISFULL(1);
    double z1, z2, z3;
    grid_z_scale(g.z, g.cells(), z1, z2, z3);
    L.SFMESH(g.nx, g.ny);
    L.ISANG(static_cast<double>(S.view_angle));
    // ISVIEW gets the quadrant of the direction by integer division: 0 to 89 give 0, 135 gives 1,
    // and 359 gives 3. WPL3D and PPL3D have already brought the direction into 0 to 359 through
    // ADJANG.
    L.ISVIEW(S.view_direction / 90);
    L.ISDIAG(0);
    L.SETPNS(8, 8, 2, 2);
    L.XYSURF(g.z, g.nx, g.ny, g.x, g.y);
    L.PEN(1);
    L.TEXTMN(0.2);
    L.TEXTMG(AXIS_TEXT_SIZE[k]);
    L.AXSBDV("ZI", z1, z3);
    L.AXLBJS("*I", "C");
    L.AXLBGP("ZI", 0);
    L.ISAXD7(S.x_caption, S.y_caption, S.z_caption);
    L.TEXTLF(1.6);
    titles(mode, set, true);
    L.ENDPAG();
}

void PLT3DV(int mode, int set)
{
    auto& L = layer();
    const auto& S = PLOT_STORE;
    const int k = m(mode);
    const auto i = static_cast<std::size_t>(set - 1);
    const Grid g = grid_of(set);
    start_page(mode, {1.0, 0.5, 1.0, 2.1});
    L.VSFULL(2);
    // The rotation takes 360 minus the direction: 90 gives 270, and 0 gives 360.
    L.VSVRTP(0.0, static_cast<double>(360 - S.view_direction), static_cast<double>(S.view_angle));
    double xmin, xmax, ymin, ymax, zmin, zmax;
    L.LIMEXC(g.x, g.nx, xmin, xmax);
    L.LIMEXC(g.y, g.ny, ymin, ymax);
    z_range(g.z, g.cells(), zmin, zmax);
    double x1, x2, x3, y1, y2, y3, z1, z2, z3;
    L.KSCALE(xmin, xmax, 0, x1, x2, x3);
    L.KSCALE(ymin, ymax, 0, y1, y2, y3);
    L.KSCALE(zmin, zmax, 0, z1, z2, z3);
    // A little room above and below, so the extreme faces stay inside the box.
    z1 = z1 - 0.003 * (z2 - z1);
    // z2 grows by a share of the already widened range: with z1 at 0 and z2 at 100, z1 becomes
    // -0.3 and z2 becomes 100 + 0.003 * 100.3 = 100.3009.
    z2 = z2 + 0.003 * (z2 - z1);
    L.VS3DLM(x1, x2, y1, y2, z1, z2);
    L.VSFIT(" ");
    colour_ramp();
    L.VSEDGV(1);
    L.VSEDGC(0);
    // Surface colours spread over indices 16 to 68 across the widened z range, the same limits
    // that the key shows at the end, from z2 down to z1.
    L.VSUTOC(z1, z2, 16, 68);
    L.VSAXGC(14, 14, 14);
    L.VSAXFC(15, 15, 15);
    L.VSNEW();
    // For SHADED_SURFACE_POINTS the set's NF data points are drawn before the surface, with marker
    // 101 in colour 1.
    if (S.plot_type == SHADED_SURFACE_POINTS) {
        L.VSCHLS(68, 120.0, 0.5, 1.0);
        L.VSPMC(1);
        L.VSPMMG(1.0);
        L.VSPMDR(X_at(S.data_x[i]), Y_at(S.data_y[i]), Z_at(S.data_z[i]), S.NF[i], 101);
    }
    L.VSXYZ(g.x, g.y, g.z, g.nx, g.ny);
    L.VSOUT();
    L.PEN(1);
    L.TEXTMN(0.2);
    L.TEXTMG(AXIS_TEXT_SIZE[k]);
    L.AXLBGP("Z3", 0);
    L.VSAXDR(S.x_caption, S.y_caption, S.z_caption);
    L.BOXKY(0);
    L.VSK7V("C", "F", z2, z1, S.z_caption);
    L.TEXTLF(1.6);
    titles(mode, set, true);
    L.ENDPLT();
}

void PLTBAR(int mode, int set)
{
    auto& L = layer();
    const auto& S = PLOT_STORE;
    const int k = m(mode);
    const auto i = static_cast<std::size_t>(set - 1);
    const int n = bar_page(mode, set, 2.0, 0.5, 2.1, 2.1);
    // With no data points the page is ended empty, without titles.
    if (n == 0) {
        L.ENDPAG();
        return;
    }
    const float* x = X_at(S.data_x[i]);
    const float* h = Y_at(S.data_y[i]);
    build_labels(x, n);
    double ymin, ymax, y1, y2, y3;
    L.LIMEXC(h, n, ymin, ymax);
    // The bar range includes 0, and BARRNG gets KSCALE's round limits of it.
    with_zero(ymin, ymax);
    L.KSCALE(ymin, ymax, 0, y1, y2, y3);
    L.BARRNG(y1, y2);
    L.SETPNS(1, 1, 14, 14);
    L.TEXTMN(0.2);
    L.TEXTMG(AXIS_TEXT_SIZE[k]);
    L.AXLOCN("*B", "P");
    L.AXLBJS("NB", "C");
    L.AXLBGP("NB", 0);
    L.AXGRID("NB", 1, -1);
    L.BARFMT("C", 60);
    L.SHPEN(2);
    // Only the printer gets a shading gap and pattern 8.
    if (mode == PRINTER_MODE) {
        L.SHGAP(0.05);
        L.SHPATT(8, 1);
    }
    // The first BARCHT draws the bars with both captions. The axes are then moved to location F,
    // with their grid removed, for what follows.
    L.BARCHT(h, BAR_LABELS.data(), n, 1, S.y_caption, S.x_caption);
    L.AXCLR("*B", 1);
    L.AXLOCN("*B", "F");
    L.AXGRID("*B", 0, 0);
    // In the window the bars are drawn again with pen 1 and pattern -1, with blank captions. On
    // the printer the NB and LB axes are redrawn instead.
    if (mode == WINDOW_MODE) {
        L.PEN(1);
        L.SHPATT(-1, 1);
        L.BARCHT(h, BAR_LABELS.data(), n, 1, " ", " ");
    } else {
        L.AXIS7("NB", " ");
        L.AXIS7("LB", " ");
    }
    L.PEN(1);
    // Last, the LB axis is drawn through 0, where every bar starts.
    L.AXCRSS("LB", 0.0);
    L.AXIS7("LB", " ");
    L.TEXTMG(POSITION_TEXT_SIZE[k]);
    L.DEFPOS(POSITION_VALUE[k], "B", 0.0, "D", 1);
    L.TEXTLF(1.6);
    titles(mode, set, true);
    L.ENDPAG();
}

void PLTBARV(int mode, int set)
{
    auto& L = layer();
    const auto& S = PLOT_STORE;
    const int k = m(mode);
    const auto i = static_cast<std::size_t>(set - 1);
    // When the set has no points, only the titles are drawn before ENDPLT.
    const int n = bar_page(mode, set, 2.0, 1.0, 1.3, 1.3);
    if (n > 0) {
        const float* x = X_at(S.data_x[i]);
        const float* h = Y_at(S.data_y[i]);
        build_labels(x, n);
        double ymin, ymax, y1, y2, y3, xmin, xmax, x1, x2, x3;
        L.LIMEXC(h, n, ymin, ymax);
        with_zero(ymin, ymax);
        L.KSCALE(ymin, ymax, 0, y1, y2, y3);
        L.LIMEXC(x, n, xmin, xmax);
        L.KSCALE(xmin, xmax, 0, x1, x2, x3);
        // w is the depth of the bar row: xmax 100 over 20 bars gives 5. It is derived from xmax,
        // not from KSCALE's x2, and n is at least 1 here.
        const double w = xmax / n;
        L.VS3DLM(0.0, xmax, 0.0, w, y1, y2);
        // Past 50 bars, the second fit value is n / 50, so 100 bars give 2.0; otherwise it is w.
        if (n > 50)
            L.VSFITP(xmax, n / 50.0, 0.7 * xmax);
        else
            L.VSFITP(xmax, w, 0.7 * xmax);
        colour_ramp();
        L.VSUTOC(y1, y2, 16, 68);
        // X3 subdivisions start at x1 and step by label_step(n), the same step that build_labels
        // used.
        L.AXSBDV("X3", x1, static_cast<double>(label_step(n)));
        L.AXSBDV("Z3", y1, y3);
        L.AXSBDV("Y3", 0.0, w);
        L.VSAXGC(14, 14, 14);
        L.VSAXFC(15, 15, 15);
        L.VSFULL(2);
        L.VSVRTP(0.0, 0.0, 0.0);
        L.VSNEW();
        L.VSEDGV(1);
        L.VSEDGC(1);
        L.VSFILC(14);
        // d is 0.3% of the round y range. The base plate spans x1 to x2 and depth 0 to w, and is
        // 2d thick around zero.
        const double d = 0.003 * (y2 - y1);
        L.VSBLFL(x1, x2, 0.0, w, -d, d);
        L.VSBRBZ(0.0);
        L.VSBRSZ(0.1, 0.9, 0.1, 0.9);
        L.VSBRTN(h, n, 1);
        L.VSOUT();
        L.PEN(1);
        L.TEXTMN(0.2);
        L.TEXTMG(AXIS_TEXT_SIZE[k] - 0.1);
        L.AXLBGP("Z3", 0);
        L.AXCLR("Y3", 1);
        L.AXCLR("X3", 1);
        L.AXLOCN("*3", "P");
        L.VSAXDR(S.x_caption, " ", S.y_caption);
        // The n entries of BAR_LABELS are written along the X3 axis.
        L.AXTXT7("X3", 0.5, 1.0, BAR_LABELS.data(), n);
        L.BOXKY(0);
        L.VSK7V("C", "F", y2, y1, S.y_caption);
    }
    L.TEXTLF(1.6);
    titles(mode, set, true);
    L.ENDPLT();
}

} // namespace tarvona::plotview
