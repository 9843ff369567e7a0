// The model language's entries as ADMMOD calls them.
#include "ristal/model_interface.hpp"

#include "runtime/process.hpp"
#include "runtime/units.hpp"

namespace tarvona {

namespace {

// The model language is not linked into the program yet: a run that reaches
// the model says so and ends.
[[noreturn]] void no_model_language()
{
    write_record(console_unit, " *** ERROR:  The model language is not part of this build of RISTAL");
    write_record(console_unit, "");
    stop("Stop RISTAL");
}

void compile_unavailable(int, double*, int, int*, int, int&, int&, int&, int&, int, int&, int&) { no_model_language(); }
void values_unavailable(const double*, int, double*, int, const bool*, double*, int, int*, int, const int*, int, int&)
{
    no_model_language();
}
void gradients_unavailable(const double*, int, double*, int, double*, int, const bool*, double*, int, int*, int,
                           const int*, int, int&)
{
    no_model_language();
}

} // namespace

ModelLanguage lumek_model_language() { return {compile_unavailable, values_unavailable, gradients_unavailable}; }

} // namespace tarvona
