#include "plotview/scales.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tarvona::plotview {

Range usable_range(double a, double b)
{
    if (!std::isfinite(a) || !std::isfinite(b)) {
        if (std::isfinite(a)) b = a;
        else if (std::isfinite(b)) a = b;
        else return {0.0, 1.0};
    }
    if (b < a) std::swap(a, b);
    if (b > a) {
        // A difference that rounds away against the magnitude is no range.
        const double scale = std::max(std::fabs(a), std::fabs(b));
        if (b - a > scale * 1e-12) return {a, b};
    }
    const double mid = 0.5 * (a + b);
    const double d = mid == 0.0 ? 1.0 : std::fabs(mid) * 0.1;
    return {mid - d, mid + d};
}

double round_step(double range, int target)
{
    if (!(range > 0.0) || !std::isfinite(range) || target < 1) return 1.0;
    const double raw = range / target;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / mag;
    const double n = f < 1.5 ? 1.0 : f < 3.0 ? 2.0 : f < 7.0 ? 5.0 : 10.0;
    return n * mag;
}

namespace {

// Whether two values are one in single precision, the precision of the
// plot data (1.2 is held as 1.20000005).
bool same_in_single(double a, double b)
{
    if (!(std::fabs(a) <= FLT_MAX && std::fabs(b) <= FLT_MAX)) return a == b;
    return static_cast<float>(a) == static_cast<float>(b);
}

} // namespace

RoundScale round_scale(double a, double b)
{
    const Range r = usable_range(a, b);
    const double step = round_step(r.max - r.min, 5);
    double k_lo = std::floor(r.min / step + 1e-9), k_hi = std::ceil(r.max / step - 1e-9);
    // An end that the data miss only by their rounding to single precision
    // ends the scale: data up to 1.2 end at 1.2, not a step later.
    if (k_lo + 1 < k_hi && same_in_single((k_lo + 1) * step, r.min)) k_lo += 1;
    if (k_hi - 1 > k_lo && same_in_single((k_hi - 1) * step, r.max)) k_hi -= 1;
    double lo = k_lo * step;
    double hi = k_hi * step;
    if (!(hi > lo)) hi = lo + step;
    if (std::fabs(lo) < step * 1e-9) lo = 0.0;
    if (std::fabs(hi) < step * 1e-9) hi = 0.0;
    return {lo, hi, step};
}

namespace {

// Relative rounding of single-precision data, a few units of its last
// place: an axis end that misses a round tick by this much meets it.
constexpr double DATA_ROUNDING = 2.5e-7;

// How far outside [min, max] a tick may lie and still count as inside.
double tick_tolerance(double min, double max, double step)
{
    const double data = DATA_ROUNDING * std::max(std::fabs(min), std::fabs(max));
    return std::min(0.05 * step, std::max(1e-7 * step, data));
}

} // namespace

std::vector<double> linear_ticks_from(double min, double max, double start, double step)
{
    std::vector<double> t;
    if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(min) || !std::isfinite(max) || !std::isfinite(start))
        return t;
    if (max < min) std::swap(min, max);
    const double span = (max - min) / step;
    if (!(span < MAX_TICKS)) return t;
    const double tol = tick_tolerance(min, max, step);
    const double first_k = std::ceil((min - tol - start) / step);
    for (int k = 0; k <= MAX_TICKS; ++k) {
        double v = start + (first_k + k) * step;
        if (v > max + tol) break;
        if (std::fabs(v) < step * 1e-9) v = 0.0;
        t.push_back(v);
    }
    return t;
}

std::vector<double> linear_ticks(double min, double max, double step) { return linear_ticks_from(min, max, 0.0, step); }

namespace {

// Most digits a label shows.
constexpr int MAX_DIGITS = 17;

// Decimals that show every multiple of step exactly.
int decimals_for(double step)
{
    for (int d = 0; d < MAX_DIGITS; ++d) {
        const double s = step * std::pow(10.0, d);
        if (std::round(s) >= 1.0 && std::fabs(s - std::round(s)) < 1e-6 * s) return d;
    }
    return MAX_DIGITS;
}

std::string formatted(double v, bool exponent, int digits)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, exponent ? "%.*E" : "%.*f", digits, v);
    std::string s = buf;
    if (s[0] == '-' && std::strtod(buf, nullptr) == 0.0) s.erase(0, 1);
    return s;
}

