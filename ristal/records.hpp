// The global records of RISTAL: the limits its arrays are built for, and the
// problem as the problem-file reader leaves it for the rest of the run.
//
// One run of the program is one process, so the records are plain globals, as
// the design has them; each has a reset() so that tests can start clean.
#pragma once

#include "fitting/file_names.hpp"
#include "fitting/problem_records.hpp"

#include <string>

namespace tarvona {

// Maximal dimensions. The allowed range of a count may be smaller than the
// dimension it is stored in (NPAR 1..100 in MAXPAR 200, the rest being room
// for the shooting variables).
constexpr int MAXPAR = 200;     // optimisation variables with shooting variables
constexpr int MAXRES = 1000;    // constraints with continuity conditions
constexpr int MAXODE = 500;     // differential and algebraic equations
constexpr int MAXCON = 200;     // values of the second independent variable
constexpr int MAXTIM = 2000;    // measurement times
constexpr int MAXMEA = 50;      // measurement sets
constexpr int MAXPLT = 500;     // plot points per curve
constexpr int MAXEVL = 1000000; // stored model values (and measured values, weights)
constexpr int MAXOBS = 3000;    // observations with positive weight
constexpr int MAXBRK = 100;     // break times from the problem file (one more is appended)
constexpr int MAXSHT = 100;     // shooting points
constexpr int MAXSTH = 20;      // half order of the Stehfest inversion

// Lengths of the arrays the main routine owns for the run and lends to the driver.
constexpr int LRWORK = 15000000; // real work array
constexpr int LJWORK = 9000000;  // second real array (the solvers' Jacobian)
constexpr int LIWORK = 100000;   // integer work array
constexpr int LLWORK = 100000;   // logical work array
constexpr int LXVEC = 3201;      // optimisation variables (parameters, shooting variables, design weights)
constexpr int LFVEC = 7400;      // residuals followed by constraint values
constexpr int LFRES = 3000;      // weighted residuals

// Units of the run.
constexpr int PROBLEM_UNIT = 5;
constexpr int HISTORY_UNIT = 40;
constexpr int STATUS_UNIT = 50; // also the model file while it is compiled
constexpr int RESULT_UNIT = 80;
constexpr int PERFORMANCE_UNIT = 81;

// Texts of the problem file. Each keeps its declared width, blank-padded, as
// the fixed-width fields of the reports expect.
struct ProblemTexts {
    std::string base_name;  // 80 characters: the first record of ristal.dat
    std::string identifier; // 8 characters: the problem (model) identifier
    std::string titles[5];  // 70 characters each
    std::string labels[2];  // 12 characters each: second variable, measurements
    bool laplace = false;   // model kind 3: the model is given in the Laplace domain
    int parameter_line = 0; // where the parameter records begin in ristal.dat (the warnings count from it)
    void reset();
};

struct ProblemSizes {
    int NPAR = 0, NRES = 0, NEQ = 0, NODE = 0, NALG = 0, NCONC = 0, NTIME = 0, NMEAS = 0;
    int NSHOOT = 0, NSHC = 0, NTOT = 0, MTOT = 0, METOT = 0;
    int ICRES = 0;          // the constraint that a single-constraint evaluation means
    int output_control = 0; // the solvers' print level (third optimisation parameter)
    int report_switch = 0;  // 1: write the reports after the run
    int console_unit = 6;
    int history_unit = HISTORY_UNIT;
    // Evaluation counters: right-hand sides, Jacobians, residual evaluations
    // and residual-gradient evaluations of the driver.
    int NRHS = 0, NJAC = 0, NFUNC = 0, NGRAD = 0;
    // The model language's last error and the model-text line it stopped at,
    // kept apart so that any code and any line number can be reported.
    int IERR = 0, ILINE = 0;
    void reset();
};

struct SolverOptions {
    int method = 0;          // method code 0..8
    int norm = 2;            // fitting norm 1..6 (0 read as 2)
    int grad_mode = 1;       // gradient mode -1..3 (0 read as 1)
    int design_option = 0;   // first design option (read, not used)
    int design_scaling = 0;  // second design option: scaling of the design criterion
    int ISHT = 0;            // shooting index
    int opt_param1 = 0, opt_param2 = 0;
    double tol1 = 0, tol2 = 0, tol3 = 0; // optimisation tolerances
    int ode_code = 0;        // ODE-solver code (in Laplace mode the Stehfest half order)
    int ode_param1 = 0, ode_param2 = 0;
    int bandwidth = 0;
    int index1 = 0, index2 = 0, index3 = 0; // index-1, -2, -3 variables of a DAE
    double ode_tol1 = 0, ode_tol2 = 0, ode_tol3 = 0;
    int IALPHA = 0;          // statistics option: significance level in percent
    int NDES = 0, NBP = 0, NBT = 0;
    double BT[MAXBRK + 1] = {}; // break times; BT(NBT) is the last measurement time
    int NPLOT = 0;
    int plot_spacing = 0;    // 0 linear, 1 logarithmic
    int weight_scaling = 0;  // -2..1
    int cons_print = 0, cons_maxit = 0; // consistency computation
    double TOLC = 0;
    double T0 = 0;           // start time of every integration
    int shoot_first = 0;     // first shooting row j0
    void reset();
};

// Parameter names and values for the NPAR model parameters.
struct ParameterTable {
    std::string names[MAXPAR]; // 6 characters each
    double lower[MAXPAR] = {}, start[MAXPAR] = {}, upper[MAXPAR] = {};
    double initial[MAXPAR] = {}; // the start values as read, for the reports
    double current[MAXPAR] = {};
    void reset();
};

// Measured values and weights by the flat index IA (time fastest, then set,
// then value of the second variable). The single values come first, on the
// page of the times, not behind 16 MB of tables (a page more for a run).
struct MeasurementTable {
    int NOBS = 0;             // observations with a positive weight
    double tmin = 0, tmax = 0, cmin = 0, cmax = 0;
    double ccur = 0;          // the current value of the second variable
    double T[MAXTIM] = {};    // measurement times
    double CONC[MAXTIM] = {}; // second variable: per group, or per time row when NCONC = -1
    double Y[MAXEVL] = {};    // measured values
    double W[MAXEVL] = {};    // weights
    double ctime[MAXRES] = {}; // per constraint: the time at which it is evaluated
    double cconc[MAXRES] = {}; // ... and the value of the second variable
    void reset();
};

// Model values of the last evaluation: fitting values at IA, and the
// constraint values, constraint r at NSHC + r.
struct ModelValues {
    double FIT[MAXEVL] = {};
    double G[MAXRES] = {};
    void reset();
};

// Constants of the run and the state the model evaluation shares with the
// routines that read its results. The arrays have no initializer: RUN_STATE
// is static storage, zero at start, and reset() clears them without touching
// the pages a run does not use (runtime/zeroed_memory.hpp).
struct RunState {
    double EPS = 0;            // rounding unit of the run
    double rank_tol = 1e-12;   // passed to the statistical and significance analyses
    double NUMERIC_CONSTANT = 1e-11;
    bool PLOT_PASS = false;
    double SSQ = 0;
    std::string METHOD_LABEL = std::string(20, ' ');
    double RESIDUALS[LFRES];
    double XCUR[LXVEC];
    int ICTIME[MAXRES];        // per constraint: the nearest measurement row
    int ICCONC[MAXRES];        // ... and the nearest value of the second variable
    void reset();
};

extern ProblemTexts PROBLEM_TEXTS_RECORD;
extern ProblemSizes PROBLEM_SIZES;
extern SolverOptions SOLVER_OPTIONS;
extern ParameterTable PARAMETER_TABLE;
extern MeasurementTable MEASUREMENT_TABLE;
extern ModelValues MODEL_VALUES;
extern RunState RUN_STATE;

// Resets every record above.
void reset_records();
// As reset_records, but leaves the contents of the large tables of measured
// values, weights and model values, which a run writes before it reads them
// (clearing them would touch 24 MB for every run).
void reset_run_records();

// Flat index of set i, time t, value k of the second variable (all 1-based).
inline int IA(int i, int t, int k)
{
    const auto& s = PROBLEM_SIZES;
    return t + s.NTIME * (i - 1) + s.NTIME * s.NMEAS * (k - 1);
}

} // namespace tarvona
