// The pages a user meets, swept: every plot type on screens from a phone's
// 390 x 600 to 1920 x 1080, with captions of 0 to 80 characters, short and
// long titles, and keys of up to forty legends that differ anywhere. Each
// page is held from the rectangles its layout places and the plot box that
// a snapshot saves beside its picture:
// - the picture keeps most of the size it has with one-letter captions and
//   legends (half its area at least, and six tenths of its width and
//   height);
// - no text is off the page, under another, or over the plot (the box of a
//   two-dimensional page, the drawn box and the scattered points of a scene);
// - every caption is there, whole, or set smaller and shortened with "...";
// - legends that differ read differently in the key;
// - every axis ends at the tick of its data's end, compared in the single
//   precision that the data have (1.2 is 1.20000005), and that tick is
//   labelled, also where the data end off the round steps and on
//   logarithmic axes.
// The table covers every value of each of these, and the pages that showed
// each fault, rather than their whole product; nothing is drawn, which
// keeps the many pages quick. A sample of them is drawn on the window's
// bitmap as well, where no text may reach the picture's edge: captions
// without blanks and titles of wide letters with it.
#include "plotview/layer.hpp"
#include "plotview/pages.hpp"
#include "plotview/plot.hpp"
#include "plotview/scene3d.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace tarvona::plotview::test {
namespace {

struct Screen {
    int w, h;
};

const Screen SCREENS[] = {{390, 600}, {800, 600}, {1024, 600}, {1024, 768}, {1280, 720}, {1366, 768}, {1920, 1080}};
const int CAPTION_LENGTHS[] = {0, 1, 12, 40, 44, 46, 48, 56, 60, 80};
// Directions as the store keeps them (after the control file's 45 is taken off).
const int DIRECTIONS[] = {0, 30, 45, 90, 135, 180, 225, 270, 315};

// How the captions are written: in words, or without blanks (joined by
// underscores or hyphens), which a caption cannot be broken at.
enum class Words { blanks, underscores, hyphens };
const Words WORDS[] = {Words::blanks, Words::underscores, Words::hyphens};

// Captions of wide letters, cut to n characters.
std::string caption_of(int n, int axis, Words words = Words::blanks)
{
    static const std::string texts[3] = {
        "Mean Water Temperature Measured at Midday in the Warm Months, Weighted by Volume (K)",
        "Maximum Momentum Measured Where the Wide Wall Meets the Narrow Nozzle, in Newton-metres",
        "Temperature rise above ambient in kelvin (K), as the Wheatstone bridge of MM-4 reads it"};
    std::string s = texts[axis].substr(0, static_cast<std::size_t>(n));
    while (!s.empty() && s.back() == ' ') s.back() = 'W';
    if (words != Words::blanks) std::replace(s.begin(), s.end(), ' ', words == Words::underscores ? '_' : '-');
    return s;
}

// Titles: short, long in words, and of the widest and of wide letters
// without a blank.
const std::string LONG_TITLE = "Concentration of substance A in reactor one over time and dose, fitted by RISTAL";
const std::string TITLES[] = {"Test plot", LONG_TITLE, std::string(80, 'm'), std::string(80, 'W')};

// The data of a page: ends at round steps; ends off them (x from 0.3,
// values from 0.1 or 0.13); x over a logarithmic axis from 1 to 30.
enum class Data { round, off, log };

// Forty legends that differ in one place or two, and legends of one length
// that are prefixes of each other.
enum class Legends { one, two, pairs, start, middle, end, prefixes };
const Legends LEGENDS[] = {Legends::one,    Legends::two, Legends::pairs,   Legends::start,
                           Legends::middle, Legends::end, Legends::prefixes};

std::vector<std::string> legends_of(Legends kind)
{
    std::vector<std::string> l;
    char b[120];
    for (int k = 0; k < 40; ++k) {
        switch (kind) {
        case Legends::one:
            return {"Least-squares fit of A and k to the measurements of the first reactor, set no. 1"};
        case Legends::two: return {"first set", "second set"};
        case Legends::pairs: // the A and B of 20 reactors: two places
            std::snprintf(b, sizeof b, "Concentration of substance %c measured in the stirred reactor number %02d",
                          "AB"[k % 2], k / 2 + 1);
            break;
        case Legends::start:
            std::snprintf(b, sizeof b, "%02d: concentration of substance A measured in the stirred reactor", k + 1);
            break;
        case Legends::middle:
            std::snprintf(b, sizeof b, "Concentration of substance A%02d measured in the stirred reactor", k + 1);
            break;
        case Legends::end:
            std::snprintf(b, sizeof b, "Concentration of substance A measured in the stirred reactor number %02d",
                          k + 1);
            break;
        case Legends::prefixes:
            std::snprintf(b, sizeof b, "Concentration of substance A measured in the stirred reactor %d", k + 1);
            break;
        }
        l.push_back(b);
    }
    return l;
}

// One page of the sweep.
struct Case {
    int type;
    Screen screen;
    int caption_length = 1;
    int direction = 0;
    Legends legends = Legends::one;
    bool long_title = false;
    int view = 30;
    // Captions other than those of caption_of (the cases of a user's report).
    std::string x_caption{}, y_caption{}, z_caption{};
    // Scattered points of type 8 far beside the box (above, below, at a corner).
    bool outliers = false;
    Data data = Data::round;
    Words words = Words::blanks;
    // A title other than the short or the long one.
    std::string title{};
    std::string name() const
    {
        std::ostringstream o;
        o << "type " << type << " on " << screen.w << "x" << screen.h << ", captions of " << caption_length
          << " characters, direction " << direction << ", view " << view << ", legends "
          << static_cast<int>(legends) << (long_title ? ", long title" : "") << (outliers ? ", outliers" : "")
          << ", data " << static_cast<int>(data) << ", words " << static_cast<int>(words)
          << (title.empty() ? "" : ", title '" + title.substr(0, 4) + "...'");
        return o.str();
    }
};

// The data of the pages at round steps: x from 0 to 1.2, y from 0.1 to 0.7
// and values from 0 to 0.3 (grids) or 1.2 (curves), bars from -0.4 to 0.8;
// each end a tick of its axis, as single precision holds it. Off the steps:
// x from 0.3 to 1.2, values from 0.1 to 0.7 (curves), 0.13 to 0.97
// (grids), bars from -0.07 to 0.65.
constexpr int NX = 13, NY = 7, BARS = 12;

void curves(int sets, Data data)
{
    switch (data) {
    case Data::round:
        fill_curves(sets, NX, 0.0, 1.2, [](int s, double x) { return 1.2 * std::pow(x / 1.2, 1.0 + 0.1 * s); });
        break;
    case Data::off:
        fill_curves(sets, NX, 0.3, 1.2,
                    [](int s, double x) { return 0.1 + 0.6 * std::pow((x - 0.3) / 0.9, 1.0 + 0.1 * s); });
        break;
    case Data::log:
        // Type 7 keeps lg x, as its reader leaves it.
        fill_curves(sets, NX, 1.0, 30.0, [](int s, double x) { return std::pow(x / 30.0, 1.0 + 0.1 * s); });
        if (PLOT_STORE.plot_type == 7)
            for (long long k = 0; k < static_cast<long long>(sets) * NX; ++k) STORE_X[k] = std::log10(STORE_X[k]);
        break;
    }
}

void bars(Data data)
{
    auto& S = PLOT_STORE;
    S.nsets = 1;
    S.data_x[0] = S.data_y[0] = 1;
    S.ND[0] = BARS;
    for (int k = 0; k < BARS; ++k) {
        STORE_X[k] = static_cast<float>(k + 1);
        if (data == Data::round)
            STORE_Y[k] = static_cast<float>(k == 3 ? -0.4 : k == 8 ? 0.8 : 0.1 * ((k * 5) % 7) - 0.3);
        else
            STORE_Y[k] = static_cast<float>(k == 3 ? -0.07 : k == 8 ? 0.65 : 0.09 * ((k * 5) % 7));
    }
}

struct Point {
    double x, y, z;
};

void grid(const std::vector<Point>& points, Data data)
{
    auto& S = PLOT_STORE;
    S.nsets = 1;
    S.model_x[0] = S.model_y[0] = S.model_z[0] = 1;
    S.NX[0] = NX;
    S.NY[0] = NY;
    const bool off = data == Data::off;
    for (int i = 0; i < NX; ++i) STORE_X[i] = static_cast<float>(off ? 0.3 + 0.075 * i : 0.1 * i);
    for (int j = 0; j < NY; ++j) STORE_Y[j] = static_cast<float>(0.1 * (j + 1));
    for (int j = 0; j < NY; ++j)
        for (int i = 0; i < NX; ++i)
            STORE_Z[i + NX * j] = static_cast<float>((off ? 0.13 : 0.0) + (off ? 0.84 : 0.3) * (i * j) /
                                                                              ((NX - 1) * (NY - 1)));
    const long long at = 1 + NX * NY;
    S.data_x[0] = S.data_y[0] = S.data_z[0] = at;
    S.NF[0] = static_cast<int>(points.size());
    for (std::size_t k = 0; k < points.size(); ++k) {
        STORE_X[at - 1 + static_cast<long long>(k)] = static_cast<float>(points[k].x);
        STORE_Y[at - 1 + static_cast<long long>(k)] = static_cast<float>(points[k].y);
        STORE_Z[at - 1 + static_cast<long long>(k)] = static_cast<float>(points[k].z);
    }
}

std::vector<Point> points_of(const Case& k)
{
    std::vector<Point> p = {{0.3, 0.2, 0.05}, {0.9, 0.5, 0.2}};
    if (k.outliers) p.insert(p.end(), {{1.2, 0.7, 0.45}, {0.0, 0.1, -0.1}, {1.2, 0.1, 0.0}, {0.6, 0.4, 0.6}});
    return p;
}

int sets_of(const Case& k)
{
    return k.type == 1 || k.type == 7 ? static_cast<int>(legends_of(k.legends).size()) : 1;
}

// What a page shows, for the checks.
struct Shown {
    PlotLayer::Frame frame;
    PlotBox box;
    double page_w = 0, page_h = 0;
};

// The window's bitmap, drawn on.
struct DrawnPage final : Devices {
    ImageCanvas image;
    DrawnPage(int w, int h) : image(w, h) {}
    Canvas* bitmap(int) override { return &image; }
    Canvas* printer_page(bool) override { return &image; }
    void end_print_job() override {}
};

class Sweep : public ::testing::Test {
protected:
    std::map<std::pair<int, int>, std::unique_ptr<MeasuredPage>> pages;
    // Whether the next page is drawn on a bitmap, and the bitmap.
    bool drawing = false;
    std::unique_ptr<DrawnPage> drawn;
    void TearDown() override { layer().set_devices(nullptr); }

