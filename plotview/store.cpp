/*
 * Defines the run-wide plot store and its three coordinate tables, sorts plot types into groups,
 * and routes stops and messages: a stop is thrown as a PlotStop for the caller to catch, and a
 * console line goes to the sink a test set, else to the console unit.
 */
#include "plotview/store.hpp"

#include "runtime/process.hpp"
#include "runtime/units.hpp"

namespace tarvona::plotview {

PlotStoreRecord PLOT_STORE;
float STORE_X[MAXDAT];
float STORE_Y[MAXDAT];
float STORE_Z[MAXDAT];

bool is_curve_group(int type) { return type == CURVES || type == CONTOUR || type == SHADED_CURVES; }
bool is_surface_group(int type)
{
    return type == ISOMETRIC || type == SHADED_SURFACE || type == SHADED_SURFACE_POINTS;
}
bool is_bar_group(int type) { return type == BARS || type == SHADED_BARS; }
bool is_grid_type(int type) { return is_surface_group(type) || type == CONTOUR; }

void reset_plot_store() { PLOT_STORE = PlotStoreRecord{}; }

void plot_stop(std::string_view text, int status) { throw PlotStop{std::string(text), status}; }

void error_stop() { plot_stop("ERROR", error_stop_status); }

namespace {
std::vector<std::string>* console_sink = nullptr;
}

void set_console_sink(std::vector<std::string>* sink) { console_sink = sink; }

void console_line(std::string_view text)
{
    // While a sink is set, lines are only collected and none reaches the console unit.
    if (console_sink)
        console_sink->emplace_back(text);
    else
        write_record(console_unit, text);
}

std::string trimmed(std::string_view s)
{
    // Strips blanks and tabs at both ends, not only trailing ones; an all-blank field gives an
    // empty string.
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

} // namespace tarvona::plotview
