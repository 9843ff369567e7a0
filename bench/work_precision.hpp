// Work-precision comparison of integrators: every solver runs every problem
// at a sweep of tolerances; each run gives an achieved error and a CPU time
// (Google Benchmark's, per integration). The time a solver needs for a
// target error is read off its curve by interpolating log time linearly in
// log error between the two runs that bracket the target, so that solvers
// are compared at equal achieved accuracy, not at equal tolerance.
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

// Seconds to reach `target` on one curve, NaN when no two successive runs
// of the sweep bracket it.
inline double seconds_at(const std::map<double, Point, std::greater<double>>& curve, double target)
{
    const Point* prev = nullptr;
    for (const auto& [tol, p] : curve) {
        if (!p.ok || !(p.error > 0) || !(p.seconds > 0)) {
            prev = nullptr;
            continue;
        }
        if (p.error <= target) {
            if (!prev) return p.error == target ? p.seconds : std::numeric_limits<double>::quiet_NaN();
            const double s = (std::log(target) - std::log(prev->error)) / (std::log(p.error) - std::log(prev->error));
            return std::exp(std::log(prev->seconds) + s * (std::log(p.seconds) - std::log(prev->seconds)));
        }
        prev = &p;
    }
    return std::numeric_limits<double>::quiet_NaN();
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
    std::printf("\nTime at equal achieved error (interpolated on the sweep)\n%-12s %8s", "problem", "error");
    for (const auto& s : t.solver_order) std::printf(" %10s", (s + " ms").c_str());
    for (std::size_t k = 1; k < t.solver_order.size(); ++k)
        std::printf(" %16s", (t.solver_order[k] + "/" + base).c_str());
    std::printf("\n");
    for (const auto& problem : t.problem_order)
        for (double target : own_targets.count(problem) ? own_targets.at(problem) : targets) {
            std::printf("%-12s %8.0e", problem.c_str(), target);
            std::vector<double> secs;
            for (const auto& s : t.solver_order) {
                auto c = t.points[problem].find(s);
                secs.push_back(c == t.points[problem].end() ? std::numeric_limits<double>::quiet_NaN()
                                                             : seconds_at(c->second, target));
                if (std::isnan(secs.back())) std::printf(" %10s", "n/a");
                else std::printf(" %10.3f", secs.back() * 1e3);
            }
            for (std::size_t k = 1; k < secs.size(); ++k) {
                const double ratio = secs[k] / secs[0];
                if (std::isnan(ratio)) std::printf(" %16s", "n/a");
                else std::printf(" %16.2f", ratio);
                if (!(ratio > 1.0)) ++not_ahead;
            }
            std::printf("\n");
        }
    return not_ahead;
}

} // namespace work_precision
