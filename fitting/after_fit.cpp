#include "fitting/after_fit.hpp"

#include "fitting/history_lines.hpp"
#include "runtime/guarded_evaluation.hpp"

#include <string>

namespace tarvona {

bool run_after_fit(std::string_view name, const std::function<void()>& stage)
{
    std::string why;
    if (guarded_evaluation(stage, &why)) return true;
    history_stage_not_completed(name, why);
    return false;
}

} // namespace tarvona
