#include "plotview/readers.hpp"

#include "plotview/store.hpp"
#include "runtime/format.hpp"
#include "runtime/input.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <limits>

namespace tarvona::plotview {

namespace {

// Units of the control file and of each reader.
constexpr int CONTROL_UNIT = 10;
constexpr int GET2D_UNIT = 11;
constexpr int GET3D_UNIT = 12;
constexpr int GET3DF_UNIT = 13;

// Values this close to zero are stored as zero.
constexpr double TINY = 1.0e-20;

// Width of the fields of the control file, and where they start.
constexpr int FIELD_COLUMN = 11;

std::string file_name(std::string_view field) { return trimmed(field); }

[[noreturn]] void not_found(const char* reader, std::string_view file)
{
    console_line(std::string(" *** ERROR (") + reader + "): Plot file not found, " + std::string(file));
    error_stop();
}

void wrong_data(const char* reader, std::string_view file)
{
    console_line(std::string(" *** ERROR (") + reader + "): Wrong plot data in file " + std::string(file));
}

// A value that single precision cannot hold (or NaN) is wrong plot data:
// it would make every range and scale of the page meaningless.
bool storable(double v) { return std::isfinite(v) && std::fabs(v) <= FLT_MAX; }

// Whether the reader failed on the spelling of a value that is no number
// (NaN, Inf, Infinity, any case and sign): its message quotes the token.
bool failed_on_non_number(const ListReader& rd)
{
    const std::string& e = rd.error();
    const std::size_t a = e.find('\''), b = e.rfind('\'');
    if (a == std::string::npos || b <= a) return false;
    std::string t = e.substr(a + 1, b - a - 1);
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.erase(0, 1);
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t.rfind("nan", 0) == 0 || t == "inf" || t == "infinity";
}

// The records of a plot data file, each read as one list-directed READ of
// its numbers and counted, so that a message can name its line. A record
// must hold the numbers asked for: a READ that runs on into the next record
// would pair values of two records and lose the rest of the file's pairing.
class DataRecords {
public:
    explicit DataRecords(int unit) : unit_(unit), rd_(unit) {}

    enum class Got {
        values,       // n numbers from one record
        end,          // the end of the file before any number
        short_record, // fewer than n numbers on the record (a null value, a
                      // slash, the end of the file, or the numbers run on)
        bad_value,    // a value that is no number, or beyond single precision
        unreadable    // text: a record that cannot be read as numbers
    };

