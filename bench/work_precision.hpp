// Work-precision comparison of integrators: every solver runs every problem
// at a sweep of tolerances; each run gives an achieved error and a CPU time
// (Google Benchmark's, per integration). The time a solver needs for a
// target error is read off its curve by interpolating log time linearly in
// log error between the two runs that bracket the target, where the curve
// crosses it for good (see seconds_at), so that solvers are compared at
// equal achieved accuracy, not at equal tolerance.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace work_precision {

struct Point {
    double tol = 0, error = std::numeric_limits<double>::quiet_NaN(), seconds = 0;
    bool ran = false, ok = false;
};

// Points by problem, solver and tolerance (tolerances in the order of the sweep).
struct Table {
    std::map<std::string, std::map<std::string, std::map<double, Point, std::greater<double>>>> points;
    std::vector<std::string> problem_order, solver_order;

    Point& at(const std::string& problem, const std::string& solver, double tol)
    {
        if (std::find(problem_order.begin(), problem_order.end(), problem) == problem_order.end())
            problem_order.push_back(problem);
        if (std::find(solver_order.begin(), solver_order.end(), solver) == solver_order.end())
            solver_order.push_back(solver);
        Point& p = points[problem][solver][tol];
        p.tol = tol;
        return p;
    }
};

inline Table& table()
{
    static Table t;
    return t;
}

// Benchmark names are "<solver>/<problem>/<tolerance>". The CPU time per
// integration of every repetition is kept; the median of the repetitions
// counts. Aggregate rows (mean, median, stddev of repetitions) are passed to
// the console as they are and not read.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
            seconds_[r.run_name.function_name].push_back(r.cpu_accumulated_time / static_cast<double>(r.iterations));
        }
    }
    // The median CPU seconds of the benchmark `name`, NaN when it did not run.
    double seconds(const std::string& name) const
    {
        auto it = seconds_.find(name);
        if (it == seconds_.end() || it->second.empty()) return std::numeric_limits<double>::quiet_NaN();
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }

private:
    std::map<std::string, std::vector<double>> seconds_;
};

inline std::string name(const std::string& solver, const std::string& problem, double tol)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1e", tol);
    return solver + "/" + problem + "/" + buf;
}

// Registers one run of the sweep. run(tol, error) integrates once and
// returns whether it succeeded, with the achieved error.
template <class Run>
void add(const std::string& solver, const std::string& problem, double tol, Run run)
{
    table().at(problem, solver, tol);
    benchmark::RegisterBenchmark(name(solver, problem, tol).c_str(), [=](benchmark::State& state) {
        Point& p = table().at(problem, solver, tol);
        p.ran = true;
        bool ok = true;
        double error = 0;
        for (auto _ : state) {
            ok = run(tol, error);
            if (!ok) break;
        }
        if (!ok) {
            state.SkipWithError("integration failed");
            return;
        }
        p.ok = true;
        p.error = error;
        // A label, not a counter: an error of zero would make the coefficient
        // of variation of repetitions divide by zero.
        char label[32];
        std::snprintf(label, sizeof label, "error=%.3e", error);
        state.SetLabel(label);
    })->Unit(benchmark::kMillisecond);
}

// Seconds to reach `target` on one curve, read off between two successive
// runs of the sweep whose errors lie on either side of it. A curve need not
// be monotonic (a tighter tolerance can give a larger error), so it may
// cross the target more than once: `first` is the first crossing, `settled`
// the one after which every later run stays at or below the target (a failed
// run counts as not below). Each is NaN when no two successive runs bracket
// it; the two are equal on a monotonic curve.
struct Crossings {
    double first = std::numeric_limits<double>::quiet_NaN();
    double settled = std::numeric_limits<double>::quiet_NaN();
};

inline Crossings seconds_at(const std::map<double, Point, std::greater<double>>& curve, double target)
{
    // The sweep in order, null for a run that gave no time or error.
    std::vector<const Point*> runs;
    for (const auto& [tol, p] : curve) runs.push_back(p.ok && p.error > 0 && p.seconds > 0 ? &p : nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Run i + 1 reaches the target, run i did not: log time linear in log error.
    auto between = [&](std::size_t i) {
        const Point* a = runs[i];
        const Point* b = runs[i + 1];
        if (!a || !b) return nan;
        const double s = (std::log(target) - std::log(a->error)) / (std::log(b->error) - std::log(a->error));
        return std::exp(std::log(a->seconds) + s * (std::log(b->seconds) - std::log(a->seconds)));
    };
    auto reached = [&](std::size_t i) { return runs[i] && runs[i]->error <= target; };
    Crossings c;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!reached(i)) continue;
        c.first = i == 0 ? (runs[0]->error == target ? runs[0]->seconds : nan) : between(i - 1);
        break;
    }
    std::size_t last_not = runs.size(); // the last run that did not reach the target
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (!reached(i)) last_not = i;
    if (last_not == runs.size()) c.settled = c.first;
    else if (last_not + 1 < runs.size()) c.settled = between(last_not);
    return c;
}

