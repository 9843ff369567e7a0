/*
 * Forms the derivatives of the weighted residuals and constraint values with respect to the
 * parameters by finite differences, each difference needing a complete MODFUN integration.
 * evaluate runs MODFUN and copies the constraint values it left in MODEL_VALUES. column_values
 * gathers the weighted model values and constraints that a column's step trial compares. OBJGRA
 * perturbs one parameter at a time inside a lambda handed to column_with_moving_step. RESFUN only
 * copies GVAL, so its result belongs to whichever MODFUN call ran last.
 */
#include "mol/parameter_gradients.hpp"

#include "fitting/estimation_steps.hpp"
#include "fitting/history_lines.hpp"
#include "fitting/moving_step.hpp"
#include "mol/integration.hpp"
#include "mol/pde_records.hpp"
#include "runtime/format.hpp"
#include "runtime/units.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona::velmor {

namespace {

// Residuals and constraint values of the evaluations of one parameter.
struct GradientStore {
    // F1 holds the residuals at X in forward mode and at x + h in the central modes; F2 holds
    // those at x + h or x - h; F3 and F4 hold those at x - 2h and x + 2h.
    double F1[MAXOBS], F2[MAXOBS], F3[MAXOBS], F4[MAXOBS];
    double G1[MAXRES], G2[MAXRES], G3[MAXRES], G4[MAXRES];
    double VA[MAXOBS + MAXRES], VB[MAXOBS + MAXRES]; // the values a column differences
};
GradientStore GS;

void evaluate(double* X, double* F, double* G)
{
    const auto& S = PROBLEM_SIZES;
    MODFUN(S.NPAR, S.NOBS, X, F);
    for (int i = 1; i <= S.NRES; ++i) G[i - 1] = MODEL_VALUES.GVAL(i);
}

// The values that a gradient column differences, as the last evaluation
// left them, into v: the weighted model values of the observations, then
// the constraint values G. Returns their number.
int column_values(const double* G, double* v)
{
    const auto& S = PROBLEM_SIZES;
    const auto& M = MEASUREMENT_TABLE;
    int n = 0;
    for (int t = 1; t <= S.NTIME; ++t)
        for (int m = 1; m <= S.NMEA; ++m) {
            const double w = M.W(m, t);
            // Only positive weights count, as in MODFUN, and the count stops at NOBS.
            if (w > 0 && n < S.NOBS) v[n++] = MODEL_VALUES.FITVAL(m, t) * w;
        }
    // The constraint values follow the observations.
    std::copy(G, G + S.NRES, v + n);
    return n + S.NRES;
}

} // namespace

void RESFUN(int, int NRES, int, const double*, double* G)
{
    for (int i = 1; i <= NRES; ++i) G[i - 1] = MODEL_VALUES.GVAL(i);
}

void OBJGRA(int NPAR, int, int LDF, double* X, double* DFRES)
{
    auto& S = PROBLEM_SIZES;
    auto& R = RUN_STATE;
    const auto& O = SOLVER_OPTIONS;
    if (O.method > 0) {
        residual_table_row(S.residual_table, R.RESSQ);
        write_record(console_unit, Record().x(1).i(S.NGRAD, 5).x(4).e(R.RESSQ, 14, 8));
    }
    // grad_eval 1 keeps SOLOUT from refilling the integral table, and PLOTMODE 0 skips its plot
    // block, during the perturbed integrations.
    R.grad_eval = 1;
    R.PLOTMODE = 0;
    const int L = S.NOBS, M = S.NRES;
    const double step = NUMERIC_CONSTANTS.GRADSTEP;
    const Mat<double> DF(DFRES, LDF, NPAR);
    auto& GJ = R.GJAC;
    auto& g = GS;
    int nv = 0;
    // In forward mode the base point is integrated once and its values serve every column.
    if (O.grad_mode <= 1) {
        evaluate(X, g.F1, g.G1);
        nv = column_values(g.G1, g.VA);
    }
    for (int j = 1; j <= NPAR; ++j) {
        const double x = X[j - 1];
        // The column with the step h; the trial compares the values of its
        // first evaluation with those at X (forward differences) or of its
        // second.
        auto column = [&](double h) {
            if (O.grad_mode <= 1) {
                X[j - 1] = x + h;
                evaluate(X, g.F2, g.G2);
                column_values(g.G2, g.VB);
                for (int k = 1; k <= L; ++k) DF(k, j) = (g.F2[k - 1] - g.F1[k - 1]) / h;
                for (int i = 1; i <= M; ++i) GJ(i, j) = (g.G2[i - 1] - g.G1[i - 1]) / h;
            } else {
                X[j - 1] = x + h;
                evaluate(X, g.F1, g.G1);
                nv = column_values(g.G1, g.VA);
                X[j - 1] = x - h;
                evaluate(X, g.F2, g.G2);
                column_values(g.G2, g.VB);
                if (O.grad_mode == 2) {
                    for (int k = 1; k <= L; ++k) DF(k, j) = (g.F1[k - 1] - g.F2[k - 1]) / (2 * h);
                    for (int i = 1; i <= M; ++i) GJ(i, j) = (g.G1[i - 1] - g.G2[i - 1]) / (2 * h);
                } else {
                    X[j - 1] = x - 2 * h;
                    evaluate(X, g.F3, g.G3);
                    X[j - 1] = x + 2 * h;
                    evaluate(X, g.F4, g.G4);
                    // (4/3)/(2h) equals 8/(12h), so this is the five-point rule (8(f(x+h) -
                    // f(x-h)) - (f(x+2h) - f(x-2h)))/(12h).
                    for (int k = 1; k <= L; ++k)
                        DF(k, j) = (4.0 / 3.0) * (g.F1[k - 1] - g.F2[k - 1]) / (2 * h) +
                                   (g.F3[k - 1] - g.F4[k - 1]) / (12 * h);
                    for (int i = 1; i <= M; ++i)
                        GJ(i, j) = (4.0 / 3.0) * (g.G1[i - 1] - g.G2[i - 1]) / (2 * h) +
                                   (g.G3[i - 1] - g.G4[i - 1]) / (12 * h);
                }
            }
            // Restores the parameter before the next trial or column.
            X[j - 1] = x;
            // The trial compares VB with VA over nv entries; in the central modes VA has just been
            // refreshed from x + h.
            return step_trial(g.VB, g.VA, nv, NUMERIC_CONSTANTS.EPS);
        };
        // Each call of column rewrites column j of DF and GJAC in full, so the step of the last
        // call fixes the result.
        column_with_moving_step(variable_step(x, step, parameter_size(PARAMETER_TABLE.initial(j), step)), step, column);
    }
    // Later evaluations fill the integral table again.
    R.grad_eval = 0;
}

} // namespace tarvona::velmor
