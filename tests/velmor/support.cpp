/*
 * Builds the velmor.dat text from a Problem's fields, writes it with a model file into a temporary
 * directory and runs the program there, and reads back what the tests check of a result file.
 * run_problem writes both files before it calls run_program, and both exist only when VELMOR_EXE
 * is defined. The other helpers give the expected console text of an input error, reals written
 * with all their digits, and the heat model with a chosen number of fitting functions.
 */
#include "support.hpp"

#include <cstdio>
#include <sstream>

namespace tarvona::velmor::test {

// One line per record in the fixed order of the file: repeated records such as IPODE, IPFIT,
// parameters and data rows come out once per element, so an empty vector leaves its records out.
std::string Problem::text() const
{
    std::vector<std::string> l;
    l.push_back(base);
    {
        std::string id = ident;
        // The identifier fills exactly 8 columns before its trailing field; a longer one is cut to
        // 8.
        id.resize(8, ' ');
        l.push_back(id + "      0");
    }
    for (const auto& t : titles) l.push_back(t);
    for (const auto& t : labels) l.push_back(t);
    l.push_back(labelled("NPAR", {npar, nbp, ndes}, 5));
    l.push_back(labelled("NPDE", {npde}, 5));
    l.push_back(labelled("NPAE", {npae}, 5));
    l.push_back(labelled("NCPL", {nodec, naec}, 5));
    for (const auto& p : ipode) l.push_back(labelled("IPODE", {p}, 5));
    for (const auto& p : ipae) l.push_back(labelled("IPAE", {p}, 5));
    l.push_back(labelled("NCPB", {ncpb}, 5));
    l.push_back(labelled("NRES", {nres}, 5));
    l.push_back(labelled("NEQ", {neq}, 5));
    for (const auto& c : constraints) l.push_back(c);
    l.push_back(labelled("NTIME", {ntime}, 5));
    l.push_back(labelled("NMEA", {nmea}, 5));
    for (const auto& p : ipfit) l.push_back(labelled("IPFIT", {p}, 5));
    l.push_back(labelled("NPLOT", {nplot}, 5));
    l.push_back(labelled("REPORT", {report}, 5));
    l.push_back(labelled("STENCL", {stencil}, 5));
    l.push_back(labelled("APPROX", {approx}, 5));
    l.push_back(labelled("FLFLAG", {flflag}, 5));
    l.push_back(labelled("APFLUX", {apflux}, 10));
    l.push_back(labelled("METHOD", {method, norm, grad, dformula, dscaling}, 5));
    l.push_back(labelled("OPT1", {opt1, ialpha}, 5));
    l.push_back(labelled("OPT2", {opt2}, 5));
    l.push_back(labelled("OUTPUT", {output}, 5));
    l.push_back(labelled("TOL1", {tol1}, 10));
    l.push_back(labelled("TOL2", {tol2}, 10));
    l.push_back(labelled("TOL3", {tol3}, 10));
    l.push_back(labelled("ODEP1", {odep1}, 5));
    l.push_back(labelled("ODEP2", {odep2}, 5));
    l.push_back(labelled("ODEP3", {odep3}, 5));
    l.push_back(labelled("BAND", {band}, 5));
    l.push_back(labelled("ODEE1", {odee1}, 10));
    l.push_back(labelled("ODEE2", {odee2}, 10));
    l.push_back(labelled("ODEE3", {odee3}, 10));
    l.push_back(labelled("XLEFT", {xleft}, 10));
    for (const auto& a : areas) {
        std::string first = a.name;
        first.resize(10, ' ');
        std::string len = a.length, np = a.npoints;
        // The length is right-aligned in 10 columns and the point count in 5: "1." becomes eight
        // blanks then "1.". Wider strings are left as they are.
        len.insert(0, len.size() < 10 ? 10 - len.size() : 0, ' ');
        np.insert(0, np.size() < 5 ? 5 - np.size() : 0, ' ');
        l.push_back(first + len + np + "    0    0");
        int i = 0;
        // Each area's components are labelled COMP1, COMP2 and so on, counting again from 1 in
        // every area.
        for (const auto& c : a.components) l.push_back(labelled("COMP" + std::to_string(++i), c, 5));
    }
    for (const auto& p : params) l.push_back(labelled(p.name, {p.lower, p.start, p.upper}, 20));
    l.push_back(labelled("WSCALE", {wscale}, 5));
    for (const auto& r : rows) l.push_back(r);
    for (const auto& t : tail) l.push_back(t);
    // The break records come after the tail, at the very end of the file.
    for (const auto& b : breaks) l.push_back(b);
    std::string s;
    for (const auto& x : l) s += x + "\n";
    return s;
}

#ifdef VELMOR_EXE
RunResult run_program(const TempDir& dir) { return test_support::run_program_in(dir, VELMOR_EXE); }

RunResult run_problem(const TempDir& dir, const Problem& p, const std::string& model)
{
    dir.write("velmor.dat", p.text());
    // The model file takes its name from p.base, so a test that changes base gets a model file of
    // that name.
    dir.write(p.base + ".fun", model);
    return run_program(dir);
}
#endif

void write_example(const TempDir& dir, const std::string& name)
{
    const std::string ex = "examples/" + name + "/";
    dir.write("velmor.dat", source_file(ex + "velmor.dat"));
    dir.write(name + ".fun", source_file(ex + name + ".fun"));
}

std::string input_error_console(const std::vector<std::string>& lines)
{
    return test_support::input_error_console(lines, "Stop VELMOR");
}

std::string number(double v)
{
    char buf[40];
    // %.17G keeps enough digits to read the same double back; a whole number such as 1 prints as
    // "1" and gets a "." below, so the file holds "1.".
    std::snprintf(buf, sizeof buf, "%.17G", v);
    std::string s = buf;
    if (s.find_first_of(".E") == std::string::npos) s += ".";
    return s;
}

std::string heat_model(int fits, const std::string& more)
{
    std::string m = "*     VARIABLE\n      D, U, UX, UXX, X, T\n*     FUNCTION UT\n      UT = D*UXX\n"
                    "*     FUNCTION U0\n      U0 = SIN(3.14159265358979324*X)\n*     FUNCTION BL\n      BL = 0\n"
                    "*     FUNCTION BR\n      BR = 0\n";
    // F1 to F<fits> each return U; `more` follows them, just before the END line.
    for (int f = 1; f <= fits; ++f) m += "*     FUNCTION F" + std::to_string(f) + "\n      F" + std::to_string(f) + " = U\n";
    return m + more + "*     END\n";
}

ResultFile read_result(const std::string& text)
{
    ResultFile r;
    std::istringstream in(text);
    int npar = 0, nobs = 0;
    in >> npar;
    r.params.resize(static_cast<std::size_t>(npar));
    for (auto& p : r.params) in >> p;
    in >> nobs;
    // Each observation row holds five numbers; only the first, the model value, is kept.
    for (int n = 0; n < nobs; ++n) {
        double m, d, rel, w, dw;
        in >> m >> d >> rel >> w >> dw;
        r.model.push_back(m);
    }
    in >> r.residual;
    // The set values, the gradient values and the four counters are read only to reach the return
    // code after them.
    int nset = 0, nres = 0, counters[4];
    in >> nset;
    for (int j = 0; j < nset; ++j) {
        double c;
        in >> c;
    }
    in >> nres;
    // The loop runs to nres inclusive, so nres + 1 values are read: one more than nres.
    for (int j = 0; j <= nres; ++j) {
        double g;
        in >> g;
    }
    for (int& c : counters) in >> c;
    in >> r.code;
    return r;
}

} // namespace tarvona::velmor::test
