/*
 * Defines the single instance of each record and how it resets. Records made only of defaulted
 * scalars reset by assigning a freshly default-built object. The others reset member by member,
 * because the zeroed-page tables cannot be copied; those tables are cleared instead, handing their
 * pages back to read as zeros. reset_pde_records calls every reset, so a test starts from the same
 * state a new process has.
 */
#include "mol/pde_records.hpp"

namespace tarvona::velmor {

ProblemSizes PROBLEM_SIZES;
SolverOptions SOLVER_OPTIONS;
ParameterTable PARAMETER_TABLE;
MeasurementTable MEASUREMENT_TABLE;
DiscretizationOptions DISCRETIZATION_OPTIONS;
AreaTable AREA_TABLE;
SpatialGrid SPATIAL_GRID;
PointIndexTable POINT_INDEX_TABLE;
ModelValues MODEL_VALUES;
IntegralTable INTEGRAL_TABLE;
NumericConstants NUMERIC_CONSTANTS;
RunState RUN_STATE;
PlotStore PLOT_STORE;

void ProblemSizes::reset() { *this = ProblemSizes{}; }

// Restates the member initialisers by hand, including the non-zero defaults (norm 2, gradient mode
// 1, 50 iterations, accuracy 1e-8), so a default changed in the header has to be changed here as
// well.
void SolverOptions::reset()
{
    method = 0;
    norm = 2;
    grad_mode = 1;
    design_formula = design_scaling = 0;
    opt_param1 = opt_param2 = output_control = IALPHA = 0;
    tol1 = tol2 = tol3 = 0;
    ODEP1 = ODEP2 = ODEP3 = bandwidth = 0;
    ODEE1 = ODEE2 = ODEE3 = 0;
    NPLOT = weight_scaling = cons_print = 0;
    cons_maxit = 50;
    cons_acc = 1e-8;
    NBP = NBT = 0;
    BT.fill(0.0);
}

void ParameterTable::reset()
{
    // Names become blanks of their field width (six here, nine for area names), not empty strings.
    for (auto& n : names) n.assign(6, ' ');
    lower.fill(0.0);
    start.fill(0.0);
    upper.fill(0.0);
    initial.fill(0.0);
    current.fill(0.0);
}

// Y and W are cleared rather than filled, so only pages a run actually wrote are given back.
void MeasurementTable::reset()
{
    T.fill(0.0);
    Y.clear();
    W.clear();
    TMIN = TMAX = 0;
}

void DiscretizationOptions::reset() { *this = DiscretizationOptions{}; }

void AreaTable::reset()
{
    for (auto& n : AREA_NAME) n.assign(9, ' ');
    AREA_LENGTH.fill(0.0);
    NPAREA.fill(0);
    BTL.fill(0);
    BTR.fill(0);
    IDIFSL.fill(0);
    IRANGE.fill(0);
    IBCV.fill(0);
    IBCD.fill(0);
    for (auto& e : end_type_) e = 0;
}

void SpatialGrid::reset()
{
    XLEFT = 0;
    XGRID.fill(0.0);
}

void PointIndexTable::reset()
{
    IPODE.fill(0);
    IPAE.fill(0);
    IPFIT.fill(0);
    IPRES.fill(0);
    TRES.fill(0.0);
    XRES.fill(0.0);
    ITRES.fill(0);
}

void ModelValues::reset()
{
    FITVAL.clear();
    GVAL.fill(0.0);
}

void IntegralTable::reset() { S.fill(0.0); }

void NumericConstants::reset() { *this = NumericConstants{}; }

void RunState::reset()
{
    T0 = 0;
    PLOTEVAL = false;
    PLOTMODE = 0;
    grad_eval = 0;
    RESVEC.fill(0.0);
    RESSQ = 0;
    GJAC.clear();
    ALGEBRAIC_ROWS.fill(0);
    CONSISTENCY_ROWS.fill(0);
}

void PlotStore::reset() { pages.clear(); }

void reset_pde_records()
{
    PROBLEM_SIZES.reset();
    SOLVER_OPTIONS.reset();
    PARAMETER_TABLE.reset();
    MEASUREMENT_TABLE.reset();
    DISCRETIZATION_OPTIONS.reset();
    AREA_TABLE.reset();
    SPATIAL_GRID.reset();
    POINT_INDEX_TABLE.reset();
    MODEL_VALUES.reset();
    INTEGRAL_TABLE.reset();
    NUMERIC_CONSTANTS.reset();
    RUN_STATE.reset();
    PLOT_STORE.reset();
}

} // namespace tarvona::velmor
