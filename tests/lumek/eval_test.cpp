// The evaluator and the evaluation entries: values, gradients and Hessians
// against closed forms and central differences, every domain error in every
// mode, loops, jumps, indexed operands and the entries' checks.
#include "lumek/lumek.hpp"
#include "runtime/units.hpp"
#include "tests/lumek/eval_model_builder.hpp"
#include "tests/lumek/host_services.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>

using namespace tarvona;
using testing_model::EvalModel;
using testing_model::Result;

namespace {

// Relative closeness that a NaN never passes.
bool close(double got, double want, double tol)
{
    // Tolerance is relative once |want| exceeds 1 and absolute below it. For example, want 24.2 at
    // tol 1e-14 allows 2.42e-13, while want 0.001 allows 1e-14. Any NaN makes the comparison
    // false, so the check fails.
    return std::fabs(got - want) <= tol * std::max(1.0, std::fabs(want));
}
// On failure the message shows the expression text and both values. The macro expands got twice,
// so it should have no side effects.
#define EXPECT_CLOSE(got, want, tol) EXPECT_TRUE(close((got), (want), (tol))) << #got " = " << (got) << ", want " << (want)

// One run of EVAL over a stretch of code, with stacks of its own.
struct CodeRun {
    // ires and rres start at -12345 so a test can tell whether EVAL wrote either result. mode is
    // passed to EVAL by reference and may come back changed.
    int ierr = 0, ires = -12345, mode = 0;
    double rres = -12345.0;
};
// Runs EVAL directly on a code stretch beginning at start, without the SYMFUN/SYMGRA/SYMHES
// entries. It therefore skips their checks, and the stored X and F values are whatever the model's
// arrays already hold.
CodeRun run_code(EvalModel& m, int start, int mode = 0)
{
    CodeRun r;
    r.mode = mode;
    const int n = m.N();
    // Gradient and Hessian stacks have room for ten n-long and ten n*n-long entries plus ten spare
    // words, matching the depth of ten tested in StackDepthIsTen.
    std::vector<double> gstack(10 * n + 10), hstack(10 * n * n + 10);
    // Every variable is listed, in order, so derivatives are taken in all of them.
    std::vector<int> list;
    for (int i = 1; i <= n; ++i) list.push_back(i);
    // The slot counts are zero for a mode-0 model because count_slots adds gradients only from
    // mode 1. The max keeps both leading dimensions at least 1.
    const int ldg = std::max(1, m.H(kind::GRADIENTS)), ldh = std::max(1, m.H(kind::HESSIANS));
    // The Hessian dimension is n only in mode 2 and 1 otherwise. ModeTwoNeedsAHessianOfDimensionN
    // shows that 1 in mode 2 is refused.
    EVAL(start, r.ires, r.rres, r.mode, n, mode == 2 ? n : 1, m.IWA(), m.WA(), ldg, ldh, gstack.data(),
         hstack.data(), list.data(), n, r.ierr);
    return r;
}

// ---------------------------------------------------------------------------
// Known answers.

TEST(Eval, RosenbrockValueGradientAndHessian)
{
    // At (-1.2, 1): X2 - X1**2 = -0.44 and 100*0.1936 + 2.2**2 = 24.2. dF/dX1 = -400*X1*(-0.44) -
    // 2*2.2 = -215.6 and dF/dX2 = 200*(-0.44) = -88. The Hessian is 1200*1.44 - 400 + 2 = 1330,
    // -400*X1 = 480 and 200.
    EvalModel m(2);
    const int x1 = m.scalar_var(), x2 = m.scalar_var();
    const int c100 = m.real(100.0), c1 = m.real(1.0);
    // The body is postfix: each operator pops its operands and IPOW takes its exponent from the
    // next code word.
    const int f = m.model_function();
    // F = 100*(X2 - X1**2)**2 + (1 - X1)**2
    m.define(f, {op::PUSH_RNUM, c100, op::PUSH_VAR, x2, op::PUSH_VAR, x1, op::IPOW, 2, op::SUB, op::IPOW, 2, op::MUL,
                 op::PUSH_RNUM, c1, op::PUSH_VAR, x1, op::SUB, op::IPOW, 2, op::ADD});
    m.finish();
    const std::vector<double> x = {-1.2, 1.0};
    // The same model goes through all three entries. Each higher entry must reproduce the lower
    // ones' results and add its own derivative order.
    for (int entry = 0; entry <= 2; ++entry) {
        Result r = m.run(entry, x);
        ASSERT_EQ(r.ierr, 0) << entry;
        EXPECT_CLOSE(r.f[0], 24.2, 1e-14);
        if (entry >= 1) {
            EXPECT_CLOSE(r.grad(1, 1), -215.6, 1e-14);
            EXPECT_CLOSE(r.grad(1, 2), -88.0, 1e-14);
        }
        if (entry == 2) {
            EXPECT_CLOSE(r.hess(1, 1, 1), 1330.0, 1e-14);
            EXPECT_CLOSE(r.hess(1, 1, 2), 480.0, 1e-14);
            EXPECT_CLOSE(r.hess(1, 2, 1), 480.0, 1e-14);
            EXPECT_CLOSE(r.hess(1, 2, 2), 200.0, 1e-14);
        }
    }
}

// At X=2, Y=3: F = 8, dF/dX = Y*X**(Y-1) = 12 and dF/dY = X**Y*ln X = 8 ln 2. This exercises POW,
// the real power where both operands carry derivatives.
TEST(Eval, RealPowerOfTwoVariables)
{
    EvalModel m(2);
    const int x = m.scalar_var(), y = m.scalar_var();
    const int f = m.model_function();
    m.define(f, {op::PUSH_VAR, x, op::PUSH_VAR, y, op::POW}); // F = X**Y
    m.finish();
    // hes fills the value, gradient and Hessian in one call.
    Result r = m.hes({2.0, 3.0});
    ASSERT_EQ(r.ierr, 0);
    const double ln2 = std::log(2.0);
    EXPECT_CLOSE(r.f[0], 8.0, 1e-15);
    EXPECT_CLOSE(r.grad(1, 1), 12.0, 1e-15);
    EXPECT_CLOSE(r.grad(1, 2), 8.0 * ln2, 1e-15);
    EXPECT_CLOSE(r.hess(1, 1, 1), 12.0, 1e-14);                    // y(y-1) x^(y-2)
    EXPECT_CLOSE(r.hess(1, 1, 2), 4.0 * (1.0 + 3.0 * ln2), 1e-14); // x^(y-1) (1 + y ln x)
    EXPECT_CLOSE(r.hess(1, 2, 1), 4.0 * (1.0 + 3.0 * ln2), 1e-14);
    EXPECT_CLOSE(r.hess(1, 2, 2), 8.0 * ln2 * ln2, 1e-14);
}

// ---------------------------------------------------------------------------
// Standard functions: value, first and second derivative.

struct StdCase {
    // fn is the opcode operand placed after op::STANDARD. x is the argument u at which the
    // function is checked, and f, d1 and d2 are its closed-form value, first and second
    // derivatives.
    int fn;
    const char* name;
    double x;
    std::function<double(double)> f, d1, d2;
};

// Each point lies inside its function's domain with some margin; ACOSH is at 1.6 and ASIN/ACOS at
// 0.35. This keeps the derivative formulas finite.
std::vector<StdCase> standard_cases()
{
    using std::cos, std::sin, std::exp, std::sqrt, std::log, std::cosh, std::sinh, std::tanh, std::pow;
    // ASINH, ACOSH and ATANH use their logarithmic forms as the reference. ABS is taken at a
    // negative point, so its first derivative is -1.
    return {
        {stdfn::ABS, "ABS", -0.7, [](double x) { return std::fabs(x); }, [](double x) { return x >= 0 ? 1.0 : -1.0; },
         [](double) { return 0.0; }},
        {stdfn::SQRT, "SQRT", 0.3, [](double x) { return sqrt(x); }, [](double x) { return 0.5 / sqrt(x); },
         [](double x) { return -0.25 * pow(x, -1.5); }},
        {stdfn::EXP, "EXP", 0.4, [](double x) { return exp(x); }, [](double x) { return exp(x); },
         [](double x) { return exp(x); }},
        {stdfn::LOG, "LOG", 0.45, [](double x) { return log(x); }, [](double x) { return 1 / x; },
         [](double x) { return -1 / (x * x); }},
        {stdfn::LOG10, "LOG10", 0.45, [](double x) { return std::log10(x); },
         [](double x) { return 1 / (x * log(10.0)); }, [](double x) { return -1 / (x * x * log(10.0)); }},
        {stdfn::SIN, "SIN", 0.5, [](double x) { return sin(x); }, [](double x) { return cos(x); },
         [](double x) { return -sin(x); }},
        {stdfn::COS, "COS", 0.5, [](double x) { return cos(x); }, [](double x) { return -sin(x); },
         [](double x) { return -cos(x); }},
        {stdfn::TAN, "TAN", 0.5, [](double x) { return std::tan(x); }, [](double x) { return 1 / (cos(x) * cos(x)); },
         [](double x) { return 2 * sin(x) / pow(cos(x), 3); }},
        {stdfn::ASIN, "ASIN", 0.35, [](double x) { return std::asin(x); }, [](double x) { return 1 / sqrt(1 - x * x); },
         [](double x) { return x * pow(1 - x * x, -1.5); }},
        {stdfn::ACOS, "ACOS", 0.35, [](double x) { return std::acos(x); },
         [](double x) { return -1 / sqrt(1 - x * x); }, [](double x) { return -x * pow(1 - x * x, -1.5); }},
        {stdfn::ATAN, "ATAN", 0.6, [](double x) { return std::atan(x); }, [](double x) { return 1 / (1 + x * x); },
         [](double x) { return -2 * x / ((1 + x * x) * (1 + x * x)); }},
        {stdfn::SINH, "SINH", 0.6, [](double x) { return sinh(x); }, [](double x) { return cosh(x); },
         [](double x) { return sinh(x); }},
        {stdfn::COSH, "COSH", 0.6, [](double x) { return cosh(x); }, [](double x) { return sinh(x); },
         [](double x) { return cosh(x); }},
        {stdfn::TANH, "TANH", 0.6, [](double x) { return tanh(x); }, [](double x) { return 1 / (cosh(x) * cosh(x)); },
         [](double x) { return -2 * sinh(x) / pow(cosh(x), 3); }},
        {stdfn::ASINH, "ASINH", -0.6, [](double x) { return log(x + sqrt(x * x + 1)); },
         [](double x) { return 1 / sqrt(1 + x * x); }, [](double x) { return -x * pow(1 + x * x, -1.5); }},
        {stdfn::ACOSH, "ACOSH", 1.6, [](double x) { return log(x + sqrt(x * x - 1)); },
         [](double x) { return 1 / sqrt(x * x - 1); }, [](double x) { return -x * pow(x * x - 1, -1.5); }},
        {stdfn::ATANH, "ATANH", 0.4, [](double x) { return 0.5 * log((1 + x) / (1 - x)); },
         [](double x) { return 1 / (1 - x * x); }, [](double x) { return 2 * x / ((1 - x * x) * (1 - x * x)); }},
    };
}

// F = STD(X*Y): the chain rule through a product checks the unary update
// with a non-trivial gradient and Hessian of the argument.
TEST(Eval, EveryStandardFunctionWithItsDerivatives)
{
    // Each standard function gets a fresh mode-2 model, so one case's stored values cannot leak
    // into the next.
    for (const StdCase& c : standard_cases()) {
        SCOPED_TRACE(c.name);
        EvalModel m(2);
        const int x = m.scalar_var(), y = m.scalar_var();
        const int f = m.model_function();
        m.define(f, {op::PUSH_VAR, x, op::PUSH_VAR, y, op::MUL, op::STANDARD, c.fn});
        m.finish();
        // Y is set to x/2 so that the product X*Y equals c.x. For SQRT, X=2 and Y=0.15 give u=0.3.
        const double xv = 2.0, yv = c.x / 2.0, u = c.x;
        Result r = m.hes({xv, yv});
        ASSERT_EQ(r.ierr, 0);
        const double f1 = c.d1(u), f2 = c.d2(u);
        EXPECT_CLOSE(r.f[0], c.f(u), 1e-14);
        // Chain rule through u = X*Y: dF/dX = f'(u)*Y and dF/dY = f'(u)*X.
        EXPECT_CLOSE(r.grad(1, 1), f1 * yv, 1e-13);
        EXPECT_CLOSE(r.grad(1, 2), f1 * xv, 1e-13);
        EXPECT_CLOSE(r.hess(1, 1, 1), f2 * yv * yv, 1e-13);
        // The mixed term adds f'(u) because d2u/dXdY = 1. The other second derivatives are f''(u)
        // times the squared partials of u.
        EXPECT_CLOSE(r.hess(1, 1, 2), f2 * xv * yv + f1, 1e-13);
        EXPECT_CLOSE(r.hess(1, 2, 1), f2 * xv * yv + f1, 1e-13);
        EXPECT_CLOSE(r.hess(1, 2, 2), f2 * xv * xv, 1e-13);

        // Central differences of the evaluated values and gradients.
        const double h = 1e-5;
        // A central difference in X alone, with h = 1e-5, has truncation error near h**2 = 1e-10.
        // The tolerances of 1e-8 and 1e-7 leave room for that and for rounding in the difference
        // quotient.
        Result rp = m.gra({xv + h, yv}), rm = m.gra({xv - h, yv});
        ASSERT_EQ(rp.ierr, 0);
        ASSERT_EQ(rm.ierr, 0);
        EXPECT_CLOSE((rp.f[0] - rm.f[0]) / (2 * h), r.grad(1, 1), 1e-8);
        // Differencing the gradient checks the Hessian's first column against the evaluator's own
        // first derivatives, independent of the closed forms.
        EXPECT_CLOSE((rp.grad(1, 1) - rm.grad(1, 1)) / (2 * h), r.hess(1, 1, 1), 1e-7);
        EXPECT_CLOSE((rp.grad(1, 2) - rm.grad(1, 2)) / (2 * h), r.hess(1, 2, 1), 1e-7);
    }
}

TEST(Eval, InverseHyperbolicFunctionsKeepTheirAccuracyFarOut)
{
    // This is a gradient-mode model with two outputs, ASINH(X) and ACOSH(X).
    EvalModel m(1);
    const int x = m.scalar_var();
    const int fa = m.model_function(), fc = m.model_function();
    m.define(fa, {op::PUSH_VAR, x, op::STANDARD, stdfn::ASINH});
    m.define(fc, {op::PUSH_VAR, x, op::STANDARD, stdfn::ACOSH});
    m.finish();
    // At 1e200, X*X exceeds the largest double. A formula that squares X would give infinity, so
    // these results require a form that avoids the square.
    for (double big : {1e8, 1e200}) {
        // ACOSH is undefined for negative X, so only the ASINH output is active on the negative
        // side.
        Result neg = m.run(1, {-big}, {}, {true, false});
        Result pos = m.gra({big});
        ASSERT_EQ(neg.ierr, 0);
        ASSERT_EQ(pos.ierr, 0);
        // The remainder of ln 2x against asinh(x) is about 1/(4x**2), far below the 1e-15
        // tolerance at both magnitudes.
        const double want = std::log(2.0) + std::log(big); // asinh(x) = ln 2x for large x
        EXPECT_CLOSE(neg.f[0], -want, 1e-15);
        EXPECT_CLOSE(pos.f[0], want, 1e-15);
        EXPECT_CLOSE(pos.f[1], want, 1e-15);
        // The derivative 1/sqrt(1+x**2) equals 1/|x| to within the tolerance this far out.
        EXPECT_CLOSE(neg.grad(1, 1), 1.0 / big, 1e-15);
        EXPECT_CLOSE(pos.grad(2, 1), 1.0 / big, 1e-15);
    }
    // Because want is below 1, close() applies the tolerance 1e-15 absolutely here.
    Result small = m.run(1, {1e-12}, {}, {true, false});
    EXPECT_CLOSE(small.f[0], 1e-12, 1e-15);
}

// Every domain error in every mode.
TEST(Eval, DomainErrorsDependOnTheMode)
{
    // code holds the expected ierr for modes 0, 1 and 2 in that order.
    struct Case {
        int fn;
        double x;
        int code[3]; // modes 0, 1, 2
    };
    // Several points fail only when derivatives are requested. SQRT at 0 passes in mode 0 but
    // gives 9 in modes 1 and 2, and ASIN, ACOS and ACOSH behave the same way at their endpoints.
    // Function numbers 18 and 0 give 26 in every mode.
    const Case cases[] = {
        {stdfn::SQRT, -1.0, {53, 53, 53}},  {stdfn::SQRT, 0.0, {0, 9, 9}},     {stdfn::LOG, 0.0, {52, 52, 52}},
        {stdfn::LOG, -1.0, {52, 52, 52}},   {stdfn::LOG10, 0.0, {52, 52, 52}}, {stdfn::LOG10, -2.0, {52, 52, 52}},
        {stdfn::ASIN, 1.0, {0, 54, 54}},    {stdfn::ASIN, -1.0, {0, 54, 54}},  {stdfn::ASIN, 1.5, {54, 54, 54}},
        {stdfn::ACOS, 1.0, {0, 55, 55}},    {stdfn::ACOS, -1.5, {55, 55, 55}}, {stdfn::ACOSH, 1.0, {0, 56, 56}},
        {stdfn::ACOSH, 0.5, {56, 56, 56}},  {stdfn::ATANH, 1.0, {51, 51, 51}}, {stdfn::ATANH, -1.0, {51, 51, 51}},
        {stdfn::ATANH, 2.0, {51, 51, 51}},  {18, 0.5, {26, 26, 26}},           {0, 0.5, {26, 26, 26}},
    };
    for (const Case& c : cases)
        for (int mode = 0; mode <= 2; ++mode) {
            SCOPED_TRACE("function " + std::to_string(c.fn) + " x " + std::to_string(c.x) + " mode " +
                         std::to_string(mode));
            // The model is built in the same mode as the entry that runs it, so the entries' mode
            // checks pass and only the function's domain decides ierr.
            EvalModel m(mode);
            const int x = m.scalar_var();
            const int f = m.model_function();
            m.define(f, {op::PUSH_VAR, x, op::STANDARD, c.fn});
            m.finish();
            // Output is captured across the run. The console unit is flushed before the capture
            // ends so the evaluator's message lands in out.
            testing::internal::CaptureStdout();
            Result r = m.run(mode, {c.x});
            flush_unit(console_unit);
            std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(r.ierr, c.code[mode]);
            // A domain error is one the point's values caused; an unknown
            // function is a fault of the model.
            EXPECT_EQ(evaluation_error_of_the_point(r.ierr), r.ierr != 0 && r.ierr != 26);
            // For the unknown-function cases the exact printed message is compared, spacing and
            // newline included.
            if (c.code[mode] == 26) { EXPECT_EQ(out, " EVAL (3901) : unknown opcode          272\n"); }
            // run() seeds f with -999, so a value still equal to -999 means the evaluator wrote no
            // F value.
            if (c.code[mode] == 0) { EXPECT_TRUE(std::isfinite(r.f[0])); }
            else { EXPECT_EQ(r.f[0], -999.0); } // nothing written on an error
        }
}

// ---------------------------------------------------------------------------
// Arithmetic.

TEST(Eval, PowersAndDivisionsRefuseTheirSingularPoints)
{
    struct Case {
        const char* what;
        double a, b;
        int opcode, k;
        int code[3];
        double value;
    };
    // IPOW cases use only a, with the exponent k as the code word after the opcode, so b is
    // unused. Some limits pass only in lower modes: 0**1 is refused just in mode 2, and 0**0
    // passes only in mode 0, with value 1.
    const Case cases[] = {
        {"0**2.5", 0.0, 2.5, op::POW, 0, {47, 47, 47}, 0},  {"-8**3", -8.0, 3.0, op::POW, 0, {47, 47, 47}, 0},
        {"2/0", 2.0, 0.0, op::DIV, 0, {9, 9, 9}, 0},        {"0**1", 0.0, 0.0, op::IPOW, 1, {0, 0, 47}, 0.0},
        {"0**0", 0.0, 0.0, op::IPOW, 0, {0, 47, 47}, 1.0},  {"0**-1", 0.0, 0.0, op::IPOW, -1, {47, 47, 47}, 0},
        {"0**2", 0.0, 0.0, op::IPOW, 2, {0, 0, 0}, 0.0},    {"2**-2", 2.0, 0.0, op::IPOW, -2, {0, 0, 0}, 0.25},
        {"-2**3", -2.0, 0.0, op::IPOW, 3, {0, 0, 0}, -8.0}, {"4**0.5", 4.0, 0.5, op::POW, 0, {0, 0, 0}, 2.0},
    };
    for (const Case& c : cases)
        for (int mode = 0; mode <= 2; ++mode) {
            SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(mode));
            EvalModel m(mode);
            const int x = m.scalar_var(), y = m.scalar_var();
            const int f = m.model_function();
            // IPOW pushes one operand and reads k from the code. POW and DIV pop both variables.
            if (c.opcode == op::IPOW) m.define(f, {op::PUSH_VAR, x, op::IPOW, c.k});
            else m.define(f, {op::PUSH_VAR, x, op::PUSH_VAR, y, c.opcode});
            m.finish();
            Result r = m.run(mode, {c.a, c.b});
            EXPECT_EQ(r.ierr, c.code[mode]);
            // Every nonzero code in this table must count as an error of the point.
            EXPECT_EQ(evaluation_error_of_the_point(r.ierr), r.ierr != 0);
            // The value is compared exactly: each accepted case has a result that is exact in
            // floating point.
            if (r.ierr == 0) { EXPECT_EQ(r.f[0], c.value); }
        }
}

