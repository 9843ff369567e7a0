#include "plotview/text_fit.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona::plotview {

namespace {

// The text cut at its end to the width, with "..." where it was cut.
std::string cut_end(Canvas& c, const std::string& text, double height, double width)
{
    if (c.text_width(text, height) <= width) return text;
    std::string s = text;
    while (!s.empty() && c.text_width(s + "...", height) > width) s.pop_back();
    return s.empty() ? s : s + "...";
}

} // namespace

FittedText fit_text(Canvas& c, const std::string& text, double height, double length, double smallest)
{
    FittedText f{text, height};
    const double w = c.text_width(text, height);
    if (w <= length || text.empty()) return f;
    // Text widths grow with the height: one step to the height that fits, a
    // second where the measure is not quite proportional.
    for (int k = 0; k < 2 && f.height > smallest * height; ++k) {
        f.height = std::max(smallest * height, f.height * 0.999 * length / c.text_width(text, f.height));
        if (c.text_width(text, f.height) <= length) return f;
    }
    f.height = smallest * height;
    f.text = cut_end(c, text, f.height, length);
    return f;
}

Stretch free_around(double at, Stretch room, const std::vector<Stretch>& taken)
{
    Stretch s = room;
    for (const Stretch& t : taken) {
        if (t.hi <= t.lo) continue;
        if (t.lo <= at && at <= t.hi) return {at, at};
        if (t.hi <= at) s.lo = std::max(s.lo, t.hi);
        else s.hi = std::min(s.hi, t.lo);
    }
    if (s.hi < s.lo) s.hi = s.lo;
    return s;
}

double centred_within(double at, double length, Stretch free)
{
    double lo = at - 0.5 * length;
    if (lo + length > free.hi) lo = free.hi - length;
    if (lo < free.lo) lo = free.lo;
    return lo + 0.5 * length;
}

} // namespace tarvona::plotview
