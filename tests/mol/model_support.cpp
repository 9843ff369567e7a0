/*
 * Sets up one PDE problem for model-language tests. The model text is written as moltest.fun, the
 * records are reset and filled from a ModelProblem, and FRAME is called once with flag 0 to load
 * the model. fitting_value then reuses the loaded model through FRAME with flag 8. Both calls pass
 * the file-level Scratch buffers for the arguments the tests do not read, so every fixture shares
 * them.
 */
#include "model_support.hpp"

#include "velmor/model_interface.hpp"
#include "velmor/records.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace tarvona::test {

using namespace tarvona::velmor;

namespace {

// Each buffer is sized by the records' limits, so every FRAME argument has room for its largest
// table.
struct Scratch {
    double grid[MAXPDE * MAXDIS];
    double coupled[MAXCPL];
    double fit[MAXMEA];
    double g[MAXRES];
    double dg[MAXRES * MAXPAR];
    double dflux[LFLUXP];
};
Scratch Z;

} // namespace

ModelFixture::ModelFixture(const ModelProblem& p, const std::string& model_text)
{
    dir_.write("moltest.fun", model_text);

    reset_records();
    auto& S = PROBLEM_SIZES;
    auto& D = DISCRETIZATION_OPTIONS;
    auto& A = AREA_TABLE;
    // Padded with blanks to 80 characters.
    PROBLEM_TEXTS_RECORD.base_name = "moltest" + std::string(73, ' ');
    S.NPAR = p.npar;
    S.NPDE = p.npde;
    S.NODEC = p.nodec;
    S.NAEC = p.naec;
    S.NCPL = p.nodec + p.naec;
    S.NMEA = p.nmea;
    S.NCPB = 2 * static_cast<int>(p.areas.size());
    S.NAREA = static_cast<int>(p.areas.size());
    D.approx_type = p.approx_type;
    D.stencil = p.stencil;
    D.deriv_order = p.deriv_order;
    D.integral_flag = p.integral_flag;
    D.FLFLAG = p.flflag;
    D.APFLUX = p.apflux;
    D.NPAE = p.npae;
    for (int k = 1; k <= S.NAREA; ++k) {
        A.NPAREA(k) = p.areas[k - 1].first;
        A.AREA_LENGTH(k) = p.areas[k - 1].second;
        for (int i = 1; i <= S.NPDE; ++i) {
            A.BTL(i, k) = p.btl.empty() ? 0 : p.btl[k - 1][i - 1];
            A.BTR(i, k) = p.btr.empty() ? 0 : p.btr[k - 1][i - 1];
            A.IDIFSL(i, k) = 1;
        }
    }
    // Seeds the first area's start before SETBNDS. NDIS and the area bounds a(k) and b(k) used
    // below come from that call, so this order is required.
    A.IRANGE(1, 1) = 1;
    SETBNDS();
    S.NODE = S.NDIS * S.NPDE + S.NCPL;
    auto& X = SPATIAL_GRID.XGRID;
    X(1) = p.xleft;
    for (int k = 1; k <= S.NAREA; ++k) {
        // Adjacent areas share a coordinate at their joint. The spacing is the length over the
        // points minus one, so 11 points over 1.0 step by 0.1 as running sums.
        if (k > 1) X(A.a(k)) = X(A.b(k - 1));
        for (int j = A.a(k) + 1; j <= A.b(k); ++j) X(j) = X(j - 1) + A.AREA_LENGTH(k) / (A.NPAREA(k) - 1);
    }
    for (std::size_t m = 0; m < p.ipfit.size(); ++m) POINT_INDEX_TABLE.IPFIT(static_cast<int>(m) + 1) = p.ipfit[m];
    for (std::size_t l = 0; l < p.ipode.size(); ++l) POINT_INDEX_TABLE.IPODE(static_cast<int>(l) + 1) = p.ipode[l];
    for (std::size_t l = 0; l < p.ipae.size(); ++l) POINT_INDEX_TABLE.IPAE(static_cast<int>(l) + 1) = p.ipae[l];
    for (std::size_t i = 0; i < p.parameters.size(); ++i) PARAMETER_TABLE.current(static_cast<int>(i) + 1) = p.parameters[i];
    NUMERIC_CONSTANTS.EPSFUN = p.epsfun;

    int flag = 0;
    FRAME(PARAMETER_TABLE.current.data(), Z.grid, Z.grid, Z.grid, Z.grid, Z.grid, Z.coupled, Z.coupled, Z.coupled,
          Z.fit, Z.g, Z.dg, 0.0, Z.grid, Z.grid, Z.dflux, flag);
    EXPECT_EQ(flag, 0) << "the model does not load";
}

ModelFixture::~ModelFixture() = default;

double ModelFixture::fitting_value(double* U, double* UX, double* UXX, int m)
{
    int flag = 8;
    // Cleared so the returned entry comes from this call; m is 1-based.
    for (auto& v : Z.fit) v = 0;
    FRAME(PARAMETER_TABLE.current.data(), U, Z.grid, UX, UXX, Z.grid, Z.coupled, Z.coupled, Z.coupled, Z.fit, Z.g,
          Z.dg, 0.0, Z.grid, Z.grid, Z.dflux, flag);
    return Z.fit[m - 1];
}

} // namespace tarvona::test
