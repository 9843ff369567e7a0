// ENO reconstruction with Marquina's flux splitting for systems in
// conservation form: the states at the cell interfaces are reconstructed by
// essentially non-oscillatory interpolation, the flux Jacobians at both
// reconstructed states are decomposed into characteristic fields (through
// LAPACK), and each field's flux is upwinded (or split where the field's
// speed changes sign) and reconstructed by ENO from the primitive function.
#pragma once

#include "mol/fluxes.hpp"
#include "mol/pde_records.hpp"

namespace tarvona::velmor {

// Levels 0..8 of a divided-difference table: enough for the orders up to 9.
constexpr int ENO_LEVELS = 9;

// Divided differences DD(i, j, l) of rows (components or fields) i, grid
// points j and levels l = 0..ENO_LEVELS-1.
struct DividedDifferences {
    double v[static_cast<std::size_t>(ENO_LEVELS) * MAXPDE * MAXDIS];
    double& operator()(int i, int j, int l)
    {
#ifdef TARVONA_CHECKED
        if (i < 1 || i > MAXPDE || j < 1 || j > MAXDIS || l < 0 || l >= ENO_LEVELS)
            view_bounds_fault("divided difference (row, point)", i, j, MAXPDE, MAXDIS);
#endif
        return v[(i - 1) + static_cast<std::size_t>(j - 1) * MAXPDE + static_cast<std::size_t>(l) * MAXPDE * MAXDIS];
    }
};

// FLUXX(i, a..b) of every component by the ENO scheme of the orders in the
// digits of APFLUX (tens: states, units: fluxes).
void ENOMAR(const FluxContext& c, double T, Mat<double> U, int a, int b, Vec<double> x, Mat<double> F,
            Mat<double> FLUXX);

// DD(i, j, 0) = V(i, j), DD(i, j, l) = (DD(i, j+1, l-1) - DD(i, j, l-1)) / (l h)
// for rows k1..k2, levels 1..order and points lo..hi-l. Too few points for
// the order stop the run.
void DIVDIF(Mat<double> V, double h, int k1, int k2, int lo, int hi, int order, DividedDifferences& DD);

// The ENO interpolant of row i at the interface R + 1/2 from a stencil that
// starts at S and grows to `order` points inside lo..hi: mode 0 from point
// values, mode 1 from cell values through the primitive function.
double ENOINT(int mode, int order, int R, int S, int i, int lo, int hi, DividedDifferences& DD, double h);

// CHATRA's workspace lengths, kept within one call of ENOMAR.
struct ChatraWorkspace {
    bool first = true;   // set by ENOMAR at each call: the first decomposition uses the minimal lengths
    int lgeev = 0;       // workspace length of DGEEV
    int lgetri = 0;      // workspace length of DGETRI
};

// Eigenvalues LAMBDA, right eigenvectors R (columns) and their inverse RINV
// of the n x n matrix A (leading dimension MAXPDE, overwritten). The fields
// are ordered by increasing eigenvalue, so that the decompositions of two
// neighbouring states pair the same fields. Complex eigenvalues, a
// Jacobian without a full set of eigenvectors and LAPACK failures stop the
// run (or give up a guarded evaluation).
void CHATRA(int n, double* A, ChatraWorkspace& w, double* LAMBDA, double* RINV, double* R);

} // namespace tarvona::velmor
