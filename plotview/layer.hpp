// The drawing layer: the plotting operations that plotview's pages call, in
// the order the pages call them, drawn on a Canvas (window bitmap or
// printer page) and, when a trace is attached, recorded as a call sequence.
//
// Units are centimetres of the page. A page is begun by INITSP ... NEWPAG and
// drawn whole when ENDPAG or ENDPLT ends it; INITSP resets every setting, so
// nothing of one page carries over to the next. The page is laid out when it
// ends, when all its parts are known: the plot box leaves room for the axes'
// labels and captions, the key and the titles, and only then is it drawn.
// What a call draws is taken in when it is made (a long curve thinned to
// what the page can show), so the caller's arrays need not outlive it.
//
// The sources, by concern: layer_page.cpp (device and page, pens, layout),
// layer_axes.cpp (scales, axes, ticks), layer_curves.cpp (curves, markers,
// contours, bar charts), layer_keys.cpp (texts, titles, keys) and
// layer_scene.cpp (three-dimensional scenes); layer_parts.hpp is what they
// share.
#pragma once

#include "plotview/canvas.hpp"
#include "plotview/scales.hpp"
#include "plotview/scene3d.hpp"
#include "plotview/store.hpp"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarvona::plotview {

// Device numbers of the two drawing modes.
constexpr int BITMAP_DEVICE = 5363;
constexpr int PRINTER_DEVICE = 5361;

// Where the pages go: the bitmaps the window made, and the printer.
class Devices {
public:
    virtual ~Devices() = default;
    virtual Canvas* bitmap(int handle) = 0;
    // The printer's canvas on a fresh sheet, starting the print job first
    // when none is open.
    virtual Canvas* printer_page(bool landscape) = 0;
    // Ends the open print job, if any.
    virtual void end_print_job() = 0;
};

class PlotLayer {
public:
    void set_devices(Devices* d)
    {
        devices_ = d;
        canvas_ = nullptr;
        page_open_ = false;
        print_job_open_ = false;
    }
    // Every call is appended to *trace while one is attached.
    void set_trace(std::vector<std::string>* trace) { trace_ = trace; }

    // Device and page.
    void DEVNO(int device);
    void DDDATA(const DeviceRecord& record);
    void INITSP();
    void PAGVW(int view);
    void PAGMRG(double left, double right, double bottom, double top);
    void NEWPAG();
    void ENDPAG();
    void ENDPLT();
    void NEWPIC();
    void PICMRG(double left, double right, double bottom, double top);

    // Text and titles.
    void CHSET(int set);
    void TEXTMN(double m);
    void TEXTMG(double m);
    void TEXTLF(double f);
    void TITLE7(std::string_view where, std::string_view just, std::string_view text);

    // Scales and axes.
    void LIMEXC(const float* v, int n, double& lo, double& hi);
    void LIMINC(const float* v, int n, double& lo, double& hi);
    void XSCALE(double a, double b, int type);
    void YSCALE(double a, double b, int type);
    void KSCALE(double a, double b, int mode, double& lo, double& hi, double& step);
    void SCALES(double xa, double xb, int xt, double ya, double yb, int yt);
    void AXLOCN(std::string_view axes, std::string_view where);
    void AXLBJS(std::string_view axes, std::string_view just);
    void AXLBGP(std::string_view axes, int gap);
    void AXGRID(std::string_view axes, int style, int pen);
    void AXES7(std::string_view x_caption, std::string_view y_caption);
    void AXCLR(std::string_view axes, int pen);
    void AXCRSS(std::string_view axes, double value);
    void AXIS7(std::string_view axis, std::string_view caption);
    void AXSBDV(std::string_view axis, double start, double step);
    void AXTXT7(std::string_view axis, double start, double step, const std::string* labels, int n);
    void BRKNBX(double x1, double y1, double x2, double y2, int style);

    // Pens, curves and markers.
    void SETPNS(int line, int text, int marker, int grid);
    void PEN(int pen);
    void BRKNCV(const float* x, const float* y, int n, int mode);
    void MARKCV(const float* x, const float* y, int n, int type, int every);
    void MKSIZE(double size);

    // Keys.
    void BOXKY(int box);
    void DEFKYW(int symbol_width);
    void DEFKEY(int type, std::string_view vertical, std::string_view horizontal, int rows, int width);
    void DEFPOS(double offset, std::string_view s1, double d, std::string_view s2, int i);
    void ADDJST(std::string_view just);
    void LINEK7(int style, std::string_view text);
    void MARKK7(int type, std::string_view text);
    void BLNKKY();
    void BOTHK7(int style, int type, std::string_view text);

