// VELMOR: fits the parameters of systems of one-dimensional PDEs, discretised
// in space by the method of lines, to measured data. No arguments; works in
// the current directory.
#include "runtime/process.hpp"
#include "velmor/velmor.hpp"

int main()
{
    tarvona::enable_fp_traps();
    tarvona::catch_termination_signals();
    tarvona::velmor::run_velmor();
}