// Runs the registered benchmarks and prints the sweep of every problem and,
// for each target error, each solver's time and the ratio of every other
// solver's time to the first solver's. Returns the number of targets at
// which the first solver was not faster than all others or could not be
// compared (for information; benchmarks do not fail on times).
// Problems listed in `own_targets` are compared at their own targets.
inline int run_and_report(int argc, char** argv, const std::vector<double>& targets, const char* error_meaning,
                          const std::map<std::string, std::vector<double>>& own_targets = {})
{
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    Table& t = table();
    for (auto& [problem, bysolver] : t.points)
        for (auto& [solver, curve] : bysolver)
            for (auto& [tol, p] : curve) p.seconds = collector.seconds(name(solver, problem, tol));

    std::printf("\nWork-precision sweep (error: %s; time: CPU per integration)\n", error_meaning);
    std::printf("%-12s %8s", "problem", "tol");
    for (const auto& s : t.solver_order) std::printf(" %12s %10s", (s + " err").c_str(), "ms");
    std::printf("\n");
    for (const auto& problem : t.problem_order) {
        const auto& bysolver = t.points[problem];
        const auto& first = bysolver.at(t.solver_order.front());
        for (const auto& [tol, unused] : first) {
            std::printf("%-12s %8.1e", problem.c_str(), tol);
            for (const auto& s : t.solver_order) {
                auto c = bysolver.find(s);
                const Point* p = nullptr;
                if (c != bysolver.end() && c->second.count(tol)) p = &c->second.at(tol);
                if (p && p->ok) std::printf(" %12.2e %10.3f", p->error, p->seconds * 1e3);
                else std::printf(" %12s %10s", p && p->ran ? "failed" : "not run", "-");
            }
            std::printf("\n");
        }
    }

    int not_ahead = 0;
    const std::string& base = t.solver_order.front();
    std::printf("\nTime at equal achieved error (interpolated on the sweep at the crossing after which the error\n"
                "stays below the target; * where the curve crossed the target before, listed below)\n%-12s %8s",
                "problem", "error");
    for (const auto& s : t.solver_order) std::printf(" %11s", (s + " ms").c_str());
    for (std::size_t k = 1; k < t.solver_order.size(); ++k)
        std::printf(" %16s", (t.solver_order[k] + "/" + base).c_str());
    std::printf("\n");
    std::vector<std::string> earlier; // the curves that crossed twice
    for (const auto& problem : t.problem_order)
        for (double target : own_targets.count(problem) ? own_targets.at(problem) : targets) {
            std::printf("%-12s %8.0e", problem.c_str(), target);
            std::vector<double> secs;
            for (const auto& s : t.solver_order) {
                auto c = t.points[problem].find(s);
                const Crossings x = c == t.points[problem].end() ? Crossings{} : seconds_at(c->second, target);
                secs.push_back(x.settled);
                const bool twice = !std::isnan(x.first) && x.first != x.settled;
                if (std::isnan(x.settled)) std::printf(" %11s", "n/a");
                else std::printf(" %10.3f%s", x.settled * 1e3, twice ? "*" : " ");
                if (twice) {
                    char settled[32] = "n/a", line[160];
                    if (!std::isnan(x.settled)) std::snprintf(settled, sizeof settled, "%.3f", x.settled * 1e3);
                    std::snprintf(line, sizeof line, "%s %s at %.0e: first crossing %.3f ms, settled %s ms",
                                  problem.c_str(), s.c_str(), target, x.first * 1e3, settled);
                    earlier.push_back(line);
                }
            }
            for (std::size_t k = 1; k < secs.size(); ++k) {
                const double ratio = secs[k] / secs[0];
                if (std::isnan(ratio)) std::printf(" %16s", "n/a");
                else std::printf(" %16.2f", ratio);
                if (!(ratio > 1.0)) ++not_ahead;
            }
            std::printf("\n");
        }
    for (const std::string& e : earlier) std::printf("  * %s\n", e.c_str());
    return not_ahead;
}

} // namespace work_precision
