// Ranges, round scales, ticks and their labels for the drawing layer. Every
// routine gives a finite answer for any input (equal ends, reversed ends,
// huge or tiny values) and never loops more than a fixed number of times.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarvona::plotview {

// A range that a scale can map: finite, and max > min. Equal ends are
// widened around the value, reversed ends swapped, anything non-finite
// becomes 0..1.
struct Range {
    double min = 0.0, max = 1.0;
};
Range usable_range(double a, double b);

// A round step near range/target: 1, 2 or 5 times a power of ten.
double round_step(double range, int target);

// The range widened outward to multiples of a round step (about five
// intervals); the step is returned too.
struct RoundScale {
    double min, max, step;
};
RoundScale round_scale(double a, double b);

// Ticks of a linear axis over [min, max]: multiples of step (or start +
// k*step when a start is given), at most MAX_TICKS of them. A tick that
// the ends miss only by the rounding of single-precision data counts as
// inside (an axis from 0.1f starts with the tick 0.1).
constexpr int MAX_TICKS = 200;
std::vector<double> linear_ticks(double min, double max, double step);
std::vector<double> linear_ticks_from(double min, double max, double start, double step);

// Labels of ticks that are multiples of step: the same number of decimals
// (or digits) for all, as many as make the labels of different values
// different, in fixed or exponent form, whichever is shorter.
std::vector<std::string> tick_labels(const std::vector<double>& ticks, double step);
std::string log_tick_label(double v);

// The ticks of an axis as drawn, with their labels; a label left empty is
// not drawn (its tick is).
struct AxisTicks {
    std::vector<double> major, minor;
    std::vector<std::string> labels;
};

// The room a label takes along its axis, in centimetres.
using LabelExtent = std::function<double(const std::string&)>;

// What the ticks of an axis are chosen for: the axis's length on the page,
// the room a label takes along it (none when empty) and the gap kept
// between two labels; about how many intervals it has at most (0: one per
// 2.2 cm of its length); and how near to a tick, as a fraction of the
// range, an end may lie and stand at that tick (a range widened a little
// past its round ends).
struct TickRoom {
    double length_cm = 10.0;
    LabelExtent extent;
    double gap_cm = 0.0;
    int intervals = 0;
    double end_slack = 0.0;
};

// Ticks of a linear axis from lo to hi, both ends labelled: a division
// through both ends (multiples of a round step, or steps of a few of them
// from the lower end) whose labels fit; where none gives more than the two
// ends, the round ticks of the finest step whose labels fit, with the ends
// labelled besides (a round label that would touch an end's is left out).
AxisTicks linear_axis_ticks(double lo, double hi, const TickRoom& room);
// Ticks of a given division (start + k*step); labels that would touch are
// left out.
AxisTicks division_ticks(double lo, double hi, double start, double step, const TickRoom& room);
// Ticks of a logarithmic axis, both ends labelled; labels that would touch
// are left out (an end's label stays).
AxisTicks log_axis_ticks(double lo, double hi, const TickRoom& room);

} // namespace tarvona::plotview