// Whether ticks of different values have different labels.
bool distinct(const std::vector<double>& ticks, const std::vector<std::string>& labels)
{
    for (std::size_t k = 1; k < ticks.size(); ++k)
        for (std::size_t j = 0; j < k; ++j)
            if (labels[k] == labels[j] && ticks[k] != ticks[j]) return false;
    return true;
}

std::size_t longest(const std::vector<std::string>& labels)
{
    std::size_t n = 0;
    for (const auto& s : labels) n = std::max(n, s.size());
    return n;
}

} // namespace

std::vector<std::string> tick_labels(const std::vector<double>& ticks, double step)
{
    double big = 0.0;
    for (double v : ticks) big = std::max(big, std::fabs(v));
    // The usual form by magnitude, when the other is not shorter.
    const bool usual_exponent = big >= 1e6 || (big > 0.0 && big < 1e-3);
    int decimals = step > 0.0 ? decimals_for(step) : 0;
    int digits = 1;
    if (step > 0.0 && big > 0.0)
        digits = std::clamp(static_cast<int>(std::floor(std::log10(big)) - std::floor(std::log10(step))), 0, MAX_DIGITS);
    std::vector<std::string> fixed, exponent;
    for (;;) {
        fixed.clear();
        exponent.clear();
        for (double v : ticks) {
            fixed.push_back(formatted(v, false, decimals));
            exponent.push_back(formatted(v, true, digits));
        }
        const bool f = distinct(ticks, fixed), e = distinct(ticks, exponent);
        if (f || e || (decimals >= MAX_DIGITS && digits >= MAX_DIGITS)) {
            if (f != e) return f ? fixed : exponent;
            const std::size_t lf = longest(fixed), le = longest(exponent);
            if (lf != le) return lf < le ? fixed : exponent;
            return usual_exponent ? exponent : fixed;
        }
        decimals = std::min(decimals + 1, MAX_DIGITS);
        digits = std::min(digits + 1, MAX_DIGITS);
    }
}

std::string log_tick_label(double v)
{
    char buf[64];
    if (v >= 1e-3 && v < 1e6)
        std::snprintf(buf, sizeof buf, "%.*f", v >= 1.0 ? 0 : decimals_for(v), v);
    else
        std::snprintf(buf, sizeof buf, "%.0E", v);
    return buf;
}

namespace {

// The finest division of an axis: about one interval per this much of it (cm).
constexpr double CM_PER_INTERVAL = 2.2;
// Where the round step asked for does not divide an axis from end to end,
// the division through both ends whose intervals are nearest to those asked
// for, with at most this many times them (labels that would touch make it
// coarser).
constexpr double FINEST_RATIO = 2.0;
// The intervals of the linear division of a logarithmic axis within a decade.
constexpr int LOG_LINEAR_INTERVALS = 4;
// A division through both ends steps by at most this many round steps
// (0.3 from 0.3 to 1.2): more would read as odd numbers.
constexpr int MOST_OF_A_STEP = 10;

// Where a value stands along the axis, in centimetres from its lower end.
using Place = std::function<double(double)>;

// Whether an end stands at a tick: one value in single precision (the
// data's), or within the tolerance.
bool at_tick(double end, double tick, double tol)
{
    return same_in_single(end, tick) || std::fabs(end - tick) <= tol;
}

// The extent of a label along the axis (none without a measure).
double extent_of(const TickRoom& room, const std::string& label)
{
    return room.extent && !label.empty() ? room.extent(label) : 0.0;
}

// Leaves out every label that would come within the gap of one kept before:
// first those marked to stay (the ends': on an axis too short for both, the
// high end's gives way), then the others in their order.
void leave_out_touching(AxisTicks& t, const Place& at, const TickRoom& room, const std::vector<bool>& stays = {})
{
    struct Span {
        double lo, hi;
    };
    std::vector<Span> kept;
    auto span_of = [&](std::size_t k) {
        const double half = 0.5 * extent_of(room, t.labels[k]), p = at(t.major[k]);
        return Span{p - half, p + half};
    };
    auto free = [&](const Span& s) {
        return std::none_of(kept.begin(), kept.end(),
                            [&](const Span& o) { return s.lo < o.hi + room.gap_cm && o.lo < s.hi + room.gap_cm; });
    };
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t k = 0; k < t.labels.size(); ++k) {
            const bool staying = k < stays.size() && stays[k];
            if (t.labels[k].empty() || staying != (pass == 0)) continue;
            const Span s = span_of(k);
            if (!free(s)) {
                t.labels[k].clear();
                continue;
            }
            kept.push_back(s);
        }
}

