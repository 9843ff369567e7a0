// What the parts of the drawing layer share: the sizes of its lines and
// texts, the record of a call for the trace and the templates every part
// uses. Only the layer's own sources include it.
#pragma once

#include "plotview/layer.hpp"

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarvona::plotview::layer_parts {

// Cap height of text at magnification 1; titles are twice as high.
constexpr double CHAR_HEIGHT = 0.22;
// Width of a character as a fraction of its height, for widths given in characters.
constexpr double CHAR_WIDTH = 0.6;
constexpr double TICK = 0.12;
constexpr double MINOR_TICK = 0.07;
constexpr double LABEL_GAP = 0.1;
constexpr double CURVE_WIDTH = 0.035;
constexpr double AXIS_WIDTH = 0.025;
constexpr double GRID_WIDTH = 0.015;
// A bar or face must be this many line widths across to be outlined.
constexpr double NARROW = 4.0;
// From the plot box to a key beside it.
constexpr double KEY_GAP = 0.25;

// The record of a call in the trace: its name and its arguments, an array
// by its length and its first and last values.
inline std::string num(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

struct Arr {
    const float* v;
    int n;
};

inline std::string fa(int v) { return std::to_string(v); }
inline std::string fa(double v) { return num(v); }
inline std::string fa(std::string_view s)
{
    const std::size_t end = s.find_last_not_of(' ');
    return "'" + std::string(end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1)) + "'";
}
inline std::string fa(Arr a)
{
    if (a.n <= 0 || !a.v) return "{0}";
    return "{" + std::to_string(a.n) + ":" + num(a.v[0]) + ".." + num(a.v[a.n - 1]) + "}";
}

template <class... A> std::string call(const char* name, const A&... a)
{
    std::string s = name;
    if constexpr (sizeof...(A) == 0) return s; // as the calls without arguments are written
    s += '(';
    bool first = true;
    ((s += (first ? "" : ","), s += fa(a), first = false), ...);
    s += ')';
    return s;
}

inline void set_four(double* to, double a, double b, double c, double d)
{
    to[0] = a;
    to[1] = b;
    to[2] = c;
    to[3] = d;
}

} // namespace tarvona::plotview::layer_parts

namespace tarvona::plotview {

template <class... A> void PlotLayer::rec(const char* name, const A&... a)
{
    if (trace_) trace_->push_back(layer_parts::call(name, a...));
}

template <class F> void PlotLayer::for_axes(std::string_view spec, F f)
{
    const std::string s = trimmed(spec);
    if (s.size() < 2) return;
    static const std::map<char, std::vector<char>> groups = {
        {'C', {'X', 'Y'}}, {'B', {'N', 'L'}}, {'3', {'X', 'Y', 'Z'}}, {'I', {'X', 'Y', 'Z'}}};
    if (s[0] == '*') {
        auto it = groups.find(s[1]);
        if (it == groups.end()) return;
        for (char a : it->second) f(axis(std::string{a, s[1]}));
    } else {
        f(axis(s.substr(0, 2)));
    }
}

} // namespace tarvona::plotview
