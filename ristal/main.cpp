// RISTAL: fits the parameters of explicit, steady-state, ODE and DAE models
// to measured data. No arguments; works in the current directory.
#include "ristal/ristal.hpp"
#include "runtime/process.hpp"

int main()
{
    tarvona::enable_fp_traps();
    tarvona::catch_termination_signals();
    tarvona::run_ristal();
}
