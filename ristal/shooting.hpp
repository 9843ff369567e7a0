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

// Number of the shooting variable of state l just after cut k, value c of
// the second variable (its place in X behind the NPAR parameters).
int shooting_variable(int c, int k, int l);

// The start value of the shooting variable of state l just after cut k,
// value c of the second variable: the measured value of its set at the
// cut's row, or where that is left out (weight 0), the measured value
// nearest to it in time (the earlier of two as near); for a state measured
// nowhere, its initial value at the start parameters. A placeholder of a
// value left out never starts a cut.
double shooting_start(int c, int k, int l);

// The shooting conditions G(1..NSHC) for X from MODEL_VALUES of the last
// MODFUN call. N and MDIM are not read.
void SHTFUN(int N, int MDIM, const double* X, double* G);

// The model values arriving at the cuts, v(q) for the shooting variable q
// (value c, cut k, state l), from MODEL_VALUES of the last MODFUN call:
// the shooting conditions without their own variables. The gradients keep
// their derivatives in the rows 1..NSHC of DGC.
void arriving_values(double* v);

// The shooting-condition rows and the shooting-variable columns of the
// constraint Jacobian DG(MDIM, NTOT), from the residual Jacobian DFR of the
// last gradient evaluation: the row of the value arriving at a cut divided
// by its weight, or where that value is left out (it has no residual), the
// cut's row of DGC. N and X are not read.
void SHTGRA(int N, int MDIM, const double* X, double* DG);

// The size of state l for value c of the second variable: the largest
// magnitude among the measured values of its set, those left out not
// counted (1 when all are 0). The
// difference steps of the shooting variables keep to it, whatever the
// units of the states.
double state_size(int c, int l);

// The size that the difference step of optimisation variable j at the
// relative step h keeps to (variable_step): parameter_size of its start
// value for a parameter, the size of its state for a shooting variable.
double variable_size(int j, double h);

// The weight of cut k for state l and value c of the second variable: the
// weight of its state at the cut's row, or where that row has no weight of
// its own (a value left out), at the nearest row that has one (the later on
// a tie); 1 where none has. A cut is weighed where it lies: along a set the
// weights may span many decades (relative weights of a decay), and the
// weighted residuals that a shooting variable moves, and its condition, are
// those around its cut.
double cut_weight(int c, int k, int l);

// The solver sees the shooting variables and conditions in the units of
// the weighted residuals: each times the weight of its cut. The tests of
// feasibility and optimality and the solver's steps then mean the same for
// states of size 1E-12 and of size 1E12 (with weights to match), and with
// weights of 1 nothing changes. `w` receives the factor of each shooting
// variable, w(q) for q = 1..NSHC.
void shooting_weights(double* w);

// The unit in which the solver sees each of the NPAR parameters at X
// under shooting, into u: 1 where its magnitude lies within 1E-3..1E3,
// else the power of two of its magnitude (exact both ways). A shooting
// condition in the units of the weighted residuals moves by the weight
// times the state's derivative in a parameter's column: for a parameter
// of 1E-12 that scales a state of 1E-12 weighted 1E14, 1E14 against the
// -1 of its own variable, and the solver's linear algebra no longer sees
// the variable's part; in its own units the parameter moves the condition
// by about the weighted state, as a shooting variable does.
void shooting_parameter_units(const double* X, double* u);

// The solver's variables XS with the parameters in their own units (u,
// shooting_parameter_units) and the shooting variables in those of the
// states, into X (N entries).
void shooting_variables_in_states(int N, const double* u, const double* w, const double* XS, double* X);

// The shooting conditions (the first NSHC entries of G) times their weights.
void weigh_shooting_conditions(const double* w, double* G);

// The Jacobian FJAC (leading dimension ld) of the L residuals and the M
// constraints behind them with respect to the N variables, from the units
// of the states into the solver's: the parameter columns times their units
// u, the shooting-variable columns divided by their weights w, the
// shooting-condition rows (L+1..L+NSHC) times theirs.
void weigh_shooting_jacobian(const double* u, const double* w, int L, int M, int N, int ld, double* FJAC);

// The first measurement set whose fitting function is not its own state, 0
// when each is. The shooting conditions compare fitting function l at a cut
// with the variable that restarts state l there: they hold only where the
// two are one. Needs the loaded model, the problem read and NSHOOT > 0.
int set_not_its_state();

// The columns of the shooting variables of the residual Jacobian DF (L rows,
// leading dimension LDF) by grouped perturbations: the variables of one
// state at every cut are perturbed together (their effects lie in different
// segments), from the model values MV0 at the unperturbed X; with them the
// derivatives of the values arriving at each cut with respect to the
// variables of the cut before (into DGC). X is restored; MODEL_VALUES are
// left at the last perturbed point.
void shooting_columns(int N, int L, int LDF, double* X, double* DF, const double* MV0);

// The Jacobian J (leading dimension J.ld) of the residuals with respect to
// the first n parameters, along
// the one trajectory that the shooting conditions make continuous: the
// states at the cuts follow the parameters (s_k = m_k(p, s_k-1)), so
// J = DFR_p + DFR_s ds/dp, from the residual Jacobian DFR of the last
// gradient evaluation. `work` holds NSHC x n values (ds/dp). Returns the
// number of rows.
int shooting_statistics_jacobian(int n, Mat<double> J, double* work);

} // namespace tarvona