    Shown draw(const Case& k, bool reference)
    {
        ensure_app();
        reset_plot_store();
        auto& S = PLOT_STORE;
        auto& B = S.bitmap;
        bitmap_size(k.screen.w, k.screen.h, B.width, B.height);
        auto& p = pages[{B.width, B.height}];
        if (!p) p = std::make_unique<MeasuredPage>(B.width, B.height);
        B.handle = 1;
        B.device = DeviceRecord{7, &B.handle, 0};
        if (drawing) {
            drawn = std::make_unique<DrawnPage>(B.width, B.height);
            layer().set_devices(drawn.get());
        } else {
            layer().set_devices(p.get());
        }
        layer().DDDATA(B.device);
        S.plot_type = k.type;
        S.window_marker_size = 0.00015 * B.width / 0.65;
        S.title = !k.title.empty() ? k.title : k.long_title ? LONG_TITLE : "Test plot";
        const int n = reference ? 1 : k.caption_length;
        S.x_caption = !reference && !k.x_caption.empty() ? k.x_caption : caption_of(n, 0, k.words);
        S.y_caption = !reference && !k.y_caption.empty() ? k.y_caption : caption_of(n, 1, k.words);
        S.z_caption = !reference && !k.z_caption.empty() ? k.z_caption : caption_of(n, 2, k.words);
        S.view_angle = k.view;
        S.view_direction = k.direction;
        S.LOG = k.data == Data::log ? 1 : 0;
        std::vector<std::string> legends = legends_of(k.legends);
        if (reference)
            for (std::size_t s = 0; s < legends.size(); ++s)
                legends[s] = std::string(1, static_cast<char>('a' + s % 26));
        switch (k.type) {
        case 1:
        case 7: curves(sets_of(k), k.data); break;
        case 3:
        case 6: bars(k.data); break;
        default: grid(points_of(k), k.data);
        }
        for (std::size_t s = 0; s < legends.size() && s < MAXSET; ++s) S.legend[s] = legends[s];
        S.legend_length = std::min<int>(12, static_cast<int>(legends[0].size()));
        const int sets = sets_of(k);
        S.sets_per_page = sets == 1 ? 0 : sets;
        switch (k.type) {
        case 1: PLT2D(1, 1, sets); break;
        case 2: PLT3D(1, 1); break;
        case 3: PLTBAR(1, 1); break;
        case 4: PLTCONT(1, 1); break;
        case 6: PLTBARV(1, 1); break;
        case 7: PLT2DV(1, 1, sets); break;
        default: PLT3DV(1, 1);
        }
        Shown shown;
        shown.frame = layer().frame();
        shown.box = plot_box(shown.frame, k.type == 6 || k.type == 7);
        shown.page_w = p->width_cm();
        shown.page_h = p->height_cm();
        return shown;
    }
};

// ---------------------------------------------------------------- geometry of the checks

// Whether a rectangle and a convex polygon share more than an edge
// (separating axes: the rectangle's two and the polygon's edge normals).
bool meets(const Rect& r, const std::vector<Pt>& poly)
{
    constexpr double touch = 1e-6;
    const Pt corners[4] = {r.lo, {r.hi.x, r.lo.y}, r.hi, {r.lo.x, r.hi.y}};
    std::vector<Pt> axes = {{1, 0}, {0, 1}};
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Pt a = poly[i], b = poly[(i + 1) % poly.size()];
        axes.push_back({b.y - a.y, a.x - b.x});
    }
    for (const Pt ax : axes) {
        const double len = std::hypot(ax.x, ax.y);
        if (len == 0.0) continue;
        double r0 = HUGE_VAL, r1 = -HUGE_VAL, p0 = HUGE_VAL, p1 = -HUGE_VAL;
        for (const Pt c : corners) {
            const double v = (c.x * ax.x + c.y * ax.y) / len;
            r0 = std::min(r0, v), r1 = std::max(r1, v);
        }
        for (const Pt c : poly) {
            const double v = (c.x * ax.x + c.y * ax.y) / len;
            p0 = std::min(p0, v), p1 = std::max(p1, v);
        }
        if (r1 <= p0 + touch || p1 <= r0 + touch) return false;
    }
    return true;
}

