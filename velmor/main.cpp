// VELMOR: fits the parameters of systems of one-dimensional PDEs, discretised
// in space by the method of lines, to measured data. No arguments; works in
// the current directory.
#include "runtime/process.hpp"
#include "velmor/velmor.hpp"

// Before the static records are set up (some take their pages from the
// system then): an allocation that fails at any time ends the run with its
// message.
[[gnu::constructor(102)]] static void catch_allocation_failures_from_the_start()
{
    tarvona::catch_allocation_failures("VELMOR");
}

int main()
{
    tarvona::enable_fp_traps();
    tarvona::catch_termination_signals();
    tarvona::velmor::run_velmor();
}
