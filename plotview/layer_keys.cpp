// The drawing layer's texts: the character sizes, the titles over the
// picture and the keys beside it.
#include "plotview/layer_parts.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona::plotview {

using namespace layer_parts;

namespace {

// The most of the page's width that a key takes; longer legends are
// shortened rather than the plot squeezed.
constexpr double KEY_SHARE = 0.4;

} // namespace

// ---------------------------------------------------------------- text and titles

void PlotLayer::CHSET(int set)
{
    rec("CHSET", set);
    st_.charset = set;
}

void PlotLayer::TEXTMN(double m)
{
    rec("TEXTMN", m);
    st_.textmn = m;
}

void PlotLayer::TEXTMG(double m)
{
    rec("TEXTMG", m);
    st_.textmg = m;
}

void PlotLayer::TEXTLF(double f)
{
    rec("TEXTLF", f);
    st_.textlf = f;
}

void PlotLayer::TITLE7(std::string_view where, std::string_view just, std::string_view text)
{
    rec("TITLE7", where, just, text);
    const double h = 2.0 * text_h();
    const std::string j = trimmed(just);
    st_.titles.push_back({trimmed(text), h, h * std::max(st_.textlf, 1.0), j.empty() ? 'C' : j[0], pen(st_.pen_text)});
}

double PlotLayer::titles_height() const
{
    double total = 0.0;
    for (std::size_t k = 0; k < st_.titles.size(); ++k)
        total += k + 1 < st_.titles.size() ? st_.titles[k].advance : st_.titles[k].height;
    return total;
}

std::vector<PlotLayer::TitlePlace> PlotLayer::title_places() const
{
    std::vector<TitlePlace> places;
    Canvas& c = canvas();
    const double total = titles_height();
    const Pt lo = box_lo(), hi = box_hi();
    const double room = c.width_cm() - 2.0 * edge();
    // Above the picture by the gap, but never off the page.
    double y = std::min(hi.y + st_.title_gap + total, c.height_cm() - 0.1);
    for (const auto& t : st_.titles) {
        const double centre = title_centre_set_ ? title_centre_ : 0.5 * (lo.x + hi.x);
        TitlePlace p{{t.just == 'L' ? lo.x : t.just == 'R' ? hi.x : centre, y}, t.height,
                     t.just == 'L' ? Align::start : t.just == 'R' ? Align::end : Align::centre};
        if (!t.text.empty()) {
            // A title wider than the page is drawn smaller, to fit.
            double w = c.text_width(t.text, p.height);
            for (int k = 0; k < 4 && w > room; ++k) {
                p.height *= 0.999 * room / w;
                w = c.text_width(t.text, p.height);
            }
            // On the page: moved in from the edge that it would run over.
            const double left = p.at.x - (p.h == Align::start ? 0.0 : p.h == Align::centre ? 0.5 * w : w);
            if (left < edge()) p.at.x += edge() - left;
            else if (left + w > c.width_cm() - edge()) p.at.x -= left + w - (c.width_cm() - edge());
        }
        places.push_back(p);
        y -= t.advance;
    }
    return places;
}

void PlotLayer::draw_titles()
{
    if (st_.titles.empty() || !canvas_) return;
    const std::vector<TitlePlace> places = title_places();
    for (std::size_t k = 0; k < places.size(); ++k) {
        const auto& t = st_.titles[k];
        const TitlePlace& p = places[k];
        if (!t.text.empty()) put_text(canvas(), Placed::title, p.at, t.text, p.height, 0.0, p.h, Align::end, t.colour);
    }
}

std::vector<Rect> PlotLayer::title_boxes() const
{
    std::vector<Rect> boxes;
    const std::vector<TitlePlace> places = title_places();
    for (std::size_t k = 0; k < places.size(); ++k) {
        const std::string& text = st_.titles[k].text;
        if (text.empty()) continue;
        const TitlePlace& p = places[k];
        boxes.push_back(text_box(p.at, text, canvas().text_width(text, p.height), p.height, 0.0, p.h, Align::end));
    }
    return boxes;
}

