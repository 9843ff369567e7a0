#include "fitting/design_end.hpp"

#include "fitting/design_steps.hpp"
#include "runtime/format.hpp"
#include "runtime/units.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tarvona {

namespace {

constexpr int HISTORY = 40;
constexpr int CODE_NO_DESIGN = 1999;
constexpr int CODE_WORK_SPACE = 5000;
constexpr int MOST_MODEL_PARAMETERS = 200; // of either program

// A fall counts only this many times above what the accuracy of the
// gradient alone could show, and above what the optimality test allows.
constexpr double ABOVE_NOISE = 10;
constexpr double ABOVE_TEST = 10;
// Directions along which the active constraints change by less than this
// share of their largest change are moves that keep them.
constexpr double RANK_SHARE = 1e-12;
// A criterion whose accuracy is this share of it or worse tells nothing.
constexpr double UNTRUSTED = 0.1;
// The probes of a design parameter: moves of its size times 1E-3, 1E-2,
// 1E-1 and 1.
constexpr int PROBE_LEVELS = 4;
// A step above the default, the cube root of the accuracy of the values,
// by more than its rounding was given.
constexpr double LARGER_THAN_DEFAULT = 1e-12;

constexpr double INF = std::numeric_limits<double>::infinity();

// The projection of the design's scaled gradient on what its active
// constraints leave free.
struct Projection {
    const DesignEnd& e;
    std::vector<double> gs;   // gradient times size
    std::vector<char> held;   // at a bound, pushed outward
    std::vector<char> active; // constraint rows in the active set
    std::vector<double> d;    // the downhill direction, in sizes

    explicit Projection(const DesignEnd& end)
        : e(end), gs(static_cast<std::size_t>(end.N)), held(static_cast<std::size_t>(end.N)),
          active(static_cast<std::size_t>(end.constraints.m)), d(static_cast<std::size_t>(end.N))
    {
    }

    double size(int k) const { return e.sizes ? e.sizes[k] : std::fabs(e.x[k]); }

    // Row c (0-based) of the constraint gradients in sizes, at variable k.
    double row(int c, int k) const
    {
        return e.constraints.C[c + static_cast<long long>(k) * e.constraints.ldc] * size(k);
    }

    // d := -Z Z' gs, Z a basis of the moves that keep the active rows and
    // the held variables (in sizes).
    void project()
    {
        std::vector<double> scale(static_cast<std::size_t>(e.N));
        for (int k = 0; k < e.N; ++k) scale[static_cast<std::size_t>(k)] = size(k) > 0 ? 1 / size(k) : 1;
        const KeptMoves Z = kept_moves(e.constraints, e.N, scale.data(), held, active, RANK_SHARE);
        std::fill(d.begin(), d.end(), 0.0);
        for (int m = 1; m <= Z.count; ++m) {
            double along = 0;
            for (int k = 1; k <= e.N; ++k) along += Z(k, m) * gs[static_cast<std::size_t>(k - 1)];
            for (int k = 1; k <= e.N; ++k) d[static_cast<std::size_t>(k - 1)] -= Z(k, m) * along;
        }
    }

    // Holds the variables that d would push through a bound they sit on, and
    // activates the tight inequalities it would violate; false when nothing
    // changed.
    bool restrict()
    {
        bool changed = false;
        for (int k = 0; k < e.N; ++k) {
            const double dk = d[static_cast<std::size_t>(k)];
            if (held[static_cast<std::size_t>(k)] || dk == 0) continue;
            if ((dk > 0 && !(e.x[k] < e.xu[k])) || (dk < 0 && !(e.x[k] > e.xl[k]))) {
                held[static_cast<std::size_t>(k)] = 1;
                changed = true;
            }
        }
        for (int c = e.constraints.me; c < e.constraints.m; ++c) {
            if (active[static_cast<std::size_t>(c)] || !constraint_active(e.constraints, e.x, e.N, c + 1)) continue;
            double cd = 0;
            for (int k = 0; k < e.N; ++k) cd += row(c, k) * d[static_cast<std::size_t>(k)];
            if (cd < 0) {
                active[static_cast<std::size_t>(c)] = 1;
                changed = true;
            }
        }
        return changed;
    }

