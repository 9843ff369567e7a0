// Verified models (inside the model language only): the evaluation entries
// run a compiled model through the verifier once and then without operand
// checks. See lumek/verifier.cpp.
#pragma once

#include "lumek/machine.hpp"

namespace tarvona::verified {

// One instruction of a verified program: an internal opcode and up to five
// operands, every operand already checked against its section.
struct Instr {
    int op, a, b, c, d, e;
};

// What the code needs of function record k, from its record.
struct FunctionDesc {
    int cell;    // index variable (indexed functions)
    int slot;    // first value slot
    int members; // number of members (indexed functions)
    int row;     // first gradient row
    int block;   // first Hessian block
    int entry;   // program index of its code start (model functions), else -1
};

// The outputs of one model function with code (a scalar function, or the
// members 1..members of an indexed one): where a run starts, the index cell
// that holds the member (0 for a scalar) and the first value slot, gradient
// row and Hessian block.
struct OutputRun {
    int entry, cell, members, slot, row, block;
};

// A compiled model that passed the verifier, kept with a copy of the words
// it was verified from (the header and sections 1 to 14: everything of IWA
// but the cells, which evaluation writes).
struct Model {
    int words;                     // IWA(1..words) verified
    const int* image;              // their copy
    SECTION_OFFSETS sections;      // the section offsets from the header
    bool ok[3];                    // may run without checks in derivative mode 0, 1, 2
    const Instr* program;
    const FunctionDesc* functions; // functions[k] for record k = 1..IWA(9)
    // The model functions in the order of their outputs. plain[mode]: every
    // output's cell, slot (and for mode 1 and 2 its row, for mode 2 its
    // block) lies in its section and there are no more outputs than the
    // header counts, so that the entries need none of these tests per call.
    const OutputRun* runs;
    int nruns;
    bool plain[3];
};

// The verified form of the model in IWA, or nullptr when it cannot run
// without checks (malformed code, an expression deeper than the stacks, a
// model too large for the verifier's static store): the entries then run the
// checking EVAL. The model is verified when it is first evaluated; later
// calls compare IWA(1..words) with the verified copy, so that a model whose
// header, records, pools or code a caller has written since is verified
// afresh, never run unchecked.
const Model* verified_model(const int* IWA, int LIWA);

// The verified form of the model in IWA when it has one already (its words
// equal a verified copy), else nullptr; verifies nothing. Cheaper than
// verified_model: the copy's header stands for the caller's, so that its
// section offsets need not be worked out again.
const Model* cached_model(const int* IWA, int LIWA);

// Whether the entries use verified models at all (on by default). Tests
// turn it off to compare the checking EVAL with the verified runs.
bool& use_verified_models();

// The sections of the caller's arrays a run works on.
struct Context {
    double* rpool;  // real pool, 1-based
    double* xv;     // variables, 1-based
    double* fv;     // function values, 1-based
    double* gstore; // gradient store (row s, variable j at gstore[s-1 + (j-1)*ldg])
    double* hstore; // Hessian store
    int* cells;     // integer cells, 1-based (the caller's IWA)
    int N, ldg, ldh;
};

// Runs the code of function program index `entry` in derivative mode 0, 1
// or 2 (the mode a run of EVAL would use) and returns 0 or an error code.
int run(const Model& m, int entry, int mode, const Context& cx, const machine::Levels& lv);

} // namespace tarvona::verified
