// What the integrators share in reading their options and writing their
// messages (internal to integrators/).
#pragma once

#include "runtime/units.hpp"

#include <string_view>

namespace tarvona {

// Option slot i of IWORK or WORK; a slot beyond the array's declared length
// is never read and counts as 0, the default.
inline int option_slot(const int* IWORK, int LIWORK, int i) { return i <= LIWORK ? IWORK[i - 1] : 0; }
inline double option_slot(const double* WORK, int LWORK, int i) { return i <= LWORK ? WORK[i - 1] : 0.0; }

// The message unit of EXPRK5 and TVDRK; a negative unit suppresses the messages.
struct MessageUnit {
    int unit;
    bool on() const { return unit >= 0; }
    void write(std::string_view text) const
    {
        if (on()) write_record(unit, text);
    }
};

} // namespace tarvona
