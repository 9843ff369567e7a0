// The model interface: loading with its codes, the packing of every selector,
// the Laplace-domain inversion, and the stop on a failed evaluation. A model
// of C++ functions stands in for the model language.
#include "runtime/guarded_evaluation.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <unistd.h>

namespace tarvona::test {
namespace {

// Runs f with dir as the working directory.
template <class F>
void in_dir(const TempDir& dir, F f)
{
    const test_support::InDirectory here(dir.path());
    f();
}

class ModelInterface : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_run_records();
        fake_model().reset();
        model_language() = fake_model_language();
    }
    // Every test here may put a model of its own in place of the language.
    const test_support::Kept<ModelLanguage> language_{model_language()};

    // Sizes of the packing model below: 2 parameters, 2 states, C, T.
    static void sizes(int ncconc = -1)
    {
        auto& S = PROBLEM_SIZES;
        S.NPAR = 2;
        S.NODE = 2;
        S.NMEAS = 1;
        S.NRES = 1;
        S.NCONC = ncconc;
        S.ICRES = 1;
    }

    int call(int iflag)
    {
        const auto& S = PROBLEM_SIZES;
        SYSFUN(S.NPAR, MAXPAR, S.NODE, MAXODE, S.NMEAS, MAXMEA, S.NRES, MAXRES, p, y, t, c, yt, y0, fit, g,
               dyt.data(), dy0.data(), dfit.data(), dg.data(), iflag);
        return iflag;
    }

    double p[2] = {2, 3}, y[2] = {5, 7}, t = 13, c = 11;
    double yt[2] = {-1, -1}, y0[2] = {-1, -1}, fit[1] = {-1}, g[1] = {-1};
    std::vector<double> dyt = std::vector<double>(MAXODE * 6, -1.0);
    std::vector<double> dy0 = std::vector<double>(MAXODE * 6, -1.0);
    std::vector<double> dfit = std::vector<double>(MAXMEA * 4, -1.0);
    std::vector<double> dg = std::vector<double>(MAXRES * 4, -1.0);
    std::set<int> active; // functions active in the last evaluation

    double DYT(int i, int j) const { return dyt[(i - 1) + (j - 1) * MAXODE]; }
    double DY0(int i, int j) const { return dy0[(i - 1) + (j - 1) * MAXODE]; }
    double DFIT(int i, int j) const { return dfit[(i - 1) + (j - 1) * MAXMEA]; }
    double DG(int i, int j) const { return dg[(i - 1) + (j - 1) * MAXRES]; }

    // x = (p1, p2, y1, y2, c, t); functions: two right-hand sides, two
    // initial values, one fitting function, one constraint.
    void packing_model()
    {
        auto& m = fake_model();
        m.fn = [this](const double* x, const bool* act, double* f) {
            const double p1 = x[0], p2 = x[1], y1 = x[2], y2 = x[3], cc = x[4], tt = x[5];
            const double v[6] = {p1 * y1 + y2 * tt, p2 * y1 * y2, p1, p2 * cc, y1 + cc * tt, p1 - p2 * y2};
            active.clear();
            for (int i = 0; i < 6; ++i)
                if (act[i]) {
                    f[i] = v[i];
                    active.insert(i + 1);
                }
        };
        m.df = [](const double* x, int i, int v) {
            const double p1 = x[0], p2 = x[1], y1 = x[2], y2 = x[3], cc = x[4], tt = x[5];
            const double d[6][6] = {{y1, 0, p1, tt, 0, y2},          {0, y1 * y2, p2 * y2, p2 * y1, 0, 0},
                                    {1, 0, 0, 0, 0, 0},              {0, cc, 0, 0, p2, 0},
                                    {0, 0, 1, 0, tt, cc},            {1, -y2, 0, -p2, 0, 0}};
            return d[i - 1][v - 1];
        };
    }
};

