// Floating-point exceptions as a recoverable condition, in marked scopes.
//
// The programs run with traps on invalid operations, divisions by zero and
// overflows (enable_fp_traps): such an exception ends the process with a
// diagnostic. Where the caller can do better with a failed computation (a
// solver that shortens its step when its trial point cannot be evaluated),
// the computation runs as a guarded evaluation:
//
//   std::string why;
//   if (!guarded_evaluation([&] { evaluate(x); }, &why)) answer "not evaluable";
//
// Inside it the traps are masked, so an exception only raises its flag. The
// code inside calls check_fp_exceptions() where a result is about to be used
// (after every model call), and abandon_evaluation() where it meets a failure
// of its own (an integrator that gives up, a value that is not finite). Both
// leave the evaluation at once, through the C++ exception
// EvaluationAbandoned, which guarded_evaluation catches: code between them
// must not hold resources that only a normal return releases. A flag still
// raised when the evaluation returns fails it as well.
//
// On the way out, whether the evaluation completed or not, the
// floating-point environment (trap masks and exception flags) is restored
// exactly as it was on entry. Outside a guarded evaluation nothing changes:
// check_fp_exceptions() does nothing, and a failure takes the path it always
// took (in_guarded_evaluation() tells which).
//
// FpTrapsMasked is the plain part of the same idea, for code that wants to
// test the flags itself (a number conversion, an integrator that reports an
// overflow as its own failure).
#pragma once

#include <cfenv>
#include <string>
#include <utility>

namespace tarvona {

// Masks the traps and clears the exception flags for its lifetime; restores
// the environment of its construction when destroyed.
class FpTrapsMasked {
public:
    FpTrapsMasked();
    ~FpTrapsMasked();
    FpTrapsMasked(const FpTrapsMasked&) = delete;
    FpTrapsMasked& operator=(const FpTrapsMasked&) = delete;

    // An invalid operation, a division by zero or an overflow since the
    // construction (or the last clear()).
    bool raised() const;
    void clear();

private:
    std::fenv_t saved_;
};

// The exception that leaves a guarded evaluation.
class EvaluationAbandoned {
public:
    explicit EvaluationAbandoned(std::string why) : why_(std::move(why)) {}
    const std::string& why() const { return why_; }

private:
    std::string why_;
};

namespace guard_detail {
// Guarded evaluations that run on this thread (they may nest). Constant
// initialized: reading it needs no initialization call.
extern thread_local constinit int depth;

// The floating-point exceptions that abandon a guarded evaluation.
constexpr int TRAPPED = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// The raised flags among TRAPPED. On x86-64 the two status registers are
// read directly, as fetestexcept does, without the call: this runs after
// every model call.
inline int raised_trapped_flags()
{
#if defined(__x86_64__) && defined(__GNUC__)
    unsigned short x87_status;
    unsigned int sse_status;
    __asm__ volatile("fnstsw %0" : "=am"(x87_status));
    __asm__ volatile("stmxcsr %0" : "=m"(sse_status));
    return static_cast<int>((x87_status | sse_status) & TRAPPED);
#else
    return std::fetestexcept(TRAPPED);
#endif
}

[[noreturn]] void abandon_on_raised_flags();
} // namespace guard_detail

// True while a guarded evaluation runs (on this thread).
inline bool in_guarded_evaluation() { return guard_detail::depth > 0; }

// Inside a guarded evaluation: abandons it when an invalid operation, a
// division by zero or an overflow has occurred in it. Elsewhere: nothing.
inline void check_fp_exceptions()
{
    if (guard_detail::depth > 0 && guard_detail::raised_trapped_flags() != 0) guard_detail::abandon_on_raised_flags();
}

// Abandons the guarded evaluation that runs, giving the reason. Only to be
// called inside one.
[[noreturn]] void abandon_evaluation(std::string why);

// Text of the first raised exception flag among invalid, division by zero
// and overflow ("floating-point overflow", ...), or "" when none is raised.
std::string raised_fp_exception();

namespace guard_detail {
struct Depth {
    Depth();
    ~Depth();
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;
};
} // namespace guard_detail

// Runs evaluate() as a guarded evaluation. True when it completed without a
// floating-point exception; false, with the reason in *why, when it was
// abandoned or left an exception flag raised.
template <class Evaluate>
bool guarded_evaluation(Evaluate&& evaluate, std::string* why = nullptr)
{
    FpTrapsMasked masked;
    guard_detail::Depth depth;
    try {
        evaluate();
    } catch (const EvaluationAbandoned& e) {
        if (why) *why = e.why();
        return false;
    }
    const std::string raised = raised_fp_exception();
    if (raised.empty()) return true;
    if (why) *why = raised;
    return false;
}

} // namespace tarvona
