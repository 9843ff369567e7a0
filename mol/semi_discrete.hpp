// The semi-discrete system: after the spatial discretisation the PDE model
// with its coupled equations is one system of NODE = NDIS*NPDE + NCPL
// equations in time. Its state lists the grid points in order; at each
// point the NPDE components, then the coupled ODEs located there, then the
// coupled algebraic equations located there.
#pragma once

#include "mol/pde_records.hpp"

namespace tarvona::velmor {

// Grid arrays of the method of lines: one column of MAXPDE reals per grid point.
struct GridArray {
    double v[MAXPDE * MAXDIS];
    Mat<double> mat() { return Mat<double>(v, MAXPDE, MAXDIS); }
    double* data() { return v; }
};

// State vector <-> grid arrays U (components) and V (coupled values, the
// ODEs first), by the layout above.
void unpack_state(const double* Y, double* U, double* V);
void pack_state(const double* U, const double* V, double* Y);

// The right-hand side of the semi-discrete system at time T for the current
// parameters of PARAMETER_TABLE; Y is not changed. Counts one right-hand side.
void RIHA1(double T, const double* Y, double* YDOT);

// The integrators' callbacks: the right-hand side, the diagonal mass matrix
// (1, and 1.0E-10 on the algebraic rows: stiff equations rather than a
// singular matrix) and a Jacobian that is never called (IMPRK5 differences).
void FCN(int N, double X, const double* Y, double* YDOT);
void MAS(int N, double* AMASS, int LDMASS);
void JAC(int N, double X, const double* Y, double* DFDY, int LDDFDY);

} // namespace tarvona::velmor
