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

void optimal_end_line(int code)
{
    write_record(console_unit, "");
    both(Record()
             .x(1)
             .a("*** The design found no better point (return code")
             .i(code, 6)
             .a("): its end is optimal to the accuracy of its criterion")
             .str());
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

bool criterion_unchanged(const DesignEnd& e, double* x, double noise, const std::function<bool(double& F)>& criterion)
{
    for (int k = 0; k < e.parameters; ++k) {
        const double x0 = x[k], size = e.sizes ? e.sizes[k] : std::fabs(x0);
        const double up = e.xu[k] - x0, down = x0 - e.xl[k];
        const double move = up >= down ? std::min(size, up) : -std::min(size, down);
        if (move == 0) continue;
        x[k] = x0 + move;
        double F = 0;
        const bool evaluated = criterion(F);
        x[k] = x0;
        if (!evaluated || !(std::fabs(F - e.F) <= 10 * noise * std::fabs(e.F))) return false;
    }
    return true;
}

int end_of_design(const DesignOutcome& o)
{
    if (o.undetermined > 0) return undetermined_parameter_warning(o.undetermined, o.undetermined_name);
    const DesignEnd& e = o.end;
    if (o.flat) {
        no_direction_warning(o.at_start);
        failed_design_warning(o.code);
        return o.code;
    }
    const int k = design_still_falls(e);
    if (k > 0) still_falls_warning(o, k);
    const bool worse = o.feasible_start && e.F > o.F_start + 10 * o.criterion_noise * std::fabs(o.F_start);
    if (worse) worse_than_start_warning(e.F, o.F_start);
    if (o.code > 0) {
        // Where the differences cannot tell, nothing is known of the end.
        if (k == 0 && !worse) optimal_end_line(o.code);
        else failed_design_warning(o.code);
    }
    return o.code;
}

} // namespace tarvona
