// Derivative hooks of the model language's external functions, and the
// templates of an external function's routines. The only external function,
// SIMPSN, takes its value from the host program and does not depend on the
// model variables, so its derivatives are zero.
#include "lumek/lumek.hpp"

namespace tarvona {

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
