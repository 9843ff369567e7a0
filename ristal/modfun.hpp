// Model evaluation: the model at every measurement time for one vector of
// optimisation variables, the weighted residuals and the constraint values.
#pragma once

#include "ristal/records.hpp"

namespace tarvona {

// State of the model evaluation that its callbacks share while it runs.
struct ModelEvaluation {
    double Y[MAXODE] = {};      // states
    double Y0[MAXODE] = {};     // initial values of the current interval
    double Y0SAVE[MAXODE] = {};
    double TCUR = 0;
    double C = 0;               // current value of the second variable
    int ITIME = 0, KCONC = 0;
    double FIT[MAXMEA] = {};    // fitting values of one evaluation
    double G[MAXRES] = {};      // constraint values of single-constraint evaluations
    void reset() { *this = ModelEvaluation{}; }
};
extern ModelEvaluation MODEL_EVALUATION;

// Stores the weighted residuals of the observations with positive weight in
// F(1..NOBS) and the model values in MODEL_VALUES. N and L are not read.
void MODFUN(int N, int L, const double* X, double* F);

// G(NSHC + r) := constraint r of the last MODFUN call, r = 1..NRES.
void RESFUN(int N, int M, int MDIM, const double* X, double* G);

// The nearest entry of a(1..n) to v, decided by midpoints.
int nearest_index(const double* a, int n, double v);

// ICTIME and ICCONC of every constraint: the measurement row and the value
// of the second variable at which it is evaluated.
void set_constraint_rows();

} // namespace tarvona
