// Gaussian elimination with partial pivoting for the iteration matrices of the
// Radau IIA step: real and complex, full, Hessenberg and band storage.
//
// The full forms are the Hessenberg forms with a lower bandwidth that reaches
// the last row, so each elimination is written once. Pivot rows are always
// exchanged in every column; only the update is skipped when the multiplied
// element is zero, which saves work on sparse columns without changing the
// result.
#include "integrators/lindec.hpp"

#include <algorithm>
#include <cmath>

#include "runtime/view.hpp"

namespace tarvona {

namespace {

// (pr, pi) = (br, bi) / (ar, ai), as b conj(a) / |a|^2.
inline void complex_divide(double br, double bi, double ar, double ai, double& pr, double& pi)
{
    double den = ar * ar + ai * ai;
    pr = (br * ar + bi * ai) / den;
    pi = (bi * ar - br * ai) / den;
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
        int m = k;
        for (int i = k + 1; i <= na; ++i)
            if (std::fabs(a(i, k)) > std::fabs(a(m, k))) m = i;
        ip(k) = m;
        double t = a(m, k);
        if (m != k) {
            ip(n) = -ip(n);
            a(m, k) = a(k, k);
            a(k, k) = t;
        }
        if (t == 0.0) {
            ier = k;
            ip(n) = 0;
            return;
        }
        t = 1.0 / t;
        for (int i = k + 1; i <= na; ++i) a(i, k) = -a(i, k) * t;
        for (int j = k + 1; j <= n; ++j) {
            t = a(m, j);
            a(m, j) = a(k, j);
            a(k, j) = t;
            if (t != 0.0)
                for (int i = k + 1; i <= na; ++i) a(i, j) += a(i, k) * t;
        }
    }
    if (a(n, n) == 0.0) {
        ier = n;
        ip(n) = 0;
    }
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
        int m = k;
        double big = std::fabs(ar(k, k)) + std::fabs(ai(k, k));
        for (int i = k + 1; i <= na; ++i) {
            double size = std::fabs(ar(i, k)) + std::fabs(ai(i, k));
            if (size > big) {
                big = size;
                m = i;
            }
        }
        ip(k) = m;
        double tr = ar(m, k), ti = ai(m, k);
        if (m != k) {
            ip(n) = -ip(n);
            ar(m, k) = ar(k, k);
            ai(m, k) = ai(k, k);
            ar(k, k) = tr;
            ai(k, k) = ti;
        }
        if (std::fabs(tr) + std::fabs(ti) == 0.0) {
            ier = k;
            ip(n) = 0;
            return;
        }
        double den = tr * tr + ti * ti;
        tr = tr / den;
        ti = -ti / den;
        for (int i = k + 1; i <= na; ++i) {
            double pr = ar(i, k) * tr - ai(i, k) * ti;
            double pi = ai(i, k) * tr + ar(i, k) * ti;
            ar(i, k) = -pr;
            ai(i, k) = -pi;
        }
        Vec<double> lr = ar.col(k), li = ai.col(k);
        for (int j = k + 1; j <= n; ++j) {
            tr = ar(m, j);
            ti = ai(m, j);
            ar(m, j) = ar(k, j);
            ai(m, j) = ai(k, j);
            ar(k, j) = tr;
            ai(k, j) = ti;
            if (tr != 0.0 || ti != 0.0) complex_axpy(ar.col(j), ai.col(j), lr, li, tr, ti, k + 1, na);
        }
    }
    if (std::fabs(ar(n, n)) + std::fabs(ai(n, n)) == 0.0) {
        ier = n;
        ip(n) = 0;
    }
}