double PlotLayer::ceiling_under_titles(const KeyBox& b) const
{
    double ceiling = HUGE_VAL;
    const Rect key = key_extent(b);
    for (const Rect& r : title_boxes())
        if (r.lo.x < key.hi.x + KEY_GAP && key.lo.x - KEY_GAP < r.hi.x) ceiling = std::min(ceiling, r.lo.y - 0.1);
    return ceiling;
}

double PlotLayer::key_ceiling() const { return key_ceiling_set_ ? key_ceiling_ : canvas().height_cm() - edge(); }

// ---------------------------------------------------------------- keys

void PlotLayer::BOXKY(int box)
{
    rec("BOXKY", box);
    st_.key_box = box != 0;
}

void PlotLayer::DEFKYW(int symbol_width)
{
    rec("DEFKYW", symbol_width);
    st_.key_symbol = symbol_width;
}

void PlotLayer::DEFKEY(int type, std::string_view vertical, std::string_view horizontal, int rows, int width)
{
    rec("DEFKEY", type, vertical, horizontal, rows, width);
    Key k;
    k.defined = true;
    const std::string v = trimmed(vertical), h = trimmed(horizontal);
    k.vertical = v.empty() ? 'C' : v[0];
    k.horizontal = h.empty() ? 'E' : h[0];
    k.rows = rows;
    k.width = width;
    k.text_h = text_h();
    k.pitch = 1.6 * k.text_h * std::max(st_.textlf, 1.0);
    k.symbol = std::max(st_.key_symbol, 1) * CHAR_WIDTH * k.text_h;
    st_.key = k;
}

void PlotLayer::DEFPOS(double offset, std::string_view s1, double d, std::string_view s2, int i)
{
    rec("DEFPOS", offset, s1, d, s2, i);
    st_.title_gap = offset;
}

void PlotLayer::ADDJST(std::string_view just) { rec("ADDJST", just); }

void PlotLayer::LINEK7(int style, std::string_view text)
{
    rec("LINEK7", style, text);
    if (!st_.key.defined) return;
    st_.key.entries.push_back({KeyEntry::line, 0, 0.0, curve_pen(st_.pen_line), curve_pen(st_.pen_marker).colour,
                               pen(st_.pen_text), trimmed(text)});
}

void PlotLayer::MARKK7(int type, std::string_view text)
{
    rec("MARKK7", type, text);
    if (!st_.key.defined) return;
    st_.key.entries.push_back({KeyEntry::marker, type, st_.marker_size, curve_pen(st_.pen_line),
                               curve_pen(st_.pen_marker).colour, pen(st_.pen_text), trimmed(text)});
}

void PlotLayer::BLNKKY()
{
    rec("BLNKKY");
    if (!st_.key.defined) return;
    st_.key.entries.push_back({KeyEntry::blank, 0, 0.0, {}, {}, {}, ""});
}

void PlotLayer::BOTHK7(int style, int type, std::string_view text)
{
    rec("BOTHK7", style, type, text);
    if (!st_.key.defined) return;
    st_.key.entries.push_back({KeyEntry::both, type, st_.marker_size, curve_pen(st_.pen_line),
                               curve_pen(st_.pen_marker).colour, pen(st_.pen_text), trimmed(text)});
}

namespace {

std::size_t common_prefix(const std::string& a, const std::string& b)
{
    std::size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
    return k;
}

// A legend shortened to the positions kept: each run of positions left out
// becomes "...".
std::string kept_only(const std::string& text, const std::vector<bool>& keep)
{
    std::string s;
    bool left_out = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i < keep.size() && keep[i]) {
            if (left_out) s += "...";
            left_out = false;
            s += text[i];
        } else {
            left_out = true;
        }
    }
    return left_out ? s + "..." : s;
}

