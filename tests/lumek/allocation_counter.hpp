// Counts every heap allocation of the program that includes this header
// (exactly one source file of a program may): it replaces the global
// allocation functions. The replacements pair malloc with free, which the
// compiler cannot see through.
#pragma once

#include <cstdlib>
#include <new>

namespace tarvona::testing_alloc {
inline long allocations = 0;
}

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n)
{
    ++tarvona::testing_alloc::allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
