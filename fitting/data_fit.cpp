/*
 * Carries the non-template parts of a reverse-communication data fit: guarded evaluation at a
 * solver's trial point, scaling of constraints into the residuals' units, the end-of-fit check,
 * and dispatch to the front end of the norm. ConstraintUnits::choose runs once, at the first
 * gradients. After that, values and gradient rows are scaled each time they are computed, and
 * values are unscaled before the fit returns. check_end_of_fit runs only when the final X equals
 * the point of the last gradients bit for bit. It builds a FitEnd from the front-end arrays and
 * reports unmet constraints and a still-falling objective.
 */
#include "fitting/data_fit.hpp"

#include "fitting/end_check.hpp"
#include "solvers/fitting.hpp"
#include "solvers/qp.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarvona {

bool trial_point_values(std::span<const StateSection> state, const double* F, int L, int M,
                        const std::function<void()>& evaluate)
{
    // Static copy of the state: trial_point gets the save, the guarded evaluation and the restore
    // as its three callbacks.
    static TrialStateCopy copy;
    const Trial trial = trial_point([&] { copy.save(state); },
                                    [&] {
                                        evaluate();
                                        // Both parts of F are checked, so non-finite residuals or
                                        // constraint values reach trial_point, not only a failure
                                        // of the model itself.
                                        require_finite(F, L, "residual");
                                        require_finite(F + L, M, "constraint");
                                        return true;
                                    },
                                    [&] { copy.restore(state); });
    return trial == Trial::evaluated;
}

namespace {

// A constraint whose factor lies within these is seen as it is: the
// solvers' tests hold it to a share of the residuals' units that no fit
// notices.
constexpr double LEAST_FACTOR = 1e-3, LARGEST_FACTOR = 1e3;

} // namespace

void ConstraintUnits::choose(const FrontEnd& fe)
{
    // Every constraint starts at factor 1; the first in_units are never touched below.
    factor_.assign(static_cast<std::size_t>(fe.M), 1.0);
    // What moving each variable by its own size changes in the weighted
    // residuals (the length of that change).
    std::vector<double> moved(static_cast<std::size_t>(fe.N));
    double sum = 0;
    int count = 0;
    for (int j = 1; j <= fe.N; ++j) {
        double s = 0;
        for (int i = 1; i <= fe.L; ++i) s += fe.FJAC(i, j) * fe.FJAC(i, j);
        // Length of column j of the residual Jacobian times |x_j|: a column (3, 4) with x_j = -2
        // gives 10.
        const double r = std::sqrt(s) * std::fabs(fe.X[j - 1]);
        // A non-finite length becomes 0 and does not count toward the typical move.
        moved[static_cast<std::size_t>(j - 1)] = std::isfinite(r) ? r : 0;
        if (moved[static_cast<std::size_t>(j - 1)] > 0) {
            sum += r * r;
            ++count;
        }
    }
    // Root mean square of the nonzero moves; 0 when no variable moves the residuals.
    const double typical = count > 0 ? std::sqrt(sum / count) : 0;
    for (int k = fe.in_units + 1; k <= fe.M; ++k) {
        // The same moves in the constraint, weighed against the residuals'
        // (by least squares over its terms); a constraint of variables at 0
        // by its value against a typical move.
        double cross = 0, own = 0;
        for (int j = 1; j <= fe.N; ++j) {
            const double t = std::fabs(fe.FJAC(fe.L + k, j) * fe.X[j - 1]);
            cross += t * moved[static_cast<std::size_t>(j - 1)];
            own += t * t;
        }
        const double g = std::fabs(fe.F[fe.L + k - 1]);
        // cross/own is the f minimising the sum of (f*t_j - moved_j)^2: terms t = (1, 0) with
        // moved = (4096, 5) give f = 4096.
        const double f = own > 0 ? cross / own : g > 0 ? typical / g : 0;
        // A factor of 1e-3 to 1e3, zero, NaN or infinite leaves the constraint at 1.
        if (!(f > 0) || !std::isfinite(f) || (f >= LEAST_FACTOR && f <= LARGEST_FACTOR)) continue;
        int e = 0;
        std::frexp(f, &e);
        // frexp writes f as [0.5,1)*2^e, so 2^(e-1) is the largest power of 2 not above f: f =
        // 4096 and f = 5000 both give e = 13 and factor 4096.
        factor_[static_cast<std::size_t>(k - 1)] = std::ldexp(1.0, e - 1);
    }
    // All factors 1 leave factor_ empty, so each conversion loops over nothing.
    if (std::all_of(factor_.begin(), factor_.end(), [](double f) { return f == 1; })) factor_.clear();
}

