// Multiple shooting: the restarts of the model evaluation at the cuts, the
// shooting conditions, the grouped perturbations of the shooting columns
// against one variable at a time, the constraint Jacobian against
// differences of the conditions, one cut, several values of the second
// variable and gradient mode -1, with a model of C++ functions in place of
// the model language; and the example fit that shooting rescues, run by the
// program with its model file.
#include "support.hpp"

#include "ristal/estimation.hpp"
#include "ristal/shooting.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace tarvona::test {
namespace {

// A -> B: y1' = -p1 c y1, y2' = p1 c y1 - p2 y2, y(0) = (1, 0), both
// observed; c is the second variable (1 without one).
void chain_model(bool with_c)
{
    auto& m = fake_model();
    m.reset();
    m.nvar = with_c ? 6 : 5; // p1, p2, y1, y2, [c,] t
    m.nfmod = 6;
    m.fn = [with_c](const double* x, const bool* act, double* f) {
        const double p1 = x[0], p2 = x[1], y1 = x[2], y2 = x[3], c = with_c ? x[4] : 1.0;
        const double v[6] = {-p1 * c * y1, p1 * c * y1 - p2 * y2, 1, 0, y1, y2};
        for (int i = 0; i < 6; ++i)
            if (act[i]) f[i] = v[i];
    };
    m.df = [with_c](const double* x, int i, int v) {
        const double p1 = x[0], p2 = x[1], y1 = x[2], y2 = x[3], c = with_c ? x[4] : 1.0;
        const double d[6][4] = {{-c * y1, 0, -p1 * c, 0}, {c * y1, -y2, p1 * c, -p2}, {0, 0, 0, 0},
                                {0, 0, 0, 0},             {0, 0, 1, 0},              {0, 0, 0, 1}};
        return v <= 4 ? d[i - 1][v - 1] : 0.0;
    };
    model_language() = fake_model_language();
}

// Nine times 0..8, shooting every `isht` rows, `nconc` values of c.
Problem chain_problem(int isht, int nconc)
{
    Problem p;
    p.node = "2";
    p.nconc = std::to_string(nconc);
    p.ntime = "9";
    p.nmeas = "2";
    p.nplot = "20";
    p.method = "1";
    p.isht = std::to_string(isht);
    p.opt1 = "50";
    p.ode_code = "1";
    p.ode_tol[0] = "1.0E-10";
    p.ode_tol[1] = "1.0E-12";
    p.params = {{"P1", "0.", "0.7", "10."}, {"P2", "0.", "0.3", "10."}};
    for (int k = 1; k <= std::max(nconc, 1); ++k)
        for (int t = 0; t < 9; ++t) {
            const double y1 = std::exp(-0.7 * k * t);
            std::string row = std::to_string(t);
            if (nconc > 0) row += " " + std::to_string(k);
            // the measured values are the shooting variables' start values
            row += " " + std::to_string(1.1 * y1) + " 1.0 " + std::to_string(0.2 + 0.05 * t) + " 2.0";
            p.rows.push_back(row);
        }
    p.tail = {labelled("NBT", {"0"}, 5)};
    return p;
}

class Shooting : public ::testing::Test {
protected:
    // Every test here may put a model of its own in place of the language.
    const test_support::Kept<ModelLanguage> language_{model_language()};

    // Reads the problem, prepares what the driver prepares, and puts the
    // shooting variables at their start values.
    void set_up(const Problem& p)
    {
        read_problem(p);
        auto& S = PROBLEM_SIZES;
        auto& O = SOLVER_OPTIONS;
        O.T0 = std::min(0.0, MEASUREMENT_TABLE.T[0]);
        ESTIMATION.FDSTEP = difference_step();
        ESTIMATION.residual_table = -1;
        for (int k = 1; k <= S.NSHOOT; ++k) ESTIMATION.shooting_rows[k - 1] = O.shoot_first + (k - 1) * O.ISHT;
        ESTIMATION.shooting_rows[S.NSHOOT] = S.NTIME;
        X.assign(S.NTOT, 0.0);
        X[0] = 0.7;
        X[1] = 0.3;
        for (int c = 1; c <= std::max(S.NCONC, 1); ++c)
            for (int k = 1; k <= S.NSHOOT; ++k)
                for (int l = 1; l <= S.NMEAS; ++l)
                    X[S.NPAR + shooting_variable(c, k, l) - 1] = shooting_start(c, k, l);
        F.assign(MEASUREMENT_TABLE.NOBS, 0.0);
    }

    void evaluate(const std::vector<double>& x) { MODFUN(int(x.size()), int(F.size()), x.data(), F.data()); }

    std::vector<double> conditions(const std::vector<double>& x)
    {
        evaluate(x);
        std::vector<double> g(PROBLEM_SIZES.MTOT);
        RESFUN(PROBLEM_SIZES.NTOT, PROBLEM_SIZES.MTOT, PROBLEM_SIZES.MTOT, x.data(), g.data());
        return g;
    }