    // Contours.
    void BUNLPR(std::string_view what);
    void KNUMB(int value, std::string& label);
    void CTNUMB(int on);
    // Contours of z over the grid lines x and y.
    void RGCNTS(const float* z, int nx, int ny, const float* x, const float* y);
    void SFZSCL(double z1, double z2);

    // Isometric surfaces.
    void SFMESH(int nx, int ny);
    void ISTYPE(int type);
    void ISFULL(int full);
    void ISANG(double angle);
    void ISVIEW(int view);
    void ISDIAG(int diagonals);
    void XYSURF(const float* z, int nx, int ny, const float* x, const float* y);
    void ISAXD7(std::string_view x_caption, std::string_view y_caption, std::string_view z_caption);

    // Bar charts.
    void BARRNG(double a, double b);
    void BARFMT(std::string_view just, int width_percent);
    void SHPEN(int pen);
    void SHGAP(double gap);
    void SHPATT(int pattern, int density);
    void BARCHT(const float* heights, const std::string* labels, int n, int mode, std::string_view value_caption,
                std::string_view label_caption);

    // Shaded three-dimensional plots.
    void VS3DLM(double x1, double x2, double y1, double y2, double z1, double z2);
    void VSFIT(std::string_view how);
    void VSFITP(double a, double b, double c);
    void VSFULL(int mode);
    void VSVRTP(double distance, double azimuth, double elevation);
    void VSCHLS(int index, double hue, double lightness, double saturation);
    void VSCRNG(int from, int to);
    void VSEDGV(int visible);
    void VSEDGC(int colour);
    void VSUTOC(double u1, double u2, int i1, int i2);
    void VSAXGC(int a, int b, int c);
    void VSAXFC(int a, int b, int c);
    void VSNEW();
    void VSOUT();
    void VSLINC(int colour);
    void VSPLDR(const float* x, const float* y, const float* z, int n);
    void VSPMC(int colour);
    void VSPMMG(double m);
    void VSPMDR(const float* x, const float* y, const float* z, int n, int type);
    void VSXYZ(const float* x, const float* y, const float* z, int nx, int ny);
    void VSAXDR(std::string_view x_caption, std::string_view y_caption, std::string_view z_caption);
    void VSK7V(std::string_view where, std::string_view type, double top, double bottom, std::string_view caption);
    void VSFILC(int colour);
    void VSBLFL(double x1, double x2, double y1, double y2, double z1, double z2);
    void VSBRBZ(double base);
    void VSBRSZ(double x1, double x2, double y1, double y2);
    void VSBRTN(const float* heights, int n, int mode);

