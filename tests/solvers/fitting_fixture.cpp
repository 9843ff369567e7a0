/*
 * Builds the caller side of the fitting tests: from a fit's L, N and M it derives the dimensions a
 * fitting program passes and the least work lengths each front end demands, allocates every array
 * with guard elements behind it, and drives the chosen front end by reverse communication.
 * Fit::solve evaluates values and Jacobian at the start point, then calls the front end
 * repeatedly, answering IFAIL = -1 with new values and -2 with a new Jacobian until a code of 0 or
 * more comes back, checking the guards after each call. front_needs and program_dims share
 * program_of and sqp_part, so in WA they differ only by the QP routine's share plus 16.
 */
#include "fitting_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace fitting_test {

using namespace tarvona;

const char* front_name(Front fe)
{
    switch (fe) {
    case Front::leskar: return "LESKAR";
    case Front::morla1: return "MORLA1";
    case Front::tefrin: return "TEFRIN";
    case Front::gostex: return "GOSTEX";
    }
    return "?";
}

namespace {

// The nonlinear program each front end hands to the SQP solver: variables,
// constraints, NDIM, MDIM, the front end's own part of WA and the offset of
// what the front end keeps of KWA's length (LKWA - 3 or LKWA - 2 go to the
// solver).
struct Program {
    long long nv, mc, ndim, mdim, own;
    int kwa_kept;
};

// For LESKAR on small_fit (L 3, N 2, M 1): P = 6, five variables, four constraints, NDIM 6, MDIM
// 4, and own part 4 + 12 + 36 = 52.
Program program_of(Front fe, int L, int N, int M, int lndim)
{
    switch (fe) {
    case Front::leskar: {
        const long long P = N + L + 1;
        return {N + L, L + M, P, M + L, (L + M) + 2 * P + P * P, 3};
    }
    case Front::morla1: {
        // MORLA1's NDIM is the LNDIM passed in, so its lengths depend on what the caller chose.
        const long long Q = lndim, mp = M + 2 * L;
        return {N + 2 * L, mp, Q, mp, mp + 2 * Q + mp * Q + Q * Q, 2};
    }
    case Front::tefrin: {
        const long long R = N + 2, mp = M + 2 * L;
        return {N + 1, mp, R, mp, mp + 2 * R + mp * R + R * R, 2};
    }
    case Front::gostex: {
        const long long S = N + 1;
        return {N, M, S, M + 1, 2LL * N + 3 + (M + 1) * S + S * S, 3};
    }
    }
    return {};
}

// The SQP solver's layout for one trial point and the part it keeps in
// front of its QP routine's work array.
long long sqp_part(const Program& pr) { return 6 * pr.mc + 23 * pr.nv + 68 + (pr.nv + pr.mc + 1) + pr.mdim + 50; }

} // namespace

Needs front_needs(Front fe, int L, int N, int M, int lndim)
{
    const Program pr = program_of(fe, L, N, M, lndim);
    const int fjac_cols = fe == Front::leskar ? N + L + 1 : N;
    // Same example: WA 52 + 271 = 323, KWA 5 + 25 + 3 = 33, ACTIVE 2·4 + 10 = 18, and 6 columns of
    // FJAC.
    return {pr.own + sqp_part(pr), static_cast<int>(pr.nv + 25 + pr.kwa_kept),
            static_cast<int>(2 * pr.mc + 10), fjac_cols};
}

