// Derivative hooks of the model language's external functions, the search
// for a call of one in a compiled model, and the templates of an external
// function's routines. The only external function, SIMPSN, takes its value
// from the host program and does not depend on the model variables, so its
// derivatives are zero.
#include "lumek/lumek.hpp"

namespace tarvona {

bool calls_external(int IEXT, const int* IWA, int LIWA)
{
    SECTION_OFFSETS OFFS;
    if (LIWA < 15 || !compute_section_offsets(IWA, OFFS)) return false;
    // The code section is one run of instructions, each as long as its
    // opcode says, from its first word to its last. A word that is no opcode
    // where an instruction starts: no compiled model (its evaluation would
    // stop there with error 26).
    const long long first = OFFS(kind::CODE), n = IWA[kind::CODE - 1];
    if (first + n > LIWA) return false;
    const int* code = IWA + first; // code[p - 1] is word p
    for (long long p = 1; p <= n;) {
        const int length = instruction_length(code[p - 1]);
        if (length == 0) return false;
        if (code[p - 1] == op::EXTERN && p < n && code[p] == IEXT) return true;
        p += length;
    }
    return false;
}

void EXTGRA(int IEXT, const double* /*X*/, int N, double* GRAD, int* IARG)
{
    if (IEXT != extfn::SIMPSN) return;
    for (int i = 0; i < N; ++i) GRAD[i] = 0.0;
    IARG[0] = IARG[1] = 0;
}

void EXTHES(int IEXT, const double* /*X*/, int N, double* HESS, int* IARG)
{
    if (IEXT != extfn::SIMPSN) return;
    const long long nn = static_cast<long long>(N) * N;
    for (long long i = 0; i < nn; ++i) HESS[i] = 0.0;
    IARG[0] = IARG[1] = 0;
}

void EXF001(const double* /*X*/, int /*N*/, double& VALUE) { VALUE = 0.0; }

void EXG001(const double* /*X*/, int N, double* GRAD)
{
    for (int i = 0; i < N; ++i) GRAD[i] = 0.0;
}

void EXH001(const double* /*X*/, int N, double* HESS)
{
    const long long nn = static_cast<long long>(N) * N;
    for (long long i = 0; i < nn; ++i) HESS[i] = 0.0;
}

} // namespace tarvona