TEST_F(ModelInterface, Factorial)
{
    EXPECT_EQ(FACUL(-1), 1.0);
    EXPECT_EQ(FACUL(0), 1.0);
    EXPECT_EQ(FACUL(1), 1.0);
    EXPECT_EQ(FACUL(5), 120.0);
    EXPECT_EQ(FACUL(20), 2432902008176640000.0);
}

TEST_F(ModelInterface, StehfestWeights)
{
    stehfest_weights(1);
    EXPECT_EQ(STEHFEST_WEIGHTS.V[0], 2.0);
    EXPECT_EQ(STEHFEST_WEIGHTS.V[1], -2.0);
    // Stehfest's published weights for N = 10.
    const double v10[10] = {1.0 / 12, -385.0 / 12, 1279, -46871.0 / 3, 505465.0 / 6, -236957.5, 1127735.0 / 3,
                            -1020215.0 / 3, 164062.5, -32812.5};
    stehfest_weights(5);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(STEHFEST_WEIGHTS.V[i], v10[i], 1e-12 * std::fabs(v10[i])) << i + 1;
    // The weights of every order sum to zero (the transform of a constant).
    for (int K = 1; K <= MAXSTH; ++K) {
        stehfest_weights(K);
        double sum = 0, scale = 0;
        for (int i = 0; i < 2 * K; ++i) {
            sum += STEHFEST_WEIGHTS.V[i];
            scale = std::max(scale, std::fabs(STEHFEST_WEIGHTS.V[i]));
        }
        EXPECT_LT(std::fabs(sum), 1e-12 * scale) << K;
    }
}

TEST_F(ModelInterface, LoadCodes)
{
    TempDir dir;
    dir.write("mdl.fun", "* the model\n");
    auto& S = PROBLEM_SIZES;
    auto& m = fake_model();
    struct Case {
        int nconc, nvar, nfmod, ierr, iline, code;
    };
    // expected: 6 variables (p1 p2 y1 y2 C T) and 6 functions with C, 5 and 6 without
    const Case cases[] = {
        {-1, 6, 6, 0, 0, 0},     {-1, 5, 6, 0, 0, -9980}, {-1, 6, 7, 0, 0, -9990},  {-1, 5, 7, 0, 0, -9980},
        {0, 6, 6, 0, 0, -9980},  {0, 5, 6, 0, 0, 0},      {3, 5, 6, 0, 0, -9980},   {-1, 6, 6, 12, 345, -12345},
        {-1, 6, 6, 9, 980, -9980}, // a model-language code that spells -9980: its words tell them apart
        {-1, 6, 6, 3, 1234, -4234},
    };
    in_dir(dir, [&] {
        for (const Case& c : cases) {
            reset_run_records();
            PROBLEM_TEXTS_RECORD.base_name = fixed_width("mdl", 80);
            sizes(c.nconc);
            SOLVER_OPTIONS.ode_code = 4;
            m.nvar = c.nvar;
            m.nfmod = c.nfmod;
            m.ierr = c.ierr;
            m.iline = c.iline;
            int iflag = 0;
            double par[2] = {1, 2};
            SYSFUN(2, MAXPAR, 2, MAXODE, 1, MAXMEA, 1, MAXRES, par, nullptr, 0, 0, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, iflag);
            EXPECT_EQ(iflag, c.code) << c.nconc << " " << c.nvar << " " << c.nfmod << " " << c.ierr;
            EXPECT_EQ(S.IERR, c.ierr);
            EXPECT_EQ(S.ILINE, c.iline);
            EXPECT_EQ(m.first_line, "* the model");
            EXPECT_EQ(m.compiled_mode, 1);
        }
    });
}

