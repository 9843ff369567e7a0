#include "plotview/scales.hpp"

#include <algorithm>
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

RoundScale round_scale(double a, double b)
{
    const Range r = usable_range(a, b);
    const double step = round_step(r.max - r.min, 5);
    double lo = std::floor(r.min / step + 1e-9) * step;
    double hi = std::ceil(r.max / step - 1e-9) * step;
    if (!(hi > lo)) hi = lo + step;
    if (std::fabs(lo) < step * 1e-9) lo = 0.0;
    if (std::fabs(hi) < step * 1e-9) hi = 0.0;
    return {lo, hi, step};
}

std::vector<double> linear_ticks_from(double min, double max, double start, double step)
{
    std::vector<double> t;
    if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(min) || !std::isfinite(max) || !std::isfinite(start))
        return t;
    if (max < min) std::swap(min, max);
    const double span = (max - min) / step;
    if (!(span < MAX_TICKS)) return t;
    const double first_k = std::ceil((min - start) / step - 1e-7);
    for (int k = 0; k <= MAX_TICKS; ++k) {
        double v = start + (first_k + k) * step;
        if (v > max + step * 1e-7) break;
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
    auto inside = [&](double v) { return v >= min * (1 - 1e-9) && v <= max * (1 + 1e-9); };
    if (decades >= 2) {
        const int every = std::max(1, (decades + 7) / 8);
        for (int d = d0; d <= d1; ++d) {
            const double v = std::pow(10.0, d);
            if (inside(v) && (d - d0) % every == 0) t.major.push_back(v);
            if (decades <= 6)
                for (int m = 2; m <= 9; ++m)
                    if (inside(m * v)) t.minor.push_back(m * v);
        }
        if (t.major.size() >= 2) return t;
    }
    // Less than two decades: 1, 2 and 5 times the powers of ten.
    t.major.clear();
    t.minor.clear();
    for (int d = d0; d <= d1; ++d)
        for (double m : {1.0, 2.0, 5.0}) {
            const double v = m * std::pow(10.0, d);
            if (inside(v)) t.major.push_back(v);
        }
    if (t.major.size() < 2) {
        const double step = round_step(max - min, 4);
        for (double v : linear_ticks(min, max, step))
            if (v > 0.0) t.major.push_back(v);
    }
    return t;
}

namespace {

// Decimals that show every multiple of step exactly (at most 8).
int decimals_for(double step)
{
    for (int d = 0; d <= 8; ++d) {
        const double s = step * std::pow(10.0, d);
        if (std::fabs(s - std::round(s)) < 1e-6 * std::max(1.0, s)) return d;
    }
    return 8;
}

} // namespace

std::vector<std::string> tick_labels(const std::vector<double>& ticks, double step)
{
    std::vector<std::string> out;
    double big = 0.0;
    for (double v : ticks) big = std::max(big, std::fabs(v));
    const bool exponent = big >= 1e6 || (big > 0.0 && big < 1e-3) || (step > 0.0 && step < 1e-5 * big);
    char buf[64];
    for (double v : ticks) {
        if (exponent) {
            int digits = 1;
            if (step > 0.0 && big > 0.0)
                digits = std::clamp(static_cast<int>(std::floor(std::log10(big)) - std::floor(std::log10(step))), 0, 6);
            std::snprintf(buf, sizeof buf, "%.*E", digits, v);
        } else {
            std::snprintf(buf, sizeof buf, "%.*f", decimals_for(step), v);
        }
        std::string s = buf;
        if (s.rfind("-0", 0) == 0 && std::strtod(buf, nullptr) == 0.0) s.erase(0, 1);
        out.push_back(s);
    }
    return out;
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

} // namespace tarvona::plotview
