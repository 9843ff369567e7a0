// The ticks of an axis, held against what a reader needs of them and not
// against the labels they happen to get: both ends of every axis stand at
// a labelled tick, every label reads as the value where it stands, labels
// are distinct and apart and no denser than the axis's length allows. The
// ranges are those that users met (ends off the round steps, large offsets,
// logarithmic ranges of one or two decades) at every size from 1E-12 to
// 1E20, as the data give them and as a round scale widens them.
#include "plotview/scales.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

namespace tarvona::plotview::test {
namespace {

// Labels as the window measures them, roughly: 0.6 of the height a
// character, 0.286 cm high.
constexpr double TEXT_H = 0.286;
double width_of(const std::string& s) { return 0.6 * TEXT_H * static_cast<double>(s.size()); }

bool same_in_single(double a, double b) { return static_cast<float>(a) == static_cast<float>(b); }

// Whether two values are one in the precision of the data: single
// precision, a few units of its last place of the larger end.
bool same_in_data(double a, double b, double magnitude)
{
    return same_in_single(a, b) || std::fabs(a - b) <= 2.5e-7 * magnitude;
}

// Whether a label reads as the value: the number it shows is the value in
// the data's precision (an end's), or within a millionth of the range.
bool reads_as(const std::string& label, double value, double range, double magnitude)
{
    char* end = nullptr;
    const double shown = std::strtod(label.c_str(), &end);
    if (end == label.c_str() || *end != '\0') return false;
    return same_in_data(shown, value, magnitude) || std::fabs(shown - value) <= 1e-6 * range;
}

std::string listed(const AxisTicks& t)
{
    std::ostringstream o;
    for (std::size_t k = 0; k < t.major.size(); ++k) o << t.major[k] << "'" << t.labels[k] << "' ";
    return o.str();
}

// Everything wrong with the ticks of an axis from lo to hi, `length` cm
// long with labels of that extent, whose ends lie within `slack` of the
// range from ticks.
std::vector<std::string> faults(const AxisTicks& t, double lo, double hi, double length, bool across, bool log,
                                double slack = 0.0)
{
    std::vector<std::string> f;
    const double range = hi - lo, magnitude = std::max(std::fabs(lo), std::fabs(hi));
    auto at = [&](double v) {
        return log ? (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo)) * length
                   : (v - lo) / range * length;
    };
    auto extent = [&](const std::string& s) { return across ? width_of(s) : TEXT_H; };
    const double gap = across ? 0.6 * TEXT_H : 0.5 * TEXT_H;
    if (t.major.size() != t.labels.size()) return {"labels and ticks differ in number"};
    if (t.major.size() < 2) return {"fewer than two ticks"};
    // Both ends at labelled ticks.
    auto end_labelled = [&](double end, std::size_t k) {
        const double near = log ? 1e-6 * end : 1e-6 * range + slack * range;
        return !t.labels[k].empty() &&
               (same_in_data(t.major[k], end, log ? end : magnitude) || std::fabs(t.major[k] - end) <= near);
    };
    if (!end_labelled(lo, 0)) f.push_back("the low end is not labelled");
    // On an axis too short for the labels of both ends (about two of the
    // low end's), the low end's.
    const bool room_for_both = extent(t.labels.front()) + gap + 2.0 * 0.6 * TEXT_H <= length;
    if (room_for_both && !end_labelled(hi, t.major.size() - 1)) f.push_back("the high end is not labelled");
    std::set<std::string> seen;
    double free_from = -HUGE_VAL;
    int shown = 0;
    for (std::size_t k = 0; k < t.major.size(); ++k) {
        if (k > 0 && !(t.major[k] > t.major[k - 1])) f.push_back("ticks out of order");
        const std::string& l = t.labels[k];
        if (l.empty()) continue;
        ++shown;
        if (!reads_as(l, t.major[k], log ? t.major[k] : range, log ? t.major[k] : magnitude))
            f.push_back("'" + l + "' does not read as its tick");
        if (!seen.insert(l).second) f.push_back("'" + l + "' twice");
        const double half = 0.5 * extent(l);
        if (at(t.major[k]) - half < free_from - 1e-9) f.push_back("'" + l + "' touches the label before it");
        free_from = at(t.major[k]) + half + gap;
    }
    if (shown < 2 && room_for_both) f.push_back("fewer than two labels");
    // No denser than about one interval per 2.2 cm (twice as many where
    // that gives a division through both ends), and the ends besides.
    const double most = 2.0 * std::clamp(std::floor(length / 2.2), 2.0, 10.0) + 3.0;
    if (!log && shown > most) f.push_back(std::to_string(shown) + " labels on " + std::to_string(length) + " cm");
    return f;
}

struct Ends {
    double lo, hi;
};

// Ranges users met: data ends off the steps (0.3 to 1.2, 0.1 to 0.7 and
// their negatives), a large offset, ends that are whole steps, an axis of
// a lg x, a single-precision 2 pi, ranges near the data's precision.
const Ends DATA[] = {{0.0, 1.0},       {0.0, 1.2f},         {0.1f, 0.7f},      {0.3f, 1.2f},
                     {-1.2f, -0.3f},   {-0.7f, -0.1f},      {123444, 123456},  {-123456, -123444},
                     {0.0, 2.5},       {0.1f, 2.01f},       {0.30103f, 0.90309f}, {0.0, 6.2831855f},
                     {1.0, 1.0000002f}, {300.001f, 300.002f}, {0.13f, 0.97f},    {2.0, 8.0}};
const double SIZES[] = {1e-12, 1.0, 1e12, 1e20};
const double LENGTHS[] = {2.5, 6.0, 10.0, 14.0, 22.0};

TEST(AxisTicks, EveryLinearAxisEndsAtALabelledTick)
{
    int bad = 0;
    std::string first;
    for (const Ends& e : DATA)
        for (double size : SIZES)
            for (bool rounded : {false, true})
                for (double length : LENGTHS)
                    for (bool across : {true, false}) {
                        double lo = e.lo * size, hi = e.hi * size;
                        if (rounded) {
                            const RoundScale s = round_scale(lo, hi);
                            lo = s.min;
                            hi = s.max;
                        }
                        TickRoom room{length, across ? LabelExtent(width_of) : LabelExtent([](const std::string&) {
                                          return TEXT_H;
                                      }),
                                      across ? 0.6 * TEXT_H : 0.5 * TEXT_H};
                        const AxisTicks t = linear_axis_ticks(lo, hi, room);
                        const std::vector<std::string> f = faults(t, lo, hi, length, across, false);
                        if (f.empty()) continue;
                        if (++bad == 1) {
                            std::ostringstream o;
                            o << lo << " to " << hi << (rounded ? " (round scale)" : "") << " on " << length << " cm "
                              << (across ? "across" : "upright") << ": " << f[0] << ": " << listed(t);
                            first = o.str();
                        }
                    }
    EXPECT_EQ(bad, 0) << "the first: " << first;
}

// A scene's value range, widened by 0.3 % past its round ends, and its
// colour key: the ends stand at the round ticks.
TEST(AxisTicks, AWidenedValueRangeEndsAtItsRoundTicks)
{
    for (const Ends& e : {Ends{0.0, 0.3}, Ends{0.1, 0.8}, Ends{-0.4, 0.8}, Ends{123440, 123460}, Ends{0.0, 1.2}}) {
        const double d = 0.003 * (e.hi - e.lo), lo = e.lo - d, hi = e.hi + d + 0.003 * d;
        TickRoom room;
        room.intervals = 5;
        room.end_slack = 0.004;
        const AxisTicks t = linear_axis_ticks(lo, hi, room);
        ASSERT_GE(t.major.size(), 2u);
        EXPECT_TRUE(same_in_single(t.major.front(), e.lo) && same_in_single(t.major.back(), e.hi))
            << e.lo << " to " << e.hi << ": " << listed(t);
        const std::vector<std::string> f = faults(t, lo, hi, 10.0, false, false, 0.004);
        EXPECT_TRUE(f.empty()) << e.lo << " to " << e.hi << ": " << (f.empty() ? "" : f[0]) << ": " << listed(t);
    }
}

// Logarithmic axes: at least three labels (1 to 30 at 1, 2, 5, 10 and 20),
// both ends labelled.
TEST(AxisTicks, EveryLogarithmicAxisHasThreeLabelsAndLabelledEnds)
{
    const Ends ranges[] = {{1, 30},   {3, 300},   {0.5, 20},     {1, 15},        {2, 8},        {6, 40},
                           {1, 100},  {1.5f, 9},  {1e-3, 1e4},   {0.0123f, 98.7f}, {5.1f, 5.5f}, {30, 70},
                           {2, 60},   {4, 40},    {1e-12, 3e-11}, {1e12, 4e13},   {1e20, 2.5e21}, {0.1f, 1}};
    for (const Ends& e : ranges)
        for (double length : {6.0, 10.0, 14.0}) {
            const TickRoom room{length, width_of, 0.6 * TEXT_H};
            const AxisTicks t = log_axis_ticks(e.lo, e.hi, room);
            const std::vector<std::string> f = faults(t, e.lo, e.hi, length, true, true);
            const auto shown =
                std::count_if(t.labels.begin(), t.labels.end(), [](const std::string& l) { return !l.empty(); });
            EXPECT_TRUE(f.empty()) << e.lo << " to " << e.hi << " on " << length << " cm: " << (f.empty() ? "" : f[0])
                                   << ": " << listed(t);
            EXPECT_GE(shown, 3) << e.lo << " to " << e.hi << " on " << length << " cm: " << listed(t);
        }
}

// The examples the guide gives.
TEST(AxisTicks, TheGuidesExamples)
{
    struct Example {
        double lo, hi, length;
        bool across, log;
        std::vector<std::string> labels;
    };
    const LabelExtent height = [](const std::string&) { return TEXT_H; };
    for (const Example& e : {Example{0.1f, 0.7f, 7.0, false, false, {"0.1", "0.3", "0.5", "0.7"}},
                             Example{0.0, 6.2831855f, 14.0, true, false, {"0", "1", "2", "3", "4", "5", "6.2831855"}},
                             Example{1.0, 30.0, 14.0, true, true, {"1", "2", "5", "10", "20", "30"}},
                             Example{2.0, 8.0, 14.0, true, true, {"2", "4", "6", "8"}}}) {
        const TickRoom room{e.length, e.across ? LabelExtent(width_of) : height,
                            e.across ? 0.6 * TEXT_H : 0.5 * TEXT_H};
        const AxisTicks t = e.log ? log_axis_ticks(e.lo, e.hi, room) : linear_axis_ticks(e.lo, e.hi, room);
        std::vector<std::string> shown;
        for (const std::string& l : t.labels)
            if (!l.empty()) shown.push_back(l);
        EXPECT_EQ(shown, e.labels) << e.lo << " to " << e.hi << ": " << listed(t);
    }
}

} // namespace
} // namespace tarvona::plotview::test