TEST_F(ModelInterface, DerivativeModeOfTheLoad)
{
    TempDir dir;
    dir.write("mdl.fun", "\n");
    in_dir(dir, [&] {
        // values only for ODE models integrated without model derivatives
        for (auto [node, code, mode] : {std::tuple{1, 1, 0}, {1, 4, 1}, {1, 11, 1}, {1, 0, 1}, {0, 1, 1}}) {
            reset_run_records();
            PROBLEM_TEXTS_RECORD.base_name = fixed_width("mdl", 80);
            PROBLEM_SIZES.NPAR = 1;
            PROBLEM_SIZES.NODE = node;
            PROBLEM_SIZES.NMEAS = 1;
            SOLVER_OPTIONS.ode_code = code;
            int iflag = 0;
            double par = 1;
            SYSFUN(1, MAXPAR, node, MAXODE, 1, MAXMEA, 0, MAXRES, &par, nullptr, 0, 0, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, iflag);
            EXPECT_EQ(fake_model().compiled_mode, mode) << node << " " << code;
        }
    });
}

TEST_F(ModelInterface, LaplaceLoadSetsStartTimeAndWeights)
{
    TempDir dir;
    dir.write("lap.fun", "\n");
    in_dir(dir, [&] {
        PROBLEM_TEXTS_RECORD.base_name = fixed_width("lap", 80);
        PROBLEM_TEXTS_RECORD.laplace = true;
        PROBLEM_SIZES.NPAR = 1;
        PROBLEM_SIZES.NMEAS = 1;
        MEASUREMENT_TABLE.T[0] = 0.25;
        SOLVER_OPTIONS.ode_code = 1;
        fake_model().nvar = 2;
        fake_model().nfmod = 1;
        int iflag = 0;
        double par = 1;
        SYSFUN(1, MAXPAR, 0, MAXODE, 1, MAXMEA, 0, MAXRES, &par, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr,
               nullptr, nullptr, nullptr, nullptr, iflag);
        EXPECT_EQ(iflag, 0);
        EXPECT_EQ(SOLVER_OPTIONS.T0, 0.25);
        EXPECT_EQ(STEHFEST_WEIGHTS.K, 1);
        EXPECT_EQ(STEHFEST_WEIGHTS.V[0], 2.0);
        EXPECT_EQ(STEHFEST_WEIGHTS.V[1], -2.0);
    });
}

TEST_F(ModelInterface, ValueSelectors)
{
    sizes();
    packing_model();
    EXPECT_EQ(call(1), 1);
    EXPECT_EQ(active, (std::set<int>{1, 2}));
    EXPECT_EQ(yt[0], 101);
    EXPECT_EQ(yt[1], 105);
    call(2);
    EXPECT_EQ(active, (std::set<int>{3, 4}));
    EXPECT_EQ(y0[0], 2);
    EXPECT_EQ(y0[1], 33);
    call(3);
    EXPECT_EQ(active, (std::set<int>{5}));
    EXPECT_EQ(fit[0], 148);
    call(4);
    EXPECT_EQ(active, (std::set<int>{6}));
    EXPECT_EQ(g[0], -19);
    // every selector outside 0..9 acts as 1
    for (int flag : {-1, 10, 99}) {
        yt[0] = yt[1] = -1;
        EXPECT_EQ(call(flag), flag);
        EXPECT_EQ(yt[0], 101);
        EXPECT_EQ(active, (std::set<int>{1, 2}));
    }
    EXPECT_EQ(fake_model().gradient_calls, 0);
}

