// A three-dimensional scene of the drawing layer: a box of given limits and
// proportions seen from an azimuth and an elevation (parallel projection),
// surfaces, bars, lines and markers drawn back to front (painter's
// algorithm), the back walls of the box with their grid, axes along the
// box's outer edges and a colour key.
#pragma once

#include "plotview/canvas.hpp"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace tarvona::plotview {

struct Vec3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

// The projection. Azimuth 0 looks at the x-z plane from the side of small
// y; a positive azimuth moves the eye toward small x; the elevation lifts it
// toward large z. Any angle is allowed: past 90 degrees of elevation the
// picture turns over, as a continued rotation does.
struct View3 {
    double lim[6] = {0, 1, 0, 1, 0, 1}; // xmin, xmax, ymin, ymax, zmin, zmax
    double prop[3] = {1, 1, 0.75};      // relative lengths of the box edges
    double azimuth = 0.0, elevation = 0.0;

    // Set by prepare() and fit().
    Vec3 right, up, toward;
    double scale = 1.0, ox = 0.0, oy = 0.0;

    void prepare();
    // Normalised box coordinates, centred at 0.
    Vec3 box(double x, double y, double z) const;
    Pt project(const Vec3& b) const; // page centimetres, after fit()
    double depth(const Vec3& b) const { return b.x * toward.x + b.y * toward.y + b.z * toward.z; }
    // Scales and moves the projection so that the box fills [lo, hi].
    void fit(Pt lo, Pt hi);
    // The same, and so that the points (box coordinates, drawn as circles
    // of the radius) that lie beside the box stand in [lo, hi] too, as far
    // as the box keeps at least half the size it has alone.
    void fit(Pt lo, Pt hi, const std::vector<Vec3>& points, double radius);
};

struct Prim3 {
    enum Kind { polygon, segment, marker } kind = polygon;
    std::array<Vec3, 4> v{}; // box coordinates
    int n = 0;
    bool has_fill = false, has_edge = false;
    Rgb fill, edge;
    double width = 0.02;   // edge or line width, cm
    // A polygon narrower on the page than this many edge widths is drawn
    // without its edge (0: always with it).
    double edge_room = 0.0;
    double radius = 0.1;   // marker radius, cm
    double depth = 0.0;
    // A segment of a line: its style, the line (0: a segment by itself) and
    // its place in the line.
    LineStyle style = LineStyle::solid;
    int line = 0, piece = 0;
};

struct Axis3 {
    bool wanted = false;
    std::string caption;
    bool have_division = false;
    double start = 0.0, step = 0.0;
    // Text labels at positions start + k*step in units of the axis divided
    // into n equal cells (bar charts); empty: numbers at the ticks.
    std::vector<std::string> text_labels;
    double text_start = 0.5, text_step = 1.0;
    Rgb colour{0, 0, 0};
};

struct ColourKey3 {
    bool wanted = false;
    double top = 1.0, bottom = 0.0;
    std::string caption;
    std::function<Rgb(double)> colour_of;
};

struct Scene3 {
    View3 view;
    std::vector<Prim3> prims;
    bool walls = false;
    Rgb wall_fill[3], wall_grid[3];
    std::array<Axis3, 3> axes;
    ColourKey3 key;
    double text_height = 0.28; // axis labels, cm
    Rgb text_colour{0, 0, 0};
    int lines = 0; // lines added, which numbers them
    // Where render put the axes' labels and captions and the colour key.
    std::vector<Placed> placed;
    // The rectangle the scene was fitted into; a point outside it is not drawn.
    Pt fitted_lo{-1e300, -1e300}, fitted_hi{1e300, 1e300};

    void clear();
    // Adds primitives in data coordinates.
    void add_polygon(const Vec3* data, int n, const Rgb* fill, const Rgb* edge, double width,
                     double edge_room = 0.0);
    void add_segment(const Vec3& a, const Vec3& b, Rgb colour, double width);
    // A line through n points: its segments are sorted by depth each, and
    // those that stay in sequence are drawn as one line, so that the dashes
    // of a dashed line run on from segment to segment.
    void add_line(const Vec3* points, int n, Rgb colour, double width, LineStyle style);
    void add_marker(const Vec3& p, double radius, const Rgb* fill, const Rgb* edge, double width);

    // Draws everything into the rectangle [lo, hi] of the page, leaving
    // `reserve_right` centimetres at its right free (for a key drawn there,
    // whose rectangle the axes' captions keep clear of);
    // the axes' texts and the colour key stay `edge` from the page's edges
    // and under `hi` (the titles stand above it), and clear of each other.
    // Returns the left and right ends of the box as drawn and the right end
    // of the axes' texts.
    struct Span {
        double left, right;
        double texts_right = -1e300;
    };
    Span render(Canvas& c, Pt lo, Pt hi, double reserve_right, double edge, const Rect* legend_key = nullptr);
    // The squares of the points (markers) as render draws them.
    std::vector<Rect> marks_drawn() const;
    // Whether a point (page centimetres) of that radius is drawn.
    bool shown(Pt p, double radius) const;
};

// The convex hull of points, counterclockwise (fewer than three: the points).
std::vector<Pt> convex_hull(std::vector<Pt> p);

} // namespace tarvona::plotview