    // The largest step a >= 0 along d (in sizes) within the bounds and the
    // linearised inequalities that are not active.
    double room() const
    {
        double a = INF;
        for (int k = 0; k < e.N; ++k) {
            const double dk = d[static_cast<std::size_t>(k)] * size(k);
            if (dk > 0) a = std::min(a, std::max(e.xu[k] - e.x[k], 0.0) / dk);
            else if (dk < 0) a = std::min(a, std::max(e.x[k] - e.xl[k], 0.0) / -dk);
        }
        for (int c = e.constraints.me; c < e.constraints.m; ++c) {
            if (active[static_cast<std::size_t>(c)]) continue;
            double cd = 0;
            for (int k = 0; k < e.N; ++k) cd += row(c, k) * d[static_cast<std::size_t>(k)];
            if (cd < 0) a = std::min(a, std::max(e.constraints.g[c], 0.0) / -cd);
        }
        return a;
    }
};

void both(const std::string& line)
{
    write_record(console_unit, line);
    write_record(HISTORY, line);
}

// A warning of two lines, the second indented, on the console and in the
// history.
void warning_lines(const std::string& first, const std::string& second)
{
    both(first);
    both(std::string(16, ' ') + second);
}

std::string trimmed(const std::string& name) { return name.substr(0, name.find_last_not_of(' ') + 1); }

void no_direction_warning(bool at_start)
{
    if (at_start)
        warning_lines(" *** WARNING: The design found no direction from its start: its criterion does not change",
                      "with the design parameters there (start them elsewhere, or check that the model uses them)");
    else
        warning_lines(" *** WARNING: The design ended where its criterion does not change with the design parameters",
                      "(the model does not use them there: start them elsewhere, or check the model)");
}

void still_falls_warning(const DesignOutcome& o, int k)
{
    const int j = o.first_parameter + k - 1;
    const std::string along =
        k <= o.end.parameters ? Record().a("parameter").i(j, 4).a(" (" + trimmed(o.names[j - 1]) + ")").str()
                              : Record().a("the weight of observation").i(k - o.end.parameters, 5).str();
    // Scaling 1 measures the criterion by its start: from a start far from
    // the optimum the criterion falls far below 1 all the same.
    warning_lines(" *** WARNING: The design ended where its criterion still falls along " + along,
                  o.scaling == 1 ? "(the optimality test is absolute: start again from this point, or take design "
                                   "parameters of order 1)"
                                 : "(the optimality test is absolute: criterion scaling 1, or design parameters of "
                                   "order 1)");
}

void worse_than_start_warning(double F, double F_start)
{
    warning_lines(Record()
                      .x(1)
                      .a("*** WARNING: The design ended worse than its start: criterion")
                      .e(F, 15, 8)
                      .a(" against")
                      .e(F_start, 15, 8)
                      .str(),
                  "(the search went astray: start from the better point, or take criterion scaling 1)");
}

// The line of a design with a code above 0 whose end is optimal all the
// same, in words for the code.
void optimal_end_line(int code)
{
    const char* what = code == 1                           ? "*** The design reached its iteration limit"
                       : code == 2 || code == 4 || code == 99 ? "*** The design found no better point"
                                                            : "*** The design stopped";
    write_record(console_unit, "");
    both(Record()
             .x(1)
             .a(what)
             .a(" (return code")
             .i(code, 6)
             .a("): its end is optimal to the accuracy of its criterion")
             .str());
}

void stationary_warning(const DesignOutcome& o, const Probes& p)
{
    const int j = o.first_parameter + p.falls - 1;
    const std::string name = trimmed(o.names[j - 1]);
    warning_lines(Record()
                      .x(1)
                      .a("*** WARNING: The design ended off its optimum along parameter")
                      .i(j, 4)
                      .a(" (" + name + "), where its gradient shows no fall")
                      .str(),
                  Record()
                      .a("(its criterion falls to")
                      .e(p.F, 15, 8)
                      .a(" with " + name + " at")
                      .e(p.at, 15, 8)
                      .a(": start the design from there)")
                      .str());
}

// What cannot be trusted at the end, with the remedy: a given step below
// what the accuracy of the values leaves meaningful, one above the default
// (its truncation), or the values themselves (the default step).
void inaccurate_warning(const DesignOutcome& o)
{
    const double smallest = smallest_design_step(o.value_accuracy);
    Record second;
    if (o.step < smallest)
        second.a("(design step")
            .e(o.step, 10, 3)
            .a(" for model values accurate to")
            .e(o.value_accuracy, 10, 3)
            .a(": a third optimisation tolerance of 0, or at least")
            .e(smallest, 10, 3)
            .a(")");
    else if (o.step > std::cbrt(o.value_accuracy) * (1 + LARGER_THAN_DEFAULT))
        second.a("(design step")
            .e(o.step, 10, 3)
            .a(" for model values accurate to")
            .e(o.value_accuracy, 10, 3)
            .a(": a third optimisation tolerance of 0, or a smaller one)");
    else
        second.a("(model values accurate to")
            .e(o.value_accuracy, 10, 3)
            .a(": tighter tolerances, or measurements that tell the model parameters apart better)");
    warning_lines(" *** WARNING: The design's differences are too inaccurate to tell whether it ended at its optimum",
                  second.str());
}

} // namespace