TEST_F(ModelInterface, GradientSelectors)
{
    sizes();
    packing_model();
    auto& m = fake_model();
    call(5);
    const double dyt5[2][4] = {{5, 0, 2, 13}, {0, 35, 21, 15}};
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 4; ++j) EXPECT_EQ(DYT(i, j), dyt5[i - 1][j - 1]) << i << j;
    EXPECT_EQ(DYT(1, 5), -1); // no column for C or T
    EXPECT_EQ(yt[0], 101);
    EXPECT_EQ(m.last_list, (std::vector<int>{1, 2, 3, 4}));

    call(6);
    EXPECT_EQ(m.last_list, (std::vector<int>{1, 2}));
    EXPECT_EQ(DY0(1, 1), 1);
    EXPECT_EQ(DY0(1, 2), 0);
    EXPECT_EQ(DY0(2, 1), 0);
    EXPECT_EQ(DY0(2, 2), 11);
    EXPECT_EQ(DY0(1, 3), -1);
    EXPECT_EQ(y0[1], 33);

    call(7);
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(DFIT(1, j), j == 3 ? 1 : 0);
    EXPECT_EQ(fit[0], 148);

    call(8);
    const double dg8[4] = {1, -7, 0, -3};
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(DG(1, j), dg8[j - 1]);
    EXPECT_EQ(g[0], -19);

    // The Jacobian with respect to the states, in a square block; the list
    // names the states only and the right-hand sides are not copied out.
    yt[0] = yt[1] = -1;
    call(9);
    EXPECT_EQ(m.last_list, (std::vector<int>{3, 4}));
    EXPECT_EQ(DYT(1, 1), 2);
    EXPECT_EQ(DYT(1, 2), 13);
    EXPECT_EQ(DYT(2, 1), 21);
    EXPECT_EQ(DYT(2, 2), 15);
    EXPECT_EQ(yt[0], -1);
    // and the list is whole again for the next caller
    EXPECT_EQ(COMPILED_MODEL.IVLIST[2], 3);
    EXPECT_EQ(COMPILED_MODEL.IVLIST[5], 6);
}

TEST_F(ModelInterface, SelectorsWithoutTheirBlockReturnAtOnce)
{
    packing_model();
    auto& S = PROBLEM_SIZES;
    S.NPAR = 2;
    S.NMEAS = 1;
    S.NCONC = 0;
    // explicit model without constraints: only the fitting values evaluate
    for (int flag : {1, 2, 4, 5, 6, 8, 9}) call(flag);
    EXPECT_EQ(fake_model().value_calls + fake_model().gradient_calls, 0);
    EXPECT_EQ(yt[0], -1);
    EXPECT_EQ(y0[0], -1);
    EXPECT_EQ(g[0], -1);
    EXPECT_EQ(DYT(1, 1), -1);
    EXPECT_EQ(DY0(1, 1), -1);
    EXPECT_EQ(DG(1, 1), -1);
}

// F(s) = 1/(s + a) is the transform of exp(-a t); its derivative with
// respect to a, -1/(s + a)^2, that of -t exp(-a t).
class LaplaceInversion : public ModelInterface {
protected:
    void SetUp() override
    {
        ModelInterface::SetUp();
        auto& S = PROBLEM_SIZES;
        S.NPAR = 1;
        S.NMEAS = 1;
        PROBLEM_TEXTS_RECORD.laplace = true;
        auto& m = fake_model();
        m.fn = [](const double* x, const bool*, double* f) { f[0] = 1 / (x[1] + x[0]); };
        m.df = [](const double* x, int, int) { return -1 / ((x[1] + x[0]) * (x[1] + x[0])); };
    }
    double a = 0.5;
};

TEST_F(LaplaceInversion, RecoversTheTimeFunction)
{
    stehfest_weights(7);
    for (double tt : {0.5, 1.0, 2.0, 4.0}) {
        double f = 0;
        double df[MAXMEA] = {};
        int iflag = 3;
        SYSFUN(1, MAXPAR, 0, MAXODE, 1, MAXMEA, 0, MAXRES, &a, nullptr, tt, 0, nullptr, nullptr, &f, nullptr,
               nullptr, nullptr, nullptr, nullptr, iflag);
        EXPECT_LT(std::fabs(f - std::exp(-a * tt)), 2e-5) << tt;
        iflag = 7;
        SYSFUN(1, MAXPAR, 0, MAXODE, 1, MAXMEA, 0, MAXRES, &a, nullptr, tt, 0, nullptr, nullptr, &f, nullptr,
               nullptr, nullptr, df, nullptr, iflag);
        EXPECT_LT(std::fabs(df[0] + tt * std::exp(-a * tt)), 1e-4) << tt;
        EXPECT_LT(std::fabs(f - std::exp(-a * tt)), 2e-5) << tt;
    }
}

