#include "plotview/scene3d.hpp"

#include "plotview/scales.hpp"
#include "plotview/text_fit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tarvona::plotview {

namespace {

constexpr double DEG = std::numbers::pi / 180.0;
constexpr double TICK = 0.12;      // tick length, cm
constexpr double LABEL_GAP = 0.1;  // between tick and label, cm
constexpr double MIN_AXIS = 0.3;   // an edge shorter than this on the page gets no axis, cm
constexpr double KEY_BAR = 0.45;   // width of the colour key's bar, cm
constexpr double KEY_GAP = 2.2;    // from the box as drawn to the colour key, cm
constexpr double KEY_HEIGHT = 0.6; // the colour key's bar: this share of the scene's height
constexpr double PAGE_EDGE = 0.2;  // labels keep this far from the page's left edge, cm
constexpr double END_LABEL_STEP = 0.05; // an end's label moves outward by this, cm,
constexpr double END_LABEL_SHIFT = 1.0; // at most this far, to stand free

double coord(const Vec3& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }
void set_coord(Vec3& v, int a, double c) { (a == 0 ? v.x : a == 1 ? v.y : v.z) = c; }

struct Ticks {
    std::vector<double> at;
    std::vector<std::string> labels;
};

// The value range of a shaded scene is widened a little past its round
// ends (so that the extreme faces stay inside the box): an end this near
// (a share of the range) to a tick stands at it.
constexpr double WIDENED = 0.004;
// About how many intervals a scene's axis and colour key have.
constexpr int SCENE_INTERVALS = 5;

// The ticks of an axis (the value axis, the third, as widened) with their
// labels; both ends labelled.
Ticks axis_ticks(const Axis3& ax, double lo, double hi, bool values)
{
    AxisTicks a;
    if (ax.have_division && ax.step > 0.0) {
        a.major = linear_ticks_from(lo, hi, ax.start, ax.step);
        a.labels = tick_labels(a.major, ax.step);
    }
    if (a.major.empty()) {
        TickRoom room;
        room.intervals = SCENE_INTERVALS;
        room.end_slack = values ? WIDENED : 0.0;
        a = linear_axis_ticks(lo, hi, room);
    }
    return {a.major, a.labels};
}

Pt add(Pt a, Pt b, double s = 1.0) { return {a.x + s * b.x, a.y + s * b.y}; }

// Alignment of a label placed on the side `n` of its anchor.
void align_for(Pt n, Align& h, Align& v)
{
    h = n.x > 0.3 ? Align::start : n.x < -0.3 ? Align::end : Align::centre;
    v = n.y > 0.3 ? Align::start : n.y < -0.3 ? Align::end : Align::centre;
}

} // namespace

void View3::prepare()
{
    double m = 0.0;
    for (double& p : prop) {
        if (!(p > 0.0) || !std::isfinite(p)) p = 1e-3;
        m = std::max(m, p);
    }
    for (double& p : prop) p = std::max(p / m, 1e-4);
    for (int a = 0; a < 3; ++a) {
        const Range r = usable_range(lim[2 * a], lim[2 * a + 1]);
        lim[2 * a] = r.min;
        lim[2 * a + 1] = r.max;
    }
    const double f = azimuth * DEG, e = elevation * DEG;
    toward = {-std::sin(f) * std::cos(e), -std::cos(f) * std::cos(e), std::sin(e)};
    right = {std::cos(f), -std::sin(f), 0.0};
    up = {std::sin(e) * std::sin(f), std::sin(e) * std::cos(f), std::cos(e)};
}

Vec3 View3::box(double x, double y, double z) const
{
    auto n = [&](double v, int a) { return ((v - lim[2 * a]) / (lim[2 * a + 1] - lim[2 * a]) - 0.5) * prop[a]; };
    return {n(x, 0), n(y, 1), n(z, 2)};
}

Pt View3::project(const Vec3& b) const
{
    return {ox + scale * (b.x * right.x + b.y * right.y + b.z * right.z),
            oy + scale * (b.x * up.x + b.y * up.y + b.z * up.z)};
}

void View3::fit(Pt lo, Pt hi) { fit(lo, hi, {}, 0.0); }

