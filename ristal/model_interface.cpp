#include "ristal/model_interface.hpp"

#include "lumek/lumek.hpp"
#include "ristal/ristal.hpp"
#include "runtime/format.hpp"
#include "runtime/guarded_evaluation.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"
#include "runtime/view.hpp"

#include <cmath>

namespace tarvona {

CompiledModelState COMPILED_MODEL;
StehfestWeights STEHFEST_WEIGHTS;

void CompiledModelState::reset()
{
    // Written here behind the model language's back: no longer sealed.
    seal_model_store(IWA, false);
    for (auto& v : WA) v = 0;
    for (auto& v : IWA) v = 0;
    for (auto& v : XVAR) v = 0;
    for (auto& v : ACTIVE) v = false;
    for (auto& v : IVLIST) v = 0;
    LWAU = LIWAU = NVAR = NFMOD = NVLIST = 0;
}

namespace {
ModelLanguage entries = lumek_model_language();
} // namespace

ModelLanguage& model_language() { return entries; }

double FACUL(int N)
{
    double f = 1;
    for (int i = 2; i <= N; ++i) f *= i;
    return f;
}

void stehfest_weights(int K)
{
    auto& sw = STEHFEST_WEIGHTS;
    sw.K = K;
    if (K <= 0) return;
    auto V = vec(sw.V, 2 * MAXSTH);
    for (int i = 1; i <= 2 * K; ++i) {
        double sum = 0;
        for (int j = (i + 1) / 2; j <= std::min(i, K); ++j)
            sum += std::pow(static_cast<double>(j), K) * FACUL(2 * j) /
                   (FACUL(K - j) * FACUL(j) * FACUL(j - 1) * FACUL(i - j) * FACUL(2 * j - i));
        V(i) = ((i + K) % 2 == 0 ? 1.0 : -1.0) * sum;
    }
}

// The weights alternate in sign and cancel: the rounding error of each
// value of the model in the sum comes back times the weight's magnitude. The
// noise of the inverted values as a parameter moves is of this size (from
// half order 4 to 10 one to three times it, with the run's EPS).
double inversion_rounding(double EPS)
{
    const auto& sw = STEHFEST_WEIGHTS;
    double sum = 0;
    for (int i = 0; i < 2 * sw.K; ++i) sum += std::fabs(sw.V[i]);
    return EPS * sum;
}

void SYSFUN(int NPAR, int MAXPAR_, int NODE, int MAXODE_, int NMEAS, int MAXMEA_, int NRES, int MAXRES_,
            const double* P, const double* Y, double T, double C, double* YT, double* Y0, double* FIT, double* G,
            double* DYT, double* DY0, double* DFIT, double* DG, int& IFLAG)
{
    ADMMOD(NPAR, MAXPAR_, NODE, MAXODE_, NMEAS, MAXMEA_, NRES, MAXRES_, P, Y, T, C, YT, Y0, FIT, G, DYT, DY0, DFIT,
           DG, IFLAG);
}

namespace {

bool has_second_variable() { return PROBLEM_SIZES.NCONC > 0 || PROBLEM_SIZES.NCONC == -1; }

int expected_nvar()
{
    const auto& S = PROBLEM_SIZES;
    return S.NPAR + S.NODE + (has_second_variable() ? 2 : 1);
}

int expected_nfmod()
{
    const auto& S = PROBLEM_SIZES;
    return 2 * S.NODE + S.NMEAS + S.NRES;
}

void load_model(int& IFLAG)
{
    auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    auto& cm = COMPILED_MODEL;
    S.IERR = 0;
    S.ILINE = 0;
    if (PROBLEM_TEXTS_RECORD.laplace) {
        O.T0 = MEASUREMENT_TABLE.T[0];
        STEHFEST_WEIGHTS.LN2 = 0.6931471805599453;
        // The reader refuses larger orders; the table holds no more.
        stehfest_weights(std::min(O.ode_code, MAXSTH));
    }
    open_model_file(STATUS_UNIT, problem_file_name(".fun"), RISTAL_WORDS);
    // Values only for ODE models integrated without derivatives of the model.
    const bool values_only = S.NODE >= 1 && O.ode_code >= 1 && O.ode_code <= 3;
    int ierr = 0, iline = 0;
    model_language().compile(STATUS_UNIT, cm.WA, LWA_MODEL, cm.IWA, LIWA_MODEL, cm.LWAU, cm.LIWAU, ierr, iline,
                             values_only ? 0 : 1, cm.NVAR, cm.NFMOD);
    close_unit(STATUS_UNIT);
    if (ierr > 0) {
        S.IERR = ierr;
        S.ILINE = iline;
        IFLAG = -(1000 * ierr + iline);
        return;
    }
    IFLAG = 0;
    if (cm.NVAR != expected_nvar()) IFLAG = -9980;
    else if (cm.NFMOD != expected_nfmod()) IFLAG = -9990;
}

} // namespace

bool model_calls_simpsn()
{
    const auto& cm = COMPILED_MODEL;
    return calls_external(extfn::SIMPSN, cm.IWA, cm.LIWAU);
}

namespace {

// An error of the model language in an evaluation: one that the point's
// values caused (a division by zero, a power or standard function outside
// its domain) abandons the evaluation at a point that a solver only tries;
// elsewhere, and for every other error, it stops the run.
[[gnu::noinline, gnu::cold]] void evaluation_error(int ierr)
{
    if (in_guarded_evaluation() && evaluation_error_of_the_point(ierr))
        abandon_evaluation(Record().a("error code of LUMEK").i(ierr, 4).str());
    model_evaluation_failed(ierr, "RISTAL");
}

// After every call of the model language: at a point that a solver only
// tries, an overflow or invalid operation abandons the evaluation (the traps
// are masked there); then the model language's own error.
inline void evaluated(int ierr)
{
    check_fp_exceptions();
    if (ierr > 0) [[unlikely]] evaluation_error(ierr);
}

// The active flags ACTIVE(first..last) of one call's block. Only a few:
// written as a test and a store, which the compiler keeps a short loop (a
// plain fill would become a library call costing more than the flags, at
// every right-hand side). No flag is set between calls.
inline void set_flags(bool* ACTIVE, int first, int last)
{
    const auto active = vec(ACTIVE, MAXFMOD);
    for (int i = first; i <= last; ++i)
        if (!active(i)) active(i) = true;
}
inline void clear_flags(bool* ACTIVE, int first, int last)
{
    const auto active = vec(ACTIVE, MAXFMOD);
    for (int i = first; i <= last; ++i)
        if (active(i)) active(i) = false;
}

// One evaluation of ADMMOD: where the function values and the gradient
// matrix lie in XVAR, the calls of the model language, and the block of
// functions flagged active for it, cleared again when the call returns or
// is left (no function is flagged between calls).
class Evaluation {
public:
    Evaluation(int nvar, int nfmod)
        : cm_(COMPILED_MODEL), NVAR(nvar), NFMOD(nfmod), F(cm_.XVAR + nvar), DFM(cm_.XVAR + nvar + nfmod, nfmod, nvar)
    {
    }
    ~Evaluation() { clear_flags(cm_.ACTIVE, first_, last_); }
    Evaluation(const Evaluation&) = delete;
    Evaluation& operator=(const Evaluation&) = delete;

