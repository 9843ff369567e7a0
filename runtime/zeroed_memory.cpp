#include "runtime/zeroed_memory.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define TARVONA_CLEAR_BY_STORES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVONA_CLEAR_BY_STORES 1
#endif
#endif
#ifndef TARVONA_CLEAR_BY_STORES
#include <sys/mman.h>
#include <unistd.h>
#endif

// The bounds of the small static data, which the fully static programs
// bring in at start-up (runtime/process.cpp); null elsewhere.
extern "C" {
extern char __tarvona_small_data_start[] __attribute__((weak));
extern char __tarvona_large_data_start[] __attribute__((weak));
}

namespace tarvona {

void clear_bytes(void* p, std::size_t bytes)
{
#ifndef TARVONA_CLEAR_BY_STORES
    static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t end = begin + bytes;
    // Pages that were brought in already cost nothing to write; replacing
    // them would only make them fault again.
    const bool brought_in = __tarvona_small_data_start && __tarvona_large_data_start &&
                            begin >= reinterpret_cast<std::uintptr_t>(__tarvona_small_data_start) &&
                            end <= reinterpret_cast<std::uintptr_t>(__tarvona_large_data_start);
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = end / page * page;
    // A fixed anonymous mapping over the whole pages reads as zeros whatever
    // was mapped there (static storage, heap, a file's private copy).
    if (!brought_in && page > 0 && first < last &&
        ::mmap(reinterpret_cast<void*>(first), last - first, PROT_READ | PROT_WRITE,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == reinterpret_cast<void*>(first)) {
        std::memset(p, 0, first - begin);
        std::memset(reinterpret_cast<void*>(last), 0, end - last);
        return;
    }
#endif
    std::memset(p, 0, bytes);
}

} // namespace tarvona
