// The data of a two-dimensional page: pens, curves (thinned when long),
// markers, contour lines and bar charts.
#include "plotview/layer_parts.hpp"

#include "plotview/contour.hpp"
#include "plotview/scales.hpp"
#include "plotview/text_fit.hpp"
#include "runtime/format.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona::plotview {

using namespace layer_parts;

namespace {

// Columns per centimetre when a long curve is thinned to what a page can
// show: two per dot of the device, and no more than a twentieth of a
// millimetre where the device does not tell its dots.
constexpr double THIN_COLUMNS_PER_DOT = 2.0;
constexpr double THIN_COLUMNS_PER_CM = 200.0;
constexpr int THIN_ABOVE = 20000;
// The smallest marker, in centimetres and in dots of the device.
constexpr double MIN_MARKER = 0.19;
constexpr double MIN_MARKER_DOTS = 4.0;

} // namespace

// ---------------------------------------------------------------- pens, curves, markers

void PlotLayer::SETPNS(int line, int text, int marker, int grid)
{
    rec("SETPNS", line, text, marker, grid);
    st_.pen_line = line;
    st_.pen_text = text;
    st_.pen_marker = marker;
    st_.pen_grid = grid;
}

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
    std::vector<Pt> p;
    const double a = xlog ? std::log10(xmin) : xmin, b = xlog ? std::log10(xmax) : xmax;
    const double per_unit = columns / (b - a);
    auto column_of = [&](double v) {
        const double u = xlog ? std::log10(std::max(v, 1e-300)) : v;
        return static_cast<long long>(std::floor(std::clamp((u - a) * per_unit, -1e15, 1e15)));
    };
    int first = 0, low = 0, high = 0;
    long long column = column_of(x[0]);
    auto flush = [&](int last) {
        p.push_back({x[first], y[first]});
        const int m1 = std::min(low, high), m2 = std::max(low, high);
        if (m1 != first && m1 != last) p.push_back({x[m1], y[m1]});
        if (m2 != first && m2 != last && m2 != m1) p.push_back({x[m2], y[m2]});
        if (last != first) p.push_back({x[last], y[last]});
    };
    for (int k = 1; k < n; ++k) {
        const long long col = column_of(x[k]);
        if (col != column) {
            flush(k - 1);
            column = col;
            first = low = high = k;
            continue;
        }
        if (y[k] < y[low]) low = k;
        if (y[k] > y[high]) high = k;
    }
    flush(n - 1);
    return p;
}

} // namespace

void PlotLayer::BRKNCV(const float* x, const float* y, int n, int mode)
{
    rec("BRKNCV", Arr{x, n}, Arr{y, n}, n, mode);
    if (n < 2 || !canvas_) return;
    const Scale s = scale();
    std::vector<Pt> data;
    if (n > THIN_ABOVE) {
        const double dots = canvas().dots_per_cm();
        const double per_cm = dots > 0.0 ? std::min(THIN_COLUMNS_PER_DOT * dots, THIN_COLUMNS_PER_CM) : THIN_COLUMNS_PER_CM;
        data = thinned(x, y, n, s.xlog, s.xmin, s.xmax, per_cm * canvas().width_cm());
    } else {
        data.resize(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) data[static_cast<std::size_t>(k)] = {x[k], y[k]};
    }
    const Stroke pen_of = curve_pen(st_.pen_line);
    later([this, s, pen_of, data = std::move(data)](Canvas& c) {
        std::vector<Pt> p(data.size());
        for (std::size_t k = 0; k < data.size(); ++k) p[k] = {map_x(s, data[k].x), map_y(s, data[k].y)};
        c.clip_rect(box_lo(), box_hi());
        c.polyline(p.data(), static_cast<int>(p.size()), pen_of.colour, CURVE_WIDTH, pen_of.style);
        c.clip_off();
    });
}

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
    for (int k = 0; k < n; k += std::max(every, 1)) data.push_back({x[k], y[k]});
    const Scale s = scale();
    const double size = st_.marker_size;
    const Rgb col = curve_pen(st_.pen_marker).colour;
    later([this, s, size, col, type, data = std::move(data)](Canvas& c) {
        const Pt lo = box_lo(), hi = box_hi();
        const double slack = 0.5 * size;
        for (const Pt& d : data) {
            const Pt p{map_x(s, d.x), map_y(s, d.y)};
            if (p.x < lo.x - slack || p.x > hi.x + slack || p.y < lo.y - slack || p.y > hi.y + slack) continue;
            draw_marker(c, p, type, size, col);
        }
    });
}

void PlotLayer::MKSIZE(double size)
{
    rec("MKSIZE", size);
    // The window's size comes in proportion to the bitmap's width, as for a
    // device measured in its dots; this page is measured in centimetres
    // whatever its dots, so that size would shrink a marker with the square
    // of the width. A marker keeps the size it has on the widest bitmap, and
    // a few dots on the smallest.
    const double dots = canvas().dots_per_cm();
    st_.marker_size = std::max({size, MIN_MARKER, dots > 0.0 ? MIN_MARKER_DOTS / dots : 0.0});
}

// ---------------------------------------------------------------- contours

void PlotLayer::BUNLPR(std::string_view what) { rec("BUNLPR", what); }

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

