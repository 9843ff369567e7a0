// The work arrays that the main routine of a fitting program owns for the
// whole run, zeroed. Zeroed pages that the run never touches cost nothing:
// the arrays are mapped from the system, which hands out zero pages only as
// the run first touches them (calloc clears arrays below its mapping
// threshold, some hundreds of kB here, page by page, at some microseconds a
// page). Under AddressSanitizer they come from calloc, whose bounds it checks.
#pragma once

#include "runtime/process.hpp"
#include "runtime/units.hpp"

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#if defined(__SANITIZE_ADDRESS__)
#define TARVONA_WORK_ARRAYS_FROM_CALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVONA_WORK_ARRAYS_FROM_CALLOC 1
#endif
#endif
#ifndef TARVONA_WORK_ARRAYS_FROM_CALLOC
#include <sys/mman.h>
#endif

namespace tarvona {

// Gives a work array back: its pages to the system, or to calloc.
struct WorkArrayDeleter {
    std::size_t bytes = 0;
    void operator()(void* p) const
    {
#ifdef TARVONA_WORK_ARRAYS_FROM_CALLOC
        std::free(p);
#else
        if (p) munmap(p, bytes);
#endif
    }
};
template <class T>
using WorkArray = std::unique_ptr<T[], WorkArrayDeleter>;

// n zeroed elements; a run that cannot have them stops with the program's
// stop text.
template <class T>
WorkArray<T> zeroed_work_array(std::size_t n, std::string_view program)
{
    const std::size_t bytes = (n > 0 ? n : 1) * sizeof(T);
    void* p = nullptr;
    if (n <= std::numeric_limits<std::size_t>::max() / sizeof(T)) {
#ifdef TARVONA_WORK_ARRAYS_FROM_CALLOC
        p = std::calloc(n > 0 ? n : 1, sizeof(T));
#else
        // A small array (the parameters, bounds, residuals: some pages) is
        // brought in whole at once, cheaper than a page fault for each page
        // a run touches.
        constexpr std::size_t small = 64 * 1024;
        const int populate = bytes <= small ? MAP_POPULATE : 0;
        p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
        if (p == MAP_FAILED) p = nullptr;
#endif
    }
    if (!p) {
        write_record(console_unit, " *** ERROR:  Not enough memory for the work arrays of " + std::string(program));
        error_stop("Stop " + std::string(program));
    }
    return WorkArray<T>(static_cast<T*>(p), WorkArrayDeleter{bytes});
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
