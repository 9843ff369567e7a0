// 1-based, column-major views over caller-owned storage.
//
// The numerical code indexes arrays as its formulas do: v(i) for i = 1..n and
// a(i, j) for a matrix stored column by column with leading dimension ld.
// With TARVONA_CHECKED defined every access is bounds-checked and a violation
// aborts with the index and the extent; otherwise the access is a plain load.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace tarvona {

[[noreturn]] inline void view_bounds_fault(const char* what, long i, long j, long n, long m)
{
    std::fprintf(stderr, "tarvona: %s index (%ld, %ld) outside (1..%ld, 1..%ld)\n", what, i, j, n, m);
    std::abort();
}

template <class T>
struct Vec {
    T* ptr = nullptr;
    int n = 0;

    constexpr Vec() = default;
    constexpr Vec(T* p, int len) : ptr(p), n(len) {}

    T& operator()(int i) const
    {
#ifdef TARVONA_CHECKED
        if (i < 1 || i > n) view_bounds_fault("vector", i, 1, n, 1);
#endif
        return ptr[i - 1];
    }
    // Sub-vector starting at element `first` (1-based) with `len` elements.
    Vec sub(int first, int len) const
    {
#ifdef TARVONA_CHECKED
        if (len < 0 || first < 1 || (len > 0 && first + len - 1 > n))
            view_bounds_fault("sub-vector", first, len, n, 1);
#endif
        return Vec(ptr + (first - 1), len);
    }
    // Address of element i, for handing a tail of the array to another routine
    // the way Fortran passes A(i). i = n + 1 (one past the end) is allowed.
    T* at(int i) const
    {
#ifdef TARVONA_CHECKED
        if (i < 1 || i > n + 1) view_bounds_fault("vector address", i, 1, n, 1);
#endif
        return ptr + (i - 1);
    }
    int size() const { return n; }
};

template <class T>
struct Mat {
    T* ptr = nullptr;
    int ld = 0;     // leading dimension: distance between columns
    int ncols = 0;  // columns addressable through this view
    int nrows = -1; // rows checked in checked builds; -1 means ld

    constexpr Mat() = default;
    constexpr Mat(T* p, int lead, int cols) : ptr(p), ld(lead), ncols(cols) {}
    constexpr Mat(T* p, int lead, int cols, int rows) : ptr(p), ld(lead), ncols(cols), nrows(rows) {}

    T& operator()(int i, int j) const
    {
#ifdef TARVONA_CHECKED
        int rows = nrows < 0 ? ld : nrows;
        if (i < 1 || i > rows || j < 1 || j > ncols) view_bounds_fault("matrix", i, j, rows, ncols);
#endif
        return ptr[(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * ld];
    }
    // Column j as a vector of ld (or nrows) elements.
    Vec<T> col(int j) const
    {
#ifdef TARVONA_CHECKED
        if (j < 1 || j > ncols) view_bounds_fault("matrix column", 1, j, ld, ncols);
#endif
        return Vec<T>(ptr + static_cast<std::ptrdiff_t>(j - 1) * ld, nrows < 0 ? ld : nrows);
    }
    // Address of element (i, j), as Fortran passes A(i, j) to a routine.
    T* at(int i, int j) const
    {
#ifdef TARVONA_CHECKED
        int rows = nrows < 0 ? ld : nrows;
        if (i < 1 || i > rows + 1 || j < 1 || j > ncols + 1) view_bounds_fault("matrix address", i, j, rows, ncols);
#endif
        return ptr + (i - 1) + static_cast<std::ptrdiff_t>(j - 1) * ld;
    }
};

template <class T>
Vec<T> vec(T* p, int n) { return Vec<T>(p, n); }
template <class T>
Mat<T> mat(T* p, int ld, int ncols) { return Mat<T>(p, ld, ncols); }

} // namespace tarvona
