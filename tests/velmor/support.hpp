// Helpers of the VELMOR tests: problem files built from their fields, and
// runs of the program (the temporary directories, files and runs come from
// tests/support).
#pragma once

#include "tests/support/files.hpp"
#include "tests/support/problem_files.hpp"
#include "tests/support/runs.hpp"

#include <functional>
#include <string>
#include <vector>

namespace tarvona::velmor::test {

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

// The fields of velmor.dat in file order; text() writes the file. The
// defaults are a simulation of the heat equation u_t = D u_xx on one area
// [0, 1] of 11 points with u = 0 at both ends (boundary type 1), one
// parameter D, three measurement times and one fitting function at x = 0.5.
struct Problem {
    std::string base = "heat";
    std::string ident = "HEAT";
    std::string titles[4] = {"Heat equation", "", "", ""};
    std::string labels[3] = {"time", "x", "u"};
    std::string npar = "1", nbp = "0", ndes = "0";
    std::string npde = "1", npae = "0", nodec = "0", naec = "0";
    std::vector<std::string> ipode, ipae;
    std::string ncpb = "2", nres = "0", neq = "0";
    std::vector<std::string> constraints; // whole lines
    std::string ntime = "3", nmea = "1";
    std::vector<std::string> ipfit = {"6"};
    std::string nplot = "0", report = "0", stencil = "3", approx = "1", flflag = "0", apflux = "0.";
    std::string method = "0", norm = "2", grad = "1", dformula = "0", dscaling = "0";
    std::string opt1 = "0", ialpha = "0", opt2 = "0", output = "0";
    std::string tol1 = "1.0E-8", tol2 = "0.", tol3 = "0.";
    std::string odep1 = "4", odep2 = "0", odep3 = "0", band = "0";
    std::string odee1 = "1.0E-7", odee2 = "1.0E-7", odee3 = "0.";
    std::string xleft = "0.";
    struct Area {
        std::string name, length, npoints;
        std::vector<std::vector<std::string>> components; // BTL, BTR, IDIFSL per component
    };
    std::vector<Area> areas = {{"AREA1", "1.", "11", {{"1", "1", "0"}}}};
    struct Parameter {
        std::string name, lower, start, upper;
    };
    std::vector<Parameter> params = {{"D", "0.", "1.", "10."}};
    std::string wscale = "0";
    std::vector<std::string> rows = {"0.1 0.5 1.", "0.2 0.3 1.", "0.3 0.2 1."};
    std::vector<std::string> tail = {labelled("INTEGR", {"0"}, 5), labelled("ORDER", {"2"}, 5),
                                     labelled("CPRINT", {"0"}, 5), labelled("CMAXIT", {"0"}, 5),
                                     labelled("CACC", {"0."}, 10)};
    std::vector<std::string> breaks; // after the tail: the NBT record and its rows

    std::string text() const;
};

// Runs the VELMOR program in dir.
RunResult run_program(const TempDir& dir);
// Writes velmor.dat of p and the model file <base>.fun, then runs the
// program in dir.
RunResult run_problem(const TempDir& dir, const Problem& p, const std::string& model);
// Copies the bundled example examples/<name> (velmor.dat, <name>.fun) into dir.
void write_example(const TempDir& dir, const std::string& name);

// The console text of an input error: the run's first empty line, the
// message lines, the empty line and the stop text.
std::string input_error_console(const std::vector<std::string>& lines);

// A real with all its digits, for problem files.
std::string number(double v);

// The heat equation u_t = D u_xx from u = sin(pi x) with u = 0 at both
// ends, with `fits` fitting functions U and then the lines `more` (further
// functions, ending with their own line ends).
std::string heat_model(int fits, const std::string& more = "");

// What the tests read of a result file: the parameters, the model value of
// every observation row, the residual and the return code.
struct ResultFile {
    std::vector<double> params;
    std::vector<double> model; // per observation row
    double residual = 0;
    int code = -1;
};
ResultFile read_result(const std::string& text);

} // namespace tarvona::velmor::test