    std::vector<double> X, F;
};

// The cuts at rows 3 and 6 restart both states from the shooting variables,
// after the values of the cut's row were taken from the arriving trajectory,
// and the conditions compare the two.
TEST_F(Shooting, RestartsAndConditions)
{
    set_up(chain_problem(3, 0));
    chain_model(false);
    const auto& S = PROBLEM_SIZES;
    ASSERT_EQ(S.NSHOOT, 2);
    ASSERT_EQ(S.NSHC, 4);
    const auto g = conditions(X);
    auto mv = [](int l, int t) { return MODEL_VALUES.FIT[IA(l, t, 1) - 1]; };
    // rows 1..3 from y1(0) = 1; rows 4..6 from the variables of cut 1 at t = 2
    EXPECT_NEAR(mv(1, 3), std::exp(-0.7 * 2), 1e-9);
    EXPECT_NEAR(mv(1, 5), X[2] * std::exp(-0.7 * 2), 1e-9);
    EXPECT_NEAR(mv(1, 9), X[4] * std::exp(-0.7 * 3), 1e-9);
    for (int k = 1; k <= 2; ++k)
        for (int l = 1; l <= 2; ++l) {
            const int q = shooting_variable(1, k, l);
            EXPECT_EQ(g[q - 1], mv(l, 3 * k) - X[S.NPAR + q - 1]) << k << " " << l;
        }
}

// The grouped perturbations give what perturbing one shooting variable at a
// time gives: its own segment's rows, and exact zeros elsewhere.
TEST_F(Shooting, GroupedColumnsEqualSingleDifferences)
{
    for (int nconc : {0, 3}) {
        SCOPED_TRACE(nconc);
        set_up(chain_problem(3, nconc));
        chain_model(nconc > 0);
        const auto& S = PROBLEM_SIZES;
        const int L = MEASUREMENT_TABLE.NOBS;
        evaluate(X);
        OBJGRA(S.NTOT, L, LDFR, X.data(), ESTIMATION.DFR);
        auto DFR = dfr_matrix();
        evaluate(X);
        const std::vector<double> F0 = F;
        for (int q = S.NPAR + 1; q <= S.NTOT; ++q) {
            std::vector<double> x = X;
            const double h = ESTIMATION.FDSTEP * std::max(std::fabs(x[q - 1]), std::sqrt(ESTIMATION.FDSTEP));
            x[q - 1] += h;
            evaluate(x);
            for (int n = 1; n <= L; ++n) {
                const double d = (F[n - 1] - F0[n - 1]) / h;
                // Inside the segment the two agree to the integration
                // tolerance over the step (the integrator's step carries over
                // the cuts); outside, neither sees a change.
                if (d == 0) EXPECT_EQ(DFR(n, q), 0.0) << "row " << n << " column " << q;
                else EXPECT_NEAR(DFR(n, q), d, 1e-6) << "row " << n << " column " << q;
            }
        }
        // The variable of cut 1, state 1, value 1 of c reaches rows 4..6 of
        // c = 1 only. Every value is measured: the residual of set 1 at row t,
        // value c is number 1 + 2 (t - 1) + 18 (c - 1).
        const int q = S.NPAR + shooting_variable(1, 1, 1);
        for (int c = 1; c <= std::max(nconc, 1); ++c)
            for (int t = 1; t <= 9; ++t)
                EXPECT_EQ(DFR(1 + 2 * (t - 1) + 18 * (c - 1), q) != 0, c == 1 && t >= 4 && t <= 6)
                    << "c " << c << " t " << t;
    }
}

// The problem with the values of both sets at the rows of the cuts (the
// rows ISHT, 2 ISHT, ... of the nine) left out: weight 0, placeholder -999.
Problem cuts_left_out(Problem p, int isht)
{
    for (std::size_t r = 0; r < p.rows.size(); ++r) {
        const int t = static_cast<int>(r % 9) + 1;
        if (t % isht != 0 || t == 9) continue;
        std::istringstream in(p.rows[r]);
        std::vector<std::string> f;
        for (std::string v; in >> v;) f.push_back(v);
        const std::size_t first = f.size() - 4; // the two pairs behind the time (and c)
        for (std::size_t i = first; i < f.size(); i += 2) {
            f[i] = "-999";
            f[i + 1] = "0";
        }
        p.rows[r].clear();
        for (const auto& v : f) p.rows[r] += (p.rows[r].empty() ? "" : " ") + v;
    }
    return p;
}

// The constraint Jacobian of the conditions agrees with differences of the
// conditions themselves; each condition has -1 at its own variable. Where
// the values arriving at the cuts are left out (they have no residual whose
// row gives their derivatives), in every gradient mode too.
TEST_F(Shooting, ConditionJacobianAgreesWithDifferences)
{
    struct Case {
        int isht, nconc;
        bool cuts_left_out;
        int grad_mode;
    };
    for (const Case c : {Case{3, 0, false, 1}, Case{8, 0, false, 1}, Case{3, 3, false, 1}, Case{3, 0, true, 1},
                         Case{3, 0, true, 2}, Case{3, 0, true, 3}, Case{3, 0, true, -1}, Case{8, 0, true, 2},
                         Case{3, 3, true, 1}, Case{3, 3, true, -1}}) {
        SCOPED_TRACE(testing::Message() << "ISHT " << c.isht << ", NCONC " << c.nconc
                                        << (c.cuts_left_out ? ", cuts left out" : "") << ", mode " << c.grad_mode);
        const Problem p = chain_problem(c.isht, c.nconc);
        set_up(c.cuts_left_out ? cuts_left_out(p, c.isht) : p);
        chain_model(c.nconc > 0);
        SOLVER_OPTIONS.grad_mode = c.grad_mode;
        ESTIMATION.FDSTEP = difference_step();
        const auto& S = PROBLEM_SIZES;
        ASSERT_EQ(S.NSHOOT, c.isht == 3 ? 2 : 1);
        ASSERT_EQ(S.NSHC, S.NSHOOT * 2 * std::max(c.nconc, 1));
        const int L = MEASUREMENT_TABLE.NOBS, M = S.MTOT;
        ASSERT_EQ(L, 2 * std::max(c.nconc, 1) * (9 - (c.cuts_left_out ? S.NSHOOT : 0)));
        evaluate(X);
        OBJGRA(S.NTOT, L, LDFR, X.data(), ESTIMATION.DFR);
        std::vector<double> DG(M * S.NTOT, 99.0);
        RESGRA(S.NTOT, M, M, X.data(), DG.data());
        const Mat<double> D(DG.data(), M, S.NTOT);
        const auto g0 = conditions(X);
        for (int j = 1; j <= S.NTOT; ++j) {
            std::vector<double> x = X;
            const double h = 1e-6;
            x[j - 1] += h;
            const auto g1 = conditions(x);
            x[j - 1] = X[j - 1] - h;
            const auto g2 = conditions(x);
            for (int q = 1; q <= M; ++q)
                EXPECT_NEAR(D(q, j), (g1[q - 1] - g2[q - 1]) / (2 * h), 1e-6) << "row " << q << " column " << j;
        }
        for (int q = 1; q <= M; ++q) EXPECT_EQ(D(q, S.NPAR + q), -1.0);
        // The trajectories of different values of c share no variable.
        for (int cq = 1; cq <= std::max(c.nconc, 1); ++cq)
            for (int cv = 1; cv <= std::max(c.nconc, 1); ++cv) {
                if (cq == cv) continue;
                for (int k = 1; k <= S.NSHOOT; ++k)
                    for (int kv = 1; kv <= S.NSHOOT; ++kv)
                        for (int l = 1; l <= 2; ++l)
                            for (int lv = 1; lv <= 2; ++lv)
                                EXPECT_EQ(D(shooting_variable(cq, k, l), S.NPAR + shooting_variable(cv, kv, lv)), 0.0);
            }
        // One cut: a condition depends on no other shooting variable.
        if (S.NSHOOT == 1) {
            for (int q = 1; q <= M; ++q)
                for (int j = S.NPAR + 1; j <= S.NTOT; ++j) {
                    if (j != S.NPAR + q) {
                        EXPECT_EQ(D(q, j), 0.0);
                    }
                }
        }
    }
}

// A cut whose value is left out starts from the measured value of its set
// nearest in time (the earlier of two as near), never from the placeholder;
// a state measured nowhere from its initial value (1 for y1).
TEST_F(Shooting, ACutWhoseValueIsLeftOutStartsFromTheNearestMeasuredOne)
{
    Problem p = chain_problem(3, 0); // cuts at rows 3 and 6
    auto leave_out = [&](int t, int l) {
        std::istringstream in(p.rows[static_cast<std::size_t>(t - 1)]);
        std::vector<std::string> f;
        for (std::string v; in >> v;) f.push_back(v);
        f[static_cast<std::size_t>(2 * l - 1)] = "-999";
        f[static_cast<std::size_t>(2 * l)] = "0";
        std::string row;
        for (const auto& v : f) row += (row.empty() ? "" : " ") + v;
        p.rows[static_cast<std::size_t>(t - 1)] = row;
    };
    leave_out(3, 2); // cut 1, y2: rows 2 and 4 as near
    leave_out(6, 2); // cut 2, y2: row 5 nearer than row 8
    leave_out(8, 2);
    for (int t = 1; t <= 9; ++t) leave_out(t, 1); // y1 measured nowhere
    chain_model(false); // the start of y1 evaluates its initial value
    set_up(p);
    auto measured = [](int t) { return MEASUREMENT_TABLE.Y[IA(2, t, 1) - 1]; };
    EXPECT_EQ(shooting_start(1, 1, 2), measured(2));
    EXPECT_EQ(shooting_start(1, 2, 2), measured(5));
    EXPECT_EQ(shooting_start(1, 1, 1), 1.0);
    EXPECT_EQ(shooting_start(1, 2, 1), 1.0);
}

// Gradient mode -1 with shooting: the sensitivities restart at the cuts as
// the states do, so the parameter columns match central differences.
TEST_F(Shooting, AnalyticGradientsRestartAtTheCuts)
{
    set_up(chain_problem(3, 0));
    chain_model(false);
    const auto& S = PROBLEM_SIZES;
    const int L = MEASUREMENT_TABLE.NOBS;
    SOLVER_OPTIONS.grad_mode = -1;
    ESTIMATION.FDSTEP = difference_step();
    evaluate(X);
    OBJGRA(S.NTOT, L, LDFR, X.data(), ESTIMATION.DFR);
    std::vector<double> analytic(ESTIMATION.DFR, ESTIMATION.DFR + LDFR * S.NTOT);
    SOLVER_OPTIONS.grad_mode = 2;
    ESTIMATION.FDSTEP = difference_step();
    evaluate(X);
    OBJGRA(S.NTOT, L, LDFR, X.data(), ESTIMATION.DFR);
    auto DFR = dfr_matrix();
    for (int n = 1; n <= L; ++n)
        for (int j = 1; j <= S.NPAR; ++j)
            EXPECT_NEAR(analytic[(n - 1) + (j - 1) * LDFR], DFR(n, j), 1e-7) << "row " << n << " column " << j;
}

} // namespace
} // namespace tarvona::test