TEST(Eval, IntegerPowerAtZeroHasTheLimitingDerivatives)
{
    // At X=0, X**2 has first derivative 0 and second derivative 2, and X**3 has 0 for both. The
    // evaluator must return these limits instead of forming x**(k-2).
    for (int k : {2, 3}) {
        EvalModel m(2);
        const int x = m.scalar_var();
        const int f = m.model_function();
        m.define(f, {op::PUSH_VAR, x, op::IPOW, k});
        m.finish();
        Result r = m.hes({0.0});
        ASSERT_EQ(r.ierr, 0);
        EXPECT_EQ(r.f[0], 0.0);
        EXPECT_EQ(r.grad(1, 1), 0.0);
        EXPECT_EQ(r.hess(1, 1, 1), k == 2 ? 2.0 : 0.0);
        // Away from zero: k x^(k-1) and k(k-1) x^(k-2), negative exponents included.
        for (int kk : {k, -k}) {
            // A separate model per exponent checks the general formulas. For kk = -2 at 1.5: value
            // 1/2.25, first derivative -2*1.5**-3 and second derivative 6*1.5**-4.
            EvalModel n(2);
            const int xx = n.scalar_var();
            n.define(n.model_function(), {op::PUSH_VAR, xx, op::IPOW, kk});
            n.finish();
            Result s = n.hes({1.5});
            ASSERT_EQ(s.ierr, 0);
            EXPECT_CLOSE(s.f[0], std::pow(1.5, kk), 1e-15);
            EXPECT_CLOSE(s.grad(1, 1), kk * std::pow(1.5, kk - 1), 1e-15);
            EXPECT_CLOSE(s.hess(1, 1, 1), kk * (kk - 1.0) * std::pow(1.5, kk - 2), 1e-15);
        }
    }
}

