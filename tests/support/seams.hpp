// Guards for the process-wide seams and switches that tests change (the
// model language of RISTAL, the page tricks, the verified runner): every
// test of a binary runs in one process, so a test that changes one puts
// back what it held, however the test ends.
#pragma once

#include <utility>

namespace tarvona::test_support {

// Keeps what `seam` holds now and puts it back when the guard ends; the
// test may change the seam freely meanwhile.
template <class T>
class Kept {
public:
    explicit Kept(T& seam) : seam_(seam), before_(seam) {}
    ~Kept() { seam_ = std::move(before_); }
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

private:
    T& seam_;
    T before_;
};

// Gives `seam` the value `value` for as long as the guard lives.
template <class T>
class Swapped : Kept<T> {
public:
    Swapped(T& seam, T value) : Kept<T>(seam) { seam = std::move(value); }
};

} // namespace tarvona::test_support
