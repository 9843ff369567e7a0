// Multiple shooting: the measurement range is cut at the shooting rows, the
// states just after each cut are further optimisation variables (after the
// model parameters: by value of the second variable c, then cut k, then
// state l), and equality constraints (the shooting conditions, first in the
// constraint vector) make the trajectory arriving at each cut meet them.
// Every state is observed by the measurement set of its number.
#pragma once

#include "ristal/records.hpp"
#include "runtime/view.hpp"

namespace tarvona {

// Position of set i, time row t, value k of the second variable in
// set-fastest order: the number of its residual (every observation is one
// under shooting).
inline int IS(int i, int t, int k)
{
    const auto& s = PROBLEM_SIZES;
    return i + s.NMEAS * (t - 1) + s.NMEAS * s.NTIME * (k - 1);
}

// Number of the shooting variable of state l just after cut k, value c of
// the second variable (its place in X behind the NPAR parameters).
int shooting_variable(int c, int k, int l);

// The shooting conditions G(1..NSHC) for X from MODEL_VALUES of the last
// MODFUN call. N and MDIM are not read.
void SHTFUN(int N, int MDIM, const double* X, double* G);

// The shooting-condition rows and the shooting-variable columns of the
// constraint Jacobian DG(MDIM, NTOT), from the residual Jacobian DFR of the
// last gradient evaluation. N and X are not read.
void SHTGRA(int N, int MDIM, const double* X, double* DG);

// The columns of the shooting variables of the residual Jacobian DF (L rows,
// leading dimension LDF) by grouped perturbations: the variables of one
// state at every cut are perturbed together (their effects lie in different
// segments), from the model values MV0 at the unperturbed X. X is restored;
// MODEL_VALUES are left at the last perturbed point.
void shooting_columns(int N, int L, int LDF, double* X, double* DF, const double* MV0);

// The Jacobian J (leading dimension J.ld) of the residuals whose weight in
// the problem file is positive with respect to the first n parameters, along
// the one trajectory that the shooting conditions make continuous: the
// states at the cuts follow the parameters (s_k = m_k(p, s_k-1)), so
// J = DFR_p + DFR_s ds/dp, from the residual Jacobian DFR of the last
// gradient evaluation. `work` holds NSHC x n values (ds/dp). Returns the
// number of rows.
int shooting_statistics_jacobian(int n, Mat<double> J, double* work);

} // namespace tarvona
