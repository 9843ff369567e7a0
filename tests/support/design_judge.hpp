// What the design tests of both programs share: the criterion of a design
// computed in the test from closed forms, its optima by brute force, and
// the verdict on a design run against them (at an optimum and silent, or
// off it and saying so).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarvona::test_support {

// The trace of the inverse of J'J for the rows of J (n <= 3 columns);
// infinite where J'J is singular.
double inverse_trace(const std::vector<std::vector<double>>& rows);

// A design's criterion over its design variables (the design parameters,
// then with method 7 the weights, which sum to 1), with their bounds and
// the natural size of each (the scale a search steps it by).
struct DesignCriterion {
    std::function<double(const std::vector<double>&)> F;
    std::vector<double> lower, upper, size;
    int first_weight = -1; // the index of the first weight; -1 without
};

// A local minimum of the criterion from x: a pattern search within the
// bounds, each design parameter by steps of its size shrinking to 1E-10 of
// it, the weights moved in pairs that keep their sum.
std::vector<double> local_minimum(const DesignCriterion& c, std::vector<double> x);

// The least local minimum from the points of a grid over the design
// parameters' box (log-spaced over a box that spans decades from 0 or
// above), `points` per parameter.
std::vector<double> global_minimum(const DesignCriterion& c, int points);

// A design run as the test saw it: its design variables at the start and
// at the end, its console and return code, and the relative step whose
// accuracy its end may have.
struct DesignSeen {
    std::vector<double> start, end;
    std::string console;
    int code = 0;
    double step = 0;
};

// The run against the brute-force optima. At a (local) optimum: the true
// criterion within the share 1.8E-11 of it (the square of the least step
// of any design); off it: above it by more than the share
// max(1E4 step^2, 1E-6) (in between, a design may say either). Worse than
// its start: above the criterion there by more than the share
// max(step^2, 1E-9).
struct Verdict {
    double F_start = 0, F_end = 0, F_local = 0, F_global = 0;
    std::vector<double> local, global;
    bool at_local = false, at_global = false, off = false, worse = false;
    bool warned = false; // a warning on the console
    bool named = false;  // a return code above 0 that the console names
    // The console says the criterion does not change with the design
    // parameters, and whether it changes when one of them moves by its
    // size.
    bool said_flat = false, changes = false;
    // The rule the run broke ("" when none): a warning at an optimum, an
    // end off it or worse than the start without a word, or a criterion
    // said not to change where it does.
    std::string broken() const;
    std::string text() const; // what was seen, for the failure message
};
Verdict judge(const DesignCriterion& c, const DesignSeen& seen);

} // namespace tarvona::test_support
