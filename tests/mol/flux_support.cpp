/*
 * Backs the flux-scheme tests with one shared TestFlux: the context from test_context routes flux
 * and Jacobian requests to its closures, counting calls and, when record is set, keeping row 1 of
 * each state range. integrate drives a scheme over an AreaGrid with three-stage Runge-Kutta, each
 * stage filling F from the state, then FLUXX from the scheme. The hooks read test_flux() at each
 * call, not when the context is built.
 */
#include "flux_support.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona::test {

using namespace tarvona::velmor;

TestFlux& test_flux()
{
    // One instance for the whole run; tests reset it by assigning TestFlux{}.
    static TestFlux t;
    return t;
}

namespace {

void eval_flux(const FluxContext& c, double, Mat<double> S, int first, int last, Mat<double> F)
{
    auto& t = test_flux();
    // A range of one point counts as a point call.
    if (first == last) ++t.point_calls;
    else ++t.range_calls;
    if (t.record) {
        std::vector<double> row;
        for (int j = first; j <= last; ++j) row.push_back(S(1, j));
        t.seen_states.push_back(row);
    }
    // Fixed buffers of LD entries, so npde may be at most LD.
    double u[LD], f[LD];
    for (int j = first; j <= last; ++j) {
        for (int i = 1; i <= c.npde; ++i) u[i - 1] = S(i, j);
        t.f(u, f);
        for (int i = 1; i <= c.npde; ++i) F(i, j) = f[i - 1];
    }
}

void eval_jacobian(const FluxContext& c, double, Mat<double> S, int first, int last, double* J)
{
    const int n = c.npde;
    double u[LD];
    // The schemes' f is the negated model flux; the hook hands out the
    // model flux's Jacobian, as the model interface does.
    for (int j = first; j <= last; ++j) {
        for (int i = 1; i <= n; ++i) u[i - 1] = S(i, j);
        // One n*n block per point, stored back to back: with n = 2, point first + 1 starts at J +
        // 4.
        double* block = J + static_cast<std::ptrdiff_t>(j - first) * n * n;
        test_flux().jac(u, block);
        for (int e = 0; e < n * n; ++e) block[e] = -block[e];
        ++test_flux().jacobian_calls;
    }
}

} // namespace

FluxContext test_context(int npde, double apflux, double epsfun)
{
    FluxContext c;
    c.npde = npde;
    c.apflux = apflux;
    c.epsfun = epsfun;
    c.tiny = 1e-10;
    c.flux = eval_flux;
    c.jacobian = eval_jacobian;
    return c;
}

AreaGrid::AreaGrid(int n, double x0, double len, int margin)
    : a(1), b(n), x(n + margin, NAN), U(LD * (n + margin), NAN), F(LD * (n + margin), NAN),
      FLUXX(LD * (n + margin), NAN), UX(LD * (n + margin), 0.0), UXX(LD * (n + margin), 0.0)
{
    // n = 5, x0 = 0.5, len = 2 gives 0.5, 1.0, ..., 2.5; the margin stays NaN.
    for (int p = 1; p <= n; ++p) x[p - 1] = x0 + len * (p - 1) / (n - 1);
}

void integrate(AreaGrid& g, const FluxContext& c, Scheme scheme, double t_end, double speed, double cfl,
               const std::function<double(int i, double t)>& inflow)
{
    const int n = g.b - g.a + 1;
    // t_end = 0.3, speed = 1, cfl = 0.4, h = 1/80 gives 60 steps of dt = 0.005.
    const int steps = static_cast<int>(std::ceil(t_end * speed / (cfl * g.h())));
    const double dt = t_end / steps;
    std::vector<double> u0(g.U), u1(g.U);
    auto L = [&](std::vector<double>& state, double t) {
        // The right-hand side -FLUXX of the state, into g.FLUXX.
        Mat<double> S(state.data(), LD, g.ncols());
        if (inflow)
            for (int i = 1; i <= c.npde; ++i) S(i, g.a) = inflow(i, t);
        c.flux(c, t, S, g.a, g.b, g.f());
        scheme(c, t, S, g.a, g.b, g.xv(), g.f(), g.fx());
    };
    auto axpy = [&](std::vector<double>& out, double wa, const std::vector<double>& A, double wb,
                    const std::vector<double>& B, double wdt) {
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= c.npde; ++i) {
                const std::size_t k = (i - 1) + (j - 1) * LD;
                // Each entry reads B before writing out, so out may be B itself.
                out[k] = wa * A[k] + wb * (B[k] - wdt * g.FLUXX[k]);
            }
    };
    double t = 0;
    for (int s = 0; s < steps; ++s) {
        u0 = g.U;
        L(g.U, t);
        // Stage weights (1, 0), (3/4, 1/4), (1/3, 2/3) with times t, t + dt, t + dt/2.
        axpy(u1, 0.0, u0, 1.0, g.U, dt);
        L(u1, t + dt);
        axpy(u1, 0.75, u0, 0.25, u1, dt);
        L(u1, t + 0.5 * dt);
        axpy(g.U, 1.0 / 3, u0, 2.0 / 3, u1, dt);
        t += dt;
        if (inflow)
            for (int i = 1; i <= c.npde; ++i) g.u()(i, g.a) = inflow(i, t);
    }
}

} // namespace tarvona::test
