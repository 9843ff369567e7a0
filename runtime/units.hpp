// Fortran-style numbered units: sequential text files connected by number.
//
// Unit 6 is the console (standard output) and is always connected. A file
// opened "UNKNOWN" or "OLD" is positioned at its start and keeps its contents
// until the first record is written; from then on the file ends after the
// last record written, as a Fortran sequential write does. So a problem file
// opened "UNKNOWN" can be read, and a result file opened "UNKNOWN" over an old
// one is overwritten, never left with a tail of its previous contents.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvona {

enum class IoStatus { ok, eof, error };

constexpr int console_unit = 6;

// Connects `unit` to the file `name`. status is "OLD" (must exist), "NEW"
// (must not exist), "UNKNOWN" (either), "REPLACE" (created or emptied) or
// "SCRATCH" (a nameless temporary file, deleted when closed; name is ignored).
// An already connected unit is closed first. Returns false, with a reason in
// *why, when the file cannot be opened.
bool open_unit(int unit, std::string_view name, std::string_view status, std::string* why = nullptr);
void close_unit(int unit);
void close_all_units();
void rewind_unit(int unit);
bool unit_is_open(int unit);
// Name the unit was opened with ("" for scratch and the console).
std::string unit_name(int unit);

// Writes one record (the text and a line end). An unconnected unit is
// connected to "fort.<unit>" first, as gfortran does. False when the record
// could not be written (a full disk, a file opened read-only); records are
// buffered, so a failure may show on a later call than the one that caused it.
bool write_record(int unit, std::string_view text);
// Hands the buffered records to the file; false when that fails (so a
// writer can tell that its last records were lost).
bool flush_unit(int unit);
// Why the first failed write or flush of the unit failed ("" when none did,
// or the unit is not connected).
std::string unit_error(int unit);

// Console records held back while a computation runs whose messages matter
// only if it completes (a trial point that may be abandoned). While a hold
// exists, records for the console are kept in order instead of written; when
// the last hold ends they are written as they came. discard() drops the
// records kept since its hold began (an inner hold's records belong to the
// outer one until it ends). A stop writes what is held before its own text.
class ConsoleHold {
public:
    ConsoleHold();
    ~ConsoleHold();
    ConsoleHold(const ConsoleHold&) = delete;
    ConsoleHold& operator=(const ConsoleHold&) = delete;
    std::vector<std::string> discard();

private:
    std::size_t first_;
};

// Writes every held console record now and ends all holds.
void release_held_console();

// Reads the next record into `line`, without its line end (LF or CR LF) and
// without a trailing CR. A last line without a line end is a record.
IoStatus read_record(int unit, std::string& line);
// Number of records read since the unit was opened or rewound.
int records_read(int unit);

} // namespace tarvona