void View3::fit(Pt lo, Pt hi, const std::vector<Vec3>& points, double radius)
{
    scale = 1.0;
    ox = oy = 0.0;
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (int k = 0; k < 8; ++k) {
        const Vec3 b{(k & 1 ? 0.5 : -0.5) * prop[0], (k & 2 ? 0.5 : -0.5) * prop[1], (k & 4 ? 0.5 : -0.5) * prop[2]};
        const Pt p = project(b);
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    const double w = std::max(hi.x - lo.x, 0.1), h = std::max(hi.y - lo.y, 0.1);
    const double alone = std::min(w / std::max(x1 - x0, 1e-9), h / std::max(y1 - y0, 1e-9));
    scale = alone;
    ox = 0.5 * (lo.x + hi.x) - scale * 0.5 * (x0 + x1);
    oy = 0.5 * (lo.y + hi.y) - scale * 0.5 * (y0 + y1);
    if (points.empty()) return;
    // The points beside the box: how far they reach past it on each side
    // (at scale 1, before the radius).
    double px0 = x0, px1 = x1, py0 = y0, py1 = y1;
    const double keep_scale = scale, keep_ox = ox, keep_oy = oy;
    scale = 1.0;
    ox = oy = 0.0;
    for (const Vec3& b : points) {
        const Pt p = project(b);
        if (!(std::fabs(p.x) < 1e6 && std::fabs(p.y) < 1e6)) continue;
        px0 = std::min(px0, p.x), px1 = std::max(px1, p.x), py0 = std::min(py0, p.y), py1 = std::max(py1, p.y);
    }
    scale = keep_scale, ox = keep_ox, oy = keep_oy;
    if (px0 == x0 && px1 == x1 && py0 == y0 && py1 == y1) return;
    // The largest scale at which the box and the points beside it fit a
    // room, a point taking its radius more.
    auto largest = [radius](double b0, double b1, double p0, double p1, double room) {
        const double r0 = p0 < b0 ? radius : 0.0, r1 = p1 > b1 ? radius : 0.0;
        double s = room / std::max(b1 - b0, 1e-9);
        s = std::min(s, std::max(room - r0, 0.0) / std::max(b1 - p0, 1e-9));
        s = std::min(s, std::max(room - r1, 0.0) / std::max(p1 - b0, 1e-9));
        s = std::min(s, std::max(room - r0 - r1, 0.0) / std::max(p1 - p0, 1e-9));
        return s;
    };
    scale = std::max(0.5 * alone, std::min(largest(x0, x1, px0, px1, w), largest(y0, y1, py0, py1, h)));
    // Centred with the points, but the box always inside.
    auto offset = [this](double b0, double b1, double p0, double p1, double r0, double r1, double lo, double hi) {
        const double c0 = std::min(scale * b0, scale * p0 - r0), c1 = std::max(scale * b1, scale * p1 + r1);
        const double o = 0.5 * (lo + hi) - 0.5 * (c0 + c1);
        return std::clamp(o, lo - scale * b0, std::max(lo - scale * b0, hi - scale * b1));
    };
    ox = offset(x0, x1, px0, px1, px0 < x0 ? radius : 0.0, px1 > x1 ? radius : 0.0, lo.x, hi.x);
    oy = offset(y0, y1, py0, py1, py0 < y0 ? radius : 0.0, py1 > y1 ? radius : 0.0, lo.y, hi.y);
}

void Scene3::clear()
{
    prims.clear();
    fitted_lo = {-1e300, -1e300};
    fitted_hi = {1e300, 1e300};
    lines = 0;
    walls = false;
    axes = {};
    key = {};
}

namespace {

Prim3 painted(Prim3::Kind kind, const Rgb* fill, const Rgb* edge, double width)
{
    Prim3 p;
    p.kind = kind;
    if (fill) {
        p.has_fill = true;
        p.fill = *fill;
    }
    if (edge) {
        p.has_edge = true;
        p.edge = *edge;
    }
    p.width = width;
    return p;
}

} // namespace

void Scene3::add_polygon(const Vec3* data, int n, const Rgb* fill, const Rgb* edge, double width, double edge_room)
{
    Prim3 p = painted(Prim3::polygon, fill, edge, width);
    p.edge_room = edge_room;
    p.n = std::min(n, 4);
    for (int k = 0; k < p.n; ++k) p.v[static_cast<std::size_t>(k)] = view.box(data[k].x, data[k].y, data[k].z);
    prims.push_back(p);
}

void Scene3::add_segment(const Vec3& a, const Vec3& b, Rgb colour, double width)
{
    Prim3 p = painted(Prim3::segment, nullptr, &colour, width);
    p.n = 2;
    p.v[0] = view.box(a.x, a.y, a.z);
    p.v[1] = view.box(b.x, b.y, b.z);
    prims.push_back(p);
}

void Scene3::add_line(const Vec3* points, int n, Rgb colour, double width, LineStyle style)
{
    const int line = ++lines;
    for (int k = 1; k < n; ++k) {
        add_segment(points[k - 1], points[k], colour, width);
        prims.back().style = style;
        prims.back().line = line;
        prims.back().piece = k;
    }
}

void Scene3::add_marker(const Vec3& at, double radius, const Rgb* fill, const Rgb* edge, double width)
{
    Prim3 p = painted(Prim3::marker, fill, edge, width);
    p.n = 1;
    p.v[0] = view.box(at.x, at.y, at.z);
    p.radius = radius;
    prims.push_back(p);
}

namespace {

// A tick label or caption where the layout put it.
struct SceneText {
    Pt at;
    std::string text;
    double angle = 0.0;
    Align h = Align::centre, v = Align::centre;
    Rect box;            // what it covers on the page
    double height = 0.0; // its cap height (a caption may be set smaller)
};

// An axis as the layout draws it: its line along an outer edge of the box,
// its ticks with their labels, and its caption.
struct AxisPlan {
    bool drawn = false;
    Pt p0, p1;
    Pt n; // the side of the edge that its labels take
    struct Tick {
        Pt at;
        bool labelled = false; // a label that would overlap one before is left out
        SceneText label;
    };
    std::vector<Tick> ticks;
    std::vector<SceneText> text_labels; // the bars' labels
    bool has_caption = false;
    SceneText caption;
};

// The colour key: its bar's lower left corner and height, and its caption
// as it fits beside the scene.
struct KeyPlan {
    double x0 = 0.0, y0 = 0.0, h = 0.0;
    FittedText caption;
    double caption_left = 0.0; // where the caption may start
};

// How far the axes' texts reach past where they may stand, on each side.
struct Overflow {
    double left = 0.0, right = 0.0, bottom = 0.0, top = 0.0;
    bool none() const { return left <= 0.0 && right <= 0.0 && bottom <= 0.0 && top <= 0.0; }
};

struct ScenePlan {
    std::array<AxisPlan, 3> axes; // x, y, z
    KeyPlan key;
    Scene3::Span drawn_box{1e300, -1e300};
    Overflow overflow;
    double texts_right = -1e300; // the right end of the axes' texts
};

constexpr double KEY_CLEAR = 0.25;   // from the axes' texts to the colour key, cm
constexpr double CAPTION_CLEAR = 0.1; // from a caption to the texts and the scene beside it, cm
constexpr double CAPTION_STEP = 0.05; // a caption moved off other texts moves by this, cm
constexpr int CAPTION_STEPS = 80;
constexpr int NEAR_STEPS = 20;        // a caption this many steps out still stands by its edge
constexpr int LAYOUT_PASSES = 12;

SceneText scene_text(Canvas& c, Pt at, const std::string& s, double th, double angle, Align h, Align v)
{
    SceneText t{at, s, angle, h, v, {}, th};
    t.box = text_box(at, s, c.text_width(s, th), th, angle, h, v);
    return t;
}

// Whether a rectangle reaches into a convex polygon (more than touching
// it): no axis of either separates them.
bool meets(const Rect& r, const std::vector<Pt>& poly)
{
    if (poly.size() < 3) return false;
    const Pt corners[4] = {r.lo, {r.hi.x, r.lo.y}, r.hi, {r.lo.x, r.hi.y}};
    std::vector<Pt> axes = {{1, 0}, {0, 1}};
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Pt a = poly[i], b = poly[(i + 1) % poly.size()];
        axes.push_back({b.y - a.y, a.x - b.x});
    }
    for (const Pt ax : axes) {
        const double len = std::hypot(ax.x, ax.y);
        if (!(len > 0.0)) continue;
        double r0 = HUGE_VAL, r1 = -HUGE_VAL, p0 = HUGE_VAL, p1 = -HUGE_VAL;
        for (const Pt q : corners) {
            const double v = (q.x * ax.x + q.y * ax.y) / len;
            r0 = std::min(r0, v), r1 = std::max(r1, v);
        }
        for (const Pt q : poly) {
            const double v = (q.x * ax.x + q.y * ax.y) / len;
            p0 = std::min(p0, v), p1 = std::max(p1, v);
        }
        if (r1 <= p0 + 1e-9 || p1 <= r0 + 1e-9) return false;
    }
    return true;
}

// The stretch that a convex polygon covers along x (across) within the band
// lo <= y <= hi, or along y within the band lo <= x <= hi; empty (hi < lo)
// where it does not reach into the band.
Stretch polygon_in_band(const std::vector<Pt>& poly, double lo, double hi, bool across)
{
    Stretch s{HUGE_VAL, -HUGE_VAL};
    auto along = [across](Pt p) { return across ? p.x : p.y; };
    auto band = [across](Pt p) { return across ? p.y : p.x; };
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Pt a = poly[i], b = poly[(i + 1) % poly.size()];
        if (band(a) >= lo && band(a) <= hi) s = {std::min(s.lo, along(a)), std::max(s.hi, along(a))};
        for (double at : {lo, hi}) {
            const double da = band(a) - at, db = band(b) - at;
            if ((da < 0.0) == (db < 0.0) || da == db) continue;
            const double v = along(a) + (along(b) - along(a)) * da / (da - db);
            s = {std::min(s.lo, v), std::max(s.hi, v)};
        }
    }
    return s;
}

