#include "ristal/shooting.hpp"

#include "ristal/estimation.hpp"
#include "ristal/modfun.hpp"
#include "ristal/records.hpp"
#include "runtime/view.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona {

namespace {

// Residuals of the perturbed evaluations, and the step of each cut and
// value of the second variable for the state perturbed.
double F_SCRATCH[MAXOBS];
double STEP[MAXCON * MAXSHT];

int shooting_row(int k) { return ESTIMATION.shooting_rows[k - 1]; }

int groups() { return std::max(PROBLEM_SIZES.NCONC, 1); }

} // namespace

int shooting_variable(int c, int k, int l)
{
    const auto& S = PROBLEM_SIZES;
    return (c - 1) * S.NSHOOT * S.NMEAS + (k - 1) * S.NMEAS + l;
}

void SHTFUN(int, int, const double* X, double* G)
{
    const auto& S = PROBLEM_SIZES;
    int q = 0;
    for (int c = 1; c <= groups(); ++c)
        for (int k = 1; k <= S.NSHOOT; ++k)
            for (int l = 1; l <= S.NMEAS; ++l) {
                ++q;
                G[q - 1] = MODEL_VALUES.FIT[IA(l, shooting_row(k), c) - 1] - X[S.NPAR + q - 1];
            }
}

void SHTGRA(int, int MDIM, const double*, double* DG)
{
    const auto& S = PROBLEM_SIZES;
    const auto& W = MEASUREMENT_TABLE.W;
    const int npar = S.NPAR, nm = S.NMEAS;
    const Mat<double> D(DG, MDIM, S.NTOT);
    auto DFR = dfr_matrix();
    for (int j = 1; j <= S.NSHC; ++j)
        for (int i = 1; i <= S.MTOT; ++i) D(i, npar + j) = 0;
    for (int q = 1; q <= S.NSHC; ++q) D(q, npar + q) = -1;
    // A row of the residual Jacobian divided by the weight is the derivative
    // of the model value itself. Under shooting every weight is positive:
    // the reader turns zero weights into tiny ones.
    for (int c = 1; c <= groups(); ++c)
        for (int k = 1; k <= S.NSHOOT; ++k)
            for (int l = 1; l <= nm; ++l) {
                const int q = shooting_variable(c, k, l);
                const int p = IS(l, shooting_row(k), c);
                const double w = W[IA(l, shooting_row(k), c) - 1];
                if (k >= 2) {
                    // The arriving trajectory starts from the variables of cut k - 1.
                    const int o = ((c - 1) * S.NSHOOT + k - 2) * nm;
                    for (int j = 1; j <= nm; ++j) D(q, npar + o + j) = DFR(p, npar + o + j) / w;
                }
                for (int j = 1; j <= npar; ++j) D(q, j) = DFR(p, j) / w;
            }
}

void shooting_columns(int N, int L, int LDF, double* X, double* DF, const double* MV0)
{
    const auto& S = PROBLEM_SIZES;
    const auto& M = MEASUREMENT_TABLE;
    const int npar = S.NPAR, nm = S.NMEAS, nshoot = S.NSHOOT, nc = groups();
    const Mat<double> D(DF, LDF, N);
    const Mat<double> step(STEP, MAXSHT, MAXCON);
    const double fdstep = ESTIMATION.FDSTEP;
    const double floor = std::sqrt(fdstep);

    for (int l = 1; l <= nm; ++l) {
        for (int c = 1; c <= nc; ++c)
            for (int k = 1; k <= nshoot; ++k) {
                double& x = X[npar + shooting_variable(c, k, l) - 1];
                step(k, c) = fdstep * std::max(std::fabs(x), floor);
                x += step(k, c);
            }
        MODFUN(N, L, X, F_SCRATCH);
        for (int c = 1; c <= nc; ++c)
            for (int k = 1; k <= nshoot; ++k) {
                const int q = npar + shooting_variable(c, k, l);
                const double rh = 1 / step(k, c);
                int n = 0;
                for (int c2 = 1; c2 <= nc; ++c2)
                    for (int t = 1; t <= S.NTIME; ++t)
                        for (int l2 = 1; l2 <= nm; ++l2) {
                            const int p = IA(l2, t, c2);
                            if (!(M.W[p - 1] > 0)) continue;
                            ++n;
                            D(n, q) = (MODEL_VALUES.FIT[p - 1] - MV0[p - 1]) * M.W[p - 1] * rh;
                        }
                X[q - 1] -= step(k, c);
            }
    }

    // A shooting variable reaches only the rows of its own segment: from the
    // row after its cut up to the next cut (or the last row), for its own
    // value of the second variable. The perturbations of the other cuts that
    // were made with it show elsewhere.
    for (int c = 1; c <= nc; ++c)
        for (int k = 1; k <= nshoot; ++k) {
            const int first = shooting_row(k) + 1, last = shooting_row(k + 1);
            for (int l = 1; l <= nm; ++l) {
                const int q = npar + shooting_variable(c, k, l);
                for (int c2 = 1; c2 <= nc; ++c2)
                    for (int t = 1; t <= S.NTIME; ++t) {
                        if (c2 == c && t >= first && t <= last) continue;
                        for (int l2 = 1; l2 <= nm; ++l2) D(IS(l2, t, c2), q) = 0;
                    }
            }
        }
}

int shooting_statistics_jacobian(int n, Mat<double> J, double* work)
{
    const auto& S = PROBLEM_SIZES;
    const auto& M = MEASUREMENT_TABLE;
    const int npar = S.NPAR, nm = S.NMEAS;
    auto DFR = dfr_matrix();
    const Mat<double> ds(work, std::max(S.NSHC, 1), n);
    // Cut by cut: the state arriving at cut k is the model value of its row,
    // which depends on the parameters and on the states of cut k - 1. A row
    // of DFR divided by its weight is the derivative of the model value.
    for (int c = 1; c <= groups(); ++c)
        for (int k = 1; k <= S.NSHOOT; ++k)
            for (int l = 1; l <= nm; ++l) {
                const int q = shooting_variable(c, k, l);
                const int p = IS(l, shooting_row(k), c);
                const double w = M.W[IA(l, shooting_row(k), c) - 1];
                const int o = ((c - 1) * S.NSHOOT + k - 2) * nm;
                for (int j = 1; j <= n; ++j) {
                    double v = DFR(p, j);
                    if (k >= 2)
                        for (int i = 1; i <= nm; ++i) v += DFR(p, npar + o + i) * ds(o + i, j);
                    ds(q, j) = v / w;
                }
            }
    int row = 0;
    for (int r = 1; r <= M.NOBS; ++r) {
        if (r <= MAXOBS && M.shooting_zero_weight[r - 1]) continue;
        ++row;
        for (int j = 1; j <= n; ++j) {
            double v = DFR(r, j);
            for (int q = 1; q <= S.NSHC; ++q) v += DFR(r, npar + q) * ds(q, j);
            J(row, j) = v;
        }
    }
    return row;
}

} // namespace tarvona