void ConstraintUnits::to_solver_values(const FrontEnd& fe) const
{
    // Values are multiplied here and divided by the same power of 2 in to_model_units, which
    // restores them exactly.
    for (std::size_t k = 0; k < factor_.size(); ++k) fe.F[fe.L + static_cast<long long>(k)] *= factor_[k];
}

void ConstraintUnits::to_solver_gradients(const FrontEnd& fe) const
{
    for (std::size_t k = 0; k < factor_.size(); ++k)
        for (int j = 1; j <= fe.N; ++j) fe.FJAC(fe.L + static_cast<int>(k) + 1, j) *= factor_[k];
}

void ConstraintUnits::to_model_units(const FrontEnd& fe) const
{
    for (std::size_t k = 0; k < factor_.size(); ++k) fe.F[fe.L + static_cast<long long>(k)] /= factor_[k];
}

namespace {

// The objective, in the norm of the fit, of the errors its model values may
// carry: each observation's weighted value off by its accuracy.
double value_noise(int norm, const FitEndCheck& check)
{
    double noise = 0;
    for (int t = 1; t <= check.cols; ++t)
        for (int i = 1; i <= check.rows; ++i) {
            // Y and W are column-major, rows x cols with leading dimension ld.
            const long long p = (i - 1) + static_cast<long long>(t - 1) * check.ld;
            const double w = check.W[p];
            // Only positive weights mark observations; a zero or NaN weight adds nothing.
            if (!(w > 0)) continue;
            const double v = w * (check.relative_error * std::fabs(check.Y[p]) + check.absolute_error);
            // Norm 1 sums the errors, norm 2 their squares, and any other norm takes the largest.
            noise = norm == 1 ? noise + v : norm == 2 ? noise + v * v : std::max(noise, v);
        }
    return noise;
}

double accuracy(const FitEndCheck& check)
{
    // Solved states, when known, can only make the accuracy worse.
    return check.states_accuracy ? std::max(check.accuracy, *check.states_accuracy) : check.accuracy;
}

double jacobian_accuracy(const FitEndCheck& check)
{
    if (check.grad_mode < 1) return accuracy(check);
    // Gradient modes 1, 2 and 3 map to difference orders 1, 2 and 4.
    const int order = check.grad_mode == 2 ? 2 : check.grad_mode == 3 ? 4 : 1;
    return difference_accuracy(accuracy(check), check.step, order);
}

} // namespace

void check_end_of_fit(const FrontEnd& fe, const FitEndCheck& check, const std::vector<double>& x,
                      const std::vector<double>& f)
{
    const auto n = static_cast<std::size_t>(fe.N);
    // Bit for bit: the check reads the gradients of this very point.
    if (x.size() != n || f.size() != static_cast<std::size_t>(fe.L + fe.M) ||
        std::memcmp(x.data(), fe.X, n * sizeof(double)) != 0)
        return;
    FitEnd end;
    end.norm = fe.norm;
    end.L = fe.L;
    end.N = fe.N;
    end.x = fe.X;
    end.xl = fe.XL;
    end.xu = fe.XU;
    end.f = f.data();
    end.J = fe.FJAC.ptr;
    end.ldj = fe.FJAC.ld;
    // The constraint rows of FJAC start at row L+1, and their values follow the L residuals in the
    // saved gradient-point values.
    end.constraints = {fe.M, fe.ME, f.data() + fe.L, fe.M > 0 ? &fe.FJAC(fe.L + 1, 1) : nullptr, fe.FJAC.ld};
    end.value_noise = value_noise(fe.norm, check);
    end.jacobian_accuracy = jacobian_accuracy(check);
    end.named = check.named;
    // Only constraints after the first in_units are checked, and the warning numbers them from the
    // first scaled one.
    const UnmetConstraint unmet = constraint_unmet(end.constraints, fe.X, fe.N, fe.in_units + 1,
                                                   std::max(check.relative_error, check.accuracy));
    if (unmet.k > 0) constraint_unmet_warning(unmet.k - fe.in_units, unmet.share);
    const FitEndFinding found = fit_still_falls(end);
    if (found.variable > 0)
        fit_still_falls_warning(found.variable, check.name ? check.name(found.variable) : std::string(),
                                fe.norm == 2 && !fe.many);
    else if (found.too_inaccurate)
        // Where the solved states set the accuracy, tighter tolerances are
        // the remedy, not another step.
        fit_too_inaccurate_warning(check.grad_mode < 1 || accuracy(check) > check.accuracy ? 0 : check.step,
                                   accuracy(check), check.step_record);
}