// The layout of a scene fitted into its rectangle: the axes along the outer
// edges with their labels and captions, and the colour key at the right,
// with how far they reach past the page's edges (`edge` from them) and the
// titles above `hi`.
ScenePlan plan_scene(const Scene3& s, Canvas& c, Pt lo, Pt hi, double edge, double key_width, const Rect* legend_key)
{
    const View3& view = s.view;
    const double th = s.text_height;
    ScenePlan plan;
    const Pt centre = view.project({0, 0, 0});
    std::vector<Pt> corners;
    for (int k = 0; k < 8; ++k) {
        corners.push_back(view.project({(k & 1 ? 0.5 : -0.5) * view.prop[0], (k & 2 ? 0.5 : -0.5) * view.prop[1],
                                        (k & 4 ? 0.5 : -0.5) * view.prop[2]}));
        plan.drawn_box.left = std::min(plan.drawn_box.left, corners.back().x);
        plan.drawn_box.right = std::max(plan.drawn_box.right, corners.back().x);
    }
    // The scene as drawn, which no text covers: its box and its points.
    const std::vector<Pt> hull = convex_hull(corners);
    const std::vector<Rect> marks = s.marks_drawn();

    // Labels that would overlap one placed before (at a corner where two
    // axes meet) are left out.
    struct Box {
        double x0, y0, x1, y1;
    };
    std::vector<Box> taken;
    // A label over a scattered point is left out too.
    for (const Rect& m : marks) taken.push_back({m.lo.x, m.lo.y, m.hi.x, m.hi.y});
    auto label = [&](Pt at, const std::string& text, Align h, Align v, SceneText& out) {
        const double w = c.text_width(text, th);
        const double x0 = h == Align::start ? at.x : h == Align::centre ? at.x - 0.5 * w : at.x - w;
        const double y0 = v == Align::start ? at.y : v == Align::centre ? at.y - 0.5 * th : at.y - th;
        const Box b{x0 - 0.03, y0 - 0.03, x0 + w + 0.03, y0 + th + 0.03};
        for (const Box& o : taken)
            if (b.x0 < o.x1 && o.x0 < b.x1 && b.y0 < o.y1 && o.y0 < b.y1) return false;
        taken.push_back(b);
        out = {at, text, 0.0, h, v, text_box(at, text, w, th, 0.0, h, v), th};
        return true;
    };

    // Axes along the outer edges: z at the left first, then x and y at the
    // bottom, away from the z axis where an edge would run along it.
    Pt z0{}, z1{};
    bool have_z = false;
    std::array<double, 3> extent{}; // how far the labels of each axis reach from its edge
    for (int a : {2, 0, 1}) {
        const Axis3& ax = s.axes[static_cast<std::size_t>(a)];
        AxisPlan& P = plan.axes[static_cast<std::size_t>(a)];
        if (!ax.wanted) continue;
        const int b = (a + 1) % 3, d = (a + 2) % 3;
        double best = 1e300;
        Vec3 e0, e1;
        for (int k = 0; k < 4; ++k) {
            Vec3 v0, v1;
            set_coord(v0, a, -0.5 * view.prop[a]);
            set_coord(v1, a, 0.5 * view.prop[a]);
            for (Vec3* v : {&v0, &v1}) {
                set_coord(*v, b, (k & 1 ? 0.5 : -0.5) * view.prop[b]);
                set_coord(*v, d, (k & 2 ? 0.5 : -0.5) * view.prop[d]);
            }
            const Vec3 mid{0.5 * (v0.x + v1.x), 0.5 * (v0.y + v1.y), 0.5 * (v0.z + v1.z)};
            const Pt pm = view.project(mid);
            double score = (a == 2 ? pm.x : pm.y) - 1e-3 * view.depth(mid);
            if (a != 2 && have_z) {
                const Pt q0 = view.project(v0), q1 = view.project(v1);
                const double ex = q1.x - q0.x, ey = q1.y - q0.y, zx = z1.x - z0.x, zy = z1.y - z0.y;
                const double lz = std::hypot(zx, zy), le = std::hypot(ex, ey);
                const bool parallel = lz > 0 && le > 0 && std::fabs(ex * zy - ey * zx) < 0.3 * lz * le;
                const bool near = std::fabs(0.5 * (q0.x + q1.x) - 0.5 * (z0.x + z1.x)) < 1.0;
                if (parallel && near) score += 1e6;
            }
            if (score < best) {
                best = score;
                e0 = v0;
                e1 = v1;
            }
        }
        const Pt p0 = view.project(e0), p1 = view.project(e1);
        if (a == 2) {
            z0 = p0;
            z1 = p1;
            have_z = true;
        }
        const double len = std::hypot(p1.x - p0.x, p1.y - p0.y);
        if (len < MIN_AXIS) continue;
        const Pt e{(p1.x - p0.x) / len, (p1.y - p0.y) / len};
        Pt n{-e.y, e.x};
        const Pt mid{0.5 * (p0.x + p1.x), 0.5 * (p0.y + p1.y)};
        if (n.x * (mid.x - centre.x) + n.y * (mid.y - centre.y) < 0) n = {-n.x, -n.y};
        if (std::fabs(mid.x - centre.x) + std::fabs(mid.y - centre.y) < 1e-9) n = {0, -1};
        P.drawn = true;
        P.p0 = p0;
        P.p1 = p1;
        P.n = n;

        const double lo_a = view.lim[2 * a], hi_a = view.lim[2 * a + 1];
        auto at = [&](double v) {
            const double f = (v - lo_a) / (hi_a - lo_a);
            return Pt{p0.x + f * (p1.x - p0.x), p0.y + f * (p1.y - p0.y)};
        };
        Align h, v;
        align_for(n, h, v);
        double& reach = extent[static_cast<std::size_t>(a)];
        const Ticks t = axis_ticks(ax, lo_a, hi_a, a == 2);
        // The ends' labels first: a label that would overlap one of them is
        // the one left out.
        std::vector<std::size_t> order;
        for (std::size_t k = 0; k < t.at.size(); ++k) order.push_back(k);
        if (order.size() > 2) std::rotate(order.begin() + 1, order.end() - 1, order.end());
        for (std::size_t k : order) {
            AxisPlan::Tick tick;
            tick.at = at(t.at[k]);
            if (ax.text_labels.empty()) {
                // An end's label that would overlap one placed before (the
                // other axis's at a corner, a point) moves outward till it
                // stands free: every axis ends at a labelled tick.
                const bool end = k == 0 || k + 1 == t.at.size();
                double out = 0.0;
                tick.labelled = label(add(tick.at, n, TICK + LABEL_GAP), t.labels[k], h, v, tick.label);
                while (end && !tick.labelled && out < END_LABEL_SHIFT) {
                    out += END_LABEL_STEP;
                    tick.labelled = label(add(tick.at, n, TICK + LABEL_GAP + out), t.labels[k], h, v, tick.label);
                }
                reach = std::max(reach, (tick.labelled ? out : 0.0) + std::fabs(n.x) * c.text_width(t.labels[k], th) +
                                            std::fabs(n.y) * th);
            }
            P.ticks.push_back(tick);
        }
        const double cells = static_cast<double>(ax.text_labels.size());
        for (std::size_t k = 0; k < ax.text_labels.size(); ++k) {
            const std::string& text = ax.text_labels[k];
            if (text.empty()) continue;
            const double pos = ax.text_start + static_cast<double>(k) * ax.text_step;
            SceneText placed_label;
            if (label(add(at(lo_a + pos / cells * (hi_a - lo_a)), n, TICK + LABEL_GAP), text, h, v, placed_label))
                P.text_labels.push_back(placed_label);
            reach = std::max(reach, std::fabs(n.x) * c.text_width(text, th) + std::fabs(n.y) * th);
        }
    }

    // Where the axes' texts may stand: on the page, under the titles.
    const Rect room{{edge, edge}, {c.width_cm() - edge, hi.y}};
    std::vector<Rect> texts; // the tick labels, then each caption as it is placed
    for (const AxisPlan& P : plan.axes) {
        for (const auto& tick : P.ticks)
            if (tick.labelled) texts.push_back(tick.label.box);
        for (const auto& l : P.text_labels) texts.push_back(l.box);
    }
    auto free_of_texts = [&](const Rect& r) {
        return std::none_of(texts.begin(), texts.end(), [&](const Rect& o) { return overlap(r, o); });
    };
    // The captions keep clear of the column of a legend key at the right
    // (it moves up or down under the titles), and of the scene.
    std::vector<Rect> keys;
    if (legend_key) keys.push_back({{legend_key->lo.x - CAPTION_CLEAR, room.lo.y}, {room.hi.x, room.hi.y}});
    auto meets_any = [](const Rect& r, const std::vector<Rect>& rs) {
        return std::any_of(rs.begin(), rs.end(), [&r](const Rect& o) { return overlap(r, o); });
    };
    auto clear_of_scene = [&](const Rect& r) { return !meets(r, hull) && !meets_any(r, marks) && !meets_any(r, keys); };
    // The colour key's bar and caption stand right of the texts beside
    // them, as far right as the room for the key allows; where a text stands
    // in that room, the scene is made smaller. An upright caption moves
    // with the scene, but one across does not, or not as far: it keeps out
    // of that room, unless it stands beside its edge and reaches only a
    // little way into it.
    std::vector<Rect> colour_key;
    constexpr double KEY_NUDGE = 0.5; // cm
    if (s.key.wanted) {
        const double bar_lo = 0.5 * (lo.y + hi.y) - 0.5 * KEY_HEIGHT * (hi.y - lo.y),
                     bar_hi = bar_lo + KEY_HEIGHT * (hi.y - lo.y);
        const double top = s.key.caption.empty() ? bar_hi + 0.5 * th : bar_hi + 0.25 + (1.0 + DESCENT) * th;
        colour_key.push_back({{hi.x - key_width - 0.15, bar_lo - 0.5 * th - 0.05}, {room.hi.x, top + 0.05}});
    }
    auto nudges_key = [&](const Rect& r) {
        return std::none_of(colour_key.begin(), colour_key.end(), [&r](const Rect& k) {
            return overlap(r, {{k.lo.x + KEY_NUDGE, k.lo.y}, k.hi});
        });
    };

    // The captions beyond the labels, at the middle of their edges; moved
    // along the edge to stay on the page, and farther out where they would
    // run into another axis's labels or caption or over the scene. A caption
    // longer than the room beside its edge is set smaller, then shortened,
    // to fit the room: the scene keeps its size.
    for (int a : {2, 0, 1}) {
        const Axis3& ax = s.axes[static_cast<std::size_t>(a)];
        AxisPlan& P = plan.axes[static_cast<std::size_t>(a)];
        if (!P.drawn || ax.caption.empty()) continue;
        const double len = std::hypot(P.p1.x - P.p0.x, P.p1.y - P.p0.y);
        const Pt e{(P.p1.x - P.p0.x) / len, (P.p1.y - P.p0.y) / len}, n = P.n;
        const Pt mid{0.5 * (P.p0.x + P.p1.x), 0.5 * (P.p0.y + P.p1.y)};
        const bool upright = std::fabs(e.y) > 0.8;
        const double angle = upright ? 90.0 : 0.0;
        // Coordinates along the caption's own direction, and across it.
        const Stretch run = upright ? Stretch{room.lo.y, room.hi.y} : Stretch{room.lo.x, room.hi.x};
        auto along = [upright](const Rect& r) { return upright ? Stretch{r.lo.y, r.hi.y} : Stretch{r.lo.x, r.hi.x}; };
        auto across = [upright](const Rect& r) { return upright ? Stretch{r.lo.x, r.hi.x} : Stretch{r.lo.y, r.hi.y}; };
        auto at_out = [&](const FittedText& f, double out) {
            const double cw = c.text_width(f.text, f.height);
            const double half = upright ? std::fabs(n.x) * 0.5 * f.height + std::fabs(n.y) * 0.5 * cw
                                        : std::fabs(n.x) * 0.5 * cw + std::fabs(n.y) * 0.5 * f.height;
            const Pt q0 = add(mid, n, TICK + LABEL_GAP + extent[static_cast<std::size_t>(a)] + 0.2 + half + out);
            SceneText t = scene_text(c, q0, f.text, f.height, angle, Align::centre, Align::centre);
            // Along the edge back onto the page, where the edge runs off it.
            const bool by_x = std::fabs(e.x) > std::fabs(e.y);
            const double on_edge = by_x ? e.x : e.y;
            const Stretch t_run = by_x ? Stretch{t.box.lo.x, t.box.hi.x} : Stretch{t.box.lo.y, t.box.hi.y};
            const Stretch r_run = by_x ? Stretch{room.lo.x, room.hi.x} : Stretch{room.lo.y, room.hi.y};
            double shift = 0.0;
            if (t_run.length() <= r_run.length()) {
                if (t_run.lo < r_run.lo) shift = r_run.lo - t_run.lo;
                else if (t_run.hi > r_run.hi) shift = r_run.hi - t_run.hi;
            }
            if (shift != 0.0)
                t = scene_text(c, add(t.at, e, shift / on_edge), f.text, f.height, angle, Align::centre, Align::centre);
            return t;
        };
        auto fits = [&](const SceneText& t) {
            const Rect& r = t.box;
            return r.lo.x >= room.lo.x && r.hi.x <= room.hi.x && r.lo.y >= room.lo.y && r.hi.y <= room.hi.y &&
                   free_of_texts(r) && clear_of_scene(r);
        };
        // The stretch along the caption's direction that is free where it stands.
        auto free_run = [&](const SceneText& t) {
            const Stretch band = across(t.box);
            std::vector<Stretch> taken;
            auto take = [&](const Rect& r) {
                const Stretch b = across(r);
                if (b.lo < band.hi && b.hi > band.lo) {
                    const Stretch w = along(r);
                    taken.push_back({w.lo - CAPTION_CLEAR, w.hi + CAPTION_CLEAR});
                }
            };
            for (const Rect& r : texts) take(r);
            for (const Rect& r : marks) take(r);
            for (const Rect& r : keys) take(r);
            if (!upright)
                for (const Rect& r : colour_key) take(r);
            const Stretch h = polygon_in_band(hull, band.lo, band.hi, !upright);
            if (h.lo <= h.hi) taken.push_back({h.lo - CAPTION_CLEAR, h.hi + CAPTION_CLEAR});
            return free_around(upright ? t.at.y : t.at.x, run, taken);
        };
        // The caption in a row (upright: a column) of its own beyond the
        // axis's edge and labels, `out` farther, centred at `centre` along it.
        Rect own{{std::min(P.p0.x, P.p1.x), std::min(P.p0.y, P.p1.y)},
                 {std::max(P.p0.x, P.p1.x), std::max(P.p0.y, P.p1.y)}};
        auto take_in = [&own](const Rect& r) {
            own.lo = {std::min(own.lo.x, r.lo.x), std::min(own.lo.y, r.lo.y)};
            own.hi = {std::max(own.hi.x, r.hi.x), std::max(own.hi.y, r.hi.y)};
        };
        for (const auto& tick : P.ticks)
            if (tick.labelled) take_in(tick.label.box);
        for (const auto& l : P.text_labels) take_in(l.box);
        auto in_row = [&](const FittedText& f, double out, double centre) {
            const SceneText t = scene_text(c, {0.0, 0.0}, f.text, f.height, angle, Align::centre, Align::centre);
            Pt at;
            if (upright)
                at = {n.x < 0.0 ? own.lo.x - 0.2 - out - t.box.hi.x : own.hi.x + 0.2 + out - t.box.lo.x, centre};
            else
                at = {centre, n.y < 0.0 ? own.lo.y - 0.2 - out - t.box.hi.y : own.hi.y + 0.2 + out - t.box.lo.y};
            return scene_text(c, at, f.text, f.height, angle, Align::centre, Align::centre);
        };
        const double preferred =
            upright ? mid.y : mid.x + n.x * (TICK + LABEL_GAP + 0.5 * extent[static_cast<std::size_t>(a)]);
        // The caption in its row, fitted to the free stretch there, when that
        // is long enough to show the caption or a fair part of it.
        const double full_width = c.text_width(ax.caption, th);
        auto fitted_in_row = [&](double out, SceneText& t) {
            const Stretch free = free_run(in_row({ax.caption, th}, out, preferred));
            if (free.length() < std::min(full_width, 0.25 * run.length())) return false;
            const FittedText f = fit_text(c, ax.caption, th, free.length());
            const double w = c.text_width(f.text, f.height);
            t = in_row(f, out, centred_within(std::clamp(preferred, free.lo, free.hi), w, free));
            return true;
        };
        const FittedText full{ax.caption, th};
        SceneText cap;
        bool placed_well = false;
        // Whole beside the middle of its edge, as near as it stands free on
        // the page; else in its row, as long as the row lets it be; else
        // whole farther out.
        auto whole = [&](int from, int to) {
            for (int step = from; step <= to && !placed_well; ++step) {
                const SceneText t = at_out(full, step * CAPTION_STEP);
                if (fits(t) && (upright || nudges_key(t.box))) cap = t, placed_well = true;
            }
        };
        whole(0, NEAR_STEPS);
        for (int step = 0; step <= CAPTION_STEPS && !placed_well; ++step) {
            SceneText t;
            if (fitted_in_row(step * CAPTION_STEP, t) && fits(t) && (upright || !meets_any(t.box, colour_key)))
                cap = t, placed_well = true;
        }
        whole(NEAR_STEPS + 1, CAPTION_STEPS);
        // Free of the other texts and of the scene, though off the room
        // across its direction (the scene is made smaller for it).
        for (int step = 0; step <= CAPTION_STEPS && !placed_well; ++step) {
            SceneText t;
            if (fitted_in_row(step * CAPTION_STEP, t) && free_of_texts(t.box) && clear_of_scene(t.box) &&
                (upright || !meets_any(t.box, colour_key)))
                cap = t, placed_well = true;
        }
        if (!placed_well) cap = in_row(fit_text(c, ax.caption, th, run.length()), 0.0, preferred);
        P.has_caption = true;
        P.caption = cap;
        texts.push_back(cap.box);
    }

    // The texts' reach past their room.
    Rect all{{1e300, 1e300}, {-1e300, -1e300}};
    for (const Rect& r : texts) {
        all.lo = {std::min(all.lo.x, r.lo.x), std::min(all.lo.y, r.lo.y)};
        all.hi = {std::max(all.hi.x, r.hi.x), std::max(all.hi.y, r.hi.y)};
    }
    plan.texts_right = all.hi.x;
    Overflow& o = plan.overflow;
    if (!texts.empty()) {
        o.left = room.lo.x - all.lo.x;
        o.bottom = room.lo.y - all.lo.y;
        o.top = all.hi.y - room.hi.y;
        o.right = all.hi.x - room.hi.x;
    }

    // The colour key at the right, centred on the picture's height: beside
    // the box as drawn (past the labels of an axis at its right), not
    // across a wide gap from it, and clear of every text of the axes. Its
    // caption stands centred over the bar, or as far left as the page's
    // edge makes a long one stand.
    if (s.key.wanted) {
        KeyPlan& K = plan.key;
        K.h = KEY_HEIGHT * (hi.y - lo.y);
        K.y0 = 0.5 * (lo.y + hi.y) - 0.5 * K.h;
        const double x_max = hi.x - key_width + 0.1;
        K.x0 = std::min(hi.x - key_width, plan.drawn_box.right + KEY_GAP) + 0.1;
        // The right end of the axes' texts beside a band of the page.
        auto beside = [&](double y_lo, double y_hi) {
            double right = -1e300;
            for (const Rect& r : texts)
                if (r.lo.y < y_hi && r.hi.y > y_lo) right = std::max(right, r.hi.x);
            return right;
        };
        // The bar with its labels.
        const double x_need = beside(K.y0 - 0.5 * th - 0.05, K.y0 + K.h + 0.5 * th + 0.05) + KEY_CLEAR;
        if (x_need > K.x0) {
            K.x0 = std::min(x_need, x_max);
            o.right = std::max(o.right, x_need - x_max);
        }
        // The caption above it, in the room right of the texts and of the
        // scene beside it: smaller, and then shortened, where that is short.
        if (!s.key.caption.empty()) {
            const double cap_lo = K.y0 + K.h + 0.25, cap_hi = cap_lo + th + DESCENT * th;
            double clear = beside(cap_lo - 0.05, cap_hi + 0.05);
            const Stretch scene = polygon_in_band(hull, cap_lo - 0.05, cap_hi + 0.05, true);
            if (scene.lo <= scene.hi) clear = std::max(clear, scene.hi);
            for (const Rect& m : marks)
                if (m.lo.y < cap_hi + 0.05 && m.hi.y > cap_lo - 0.05) clear = std::max(clear, m.hi.x);
            K.caption_left = std::max(clear + KEY_CLEAR, room.lo.x);
            K.caption = fit_text(c, s.key.caption, th, room.hi.x - K.caption_left);
            // Centred over the bar where the bar can stand so far right.
            const double cw = c.text_width(K.caption.text, K.caption.height);
            K.x0 = std::max(K.x0, std::min(K.caption_left + 0.5 * cw - 0.5 * KEY_BAR, x_max));
        }
    }
    return plan;
}

} // namespace