// Legends as a key can show them in the width: cut only where they do not
// fit, and never so that two different legends read alike. The legends cut
// keep the same positions: the head, and each place where two of them first
// differ with the few characters before it. Two legends then read alike up
// to the first place where they differ, and there they read differently.
// Where even the shortest forms are too wide, the key takes their width.
std::vector<std::string> shortened(Canvas& c, const std::vector<std::string>& texts, double height, double width)
{
    constexpr std::size_t CONTEXT = 3; // characters kept before a difference
    constexpr std::size_t SHORT_GAP = 3; // a run no longer than "..." stays
    std::vector<std::string> out = texts;
    std::vector<std::size_t> cut;
    std::size_t longest = 0;
    for (std::size_t k = 0; k < texts.size(); ++k)
        if (c.text_width(texts[k], height) > width) {
            cut.push_back(k);
            longest = std::max(longest, texts[k].size());
        }
    if (cut.empty()) return out;
    std::vector<std::size_t> places;
    for (std::size_t a = 0; a < cut.size(); ++a)
        for (std::size_t b = a + 1; b < cut.size(); ++b)
            if (texts[cut[a]] != texts[cut[b]]) places.push_back(common_prefix(texts[cut[a]], texts[cut[b]]));
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    // The forms with a head of h characters and the context before each place.
    auto forms = [&](std::size_t head, std::size_t context) {
        std::vector<bool> keep(longest, false);
        for (std::size_t i = 0; i < std::min(head, longest); ++i) keep[i] = true;
        for (std::size_t p : places)
            for (std::size_t i = p > context ? p - context : 0; i <= p && i < longest; ++i) keep[i] = true;
        // Between two kept positions, a run too short for "..." stays.
        std::size_t last = longest;
        for (std::size_t i = 0; i < longest; ++i) {
            if (!keep[i]) continue;
            if (last < i && i - last - 1 <= SHORT_GAP)
                for (std::size_t j = last + 1; j < i; ++j) keep[j] = true;
            last = i;
        }
        std::vector<std::string> f;
        for (std::size_t k : cut) f.push_back(kept_only(texts[k], keep));
        return f;
    };
    auto widest = [&](const std::vector<std::string>& f) {
        double w = 0.0;
        for (const auto& t : f) w = std::max(w, c.text_width(t, height));
        return w;
    };
    std::vector<std::string> best;
    for (std::size_t context : {CONTEXT, std::size_t{0}}) {
        // The longest head that fits (the forms grow with it).
        std::size_t lo = 0, hi = longest;
        if (widest(forms(0, context)) > width) continue;
        while (lo < hi) {
            const std::size_t mid = (lo + hi + 1) / 2;
            if (widest(forms(mid, context)) <= width) lo = mid;
            else hi = mid - 1;
        }
        best = forms(lo, context);
        break;
    }
    if (best.empty()) best = forms(0, 0);
    for (std::size_t k = 0; k < cut.size(); ++k) out[cut[k]] = best[k];
    return out;
}

} // namespace

PlotLayer::KeyBox PlotLayer::key_shape() const
{
    const Key& k = st_.key;
    KeyBox b;
    Canvas& c = canvas();
    const double fixed = 0.1 + k.symbol + 0.15 + 0.1; // margins and symbol
    // A key taller than the page stands in columns.
    const int rows = std::max(k.rows, static_cast<int>(k.entries.size()));
    const double room_h = std::max(key_ceiling() - edge() - 0.1, k.pitch);
    b.columns = std::max(1, static_cast<int>(std::ceil(rows * k.pitch / room_h - 1e-9)));
    b.rows = (rows + b.columns - 1) / b.columns;
    std::vector<std::string> texts;
    for (const auto& e : k.entries) texts.push_back(e.text);
    const double text_room = std::max(KEY_SHARE * c.width_cm() / b.columns - fixed, 0.0);
    b.texts = shortened(c, texts, k.text_h, text_room);
    double longest = 0.0;
    for (const auto& t : b.texts) longest = std::max(longest, c.text_width(t, k.text_h));
    b.column_width = fixed + longest;
    // A box around the key is as wide as the key asked for, at least.
    b.box_width = b.columns * std::max(b.column_width, fixed + k.width * CHAR_WIDTH * k.text_h);
    b.hi = {b.columns * b.column_width, b.rows * k.pitch + 0.1}; // the size, until it is placed
    return b;
}

