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

LogTicks log_ticks(double min, double max)
{
    LogTicks t;
    if (!(min > 0.0) || !(max > min) || !std::isfinite(max)) return t;
    const int d0 = static_cast<int>(std::floor(std::log10(min) + 1e-9));
    const int d1 = static_cast<int>(std::ceil(std::log10(max) - 1e-9));
    const int decades = d1 - d0;
    auto inside = [&](double v) { return v >= min * (1 - DATA_ROUNDING) && v <= max * (1 + DATA_ROUNDING); };
    if (decades >= 2) {
        const int every = std::max(1, (decades + 7) / 8);
        for (int d = d0; d <= d1; ++d) {
            const double v = std::pow(10.0, d);
            if (inside(v) && (d - d0) % every == 0) t.major.push_back(v);
            if (decades <= 6)
                for (int m = 2; m <= 9; ++m)
                    if (inside(m * v)) t.minor.push_back(m * v);
        }
    }
    const bool powers = t.major.size() >= 2;
    if (!powers) {
        // Fewer than two powers: 1, 2 and 5 times the powers of ten.
        t.major.clear();
        t.minor.clear();
        for (int d = d0; d <= d1; ++d)
            for (double m : {1.0, 2.0, 5.0}) {
                const double v = m * std::pow(10.0, d);
                if (inside(v)) t.major.push_back(v);
            }
    }
    if (powers || t.major.size() >= 3) {
        for (double v : t.major) t.labels.push_back(log_tick_label(v));
        return t;
    }
    // Fewer than three of those (within a decade, as from 2 to 8): a
    // linear division, labelled as a linear axis is.
    const double step = round_step(max - min, 4);
    t.major.clear();
    for (double v : linear_ticks(min, max, step))
        if (v > 0.0) t.major.push_back(v);
    t.labels = tick_labels(t.major, step);
    return t;
}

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

// Leaves out every label that would come within gap of the one before it
// (positions along the axis in centimetres, in the order of the ticks).
void leave_out_touching(AxisTicks& t, const std::vector<double>& at, const LabelExtent& extent, double gap)
{
    double free_from = -HUGE_VAL;
    for (std::size_t k = 0; k < t.labels.size(); ++k) {
        if (t.labels[k].empty()) continue;
        const double half = 0.5 * extent(t.labels[k]);
        if (at[k] - half < free_from) {
            t.labels[k].clear();
            continue;
        }
        free_from = at[k] + half + gap;
    }
}

// Whether labels at these positions keep gap apart.
bool apart(const AxisTicks& t, const std::vector<double>& at, const LabelExtent& extent, double gap)
{
    for (std::size_t k = 1; k < t.labels.size(); ++k)
        if (at[k] - at[k - 1] < 0.5 * (extent(t.labels[k]) + extent(t.labels[k - 1])) + gap) return false;
    return true;
}

} // namespace

AxisTicks linear_axis_ticks(double lo, double hi, double length_cm, const LabelExtent& extent, double gap_cm,
                            bool division, double start, double step)
{
    AxisTicks t;
    const Range r = usable_range(lo, hi);
    auto positions = [&] {
        std::vector<double> at;
        for (double v : t.major) at.push_back((v - r.min) / (r.max - r.min) * length_cm);
        return at;
    };
    if (division && step > 0.0) {
        t.major = linear_ticks_from(r.min, r.max, start, step);
        if (!t.major.empty()) {
            t.labels = tick_labels(t.major, step);
            leave_out_touching(t, positions(), extent, gap_cm);
            return t;
        }
    }
    // From the finest step down to two ticks, the first whose labels fit.
    double previous = 0.0;
    for (int target = std::clamp(static_cast<int>(length_cm / 2.2), 2, 10); target >= 1; --target) {
        const double s = round_step(r.max - r.min, target);
        if (s == previous) continue;
        previous = s;
        AxisTicks candidate;
        candidate.major = linear_ticks(r.min, r.max, s);
        candidate.labels = tick_labels(candidate.major, s);
        std::swap(t, candidate);
        if (t.major.size() <= 2 || apart(t, positions(), extent, gap_cm)) return t;
    }
    leave_out_touching(t, positions(), extent, gap_cm);
    return t;
}

AxisTicks log_axis_ticks(double lo, double hi, double length_cm, const LabelExtent& extent, double gap_cm)
{
    AxisTicks t;
    const LogTicks l = log_ticks(lo, hi);
    t.major = l.major;
    t.minor = l.minor;
    t.labels = l.labels;
    std::vector<double> at;
    const double a = std::log10(lo), b = std::log10(hi);
    for (double v : t.major) at.push_back((std::log10(v) - a) / (b - a) * length_cm);
    leave_out_touching(t, at, extent, gap_cm);
    return t;
}

} // namespace tarvona::plotview