// The postfix (X-Y) (X*Y) DIV NEG computes -((X-Y)/(X*Y)) = 1/X - 1/Y. It therefore has dF/dX =
// -1/X**2 and dF/dY = 1/Y**2.
TEST(Eval, QuotientAndProductDerivatives)
{
    EvalModel m(2);
    const int x = m.scalar_var(), y = m.scalar_var();
    const int f = m.model_function();
    // F = (X - Y) / (X * Y), rewritten by hand: 1/Y - 1/X.
    m.define(f, {op::PUSH_VAR, x, op::PUSH_VAR, y, op::SUB, op::PUSH_VAR, x, op::PUSH_VAR, y, op::MUL, op::DIV,
                 op::NEG});
    m.finish();
    // The second derivatives are 2/X**3 and -2/Y**3. The mixed term is zero only up to the
    // rounding of the quotient and product rules, hence the absolute bound of 1e-13.
    const double a = 1.7, b = -0.6;
    Result r = m.hes({a, b});
    ASSERT_EQ(r.ierr, 0);
    EXPECT_CLOSE(r.f[0], -(1 / b - 1 / a), 1e-15);
    EXPECT_CLOSE(r.grad(1, 1), -(1 / (a * a)), 1e-14);
    EXPECT_CLOSE(r.grad(1, 2), 1 / (b * b), 1e-14);
    EXPECT_CLOSE(r.hess(1, 1, 1), 2 / (a * a * a), 1e-14);
    EXPECT_CLOSE(r.hess(1, 2, 2), -2 / (b * b * b), 1e-14);
    EXPECT_TRUE(std::fabs(r.hess(1, 1, 2)) < 1e-13);
}

