// The estimation: what the driver, the model evaluation and the gradients
// share (the Jacobians of the last gradient evaluation, the difference step,
// the residual table of the history file, the shooting rows), the gradient
// routines, and the history-file line kinds that every writer of RISTAL uses.
#pragma once

#include "fitting/history_lines.hpp"
#include "ristal/records.hpp"
#include "runtime/view.hpp"

#include <string_view>

namespace tarvona {

constexpr int LDFR = MAXOBS; // rows of the residual Jacobian
constexpr int LDGC = MAXRES; // rows of the constraint Jacobian

struct EstimationState {
    // The single values and short lists first (on the Jacobian's first
    // page, not behind 6 MB of matrices).
    double FDSTEP;       // relative difference step of the numerical gradients
    double design_step;  // difference step of the experimental design
    int residual_table;  // next row number of the residual table; negative: off
    int driver_calls;    // calls of the driver in this run
    // Shooting rows j0, j0 + ISHT, ... (NSHOOT of them), then NTIME.
    int shooting_rows[MAXSHT + 1];
    // Bounds of all optimisation variables as the driver received them.
    double lower[MAXPAR], upper[MAXPAR];
    // Residual Jacobian of the last gradient evaluation: row n belongs to the
    // n-th residual of MODFUN, column j to X(j).
    double DFR[LDFR * MAXPAR];
    // Constraint gradients: row NSHC + r holds constraint r of the model.
    double DGC[LDGC * MAXPAR];
    void reset();
};
extern EstimationState ESTIMATION;

inline Mat<double> dfr_matrix() { return Mat<double>(ESTIMATION.DFR, LDFR, MAXPAR); }
inline Mat<double> dgc_matrix() { return Mat<double>(ESTIMATION.DGC, LDGC, MAXPAR); }

// The Jacobian of the weighted residuals with respect to the N optimisation
// variables X into DF (L rows, leading dimension LDF; every caller passes
// DFR), and the constraint gradients into DGC, by the gradient mode of the
// problem: forward (1), central (2) or five-point (3) differences of MODFUN,
// or the model's own derivatives (-1). X is perturbed and restored; after
// the difference modes MODEL_VALUES and RESIDUALS belong to a perturbed
// point, so values are evaluated again before they are read.
void OBJGRA(int N, int L, int LDF, double* X, double* DF);

// DG(NSHC + r, j) := DGC(NSHC + r, j) for the model's constraints r and the
// parameters j, then the shooting rows and columns. N and X are not read.
void RESGRA(int N, int M, int MDIM, const double* X, double* DG);

// Row I of the residual Jacobian (I > 0; I = 1 evaluates it first) or of
// the constraint Jacobian (I < 0, when there are constraints) into
// GRAD(1..n): n the number of design parameters above method code 5, else
// NTOT. NV is not read.
void DFGRAD(int I, int NV, double* GRAD, double* X);

// Least-squares solution x of A^T x = b for the M x M matrix A (leading
// dimension LDA), with pseudo-rank tolerance TOL: RANK receives the
// pseudo-rank and X the minimal-length solution; B is overwritten. W needs
// 2M^2 + 3M reals, IW M integers. INFO is 0; LW and LIW are not read.
void LINEQU(int M, int LDA, const double* A, double* X, double* B, int& INFO, int& RANK, double TOL, double* W,
            int LW, int* IW, int LIW);

// One row of the residual table of the history file (the header before the
// first): the row number and SSQ of the last MODFUN call. Does nothing
// while the table is off.
void DISPLY();

// The accuracy of the model's values, from which every difference step
// derives: the rounding unit, or that of the Laplace inversion, for a model
// without differential equations; TOLC for a steady state; the smaller ODE
// tolerance for ODEs (never below the rounding unit).
double value_accuracy();

// The difference step of the numerical gradients for the problem's
// accuracy of the function values, gradient mode and second ODE parameter.
double difference_step();
// The same for gradient mode `mode` (1 to 3; below 1 the rounding unit).
double difference_step_of_mode(int mode);

// Resets ESTIMATION.
void reset_estimation();

} // namespace tarvona