void PlotLayer::RGCNTS(const float* z, int nx, int ny, const float* x, const float* y)
{
    rec("RGCNTS", Arr{z, nx * ny}, nx, ny);
    if (!canvas_ || nx < 2 || ny < 2) return;
    const std::vector<double> levels = contour_levels(st_.z1, st_.z2);
    const double step = levels.size() > 1 ? levels[1] - levels[0] : 1.0;
    std::vector<std::vector<Segment>> lines;
    for (double level : levels) lines.push_back(contour_segments(x, y, z, nx, ny, level));
    const Scale s = scale();
    const Rgb col = pen(st_.pen_line), tcol = pen(st_.pen_text);
    const double note_h = text_h(), th = 0.8 * note_h;
    const bool numbers = st_.contour_numbers;
    // A grid of one value has no contour lines: the map says so rather than
    // show an empty box.
    float zlo = z[0], zhi = z[0];
    for (long long k = 1; k < static_cast<long long>(nx) * ny; ++k) {
        zlo = std::min(zlo, z[k]);
        zhi = std::max(zhi, z[k]);
    }
    std::string flat;
    if (zlo == zhi) {
        char b[40];
        std::snprintf(b, sizeof b, "%.7g", static_cast<double>(zlo));
        flat = std::string("No contour lines: every value is ") + b;
    }
    later([this, s, col, tcol, th, note_h, numbers, flat, names = tick_labels(levels, step),
           lines = std::move(lines)](Canvas& c) {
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
                for (std::size_t at : {segs.size() / 3, (2 * segs.size()) / 3}) {
                    const auto& g = segs[at];
                    const Pt m{0.5 * (map_x(s, g.x1) + map_x(s, g.x2)), 0.5 * (map_y(s, g.y1) + map_y(s, g.y2))};
                    bool crowded = false;
                    for (const auto& other : labels)
                        crowded = crowded || std::hypot(other.at.x - m.x, other.at.y - m.y) < 1.0;
                    if (!crowded) labels.push_back({m, names[l]});
                }
            }
        }
        for (const auto& lab : labels) {
            const double w = c.text_width(lab.text, th) + 0.08;
            const Pt q[4] = {{lab.at.x - 0.5 * w, lab.at.y - 0.6 * th},
                             {lab.at.x + 0.5 * w, lab.at.y - 0.6 * th},
                             {lab.at.x + 0.5 * w, lab.at.y + 0.6 * th},
                             {lab.at.x - 0.5 * w, lab.at.y + 0.6 * th}};
            c.polygon(q, 4, &white, nullptr, 0.0);
            put_text(c, Placed::contour_label, lab.at, lab.text, th, 0.0, Align::centre, Align::centre, tcol);
        }
        c.clip_off();
        if (!flat.empty()) {
            const Pt lo = box_lo(), hi = box_hi();
            const FittedText f = fit_text(c, flat, note_h, hi.x - lo.x - 2.0 * LABEL_GAP);
            put_text(c, Placed::contour_label, {0.5 * (lo.x + hi.x), 0.5 * (lo.y + hi.y)}, f.text, f.height, 0.0,
                     Align::centre, Align::centre, pen(1));
        }
    });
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
        const double half = 0.5 * cell * bars.width / 100.0;
        // Bars narrower than a few line widths have no room for an outline or
        // a hatching: they are drawn filled, and their outlines left out.
        const bool narrow = 2.0 * half < NARROW * AXIS_WIDTH;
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
                    put_text(c, Placed::tick_label, {lo.x - TICK - LABEL_GAP, y}, vt.labels[k], th, 0.0, Align::end,
                             Align::centre, bars.text);
                    widest = std::max(widest, c.text_width(vt.labels[k], th));
                }
            }
            if (NB.location == 'P' && !vcap.empty())
                put_upright_caption(c, lo.x - TICK - LABEL_GAP - widest - 0.2, 0.5 * (lo.y + hi.y), vcap, th, bars.text);
        }
        const double y = LB.location == 'F' && LB.crossing_set ? map_y(s, LB.crossing) : lo.y;
        const Pt a[2] = {{lo.x, y}, {hi.x, y}};
        c.polyline(a, 2, bars.label_axis, AXIS_WIDTH, LineStyle::solid);
        if (LB.location != 'P') return;
        double free_from = -HUGE_VAL; // a label that would touch the one before is left out
        for (int k = 0; k < n; ++k) {
            const std::string& label = l[static_cast<std::size_t>(k)];
            if (label.empty()) continue;
            const double xc = lo.x + (k + 0.5) * cell;
            const Pt tick[2] = {{xc, y}, {xc, y - TICK}};
            c.polyline(tick, 2, bars.label_axis, AXIS_WIDTH, LineStyle::solid);
            const double w = c.text_width(label, th);
            if (xc - 0.5 * w < free_from) continue;
            put_text(c, Placed::tick_label, {xc, y - TICK - LABEL_GAP}, label, th, 0.0, Align::centre, Align::end,
                     bars.text);
            free_from = xc + 0.5 * w + CHAR_WIDTH * th;
        }
        if (!lcap.empty())
            put_across_caption(c, 0.5 * (lo.x + hi.x), y - TICK - 2.0 * LABEL_GAP - th - 0.15, lcap, th, bars.text);
    });
}

} // namespace tarvona::plotview
