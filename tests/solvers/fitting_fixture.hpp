// Shared by the tests of the data-fitting front ends: a caller that drives
// LESKAR, MORLA1, TEFRIN or GOSTEX through reverse communication on a fit
// given by its fitting functions, constraints and Jacobian, with arrays of
// the lengths the fitting programs pass and guard elements behind each
// array that must survive every call.
#pragma once

#include "runtime/view.hpp"
#include "solvers/solvers.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fitting_test {

using tarvona::Mat;

enum class Front { leskar, morla1, tefrin, gostex };
const char* front_name(Front fe);

// A fit: L fitting functions and M constraints (ME equalities first) of N
// parameters. values writes f(1..L) then g(1..M) into out[0..L+M-1];
// jacobian writes their gradients into J(i, k), k = 1..N.
struct Problem {
    int L = 1, N = 1, M = 0, ME = 0;
    std::vector<double> x0, xl, xu;
    std::function<void(const double* x, double* out)> values;
    std::function<void(const double* x, Mat<double> J)> jacobian;
};

// The dimensions a fitting program passes to each front end, and work
// arrays long enough for the front end, the SQP solver and its QP routine.
struct Dims {
    int lmmax, lndim, lmnn2, fjac_cols, lwa, lkwa, lact;
};
Dims program_dims(Front fe, int L, int N, int M);

// Least lengths of WA, KWA and ACTIVE and least column count of FJAC for
// everything the front end and the SQP solver lay out before the QP
// routine's share (what the front end's own length test demands).
struct Needs {
    long long lwa;
    int lkwa, lact, fjac_cols;
};
Needs front_needs(Front fe, int L, int N, int M, int lndim);

constexpr int guard = 8;
constexpr double guard_real = -8.125e77;
constexpr int guard_int = -777777;

// One fit in progress: the caller's arrays (each followed by guard elements)
// and the controls, as the estimation drivers hold them.
struct Fit {
    Front fe;
    Problem p;
    Dims d;
    std::vector<double> x, f, fjac, u, xl, xu, wa;
    std::vector<int> kwa;
    std::unique_ptr<bool[]> active;
    double res = 0.0;
    double acc = 1e-12, accqp = 1e-12, ressiz = 1.0, rhob = 0.1;
    int maxfun = 20, maxit = 100, maxnm = 20, iprint = 0, iout = 40;
    int ifail = 0;
    int function_requests = 0, derivative_requests = 0;
    std::vector<double> last_evaluated; // the point of the last answer to -1

    Fit(Front fe_, Problem p_, Dims d_);
    Fit(Front fe_, Problem p_) : Fit(fe_, p_, program_dims(fe_, p_.L, p_.N, p_.M)) {}

    Mat<double> fjac_view() { return Mat<double>(fjac.data(), d.lmmax, d.fjac_cols); }
    double& J(int i, int k) { return fjac[(i - 1) + static_cast<std::size_t>(k - 1) * d.lmmax]; }
    void evaluate_values();
    void evaluate_jacobian();
    // One call of the front end with the arrays as they are.
    void call();
    // The start point, the evaluations there and the calls until a final
    // IFAIL; returns it. A run of more than max_calls calls fails the test.
    int solve(int max_calls = 2000);
    // Every guard element is intact.
    bool guards_intact() const;
};

// Max-norm distance of the returned fitting values from those evaluated
// afresh at the returned parameters.
double values_error(Fit& fit);

// The lines of the final report in a history text, from the two empty lines
// before its heading to the end.
std::string final_report(const std::string& history);

} // namespace fitting_test
