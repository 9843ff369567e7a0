// The experimental design of RISTAL (method codes 6 and 7): an A-optimal
// design that moves the design parameters (and, with code 7, one weight per
// observation) so that the trace of the pseudo-inverse of the information
// matrix of the model parameters becomes small, by KRONAP.
#pragma once

#include "fitting/design_steps.hpp"
#include "ristal/model_paths.hpp"

namespace tarvona {

// What the design keeps for the whole run and between the solver's
// requests besides its work array.
struct DesignState {
    int NFUNC = 0, NGRAD = 0; // the design's function and gradient evaluations
    double scale = 1;         // c of the criterion's scaling option 1
    bool scale_fixed = false; // c is taken at the first evaluation of the run
    InformationInverse information; // at the current point: trace T, rank, parameter missed
    double F = 0;             // scaled criterion there
    double FOLD = 0;          // criterion at the previous gradient evaluation
    int stalls = 0;           // iterations without improvement in a row
    void reset() { *this = DesignState{}; }
};
extern DesignState DESIGN_STATE;

// The scaled criterion F of the trace T by the design's scaling option, and
// the factor that turns dT into dF at T, for n model parameters. Option 1
// fixes its scale c at the first call after DESIGN_STATE.reset().
double design_criterion(double T, int option, int n);
double design_criterion_slope(double T, int option, int n);

// The no-improvement test after a gradient evaluation at criterion F,
// whose largest constraint violation is `violation`: an infeasible point
// (violation >= sqrt(ACC)) or a criterion that fell by the fraction ACC
// (or rose from below ACC to it) resets the count, any other iteration adds
// one. True when the count passes 5. FOLD becomes F.
bool design_stalls(double F, double violation, double ACC);

// Whether the problem's design (method code 6 or 7) has a design variable:
// method 6 with every parameter a model parameter has none, and stops at
// once with 1999.
bool design_has_variables();

// Real work entries that the design keeps before KRONAP's own work section,
// for n model parameters, L observations, m constraints and ND design
// variables.
long long design_work_length(int n, int L, int m, int ND);

} // namespace tarvona
