/*
 * Traces contour lines by marching squares over a grid whose lines may be unevenly spaced. For
 * each cell, contour_segments marks every corner as at-or-above the level or below it, places a
 * crossing point by linear interpolation on each edge whose ends differ, and joins the crossings
 * in pairs. When all four edges are cut, the mean of the corners picks the pairing. contour_levels
 * takes round values from the scale helpers and keeps only those strictly inside the range, so no
 * level lies on an end.
 */
#include "plotview/contour.hpp"

#include "plotview/scales.hpp"

#include <cmath>

namespace tarvona::plotview {

std::vector<Segment> contour_segments(const float* x, const float* y, const float* z, int nx, int ny, double level)
{
    std::vector<Segment> out;
    // A grid narrower than two lines in either direction has no cells and yields no segments.
    if (nx < 2 || ny < 2) return out;
    auto Z = [&](int i, int j) { return static_cast<double>(z[i + static_cast<long long>(nx) * j]); };
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i) {
            // Corners a, b, c, d counter-clockwise from (i, j); edge k runs
            // from corner k to corner k+1.
            const double cx[4] = {x[i], x[i + 1], x[i + 1], x[i]};
            const double cy[4] = {y[j], y[j], y[j + 1], y[j + 1]};
            const double cz[4] = {Z(i, j), Z(i + 1, j), Z(i + 1, j + 1), Z(i, j + 1)};
            bool above[4];
            // A corner exactly at the level counts as above, so a cut edge always has ends of
            // different values and t below never divides by zero.
            for (int k = 0; k < 4; ++k) above[k] = cz[k] >= level;
            double px[4], py[4];
            bool cut[4];
            int cuts = 0;
            for (int k = 0; k < 4; ++k) {
                const int m = (k + 1) % 4;
                cut[k] = above[k] != above[m];
                if (!cut[k]) continue;
                ++cuts;
                const double t = (level - cz[k]) / (cz[m] - cz[k]);
                px[k] = cx[k] + t * (cx[m] - cx[k]);
                py[k] = cy[k] + t * (cy[m] - cy[k]);
            }
            auto join = [&](int e, int f) { out.push_back({px[e], py[e], px[f], py[f]}); };
            if (cuts == 2) {
                int e = -1, f = -1;
                for (int k = 0; k < 4; ++k)
                    if (cut[k]) (e < 0 ? e : f) = k;
                join(e, f);
            } else if (cuts == 4) {
                // In a saddle the opposite corners pair up. If the centre lies on corner a's side,
                // the high and low regions joined through the centre keep a with c, so the lines
                // cut off corners b and d.
                const bool centre = 0.25 * (cz[0] + cz[1] + cz[2] + cz[3]) >= level;
                if (centre == above[0]) {
                    join(0, 1); // around corner b
                    join(2, 3); // around corner d
                } else {
                    join(3, 0); // around corner a
                    join(1, 2); // around corner c
                }
            }
        }
    return out;
}

std::vector<double> contour_levels(double z1, double z2)
{
    std::vector<double> levels;
    const Range r = usable_range(z1, z2);
    const double step = round_step(r.max - r.min, 10);
    for (double v : linear_ticks(r.min, r.max, step))
        if (v > r.min + step * 1e-6 && v < r.max - step * 1e-6) levels.push_back(v);
    // A range too narrow for any inner tick still gets one level, its midpoint.
    if (levels.empty()) levels.push_back(0.5 * (r.min + r.max));
    return levels;
}

} // namespace tarvona::plotview
