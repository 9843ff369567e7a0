// The optimum of a fit computed apart from the programs, from the model's
// closed form: weighted least squares by Levenberg-Marquardt in long double,
// the L1 and maximum-norm fits of models linear in two parameters by brute
// force over the points that decide them, and whether a fit that ended with some objective is at that
// optimum, clearly off it, or between.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarvona::test_support {

using Real = long double;

// The weighted residuals r(1..L) of a model at the parameters p.
using ResidualsOf = std::function<void(const std::vector<Real>& p, std::vector<Real>& r)>;

// The objective of residuals in a fit's norm: 1 the sum of magnitudes, 2 the
// sum of squares, 3 the largest magnitude.
Real norm_objective(int norm, const std::vector<Real>& r);

// The least sum of squares of `residuals` near p0 (Levenberg-Marquardt with
// central-difference derivatives); the parameters marked in `held` keep
// their values. Returns the parameters; `objective` gets the sum.
std::vector<Real> least_squares(const ResidualsOf& residuals, std::vector<Real> p0, Real& objective,
                                const std::vector<bool>& held = {});

// The model a*g + b*h, linear in its two parameters, of least weighted
// magnitudes (norm 1: exact at two of the points) or of the least largest
// weighted magnitude (norm 3: equal and alternating at three of them), for
// the values y with the weights w; by brute force over those points. A
// straight line a + b*t has g = 1, h = t.
std::vector<Real> best_pair(int norm, const std::vector<Real>& g, const std::vector<Real>& h,
                            const std::vector<Real>& y, const std::vector<Real>& w, Real& objective);

// Where a fit ended against its optimum: its objective `end` against
// `optimum` in the fit's norm, with `dof` observations beyond the free
// parameters and `resolved` the objective that errors of the model's values
// at their accuracy alone would make. At the optimum the excess is within
// half the end check's share of the optimum (1 %, for a sum of squares one
// degree of freedom's worth up to a fifth) or within what the values
// resolve; clearly off it exceeds twice that share and a thousand times
// what they resolve.
struct Standing {
    bool at = false, off = false;
    std::string describe;
};
Standing standing(int norm, double end, double optimum, int dof, double resolved);

// Normal deviates from a fixed seed (a 64-bit LCG and Box-Muller), so that
// a test's noisy data are the same on every machine.
std::vector<double> normal_deviates(std::size_t n, unsigned long long seed);

} // namespace tarvona::test_support