// The scene's box as drawn (its eight corners) and its scattered points.
std::vector<Pt> drawn_box(const View3& v)
{
    std::vector<Pt> p;
    const double* l = v.lim;
    for (int k = 0; k < 8; ++k) p.push_back(v.project(v.box(l[k & 1 ? 1 : 0], l[k & 2 ? 3 : 2], l[k & 4 ? 5 : 4])));
    return convex_hull(p);
}

// The extent of the picture: the plot box of a page, or the drawn box of a
// scene with its scattered points.
Rect picture(const Shown& s, const std::vector<Pt>& marks)
{
    if (!s.frame.has_view) return {s.frame.lo, s.frame.hi};
    Rect r{{HUGE_VAL, HUGE_VAL}, {-HUGE_VAL, -HUGE_VAL}};
    std::vector<Pt> all = drawn_box(s.frame.view);
    all.insert(all.end(), marks.begin(), marks.end());
    for (const Pt p : all) {
        r.lo = {std::min(r.lo.x, p.x), std::min(r.lo.y, p.y)};
        r.hi = {std::max(r.hi.x, p.x), std::max(r.hi.y, p.y)};
    }
    return r;
}

// Marker radius of the scattered points (cm) and the points as drawn.
constexpr double MARK = 0.125;

std::vector<Pt> marks_of(const Case& k, const Shown& s)
{
    std::vector<Pt> m;
    if (k.type != 8) return m;
    const View3& v = s.frame.view;
    for (const Point& p : points_of(k)) {
        const Pt q = v.project(v.box(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)));
        if (std::fabs(q.x) < 1e3 && std::fabs(q.y) < 1e3) m.push_back(q);
    }
    return m;
}

