// IMPRK5: driver (options, checks, work-space layout), the integration core
// IMPCOR and the dense-output function CONIM5.
//
// The collocation equations of a step are solved by a simplified Newton
// iteration in the variables w = T^-1 z, in which the 3N x 3N system falls
// apart into one real system with E1 = (gamma/h) M - J and one complex system
// with E2 = ((alpha + i beta)/h) M - J (imprk5_linear.cpp).
#include "integrators/imprk5.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "integrators/imprk5_core.hpp"
#include "integrators/option_slots.hpp"
#include "runtime/format.hpp"
#include "runtime/units.hpp"

namespace tarvona {

RadauStepCounters IMPSTA;

using namespace radau_iia;

namespace {

void message(const ListRecord& r) { write_record(console_unit, r.str()); }

// Exit line of a failed integration: x and h as D14.7, IER as I4.
void exit_message(double x, double h, int ier)
{
    write_record(console_unit,
                 Record().a(" EXIT OF IMPRK5 AT X=").d(x, 14, 7).a("   H=").d(h, 14, 7).a("   IER=").i(ier, 4).str());
}

// The error norm treats a NaN as a failed step, never as a small error.
double rms_norm_or_huge(double sum, int count)
{
    double err = std::sqrt(sum / count);
    if (std::isnan(err)) return std::numeric_limits<double>::max();
    return std::max(err, 1e-10);
}

enum class Entry { NewJacobian, NewMatrices, Step };

} // namespace

void IMPCOR(RadauCore& c, double& x, Vec<double> y, double& h, int& idid)
{
    const int n = c.n;
    Vec<double> z1 = c.z1, z2 = c.z2, z3 = c.z3, f0 = c.f0, sc = c.sc, w1 = c.w1, w2 = c.w2, w3 = c.w3;
    Vec<double> coef(IMPCON.COEF, 4 * n);
    const double c1m1 = c1 - 1.0, c2m1 = c2 - 1.0;

    auto fcn = [&](double xx, const double* yy, double* out) {
        ++IMPSTA.NFCN;
        c.fcn(n, xx, yy, out);
    };
    auto rtol = [&](int i) { return c.itolv == 0 ? c.rtol[0] : c.rtol[i - 1]; };
    auto atol = [&](int i) { return c.itolv == 0 ? c.atol[0] : c.atol[i - 1]; };
    auto set_weights = [&]() {
        for (int i = 1; i <= n; ++i) sc(i) = atol(i) + rtol(i) * std::fabs(y(i));
    };

    // Initialisation.
    IMPCON.NCOMP = n;
    IMPCON.NCOMP2 = 2 * n;
    IMPCON.NCOMP3 = 3 * n;
    IMPCON.C2OFF = c2m1;
    IMPCON.C1OFF = c1m1;
    if (c.implct) c.mas(n, c.fmas.ptr, c.fmas.ld);

    const double xend = c.xend;
    const double dir = xend - x >= 0.0 ? 1.0 : -1.0;
    const double hmaxn = std::min(std::fabs(c.hlimit), std::fabs(xend - x));
    const double uround = c.uround;
    int ier = 0;

    // An interval shorter than the rounding unit, or too short to move x at
    // all, is already integrated: no step could resolve it.
    const bool nothing_to_do = std::fabs(xend - x) < uround || x + 0.1 * (xend - x) == x;

    if (std::fabs(h) <= 10.0 * uround) h = 1e-6;
    h = std::copysign(std::min(std::fabs(h), hmaxn), dir);
    // Too short a guess: the standard start, in the direction of integration
    // and never beyond XFINAL.
    if (std::fabs(h) <= 10.0 * uround) h = std::copysign(std::min(1e-6, std::fabs(xend - x)), dir);
    double hold = h, hhfac = h;

    int istop = 1;
    if (c.iout != 0) {
        IMPCON.XSTEP = x;
        IMPCON.HSTEP = h;
        for (int i = 1; i <= n; ++i) coef(i) = y(i);
        int ncopy = n;
        c.solout(1, x, IMPCON.XSTEP, coef.ptr, ncopy, istop);
        if (istop < 0) {
            exit_message(x, h, ier);
            idid = -1;
            return;
        }
    }
    if (nothing_to_do) {
        x = xend;
        h = 0.0;
        idid = 1;
        return;
    }

    set_weights();
    fcn(x, y.ptr, f0.ptr);

    const double cfac = c.sfac * (1 + 2 * c.newtmx);
    const double expmi = 1.0 / 4.0; // 1 / (order of the embedded estimate + 1)
    // Slack below which the rest of the interval is joined to the current step:
    // a remainder of a few units in the last place could not be stepped over.
    const double end_slack = 16.0 * std::numeric_limits<double>::epsilon() * std::max(std::fabs(x), std::fabs(xend));

    bool first = true, reject = false, jfresh = false;
    int singct = 0;
    double faccon = 1.0, theta = std::fabs(c.jacreu), dynold = 0.0, hpred = 0.0, hnew = h;
    double fac1 = 0, alphn = 0, betan = 0;
    Entry next = Entry::NewJacobian;

    auto fail = [&]() {
        exit_message(x, h, ier);
        idid = -1;
    };

    for (;;) {
        if (next == Entry::NewJacobian) {
            radau_jacobian(c, x, y, coef);
            jfresh = true;
            next = Entry::NewMatrices;
        }
        if (next == Entry::NewMatrices) {
            fac1 = 1.0 / (u1 * h);
            alphn = alph / (cno * h);
            betan = beta / (cno * h);
            radau_decompose(c, fac1, alphn, betan, ier);
            if (ier != 0) {
                message(ListRecord() << " MATRIX IS SINGULAR, IER=" << ier << " X=" << x << " H=" << h);
                ++singct;
                if (singct >= 6) return fail();
                // The weights of the higher-index components have not yet been
                // divided by the factor pending from before the failed
                // decomposition: the halving adds to it, so that they end up
                // divided by the new step size, not by the halving alone.
                h *= 0.5;
                hhfac *= 0.5;
                reject = true;
                next = jfresh ? Entry::NewMatrices : Entry::NewJacobian;
                continue;
            }
        }
        next = Entry::Step;

        // ---- the step from x to x + h with the current matrices
        if (++IMPSTA.NSTEPS > c.nmax) return fail();
        if (x + 0.1 * h == x || std::fabs(h) <= uround) return fail();
        if (c.nidx2 > 0 || c.nidx3 > 0) {
            for (int i = c.nidx1 + 1; i <= c.nidx1 + c.nidx2; ++i) sc(i) /= hhfac;
            for (int i = c.nidx1 + c.nidx2 + 1; i <= n; ++i) sc(i) /= hhfac * hhfac;
        }
        // A step sized to reach XFINAL ends exactly there.
        const double xph = h == xend - x ? xend : x + h;

        // Starting values: the collocation polynomial of the last step, extrapolated.
        if (first || c.zerost) {
            for (int i = 1; i <= n; ++i) z1(i) = z2(i) = z3(i) = w1(i) = w2(i) = w3(i) = 0.0;
        } else {
            double c3q = h / hold, c1q = c1 * c3q, c2q = c2 * c3q;
            for (int i = 1; i <= n; ++i) {
                double a1 = coef(n + i), a2 = coef(2 * n + i), a3 = coef(3 * n + i);
                double s1 = c1q * (a1 + (c1q - c2m1) * (a2 + (c1q - c1m1) * a3));
                double s2 = c2q * (a1 + (c2q - c2m1) * (a2 + (c2q - c1m1) * a3));
                double s3 = c3q * (a1 + (c3q - c2m1) * (a2 + (c3q - c1m1) * a3));
                z1(i) = s1;
                z2(i) = s2;
                z3(i) = s3;
                w1(i) = TI11 * s1 + TI12 * s2 + TI13 * s3;
                w2(i) = TI21 * s1 + TI22 * s2 + TI23 * s3;
                w3(i) = TI31 * s1 + TI32 * s2 + TI33 * s3;
            }
        }

        // Simplified Newton iteration.
        enum class Newton { Converged, Diverged, TooSlow } outcome = Newton::Converged;
        int newt = 0;
        faccon = std::pow(std::max(faccon, uround), 0.8);
        theta = std::fabs(c.jacreu);
        for (;;) {
            if (newt >= c.newtmx) {
                outcome = Newton::Diverged;
                break;
            }
            for (int i = 1; i <= n; ++i) coef(i) = y(i) + z1(i);
            fcn(x + c1 * h, coef.ptr, z1.ptr);
            for (int i = 1; i <= n; ++i) coef(i) = y(i) + z2(i);
            fcn(x + c2 * h, coef.ptr, z2.ptr);
            for (int i = 1; i <= n; ++i) coef(i) = y(i) + z3(i);
            fcn(xph, coef.ptr, z3.ptr);
            radau_newton_solve(c, fac1, alphn, betan);
            double sum = 0.0;
            for (int i = 1; i <= n; ++i) {
                w1(i) += z1(i);
                w2(i) += z2(i);
                w3(i) += z3(i);
                double d1 = z1(i) / sc(i), d2 = z2(i) / sc(i), d3 = z3(i) / sc(i);
                sum += d1 * d1 + d2 * d2 + d3 * d3;
            }
            ++newt;
            double dyno = std::sqrt(sum / (3 * n));
            // A NaN or infinite correction (from FCN or the Jacobian) is a
            // diverging iteration, never a converged one.
            if (!std::isfinite(dyno)) {
                outcome = Newton::Diverged;
                break;
            }
            if (newt >= 2 && newt < c.newtmx) {
                theta = dyno / dynold;
                if (!(theta < 0.99)) {
                    outcome = Newton::Diverged;
                    break;
                }
                faccon = theta / (1.0 - theta);
                double dyth = faccon * dyno * std::pow(theta, c.newtmx - 1 - newt) / c.newtst;
                double qnewt = std::max(1e-4, std::min(20.0, dyth));
                if (qnewt >= 1.0) {
                    hhfac = 0.8 * std::pow(qnewt, -1.0 / (4 + c.newtmx - 1 - newt));
                    h *= hhfac;
                    outcome = Newton::TooSlow;
                    break;
                }
            }
            dynold = std::max(dyno, uround);
            for (int i = 1; i <= n; ++i) {
                double a1 = w1(i), a2 = w2(i), a3 = w3(i);
                z1(i) = T11 * a1 + T12 * a2 + T13 * a3;
                z2(i) = T21 * a1 + T22 * a2 + T23 * a3;
                z3(i) = T31 * a1 + a2;
            }
            if (!(faccon * dyno > c.newtst)) break;
        }
        if (outcome == Newton::Diverged) {
            h *= 0.5;
            hhfac = 0.5;
        }
        if (outcome != Newton::Converged) {
            reject = true;
            next = jfresh ? Entry::NewMatrices : Entry::NewJacobian;
            continue;
        }

        // Embedded error estimate, filtered through E1 so that stiff
        // components do not inflate it.
        const double hee1 = dd1 / h, hee2 = dd2 / h, hee3 = dd3 / h;
        if (!c.implct) {
            for (int i = 1; i <= n; ++i) {
                w2(i) = hee1 * z1(i) + hee2 * z2(i) + hee3 * z3(i);
                coef(i) = w2(i) + f0(i);
            }
        } else {
            for (int i = 1; i <= n; ++i) w1(i) = hee1 * z1(i) + hee2 * z2(i) + hee3 * z3(i);
            radau_mass_product(c, w1, w2);
            for (int i = 1; i <= n; ++i) coef(i) = w2(i) + f0(i);
        }
        auto error_norm = [&]() {
            radau_error_solve(c, coef);
            double sum = 0.0;
            for (int i = 1; i <= n; ++i) {
                double d = coef(i) / sc(i);
                sum += d * d;
            }
            return rms_norm_or_huge(sum, n);
        };
        double err = error_norm();
        if ((first || reject) && err >= 1.0) {
            for (int i = 1; i <= n; ++i) coef(i) = y(i) + coef(i);
            fcn(x, coef.ptr, w1.ptr);
            for (int i = 1; i <= n; ++i) coef(i) = w1(i) + w2(i);
            err = error_norm();
        }

        // Step-size proposal.
        double fac = std::min(c.sfac, cfac / (newt + 2 * c.newtmx));
        double quot = std::max(0.125, std::min(5.0, std::pow(err, expmi) / fac));
        hnew = h / quot;

        if (err >= 1.0) {
            // Rejected: repeat with the smaller step (a tenth on the very first).
            ++IMPSTA.NREJCT;
            if (first) {
                h *= 0.1;
                hhfac = 0.1;
            } else {
                hhfac = hnew / h;
                h = hnew;
            }
            reject = true;
            next = jfresh ? Entry::NewMatrices : Entry::NewJacobian;
            continue;
        }

        // Accepted.
        ++IMPSTA.NACCEP;
        const double xold = x;
        hold = h;
        x = xph;
        for (int i = 1; i <= n; ++i) {
            double s1 = z1(i), s2 = z2(i), s3 = z3(i);
            y(i) += s3;
            double a1 = (s2 - s3) / c2m1;
            double ak = (s1 - s2) / c1mc2;
            double acont3 = (ak - s1 / c1) / c2;
            double a2 = (ak - a1) / c1m1;
            coef(n + i) = a1;
            coef(2 * n + i) = a2;
            coef(3 * n + i) = a2 - acont3;
        }
        set_weights();
        if (c.iout != 0) {
            IMPCON.XSTEP = x;
            for (int i = 1; i <= n; ++i) coef(i) = y(i);
            IMPCON.HSTEP = h;
            int ncopy = n;
            c.solout(IMPSTA.NACCEP + 1, xold, IMPCON.XSTEP, coef.ptr, ncopy, istop);
            if (istop < 0) return fail();
        }
        if ((x - xend) * dir + uround > 0.0) {
            h = hpred;
            idid = 1;
            return;
        }
        fcn(x, y.ptr, f0.ptr);
        hnew = std::copysign(std::min(std::fabs(hnew), hmaxn), dir);
        hpred = hnew;
        if (reject) hnew = std::copysign(std::min(std::fabs(hnew), std::fabs(h)), dir);

        bool to_end = (x + hnew / c.hkeep1 - xend) * dir > -end_slack;
        if (to_end) {
            h = xend - x;
        } else {
            double qt = hnew / h;
            if (theta <= c.jacreu && qt >= c.hkeep1 && qt <= c.hkeep2 && (x + h - xend) * dir <= 0.0) {
                // Same step size: keep the Jacobian and the decompositions.
                hhfac = h;
                first = reject = jfresh = false;
                next = Entry::Step;
                continue;
            }
            h = hnew;
            if ((x + h - xend) * dir > -end_slack) h = xend - x;
        }
        hhfac = h;
        first = reject = false;
        if (theta > c.jacreu) {
            next = Entry::NewJacobian;
        } else {
            jfresh = false;
            next = Entry::NewMatrices;
        }
    }
}

void IMPRK5(int N, FCN fcn, double& X, double* Y, double XFINAL, double& H, const double* RELTOL,
            const double* ABSTOL, int ITOLV, JAC jac, int JACFLG, int JACLOW, int JACUPP, MAS mas, int MASFLG,
            int MASLOW, int MASUPP, SOLOUT solout, int IOUT, double* WORK, int LWORK, int* IWORK, int LIWORK,
            int LRCONT, int& IDID)
{
    IMPSTA.reset();
    bool bad = false;
    auto refuse = [&](const ListRecord& r) {
        message(r);
        bad = true;
    };

    // Sizes first: everything below is measured in N.
    if (N <= 0) refuse(ListRecord() << " WRONG INPUT N=" << N);
    int n = std::max(N, 0);
    // A callback that will be called must exist.
    if (fcn == nullptr) refuse(ListRecord() << " MISSING RIGHT-HAND SIDE FCN");
    if (IOUT != 0 && solout == nullptr) refuse(ListRecord() << " MISSING SOLOUT FOR IOUT=" << IOUT);
    if (JACFLG != 0 && jac == nullptr) refuse(ListRecord() << " MISSING JACOBIAN JAC FOR JACFLG=" << JACFLG);
    if (MASFLG != 0 && mas == nullptr) refuse(ListRecord() << " MISSING MASS MATRIX MAS FOR MASFLG=" << MASFLG);

    // Option slot k, or 0 (the default) past the declared length: the length
    // checks below report a short array, and nothing is read beyond it.
    auto islot = [&](int k) { return option_slot(IWORK, LIWORK, k); };
    auto rslot = [&](int k) { return option_slot(WORK, LWORK, k); };

    // Integer options.
    int ihess = islot(1);
    if (n <= 2) ihess = 0;
    int nmax = islot(2) == 0 ? 100000 : islot(2);
    if (islot(2) < 0) refuse(ListRecord() << " WRONG INPUT IWORK(2)=" << islot(2));
    int newtmx = islot(3) == 0 ? 7 : islot(3);
    if (islot(3) < 0) refuse(ListRecord() << " CURIOUS INPUT IWORK(3)=" << islot(3));
    int zerost = islot(4);
    int nidx1 = islot(5) == 0 ? n : islot(5);
    int nidx2 = islot(6), nidx3 = islot(7);
    // A negative count would address components outside 1..N.
    if (nidx1 < 0 || nidx2 < 0 || nidx3 < 0 || static_cast<long long>(nidx1) + nidx2 + nidx3 != n)
        refuse(ListRecord() << " CURIOUS INPUT FOR WORK(5,6,7)=" << nidx1 << nidx2 << nidx3);

    // Real options.
    double uround = rslot(1) == 0.0 ? IMPRK5_ROUNDING_UNIT : rslot(1);
    if (!(uround > 1e-19 && uround < 1.0)) refuse(ListRecord() << " COEFFICIENTS HAVE 20 DIGITS, UROUND=" << rslot(1));
    double sfac = rslot(2) == 0.0 ? 0.9 : rslot(2);
    if (!(sfac > 0.001 && sfac < 1.0)) refuse(ListRecord() << " CURIOUS INPUT FOR WORK(2)=" << rslot(2));
    double jacreu = rslot(3) == 0.0 ? 0.001 : rslot(3);
    double newtst = rslot(4) == 0.0 ? 0.03 : rslot(4);
    double hkeep1 = rslot(5) == 0.0 ? 1.0 : rslot(5);
    double hkeep2 = rslot(6) == 0.0 ? 1.2 : rslot(6);
    double hlimit = rslot(7) == 0.0 ? XFINAL - X : rslot(7);

    // Tolerances (a NaN counts as too small).
    if (ITOLV == 0) {
        if (!(ABSTOL[0] > 0.0) || !(RELTOL[0] > 10.0 * uround)) refuse(ListRecord() << " TOLERANCES ARE TOO SMALL");
    } else {
        for (int i = 1; i <= n; ++i)
            if (!(ABSTOL[i - 1] > 0.0) || !(RELTOL[i - 1] > 10.0 * uround))
                refuse(ListRecord() << " TOLERANCES(" << i << ") ARE TOO SMALL");
    }

    const bool implct = MASFLG != 0;
    const bool banded = JACLOW != n;
    if (implct && (MASLOW > JACLOW || MASUPP > JACUPP))
        refuse(ListRecord() << "BANDWITH OF \"MAS\" NOT LARGER THAN BANDWITH OF \"JAC\"");
    // Bandwidths must describe a band inside the matrix.
    bool bands_ok = true;
    if (banded && (JACLOW < 0 || JACLOW > n || JACUPP < 0)) {
        refuse(ListRecord() << " WRONG INPUT JACLOW, JACUPP=" << JACLOW << JACUPP);
        bands_ok = false;
    }
    if (implct && MASLOW != n && (MASLOW < 0 || MASLOW > n || MASUPP < 0)) {
        refuse(ListRecord() << " WRONG INPUT MASLOW, MASUPP=" << MASLOW << MASUPP);
        bands_ok = false;
    }
    if (ihess != 0 && (implct || banded))
        refuse(ListRecord() << " HESSENBERG OPTION ONLY FOR EXPLICIT EQUATIONS WITH FULL JACOBIAN");

    // Row counts in 64 bits: absurd bandwidths must give a message, not an overflow.
    long long jrows = n, mrows = 0, erows = n;
    if (bands_ok) {
        if (banded) {
            jrows = static_cast<long long>(JACLOW) + JACUPP + 1;
            erows = 2LL * JACLOW + JACUPP + 1;
        }
        if (implct) mrows = MASLOW == n ? n : static_cast<long long>(MASLOW) + MASUPP + 1;
        long long minwork = n * (jrows + mrows + 3 * erows + 8) + 7;
        if (LWORK < minwork) refuse(ListRecord() << " INSUFFICIENT STORAGE FOR WORK, MIN. LWORK=" << minwork);
    }
    long long miniwork = 3LL * n + 7;
    if (LIWORK < miniwork) refuse(ListRecord() << " INSUFF. STORAGE FOR IWORK, MIN. LIWORK=" << miniwork);
    long long minrcont = 4LL * n + 4;
    // The store's real capacity bounds what any caller may pass.
    if (std::min(LRCONT, DENSE_STORE_REALS) < minrcont)
        refuse(ListRecord() << " INSUFF. STORAGE FOR RCONT, MIN. LRCONT=" << minrcont);

    if (bad) {
        IDID = -1;
        return;
    }

    RadauCore c;
    c.n = n;
    c.fcn = fcn;
    c.jac = jac;
    c.mas = mas;
    c.solout = solout;
    c.xend = XFINAL;
    c.hlimit = hlimit;
    c.rtol = RELTOL;
    c.atol = ABSTOL;
    c.itolv = ITOLV;
    c.jacflg = JACFLG;
    c.mljac = banded ? JACLOW : n;
    c.mujac = banded ? JACUPP : n;
    c.mlmas = MASLOW;
    c.mumas = MASUPP;
    c.iout = IOUT;
    c.nmax = nmax;
    c.newtmx = newtmx;
    c.zerost = zerost != 0;
    c.nidx1 = nidx1;
    c.nidx2 = nidx2;
    c.nidx3 = nidx3;
    c.uround = uround;
    c.sfac = sfac;
    c.jacreu = jacreu;
    c.newtst = newtst;
    c.hkeep1 = hkeep1;
    c.hkeep2 = hkeep2;
    c.implct = implct;
    c.banded = banded;
    c.full_mass = implct && MASLOW == n;
    if (!implct)
        c.variant = ihess != 0 ? RadauStorage::V2 : banded ? RadauStorage::V3 : RadauStorage::V1;
    else if (!banded)
        c.variant = MASLOW == n ? RadauStorage::V4 : RadauStorage::V5;
    else
        c.variant = RadauStorage::V6;

    Vec<double> work(WORK, LWORK);
    auto block = [&](int k) { return work.sub(8 + k * n, n); };
    c.z1 = block(0);
    c.z2 = block(1);
    c.z3 = block(2);
    c.f0 = block(3);
    c.sc = block(4);
    c.w1 = block(5);
    c.w2 = block(6);
    c.w3 = block(7);
    // The checks above bound every size below by LWORK.
    const int jr = static_cast<int>(jrows), mr = static_cast<int>(mrows), er = static_cast<int>(erows);
    int next = 8 * n + 8;
    c.fjac = Mat<double>(work.at(next), jr, n);
    next += jr * n;
    c.fmas = Mat<double>(work.at(next), std::max(1, mr), n);
    next += mr * n;
    c.e1 = Mat<double>(work.at(next), er, n);
    next += er * n;
    c.e2r = Mat<double>(work.at(next), er, n);
    next += er * n;
    c.e2i = Mat<double>(work.at(next), er, n);
    Vec<int> iwork(IWORK, LIWORK);
    c.ip1 = iwork.sub(8, n);
    c.ip2 = iwork.sub(n + 8, n);
    c.iphes = iwork.sub(2 * n + 8, n);

    IMPCOR(c, X, Vec<double>(Y, n), H, IDID);
}

double CONIM5(int I, double X)
{
    const RadauDenseStore& s = IMPCON;
    double t = (X - s.XSTEP) / s.HSTEP;
    return s.COEF[I - 1] +
           t * (s.COEF[s.NCOMP + I - 1] +
                (t - s.C2OFF) * (s.COEF[s.NCOMP2 + I - 1] + (t - s.C1OFF) * s.COEF[s.NCOMP3 + I - 1]));
}

} // namespace tarvona
