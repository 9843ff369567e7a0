// The drawing layer's device and page: where a page goes, its margins,
// pens and plot box, and its layout and drawing when it ends.
#include "plotview/layer_parts.hpp"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace tarvona::plotview {

using namespace layer_parts;

namespace {

// Labels, captions and keys keep this far from the page's edges: on paper
// as far as a printer's unprintable border.
constexpr double EDGE = 0.2;
constexpr double PAPER_EDGE = 1.0;
// The twelve colours that curve pens run through (pens 2 to 13).
constexpr int CURVE_COLOURS = 12;

// The pens: 0 white, 1 black, then colours; 14 and 15 light greys.
constexpr Rgb PENS[16] = {{255, 255, 255}, {0, 0, 0},      {215, 25, 28},  {0, 145, 60},
                          {30, 70, 210},   {190, 0, 190},  {0, 165, 185},  {235, 130, 0},
                          {25, 45, 140},   {0, 100, 60},   {115, 40, 165}, {145, 85, 30},
                          {115, 115, 0},   {225, 95, 145}, {200, 200, 200}, {232, 232, 232}};

double clamp_cm(double v, double lo, double hi)
{
    if (std::isnan(v)) return lo;
    return std::clamp(v, lo - 50.0, hi + 50.0);
}

} // namespace

PlotLayer& layer()
{
    static PlotLayer the_layer;
    return the_layer;
}

Canvas& PlotLayer::canvas() const { return canvas_ ? *canvas_ : null_canvas_; }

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
    const int k = p - 14, round = k / CURVE_COLOURS % 3;
    return {PENS[2 + k % CURVE_COLOURS], round == 0 ? LineStyle::dashed : round == 1 ? LineStyle::dotted : LineStyle::solid};
}

double PlotLayer::edge() const { return device_ == PRINTER_DEVICE ? PAPER_EDGE : EDGE; }

double PlotLayer::text_h() const { return CHAR_HEIGHT * std::max(st_.textmg, st_.textmn); }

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

Pt PlotLayer::margin_box_hi() const
{
    const Pt a = area_hi(), lo = margin_box_lo();
    return {std::max(a.x - st_.pic_margin[1], lo.x + 1.0), std::max(a.y - st_.pic_margin[3], lo.y + 1.0)};
}

Pt PlotLayer::box_lo() const { return laid_out_ ? box_lo_ : margin_box_lo(); }

Pt PlotLayer::box_hi() const { return laid_out_ ? box_hi_ : margin_box_hi(); }

PlotLayer::Scale PlotLayer::scale() const { return {st_.xmin, st_.xmax, st_.ymin, st_.ymax, st_.xlog}; }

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

double PlotLayer::map_y(const Scale& s, double y) const
{
    const Pt lo = box_lo(), hi = box_hi();
    const double t = (y - s.ymin) / (s.ymax - s.ymin);
    return clamp_cm(lo.y + t * (hi.y - lo.y), lo.y, hi.y);
}

void PlotLayer::put_text(Canvas& c, Placed::Kind kind, Pt at, const std::string& s, double th, double angle, Align h,
                         Align v, Rgb col)
{
    c.text(at, s, th, angle, h, v, col);
    if (!s.empty()) placed_.push_back({kind, s, text_box(at, s, c.text_width(s, th), th, angle, h, v)});
}

void PlotLayer::later(PageOp op)
{
    if (canvas_) ops_.push_back(std::move(op));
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
    bitmap_handle_ = record.handle ? *record.handle : 0;
}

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
    right_overhang_.clear();
    key_ceiling_set_ = false;
    key_gap_ = KEY_GAP;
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

void PlotLayer::NEWPAG()
{
    rec("NEWPAG");
    if (page_open_) finish_page();
    if (device_ == PRINTER_DEVICE) {
        // A job whose file cannot be written gives no page, but it is still
        // ended, so that its failure is reported.
        canvas_ = devices_ ? devices_->printer_page(st_.page_view == 4) : nullptr;
        print_job_open_ = devices_ != nullptr;
    } else {
        canvas_ = devices_ ? devices_->bitmap(bitmap_handle_) : nullptr;
        if (canvas_) canvas_->begin_page();
    }
    page_open_ = true;
    st_.titles.clear();
    ops_.clear();
    left_room_.clear();
    bottom_room_.clear();
    right_overhang_.clear();
    laid_out_ = false;
}

void PlotLayer::ENDPAG()
{
    rec("ENDPAG");
    finish_page();
}

void PlotLayer::ENDPLT()
{
    rec("ENDPLT");
    finish_page();
    if (print_job_open_ && devices_) devices_->end_print_job();
    print_job_open_ = false;
}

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

// ---------------------------------------------------------------- end of a page

void PlotLayer::lay_out()
{
    const Canvas& c = canvas();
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
    key_ceiling_set_ = false;
    key_gap_ = KEY_GAP;
    if (k.defined && !k.entries.empty() && !st_.scene_pending && k.horizontal != 'W') {
        const double free_right = box_hi_.x;
        auto fit_key = [&] { box_hi_.x = std::min(free_right, c.width_cm() - edge() - key_shape().hi.x - key_gap_); };
        fit_key();
        // A key that would reach up beside titles that run over it stays
        // under them, in more columns where it must.
        const double ceiling = ceiling_under_titles(key_box());
        if (ceiling < key_ceiling()) {
            key_ceiling_ = ceiling;
            key_ceiling_set_ = true;
            fit_key();
        }
        // A key that reaches down beside the x axis's labels stands clear
        // of the last of them, which may reach past the box's end.
        for (int pass = 0; pass < 2 && key_box().lo.y < box_lo_.y; ++pass) {
            double over = 0.0;
            for (const Room& room : right_overhang_) over = std::max(over, room());
            if (over + KEY_GAP <= key_gap_) break;
            key_gap_ = over + KEY_GAP;
            fit_key();
        }
    }
    box_hi_.x = std::max(box_hi_.x, box_lo_.x + 1.0);
    box_hi_.y = std::max(box_hi_.y, box_lo_.y + 1.0);
}

