#include "mol/semi_discrete.hpp"

#include "mol/pde_model.hpp"
#include "mol/spatial_derivatives.hpp"

namespace tarvona::velmor {

namespace {

// RIHA1's own storage: every call recomputes all of it from Y and T.
struct RightHandSideStore {
    GridArray U, UX, UXX, UT, FLUX, FLUXX;
    GridArray U0;                 // selector 2 writes none of these
    double V[MAXCPL], VT[MAXCPL], V0[MAXCPL];
    double FIT[MAXMEA], G[MAXRES], DG[MAXRES * MAXPAR];
    double DFLUX[1];
};
RightHandSideStore RHS;

// The walk over the state vector: per grid point the components, then the
// coupled ODEs and algebraic equations located there (both lists are in
// order of their grid points).
template <class Visit>
void walk_state(Visit&& visit)
{
    const auto& S = PROBLEM_SIZES;
    const auto& X = POINT_INDEX_TABLE;
    int pos = 0, d = 1, e = 1;
    for (int j = 1; j <= S.NDIS; ++j) {
        for (int i = 1; i <= S.NPDE; ++i) visit(++pos, (j - 1) * MAXPDE + (i - 1), -1);
        while (d <= S.NODEC && X.IPODE(d) == j) visit(++pos, -1, (d++) - 1);
        while (e <= S.NAEC && X.IPAE(e) == j) visit(++pos, -1, S.NODEC + (e++) - 1);
    }
}

} // namespace

void unpack_state(const double* Y, double* U, double* V)
{
    const auto& S = PROBLEM_SIZES;
    if (S.NODEC == 0 && S.NAEC == 0) { // grid points only: one column of NPDE values each
        // Component by component along the grid: a column is mostly one or
        // two values, too short for a loop of its own.
        for (int i = 0; i < S.NPDE; ++i)
            for (int j = 0; j < S.NDIS; ++j) U[j * MAXPDE + i] = Y[j * S.NPDE + i];
        return;
    }
    walk_state([&](int pos, int u, int v) {
        if (u >= 0) U[u] = Y[pos - 1];
        else V[v] = Y[pos - 1];
    });
}

void pack_state(const double* U, const double* V, double* Y)
{
    const auto& S = PROBLEM_SIZES;
    if (S.NODEC == 0 && S.NAEC == 0) {
        for (int i = 0; i < S.NPDE; ++i) // as in unpack_state
            for (int j = 0; j < S.NDIS; ++j) Y[j * S.NPDE + i] = U[j * MAXPDE + i];
        return;
    }
    walk_state([&](int pos, int u, int v) { Y[pos - 1] = u >= 0 ? U[u] : V[v]; });
}

void RIHA1(double T, const double* Y, double* YDOT)
{
    auto& S = PROBLEM_SIZES;
    auto& r = RHS;
    ++S.NRHS;
    unpack_state(Y, r.U.data(), r.V);
    EVAUXX(T, r.U.data(), r.V, r.UX.data(), r.UXX.data(), r.FLUX.data(), r.FLUXX.data());
    // Component by component along the grid: the other order clears the few
    // values of each point through a library call.
    for (int i = 0; i < S.NPDE; ++i)
        for (int j = 1; j <= S.NDIS; ++j) r.UT.v[(j - 1) * MAXPDE + i] = 0;
    double* P = PARAMETER_TABLE.current.data();
    int flag = SEL_RHS;
    PDE_MODEL.FRAME(P, r.U.data(), r.U0.data(), r.UX.data(), r.UXX.data(), r.UT.data(), r.V, r.V0, r.VT, r.FIT, r.G,
                    r.DG, T, r.FLUX.data(), r.FLUXX.data(), r.DFLUX, flag);
    if (S.NCPL > 0) {
        for (int l = 0; l < S.NCPL; ++l) r.VT[l] = 0;
        flag = SEL_COUPLED_RHS;
        PDE_MODEL.FRAME(P, r.U.data(), r.U0.data(), r.UX.data(), r.UXX.data(), r.UT.data(), r.V, r.V0, r.VT, r.FIT,
                        r.G, r.DG, T, r.FLUX.data(), r.FLUXX.data(), r.DFLUX, flag);
    }
    pack_state(r.UT.data(), r.VT, YDOT);
}

void FCN(int, double X, const double* Y, double* YDOT) { RIHA1(X, Y, YDOT); }

void MAS(int, double* AMASS, int LDMASS)
{
    const auto& S = PROBLEM_SIZES;
    const auto& rows = RUN_STATE.ALGEBRAIC_ROWS;
    // The single-precision constant widened, as the equations were designed with.
    const double small = static_cast<double>(1.0e-10f);
    int k = 1;
    for (int j = 1; j <= S.NODE; ++j) {
        double& a = AMASS[static_cast<std::ptrdiff_t>(j - 1) * LDMASS];
        a = 1.0;
        if (k <= S.NAEQ && j == rows(k)) {
            a = small;
            ++k;
        }
    }
}

void JAC(int, double, const double*, double*, int) {}

} // namespace tarvona::velmor