    // The first n numbers of the next record that holds any; blank records
    // before it are skipped, as a READ skips them.
    Got next(double* v, int n)
    {
        rd_.restart();
        start_ = read_;
        Got got = Got::values;
        for (int k = 0; k < n && got == Got::values; ++k) {
            // A null value or a slash leaves an item as it was: no number.
            v[k] = std::numeric_limits<double>::quiet_NaN();
            const IoStatus st = rd_.real(v[k]);
            if (st == IoStatus::eof) got = k == 0 ? Got::end : Got::short_record;
            else if (st == IoStatus::error) got = failed_on_non_number(rd_) ? Got::bad_value : Got::unreadable;
            else if (std::isnan(v[k])) got = Got::short_record;
            else if (!storable(v[k])) got = Got::bad_value;
            too_large_ = got == Got::bad_value && !std::isnan(v[k]);
        }
        read_ += rd_.records();
        const int first = rd_.first_item_record();
        if (first > 0 && rd_.records() > first && got != Got::end) got = Got::short_record;
        line_ = start_ + (first > 0 ? first : rd_.records());
        return got;
    }
    // One record as it stands (a separator).
    IoStatus raw(std::string& rec)
    {
        rd_.restart();
        start_ = read_;
        const IoStatus st = read_record(unit_, rec);
        if (st == IoStatus::ok) ++read_;
        line_ = read_;
        return st;
    }
    void rewind()
    {
        rewind_unit(unit_);
        rd_.restart();
        read_ = start_ = line_ = 0;
    }
    // The line of the record last read (of its first number).
    long long line() const { return line_; }
    // Whether the last bad value was a number too large for single precision.
    bool too_large() const { return too_large_; }
    // Whether the last record holding numbers had blank records before it,
    // and the line of the first of them.
    bool after_blank_records() const { return line_ > start_ + 1; }
    long long first_line() const { return start_ + 1; }

private:
    int unit_;
    ListReader rd_;
    long long read_ = 0;  // records read so far
    long long start_ = 0; // records read before the last READ
    long long line_ = 0;
    bool too_large_ = false;
};

// Whether a record that stands where a row of a grid must end holds a
// number: then the row goes on, and it is no separator.
bool holds_a_number(const std::string& rec)
{
    const std::size_t a = rec.find_first_not_of(" \t");
    if (a == std::string::npos) return false;
    const std::size_t b = rec.find_first_of(" \t,/", a);
    double v = 0.0;
    return parse_list_real(std::string_view(rec).substr(a, b == std::string::npos ? std::string::npos : b - a), v);
}

// Inputs are opened for reading only, and the run remembers them: no print
// goes over one of them.
bool open_old(int unit, std::string_view file) { return open_input_unit(unit, file); }

// The line of a record that is wrong plot data, and why, for a record of a
// file whose records hold `numbers` numbers; empty where no record is at
// fault (the file ended).
std::string wrong_record_line(const DataRecords& in, DataRecords::Got got, int numbers)
{
    using Got = DataRecords::Got;
    const std::string line = " Line " + std::to_string(in.line()) + ": ";
    switch (got) {
    case Got::short_record: return line + "fewer than " + std::to_string(numbers) + " numbers";
    case Got::bad_value: return line + (in.too_large() ? "a value beyond single precision" : "a value that is not a number");
    case Got::unreadable: return line + "a value that is not a number";
    default: return {};
    }
}

// The grid reader of GET3D and GET3DV.
void read_grid(const char* reader, std::string_view file, float* X, float* Y, float* Z, int& nx, int& ny)
{
    using Got = DataRecords::Got;
    const int unit = GET3D_UNIT;
    if (!open_old(unit, file)) not_found(reader, file);
    DataRecords in(unit);
    double v[3];
    auto stop_at = [&](long long i, long long j, const std::string& why = {}) {
        close_unit(unit);
        wrong_data(reader, file);
        console_line(ListRecord().integer(i).integer(j).str());
        if (!why.empty()) console_line(why);
        error_stop();
    };
    // A row that ends before NY records, or goes on past them, or rows
    // beyond NX: the values would be placed in the wrong cells.
    auto stop_unlike_rows = [&](long long i, long long j, long long line) {
        stop_at(i, j,
                " Line " + std::to_string(line) + ": the rows of the file are not NX = " + std::to_string(nx) +
                    " rows of NY = " + std::to_string(ny) + " records");
    };
    if (nx == 0 || ny == 0) {
        // First pass: the rows and their length from the changes of x.
        long long counted = 0;
        // A record that cannot be read (a separator) is tried once more at
        // the next record; a value that is no number is wrong data at once.
        auto read_record3 = [&](long long i, long long j) {
            Got got = in.next(v, 3);
            if (got == Got::unreadable) got = in.next(v, 3);
            if (got == Got::short_record || got == Got::unreadable || got == Got::bad_value)
                stop_at(i, j, wrong_record_line(in, got, 3));
            return got == Got::values;
        };
        long long i = 1, j = 1, NY = 0;
        if (!read_record3(i, j)) {
            nx = ny = 0; // an empty file: no grid at all
            close_unit(unit);
            return;
        }
        count_values(1);
        ++counted;
        X[0] = static_cast<float>(v[0]);
        Y[0] = static_cast<float>(v[1]);
        double row_x = v[0];
        while (true) {
            ++j;
            if (!read_record3(i, j)) break;
            count_values(1);
            ++counted;
            Y[j - 1] = static_cast<float>(v[1]);
            if (v[0] != row_x) {
                NY = j - 1;
                ++i;
                j = 1;
                X[i - 1] = static_cast<float>(v[0]);
                row_x = v[0];
            }
        }
        nx = static_cast<int>(i);
        ny = static_cast<int>(NY);
        // Rows of unequal length can make NX*NY exceed what was counted; the
        // store must still hold the whole grid.
        const long long cells = static_cast<long long>(nx) * ny;
        if (cells > counted) count_values(cells - counted);
    }
    // Second pass: the values, row by row; the separators must stand where
    // NX and NY say the rows end.
    in.rewind();
    for (long long i = 1; i <= nx; ++i) {
        double row_x = X[i - 1];
        for (long long j = 1; j <= ny; ++j) {
            const Got got = in.next(v, 3);
            if (got != Got::values) stop_at(i, j, wrong_record_line(in, got, 3));
            // Blank records between rows do no harm; inside a row they end it.
            if (j > 1 && in.after_blank_records()) stop_unlike_rows(i, j, in.first_line());
            double y = v[1];
            // Equal neighbours would give a grid cell of zero width.
            if (j > 1 && std::fabs(y - static_cast<double>(Y[j - 2])) < TINY) y = y == 0.0 ? 1.0e-12 : y + y * 1.0e-6;
            Y[j - 1] = static_cast<float>(y);
            const double z = std::fabs(v[2]) < TINY ? 0.0 : v[2];
            Z[(i - 1) + static_cast<long long>(nx) * (j - 1)] = static_cast<float>(z);
            row_x = v[0];
        }
        std::string separator;
        // The end of the file is accepted here; an empty grid reads nothing.
        if (ny > 0 && in.raw(separator) == IoStatus::ok && holds_a_number(separator))
            stop_unlike_rows(i, ny + 1, in.line());
        X[i - 1] = static_cast<float>(row_x);
    }
    // Values after the last row: the file holds more rows than NX.
    if (static_cast<long long>(nx) * ny > 0) {
        const Got got = in.next(v, 3);
        if (got == Got::values || got == Got::short_record || got == Got::bad_value)
            stop_unlike_rows(nx + 1, 1, in.line());
    }
    close_unit(unit);
}

// The record as the console may show it: printable characters only (a
// binary file would send raw bytes to the terminal), and not past the
// control file's columns.
std::string printable(std::string_view rec)
{
    constexpr std::size_t SHOWN = 90; // label and value columns
    std::string s;
    for (std::size_t k = 0; k < rec.size() && k < SHOWN; ++k) {
        const auto c = static_cast<unsigned char>(rec[k]);
        s += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
    }
    if (rec.size() > SHOWN) s += "...";
    return s;
}

// Reads one record of the control file; the file ending early is an error.
struct ControlFile {
    std::string name;
    int line = 0;
    std::string rec;