void SOLHC(int n, int ld, const double* arp, const double* aip, int lb, double* brp, double* bip, const int* ipp)
{
    Mat<const double> ar(arp, ld, n), ai(aip, ld, n);
    Vec<const int> ip(ipp, n);
    Vec<double> br(brp, n), bi(bip, n);
    if (n > 1) {
        for (int k = 1; k <= n - 1; ++k) {
            int na = std::min(n, lb + k);
            int m = ip(k);
            double tr = br(m), ti = bi(m);
            br(m) = br(k);
            bi(m) = bi(k);
            br(k) = tr;
            bi(k) = ti;
            for (int i = k + 1; i <= na; ++i) {
                br(i) += ar(i, k) * tr - ai(i, k) * ti;
                bi(i) += ai(i, k) * tr + ar(i, k) * ti;
            }
        }
        for (int k = n; k >= 2; --k) {
            double pr, pi;
            complex_divide(br(k), bi(k), ar(k, k), ai(k, k), pr, pi);
            br(k) = pr;
            bi(k) = pi;
            double tr = -pr, ti = -pi;
            for (int i = 1; i <= k - 1; ++i) {
                br(i) += ar(i, k) * tr - ai(i, k) * ti;
                bi(i) += ai(i, k) * tr + ar(i, k) * ti;
            }
        }
    }
    double pr, pi;
    complex_divide(br(1), bi(1), ar(1, 1), ai(1, 1), pr, pi);
    br(1) = pr;
    bi(1) = pi;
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
            if (a(md, k) == 0.0) {
                ier = k;
                ip(n) = 0;
                return;
            }
        return;
    }
    for (int j = mu + 2; j <= n; ++j)
        for (int i = 1; i <= ml; ++i) a(i, j) = 0.0;
    int ju = 0;
    for (int k = 1; k <= n - 1; ++k) {
        int mdl = std::min(ml, n - k) + md;
        int m = md;
        for (int i = md + 1; i <= mdl; ++i)
            if (std::fabs(a(i, k)) > std::fabs(a(m, k))) m = i;
        ip(k) = m + k - md;
        double t = a(m, k);
        if (m != md) {
            ip(n) = -ip(n);
            a(m, k) = a(md, k);
            a(md, k) = t;
        }
        if (t == 0.0) {
            ier = k;
            ip(n) = 0;
            return;
        }
        t = 1.0 / t;
        for (int i = md + 1; i <= mdl; ++i) a(i, k) = -a(i, k) * t;
        ju = std::min(std::max(ju, mu + ip(k)), n);
        int mm = md;
        for (int j = k + 1; j <= ju; ++j) {
            --m;
            --mm;
            t = a(m, j);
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
    if (a(md, n) == 0.0) {
        ier = n;
        ip(n) = 0;
    }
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
            if (std::fabs(ar(md, k)) + std::fabs(ai(md, k)) == 0.0) {
                ier = k;
                ip(n) = 0;
                return;
            }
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
        int m = md;
        double big = std::fabs(ar(md, k)) + std::fabs(ai(md, k));
        for (int i = md + 1; i <= mdl; ++i) {
            double size = std::fabs(ar(i, k)) + std::fabs(ai(i, k));
            if (size > big) {
                big = size;
                m = i;
            }
        }
        ip(k) = m + k - md;
        double tr = ar(m, k), ti = ai(m, k);
        if (m != md) {
            ip(n) = -ip(n);
            ar(m, k) = ar(md, k);
            ai(m, k) = ai(md, k);
            ar(md, k) = tr;
            ai(md, k) = ti;
        }
        if (std::fabs(tr) + std::fabs(ti) == 0.0) {
            ier = k;
            ip(n) = 0;
            return;
        }
        double den = tr * tr + ti * ti;
        tr = tr / den;
        ti = -ti / den;
        for (int i = md + 1; i <= mdl; ++i) {
            double pr = ar(i, k) * tr - ai(i, k) * ti;
            double pi = ai(i, k) * tr + ar(i, k) * ti;
            ar(i, k) = -pr;
            ai(i, k) = -pi;
        }
        ju = std::min(std::max(ju, mu + ip(k)), n);
        int mm = md;
        for (int j = k + 1; j <= ju; ++j) {
            --m;
            --mm;
            tr = ar(m, j);
            ti = ai(m, j);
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
    if (std::fabs(ar(md, n)) + std::fabs(ai(md, n)) == 0.0) {
        ier = n;
        ip(n) = 0;
    }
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
            int m = ip(k);
            double tr = br(m), ti = bi(m);
            br(m) = br(k);
            bi(m) = bi(k);
            br(k) = tr;
            bi(k) = ti;
            int mdl = std::min(ml, n - k) + md;
            for (int i = md + 1; i <= mdl; ++i) {
                int r = i + k - md;
                br(r) += ar(i, k) * tr - ai(i, k) * ti;
                bi(r) += ai(i, k) * tr + ar(i, k) * ti;
            }
        }
    }
    for (int k = n; k >= 2; --k) {
        double pr, pi;
        complex_divide(br(k), bi(k), ar(md, k), ai(md, k), pr, pi);
        br(k) = pr;
        bi(k) = pi;
        double tr = -pr, ti = -pi;
        int kmd = md - k;
        for (int i = std::max(1, kmd + 1); i <= md - 1; ++i) {
            br(i - kmd) += ar(i, k) * tr - ai(i, k) * ti;
            bi(i - kmd) += ai(i, k) * tr + ar(i, k) * ti;
        }
    }
    double pr, pi;
    complex_divide(br(1), bi(1), ar(md, 1), ai(md, 1), pr, pi);
    br(1) = pr;
    bi(1) = pi;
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