std::string_view front_end_label(int norm, bool many)
{
    if (norm == 1) return "(MORLA1) ......";
    if (norm == 3) return "(TEFRIN) ......";
    return many ? "(GOSTEX) ......" : "(LESKAR) ......";
}

// IFAIL is both read and written by the front end as its reverse-communication code; only the L1
// and many-observation L2 front ends get ZELQ.
void call_front_end(const FrontEnd& fe, double& RES, int& IFAIL)
{
    switch (fe.norm) {
    case 1:
        MORLA1(fe.M, fe.ME, fe.L, fe.N, fe.LNDIM, fe.LMNN2, fe.X, fe.F, RES, fe.FJAC, fe.U, fe.XL, fe.XU, fe.ACC,
               fe.ACCQP, fe.RESSIZ, fe.MAXFUN, fe.MAXIT, fe.MAXNM, fe.RHOB, fe.IPRINT, fe.IOUT, IFAIL, fe.WA, fe.LWA,
               fe.KWA, fe.LKWA, fe.ACT, fe.LACT, ZELQ);
        break;
    case 2:
        if (fe.many) {
            // GOSTEX clears its residual-size argument: it gets a copy.
            double ressiz = fe.RESSIZ;
            GOSTEX(fe.M, fe.ME, fe.L, fe.N, fe.LNDIM, fe.LMNN2, fe.X, fe.F, RES, fe.FJAC, fe.U, fe.XL, fe.XU, fe.ACC,
                   fe.ACCQP, ressiz, fe.MAXFUN, fe.MAXIT, fe.MAXNM, fe.RHOB, fe.IPRINT, fe.IOUT, IFAIL, fe.WA,
                   fe.LWA, fe.KWA, fe.LKWA, fe.ACT, fe.LACT, ZELQ);
        } else {
            LESKAR(fe.M, fe.ME, fe.L, fe.N, fe.LNDIM, fe.LMNN2, fe.X, fe.F, RES, fe.FJAC, fe.U, fe.XL, fe.XU, fe.ACC,
                   fe.ACCQP, fe.RESSIZ, fe.MAXFUN, fe.MAXIT, fe.MAXNM, fe.RHOB, fe.IPRINT, fe.IOUT, IFAIL, fe.WA,
                   fe.LWA, fe.KWA, fe.LKWA, fe.ACT, fe.LACT);
        }
        break;
    // Any norm other than 1 and 2 goes to TEFRIN.
    default:
        TEFRIN(fe.M, fe.ME, fe.L, fe.N, fe.LNDIM, fe.LMNN2, fe.X, fe.F, RES, fe.FJAC, fe.U, fe.XL, fe.XU, fe.ACC,
               fe.ACCQP, fe.RESSIZ, fe.MAXFUN, fe.MAXIT, fe.MAXNM, fe.RHOB, fe.IPRINT, fe.IOUT, IFAIL, fe.WA, fe.LWA,
               fe.KWA, fe.LKWA, fe.ACT, fe.LACT);
        break;
    }
}

} // namespace tarvona
