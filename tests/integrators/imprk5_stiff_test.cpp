// Stiff reference problems with published reference solutions (the IVP test
// set of Hairer and Wanner and of Mazzia et al.): Robertson's chemical
// kinetics to t = 1e11, Van der Pol's oscillator with mu = 1000 and HIRES.
// Each must reach its reference to the requested accuracy.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/integrators/radau_harness.hpp"

using namespace radau_test;

namespace {

// ---- Robertson
void rober_f(int, double, const double* y, double* f)
{
    f[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
    f[2] = 3e7 * y[1] * y[1];
    f[1] = -f[0] - f[2];
}
void rober_jac(int, double, const double* y, double* d, int ld)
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
const std::vector<double> rober_ref = {0.2083340149701255e-07, 0.8333360770334713e-13, 0.9999999791665050e+00};

// ---- Van der Pol, y'' = mu (1 - y^2) y' - y with mu = 1000, on [0, 2000]
constexpr double vdp_mu = 1000.0;
void vdp_f(int, double, const double* y, double* f)
{
    f[0] = y[1];
    f[1] = vdp_mu * (1 - y[0] * y[0]) * y[1] - y[0];
}
void vdp_jac(int, double, const double* y, double* d, int ld)
{
    d[0] = 0.0;
    d[1] = -2 * vdp_mu * y[0] * y[1] - 1;
    d[ld] = 1.0;
    d[ld + 1] = vdp_mu * (1 - y[0] * y[0]);
}
const std::vector<double> vdp_ref = {0.1706167732170469e+01, -0.8928097010248125e-03};

// ---- HIRES on [0, 321.8122]
void hires_f(int, double, const double* y, double* f)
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
const std::vector<double> hires_y0 = {1, 0, 0, 0, 0, 0, 0, 0.0057};
const std::vector<double> hires_ref = {0.7371312573325668e-3, 0.1442485726316185e-3, 0.5888729740967575e-4,
                                       0.1175651343283149e-2, 0.2386356198831331e-2, 0.6238968252742796e-2,
                                       0.2849998395185769e-2, 0.2850001604814231e-2};

// Largest relative error over the components above `floor` in magnitude.
double rel_error(const std::vector<double>& y, const std::vector<double>& ref)
{
    double m = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        double e = std::fabs(y[i] - ref[i]) / std::fabs(ref[i]);
        if (std::isnan(e)) return e;
        m = std::max(m, e);
    }
    return m;
}

} // namespace

struct ToleranceCase {
    double tol;
    double expect; // largest relative error allowed against the reference
    bool fd_jacobian;
};

class Robertson : public ::testing::TestWithParam<ToleranceCase> {};

TEST_P(Robertson, ReachesReferenceAtOneEEleven)
{
    auto [tol, expect, fd] = GetParam();
    Options o;
    // y2 stays below 4e-5: its absolute tolerance must be scaled down with it.
    o.rtolv = {tol, tol, tol};
    o.atolv = {1e-6 * tol, 1e-10 * tol, 1e-6 * tol};
    o.h = 1e-6;
    if (!fd) {
        o.jac = rober_jac;
        o.jacflg = 1;
    }
    Result r = integrate(3, rober_f, 0.0, {1, 0, 0}, 1e11, o);
    ASSERT_EQ(r.idid, 1) << r.console;
    EXPECT_EQ(r.x, 1e11);
    double err = rel_error(r.y, rober_ref);
    EXPECT_TRUE(err < expect) << "tol " << tol << " error " << err << " steps " << r.stats.NSTEPS;
    // Mass is conserved up to the tolerance.
    EXPECT_TRUE(std::fabs(r.y[0] + r.y[1] + r.y[2] - 1.0) < 10 * tol);
}

INSTANTIATE_TEST_SUITE_P(Tolerances, Robertson,
                         ::testing::Values(ToleranceCase{1e-6, 1e-4, false}, ToleranceCase{1e-10, 1e-7, false},
                                           ToleranceCase{1e-8, 1e-5, true}));

class VanDerPol : public ::testing::TestWithParam<ToleranceCase> {};

TEST_P(VanDerPol, MuThousandReachesReference)
{
    auto [tol, expect, fd] = GetParam();
    Options o;
    o.rtol = o.atol = tol;
    o.h = 1e-6;
    if (!fd) {
        o.jac = vdp_jac;
        o.jacflg = 1;
    }
    Result r = integrate(2, vdp_f, 0.0, {2, 0}, 2000.0, o);
    ASSERT_EQ(r.idid, 1) << r.console;
    EXPECT_EQ(r.x, 2000.0);
    double err = rel_error(r.y, vdp_ref);
    EXPECT_TRUE(err < expect) << "tol " << tol << " error " << err << " steps " << r.stats.NSTEPS;
}

INSTANTIATE_TEST_SUITE_P(Tolerances, VanDerPol,
                         ::testing::Values(ToleranceCase{1e-6, 1e-3, false}, ToleranceCase{1e-10, 1e-7, false},
                                           ToleranceCase{1e-8, 1e-5, true}));

class Hires : public ::testing::TestWithParam<ToleranceCase> {};

TEST_P(Hires, ReachesReference)
{
    auto [tol, expect, fd] = GetParam();
    Options o;
    o.rtol = tol;
    o.atol = 1e-4 * tol;
    o.h = 1e-6;
    (void)fd;
    Result r = integrate(8, hires_f, 0.0, hires_y0, 321.8122, o);
    ASSERT_EQ(r.idid, 1) << r.console;
    EXPECT_EQ(r.x, 321.8122);
    double err = rel_error(r.y, hires_ref);
    EXPECT_TRUE(err < expect) << "tol " << tol << " error " << err << " steps " << r.stats.NSTEPS;
}

INSTANTIATE_TEST_SUITE_P(Tolerances, Hires,
                         ::testing::Values(ToleranceCase{1e-6, 1e-3, true}, ToleranceCase{1e-10, 1e-7, true}));
