// The reduction actions of the parser: what they share (access to the
// compiled model and the name table, the compile-time evaluation EVALCA, the
// closing of an open spline) and the declaration routines that stand as
// routines of their own.
//
//   actions.cpp       dispatch by rule number
//   declarations.cpp  PARAMETER, SET OF INDICES, index expressions, two-index
//                     TABLE heads, table lines, CONINT/LININT, VARIABLE, INDEX
//   constants.cpp     REAL CONSTANT and INTEGER CONSTANT lines (CASE41..CASE53)
//   tables.cpp        one-index TABLE heads and SPLINE blocks (CASE54, CAS131..CAS137)
//   functions.cpp     FUNCTION blocks, statements, expressions, the closing pass
#pragma once

#include "lumek/compiler.hpp"

namespace tarvona {

// Error codes the actions set.
namespace compile_error {
inline constexpr int already_declared = 4;
inline constexpr int undeclared = 7;
inline constexpr int wrong_kind = 8;
inline constexpr int store_full = 32;
inline constexpr int index_mismatch = 33;
inline constexpr int wrong_shape = 35;
inline constexpr int wrong_arguments = 36;
inline constexpr int label_twice = 57;
inline constexpr int label_missing = 58;
inline constexpr int real_into_index = 59;
inline constexpr int not_increasing = 63;
inline constexpr int constant_out_of_range = 23; // as a real literal beyond the double range
inline constexpr int not_an_instruction = 26;      // a word of the code that no opcode has (internal)
} // namespace compile_error

// The compiled model as the actions write it: the store routines with the
// arrays, used lengths, offsets and error code bound. Each write returns
// false (IERR set) when it fails.
struct ModelStore {
    int LIWA;
    int& LIWAU;
    int* IWA;
    int LWA;
    int& LWAU;
    double* WA;
    SECTION_OFFSETS& OFFS;
    int& IERR;

    // Header word k.
    int count(int k) const { return IWA[k - 1]; }
    int& header(int k) const { return IWA[k - 1]; }
    // Field f of record r of a record kind.
    int field(int k, int r, int f) const { return GETIWA(k, r, f, IWA, LIWA, OFFS); }
    // Entry i of a one-word integer kind.
    int entry(int k, int i) const { return GETIWA(k, i, 0, IWA, LIWA, OFFS); }
    double real(int i) const { return GETWA(kind::REAL_POOL, i, WA, LWA, OFFS); }

