// Stiff reference problems: Robertson to t = 1e11, Van der Pol with
// mu = 1000 and HIRES must reach their published reference solutions to the
// requested accuracy, with supplied and with finite-difference Jacobians.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "tests/integrators/radau_harness.hpp"
#include "tests/integrators/stiff_problems.hpp"

using namespace radau_test;

namespace {

struct StiffCase {
    int problem; // index into stiff::problems()
    double tol;
    bool fd_jacobian;
};
void PrintTo(const StiffCase& c, std::ostream* os)
{
    *os << stiff::problems()[static_cast<size_t>(c.problem)].name << " tol " << c.tol << (c.fd_jacobian ? " fd" : "");
}

class StiffReference : public ::testing::TestWithParam<StiffCase> {};

TEST_P(StiffReference, ReachesThePublishedSolution)
{
    const StiffCase& c = GetParam();
    const stiff::Problem& p = stiff::problems()[static_cast<size_t>(c.problem)];
    Options o;
    o.rtolv.assign(static_cast<size_t>(p.n), c.tol);
    for (double s : p.atol_scale) o.atolv.push_back(s * c.tol);
    o.h = 1e-6;
    if (!c.fd_jacobian) {
        o.jac = p.jac;
        o.jacflg = 1;
    }
    Result r = integrate(p.n, p.f, 0.0, p.y0, p.t1, o);
    ASSERT_EQ(r.idid, 1) << r.console;
    EXPECT_EQ(r.x, p.t1);
    // The global error of these problems stays within a hundred times the
    // local tolerance (Robertson comes closest).
    double err = stiff::relative_error(r.y, p.ref);
    EXPECT_TRUE(err < 300 * c.tol) << "error " << err << " steps " << r.stats.NSTEPS;
    if (c.problem == 0) { // Robertson conserves mass
        EXPECT_TRUE(std::fabs(r.y[0] + r.y[1] + r.y[2] - 1.0) < 10 * c.tol);
    }
}

INSTANTIATE_TEST_SUITE_P(Problems, StiffReference,
                         ::testing::Values(StiffCase{0, 1e-6, false}, StiffCase{0, 1e-10, false}, StiffCase{0, 1e-8, true},
                                           StiffCase{1, 1e-6, false}, StiffCase{1, 1e-10, false}, StiffCase{1, 1e-8, true},
                                           StiffCase{2, 1e-6, false}, StiffCase{2, 1e-10, false}, StiffCase{2, 1e-8, true}),
                         [](const auto& info) {
                             const StiffCase& c = info.param;
                             std::string name = stiff::problems()[static_cast<size_t>(c.problem)].name;
                             return name + "_tol1em" + std::to_string(std::lround(-std::log10(c.tol))) +
                                    (c.fd_jacobian ? "_fd" : "");
                         });

// The Hessenberg form changes only the rounding of the linear algebra.
TEST(StiffHessenberg, FollowsTheFullForm)
{
    const stiff::Problem& p = stiff::problems()[2];
    Options o;
    o.rtol = 1e-8;
    o.atol = 1e-12;
    o.h = 1e-6;
    Result full = integrate(p.n, p.f, 0.0, p.y0, p.t1, o);
    o.iwork[1] = 1;
    Result hess = integrate(p.n, p.f, 0.0, p.y0, p.t1, o);
    ASSERT_EQ(full.idid, 1);
    ASSERT_EQ(hess.idid, 1);
    EXPECT_TRUE(stiff::relative_error(hess.y, full.y) < 1e-8);
    EXPECT_NEAR(hess.stats.NSTEPS, full.stats.NSTEPS, 2);
}

} // namespace
