#include "runtime/zeroed_memory.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

// AddressSanitizer checks the bounds of heap blocks, not of mappings, and
// keeps track of what lies in the pages it gave out: no tricks under it.
#if defined(__SANITIZE_ADDRESS__)
#define TARVONA_PLAIN_PAGES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVONA_PLAIN_PAGES 1
#endif
#endif

// The bounds of the small static data, which the fully static programs
// bring in at start-up (runtime/process.cpp); null elsewhere.
extern "C" {
extern char __tarvona_small_data_start[] __attribute__((weak));
extern char __tarvona_large_data_start[] __attribute__((weak));
}

namespace tarvona {

bool& page_tricks()
{
#ifdef TARVONA_PLAIN_PAGES
    static bool on = false;
#else
    static bool on = true;
#endif
    return on;
}

namespace {

std::uintptr_t page_size()
{
    static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

} // namespace

void clear_bytes(void* p, std::size_t bytes)
{
    if (page_tricks()) {
        const std::uintptr_t page = page_size();
        const auto begin = reinterpret_cast<std::uintptr_t>(p);
        const std::uintptr_t end = begin + bytes;
        // Pages that were brought in already cost nothing to write; replacing
        // them would only make them fault again.
        const bool brought_in = __tarvona_small_data_start && __tarvona_large_data_start &&
                                begin >= reinterpret_cast<std::uintptr_t>(__tarvona_small_data_start) &&
                                end <= reinterpret_cast<std::uintptr_t>(__tarvona_large_data_start);
        const std::uintptr_t first = page > 0 ? (begin + page - 1) / page * page : 0;
        const std::uintptr_t last = page > 0 ? end / page * page : 0;
        // A fixed anonymous mapping over the whole pages reads as zeros
        // whatever was mapped there (static storage, heap, a file's private
        // copy).
        if (!brought_in && page > 0 && first < last &&
            ::mmap(reinterpret_cast<void*>(first), last - first, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == reinterpret_cast<void*>(first)) {
            std::memset(p, 0, first - begin);
            std::memset(reinterpret_cast<void*>(last), 0, end - last);
            return;
        }
    }
    std::memset(p, 0, bytes);
}

ZeroedBlock allocate_zeroed(std::size_t bytes)
{
    ZeroedBlock b;
    b.bytes = bytes > 0 ? bytes : 1;
    if (page_tricks()) {
        // A small block (the parameters, bounds, residuals: some pages) is
        // brought in whole at once.
        constexpr std::size_t small = 64 * 1024;
        const int populate = b.bytes <= small ? MAP_POPULATE : 0;
        void* p = ::mmap(nullptr, b.bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
        if (p != MAP_FAILED) {
            b.data = p;
            b.mapped = true;
            return b;
        }
    }
    b.data = std::calloc(b.bytes, 1);
    return b;
}

void clear_zeroed(const ZeroedBlock& block)
{
    // The pages of a private anonymous mapping that are given back read as
    // zeros, and cost nothing until written again.
    if (block.mapped && page_tricks() && ::madvise(block.data, block.bytes, MADV_DONTNEED) == 0) return;
    if (block.data) std::memset(block.data, 0, block.bytes);
}

void release_zeroed(const ZeroedBlock& block)
{
    if (block.mapped) ::munmap(block.data, block.bytes);
    else std::free(block.data);
}

ZeroedPages::ZeroedPages(std::size_t bytes) : block_(allocate_zeroed(bytes))
{
    // A failure goes where operator new's would: to the program's
    // new-handler (its stop for want of memory), or a std::bad_alloc.
    while (!block_.data) {
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
        block_ = allocate_zeroed(bytes);
    }
}

} // namespace tarvona
