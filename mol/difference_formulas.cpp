/*
 * Computes spatial derivatives on the grid. NEVILL differentiates the polynomial through M points
 * using Neville's tableau. LHERMI and RHERMI build a Newton-form Hermite polynomial with a given
 * slope at the left or right end node (hermite_newton), then evaluate its second derivative
 * (PLYNOM). The DIFAP routines fill first-derivative rows WX over columns a..b with fixed
 * stencils; DIFAP6 chooses the stencil per row. DIFAP3 fills second derivatives UXX and reads UX
 * at boundaries of type 2 or 3, so those UX entries must already hold values.
 */
#include "mol/difference_formulas.hpp"

namespace tarvona::velmor {

// With M = 0 both results are 0. For example, XS = {0, 1} and YS = {0, 1} give q = 1 and D1[0] =
// (1 - 0) / 1 = 1, the slope of the line.
void NEVILL(int M, const double* XS, const double* YS, double X, double& DY, double& DDY, bool second)
{
    // P, D1, D2: values, first and second derivatives of the partial
    // polynomials through the points j..i of the tableau.
    double P[MAX_STENCIL], D1[MAX_STENCIL], D2[MAX_STENCIL];
    for (int i = 0; i < M; ++i) {
        P[i] = YS[i];
        D1[i] = 0;
        D2[i] = 0;
        const double xi = X - XS[i];
        for (int j = i - 1; j >= 0; --j) {
            const double q = XS[i] - XS[j];
            const double xj = X - XS[j];
            // Each update reads the old entry j and the new entry j + 1.
            if (second) D2[j] = (2 * D1[j + 1] - 2 * D1[j] - xi * D2[j] + xj * D2[j + 1]) / q;
            // D2 is updated before D1, and D1 before P, because each formula reads the old D1[j]
            // or P[j].
            D1[j] = (P[j + 1] - P[j] - xi * D1[j] + xj * D1[j + 1]) / q;
            P[j] = P[j + 1] + (P[j + 1] - P[j]) * xi / q;
        }
    }
    DY = M > 0 ? D1[0] : 0;
    DDY = second && M > 0 ? D2[0] : 0;
}

// For n = 3 the loop yields DDY = 2 C(2), the second derivative of C0 + C1 (x - z0) + C2 (x -
// z0)(x - z1); any n of 2 or less gives 0.
void PLYNOM(int n, const double* C, const double* Z, double X, double& DDY)
{
    // Horner's scheme on the Newton form, carrying the first and second
    // derivatives: p = C(q) + (X - Z(q)) p, p' = p_old + (X - Z(q)) p',
    // p'' = 2 p'_old + (X - Z(q)) p''.
    double p = n > 0 ? C[n - 1] : 0, d1 = 0, d2 = 0;
    for (int q = n - 2; q >= 0; --q) {
        const double t = X - Z[q];
        // d2, d1 and p are updated in this order so that each reads the previous value of the next
        // one.
        d2 = 2 * d1 + t * d2;
        d1 = p + t * d1;
        p = C[q] + t * p;
    }
    DDY = d2;
}

namespace {

// Newton coefficients of the Hermite data (nodes Z, values F; the doubled
// node pair at `twin`, `twin + 1` has the first divided difference D) into C,
// for n nodes.
void hermite_newton(int n, const double* Z, const double* F, int twin, double D, double* C)
{
    // n is M + 1 here, so M must not exceed MAX_STENCIL.
    double dd[MAX_STENCIL + 1] = {};
    for (int i = 0; i < n; ++i) dd[i] = F[i];
    C[0] = dd[0];
    for (int l = 1; l < n; ++l) {
        for (int i = 0; i + l < n; ++i) {
            // Only on the first level: the twin nodes are equal, so the usual quotient would
            // divide by zero; the given slope D stands in its place.
            if (l == 1 && i == twin) dd[i] = D;
            else dd[i] = (dd[i + 1] - dd[i]) / (Z[i + l] - Z[i]);
        }
        C[l] = dd[0];
    }
}

} // namespace

void LHERMI(int M, const double* XS, const double* YS, double X, double D0, double& DDY)
{
    double Z[MAX_STENCIL + 1], F[MAX_STENCIL + 1], C[MAX_STENCIL + 1];
    // The left node is entered twice, at positions 0 and 1, which is the twin pair that receives
    // D0.
    Z[0] = XS[0];
    F[0] = YS[0];
    for (int i = 0; i < M; ++i) {
        Z[i + 1] = XS[i];
        F[i + 1] = YS[i];
    }
    hermite_newton(M + 1, Z, F, 0, D0, C);
    PLYNOM(M + 1, C, Z, X, DDY);
}

void RHERMI(int M, const double* XS, const double* YS, double X, double D1, double& DDY)
{
    double Z[MAX_STENCIL + 1], F[MAX_STENCIL + 1], C[MAX_STENCIL + 1];
    for (int i = 0; i < M; ++i) {
        Z[i] = XS[i];
        F[i] = YS[i];
    }
    // The right node is repeated at position M, making the pair M - 1, M carry the slope D1.
    Z[M] = XS[M - 1];
    F[M] = YS[M - 1];
    hermite_newton(M + 1, Z, F, M - 1, D1, C);
    PLYNOM(M + 1, C, Z, X, DDY);
}

namespace {

// Assumes the points between a and b are evenly spaced; x(a) = 0, x(b) = 1 with b - a = 4 gives h
// = 0.25.
double area_step(int a, int b, Vec<double> x) { return (x(b) - x(a)) / (b - a); }

// First derivative of row i of W on a..b by formula f (1, 2, 4, 5).
void first_derivative_row(int f, int i, int a, int b, Mat<double> W, double h, Mat<double> WX)
{
    auto w = [&](int p) { return W(i, p); };
    // Formula 1 is central with three-point ends and needs b - a >= 2. Formula 2 uses five points
    // and needs b - a >= 4. Formula 4 is forward and formula 5 backward, each with a one-sided
    // step at the far end. Any other f leaves the row of WX unchanged.
    switch (f) {
    case 1:
        for (int p = a + 1; p <= b - 1; ++p) WX(i, p) = (w(p + 1) - w(p - 1)) / (2 * h);
        WX(i, a) = (-3 * w(a) + 4 * w(a + 1) - w(a + 2)) / (2 * h);
        WX(i, b) = (3 * w(b) - 4 * w(b - 1) + w(b - 2)) / (2 * h);
        break;
    case 2:
        for (int p = a + 2; p <= b - 2; ++p)
            WX(i, p) = (w(p - 2) - 8 * w(p - 1) + 8 * w(p + 1) - w(p + 2)) / (12 * h);
        WX(i, a) = (-25 * w(a) + 48 * w(a + 1) - 36 * w(a + 2) + 16 * w(a + 3) - 3 * w(a + 4)) / (12 * h);
        WX(i, a + 1) = (-3 * w(a) - 10 * w(a + 1) + 18 * w(a + 2) - 6 * w(a + 3) + w(a + 4)) / (12 * h);
        WX(i, b - 1) = (-w(b - 4) + 6 * w(b - 3) - 18 * w(b - 2) + 10 * w(b - 1) + 3 * w(b)) / (12 * h);
        WX(i, b) = (3 * w(b - 4) - 16 * w(b - 3) + 36 * w(b - 2) - 48 * w(b - 1) + 25 * w(b)) / (12 * h);
        break;
    case 4:
        for (int p = a; p <= b - 1; ++p) WX(i, p) = (w(p + 1) - w(p)) / h;
        WX(i, b) = (w(b) - w(b - 1)) / h;
        break;
    case 5:
        for (int p = a + 1; p <= b; ++p) WX(i, p) = (w(p) - w(p - 1)) / h;
        WX(i, a) = (w(a + 1) - w(a)) / h;
        break;
    default:
        break;
    }
}

void first_derivative_all(int f, int npde, int a, int b, Mat<double> W, Vec<double> x, Mat<double> WX)
{
    const double h = area_step(a, b, x);
    for (int i = 1; i <= npde; ++i) first_derivative_row(f, i, a, b, W, h, WX);
}

} // namespace

// Stencil sizes of the same formula numbers; an unknown formula gives 0.
int fixed_formula_points(int f)
{
    switch (f) {
    case 1: return 3;
    case 2: return 5;
    case 4:
    case 5: return 2;
    default: return 0;
    }
}

void DIFAP1(int npde, int a, int b, Mat<double> W, Vec<double> x, Mat<double> WX)
{
    first_derivative_all(1, npde, a, b, W, x, WX);
}

void DIFAP2(int npde, int a, int b, Mat<double> W, Vec<double> x, Mat<double> WX)
{
    first_derivative_all(2, npde, a, b, W, x, WX);
}

void DIFAP4(int npde, int a, int b, Mat<double> W, Vec<double> x, Mat<double> WX)
{
    first_derivative_all(4, npde, a, b, W, x, WX);
}

void DIFAP5(int npde, int a, int b, Mat<double> W, Vec<double> x, Mat<double> WX)
{
    first_derivative_all(5, npde, a, b, W, x, WX);
}

void DIFAP6(int npde, const int* IDIFSL, int a, int b, Mat<double> W, Vec<double> x, Mat<double> WX)
{
    const double h = area_step(a, b, x);
    // IDIFSL holds one formula number per PDE row, so each row may use a different stencil.
    for (int i = 1; i <= npde; ++i) first_derivative_row(IDIFSL[i - 1], i, a, b, W, h, WX);
}

void DIFAP3(int npde, const int* BTL, const int* BTR, int a, int b, Mat<double> U, Vec<double> x, Mat<double> UX,
            Mat<double> UXX)
{
    // Reaching u(a + 5) and u(b - 5) requires b - a >= 5.
    const double h = area_step(a, b, x);
    const double w = 1 / (12 * h * h);
    for (int i = 1; i <= npde; ++i) {
        auto u = [&](int p) { return U(i, p); };
        for (int p = a + 2; p <= b - 2; ++p)
            UXX(i, p) = (-u(p - 2) + 16 * u(p - 1) - 30 * u(p) + 16 * u(p + 1) - u(p + 2)) * w;
        UXX(i, a + 1) = (10 * u(a) - 15 * u(a + 1) - 4 * u(a + 2) + 14 * u(a + 3) - 6 * u(a + 4) + u(a + 5)) * w;
        UXX(i, b - 1) = (10 * u(b) - 15 * u(b - 1) - 4 * u(b - 2) + 14 * u(b - 3) - 6 * u(b - 4) + u(b - 5)) * w;
        const int tl = BTL[i - 1], tr = BTR[i - 1];
        // Type 1 uses a six-point one-sided formula. Types 2 and 3 bring in the boundary slope UX.
        // Any other type leaves UXX at that end unchanged.
        if (tl == 1)
            UXX(i, a) = (45 * u(a) - 154 * u(a + 1) + 214 * u(a + 2) - 156 * u(a + 3) + 61 * u(a + 4) - 10 * u(a + 5)) * w;
        else if (tl == 2 || tl == 3)
            UXX(i, a) = (-415.0 / 6 * u(a) + 96 * u(a + 1) - 36 * u(a + 2) + 32.0 / 3 * u(a + 3) - 1.5 * u(a + 4) -
                         50 * h * UX(i, a)) * w;
        if (tr == 1)
            UXX(i, b) = (45 * u(b) - 154 * u(b - 1) + 214 * u(b - 2) - 156 * u(b - 3) + 61 * u(b - 4) - 10 * u(b - 5)) * w;
        else if (tr == 2 || tr == 3)
            UXX(i, b) = (-415.0 / 6 * u(b) + 96 * u(b - 1) - 36 * u(b - 2) + 32.0 / 3 * u(b - 3) - 1.5 * u(b - 4) +
                         50 * h * UX(i, b)) * w;
    }
}

} // namespace tarvona::velmor
