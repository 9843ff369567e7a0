// Shared helpers of the QP and SQP tests: problem containers, exact-length
// work arrays, a reproducible random source and an output unit to read back.
#pragma once

#include "solvers/qp.hpp"

#include "runtime/units.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarvona::testing {

// xorshift64*: the same numbers on every platform and library.
struct Rng {
    std::uint64_t state;
    explicit Rng(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    double uniform(double lo, double hi)
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const std::uint64_t v = state * 0x2545F4914F6CDD1DULL;
        return lo + (hi - lo) * static_cast<double>(v >> 11) * 0x1.0p-53;
    }
};

// One QP in the QPSLVE form, column-major with its own leading dimensions.
struct Qp {
    int n = 0, m = 0, me = 0, mdim = 0, ndim = 0;
    std::vector<double> c, d, a, b, xl, xu;

    Qp() = default;
    Qp(int n_, int m_, int me_, int mdim_ = -1, int ndim_ = -1)
        : n(n_), m(m_), me(me_), mdim(mdim_ < 0 ? std::max(m_, 1) : mdim_), ndim(ndim_ < 0 ? n_ : ndim_),
          c(static_cast<std::size_t>(ndim) * ndim, 0.0), d(ndim, 0.0), a(static_cast<std::size_t>(mdim) * ndim, 0.0),
          b(std::max(mdim, 1), 0.0), xl(ndim, -1e10), xu(ndim, 1e10)
    {
    }
    double& C(int i, int j) { return c[(i - 1) + static_cast<std::size_t>(j - 1) * ndim]; }
    double& A(int j, int i) { return a[(j - 1) + static_cast<std::size_t>(i - 1) * mdim]; }
    double C(int i, int j) const { return c[(i - 1) + static_cast<std::size_t>(j - 1) * ndim]; }
    double A(int j, int i) const { return a[(j - 1) + static_cast<std::size_t>(i - 1) * mdim]; }
};

struct QpRun {
    int ifail = -99;
    std::vector<double> x, u, war;
    std::vector<int> iwar;
};

inline int zelq_lwar(int ndim, int m, int mdim) { return (3 * ndim * ndim) / 2 + 10 * ndim + m + mdim + 1; }

// ZELQ with work arrays of exactly the required length (plus extra).
inline QpRun run_zelq(const Qp& p, double eps = 1e-12, int iprint = 0, int iout = 6, int extra = 0,
                      int mode = 1)
{
    QpRun r;
    r.x.assign(p.n, 0.0);
    r.u.assign(p.m + 2 * p.n, -7.0);
    r.war.assign(zelq_lwar(p.ndim, p.m, p.mdim) + extra, 0.0);
    r.iwar.assign(p.n, 0);
    ZELQ(p.m, p.me, p.mdim, p.n, p.ndim, p.m + 2 * p.n, p.c.data(), p.d.data(), p.a.data(), p.b.data(),
         p.xl.data(), p.xu.data(), r.x.data(), r.u.data(), eps, mode, iout, r.ifail, iprint, r.war.data(),
         static_cast<int>(r.war.size()), r.iwar.data(), static_cast<int>(r.iwar.size()));
    return r;
}

inline long long prul_required(int n_total, int l, int m)
{
    const long long n = n_total - l, mr = std::max(m - l, 0), m1 = std::max(mr, 1LL);
    const long long lam = std::max(n * l, (3 * n * n) / 2 + 2 * mr + 10 * n + 1);
    return n * n + n + n * m1 + m1 + 1 + lam;
}

// PRUL with L residuals; lwar_delta is added to the smallest accepted length.
inline QpRun run_prul(const Qp& p, int l, double eps = 1e-12, int iprint = 0, int iout = 6, int ifail_in = 1,
                      long long lwar_delta = 0)
{
    QpRun r;
    r.x.assign(p.n, 0.0);
    r.u.assign(p.m + 2 * p.n, -7.0);
    r.war.assign(prul_required(p.n, l, p.m) + 1 + std::max(lwar_delta, 0LL), 0.0);
    r.iwar.assign(p.n - l + 1, 0);
    r.iwar[0] = l;
    r.ifail = ifail_in;
    const int lwar = static_cast<int>(prul_required(p.n, l, p.m) + 1 + lwar_delta);
    PRUL(p.m, p.me, p.mdim, p.n, p.ndim, p.m + 2 * p.n, p.c.data(), p.d.data(), p.a.data(), p.b.data(),
         p.xl.data(), p.xu.data(), r.x.data(), r.u.data(), eps, 1, iout, r.ifail, iprint, r.war.data(), lwar,
         r.iwar.data(), static_cast<int>(r.iwar.size()));
    return r;
}

// Largest component of the Lagrangian gradient C x + D − Σ U_j a_j − U_l + U_u.
inline double stationarity(const Qp& p, const std::vector<double>& x, const std::vector<double>& u)
{
    double worst = 0;
    for (int i = 1; i <= p.n; ++i) {
        double g = p.d[i - 1];
        for (int j = 1; j <= p.n; ++j) g += p.C(i, j) * x[j - 1];
        for (int j = 1; j <= p.m; ++j) g -= u[j - 1] * p.A(j, i);
        g -= u[p.m + i - 1];
        g += u[p.m + p.n + i - 1];
        worst = std::max(worst, std::fabs(g));
    }
    return worst;
}

// An output unit on a temporary file whose lines can be read back.
struct CapturedUnit {
    int unit;
    std::filesystem::path path;
    explicit CapturedUnit(int u) : unit(u)
    {
        char tmpl[] = "/tmp/tarvona_qpXXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd >= 0) ::close(fd);
        path = tmpl;
        open_unit(unit, path.string(), "REPLACE");
    }
    ~CapturedUnit()
    {
        close_unit(unit);
        std::filesystem::remove(path);
    }
    std::vector<std::string> lines()
    {
        flush_unit(unit);
        std::ifstream in(path);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
};

} // namespace tarvona::testing
