// Texts fitted into the room the layout gives them: a text too long for it
// is set smaller, down to a floor, and then shortened with "...", so that
// it is never cut at the page's edge nor runs into its neighbours.
#pragma once

#include "plotview/canvas.hpp"

#include <string>
#include <vector>

namespace tarvona::plotview {

// The smallest a caption is set before it is shortened, as a fraction of
// its height.
constexpr double SMALLEST_CAPTION = 0.7;

struct FittedText {
    std::string text;
    double height = 0.0;
};

// The text at the height when it fits the length, else smaller (down to
// `smallest` times the height) and then shortened at its end.
FittedText fit_text(Canvas& c, const std::string& text, double height, double length,
                    double smallest = SMALLEST_CAPTION);

// A stretch of a line (along a page's x or y), lo <= hi.
struct Stretch {
    double lo = 0.0, hi = 0.0;
    double length() const { return hi - lo; }
};

// The free stretch of `room` around `at`: from the nearest end of a taken
// stretch (or of the room) below `at` to the nearest above it. `at` itself
// taken gives an empty stretch at it.
Stretch free_around(double at, Stretch room, const std::vector<Stretch>& taken);

// Where a text of the length stands in the free stretch: centred at `at`,
// moved in where it would reach past an end.
double centred_within(double at, double length, Stretch free);

} // namespace tarvona::plotview
