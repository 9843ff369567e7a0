// Model evaluation: the model at every measurement time for one vector of
// optimisation variables, the weighted residuals and the constraint values.
// Explicit models are evaluated directly, steady states solved at each time,
// ODE and DAE systems integrated interval by interval between the break
// times with EXPRK5 (ODE-solver code 1) or IMPRK5 (code 4).
#pragma once

#include "ristal/records.hpp"

namespace tarvona {

// Lengths of the integrator's work arrays and of its dense-output store as
// the model evaluation passes them.
constexpr int LWORK_ODE = 500000;
constexpr int LIWORK_ODE = 2155;
constexpr int LLOGICAL_ODE = 2015;
constexpr int LRCONT_ODE = 7020;
constexpr int LICONT_ODE = 502;

// State of the model evaluation that its callbacks (and the equation solver)
// share while it runs.
struct ModelEvaluation {
    double Y[MAXODE] = {};      // states
    double Y0[MAXODE] = {};     // initial values of the current interval
    double Y0SAVE[MAXODE] = {}; // initial values of the last interval that began without a shooting restart
    double TCUR = 0;            // time of initial-value and equation evaluations
    double C = 0;               // current value of the second variable
    int ITIME = 0, KCONC = 0;   // current time row and value of the second variable
    double TA = 0;              // start of the current integration interval
    double TNEXT = 0;           // next measurement time the step output waits for
    double FIT[MAXMEA] = {};    // fitting values of one evaluation
    double G[MAXRES] = {};      // constraint values of single-constraint evaluations
    void reset() { *this = ModelEvaluation{}; }
};
extern ModelEvaluation MODEL_EVALUATION;

// The integrator's work arrays and settings, kept between the intervals of
// one evaluation.
struct IntegratorWork {
    // The settings first: on the page where the work array begins.
    double RELTOL, ABSTOL, H;
    int ITOLV, JACFLG, JACLOW, JACUPP, MASFLG, MASLOW, MASUPP, IOUT, IDID;
    double WORK[LWORK_ODE];
    int IWORK[LIWORK_ODE];
    bool LOGICAL[LLOGICAL_ODE];
    double DFDY[MAXODE * MAXODE]; // Jacobian of the right-hand sides (leading dimension MAXODE)
    void reset();
};
extern IntegratorWork INTEGRATOR_WORK;

// Stores the weighted residuals of the observations with positive weight in
// F(1..NOBS) and the model values in MODEL_VALUES. N and L are not read.
void MODFUN(int N, int L, const double* X, double* F);

// G(NSHC + r) := constraint r of the last MODFUN call, r = 1..NRES; then the
// shooting conditions G(1..NSHC). N, M and MDIM are not read.
void RESFUN(int N, int M, int MDIM, const double* X, double* G);

// The nearest entry of a(1..n) to v, decided by midpoints.
int nearest_index(const double* a, int n, double v);

// ICTIME and ICCONC of every constraint: the measurement row and the value
// of the second variable at which it is evaluated.
void set_constraint_rows();

} // namespace tarvona
