#include "runtime/guarded_evaluation.hpp"

namespace tarvona {

namespace {

constexpr int TRAPPED = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// Guarded evaluations that run (they may nest).
thread_local int guard_depth = 0;

} // namespace

FpTrapsMasked::FpTrapsMasked()
{
    // feholdexcept saves the environment, clears the flags and masks every
    // trap in one step.
    std::feholdexcept(&saved_);
}

FpTrapsMasked::~FpTrapsMasked() { std::fesetenv(&saved_); }

bool FpTrapsMasked::raised() const { return std::fetestexcept(TRAPPED) != 0; }

void FpTrapsMasked::clear() { std::feclearexcept(TRAPPED); }

guard_detail::Depth::Depth() { ++guard_depth; }
guard_detail::Depth::~Depth() { --guard_depth; }

bool in_guarded_evaluation() { return guard_depth > 0; }

std::string raised_fp_exception()
{
    const int flags = std::fetestexcept(TRAPPED);
    if (flags & FE_OVERFLOW) return "floating-point overflow";
    if (flags & FE_DIVBYZERO) return "floating-point division by zero";
    if (flags & FE_INVALID) return "invalid floating-point operation";
    return "";
}

void check_fp_exceptions()
{
    if (guard_depth == 0) return;
    std::string raised = raised_fp_exception();
    if (!raised.empty()) throw EvaluationAbandoned(std::move(raised));
}

void abandon_evaluation(std::string why) { throw EvaluationAbandoned(std::move(why)); }

} // namespace tarvona
