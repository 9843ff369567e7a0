/*
 * Implements a plotting layer whose upper-case calls each start by recording themselves as text
 * into trace_ when a trace is attached, then change the settings in st_ or the 3D scene in scene_.
 * Calls that draw on a plot page do not draw at once: later queues a closure holding the data and
 * the settings of the moment, and only when a canvas exists. finish_page runs the page: lay_out
 * fixes the plot box from the margins, titles, the room that axes noted and the key, then the
 * queued closures draw against that box, the pending scene is rendered, and the key and titles
 * follow. NEWPAG must open a page before drawing calls, or they are only recorded.
 */
#include "plotview/layer.hpp"

#include "plotview/contour.hpp"
#include "plotview/scales.hpp"
#include "runtime/format.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tarvona::plotview {

namespace {

// Cap height of text at magnification 1; titles are twice as high.
constexpr double CHAR_HEIGHT = 0.22;
// Width of a character as a fraction of its height, for widths given in characters.
constexpr double CHAR_WIDTH = 0.6;
// Lengths in centimetres: major and minor tick length, the gap from tick to label, and the line
// widths of curves, axes and grids.
constexpr double TICK = 0.12;
constexpr double MINOR_TICK = 0.07;
constexpr double LABEL_GAP = 0.1;
constexpr double CURVE_WIDTH = 0.035;
constexpr double AXIS_WIDTH = 0.025;
constexpr double GRID_WIDTH = 0.015;
// A bar or face must be this many line widths across to be outlined.
constexpr double NARROW = 4.0;
// Columns per centimetre when a long curve is thinned to what a page can
// show: two per dot of the device, and no more than a twentieth of a
// millimetre where the device does not tell its dots.
constexpr double THIN_COLUMNS_PER_DOT = 2.0;
// The cap on thinning columns per centimetre, and the value used when the device gives no dot
// density.
constexpr double THIN_COLUMNS_PER_CM = 200.0;
// BRKNCV thins only curves with more points than this.
constexpr int THIN_ABOVE = 20000;
// Labels, captions and keys keep this far from the page's edges: on paper
// as far as a printer's unprintable border.
constexpr double EDGE = 0.2;
// edge() uses this instead of EDGE when the device is the printer.
constexpr double PAPER_EDGE = 1.0;
// From the plot box to a key beside it.
constexpr double KEY_GAP = 0.25;
// The most of the page's width that a key takes; longer legends are
// shortened rather than the plot squeezed.
constexpr double KEY_SHARE = 0.4;
// The twelve colours that curve pens run through (pens 2 to 13).
constexpr int CURVE_COLOURS = 12;

// The pens: 0 white, 1 black, then colours; 14 and 15 light greys.
constexpr Rgb PENS[16] = {{255, 255, 255}, {0, 0, 0},      {215, 25, 28},  {0, 145, 60},
                          {30, 70, 210},   {190, 0, 190},  {0, 165, 185},  {235, 130, 0},
                          {25, 45, 140},   {0, 100, 60},   {115, 40, 165}, {145, 85, 30},
                          {115, 115, 0},   {225, 95, 145}, {200, 200, 200}, {232, 232, 232}};

// Formats with %g (six significant digits) for the trace records; for example 0.1 gives "0.1" and
// 1e7 gives "1e+07".
std::string num(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

// An array as the trace shows it: only its length and its first and last values are written, never
// every element.
struct Arr {
    const float* v;
    int n;
};

std::string fa(int v) { return std::to_string(v); }
std::string fa(double v) { return num(v); }
// Trailing blanks are cut off and the rest is quoted; an all-blank or empty string gives ''.
std::string fa(std::string_view s)
{
    const std::size_t end = s.find_last_not_of(' ');
    return "'" + std::string(end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1)) + "'";
}
// An empty or null array is recorded as {0}; otherwise as {n:first..last}, for example {3:1..5}.
std::string fa(Arr a)
{
    if (a.n <= 0 || !a.v) return "{0}";
    return "{" + std::to_string(a.n) + ":" + num(a.v[0]) + ".." + num(a.v[a.n - 1]) + "}";
}

// Builds the record "NAME(a,b,c)" from the call's name and its arguments, each formatted by the
// matching fa overload.
template <class... A> std::string call(const char* name, const A&... a)
{
    std::string s = name;
    if constexpr (sizeof...(A) == 0) return s; // as the calls without arguments are written
    s += '(';
    bool first = true;
    ((s += (first ? "" : ","), s += fa(a), first = false), ...);
    s += ')';
    return s;
}

// Interpolates linearly per channel and rounds, so f = 0 gives a and f = 1 gives b; black to white
// at 0.5 gives 128, because lround rounds 127.5 up.
Rgb mix(Rgb a, Rgb b, double f)
{
    auto m = [f](int x, int y) { return static_cast<int>(std::lround(x + f * (y - x))); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// Multiplies every channel by f and clamps it to 0..255, so factors above 1 saturate rather than
// wrap.
Rgb scaled(Rgb a, double f)
{
    auto m = [f](int x) { return std::clamp(static_cast<int>(std::lround(x * f)), 0, 255); };
    return {m(a.r), m(a.g), m(a.b)};
}

// NaN goes to the low end. Other values are held within 50 cm of the range, so a far-off or
// infinite point still reaches the canvas as a finite coordinate, well past the box where clipping
// trims it.
double clamp_cm(double v, double lo, double hi)
{
    if (std::isnan(v)) return lo;
    return std::clamp(v, lo - 50.0, hi + 50.0);
}

void set_four(double* to, double a, double b, double c, double d)
{
    to[0] = a;
    to[1] = b;
    to[2] = c;
    to[3] = d;
}

Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }

} // namespace

// One layer for the whole process, built on first use; every call of the interface works on this
// instance.
PlotLayer& layer()
{
    static PlotLayer the_layer;
    return the_layer;
}

// Converts hue, lightness and saturation to RGB by the usual hexcone formulas after turning the
// hue: hue 0 becomes 240 (blue) and hue 120 becomes 0 (red). For example, lightness 0.5 with
// saturation 1 gives the pure colour.
Rgb hls_colour(double hue, double lightness, double saturation)
{
    // Hue 0 is blue, 120 red, 240 green; turned to the usual circle where
    // red is 0.
    double h = std::fmod(hue + 240.0, 360.0);
    // fmod keeps the sign of a negative hue; this brings it into 0..360.
    if (h < 0) h += 360.0;
    const double l = std::clamp(lightness, 0.0, 1.0), s = std::clamp(saturation, 0.0, 1.0);
    // c is the chroma, the spread between the largest and smallest channel; it is greatest at
    // lightness 0.5.
    const double c = (1.0 - std::fabs(2.0 * l - 1.0)) * s;
    const double hp = h / 60.0;
    const double x = c * (1.0 - std::fabs(std::fmod(hp, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    // Each sixth of the circle has one channel at c and one at x, the channel that rises or falls
    // across that sixth.
    if (hp < 1) r = c, g = x;
    else if (hp < 2) r = x, g = c;
    else if (hp < 3) g = c, b = x;
    else if (hp < 4) g = x, b = c;
    else if (hp < 5) r = x, b = c;
    else r = c, b = x;
    // Adding m lifts all channels, so lightness becomes the mean of the largest and smallest
    // channel.
    const double m = l - 0.5 * c;
    auto to = [m](double v) { return std::clamp(static_cast<int>(std::lround(255.0 * (v + m))), 0, 255); };
    return {to(r), to(g), to(b)};
}

// Does nothing unless a trace vector is attached; the formatting work is skipped too.
template <class... A> void PlotLayer::rec(const char* name, const A&... a)
{
    if (trace_) trace_->push_back(call(name, a...));
}

// Without a device the null canvas stands in, so text widths and the page size can still be
// measured; drawing code tests canvas_ itself to decide whether anything is drawn.
Canvas& PlotLayer::canvas() const { return canvas_ ? *canvas_ : null_canvas_; }

// Entries set by VSCHLS or VSCRNG come first and override the pens of the same index. Next come
// the sixteen pens; a negative index is black. Indices from 16 on cycle through pens 2 to 13, so
// 20 gives 2 + (18 % 12) = PENS[8].
Rgb PlotLayer::colour(int index) const
{
    if (index >= 0 && index < 256 && st_.defined[static_cast<std::size_t>(index)])
        return st_.table[static_cast<std::size_t>(index)];
    if (index >= 0 && index < 16) return PENS[index];
    if (index < 0) return PENS[1];
    return PENS[2 + (index - 2) % 12]; // further curves cycle through the colours
}

PlotLayer::Stroke PlotLayer::curve_pen(int p) const
{
    // Pens 14 and 15 are the light greys of grids and walls: a curve or
    // marker pen from 14 on runs through the twelve colours again, dashed
    // the second time and dotted the third, so that every set shows on white
    // and stays apart from the sets before it.
    if (p >= 0 && p < 256 && st_.defined[static_cast<std::size_t>(p)]) return {colour(p), LineStyle::solid};
    if (p < 14) return {colour(p), LineStyle::solid};
    // For example, p = 14 gives k = 0: PENS[2] dashed. p = 26 gives round 1: PENS[2] dotted. p =
    // 38 gives round 2: solid again. A pen index set in the colour table keeps its own colour,
    // solid.
    const int k = p - 14, round = k / CURVE_COLOURS % 3;
    return {PENS[2 + k % CURVE_COLOURS], round == 0 ? LineStyle::dashed : round == 1 ? LineStyle::dotted : LineStyle::solid};
}

// The printer's wider border applies only while the device number is the printer's.
double PlotLayer::edge() const { return device_ == PRINTER_DEVICE ? PAPER_EDGE : EDGE; }

// Cap height from the larger of the two magnifications set by TEXTMG and TEXTMN.
double PlotLayer::text_h() const { return CHAR_HEIGHT * std::max(st_.textmg, st_.textmn); }

// The page margins are stored left, right, bottom, top, as PAGMRG takes them.
Pt PlotLayer::area_lo() const { return {st_.page_margin[0], st_.page_margin[2]}; }

Pt PlotLayer::area_hi() const
{
    const Canvas& c = canvas();
    return {c.width_cm() - st_.page_margin[1], c.height_cm() - st_.page_margin[3]};
}

Pt PlotLayer::margin_box_lo() const
{
    const Pt a = area_lo();
    return {a.x + st_.pic_margin[0], a.y + st_.pic_margin[2]};
}

// The picture box is kept at least 1 cm wide and high even when the margins take more than the
// page.
Pt PlotLayer::margin_box_hi() const
{
    const Pt a = area_hi(), lo = margin_box_lo();
    return {std::max(a.x - st_.pic_margin[1], lo.x + 1.0), std::max(a.y - st_.pic_margin[3], lo.y + 1.0)};
}

// Before lay_out has run for the page, as when room callbacks are made or scale() is used while a
// page is built, the box is the margin box; after it, the laid-out box.
Pt PlotLayer::box_lo() const { return laid_out_ ? box_lo_ : margin_box_lo(); }

Pt PlotLayer::box_hi() const { return laid_out_ ? box_hi_ : margin_box_hi(); }

PlotLayer::Scale PlotLayer::scale() const { return {st_.xmin, st_.xmax, st_.ymin, st_.ymax, st_.xlog}; }

// Maps a data x to page centimetres inside the current box. On a log scale, zero or negative
// values are first raised to 1e-300; for xmin 1, xmax 100, x = 10 gives t = 0.5, the middle of the
// box.
double PlotLayer::map_x(const Scale& s, double x) const
{
    const Pt lo = box_lo(), hi = box_hi();
    double t;
    if (s.xlog)
        t = (std::log10(std::max(x, 1e-300)) - std::log10(s.xmin)) / (std::log10(s.xmax) - std::log10(s.xmin));
    else
        t = (x - s.xmin) / (s.xmax - s.xmin);
    return clamp_cm(lo.x + t * (hi.x - lo.x), lo.x, hi.x);
}

// Always linear: YSCALE never sets a log y scale.
double PlotLayer::map_y(const Scale& s, double y) const
{
    const Pt lo = box_lo(), hi = box_hi();
    const double t = (y - s.ymin) / (s.ymax - s.ymin);
    return clamp_cm(lo.y + t * (hi.y - lo.y), lo.y, hi.y);
}

// Without a canvas the operation is dropped, so a page with no device only records its calls.
void PlotLayer::later(PageOp op)
{
    if (canvas_) ops_.push_back(std::move(op));
}

PlotLayer::AxisSet& PlotLayer::axis(const std::string& name) { return st_.axes[name]; }

// A spec "*C" applies f to XC and YC, "*B" to NB and LB, "*3" to X3, Y3, Z3, and "*I" to XI, YI,
// ZI. Any other spec names one axis by its first two characters. Specs shorter than two characters
// and unknown groups are ignored.
template <class F> void PlotLayer::for_axes(std::string_view spec, F f)
{
    const std::string s = trimmed(spec);
    if (s.size() < 2) return;
    static const std::map<char, std::vector<char>> groups = {
        {'C', {'X', 'Y'}}, {'B', {'N', 'L'}}, {'3', {'X', 'Y', 'Z'}}, {'I', {'X', 'Y', 'Z'}}};
    if (s[0] == '*') {
        auto it = groups.find(s[1]);
        if (it == groups.end()) return;
        for (char a : it->second) f(axis(std::string{a, s[1]}));
    } else {
        f(axis(s.substr(0, 2)));
    }
}

// ---------------------------------------------------------------- device and page

void PlotLayer::DEVNO(int device)
{
    rec("DEVNO", device);
    device_ = device;
}

void PlotLayer::DDDATA(const DeviceRecord& record)
{
    rec("DDDATA", record.code);
    // Without a handle in the record, handle 0 is used for the next bitmap page.
    bitmap_handle_ = record.handle ? *record.handle : 0;
}

// Resets every setting, the scene, the queued operations and the page state. The device number,
// the device source and the print-job flag stay as they were, so INITSP does not end an open print
// job.
void PlotLayer::INITSP()
{
    rec("INITSP");
    st_ = State{};
    scene_.clear();
    scene_.view = View3{};
    canvas_ = nullptr;
    page_open_ = false;
    ops_.clear();
    left_room_.clear();
    bottom_room_.clear();
    laid_out_ = false;
}

void PlotLayer::PAGVW(int view)
{
    rec("PAGVW", view);
    st_.page_view = view;
}

void PlotLayer::PAGMRG(double left, double right, double bottom, double top)
{
    rec("PAGMRG", left, right, bottom, top);
    set_four(st_.page_margin, left, right, bottom, top);
}

// Opens a page, finishing any open one first; every later drawing call queues onto this page.
void PlotLayer::NEWPAG()
{
    rec("NEWPAG");
    if (page_open_) finish_page();
    // A printer page comes from the device source; the flag that a job is open is set whenever a
    // source exists, even when it gives no page.
    if (device_ == PRINTER_DEVICE) {
        // A job whose file cannot be written gives no page, but it is still
        // ended, so that its failure is reported.
        canvas_ = devices_ ? devices_->printer_page(st_.page_view == 4) : nullptr;
        print_job_open_ = devices_ != nullptr;
    } else {
        // A bitmap page is started here; the printer page is not given begin_page on this path.
        canvas_ = devices_ ? devices_->bitmap(bitmap_handle_) : nullptr;
        if (canvas_) canvas_->begin_page();
    }
    page_open_ = true;
    // Titles, queued operations and noted room belong to one page, and the box falls back to the
    // margin box until this page is laid out.
    st_.titles.clear();
    ops_.clear();
    left_room_.clear();
    bottom_room_.clear();
    laid_out_ = false;
}

void PlotLayer::ENDPAG()
{
    // finish_page does nothing when no page is open, so ENDPAG after ENDPAG draws nothing twice.
    rec("ENDPAG");
    finish_page();
}

// Finishes the page, then ends the print job once; the flag is cleared so a second ENDPLT does not
// end it again.
void PlotLayer::ENDPLT()
{
    rec("ENDPLT");
    finish_page();
    if (print_job_open_ && devices_) devices_->end_print_job();
    print_job_open_ = false;
}

// A new picture on the same page drops the titles and the key; queued drawing and noted room stay.
void PlotLayer::NEWPIC()
{
    rec("NEWPIC");
    st_.titles.clear();
    st_.key = Key{};
}

void PlotLayer::PICMRG(double left, double right, double bottom, double top)
{
    rec("PICMRG", left, right, bottom, top);
    set_four(st_.pic_margin, left, right, bottom, top);
}

// ---------------------------------------------------------------- text and titles

void PlotLayer::CHSET(int set)
{
    rec("CHSET", set);
    st_.charset = set;
}

void PlotLayer::TEXTMN(double m)
{
    rec("TEXTMN", m);
    st_.textmn = m;
}

void PlotLayer::TEXTMG(double m)
{
    rec("TEXTMG", m);
    st_.textmg = m;
}

void PlotLayer::TEXTLF(double f)
{
    rec("TEXTLF", f);
    st_.textlf = f;
}

// Titles are twice the text height. Each one advances by its height times the line factor (at
// least 1), takes its justification from the first letter (C when blank) and takes the text pen as
// it is at this call.
void PlotLayer::TITLE7(std::string_view where, std::string_view just, std::string_view text)
{
    rec("TITLE7", where, just, text);
    const double h = 2.0 * text_h();
    const std::string j = trimmed(just);
    st_.titles.push_back({trimmed(text), h, h * std::max(st_.textlf, 1.0), j.empty() ? 'C' : j[0], pen(st_.pen_text)});
}

// Sums the advances of all titles but the last, plus the last one's own height. Three titles of
// height 0.44 with factor 1.5 give 0.66 + 0.66 + 0.44 = 1.76 cm.
double PlotLayer::titles_height() const
{
    double total = 0.0;
    for (std::size_t k = 0; k < st_.titles.size(); ++k)
        total += k + 1 < st_.titles.size() ? st_.titles[k].advance : st_.titles[k].height;
    return total;
}

// Titles hang from the top of their block downward: each is anchored by its top (Align::end
// vertically) and the next one starts one advance lower. After a scene, title_centre_ centres them
// over the box as drawn.
void PlotLayer::draw_titles()
{
    if (st_.titles.empty() || !canvas_) return;
    const double total = titles_height();
    const Pt lo = box_lo(), hi = box_hi();
    // Above the picture by the gap, but never off the page.
    double y = std::min(hi.y + st_.title_gap + total, canvas().height_cm() - 0.1);
    for (const auto& t : st_.titles) {
        if (!t.text.empty()) {
            const double centre = title_centre_set_ ? title_centre_ : 0.5 * (lo.x + hi.x);
            const double x = t.just == 'L' ? lo.x : t.just == 'R' ? hi.x : centre;
            const Align a = t.just == 'L' ? Align::start : t.just == 'R' ? Align::end : Align::centre;
            canvas().text({x, y}, t.text, t.height, 0.0, a, Align::end, t.colour);
        }
        y -= t.advance;
    }
}

// ---------------------------------------------------------------- scales and axes

void PlotLayer::LIMEXC(const float* v, int n, double& lo, double& hi)
{
    // Starts from the empty range, so the result is the extent of v alone; with n = 0, lo stays
    // +HUGE_VAL and hi -HUGE_VAL.
    rec("LIMEXC", Arr{v, n}, n);
    lo = HUGE_VAL;
    hi = -HUGE_VAL;
    LIMINC(v, n, lo, hi);
    // Removes the record that the inner LIMINC call pushed.
    if (trace_) trace_->pop_back(); // one call, one record
}

// Widens the range passed in; NaN values fail both comparisons and leave it unchanged.
void PlotLayer::LIMINC(const float* v, int n, double& lo, double& hi)
{
    rec("LIMINC", Arr{v, n}, n);
    for (int k = 0; k < n; ++k) {
        const double x = v[k];
        if (x < lo) lo = x;
        if (x > hi) hi = x;
    }
}

// Type 2 makes the x scale logarithmic; any other type makes it linear.
void PlotLayer::XSCALE(double a, double b, int type)
{
    rec("XSCALE", a, b, type);
    Range r = usable_range(a, b);
    st_.xlog = type == 2;
    // A log scale needs a positive start: a range reaching zero or below becomes max/1000..max
    // (0..50 turns into 0.05..50), or 1..10 when the maximum is not positive either.
    if (st_.xlog && !(r.min > 0.0)) r = r.max > 0.0 ? Range{r.max / 1000.0, r.max} : Range{1.0, 10.0};
    st_.xmin = r.min;
    st_.xmax = r.max;
}

// The type is recorded only; the y scale is always linear.
void PlotLayer::YSCALE(double a, double b, int type)
{
    rec("YSCALE", a, b, type);
    const Range r = usable_range(a, b);
    st_.ymin = r.min;
    st_.ymax = r.max;
    st_.ylog = false;
}

// Returns the rounded scale of a..b; the mode is recorded but does not change the result.
void PlotLayer::KSCALE(double a, double b, int mode, double& lo, double& hi, double& step)
{
    rec("KSCALE", a, b, mode);
    const RoundScale s = round_scale(a, b);
    lo = s.min;
    hi = s.max;
    step = s.step;
}

// The trace is held off while XSCALE and YSCALE run, so the call shows as one SCALES record.
void PlotLayer::SCALES(double xa, double xb, int xt, double ya, double yb, int yt)
{
    rec("SCALES", xa, xb, xt, ya, yb, yt);
    std::vector<std::string>* t = trace_;
    trace_ = nullptr;
    XSCALE(xa, xb, xt);
    YSCALE(ya, yb, yt);
    trace_ = t;
}

// The first letter of where sets the location, P when blank. Back at P, an axis forgets its
// crossing value.
void PlotLayer::AXLOCN(std::string_view axes, std::string_view where)
{
    rec("AXLOCN", axes, where);
    const std::string w = trimmed(where);
    for_axes(axes, [&](AxisSet& a) {
        a.location = w.empty() ? 'P' : w[0];
        if (a.location == 'P') a.crossing_set = false;
    });
}

void PlotLayer::AXLBJS(std::string_view axes, std::string_view just) { rec("AXLBJS", axes, just); }

void PlotLayer::AXLBGP(std::string_view axes, int gap) { rec("AXLBGP", axes, gap); }

void PlotLayer::AXGRID(std::string_view axes, int style, int pen)
{
    rec("AXGRID", axes, style, pen);
    for_axes(axes, [&](AxisSet& a) {
        a.grid_style = style;
        a.grid_pen = pen;
    });
}

void PlotLayer::AXCLR(std::string_view axes, int pen)
{
    rec("AXCLR", axes, pen);
    for_axes(axes, [&](AxisSet& a) { a.pen = pen; });
}

// Makes the axes float ('F') at the given value; draw_cartesian_axis then places them across the
// box there.
void PlotLayer::AXCRSS(std::string_view axes, double value)
{
    rec("AXCRSS", axes, value);
    for_axes(axes, [&](AxisSet& a) {
        a.location = 'F';
        a.crossing_set = true;
        a.crossing = value;
    });
}

// Fixes the tick division to start and step instead of the automatic one.
void PlotLayer::AXSBDV(std::string_view axes, double start, double step)
{
    rec("AXSBDV", axes, start, step);
    for_axes(axes, [&](AxisSet& a) {
        a.have_division = true;
        a.start = start;
        a.step = step;
    });
}

// Only the 3D axes (X3, Y3, Z3 or XI, YI, ZI) take text labels; letters other than X and Y select
// the third axis. Other names are only recorded.
void PlotLayer::AXTXT7(std::string_view axis_name, double start, double step, const std::string* labels, int n)
{
    rec("AXTXT7", axis_name, start, step, n);
    const std::string a = trimmed(axis_name);
    if (a.size() == 2 && (a[1] == '3' || a[1] == 'I')) {
        const int k = a[0] == 'X' ? 0 : a[0] == 'Y' ? 1 : 2;
        auto& ax = scene_.axes[static_cast<std::size_t>(k)];
        // Placed by their visible text: the blanks that fill a label's width
        // would move it off its bar and make neighbours seem to overlap.
        ax.text_labels.clear();
        for (int k = 0; k < n; ++k) ax.text_labels.push_back(trimmed(labels[k]));
        ax.text_start = start;
        ax.text_step = step;
    }
}

// Tick values and labels for the current box size. Along x, labels stand side by side and need
// their measured widths plus one character between them. Along y, each label needs only the text
// height and half of it as gap. Only x can be logarithmic.
AxisTicks PlotLayer::cartesian_ticks(char which, const AxisSet& ax, const Scale& s, double th) const
{
    Canvas& c = canvas();
    const Pt lo = box_lo(), hi = box_hi();
    if (which == 'x') {
        // Labels stand side by side: they need their widths and a character between.
        const LabelExtent width = [&c, th](const std::string& l) { return c.text_width(l, th); };
        if (s.xlog) return log_axis_ticks(s.xmin, s.xmax, hi.x - lo.x, width, CHAR_WIDTH * th);
        return linear_axis_ticks(s.xmin, s.xmax, hi.x - lo.x, width, CHAR_WIDTH * th, ax.have_division, ax.start,
                                 ax.step);
    }
    const LabelExtent height = [th](const std::string&) { return th; };
    return linear_axis_ticks(s.ymin, s.ymax, hi.y - lo.y, height, 0.5 * th, ax.have_division, ax.start, ax.step);
}

// Style 0 or less draws no grid, style 2 a dotted one, and any other style a solid one. Lines
// within 1e-3 cm of the box's edges are skipped.
void PlotLayer::draw_grid(Canvas& c, char which, const AxisSet& ax, const Scale& s, Rgb col, double th)
{
    if (ax.grid_style <= 0) return;
    const Pt lo = box_lo(), hi = box_hi();
    const LineStyle style = ax.grid_style == 2 ? LineStyle::dotted : LineStyle::solid;
    for (double v : cartesian_ticks(which, ax, s, th).major) {
        Pt l[2];
        if (which == 'x') {
            const double x = map_x(s, v);
            if (std::fabs(x - lo.x) < 1e-3 || std::fabs(x - hi.x) < 1e-3) continue;
            l[0] = {x, lo.y};
            l[1] = {x, hi.y};
        } else {
            const double y = map_y(s, v);
            if (std::fabs(y - lo.y) < 1e-3 || std::fabs(y - hi.y) < 1e-3) continue;
            l[0] = {lo.x, y};
            l[1] = {hi.x, y};
        }
        c.polyline(l, 2, col, GRID_WIDTH, style);
    }
}

// Notes how much room this axis's labels and caption need outside the box; lay_out calls the
// closures. For x the room is fixed: with th 0.22 and a caption it is 0.12 + 0.1 + 0.22 + 0.2 +
// 0.15 + 0.22 = 1.01 cm. For y the widest tick label is measured when lay_out asks, from ticks for
// the box as it then stands.
void PlotLayer::note_axis_room(char which, const AxisSet& ax, const Scale& s, double th, bool caption)
{
    if (ax.location != 'P') return; // a floating axis has no labels
    if (which == 'x') {
        // Labels under the ticks, the caption under them.
        bottom_room_.push_back([th, caption] {
            return TICK + LABEL_GAP + th + (caption ? 2.0 * LABEL_GAP + 0.15 + th : 0.0);
        });
        return;
    }
    // Labels left of the ticks, the caption (turned upright) left of the widest.
    left_room_.push_back([this, which, ax, s, th, caption] {
        double widest = 0.0;
        for (const auto& l : cartesian_ticks(which, ax, s, th).labels) widest = std::max(widest, canvas().text_width(l, th));
        return TICK + LABEL_GAP + widest + (caption ? 0.2 + th : 0.0);
    });
}

// Draws one axis line with its major and minor ticks. The line lies at the box's edge when the
// location is P or no crossing is set; otherwise it lies at the crossing value, clamped into the
// box. Labels and the caption appear only on an edge axis at location P.
void PlotLayer::draw_cartesian_axis(Canvas& c, char which, const std::string& cap, const AxisSet& ax, const Scale& s,
                                    Rgb col, Rgb tcol, double th, bool labels)
{
    const Pt lo = box_lo(), hi = box_hi();
    const bool on_edge = ax.location == 'P' || !ax.crossing_set;
    const bool with_labels = labels && on_edge && ax.location == 'P';
    const AxisTicks t = cartesian_ticks(which, ax, s, th);
    if (which == 'x') {
        // A floating x axis sits at the mapped crossing and turns its ticks up into the box.
        const double y = on_edge ? lo.y : std::clamp(map_y(s, ax.crossing), lo.y, hi.y);
        const Pt line[2] = {{lo.x, y}, {hi.x, y}};
        c.polyline(line, 2, col, AXIS_WIDTH, LineStyle::solid);
        const double dir = on_edge ? -1.0 : 1.0; // a floating axis has its ticks inside
        for (std::size_t k = 0; k < t.major.size(); ++k) {
            const double x = map_x(s, t.major[k]);
            const Pt tick[2] = {{x, y}, {x, y + dir * TICK}};
            c.polyline(tick, 2, col, AXIS_WIDTH, LineStyle::solid);
            if (with_labels) c.text({x, y - TICK - LABEL_GAP}, t.labels[k], th, 0.0, Align::centre, Align::end, tcol);
        }
        for (double v : t.minor) {
            const double x = map_x(s, v);
            const Pt tick[2] = {{x, y}, {x, y + dir * MINOR_TICK}};
            c.polyline(tick, 2, col, AXIS_WIDTH, LineStyle::solid);
        }
        if (with_labels && !cap.empty())
            c.text({0.5 * (lo.x + hi.x), y - TICK - 2.0 * LABEL_GAP - th - 0.15}, cap, th, 0.0, Align::centre,
                   Align::end, tcol);
    } else {
        const double x = on_edge ? lo.x : std::clamp(map_x(s, ax.crossing), lo.x, hi.x);
        const Pt line[2] = {{x, lo.y}, {x, hi.y}};
        c.polyline(line, 2, col, AXIS_WIDTH, LineStyle::solid);
        const double dir = on_edge ? -1.0 : 1.0;
        double widest = 0.0;
        for (std::size_t k = 0; k < t.major.size(); ++k) {
            const double y = map_y(s, t.major[k]);
            const Pt tick[2] = {{x, y}, {x + dir * TICK, y}};
            c.polyline(tick, 2, col, AXIS_WIDTH, LineStyle::solid);
            if (with_labels) {
                c.text({x - TICK - LABEL_GAP, y}, t.labels[k], th, 0.0, Align::end, Align::centre, tcol);
                widest = std::max(widest, c.text_width(t.labels[k], th));
            }
        }
        // The y caption is turned 90 degrees and stands left of the widest label drawn, 0.2 cm
        // away.
        if (with_labels && !cap.empty())
            c.text({x - TICK - LABEL_GAP - widest - 0.2, 0.5 * (lo.y + hi.y)}, cap, th, 90.0, Align::centre,
                   Align::start, tcol);
    }
}

// Copies the axis sets, scale, text height and pens now, then draws later against the laid-out
// box: grids first, so the axes and their ticks lie over them.
void PlotLayer::AXES7(std::string_view x_caption, std::string_view y_caption)
{
    rec("AXES7", x_caption, y_caption);
    const AxisSet X = axis("XC"), Y = axis("YC");
    const Scale s = scale();
    const double th = text_h();
    const std::string xcap = trimmed(x_caption), ycap = trimmed(y_caption);
    note_axis_room('x', X, s, th, !xcap.empty());
    note_axis_room('y', Y, s, th, !ycap.empty());
    const Rgb xgrid = pen(X.grid_pen >= 0 ? X.grid_pen : st_.pen_grid);
    const Rgb ygrid = pen(Y.grid_pen >= 0 ? Y.grid_pen : st_.pen_grid);
    const Rgb xcol = pen(X.pen >= 0 ? X.pen : st_.pen_line), ycol = pen(Y.pen >= 0 ? Y.pen : st_.pen_line);
    const Rgb tcol = pen(st_.pen_text);
    // The copy captures by value, so settings changed after this call do not reach this drawing.
    later([=, this](Canvas& c) {
        draw_grid(c, 'x', X, s, xgrid, th);
        draw_grid(c, 'y', Y, s, ygrid, th);
        draw_cartesian_axis(c, 'x', xcap, X, s, xcol, tcol, th, true);
        draw_cartesian_axis(c, 'y', ycap, Y, s, ycol, tcol, th, true);
    });
}

void PlotLayer::BRKNBX(double x1, double y1, double x2, double y2, int style)
{
    rec("BRKNBX", x1, y1, x2, y2, style);
    // Corners beyond the scale (the endless range of a set without points)
    // stand at its ends, never off the page.
    const Scale s = scale();
    // NaN corners go to the scale's low end; others are held within the scale.
    auto in_x = [&s](double x) { return std::isnan(x) ? s.xmin : std::clamp(x, s.xmin, s.xmax); };
    auto in_y = [&s](double y) { return std::isnan(y) ? s.ymin : std::clamp(y, s.ymin, s.ymax); };
    const double a = in_x(x1), b = in_y(y1), c2 = in_x(x2), d = in_y(y2);
    const Rgb col = pen(st_.pen_line);
    later([=, this](Canvas& c) {
        const double l = map_x(s, a), bo = map_y(s, b), r = map_x(s, c2), t = map_y(s, d);
        const Pt box[5] = {{l, bo}, {r, bo}, {r, t}, {l, t}, {l, bo}};
        c.polyline(box, 5, col, AXIS_WIDTH, LineStyle::solid);
    });
}

// ---------------------------------------------------------------- pens, curves, markers

void PlotLayer::SETPNS(int line, int text, int marker, int grid)
{
    rec("SETPNS", line, text, marker, grid);
    st_.pen_line = line;
    st_.pen_text = text;
    st_.pen_marker = marker;
    st_.pen_grid = grid;
}

// One pen for lines, text and markers; the grid pen is left as it was.
void PlotLayer::PEN(int p)
{
    rec("PEN", p);
    st_.pen_line = st_.pen_text = st_.pen_marker = p;
}

namespace {

// A long curve thinned to what a page can show: the scale's width cut into
// `columns` columns, and of each run of consecutive points within one
// column only the first, the lowest, the highest and the last, in their
// order. Every turning point that the page can show stays, so the picture
// is the same to the eye, whether the curve runs on or turns back; the
// cost is linear in the points. Data coordinates.
std::vector<Pt> thinned(const float* x, const float* y, int n, bool xlog, double xmin, double xmax, double columns)
{
    // Expects at least one point; BRKNCV calls it only with more than THIN_ABOVE.
    std::vector<Pt> p;
    const double a = xlog ? std::log10(xmin) : xmin, b = xlog ? std::log10(xmax) : xmax;
    const double per_unit = columns / (b - a);
    auto column_of = [&](double v) {
        const double u = xlog ? std::log10(std::max(v, 1e-300)) : v;
        // The column index is clamped before the cast, so points far outside the scale do not
        // overflow the integer. With 3600 columns over 0..1, x = 0.5 falls in column 1800.
        return static_cast<long long>(std::floor(std::clamp((u - a) * per_unit, -1e15, 1e15)));
    };
    // first, low and high are indices into the current run of points that share one column.
    int first = 0, low = 0, high = 0;
    long long column = column_of(x[0]);
    // Emits one run in index order: its first point, then the lowest and highest by index, then
    // its last, skipping any that coincide. A run thus gives one to four points.
    auto flush = [&](int last) {
        p.push_back({x[first], y[first]});
        const int m1 = std::min(low, high), m2 = std::max(low, high);
        if (m1 != first && m1 != last) p.push_back({x[m1], y[m1]});
        if (m2 != first && m2 != last && m2 != m1) p.push_back({x[m2], y[m2]});
        if (last != first) p.push_back({x[last], y[last]});
    };
    for (int k = 1; k < n; ++k) {
        const long long col = column_of(x[k]);
        // A point in another column closes the run; a curve that comes back to a column it left
        // starts a new run there.
        if (col != column) {
            flush(k - 1);
            column = col;
            first = low = high = k;
            continue;
        }
        // Ties keep the earlier point as lowest or highest.
        if (y[k] < y[low]) low = k;
        if (y[k] > y[high]) high = k;
    }
    flush(n - 1);
    return p;
}

} // namespace

// Curves with fewer than two points, or drawn with no canvas, are only recorded.
void PlotLayer::BRKNCV(const float* x, const float* y, int n, int mode)
{
    rec("BRKNCV", Arr{x, n}, Arr{y, n}, n, mode);
    if (n < 2 || !canvas_) return;
    const Scale s = scale();
    std::vector<Pt> data;
    if (n > THIN_ABOVE) {
        const double dots = canvas().dots_per_cm();
        // Columns per centimetre are twice the device's dots, at most 200. At 40 dots per cm that
        // gives 80, so an 18 cm page keeps at most 1440 columns of four points each.
        const double per_cm = dots > 0.0 ? std::min(THIN_COLUMNS_PER_DOT * dots, THIN_COLUMNS_PER_CM) : THIN_COLUMNS_PER_CM;
        data = thinned(x, y, n, s.xlog, s.xmin, s.xmax, per_cm * canvas().width_cm());
    } else {
        data.resize(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) data[static_cast<std::size_t>(k)] = {x[k], y[k]};
    }
    const Stroke pen_of = curve_pen(st_.pen_line);
    // The curve pen is taken now. The points are mapped later against the laid-out box, and the
    // curve is clipped to that box.
    later([this, s, pen_of, data = std::move(data)](Canvas& c) {
        std::vector<Pt> p(data.size());
        for (std::size_t k = 0; k < data.size(); ++k) p[k] = {map_x(s, data[k].x), map_y(s, data[k].y)};
        c.clip_rect(box_lo(), box_hi());
        c.polyline(p.data(), static_cast<int>(p.size()), pen_of.colour, CURVE_WIDTH, pen_of.style);
        c.clip_off();
    });
}

// size is the diameter. Type 14 is a filled disc, 1 a plus, 2 a diagonal cross, and any other type
// an outlined circle.
void PlotLayer::draw_marker(Canvas& c, Pt p, int type, double size, Rgb col)
{
    const double r = 0.5 * size;
    switch (type) {
    case 14: c.circle(p, r, &col, nullptr, 0.0); break;
    case 1: {
        const Pt h[2] = {{p.x - r, p.y}, {p.x + r, p.y}}, v[2] = {{p.x, p.y - r}, {p.x, p.y + r}};
        c.polyline(h, 2, col, AXIS_WIDTH, LineStyle::solid);
        c.polyline(v, 2, col, AXIS_WIDTH, LineStyle::solid);
        break;
    }
    case 2: {
        const Pt a[2] = {{p.x - r, p.y - r}, {p.x + r, p.y + r}}, b[2] = {{p.x - r, p.y + r}, {p.x + r, p.y - r}};
        c.polyline(a, 2, col, AXIS_WIDTH, LineStyle::solid);
        c.polyline(b, 2, col, AXIS_WIDTH, LineStyle::solid);
        break;
    }
    default: c.circle(p, r, nullptr, &col, AXIS_WIDTH); break;
    }
}

void PlotLayer::MARKCV(const float* x, const float* y, int n, int type, int every)
{
    rec("MARKCV", Arr{x, n}, Arr{y, n}, n, type, every);
    if (!canvas_ || n <= 0) return;
    std::vector<Pt> data;
    // A step of 0 or less counts as 1, so every point is marked.
    for (int k = 0; k < n; k += std::max(every, 1)) data.push_back({x[k], y[k]});
    const Scale s = scale();
    const double size = st_.marker_size;
    const Rgb col = curve_pen(st_.pen_marker).colour;
    later([this, s, size, col, type, data = std::move(data)](Canvas& c) {
        const Pt lo = box_lo(), hi = box_hi();
        const double slack = 0.5 * size;
        for (const Pt& d : data) {
            const Pt p{map_x(s, d.x), map_y(s, d.y)};
            // Markers are not clipped; one whose centre lies more than half its size outside the
            // box is left out, while one just over the edge is drawn whole.
            if (p.x < lo.x - slack || p.x > hi.x + slack || p.y < lo.y - slack || p.y > hi.y + slack) continue;
            draw_marker(c, p, type, size, col);
        }
    });
}

void PlotLayer::MKSIZE(double size)
{
    rec("MKSIZE", size);
    st_.marker_size = size;
}

// ---------------------------------------------------------------- keys

void PlotLayer::BOXKY(int box)
{
    rec("BOXKY", box);
    st_.key_box = box != 0;
}

void PlotLayer::DEFKYW(int symbol_width)
{
    rec("DEFKYW", symbol_width);
    st_.key_symbol = symbol_width;
}

// Starts a new, empty key and replaces any key before it. Vertical placement defaults to C,
// horizontal to E. The text height, row pitch and symbol width are fixed now: with text height
// 0.22 and line factor 1, the pitch is 1.6 × 0.22 = 0.352 cm.
void PlotLayer::DEFKEY(int type, std::string_view vertical, std::string_view horizontal, int rows, int width)
{
    rec("DEFKEY", type, vertical, horizontal, rows, width);
    Key k;
    k.defined = true;
    const std::string v = trimmed(vertical), h = trimmed(horizontal);
    k.vertical = v.empty() ? 'C' : v[0];
    k.horizontal = h.empty() ? 'E' : h[0];
    k.rows = rows;
    k.width = width;
    k.text_h = text_h();
    k.pitch = 1.6 * k.text_h * std::max(st_.textlf, 1.0);
    // The symbol is as wide as DEFKYW's count of characters, at least one.
    k.symbol = std::max(st_.key_symbol, 1) * CHAR_WIDTH * k.text_h;
    st_.key = k;
}

void PlotLayer::DEFPOS(double offset, std::string_view s1, double d, std::string_view s2, int i)
{
    rec("DEFPOS", offset, s1, d, s2, i);
    // Only the offset is kept, as the gap from the picture to the titles above it.
    st_.title_gap = offset;
}

void PlotLayer::ADDJST(std::string_view just) { rec("ADDJST", just); }

void PlotLayer::LINEK7(int style, std::string_view text)
{
    rec("LINEK7", style, text);
    // Without DEFKEY there is no key, and entries are dropped. Each entry keeps the pens as they
    // are at this call.
    if (!st_.key.defined) return;
    st_.key.entries.push_back({KeyEntry::line, 0, 0.0, curve_pen(st_.pen_line), curve_pen(st_.pen_marker).colour,
                               pen(st_.pen_text), trimmed(text)});
}

void PlotLayer::MARKK7(int type, std::string_view text)
{
    rec("MARKK7", type, text);
    if (!st_.key.defined) return;
    st_.key.entries.push_back({KeyEntry::marker, type, st_.marker_size, curve_pen(st_.pen_line),
                               curve_pen(st_.pen_marker).colour, pen(st_.pen_text), trimmed(text)});
}

void PlotLayer::BLNKKY()
{
    rec("BLNKKY");
    if (!st_.key.defined) return;
    // A blank entry holds a row with no symbol or text.
    st_.key.entries.push_back({KeyEntry::blank, 0, 0.0, {}, {}, {}, ""});
}

void PlotLayer::BOTHK7(int style, int type, std::string_view text)
{
    rec("BOTHK7", style, type, text);
    if (!st_.key.defined) return;
    st_.key.entries.push_back({KeyEntry::both, type, st_.marker_size, curve_pen(st_.pen_line),
                               curve_pen(st_.pen_marker).colour, pen(st_.pen_text), trimmed(text)});
}

namespace {

// The text cut at its end to the width, with "..." where it was cut.
std::string cut_end(Canvas& c, const std::string& text, double height, double width)
{
    // Drops one character at a time from the end until the text with "..." fits; if not even one
    // character fits, the result is empty.
    if (c.text_width(text, height) <= width) return text;
    std::string s = text;
    while (!s.empty() && c.text_width(s + "...", height) > width) s.pop_back();
    return s.empty() ? s : s + "...";
}

// The text cut to the width so that the part from `from` on stays: as much
// of its head as fits, "...", then the rest from a little before `from`.
std::string cut_keeping(Canvas& c, const std::string& text, std::size_t from, double height, double width)
{
    // Three characters before the point of difference are kept with the tail, so the reader sees
    // where the texts part.
    constexpr std::size_t CONTEXT = 3; // characters kept before the difference
    const std::size_t tail_at = from > CONTEXT ? from - CONTEXT : 0;
    const std::string tail = text.substr(tail_at);
    // Tries the longest head first and shortens it by one character until the whole string fits.
    for (std::size_t head = tail_at; head >= 1; --head) {
        const std::string s = text.substr(0, head) + "..." + tail;
        if (c.text_width(s, height) <= width) return s;
    }
    // When not even one head character fits, the tail itself is cut at its end behind a leading
    // "...".
    return cut_end(c, "..." + tail, height, width);
}

std::size_t common_prefix(const std::string& a, const std::string& b)
{
    std::size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
    return k;
}

// Legends as a key can show them in the width: cut only where they do not
// fit, and never so that two different legends read alike (those are cut
// where they differ instead).
std::vector<std::string> shortened(Canvas& c, const std::vector<std::string>& texts, double height, double width)
{
    std::vector<std::string> out(texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) out[k] = cut_end(c, texts[k], height, width);
    for (std::size_t k = 0; k < texts.size(); ++k) {
        if (out[k] == texts[k]) continue;
        std::size_t differs_at = 0;
        for (std::size_t j = 0; j < texts.size(); ++j)
            if (j != k && texts[j] != texts[k] && cut_end(c, texts[j], height, width) == out[k])
                differs_at = std::max(differs_at, common_prefix(texts[j], texts[k]));
        if (differs_at > 0) out[k] = cut_keeping(c, texts[k], differs_at, height, width);
    }
    return out;
}

} // namespace

// Sizes the key before it is placed: its columns, its rows, the shortened legends and the width of
// one column. b.hi temporarily holds the width and height.
PlotLayer::KeyBox PlotLayer::key_shape() const
{
    const Key& k = st_.key;
    KeyBox b;
    Canvas& c = canvas();
    const double fixed = 0.1 + k.symbol + 0.15 + 0.1; // margins and symbol
    // A key taller than the page stands in columns.
    const int rows = std::max(k.rows, static_cast<int>(k.entries.size()));
    // The page height less both edges is the room per column, never less than one row.
    const double room_h = std::max(c.height_cm() - 2.0 * edge() - 0.1, k.pitch);
    // For example, 40 rows at 0.352 cm need 14.08 cm. A 13.5 cm page with edge 0.2 leaves 13.0 cm,
    // so there are 2 columns of 20 rows. The 1e-9 keeps an exact fit from adding a column.
    b.columns = std::max(1, static_cast<int>(std::ceil(rows * k.pitch / room_h - 1e-9)));
    b.rows = (rows + b.columns - 1) / b.columns;
    std::vector<std::string> texts;
    for (const auto& e : k.entries) texts.push_back(e.text);
    // Each column's text may take its share of 40% of the page width, less the margins and symbol.
    const double text_room = std::max(KEY_SHARE * c.width_cm() / b.columns - fixed, 0.0);
    b.texts = shortened(c, texts, k.text_h, text_room);
    double longest = 0.0;
    for (const auto& t : b.texts) longest = std::max(longest, c.text_width(t, k.text_h));
    // The column is as wide as the longest shortened legend, plus the fixed part.
    b.column_width = fixed + longest;
    // A box around the key is as wide as the key asked for, at least.
    b.box_width = b.columns * std::max(b.column_width, fixed + k.width * CHAR_WIDTH * k.text_h);
    // The height adds 0.1 cm beyond the rows.
    b.hi = {b.columns * b.column_width, b.rows * k.pitch + 0.1}; // the size, until it is placed
    return b;
}

// Places the key from key_shape. W sets it left of the box, anything else right of it with the
// gap.
PlotLayer::KeyBox PlotLayer::key_box() const
{
    const Key& k = st_.key;
    KeyBox b = key_shape();
    Canvas& c = canvas();
    const double used = b.hi.x, h = b.hi.y;
    const Pt lo = box_lo(), hi = box_hi();
    double x0 = k.horizontal == 'W' ? lo.x - used - KEY_GAP : hi.x + KEY_GAP;
    const double room = c.width_cm() - edge() - x0;
    // When the key does not fit at the right and a scene is pending, it goes inside the picture at
    // its right, 0.15 cm in.
    if (k.horizontal != 'W' && used > room && st_.scene_pending) {
        // A scene leaves room for the key inside its picture.
        x0 = hi.x - b.box_width - 0.15;
        b.inside = true;
    }
    // After a scene is rendered, key_left_ can move the key left toward the drawn box, but never
    // right.
    if (k.horizontal != 'W' && key_left_set_ && key_left_ < x0) x0 = key_left_;
    // H aligns the key's top with the box's top, L its bottom with the box's bottom, and anything
    // else centres it. The top is then held so the key ends at least one edge from the page's top
    // and, where the page is high enough, from its bottom.
    double top;
    if (k.vertical == 'H') top = hi.y - (b.inside ? 0.15 : 0.0);
    else if (k.vertical == 'L') top = lo.y + h + (b.inside ? 0.15 : 0.0);
    else top = 0.5 * (lo.y + hi.y) + 0.5 * h;
    // On the page, whatever the box.
    top = std::max(std::min(top, c.height_cm() - edge()), std::min(edge() + h, c.height_cm() - edge()));
    b.lo = {x0, top - h};
    b.hi = {x0 + b.box_width, top};
    return b;
}

// Draws nothing without a defined key, entries or canvas. A white ground is laid under a key
// inside the picture or under a boxed one; only BOXKY gives it a black outline.
void PlotLayer::draw_key()
{
    const Key& k = st_.key;
    if (!k.defined || k.entries.empty() || !canvas_) return;
    Canvas& c = canvas();
    const KeyBox b = key_box();
    if (b.inside || st_.key_box) {
        const Pt q[4] = {b.lo, {b.hi.x, b.lo.y}, b.hi, {b.lo.x, b.hi.y}};
        const Rgb white{255, 255, 255}, black{0, 0, 0};
        c.polygon(q, 4, &white, st_.key_box ? &black : nullptr, AXIS_WIDTH);
    }
    for (std::size_t r = 0; r < k.entries.size(); ++r) {
        const KeyEntry& e = k.entries[r];
        // Entries fill a column from the top before the next column starts: with 20 rows, entry 25
        // is in column 1, row 5.
        const auto column = static_cast<int>(r) / b.rows, row = static_cast<int>(r) % b.rows;
        const double x0 = b.lo.x + 0.1 + column * b.column_width;
        // y is the middle of the entry's row, 0.05 cm below the key's top for the first.
        const double y = b.hi.y - 0.05 - (static_cast<double>(row) + 0.5) * k.pitch;
        if (e.kind == KeyEntry::line || e.kind == KeyEntry::both) {
            const Pt l[2] = {{x0, y}, {x0 + k.symbol, y}};
            c.polyline(l, 2, e.line_pen.colour, CURVE_WIDTH, e.line_pen.style);
        }
        // The marker is at most 0.8 of the row pitch, so it stays within its row.
        if (e.kind == KeyEntry::marker || e.kind == KeyEntry::both)
            draw_marker(c, {x0 + 0.5 * k.symbol, y}, e.marker_type, std::min(e.marker_size, k.pitch * 0.8),
                        e.marker_colour);
        const std::string& text = b.texts[r];
        if (text.empty()) continue;
        c.text({x0 + k.symbol + 0.15, y}, text, k.text_h, 0.0, Align::start, Align::centre, e.text_colour);
    }
}

// ---------------------------------------------------------------- contours

void PlotLayer::BUNLPR(std::string_view what) { rec("BUNLPR", what); }

// The label is written at the length of the string passed in, so the caller sets the width by its
// size.
void PlotLayer::KNUMB(int value, std::string& label)
{
    rec("KNUMB", value);
    label = fmt_i(value, static_cast<int>(label.size()));
}

void PlotLayer::CTNUMB(int on)
{
    rec("CTNUMB", on);
    st_.contour_numbers = on != 0;
}

void PlotLayer::SFZSCL(double z1, double z2)
{
    rec("SFZSCL", z1, z2);
    const Range r = usable_range(z1, z2);
    st_.z1 = r.min;
    st_.z2 = r.max;
}

// Levels come from the range set by SFZSCL. Their spacing sets how the level numbers are
// formatted; a single level uses spacing 1.
void PlotLayer::RGCNTS(const float* z, int nx, int ny, const float* x, const float* y)
{
    rec("RGCNTS", Arr{z, nx * ny}, nx, ny);
    if (!canvas_ || nx < 2 || ny < 2) return;
    const std::vector<double> levels = contour_levels(st_.z1, st_.z2);
    const double step = levels.size() > 1 ? levels[1] - levels[0] : 1.0;
    std::vector<std::vector<Segment>> lines;
    // The segments of every level are found now, from the arrays as this call gives them; only the
    // mapping to the page waits for the layout.
    for (double level : levels) lines.push_back(contour_segments(x, y, z, nx, ny, level));
    const Scale s = scale();
    const Rgb col = pen(st_.pen_line), tcol = pen(st_.pen_text);
    const double th = 0.8 * text_h();
    const bool numbers = st_.contour_numbers;
    later([this, s, col, tcol, th, numbers, names = tick_labels(levels, step), lines = std::move(lines)](Canvas& c) {
        const Rgb white{255, 255, 255};
        struct Label {
            Pt at;
            std::string text;
        };
        std::vector<Label> labels;
        c.clip_rect(box_lo(), box_hi());
        for (std::size_t l = 0; l < lines.size(); ++l) {
            const auto& segs = lines[l];
            for (const auto& g : segs) {
                const Pt q[2] = {{map_x(s, g.x1), map_y(s, g.y1)}, {map_x(s, g.x2), map_y(s, g.y2)}};
                c.polyline(q, 2, col, CURVE_WIDTH, LineStyle::solid);
            }
            if (numbers && !segs.empty()) {
                // Up to two numbers per level go on the segments a third and two thirds through
                // its list. The list runs cell by cell, so these are places on the level's lines,
                // not points along one line.
                for (std::size_t at : {segs.size() / 3, (2 * segs.size()) / 3}) {
                    const auto& g = segs[at];
                    const Pt m{0.5 * (map_x(s, g.x1) + map_x(s, g.x2)), 0.5 * (map_y(s, g.y1) + map_y(s, g.y2))};
                    // A number is left out within 1 cm of one already placed, whatever its level.
                    bool crowded = false;
                    for (const auto& other : labels)
                        crowded = crowded || std::hypot(other.at.x - m.x, other.at.y - m.y) < 1.0;
                    if (!crowded) labels.push_back({m, names[l]});
                }
            }
        }
        // Numbers are drawn after all lines, each on a white box somewhat larger than its text, so
        // they cover the lines beneath them.
        for (const auto& lab : labels) {
            const double w = c.text_width(lab.text, th) + 0.08;
            const Pt q[4] = {{lab.at.x - 0.5 * w, lab.at.y - 0.6 * th},
                             {lab.at.x + 0.5 * w, lab.at.y - 0.6 * th},
                             {lab.at.x + 0.5 * w, lab.at.y + 0.6 * th},
                             {lab.at.x - 0.5 * w, lab.at.y + 0.6 * th}};
            c.polygon(q, 4, &white, nullptr, 0.0);
            c.text(lab.at, lab.text, th, 0.0, Align::centre, Align::centre, tcol);
        }
        c.clip_off();
    });
}

// ---------------------------------------------------------------- isometric surfaces

void PlotLayer::SFMESH(int nx, int ny) { rec("SFMESH", nx, ny); }
void PlotLayer::ISTYPE(int type) { rec("ISTYPE", type); }
void PlotLayer::ISFULL(int full) { rec("ISFULL", full); }
void PlotLayer::ISDIAG(int diagonals) { rec("ISDIAG", diagonals); }

void PlotLayer::ISANG(double angle)
{
    rec("ISANG", angle);
    st_.iso_angle = angle;
}

void PlotLayer::ISVIEW(int view)
{
    rec("ISVIEW", view);
    st_.iso_view = view;
}

// Sets the 3D view to the ranges of x and y, the z range from SFZSCL, and proportions 1 : 1 : 0.6.
// The earlier primitives are dropped and the scene marked pending, even when the grid has no
// cells.
void PlotLayer::XYSURF(const float* z, int nx, int ny, const float* x, const float* y)
{
    rec("XYSURF", Arr{z, nx * ny}, nx, ny, Arr{x, nx}, Arr{y, ny});
    View3& v = scene_.view;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (int i = 0; i < nx; ++i) lo = std::min(lo, double(x[i])), hi = std::max(hi, double(x[i]));
    v.lim[0] = lo;
    v.lim[1] = hi;
    lo = HUGE_VAL, hi = -HUGE_VAL;
    for (int j = 0; j < ny; ++j) lo = std::min(lo, double(y[j])), hi = std::max(hi, double(y[j]));
    v.lim[2] = lo;
    v.lim[3] = hi;
    v.lim[4] = st_.z1;
    v.lim[5] = st_.z2;
    v.prop[0] = v.prop[1] = 1.0;
    v.prop[2] = 0.6;
    // The four corner views of the isometric projection.
    v.azimuth = -45.0 - 90.0 * st_.iso_view;
    v.elevation = st_.iso_angle;
    v.prepare();
    scene_.prims.clear();
    st_.scene_pending = true;
    if (nx < 2 || ny < 2) return;
    const Rgb top = pen(st_.pen_line), under = pen(st_.pen_marker), white{255, 255, 255};
    auto Z = [&](int i, int j) { return static_cast<double>(z[i + static_cast<long long>(nx) * j]); };
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i) {
            const Vec3 q[4] = {{x[i], y[j], Z(i, j)},
                               {x[i + 1], y[j], Z(i + 1, j)},
                               {x[i + 1], y[j + 1], Z(i + 1, j + 1)},
                               {x[i], y[j + 1], Z(i, j + 1)}};
            // The face normal is the cross product of the cell's diagonals in the view's box
            // coordinates. It is turned to point upward, so its sign against the view direction
            // tells whether the upper or the lower side faces the viewer.
            Vec3 n = cross(sub(v.box(q[2].x, q[2].y, q[2].z), v.box(q[0].x, q[0].y, q[0].z)),
                           sub(v.box(q[3].x, q[3].y, q[3].z), v.box(q[1].x, q[1].y, q[1].z)));
            if (n.z < 0) n = {-n.x, -n.y, -n.z};
            const bool upper_side = dot(n, v.toward) >= 0.0;
            // Faces are white; their edge pen shows the side in view: the line pen for the upper
            // side, the marker pen for the lower.
            scene_.add_polygon(q, 4, &white, upper_side ? &top : &under, 0.02);
        }
}

void PlotLayer::ISAXD7(std::string_view x_caption, std::string_view y_caption, std::string_view z_caption)
{
    rec("ISAXD7", x_caption, y_caption, z_caption);
    scene_axes({x_caption, y_caption, z_caption}, 'I');
}

// Marks all three scene axes wanted. The axis sets named X, Y, Z followed by kind ('I' or '3')
// supply each axis's division and pen; the text height and colour are taken now.
void PlotLayer::scene_axes(std::array<std::string_view, 3> captions, char kind)
{
    for (int a = 0; a < 3; ++a) {
        auto& ax = scene_.axes[static_cast<std::size_t>(a)];
        const AxisSet& s = axis(std::string{"XYZ"[a], kind});
        ax.wanted = true;
        ax.caption = trimmed(captions[static_cast<std::size_t>(a)]);
        ax.have_division = s.have_division;
        ax.start = s.start;
        ax.step = s.step;
        ax.colour = pen(s.pen >= 0 ? s.pen : st_.pen_line);
    }
    scene_.text_height = text_h();
    scene_.text_colour = pen(st_.pen_text);
    st_.scene_pending = true;
}

// ---------------------------------------------------------------- bar charts

void PlotLayer::BARRNG(double a, double b)
{
    rec("BARRNG", a, b);
    const Range r = usable_range(a, b);
    st_.bar_lo = r.min;
    st_.bar_hi = r.max;
}

void PlotLayer::BARFMT(std::string_view just, int width_percent)
{
    rec("BARFMT", just, width_percent);
    // The bar width is a percentage of each bar's cell, held within 1..100.
    st_.bar_width = std::clamp(width_percent, 1, 100);
}

void PlotLayer::SHPEN(int p)
{
    rec("SHPEN", p);
    st_.shade_pen = p;
}

void PlotLayer::SHGAP(double gap)
{
    rec("SHGAP", gap);
    st_.shade_gap = gap;
}

void PlotLayer::SHPATT(int pattern, int density)
{
    rec("SHPATT", pattern, density);
    st_.shade_pattern = pattern;
}

// Sets the scale before anything else: y over the bar range, x linear from 0 to n (at least 1),
// one unit per bar. This holds even when nothing is drawn.
void PlotLayer::BARCHT(const float* heights, const std::string* labels, int n, int mode,
                       std::string_view value_caption, std::string_view label_caption)
{
    rec("BARCHT", Arr{heights, n}, n, mode, value_caption, label_caption);
    st_.ymin = st_.bar_lo;
    st_.ymax = st_.bar_hi;
    st_.xmin = 0.0;
    st_.xmax = std::max(n, 1);
    st_.xlog = false;
    if (n <= 0 || !canvas_) return;
    const Scale s = scale();
    const AxisSet NB = axis("NB"), LB = axis("LB");
    const double th = text_h();
    const std::string vcap = trimmed(value_caption), lcap = trimmed(label_caption);
    note_axis_room('y', NB, s, th, !vcap.empty());
    note_axis_room('x', LB, s, th, !lcap.empty());
    // Heights and labels are copied, so the caller's arrays may change before the page is
    // finished.
    std::vector<float> h(heights, heights + n);
    std::vector<std::string> l;
    // Placed by their visible text: the blanks that fill a label's width
    // would move it off its bar.
    for (int k = 0; k < n; ++k) l.push_back(trimmed(labels[k]));
    // The settings of the bars as this call finds them.
    struct Bars {
        int width, pattern;
        double gap;
        Rgb shade, line, grid, value_axis, label_axis, text;
    };
    // Every pen and the shading are fixed at this call; the axis sets are copied too.
    const Bars bars{st_.bar_width,
                    st_.shade_pattern,
                    st_.shade_gap,
                    pen(st_.shade_pen),
                    pen(st_.pen_line),
                    pen(NB.grid_pen >= 0 ? NB.grid_pen : st_.pen_grid),
                    pen(NB.pen >= 0 ? NB.pen : st_.pen_line),
                    pen(LB.pen >= 0 ? LB.pen : st_.pen_line),
                    pen(st_.pen_text)};
    later([=, this, h = std::move(h), l = std::move(l)](Canvas& c) {
        const Pt lo = box_lo(), hi = box_hi();
        // Each bar has a cell of the box's width over n. For a 15 cm box, 10 bars and width 60,
        // the cell is 1.5 cm and a bar is 0.9 cm wide.
        const double cell = (hi.x - lo.x) / n;

        // Grid of the value axis, under the bars.
        const AxisTicks vt = cartesian_ticks('y', NB, s, th);
        if (NB.grid_style > 0) {
            for (double v : vt.major) {
                const double y = map_y(s, v);
                if (std::fabs(y - lo.y) < 1e-3 || std::fabs(y - hi.y) < 1e-3) continue;
                const Pt g[2] = {{lo.x, y}, {hi.x, y}};
                c.polyline(g, 2, bars.grid, GRID_WIDTH, NB.grid_style == 2 ? LineStyle::dotted : LineStyle::solid);
            }
        }

        // The bars, from the value 0 (or the nearer end of the range).
        const double base = map_y(s, std::clamp(0.0, s.ymin, s.ymax));
        // half is half a bar's width; bars at or under 4 × 0.025 = 0.1 cm across count as narrow.
        const double half = 0.5 * cell * bars.width / 100.0;
        // Bars narrower than a few line widths have no room for an outline or
        // a hatching: they are drawn filled, and their outlines left out.
        const bool narrow = 2.0 * half < NARROW * AXIS_WIDTH;
        // Pattern below 0 draws an outline only (none when narrow). Pattern 0, or any narrow bar,
        // is filled. Above 0 the bar is hatched and then outlined.
        for (int k = 0; k < n; ++k) {
            const double xc = lo.x + (k + 0.5) * cell;
            const double top = map_y(s, std::clamp(static_cast<double>(h[static_cast<std::size_t>(k)]), s.ymin, s.ymax));
            const Pt q[4] = {{xc - half, base}, {xc + half, base}, {xc + half, top}, {xc - half, top}};
            if (bars.pattern < 0) {
                if (!narrow) c.polygon(q, 4, nullptr, &bars.line, AXIS_WIDTH);
            } else if (bars.pattern == 0 || narrow) {
                c.polygon(q, 4, &bars.shade, nullptr, 0.0);
            } else {
                // Hatched: diagonal lines a few gaps apart, inside the bar.
                const double spacing = std::max(3.0 * bars.gap, 0.05);
                // Hatching runs at 45 degrees. Starting t at minus the bar's height lets the first
                // lines cover its lower left corner; the clip keeps them within the bar.
                const double y0 = std::min(base, top), y1 = std::max(base, top), height = y1 - y0;
                c.clip_rect({xc - half, y0}, {xc + half, y1});
                for (double t = -height; t < 2.0 * half; t += spacing) {
                    const Pt d[2] = {{xc - half + t, y0}, {xc - half + t + height, y1}};
                    c.polyline(d, 2, bars.shade, GRID_WIDTH, LineStyle::solid);
                }
                c.clip_off();
                c.polygon(q, 4, nullptr, &bars.shade, AXIS_WIDTH);
            }
        }

        // The value axis at the left, the label axis at the bottom.
        {
            const Pt a[2] = {lo, {lo.x, hi.y}};
            c.polyline(a, 2, bars.value_axis, AXIS_WIDTH, LineStyle::solid);
            double widest = 0.0;
            for (std::size_t k = 0; k < vt.major.size(); ++k) {
                const double y = map_y(s, vt.major[k]);
                const Pt tick[2] = {{lo.x, y}, {lo.x - TICK, y}};
                c.polyline(tick, 2, bars.value_axis, AXIS_WIDTH, LineStyle::solid);
                if (NB.location == 'P') {
                    c.text({lo.x - TICK - LABEL_GAP, y}, vt.labels[k], th, 0.0, Align::end, Align::centre, bars.text);
                    widest = std::max(widest, c.text_width(vt.labels[k], th));
                }
            }
            if (NB.location == 'P' && !vcap.empty())
                c.text({lo.x - TICK - LABEL_GAP - widest - 0.2, 0.5 * (lo.y + hi.y)}, vcap, th, 90.0, Align::centre,
                       Align::start, bars.text);
        }
        // The label axis floats at its crossing value only when it is floating with a crossing
        // set; otherwise it sits at the box's bottom.
        const double y = LB.location == 'F' && LB.crossing_set ? map_y(s, LB.crossing) : lo.y;
        const Pt a[2] = {{lo.x, y}, {hi.x, y}};
        c.polyline(a, 2, bars.label_axis, AXIS_WIDTH, LineStyle::solid);
        if (LB.location != 'P') return;
        // The tick is drawn for every label, but its text is skipped when it would come within a
        // character of the previous label drawn.
        double free_from = -HUGE_VAL; // a label that would touch the one before is left out
        for (int k = 0; k < n; ++k) {
            const std::string& label = l[static_cast<std::size_t>(k)];
            if (label.empty()) continue;
            const double xc = lo.x + (k + 0.5) * cell;
            const Pt tick[2] = {{xc, y}, {xc, y - TICK}};
            c.polyline(tick, 2, bars.label_axis, AXIS_WIDTH, LineStyle::solid);
            const double w = c.text_width(label, th);
            if (xc - 0.5 * w < free_from) continue;
            c.text({xc, y - TICK - LABEL_GAP}, label, th, 0.0, Align::centre, Align::end, bars.text);
            free_from = xc + 0.5 * w + CHAR_WIDTH * th;
        }
        if (!lcap.empty())
            c.text({0.5 * (lo.x + hi.x), y - TICK - 2.0 * LABEL_GAP - th - 0.15}, lcap, th, 0.0, Align::centre,
                   Align::end, bars.text);
    });
}

// XC and YC draw a full cartesian axis with labels and caption. NB and LB draw a bar chart's axis
// line again (NB with its ticks, neither with labels). Any other name is only recorded.
void PlotLayer::AXIS7(std::string_view axis_name, std::string_view caption)
{
    rec("AXIS7", axis_name, caption);
    const std::string a = trimmed(axis_name);
    const AxisSet ax = axis(a);
    const Scale s = scale();
    const double th = text_h();
    const Rgb col = pen(ax.pen >= 0 ? ax.pen : st_.pen_line), tcol = pen(st_.pen_text);
    if (a == "XC" || a == "YC") {
        const char which = a[0] == 'X' ? 'x' : 'y';
        const std::string cap = trimmed(caption);
        note_axis_room(which, ax, s, th, !cap.empty());
        later([=, this](Canvas& c) { draw_cartesian_axis(c, which, cap, ax, s, col, tcol, th, true); });
        return;
    }
    if (a != "NB" && a != "LB") return;
    // A bar chart's axis drawn once more: line and ticks.
    later([=, this](Canvas& c) {
        const Pt lo = box_lo(), hi = box_hi();
        if (a == "LB") {
            const double y = ax.crossing_set ? map_y(s, ax.crossing) : lo.y;
            const Pt l[2] = {{lo.x, y}, {hi.x, y}};
            c.polyline(l, 2, col, AXIS_WIDTH, LineStyle::solid);
            return;
        }
        const double x = ax.crossing_set ? map_x(s, ax.crossing) : lo.x;
        const Pt l[2] = {{x, lo.y}, {x, hi.y}};
        c.polyline(l, 2, col, AXIS_WIDTH, LineStyle::solid);
        for (double v : cartesian_ticks('y', ax, s, th).major) {
            const double y = map_y(s, v);
            const Pt tick[2] = {{x, y}, {x - TICK, y}};
            c.polyline(tick, 2, col, AXIS_WIDTH, LineStyle::solid);
        }
    });
}

// ---------------------------------------------------------------- shaded plots

void PlotLayer::prepare_scene() { scene_.view.prepare(); }

// The limits are stored in the order x1, x2, y1, y2, z1, z2, and the view is prepared again.
void PlotLayer::VS3DLM(double x1, double x2, double y1, double y2, double z1, double z2)
{
    rec("VS3DLM", x1, x2, y1, y2, z1, z2);
    double* l = scene_.view.lim;
    l[0] = x1, l[1] = x2, l[2] = y1, l[3] = y2, l[4] = z1, l[5] = z2;
    prepare_scene();
}

// Sets proportions 1 : 1 : 0.75 whatever how says.
void PlotLayer::VSFIT(std::string_view how)
{
    rec("VSFIT", how);
    scene_.view.prop[0] = scene_.view.prop[1] = 1.0;
    scene_.view.prop[2] = 0.75;
    prepare_scene();
}

void PlotLayer::VSFITP(double a, double b, double c)
{
    rec("VSFITP", a, b, c);
    scene_.view.prop[0] = a;
    scene_.view.prop[1] = b;
    scene_.view.prop[2] = c;
    prepare_scene();
}

void PlotLayer::VSFULL(int mode) { rec("VSFULL", mode); }

void PlotLayer::VSVRTP(double distance, double azimuth, double elevation)
{
    // The distance is recorded only; azimuth and elevation turn the view.
    rec("VSVRTP", distance, azimuth, elevation);
    scene_.view.azimuth = azimuth;
    scene_.view.elevation = elevation;
    prepare_scene();
}

// Indices outside 0..255 are ignored. The entry keeps its HLS values as well, so VSCRNG can blend
// in those terms.
void PlotLayer::VSCHLS(int index, double hue, double lightness, double saturation)
{
    rec("VSCHLS", index, hue, lightness, saturation);
    if (index < 0 || index > 255) return;
    const auto k = static_cast<std::size_t>(index);
    st_.table[k] = hls_colour(hue, lightness, saturation);
    st_.defined[k] = true;
    st_.hls[k] = {hue, lightness, saturation};
    st_.by_hls[k] = true;
}

void PlotLayer::VSCRNG(int from, int to)
{
    rec("VSCRNG", from, to);
    // Needs an index strictly between from and to, and both within 0..255; otherwise nothing
    // changes.
    if (from < 0 || to > 255 || to - from < 2) return;
    const auto f = static_cast<std::size_t>(from), t = static_cast<std::size_t>(to);
    const Rgb a = colour(from), b = colour(to);
    // Between two colours given by hue, lightness and saturation the range
    // runs in those terms, the shorter way round the hue circle (halfway
    // round toward lower hue): blue to yellow passes cyan and green, where a
    // mixture of red, green and blue would pass grey.
    const bool by_hls = st_.by_hls[f] && st_.by_hls[t];
    // turn is the signed hue difference brought into [-180, 180). From hue 0 to 240 it becomes
    // -120, passing hue 300 halfway.
    const State::Hls p = st_.hls[f], q = st_.hls[t];
    double turn = std::fmod(q.hue - p.hue, 360.0);
    if (turn >= 180.0) turn -= 360.0;
    if (turn < -180.0) turn += 360.0;
    // Only the entries between the ends change. With from 10 and to 14, entries 11, 12 and 13 get
    // weights 0.25, 0.5 and 0.75.
    for (int k = from + 1; k < to; ++k) {
        const double w = static_cast<double>(k - from) / (to - from);
        st_.table[static_cast<std::size_t>(k)] =
            by_hls ? hls_colour(p.hue + w * turn, p.lightness + w * (q.lightness - p.lightness),
                                p.saturation + w * (q.saturation - p.saturation))
                   : mix(a, b, w);
        st_.defined[static_cast<std::size_t>(k)] = true;
    }
}

void PlotLayer::VSEDGV(int visible)
{
    rec("VSEDGV", visible);
    st_.edges = visible != 0;
}

void PlotLayer::VSEDGC(int c)
{
    rec("VSEDGC", c);
    st_.edge_colour = c;
}

void PlotLayer::VSUTOC(double u1, double u2, int i1, int i2)
{
    rec("VSUTOC", u1, u2, i1, i2);
    st_.u1 = u1;
    st_.u2 = u2;
    st_.i1 = i1;
    st_.i2 = i2;
    st_.utoc = true;
}

// Without VSUTOC every value gets the line colour. Otherwise u maps linearly from u1..u2 to the
// indices i1..i2 and blends neighbouring entries. With 0..10 onto 20..40, u = 2.6 gives index
// 25.2, which is 0.2 of the way from colour 25 to colour 26.
Rgb PlotLayer::value_colour(double u) const
{
    if (!st_.utoc) return colour(st_.line_colour);
    // Equal u1 and u2, or a non-finite fraction, give the middle of the index range; values
    // outside the range take its ends.
    double f = st_.u2 != st_.u1 ? (u - st_.u1) / (st_.u2 - st_.u1) : 0.5;
    if (!std::isfinite(f)) f = 0.5;
    f = std::clamp(f, 0.0, 1.0);
    const double idx = st_.i1 + f * (st_.i2 - st_.i1);
    const int k = static_cast<int>(std::floor(idx));
    return mix(colour(k), colour(std::min(k + 1, 255)), idx - k);
}

void PlotLayer::VSAXGC(int a, int b, int c)
{
    rec("VSAXGC", a, b, c);
    scene_.wall_grid[0] = colour(a);
    scene_.wall_grid[1] = colour(b);
    scene_.wall_grid[2] = colour(c);
}

void PlotLayer::VSAXFC(int a, int b, int c)
{
    rec("VSAXFC", a, b, c);
    scene_.wall_fill[0] = colour(a);
    scene_.wall_fill[1] = colour(b);
    scene_.wall_fill[2] = colour(c);
    scene_.walls = true;
}

// Only the primitives are dropped; the view, axes, walls and colour key stay.
void PlotLayer::VSNEW()
{
    rec("VSNEW");
    scene_.prims.clear();
    prepare_scene();
}

// Marks the scene to be rendered when the page is finished.
void PlotLayer::VSOUT()
{
    rec("VSOUT");
    st_.scene_pending = true;
}

void PlotLayer::VSLINC(int c)
{
    rec("VSLINC", c);
    st_.line_colour = c;
}

void PlotLayer::VSPLDR(const float* x, const float* y, const float* z, int n)
{
    rec("VSPLDR", Arr{x, n}, Arr{y, n}, Arr{z, n}, n);
    const Rgb col = colour(st_.line_colour);
    // Consecutive points are joined by segments 1.3 times the curve width; fewer than two points
    // add nothing.
    for (int k = 1; k < n; ++k)
        scene_.add_segment({x[k - 1], y[k - 1], z[k - 1]}, {x[k], y[k], z[k]}, col, 1.3 * CURVE_WIDTH);
}

void PlotLayer::VSPMC(int c)
{
    rec("VSPMC", c);
    st_.marker_colour = c;
}

void PlotLayer::VSPMMG(double m)
{
    rec("VSPMMG", m);
    st_.marker_mag = m;
}

void PlotLayer::VSPMDR(const float* x, const float* y, const float* z, int n, int type)
{
    rec("VSPMDR", Arr{x, n}, Arr{y, n}, Arr{z, n}, n, type);
    const Rgb col = colour(st_.marker_colour);
    // The radius is 0.125 cm times the magnification. Type 105 gives an outlined ring; any other
    // type gives a filled disc.
    const double r = 0.125 * st_.marker_mag;
    for (int k = 0; k < n; ++k) {
        // A point outside the box is drawn where it lies, beside or above the
        // box: measured data beyond the surface's range are what a viewer of
        // a fit must not miss.
        if (type == 105)
            scene_.add_marker({x[k], y[k], z[k]}, r, nullptr, &col, 0.03);
        else
            scene_.add_marker({x[k], y[k], z[k]}, r, &col, nullptr, 0.0);
    }
}

void PlotLayer::VSXYZ(const float* x, const float* y, const float* z, int nx, int ny)
{
    rec("VSXYZ", Arr{x, nx}, Arr{y, ny}, Arr{z, nx * ny}, nx, ny);
    if (nx < 2 || ny < 2) return;
    const View3& v = scene_.view;
    // The light comes from the viewer's direction tipped upward by 0.8, then scaled to unit
    // length.
    const Vec3 light0{v.toward.x, v.toward.y, v.toward.z + 0.8};
    const Vec3 light{light0.x / norm(light0), light0.y / norm(light0), light0.z / norm(light0)};
    auto Z = [&](int i, int j) { return static_cast<double>(z[i + static_cast<long long>(nx) * j]); };
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i) {
            const Vec3 q[4] = {{x[i], y[j], Z(i, j)},
                               {x[i + 1], y[j], Z(i + 1, j)},
                               {x[i + 1], y[j + 1], Z(i + 1, j + 1)},
                               {x[i], y[j + 1], Z(i, j + 1)}};
            const Vec3 n = cross(sub(v.box(q[2].x, q[2].y, q[2].z), v.box(q[0].x, q[0].y, q[0].z)),
                                 sub(v.box(q[3].x, q[3].y, q[3].z), v.box(q[1].x, q[1].y, q[1].z)));
            const double len = norm(n);
            // Faces are shaded from 0.6 to 1.0 of their colour by how squarely they face the
            // light, either side counting alike; a degenerate face keeps its full colour.
            const double shade = len > 0 ? 0.6 + 0.4 * std::fabs(dot(n, light)) / len : 1.0;
            // The colour follows the mean height of the cell's four corners.
            const Rgb face = scaled(value_colour(0.25 * (q[0].z + q[1].z + q[2].z + q[3].z)), shade);
            // Edge colour 0 means a darker shade (0.75) of each face; edges are added only while
            // VSEDGV is on.
            const Rgb edge = st_.edge_colour == 0 ? scaled(face, 0.75) : colour(st_.edge_colour);
            scene_.add_polygon(q, 4, &face, st_.edges ? &edge : nullptr, 0.01, NARROW);
        }
}

void PlotLayer::VSAXDR(std::string_view x_caption, std::string_view y_caption, std::string_view z_caption)
{
    rec("VSAXDR", x_caption, y_caption, z_caption);
    scene_axes({x_caption, y_caption, z_caption}, '3');
}

void PlotLayer::VSK7V(std::string_view where, std::string_view type, double top, double bottom,
                      std::string_view caption)
{
    rec("VSK7V", where, type, top, bottom, caption);
    scene_.key.wanted = true;
    scene_.key.top = top;
    scene_.key.bottom = bottom;
    scene_.key.caption = trimmed(caption);
    // The colour key asks value_colour when it is drawn, so it shows the colour mapping in force
    // at rendering.
    scene_.key.colour_of = [this](double u) { return value_colour(u); };
    st_.scene_pending = true;
}

void PlotLayer::VSFILC(int c)
{
    rec("VSFILC", c);
    st_.fill_colour = c;
}

namespace {

// The six faces of a block, each shaded by how it faces the light.
void add_block(Scene3& s, double x0, double x1, double y0, double y1, double z0, double z1, Rgb fill, const Rgb* edge)
{
    const View3& v = s.view;
    const Vec3 light0{v.toward.x, v.toward.y, v.toward.z + 0.8};
    const double ln = norm(light0);
    const Vec3 c[8] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                       {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    // Faces in order: bottom, top, front (y0), back, left (x0), right, with their outward normals
    // in data space below.
    const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}};
    const Vec3 normals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    for (int f = 0; f < 6; ++f) {
        const Vec3 q[4] = {c[faces[f][0]], c[faces[f][1]], c[faces[f][2]], c[faces[f][3]]};
        // Each face keeps 0.65 of its colour at least, up to full when it faces the light
        // squarely.
        const Rgb col = scaled(fill, 0.65 + 0.35 * std::fabs(dot(normals[f], light0)) / ln);
        s.add_polygon(q, 4, &col, edge, 0.015, NARROW);
    }
}

} // namespace

void PlotLayer::VSBLFL(double x1, double x2, double y1, double y2, double z1, double z2)
{
    rec("VSBLFL", x1, x2, y1, y2, z1, z2);
    const double* l = scene_.view.lim;
    // The block is clamped into the view's limits, axis a using lim[2a] and lim[2a+1].
    auto cl = [&](double v, int a) { return std::clamp(v, l[2 * a], l[2 * a + 1]); };
    const Rgb edge = colour(st_.edge_colour);
    add_block(scene_, cl(x1, 0), cl(x2, 0), cl(y1, 1), cl(y2, 1), cl(z1, 2), cl(z2, 2), colour(st_.fill_colour),
              st_.edges ? &edge : nullptr);
}

void PlotLayer::VSBRBZ(double base)
{
    rec("VSBRBZ", base);
    st_.bar_base = base;
}

void PlotLayer::VSBRSZ(double x1, double x2, double y1, double y2)
{
    rec("VSBRSZ", x1, x2, y1, y2);
    set_four(st_.bar_size, x1, x2, y1, y2);
}

// Builds n blocks side by side across the x range. Each fills fractions bar_size[0..1] of its cell
// in x and bar_size[2..3] of the y depth, and runs from the base to its height, both clamped to
// the z limits. A block whose clamped height equals the base is left out.
void PlotLayer::VSBRTN(const float* heights, int n, int mode)
{
    rec("VSBRTN", Arr{heights, n}, n, mode);
    if (n <= 0) return;
    const double* l = scene_.view.lim;
    const double cell = (l[1] - l[0]) / n, depth = l[3] - l[2];
    const Rgb edge = colour(st_.edge_colour);
    for (int k = 0; k < n; ++k) {
        const double h = std::clamp(static_cast<double>(heights[k]), l[4], l[5]);
        const double b = std::clamp(st_.bar_base, l[4], l[5]);
        if (h == b) continue;
        add_block(scene_, l[0] + (k + st_.bar_size[0]) * cell, l[0] + (k + st_.bar_size[1]) * cell,
                  l[2] + st_.bar_size[2] * depth, l[2] + st_.bar_size[3] * depth, std::min(b, h), std::max(b, h),
                  value_colour(heights[k]), st_.edges ? &edge : nullptr);
    }
}

// ---------------------------------------------------------------- end of a page

void PlotLayer::lay_out()
{
    // Fixes the plot box for the page. It starts from the margin box and is lowered for the
    // titles, raised and moved right for the noted label room, and narrowed for a key at its
    // right. It is never less than 1 cm either way.
    const Canvas& c = canvas();
    // laid_out_ is set here, so every box_lo and box_hi that follows, room callbacks included,
    // sees the box as it is being fixed.
    box_lo_ = margin_box_lo();
    box_hi_ = margin_box_hi();
    laid_out_ = true;
    // The titles above the box stay on the page.
    if (!st_.titles.empty())
        box_hi_.y = std::min(box_hi_.y, c.height_cm() - 0.1 - st_.title_gap - titles_height());
    // Labels and captions below and at the left of the box stay on the page:
    // the bottom first, since the labels at the left depend on the box's height.
    for (const Room& room : bottom_room_) box_lo_.y = std::max(box_lo_.y, room() + edge());
    for (const Room& room : left_room_) box_lo_.x = std::max(box_lo_.x, room() + edge());
    // A key beside a plot takes the room its legends need (at most its share
    // of the page) from the plot.
    const Key& k = st_.key;
    // A scene places its key itself (inside or beside the drawn box), and a key at the left takes
    // no width here.
    if (k.defined && !k.entries.empty() && !st_.scene_pending && k.horizontal != 'W')
        box_hi_.x = std::min(box_hi_.x, c.width_cm() - edge() - key_shape().hi.x - KEY_GAP);
    box_hi_.x = std::max(box_hi_.x, box_lo_.x + 1.0);
    box_hi_.y = std::max(box_hi_.y, box_lo_.y + 1.0);
}

// Draws the page in this order: lay_out, the queued operations, the pending scene, the key, the
// titles, then end_page. page_open_ is cleared first, so a second call returns at once.
void PlotLayer::finish_page()
{
    if (!page_open_) return;
    page_open_ = false;
    frame_.has_view = false;
    lay_out();
    if (canvas_)
        for (const PageOp& op : ops_) op(*canvas_);
    ops_.clear();
    left_room_.clear();
    bottom_room_.clear();
    // The scene is rendered into the laid-out box, leaving room for a key inside it of the key's
    // width plus 0.3 cm.
    if (st_.scene_pending && canvas_) {
        double reserve = 0.0;
        if (st_.key.defined && !st_.key.entries.empty()) {
            const KeyBox b = key_box();
            if (b.inside) reserve = b.hi.x - b.lo.x + 0.3;
        }
        const Scene3::Span drawn = scene_.render(*canvas_, box_lo(), box_hi(), reserve);
        frame_.has_view = true;
        frame_.view = scene_.view;
        // The key beside the drawn box rather than at the far edge.
        key_left_ = drawn.right + 1.2;
        key_left_set_ = true;
        // A scene seldom fills the width that its keys leave: the titles
        // stand over the box as drawn.
        title_centre_ = 0.5 * (drawn.left + drawn.right);
        title_centre_set_ = true;
    }
    // The key and titles come after the scene, so they can use key_left_ and title_centre_, which
    // hold for this page only and are cleared right after.
    draw_key();
    draw_titles();
    key_left_set_ = false;
    title_centre_set_ = false;
    if (canvas_) canvas_->end_page();
    // frame_ keeps the box, scale and page size that this page was drawn with, and after a scene
    // its view, for use once the page is gone.
    frame_.lo = box_lo();
    frame_.hi = box_hi();
    frame_.xmin = st_.xmin;
    frame_.xmax = st_.xmax;
    frame_.ymin = st_.ymin;
    frame_.ymax = st_.ymax;
    frame_.xlog = st_.xlog;
    frame_.page_w = canvas().width_cm();
    frame_.page_h = canvas().height_cm();
    scene_.clear();
    st_.scene_pending = false;
}

} // namespace tarvona::plotview
