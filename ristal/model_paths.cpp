// Stand-ins for the paths that are not yet part of RISTAL: a run that needs
// one of them says so on the console and ends, rather than computing
// something else.
#include "ristal/model_paths.hpp"

#include "runtime/process.hpp"
#include "runtime/units.hpp"

#include <string>

namespace tarvona {

namespace {

[[noreturn]] void not_in_this_build(const std::string& what)
{
    write_record(console_unit, " *** ERROR:  " + what + " not part of this build of RISTAL");
    write_record(console_unit, "");
    stop("Stop RISTAL");
}

} // namespace

void SHTFUN(int, int, const double*, double*) { not_in_this_build("Shooting is"); }

void SHTGRA(int, int, const double*, double*) { not_in_this_build("Shooting is"); }

void shooting_columns(int, int, int, double*, double*, const double*) { not_in_this_build("Shooting is"); }

} // namespace tarvona