void PlotLayer::finish_page()
{
    if (!page_open_) return;
    page_open_ = false;
    frame_.has_view = false;
    placed_.clear();
    lay_out();
    if (canvas_)
        for (const PageOp& op : ops_) op(*canvas_);
    ops_.clear();
    left_room_.clear();
    bottom_room_.clear();
    right_overhang_.clear();
    if (st_.scene_pending && canvas_) {
        double reserve = 0.0;
        Rect legend_key;
        if (st_.key.defined && !st_.key.entries.empty()) {
            const KeyBox b = key_box();
            if (b.inside) {
                reserve = b.hi.x - b.lo.x + 0.3;
                legend_key = key_extent(b);
            }
        }
        const Scene3::Span drawn =
            scene_.render(*canvas_, box_lo(), box_hi(), reserve, edge(), reserve > 0.0 ? &legend_key : nullptr);
        placed_.insert(placed_.end(), scene_.placed.begin(), scene_.placed.end());
        frame_.has_view = true;
        frame_.view = scene_.view;
        // The key beside the drawn box rather than at the far edge.
        key_left_ = std::max(drawn.right + 1.2, drawn.texts_right + KEY_GAP);
        key_left_set_ = true;
        // A scene seldom fills the width that its keys leave: the titles
        // stand over the box as drawn.
        title_centre_ = 0.5 * (drawn.left + drawn.right);
        title_centre_set_ = true;
        // A key that would reach up beside titles that run over it stays
        // under them.
        if (st_.key.defined && !st_.key.entries.empty()) {
            const double ceiling = ceiling_under_titles(key_box());
            if (ceiling < key_ceiling()) {
                key_ceiling_ = ceiling;
                key_ceiling_set_ = true;
            }
        }
    }
    draw_key();
    draw_titles();
    key_left_set_ = false;
    title_centre_set_ = false;
    if (canvas_) canvas_->end_page();
    frame_.lo = box_lo();
    frame_.hi = box_hi();
    frame_.xmin = st_.xmin;
    frame_.xmax = st_.xmax;
    frame_.ymin = st_.ymin;
    frame_.ymax = st_.ymax;
    frame_.xlog = st_.xlog;
    frame_.page_w = canvas().width_cm();
    frame_.page_h = canvas().height_cm();
    frame_.placed = std::move(placed_);
    placed_.clear();
    scene_.clear();
    st_.scene_pending = false;
}

// ---------------------------------------------------------------- the plot box of a page

PlotBox plot_box(const PlotLayer::Frame& f, bool seen_from_front)
{
    PlotBox b;
    if (!f.has_view) {
        b.lo = f.lo;
        b.hi = f.hi;
        b.xmin = f.xmin;
        b.xmax = f.xmax;
        b.ymin = f.ymin;
        b.ymax = f.ymax;
        b.xlog = f.xlog;
        return b;
    }
    const View3& v = f.view;
    const double* l = v.lim;
    if (seen_from_front) {
        const Pt p = v.project(v.box(l[0], l[2], l[4])), q = v.project(v.box(l[1], l[2], l[5]));
        b.lo = {std::min(p.x, q.x), std::min(p.y, q.y)};
        b.hi = {std::max(p.x, q.x), std::max(p.y, q.y)};
        b.xmin = l[0];
        b.xmax = l[1];
        b.ymin = l[4];
        b.ymax = l[5];
        return b;
    }
    b.lo = {HUGE_VAL, HUGE_VAL};
    b.hi = {-HUGE_VAL, -HUGE_VAL};
    for (int k = 0; k < 8; ++k) {
        const Pt p = v.project(v.box(l[k & 1 ? 1 : 0], l[k & 2 ? 3 : 2], l[k & 4 ? 5 : 4]));
        b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y)};
        b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y)};
    }
    b.xmin = l[0];
    b.xmax = l[1];
    b.ymin = l[2];
    b.ymax = l[3];
    b.has_z = true;
    b.zmin = l[4];
    b.zmax = l[5];
    return b;
}

std::string plot_box_text(const PlotBox& b, double pixels_per_cm, int height)
{
    std::ostringstream out;
    // Nine significant digits tell any two single-precision values apart:
    // the ends of a range as narrow as the data's rounding stay distinct.
    out << std::setprecision(9);
    out << "box " << b.lo.x * pixels_per_cm << " " << height - b.hi.y * pixels_per_cm << " " << b.hi.x * pixels_per_cm
        << " " << height - b.lo.y * pixels_per_cm << "\n";
    out << "range " << b.xmin << " " << b.xmax << " " << b.ymin << " " << b.ymax << " " << (b.xlog ? 1 : 0) << "\n";
    if (b.has_z) out << "zrange " << b.zmin << " " << b.zmax << "\n";
    return out.str();
}

} // namespace tarvona::plotview
