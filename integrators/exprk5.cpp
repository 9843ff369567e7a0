// EXPRK5: the explicit Dormand-Prince 5(4) integrator with step-size control,
// stiffness detection and dense output (CONEX5).
#include "integrators/dopri5_tableau.hpp"
#include "integrators/integrators.hpp"
#include "integrators/option_slots.hpp"
#include "runtime/format.hpp"
#include "runtime/units.hpp"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace tarvona {

namespace {

// The coefficients of the pair, rounded to double (CEXPRK). c6 = c7 = 1 and
// the zero entries e2, a72, d2 are not kept.
struct DopriCoefficients {
    double c2, c3, c4, c5;
    double e1, e3, e4, e5, e6, e7;
    double a21;
    double a31, a32;
    double a41, a42, a43;
    double a51, a52, a53, a54;
    double a61, a62, a63, a64, a65;
    double a71, a73, a74, a75, a76;
    double d1, d3, d4, d5, d6, d7;
};

constexpr DopriCoefficients CEXPRK()
{
    using namespace dopri5;
    DopriCoefficients k{};
    k.c2 = C[2].value(), k.c3 = C[3].value(), k.c4 = C[4].value(), k.c5 = C[5].value();
    k.e1 = E[1].value(), k.e3 = E[3].value(), k.e4 = E[4].value();
    k.e5 = E[5].value(), k.e6 = E[6].value(), k.e7 = E[7].value();
    k.a21 = A[2][1].value();
    k.a31 = A[3][1].value(), k.a32 = A[3][2].value();
    k.a41 = A[4][1].value(), k.a42 = A[4][2].value(), k.a43 = A[4][3].value();
    k.a51 = A[5][1].value(), k.a52 = A[5][2].value(), k.a53 = A[5][3].value(), k.a54 = A[5][4].value();
    k.a61 = A[6][1].value(), k.a62 = A[6][2].value(), k.a63 = A[6][3].value();
    k.a64 = A[6][4].value(), k.a65 = A[6][5].value();
    k.a71 = A[7][1].value(), k.a73 = A[7][3].value(), k.a74 = A[7][4].value();
    k.a75 = A[7][5].value(), k.a76 = A[7][6].value();
    k.d1 = D[1].value(), k.d3 = D[3].value(), k.d4 = D[4].value();
    k.d5 = D[5].value(), k.d6 = D[6].value(), k.d7 = D[7].value();
    return k;
}

constexpr DopriCoefficients COEF = CEXPRK();

// Defaults of the option slots.
constexpr int DEFAULT_NMAX = 100000;
constexpr int DEFAULT_STIFTV = 1000;
constexpr double DEFAULT_UROUND = 2.3e-16;
constexpr double DEFAULT_SFAC = 0.9;
constexpr double DEFAULT_FACLO = 0.2;
constexpr double DEFAULT_FACHI = 10.0;
constexpr double DEFAULT_BETA = 0.04;

// Stiffness test: h times the estimated dominant eigenvalue beyond the
// stability boundary of the method, that many times in a row.
constexpr double STIFF_BOUNDARY = 3.25;
constexpr int STIFF_COUNT_LIMIT = 15;
constexpr int NONSTIFF_COUNT_RESET = 6;

void write_exit_line(const MessageUnit& msg, double x)
{
    msg.write(Record().a(" EXIT OF EXPRK5 AT X=").e(x, 18, 4));
}

double weight(const double* ABSTOL, const double* RELTOL, int ITOLV, int i, double magnitude)
{
    return ITOLV == 0 ? ABSTOL[0] + RELTOL[0] * magnitude : ABSTOL[i - 1] + RELTOL[i - 1] * magnitude;
}

// A component measured against its weight. Zero tolerances (or a relative
// tolerance alone at a zero value) give a zero weight: such a component has
// to be met exactly, so any error in it is infinitely large and the step is
// rejected, where a plain division would be 0/0 or x/0.
double scaled(double value, double sk) { return sk > 0.0 ? value / sk : (value == 0.0 ? 0.0 : HUGE_VAL); }

// Initial step size: an estimate from the size of y, f and a difference
// quotient of f along an explicit Euler step, so that the local error of the
// first step is about the tolerance.
double HINIT(int N, FCN fcn, double X, Vec<const double> Y, double posneg, Vec<const double> f0,
             Vec<double> f1, Vec<double> y1, int order, double HLIMIT, const double* ABSTOL,
             const double* RELTOL, int ITOLV)
{
    // Components of zero weight say nothing about the scale of the step.
    double dnf = 0.0, dny = 0.0;
    for (int i = 1; i <= N; ++i) {
        double sk = weight(ABSTOL, RELTOL, ITOLV, i, std::abs(Y(i)));
        if (!(sk > 0.0)) continue;
        dnf += (f0(i) / sk) * (f0(i) / sk);
        dny += (Y(i) / sk) * (Y(i) / sk);
    }
    double h = (dnf <= 1.0e-10 || dny <= 1.0e-10) ? 1.0e-6 : 0.01 * std::sqrt(dny / dnf);
    h = std::copysign(std::min(h, HLIMIT), posneg);
    for (int i = 1; i <= N; ++i) y1(i) = Y(i) + h * f0(i);
    fcn(N, X + h, y1.ptr, f1.ptr);
    double der2 = 0.0;
    for (int i = 1; i <= N; ++i) {
        double sk = weight(ABSTOL, RELTOL, ITOLV, i, std::abs(Y(i)));
        if (!(sk > 0.0)) continue;
        der2 += ((f1(i) - f0(i)) / sk) * ((f1(i) - f0(i)) / sk);
    }
    der2 = std::sqrt(der2) / h;
    double der12 = std::max(std::abs(der2), std::sqrt(dnf));
    double h1 = der12 <= 1.0e-15 ? std::max(1.0e-6, std::abs(h) * 1.0e-3)
                                 : std::pow(0.01 / der12, 1.0 / order);
    h = std::min({100.0 * std::abs(h), h1, HLIMIT});
    return std::copysign(h, posneg);
}

struct CoreWork {
    Vec<double> y1, k1, k2, k3, k4, k5, k6, ys;
};

// The integration proper. Returns through h the last step-size proposal.
void EXPCOR(int N, FCN fcn, double& X, Vec<double> Y, double XFINAL, double HLIMIT, double& h,
            const double* RELTOL, const double* ABSTOL, int ITOLV, const MessageUnit& msg,
            SOLOUT solout, int IOUT, int& IDID, int NMAX, double UROUND, int STIFTV, double SFAC,
            double BETA, double FACLO, double FACHI, int nd, const CoreWork& w)
{
    const DopriCoefficients& k = COEF;
    Vec<int> icont = EXPCON.icont();
    Vec<double> rcont = EXPCON.rcont();
    const auto& [y1, k1, k2, k3, k4, k5, k6, ys] = w;
    const bool dense = IOUT >= 2 && nd > 0;

    double facold = 1.0e-4;
    const double expo = 0.2 - 0.75 * BETA;
    const double facc1 = 1.0 / FACLO;
    const double facc2 = 1.0 / FACHI;
    const double posneg = XFINAL - X >= 0.0 ? 1.0 : -1.0;
    HLIMIT = std::abs(HLIMIT);
    constexpr int order = 5;
    double hlamb = 0.0;
    int stiff_count = 0, nonstiff_count = 0;
    bool reject = false, last = false;
    int ISTOP = 1;

    auto stop_exit = [&] {
        write_exit_line(msg, X);
        IDID = IDID_STOPPED;
    };

    // An empty interval is integrated without a step (a zero step would only
    // be refused as too small).
    if (X == XFINAL) {
        rcont(1) = X;
        if (IOUT != 0) {
            solout(1, X, X, Y.ptr, N, ISTOP);
            if (ISTOP < 0) return stop_exit();
        }
        IDID = IDID_DONE;
        return;
    }

    fcn(N, X, Y.ptr, k1.ptr);
    if (h == 0.0)
        h = HINIT(N, fcn, X, Vec<const double>(Y.ptr, N), posneg, Vec<const double>(k1.ptr, N), k2,
                  k3, order, HLIMIT, ABSTOL, RELTOL, ITOLV);
    else
        h = std::copysign(std::abs(h), posneg); // a step against the direction never arrives
    rcont(1) = X;
    if (IOUT != 0) {
        rcont(2) = h;
        solout(1, X, X, Y.ptr, N, ISTOP);
        if (ISTOP < 0) return stop_exit();
    }

    for (;;) {
        if (EXPSTA.NSTEPS > NMAX) {
            write_exit_line(msg, X);
            msg.write(ListRecord() << " MORE THAN NMAX =" << NMAX << "STEPS ARE NEEDED");
            IDID = IDID_TOO_MANY_STEPS;
            return;
        }
        // Written so that a NaN step size fails it too.
        if (!(0.1 * std::abs(h) > std::abs(X) * UROUND)) {
            write_exit_line(msg, X);
            msg.write(ListRecord() << " STEP SIZE T0O SMALL, H=" << h);
            IDID = IDID_STEP_TOO_SMALL;
            return;
        }
        if ((X + 1.01 * h - XFINAL) * posneg > 0.0) {
            h = XFINAL - X;
            last = true;
        }
        ++EXPSTA.NSTEPS;

        // The last step ends exactly at XFINAL, however X + h rounds.
        const double xph = last ? XFINAL : X + h;
        for (int i = 1; i <= N; ++i) y1(i) = Y(i) + h * k.a21 * k1(i);
        fcn(N, X + k.c2 * h, y1.ptr, k2.ptr);
        for (int i = 1; i <= N; ++i) y1(i) = Y(i) + h * (k.a31 * k1(i) + k.a32 * k2(i));
        fcn(N, X + k.c3 * h, y1.ptr, k3.ptr);
        for (int i = 1; i <= N; ++i) y1(i) = Y(i) + h * (k.a41 * k1(i) + k.a42 * k2(i) + k.a43 * k3(i));
        fcn(N, X + k.c4 * h, y1.ptr, k4.ptr);
        for (int i = 1; i <= N; ++i)
            y1(i) = Y(i) + h * (k.a51 * k1(i) + k.a52 * k2(i) + k.a53 * k3(i) + k.a54 * k4(i));
        fcn(N, X + k.c5 * h, y1.ptr, k5.ptr);
        for (int i = 1; i <= N; ++i)
            ys(i) = Y(i) + h * (k.a61 * k1(i) + k.a62 * k2(i) + k.a63 * k3(i) + k.a64 * k4(i) + k.a65 * k5(i));
        fcn(N, xph, ys.ptr, k6.ptr);
        for (int i = 1; i <= N; ++i)
            y1(i) = Y(i) + h * (k.a71 * k1(i) + k.a73 * k3(i) + k.a74 * k4(i) + k.a75 * k5(i) + k.a76 * k6(i));
        fcn(N, xph, y1.ptr, k2.ptr); // the seventh stage, k1 of the next step

        if (dense) {
            for (int j = 1; j <= nd; ++j) {
                int i = icont(j + 1);
                rcont(2 + 4 * nd + j) = h * (k.d1 * k1(i) + k.d3 * k3(i) + k.d4 * k4(i) + k.d5 * k5(i) +
                                             k.d6 * k6(i) + k.d7 * k2(i));
            }
        }

        // Error estimate, in k4. A non-finite solution makes err NaN, which
        // fails the acceptance test below.
        double err = 0.0;
        bool finite = true;
        for (int i = 1; i <= N; ++i) {
            k4(i) = h * (k.e1 * k1(i) + k.e3 * k3(i) + k.e4 * k4(i) + k.e5 * k5(i) + k.e6 * k6(i) + k.e7 * k2(i));
            double sk = weight(ABSTOL, RELTOL, ITOLV, i, std::max(std::abs(Y(i)), std::abs(y1(i))));
            const double e = scaled(k4(i), sk);
            err += e * e;
            if (!(std::abs(y1(i)) <= DBL_MAX)) finite = false;
        }
        err = finite ? std::sqrt(err / N) : NAN;

        // Step-size proposal with stabilisation by the previous error.
        const double fac11 = std::pow(err, expo);
        double fac = fac11 / std::pow(facold, BETA);
        fac = std::max(facc2, std::min(facc1, fac / SFAC));
        double hnew = h / fac;

        if (err <= 1.0) {
            facold = std::max(err, 1.0e-4);
            ++EXPSTA.NACCEP;
            if (EXPSTA.NACCEP % STIFTV == 0 || stiff_count > 0) {
                double stnum = 0.0, stden = 0.0;
                for (int i = 1; i <= N; ++i) {
                    stnum += (k2(i) - k6(i)) * (k2(i) - k6(i));
                    stden += (y1(i) - ys(i)) * (y1(i) - ys(i));
                }
                if (stden > 0.0) hlamb = h * std::sqrt(stnum / stden);
                if (hlamb > STIFF_BOUNDARY) {
                    nonstiff_count = 0;
                    ++stiff_count;
                    if (stiff_count == STIFF_COUNT_LIMIT) {
                        if (!msg.on()) {
                            IDID = IDID_STIFF;
                            return;
                        }
                        msg.write(ListRecord() << " THE PROBLEM SEEMS TO BECOME STIFF AT X = " << X);
                    }
                } else {
                    ++nonstiff_count;
                    if (nonstiff_count == NONSTIFF_COUNT_RESET) stiff_count = 0;
                }
            }
            if (dense) {
                for (int j = 1; j <= nd; ++j) {
                    int i = icont(j + 1);
                    double b2 = y1(i) - Y(i);
                    double b3 = h * k1(i) - b2;
                    rcont(2 + j) = Y(i);
                    rcont(2 + nd + j) = b2;
                    rcont(2 + 2 * nd + j) = b3;
                    rcont(2 + 3 * nd + j) = b2 - h * k2(i) - b3;
                }
            }
            for (int i = 1; i <= N; ++i) {
                k1(i) = k2(i);
                Y(i) = y1(i);
            }
            rcont(1) = X;
            X = xph;
            if (IOUT != 0) {
                rcont(2) = h;
                solout(EXPSTA.NACCEP + 1, rcont(1), X, Y.ptr, N, ISTOP);
                if (ISTOP < 0) return stop_exit();
            }
            if (last) {
                h = hnew;
                IDID = IDID_DONE;
                return;
            }
            if (std::abs(hnew) > HLIMIT) hnew = posneg * HLIMIT;
            if (reject) hnew = posneg * std::min(std::abs(hnew), std::abs(h));
            reject = false;
        } else {
            // A NaN error shrinks the step as much as allowed.
            double shrink = fac11 / SFAC;
            if (!(shrink < facc1)) shrink = facc1;
            hnew = h / shrink;
            reject = true;
            last = false;
        }
        h = hnew;
    }
}

// Option slot i, or 0 (the default) when the array is shorter: the length
// checks report the short array, and nothing is read beyond it.

} // namespace