// Whether labels at their ticks keep the gap apart.
bool apart(const AxisTicks& t, const Place& at, const TickRoom& room)
{
    if (!room.extent) return true;
    for (std::size_t k = 1; k < t.labels.size(); ++k) {
        const double both = extent_of(room, t.labels[k]) + extent_of(room, t.labels[k - 1]);
        if (at(t.major[k]) - at(t.major[k - 1]) < 0.5 * both + room.gap_cm) return false;
    }
    return true;
}

// A division of [lo, hi] through both ends: ticks start + k*step, k = 0 ..
// intervals, labelled as multiples of `resolution`.
struct Division {
    double start, step, resolution;
    int intervals;
};

AxisTicks ticks_of(const Division& d)
{
    AxisTicks t;
    for (int k = 0; k <= d.intervals; ++k) {
        double v = d.start + k * d.step;
        if (std::fabs(v) < d.step * 1e-9) v = 0.0;
        t.major.push_back(v);
    }
    t.labels = tick_labels(t.major, d.resolution);
    return t;
}

// The divisions of [lo, hi] whose first and last ticks are its ends, from
// fine to coarse: multiples of the coarsest round step that both ends are
// multiples of, of each round step that divides it, and of a few of it
// (of 3 times 0.1 from 0.3 to 1.2; of 4 times 2 from 123444 to 123456;
// every other 0.1 from 0.1 to 0.7).
std::vector<Division> divisions_through(double lo, double hi, double slack)
{
    std::vector<Division> d;
    const double range = hi - lo;
    const int top = static_cast<int>(std::floor(std::log10(range)));
    for (int e = top; e >= top - 4; --e)
        for (double m : {5.0, 2.0, 1.0}) {
            const double b = m * std::pow(10.0, e);
            if (b > range * (1.0 + 1e-9)) continue;
            if (range / b > MAX_TICKS) return d;
            const double tol = tick_tolerance(lo, hi, b) + slack * range;
            const double start = std::round(lo / b) * b, end = std::round(hi / b) * b;
            if (!at_tick(lo, start, tol) || !at_tick(hi, end, tol)) continue;
            const int n = static_cast<int>(std::lround((end - start) / b));
            if (n < 1) continue;
            // Finer round steps that divide b, then a few of b at a time.
            for (int f = e - 3; f <= e; ++f)
                for (double q : {1.0, 2.0, 5.0}) {
                    const double r = q * std::pow(10.0, f);
                    const double per = b / r;
                    if (r >= b * (1.0 - 1e-9) || std::fabs(per - std::round(per)) > 1e-9 * per) continue;
                    const double cells = n * std::round(per);
                    if (cells <= MAX_TICKS) d.push_back({start, r, r, static_cast<int>(cells)});
                }
            // Steps of a few of b read well where the ticks are their
            // multiples (0.3, 0.6, 0.9) or every other b (0.1, 0.3, 0.5).
            for (int k = 1; k <= std::min(n, MOST_OF_A_STEP); ++k) {
                const double step = k * b;
                const bool reads = k <= 2 || k == n || at_tick(start, std::round(start / step) * step, tol);
                if (n % k == 0 && reads) d.push_back({start, step, b, n / k});
            }
            std::sort(d.begin(), d.end(), [](const Division& x, const Division& y) { return x.step < y.step; });
            return d;
        }
    return d;
}

// The number of labels shown.
std::size_t shown(const AxisTicks& t)
{
    return static_cast<std::size_t>(
        std::count_if(t.labels.begin(), t.labels.end(), [](const std::string& l) { return !l.empty(); }));
}

