// Fortran-style numbered units: sequential text files connected by number.
//
// Unit 6 is the console (standard output) and is always connected; each
// console record is handed on when written, so that a pipe or a file shows
// a run's progress as it happens. A file
// opened "UNKNOWN" or "OLD" is positioned at its start and keeps its contents
// until the first record is written; from then on the file ends after the
// last record written, as a Fortran sequential write does. So a problem file
// opened "UNKNOWN" can be read, and a result file opened "UNKNOWN" over an old
// one is overwritten, never left with a tail of its previous contents.
#pragma once

#include "runtime/file_replacement.hpp"

#include <functional>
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

// An input of the run: opened for reading only, and remembered, so that no
// output file is ever opened over it (under its own name, a symbolic link or
// a hard link). False, with a reason in *why, when it cannot be opened.
bool open_input_unit(int unit, std::string_view name, std::string* why = nullptr);
// The input that `name` is another name of ("" when none): what it was
// opened as.
std::string run_input_named_by(std::string_view name);
// Forgets the inputs (tests that run several programs in one process).
void forget_run_inputs();

// How an output file reaches the disk.
enum class OutputForm {
    // Written to a file without a name (or, where the file system has none,
    // a temporary file) in the same directory, which replaces the named file
    // only when the unit is closed without a failed record: a full disk, an
    // error stop, a trap, a signal or a kill leaves the old file (or none),
    // never a torn one.
    whole,
    // Written in place, every record handed to the file as it is written:
    // what was written survives any end of the run. A record that cannot be
    // written whole (a full disk) is cut off again, and no record follows
    // it: the file always holds the records up to one, whole. The file is
    // new: it replaces what the name held in one step (a link is replaced,
    // never written through).
    progress,
};
// Connects `unit` to a new output file `name`. Refuses a name that is an
// input of the run ("it is the input file <input>"), a directory, or a
// name holding a NUL. The new file takes over the rights (see FileRights)
// of the earlier file of that name that the start of the run replaced
// (open_run_history), else those of the user's own regular file the name
// holds now. False, with a reason in *why, when refused or it cannot be
// created. A history opens only through open_run_history.
bool open_output_unit(int unit, std::string_view name, OutputForm form, std::string* why = nullptr);

// Connects `unit` to the history file `name` of a run, which is the run's
// hold on the files of its base name: a new file, locked (flock) until the
// process ends, that takes the name in one step from what it held. A run
// that starts while a live run (or another program) holds the earlier
// history locked is refused ("another run is under way in this folder and
// writes it"), and so is one that cannot take that lock ("cannot replace
// '<name>': its lock cannot be taken: <reason>"); a killed run holds
// nothing. `earlier` names the other files of an earlier run that this run
// writes anew: a name among them that is an input of the run is refused
// ("it is the input file <input>"); the others are moved aside once the
// history has its name, and where one cannot move ("cannot replace
// '<name>': <reason>", whatever the system's reason) every file goes back as
// it was (RunStart). They are removed once all moved; the new files of
// their names take over their rights. False, with the file and the reason
// in *failed and *why, and in *stranded each file that could not be put
// back, with where it is.
bool open_run_history(int unit, std::string_view name, const std::vector<std::string>& earlier,
                      std::string* failed = nullptr, std::string* why = nullptr,
                      std::vector<StrandedFile>* stranded = nullptr);

// For tests: whole outputs written to named temporary files, as on a file
// system without nameless ones (true again restores the default).
namespace unit_testing {
void use_nameless_temporaries(bool use);
} // namespace unit_testing

// Closes the unit. False, with the reason in *why, when a record or the
// close itself failed; a whole output file then leaves the old file as it
// was. An unconnected unit closes without failure.
bool close_unit(int unit, std::string* why = nullptr);
// Closes every unit but the console. Whole output files still open are
// completed when `complete_whole_files`, else dropped (the old files stay).
void close_all_units(bool complete_whole_files = true);
void rewind_unit(int unit);
bool unit_is_open(int unit);
// Name the unit was opened with ("" for scratch and the console).
std::string unit_name(int unit);

// Writes one record (the text and a line end). An unconnected unit is
// connected to "fort.<unit>" first, as gfortran does. False when the record
// could not be written (a full disk, a file opened read-only); records are
// buffered, so a failure may show on a later call than the one that caused it.
// A file written as the run goes on takes no record after one that failed,
// even where room is freed later: it ends with the last whole record before.
bool write_record(int unit, std::string_view text);
// Hands the buffered records to the file; false when that fails (so a
// writer can tell that its last records were lost).
bool flush_unit(int unit);
// Why the first failed write or flush of the unit failed ("" when none did,
// or the unit is not connected).
std::string unit_error(int unit);

// A file written as the run goes on (the history, a progress file) that
// took no more records after one that could not be written: it holds the
// records before that one, whole, and nothing after.
struct UnwrittenFile {
    std::string name;
    std::string why; // the system's reason
};
// Those of the units open now, the first to fail first.
std::vector<UnwrittenFile> files_not_written();

// Records of one report block: while a RecordBlock exists, the records for
// the console and for progress files are kept in order and handed to their
// files together when the last block ends (one system call per file instead
// of one per record). For records the program writes in one go, with no
// lengthy computation between them: whoever follows a file sees the block
// as it is complete. A stop, a trap or a signal that ends the run hands on
// what is kept first, as does closing, flushing or rewinding the unit.
class RecordBlock {
public:
    RecordBlock();
    ~RecordBlock();
    RecordBlock(const RecordBlock&) = delete;
    RecordBlock& operator=(const RecordBlock&) = delete;
};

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

// What the ends of a program need of the units (runtime/process.cpp).
namespace unit_ends {
// Writes the held console records, then `message` (when not null) on the
// console and the history unit, the record " *** Program terminated: "
// followed by `reason` on the history unit, hands every record to its file
// and removes the temporary files of whole outputs not yet completed. Uses
// only what a signal handler may use while no unit operation runs, and
// allocates nothing.
void abandon_all_units(const char* reason, const char* message = nullptr);
// Ends every open report block, handing on its records (a stop).
void end_record_blocks();
// Writes a last record on the history unit, when one is open; else, when
// `closed_too`, at the end of the history file the run closed last.
void write_history_end(std::string_view reason, bool closed_too = false);
// Whether a unit operation runs (a signal that arrives now must wait).
bool unit_operation_running();
// Makes the end of the running unit operation call handler(sig).
void defer_signal(int sig, void (*handler)(int));
} // namespace unit_ends

// Reads the next record into `line`, without its line end (LF or CR LF) and
// without a trailing CR. A last line without a line end is a record.
IoStatus read_record(int unit, std::string& line);
// Number of records read since the unit was opened or rewound.
int records_read(int unit);

} // namespace tarvona
