/*
 * Defines the per-thread nesting counter and the out-of-line parts of the guard. These save and
 * restore the floating-point environment, name the first raised trapped flag, and throw
 * EvaluationAbandoned to leave a guarded evaluation.
 */
#include "runtime/guarded_evaluation.hpp"

namespace tarvona {

thread_local constinit int guard_detail::depth = 0;

FpTrapsMasked::FpTrapsMasked()
{
    // feholdexcept saves the environment, clears the flags and masks every
    // trap in one step.
    std::feholdexcept(&saved_);
}

// fesetenv restores masks and flags together, so flags raised inside the scope do not outlive it.
FpTrapsMasked::~FpTrapsMasked() { std::fesetenv(&saved_); }

bool FpTrapsMasked::raised() const { return guard_detail::raised_trapped_flags() != 0; }

void FpTrapsMasked::clear() { std::feclearexcept(guard_detail::TRAPPED); }

guard_detail::Depth::Depth() { ++depth; }
guard_detail::Depth::~Depth() { --depth; }

std::string raised_fp_exception()
{
    const int flags = guard_detail::raised_trapped_flags();
    // The order of the tests sets priority: overflow, then division by zero, then invalid.
    if (flags & FE_OVERFLOW) return "floating-point overflow";
    if (flags & FE_DIVBYZERO) return "floating-point division by zero";
    if (flags & FE_INVALID) return "invalid floating-point operation";
    return "";
}

void guard_detail::abandon_on_raised_flags() { throw EvaluationAbandoned(raised_fp_exception()); }

void abandon_evaluation(std::string why) { throw EvaluationAbandoned(std::move(why)); }

} // namespace tarvona