// The shortest label of an end that tells its value (in single precision,
// the data's) in the form of the other labels: fixed with at least
// `decimals` decimals, or exponent.
std::string end_label(double v, bool exponent, int decimals)
{
    for (int d = std::max(decimals, 0); d < MAX_DIGITS; ++d) {
        const std::string s = formatted(v, exponent, d);
        if (same_in_single(std::strtod(s.c_str(), nullptr), v)) return s;
    }
    return formatted(v, exponent, MAX_DIGITS);
}

// The ends of an axis labelled besides its ticks, where no tick stands at
// them (within `tol_lo` and `tol_hi`); the labels of the ticks that would
// touch an end's label are left out, their ticks stay.
void label_the_ends(AxisTicks& t, double lo, double hi, double tol_lo, double tol_hi, const Place& at,
                    const TickRoom& room)
{
    bool exponent = false;
    int decimals = 0;
    for (const std::string& l : t.labels) {
        exponent = exponent || l.find('E') != std::string::npos;
        const std::size_t dot = l.find('.');
        if (dot != std::string::npos) decimals = std::max(decimals, static_cast<int>(l.size() - dot - 1));
    }
    if (t.labels.empty()) {
        const double big = std::max(std::fabs(lo), std::fabs(hi));
        exponent = big >= 1e6 || big < 1e-3;
    }
    std::vector<bool> stays(t.major.size(), false);
    auto stand = [&](double end, bool low) {
        for (std::size_t k = 0; k < t.major.size(); ++k)
            if (at_tick(end, t.major[k], low ? tol_lo : tol_hi)) {
                stays[k] = true;
                return;
            }
        const std::string label = exponent ? end_label(end, true, 1) : end_label(end, false, decimals);
        const auto at_k = low ? std::size_t{0} : t.major.size();
        t.major.insert(t.major.begin() + static_cast<std::ptrdiff_t>(at_k), end);
        t.labels.insert(t.labels.begin() + static_cast<std::ptrdiff_t>(at_k), label);
        stays.insert(stays.begin() + static_cast<std::ptrdiff_t>(at_k), true);
    };
    stand(lo, true);
    stand(hi, false);
    leave_out_touching(t, at, room, stays);
}

// The round ticks of the finest step (at most about `intervals`) whose
// labels fit.
AxisTicks round_ticks(double lo, double hi, int intervals, const Place& at, const TickRoom& room, double& step)
{
    AxisTicks t;
    double previous = 0.0;
    for (int target = intervals; target >= 1; --target) {
        const double s = round_step(hi - lo, target);
        if (s == previous) continue;
        previous = s;
        AxisTicks candidate;
        candidate.major = linear_ticks(lo, hi, s);
        candidate.labels = tick_labels(candidate.major, s);
        std::swap(t, candidate);
        step = s;
        if (t.major.size() <= 2 || apart(t, at, room)) return t;
    }
    leave_out_touching(t, at, room);
    return t;
}

// Linear ticks of [lo, hi] placed by `at`, at most about `intervals`.
AxisTicks linear_ticks_placed(double lo, double hi, int intervals, const Place& at, const TickRoom& room)
{
    const double range = hi - lo;
    // A division through both ends: the one of the round step the room asks
    // for, else the one nearest to it; coarser where labels touch.
    const std::vector<Division> divisions = divisions_through(lo, hi, room.end_slack);
    const double preferred = round_step(range, intervals);
    std::size_t first = divisions.size();
    for (std::size_t k = 0; k < divisions.size() && first == divisions.size(); ++k)
        if (std::fabs(divisions[k].step - preferred) <= 1e-9 * preferred) first = k;
    if (first == divisions.size()) {
        // The one nearest to the intervals asked for (by their ratio; the
        // finer of two as near).
        double nearest = HUGE_VAL;
        for (std::size_t k = 0; k < divisions.size(); ++k) {
            const double n = divisions[k].intervals;
            const double off = std::fabs(std::log(n / intervals));
            if (n <= FINEST_RATIO * intervals && off < nearest - 1e-9) {
                nearest = off;
                first = k;
            }
        }
    }
    AxisTicks through;
    bool found = false;
    for (std::size_t k = first; k < divisions.size() && !found; ++k) {
        through = ticks_of(divisions[k]);
        found = through.major.size() <= 2 || apart(through, at, room);
    }
    if (found && through.major.size() <= 2) leave_out_touching(through, at, room);
    if (found && shown(through) > 2) return through;
    // Else round ticks with the ends labelled besides, where that shows more.
    double step = preferred;
    AxisTicks t = round_ticks(lo, hi, intervals, at, room, step);
    const double tol = tick_tolerance(lo, hi, step) + room.end_slack * range;
    label_the_ends(t, lo, hi, tol, tol, at, room);
    return found && shown(t) <= shown(through) ? through : t;
}