PlotLayer::KeyBox PlotLayer::key_box() const
{
    const Key& k = st_.key;
    KeyBox b = key_shape();
    Canvas& c = canvas();
    const double used = b.hi.x, h = b.hi.y;
    const Pt lo = box_lo(), hi = box_hi();
    double x0 = k.horizontal == 'W' ? lo.x - used - KEY_GAP : hi.x + key_gap_;
    const double room = c.width_cm() - edge() - x0;
    if (k.horizontal != 'W' && used > room && st_.scene_pending) {
        // A scene leaves room for the key inside its picture.
        x0 = hi.x - b.box_width - 0.15;
        b.inside = true;
    }
    if (k.horizontal != 'W' && key_left_set_ && key_left_ < x0) x0 = key_left_;
    double top;
    if (k.vertical == 'H') top = hi.y - (b.inside ? 0.15 : 0.0);
    else if (k.vertical == 'L') top = lo.y + h + (b.inside ? 0.15 : 0.0);
    else top = 0.5 * (lo.y + hi.y) + 0.5 * h;
    // On the page (under the titles that run over it), whatever the box.
    top = std::max(std::min(top, key_ceiling()), std::min(edge() + h, key_ceiling()));
    b.lo = {x0, top - h};
    b.hi = {x0 + b.box_width, top};
    return b;
}

Rect PlotLayer::key_extent(const KeyBox& b) const
{
    const bool boxed = b.inside || st_.key_box;
    return {b.lo, {b.lo.x + (boxed ? b.box_width : b.columns * b.column_width), b.hi.y}};
}

void PlotLayer::draw_key()
{
    const Key& k = st_.key;
    if (!k.defined || k.entries.empty() || !canvas_) return;
    Canvas& c = canvas();
    const KeyBox b = key_box();
    if (b.inside || st_.key_box) {
        const Pt q[4] = {b.lo, {b.hi.x, b.lo.y}, b.hi, {b.lo.x, b.hi.y}};
        const Rgb white{255, 255, 255}, black{0, 0, 0};
        c.polygon(q, 4, &white, st_.key_box ? &black : nullptr, AXIS_WIDTH);
    }
    for (std::size_t r = 0; r < k.entries.size(); ++r) {
        const KeyEntry& e = k.entries[r];
        const auto column = static_cast<int>(r) / b.rows, row = static_cast<int>(r) % b.rows;
        const double x0 = b.lo.x + 0.1 + column * b.column_width;
        const double y = b.hi.y - 0.05 - (static_cast<double>(row) + 0.5) * k.pitch;
        if (e.kind == KeyEntry::line || e.kind == KeyEntry::both) {
            const Pt l[2] = {{x0, y}, {x0 + k.symbol, y}};
            c.polyline(l, 2, e.line_pen.colour, CURVE_WIDTH, e.line_pen.style);
        }
        if (e.kind == KeyEntry::marker || e.kind == KeyEntry::both)
            draw_marker(c, {x0 + 0.5 * k.symbol, y}, e.marker_type, std::min(e.marker_size, k.pitch * 0.8),
                        e.marker_colour);
        const std::string& text = b.texts[r];
        const double half = e.kind == KeyEntry::blank ? 0.0 : 0.5 * std::min(e.marker_size, k.pitch * 0.8);
        if (text.empty()) {
            if (e.kind != KeyEntry::blank)
                placed_.push_back({Placed::key, "", {{x0, y - half}, {x0 + k.symbol, y + half}}});
            continue;
        }
        const Pt at{x0 + k.symbol + 0.15, y};
        c.text(at, text, k.text_h, 0.0, Align::start, Align::centre, e.text_colour);
        // The entry as it stands: its symbol and its text.
        Rect box = text_box(at, text, c.text_width(text, k.text_h), k.text_h, 0.0, Align::start, Align::centre);
        box.lo = {x0, std::min(box.lo.y, y - half)};
        box.hi.y = std::max(box.hi.y, y + half);
        placed_.push_back({Placed::key, text, box});
    }
}

} // namespace tarvona::plotview
