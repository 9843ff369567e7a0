// The drawing layer's scales and axes: ranges, round scales, the axes of
// a two-dimensional page with their ticks, labels, captions and grid.
#include "plotview/layer_parts.hpp"

#include "plotview/scales.hpp"
#include "plotview/text_fit.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona::plotview {

using namespace layer_parts;

// std::map::operator[] makes a default AxisSet (location 'P', pens -1, no crossing, no grid) for a
// name never set, so every axis name has settings. Callers that copy the result (AXES7, AXIS7) see
// those defaults.
PlotLayer::AxisSet& PlotLayer::axis(const std::string& name) { return st_.axes[name]; }

// ---------------------------------------------------------------- scales and axes

void PlotLayer::LIMEXC(const float* v, int n, double& lo, double& hi)
{
    // lo and hi start as an empty range (HUGE_VAL above -HUGE_VAL) so that LIMINC's first value
    // sets both. With n of zero they stay that way, which BRKNBX later clamps to the scale's ends.
    rec("LIMEXC", Arr{v, n}, n);
    lo = HUGE_VAL;
    hi = -HUGE_VAL;
    LIMINC(v, n, lo, hi);
    // LIMINC has just recorded its own call; removing that record leaves only this LIMEXC entry
    // for the one call. This holds only because LIMINC's record is the last one appended.
    if (trace_) trace_->pop_back(); // one call, one record
}

void PlotLayer::LIMINC(const float* v, int n, double& lo, double& hi)
{
    rec("LIMINC", Arr{v, n}, n);
    // Only widens the range already in lo and hi, so several arrays can be gathered into one
    // range. For example, lo 2 and hi 5 with values {1, 7} give lo 1 and hi 7. A NaN value fails
    // both comparisons and is passed over.
    for (int k = 0; k < n; ++k) {
        const double x = v[k];
        if (x < lo) lo = x;
        if (x > hi) hi = x;
    }
}

void PlotLayer::XSCALE(double a, double b, int type)
{
    rec("XSCALE", a, b, type);
    // Type 2 makes x logarithmic. A log range needs a positive minimum: {-5, 100} becomes {0.1,
    // 100}, three decades under the maximum, and a range with no positive end becomes {1, 10}. The
    // negated test also catches a NaN minimum.
    Range r = usable_range(a, b);
    st_.xlog = type == 2;
    if (st_.xlog && !(r.min > 0.0)) r = r.max > 0.0 ? Range{r.max / 1000.0, r.max} : Range{1.0, 10.0};
    st_.xmin = r.min;
    st_.xmax = r.max;
}

void PlotLayer::YSCALE(double a, double b, int type)
{
    rec("YSCALE", a, b, type);
    // The type is recorded but never used: y is always linear.
    const Range r = usable_range(a, b);
    st_.ymin = r.min;
    st_.ymax = r.max;
    st_.ylog = false;
}

void PlotLayer::KSCALE(double a, double b, int mode, double& lo, double& hi, double& step)
{
    rec("KSCALE", a, b, mode);
    // The mode is recorded only; the rounded range and step come from round_scale for any mode.
    const RoundScale s = round_scale(a, b);
    lo = s.min;
    hi = s.max;
    step = s.step;
}

void PlotLayer::SCALES(double xa, double xb, int xt, double ya, double yb, int yt)
{
    rec("SCALES", xa, xb, xt, ya, yb, yt);
    // The trace is detached while the two inner calls run, so SCALES leaves one record and not
    // three. It is restored afterwards.
    std::vector<std::string>* t = trace_;
    trace_ = nullptr;
    XSCALE(xa, xb, xt);
    YSCALE(ya, yb, yt);
    trace_ = t;
}

void PlotLayer::AXLOCN(std::string_view axes, std::string_view where)
{
    rec("AXLOCN", axes, where);
    // Only the first letter of the trimmed place counts, and a blank place means 'P'. Going back
    // to 'P' drops any crossing that AXCRSS set, which puts the axis back on the box edge with
    // labels.
    const std::string w = trimmed(where);
    for_axes(axes, [&](AxisSet& a) {
        a.location = w.empty() ? 'P' : w[0];
        if (a.location == 'P') a.crossing_set = false;
    });
}

// Recorded only; the label justification has no effect on drawing.
void PlotLayer::AXLBJS(std::string_view axes, std::string_view just) { rec("AXLBJS", axes, just); }

// Recorded only; the label gap has no effect on drawing.
void PlotLayer::AXLBGP(std::string_view axes, int gap) { rec("AXLBGP", axes, gap); }

