/*
 * Turns the model's point fluxes F on one area a..b into their spatial derivative FLUXX by one of
 * several schemes, and picks the scheme from APFLUX and the number of components. UPWND1 and
 * UPWIND take interface wave speeds from interface_speed, which falls back to a perturbed flux
 * evaluation through c.flux. OSHER builds on UPWIND's first-order interface fluxes and limits
 * their increments with MINMOD. PANOSH instead limits reconstructed face states and evaluates
 * c.flux on them. The scratch grids are one file-level store shared by these calls, so their
 * columns mean something only while a scheme runs.
 */
#include "mol/fluxes.hpp"

#include "mol/pde_records.hpp"
#include "mol/run_stops.hpp"

#include <algorithm>
#include <cmath>

namespace tarvona::velmor {

namespace {

// One column of MAXPDE values for each of MAXDIS points, the layout that grid() views.
constexpr int grid_size = MAXPDE * MAXDIS;

// Scratch grids of the schemes, sized for the largest problem; their columns
// outside the current area carry nothing of meaning.
struct FluxScratch {
    double S[grid_size];   // state with one perturbed entry
    double FS[grid_size];  // its fluxes
    double G[grid_size];   // first-order interface fluxes
    double AM[grid_size];  // face states at the right face of each point
    double AP[grid_size];  // face states at the left face
    double FM[grid_size];  // fluxes of AM
    double FP[grid_size];  // fluxes of AP
};
// A single instance serves every call: interface_speed reuses S and FS inside UPWND1 and UPWIND,
// and OSHER's G and PANOSH's face arrays are refilled on each call.
FluxScratch scratch;

Mat<double> grid(double* p) { return Mat<double>(p, MAXPDE, MAXDIS); }

// Mean spacing of the area, used as the uniform h; e.g. a = 3, b = 7, x(3) = 0, x(7) = 2 gives
// 0.5.
double area_step(int a, int b, Vec<double> x) { return (x(b) - x(a)) / (b - a); }

// Wave speed of component i at the interface between p and q: the
// difference quotient of the fluxes, or, when the jump is too small for one,
// the derivative of the flux at p from a move of U(i, p) by d (signed).
double interface_speed(const FluxContext& c, double T, Mat<double> U, Mat<double> F, int i, int p, int q, double d)
{
    const double jump = U(i, q) - U(i, p);
    if (std::fabs(jump) > c.tiny) return (F(i, q) - F(i, p)) / jump;
    const Mat<double> S = grid(scratch.S), FS = grid(scratch.FS);
    // The whole column p is copied because c.flux receives every component; only column p is then
    // evaluated.
    for (int k = 1; k <= c.npde; ++k) S(k, p) = U(k, p);
    S(i, p) = U(i, p) + d;
    c.flux(c, T, S, p, p, FS);
    // The sign of d picks the side: UPWND1 passes a positive step toward p+1 and a negative one
    // toward p-1.
    return (FS(i, p) - F(i, p)) / d;
}

} // namespace

FluxScheme flux_scheme(int npde, double apflux)
{
    // The problem-file reader accepts APFLUX within 1E-10 of 2 and 3; every
    // value it accepts selects the scheme it stands for (a narrower test
    // would leave such an area's FLUXX uncomputed, only negated).
    constexpr double same = 1e-10;
    // The ENO range is tested first, so it wins over the system choice even for several
    // components; e.g. npde 1 with APFLUX 1.5 falls through to none.
    if (apflux >= 11 && apflux < 100) return FluxScheme::eno;
    if (npde > 1) return FluxScheme::system;
    if (std::fabs(apflux - 2) < same) return FluxScheme::upwind;
    if (std::fabs(apflux - 3) < same) return FluxScheme::central;
    if (std::fabs(apflux) <= 1) return FluxScheme::kappa;
    return FluxScheme::none;
}

double MINMOD(double A, double B)
{
    // Zero when A and B differ in sign, otherwise the one of smaller magnitude: A = 3, B = 2 gives
    // 2; A = -3, B = 1 gives s*B = -1 and so 0; A = -2, B = -5 gives -2.
    const double s = A < 0 ? -1.0 : 1.0;
    return s * std::max(0.0, std::min(std::fabs(A), s * B));
}

double SGN(double A)
{
    // Unlike a sign-transfer function, zero maps to zero.
    if (A > 0) return 1;
    if (A < 0) return -1;
    return 0;
}

double osher_compression(double kappa)
{
    // The general formula divides by 1 - kappa, so kappa 1 takes the fixed value 5; kappa 0 gives
    // 2, kappa 1/3 gives 2.5, kappa -1 gives 1.5.
    if (kappa == 1) return 5;
    return ((3 - kappa) / (1 - kappa) + 1) * 0.5;
}

void UPWND1(const FluxContext& c, double T, Mat<double> U, int a, int b, Vec<double> x, Mat<double> F,
            Mat<double> FLUXX)
{
    if (b - a + 1 < UPWND1_POINTS) flux_area_too_small("UPWND1");
    const double h = area_step(a, b, x);
    const double root = std::sqrt(c.epsfun);
    for (int i = 1; i <= c.npde; ++i) {
        // The end points use one-sided first differences.
        FLUXX(i, a) = (F(i, a + 1) - F(i, a)) / h;
        for (int p = a + 1; p <= b - 1; ++p) {
            // Perturbation sizes grow with |U| relative to epsfun; the step toward p+1 has the
            // floor sqrt(epsfun), the one toward p-1 the floor 1.
            const double up = std::max(root, std::fabs(U(i, p))) * c.epsfun;
            const double sp = interface_speed(c, T, U, F, i, p, p + 1, up);
            const double down = std::max(1.0, std::fabs(U(i, p))) * c.epsfun;
            const double sm = interface_speed(c, T, U, F, i, p, p - 1, -down);
            // Speeds are floored at 1E-6, so a vanishing speed still adds some dissipation.
            const double ap = std::max(std::fabs(sp), 1e-6), am = std::max(std::fabs(sm), 1e-6);
            // F(p+1) - F(p-1) over 2h, less each interface's |speed| times its jump over 2h: the
            // difference of two Roe-form interface fluxes.
            FLUXX(i, p) = (((F(i, p + 1) + F(i, p)) - (F(i, p) + F(i, p - 1)) - ap * (U(i, p + 1) - U(i, p)) +
                            am * (U(i, p) - U(i, p - 1))) * 0.5) / h;
        }
        FLUXX(i, b) = (F(i, b) - F(i, b - 1)) / h;
    }
}

void CENTR1(const FluxContext& c, double, Mat<double>, int a, int b, Vec<double> x, Mat<double> F, Mat<double> FLUXX)
{
    if (b - a + 1 < CENTR1_POINTS) flux_area_too_small("CENTR1");
    const double h = area_step(a, b, x);
    for (int i = 1; i <= c.npde; ++i) {
        // Second-order one-sided differences at the ends; a linear flux F = x on points 0, h, 2h
        // gives (-3*0 + 4h - 2h)/(2h) = 1 exactly.
        FLUXX(i, a) = (-3 * F(i, a) + 4 * F(i, a + 1) - F(i, a + 2)) / (2 * h);
        for (int p = a + 1; p <= b - 1; ++p) FLUXX(i, p) = (F(i, p + 1) - F(i, p - 1)) / (2 * h);
        FLUXX(i, b) = (3 * F(i, b) - 4 * F(i, b - 1) + F(i, b - 2)) / (2 * h);
    }
}

void UPWIND(const FluxContext& c, double T, Mat<double> U, int a, int b, Vec<double>, Mat<double> F, Mat<double> G)
{
    const double root = std::sqrt(c.epsfun);
    for (int i = 1; i <= c.npde; ++i) {
        // G(a) is left unwritten; OSHER reads G only from a+1 on.
        for (int p = a + 1; p <= b; ++p) {
            const double up = std::max(root, std::fabs(U(i, p))) * c.epsfun;
            const double s = interface_speed(c, T, U, F, i, p, p - 1, up);
            // The floor c.tiny keeps a dissipation term even where the speed is zero.
            const double sigma = std::max(std::fabs(s), c.tiny);
            G(i, p) = (F(i, p) + F(i, p - 1) - sigma * (U(i, p) - U(i, p - 1))) * 0.5;
        }
    }
}

void OSHER(const FluxContext& c, double T, Mat<double> U, int a, int b, Vec<double> x, Mat<double> F,
           Mat<double> FLUXX)
{
    if (b - a + 1 < OSHER_POINTS) flux_area_too_small("OSHER");
    const double h = area_step(a, b, x);
    const double kappa = c.apflux;
    // e caps how far one flux increment may exceed its neighbour in the limited terms.
    const double e = osher_compression(kappa);
    const Mat<double> G = grid(scratch.G);
    UPWIND(c, T, U, a, b, x, F, G);
    for (int i = 1; i <= c.npde; ++i) {
        // Flux increments at the interface q, between q-1 and q.
        auto dm = [&](int q) { return G(i, q) - F(i, q - 1); };
        auto dp = [&](int q) { return F(i, q) - G(i, q); };
        FLUXX(i, a) = (F(i, a + 1) - F(i, a)) / h;
        // Next to the ends the scheme falls back to first-order differences of G; on a three-point
        // area column a+1 is written again below with the same value and the interior loop is
        // empty.
        FLUXX(i, a + 1) = (G(i, a + 2) - G(i, a + 1)) / h;
        for (int p = a + 2; p <= b - 2; ++p) {
            // L1..L8 limit each increment against e times its neighbour; in the sum below kappa 1
            // keeps only the L3, L2, L6 and L7 terms.
            const double L1 = MINMOD(dm(p + 2), e * dm(p + 1));
            const double L2 = MINMOD(dm(p + 1), e * dm(p + 2));
            const double L3 = MINMOD(dp(p + 1), e * dp(p));
            const double L4 = MINMOD(dp(p), e * dp(p + 1));
            const double L5 = MINMOD(dm(p + 1), e * dm(p));
            const double L6 = MINMOD(dm(p), e * dm(p + 1));
            const double L7 = MINMOD(dp(p), e * dp(p - 1));
            const double L8 = MINMOD(dp(p - 1), e * dp(p));
            // The first-order difference G(p+1) - G(p) plus the limited correction, over h.
            FLUXX(i, p) = (G(i, p + 1) - G(i, p) +
                           0.25 * ((1 - kappa) * (L4 - L1 + L5 - L8) + (1 + kappa) * (L3 - L2 + L6 - L7))) / h;
        }
        FLUXX(i, b) = (F(i, b) - F(i, b - 1)) / h;
        FLUXX(i, b - 1) = (G(i, b) - G(i, b - 1)) / h;
    }
}

void PANOSH(const FluxContext& c, double T, Mat<double> U, int a, int b, Vec<double> x, Mat<double> F,
            Mat<double> FLUXX)
{
    if (b - a + 1 < PANOSH_POINTS) flux_area_too_small("PANOSH");
    const double h = area_step(a, b, x);
    const double kappa = c.apflux;
    // With kappa 1 the divisor 1 - kappa would be zero, so c.tiny is used instead.
    const double one_minus = kappa == 1 ? c.tiny : 1 - kappa;
    // Kappa 0 gives beta 2 and kappa 1/3 gives max(1.5, 3) = 3; |kappa| 1 gives 2/tiny, which
    // leaves the limit beta*|S| without effect unless S is zero.
    const double beta = std::fabs(kappa) != 1 ? std::max(2 / (1 + kappa), 2 / (1 - kappa)) : 2 / c.tiny;
    const Mat<double> AM = grid(scratch.AM), AP = grid(scratch.AP);
    const Mat<double> FM = grid(scratch.FM), FP = grid(scratch.FP);
    for (int i = 1; i <= c.npde; ++i) {
        auto d1 = [&](int p) { return U(i, p + 1) - U(i, p); };
        auto d2 = [&](int p) { return U(i, p + 1) - 2 * U(i, p) + U(i, p - 1); };
        // The two points at each end keep their point values as face states, since the interior
        // stencil reaches p-2..p+2 through d2.
        for (int p : {a, a + 1, b - 1, b}) AM(i, p) = AP(i, p) = U(i, p);
        for (int p = a + 2; p <= b - 2; ++p) {
            // S is the minmod of the forward and backward differences, each corrected by half a
            // limited second difference.
            const double S = MINMOD(d1(p) - 0.5 * MINMOD(d2(p), d2(p + 1)), d1(p - 1) + 0.5 * MINMOD(d2(p - 1), d2(p)));
            const double l = d1(p), r = d1(p - 1);
            double f, g;
            // l and r of equal sign mark a monotone stretch, where each is limited by a multiple E
            // of the other; otherwise both are limited by beta*|S|.
            if (l * r > 0) {
                const double c1 = std::max(2.0, S / r), c2 = std::max(2.0, S / l);
                const double E1 = (2 * c1 - 1 - kappa) / one_minus, E2 = (2 * c2 - 1 - kappa) / one_minus;
                f = SGN(l) * std::min(std::fabs(l), E1 * std::fabs(r));
                g = SGN(r) * std::min(std::fabs(r), E2 * std::fabs(l));
            } else {
                f = SGN(l) * std::min(std::fabs(l), beta * std::fabs(S));
                g = SGN(r) * std::min(std::fabs(r), beta * std::fabs(S));
            }
            // AM is the state at the right face of p and AP the state at its left face; kappa 1
            // gives AM = U + f/2 and AP = U - g/2.
            AM(i, p) = U(i, p) + ((1 + kappa) * f + (1 - kappa) * g) * 0.25;
            AP(i, p) = U(i, p) - ((1 - kappa) * f + (1 + kappa) * g) * 0.25;
        }
    }
    // The face states of the whole area go through c.flux in two calls.
    c.flux(c, T, AP, a, b, FP);
    c.flux(c, T, AM, a, b, FM);
    for (int i = 1; i <= c.npde; ++i) {
        // The three points at each end use the point fluxes F: one-sided at a and b, central at
        // a+1, a+2, b-2 and b-1. On a four-point area these columns are written twice with equal
        // values.
        FLUXX(i, a) = (F(i, a + 1) - F(i, a)) / h;
        FLUXX(i, a + 1) = (F(i, a + 2) - F(i, a)) / (2 * h);
        FLUXX(i, a + 2) = (F(i, a + 3) - F(i, a + 1)) / (2 * h);
        for (int p = a + 3; p <= b - 3; ++p)
            FLUXX(i, p) = ((FP(i, p + 1) + FM(i, p) - FP(i, p) - FM(i, p - 1)) * 0.5) / h;
        FLUXX(i, b - 2) = (F(i, b - 1) - F(i, b - 3)) / (2 * h);
        FLUXX(i, b) = (F(i, b) - F(i, b - 1)) / h;
        FLUXX(i, b - 1) = (F(i, b) - F(i, b - 2)) / (2 * h);
    }
}

} // namespace tarvona::velmor