void EXPRK5(int N, FCN fcn, double& X, double* Y, double XFINAL, const double* RELTOL,
            const double* ABSTOL, int ITOLV, SOLOUT solout, int IOUT, double* WORK, int LWORK,
            int* IWORK, int LIWORK, int LRCONT, int LICONT, int& IDID)
{
    EXPSTA.reset();
    bool fault = false;

    int unit = option_slot(IWORK, LIWORK, 3);
    const MessageUnit msg{unit == 0 ? console_unit : unit};
    auto refuse = [&](const ListRecord& text) {
        msg.write(text);
        fault = true;
    };

    if (N < 1) refuse(ListRecord() << " WRONG INPUT N=" << N);
    if (fcn == nullptr) refuse(ListRecord() << " MISSING RIGHT-HAND SIDE FCN");
    if (IOUT != 0 && solout == nullptr) refuse(ListRecord() << " MISSING SOLOUT FOR IOUT=" << IOUT);

    int NMAX = option_slot(IWORK, LIWORK, 1);
    if (NMAX == 0) NMAX = DEFAULT_NMAX;
    else if (NMAX < 0) refuse(ListRecord() << " WRONG INPUT IWORK(1)=" << NMAX);

    // Only the Dormand-Prince set exists; 2 and 3 would integrate with no coefficients.
    int ICOEF = option_slot(IWORK, LIWORK, 2);
    if (ICOEF == 0) ICOEF = 1;
    if (ICOEF != 1) refuse(ListRecord() << " CURIOUS INPUT IWORK(2)=" << ICOEF);

    int STIFTV = option_slot(IWORK, LIWORK, 4);
    if (STIFTV == 0) STIFTV = DEFAULT_STIFTV;
    else if (STIFTV < 0) STIFTV = NMAX > INT_MAX - 10 ? INT_MAX : NMAX + 10;

    const int nd = option_slot(IWORK, LIWORK, 5);
    if (nd < 0 || nd > std::max(N, 0)) {
        refuse(ListRecord() << " CURIOUS INPUT IWORK(5)=" << nd);
    } else {
        bool fits = true;
        if (nd > DENSE_STORE_MAX_COMPONENTS) {
            refuse(ListRecord() << " DENSE OUTPUT STORE TOO SMALL, MAX. IWORK(5)=" << DENSE_STORE_MAX_COMPONENTS);
            fits = false;
        }
        if (LRCONT < 5 * nd + 2) refuse(ListRecord() << " INSUFFICIENT STORAGE FOR RCONT, MIN. LRCONT=" << 5 * nd + 2);
        if (LICONT < nd + 1) {
            refuse(ListRecord() << " INSUFFICIENT STORAGE FOR ICONT, MIN. LICONT=" << nd + 1);
        } else if (fits && nd > 0) {
            if (IOUT < 2) msg.write(ListRecord() << " WARNING: PUT IOUT=2 FOR DENSE OUTPUT ");
            Vec<int> icont = EXPCON.icont();
            icont(1) = nd;
            if (nd == N) {
                for (int i = 1; i <= N; ++i) icont(i + 1) = i;
            } else {
                // The caller's list addresses the solution: a component outside
                // 1..N would be read beyond it.
                for (int j = 1; j <= nd; ++j)
                    if (icont(j + 1) < 1 || icont(j + 1) > N)
                        refuse(ListRecord() << " WRONG INPUT ICONT(J+1) FOR J=" << j << ":" << icont(j + 1));
            }
        }
    }

    double UROUND = option_slot(WORK, LWORK, 1);
    if (UROUND == 0.0) UROUND = DEFAULT_UROUND;
    else if (!(UROUND > 1.0e-35 && UROUND < 1.0))
        refuse(ListRecord() << " WHICH MACHINE DO YOU HAVE? YOUR UROUND WAS:" << UROUND);

    double SFAC = option_slot(WORK, LWORK, 2);
    if (SFAC == 0.0) SFAC = DEFAULT_SFAC;
    else if (!(SFAC > 1.0e-4 && SFAC < 1.0))
        refuse(ListRecord() << " CURIOUS INPUT FOR SAFETY FACTOR WORK(2)=" << SFAC);

    double FACLO = option_slot(WORK, LWORK, 3);
    if (FACLO == 0.0) FACLO = DEFAULT_FACLO;
    double FACHI = option_slot(WORK, LWORK, 4);
    if (FACHI == 0.0) FACHI = DEFAULT_FACHI;

    double BETA = option_slot(WORK, LWORK, 5);
    if (BETA == 0.0) BETA = DEFAULT_BETA;
    else if (BETA < 0.0) BETA = 0.0;
    else if (BETA > 0.2) refuse(ListRecord() << " CURIOUS INPUT FOR BETA: WORK(5)=" << BETA);

    double HLIMIT = option_slot(WORK, LWORK, 6);
    if (HLIMIT == 0.0) HLIMIT = XFINAL - X;
    double h = option_slot(WORK, LWORK, 7);

    const long long need_work = 8LL * std::max(N, 0) + 10;
    if (LWORK < need_work) refuse(ListRecord() << " INSUFFICIENT STORAGE FOR WORK, MIN. LWORK=" << need_work);
    if (LIWORK < 10) refuse(ListRecord() << " INSUFFICIENT STORAGE FOR IWORK, MIN. LIWORK=" << 10);

    if (fault) {
        IDID = IDID_INVALID;
        return;
    }

    Vec<double> work(WORK, LWORK);
    auto block = [&](int b) { return work.sub(11 + b * N, N); };
    const CoreWork w{block(0), block(1), block(2), block(3), block(4), block(5), block(6), block(7)};
    EXPCOR(N, fcn, X, Vec<double>(Y, N), XFINAL, HLIMIT, h, RELTOL, ABSTOL, ITOLV, msg, solout, IOUT,
           IDID, NMAX, UROUND, STIFTV, SFAC, BETA, FACLO, FACHI, nd, w);
    work(7) = h;
}

double CONEX5(int I, double X)
{
    Vec<double> rcont = EXPCON.rcont();
    const int nd = EXPCON.ICONT[0];
    const int pos = EXPCON.position(I);
    if (pos == 0) return 0.0;
    const double s = (X - rcont(1)) / rcont(2);
    const double s1 = 1.0 - s;
    return rcont(2 + pos) +
           s * (rcont(2 + nd + pos) +
                s1 * (rcont(2 + 2 * nd + pos) + s * (rcont(2 + 3 * nd + pos) + s1 * rcont(2 + 4 * nd + pos))));
}

} // namespace tarvona