    bool put1(int k, int ival, double rval, int pos)
    {
        PUT1(ival, rval, k, pos, LIWA, LIWAU, IWA, LWA, LWAU, WA, OFFS, IERR);
        return IERR == 0;
    }
    bool append(int k, int v) { return put1(k, v, 0.0, 0); }
    bool overwrite(int k, int pos, int v) { return put1(k, v, 0.0, pos); }
    bool append_real(double v) { return put1(kind::REAL_POOL, 0, v, 0); }
    bool overwrite_real(int pos, double v) { return put1(kind::REAL_POOL, 0, v, pos); }
    // n zero entries of a one-word kind. A count beyond the array's free room
    // fails at once with 32, as its first failing append would.
    bool append_zeros(int k, long long n);
    // A record of the kind's width (5, 4, 4, 3, 7 fields for kinds 1, 3, 5,
    // 7, 9): appended for pos 0, else written over record pos.
    bool record(int k, const int* rec, int pos = 0);
    // The code section: append a word; cut back to ncode words.
    bool emit(int word) { return append(kind::CODE, word); }
    void cut_code(int ncode) { UNVPF(ncode, LIWA, LIWAU, IWA, OFFS); }
};

inline ModelStore store_of(ActionContext& ax)
{
    return ModelStore{ax.LIWA, ax.LIWAU, ax.IWA, ax.LWA, ax.LWAU, ax.WA, ax.cs.OFFS, ax.IERR};
}

// The name table's kinds and references, by name number 1..MAXNAM.
struct Names {
    int* NAMEKIND;
    int* NAMEREF;
    int MAXNAM;
    int& kind(int n) const { return Vec<int>(NAMEKIND, MAXNAM)(n); }
    int& ref(int n) const { return Vec<int>(NAMEREF, MAXNAM)(n); }
};

inline Names names_of(CompileState& cs) { return Names{cs.NAMEKIND, cs.NAMEREF, MAXNAM}; }

// Makes `name` an index variable with a new cell of section 15 when it is
// undeclared, keeps it when it already is one; any other kind gives 8.
bool make_index_variable(const Names& nm, ModelStore& st, int name);

// The index-set record of a name declared by SET OF INDICES, or 0.
inline int set_record(const Names& nm, int name) { return nm.kind(name) == tok::INDEX ? nm.ref(name) : 0; }

// Integer value of an evaluated real, rounded half away from zero; false
// when it does not fit 32 bits (or is no number).
bool round_to_integer(double x, int& value);

// Evaluates the code from position MARK + 1 of the code section to its end
// word at compile time: derivative mode 0, no derivative list, the model as
// compiled so far (variables and function values still 0). IRES and RRES are
// the evaluator's integer and real results; IERR the evaluator's error.
void EVALCA(int LIWA, int* IWA, int LWA, double* WA, SECTION_OFFSETS& OFFS, int MARK, int& IRES, double& RRES,
            int& IERR);

// Computes the coefficients of the spline whose knots wait for them
// (SPLOPEN), with SPLNES's error 66 for fewer than 4 knots.
bool close_open_spline(CompileState& cs, ModelStore& st, int& ILINE);

// The room test of every maker of a function value slot: the real sections at
// their sizes must fit WA.
bool function_slots_fit(const ModelStore& st);
// Adds m value slots (and in derivative modes m gradient rows, in mode 2 m
// Hessian blocks) to the counts, with the room test.
bool add_function_slots(ModelStore& st, int MODE, int m);

// ---- Inline actions by group (errors through ax.IERR) ----------------------

void declaration_action(int rule, ActionContext& ax); // declarations.cpp
bool is_declaration_rule(int rule);
void function_action(int rule, ActionContext& ax);    // functions.cpp
void closing_pass(ActionContext& ax);                  // rule 1

// ---- Constant declarations (one routine per rule) --------------------------
// Symbol k of the rule's L symbols is YYV[TOP - L + k]; NAMEKIND and NAMEREF
// point to name 1; MARK is the declaration mark behind which the line's
// expression was compiled. On failure IERR is set and ILINE decreased by one.

#define TARVONA_CONSTANT_ACTION(name)                                                                                  \
    void name(const int* YYV, int TOP, int* NAMEKIND, int* NAMEREF, int MAXNAM, int& IERR, int& ILINE, int LIWA,       \
              int& LIWAU, int* IWA, int LWA, int& LWAU, double* WA, SECTION_OFFSETS& OFFS, int MARK)
TARVONA_CONSTANT_ACTION(CASE41); // NAME = expr              (real scalar)
TARVONA_CONSTANT_ACTION(CASE42); // NAME(I) = expr, I IN S   (real vector)
TARVONA_CONSTANT_ACTION(CASE43); // NAME(a) = expr           (real element)
TARVONA_CONSTANT_ACTION(CASE44); // NAME(I,J) = expr, I IN S1, J IN S2 (real matrix)
TARVONA_CONSTANT_ACTION(CASE45); // NAME(a1,a2) = expr       (real matrix element)
TARVONA_CONSTANT_ACTION(CASE49); // the same five for INTEGER CONSTANT lines
TARVONA_CONSTANT_ACTION(CASE50);
TARVONA_CONSTANT_ACTION(CASE51);
TARVONA_CONSTANT_ACTION(CASE52);
TARVONA_CONSTANT_ACTION(CASE53);
#undef TARVONA_CONSTANT_ACTION

// ---- One-index TABLE head and SPLINE blocks ---------------------------------

// TABLE NAME(I), I2 IN SET: a real vector of zeros; TAB1SET := SET.
void CASE54(const int* YYV, int TOP, int* NAMEKIND, int* NAMEREF, int MAXNAM, int& IERR, int& ILINE, int LIWA,
            int& LIWAU, int* IWA, int LWA, int& LWAU, double* WA, SECTION_OFFSETS& OFFS, int& TAB1SET);
// SPLINE NAME: declares the spline whose knots follow.
void CAS131(const int* YYV, int TOP, int* NAMEKIND, int* NAMEREF, int MAXNAM, int& IERR, int& ILINE, int LIWA,
            int& LIWAU, int* IWA, SECTION_OFFSETS& OFFS, int& CURINT, int& SPLOPEN);
// Knot lines x y, x -y, -x y, -x -y of the spline CURINT.
#define TARVONA_KNOT_ACTION(name)                                                                                      \
    void name(const int* YYV, int TOP, int* NAMEREF, int MAXNAM, int& IERR, int& ILINE, int LIWA, int& LIWAU,          \
              int* IWA, int LWA, int& LWAU, double* WA, SECTION_OFFSETS& OFFS, int CURINT)
TARVONA_KNOT_ACTION(CAS134);
TARVONA_KNOT_ACTION(CAS135);
TARVONA_KNOT_ACTION(CAS136);
TARVONA_KNOT_ACTION(CAS137);
#undef TARVONA_KNOT_ACTION

} // namespace tarvona