// Each integer operation runs as a raw stretch of two IPUSH_INUM pushes, the opcode and the end
// word -1. The result is read from ires.
TEST(Eval, IndexArithmeticTruncatesAndRefusesOverflow)
{
    struct Case {
        int a, b, opcode;
        int code, result;
    };
    // IDIV truncates toward zero, so -7/2 gives -3. Division by zero gives 9. Results outside int
    // give 33, including 65536*65536 = 2**32, INT_MIN/-1 and -INT_MIN.
    const Case cases[] = {
        {7, 2, op::IDIV, 0, 3},           {-7, 2, op::IDIV, 0, -3},        {7, 0, op::IDIV, 9, 0},
        {5, 3, op::ISUB, 0, 2},           {5, 3, op::IMUL, 0, 15},         {INT_MAX, 1, op::IADD, 33, 0},
        {INT_MIN, 1, op::ISUB, 33, 0},    {INT_MIN, -1, op::IDIV, 33, 0},  {65536, 65536, op::IMUL, 33, 0},
        {INT_MIN, 0, op::INEG, 33, 0},    {-5, 0, op::INEG, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " op " + std::to_string(c.opcode) + " " + std::to_string(c.b));
        EvalModel m(0);
        const int pa = m.integer(c.a), pb = m.integer(c.b);
        // INEG is unary and pushes only a; pb is still made but never referenced.
        const int start = c.opcode == op::INEG ? m.code({op::IPUSH_INUM, pa, op::INEG, -1})
                                               : m.code({op::IPUSH_INUM, pa, op::IPUSH_INUM, pb, c.opcode, -1});
        m.finish();
        CodeRun r = run_code(m, start);
        EXPECT_EQ(r.ierr, c.code);
        // A refused operation leaves ires at its sentinel. rres is never written because the stack
        // ends with an integer.
        if (c.code == 0) { EXPECT_EQ(r.ires, c.result); }
        else { EXPECT_EQ(r.ires, -12345); }
        EXPECT_EQ(r.rres, -12345.0);
    }
}

