// The work arrays that the main routine of a fitting program owns for the
// whole run, zeroed. Zeroed pages that the run never touches cost nothing.
#pragma once

#include "runtime/process.hpp"
#include "runtime/units.hpp"

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace tarvona {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using WorkArray = std::unique_ptr<T[], FreeDeleter>;

// n zeroed elements; a run that cannot have them stops with the program's
// stop text.
template <class T>
WorkArray<T> zeroed_work_array(std::size_t n, std::string_view program)
{
    auto* p = static_cast<T*>(std::calloc(n, sizeof(T)));
    if (!p) {
        write_record(console_unit, " *** ERROR:  Not enough memory for the work arrays of " + std::string(program));
        error_stop("Stop " + std::string(program));
    }
    return WorkArray<T>(p);
}

} // namespace tarvona
