// The LUMEK model language: compiled-model store, evaluator and evaluation
// entries.
//
// A compiled model lives entirely in two caller-owned arrays, the integers IWA
// and the reals WA. IWA(1..15) is a header that counts the entries of the
// fifteen sections (see kind:: in tokens.hpp); every section's start follows
// from the header alone (SECTION_OFFSETS). Sections are packed: an append
// moves everything behind the section.
//
//   IWA: header, sections 1, 2, 3, 4, 5, 7, 9, 14, 15
//   WA:  sections 6, 8, 11, 12, 13, then the evaluator's work areas
//
// Record tables (sections 1, 3, 5, 7, 9: 5, 4, 4, 3 and 7 fields) are stored
// field by field: with n records, field f of record r is
// IWA(OFFS(k) + (f-1)*n + r).
//
// Calling convention: arrays are passed as pointers to their element 1 (so
// IWA[0] is IWA(1)) together with their lengths; scalars that a routine sets
// are references. Error codes are the model language's: 0 success, positive
// an error.
#pragma once

#include "lumek/tokens.hpp"
#include "runtime/view.hpp"

#include <string>
#include <vector>

namespace tarvona {

// Capacity of the parser's name table.
inline constexpr int MAXNAM = 2000;
// Length of a name in the name table (blank-padded).
inline constexpr int NAME_LENGTH = 20;
using NameText = char[NAME_LENGTH];

// Depth of the evaluator's value, index and loop stacks, and the number of
// derivative levels the stack work areas hold.
inline constexpr int EVAL_STACK_DEPTH = 10;

// Start offsets of the sections: entry i of a one-word section k is
// IWA(OFFS(k) + i) or WA(OFFS(k) + i). OFFS(10) is not defined.
struct SECTION_OFFSETS {
    int v[15] = {15, 15, 15, 15, 15, 0, 15, 0, 15, 0, 0, 0, 0, 15, 15}; // an empty model
    int& operator()(int k)
    {
#ifdef TARVONA_CHECKED
        if (k < 1 || k > 15) view_bounds_fault("section offset", k, 1, 15, 1);
#endif
        return v[k - 1];
    }
    int operator()(int k) const
    {
#ifdef TARVONA_CHECKED
        if (k < 1 || k > 15) view_bounds_fault("section offset", k, 1, 15, 1);
#endif
        return v[k - 1];
    }
};

// Recomputes OFFS(1..15) (all but 10) from the header IWA(1..15).
void section_offsets(const int* IWA, SECTION_OFFSETS& OFFS);
// The same; false (OFFS unchanged) for a header that belongs to no compiled
// model (a negative count, or sections beyond the integer range).
bool compute_section_offsets(const int* IWA, SECTION_OFFSETS& OFFS);

// ---------------------------------------------------------------------------
// The store (used by the compiler). POS = 0 appends, POS > 0 overwrites entry
// POS, which must exist. Writers recompute OFFS from the header after every
// successful write; they work from the header, so a stale OFFS on entry does
// no harm. Errors: 34 kind not accepted or POS not an entry; 32 array full
// (the count and used length have then been increased and nothing stored:
// the model is unusable).

// One-word entries: IVAL into the integer kinds 2, 4, 14, 15, RVAL into the
// real kinds 6, 8, 11.
void PUT1(int IVAL, double RVAL, int KIND, int POS, int LIWA, int& LIWAU, int* IWA, int LWA, int& LWAU,
          double* WA, SECTION_OFFSETS& OFFS, int& IERR);
// Records: PUT3 into kind 7, PUT4 into kind 3 or 5, PUT5 into kind 1, PUT7
// into kind 9. REC points to the fields 1..w.
void PUT3(const int* REC, int KIND, int POS, int LIWA, int& LIWAU, int* IWA, SECTION_OFFSETS& OFFS, int& IERR);
void PUT4(const int* REC, int KIND, int POS, int LIWA, int& LIWAU, int* IWA, SECTION_OFFSETS& OFFS, int& IERR);
void PUT5(const int* REC, int KIND, int POS, int LIWA, int& LIWAU, int* IWA, SECTION_OFFSETS& OFFS, int& IERR);
void PUT7(const int* REC, int KIND, int POS, int LIWA, int& LIWAU, int* IWA, SECTION_OFFSETS& OFFS, int& IERR);

// Field IFIELD of record IREC for the record kinds 1, 3, 5, 7, 9 (a section
// of at most one record returns field IFIELD whatever IREC is); entry IREC
// for the one-word kinds 2, 4, 14, 15. Another kind, or an address outside
// IWA(1..LIWA), stops the program (an internal error of the compiler).
int GETIWA(int KIND, int IREC, int IFIELD, const int* IWA, int LIWA, const SECTION_OFFSETS& OFFS);
// WA(OFFS(KIND) + IREC) for kinds 6, 8, 11, 12, 13; as GETIWA otherwise.
double GETWA(int KIND, int IREC, const double* WA, int LWA, const SECTION_OFFSETS& OFFS);

// Cuts the code section back to NCODE words (0 <= NCODE <= IWA(14)), moving
// section 15 down and clearing the words it leaves.
void UNVPF(int NCODE, int LIWA, int& LIWAU, int* IWA, SECTION_OFFSETS& OFFS);

// Pools a literal or a name and returns its index: ITYPE 262 (integer
// literal) its integer-pool position, 263 (real literal) its real-pool
// position, 264 (identifier) its name number; 0 on failure with IERR 22
// (unreadable integer), 23 (unreadable real), 27 (identifier longer than 20),
// 32 (pool or name table full) or 26 (unknown ITYPE, with a console line).
// TEXT(1:LTEXT) is the token text, at most 40 characters. NAMES, NAMEKIND and
// NAMEREF point to name 1 of the parser's table of MAXNAM entries. An equal
// literal already in the pool is shared, unless its entry is an element of a
// vector, matrix, table or interpolation data, which later declarations may
// overwrite.
int INSERT(const char* TEXT, int LTEXT, int ITYPE, int LIWA, int& LIWAU, int* IWA, int LWA, int& LWAU, double* WA,
           SECTION_OFFSETS& OFFS, int MAXNAM, NameText* NAMES, int* NAMEKIND, int* NAMEREF, int& NNAMES, int& IERR);

// Length of WA a compiled model needs for evaluation in derivative mode 0, 1
// or 2 (-1 for another mode).
long long needed_wa_length(const int* IWA, int MODE);

// WA(first..last) := 0, cut to WA(1..length): how the compiler clears the
// words it takes into use beyond the used length.
void clear_words(double* WA, long long first, long long last, long long length);

// The compile entry's dump: IWA(1) .. IWA(LIWAU - IWA(15)) as I6, one per
// line, then the real pool WA(1) .. WA(IWA(6)) as D24.17. Both ranges are cut
// to the arrays, so a model left inconsistent by a failed store is dumped
// without reading past them. Returns false on a write error.
bool dump_compiled_model(int IOUT, const int* IWA, int LIWA, int LIWAU, const double* WA, int LWA);

// ---------------------------------------------------------------------------
// Compiling. SYMINP compiles the model text open on unit IIN into WA(1..LWA)
// and IWA(1..LIWA) for derivative mode MODE (0 values, 1 gradients, 2
// Hessians): LWAU the length of WA the model needs in that mode, LIWAU the
// words of IWA in use, NVAR and NFMOD its numbers of variables and function
// values. IERR 0 on success, else an error code with ILINE the line at which
// compilation stopped (a model-text line for the preprocessor's codes 68 to
// 72, otherwise a line of the preprocessed text). IOUT > 0 dumps the compiled
// model on that unit; ITLEVEL 1, 2 or 3 traces the lexer, the parser or both
// on unit ITUNIT. A scratch file goes to the first free unit from 10 upward
// for the duration of the call.
void SYMINP(int IIN, int IOUT, double* WA, int LWA, int* IWA, int LIWA, int& LWAU, int& LIWAU, int& IERR, int& ILINE,
            int MODE, int& NVAR, int& NFMOD, int ITUNIT, int ITLEVEL);
// What the last SYMINP noted about a model it compiled: the names of its
// variables by position, X(1..NVAR) ("" for a member of a vector variable),
// and every FUNCTION block that assigns its own function nowhere (its value
// stays 0), with the line of its header in the model file. Empty after a
// compile that failed.
struct UnassignedFunction {
    std::string name;
    int line = 0;
};
struct ModelNotes {
    std::vector<std::string> variables;
    std::vector<UnassignedFunction> unassigned;
    void reset()
    {
        variables.clear();
        unassigned.clear();
    }
};
const ModelNotes& model_notes();
// Why the last SYMINP could not use its scratch file (IERR 1): "cannot
// write the model compiler's scratch file: No space left on device", or
// "" when it could.
const std::string& scratch_file_failure();
// The first unit number from 10 upward that is not connected.
void NEXTID(int& IUNIT);

// ---------------------------------------------------------------------------
// Evaluation.

// Runs the compiled code from position START of section 14 to the next end
// word (-1) on the evaluator's stack machine. The sections are found from the
// header of IWA. MODE is the derivative mode (0, 1, 2); it is set to 0 when
// NVLIST is 0. N is the number of model variables, HDIM the dimension of a
// Hessian level (must equal N in mode 2, else IERR 59). LDG and LDH are the
// leading dimensions of the gradient store (section 12) and the Hessian store
// (section 13). GSTACK holds 10 gradient levels of N reals, HSTACK 10 Hessian
// levels of HDIM*HDIM reals. IVLIST(1..NVLIST) lists the variables over which
// derivatives are propagated. On reaching -1, IRES := the top of the index
// stack and RRES := the top of the value stack, each only when its stack is
// not empty. IERR is set to the first error and otherwise left alone: 73
// when the run's budget of loop work is spent (a loop that never ends), 74
// for a variable listed twice.
void EVAL(int START, int& IRES, double& RRES, int& MODE, int N, int HDIM, int* IWA, double* WA, int LDG, int LDH,
          double* GSTACK, double* HSTACK, const int* IVLIST, int NVLIST, int& IERR);

// The evaluator's state that survives a run: the integer arguments of the
// last external-function call.
struct EvaluatorState {
    int IARG[2] = {0, 0};
    void reset() { IARG[0] = IARG[1] = 0; }
};
EvaluatorState& evaluator_state();

// Evaluation entries. X(1..N) is the point (N must be IWA(8), else IERR 43);
// M the number of model outputs (must be IWA(11) - IWA(9) + IWA(10), else
// 44); only outputs with ACTIVE(i) true are evaluated and written. DFVAL(MDF,
// N) receives the gradients, DDFVAL(MDF, N, N) the Hessians (MDF >= M).
// SYMGRA needs a model compiled with gradients (else 67), SYMHES one compiled
// with Hessians (else 62). WA and IWA must hold at least the lengths the
// compile entry reported (else 32). Any other code is the evaluator's.
void SYMFUN(const double* X, int N, double* FVAL, int M, const bool* ACTIVE, double* WA, int LWA, int* IWA, int LIWA,
            const int* IVLIST, int NVLIST, int& IERR);
void SYMGRA(const double* X, int N, double* FVAL, int M, double* DFVAL, int MDF, const bool* ACTIVE, double* WA,
            int LWA, int* IWA, int LIWA, const int* IVLIST, int NVLIST, int& IERR);
void SYMHES(const double* X, int N, double* FVAL, int M, double* DFVAL, double* DDFVAL, int MDF, const bool* ACTIVE,
            double* WA, int LWA, int* IWA, int LIWA, const int* IVLIST, int NVLIST, int& IERR);

// The entries verify a model when they first evaluate it and keep the
// verified form with a copy of its words; at every later call they compare
// the caller's words with the copy, so that a model written since (even
// directly, behind the model language's back) is never run in its old form.
// The model language's own writers (SYMINP and the store routines) also move
// a store version on. A program that writes its IWA only through them says
// so with seal_model_store(IWA, true) after compiling: the entries then take
// an unchanged version as unchanged words and leave the comparison out. It
// unseals the array (false) before it writes into it or releases it.
void seal_model_store(const int* IWA, bool sealed);

// SYMFUN at the points 1..NPT of a grid, for a host that evaluates one model
// at many points (the method of lines). Before point P the variables
// IVARY(1..NVARY) of X take the values XSRC[i-1][(P-1)*XSTEP[i-1]]; the
// point is then evaluated exactly as SYMFUN(X, N, FVAL, M, ACTIVE, ...)
// would evaluate it (values, IERR, and what is left in WA and IWA); then
// the outputs IOUT..IOUT+NOUT-1 of FVAL go to FPT[(P-1)*LDF + 0..NOUT-1].
// No code of the caller runs between the points, so the model and the
// arguments are checked once per call (ACTIVE is read at the start), not
// once per point. The run stops after the first point whose evaluation
// fails (IERR set), or, with STOP_ON_FP, after a point that leaves the
// invalid, division-by-zero or overflow flag raised (for a host that masks
// the traps and gives such points up); that point's outputs are not copied.
// NDONE is the number of points evaluated and copied. A variable outside
// 1..N is IERR 43, outputs outside 1..M 44 (nothing evaluated).
void SYMFUN_GRID(int NPT, int NVARY, const int* IVARY, const double* const* XSRC, const int* XSTEP, int IOUT,
                 int NOUT, double* FPT, int LDF, bool STOP_ON_FP, int& NDONE, double* X, int N, double* FVAL, int M,
                 const bool* ACTIVE, double* WA, int LWA, int* IWA, int LIWA, const int* IVLIST, int NVLIST,
                 int& IERR);

// True for the evaluation errors that the values at the point cause rather
// than the model: a division by zero (9), a power outside its domain (47),
// ATANH, LOG or LOG10, SQRT, ASIN, ACOS or ACOSH outside its domain (51 to
// 56). They are the faults that IEEE arithmetic would flag as a division by
// zero or an invalid operation, which the evaluator catches first; a program
// that can step back from such a point may treat them as it treats those.
// Every other code is a fault of the model or of its caller.
constexpr bool evaluation_error_of_the_point(int IERR)
{
    return IERR == 9 || IERR == 47 || (IERR >= 51 && IERR <= 56);
}

// Cubic coefficients of a spline of N + 1 knots (5 reals per knot) in place
// from S(1); N < 3 gives IERR 66 and ILINE - 1.
void SPLNES(double* S, int N, int& IERR, int& ILINE);

// ---------------------------------------------------------------------------
// External functions. EXTFUN is the host program's: each program (and each
// test binary that evaluates models) defines it once. It sets VALUE for the
// external function IEXT (1 = SIMPSN) with the integer arguments IARG(1..2);
// X(1..N) is the model's variable vector. It must not evaluate a model.
void EXTFUN(int IEXT, const double* X, int N, double& VALUE, int* IARG);
// Whether the code of the compiled model in IWA(1..LIWA) calls the external
// function IEXT anywhere: a host that has no value for it can refuse the
// model before it evaluates it. False for arrays that hold no compiled model.
bool calls_external(int IEXT, const int* IWA, int LIWA);
// The derivatives of the external functions: SIMPSN's are zero.
void EXTGRA(int IEXT, const double* X, int N, double* GRAD, int* IARG);
void EXTHES(int IEXT, const double* X, int N, double* HESS, int* IARG);
// Templates of the value, gradient and Hessian routines of an external
// function number 1; nothing calls them.
void EXF001(const double* X, int N, double& VALUE);
void EXG001(const double* X, int N, double* GRAD);
void EXH001(const double* X, int N, double* HESS);

} // namespace tarvona