    void next()
    {
        if (read_record(CONTROL_UNIT, rec) != IoStatus::ok) {
            close_unit(CONTROL_UNIT);
            console_line(" *** ERROR: Control file ends early, " + name);
            error_stop();
        }
        ++line;
    }
    // An integer field; nothing but blanks may follow it, so that a value
    // standing in the wrong columns is an error rather than a silent 0.
    int integer(int width)
    {
        next();
        int v = 0;
        std::string why;
        const std::size_t after = static_cast<std::size_t>(FIELD_COLUMN - 1 + width);
        const bool trailing = rec.size() > after && rec.find_first_not_of(" \t", after) != std::string::npos;
        if (trailing || !read_int_field(rec, FIELD_COLUMN, width, v, &why)) {
            close_unit(CONTROL_UNIT);
            console_line(" *** ERROR: Wrong value in control file, " + name);
            console_line(" Line " + std::to_string(line) + ": " + printable(rec));
            error_stop();
        }
        return v;
    }
    std::string text()
    {
        next();
        return read_text_field(rec, FIELD_COLUMN, TEXT_WIDTH);
    }
    [[noreturn]] void bad_count(const std::string& what, const std::string& allowed)
    {
        close_unit(CONTROL_UNIT);
        console_line(" *** ERROR: Wrong " + what + " in control file, " + name);
        console_line(" Line " + std::to_string(line) + ": " + printable(rec) + "   (" + allowed + ")");
        error_stop();
    }
};

// The check of a logarithmic x axis on the values just read.
void check_log_axis(const float* x, int n)
{
    for (int k = 0; k < n; ++k)
        if (!(x[k] > 0.0f)) plot_stop("At least one datafile cannot be used with LOG=1!", error_stop_status);
}

void read_curve_file(ControlFile& cf, long long& off_x, long long& off_y, int& count)
{
    auto& S = PLOT_STORE;
    const std::string file = file_name(cf.text());
    off_x = S.next_x;
    off_y = S.next_y;
    GET2D(file, X_at(off_x), Y_at(off_y), count);
    S.next_x += count;
    S.next_y += count;
    if (S.plot_type == SHADED_CURVES && count > MAXPT7) {
        console_line(" *** ERROR (GET2D): Too many points for plot type 7 in file " + file);
        console_line(ListRecord().text("At most").integer(MAXPT7).text("points per file allowed.").str());
        error_stop();
    }
    if (S.LOG == 1) {
        if (S.plot_type == SHADED_CURVES) TRFLOG(X_at(off_x), count, S.LOG);
        if (S.plot_type == CURVES) check_log_axis(X_at(off_x), count);
    }
}

} // namespace

std::string control_file_name(int argc, const char* const* argv)
{
    if (argc > 1 && argv[1] && *argv[1]) return trimmed(argv[1]);
    return DEFAULT_CONTROL_FILE;
}

void count_values(long long more)
{
    auto& S = PLOT_STORE;
    if (S.total + more > MAXDAT) {
        close_all_units();
        console_line(ListRecord()
                         .text("*** ERROR: Too many data points! Only")
                         .integer(MAXDAT)
                         .text("values allowed.")
                         .str());
        error_stop();
    }
    S.total += more;
}

void GET2D(std::string_view file, float* x, float* y, int& n)
{
    using Got = DataRecords::Got;
    n = 0;
    if (!open_old(GET2D_UNIT, file)) not_found("GET2D", file);
    DataRecords in(GET2D_UNIT);
    double v[2];
    while (true) {
        const Got got = in.next(v, 2);
        if (got == Got::end) break;
        if (got != Got::values) {
            close_unit(GET2D_UNIT);
            wrong_data("GET2D", file);
            console_line(wrong_record_line(in, got, 2));
            error_stop();
        }
        count_values(1);
        x[n] = static_cast<float>(v[0]);
        y[n] = static_cast<float>(std::fabs(v[1]) < TINY ? 0.0 : v[1]);
        ++n;
    }
    close_unit(GET2D_UNIT);
}

void GET3D(std::string_view file, float* x, float* y, float* z, int& nx, int& ny)
{
    read_grid("GET3D", file, x, y, z, nx, ny);
}

void GET3DV(std::string_view file, float* x, float* y, float* z, int& nx, int& ny)
{
    read_grid("GET3DV", file, x, y, z, nx, ny);
}

void GET3DF(std::string_view file, float* x, float* y, float* z, int& n)
{
    using Got = DataRecords::Got;
    const int unit = GET3DF_UNIT;
    if (!open_old(unit, file)) not_found("GET3DF", file);
    DataRecords in(unit);
    double v[3];
    auto stop_at = [&](int k, const std::string& why = {}) {
        close_unit(unit);
        wrong_data("GET3DF", file);
        console_line(ListRecord().integer(k).str());
        if (!why.empty()) console_line(why);
        error_stop();
    };
    if (n == 0) {
        // Counted to the first record that is not three numbers; a value
        // that is no number, or a record of too few, is wrong data, not the
        // end of the points.
        Got got;
        while ((got = in.next(v, 3)) == Got::values) {
            count_values(1);
            ++n;
        }
        if (got == Got::short_record || got == Got::bad_value) stop_at(n + 1, wrong_record_line(in, got, 3));
        in.rewind();
    }
    for (int k = 1; k <= n; ++k) {
        const Got got = in.next(v, 3);
        if (got != Got::values) stop_at(k, wrong_record_line(in, got, 3));
        x[k - 1] = static_cast<float>(v[0]);
        y[k - 1] = static_cast<float>(v[1]);
        z[k - 1] = static_cast<float>(std::fabs(v[2]) < TINY ? 0.0 : v[2]);
    }
    close_unit(unit);
}

void TRFLOG(float* x, int n, int LOG)
{
    if (LOG != 1) return;
    check_log_axis(x, n);
    for (int k = 0; k < n; ++k) x[k] = static_cast<float>(std::log10(static_cast<double>(x[k])));
}

int LENGTH(std::string_view legend)
{
    for (int pos = 12; pos >= 2; --pos)
        if (pos <= static_cast<int>(legend.size()) && legend[static_cast<std::size_t>(pos - 1)] != ' ') return pos;
    return 1;
}

void read_control_file(const std::string& name)
{
    auto& S = PLOT_STORE;
    S.next_x = S.next_y = S.next_z = 1;
    S.total = 0;
    if (!open_old(CONTROL_UNIT, name)) {
        console_line(" *** ERROR: Control file not found, " + name);
        error_stop();
    }
    ControlFile cf{name, 0, {}};
    S.output_mode = cf.integer(1);
    // Mode 3 is the front end's "show nothing": the files are still read and
    // checked, and the run ends normally without a window or a print.
    if (S.output_mode < 1 || S.output_mode > 3) cf.bad_count("output mode", "1 to 3 allowed");
    S.plot_type = cf.integer(1);
    if (S.plot_type < CURVES || S.plot_type > SHADED_SURFACE_POINTS) cf.bad_count("plot type", "1 to 8 allowed");
    const int type = S.plot_type;
    S.window_caption = cf.text();
    S.title = cf.text();
    S.x_caption = cf.text();
    S.y_caption = cf.text();
    if (is_grid_type(type)) S.z_caption = cf.text();
    S.LOG = cf.integer(1);
    S.nsets = cf.integer(4);
    if (S.nsets < 1 || S.nsets > MAXSET) cf.bad_count("number of sets", "1 to 200 allowed");
    S.sets_per_page = cf.integer(2);
    if (S.sets_per_page < 0) cf.bad_count("number of sets per page", "0 or more allowed");
    if (is_grid_type(type)) {
        S.sets_per_page = 0;
        S.view_angle = cf.integer(3);
        S.view_direction = cf.integer(3);
        S.step_updown = cf.integer(3);
        S.step_leftright = cf.integer(3);
        if (type == ISOMETRIC || type == CONTOUR) S.step_leftright = 90;
    }
    const int n = S.nsets;
    if (type == CURVES || type == SHADED_CURVES) {
        for (int s = 1; s <= n; ++s)
            read_curve_file(cf, S.model_x[s - 1], S.model_y[s - 1], S.NC[s - 1]);
        for (int s = 1; s <= n; ++s)
            read_curve_file(cf, S.data_x[s - 1], S.data_y[s - 1], S.ND[s - 1]);
    } else if (is_bar_group(type)) {
        for (int s = 1; s <= n; ++s) {
            const std::string file = file_name(cf.text());
            S.data_x[s - 1] = S.next_x;
            S.data_y[s - 1] = S.next_y;
            GET2D(file, X_at(S.next_x), Y_at(S.next_y), S.ND[s - 1]);
            S.next_x += S.ND[s - 1];
            S.next_y += S.ND[s - 1];
            if (S.ND[s - 1] > MAXBAR) {
                console_line(" *** ERROR (GET2D): Too many bars in file " + file);
                console_line(ListRecord().text("At most").integer(MAXBAR).text("bars allowed.").str());
                error_stop();
            }
        }
    } else if (is_grid_type(type)) {
        for (int s = 1; s <= n; ++s) {
            const std::string grid = file_name(cf.text());
            int nx = cf.integer(4);
            if (nx < 0) cf.bad_count("grid size", "0 to 9999 allowed");
            int ny = cf.integer(4);
            if (ny < 0) cf.bad_count("grid size", "0 to 9999 allowed");
            S.model_x[s - 1] = S.next_x;
            S.model_y[s - 1] = S.next_y;
            S.model_z[s - 1] = S.next_z;
            count_values(static_cast<long long>(nx) * ny);
            if (type == ISOMETRIC || type == CONTOUR)
                GET3D(grid, X_at(S.next_x), Y_at(S.next_y), Z_at(S.next_z), nx, ny);
            else
                GET3DV(grid, X_at(S.next_x), Y_at(S.next_y), Z_at(S.next_z), nx, ny);
            S.NX[s - 1] = nx;
            S.NY[s - 1] = ny;
            const long long cells = static_cast<long long>(nx) * ny;
            S.next_x += cells;
            S.next_y += cells;
            S.next_z += cells;
            if (type == SHADED_SURFACE_POINTS) {
                const std::string points = file_name(cf.text());
                int count = cf.integer(4);
                if (count < 0) cf.bad_count("number of points", "0 to 9999 allowed");
                S.data_x[s - 1] = S.next_x;
                S.data_y[s - 1] = S.next_y;
                S.data_z[s - 1] = S.next_z;
                count_values(count);
                GET3DF(points, X_at(S.next_x), Y_at(S.next_y), Z_at(S.next_z), count);
                S.NF[s - 1] = count;
                S.next_x += count;
                S.next_y += count;
                S.next_z += count;
            }
        }
    }
    S.legend_length = 0;
    for (int s = 1; s <= n; ++s) {
        S.legend[s - 1] = cf.text();
        S.legend_length = std::max(S.legend_length, LENGTH(S.legend[s - 1]));
    }
    close_unit(CONTROL_UNIT);
}

} // namespace tarvona::plotview