namespace tarvona::test {
namespace {

// The example's problem file with its method record, start values and
// iteration limit replaced.
std::string shooting_example(int isht, const char* const start[3], int maxit)
{
    std::istringstream in(source_file("examples/shooting/ristal.dat"));
    std::string out;
    const char* const names[3] = {"A", "B", "C"};
    for (std::string l; std::getline(in, l);) {
        const std::string label = l.substr(0, l.find(' '));
        if (label == "METHOD") l = labelled("METHOD", {"1", std::to_string(isht), "2", "1", "0", "0"}, 5);
        if (label == "OPTP1") l = labelled("OPTP1", {std::to_string(maxit), "0"}, 5);
        for (int j = 0; j < 3; ++j)
            if (label == names[j]) l = l.substr(0, 30) + std::string(20 - std::strlen(start[j]), ' ') + start[j] + l.substr(50);
        out += l + "\n";
    }
    return out;
}

struct FitResult {
    std::vector<double> p;
    int code = -1;
    std::string console;
};

FitResult fit(const std::string& dat)
{
    TempDir dir;
    dir.write("ristal.dat", dat);
    dir.write("shooting.fun", source_file("examples/shooting/shooting.fun"));
    FitResult f;
    f.console = run_program(dir).console;
    std::istringstream res(dir.read("shooting.res"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(res, l);) lines.push_back(l);
    if (lines.size() < 6) return f;
    for (int j = 1; j <= 3; ++j) f.p.push_back(std::stod(lines[j]));
    f.code = std::stoi(lines[lines.size() - 2]);
    return f;
}

// The statistics records of a status file: status, NPAR, NOBS, the error
// variance, the t quantile, then per parameter its estimate and standard
// deviation.
struct StatusStatistics {
    int status = -1, npar = 0, nobs = 0;
    double variance = 0, t = 0;
    std::vector<double> x, sd;
};

StatusStatistics status_statistics(const std::string& sta)
{
    StatusStatistics s;
    const auto l = lines_of(sta);
    if (l.size() < 6) return s;
    s.status = std::stoi(l[0]);
    s.npar = std::stoi(l[1]);
    s.nobs = std::stoi(l[2]);
    s.variance = std::stod(l[3]);
    s.t = std::stod(l[4]);
    for (int j = 0; j < s.npar && 6 + j < static_cast<int>(l.size()); ++j) {
        std::istringstream in(l[6 + j]);
        double x = 0, sd = 0;
        in >> x >> sd;
        s.x.push_back(x);
        s.sd.push_back(sd);
    }
    return s;
}

// examples/decay_ode with the shooting step ISHT and, where `zero` says, the
// weights of rows 4, 7 and 10 set to 0; its status file's statistics.
StatusStatistics decay_statistics(int isht, bool zero)
{
    std::istringstream in(source_file("examples/decay_ode/ristal.dat"));
    std::string dat;
    int row = 0;
    bool in_data = false;
    for (std::string l; std::getline(in, l);) {
        const std::string label = l.substr(0, l.find(' '));
        if (label == "METHOD") l = labelled("METHOD", {"1", std::to_string(isht), "2", "1", "0", "0"}, 5);
        if (label == "CPRINT") in_data = false;
        if (in_data && (++row == 4 || row == 7 || row == 10) && zero) l = l.substr(0, l.rfind(' ')) + " 0";
        if (label == "WSCALE") in_data = true;
        dat += l + "\n";
    }
    TempDir dir;
    dir.write("ristal.dat", dat);
    dir.write("decay.fun", source_file("examples/decay_ode/decay.fun"));
    run_program(dir);
    return status_statistics(dir.read("decay.sta"));
}

// The statistics describe the fitted trajectory, whatever method found it:
// with every shooting step they are those of the fit without shooting at
// the same point, to the digits the difference quotients allow (the cuts'
// states move with the parameters), and rows of weight 0, which shooting
// keeps with a tiny weight, count in neither the observations nor the
// degrees of freedom.
TEST(ShootingStatistics, AreThoseOfTheFitWithoutShooting)
{
    for (bool zero : {false, true}) {
        const StatusStatistics plain = decay_statistics(0, zero);
        ASSERT_EQ(plain.status, 0);
        ASSERT_EQ(plain.sd.size(), 2u);
        EXPECT_EQ(plain.nobs, zero ? 10 : 13);
        for (int isht : {2, 3, 4, 6}) {
            SCOPED_TRACE(testing::Message() << "ISHT " << isht << (zero ? ", three zero weights" : ""));
            const StatusStatistics shot = decay_statistics(isht, zero);
            ASSERT_EQ(shot.status, 0);
            ASSERT_EQ(shot.sd.size(), 2u);
            EXPECT_EQ(shot.nobs, plain.nobs);
            EXPECT_EQ(shot.t, plain.t);
            EXPECT_NEAR(shot.variance, plain.variance, 1e-3 * plain.variance);
            for (int j = 0; j < 2; ++j) {
                EXPECT_NEAR(shot.x[j], plain.x[j], 1e-4 * std::fabs(plain.x[j])) << j;
                EXPECT_NEAR(shot.sd[j], plain.sd[j], 1e-3 * plain.sd[j]) << j;
            }
        }
    }
}

// The FitzHugh-Nagumo example: from its start the fit without cuts stays far
// from the optimum that it finds from a good start (within 40 iterations
// here; given 200 it stops at that limit, still far from it); multiple
// shooting from the poor start reaches that optimum.
TEST(ShootingFit, ReachesThePlainOptimumFromAPoorStart)
{
    const char* const poor[3] = {"0.5", "-0.5", "7."};
    const char* const good[3] = {"0.25", "0.25", "2.5"};
    const FitResult plain = fit(shooting_example(0, good, 200));
    const FitResult stuck = fit(shooting_example(0, poor, 40));
    const FitResult shot = fit(source_file("examples/shooting/ristal.dat"));
    ASSERT_EQ(plain.p.size(), 3u) << plain.console;
    ASSERT_EQ(stuck.p.size(), 3u) << stuck.console;
    ASSERT_EQ(shot.p.size(), 3u) << shot.console;
    EXPECT_EQ(plain.code, 0);
    EXPECT_EQ(shot.code, 0);
    // the generating values, up to the noise
    EXPECT_NEAR(plain.p[0], 0.2, 1e-3);
    EXPECT_NEAR(plain.p[1], 0.2, 1e-2);
    EXPECT_NEAR(plain.p[2], 3.0, 1e-3);
    EXPECT_GT(std::fabs(stuck.p[1] - plain.p[1]), 0.5);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(shot.p[j], plain.p[j], 1e-6) << j;
}

} // namespace
} // namespace tarvona::test

namespace tarvona::test {
namespace {

// The damped oscillator x'' = -W^2 x - 2 Z W x' as the states X and V = x',
// from x(0) = 1, v(0) = 0, fitted by shooting every 4 rows from W = 2.2,
// Z = 0.1 to exact data of W = 2, Z = 0.05 at t = 0, 0.25, ..., 10, the data
// of each set those of its fitting function.
struct StateCase {
    const char* name;
    const char* m1; // the fitting functions
    const char* m2;
    double (*f1)(double x, double v); // their values at the states
    double (*f2)(double x, double v);
    int refused; // the set the refusal names, 0 for a fit
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class ShootingConditions : public ::testing::TestWithParam<StateCase> {};

Problem oscillator(const StateCase& c)
{
    const double W = 2, Z = 0.05, a = Z * W, wd = W * std::sqrt(1 - Z * Z);
    Problem p;
    p.base = "osc";
    p.ident = "OSC";
    p.node = "2";
    p.ntime = "41";
    p.nmeas = "2";
    p.nplot = "100";
    p.method = "1";
    p.isht = "4";
    p.opt1 = "200";
    p.tol1 = "1.0E-12";
    p.tol2 = "1.";
    p.ode_code = "1";
    p.ode_tol[0] = "1.0E-9";
    p.ode_tol[1] = "1.0E-11";
    p.params = {{"W", "0.1", "2.2", "5."}, {"Z", "0.", "0.1", "1."}};
    for (int i = 0; i <= 40; ++i) {
        const double t = 0.25 * i, e = std::exp(-a * t);
        const double x = e * (std::cos(wd * t) + a / wd * std::sin(wd * t)), v = -e * W * W / wd * std::sin(wd * t);
        p.rows.push_back(number(t) + " " + number(c.f1(x, v)) + " 1 " + number(c.f2(x, v)) + " 1");
    }
    p.tail = {labelled("NBT", {"0"}, 5)};
    return p;
}

// The shooting conditions hold fitting function l to the variable that
// restarts state l: where the two are not one, the fit would end at a wrong
// trajectory with return code 0 (from twice the state it ended at W = 2.12,
// Z = 0.20), so the run is refused before it writes anything, naming the
// set. A factor that a parameter brings shows only away from its start
// value.
TEST_P(ShootingConditions, HoldOnlyWhereEachFittingFunctionIsItsState)
{
    const StateCase& c = GetParam();
    TempDir dir;
    dir.write("ristal.dat", oscillator(c).text());
    dir.write("osc.fun", std::string("*     VARIABLE\n"
                                     "      W, Z, X, V, T\n"
                                     "*     FUNCTION DX\n"
                                     "      DX = V\n"
                                     "*     FUNCTION DV\n"
                                     "      DV = -W*W*X - 2*Z*W*V\n"
                                     "*     FUNCTION X0\n"
                                     "      X0 = 1\n"
                                     "*     FUNCTION V0\n"
                                     "      V0 = 0\n"
                                     "*     FUNCTION M1\n"
                                     "      M1 = ") +
                             c.m1 + "\n*     FUNCTION M2\n      M2 = " + c.m2 + "\n*     END\n");
    const RunResult r = run_program(dir);
    if (c.refused > 0) {
        const std::string l = std::to_string(c.refused);
        EXPECT_EQ(r.status, error_stop_status);
        EXPECT_EQ(r.console, input_error_console({" *** ERROR 72:  Shooting not possible for fitting functions other "
                                                  "than the states",
                                                  "                (set " + l + ": fitting function " + l +
                                                      " is not state " + l +
                                                      ", which shooting restarts from the values of set " + l + ")"}));
        EXPECT_FALSE(dir.exists("osc.his"));
        EXPECT_FALSE(dir.exists("osc.res"));
        return;
    }
    EXPECT_EQ(r.status, 0) << r.console;
    const auto x = fitted(dir, "osc", 2);
    ASSERT_EQ(x.size(), 2u) << r.console;
    EXPECT_NEAR(x[0], 2.0, 1e-6);
    EXPECT_NEAR(x[1], 0.05, 1e-6);
    EXPECT_EQ(return_code(dir, "osc"), 0);
}

double state_x(double x, double) { return x; }
double state_v(double, double v) { return v; }

INSTANTIATE_TEST_SUITE_P(
    Ristal, ShootingConditions,
    ::testing::Values(
        StateCase{"twice_the_state", "2*X", "V", [](double x, double) { return 2 * x; }, state_v, 1},
        StateCase{"sets_swapped", "V", "X", state_v, state_x, 1},
        StateCase{"sum_of_the_states", "X", "X + V", state_x, [](double x, double v) { return x + v; }, 2},
        StateCase{"state_with_an_offset", "X + 1", "V", [](double x, double) { return x + 1; }, state_v, 1},
        StateCase{"state_times_parameters_that_start_at_one", "X*W/2.2", "V",
                  [](double x, double) { return x * 2 / 2.2; }, state_v, 1},
        StateCase{"the_states", "X", "V", state_x, state_v, 0},
        StateCase{"the_states_written_otherwise", "X*3/3", "V", state_x, state_v, 0}),
    [](const ::testing::TestParamInfo<StateCase>& i) { return std::string(i.param.name); });

} // namespace
} // namespace tarvona::test

namespace tarvona::test {
namespace {

// Lotka-Volterra, X' = A X - B X Y / s, Y' = -C Y + D X Y / s from
// X(0) = Y(0) = s, both observed at t = 0, 0.5, ..., 10: states of size s.
// The data come from A, B, C, D = 1, 0.5, 0.8, 0.4 (a Runge-Kutta solution
// of the unscaled system with a fine step) with noise of 0.02 s, the weights
// 1/(0.02 s), so that the weighted residuals are the same at every s. The
// absolute ODE tolerance is 0: the integration is as accurate at every s.
constexpr int LV_TIMES = 21;

std::vector<std::array<double, 2>> lotka_volterra_data()
{
    const double p[4] = {1, 0.5, 0.8, 0.4};
    auto f = [&](const std::array<double, 2>& y) {
        return std::array<double, 2>{p[0] * y[0] - p[1] * y[0] * y[1], -p[2] * y[1] + p[3] * y[0] * y[1]};
    };
    std::vector<std::array<double, 2>> data;
    std::array<double, 2> y{1, 1};
    std::mt19937 random(7);
    auto noise = [&] { // Box-Muller on the generator's own numbers
        const double u1 = (random() + 1.0) / 4294967297.0, u2 = random() / 4294967296.0;
        return std::sqrt(-2 * std::log(u1)) * std::cos(2 * M_PI * u2);
    };
    const int steps = 5000; // per half unit of time
    for (int i = 0; i < LV_TIMES; ++i) {
        data.push_back({y[0] + 0.02 * noise(), y[1] + 0.02 * noise()});
        const double h = 0.5 / steps;
        for (int s = 0; s < steps; ++s) {
            auto add = [](std::array<double, 2> a, const std::array<double, 2>& b, double c) {
                a[0] += c * b[0];
                a[1] += c * b[1];
                return a;
            };
            const auto k1 = f(y), k2 = f(add(y, k1, h / 2)), k3 = f(add(y, k2, h / 2)), k4 = f(add(y, k3, h));
            for (int j = 0; j < 2; ++j) y[j] += h / 6 * (k1[j] + 2 * k2[j] + 2 * k3[j] + k4[j]);
        }
    }
    return data;
}

struct ScaledFit {
    std::vector<double> p;
    int code = -1;
    int rows = -1; // observation rows of the result file
    std::string console;
};

ScaledFit lotka_volterra_fit(double s, int isht, int grad)
{
    static const auto data = lotka_volterra_data();
    Problem p;
    p.base = "lv";
    p.ident = "LV";
    p.npar = "4";
    p.node = "2";
    p.ntime = std::to_string(LV_TIMES);
    p.nmeas = "2";
    p.nplot = "50";
    p.method = "1";
    p.isht = std::to_string(isht);
    p.grad = std::to_string(grad);
    p.opt1 = "200";
    p.tol1 = "1.0E-10";
    p.tol2 = "1.";
    p.ode_code = "1";
    p.ode_tol[0] = "1.0E-10";
    p.ode_tol[1] = "0.";
    p.params = {{"A", "0.01", "0.8", "10."}, {"B", "0.01", "0.6", "10."}, {"C", "0.01", "0.9", "10."},
                {"D", "0.01", "0.3", "10."}};
    const double w = 1 / (0.02 * s);
    for (int i = 0; i < LV_TIMES; ++i)
        p.rows.push_back(number(0.5 * i) + " " + number(data[i][0] * s) + " " + number(w) + " " +
                         number(data[i][1] * s) + " " + number(w));
    p.tail = {labelled("NBT", {"0"}, 5)};
    char S[16];
    std::snprintf(S, sizeof S, "%.1E", s);
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("lv.fun", "*     VARIABLE\n      A, B, C, D, X, Y, T\n"
                        "*     FUNCTION DX\n      DX = A*X - B*X*Y/" + std::string(S) + "\n"
                        "*     FUNCTION DY\n      DY = -C*Y + D*X*Y/" + S + "\n"
                        "*     FUNCTION X0\n      X0 = " + S + "\n"
                        "*     FUNCTION Y0\n      Y0 = " + S + "\n"
                        "*     FUNCTION MX\n      MX = X\n"
                        "*     FUNCTION MY\n      MY = Y\n*     END\n");
    ScaledFit f;
    f.console = run_program(dir).console;
    f.p = fitted(dir, "lv", 4);
    f.code = return_code(dir, "lv");
    const auto res = lines_of(dir.read("lv.res"));
    // NPAR, the parameters, NOBS, then the rows up to the norm, a one-field record
    int rows = 0;
    for (std::size_t i = 6; i < res.size() && res[i].size() > 40; ++i) ++rows;
    f.rows = rows;
    return f;
}

struct ScaleCase {
    double s;
    int isht, grad;
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << "s " << c.s << " ISHT " << c.isht << " mode " << c.grad; }

class ShootingAtAnyScale : public ::testing::TestWithParam<ScaleCase> {};

// The fit with cuts ends where the fit without them ends, whatever the size
// of the states (the optimum of the problem at s = 1 without cuts; scipy's
// least_squares finds A, B, C, D = 0.99998, 0.50103, 0.79780, 0.39942 with
// a sum of squares of 24.94), and writes a row for every observation. The
// conditions at the cuts and the shooting variables were in state units:
// at s = 1E-12 the fit ended with code 0 at a trajectory with a sum of
// squares of 180, at s = 1E12 with code 101, and at s = 1E20 its result
// file had no rows. At s = 1E-20 the reader took every measured value, each
// below the rounding unit, for 0, and neither fit saw the data.
TEST_P(ShootingAtAnyScale, EndsWhereTheFitWithoutCutsEnds)
{
    const ScaleCase c = GetParam();
    static const ScaledFit plain = lotka_volterra_fit(1, 0, 1);
    ASSERT_EQ(plain.code, 0) << plain.console;
    ASSERT_EQ(plain.p.size(), 4u);
    EXPECT_NEAR(plain.p[0], 1.0, 0.02);
    EXPECT_NEAR(plain.p[3], 0.4, 0.02);
    const ScaledFit f = lotka_volterra_fit(c.s, c.isht, c.grad);
    EXPECT_EQ(f.code, 0) << f.console;
    ASSERT_EQ(f.p.size(), 4u) << f.console;
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(f.p[j], plain.p[j], 1e-6 * plain.p[j]) << j;
    EXPECT_EQ(f.rows, 2 * LV_TIMES);
}

INSTANTIATE_TEST_SUITE_P(Ristal, ShootingAtAnyScale,
                         ::testing::Values(ScaleCase{1, 2, 1}, ScaleCase{1e-20, 0, 1}, ScaleCase{1e-20, 2, 1},
                                           ScaleCase{1e-20, 4, 3}, ScaleCase{1e-12, 0, 1}, ScaleCase{1e-12, 2, 1},
                                           ScaleCase{1e-12, 4, 1}, ScaleCase{1e-12, 2, 2}, ScaleCase{1e-12, 4, 3},
                                           ScaleCase{1e6, 2, 1}, ScaleCase{1e6, 4, 1}, ScaleCase{1e12, 2, 1},
                                           ScaleCase{1e12, 4, 2}, ScaleCase{1e20, 2, 1}, ScaleCase{1e20, 4, 3}));

// Logistic growth Y' = R Y (1 - Y/K), Y(0) = A, observed at t = 0, 0.5, ...,
// 10 with noise, fitted with cuts every ISHT rows in gradient mode `grad`:
// the statistics of the fit are those of the closed form
// Y = K / (1 + (K/A - 1) exp(-R t)) at the fitted point, in every mode.
// The shooting columns were forward differences whatever the mode: with
// central and five-point differences of the parameters' columns the
// standard deviations were off by up to 9E-5 (ISHT 2, mode 3); with the
// model's own derivatives (mode -1) their step was the rounding unit, and
// the fit ended with code 4 far from its optimum.
struct LogisticStatistics {
    int code = -1;
    std::vector<double> x, sd, closed_form;
};

LogisticStatistics logistic_statistics(int isht, int grad)
{
    const int n = 21;
    auto model = [](double R, double K, double A, double t) { return K / (1 + (K / A - 1) * std::exp(-R * t)); };
    std::vector<double> y(n);
    for (int i = 0; i < n; ++i) y[i] = model(1, 10, 0.5, 0.5 * i) + 0.05 * std::sin(2.7 * i + 1);
    Problem p;
    p.base = "logi";
    p.ident = "LOGI";
    p.npar = "3";
    p.node = "1";
    p.ntime = std::to_string(n);
    p.nplot = "50";
    p.method = "1";
    p.isht = std::to_string(isht);
    p.grad = std::to_string(grad);
    p.opt1 = "50";
    p.ialpha = "5";
    p.tol1 = "1.0E-10";
    p.tol2 = "1.";
    // The model's own derivatives (mode -1) need IMPRK5's code 4.
    p.ode_code = grad < 1 ? "4" : "1";
    if (grad < 1) {
        p.ode_ints = {"0", "0", "0", "0", "0"};
        p.band = "1";
    }
    p.ode_tol[0] = "1.0E-10";
    p.ode_tol[1] = "1.0E-12";
    p.params = {{"R", "0.01", "0.8", "100."}, {"K", "0.01", "8.", "100."}, {"A", "0.01", "0.6", "100."}};
    for (int i = 0; i < n; ++i) p.rows.push_back(number(0.5 * i) + " " + number(y[i]) + " 1");
    p.tail = {labelled("NBT", {"0"}, 5)};
    TempDir dir;
    dir.write("ristal.dat", p.text());
    dir.write("logi.fun", "*     VARIABLE\n      R, K, A, Y, T\n*     FUNCTION DY\n      DY = R*Y*(1 - Y/K)\n"
                          "*     FUNCTION Y0\n      Y0 = A\n*     FUNCTION F\n      F = Y\n*     END\n");
    run_program(dir);
    LogisticStatistics s;
    s.code = return_code(dir, "logi");
    const StatusStatistics st = status_statistics(dir.read("logi.sta"));
    if (st.x.size() != 3) return s;
    s.x = st.x;
    s.sd = st.sd;
    // sqrt(diag(s2 (J^T J)^-1)) with s2 = SSQ / (n - 3), J from the closed form
    const double R = s.x[0], K = s.x[1], A = s.x[2];
    double JJ[3][3] = {}, ssq = 0;
    for (int i = 0; i < n; ++i) {
        const double t = 0.5 * i, e = std::exp(-R * t), D = 1 + (K / A - 1) * e;
        const double g[3] = {K * (K / A - 1) * t * e / (D * D), 1 / D - K * (e / A) / (D * D),
                             K * K / (A * A) * e / (D * D)};
        const double r = model(R, K, A, t) - y[i];
        ssq += r * r;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) JJ[a][b] += g[a] * g[b];
    }
    // the inverse's diagonal by cofactors
    auto det2 = [&](int a, int b, int c, int d) { return JJ[a][c] * JJ[b][d] - JJ[a][d] * JJ[b][c]; };
    const double det = JJ[0][0] * det2(1, 2, 1, 2) - JJ[0][1] * det2(1, 2, 0, 2) + JJ[0][2] * det2(1, 2, 0, 1);
    const double diag[3] = {det2(1, 2, 1, 2) / det, det2(0, 2, 0, 2) / det, det2(0, 1, 0, 1) / det};
    for (double d : diag) s.closed_form.push_back(std::sqrt(ssq / (n - 3) * d));
    return s;
}

TEST(ShootingStatistics, AreThoseOfTheClosedFormInEveryGradientMode)
{
    for (int grad : {1, 2, 3, -1})
        for (int isht : {0, 2, 3, 5}) {
            SCOPED_TRACE(testing::Message() << "mode " << grad << ", ISHT " << isht);
            const LogisticStatistics s = logistic_statistics(isht, grad);
            EXPECT_EQ(s.code, 0);
            ASSERT_EQ(s.sd.size(), 3u);
            EXPECT_NEAR(s.x[0], 1.0, 0.05);
            // the status file holds seven digits
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(s.sd[j], s.closed_form[j], 5e-6 * s.closed_form[j]) << j;
        }
}

} // namespace
} // namespace tarvona::test
