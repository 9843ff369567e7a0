#include "fitting/fit_points.hpp"

#include "fitting/history_lines.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tarvona {

bool FitPoints::hand_on_held(double* x, int n) const
{
    const auto size = static_cast<std::size_t>(n);
    // Bit for bit, so that a point holding a NaN is recognised too.
    if (failed_.size() != size || held_.size() != size || std::memcmp(failed_.data(), x, size * sizeof(double)) != 0)
        return false;
    std::copy(held_.begin(), held_.end(), x);
    history_last_evaluated_point();
    return true;
}

void FitPoints::fit_overflowed(double* x, int n, const std::string& why, std::string_view where) const
{
    if (held_.size() == static_cast<std::size_t>(n)) std::copy(held_.begin(), held_.end(), x);
    history_fit_overflow(why, where);
}

} // namespace tarvona