bool same_in_single(double a, double b) { return static_cast<float>(a) == static_cast<float>(b); }

// The captions a page has, by plot type: the axes' and the colour key's.
std::vector<std::string> captions_of(int type)
{
    const auto& S = PLOT_STORE;
    switch (type) {
    case 1:
    case 3:
    case 4: return {S.x_caption, S.y_caption};
    case 2: return {S.x_caption, S.y_caption, S.z_caption};
    case 6: return {S.x_caption, S.y_caption, S.y_caption};
    case 7: return {S.LOG == 1 ? log_caption(S.x_caption) : S.x_caption, S.y_caption};
    default: return {S.x_caption, S.y_caption, S.z_caption, S.z_caption};
    }
}

// Whether a placed caption shows a caption: whole, or its head and "...".
bool shows(const std::string& placed, const std::string& caption)
{
    if (placed == caption) return true;
    const std::size_t n = placed.size();
    return n > 3 && placed.compare(n - 3, 3, "...") == 0 && caption.compare(0, n - 3, placed, 0, n - 3) == 0;
}

// The numbers of the tick labels of a two-dimensional page under (or over)
// its box, or beside it.
std::vector<double> numbers_placed(const Shown& s, bool under)
{
    const PlotLayer::Frame& f = s.frame;
    std::vector<double> v;
    for (const Placed& p : f.placed) {
        if (p.kind != Placed::tick_label) continue;
        const bool below = p.box.hi.y <= f.lo.y + 1e-9 || p.box.lo.y >= f.hi.y - 1e-9;
        const bool beside = p.box.hi.x <= f.lo.x + 1e-9 || p.box.lo.x >= f.hi.x - 1e-9;
        if (under ? !below : !beside) continue;
        char* end = nullptr;
        const double d = std::strtod(p.text.c_str(), &end);
        if (end != p.text.c_str() && *end == '\0') v.push_back(d);
    }
    return v;
}

