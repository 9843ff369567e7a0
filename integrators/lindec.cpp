// Gaussian elimination with partial pivoting for the iteration matrices of the
// Radau IIA step: real and complex, full, Hessenberg and band storage.
//
// The full forms are the Hessenberg forms with a lower bandwidth that reaches
// the last row, so each elimination is written once. The band forms choose a
// column's pivot and divide by it through the same helpers (real_pivot,
// complex_pivot), and the complex solves share their row steps; band storage
// differs only in which columns an update reaches and where its rows land.
// The real and complex forms stay twins of the same steps, each written in its
// own arithmetic (the complex one on two real arrays, with its own shortcuts),
// so their loops look alike without being one. Pivot rows are always
// exchanged in every column; only the update is skipped when the multiplied
// element is zero, which saves work on sparse columns without changing the
// result.
#include "integrators/lindec.hpp"

#include <algorithm>
#include <cmath>

#include "runtime/view.hpp"

namespace tarvona {

namespace {

// The matrix found singular at stage k.
inline void singular(int k, Vec<int> ip, int& ier)
{
    ier = k;
    ip(ip.size()) = 0;
}

// Row k of a complex right side (br, bi) exchanged with the pivot row m;
// (tr, ti) is what row k holds then.
inline void exchange_rows(Vec<double> br, Vec<double> bi, int m, int k, double& tr, double& ti)
{
    tr = br(m);
    ti = bi(m);
    br(m) = br(k);
    bi(m) = bi(k);
    br(k) = tr;
    bi(k) = ti;
}

// Row k of a complex right side divided by the pivot (dr, di), as
// b conj(d) / |d|^2.
inline void divide_row(Vec<double> br, Vec<double> bi, int k, double dr, double di)
{
    double den = dr * dr + di * di;
    double pr = (br(k) * dr + bi(k) * di) / den;
    double pi = (bi(k) * dr - br(k) * di) / den;
    br(k) = pr;
    bi(k) = pi;
}

// a(i, j) += l(i) t over rows lo..hi of one column; a purely real or purely
// imaginary t needs half the products.
inline void complex_axpy(Vec<double> colr, Vec<double> coli, Vec<double> lr, Vec<double> li, double tr, double ti,
                         int lo, int hi)
{
    if (ti == 0.0) {
        for (int i = lo; i <= hi; ++i) {
            colr(i) += lr(i) * tr;
            coli(i) += li(i) * tr;
        }
    } else if (tr == 0.0) {
        for (int i = lo; i <= hi; ++i) {
            colr(i) -= li(i) * ti;
            coli(i) += lr(i) * ti;
        }
    } else {
        for (int i = lo; i <= hi; ++i) {
            colr(i) += lr(i) * tr - li(i) * ti;
            coli(i) += li(i) * tr + lr(i) * ti;
        }
    }
}

// Stage k's pivot in column c, among rows top..bottom (top holds the diagonal:
// row k of a full array, row md of a band array): the largest in magnitude is
// exchanged with row top and the rows below become the negated multipliers.
// ip(k) is set to the pivot's row of the matrix and ip's last element changes
// sign on an exchange. Returns the pivot's row of the array, or 0 with ier = k
// when the pivot is zero (nothing is divided then).
inline int real_pivot(Vec<double> c, int top, int bottom, int k, Vec<int> ip, int& ier)
{
    const int n = ip.size();
    int m = top;
    double big = std::fabs(c(top));
    for (int i = top + 1; i <= bottom; ++i) {
        double size = std::fabs(c(i));
        if (size > big) {
            big = size;
            m = i;
        }
    }
    ip(k) = m + k - top;
    double t = c(m);
    if (m != top) {
        ip(n) = -ip(n);
        c(m) = c(top);
        c(top) = t;
    }
    if (t == 0.0) {
        singular(k, ip, ier);
        return 0;
    }
    t = 1.0 / t;
    for (int i = top + 1; i <= bottom; ++i) c(i) = -c(i) * t;
    return m;
}

// real_pivot for a complex column (cr, ci), the size of an element being
// |re| + |im|.
inline int complex_pivot(Vec<double> cr, Vec<double> ci, int top, int bottom, int k, Vec<int> ip, int& ier)
{
    const int n = ip.size();
    int m = top;
    double big = std::fabs(cr(top)) + std::fabs(ci(top));
    for (int i = top + 1; i <= bottom; ++i) {
        double size = std::fabs(cr(i)) + std::fabs(ci(i));
        if (size > big) {
            big = size;
            m = i;
        }
    }
    ip(k) = m + k - top;
    double tr = cr(m), ti = ci(m);
    if (m != top) {
        ip(n) = -ip(n);
        cr(m) = cr(top);
        ci(m) = ci(top);
        cr(top) = tr;
        ci(top) = ti;
    }
    if (std::fabs(tr) + std::fabs(ti) == 0.0) {
        singular(k, ip, ier);
        return 0;
    }
    double den = tr * tr + ti * ti;
    tr = tr / den;
    ti = -ti / den;
    for (int i = top + 1; i <= bottom; ++i) {
        double pr = cr(i) * tr - ci(i) * ti;
        double pi = ci(i) * tr + cr(i) * ti;
        cr(i) = -pr;
        ci(i) = -pi;
    }
    return m;
}

} // namespace

// ---------------------------------------------------------------- real, full and Hessenberg

void DECH(int n, int ld, double* ap, int lb, int* ipp, int& ier)
{
    Mat<double> a(ap, ld, n);
    Vec<int> ip(ipp, n);
    ier = 0;
    ip(n) = 1;
    for (int k = 1; k <= n - 1; ++k) {
        int na = std::min(n, lb + k);
        const int m = real_pivot(a.col(k), k, na, k, ip, ier);
        if (m == 0) return;
        for (int j = k + 1; j <= n; ++j) {
            double t = a(m, j);
            a(m, j) = a(k, j);
            a(k, j) = t;
            if (t != 0.0)
                for (int i = k + 1; i <= na; ++i) a(i, j) += a(i, k) * t;
        }
    }
    if (a(n, n) == 0.0) singular(n, ip, ier);
}

void SOLH(int n, int ld, const double* ap, int lb, double* bp, const int* ipp)
{
    Mat<const double> a(ap, ld, n);
    Vec<const int> ip(ipp, n);
    Vec<double> b(bp, n);
    if (n > 1) {
        for (int k = 1; k <= n - 1; ++k) {
            int na = std::min(n, lb + k);
            int m = ip(k);
            double t = b(m);
            b(m) = b(k);
            b(k) = t;
            for (int i = k + 1; i <= na; ++i) b(i) += a(i, k) * t;
        }
        for (int k = n; k >= 2; --k) {
            b(k) = b(k) / a(k, k);
            double t = -b(k);
            for (int i = 1; i <= k - 1; ++i) b(i) += a(i, k) * t;
        }
    }
    b(1) = b(1) / a(1, 1);
}

void DEC(int n, int ld, double* a, int* ip, int& ier) { DECH(n, ld, a, n, ip, ier); }

void SOL(int n, int ld, const double* a, double* b, const int* ip) { SOLH(n, ld, a, n, b, ip); }

// ---------------------------------------------------------------- complex, full and Hessenberg

void DECHC(int n, int ld, double* arp, double* aip, int lb, int* ipp, int& ier)
{
    Mat<double> ar(arp, ld, n), ai(aip, ld, n);
    Vec<int> ip(ipp, n);
    ier = 0;
    ip(n) = 1;
    for (int k = 1; k <= n - 1; ++k) {
        int na = std::min(n, lb + k);
        Vec<double> lr = ar.col(k), li = ai.col(k);
        const int m = complex_pivot(lr, li, k, na, k, ip, ier);
        if (m == 0) return;
        for (int j = k + 1; j <= n; ++j) {
            double tr = ar(m, j), ti = ai(m, j);
            ar(m, j) = ar(k, j);
            ai(m, j) = ai(k, j);
            ar(k, j) = tr;
            ai(k, j) = ti;
            if (tr != 0.0 || ti != 0.0) complex_axpy(ar.col(j), ai.col(j), lr, li, tr, ti, k + 1, na);
        }
    }
    if (std::fabs(ar(n, n)) + std::fabs(ai(n, n)) == 0.0) singular(n, ip, ier);
}

void SOLHC(int n, int ld, const double* arp, const double* aip, int lb, double* brp, double* bip, const int* ipp)
{
    Mat<const double> ar(arp, ld, n), ai(aip, ld, n);
    Vec<const int> ip(ipp, n);
    Vec<double> br(brp, n), bi(bip, n);
    if (n > 1) {
        for (int k = 1; k <= n - 1; ++k) {
            int na = std::min(n, lb + k);
            double tr, ti;
            exchange_rows(br, bi, ip(k), k, tr, ti);
            for (int i = k + 1; i <= na; ++i) {
                br(i) += ar(i, k) * tr - ai(i, k) * ti;
                bi(i) += ai(i, k) * tr + ar(i, k) * ti;
            }
        }
        for (int k = n; k >= 2; --k) {
            divide_row(br, bi, k, ar(k, k), ai(k, k));
            double tr = -br(k), ti = -bi(k);
            for (int i = 1; i <= k - 1; ++i) {
                br(i) += ar(i, k) * tr - ai(i, k) * ti;
                bi(i) += ai(i, k) * tr + ar(i, k) * ti;
            }
        }
    }
    divide_row(br, bi, 1, ar(1, 1), ai(1, 1));
}

void DECC(int n, int ld, double* ar, double* ai, int* ip, int& ier) { DECHC(n, ld, ar, ai, n, ip, ier); }

void SOLC(int n, int ld, const double* ar, const double* ai, double* br, double* bi, const int* ip)
{
    SOLHC(n, ld, ar, ai, n, br, bi, ip);
}

// ---------------------------------------------------------------- band

void DECB(int n, int ld, double* ap, int ml, int mu, int* ipp, int& ier)
{
    Mat<double> a(ap, ld, n);
    Vec<int> ip(ipp, n);
    ier = 0;
    ip(n) = 1;
    const int md = ml + mu + 1;
    if (ml == 0 || n == 1) {
        // Upper triangular: nothing to eliminate, but a zero pivot anywhere
        // makes the matrix singular, not only the last one.
        for (int k = 1; k <= n; ++k)
            if (a(md, k) == 0.0) return singular(k, ip, ier);
        return;
    }
    for (int j = mu + 2; j <= n; ++j)
        for (int i = 1; i <= ml; ++i) a(i, j) = 0.0;
    int ju = 0;
    for (int k = 1; k <= n - 1; ++k) {
        int mdl = std::min(ml, n - k) + md;
        int m = real_pivot(a.col(k), md, mdl, k, ip, ier);
        if (m == 0) return;
        ju = std::min(std::max(ju, mu + ip(k)), n);
        int mm = md;
        for (int j = k + 1; j <= ju; ++j) {
            --m;
            --mm;
            double t = a(m, j);
            if (m != mm) {
                a(m, j) = a(mm, j);
                a(mm, j) = t;
            }
            if (t != 0.0) {
                int jk = j - k;
                for (int i = md + 1; i <= mdl; ++i) a(i - jk, j) += a(i, k) * t;
            }
        }
    }
    if (a(md, n) == 0.0) singular(n, ip, ier);
}

void SOLB(int n, int ld, const double* ap, int ml, int mu, double* bp, const int* ipp)
{
    Mat<const double> a(ap, ld, n);
    Vec<const int> ip(ipp, n);
    Vec<double> b(bp, n);
    const int md = ml + mu + 1;
    if (ml != 0 && n > 1) {
        for (int k = 1; k <= n - 1; ++k) {
            int m = ip(k);
            double t = b(m);
            b(m) = b(k);
            b(k) = t;
            int mdl = std::min(ml, n - k) + md;
            for (int i = md + 1; i <= mdl; ++i) b(i + k - md) += a(i, k) * t;
        }
    }
    for (int k = n; k >= 2; --k) {
        b(k) = b(k) / a(md, k);
        double t = -b(k);
        int kmd = md - k;
        for (int i = std::max(1, kmd + 1); i <= md - 1; ++i) b(i - kmd) += a(i, k) * t;
    }
    b(1) = b(1) / a(md, 1);
}

void DECBC(int n, int ld, double* arp, double* aip, int ml, int mu, int* ipp, int& ier)
{
    Mat<double> ar(arp, ld, n), ai(aip, ld, n);
    Vec<int> ip(ipp, n);
    ier = 0;
    ip(n) = 1;
    const int md = ml + mu + 1;
    if (ml == 0 || n == 1) {
        for (int k = 1; k <= n; ++k)
            if (std::fabs(ar(md, k)) + std::fabs(ai(md, k)) == 0.0) return singular(k, ip, ier);
        return;
    }
    for (int j = mu + 2; j <= n; ++j)
        for (int i = 1; i <= ml; ++i) {
            ar(i, j) = 0.0;
            ai(i, j) = 0.0;
        }
    int ju = 0;
    for (int k = 1; k <= n - 1; ++k) {
        int mdl = std::min(ml, n - k) + md;
        int m = complex_pivot(ar.col(k), ai.col(k), md, mdl, k, ip, ier);
        if (m == 0) return;
        ju = std::min(std::max(ju, mu + ip(k)), n);
        int mm = md;
        for (int j = k + 1; j <= ju; ++j) {
            --m;
            --mm;
            double tr = ar(m, j), ti = ai(m, j);
            if (m != mm) {
                ar(m, j) = ar(mm, j);
                ai(m, j) = ai(mm, j);
                ar(mm, j) = tr;
                ai(mm, j) = ti;
            }
            if (tr != 0.0 || ti != 0.0) {
                // Row i of column k meets row i - (j - k) of column j.
                int jk = j - k;
                Vec<double> cr = ar.col(j), ci = ai.col(j);
                for (int i = md + 1; i <= mdl; ++i) {
                    double lr = ar(i, k), li = ai(i, k);
                    cr(i - jk) += lr * tr - li * ti;
                    ci(i - jk) += li * tr + lr * ti;
                }
            }
        }
    }
    if (std::fabs(ar(md, n)) + std::fabs(ai(md, n)) == 0.0) singular(n, ip, ier);
}

void SOLBC(int n, int ld, const double* arp, const double* aip, int ml, int mu, double* brp, double* bip,
           const int* ipp)
{
    Mat<const double> ar(arp, ld, n), ai(aip, ld, n);
    Vec<const int> ip(ipp, n);
    Vec<double> br(brp, n), bi(bip, n);
    const int md = ml + mu + 1;
    if (ml != 0 && n > 1) {
        for (int k = 1; k <= n - 1; ++k) {
            double tr, ti;
            exchange_rows(br, bi, ip(k), k, tr, ti);
            int mdl = std::min(ml, n - k) + md;
            for (int i = md + 1; i <= mdl; ++i) {
                int r = i + k - md;
                br(r) += ar(i, k) * tr - ai(i, k) * ti;
                bi(r) += ai(i, k) * tr + ar(i, k) * ti;
            }
        }
    }
    for (int k = n; k >= 2; --k) {
        divide_row(br, bi, k, ar(md, k), ai(md, k));
        double tr = -br(k), ti = -bi(k);
        int kmd = md - k;
        for (int i = std::max(1, kmd + 1); i <= md - 1; ++i) {
            br(i - kmd) += ar(i, k) * tr - ai(i, k) * ti;
            bi(i - kmd) += ai(i, k) * tr + ar(i, k) * ti;
        }
    }
    divide_row(br, bi, 1, ar(md, 1), ai(md, 1));
}

// ---------------------------------------------------------------- Hessenberg reduction

void ELMHES(int ld, int n, int low, int igh, double* ap, int* intp)
{
    Mat<double> a(ap, ld, n);
    Vec<int> intchg(intp, n);
    for (int m = low + 1; m <= igh - 1; ++m) {
        double x = 0.0;
        int i = m;
        for (int j = m; j <= igh; ++j)
            if (std::fabs(a(j, m - 1)) > std::fabs(x)) {
                x = a(j, m - 1);
                i = j;
            }
        intchg(m) = i;
        if (i != m) {
            for (int j = m - 1; j <= n; ++j) std::swap(a(i, j), a(m, j));
            for (int j = 1; j <= igh; ++j) std::swap(a(j, i), a(j, m));
        }
        if (x != 0.0) {
            for (int r = m + 1; r <= igh; ++r) {
                double y = a(r, m - 1);
                if (y == 0.0) continue;
                y = y / x;
                a(r, m - 1) = y;
                for (int j = m; j <= n; ++j) a(r, j) -= y * a(m, j);
                for (int j = 1; j <= igh; ++j) a(j, m) += y * a(j, r);
            }
        }
    }
}

} // namespace tarvona