int intervals_for(const TickRoom& room)
{
    if (room.intervals > 0) return room.intervals;
    return std::clamp(static_cast<int>(room.length_cm / CM_PER_INTERVAL), 2, 10);
}

// The powers of ten in [min, max] (every so many where there are many
// decades) with the unlabelled ticks between them; where fewer than three,
// 1, 2 and 5 times the powers; where those are fewer than three too
// (within a decade, as from 2 to 8), none.
void log_majors(double min, double max, AxisTicks& t)
{
    const int d0 = static_cast<int>(std::floor(std::log10(min) + 1e-9));
    const int d1 = static_cast<int>(std::ceil(std::log10(max) - 1e-9));
    const int decades = d1 - d0;
    auto inside = [&](double v) { return v >= min * (1 - DATA_ROUNDING) && v <= max * (1 + DATA_ROUNDING); };
    const int every = std::max(1, (decades + 7) / 8);
    for (int d = d0; d <= d1; ++d) {
        const double v = std::pow(10.0, d);
        if (inside(v) && (d - d0) % every == 0) t.major.push_back(v);
        if (decades <= 6)
            for (int m = 2; m <= 9; ++m)
                if (inside(m * v)) t.minor.push_back(m * v);
    }
    if (t.major.size() >= 3) return;
    t.major.clear();
    t.minor.clear();
    for (int d = d0; d <= d1; ++d)
        for (double m : {1.0, 2.0, 5.0}) {
            const double v = m * std::pow(10.0, d);
            if (inside(v)) t.major.push_back(v);
        }
    if (t.major.size() < 3) t.major.clear();
}

} // namespace

AxisTicks linear_axis_ticks(double lo, double hi, const TickRoom& room)
{
    const Range r = usable_range(lo, hi);
    const Place at = [&](double v) { return (v - r.min) / (r.max - r.min) * room.length_cm; };
    return linear_ticks_placed(r.min, r.max, intervals_for(room), at, room);
}

AxisTicks division_ticks(double lo, double hi, double start, double step, const TickRoom& room)
{
    const Range r = usable_range(lo, hi);
    const Place at = [&](double v) { return (v - r.min) / (r.max - r.min) * room.length_cm; };
    AxisTicks t;
    t.major = linear_ticks_from(r.min, r.max, start, step);
    if (t.major.empty()) return linear_axis_ticks(lo, hi, room);
    t.labels = tick_labels(t.major, step);
    leave_out_touching(t, at, room);
    return t;
}

AxisTicks log_axis_ticks(double lo, double hi, const TickRoom& room)
{
    AxisTicks t;
    if (!(lo > 0.0) || !(hi > lo) || !std::isfinite(hi)) return t;
    const double a = std::log10(lo), b = std::log10(hi);
    const Place at = [&](double v) { return (std::log10(std::max(v, 1e-300)) - a) / (b - a) * room.length_cm; };
    log_majors(lo, hi, t);
    if (t.major.empty()) {
        // Within a decade: labelled as a linear axis is.
        t = linear_ticks_placed(lo, hi, LOG_LINEAR_INTERVALS, at, room);
        return t;
    }
    for (double v : t.major) t.labels.push_back(log_tick_label(v));
    label_the_ends(t, lo, hi, DATA_ROUNDING * lo, DATA_ROUNDING * hi, at, room);
    return t;
}

} // namespace tarvona::plotview