// A real is stored into an index function (auxiliary type -2) and read back with IPUSH_FUNC. The
// conversion rounds half away from zero: 2.5 gives 3, -2.5 gives -3 and -0.4 gives 0.
TEST(Eval, IndexFunctionValuesRoundHalfAwayFromZero)
{
    struct Case {
        double v;
        int code, result;
    };
    // 2147483647.4 rounds to INT_MAX and still fits. 1e10, -1e10 and NaN fall outside int and give
    // 33.
    const Case cases[] = {{2.5, 0, 3},       {-2.5, 0, -3},     {2.49, 0, 2},           {-0.4, 0, 0},
                          {2147483647.4, 0, INT_MAX}, {1e10, 33, 0}, {-1e10, 33, 0}, {NAN, 33, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EvalModel n(0);
        // One variable makes N() = 1, so run_code sizes its stacks and list for one variable.
        n.scalar_var();
        const int g = n.auxiliary(-2);
        const int q = n.real(c.v);
        const int s = n.code({op::PUSH_RNUM, q, op::STORE, g, op::IPUSH_FUNC, g, -1});
        n.finish();
        CodeRun rr = run_code(n, s);
        EXPECT_EQ(rr.ierr, c.code);
        EXPECT_FALSE(evaluation_error_of_the_point(rr.ierr)); // an index out of range is the model's
        if (c.code == 0) { EXPECT_EQ(rr.ires, c.result); }
    }
}

TEST(Eval, RelationsAndLogic)
{
    struct Case {
        double a, b;
        int rel;
        int holds;
    };
    // Each relation is tested on both sides of its boundary, with equal operands included. The
    // truth value comes back as the integer 1 or 0.
    const Case cases[] = {{1, 1, rel::EQ, 1}, {1, 2, rel::EQ, 0}, {1, 1, rel::NE, 0}, {1, 2, rel::NE, 1},
                          {1, 2, rel::LT, 1}, {2, 2, rel::LT, 0}, {2, 2, rel::LE, 1}, {3, 2, rel::LE, 0},
                          {3, 2, rel::GT, 1}, {2, 2, rel::GT, 0}, {2, 2, rel::GE, 1}, {1, 2, rel::GE, 0}};
    for (const Case& c : cases) {
        EvalModel m(0);
        const int pa = m.real(c.a), pb = m.real(c.b);
        const int s = m.code({op::PUSH_RNUM, pa, op::PUSH_RNUM, pb, op::RELOP, c.rel, -1});
        m.finish();
        CodeRun r = run_code(m, s);
        EXPECT_EQ(r.ierr, 0);
        EXPECT_EQ(r.ires, c.holds) << c.a << " rel " << c.rel << " " << c.b;
        EXPECT_EQ(r.rres, -12345.0); // the value stack is empty at the end
    }
    struct Logic {
        int a, b, opcode, result;
    };
    // The logic operands are integer pool entries holding 0 or 1.
    for (Logic l : {Logic{1, 1, op::AND, 1}, Logic{1, 0, op::AND, 0}, Logic{0, 0, op::OR, 0}, Logic{0, 1, op::OR, 1},
                    Logic{1, 1, op::OR, 1}, Logic{0, 0, op::NOT, 0}, Logic{1, 1, op::NOT, 0}}) {
        EvalModel m(0);
        const int pa = m.integer(l.a), pb = m.integer(l.b);
        // NOT is tested as a AND (NOT b), so a two-operand stretch serves it too. The result field
        // of the NOT rows is not used; the expectation is computed from a and b.
        const int s = l.opcode == op::NOT ? m.code({op::IPUSH_INUM, pa, op::IPUSH_INUM, pb, op::NOT, op::AND, -1})
                                          : m.code({op::IPUSH_INUM, pa, op::IPUSH_INUM, pb, l.opcode, -1});
        m.finish();
        CodeRun r = run_code(m, s);
        EXPECT_EQ(r.ierr, 0);
        // NOT case: a AND (NOT b)
        EXPECT_EQ(r.ires, l.opcode == op::NOT ? (l.a == 1 && l.b == 0 ? 1 : 0) : l.result);
    }
}

// The end word with an empty stack is accepted and leaves both sentinels in place.
TEST(Eval, EndWordAloneWritesNeitherResult)
{
    EvalModel m(0);
    const int s = m.code({-1});
    m.finish();
    CodeRun r = run_code(m, s);
    EXPECT_EQ(r.ierr, 0);
    EXPECT_EQ(r.ires, -12345);
    EXPECT_EQ(r.rres, -12345.0);
}

// ---------------------------------------------------------------------------
// Control flow.

TEST(Eval, IfElseTakesOneBranchAndCarriesItsDerivatives)
{
    EvalModel m(2);
    const int x = m.scalar_var();
    const int zero = m.real(0.0);
    const int f = m.model_function();
    // IF (X .GT. 0) THEN F = X*X ELSE F = -X ENDIF
    const int s = m.next_code();
    // Body words counted from s: the else branch (PUSH_VAR X NEG) begins at word 17 and ENDIF_MARK
    // is word 22. JUMP to e+1 lands on the END_OF_CODE word that define appends right after the
    // body.
    const int t1 = s + 17, e = s + 22;
    // add_store is false because each branch stores F itself. An appended store would pop an empty
    // stack.
    m.define(f,
             {op::IF_MARK, op::PUSH_VAR, x, op::PUSH_RNUM, zero, op::RELOP, rel::GT, op::JUMP_IF_FALSE, t1,
              op::PUSH_VAR, x, op::IPOW, 2, op::STORE, f, op::JUMP, e + 1,
              op::PUSH_VAR, x, op::NEG, op::STORE, f, op::ENDIF_MARK},
             false);
    m.finish();
    // Check the layout assumed by the targets.
    ASSERT_EQ(m.field(kind::CODE, t1, 0), op::PUSH_VAR);
    ASSERT_EQ(m.field(kind::CODE, e, 0), op::ENDIF_MARK);
    // At X=3 the THEN branch gives 9, 6 and 2. At X=-3 the ELSE branch gives -X = 3 with gradient
    // -1 and Hessian 0.
    Result a = m.hes({3.0});
    ASSERT_EQ(a.ierr, 0);
    EXPECT_EQ(a.f[0], 9.0);
    EXPECT_EQ(a.grad(1, 1), 6.0);
    EXPECT_EQ(a.hess(1, 1, 1), 2.0);
    Result b = m.hes({-3.0});
    ASSERT_EQ(b.ierr, 0);
    EXPECT_EQ(b.f[0], 3.0);
    EXPECT_EQ(b.grad(1, 1), -1.0);
    EXPECT_EQ(b.hess(1, 1, 1), 0.0);
}

TEST(Eval, GotoLoopReadsBackItsOwnStoredDerivatives)
{
    EvalModel m(2);
    const int x = m.scalar_var();
    const int f = m.model_function();
    // A is an auxiliary used as the loop counter. It is made after the model function, as the
    // builder requires.
    const int a = m.auxiliary();
    const int c0 = m.real(0.0), c1 = m.real(1.0), c5 = m.real(5.0), label = m.integer(10);
    // A = 0; F = 1; 10 CONTINUE; F = F*X; A = A + 1; IF (A .LT. 5) THEN GOTO 10 ENDIF
    const int s = m.next_code();
    // From s: CONTINUE and its label sit at words 8 and 9 and ENDIF_MARK is word 36. GOTO carries
    // both the label's pool entry and the target position l10.
    const int l10 = s + 8, e = s + 36;
    m.define(f,
             {op::PUSH_RNUM, c0, op::STORE, a, op::PUSH_RNUM, c1, op::STORE, f, op::CONTINUE, label, op::PUSH_FUNC, f,
              op::PUSH_VAR, x, op::MUL, op::STORE, f, op::PUSH_FUNC, a, op::PUSH_RNUM, c1, op::ADD, op::STORE, a,
              op::IF_MARK, op::PUSH_FUNC, a, op::PUSH_RNUM, c5, op::RELOP, rel::LT, op::JUMP_IF_FALSE, e + 1, op::GOTO,
              label, l10, op::ENDIF_MARK},
             false);
    m.finish();
    ASSERT_EQ(m.field(kind::CODE, l10, 0), op::CONTINUE);
    ASSERT_EQ(m.field(kind::CODE, e, 0), op::ENDIF_MARK);
    const double xv = 1.3;
    // The loop body runs five times, with A going 1..5, and exits when A < 5 fails. Each pass
    // reads F back with PUSH_FUNC, so the result 1.3**5, 5*1.3**4 and 20*1.3**3 is only right if
    // the stored gradient and Hessian of F are read back too.
    Result r = m.hes({xv});
    ASSERT_EQ(r.ierr, 0);
    EXPECT_CLOSE(r.f[0], std::pow(xv, 5), 1e-15);
    EXPECT_CLOSE(r.grad(1, 1), 5 * std::pow(xv, 4), 1e-15);
    EXPECT_CLOSE(r.hess(1, 1, 1), 20 * std::pow(xv, 3), 1e-15);
}

// ---------------------------------------------------------------------------
// SUM and PROD.

TEST(Eval, SumAndProdWithDerivatives)
{
    EvalModel m(2);
    const int v = m.vector_var(3);
    const int s = m.range_set(1, 3);
    // Cells i and j are the loop indices. IPUSH_CELL pushes the current member, which PUSH_VAR
    // then uses to index V.
    const int i = m.cell(), j = m.cell();
    const int fs = m.model_function(), fp = m.model_function(), fn = m.model_function();
    // FS = SUM(V(I)**2, I IN S); FP = PROD(V(I), I IN S); FN = SUM(SUM(V(I)*V(J), J IN S), I IN S)
    m.define(fs, {op::SUM, i, s, op::IPUSH_CELL, i, op::PUSH_VAR, v, op::IPOW, 2, op::END_SUM});
    m.define(fp, {op::PROD, i, s, op::IPUSH_CELL, i, op::PUSH_VAR, v, op::END_PROD});
    m.define(fn, {op::SUM, i, s, op::SUM, j, s, op::IPUSH_CELL, i, op::PUSH_VAR, v, op::IPUSH_CELL, j, op::PUSH_VAR, v,
                  op::MUL, op::END_SUM, op::END_SUM});
    m.finish();
    // At x = (0.5, -1.5, 2): FS = 6.5, FP = -1.5 and FN = (1.0)**2 = 1. FP's gradient in X1 is
    // -1.5/0.5 = -3.
    const std::vector<double> x = {0.5, -1.5, 2.0};
    Result r = m.hes(x);
    ASSERT_EQ(r.ierr, 0);
    const double prod = x[0] * x[1] * x[2], sum = x[0] + x[1] + x[2];
    EXPECT_CLOSE(r.f[0], 0.25 + 2.25 + 4.0, 1e-15);
    EXPECT_CLOSE(r.f[1], prod, 1e-15);
    EXPECT_CLOSE(r.f[2], sum * sum, 1e-15);
    for (int a = 1; a <= 3; ++a) {
        EXPECT_CLOSE(r.grad(1, a), 2 * x[a - 1], 1e-15);
        EXPECT_CLOSE(r.grad(2, a), prod / x[a - 1], 1e-15);
        EXPECT_CLOSE(r.grad(3, a), 2 * sum, 1e-15);
        for (int b = 1; b <= 3; ++b) {
            EXPECT_CLOSE(r.hess(1, a, b), a == b ? 2.0 : 0.0, 1e-15);
            // PROD's Hessian is zero on the diagonal, since each factor appears once, and
            // prod/(x_a*x_b) off it.
            EXPECT_CLOSE(r.hess(2, a, b), a == b ? 0.0 : prod / (x[a - 1] * x[b - 1]), 1e-15);
            EXPECT_CLOSE(r.hess(3, a, b), 2.0, 1e-15);
        }
    }
    // The loop variable keeps the last member.
    EXPECT_EQ(m.field(kind::CELLS, i, 0), 3);
}

TEST(Eval, SumOverListSetsRunsMembersInWrittenOrder)
{
    EvalModel m(1);
    const int v = m.vector_var(4);
    // set() defaults to type 2, while range_set passes 1. The list {4, 1, 4} keeps its duplicate
    // and its written order.
    const int one = m.set({3}), list = m.set({4, 1, 4});
    const int i = m.cell();
    const int f1 = m.model_function(), f2 = m.model_function();
    m.define(f1, {op::SUM, i, one, op::IPUSH_CELL, i, op::PUSH_VAR, v, op::END_SUM});
    m.define(f2, {op::SUM, i, list, op::IPUSH_CELL, i, op::PUSH_VAR, v, op::END_SUM});
    m.finish();
    // The duplicate 4 is summed twice: F2 = 1000 + 1 + 1000 = 2001 and dF2/dX4 = 2. X2 is not a
    // member, so its gradient is 0.
    Result r = m.gra({1.0, 10.0, 100.0, 1000.0});
    ASSERT_EQ(r.ierr, 0);
    EXPECT_EQ(r.f[0], 100.0);
    EXPECT_EQ(r.f[1], 2001.0);
    EXPECT_EQ(r.grad(2, 1), 1.0);
    EXPECT_EQ(r.grad(2, 4), 2.0);
    EXPECT_EQ(r.grad(2, 2), 0.0);
    // The cell ends holding the last member written (4), not the largest or the first.
    EXPECT_EQ(m.field(kind::CELLS, i, 0), 4);
}

TEST(Eval, StackDepthIsTen)
{
    // Ten operands waiting fit; the eleventh does not.
    for (int operands : {10, 11}) {
        // The code is written word by word instead of through define, so the pushes can come from
        // a loop. All pushes precede any ADD, so every operand waits on the stack at once.
        EvalModel m(1);
        const int x = m.scalar_var();
        const int f = m.model_function();
        const int s = m.next_code();
        for (int k = 0; k < operands; ++k) m.code({op::PUSH_VAR, x});
        for (int k = 1; k < operands; ++k) m.code({op::ADD});
        m.code({op::STORE, f, -1});
        std::vector<int> rec;
        for (int q = 1; q <= 7; ++q) rec.push_back(m.field(kind::FUNCTIONS, f, q));
        // Word 6 of the function record is its code start, which define would patch the same way.
        rec[5] = s;
        m.put(kind::FUNCTIONS, rec, f);
        m.finish();
        Result r = m.gra({1.5});
        if (operands == 10) {
            EXPECT_EQ(r.ierr, 0);
            // Ten pushes of 1.5 sum to 15, with gradient 10 because X appears ten times.
            EXPECT_EQ(r.f[0], 15.0);
            EXPECT_EQ(r.grad(1, 1), 10.0);
        } else {
            // An eleventh waiting operand is refused with 24 instead of overrunning the stack.
            EXPECT_EQ(r.ierr, 24);
        }
    }
    // Each open SUM holds its partial sum on the value stack: nine nested
    // loops and their term fit, eleven are refused.
    for (int nest : {9, 11}) {
        EvalModel m(0);
        const int x = m.scalar_var();
        // A one-member set makes every nested sum just pass the term through, so the result is X =
        // 2 at any depth. The single cell c is reused by each level.
        const int s = m.set({1});
        const int c = m.cell();
        const int f = m.model_function();
        const int start = m.next_code();
        for (int k = 0; k < nest; ++k) m.code({op::SUM, c, s});
        m.code({op::PUSH_VAR, x});
        for (int k = 0; k < nest; ++k) m.code({op::END_SUM});
        m.code({op::STORE, f, -1});
        std::vector<int> rec;
        for (int q = 1; q <= 7; ++q) rec.push_back(m.field(kind::FUNCTIONS, f, q));
        rec[5] = start;
        m.put(kind::FUNCTIONS, rec, f);
        m.finish();
        Result r = m.fun({2.0});
        // Nine open sums plus the term fill ten stack places. Eleven nested sums exceed the depth
        // before the term is pushed.
        EXPECT_EQ(r.ierr, nest == 9 ? 0 : 24);
        if (nest == 9) { EXPECT_EQ(r.f[0], 2.0); }
    }
}

// ---------------------------------------------------------------------------
// Indexed operands.

TEST(Eval, IndexedOperandsCheckTheirRanges)
{
    EvalModel m(0);
    const int x = m.vector_var(3);
    const int rv = m.real_data(1, 3, 0, {1.5, 2.5, 3.5});
    // The matrix is stored row after row, so (2,3) is 23 and (1,1) is 11. The 2x2 integer matrix
    // gives (2,1) = 3 the same way.
    const int rm = m.real_data(2, 2, 3, {11, 12, 13, 21, 22, 23});
    const int iv = m.int_data(1, 2, 0, {7, 8});
    const int im = m.int_data(2, 2, 2, {1, 2, 3, 4});
    const int s = m.range_set(1, 2);
    const int c = m.cell();
    const int fi = m.indexed_function(s, c);
    m.define(fi, {op::IPUSH_CELL, c, op::PUSH_VAR, x});

    struct Case {
        // The fields are the opcode under test, the record it indexes, i, j, the expected ierr,
        // the expected rres and, in start, where the case's stretch begins.
        int opcode, record, i, j; // j = 0: one index
        int code;
        double value;
        int start = 0;
    };
    // Each operand is tried inside its bounds and one past each end. PUSH_INT results are checked
    // in rres, so integer data comes back as the real result.
    Case cases[] = {
        {op::PUSH_REAL, rv, 3, 0, 0, 3.5},  {op::PUSH_REAL, rv, 0, 0, 33, 0},   {op::PUSH_REAL, rv, 4, 0, 33, 0},
        {op::PUSH_REAL, rm, 2, 3, 0, 23},   {op::PUSH_REAL, rm, 1, 1, 0, 11},   {op::PUSH_REAL, rm, 2, 4, 33, 0},
        {op::PUSH_REAL, rm, 3, 1, 33, 0},   {op::PUSH_REAL, rm, 0, 2, 33, 0},   {op::PUSH_INT, iv, 2, 0, 0, 8},
        {op::PUSH_INT, iv, 3, 0, 33, 0},    {op::PUSH_INT, im, 2, 1, 0, 3},     {op::PUSH_INT, im, 1, 3, 33, 0},
        {op::PUSH_VAR, x, 3, 0, 0, 6.0},    {op::PUSH_VAR, x, 0, 0, 33, 0},     {op::PUSH_VAR, x, 4, 0, 33, 0},
        {op::PUSH_FUNC, fi, 2, 0, 0, 5.0},  {op::PUSH_FUNC, fi, 3, 0, 33, 0},   {op::PUSH_FUNC, fi, 0, 0, 33, 0},
    };
    // The index pool entries and code stretches are appended before finish, which cuts the arrays
    // to their final used length.
    for (Case& k : cases) {
        const int pi = m.integer(k.i), pj = m.integer(k.j);
        k.start = k.j == 0 ? m.code({op::IPUSH_INUM, pi, k.opcode, k.record, -1})
                           : m.code({op::IPUSH_INUM, pi, op::IPUSH_INUM, pj, k.opcode, k.record, -1});
    }
    m.finish();
    // This run loads X = (4, 5, 6) and stores FI = (4, 5). Later raw stretches read those stored
    // values, so X(3) gives 6 and FI(2) gives 5.
    Result base = m.fun({4.0, 5.0, 6.0});
    ASSERT_EQ(base.ierr, 0);
    ASSERT_EQ(base.f, (std::vector<double>{4.0, 5.0}));
    for (const Case& k : cases) {
        SCOPED_TRACE("opcode " + std::to_string(k.opcode) + " (" + std::to_string(k.i) + "," + std::to_string(k.j) +
                     ")");
        // run_code does not reload X or F, so every stretch sees the values from the base run.
        CodeRun r = run_code(m, k.start);
        EXPECT_EQ(r.ierr, k.code);
        if (k.code == 0) { EXPECT_EQ(r.rres, k.value); }
        else { EXPECT_EQ(r.rres, -12345.0); }
    }
}

TEST(Eval, IndexedFunctionsGiveOneOutputPerMember)
{
    EvalModel m(1);
    const int x = m.vector_var(3);
    const int s = m.range_set(1, 3);
    const int c = m.cell();
    const int two = m.real(2.0);
    // Indexed over 1..3, FI contributes three outputs. They come first because it is made before
    // F0.
    const int fi = m.indexed_function(s, c);
    const int f0 = m.model_function();
    const int aux = m.auxiliary();
    // FI(I) = 2*X(I); F0 = FI(3) + AUX where AUX = X(1)
    m.define(fi, {op::PUSH_RNUM, two, op::IPUSH_CELL, c, op::PUSH_VAR, x, op::MUL});
    const int three = m.integer(3), one = m.integer(1);
    // F0 stores X(1) into AUX and then pushes FI(3) + AUX. At x = (1, 2, 3) this gives 6 + 1 = 7,
    // with gradient 1 in X1 and 2 in X3.
    m.define(f0, {op::IPUSH_INUM, one, op::PUSH_VAR, x, op::STORE, aux, op::IPUSH_INUM, three, op::PUSH_FUNC, fi,
                  op::PUSH_FUNC, aux, op::ADD});
    m.finish();
    // M() counts output slots minus records plus model functions: F = 3 + 1 + 1 = 5, 3 records and
    // 2 model functions give 5 - 3 + 2 = 4, so the auxiliary is not an output.
    ASSERT_EQ(m.M(), 4);
    Result r = m.gra({1.0, 2.0, 3.0});
    ASSERT_EQ(r.ierr, 0);
    // Outputs follow F slot order, FI(1..3) then F0.
    EXPECT_EQ(r.f, (std::vector<double>{2.0, 4.0, 6.0, 7.0}));
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(r.grad(i, j), i == j ? 2.0 : 0.0);
    EXPECT_EQ(r.grad(4, 1), 1.0);
    EXPECT_EQ(r.grad(4, 3), 2.0);
}

TEST(Eval, AStoreThroughAnIndexBeyondTheMembersIsRefused)
{
    EvalModel m(0);
    const int x = m.scalar_var();
    const int s = m.range_set(1, 3), t = m.range_set(2, 5);
    const int c = m.cell();
    const int fi = m.indexed_function(s, c);
    const int f0 = m.model_function();
    // FI(I) = SUM(X, I IN T): the loop leaves I = 5 in the function's own cell.
    m.define(fi, {op::SUM, c, t, op::PUSH_VAR, x, op::END_SUM});
    m.define(f0, {op::PUSH_VAR, x});
    m.finish();
    Result r = m.fun({1.0});
    // FI's three slots occupy offsets 0..2 of the F section, so offset 3 is F0's slot. It still
    // holds 0.0 afterwards.
    EXPECT_EQ(r.ierr, 33);
    // The slots behind the function's own (F0's) were not touched.
    EXPECT_EQ(m.wa[m.OFFS(kind::F) + 3], 0.0);
}

// ---------------------------------------------------------------------------
// Derivative bookkeeping.

TEST(Eval, OnlyListedVariablesGetDerivatives)
{
    EvalModel m(2);
    const int x1 = m.scalar_var(), x2 = m.scalar_var();
    m.scalar_var();
    const int f = m.model_function();
    m.define(f, {op::PUSH_VAR, x1, op::PUSH_VAR, x2, op::MUL});
    m.finish();
    // Only X2 is listed. Although F = X1*X2 depends on X1, only dF/dX2 = X1 = 3 is formed, and the
    // Hessian stays zero since d2F/dX2**2 = 0.
    Result r = m.run(2, {3.0, 5.0, 7.0}, {2});
    ASSERT_EQ(r.ierr, 0);
    EXPECT_EQ(r.f[0], 15.0);
    EXPECT_EQ(r.grad(1, 1), 0.0);
    EXPECT_EQ(r.grad(1, 2), 3.0);
    EXPECT_EQ(r.grad(1, 3), 0.0);
    for (int j = 1; j <= 3; ++j)
        for (int k = 1; k <= 3; ++k) EXPECT_EQ(r.hess(1, j, k), 0.0);

    // NVLIST = 0: values only, the rows keep what the last run stored.
    Result full = m.run(1, {3.0, 5.0, 7.0});
    ASSERT_EQ(full.ierr, 0);
    std::vector<double> x = {4.0, 6.0, 7.0}, fv(1), g(3, -1.0);
    bool active = true;
    int dummy = 0, ierr = -1;
    // With NVLIST = 0 at (4, 6, 7), the value 24 is recomputed, but g receives the stored (5, 3,
    // 0) rather than this point's (6, 4, 0).
    SYMGRA(x.data(), 3, fv.data(), 1, g.data(), 1, &active, m.WA(), m.LWA, m.IWA(), m.LIWA, &dummy, 0, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(fv[0], 24.0);
    EXPECT_EQ(g, (std::vector<double>{5.0, 3.0, 0.0}));
    // An entry of IVLIST outside the variables is refused before anything runs.
    int bad = 4;
    // List entry 4 exceeds N = 3, so the call returns 33.
    SYMGRA(x.data(), 3, fv.data(), 1, g.data(), 1, &active, m.WA(), m.LWA, m.IWA(), m.LIWA, &bad, 1, ierr);
    EXPECT_EQ(ierr, 33);
}

TEST(Eval, AVariableListedTwiceIsRefused)
{
    // F = X1*X2 + X1**2: a doubled X1 would double every derivative in X1.
    EvalModel m(2);
    const int x1 = m.scalar_var(), x2 = m.scalar_var();
    const int f = m.model_function();
    m.define(f, {op::PUSH_VAR, x1, op::PUSH_VAR, x2, op::MUL, op::PUSH_VAR, x1, op::IPOW, 2, op::ADD});
    m.finish();
    for (int entry = 1; entry <= 2; ++entry)
        for (const std::vector<int>& list : {std::vector<int>{1, 1}, {1, 2, 1}, {2, 1, 2}}) {
            // Each list repeats a variable, and the entry refuses it with 74 before evaluating, so
            // F keeps its -999 seed.
            Result r = m.run(entry, {3.0, 5.0}, list);
            EXPECT_EQ(r.ierr, 74) << entry;
            EXPECT_EQ(r.f[0], -999.0) << "nothing evaluated";
        }
    // The same variables listed once each, in any order, are right.
    Result r = m.run(2, {3.0, 5.0}, {2, 1});
    ASSERT_EQ(r.ierr, 0);
    // At (3, 5): dF/dX1 = X2 + 2*X1 = 11 and dF/dX2 = X1 = 3. The second derivatives are 2 and 1,
    // each counted once.
    EXPECT_EQ(r.grad(1, 1), 11.0);
    EXPECT_EQ(r.grad(1, 2), 3.0);
    EXPECT_EQ(r.hess(1, 1, 1), 2.0);
    EXPECT_EQ(r.hess(1, 1, 2), 1.0);
    // Values only (SYMFUN) never read the list.
    EXPECT_EQ(m.run(0, {3.0, 5.0}, {1, 1}).ierr, 0);
}

TEST(Eval, ModeTwoNeedsAHessianOfDimensionN)
{
    // The model has two variables and mode 2, but EVAL is called with a Hessian dimension of 1.
    EvalModel m(2);
    const int x = m.scalar_var();
    m.scalar_var();
    const int f = m.model_function();
    const int s = m.define(f, {op::PUSH_VAR, x});
    m.finish();
    std::vector<double> gs(100), hs(100);
    int list[2] = {1, 2};
    int ires = 0, mode = 2, ierr = 0;
    double rres = 0;
    EVAL(s, ires, rres, mode, 2, 1, m.IWA(), m.WA(), 1, 1, gs.data(), hs.data(), list, 2, ierr);
    // The call is refused with 59 before anything runs; F's first slot still holds 0.
    EXPECT_EQ(ierr, 59);
    EXPECT_EQ(m.wa[m.OFFS(kind::F)], 0.0);
    // NVLIST = 0 turns mode 1 into mode 0.
    mode = 1;
    ierr = 0;
    // With an empty list, mode 1 comes back as 0 through the reference argument and the run
    // succeeds.
    EVAL(s, ires, rres, mode, 2, 1, m.IWA(), m.WA(), 1, 1, gs.data(), hs.data(), list, 0, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(mode, 0);
}

// ---------------------------------------------------------------------------
// External function.

TEST(Eval, ExternalFunctionTakesItsValueFromTheHost)
{
    // The external function with integer arguments 2 and 3 yields 203, per this test. It enters F
    // = 203*X as a constant, giving gradient 203 and Hessian 0.
    for (int mode = 0; mode <= 2; ++mode) {
        EvalModel m(mode);
        const int x = m.scalar_var();
        const int f = m.model_function();
        const int two = m.integer(2), three = m.integer(3);
        m.define(f, {op::IPUSH_INUM, two, op::IPUSH_INUM, three, op::EXTERN, extfn::SIMPSN, op::PUSH_VAR, x, op::MUL});
        m.finish();
        Result r = m.run(mode, {1.5});
        ASSERT_EQ(r.ierr, 0);
        EXPECT_EQ(r.f[0], 1.5 * 203.0);
        if (mode >= 1) { EXPECT_EQ(r.grad(1, 1), 203.0); }
        if (mode == 2) { EXPECT_EQ(r.hess(1, 1, 1), 0.0); }
        // EXTGRA and EXTHES clear the integer arguments.
        const int* iarg = evaluator_state().IARG;
        EXPECT_EQ(iarg[0], mode == 0 ? 2 : 0);
        EXPECT_EQ(iarg[1], mode == 0 ? 3 : 0);
    }
    // A host routine that sets nothing yields 0, not what the stack slot held.
    EvalModel m(0);
    m.scalar_var();
    const int f = m.model_function(), aux = m.auxiliary();
    const int big = m.real(7.5), one = m.integer(1);
    // Pushing 7.5 and storing it into AUX leaves 7.5 behind in a value-stack slot. A result of 0
    // shows the external call's result does not inherit it.
    m.define(f, {op::PUSH_RNUM, big, op::STORE, aux, op::IPUSH_INUM, one, op::IPUSH_INUM, one, op::EXTERN,
                 extfn::SIMPSN});
    m.finish();
    // The host stub is set not to write a value, and its call counter is sampled so exactly one
    // call can be checked.
    test_host::extfun_sets_value = false;
    const int calls = test_host::extfun_calls;
    Result r = m.fun({0.0});
    // The flag is restored at once so later tests see a host that sets values.
    test_host::extfun_sets_value = true;
    EXPECT_EQ(r.ierr, 0);
    EXPECT_EQ(r.f[0], 0.0);
    EXPECT_EQ(test_host::extfun_calls, calls + 1);

    // The hooks touch nothing for another external function.
    double grad[2] = {5, 6}, hess[4] = {1, 2, 3, 4}, xv[2] = {0, 0};
    int iarg[2] = {8, 9};
    // Called directly with function number 2, both hooks leave grad, hess and iarg alone. With
    // function number 1, EXTHES zeroes hess[3] and clears iarg[0].
    EXTGRA(2, xv, 2, grad, iarg);
    EXTHES(2, xv, 2, hess, iarg);
    EXPECT_EQ(grad[0], 5.0);
    EXPECT_EQ(hess[3], 4.0);
    EXPECT_EQ(iarg[1], 9);
    EXTHES(1, xv, 2, hess, iarg);
    EXPECT_EQ(hess[3], 0.0);
    EXPECT_EQ(iarg[0], 0);
}

// ---------------------------------------------------------------------------
// Malformed and unfinished code.

TEST(Eval, UnknownOpcodesAndUnresolvedReferences)
{
    EvalModel m(0);
    const int x = m.scalar_var();
    // F1 is valid, F2 has the unknown word 999 after its push, and F3's body is a PENDING_FUNC
    // reference.
    const int f1 = m.model_function(), f2 = m.model_function(), f3 = m.model_function();
    m.define(f1, {op::PUSH_VAR, x});
    m.define(f2, {op::PUSH_VAR, x, 999});
    m.define(f3, {op::PENDING_FUNC, 1});
    m.finish();
    testing::internal::CaptureStdout();
    Result r = m.fun({2.5});
    flush_unit(console_unit);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " EVAL (3901) : unknown opcode          999\n");
    EXPECT_EQ(r.ierr, 26);
    // F1 runs and stores first, so its 2.5 is kept. The error in F2 stops the run before F2's slot
    // is written.
    EXPECT_EQ(r.f[0], 2.5); // stored before the error
    EXPECT_EQ(r.f[1], -999.0);
    // Only F3 is active, so its PENDING_FUNC is reached without F2's error stopping the run first,
    // giving 27.
    Result r3 = m.run(0, {2.5}, {}, {false, false, true});
    EXPECT_EQ(r3.ierr, 27);

    // A stretch that pops an empty stack or jumps out of the code is refused.
    EvalModel n(0);
    n.scalar_var();
    // ADD with an empty stack, and a JUMP to 5000 beyond the code that finish left, both give 26.
    // Output is captured only to keep the messages out of the test log.
    const int s1 = n.code({op::ADD, -1});
    const int s2 = n.code({op::JUMP, 5000});
    n.finish();
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_code(n, s1).ierr, 26);
    EXPECT_EQ(run_code(n, s2).ierr, 26);
    testing::internal::GetCapturedStdout();
}

// ---------------------------------------------------------------------------
// The entries' checks.

TEST(Eval, EntriesCheckTheModelAndTheCallerFirst)
{
    EvalModel m0(0);
    const int x = m0.scalar_var();
    m0.define(m0.model_function(), {op::PUSH_VAR, x});
    m0.finish();
    // A model built without gradients refuses SYMGRA with 67 even though two values are passed for
    // one variable, so this check comes before the N check.
    EXPECT_EQ(m0.run(1, {1.0, 2.0}).ierr, 67); // no gradients, even with a wrong N
    EXPECT_EQ(m0.run(2, {1.0}).ierr, 62);
    // SYMFUN passes two values for one variable, giving 43.
    EXPECT_EQ(m0.run(0, {1.0, 2.0}).ierr, 43);

    EvalModel m(2);
    const int y = m.scalar_var();
    m.scalar_var();
    m.define(m.model_function(), {op::PUSH_VAR, y});
    m.finish();
    // One value for two variables gives 43, and X's first slot is left unwritten.
    EXPECT_EQ(m.run(2, {1.0}).ierr, 43);
    EXPECT_EQ(m.wa[m.OFFS(kind::X)], 0.0); // nothing stored

    std::vector<double> xv = {1.0, 2.0}, fv(2, -1.0), g(4), h(8);
    bool active[2] = {true, true};
    int list[2] = {1, 2}, ierr = 0;
    // Passing an output dimension of 2 when the model has M = 1 gives 44.
    SYMFUN(xv.data(), 2, fv.data(), 2, active, m.WA(), m.LWA, m.IWA(), m.LIWA, list, 2, ierr);
    EXPECT_EQ(ierr, 44);
    SYMHES(xv.data(), 2, fv.data(), 1, g.data(), h.data(), 0, active, m.WA(), m.LWA, m.IWA(), m.LIWA, list, 2, ierr);
    EXPECT_EQ(ierr, 44); // MDF below M
    // Arrays shorter than the model needs are refused, not overrun.
    SYMHES(xv.data(), 2, fv.data(), 1, g.data(), h.data(), 1, active, m.WA(), m.LWA - 1, m.IWA(), m.LIWA, list, 2,
           ierr);
    EXPECT_EQ(ierr, 32);
    SYMFUN(xv.data(), 2, fv.data(), 1, active, m.WA(), m.LWA, m.IWA(), m.LIWA - 1, list, 2, ierr);
    EXPECT_EQ(ierr, 32);

    // All outputs inactive: X is loaded and nothing else is written.
    bool off = false;
    fv[0] = -1.0;
    // With the only output inactive, the call still loads X = (1, 2) into the work array, but
    // leaves fv and the F slot untouched.
    SYMFUN(xv.data(), 2, fv.data(), 1, &off, m.WA(), m.LWA, m.IWA(), m.LIWA, list, 2, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(fv[0], -1.0);
    EXPECT_EQ(m.wa[m.OFFS(kind::X)], 1.0);
    EXPECT_EQ(m.wa[m.OFFS(kind::X) + 1], 2.0);
    EXPECT_EQ(m.wa[m.OFFS(kind::F)], 0.0);
}

} // namespace