bool Scene3::shown(Pt p, double radius) const
{
    return p.x >= fitted_lo.x - radius && p.x <= fitted_hi.x + radius && p.y >= fitted_lo.y - radius &&
           p.y <= fitted_hi.y + radius;
}

std::vector<Rect> Scene3::marks_drawn() const
{
    std::vector<Rect> m;
    for (const Prim3& p : prims) {
        if (p.kind != Prim3::marker) continue;
        const Pt q = view.project(p.v[0]);
        const double r = p.radius + 0.5 * p.width;
        if (shown(q, p.radius)) m.push_back({{q.x - r, q.y - r}, {q.x + r, q.y + r}});
    }
    return m;
}

Scene3::Span Scene3::render(Canvas& c, Pt lo, Pt hi, double reserve_right, double edge, const Rect* legend_key)
{
    const double th = text_height;
    placed.clear();
    // The colour key's width: bar, ticks and the widest label.
    double key_width = 0.0;
    Ticks key_ticks;
    if (key.wanted) {
        const Range r = usable_range(key.bottom, key.top);
        TickRoom room{KEY_HEIGHT * (hi.y - lo.y), [th](const std::string&) { return th; }, 0.2 * th, SCENE_INTERVALS,
                      WIDENED};
        const AxisTicks a = linear_axis_ticks(r.min, r.max, room);
        key_ticks = {a.major, a.labels};
        double lw = 0.0;
        for (const auto& s : key_ticks.labels) lw = std::max(lw, c.text_width(s, th));
        key_width = KEY_BAR + TICK + LABEL_GAP + lw + 0.3;
    }
    // Room at the left for the z axis's labels and caption, which stand
    // beside the box's left edge: never past the page's edge.
    Pt flo = add(lo, {1.5, 1.2});
    const Axis3& z = axes[2];
    if (z.wanted && z.text_labels.empty()) {
        double widest = 0.0;
        for (const auto& l : axis_ticks(z, view.lim[4], view.lim[5], true).labels)
            widest = std::max(widest, c.text_width(l, th));
        const double room = TICK + LABEL_GAP + widest + (z.caption.empty() ? 0.0 : 0.2 + th) + PAGE_EDGE;
        flo.x = std::max(flo.x, room);
    }
    Pt fhi = add(hi, {-(1.0 + reserve_right + key_width), -0.4});
    if (fhi.x - flo.x < 1.0) fhi.x = flo.x + 1.0;
    if (fhi.y - flo.y < 1.0) fhi.y = flo.y + 1.0;
    // The box fitted into its rectangle with the points beside it, and made
    // smaller (the rectangle shrunk by what they lack) as long as the axes'
    // texts or the key would run off the page, into the titles or into each
    // other.
    std::vector<Vec3> points;
    double radius = 0.0;
    for (const Prim3& p : prims)
        if (p.kind == Prim3::marker) {
            points.push_back(p.v[0]);
            radius = std::max(radius, p.radius + 0.5 * p.width);
        }
    auto fit = [&] {
        view.fit(flo, fhi, points, radius);
        fitted_lo = flo;
        fitted_hi = fhi;
    };
    fit();
    ScenePlan plan = plan_scene(*this, c, lo, hi, edge, key_width, legend_key);
    for (int pass = 0; pass < LAYOUT_PASSES && !plan.overflow.none(); ++pass) {
        const Overflow& o = plan.overflow;
        constexpr double more = 0.02;
        Pt nlo = flo, nhi = fhi;
        if (o.left > 0.0) nlo.x += o.left + more;
        if (o.bottom > 0.0) nlo.y += o.bottom + more;
        if (o.right > 0.0) nhi.x -= o.right + more;
        if (o.top > 0.0) nhi.y -= o.top + more;
        if (nhi.x - nlo.x < 1.0 || nhi.y - nlo.y < 1.0) break;
        flo = nlo;
        fhi = nhi;
        fit();
        plan = plan_scene(*this, c, lo, hi, edge, key_width, legend_key);
    }

    // Back walls with their grid.
    if (walls) {
        for (int a = 0; a < 3; ++a) {
            const double t = coord(view.toward, a);
            if (std::fabs(t) < 1e-9) continue; // seen edge-on
            const double side = (t > 0 ? -0.5 : 0.5) * view.prop[a];
            const int b = (a + 1) % 3, d = (a + 2) % 3;
            Pt q[4];
            for (int k = 0; k < 4; ++k) {
                Vec3 v;
                set_coord(v, a, side);
                set_coord(v, b, ((k == 1 || k == 2) ? 0.5 : -0.5) * view.prop[b]);
                set_coord(v, d, (k >= 2 ? 0.5 : -0.5) * view.prop[d]);
                q[k] = view.project(v);
            }
            c.polygon(q, 4, &wall_fill[a], &wall_grid[a], 0.02);
            for (int g : {b, d}) {
                const int o = g == b ? d : b;
                const double glo = view.lim[2 * g], ghi = view.lim[2 * g + 1];
                for (double tv : axis_ticks(axes[static_cast<std::size_t>(g)], glo, ghi, g == 2).at) {
                    const double u = ((tv - glo) / (ghi - glo) - 0.5) * view.prop[g];
                    Vec3 v1, v2;
                    set_coord(v1, a, side);
                    set_coord(v2, a, side);
                    set_coord(v1, g, u);
                    set_coord(v2, g, u);
                    set_coord(v1, o, -0.5 * view.prop[o]);
                    set_coord(v2, o, 0.5 * view.prop[o]);
                    const Pt l[2] = {view.project(v1), view.project(v2)};
                    c.polyline(l, 2, wall_grid[a], 0.015, LineStyle::solid);
                }
            }
        }
    }

    // Primitives, farthest first.
    for (auto& p : prims) {
        Vec3 m;
        for (int k = 0; k < p.n; ++k) {
            m.x += p.v[static_cast<std::size_t>(k)].x / p.n;
            m.y += p.v[static_cast<std::size_t>(k)].y / p.n;
            m.z += p.v[static_cast<std::size_t>(k)].z / p.n;
        }
        p.depth = view.depth(m);
    }
    std::stable_sort(prims.begin(), prims.end(), [](const Prim3& a, const Prim3& b) { return a.depth < b.depth; });
    std::vector<Pt> run; // the segments of a line drawn as one
    for (std::size_t i = 0; i < prims.size(); ++i) {
        const Prim3& p = prims[i];
        Pt q[4];
        for (int k = 0; k < p.n; ++k) q[k] = view.project(p.v[static_cast<std::size_t>(k)]);
        switch (p.kind) {
        case Prim3::polygon: {
            bool edge_drawn = p.has_edge;
            if (edge_drawn && p.edge_room > 0.0 && p.has_fill) {
                // Edges would cover a small face (a thin bar of many, a cell
                // of a dense grid) and hide its colour.
                double x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
                for (int k = 1; k < p.n; ++k) {
                    x0 = std::min(x0, q[k].x), x1 = std::max(x1, q[k].x);
                    y0 = std::min(y0, q[k].y), y1 = std::max(y1, q[k].y);
                }
                edge_drawn = std::min(x1 - x0, y1 - y0) >= p.edge_room * p.width;
            }
            c.polygon(q, p.n, p.has_fill ? &p.fill : nullptr, edge_drawn ? &p.edge : nullptr, p.width);
            break;
        }
        case Prim3::segment:
            run.assign(q, q + 2);
            while (p.line != 0 && i + 1 < prims.size() && prims[i + 1].kind == Prim3::segment &&
                   prims[i + 1].line == p.line && prims[i + 1].piece == prims[i].piece + 1) {
                ++i;
                run.push_back(view.project(prims[i].v[1]));
            }
            c.polyline(run.data(), static_cast<int>(run.size()), p.edge, p.width, p.style);
            break;
        case Prim3::marker:
            // A point so far off the box that the picture has no room for it
            // would stand over the texts or off the page.
            if (!shown(q[0], p.radius)) break;
            c.circle(q[0], p.radius, p.has_fill ? &p.fill : nullptr, p.has_edge ? &p.edge : nullptr, p.width);
            break;
        }
    }

    // The axes as planned.
    auto put = [&](const SceneText& t, Placed::Kind kind) {
        c.text(t.at, t.text, t.height, t.angle, t.h, t.v, text_colour);
        placed.push_back({kind, t.text, t.box});
    };
    for (int a : {2, 0, 1}) {
        const Axis3& ax = axes[static_cast<std::size_t>(a)];
        const AxisPlan& P = plan.axes[static_cast<std::size_t>(a)];
        if (!P.drawn) continue;
        const Pt line[2] = {P.p0, P.p1};
        c.polyline(line, 2, ax.colour, 0.025, LineStyle::solid);
        for (const auto& tick : P.ticks) {
            const Pt mark[2] = {tick.at, add(tick.at, P.n, TICK)};
            c.polyline(mark, 2, ax.colour, 0.02, LineStyle::solid);
            if (tick.labelled) put(tick.label, Placed::tick_label);
        }
        for (const auto& l : P.text_labels) put(l, Placed::tick_label);
        if (P.has_caption) put(P.caption, Placed::caption);
    }

    // The colour key as planned.
    if (key.wanted) {
        const double x0 = plan.key.x0, y0 = plan.key.y0, h = plan.key.h;
        const Range r = usable_range(key.bottom, key.top);
        constexpr int STRIPS = 64;
        for (int k = 0; k < STRIPS; ++k) {
            const double f0 = static_cast<double>(k) / STRIPS, f1 = static_cast<double>(k + 1) / STRIPS;
            const Rgb col = key.colour_of(r.min + (f0 + f1) * 0.5 * (r.max - r.min));
            const Pt q[4] = {{x0, y0 + f0 * h}, {x0 + KEY_BAR, y0 + f0 * h}, {x0 + KEY_BAR, y0 + f1 * h + 0.005},
                             {x0, y0 + f1 * h + 0.005}};
            c.polygon(q, 4, &col, nullptr, 0.0);
        }
        const Pt frame[5] = {{x0, y0}, {x0 + KEY_BAR, y0}, {x0 + KEY_BAR, y0 + h}, {x0, y0 + h}, {x0, y0}};
        c.polyline(frame, 5, text_colour, 0.02, LineStyle::solid);
        placed.push_back({Placed::key, "", {{x0, y0}, {x0 + KEY_BAR + TICK, y0 + h}}});
        for (std::size_t k = 0; k < key_ticks.at.size(); ++k) {
            const double y = y0 + (key_ticks.at[k] - r.min) / (r.max - r.min) * h;
            const Pt tick[2] = {{x0 + KEY_BAR, y}, {x0 + KEY_BAR + TICK, y}};
            c.polyline(tick, 2, text_colour, 0.02, LineStyle::solid);
            if (!key_ticks.labels[k].empty())
                put(scene_text(c, {x0 + KEY_BAR + TICK + LABEL_GAP, y}, key_ticks.labels[k], th, 0.0, Align::start,
                               Align::centre),
                    Placed::key);
        }
        const FittedText& cap = plan.key.caption;
        if (!cap.text.empty()) {
            const double right_end = c.width_cm() - edge;
            const double half = 0.5 * c.text_width(cap.text, cap.height);
            const double cx = std::max(plan.key.caption_left + half, std::min(x0 + 0.5 * KEY_BAR, right_end - half));
            put(scene_text(c, {cx, y0 + h + 0.25}, cap.text, cap.height, 0.0, Align::centre, Align::start),
                Placed::caption);
        }
    }
    return {plan.drawn_box.left, plan.drawn_box.right, plan.texts_right};
}

std::vector<Pt> convex_hull(std::vector<Pt> p)
{
    std::sort(p.begin(), p.end(), [](Pt a, Pt b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    if (p.size() < 3) return p;
    auto turn = [](Pt o, Pt a, Pt b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    std::vector<Pt> h(2 * p.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && turn(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    for (std::size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && turn(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    h.resize(k - 1);
    return h;
}

} // namespace tarvona::plotview
