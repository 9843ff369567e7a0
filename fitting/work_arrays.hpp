// The work arrays that the main routine of a fitting program owns for the
// whole run, zeroed. Zeroed pages that the run never touches cost nothing:
// the arrays are blocks of the runtime's zeroed memory
// (runtime/zeroed_memory.hpp), mapped from the system, which hands out zero
// pages only as the run first touches them (calloc clears arrays below its
// mapping threshold, some hundreds of kB here, page by page, at some
// microseconds a page).
#pragma once

#include "runtime/process.hpp"
#include "runtime/units.hpp"
#include "runtime/zeroed_memory.hpp"

#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace tarvona {

// Gives a work array's block back.
struct WorkArrayDeleter {
    ZeroedBlock block;
    void operator()(void*) const { release_zeroed(block); }
};
template <class T>
using WorkArray = std::unique_ptr<T[], WorkArrayDeleter>;

// n zeroed elements; a run that cannot have them stops with the program's
// stop text.
template <class T>
WorkArray<T> zeroed_work_array(std::size_t n, std::string_view program)
{
    ZeroedBlock block;
    if (n <= std::numeric_limits<std::size_t>::max() / sizeof(T)) block = allocate_zeroed((n > 0 ? n : 1) * sizeof(T));
    if (!block.data) {
        write_record(console_unit, " *** ERROR:  Not enough memory for the work arrays of " + std::string(program));
        error_stop("Stop " + std::string(program));
    }
    return WorkArray<T>(static_cast<T*>(block.data), WorkArrayDeleter{block});
}

// Consecutive sections of a work array, handed out in order from its start.
class WorkSections {
public:
    explicit WorkSections(double* start) : start_(start), next_(start) {}
    double* take(long long n)
    {
        double* p = next_;
        next_ += n;
        return p;
    }
    // What follows the sections taken, and how long they are together.
    double* rest() const { return next_; }
    long long used() const { return next_ - start_; }

private:
    double* start_;
    double* next_;
};

} // namespace tarvona
