// What the drawing layer draws on: a page measured in centimetres, origin at
// its lower left corner, y upward. The Qt backends (window bitmap, printer,
// PDF) implement it; NullCanvas draws nothing, for runs that only record.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

namespace tarvona::plotview {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

struct Pt {
    double x = 0.0, y = 0.0;
};

enum class LineStyle { solid, dashed, dotted };

enum class Align { start, centre, end }; // left/bottom, centre, right/top

// A rectangle of the page, lo its lower left corner.
struct Rect {
    Pt lo, hi;
};

inline bool overlap(const Rect& a, const Rect& b)
{
    return a.lo.x < b.hi.x && b.lo.x < a.hi.x && a.lo.y < b.hi.y && b.lo.y < a.hi.y;
}

// How far below the base line the letters that have descenders reach, as a
// fraction of the cap height.
constexpr double DESCENT = 0.32;

// The rectangle that text of the given width and cap height covers when
// Canvas::text draws it at the anchor with these alignments, turned by the
// angle (counterclockwise) about the anchor: from the base line (less the
// descent, where a letter reaches below it) to the cap height.
inline Rect text_box(Pt anchor, std::string_view s, double width, double cap, double angle_deg, Align h, Align v)
{
    const double below = s.find_first_of("gjpqy,;()[]{}|_@$/\\Q") != std::string_view::npos ? DESCENT * cap : 0.0;
    const double x0 = h == Align::start ? 0.0 : h == Align::centre ? -0.5 * width : -width;
    const double y0 = v == Align::start ? 0.0 : v == Align::centre ? -0.5 * cap : -cap;
    const double a = angle_deg * 3.14159265358979323846 / 180.0, c = std::cos(a), sn = std::sin(a);
    Rect r{{1e300, 1e300}, {-1e300, -1e300}};
    for (const Pt p : {Pt{x0, y0 - below}, Pt{x0 + width, y0 - below}, Pt{x0 + width, y0 + cap}, Pt{x0, y0 + cap}}) {
        const Pt q{anchor.x + c * p.x - sn * p.y, anchor.y + sn * p.x + c * p.y};
        r.lo = {std::min(r.lo.x, q.x), std::min(r.lo.y, q.y)};
        r.hi = {std::max(r.hi.x, q.x), std::max(r.hi.y, q.y)};
    }
    return r;
}

// What a page shows beside its plot, where the layout put it: titles, axis
// captions, tick labels, keys (legends and colour keys, with their labels)
// and the numbers on contour lines.
struct Placed {
    enum Kind { title, caption, tick_label, key, contour_label } kind = caption;
    std::string text;
    Rect box;
};

class Canvas {
public:
    virtual ~Canvas() = default;
    // Size of the page in centimetres.
    virtual double width_cm() const = 0;
    virtual double height_cm() const = 0;
    // Dots per centimetre of the device (0: not known).
    virtual double dots_per_cm() const { return 0.0; }
    // A fresh, white page (a printer starts a new sheet).
    virtual void begin_page() = 0;
    // The page is complete (a bitmap can be shown now).
    virtual void end_page() {}
    virtual void polyline(const Pt* p, int n, Rgb colour, double width_cm, LineStyle style) = 0;
    // A closed polygon, filled when fill is given, outlined when edge is given.
    virtual void polygon(const Pt* p, int n, const Rgb* fill, const Rgb* edge, double edge_width_cm) = 0;
    virtual void circle(Pt centre, double radius_cm, const Rgb* fill, const Rgb* edge, double edge_width_cm) = 0;
    // Text of the given cap height, turned by angle degrees about its anchor.
    virtual void text(Pt anchor, std::string_view s, double height_cm, double angle_deg, Align h, Align v,
                      Rgb colour) = 0;
    virtual double text_width(std::string_view s, double height_cm) = 0;
    // Drawing is limited to the rectangle until clip_off.
    virtual void clip_rect(Pt lo, Pt hi) = 0;
    virtual void clip_off() = 0;
};

// A page of fixed size on which nothing is drawn; text is measured as
// 0.6 of its height per character.
class NullCanvas final : public Canvas {
public:
    NullCanvas(double w = 18.0, double h = 13.5) : w_(w), h_(h) {}
    double width_cm() const override { return w_; }
    double height_cm() const override { return h_; }
    void begin_page() override {}
    void polyline(const Pt*, int, Rgb, double, LineStyle) override {}
    void polygon(const Pt*, int, const Rgb*, const Rgb*, double) override {}
    void circle(Pt, double, const Rgb*, const Rgb*, double) override {}
    void text(Pt, std::string_view, double, double, Align, Align, Rgb) override {}
    double text_width(std::string_view s, double h) override { return 0.6 * h * static_cast<double>(s.size()); }
    void clip_rect(Pt, Pt) override {}
    void clip_off() override {}

private:
    double w_, h_;
};

} // namespace tarvona::plotview
