// RISTAL's model interface: SYSFUN and its worker ADMMOD compile the model
// file once and evaluate one block of model functions per call.
//
// Variables of a RISTAL model, in this order: the NPAR parameters, the NODE
// states, the second independent variable C (only when NCONC > 0 or
// NCONC = -1), the time T. Functions, in this order: NODE right-hand sides,
// NODE initial values, NMEAS fitting functions, NRES constraints.
#pragma once

#include "fitting/model_file.hpp"
#include "lumek/lumek.hpp"
#include "ristal/records.hpp"

namespace tarvona {

// Capacities of the model's variable vector at the program's limits.
constexpr int MAXVAR = 100 + MAXODE + 2;              // parameters, states, C, T
constexpr int MAXFMOD = 2 * MAXODE + MAXMEA + 200;     // the functions of the model
constexpr int LXVAR = CompiledModelArrays<MAXVAR, MAXFMOD>::LXVAR;

// The entries of the model language that ADMMOD calls, with the argument
// lists of the compile entry SYMINP (less its fixed dump and trace units) and
// the evaluation entries SYMFUN and SYMGRA. The program uses the model
// language's own entries; tests may put a model of their own in their place.
struct ModelLanguage {
    void (*compile)(int unit, double* WA, int LWA, int* IWA, int LIWA, int& LWAU, int& LIWAU, int& IERR,
                    int& ILINE, int mode, int& NVAR, int& NFMOD);
    void (*values)(const double* X, int N, double* F, int M, const bool* ACTIVE, double* WA, int LWA, int* IWA,
                   int LIWA, const int* IVLIST, int NVLIST, int& IERR);
    void (*gradients)(const double* X, int N, double* F, int M, double* DFM, int MDF, const bool* ACTIVE,
                      double* WA, int LWA, int* IWA, int LIWA, const int* IVLIST, int NVLIST, int& IERR);
    // What the last compile noted about the model (its variables' names,
    // FUNCTION blocks that assign their function nowhere); none when null.
    const ModelNotes& (*notes)() = nullptr;
};
ModelLanguage& model_language();
// The model language's own entries.
ModelLanguage lumek_model_language();

// The compiled model and the evaluation vectors that ADMMOD owns for the run.
struct CompiledModelState : CompiledModelArrays<MAXVAR, MAXFMOD> {
    void reset();
};
extern CompiledModelState COMPILED_MODEL;

// Weights of the Gaver-Stehfest inversion of Laplace-domain models.
struct StehfestWeights {
    int K = 0;                  // half order
    double LN2 = 0.6931471805599453;
    double V[2 * MAXSTH] = {};  // V(1..2K)
    void reset() { *this = StehfestWeights{}; }
};
extern StehfestWeights STEHFEST_WEIGHTS;

// N! as the real product 1*2*...*N; 1 for N <= 1.
double FACUL(int N);

// Fills STEHFEST_WEIGHTS.V(1..2K) for the half order K (none for K <= 0).
void stehfest_weights(int K);

// The rounding error of the inversion relative to the values it gives, for
// the rounding unit EPS: EPS times the sum of the magnitudes of the weights.
double inversion_rounding(double EPS);

// Whether the loaded model calls SIMPSN, the spatial integral of VELMOR's
// models, for which RISTAL has no value.
bool model_calls_simpsn();

// The one model-evaluation entry (see ADMMOD).
void SYSFUN(int NPAR, int MAXPAR_, int NODE, int MAXODE_, int NMEAS, int MAXMEA_, int NRES, int MAXRES_,
            const double* P, const double* Y, double T, double C, double* YT, double* Y0, double* FIT, double* G,
            double* DYT, double* DY0, double* DFIT, double* DG, int& IFLAG);

// IFLAG 0 loads <base>.fun and leaves 0, -9980 (another number of
// variables), -9990 (another number of functions) or -(1000*IERR + ILINE)
// for a model-language error, whose code and line also stand apart in
// PROBLEM_SIZES.IERR and .ILINE. IFLAG 1..9 (any other value acts as 1)
// evaluate: 1 right-hand sides YT, 2 initial values Y0, 3 fitting values FIT,
// 4 constraint ICRES into G, 5 to 8 the same with derivatives with respect to
// the parameters and states (6: parameters only) into DYT, DY0, DFIT, DG,
// 9 the Jacobian of the right-hand sides with respect to the states into DYT.
// The counts come from PROBLEM_SIZES; MAXODE_, MAXMEA_ and MAXRES_ are the
// leading dimensions of DYT and DY0, DFIT and DG.
void ADMMOD(int NPAR, int MAXPAR_, int NODE, int MAXODE_, int NMEAS, int MAXMEA_, int NRES, int MAXRES_,
            const double* P, const double* Y, double T, double C, double* YT, double* Y0, double* FIT, double* G,
            double* DYT, double* DY0, double* DFIT, double* DG, int& IFLAG);

// ADMMOD with IFLAG 1, the right-hand sides YT at (P, Y, T, C): the call an
// integrator makes at every stage of a step, without the general entry's
// argument list.
void right_hand_sides(const double* P, const double* Y, double T, double C, double* YT);

} // namespace tarvona
