// The linear algebra of the Radau IIA step: the Jacobian (supplied, or by
// finite differences, full or by groups of columns for a band), the iteration
// matrices E1 = fac1 M - J and E2 = (alphn + i betan) M - J in the six
// storage forms, and the solves of the transformed Newton systems.
#include <algorithm>
#include <cmath>

#include "integrators/imprk5_core.hpp"
#include "integrators/lindec.hpp"

namespace tarvona {

using namespace radau_iia;

namespace {

// Entry l of column p - 1 below the subdiagonal holds the multiplier of the
// Hessenberg reduction; with the interchanges they define Q with J = Q H Q^-1.
// to_hessenberg_basis applies Q^-1, from_hessenberg_basis applies Q.
void to_hessenberg_basis(const RadauCore& c, Vec<double> v)
{
    const int n = c.n;
    for (int p = 2; p <= n - 1; ++p) {
        int q = c.iphes(p);
        if (q != p) std::swap(v(p), v(q));
        double vp = v(p);
        for (int l = p + 1; l <= n; ++l) v(l) -= c.fjac(l, p - 1) * vp;
    }
}

void from_hessenberg_basis(const RadauCore& c, Vec<double> v)
{
    const int n = c.n;
    for (int p = n - 1; p >= 2; --p) {
        double vp = v(p);
        for (int l = p + 1; l <= n; ++l) v(l) += c.fjac(l, p - 1) * vp;
        int q = c.iphes(p);
        if (q != p) std::swap(v(p), v(q));
    }
}

// -J into the band arrays of E1 and E2 (rows shifted down by mljac for the
// fill-in); the imaginary part cleared. Band rows outside the matrix get 0.
void band_of_minus_jacobian(RadauCore& c)
{
    const int n = c.n, ml = c.mljac, mu = c.mujac, jrows = ml + mu + 1;
    for (int j = 1; j <= n; ++j) {
        for (int r = 1; r <= jrows; ++r) {
            int i = r - mu - 1 + j;
            double v = (i >= 1 && i <= n) ? -c.fjac(r, j) : 0.0;
            c.e1(r + ml, j) = v;
            c.e2r(r + ml, j) = v;
            c.e2i(r + ml, j) = 0.0;
        }
    }
}

void full_minus_jacobian(RadauCore& c, bool hessenberg)
{
    const int n = c.n;
    for (int j = 1; j <= n; ++j) {
        int last = hessenberg ? std::min(n, j + 1) : n;
        for (int i = 1; i <= last; ++i) {
            double v = -c.fjac(i, j);
            c.e1(i, j) = v;
            c.e2r(i, j) = v;
            c.e2i(i, j) = 0.0;
        }
    }
}

// The unit of the state: the power of ten nearest its size, the largest
// magnitude of its components (1 for a state of zeros).
double state_unit(const RadauCore& c, Vec<double> y)
{
    double size = 0;
    for (int i = 1; i <= c.n; ++i) size = std::max(size, std::fabs(y(i)));
    if (!(size > 0) || !std::isfinite(size)) return 1;
    return std::pow(10.0, std::round(std::log10(size)));
}

// The difference increment of a component of value v: sqrt(UROUND
// max(1E-5, |v|)) with v measured in the state's unit, so that a state of
// size 1E-15 or 1E15 takes its Jacobian as one of size 1 does; a state of
// order 1 keeps the increments it always had.
double increment(const RadauCore& c, double v, double unit)
{
    return unit * std::sqrt(c.uround * std::max(1e-5, std::fabs(v) / unit));
}

} // namespace

void radau_jacobian(RadauCore& c, double x, Vec<double> y, Vec<double> fout)
{
    const int n = c.n;
    ++IMPSTA.NJAC;
    if (c.jacflg != 0) {
        c.jac(n, x, y.ptr, c.fjac.ptr, c.fjac.ld);
    } else if (!c.banded) {
        const double unit = state_unit(c, y);
        for (int i = 1; i <= n; ++i) {
            double ysafe = y(i);
            double delt = increment(c, ysafe, unit);
            y(i) = ysafe + delt;
            ++IMPSTA.NFCN;
            c.fcn(n, x, y.ptr, fout.ptr);
            for (int j = 1; j <= n; ++j) c.fjac(j, i) = (fout(j) - c.f0(j)) / delt;
            y(i) = ysafe;
        }
    } else {
        // Columns md apart touch disjoint rows: one evaluation serves them all.
        const int ml = c.mljac, mu = c.mujac;
        const int md = std::min(ml + mu + 1, n);
        Vec<double> ysave = c.w1, delta = c.w2;
        const double unit = state_unit(c, y);
        for (int k = 1; k <= md; ++k) {
            for (int j = k; j <= n; j += md) {
                ysave(j) = y(j);
                delta(j) = increment(c, y(j), unit);
                y(j) += delta(j);
            }
            ++IMPSTA.NFCN;
            c.fcn(n, x, y.ptr, fout.ptr);
            int lbeg = std::max(1, k - mu);
            for (int j = k; j <= n; j += md) {
                int lend = std::min(n, j + ml);
                y(j) = ysave(j);
                for (int l = lbeg; l <= lend; ++l) c.fjac(l - j + mu + 1, j) = (fout(l) - c.f0(l)) / delta(j);
                lbeg = lend + 1;
            }
        }
    }
    if (c.variant == RadauStorage::V2) ELMHES(c.fjac.ld, n, 1, n, c.fjac.ptr, c.iphes.ptr);
}

void radau_decompose(RadauCore& c, double fac1, double alphn, double betan, int& ier)
{
    const int n = c.n;
    const int ld = c.e1.ld;
    ++IMPSTA.NDEC;
    switch (c.variant) {
    case RadauStorage::V1:
    case RadauStorage::V2: {
        bool hess = c.variant == RadauStorage::V2;
        full_minus_jacobian(c, hess);
        for (int j = 1; j <= n; ++j) {
            c.e1(j, j) += fac1;
            c.e2r(j, j) += alphn;
            c.e2i(j, j) = betan;
        }
        if (hess) {
            DECH(n, ld, c.e1.ptr, 1, c.ip1.ptr, ier);
            if (ier == 0) DECHC(n, ld, c.e2r.ptr, c.e2i.ptr, 1, c.ip2.ptr, ier);
        } else {
            DEC(n, ld, c.e1.ptr, c.ip1.ptr, ier);
            if (ier == 0) DECC(n, ld, c.e2r.ptr, c.e2i.ptr, c.ip2.ptr, ier);
        }
        return;
    }
    case RadauStorage::V3: {
        band_of_minus_jacobian(c);
        const int d = c.mljac + c.mujac + 1;
        for (int j = 1; j <= n; ++j) {
            c.e1(d, j) += fac1;
            c.e2r(d, j) += alphn;
            c.e2i(d, j) = betan;
        }
        break;
    }
    case RadauStorage::V4:
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) {
                double m = c.fmas(i, j), v = -c.fjac(i, j);
                c.e1(i, j) = fac1 * m + v;
                c.e2r(i, j) = alphn * m + v;
                c.e2i(i, j) = betan * m;
            }
        DEC(n, ld, c.e1.ptr, c.ip1.ptr, ier);
        if (ier == 0) DECC(n, ld, c.e2r.ptr, c.e2i.ptr, c.ip2.ptr, ier);
        return;
    case RadauStorage::V5:
        full_minus_jacobian(c, false);
        for (int j = 1; j <= n; ++j)
            for (int i = std::max(1, j - c.mumas); i <= std::min(n, j + c.mlmas); ++i) {
                double m = c.fmas(i - j + c.mumas + 1, j);
                c.e1(i, j) += fac1 * m;
                c.e2r(i, j) += alphn * m;
                c.e2i(i, j) = betan * m;
            }
        DEC(n, ld, c.e1.ptr, c.ip1.ptr, ier);
        if (ier == 0) DECC(n, ld, c.e2r.ptr, c.e2i.ptr, c.ip2.ptr, ier);
        return;
    case RadauStorage::V6: {
        // The shift enters through M alone: the diagonal gets fac1 m_jj once.
        band_of_minus_jacobian(c);
        const int shift = c.mljac + c.mujac - c.mumas;
        const int mrows = c.mlmas + c.mumas + 1;
        for (int j = 1; j <= n; ++j)
            for (int r = 1; r <= mrows; ++r) {
                int i = r - c.mumas - 1 + j;
                if (i < 1 || i > n) continue;
                double m = c.fmas(r, j);
                c.e1(r + shift, j) += fac1 * m;
                c.e2r(r + shift, j) += alphn * m;
                c.e2i(r + shift, j) = betan * m;
            }
        break;
    }
    }
    // Band forms.
    DECB(n, ld, c.e1.ptr, c.mljac, c.mujac, c.ip1.ptr, ier);
    if (ier == 0) DECBC(n, ld, c.e2r.ptr, c.e2i.ptr, c.mljac, c.mujac, c.ip2.ptr, ier);
}