void PlotLayer::AXGRID(std::string_view axes, int style, int pen)
{
    rec("AXGRID", axes, style, pen);
    for_axes(axes, [&](AxisSet& a) {
        // A style of zero or less draws no grid, 2 draws dotted lines and any other positive style
        // draws solid lines (see draw_grid). A pen of -1 means the grid pen set by SETPNS.
        a.grid_style = style;
        a.grid_pen = pen;
    });
}

void PlotLayer::AXCLR(std::string_view axes, int pen)
{
    rec("AXCLR", axes, pen);
    for_axes(axes, [&](AxisSet& a) { a.pen = pen; });
}

void PlotLayer::AXCRSS(std::string_view axes, double value)
{
    rec("AXCRSS", axes, value);
    // Location 'F' with a crossing makes the axis float inside the box at that value, with inward
    // ticks and no labels.
    for_axes(axes, [&](AxisSet& a) {
        a.location = 'F';
        a.crossing_set = true;
        a.crossing = value;
    });
}

void PlotLayer::AXSBDV(std::string_view axes, double start, double step)
{
    rec("AXSBDV", axes, start, step);
    // Fixes the start and step of the linear ticks. Logarithmic x ticks ignore it, since
    // cartesian_ticks does not pass it on for them.
    for_axes(axes, [&](AxisSet& a) {
        a.have_division = true;
        a.start = start;
        a.step = step;
    });
}

void PlotLayer::AXTXT7(std::string_view axis_name, double start, double step, const std::string* labels, int n)
{
    rec("AXTXT7", axis_name, start, step, n);
    const std::string a = trimmed(axis_name);
    // Only scene axes are affected: two-letter names ending in '3' or 'I'. The first letter picks
    // the axis (X gives 0, Y gives 1, anything else gives z). Any other name is only recorded.
    if (a.size() == 2 && (a[1] == '3' || a[1] == 'I')) {
        const int k = a[0] == 'X' ? 0 : a[0] == 'Y' ? 1 : 2;
        auto& ax = scene_.axes[static_cast<std::size_t>(k)];
        // Placed by their visible text: the blanks that fill a label's width
        // would move it off its bar and make neighbours seem to overlap.
        ax.text_labels.clear();
        // Each call replaces the axis's earlier labels rather than adding to them.
        for (int k = 0; k < n; ++k) ax.text_labels.push_back(trimmed(labels[k]));
        ax.text_start = start;
        ax.text_step = step;
    }
}

