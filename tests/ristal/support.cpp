/*
 * Builds the RISTAL test inputs and reads back their results. Problem::text lays out ristal.dat
 * record by record, and generates the data rows when none are given. fitted and return_code pick
 * values out of the .res file. One FakeModel per process, reached through fake_model, backs three
 * functions that fake_model_language passes on as the compile, value and gradient routines.
 * read_problem loads a problem into this process's records, and prepare_evaluation builds on it.
 */
#include "support.hpp"

#include "runtime/units.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <unistd.h>

namespace tarvona::test {

std::vector<std::string> Problem::default_rows() const
{
    // std::stoi throws unless nconc, ntime and nmeas hold integers.
    const int nc = std::stoi(nconc), nt = std::stoi(ntime), nm = std::stoi(nmeas);
    std::vector<std::string> out;
    // With nconc 0 or -1 there is one group. For example, nconc 2 and ntime 5 give ten rows: times
    // 0..4 with c = 1, then again with c = 2.
    for (int k = 1; k <= std::max(nc, 1); ++k) {
        for (int t = 1; t <= nt; ++t) {
            std::ostringstream r;
            r << (t - 1);
            // nconc -1 writes the time index t as the second column, and nconc 0 writes no second
            // column.
            if (nc == -1) r << ' ' << t;
            else if (nc >= 1) r << ' ' << k;
            for (int i = 1; i <= nm; ++i) r << " 1.0 1.0";
            out.push_back(r.str());
        }
    }
    return out;
}

std::string Problem::text() const
{
    std::vector<std::string> l;
    l.push_back(base);
    {
        std::string id = ident;
        // ident is padded or cut to 8 columns and kind is right-aligned in 7, so "EXPDEC" and "0"
        // give "EXPDEC" with two spaces, then six spaces and "0".
        id.resize(8, ' ');
        std::string k = kind;
        if (k.size() < 7) k.insert(0, 7 - k.size(), ' ');
        l.push_back(id + k);
    }
    for (const auto& t : titles) l.push_back(t);
    for (const auto& t : labels) l.push_back(t);
    l.push_back(labelled("NPAR", {npar, nbp, ndes}, 5));
    l.push_back(labelled("NRES", {nres}, 5));
    l.push_back(labelled("NEQ", {neq}, 5));
    for (const auto& c : constraints) l.push_back(c);
    l.push_back(labelled("NODE", {node}, 5));
    l.push_back(labelled("NCONC", {nconc}, 5));
    l.push_back(labelled("NTIME", {ntime, spacing}, 5));
    l.push_back(labelled("NMEAS", {nmeas}, 5));
    l.push_back(labelled("NPLOT", {nplot}, 5));
    l.push_back(labelled("REPORT", {report}, 5));
    l.push_back(labelled("METHOD", {method, isht, norm, grad, dopt1, dopt2}, 5));
    l.push_back(labelled("OPT1", {opt1, ialpha}, 5));
    l.push_back(labelled("OPT2", {opt2}, 5));
    l.push_back(labelled("OUTPUT", {output}, 5));
    // The tolerances take fields of width 10, the integer records 5 and the parameter bounds 20.
    l.push_back(labelled("TOL1", {tol1}, 10));
    l.push_back(labelled("TOL2", {tol2}, 10));
    l.push_back(labelled("TOL3", {tol3}, 10));
    l.push_back(labelled("ODE", {ode_code}, 5));
    l.push_back(labelled("ODEP1", ode_ints, 5));
    l.push_back(labelled("ODEP2", {ode_p2}, 5));
    l.push_back(labelled("BAND", {band}, 5));
    for (int i = 0; i < 3; ++i) l.push_back(labelled("ODETL" + std::to_string(i + 1), {ode_tol[i]}, 10));
    for (const auto& p : params) l.push_back(labelled(p.name, {p.lower, p.start, p.upper}, 20));
    l.push_back(labelled("WSCALE", {wscale}, 5));
    // Explicit rows replace the generated ones entirely.
    for (const auto& r : rows.empty() ? default_rows() : rows) l.push_back(r);
    l.push_back(labelled("CPRINT", {cons_print}, 5));
    l.push_back(labelled("CMAXIT", {cons_maxit}, 5));
    l.push_back(labelled("CTOL", {tolc}, 10));
    for (const auto& t : tail) l.push_back(t);
    std::string s;
    for (const auto& x : l) s += x + "\n";
    return s;
}

RunResult run_program(const TempDir& dir) { return test_support::run_program_in(dir, RISTAL_EXE); }

RunResult run_in_child(const TempDir& dir, const std::function<void()>& setup)
{
    return run_function_in_child(dir, [&] {
        setup();
        run_ristal();
    });
}

std::string input_error_console(const std::vector<std::string>& lines)
{
    return test_support::input_error_console(lines, "Stop RISTAL");
}

FakeModel& fake_model()
{
    // The three fake functions share this one instance, so tests clear it with reset() between
    // uses.
    static FakeModel m;
    return m;
}

namespace {

void fake_compile(int unit, double*, int, int*, int, int& LWAU, int& LIWAU, int& IERR, int& ILINE, int mode,
                  int& NVAR, int& NFMOD)
{
    auto& m = fake_model();
    m.compiled_mode = mode;
    std::string line;
    // If the read fails, first_line keeps its earlier value.
    if (read_record(unit, line) == IoStatus::ok) m.first_line = line;
    // The work sizes are reported as 1, and the codes and counts come from the model's fields.
    LWAU = LIWAU = 1;
    IERR = m.ierr;
    ILINE = m.iline;
    NVAR = m.nvar;
    NFMOD = m.nfmod;
}

void fake_values(const double* X, int, double* F, int, const bool* ACTIVE, double*, int, int*, int, const int*, int,
                 int& IERR)
{
    auto& m = fake_model();
    ++m.value_calls;
    IERR = m.eval_error;
    // F is written only when eval_error is zero.
    if (IERR == 0) m.fn(X, ACTIVE, F);
}

void fake_gradients(const double* X, int, double* F, int M, double* DFM, int MDF, const bool* ACTIVE, double*, int, int*,
                    int, const int* IVLIST, int NVLIST, int& IERR)
{
    auto& m = fake_model();
    ++m.gradient_calls;
    IERR = m.eval_error;
    // On an error, F, DFM and last_list are left as they were.
    if (IERR != 0) return;
    m.fn(X, ACTIVE, F);
    m.last_list.assign(IVLIST, IVLIST + NVLIST);
    for (int i = 1; i <= M; ++i) {
        // Rows of inactive functions are skipped and keep their earlier contents.
        if (!ACTIVE[i - 1]) continue;
        for (int k = 0; k < NVLIST; ++k) {
            const int v = IVLIST[k];
            // DFM is column-major with leading dimension MDF. For example, MDF 3, function 2 and
            // variable 4 give index 1 + 3*3 = 10. The ptrdiff_t cast keeps the product out of int
            // arithmetic.
            DFM[(i - 1) + static_cast<std::ptrdiff_t>(v - 1) * MDF] = m.df(X, i, v);
        }
    }
}

} // namespace

ModelLanguage fake_model_language() { return {fake_compile, fake_values, fake_gradients}; }

std::vector<double> fitted(const TempDir& dir, const std::string& base, int npar)
{
    const auto res = lines_of(dir.read(base + ".res"));
    std::vector<double> p;
    // The first record is skipped. A short file yields fewer than npar values instead of throwing.
    for (int i = 0; i < npar && i + 1 < static_cast<int>(res.size()); ++i) p.push_back(std::stod(res[i + 1]));
    return p;
}

int return_code(const TempDir& dir, const std::string& base)
{
    const auto res = lines_of(dir.read(base + ".res"));
    // The code is the last record but one, or -1 when there are fewer than two records.
    return res.size() < 2 ? -1 : std::stoi(res[res.size() - 2]);
}

std::string number(double v)
{
    char b[40];
    // %.17g gives enough digits to read the same double back.
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

Problem stiff_chain_problem()
{
    Problem p;
    p.base = "chain";
    p.node = "3";
    p.ntime = "10";
    p.nmeas = "2";
    p.method = "1";
    p.opt1 = "100";
    p.tol1 = "1.0E-10";
    p.tol2 = "1.";
    p.ode_code = "4";
    p.ode_ints = {"1", "0", "0", "0", "0"};
    p.band = "1";
    p.ode_tol[0] = "1.0E-9";
    p.ode_tol[1] = "1.0E-11";
    p.params = {{"K2", "0.01", "0.5", "10."}, {"K3", "0.01", "0.5", "10."}};
    p.tail = {labelled("NBT", {"0"}, 5)};
    const double k1 = 1000, k2 = 1, k3 = 0.2;
    for (int i = 0; i < 10; ++i) {
        const double t = 0.5 * i;
        // With y1(0) = 1, at t = 0 all three exponentials are 1, so y2 = 0 and the three y3 terms
        // cancel to 0.
        const double e1 = std::exp(-k1 * t), e2 = std::exp(-k2 * t), e3 = std::exp(-k3 * t);
        const double y2 = k1 / (k2 - k1) * (e1 - e2);
        const double y3 =
            k1 * k2 * (e1 / ((k2 - k1) * (k3 - k1)) + e2 / ((k1 - k2) * (k3 - k2)) + e3 / ((k1 - k3) * (k2 - k3)));
        // Each of y2 and y3 gets weight 1.
        p.rows.push_back(number(t) + " " + number(y2) + " 1 " + number(y3) + " 1");
    }
    return p;
}

void read_problem(const Problem& p)
{
    test_support::WorkingDir dir;
    dir.write("ristal.dat", p.text());
    // The records, the estimation state and the model evaluation are cleared before reading, so
    // nothing from an earlier read in this process carries over. EPS is set before the reader
    // runs.
    reset_records();
    reset_estimation();
    MODEL_EVALUATION.reset();
    RUN_STATE.EPS = compute_eps();
    read_ristal_dat();
}

void prepare_evaluation(const Problem& p)
{
    read_problem(p);
    auto& S = PROBLEM_SIZES;
    auto& O = SOLVER_OPTIONS;
    // T0 is the first measurement time when NODE is 0 or equals NALG. Otherwise it is the smaller
    // of 0 and that time, so a first time of 0.5 gives 0.
    O.T0 = (S.NODE == 0 || S.NODE == S.NALG) ? MEASUREMENT_TABLE.T[0] : std::min(0.0, MEASUREMENT_TABLE.T[0]);
    // The optimisation variables are only the parameters, and NRHS and NJAC start at 0.
    S.NTOT = S.NPAR;
    S.NRHS = S.NJAC = 0;
    ESTIMATION.FDSTEP = difference_step();
    ESTIMATION.residual_table = -1;
    set_constraint_rows();
}

} // namespace tarvona::test
