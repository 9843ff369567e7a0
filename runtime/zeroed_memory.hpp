// Clearing large arrays of static storage without bringing in their pages.
//
// A page of static storage costs a page fault when it is first touched (some
// microseconds each, many times the clearing of the page), and a program's
// static arrays are zero when it starts. Clearing such an array with stores
// touches every page of it, however little of it the run then uses; giving
// its whole pages back to the system clears them without touching them.
#pragma once

#include <cstddef>
#include <type_traits>

namespace tarvona {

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

} // namespace tarvona