Dims program_dims(Front fe, int L, int N, int M)
{
    Dims d{};
    switch (fe) {
    case Front::leskar: d = {M + L, L + N + 1, M + 3 * L + 2 * N + 2, L + N + 1, 0, 0, 0}; break;
    case Front::morla1: d = {M + 2 * L, N + 2 * L + 1, M + 6 * L + 2 * N + 2, N, 0, 0, 0}; break;
    case Front::tefrin: d = {M + L, N + 2, M + 2 * L + 2 * N + 4, N, 0, 0, 0}; break;
    case Front::gostex: d = {M + L, N + 1, M + 2 * N + 2, N, 0, 0, 0}; break;
    }
    const Program pr = program_of(fe, L, N, M, d.lndim);
    // The QP routine's share: ZELQ's length formula for the solver's NDIM,
    // which also covers PRUL's reduced problem.
    const long long qp = (3 * pr.ndim * pr.ndim) / 2 + 10 * pr.ndim + pr.mc + pr.mdim + 1;
    d.lwa = static_cast<int>(pr.own + sqp_part(pr) + qp + 16);
    d.lkwa = static_cast<int>(pr.nv + 60);
    d.lact = static_cast<int>(2 * pr.mc + 10);
    return d;
}

namespace {

template <class T>
std::vector<T> guarded(std::size_t n, T fill, T guard_value)
{
    // n + guard elements, all holding guard_value, of which the first n are then overwritten with
    // fill.
    std::vector<T> v(n + guard, guard_value);
    std::fill(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n), fill);
    return v;
}

template <class T>
bool tail_intact(const std::vector<T>& v, T guard_value)
{
    // memcmp compares bit patterns, so a guard counts as intact only if every one of its bytes is
    // unchanged.
    return std::all_of(v.end() - guard, v.end(), [&](T e) { return std::memcmp(&e, &guard_value, sizeof e) == 0; });
}

// ACTIVE holds bool, so its guard is raw bytes, set with memset and read back as unsigned char,
// never as bool.
constexpr unsigned char guard_byte = 0x5A;

} // namespace

Fit::Fit(Front fe_, Problem p_, Dims d_) : fe(fe_), p(std::move(p_)), d(d_)
{
    // x, xl and xu have LNDIM entries because front ends keep added variables behind the N
    // parameters; f has L + M entries whatever the dimensions.
    x = guarded<double>(d.lndim, 0.0, guard_real);
    xl = guarded<double>(d.lndim, 0.0, guard_real);
    xu = guarded<double>(d.lndim, 0.0, guard_real);
    f = guarded<double>(p.L + p.M, 0.0, guard_real);
    // Column-major with LMMAX rows as the leading dimension, the layout that J(i, k) and fjac_view
    // assume.
    fjac = guarded<double>(static_cast<std::size_t>(d.lmmax) * d.fjac_cols, 0.0, guard_real);
    u = guarded<double>(d.lmnn2, 0.0, guard_real);
    wa = guarded<double>(d.lwa, 0.0, guard_real);
    kwa = guarded<int>(d.lkwa, 0, guard_int);
    active.reset(new bool[d.lact + guard]);
    std::memset(active.get(), 0, d.lact);
    std::memset(active.get() + d.lact, guard_byte, guard);
    // Only the first N entries come from the problem; at throws when x0, xl or xu is shorter, and
    // the added variables start at zero.
    for (int i = 0; i < p.N; ++i) {
        x[i] = p.x0.at(i);
        xl[i] = p.xl.at(i);
        xu[i] = p.xu.at(i);
    }
}

void Fit::evaluate_values() { p.values(x.data(), f.data()); }

// The view has LMMAX rows but only N columns, so the problem's Jacobian never touches added
// columns such as LESKAR's, which the front end fills.
void Fit::evaluate_jacobian() { p.jacobian(x.data(), Mat<double>(fjac.data(), d.lmmax, p.N)); }