AxisTicks PlotLayer::cartesian_ticks(char which, const AxisSet& ax, const Scale& s, double th) const
{
    // The ticks depend on the box's length, so they can differ before and after lay_out. x labels
    // stand side by side, so each needs its text width plus one character. y labels are stacked,
    // so each takes one text height plus half a height.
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

void PlotLayer::draw_grid(Canvas& c, char which, const AxisSet& ax, const Scale& s, Rgb col, double th)
{
    // Lines within 1e-3 cm of either box edge are skipped, because the axis or the box line
    // already stands there.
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

void PlotLayer::note_axis_room(char which, const AxisSet& ax, const Scale& s, double th, bool caption)
{
    // The Room functions run at lay_out and copy ax and s as they are now. The bottom room adds to
    // TICK + LABEL_GAP + th for the labels; a caption adds 2·LABEL_GAP + 0.15 + th. This matches
    // where draw_cartesian_axis hangs the caption.
    if (ax.location != 'P') return; // a floating axis has no labels
    if (which == 'x') {
        // Labels under the ticks, the caption under them.
        bottom_room_.push_back([th, caption] {
            return TICK + LABEL_GAP + th + (caption ? 2.0 * LABEL_GAP + 0.15 + th : 0.0);
        });
        // A label centred under a tick at the box's right end reaches past it.
        right_overhang_.push_back([this, which, ax, s, th] {
            const AxisTicks t = cartesian_ticks(which, ax, s, th);
            double over = 0.0;
            for (std::size_t k = 0; k < t.major.size(); ++k)
                over = std::max(over, map_x(s, t.major[k]) + 0.5 * canvas().text_width(t.labels[k], th) - box_hi().x);
            return over;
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

namespace {

// How far a caption keeps from the texts beside it.
constexpr double CAPTION_CLEAR = 0.1;

} // namespace

std::vector<Rect> PlotLayer::taken_by_texts() const
{
    // placed_ grows with each put_text, so a caption drawn later avoids the labels and captions
    // drawn before it. The key counts only when it is defined, has entries and no scene is
    // pending.
    std::vector<Rect> taken = title_boxes();
    for (const Placed& p : placed_) taken.push_back(p.box);
    if (st_.key.defined && !st_.key.entries.empty() && !st_.scene_pending) taken.push_back(key_extent(key_box()));
    return taken;
}

void PlotLayer::put_across_caption(Canvas& c, double centre, double top, const std::string& cap, double th, Rgb col)
{
    // The caption's row runs one text height plus descent down from top. Each text overlapping
    // that row blocks its x stretch, widened by CAPTION_CLEAR on both sides. The free stretch
    // around centre, inside the page edges, bounds the fitted text, which is centred within it.
    const double row_lo = top - (1.0 + DESCENT) * th, row_hi = top;
    std::vector<Stretch> taken;
    for (const Rect& r : taken_by_texts())
        if (r.lo.y < row_hi && r.hi.y > row_lo) taken.push_back({r.lo.x - CAPTION_CLEAR, r.hi.x + CAPTION_CLEAR});
    const Stretch room = free_around(centre, {edge(), c.width_cm() - edge()}, taken);
    const FittedText f = fit_text(c, cap, th, room.length());
    const double w = c.text_width(f.text, f.height);
    put_text(c, Placed::caption, {centred_within(centre, w, room), top}, f.text, f.height, 0.0, Align::centre,
             Align::end, col);
}

void PlotLayer::put_upright_caption(Canvas& c, double x, double centre, const std::string& cap, double th, Rgb col)
{
    // Turned upright, the text's height runs to the left of x.
    const double col_lo = x - th, col_hi = x + DESCENT * th;
    std::vector<Stretch> taken;
    for (const Rect& r : taken_by_texts())
        if (r.lo.x < col_hi && r.hi.x > col_lo) taken.push_back({r.lo.y - CAPTION_CLEAR, r.hi.y + CAPTION_CLEAR});
    const Stretch room = free_around(centre, {edge(), c.height_cm() - edge()}, taken);
    const FittedText f = fit_text(c, cap, th, room.length());
    const double w = c.text_width(f.text, f.height);
    put_text(c, Placed::caption, {x, centred_within(centre, w, room)}, f.text, f.height, 90.0, Align::centre,
             Align::start, col);
}

void PlotLayer::draw_cartesian_axis(Canvas& c, char which, const std::string& cap, const AxisSet& ax, const Scale& s,
                                    Rgb col, Rgb tcol, double th, bool labels)
{
    const Pt lo = box_lo(), hi = box_hi();
    // An axis stands on the box edge when its location is 'P' or when no crossing is set. It gets
    // labels and a caption only at location 'P'.
    const bool on_edge = ax.location == 'P' || !ax.crossing_set;
    const bool with_labels = labels && on_edge && ax.location == 'P';
    const AxisTicks t = cartesian_ticks(which, ax, s, th);
    if (which == 'x') {
        // The crossing is clamped, so a floating axis never leaves the box.
        const double y = on_edge ? lo.y : std::clamp(map_y(s, ax.crossing), lo.y, hi.y);
        const Pt line[2] = {{lo.x, y}, {hi.x, y}};
        c.polyline(line, 2, col, AXIS_WIDTH, LineStyle::solid);
        const double dir = on_edge ? -1.0 : 1.0; // a floating axis has its ticks inside
        for (std::size_t k = 0; k < t.major.size(); ++k) {
            const double x = map_x(s, t.major[k]);
            const Pt tick[2] = {{x, y}, {x, y + dir * TICK}};
            c.polyline(tick, 2, col, AXIS_WIDTH, LineStyle::solid);
            if (with_labels)
                put_text(c, Placed::tick_label, {x, y - TICK - LABEL_GAP}, t.labels[k], th, 0.0, Align::centre,
                         Align::end, tcol);
        }
        for (double v : t.minor) {
            const double x = map_x(s, v);
            const Pt tick[2] = {{x, y}, {x, y + dir * MINOR_TICK}};
            c.polyline(tick, 2, col, AXIS_WIDTH, LineStyle::solid);
        }
        // The tick labels hang from y - TICK - LABEL_GAP and are th high; the caption starts a
        // further LABEL_GAP + 0.15 below them.
        if (with_labels && !cap.empty())
            put_across_caption(c, 0.5 * (lo.x + hi.x), y - TICK - 2.0 * LABEL_GAP - th - 0.15, cap, th, tcol);
    } else {
        const double x = on_edge ? lo.x : std::clamp(map_x(s, ax.crossing), lo.x, hi.x);
        const Pt line[2] = {{x, lo.y}, {x, hi.y}};
        c.polyline(line, 2, col, AXIS_WIDTH, LineStyle::solid);
        const double dir = on_edge ? -1.0 : 1.0;
        // Only labels actually drawn count toward widest, so without labels the caption x is not
        // used.
        double widest = 0.0;
        for (std::size_t k = 0; k < t.major.size(); ++k) {
            const double y = map_y(s, t.major[k]);
            const Pt tick[2] = {{x, y}, {x + dir * TICK, y}};
            c.polyline(tick, 2, col, AXIS_WIDTH, LineStyle::solid);
            if (with_labels) {
                put_text(c, Placed::tick_label, {x - TICK - LABEL_GAP, y}, t.labels[k], th, 0.0, Align::end,
                         Align::centre, tcol);
                widest = std::max(widest, c.text_width(t.labels[k], th));
            }
        }
        if (with_labels && !cap.empty())
            put_upright_caption(c, x - TICK - LABEL_GAP - widest - 0.2, 0.5 * (lo.y + hi.y), cap, th, tcol);
    }
}

void PlotLayer::AXES7(std::string_view x_caption, std::string_view y_caption)
{
    rec("AXES7", x_caption, y_caption);
    // The axis settings, scale, text height and colours are copied now, so calls made later on
    // this page do not change these axes. Room is noted now, but drawing waits until lay_out has
    // fixed the box.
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
    // Grids come first so the axes lie over them. x is drawn before y, so the y caption avoids the
    // x caption's box.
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
    // A NaN corner takes the scale's minimum, and an infinite one its nearer end. LIMEXC's empty
    // range {HUGE_VAL, -HUGE_VAL} thus becomes xmax..xmin, the same rectangle reversed.
    auto in_x = [&s](double x) { return std::isnan(x) ? s.xmin : std::clamp(x, s.xmin, s.xmax); };
    auto in_y = [&s](double y) { return std::isnan(y) ? s.ymin : std::clamp(y, s.ymin, s.ymax); };
    double a = in_x(x1), b = in_y(y1), c2 = in_x(x2), d = in_y(y2);
    // A box of no width or height (all points at one x or y) takes the
    // scale's ends, which were widened around the value.
    if (a == c2) {
        a = s.xmin;
        c2 = s.xmax;
    }
    if (b == d) {
        b = s.ymin;
        d = s.ymax;
    }
    const Rgb col = pen(st_.pen_line);
    later([=, this](Canvas& c) {
        // Mapped only at drawing time, because box_lo and box_hi are final only after lay_out.
        const double l = map_x(s, a), bo = map_y(s, b), r = map_x(s, c2), t = map_y(s, d);
        const Pt box[5] = {{l, bo}, {r, bo}, {r, t}, {l, t}, {l, bo}};
        c.polyline(box, 5, col, AXIS_WIDTH, LineStyle::solid);
    });
}

void PlotLayer::AXIS7(std::string_view axis_name, std::string_view caption)
{
    rec("AXIS7", axis_name, caption);
    const std::string a = trimmed(axis_name);
    const AxisSet ax = axis(a);
    const Scale s = scale();
    const double th = text_h();
    const Rgb col = pen(ax.pen >= 0 ? ax.pen : st_.pen_line), tcol = pen(st_.pen_text);
    // XC and YC are drawn as in AXES7 but without a grid. Bar-chart axes NB and LB are redrawn,
    // and any other name is only recorded.
    if (a == "XC" || a == "YC") {
        const char which = a[0] == 'X' ? 'x' : 'y';
        const std::string cap = trimmed(caption);
        note_axis_room(which, ax, s, th, !cap.empty());
        later([=, this](Canvas& c) { draw_cartesian_axis(c, which, cap, ax, s, col, tcol, th, true); });
        return;
    }
    if (a != "NB" && a != "LB") return;
    // A bar chart's axis drawn once more: line and ticks. An axis crossing
    // at a value outside the scale (zero under bars that are all positive)
    // would stand outside the box, under the labels: it is not drawn.
    if (ax.crossing_set) {
        // LB lies across at a y value, so its crossing is checked against the y range; NB stands
        // upright at an x value. A scale of 2 to 10 with crossing 0 draws nothing, and a NaN
        // crossing fails too.
        const double lo = a == "LB" ? s.ymin : s.xmin, hi = a == "LB" ? s.ymax : s.xmax;
        if (!(ax.crossing >= lo && ax.crossing <= hi)) return;
    }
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
        // NB gets the y tick values as ticks pointing left from its line, with no labels. LB gets
        // its line only.
        for (double v : cartesian_ticks('y', ax, s, th).major) {
            const double y = map_y(s, v);
            const Pt tick[2] = {{x, y}, {x - TICK, y}};
            c.polyline(tick, 2, col, AXIS_WIDTH, LineStyle::solid);
        }
    });
}

} // namespace tarvona::plotview
