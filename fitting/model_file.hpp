// The model file of a fitting program: the arrays its compiled model lives
// in, opening the file, and the stop when the model language fails during an
// evaluation. Each program passes its capacities, its words and its stop text.
#pragma once

#include "fitting/problem_records.hpp"

#include <string_view>

namespace tarvona {

// Lengths of the model language's real and integer arrays of a compiled model.
constexpr int LWA_MODEL = 200000;
constexpr int LIWA_MODEL = 100000;

// The compiled model and the evaluation vectors that a program's model
// interface owns for the run, at the program's capacities of variables and
// model functions: XVAR holds the variables, then the function values, then
// the gradient matrix (leading dimension NFMOD, one column per variable).
// The lengths, flags and list come first, on the page where the model's
// arrays begin: a run touches the start of each array, and each page first
// touched costs a page fault.
template <int MAXVAR, int MAXFMOD>
struct CompiledModelArrays {
    static constexpr int LXVAR = MAXVAR + MAXFMOD * (1 + MAXVAR);
    int LWAU = 0, LIWAU = 0;
    int NVAR = 0, NFMOD = 0;
    int NVLIST = 0; // the length of the variable list as the owner last set it up
    bool ACTIVE[MAXFMOD];
    int IVLIST[MAXVAR];
    double WA[LWA_MODEL];
    int IWA[LIWA_MODEL];
    double XVAR[LXVAR];
};

// Opens the model file `name` read-only on `unit`. A file that cannot be
// read is an input error of its own (opening it to write would create an
// empty one and report a syntax error): ERROR 50 with the system's reason.
void open_model_file(int unit, std::string_view name, const ProgramWords& words);

// An error of the model language during an evaluation: its code on the
// console, then the error stop with the program's stop text.
[[noreturn]] void model_evaluation_failed(int ierr, std::string_view stop_text);

} // namespace tarvona
