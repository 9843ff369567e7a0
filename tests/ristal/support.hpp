// Helpers of the RISTAL tests: problem files built from their fields, runs
// of the program, and a model that stands in for the model language (the
// temporary directories, files and runs come from tests/support).
#pragma once

#include "ristal/ristal.hpp"
#include "runtime/process.hpp"
#include "tests/support/files.hpp"
#include "tests/support/problem_files.hpp"
#include "tests/support/runs.hpp"
#include "tests/support/seams.hpp"

#include <functional>
#include <string>
#include <vector>

namespace tarvona::test {

using test_support::count_of;
using test_support::golden;
using test_support::have_tool;
using test_support::labelled;
using test_support::lines_of;
using test_support::numbers;
using test_support::read_file;
using test_support::run_function_in_child;
using test_support::run_shell_in;
using test_support::RunResult;
using test_support::source_file;
using test_support::TempDir;

// The fields of ristal.dat in file order; text() writes the file. The
// defaults are a valid simulation of an explicit model y = p1*exp(-p2*t)
// with two parameters, five times 0..4 and one measurement set.
struct Problem {
    std::string base = "expdec";
    std::string ident = "EXPDEC";
    std::string kind = "0";
    std::string titles[5] = {"Exponential decay", "", "", "", ""};
    std::string labels[2] = {"conc", "amount"};
    std::string npar = "2", nbp = "0", ndes = "0";
    std::string nres = "0", neq = "0";
    std::vector<std::string> constraints; // the two 20-column fields from column 11
    std::string node = "0", nconc = "0", ntime = "5", spacing = "0", nmeas = "1", nplot = "0", report = "0";
    std::string method = "0", isht = "0", norm = "2", grad = "1", dopt1 = "0", dopt2 = "0";
    std::string opt1 = "0", ialpha = "0", opt2 = "0", output = "0";
    std::string tol1 = "1.0E-6", tol2 = "0.", tol3 = "0.";
    std::string ode_code = "0";
    std::vector<std::string> ode_ints = {"0"}; // one, or five fields
    std::string ode_p2 = "0", band = "0";
    std::string ode_tol[3] = {"1.0E-6", "1.0E-6", "0."};
    struct Parameter {
        std::string name, lower, start, upper;
    };
    std::vector<Parameter> params = {{"P1", "0.", "2.", "10."}, {"P2", "0.", "0.5", "5."}};
    std::string wscale = "0";
    std::vector<std::string> rows; // the data rows; default: generated (see default_rows)
    std::string cons_print = "0", cons_maxit = "0", tolc = "0.";
    std::vector<std::string> tail; // lines after the consistency records (break times)

    // Rows for NCONC groups of NTIME times: time t-1, c = k, and for every set
    // the value 1 and the weight 1.
    std::vector<std::string> default_rows() const;
    std::string text() const;
};

// Runs the RISTAL program in dir.
RunResult run_program(const TempDir& dir);

// Runs run_ristal() in a child process in dir after setup() (which may
// replace the model language).
RunResult run_in_child(const TempDir& dir, const std::function<void()>& setup);

// The console text of an input error: the run's first empty line, the
// message lines, the empty line and the stop text.
std::string input_error_console(const std::vector<std::string>& lines);

// A model given by C++ functions in place of the model language. compile
// reports the counts and codes set here; evaluations call fn for the values
// and grad for the derivatives (both over the full variable vector).
struct FakeModel {
    int nvar = 0, nfmod = 0, ierr = 0, iline = 0;
    int eval_error = 0;      // nonzero: every evaluation fails with this code
    int compiled_mode = -1;  // the derivative mode compile received
    std::string first_line;  // first line of the model file that compile read
    int value_calls = 0, gradient_calls = 0;
    std::vector<int> last_list; // IVLIST(1..NVLIST) of the last gradient call
    // f[i-1] := function i for the active functions, x[v-1] is variable v.
    std::function<void(const double* x, const bool* active, double* f)> fn;
    // df(i, v) for the active functions and the listed variables.
    std::function<double(const double* x, int i, int v)> df;
    void reset() { *this = FakeModel{}; }
};
FakeModel& fake_model();
ModelLanguage fake_model_language();

// A real with all its digits, for writing problem files.
std::string number(double v);

// The first npar parameters of the result file <base>.res, and its return
// code (the record before the CPU time; -1 when the file is too short).
std::vector<double> fitted(const TempDir& dir, const std::string& base, int npar);
int return_code(const TempDir& dir, const std::string& base);

// The stiff chain y1 -> y2 -> y3 with the rates 1000, K2 and K3, observed
// through y2 and y3 at ten times; data from K2 = 1, K3 = 0.2 by the closed
// form (Bateman), fitted by least squares from 0.5 and 0.5 with IMPRK5 and a
// banded Jacobian. Base name "chain".
Problem stiff_chain_problem();

// Reads the problem of p into fresh records of this process, as the run
// sequence does.
void read_problem(const Problem& p);
// Reads it and prepares what the driver sets before it evaluates (start
// time, difference step, constraint rows; the optimisation variables are the
// parameters).
void prepare_evaluation(const Problem& p);

} // namespace tarvona::test
