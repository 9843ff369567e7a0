#include "fitting/history_lines.hpp"

#include "runtime/format.hpp"
#include "runtime/units.hpp"

#include <algorithm>
#include <string>

namespace tarvona {

namespace {

constexpr int HISTORY = 40;

void history(std::string_view line) { write_record(HISTORY, line); }

std::string dashes(int indent, int n)
{
    return std::string(static_cast<std::size_t>(indent), ' ') + std::string(static_cast<std::size_t>(n), '-');
}

} // namespace

void history_banner(std::string_view title)
{
    history("");
    history("");
    history(dashes(4, 68));
    history(Record().x(5).a(title));
    history(dashes(4, 68));
    history("");
}

void history_long_banner(std::string_view title, int indent, int ndashes)
{
    for (int i = 0; i < 4; ++i) history("");
    history(dashes(indent, ndashes));
    history(Record().x(5).a(title));
    history(dashes(indent, ndashes));
}

void history_section(std::string_view title)
{
    history("");
    history("");
    history(Record().x(5).a(title));
    history("");
}

void history_value(std::string_view label, double value) { history(Record().x(8).a(label).d(value, 16, 8)); }

void history_counter(std::string_view label, int value) { history(Record().x(8).a(label).i(value, 4)); }

void history_vector(std::string_view label, const double* values, int n)
{
    history(Record().x(8).a(label));
    if (n <= 0) history(""); // the format's record break still ends a record
    for (int first = 0; first < n; first += 4) {
        Record row;
        row.x(9);
        for (int k = first; k < std::min(n, first + 4); ++k) row.d(values[k], 16, 8);
        history(row);
    }
}

void history_heading(std::string_view text) { history(Record().x(8).a(text)); }

void history_not_evaluable(std::string_view why)
{
    history(" *** WARNING: Model not evaluable at trial point (" + std::string(why) + "), step reduced");
}

void history_last_evaluated_point()
{
    history(" *** WARNING: Fit ended at a trial point that cannot be evaluated; the results are those of the "
            "last point evaluated");
}

void history_fit_overflow(std::string_view why, std::string_view where)
{
    history(" *** ERROR: " + std::string(why) + " in " + std::string(where) +
            "; the results are those of the last point evaluated");
}

void history_stage_not_completed(std::string_view stage, std::string_view why)
{
    history(" *** WARNING: " + std::string(stage) + " not completed (" + std::string(why) + ")");
}

void residual_table_row(int& counter, double ssq)
{
    if (counter < 0) return;
    if (counter == 0) {
        history(Record().x(11).a("ItNo         Residual"));
        history("");
    }
    history(Record().x(10).i(counter, 4).d(ssq, 20, 6));
    ++counter;
}

} // namespace tarvona
