// The end of a small fit, as the run sequence leaves it for the result,
// report and plot writers: an exponential decay y = p1*exp(-p2*t) fitted to
// five measurements (one of them with weight 0), with one constraint.
#pragma once

#include "support.hpp"

#include <functional>
#include <string>

namespace tarvona::test {

// The problem file of the fit; its base name is the gnuplot script's fixed
// word, so that the script finds the plot files of the run.
Problem small_fit_problem();

// y = p1*exp(-p2*t) as the model language would give it, with the
// constraint p1 - p2.
void small_fit_model();

// Runs, in a child process in dir: the problem-file reader, the model load,
// the final evaluation at (2, 0.5) with the counters of a finished fit, then
// SAVE, OUTPRT and OUTPLT as the run sequence calls them. `adjust` may
// change the records after the reader (before the final evaluation).
RunResult write_small_fit(const TempDir& dir, const Problem& problem,
                          const std::function<void()>& adjust = [] {});

} // namespace tarvona::test
