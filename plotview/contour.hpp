// Contour lines of a grid by marching squares: z(i, j) over the grid lines
// x(i), y(j), stored with i running fastest.
#pragma once

#include <vector>

namespace tarvona::plotview {

struct Segment {
    double x1, y1, x2, y2;
};

// The pieces of the contour z = level, cell by cell. A cell whose corners
// lie on both sides of the level in a saddle is split by the value at its
// centre, so the lines never cross.
std::vector<Segment> contour_segments(const float* x, const float* y, const float* z, int nx, int ny, double level);

// Round levels strictly between z1 and z2, about ten of them.
std::vector<double> contour_levels(double z1, double z2);

} // namespace tarvona::plotview