TEST_F(LaplaceInversion, OrderOneByHand)
{
    // f(t) = (ln 2 / t)(2 F(ln 2 / t) - 2 F(2 ln 2 / t))
    stehfest_weights(1);
    const double tt = 1.5, h = std::log(2.0) / tt;
    double f = -1;
    int iflag = 3;
    SYSFUN(1, MAXPAR, 0, MAXODE, 1, MAXMEA, 0, MAXRES, &a, nullptr, tt, 0, nullptr, nullptr, &f, nullptr, nullptr,
           nullptr, nullptr, nullptr, iflag);
    EXPECT_NEAR(f, h * (2 / (h + a) - 2 / (h + h + a)), 1e-15);
    EXPECT_EQ(fake_model().value_calls, 2);
}

TEST_F(LaplaceInversion, NothingAtNonPositiveTimeOrOrder)
{
    double f = -1, df[MAXMEA] = {-1};
    stehfest_weights(5);
    for (double tt : {0.0, -1.0}) {
        int iflag = 7;
        SYSFUN(1, MAXPAR, 0, MAXODE, 1, MAXMEA, 0, MAXRES, &a, nullptr, tt, 0, nullptr, nullptr, &f, nullptr,
               nullptr, nullptr, df, nullptr, iflag);
        EXPECT_EQ(f, 0.0);
        EXPECT_EQ(df[0], 0.0);
    }
    stehfest_weights(0);
    f = -1;
    int iflag = 3;
    SYSFUN(1, MAXPAR, 0, MAXODE, 1, MAXMEA, 0, MAXRES, &a, nullptr, 2.0, 0, nullptr, nullptr, &f, nullptr, nullptr,
           nullptr, nullptr, nullptr, iflag);
    EXPECT_EQ(f, 0.0);
    EXPECT_EQ(fake_model().value_calls + fake_model().gradient_calls, 0);
}

TEST_F(ModelInterface, FailedEvaluationStops)
{
    sizes();
    packing_model();
    fake_model().eval_error = 43;
    TempDir dir;
    const RunResult r = run_function_in_child(dir, [this] { call(3); });
    EXPECT_EQ(r.status, error_stop_status);
    EXPECT_EQ(r.console, "\n"
                         " *** ERROR: Something wrong when evaluating model function.\n"
                         "            Error code of LUMEK:   43\n"
                         "\n"
                         "RISTAL\n");
    EXPECT_EQ(fit[0], -1); // nothing copied out
}

TEST_F(ModelInterface, InsideAGuardedEvaluationOnlyErrorsOfThePointGiveThePointUp)
{
    // A division by zero, a power or standard function outside its domain:
    // the point's values caused them, and a solver can step back.
    sizes();
    packing_model();
    for (int code : {9, 47, 51, 52, 53, 54, 55, 56}) {
        SCOPED_TRACE(code);
        fake_model().eval_error = code;
        std::string why;
        EXPECT_FALSE(guarded_evaluation([this] { call(3); }, &why));
        EXPECT_EQ(why, "error code of LUMEK" + std::string(code < 10 ? "   " : "  ") + std::to_string(code));
    }
    // The model's own faults (stack, index, size, endless loop) stop the run
    // there as well.
    for (int code : {24, 33, 43, 73}) {
        SCOPED_TRACE(code);
        fake_model().eval_error = code;
        TempDir dir;
        const RunResult r = run_function_in_child(dir, [this] { guarded_evaluation([this] { call(3); }); });
        EXPECT_EQ(r.status, error_stop_status);
        EXPECT_TRUE(r.console.ends_with("            Error code of LUMEK: " + std::string(code < 10 ? "   " : "  ") +
                                        std::to_string(code) + "\n\nRISTAL\n"))
            << r.console;
    }
}

TEST(ProblemFileName, TheBaseNameUpToItsLastNonBlankWithTheExtension)
{
    PROBLEM_TEXTS_RECORD.base_name = fixed_width("my run", 80);
    EXPECT_EQ(problem_file_name(".R7 "), "my run.R7");
}

} // namespace
} // namespace tarvona::test
