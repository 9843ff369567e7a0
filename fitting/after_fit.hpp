// The stages of a run after its fit: the statistics pass, the final
// evaluation and the plot pass. Each evaluates the model where the fit did
// not (difference steps around the fitted point, another integrator, the
// plot times), so each may fail where the fit did not; such a failure is
// not one of the run: the stage is left out with a history line, and the
// run goes on to its results.
#pragma once

#include <functional>
#include <string_view>

namespace tarvona {

// The return code of a statistics pass that could not be completed: as
// DFSTAD's error 4 (statistics beyond the double range) plus 90.
constexpr int STATISTICS_NOT_COMPLETED = 94;

// Runs `stage` as a guarded evaluation. True when it completed; false when
// it failed, after the history line " *** WARNING: <name> not completed
// (<why>)".
bool run_after_fit(std::string_view name, const std::function<void()>& stage);

} // namespace tarvona
