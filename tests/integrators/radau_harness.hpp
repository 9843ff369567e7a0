// Calls IMPRK5 with work arrays of exactly the minimal lengths, the option
// slots cleared as the programs clear them, and captures the console.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "integrators/imprk5.hpp"
#include "runtime/units.hpp"

namespace radau_test {

using namespace tarvona;

struct Options {
    double rtol = 1e-8, atol = 1e-8;
    std::vector<double> rtolv, atolv; // per component when not empty
    double h = 0.0;
    JAC jac = nullptr;
    int jacflg = 0;
    int jaclow = -1, jacupp = -1; // -1: N (full); other values are passed as they are
    MAS mas = nullptr;
    int masflg = 0, maslow = 0, masupp = 0;
    SOLOUT solout = nullptr;
    int iout = 1;
    bool null_solout = false; // pass no SOLOUT at all
    std::array<int, 8> iwork{};    // option slots 1..7 (index 0 unused)
    std::array<double, 8> work{};  // option slots 1..7 (index 0 unused)
    int lwork_delta = 0, liwork_delta = 0, lrcont_delta = 0; // added to the minimal lengths
};

struct Result {
    double x = 0, h = 0;
    std::vector<double> y;
    int idid = 0;
    RadauStepCounters stats{};
    std::string console;
};

inline long long min_lwork(int n, const Options& o)
{
    long long jl = o.jaclow == -1 ? n : o.jaclow, ju = o.jacupp == -1 ? n : o.jacupp;
    bool banded = jl != n;
    long long jrows = banded ? jl + ju + 1 : n;
    long long erows = banded ? 2 * jl + ju + 1 : n;
    long long mrows = o.masflg == 0 ? 0 : (o.maslow == n ? n : o.maslow + o.masupp + 1);
    return n * (jrows + mrows + 3 * erows + 8) + 7;
}

inline void quiet_solout(int, double, double, const double*, int, int&) {}

inline Result integrate(int n, FCN f, double x0, std::vector<double> y0, double xend, const Options& o)
{
    Result r;
    r.x = x0;
    r.y = std::move(y0);
    r.h = o.h;
    // Absurd sizes (input-check cases) are passed as they are but never allocated.
    long long want = min_lwork(n, o) + o.lwork_delta;
    int lwork = static_cast<int>(std::clamp(want, 20LL, 100000LL));
    int liwork = std::max(3 * n + 7 + o.liwork_delta, 20);
    std::vector<double> work(static_cast<size_t>(lwork), 0.0);
    std::vector<int> iwork(static_cast<size_t>(liwork), 0);
    for (int k = 1; k <= 7; ++k) {
        work[static_cast<size_t>(k - 1)] = o.work[static_cast<size_t>(k)];
        iwork[static_cast<size_t>(k - 1)] = o.iwork[static_cast<size_t>(k)];
    }
    std::vector<double> rtol = o.rtolv.empty() ? std::vector<double>{o.rtol} : o.rtolv;
    std::vector<double> atol = o.atolv.empty() ? std::vector<double>{o.atol} : o.atolv;
    int itolv = o.rtolv.empty() ? 0 : 1;
    int jl = o.jaclow == -1 ? n : o.jaclow, ju = o.jacupp == -1 ? n : o.jacupp;
    testing::internal::CaptureStdout();
    IMPRK5(n, f, r.x, r.y.data(), xend, r.h, rtol.data(), atol.data(), itolv, o.jac, o.jacflg, jl, ju, o.mas,
           o.masflg, o.maslow, o.masupp, o.null_solout ? nullptr : o.solout ? o.solout : quiet_solout, o.iout, work.data(),
           static_cast<int>(std::min(want, 100000LL)), iwork.data(), 3 * n + 7 + o.liwork_delta, 4 * n + 4 + o.lrcont_delta,
           r.idid);
    flush_unit(console_unit);
    r.console = testing::internal::GetCapturedStdout();
    r.stats = IMPSTA;
    return r;
}

inline std::vector<std::string> lines(const std::string& s)
{
    std::vector<std::string> out;
    size_t p = 0;
    while (p < s.size()) {
        size_t e = s.find('\n', p);
        if (e == std::string::npos) e = s.size();
        out.push_back(s.substr(p, e - p));
        p = e + 1;
    }
    return out;
}

// Largest |a_i - b_i| / (1 + |b_i|).
inline double max_rel_diff(const std::vector<double>& a, const std::vector<double>& b)
{
    double m = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double d = std::fabs(a[i] - b[i]) / (1.0 + std::fabs(b[i]));
        if (std::isnan(d)) return d;
        m = std::max(m, d);
    }
    return m;
}

} // namespace radau_test