// Whether a number stands for an axis end: the same in single precision,
// or within `near` of it.
bool stands_for(const std::vector<double>& numbers, double end, double near)
{
    return std::any_of(numbers.begin(), numbers.end(),
                       [&](double n) { return same_in_single(n, end) || std::fabs(n - end) <= near; });
}

// The ends of a page's axes that no label shows.
std::vector<std::string> unlabelled_ends(const Case& k, const Shown& s)
{
    std::vector<std::string> f;
    auto check = [&](const char* axis, const std::vector<double>& numbers, double lo, double hi, double near) {
        for (double end : {lo, hi})
            if (!stands_for(numbers, end, near)) {
                std::ostringstream o;
                o << "the " << axis << " axis ends at " << end << " without a label";
                f.push_back(o.str());
            }
    };
    const PlotBox& b = s.box;
    if (!s.frame.has_view) {
        if (k.type != 3) check("x", numbers_placed(s, true), b.xmin, b.xmax, 1e-6 * (b.xmax - b.xmin));
        check("value", numbers_placed(s, false), b.ymin, b.ymax, 1e-6 * (b.ymax - b.ymin));
        return f;
    }
    // A scene's tick labels and the colour key's; those of the value range
    // stand at its round ends, 0.3 % inside its widened ones.
    std::vector<double> numbers;
    for (const Placed& p : s.frame.placed) {
        if (p.kind != Placed::tick_label && p.kind != Placed::key) continue;
        char* end = nullptr;
        const double d = std::strtod(p.text.c_str(), &end);
        if (end != p.text.c_str() && *end == '\0') numbers.push_back(d);
    }
    const View3& v = s.frame.view;
    const double* l = v.lim;
    // Where two axes meet, the label of the one drawn first stands at the
    // corner: a tick label within half a centimetre of a corner of the box
    // where the end lies.
    auto at_a_corner = [&](int axis, double end) {
        for (int c = 0; c < 8; ++c) {
            double p[3] = {l[c & 1 ? 1 : 0], l[c & 2 ? 3 : 2], l[c & 4 ? 5 : 4]};
            if (p[axis] != end) continue;
            const Pt q = v.project(v.box(p[0], p[1], p[2]));
            for (const Placed& t : s.frame.placed)
                if (t.kind == Placed::tick_label && overlap(t.box, {{q.x - 0.5, q.y - 0.5}, {q.x + 0.5, q.y + 0.5}}))
                    return true;
        }
        return false;
    };
    auto check_scene = [&](const char* axis, int a, double near) {
        for (double end : {l[2 * a], l[2 * a + 1]})
            if (!stands_for(numbers, end, near) && !at_a_corner(a, end)) {
                std::ostringstream o;
                o << "the " << axis << " axis ends at " << end << " without a label";
                f.push_back(o.str());
            }
    };
    if (k.type != 6) check_scene("x", 0, 1e-6 * (l[1] - l[0]));
    if (k.type != 6 && k.type != 7) check_scene("y", 1, 1e-6 * (l[3] - l[2]));
    check_scene("value", 2, 0.004 * (l[5] - l[4]));
    return f;
}

