// The three-dimensional scenes of the drawing layer: isometric surfaces
// and the shaded plots (surfaces, curves, bars) with their colours.
#include "plotview/layer_parts.hpp"

#include "plotview/scene3d.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona::plotview {

using namespace layer_parts;

namespace {

Rgb mix(Rgb a, Rgb b, double f)
{
    auto m = [f](int x, int y) { return static_cast<int>(std::lround(x + f * (y - x))); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// Brightens or darkens by multiplying each channel, clamped to 0..255; the scenes use it to shade
// faces.
Rgb scaled(Rgb a, double f)
{
    auto m = [f](int x) { return std::clamp(static_cast<int>(std::lround(x * f)), 0, 255); };
    return {m(a.r), m(a.g), m(a.b)};
}

Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }

} // namespace

// Turns a hue, lightness and saturation into RGB by the usual hexagon construction, after moving
// hue by 240 so that hue 0 is blue. With lightness 0.5 and saturation 1, hue 0 gives h = 240, hp =
// 4, g = x = 0 and b = c = 1, so the result is (0, 0, 255); hue 120 gives h = 0 and pure red.
Rgb hls_colour(double hue, double lightness, double saturation)
{
    // Hue 0 is blue, 120 red, 240 green; turned to the usual circle where
    // red is 0.
    double h = std::fmod(hue + 240.0, 360.0);
    // fmod keeps the sign of a negative hue, so one turn is added to bring h into 0..360.
    if (h < 0) h += 360.0;
    const double l = std::clamp(lightness, 0.0, 1.0), s = std::clamp(saturation, 0.0, 1.0);
    // Chroma is largest at lightness 0.5 and falls to zero at black and white.
    const double c = (1.0 - std::fabs(2.0 * l - 1.0)) * s;
    const double hp = h / 60.0;
    const double x = c * (1.0 - std::fabs(std::fmod(hp, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    if (hp < 1) r = c, g = x;
    else if (hp < 2) r = x, g = c;
    else if (hp < 3) g = c, b = x;
    else if (hp < 4) g = x, b = c;
    else if (hp < 5) r = x, b = c;
    else r = c, b = x;
    // m lifts all three channels so that their mean of largest and smallest equals the lightness.
    const double m = l - 0.5 * c;
    auto to = [m](double v) { return std::clamp(static_cast<int>(std::lround(255.0 * (v + m))), 0, 255); };
    return {to(r), to(g), to(b)};
}

// ---------------------------------------------------------------- isometric surfaces

void PlotLayer::SFMESH(int nx, int ny) { rec("SFMESH", nx, ny); }
// Only recorded in the trace; these calls set no state and change nothing drawn.
void PlotLayer::ISTYPE(int type) { rec("ISTYPE", type); }
void PlotLayer::ISFULL(int full) { rec("ISFULL", full); }
void PlotLayer::ISDIAG(int diagonals) { rec("ISDIAG", diagonals); }

// Kept as the elevation that the next XYSURF views from.
void PlotLayer::ISANG(double angle)
{
    rec("ISANG", angle);
    st_.iso_angle = angle;
}

// Picks one of the four corner views: XYSURF turns it into azimuth -45 - 90·view, so view 1 looks
// from -135 degrees.
void PlotLayer::ISVIEW(int view)
{
    rec("ISVIEW", view);
    st_.iso_view = view;
}

// Sets the view's limits from the data's x and y ranges and the stored z range, then adds one
// quadrilateral per grid cell. The cell's outline colour depends on which side faces the viewer.
void PlotLayer::XYSURF(const float* z, int nx, int ny, const float* x, const float* y)
{
    rec("XYSURF", Arr{z, nx * ny}, nx, ny, Arr{x, nx}, Arr{y, ny});
    View3& v = scene_.view;
    // The limits start at the opposite infinities so that the first value replaces them.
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
    // Fixed proportions of 1 : 1 : 0.6 give the isometric box its flattened height.
    v.prop[0] = v.prop[1] = 1.0;
    v.prop[2] = 0.6;
    // The four corner views of the isometric projection.
    v.azimuth = -45.0 - 90.0 * st_.iso_view;
    v.elevation = st_.iso_angle;
    // Must run after the limits and angles are set: v.box and v.toward below depend on it.
    v.prepare();
    // Earlier primitives are dropped, so each surface replaces the last. The view is still set and
    // the scene still drawn when the grid has no cell.
    scene_.prims.clear();
    st_.scene_pending = true;
    if (nx < 2 || ny < 2) return;
    const Rgb top = pen(st_.pen_line), under = pen(st_.pen_marker), white{255, 255, 255};
    // The index is computed in long long so that nx·j cannot overflow int on large grids; z is
    // laid out with x varying fastest.
    auto Z = [&](int i, int j) { return static_cast<double>(z[i + static_cast<long long>(nx) * j]); };
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i) {
            const Vec3 q[4] = {{x[i], y[j], Z(i, j)},
                               {x[i + 1], y[j], Z(i + 1, j)},
                               {x[i + 1], y[j + 1], Z(i + 1, j + 1)},
                               {x[i], y[j + 1], Z(i, j + 1)}};
            // The cross product of the cell's two diagonals, in box coordinates, is the normal of
            // the cell.
            Vec3 n = cross(sub(v.box(q[2].x, q[2].y, q[2].z), v.box(q[0].x, q[0].y, q[0].z)),
                           sub(v.box(q[3].x, q[3].y, q[3].z), v.box(q[1].x, q[1].y, q[1].z)));
            // The normal is turned upward first, so the sign of its dot product with the view
            // direction tells whether the top or the underside is seen.
            if (n.z < 0) n = {-n.x, -n.y, -n.z};
            const bool upper_side = dot(n, v.toward) >= 0.0;
            // The white fill covers what lies behind a cell. The edges take the line pen on the
            // upper side and the marker pen underneath.
            scene_.add_polygon(q, 4, &white, upper_side ? &top : &under, 0.02);
        }
}

void PlotLayer::ISAXD7(std::string_view x_caption, std::string_view y_caption, std::string_view z_caption)
{
    rec("ISAXD7", x_caption, y_caption, z_caption);
    scene_axes({x_caption, y_caption, z_caption}, 'I');
}

// Copies the divisions and pen of each axis setting named by its letter and the kind, such as "YI"
// or "Z3", into the scene's axes. An axis without its own pen takes the line pen.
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

// ---------------------------------------------------------------- shaded plots

void PlotLayer::prepare_scene() { scene_.view.prepare(); }

// The limits are stored in the order x1, x2, y1, y2, z1, z2, which the bar and block code indexes
// as 2·axis and 2·axis + 1.
void PlotLayer::VS3DLM(double x1, double x2, double y1, double y2, double z1, double z2)
{
    rec("VS3DLM", x1, x2, y1, y2, z1, z2);
    double* l = scene_.view.lim;
    l[0] = x1, l[1] = x2, l[2] = y1, l[3] = y2, l[4] = z1, l[5] = z2;
    prepare_scene();
}

// The argument is only traced; the proportions are always 1 : 1 : 0.75.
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

// The distance is only traced; only the angles reach the view.
void PlotLayer::VSVRTP(double distance, double azimuth, double elevation)
{
    rec("VSVRTP", distance, azimuth, elevation);
    scene_.view.azimuth = azimuth;
    scene_.view.elevation = elevation;
    prepare_scene();
}

// An index outside 0..255 is ignored. The hue, lightness and saturation are kept beside the RGB so
// that VSCRNG can run a range in those terms.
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

// Fills only the entries strictly between from and to, so at least one must lie between them. The
// end colours come from colour(), so an undefined end falls back to its pen.
void PlotLayer::VSCRNG(int from, int to)
{
    rec("VSCRNG", from, to);
    if (from < 0 || to > 255 || to - from < 2) return;
    const auto f = static_cast<std::size_t>(from), t = static_cast<std::size_t>(to);
    const Rgb a = colour(from), b = colour(to);
    // Between two colours given by hue, lightness and saturation the range
    // runs in those terms, the shorter way round the hue circle (halfway
    // round toward lower hue): blue to yellow passes cyan and green, where a
    // mixture of red, green and blue would pass grey.
    const bool by_hls = st_.by_hls[f] && st_.by_hls[t];
    const State::Hls p = st_.hls[f], q = st_.hls[t];
    // The turn is brought into -180..180 so the range goes the shorter way. From hue 0 to 180 the
    // turn is -180, so from = 10 and to = 14 give hues -45, -90 and -135.
    double turn = std::fmod(q.hue - p.hue, 360.0);
    if (turn >= 180.0) turn -= 360.0;
    if (turn < -180.0) turn += 360.0;
    for (int k = from + 1; k < to; ++k) {
        // w runs over the fractions strictly between 0 and 1: for to = from + 4 these are 0.25,
        // 0.5 and 0.75.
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

// Colour 0 makes VSXYZ draw each face's edge as a darker copy of its fill.
void PlotLayer::VSEDGC(int c)
{
    rec("VSEDGC", c);
    st_.edge_colour = c;
}

// Maps data values u1..u2 onto colour indices i1..i2 for value_colour and turns that mapping on.
void PlotLayer::VSUTOC(double u1, double u2, int i1, int i2)
{
    rec("VSUTOC", u1, u2, i1, i2);
    st_.u1 = u1;
    st_.u2 = u2;
    st_.i1 = i1;
    st_.i2 = i2;
    st_.utoc = true;
}

// Without a mapping every value takes the line colour. Otherwise the value's fraction of u1..u2,
// clamped to 0..1, picks a fractional index. With u1 = 0, u2 = 10, i1 = 20 and i2 = 40, the value
// 2.6 gives 25.2, which is 80 % of colour 25 and 20 % of colour 26.
Rgb PlotLayer::value_colour(double u) const
{
    if (!st_.utoc) return colour(st_.line_colour);
    // Equal ends or a non-finite fraction give the middle of the index range.
    double f = st_.u2 != st_.u1 ? (u - st_.u1) / (st_.u2 - st_.u1) : 0.5;
    if (!std::isfinite(f)) f = 0.5;
    f = std::clamp(f, 0.0, 1.0);
    const double idx = st_.i1 + f * (st_.i2 - st_.i1);
    const int k = static_cast<int>(std::floor(idx));
    // k + 1 is capped at 255 so that the top index blends with itself.
    return mix(colour(k), colour(std::min(k + 1, 255)), idx - k);
}

void PlotLayer::VSAXGC(int a, int b, int c)
{
    rec("VSAXGC", a, b, c);
    scene_.wall_grid[0] = colour(a);
    scene_.wall_grid[1] = colour(b);
    scene_.wall_grid[2] = colour(c);
}

// Setting fill colours also turns the walls on.
void PlotLayer::VSAXFC(int a, int b, int c)
{
    rec("VSAXFC", a, b, c);
    scene_.wall_fill[0] = colour(a);
    scene_.wall_fill[1] = colour(b);
    scene_.wall_fill[2] = colour(c);
    scene_.walls = true;
}

// Clears the primitives but keeps the view's limits and angles.
void PlotLayer::VSNEW()
{
    rec("VSNEW");
    scene_.prims.clear();
    prepare_scene();
}

// Marks the scene pending so that finish_page renders it when the page ends.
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
    // A curve takes the pen that the key shows for it: from pen 14 on the
    // colours again, dashed or dotted, never the light greys of the walls.
    const Stroke pen_of = curve_pen(st_.line_colour);
    // A negative count gives an empty vector, so nothing is copied.
    std::vector<Vec3> p(static_cast<std::size_t>(std::max(n, 0)));
    for (int k = 0; k < n; ++k) p[static_cast<std::size_t>(k)] = {x[k], y[k], z[k]};
    scene_.add_line(p.data(), n, pen_of.colour, 1.3 * CURVE_WIDTH, pen_of.style);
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
    const Rgb col = curve_pen(st_.marker_colour).colour; // the key's marker colour
    // Marker radius is 0.125 times the magnification.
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

// Shades each grid cell by how it faces a light above the viewer and colours it by its mean height
// through value_colour.
void PlotLayer::VSXYZ(const float* x, const float* y, const float* z, int nx, int ny)
{
    rec("VSXYZ", Arr{x, nx}, Arr{y, ny}, Arr{z, nx * ny}, nx, ny);
    if (nx < 2 || ny < 2) return;
    const View3& v = scene_.view;
    const Vec3 light0{v.toward.x, v.toward.y, v.toward.z + 0.8};
    // The light is the view direction raised by 0.8 in z and normalised.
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
            // Brightness runs from 0.6 to 1.0 with the absolute cosine, so both sides of a face
            // light alike. A degenerate cell, with a zero normal, keeps full brightness.
            const double shade = len > 0 ? 0.6 + 0.4 * std::fabs(dot(n, light)) / len : 1.0;
            const Rgb face = scaled(value_colour(0.25 * (q[0].z + q[1].z + q[2].z + q[3].z)), shade);
            const Rgb edge = st_.edge_colour == 0 ? scaled(face, 0.75) : colour(st_.edge_colour);
            scene_.add_polygon(q, 4, &face, st_.edges ? &edge : nullptr, 0.01, NARROW);
        }
}

void PlotLayer::VSAXDR(std::string_view x_caption, std::string_view y_caption, std::string_view z_caption)
{
    rec("VSAXDR", x_caption, y_caption, z_caption);
    scene_axes({x_caption, y_caption, z_caption}, '3');
}

// where and type are only traced.
void PlotLayer::VSK7V(std::string_view where, std::string_view type, double top, double bottom,
                      std::string_view caption)
{
    rec("VSK7V", where, type, top, bottom, caption);
    scene_.key.wanted = true;
    scene_.key.top = top;
    scene_.key.bottom = bottom;
    scene_.key.caption = trimmed(caption);
    // The key calls value_colour when it is drawn, so it shows the colour mapping current at
    // rendering, not at this call.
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
    // The faces use fixed axis normals; their absolute cosine with the light gives brightness 0.65
    // to 1.0.
    const View3& v = s.view;
    const Vec3 light0{v.toward.x, v.toward.y, v.toward.z + 0.8};
    const double ln = norm(light0);
    const Vec3 c[8] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                       {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    // Corner lists for the bottom, top, y0 side, y1 side, x0 side and x1 side.
    const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}};
    const Vec3 normals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    for (int f = 0; f < 6; ++f) {
        const Vec3 q[4] = {c[faces[f][0]], c[faces[f][1]], c[faces[f][2]], c[faces[f][3]]};
        const Rgb col = scaled(fill, 0.65 + 0.35 * std::fabs(dot(normals[f], light0)) / ln);
        s.add_polygon(q, 4, &col, edge, 0.015, NARROW);
    }
}

} // namespace

// Each coordinate is clamped to the scene's limits, so a block reaching past the box is cut at its
// walls.
void PlotLayer::VSBLFL(double x1, double x2, double y1, double y2, double z1, double z2)
{
    rec("VSBLFL", x1, x2, y1, y2, z1, z2);
    const double* l = scene_.view.lim;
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

// The x values are fractions of a bar's cell; the y values are fractions of the box's depth.
void PlotLayer::VSBRSZ(double x1, double x2, double y1, double y2)
{
    rec("VSBRSZ", x1, x2, y1, y2);
    set_four(st_.bar_size, x1, x2, y1, y2);
}

// Spreads n bars evenly over the x range. With x from 0 to 10, n = 5 and sizes 0.1 to 0.9, cell is
// 2 and bar 1 runs from 2.2 to 3.8.
void PlotLayer::VSBRTN(const float* heights, int n, int mode)
{
    rec("VSBRTN", Arr{heights, n}, n, mode);
    if (n <= 0) return;
    const double* l = scene_.view.lim;
    const double cell = (l[1] - l[0]) / n, depth = l[3] - l[2];
    const Rgb edge = colour(st_.edge_colour);
    for (int k = 0; k < n; ++k) {
        // Height and base are clamped to the z limits; a bar whose clamped height equals the base
        // is skipped.
        const double h = std::clamp(static_cast<double>(heights[k]), l[4], l[5]);
        const double b = std::clamp(st_.bar_base, l[4], l[5]);
        if (h == b) continue;
        // The colour comes from the unclamped height, so a bar cut at the box keeps its value's
        // colour.
        add_block(scene_, l[0] + (k + st_.bar_size[0]) * cell, l[0] + (k + st_.bar_size[1]) * cell,
                  l[2] + st_.bar_size[2] * depth, l[2] + st_.bar_size[3] * depth, std::min(b, h), std::max(b, h),
                  value_colour(heights[k]), st_.edges ? &edge : nullptr);
    }
}

} // namespace tarvona::plotview