void Fit::call()
{
    // The front end gets all fjac_cols columns, and it reads and writes ifail, ressiz and res in
    // the fit between calls.
    const Mat<double> jac = fjac_view();
    switch (fe) {
    case Front::leskar:
        LESKAR(p.M, p.ME, p.L, p.N, d.lndim, d.lmnn2, x.data(), f.data(), res, jac, u.data(), xl.data(), xu.data(), acc,
               accqp, ressiz, maxfun, maxit, maxnm, rhob, iprint, iout, ifail, wa.data(), d.lwa, kwa.data(), d.lkwa,
               active.get(), d.lact);
        break;
    case Front::morla1:
        MORLA1(p.M, p.ME, p.L, p.N, d.lndim, d.lmnn2, x.data(), f.data(), res, jac, u.data(), xl.data(), xu.data(), acc,
               accqp, ressiz, maxfun, maxit, maxnm, rhob, iprint, iout, ifail, wa.data(), d.lwa, kwa.data(), d.lkwa,
               active.get(), d.lact, ZELQ);
        break;
    case Front::tefrin:
        TEFRIN(p.M, p.ME, p.L, p.N, d.lndim, d.lmnn2, x.data(), f.data(), res, jac, u.data(), xl.data(), xu.data(), acc,
               accqp, ressiz, maxfun, maxit, maxnm, rhob, iprint, iout, ifail, wa.data(), d.lwa, kwa.data(), d.lkwa,
               active.get(), d.lact);
        break;
    case Front::gostex:
        GOSTEX(p.M, p.ME, p.L, p.N, d.lndim, d.lmnn2, x.data(), f.data(), res, jac, u.data(), xl.data(), xu.data(), acc,
               accqp, ressiz, maxfun, maxit, maxnm, rhob, iprint, iout, ifail, wa.data(), d.lwa, kwa.data(), d.lkwa,
               active.get(), d.lact, ZELQ);
        break;
    }
}

int Fit::solve(int max_calls)
{
    evaluate_values();
    evaluate_jacobian();
    // Records the point whose values f holds, for tests that compare it with the returned x.
    last_evaluated.assign(x.begin(), x.begin() + p.N);
    ifail = 0;
    for (int calls = 0; calls < max_calls; ++calls) {
        call();
        EXPECT_TRUE(guards_intact()) << front_name(fe) << " wrote past an array";
        // -1 asks for values and -2 for the Jacobian at the current x; 0 or more ends the run; any
        // other negative code just calls again.
        if (ifail == -1) {
            ++function_requests;
            evaluate_values();
            last_evaluated.assign(x.begin(), x.begin() + p.N);
        } else if (ifail == -2) {
            ++derivative_requests;
            evaluate_jacobian();
        } else if (ifail >= 0) {
            return ifail;
        }
    }
    ADD_FAILURE() << front_name(fe) << " did not finish in " << max_calls << " calls";
    return ifail;
}

bool Fit::guards_intact() const
{
    bool ok = tail_intact(x, guard_real) && tail_intact(xl, guard_real) && tail_intact(xu, guard_real) &&
              tail_intact(f, guard_real) && tail_intact(fjac, guard_real) && tail_intact(u, guard_real) &&
              tail_intact(wa, guard_real) && tail_intact(kwa, guard_int);
    const auto* bytes = reinterpret_cast<const unsigned char*>(active.get() + d.lact);
    for (int k = 0; k < guard; ++k) ok = ok && bytes[k] == guard_byte;
    return ok;
}

double values_error(Fit& fit)
{
    std::vector<double> fresh(static_cast<std::size_t>(fit.p.L + fit.p.M));
    fit.p.values(fit.x.data(), fresh.data());
    double err = 0.0;
    for (std::size_t k = 0; k < fresh.size(); ++k) {
        const double e = std::fabs(fresh[k] - fit.f[k]);
        if (!(e <= err)) err = e; // a NaN sticks
    }
    return err;
}

std::string final_report(const std::string& history)
{
    std::vector<std::string> lines;
    std::istringstream in(history);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // head stays at lines.size() when no heading is found; the loop keeps the last heading when
    // there are several.
    std::size_t head = lines.size();
    for (std::size_t k = 0; k < lines.size(); ++k)
        if (lines[k].find(" --- Final Convergence Analysis of ") != std::string::npos) head = k;
    if (head == lines.size() || head < 2) return {};
    std::string out;
    for (std::size_t k = head - 2; k < lines.size(); ++k) out += lines[k] + "\n";
    return out;
}

} // namespace fitting_test
