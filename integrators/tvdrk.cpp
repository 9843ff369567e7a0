// TVDRK: the three-stage third-order TVD Runge-Kutta method of Shu and Osher
// with a fixed step, and its cubic Hermite dense output CONTVD.
#include "integrators/integrators.hpp"
#include "integrators/option_slots.hpp"
#include "runtime/format.hpp"
#include "runtime/units.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tarvona {

namespace {

constexpr int METHOD_SSP3 = 3;

// The default bound on the number of steps of one call: far above what a
// fixed-step integration of a real problem takes, low enough that a step
// given far too small ends with a message instead of running for ever.
constexpr int DEFAULT_NMAX = 10000000;

// The last-step test stretches a step that would leave less than 1% of a step
// to go; the factor is 1.01 rounded to single precision.
constexpr double LAST_STEP_FACTOR = 1.0099999904632568;

// Below this distance from an end of the step CONTVD returns the stored value itself.
constexpr double END_TOLERANCE = 1.0e-15;

void write_exit_line(const MessageUnit& msg, double x)
{
    msg.write(Record().a(" EXIT OF TVDRK3 AT T=").e(x, 18, 4));
}

} // namespace

void TVDRK(int N, FCN fcn, double& X, double* Y, double XFINAL, double /*SAFFAC*/, double& H,
           SOLOUT solout, int IOUT, double* WORK, int LWORK, int* IWORK, int LIWORK, int LRCONT,
           int LICONT, int& IDID)
{
    int faults = 0;
    int unit = option_slot(IWORK, LIWORK, 3);
    const MessageUnit msg{unit == 0 ? console_unit : unit};
    auto refuse = [&](const ListRecord& text) {
        msg.write(text);
        ++faults;
    };

    if (N < 1) refuse(ListRecord() << " WRONG INPUT N=" << N);
    if (fcn == nullptr) refuse(ListRecord() << " MISSING RIGHT-HAND SIDE FCN");
    if (IOUT != 0 && solout == nullptr) refuse(ListRecord() << " MISSING SOLOUT FOR IOUT=" << IOUT);

    int NMAX = option_slot(IWORK, LIWORK, 1);
    if (NMAX == 0) NMAX = DEFAULT_NMAX;
    else if (NMAX < 0) refuse(ListRecord() << " WRONG INPUT IWORK(1)=" << NMAX);

    // Only the three-stage scheme exists; methods 1 and 2 would integrate nothing.
    int IMETH = option_slot(IWORK, LIWORK, 2);
    if (IMETH == 0) IMETH = METHOD_SSP3;
    if (IMETH != METHOD_SSP3) refuse(ListRecord() << " CURIOUS INPUT IWORK(2)=" << IMETH);

    const int nd = option_slot(IWORK, LIWORK, 5);
    const int faults_before_list = faults;
    if (nd < 0 || nd > std::max(N, 0)) {
        refuse(ListRecord() << " CURIOUS INPUT IWORK(5)=" << nd);
    } else {
        bool fits = true;
        if (nd > DENSE_STORE_MAX_COMPONENTS) {
            refuse(ListRecord() << " DENSE OUTPUT STORE TOO SMALL, MAX. IWORK(5)=" << DENSE_STORE_MAX_COMPONENTS);
            fits = false;
        }
        // Five reals per component are demanded although the store uses four:
        // callers size LRCONT as for EXPRK5.
        if (LRCONT < 5 * nd + 2) refuse(ListRecord() << " INSUFFICIENT STORAGE FOR RCONT, MIN. LRCONT=" << 5 * nd + 2);
        if (nd >= LICONT) {
            refuse(ListRecord() << " INSUFFICIENT STORAGE FOR ICONT, MIN. LICONT=" << nd + 1);
        } else if (fits && nd > 0) {
            if (IOUT < 2) msg.write(ListRecord() << " WARNING: PUT IOUT=2 FOR DENSE OUTPUT ");
            Vec<int> icont = TVDCON.icont();
            icont(1) = nd;
            if (nd == N) {
                for (int i = 1; i <= N; ++i) icont(i + 1) = i;
            }
        }
    }
    // The list that the steps fill with IOUT >= 2: that of NDENSE, or with
    // NDENSE = 0 the caller's own. It addresses the solution and the store, so
    // it must lie inside both.
    if (IOUT >= 2 && faults == faults_before_list) {
        Vec<int> icont = TVDCON.icont();
        const int ndl = icont(1);
        if (ndl > 0 && (ndl > std::min(N, DENSE_STORE_MAX_COMPONENTS) || ndl >= LICONT || LRCONT < 5 * ndl + 2)) {
            refuse(ListRecord() << " WRONG INPUT ICONT(1)=" << ndl);
        } else {
            for (int j = 1; j <= ndl; ++j)
                if (icont(j + 1) < 1 || icont(j + 1) > N)
                    refuse(ListRecord() << " WRONG INPUT ICONT(J+1) FOR J=" << j << ":" << icont(j + 1));
        }
    }

    const long long need_work = 4LL * std::max(N, 0) + 10;
    if (LWORK < need_work) refuse(ListRecord() << " INSUFFICIENT STORAGE FOR WORK, MIN. LWORK=" << need_work);
    if (LIWORK < 10) refuse(ListRecord() << " INSUFFICIENT STORAGE FOR IWORK, MIN. LIWORK=" << 10);

    if (faults > 0) {
        IDID = IDID_INVALID;
        return;
    }

    Vec<double> work(WORK, LWORK);
    Vec<double> y(Y, N);
    Vec<double> u = work.sub(11, N);         // stage argument, then the new solution
    Vec<double> k1 = work.sub(N + 11, N);    // slope at the current point
    Vec<double> k2 = work.sub(2 * N + 11, N); // second stage, then the slope at the new point
    Vec<double> k3 = work.sub(3 * N + 11, N);
    Vec<int> icont = TVDCON.icont();
    Vec<double> rcont = TVDCON.rcont();
    const bool dense = IOUT >= 2 && icont(1) > 0;
    const int ndl = dense ? icont(1) : 0;
    const double s = XFINAL - X < 0.0 ? -1.0 : 1.0;
    int ISTOP = 1;
    int nstep = 0;

    auto stop_exit = [&] {
        write_exit_line(msg, X);
        IDID = IDID_STOPPED;
    };

    if (H == 0.0) H = XFINAL - X;
    // An empty interval: no step (a step of 0 would never end).
    if (X == XFINAL) {
        rcont(1) = X;
        if (IOUT != 0) {
            solout(1, X, X, Y, N, ISTOP);
            if (ISTOP < 0) return stop_exit();
        }
        IDID = IDID_DONE;
        return;
    }

    fcn(N, X, Y, k1.ptr);
    double h = std::abs(H) * s;
    rcont(2) = h;
    rcont(1) = X;
    if (IOUT != 0) {
        solout(1, rcont(1), X, Y, N, ISTOP);
        if (ISTOP < 0) return stop_exit();
    }

    for (bool last = false; !last;) {
        if ((LAST_STEP_FACTOR * h - XFINAL + X) * s > 0.0) {
            h = XFINAL - X;
            last = true;
        }
        // The last step ends exactly at XFINAL; any other must move X (a NaN or
        // a step below the resolution of X would loop for ever).
        const double xnew = last ? XFINAL : X + h;
        if (!((xnew - X) * s > 0.0)) {
            write_exit_line(msg, X);
            msg.write(ListRecord() << " STEP SIZE T0O SMALL, H=" << h);
            IDID = IDID_STEP_TOO_SMALL;
            return;
        }
        // The steps are fixed, so a call that needs more than NMAX of them
        // is known before it takes them (one step of slack for rounding).
        if (nstep >= NMAX || (!last && std::abs(XFINAL - X) > (static_cast<double>(NMAX - nstep) + 1.0) * std::abs(h))) {
            write_exit_line(msg, X);
            msg.write(ListRecord() << " MORE THAN NMAX =" << NMAX << "STEPS ARE NEEDED");
            IDID = IDID_TOO_MANY_STEPS;
            return;
        }
        for (int i = 1; i <= N; ++i) u(i) = y(i) + h * k1(i);
        fcn(N, xnew, u.ptr, k2.ptr);
        for (int i = 1; i <= N; ++i) u(i) = y(i) + h * (k1(i) + k2(i)) * 0.25;
        fcn(N, X + h / 2, u.ptr, k3.ptr);
        bool finite = true;
        for (int i = 1; i <= N; ++i) {
            u(i) = y(i) + h * ((k1(i) + k2(i)) * (1.0 / 6.0) + 2.0 / 3.0 * k3(i));
            if (!(std::abs(u(i)) <= DBL_MAX)) finite = false;
        }
        // Without an error test nothing else would stop a NaN from being
        // returned as a solution.
        if (!finite) {
            write_exit_line(msg, X);
            msg.write(ListRecord() << " THE SOLUTION IS NOT FINITE AFTER A STEP OF H=" << h);
            IDID = IDID_NOT_FINITE;
            return;
        }
        fcn(N, xnew, u.ptr, k2.ptr);

        if (dense) {
            for (int q = 1; q <= ndl; ++q) {
                int m = icont(q + 1);
                rcont(2 + q) = y(m);
                rcont(2 + ndl + q) = u(m);
                rcont(2 + 2 * ndl + q) = k1(m);
                rcont(2 + 3 * ndl + q) = k2(m);
            }
        }
        for (int i = 1; i <= N; ++i) {
            y(i) = u(i);
            k1(i) = k2(i);
        }
        rcont(1) = X;
        rcont(2) = h;
        X = xnew;
        ++nstep;
        if (IOUT != 0) {
            solout(nstep + 1, rcont(1), X, Y, N, ISTOP);
            if (ISTOP < 0) return stop_exit();
        }
    }
    IDID = IDID_DONE;
}

double CONTVD(int II, double X)
{
    Vec<double> rcont = TVDCON.rcont();
    const int nd = TVDCON.ICONT[0];
    const int q = TVDCON.position(II);
    if (q == 0) return 0.0;
    const double H = rcont(2);
    const double theta = (X - rcont(1)) / H;
    const double theta1 = 1.0 - theta;
    const double y0 = rcont(2 + q), y1 = rcont(2 + nd + q);
    const double f0 = rcont(2 + 2 * nd + q), f1 = rcont(2 + 3 * nd + q);
    if (std::abs(theta1) <= END_TOLERANCE) return y1;
    if (std::abs(theta) <= END_TOLERANCE) return y0;
    return (y1 - ((f1 * theta - f0 * theta1) * H + (theta1 - theta) * (y1 - y0)) * theta1) * theta + theta1 * y0;
}

} // namespace tarvona
