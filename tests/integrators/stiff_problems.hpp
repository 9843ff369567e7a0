// Stiff reference problems with their published reference solutions (the IVP
// test set of Hairer and Wanner and of Mazzia et al.), shared by the tests
// and the benchmark: Robertson's chemical kinetics to t = 1e11, Van der
// Pol's oscillator y'' = mu (1 - y^2) y' - y with mu = 1000 on [0, 2000],
// and HIRES on [0, 321.8122]. Jacobians are full, column-major.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace stiff {

inline void rober_f(int, double, const double* y, double* f)
{
    f[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
    f[2] = 3e7 * y[1] * y[1];
    f[1] = -f[0] - f[2];
}
inline void rober_jac(int, double, const double* y, double* d, int ld)
{
    auto J = [&](int i, int j) -> double& { return d[(i - 1) + (j - 1) * ld]; };
    J(1, 1) = -0.04;
    J(1, 2) = 1e4 * y[2];
    J(1, 3) = 1e4 * y[1];
    J(3, 1) = 0.0;
    J(3, 2) = 6e7 * y[1];
    J(3, 3) = 0.0;
    for (int j = 1; j <= 3; ++j) J(2, j) = -J(1, j) - J(3, j);
}

constexpr double vdp_mu = 1000.0;
inline void vdp_f(int, double, const double* y, double* f)
{
    f[0] = y[1];
    f[1] = vdp_mu * (1 - y[0] * y[0]) * y[1] - y[0];
}
inline void vdp_jac(int, double, const double* y, double* d, int ld)
{
    d[0] = 0.0;
    d[1] = -2 * vdp_mu * y[0] * y[1] - 1;
    d[ld] = 1.0;
    d[ld + 1] = vdp_mu * (1 - y[0] * y[0]);
}

inline void hires_f(int, double, const double* y, double* f)
{
    f[0] = -1.71 * y[0] + 0.43 * y[1] + 8.32 * y[2] + 0.0007;
    f[1] = 1.71 * y[0] - 8.75 * y[1];
    f[2] = -10.03 * y[2] + 0.43 * y[3] + 0.035 * y[4];
    f[3] = 8.32 * y[1] + 1.71 * y[2] - 1.12 * y[3];
    f[4] = -1.745 * y[4] + 0.43 * y[5] + 0.43 * y[6];
    f[5] = -280.0 * y[5] * y[7] + 0.69 * y[3] + 1.71 * y[4] - 0.43 * y[5] + 0.69 * y[6];
    f[6] = 280.0 * y[5] * y[7] - 1.81 * y[6];
    f[7] = -f[6];
}
inline void hires_jac(int, double, const double* y, double* d, int ld)
{
    auto J = [&](int i, int j) -> double& { return d[(i - 1) + (j - 1) * ld]; };
    for (int j = 1; j <= 8; ++j)
        for (int i = 1; i <= 8; ++i) J(i, j) = 0.0;
    J(1, 1) = -1.71, J(1, 2) = 0.43, J(1, 3) = 8.32;
    J(2, 1) = 1.71, J(2, 2) = -8.75;
    J(3, 3) = -10.03, J(3, 4) = 0.43, J(3, 5) = 0.035;
    J(4, 2) = 8.32, J(4, 3) = 1.71, J(4, 4) = -1.12;
    J(5, 5) = -1.745, J(5, 6) = 0.43, J(5, 7) = 0.43;
    J(6, 4) = 0.69, J(6, 5) = 1.71, J(6, 6) = -0.43 - 280.0 * y[7], J(6, 7) = 0.69, J(6, 8) = -280.0 * y[5];
    J(7, 6) = 280.0 * y[7], J(7, 7) = -1.81, J(7, 8) = 280.0 * y[5];
    J(8, 6) = -J(7, 6), J(8, 7) = 1.81, J(8, 8) = -J(7, 8);
}

struct Problem {
    const char* name;
    int n;
    void (*f)(int, double, const double*, double*);
    void (*jac)(int, double, const double*, double*, int);
    double t1;
    std::vector<double> y0, ref;
    std::vector<double> atol_scale; // absolute tolerance = scale * tolerance, per component
};

inline const std::vector<Problem>& problems()
{
    static const std::vector<Problem> all = {
        // y2 stays below 4e-5: its absolute tolerance is scaled down with it.
        {"Robertson", 3, rober_f, rober_jac, 1e11, {1, 0, 0},
         {0.2083340149701255e-07, 0.8333360770334713e-13, 0.9999999791665050e+00}, {1e-6, 1e-10, 1e-6}},
        {"VanDerPol", 2, vdp_f, vdp_jac, 2000.0, {2, 0}, {0.1706167732170469e+01, -0.8928097010248125e-03}, {1, 1}},
        {"HIRES", 8, hires_f, hires_jac, 321.8122, {1, 0, 0, 0, 0, 0, 0, 0.0057},
         {0.7371312573325668e-3, 0.1442485726316185e-3, 0.5888729740967575e-4, 0.1175651343283149e-2,
          0.2386356198831331e-2, 0.6238968252742796e-2, 0.2849998395185769e-2, 0.2850001604814231e-2},
         std::vector<double>(8, 1e-4)},
    };
    return all;
}

// Largest relative error against the reference (NaN when any is NaN).
inline double relative_error(const std::vector<double>& y, const std::vector<double>& ref)
{
    double m = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        double e = std::fabs(y[i] - ref[i]) / std::fabs(ref[i]);
        if (std::isnan(e)) return e;
        m = std::max(m, e);
    }
    return m;
}

} // namespace stiff