// Everything wrong with a page, as messages.
std::vector<std::string> faults_of(const Case& k, const Shown& s, const Shown& ref)
{
    std::vector<std::string> f = placement_faults(s.frame.placed, s.page_w, s.page_h);
    const std::vector<Pt> marks = marks_of(k, s);

    // Most of its size.
    const Rect p = picture(s, marks), q = picture(ref, marks_of(k, ref));
    const double w = p.hi.x - p.lo.x, h = p.hi.y - p.lo.y, rw = q.hi.x - q.lo.x, rh = q.hi.y - q.lo.y;
    if (!(w * h >= 0.5 * rw * rh && w >= 0.6 * rw && h >= 0.6 * rh)) {
        std::ostringstream o;
        o << "the picture is " << w << " x " << h << " cm, with one-letter captions " << rw << " x " << rh;
        f.push_back(o.str());
    }

    // Nothing over the plot.
    const Pt lo = s.frame.lo, hi = s.frame.hi;
    const std::vector<Pt> plot =
        s.frame.has_view ? drawn_box(s.frame.view) : std::vector<Pt>{lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
    for (const Placed& t : s.frame.placed) {
        if (t.kind == Placed::contour_label) continue;
        if (meets(t.box, plot)) f.push_back(where(t) + " over the plot");
        for (const Pt m : marks)
            if (overlap(t.box, {{m.x - MARK, m.y - MARK}, {m.x + MARK, m.y + MARK}}))
                f.push_back(where(t) + " over a scattered point");
    }

    // Every caption, whole or shortened.
    std::vector<std::string> shown;
    for (const Placed& t : s.frame.placed)
        if (t.kind == Placed::caption) shown.push_back(t.text);
    for (const std::string& cap : captions_of(k.type)) {
        const std::string c = trimmed(cap);
        if (c.empty()) continue;
        auto it = std::find_if(shown.begin(), shown.end(), [&](const std::string& t) { return shows(t, c); });
        if (it == shown.end()) f.push_back("caption '" + c + "' not shown");
        else shown.erase(it);
    }

    // Legends that differ read differently.
    if (PLOT_STORE.sets_per_page > 0) {
        std::vector<std::string> texts;
        for (const Placed& t : s.frame.placed)
            if (t.kind == Placed::key && !t.text.empty()) texts.push_back(t.text);
        const int sets = sets_of(k);
        if (static_cast<int>(texts.size()) != sets + 2) {
            f.push_back("the key shows " + std::to_string(texts.size()) + " texts for " + std::to_string(sets) +
                        " sets");
        } else {
            for (int a = 0; a < sets; ++a)
                for (int b = a + 1; b < sets; ++b)
                    if (PLOT_STORE.legend[a] != PLOT_STORE.legend[b] && texts[a + 2] == texts[b + 2])
                        f.push_back("legends " + std::to_string(a + 1) + " and " + std::to_string(b + 1) +
                                    " both read '" + texts[a + 2] + "'");
        }
    }

    // Every axis ends at its data's ends.
    const PlotBox& b = s.box;
    auto ends = [&](const char* axis, double lo, double hi, double want_lo, double want_hi, double widened = 0.0) {
        const double slack = widened * (want_hi - want_lo);
        const bool ok = widened == 0.0 ? same_in_single(lo, want_lo) && same_in_single(hi, want_hi)
                                       : std::fabs(lo - want_lo) <= slack && std::fabs(hi - want_hi) <= slack;
        if (!ok) {
            std::ostringstream o;
            o << "the " << axis << " axis runs from " << lo << " to " << hi << ", its data from " << want_lo << " to "
              << want_hi;
            f.push_back(o.str());
        }
    };
    // The data's ends: x as they are on two-dimensional pages and isometric
    // surfaces (x off the steps from 0.3), the values and the shaded
    // surfaces' x on their round scale (0.1 to 0.7; 0.2 to 1.2; -0.1 to 0.7
    // for the bars off the steps; 0 to 1 for grids of 0.13 to 0.97 and for
    // curves over lg x).
    const bool off = k.data == Data::off, log = k.data == Data::log;
    const double x0 = off ? 0.3 : log ? (k.type == 7 ? 0.0 : 1.0) : 0.0;
    const double x1 = log ? (k.type == 7 ? std::log10(30.0f) : 30.0) : 1.2;
    const double v0 = off ? 0.1 : 0.0, v1 = off ? 0.7 : log ? 1.0 : 1.2;
    const double b0 = off ? -0.1 : -0.4, b1 = off ? 0.7 : 0.8;
    switch (k.type) {
    case 1:
    case 7:
        ends("x", b.xmin, b.xmax, x0, x1);
        ends("value", b.ymin, b.ymax, v0, v1);
        break;
    case 3: ends("value", b.ymin, b.ymax, b0, b1); break;
    case 6: ends("value", b.ymin, b.ymax, b0, b1, 0.0031); break;
    case 4:
        ends("x", b.xmin, b.xmax, x0, 1.2);
        ends("y", b.ymin, b.ymax, 0.1, 0.7);
        break;
    default:
        ends("x", b.xmin, b.xmax, off && k.type != 2 ? 0.2 : x0, 1.2);
        ends("y", b.ymin, b.ymax, 0.1, 0.7);
        ends("z", b.zmin, b.zmax, 0.0, off ? 1.0 : 0.3, k.type == 2 ? 0.0 : 0.0031);
    }

    // And there stands a labelled tick: below and beside a two-dimensional
    // page (a bar chart's labels below are its bars'), on each axis of a
    // scene (an end's label may give way only to another axis's at the
    // corner where they meet) and at the colour key's ends.
    for (const std::string& m : unlabelled_ends(k, s)) f.push_back(m);
    return f;
}

// The pages a user's report named, each of which showed a fault.
std::vector<Case> reported()
{
    std::vector<Case> c;
    const std::string heat_z = "Temperature rise above ambient in kelvin (K)";
    // A long upright caption shrank the scene to a thumbnail.
    Case k{5, {1366, 768}};
    k.z_caption = heat_z;
    c.push_back(k);
    for (Screen sc : {Screen{1280, 720}, Screen{1366, 768}, Screen{1920, 1080}})
        for (int type : {2, 5, 6, 7, 8})
            for (int n : {40, 46, 48, 56, 80}) {
                Case r{type, sc, n};
                c.push_back(r);
            }
    // The A and B of twenty reactors; on a phone the shaded curves shrank
    // to a thumbnail beside their key.
    for (Screen sc : {Screen{390, 600}, Screen{800, 600}, Screen{1280, 720}, Screen{1920, 1080}})
        for (int type : {1, 7}) c.push_back({type, sc, 1, 0, Legends::pairs});
    // Long captions of two-dimensional pages.
    c.push_back({1, {1280, 720}, 60});
    c.push_back({1, {1920, 1080}, 80});
    c.push_back({1, {390, 600}, 80});
    c.push_back({3, {1366, 768}, 60});
    c.push_back({3, {1366, 768}, 80});
    // The colour key's caption over the surface seen from behind.
    for (int d : {135, 180}) {
        Case r{5, {1920, 1080}, 1, d};
        r.z_caption = heat_z;
        c.push_back(r);
    }
    // Scattered points far beside the box, over the title and the labels.
    for (int d : {0, 30, 135}) {
        Case r{8, {1920, 1080}, 1, d};
        r.outliers = true;
        c.push_back(r);
    }
    // The colour key's caption without blanks ran off the left edge; a
    // title of 80 'm' reached the right one; a contour map gave 40 % of its
    // width to a caption of its values.
    for (int type : {5, 8})
        for (Words w : {Words::underscores, Words::hyphens}) {
            Case r{type, {390, 600}, 80};
            r.words = w;
            c.push_back(r);
        }
    Case m{1, {600, 800}};
    m.title = std::string(80, 'm');
    c.push_back(m);
    for (Screen sc : {Screen{390, 600}, Screen{800, 600}}) {
        Case r{4, sc};
        r.z_caption = std::string(80, 'W');
        c.push_back(r);
    }
    // Axes that ended between their labels: data off the round steps, and
    // logarithmic axes of one or two decades.
    for (Screen sc : {Screen{390, 600}, Screen{800, 600}, Screen{1920, 1080}})
        for (int type : {1, 3, 4, 7}) {
            Case r{type, sc};
            r.data = Data::off;
            c.push_back(r);
        }
    for (Screen sc : {Screen{800, 600}, Screen{1920, 1080}})
        for (int type : {1, 7}) {
            Case r{type, sc};
            r.data = Data::log;
            c.push_back(r);
        }
    return c;
}

// The neighbourhood of those pages: every type on every screen with data
// off the round steps (and curves over a logarithmic axis), captions
// without blanks and titles of wide letters; the rest taken in turn.
std::vector<Case> neighbourhood()
{
    std::vector<Case> c;
    int turn = 0;
    for (int type = 1; type <= 8; ++type)
        for (const Screen sc : SCREENS)
            for (int n : {1, 44, 80})
                for (Data d : {Data::off, Data::log}) {
                    if (d == Data::log && type != 1 && type != 7) continue;
                    Case k{type, sc, n};
                    k.direction = DIRECTIONS[turn % std::size(DIRECTIONS)];
                    if (type == 2) k.direction = 90 * (turn % 4);
                    k.legends = LEGENDS[turn % std::size(LEGENDS)];
                    k.outliers = type == 8 && turn % 2 == 0;
                    k.data = d;
                    k.words = WORDS[turn % std::size(WORDS)];
                    k.title = TITLES[turn % std::size(TITLES)];
                    c.push_back(k);
                    ++turn;
                }
    return c;
}

// The sweep: every type on every screen with captions of every length; the
// directions, legends and titles taken in turn.
std::vector<Case> swept()
{
    std::vector<Case> c;
    int turn = 0;
    for (int type = 1; type <= 8; ++type)
        for (const Screen sc : SCREENS)
            for (int n : CAPTION_LENGTHS) {
                Case k{type, sc, n};
                k.direction = DIRECTIONS[turn % std::size(DIRECTIONS)];
                if (type == 2) k.direction = 90 * (turn % 4);
                k.legends = LEGENDS[turn % std::size(LEGENDS)];
                k.long_title = turn % 2 == 1;
                k.outliers = type == 8 && turn % 3 == 0;
                c.push_back(k);
                ++turn;
            }
    return c;
}

std::vector<Case> all_cases()
{
    std::vector<Case> cases = reported();
    for (const auto& more : {swept(), neighbourhood()}) cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

TEST_F(Sweep, EveryPageKeepsItsPictureAndShowsEveryText)
{
    const std::vector<Case> cases = all_cases();
    int bad = 0;
    std::string shown;
    // Pages by the kind of their faults.
    std::map<std::string, int> kinds;
    for (const Case& k : cases) {
        const Shown ref = draw(k, true);
        const Shown s = draw(k, false);
        const std::vector<std::string> f = faults_of(k, s, ref);
        if (f.empty()) continue;
        std::set<std::string> of_page;
        for (const std::string& m : f)
            for (const char* kind : {"off the page", "over the plot", "over a scattered point", "picture is",
                                     "not shown", "both read", "axis runs", "without a label", "the key shows", "over"})
                if (m.find(kind) != std::string::npos) {
                    of_page.insert(kind);
                    break;
                }
        for (const std::string& kind : of_page) ++kinds[kind];
        if (++bad <= 30) shown += k.name() + ": " + f[0] + " (" + std::to_string(f.size()) + " in all)\n";
    }
    std::string by_kind;
    for (const auto& [kind, n] : kinds) by_kind += "  " + std::to_string(n) + " pages: " + kind + "\n";
    EXPECT_EQ(bad, 0) << "of " << cases.size() << " pages, by kind:\n" << by_kind << "the first:\n" << shown;
}

// A sample of the pages drawn on the window's bitmap, where the texts are
// measured and drawn in the font the window has: no ink on the outermost
// pixels of the picture (a text that runs off it), and the same layout as
// measured.
TEST_F(Sweep, NoTextReachesTheEdgeOfTheDrawnPicture)
{
    std::vector<Case> cases;
    const std::vector<Case> all = all_cases();
    const std::size_t first_swept = reported().size();
    for (std::size_t k = 0; k < all.size(); ++k) {
        const Case& c = all[k];
        // The pages a user met, and a seventh of the others, those of long
        // and joined texts first.
        const bool long_texts = c.caption_length >= 60 || c.words != Words::blanks || !c.title.empty();
        if (k < first_swept || k % 7 == 0 || (long_texts && k % 3 == 0)) cases.push_back(c);
    }
    int bad = 0;
    std::string shown;
    for (const Case& k : cases) {
        const Shown ref = draw(k, true);
        drawing = true;
        const Shown s = draw(k, false);
        drawing = false;
        const QImage& img = drawn->image.image();
        int inked = 0;
        std::string first;
        const auto look = [&](int x, int y) {
            if (near_colour(img.pixel(x, y), 255, 255, 255, 40)) return;
            if (++inked == 1) first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        };
        for (int y = 0; y < img.height(); ++y) look(0, y), look(img.width() - 1, y);
        for (int x = 0; x < img.width(); ++x) look(x, 0), look(x, img.height() - 1);
        std::vector<std::string> f = faults_of(k, s, ref);
        if (inked > 0)
            f.insert(f.begin(), std::to_string(inked) + " inked pixels on the picture's edge, first at " + first);
        if (!f.empty() && ++bad <= 20) shown += k.name() + ": " + f[0] + " (" + std::to_string(f.size()) + " in all)\n";
    }
    EXPECT_EQ(bad, 0) << "of " << cases.size() << " pages drawn:\n" << shown;
}

} // namespace
} // namespace tarvona::plotview::test