double mixed_difference_accuracy(double accuracy, double step)
{
    if (!(step > 0)) return 1;
    return step + accuracy / (step * step);
}

int design_still_falls(const DesignEnd& e)
{
    const double F = std::fabs(e.F);
    if (e.N < 1 || !(F > 0) || !std::isfinite(F)) return 0;
    const double least = std::max(ABOVE_TEST * std::sqrt(std::max(e.ACC, 0.0)), ABOVE_NOISE * e.gradient_accuracy);
    if (!(least < 1)) return -1;
    Projection p(e);
    for (int k = 0; k < e.N; ++k) {
        const double g = e.gradient[k], s = p.size(k);
        p.gs[static_cast<std::size_t>(k)] = g * s;
        // A variable without a size, or with a gradient that is no number,
        // stays where it is.
        if (!(s > 0) || !std::isfinite(g)) p.held[static_cast<std::size_t>(k)] = 1;
    }
    for (int c = 0; c < e.constraints.me; ++c) p.active[static_cast<std::size_t>(c)] = 1;
    // Each round holds a variable or activates a constraint: as many rounds
    // as there are of both at most.
    for (int round = 0; round <= e.N + e.constraints.m; ++round) {
        p.project();
        if (!p.restrict()) break;
    }
    double largest = 0;
    for (const double dk : p.d) largest = std::max(largest, std::fabs(dk));
    if (!(largest > 0)) return 0;
    // On what the constraints leave free the criterion's slope is -d itself
    // (its product with the gradient would add the rounding of the
    // projection, the gradient's own size times the rounding unit).
    const std::vector<double> slope = p.d;
    for (double& dk : p.d) dk /= largest;
    // Each variable by at most its size, as far as the bounds and the
    // constraints let the step go.
    const double a = std::min(1.0, p.room());
    double fall = 0, carried = 0;
    int named = 0;
    for (int k = 0; k < e.N; ++k) {
        const double part = slope[static_cast<std::size_t>(k)] * p.d[static_cast<std::size_t>(k)] * a;
        fall += part;
        if (part > carried) {
            carried = part;
            named = k + 1;
        }
    }
    return fall / F > least ? named : 0;
}

void failed_design_warning(int code)
{
    if (code <= 0 || code == CODE_NO_DESIGN || code == CODE_WORK_SPACE ||
        (code > DESIGN_UNDETERMINED_CODE && code <= DESIGN_UNDETERMINED_CODE + MOST_MODEL_PARAMETERS))
        return;
    write_record(console_unit, "");
    write_record(console_unit, Record().x(1).a("*** WARNING: Experimental design failed, return code").i(code, 6));
}

bool gradient_zero(const DesignEnd& e)
{
    for (int k = 0; k < e.parameters; ++k)
        if (e.gradient[k] != 0) return false;
    return e.parameters > 0;
}

double measured_criterion_accuracy(double F, double F_half)
{
    if (!(std::fabs(F) > 0)) return 0;
    const double a = 2 * std::fabs(F - F_half) / std::fabs(F);
    return std::isfinite(a) ? a : 0;
}

