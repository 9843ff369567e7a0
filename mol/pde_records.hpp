// The records of a PDE problem that the method of lines reads and writes:
// the limits its arrays are built for, the problem as VELMOR's problem-file
// reader leaves it, the tables the estimation driver derives from it, and the
// state that one model evaluation shares with the routines that read its
// results. What only the program reads (its texts, its work arrays and
// result units, the driver's settings) stays with the program.
//
// One run of the program is one process, so the records are plain globals, as
// the design has them; each has a reset() so that tests can start clean. They
// live in their own namespace so that they never meet RISTAL's records of the
// same names.
//
// Arrays are indexed from 1 as the formulas have them: A.NPAREA(k),
// A.BTL(i, k), M.Y(i, t). Two-dimensional tables are stored column by column
// (first index fastest), so data() hands a whole table to a routine that
// expects the Fortran layout with the first dimension as leading dimension.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

#include "runtime/view.hpp"
#include "runtime/zeroed_memory.hpp"

namespace tarvona::velmor {

// Maximal dimensions. The allowed range of a count may be smaller than the
// dimension it is stored in.
constexpr int MAXPAR = 51;       // model parameters
constexpr int MAXPDE = 50;       // PDE components (also the leading dimension of every grid array)
constexpr int MAXCPL = 100;      // coupled ODEs and algebraic equations
constexpr int MAXCPB = 50;       // area boundary points, two per area
constexpr int MAXAREA = 25;      // areas
constexpr int MAXRES = 200;      // constraints
constexpr int MAXTIM = 1000;     // measurement times, counting the one the reader appends
constexpr int MAXMEA = 30;       // fitting functions (measurement sets)
constexpr int MAXPLT = 200;      // plot points per curve
constexpr int MAXDIS = 1001;     // grid points of all areas
constexpr int MAXODE = 2000;     // equations of the semi-discrete system
constexpr int MAXOBS = 2000;     // observations with a positive weight
constexpr int MAXBRK = 100;      // break times read from the problem file
constexpr int MAXAEQ = 500;      // algebraic equations of the semi-discrete system
constexpr int LFLUXP = 100000;   // flux-Jacobian store of the flux schemes
constexpr int MAXDDP = 1000000;  // stored solution values of the plot pass
// The time tables have one entry beyond MAXTIM, so that a problem with
// MAXTIM measurement times keeps room for the time the reader appends.
constexpr int LTIME = MAXTIM + 1;
// Every driver call appends the last time to the break list (two calls a run).
constexpr int LBRK = MAXBRK + 2;

// Units that the method of lines writes on.
constexpr int ERROR_UNIT = 2;
constexpr int HISTORY_UNIT = 40;

// A fixed table indexed from 1.
template <class T, int N>
struct Table1 {
    T v[N];
    T& operator()(int i)
    {
#ifdef TARVONA_CHECKED
        if (i < 1 || i > N) view_bounds_fault("record", i, 1, N, 1);
#endif
        return v[i - 1];
    }
    const T& operator()(int i) const { return const_cast<Table1&>(*this)(i); }
    T* data() { return v; }
    const T* data() const { return v; }
    void fill(const T& x)
    {
        for (auto& e : v) e = x;
    }
};

// Element (i, j) of an N1 x N2 table stored column by column at v.
template <int N1, int N2, class T>
T& table2_element(T* v, int i, int j)
{
#ifdef TARVONA_CHECKED
    if (i < 1 || i > N1 || j < 1 || j > N2) view_bounds_fault("record", i, j, N1, N2);
#endif
    return v[(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * N1];
}

// A fixed N1 x N2 table indexed from 1, stored column by column.
template <class T, int N1, int N2>
struct Table2 {
    T v[N1 * N2];
    T& operator()(int i, int j) { return table2_element<N1, N2>(v, i, j); }
    const T& operator()(int i, int j) const { return table2_element<N1, N2>(v, i, j); }
    T* data() { return v; }
    const T* data() const { return v; }
    Mat<T> mat() { return Mat<T>(v, N1, N2); }
    void fill(const T& x)
    {
        for (auto& e : v) e = x;
    }
};

// A Table2 whose elements lie in zeroed pages (T a number type: all bits
// zero is zero). The large tables, which a run uses only in part and clears
// at its start, take pages mapped from the system (a run touches only the
// pages it writes, and clearing hands them back, to read as zeros again)
// instead of static arrays cleared by writing zeros into every page, which
// cost a run some thousand page faults (runtime/zeroed_memory.hpp). Not
// copyable: a copy is made of data() where one is needed.
template <class T, int N1, int N2>
struct ZeroedTable2 {
    static_assert(std::is_arithmetic_v<T>);
    ZeroedPages pages{sizeof(T) * static_cast<std::size_t>(N1) * N2};
    T* const v = static_cast<T*>(pages.data());
    T& operator()(int i, int j) { return table2_element<N1, N2>(v, i, j); }
    const T& operator()(int i, int j) const { return table2_element<N1, N2>(v, i, j); }
    T* data() { return v; }
    const T* data() const { return v; }
    Mat<T> mat() { return Mat<T>(v, N1, N2); }
    void clear() { pages.clear(); }
};

struct ProblemSizes {
    int NPAR = 0, NDES = 0;
    int NPDE = 0;
    int NODEC = 0, NAEC = 0, NCPL = 0; // coupled ODEs, coupled algebraic equations, their sum
    int NCPB = 0, NAREA = 0;           // area boundary points, areas (NCPB/2)
    int NRES = 0, NEQ = 0;
    int NTIME = 0;   // measurement times, from the end of the reading on with the appended one
    int NMEA = 0;    // fitting functions
    int NDIS = 0;    // grid points of all areas
    int NODE = 0;    // equations of the semi-discrete system: NDIS*NPDE + NCPL
    int NOBS = 0;    // observations with a positive weight
    int NBC1 = 0, NBC2 = 0, NBC = 0; // value-type, derivative-type boundary functions, their sum
    int NAEQ = 0;    // algebraic equations of the semi-discrete system
    int NCONS = 0;   // of them, the rows the consistency step adjusts
    int ITIME = 0;   // index of the next time SOLOUT evaluates
    // Selector words of the model interface: which coupled equation, fitting
    // function or constraint a single-function evaluation means.
    int ICCPL = 0, ICFIT = 0, ICRES = 0;
    // Evaluation counters: right-hand sides, Jacobians, function evaluations
    // (MODFUN by the driver), gradient evaluations (OBJGRA by the driver).
    int NRHS = 0, NJAC = 0, NFUNC = 0, NGRAD = 0;
    // The model language's last error and the model-text line it stopped at,
    // kept apart so that any code and any line number can be reported.
    int IERR = 0, ILINE = 0;
    // The residual table of the history file: next row number; negative: off.
    int residual_table = 0;
    void reset();
};

struct SolverOptions {
    int method = 0;          // method code 0..8
    int norm = 2;            // fitting norm 1..6 (0 read as 2)
    int grad_mode = 1;       // gradient mode 1..3 (below 1 read as 1)
    int design_formula = 0;  // difference formula of the design criterion (range-checked only)
    int design_scaling = 0;  // scaling of the design criterion 0..3
    int opt_param1 = 0, opt_param2 = 0;
    int output_control = 0;  // the solvers' print level, also the third optimisation parameter
    int IALPHA = 0;          // statistics option: significance level in percent
    double tol1 = 0, tol2 = 0, tol3 = 0; // optimisation tolerances
    int ODEP1 = 0, ODEP2 = 0, ODEP3 = 0; // integrator code 1..7 and two parameters
    int bandwidth = 0;       // band width of the Jacobian (0: full, made NODE by the driver)
    double ODEE1 = 0, ODEE2 = 0, ODEE3 = 0; // ODE tolerances; ODEE2, ODEE3 also TVDRK's safety factor and step
    int NPLOT = 0;
    int weight_scaling = 0;  // -2..1
    int cons_print = 0;      // consistency computation: print level,
    int cons_maxit = 50;     // maximal number of iterations,
    double cons_acc = 1e-8;  // accuracy
    int NBP = 0;             // break times that are the last NBP parameters
    int NBT = 0;             // break times; the driver appends the last measurement time
    Table1<double, LBRK> BT; // break times
    void reset();
};

// The NPAR model parameters. `start` is the parameter vector of the run: the
// estimation changes it in place. `current` is the vector the model is
// evaluated at (MODFUN sets it from its argument).
struct ParameterTable {
    std::string names[MAXPAR]; // 6 characters each
    Table1<double, MAXPAR> lower, start, upper;
    Table1<double, MAXPAR> initial; // the start values as read, for the reports
    Table1<double, MAXPAR> current; // P: the parameters of the evaluation under way
    void reset();
};

// Times, measured values and weights; values of one time are contiguous.
struct MeasurementTable {
    Table1<double, LTIME> T;
    ZeroedTable2<double, MAXMEA, LTIME> Y, W;
    double TMIN = 0, TMAX = 0; // smallest and largest time of the file
    void reset();
};

struct DiscretizationOptions {
    int stencil = 0;        // number of points of the difference formulas
    int approx_type = 0;    // approximation type 0..6
    int FLFLAG = 0;         // 0 no fluxes, 1 fluxes with chain rule, 2 flux schemes (negated fluxes)
    double APFLUX = 0;      // flux scheme selector / kappa
    int deriv_order = 1;    // order of the spatial derivatives 1..2
    int integral_flag = 0;  // 1: spatial integrals for the external function
    int NPAE = 0;           // algebraic PDE components: the last NPAE of the NPDE
    void reset();
};

// Areas: the input part, then what the estimation driver and SETBNDS derive.
struct AreaTable {
    std::string AREA_NAME[MAXAREA]; // 9 characters each
    Table1<double, MAXAREA> AREA_LENGTH;
    Table1<int, MAXAREA> NPAREA;
    // Boundary types at the left and right end (0 none, 1 value, 2
    // derivative, 3 both) and the difference-formula selector, per component
    // i and area k.
    Table2<int, MAXPDE, MAXAREA> BTL, BTR, IDIFSL;
    // First and last grid point of every area: IRANGE(1, k) = a(k), IRANGE(2, k) = b(k).
    Table2<int, 2, MAXAREA> IRANGE;
    // Number of the first value-type (derivative-type) boundary function of
    // each boundary point (2k-1 left end, 2k right end of area k).
    Table1<int, MAXCPB> IBCV, IBCD;
    // End-type flags per component i, end e (1 left, 2 right) and area k: 1
    // where the boundary type is 0 or 1, 2 where it is 2 or 3.
    int end_type_[MAXPDE * 2 * MAXAREA];
    int& ENDTYPE(int i, int e, int k)
    {
#ifdef TARVONA_CHECKED
        if (i < 1 || i > MAXPDE || e < 1 || e > 2 || k < 1 || k > MAXAREA)
            view_bounds_fault("end type (component, area)", i, k, MAXPDE, MAXAREA);
#endif
        return end_type_[(i - 1) + MAXPDE * ((e - 1) + 2 * (k - 1))];
    }
    int ENDTYPE(int i, int e, int k) const { return const_cast<AreaTable&>(*this).ENDTYPE(i, e, k); }
    int a(int k) const { return IRANGE(1, k); }
    int b(int k) const { return IRANGE(2, k); }
    void reset();
};

struct SpatialGrid {
    double XLEFT = 0;               // left end of the domain
    Table1<double, MAXDIS> XGRID;   // coordinate of every grid point
    void reset();
};

struct PointIndexTable {
    Table1<int, MAXCPL> IPODE;   // grid point of each coupled ODE
    Table1<int, MAXCPL> IPAE;    // grid point of each coupled algebraic equation
    Table1<int, MAXMEA> IPFIT;   // grid point of each fitting function
    Table1<int, MAXRES> IPRES;   // grid point of each constraint
    Table1<double, MAXRES> TRES; // time of each constraint
    Table1<double, MAXRES> XRES; // spatial value the model receives for each constraint
    Table1<int, MAXRES> ITRES;   // index of the measurement time nearest to TRES
    void reset();
};

// Values of the last evaluation: fitting values at the measurement times and
// constraint values at their own times.
struct ModelValues {
    ZeroedTable2<double, MAXMEA, LTIME> FITVAL;
    Table1<double, MAXRES> GVAL;
    void reset();
};

// Integrals of every PDE component over every area, for the model's external function.
struct IntegralTable {
    Table2<double, MAXPDE, MAXAREA> S;
    double& operator()(int i, int k) { return S(i, k); }
    void reset();
};

// Reals that the estimation driver sets at its start.
struct NumericConstants {
    // One small number with three uses: segments end (1 - TINY) times their
    // break time; the integrators' rounding unit when the tolerances allow it;
    // the wave-speed floor and jump threshold of the upwind schemes.
    double TINY = 1e-10;
    double EPS = 0;       // rounding unit of the run
    double EPSFUN = 0;    // max(EPS, ODEE1): relative accuracy of the model values
    double GRADSTEP = 0;  // relative difference step of the parameter gradients
    void reset();
};

// State one model evaluation shares with the driver, the gradients and the writers.
struct RunState {
    double T0 = 0;          // start time of every integration
    bool PLOTEVAL = false;  // plot pass: no residuals, no constraints
    int PLOTMODE = 0;       // 1: SOLOUT stores the solution in UPLOT
    int grad_eval = 0;      // 1 while OBJGRA evaluates perturbed parameters
    Table1<double, MAXOBS> RESVEC; // weighted residuals of the last MODFUN call
    double RESSQ = 0;              // their sum of squares
    ZeroedTable2<double, MAXRES, MAXPAR> GJAC; // constraint Jacobian of the last gradient evaluation
    // Positions in the state vector of the algebraic equations, and of those
    // the consistency step adjusts (both ascending).
    Table1<int, MAXAEQ> ALGEBRAIC_ROWS, CONSISTENCY_ROWS;
    void reset();
};

// The solution of the plot pass, single precision, at IA(time, point, component).
struct PlotStore {
    ZeroedPages pages{sizeof(float) * static_cast<std::size_t>(MAXDDP)};
    float* const UPLOT = static_cast<float*>(pages.data()); // UPLOT[0..MAXDDP-1]
    void reset();
};

extern ProblemSizes PROBLEM_SIZES;
extern SolverOptions SOLVER_OPTIONS;
extern ParameterTable PARAMETER_TABLE;
extern MeasurementTable MEASUREMENT_TABLE;
extern DiscretizationOptions DISCRETIZATION_OPTIONS;
extern AreaTable AREA_TABLE;
extern SpatialGrid SPATIAL_GRID;
extern PointIndexTable POINT_INDEX_TABLE;
extern ModelValues MODEL_VALUES;
extern IntegralTable INTEGRAL_TABLE;
extern NumericConstants NUMERIC_CONSTANTS;
extern RunState RUN_STATE;
extern PlotStore PLOT_STORE;

// Resets every record above.
void reset_pde_records();

// Flat index of plot time i, grid point j and PDE component k in UPLOT. The
// grid points of one component follow each other (stride NDIS, not NODE), so
// that the store needs NPLOT*NDIS*NPDE values: at most MAXPLT*MAXODE, well
// within MAXDDP for every problem the reader accepts.
inline int IA(int i, int j, int k)
{
    return i + SOLVER_OPTIONS.NPLOT * (j - 1 + PROBLEM_SIZES.NDIS * (k - 1));
}

} // namespace tarvona::velmor
