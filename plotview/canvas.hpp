// What the drawing layer draws on: a page measured in centimetres, origin at
// its lower left corner, y upward. The Qt backends (window bitmap, printer,
// PDF) implement it; NullCanvas draws nothing, for runs that only record.
#pragma once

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
