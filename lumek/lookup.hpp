// Table and spline lookups of the evaluator (inside the model language only).
#pragma once

namespace tarvona {

// A spline needs at least 4 knots of 5 reals each.
inline constexpr int spline_min_reals = 20;

// Each takes the n reals of one table or spline, data[0] being its first,
// and the argument x. An argument that no test matches (only a NaN can
// escape them all, even in unordered data) leaves f as the caller set it,
// with zero derivatives.
void conint_lookup(const double* data, int n, double x, double& f);
void linint_lookup(const double* data, int n, double x, double& f, double& slope);
// n >= spline_min_reals.
void spline_lookup(const double* data, int n, double x, double& f, double& d1, double& d2);

} // namespace tarvona
