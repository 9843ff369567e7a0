// PLOT_STORE: everything plotview reads from the control file and the plot
// data files, kept in one global record with fixed tables for the whole run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvona::plotview {

// Values of all sets together in each coordinate array.
constexpr long long MAXDAT = 10'000'000;
// Sets (the size of the per-set tables).
constexpr int MAXSET = 200;
// Width of every text of the control file.
constexpr int TEXT_WIDTH = 80;
// Points of one curve or data file of plot type 7, which copies each set
// into local arrays before drawing.
constexpr int MAXPT7 = 2000;
// Bars of one bar chart (the size of its label array).
constexpr int MAXBAR = 1000;

// Plot types.
enum PlotType : int {
    CURVES = 1,
    ISOMETRIC = 2,
    BARS = 3,
    CONTOUR = 4,
    SHADED_SURFACE = 5,
    SHADED_BARS = 6,
    SHADED_CURVES = 7,
    SHADED_SURFACE_POINTS = 8,
};

bool is_curve_group(int type);   // 1, 4, 7
bool is_surface_group(int type); // 2, 5, 8
bool is_bar_group(int type);     // 3, 6
bool is_grid_type(int type);     // 2, 4, 5, 8

// Paging state of the window: the grey-out variables are ints as the
// window's buttons read them.
struct PageState {
    int last_set = 0;
    int first_set = 1;
    int sets_per_page = 1;
    int next_enabled = 0;
    int prev_enabled = 0;
};

// The bitmap the window shows: its size, the handle of its drawing context
// and the device record that hands it to the drawing layer.
struct DeviceRecord {
    int code = 7;
    int* handle = nullptr;
    int zero = 0;
};

struct BitmapState {
    int width = 0;
    int height = 0;
    int handle = 0;
    DeviceRecord device;
};

struct PlotStoreRecord {
    // Settings from the control file.
    int output_mode = 0;
    int plot_type = 0;
    std::string window_caption, title, x_caption, y_caption, z_caption; // 80 characters each
    int LOG = 0;
    int nsets = 0;
    int sets_per_page = 0;
    int view_angle = 0;
    int view_direction = 0;
    int step_updown = 0;
    int step_leftright = 0;

    std::array<std::string, MAXSET> legend; // 80 characters each
    int legend_length = 1;                  // greatest LENGTH over the legends

    // Running offsets (1-based) into X, Y, Z and the running total of values.
    long long next_x = 1, next_y = 1, next_z = 1;
    long long total = 0;

    // Per set, index s-1 for set s.
    std::array<long long, MAXSET> model_x{}, model_y{}, model_z{};
    std::array<long long, MAXSET> data_x{}, data_y{}, data_z{};
    std::array<int, MAXSET> NC{}, ND{}, NX{}, NY{}, NF{};

    PageState page;
    BitmapState bitmap;

    // The window's marker size; the window page set-up rescales it.
    double window_marker_size = 0.00015;
};

extern PlotStoreRecord PLOT_STORE;

// The shared coordinate arrays, single precision, 1-based through the
// accessors below.
extern float STORE_X[MAXDAT];
extern float STORE_Y[MAXDAT];
extern float STORE_Z[MAXDAT];

inline float* X_at(long long offset) { return STORE_X + (offset - 1); }
inline float* Y_at(long long offset) { return STORE_Y + (offset - 1); }
inline float* Z_at(long long offset) { return STORE_Z + (offset - 1); }

// Back to the state at program start (the coordinate arrays are not cleared).
void reset_plot_store();

// A stop of the program: the stop text and the exit status. The readers
// throw it; the program's main catches it, closes the files, writes the
// text and exits with the status.
struct PlotStop {
    std::string text;
    int status = 0;
};
[[noreturn]] void plot_stop(std::string_view text, int status);
// The stop of every error of the reading phase.
[[noreturn]] void error_stop();

// A message line on the program's console; tests may catch the lines.
void console_line(std::string_view text);
void set_console_sink(std::vector<std::string>* sink); // nullptr: the console

// Text of a fixed-width field without its trailing blanks.
std::string trimmed(std::string_view s);

} // namespace tarvona::plotview
