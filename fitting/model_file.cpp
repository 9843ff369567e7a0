/*
 * Opens a fitting program's model file for reading, ending the run with ERROR 50 when that fails,
 * and reports a model-language error during an evaluation on the console before the program's
 * error stop.
 */
#include "fitting/model_file.hpp"

#include "runtime/format.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"

#include <string>

namespace tarvona {

void open_model_file(int unit, std::string_view name, const ProgramWords& words)
{
    std::string why;
    // On success the unit stays open for reading; otherwise `why` holds the system's reason, which
    // ERROR 50 quotes.
    if (open_input_unit(unit, name, &why)) return;
    write_record(console_unit, " *** ERROR 50:  Cannot read the model function file: " + why);
    input_error_exit(words);
}

void model_evaluation_failed(int ierr, std::string_view stop_text)
{
    write_record(console_unit, "");
    write_record(console_unit, " *** ERROR: Something wrong when evaluating model function.");
    write_record(console_unit, Record().x(1).a("           Error code of LUMEK: ").i(ierr, 4));
    write_record(console_unit, "");
    error_stop(stop_text);
}

} // namespace tarvona