    // For tests: the plot box of the last page and its data ranges.
    struct Frame {
        Pt lo, hi;             // page centimetres
        double xmin = 0, xmax = 1, ymin = 0, ymax = 1;
        bool xlog = false;
        double page_w = 0, page_h = 0;
        // The projection of the page's three-dimensional scene, if it had one.
        bool has_view = false;
        View3 view;
        // Where the page's titles, captions, tick labels and keys stand.
        std::vector<Placed> placed;
    };
    const Frame& frame() const { return frame_; }
    // The colour of a pen or colour index.
    Rgb colour(int index) const;

private:
    struct AxisSet {
        char location = 'P';
        bool crossing_set = false;
        double crossing = 0.0;
        int pen = -1; // -1: the line pen
        int grid_style = 0, grid_pen = -1;
        bool have_division = false;
        double start = 0.0, step = 0.0;
    };
    // The data ranges that a drawing maps into the plot box.
    struct Scale {
        double xmin = 0, xmax = 1, ymin = 0, ymax = 1;
        bool xlog = false;
    };
    // How a curve or marker pen draws.
    struct Stroke {
        Rgb colour;
        LineStyle style = LineStyle::solid;
    };
    struct KeyEntry {
        enum Kind { line, marker, both, blank } kind;
        int marker_type = 0;
        double marker_size = 0.0;
        Stroke line_pen;
        Rgb marker_colour, text_colour;
        std::string text;
    };
    struct Key {
        bool defined = false;
        char vertical = 'C', horizontal = 'E';
        int rows = 0, width = 0;
        double text_h = 0.22, pitch = 0.35, symbol = 0.4;
        double marker = 0.2;
        std::vector<KeyEntry> entries;
    };
    struct State {
        int page_view = 0;
        double page_margin[4] = {0, 0, 0, 0};    // left, right, bottom, top
        double pic_margin[4] = {2.0, 1.0, 2.1, 2.1};
        int charset = 0;
        double textmn = 0.0, textmg = 1.0, textlf = 1.6;
        // Title lines, stacked above the picture when the page ends; the
        // gap between them and the picture.
        struct TitleLine {
            std::string text;
            double height, advance;
            char just;
            Rgb colour;
        };
        std::vector<TitleLine> titles;
        double title_gap = 0.3;
        int pen_line = 1, pen_text = 1, pen_marker = 1, pen_grid = 14;
        double marker_size = 0.2;
        double xmin = 0, xmax = 1, ymin = 0, ymax = 1;
        bool xlog = false, ylog = false;
        std::map<std::string, AxisSet> axes;
        Key key;
        bool key_box = false;
        int key_symbol = 3;
        bool contour_numbers = false;
        double z1 = 0, z2 = 1;
        // Isometric.
        int iso_view = 0;
        double iso_angle = 30.0;
        // Bars.
        double bar_lo = 0, bar_hi = 1;
        int bar_width = 60;
        int shade_pen = 2, shade_pattern = 0;
        double shade_gap = 0.1;
        // Shaded plots.
        std::array<Rgb, 256> table{};
        std::array<bool, 256> defined{};
        // The hue, lightness and saturation of the entries given so.
        struct Hls {
            double hue = 0, lightness = 0, saturation = 0;
        };
        std::array<Hls, 256> hls{};
        std::array<bool, 256> by_hls{};
        double u1 = 0, u2 = 1;
        int i1 = 16, i2 = 68;
        bool utoc = false;
        bool edges = false;
        int edge_colour = 1;
        int line_colour = 1, marker_colour = 1, fill_colour = 14;
        double marker_mag = 1.0;
        double bar_base = 0.0, bar_size[4] = {0.1, 0.9, 0.1, 0.9};
        bool scene_pending = false;
    };

    // Appends the call to the trace, when one is attached.
    template <class... A> void rec(const char* name, const A&... a);
    Canvas& canvas() const;
    // How far labels and keys keep from the edges of the page.
    double edge() const;
    double text_h() const;
    Pt area_lo() const;
    Pt area_hi() const;
    // The plot box: from the picture margins until the page is laid out,
    // then as the layout left it.
    Pt margin_box_lo() const;
    Pt margin_box_hi() const;
    Pt box_lo() const;
    Pt box_hi() const;
    Scale scale() const;
    double map_x(const Scale& s, double x) const;
    double map_y(const Scale& s, double y) const;
    AxisSet& axis(const std::string& name);
    template <class F> void for_axes(std::string_view spec, F f);
    Rgb pen(int p) const { return colour(p); }
    // Draws the text and keeps where it stands.
    void put_text(Canvas& c, Placed::Kind kind, Pt at, const std::string& s, double th, double angle, Align h, Align v,
                  Rgb colour);
    Stroke curve_pen(int p) const;
    Rgb value_colour(double u) const;

    // A drawing of the page, made when the page ends and its layout is known.
    using PageOp = std::function<void(Canvas&)>;
    void later(PageOp op);
    // The room below and at the left of the plot box that an axis's labels
    // and caption need, measured from the box.
    using Room = std::function<double()>;