Probes probe_design_parameters(const DesignEnd& e, double* x, double accuracy, double noise,
                               const std::function<bool(double& F)>& criterion)
{
    Probes p;
    const double F0 = e.F, least = std::max(ABOVE_TEST * std::sqrt(std::max(e.ACC, 0.0)),
                                            ABOVE_NOISE * e.gradient_accuracy);
    if (!(std::fabs(F0) > 0)) return p;
    const double worth = std::max(accuracy, ABOVE_TEST * std::sqrt(std::max(e.ACC, 0.0)));
    double deepest = 0; // the largest fall found, as a share of F0
    for (int k = 0; k < e.parameters; ++k) {
        const double x0 = x[k], g = e.gradient[k], size = e.sizes ? e.sizes[k] : std::fabs(x0);
        if (!(e.xl[k] < e.xu[k]) || !(size > 0)) continue;
        // A gradient that shows a fall the differences resolve, within the
        // room the bounds leave downhill or against a bound, needs no probe.
        const double downhill = g < 0 ? e.xu[k] - x0 : x0 - e.xl[k];
        const double shown = std::fabs(g) * (downhill > 0 ? std::min(size, downhill) : size);
        if (g != 0 && !(shown <= least * std::fabs(F0))) continue;
        ++p.probed;
        for (const double side : {1.0, -1.0}) {
            const double room = side > 0 ? e.xu[k] - x0 : x0 - e.xl[k];
            if (!(room > 0)) continue;
            const double most = std::min(size, room);
            bool falls = false;
            double fall = 0, F_least = 0, x_least = 0;
            for (int level = PROBE_LEVELS - 1; level >= 0; --level) {
                x[k] = std::clamp(x0 + side * most * std::pow(10.0, -level), e.xl[k], e.xu[k]);
                double F = 0;
                const bool evaluated = criterion(F);
                const double at = x[k];
                x[k] = x0;
                // A point it cannot be evaluated at says nothing, and leaves
                // unknown whether it changes.
                if (!evaluated) {
                    p.unchanged = false;
                    continue;
                }
                const double change = (F - F0) / std::fabs(F0);
                if (!(std::fabs(change) <= 10 * noise)) p.unchanged = false;
                if (!falls) {
                    if (!(std::fabs(change) > accuracy)) continue;
                    if (change > 0) break; // an optimum along this side
                    falls = true;
                }
                // Along a fall the larger moves find the least criterion.
                if (-change > fall) {
                    fall = -change;
                    F_least = F;
                    x_least = at;
                }
            }
            // A fall counts where the optimality test would see it too.
            if (falls && fall > deepest && fall > worth) {
                deepest = fall;
                p.falls = k + 1;
                p.F = F_least;
                p.at = x_least;
            }
        }
    }
    return p;
}

DesignEnd beyond_truncation(const DesignEnd& e, const double* half, std::vector<double>& shown)
{
    shown.assign(e.gradient, e.gradient + e.N);
    for (int k = 0; k < e.parameters; ++k) {
        const double g = e.gradient[k], error = 2 * std::fabs(g - half[k]);
        // Where the halved slope is no number its truncation is unknown: the
        // slope stands as it is.
        if (std::isfinite(error))
            shown[static_cast<std::size_t>(k)] = std::copysign(std::max(std::fabs(g) - error, 0.0), g);
    }
    DesignEnd judged = e;
    judged.gradient = shown.data();
    return judged;
}

int end_of_design(const DesignOutcome& o)
{
    if (o.undetermined > 0) return undetermined_parameter_warning(o.undetermined, o.undetermined_name);
    DesignEnd e = o.end;
    int k = design_still_falls(e);
    // A fall is judged again by what the gradient shows beyond the
    // truncation of its differences in the design parameters.
    std::vector<double> half, shown;
    if (k > 0 && e.parameters > 0 && o.half_step_slopes) {
        half.resize(static_cast<std::size_t>(e.parameters));
        if (o.half_step_slopes(half.data())) {
            e = beyond_truncation(o.end, half.data(), shown);
            k = design_still_falls(e);
        }
    }
    const double noise = ABOVE_NOISE * o.criterion_noise;
    const double accuracy_end = std::max(o.accuracy_end, noise), accuracy_start = std::max(o.accuracy_start, noise);
    const bool untrusted = k < 0 || !(accuracy_end < UNTRUSTED);
    // Where the gradient shows no fall, or is 0 for every design parameter
    // as it was taken (then also where the differences cannot tell), the
    // parameters are moved to see.
    const bool zero = gradient_zero(o.end);
    Probes p;
    const bool probes = o.criterion && o.variables;
    if (probes && (zero || (k == 0 && !untrusted)))
        p = probe_design_parameters(e, o.variables, accuracy_end, o.criterion_noise, o.criterion);
    if (zero && probes && p.unchanged) {
        no_direction_warning(o.at_start);
        failed_design_warning(o.code);
        return o.code;
    }
    if (untrusted) inaccurate_warning(o);
    if (k > 0) still_falls_warning(o, k);
    if (p.falls > 0) stationary_warning(o, p);
    const bool worse =
        o.feasible_start && e.F - o.F_start > accuracy_end * std::fabs(e.F) + accuracy_start * std::fabs(o.F_start);
    if (worse) worse_than_start_warning(e.F, o.F_start);
    if (o.code > 0) {
        // Where the differences cannot tell, nothing is known of the end.
        if (k == 0 && !untrusted && p.falls == 0 && !worse) optimal_end_line(o.code);
        else failed_design_warning(o.code);
    }
    return o.code;
}

} // namespace tarvona
