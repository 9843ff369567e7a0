// Zeroed memory, and the page tricks that make it cheap.
//
// A page costs a page fault when it is first touched (some microseconds
// each, many times the clearing of the page), and a run of a fitting program
// touches little of the memory that its largest problems need. So its large
// arrays come as fresh zero pages from the system, which costs nothing until
// a page is written, and are cleared by handing their pages back, not by
// writing zeros into every page; and the small static data that every run
// touches is brought in at once at start-up (runtime/process.cpp). One switch,
// page_tricks(), turns every one of these tricks off: the memory then comes
// from the heap and is cleared by stores, with the same contents.
#pragma once

#include <cstddef>
#include <type_traits>

namespace tarvona {

// Whether the page tricks are used: yes, unless the build was configured
// with -DTARVONA_PAGE_TRICKS=OFF or runs under AddressSanitizer (which
// checks the bounds of heap blocks, not of mappings). Tests turn it to run
// both forms; a block keeps how it was made.
bool& page_tricks();

// Sets the `bytes` bytes at `p` to zero. The whole pages inside the range
// are replaced by fresh zero pages (they cost nothing until written again);
// only the parts of the pages at its ends are written. The range must be
// one object's (no other object shares those whole pages). Small static
// data that the program brought in at start-up is written instead.
void clear_bytes(void* p, std::size_t bytes);

// Sets every element of an array of numbers or flags to zero.
template <class T, std::size_t N>
void clear_array(T (&a)[N])
{
    static_assert(std::is_arithmetic_v<T>, "all bits zero must be the value zero");
    clear_bytes(a, sizeof a);
}

// A zeroed block of memory of its own: pages mapped from the system (a block
// of at most 64 KB brought in whole at once, cheaper than a fault for each of
// its pages that a run touches), or from the heap when the tricks are off or
// no mapping can be had. It stays until release_zeroed.
struct ZeroedBlock {
    void* data = nullptr; // null when there was no memory
    std::size_t bytes = 0;
    bool mapped = false; // pages of its own (else a heap block)
};
ZeroedBlock allocate_zeroed(std::size_t bytes);
// Every byte zero again: the pages handed back to the system (they read as
// zeros and cost nothing until written again), or stores.
void clear_zeroed(const ZeroedBlock& block);
void release_zeroed(const ZeroedBlock& block);

// Zeroed pages for a large table of a record that lives as long as the
// process: never given back, so that nothing that runs at exit can meet a
// table gone. The records are set up before main; without memory the
// program's new-handler ends it (std::bad_alloc where none is set).
class ZeroedPages {
public:
    explicit ZeroedPages(std::size_t bytes);
    ZeroedPages(const ZeroedPages&) = delete;
    ZeroedPages& operator=(const ZeroedPages&) = delete;
    void* data() const { return block_.data; }
    void clear() { clear_zeroed(block_); }

private:
    ZeroedBlock block_;
};

} // namespace tarvona