    void draw_marker(Canvas& c, Pt p, int type, double size, Rgb colour);
    AxisTicks cartesian_ticks(char which, const AxisSet& ax, const Scale& s, double th) const;
    void draw_cartesian_axis(Canvas& c, char which, const std::string& caption, const AxisSet& ax, const Scale& s,
                             Rgb line, Rgb text, double th, bool labels);
    void draw_grid(Canvas& c, char which, const AxisSet& ax, const Scale& s, Rgb colour, double th);
    void note_axis_room(char which, const AxisSet& ax, const Scale& s, double th, bool caption);
    void draw_bar_chart(Canvas& c, const std::vector<float>& heights, const std::vector<std::string>& labels,
                        const std::string& value_caption, const std::string& label_caption, const AxisSet& NB,
                        const AxisSet& LB, const Scale& s, double th);
    struct KeyBox {
        Pt lo, hi;
        bool inside = false;
        int columns = 1, rows = 0;
        double column_width = 0.0, box_width = 0.0;
        std::vector<std::string> texts; // as drawn, shortened where they must be
    };
    // The key's columns, width and texts, wherever it stands.
    KeyBox key_shape() const;
    KeyBox key_box() const;
    // The rectangle that the key's entries cover (its box, when one is drawn).
    Rect key_extent(const KeyBox& b) const;
    // The highest a key may reach: the page's top edge, or under titles
    // that would run into it.
    double key_ceiling() const;
    // How high a key of that place may reach without meeting a title that
    // spans its width (HUGE_VAL: any height).
    double ceiling_under_titles(const KeyBox& b) const;
    void draw_key();
    double titles_height() const;
    // Where each title line stands: centred over the plot but on the page,
    // and drawn smaller when it is wider than the page.
    struct TitlePlace {
        Pt at;
        double height;
        Align h;
    };
    std::vector<TitlePlace> title_places() const;
    // The rectangles of the titles where title_places() puts them.
    std::vector<Rect> title_boxes() const;
    // What the titles, the texts placed so far and a key beside the plot take.
    std::vector<Rect> taken_by_texts() const;
    // An axis caption in the room beside the plot that nothing placed
    // before, no title and no key take: across, hanging from `top` and
    // centred at `centre`; upright, left of `x` and centred at `centre`. A
    // caption longer than its room is set smaller, then shortened.
    void put_across_caption(Canvas& c, double centre, double top, const std::string& caption, double th, Rgb colour);
    void put_upright_caption(Canvas& c, double x, double centre, const std::string& caption, double th, Rgb colour);
    void draw_titles();
    void lay_out();
    void finish_page();
    void prepare_scene();
    // The axes of the scene with their captions (kind '3' shaded, 'I' isometric).
    void scene_axes(std::array<std::string_view, 3> captions, char kind);

    Devices* devices_ = nullptr;
    std::vector<std::string>* trace_ = nullptr;
    int device_ = BITMAP_DEVICE;
    int bitmap_handle_ = 0;
    Canvas* canvas_ = nullptr;
    mutable NullCanvas null_canvas_;
    bool page_open_ = false;
    bool print_job_open_ = false;
    State st_;
    Scene3 scene_;
    Frame frame_;
    std::vector<PageOp> ops_;
    std::vector<Room> left_room_, bottom_room_;
    // How far the x axis's labels reach past the plot box's right end.
    std::vector<Room> right_overhang_;
    // See key_ceiling(); the distance from the plot box to a key at its
    // right (larger where the key stands beside the x axis's last label).
    double key_ceiling_ = 0.0;
    bool key_ceiling_set_ = false;
    double key_gap_ = 0.0;
    bool laid_out_ = false;
    Pt box_lo_, box_hi_;
    // What the page drawn so far shows beside its plot (see Frame::placed).
    std::vector<Placed> placed_;
    // After a scene is drawn: a key at the right starts no further right
    // than this, beside the box as drawn.
    double key_left_ = 0.0;
    bool key_left_set_ = false;
    // Where centred titles stand when a scene was drawn.
    double title_centre_ = 0.0;
    bool title_centre_set_ = false;
};

// The one layer of the program.
PlotLayer& layer();

// The plot box of a page (page centimetres) and the data ranges it shows.
// A two-dimensional page: its box. A scene seen from the front (the shaded
// curves and bars): the front face of its box, x across and the values up.
// A scene seen at an angle (the surfaces): the rectangle that its box
// covers as drawn, with the ranges of its x, y and z axes.
struct PlotBox {
    Pt lo, hi;
    double xmin = 0, xmax = 1, ymin = 0, ymax = 1;
    bool xlog = false;
    bool has_z = false;
    double zmin = 0, zmax = 1;
};
PlotBox plot_box(const PlotLayer::Frame& f, bool seen_from_front);
// The text saved beside the picture of a page: "box", the plot box in the
// pixels of a bitmap of `height` rows (y down), then "range", the data
// ranges (and whether x is logarithmic), and for a scene seen at an angle
// "zrange"; every number with nine significant digits.
std::string plot_box_text(const PlotBox& b, double pixels_per_cm, int height);

// Colour of a hue, lightness and saturation (hue 0 blue, 120 red, 240 green).
Rgb hls_colour(double hue, double lightness, double saturation);

} // namespace tarvona::plotview