void radau_mass_product(RadauCore& c, Vec<double> v, Vec<double> out)
{
    const int n = c.n;
    if (!c.implct) {
        for (int i = 1; i <= n; ++i) out(i) = v(i);
    } else if (c.full_mass) {
        for (int i = 1; i <= n; ++i) out(i) = 0.0;
        for (int j = 1; j <= n; ++j) {
            double vj = v(j);
            for (int i = 1; i <= n; ++i) out(i) += c.fmas(i, j) * vj;
        }
    } else {
        for (int i = 1; i <= n; ++i) {
            double s = 0.0;
            for (int j = std::max(1, i - c.mlmas); j <= std::min(n, i + c.mumas); ++j)
                s += c.fmas(i - j + c.mumas + 1, j) * v(j);
            out(i) = s;
        }
    }
}

void radau_newton_solve(RadauCore& c, double fac1, double alphn, double betan)
{
    const int n = c.n;
    Vec<double> z1 = c.z1, z2 = c.z2, z3 = c.z3, w1 = c.w1, w2 = c.w2, w3 = c.w3;
    ++IMPSTA.NSOL;
    // Right-hand sides: TI applied to the stage values, minus the shifts times M w.
    // Row i of M w needs only w, so z can be overwritten row by row.
    for (int i = 1; i <= n; ++i) {
        double a1 = z1(i), a2 = z2(i), a3 = z3(i);
        double s1, s2, s3;
        if (!c.implct) {
            s1 = w1(i);
            s2 = w2(i);
            s3 = w3(i);
        } else if (c.full_mass) {
            s1 = s2 = s3 = 0.0;
            for (int j = 1; j <= n; ++j) {
                double m = c.fmas(i, j);
                s1 += m * w1(j);
                s2 += m * w2(j);
                s3 += m * w3(j);
            }
        } else {
            s1 = s2 = s3 = 0.0;
            for (int j = std::max(1, i - c.mlmas); j <= std::min(n, i + c.mumas); ++j) {
                double m = c.fmas(i - j + c.mumas + 1, j);
                s1 += m * w1(j);
                s2 += m * w2(j);
                s3 += m * w3(j);
            }
        }
        z1(i) = TI11 * a1 + TI12 * a2 + TI13 * a3 - fac1 * s1;
        z2(i) = TI21 * a1 + TI22 * a2 + TI23 * a3 - alphn * s2 + betan * s3;
        z3(i) = TI31 * a1 + TI32 * a2 + TI33 * a3 - betan * s2 - alphn * s3;
    }
    const int ld = c.e1.ld;
    switch (c.variant) {
    case RadauStorage::V1:
    case RadauStorage::V4:
    case RadauStorage::V5:
        SOL(n, ld, c.e1.ptr, z1.ptr, c.ip1.ptr);
        SOLC(n, ld, c.e2r.ptr, c.e2i.ptr, z2.ptr, z3.ptr, c.ip2.ptr);
        break;
    case RadauStorage::V3:
    case RadauStorage::V6:
        SOLB(n, ld, c.e1.ptr, c.mljac, c.mujac, z1.ptr, c.ip1.ptr);
        SOLBC(n, ld, c.e2r.ptr, c.e2i.ptr, c.mljac, c.mujac, z2.ptr, z3.ptr, c.ip2.ptr);
        break;
    case RadauStorage::V2:
        to_hessenberg_basis(c, z1);
        to_hessenberg_basis(c, z2);
        to_hessenberg_basis(c, z3);
        SOLH(n, ld, c.e1.ptr, 1, z1.ptr, c.ip1.ptr);
        SOLHC(n, ld, c.e2r.ptr, c.e2i.ptr, 1, z2.ptr, z3.ptr, c.ip2.ptr);
        from_hessenberg_basis(c, z1);
        from_hessenberg_basis(c, z2);
        from_hessenberg_basis(c, z3);
        break;
    }
}

void radau_error_solve(RadauCore& c, Vec<double> v)
{
    const int n = c.n, ld = c.e1.ld;
    ++IMPSTA.NSOL;
    switch (c.variant) {
    case RadauStorage::V1:
    case RadauStorage::V4:
    case RadauStorage::V5:
        SOL(n, ld, c.e1.ptr, v.ptr, c.ip1.ptr);
        break;
    case RadauStorage::V3:
    case RadauStorage::V6:
        SOLB(n, ld, c.e1.ptr, c.mljac, c.mujac, v.ptr, c.ip1.ptr);
        break;
    case RadauStorage::V2:
        to_hessenberg_basis(c, v);
        SOLH(n, ld, c.e1.ptr, 1, v.ptr, c.ip1.ptr);
        from_hessenberg_basis(c, v);
        break;
    }
}

} // namespace tarvona