    void activate(int first, int last)
    {
        first_ = first;
        last_ = last;
        set_flags(cm_.ACTIVE, first, last);
    }
    void values()
    {
        auto& S = PROBLEM_SIZES;
        model_language().values(cm_.XVAR, NVAR, F, NFMOD, cm_.ACTIVE, cm_.WA, cm_.LWAU, cm_.IWA, cm_.LIWAU, cm_.IVLIST,
                                cm_.NVLIST, S.IERR);
        evaluated(S.IERR);
    }
    // Gradients over the first n variables of the list.
    void gradients(int n)
    {
        auto& S = PROBLEM_SIZES;
        model_language().gradients(cm_.XVAR, NVAR, F, NFMOD, DFM.ptr, NFMOD, cm_.ACTIVE, cm_.WA, cm_.LWAU, cm_.IWA,
                                   cm_.LIWAU, cm_.IVLIST, n, S.IERR);
        evaluated(S.IERR);
    }

private:
    CompiledModelState& cm_;
    int first_ = 1, last_ = 0;

public:
    const int NVAR, NFMOD;
    double* const F;      // F[i - 1] is function i
    const Mat<double> DFM; // DFM(i, j): derivative of function i by variable j
};

// Flags 3 and 7: the fitting values (with their derivatives by the
// parameters and states), inverted from the Laplace domain when the model is
// given there.
void fitting(Evaluation& e, bool with_gradients, double T, double* FIT, double* DFIT, int MAXMEA_)
{
    const auto& S = PROBLEM_SIZES;
    const int NODE = S.NODE, NMEAS = S.NMEAS, NPY = S.NPAR + S.NODE;
    const Mat<double> dfit(DFIT, MAXMEA_, NPY);
    const double* const F = e.F;
    e.activate(2 * NODE + 1, 2 * NODE + NMEAS);
    if (!PROBLEM_TEXTS_RECORD.laplace) {
        if (with_gradients) {
            e.gradients(NPY);
            for (int l = 1; l <= NMEAS; ++l)
                for (int j = 1; j <= NPY; ++j) dfit(l, j) = e.DFM(2 * NODE + l, j);
        } else {
            e.values();
        }
        for (int l = 1; l <= NMEAS; ++l) FIT[l - 1] = F[2 * NODE + l - 1];
        return;
    }
    const auto& sw = STEHFEST_WEIGHTS;
    for (int l = 1; l <= NMEAS; ++l) FIT[l - 1] = 0;
    if (with_gradients)
        for (int l = 1; l <= NMEAS; ++l)
            for (int j = 1; j <= NPY; ++j) dfit(l, j) = 0;
    if (T <= 0) return;
    const double h = sw.LN2 / T;
    double s = 0;
    for (int i = 1; i <= 2 * sw.K; ++i) {
        s += h; // by repeated addition, as the inversion is defined
        COMPILED_MODEL.XVAR[e.NVAR - 1] = s;
        const double v = sw.V[i - 1];
        if (with_gradients) {
            e.gradients(NPY);
            for (int l = 1; l <= NMEAS; ++l)
                for (int j = 1; j <= NPY; ++j) dfit(l, j) += v * e.DFM(2 * NODE + l, j);
        } else {
            e.values();
        }
        for (int l = 1; l <= NMEAS; ++l) FIT[l - 1] += v * F[2 * NODE + l - 1];
    }
    for (int l = 1; l <= NMEAS; ++l) FIT[l - 1] *= h;
    if (with_gradients)
        for (int l = 1; l <= NMEAS; ++l)
            for (int j = 1; j <= NPY; ++j) dfit(l, j) *= h;
}

// Packing: the parameters, the states, the second variable (when the
// model has one) and the time into the variables of the model; returns
// their number. Between calls no function is flagged active (each call
// flags its block and clears it again), and the list names all NVAR
// variables in order (flag 9 rewrites it and puts it back): both are set
// up once, not at every call.
inline int pack_variables(const double* P, const double* Y, double T, double C)
{
    const auto& S = PROBLEM_SIZES;
    auto& cm = COMPILED_MODEL;
    const int NPAR = S.NPAR, NODE = S.NODE;
    const int NVAR = expected_nvar();
    auto X = vec(cm.XVAR, LXVAR);
    auto IVLIST = vec(cm.IVLIST, MAXVAR);
    for (int i = 1; i <= NPAR; ++i) X(i) = P[i - 1];
    for (int i = 1; i <= NODE; ++i) X(NPAR + i) = Y[i - 1];
    if (has_second_variable()) X(NVAR - 1) = C;
    X(NVAR) = T;
    if (cm.NVLIST != NVAR) {
        for (int k = 1; k <= NVAR; ++k) IVLIST(k) = k;
        cm.NVLIST = NVAR;
    }
    return NVAR;
}

} // namespace

namespace {

// The flags of the right-hand sides, functions 1..NODE, apart from the
// evaluations' ACTIVE: they stay set from one call to the next (an
// integration makes thousands), and only another number of equations
// sets them anew.
struct RightHandSideFlags {
    bool ACTIVE[MAXFMOD] = {};
    int NODE = 0;
    const bool* of(int node)
    {
        if (node != NODE) {
            clear_flags(ACTIVE, 1, NODE);
            set_flags(ACTIVE, 1, node);
            NODE = node;
        }
        return ACTIVE;
    }
};
RightHandSideFlags rhs_flags;

} // namespace

void right_hand_sides(const double* P, const double* Y, double T, double C, double* YT)
{
    auto& S = PROBLEM_SIZES;
    const int NODE = S.NODE;
    if (NODE == 0) return;
    S.IERR = 0;
    auto& cm = COMPILED_MODEL;
    const int NVAR = pack_variables(P, Y, T, C);
    double* const F = cm.XVAR + NVAR;
    model_language().values(cm.XVAR, NVAR, F, expected_nfmod(), rhs_flags.of(NODE), cm.WA, cm.LWAU, cm.IWA,
                            cm.LIWAU, cm.IVLIST, cm.NVLIST, S.IERR);
    evaluated(S.IERR);
    for (int i = 0; i < NODE; ++i) YT[i] = F[i];
}

void ADMMOD(int, int, int, int MAXODE_, int, int MAXMEA_, int, int MAXRES_, const double* P, const double* Y,
            double T, double C, double* YT, double* Y0, double* FIT, double* G, double* DYT, double* DY0,
            double* DFIT, double* DG, int& IFLAG)
{
    if (IFLAG == 0) {
        load_model(IFLAG);
        return;
    }
    auto& S = PROBLEM_SIZES;
    auto& cm = COMPILED_MODEL;
    const int NPAR = S.NPAR, NODE = S.NODE, NMEAS = S.NMEAS, NRES = S.NRES;
    const int flag = (IFLAG >= 1 && IFLAG <= 9) ? IFLAG : 1;
    if (flag == 1) {
        right_hand_sides(P, Y, T, C, YT);
        return;
    }

    switch (flag) {
    case 1: case 2: case 5: case 6: case 9:
        if (NODE == 0) return;
        break;
    case 4: case 8:
        if (NRES == 0) return;
        break;
    default: break;
    }

    S.IERR = 0;
    const int NVAR = pack_variables(P, Y, T, C);
    const int NFMOD = expected_nfmod();
    auto IVLIST = vec(cm.IVLIST, MAXVAR);

    Evaluation e(NVAR, NFMOD);
    const double* const F = e.F;
    const Mat<double>& DFM = e.DFM;
    const int NPY = NPAR + NODE; // parameters and states: the derivative columns
    switch (flag) {
    case 2:
        e.activate(NODE + 1, 2 * NODE);
        e.values();
        for (int i = 1; i <= NODE; ++i) Y0[i - 1] = F[NODE + i - 1];
        break;
    case 3: fitting(e, false, T, FIT, DFIT, MAXMEA_); break;
    case 4: {
        const int r = 2 * NODE + NMEAS + S.ICRES;
        e.activate(r, r);
        e.values();
        G[S.ICRES - 1] = F[r - 1];
        break;
    }
    case 5: {
        const Mat<double> dyt(DYT, MAXODE_, NPY);
        e.activate(1, NODE);
        e.gradients(NPY);
        for (int i = 1; i <= NODE; ++i)
            for (int j = 1; j <= NPY; ++j) dyt(i, j) = DFM(i, j);
        for (int i = 1; i <= NODE; ++i) YT[i - 1] = F[i - 1];
        break;
    }
    case 6: {
        const Mat<double> dy0(DY0, MAXODE_, NPAR);
        e.activate(NODE + 1, 2 * NODE);
        e.gradients(NPAR);
        for (int i = 1; i <= NODE; ++i)
            for (int j = 1; j <= NPAR; ++j) dy0(i, j) = DFM(NODE + i, j);
        for (int i = 1; i <= NODE; ++i) Y0[i - 1] = F[NODE + i - 1];
        break;
    }
    case 7: fitting(e, true, T, FIT, DFIT, MAXMEA_); break;
    case 8: {
        const Mat<double> dg(DG, MAXRES_, NPY);
        const int r = 2 * NODE + NMEAS + S.ICRES;
        e.activate(r, r);
        e.gradients(NPY);
        for (int j = 1; j <= NPY; ++j) dg(S.ICRES, j) = DFM(r, j);
        G[S.ICRES - 1] = F[r - 1];
        break;
    }
    case 9: {
        const Mat<double> dyt(DYT, MAXODE_, NODE);
        e.activate(1, NODE);
        // Out of order until put back (also when the evaluation is left).
        cm.NVLIST = 0;
        for (int k = 1; k <= NODE; ++k) IVLIST(k) = NPAR + k;
        e.gradients(NODE);
        for (int k = 1; k <= NVAR; ++k) IVLIST(k) = k;
        cm.NVLIST = NVAR;
        for (int i = 1; i <= NODE; ++i)
            for (int k = 1; k <= NODE; ++k) dyt(i, k) = DFM(i, NPAR + k);
        break;
    }
    }
}

} // namespace tarvona
