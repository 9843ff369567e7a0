#include "runtime/units.hpp"

#include "runtime/file_replacement.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <stdio_ext.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvona {

namespace {

enum class Form { plain, whole, progress, history };

struct Unit {
    std::FILE* fp = nullptr;
    std::string name;
    NewFile file;         // an output: the new file, until it has its name
    ReplacedFiles replaced; // a history: the earlier files its start replaced, with the rights their new files take over
    Form form = Form::plain;
    bool scratch = false;
    bool console = false;
    bool writing = false; // the file has been cut at the position of the first write
    int records = 0;
    int error = 0;        // errno of the first write that failed
    long failed = 0;      // when it failed: the count of units' failures then (0: never)
    long long whole = 0;  // a progress file: its length up to the end of its last whole record
    std::string kept;     // records of a report block not yet handed to the file (RecordBlock)
    int buffer = -1;      // the stream's buffer from stream_buffers, -1: its own
};

// Stream buffers for the units. A stream allocates its own at its first
// record, after asking the system for the file's block size: a system call
// and fresh heap pages for every file a run writes. A few files are open at
// a time; these buffers are static data, brought in at start-up with the rest
// of it (runtime/process.cpp). More open files take their own as before.
struct StreamBuffers {
    static constexpr int count = 8;
    static constexpr std::size_t size = 4096;
    char data[count][size];
    bool taken[count];
};
StreamBuffers stream_buffers;

// Gives the stream just opened a buffer of the pool; its index, or -1.
int give_buffer(std::FILE* fp)
{
    auto& b = stream_buffers;
    for (int i = 0; i < StreamBuffers::count; ++i) {
        if (b.taken[i]) continue;
        if (std::setvbuf(fp, b.data[i], _IOFBF, StreamBuffers::size) != 0) return -1;
        b.taken[i] = true;
        return i;
    }
    return -1;
}

// After the stream is closed.
void take_back_buffer(int& i)
{
    if (i >= 0) stream_buffers.taken[i] = false;
    i = -1;
}

// Report blocks that are open (RecordBlock).
int open_blocks = 0;

// The failures of units so far: orders the files that could not be written.
long unit_failures = 0;

// Notes the first failure of the unit's writes (err, or EIO where the
// system gave no reason).
void note_failure(Unit& u, int err)
{
    if (u.error != 0) return;
    u.error = err != 0 ? err : EIO;
    u.failed = ++unit_failures;
}

// Whether the unit's records go to the file as they are written (a
// progress file, the history).
bool written_as_it_goes(const Unit& u) { return u.form == Form::progress || u.form == Form::history; }

// A file written as the run goes on takes no record after one that failed:
// room freed later (a whole output's temporary removed) would let later
// records in behind the gap, and the file would no longer be the run's
// records up to a point.
bool takes_no_more(const Unit& u) { return u.error != 0 && written_as_it_goes(u); }

// The history file the run closed last, kept open for the reason line of a
// run that then ends on an error (-1: none), and whether a record of it
// failed (it then takes no more).
int closed_history = -1;
bool closed_history_failed = false;

// A signal that ends the program must not find a unit half-changed (a
// record half in its buffer, the table of units being rebuilt): while a
// unit operation runs, the signal is only noted, and the operation's end
// handles it.
volatile std::sig_atomic_t operation_depth = 0;
volatile std::sig_atomic_t deferred_signal = 0;
void (*volatile deferred_handler)(int) = nullptr;

struct UnitOperation {
    UnitOperation()
    {
        operation_depth = operation_depth + 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    ~UnitOperation()
    {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        operation_depth = operation_depth - 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (operation_depth == 0 && deferred_signal != 0 && deferred_handler) deferred_handler(deferred_signal);
    }
    UnitOperation(const UnitOperation&) = delete;
    UnitOperation& operator=(const UnitOperation&) = delete;
};

// The inputs of the run: the name each was opened as, its absolute path,
// and the file it was.
struct InputFile {
    std::string name;
    std::string path;
    dev_t dev;
    ino_t ino;
};
std::vector<InputFile>& run_inputs()
{
    static std::vector<InputFile> inputs;
    return inputs;
}

std::map<int, Unit>& units()
{
    static std::map<int, Unit> table;
    // The console is in the table from the first call on, so that a record
    // on it never needs memory (an end writes one). Entered after the table
    // is made: the handler of a failed allocation walks the table.
    static bool console_entered = false;
    if (!console_entered) {
        console_entered = true;
        Unit& console = table[console_unit];
        console.fp = stdout;
        console.console = true;
    }
    return table;
}

struct HeldConsole {
    int holds = 0;
    std::vector<std::string> records;
};
HeldConsole& held_console()
{
    static HeldConsole h;
    return h;
}

Unit* find(int unit)
{
    if (unit == console_unit) {
        auto& u = units()[console_unit];
        if (!u.fp) {
            u.fp = stdout;
            u.console = true;
        }
        return &u;
    }
    auto it = units().find(unit);
    return it == units().end() ? nullptr : &it->second;
}

bool file_exists(const std::string& name)
{
    struct stat st;
    return ::stat(name.c_str(), &st) == 0;
}

std::string upper(std::string_view s)
{
    std::string r(s);
    for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

bool close_file(int unit, std::string* why, bool complete);
bool hand_on_kept(Unit& u);
void hand_on_all_kept();

// A nameless file in memory (a scratch file holds a model's text while it is
// compiled): a temporary file on disk cost file-system work at creation,
// truncation and removal that outweighed the compile of a small model.
std::FILE* open_scratch_file()
{
    const int fd = ::memfd_create("tarvona-scratch", MFD_CLOEXEC);
    if (fd < 0) return std::tmpfile();
    std::FILE* fp = ::fdopen(fd, "w+");
    if (!fp) ::close(fd);
    return fp;
}

// The entry of a unit made before its file, taken out again unless the
// file was made.
struct UnmadeUnit {
    int unit;
    bool made = false;
    ~UnmadeUnit()
    {
        if (!made) units().erase(unit);
    }
};

// Opens with a status of open_unit, or "READ" (an existing file, for
// reading only).
bool open_file(int unit, std::string_view name_in, std::string_view status_in, std::string* why)
{
    close_file(unit, nullptr, true);
    const std::string status = upper(status_in);
    const std::string name(name_in);
    // The system would end the name at a NUL and open another file (a base
    // name "m.fun" followed by a NUL would make every output file m.fun).
    if (status != "SCRATCH" && name.find('\0') != std::string::npos) {
        if (why) *why = "file name holds a NUL character";
        return false;
    }
    Unit u;
    u.name = name;
    // The unit's entry is made before the file is touched, and filled
    // after without allocating: an allocation that fails (and ends the run)
    // never comes between the file and its entry.
    Unit& entry = units()[unit];
    UnmadeUnit unmade{unit};
    errno = 0;
    if (status == "SCRATCH") {
        u.fp = open_scratch_file();
        u.scratch = true;
        u.name.clear();
        u.writing = true; // empty: the first write needs no cut
    } else if (status == "OLD") {
        if (!file_exists(name)) {
            if (why) *why = "file '" + name + "' does not exist";
            return false;
        }
        u.fp = std::fopen(name.c_str(), "r+");
        if (!u.fp) u.fp = std::fopen(name.c_str(), "r");
    } else if (status == "NEW") {
        if (file_exists(name)) {
            if (why) *why = "file '" + name + "' already exists";
            return false;
        }
        u.fp = std::fopen(name.c_str(), "w+");
    } else if (status == "UNKNOWN") {
        if (file_exists(name)) {
            u.fp = std::fopen(name.c_str(), "r+");
            if (!u.fp) {
                const int first = errno;
                u.fp = std::fopen(name.c_str(), "r");
                if (!u.fp) errno = first;
            }
        } else {
            u.fp = std::fopen(name.c_str(), "w+");
        }
    } else if (status == "REPLACE") {
        u.fp = std::fopen(name.c_str(), "w+");
    } else if (status == "READ") {
        if (!file_exists(name)) {
            if (why) *why = "file '" + name + "' does not exist";
            return false;
        }
        u.fp = std::fopen(name.c_str(), "r");
    } else {
        if (why) *why = "bad status '" + std::string(status_in) + "'";
        return false;
    }
    if (!u.fp) {
        // errno of the failed fopen: nothing in between may touch it.
        if (why) *why = "cannot open '" + name + "': " + std::strerror(errno);
        return false;
    }
    u.buffer = give_buffer(u.fp);
    entry = std::move(u);
    unmade.made = true;
    return true;
}

} // namespace

bool open_unit(int unit, std::string_view name_in, std::string_view status_in, std::string* why)
{
    UnitOperation op;
    return open_file(unit, name_in, status_in, why);
}

namespace {

// The same file: `st` and the input's path still naming the file it was.
bool is_input(const struct stat& st, const InputFile& in)
{
    if (st.st_dev != in.dev || st.st_ino != in.ino) return false;
    struct stat now;
    return ::stat(in.path.c_str(), &now) == 0 && now.st_dev == in.dev && now.st_ino == in.ino;
}

std::string cannot_open(const std::string& name, int err)
{
    return "cannot open '" + name + "': " + std::strerror(err);
}

std::string cannot_replace(const std::string& name, const std::string& reason)
{
    return "cannot replace '" + name + "': " + reason;
}

std::string cannot_replace(const std::string& name, int err) { return cannot_replace(name, std::strerror(err)); }

// Makes the new file of the output `u` (its file prepared with the rights
// it takes over): registered in `u` as it is made, so that an allocation
// that fails (and ends the run) finds it there. False, with errno set.
bool create_output_file(Unit& u)
{
    const int fd = create_new_file(u.file);
    if (fd < 0) return false;
    if (std::FILE* fp = ::fdopen(fd, "w+")) {
        u.fp = fp;
        return true;
    }
    const int err = errno;
    drop_new_file(fd, u.file);
    ::close(fd);
    errno = err;
    return false;
}

// Completes a whole output: the temporary file becomes the named one, with
// the rights it takes over. The lock of the temporary file goes with the
// last descriptor of its open file: one kept past the close holds it until
// the rename is done. A kill at any moment leaves the old file or the new
// one; between the link of a nameless file and the rename, its temporary
// name too, which the next run of the base name removes
// (sweep_hidden_files). Allocates nothing unless it fails. Without `ok` it
// only drops the file.
bool complete_whole(Unit& u, bool ok, std::string* why)
{
    int err = u.error;
    if (!u.fp) ok = false; // never created
    int held = -1;
    if (ok && err == 0 && !ready_new_file(::fileno(u.fp), u.file)) err = errno;
    if (ok && err == 0) held = ::fcntl(::fileno(u.fp), F_DUPFD_CLOEXEC, 0); // -1: unlocked from the close on
    if (u.fp && std::fclose(u.fp) != 0 && err == 0) err = errno != 0 ? errno : EIO;
    u.fp = nullptr;
    take_back_buffer(u.buffer);
    if (ok && err == 0 && std::rename(u.file.temp.c_str(), u.file.name.c_str()) != 0) err = errno;
    if (held >= 0) ::close(held);
    if (!ok || err != 0) {
        // A temporary name holds only the file the unit made.
        if (!u.file.temp.empty()) ::unlink(u.file.temp.c_str());
        u.file.temp.clear();
        if (why && err != 0) *why = std::strerror(err);
        return false;
    }
    u.file.temp.clear();
    return true;
}

bool close_file(int unit, std::string* why, bool complete)
{
    auto it = units().find(unit);
    if (it == units().end()) return true;
    Unit& u = it->second;
    hand_on_kept(u);
    if (u.console) {
        std::fflush(u.fp);
        return true; // the console stays connected
    }
    errno = 0;
    const bool flushed = u.fp && std::fflush(u.fp) == 0 && !std::ferror(u.fp);
    if (!flushed && u.fp) note_failure(u, errno);
    bool ok = u.error == 0;
    if (u.form == Form::whole) {
        ok = complete_whole(u, complete && ok, why);
    } else if (u.fp) {
        if (u.form == Form::history) {
            if (closed_history >= 0) ::close(closed_history);
            closed_history = ::fcntl(::fileno(u.fp), F_DUPFD_CLOEXEC, 0);
            closed_history_failed = u.error != 0;
        }
        errno = 0;
        if (std::fclose(u.fp) != 0) note_failure(u, errno); // a scratch file disappears here
        take_back_buffer(u.buffer);
        ok = u.error == 0;
        if (!ok && why) *why = std::strerror(u.error);
    }
    units().erase(it);
    return ok;
}

} // namespace

bool open_input_unit(int unit, std::string_view name_in, std::string* why)
{
    UnitOperation op;
    if (!open_file(unit, name_in, "READ", why)) return false;
    const std::string name(name_in);
    struct stat st;
    if (::fstat(::fileno(find(unit)->fp), &st) != 0) return true;
    for (const InputFile& in : run_inputs())
        if (in.dev == st.st_dev && in.ino == st.st_ino) return true;
    char path[PATH_MAX];
    if (::realpath(name.c_str(), path)) run_inputs().push_back({name, path, st.st_dev, st.st_ino});
    return true;
}

namespace {

// The input that the file `st` is ("" when none).
std::string input_that_is(const struct stat& st)
{
    for (const InputFile& in : run_inputs())
        if (is_input(st, in)) return in.name;
    return "";
}

} // namespace

std::string run_input_named_by(std::string_view name_in)
{
    const std::string name(name_in);
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) return "";
    return input_that_is(st);
}

void forget_run_inputs() { run_inputs().clear(); }

namespace unit_testing {
void use_nameless_temporaries(bool use) { make_nameless_files(use); }
} // namespace unit_testing

namespace {

// The rights the new file `name` takes over: those of the earlier file of
// its name that the start of the run replaced (kept with the run's
// history), else those of the user's own file the name holds now.
FileRights rights_for_new_file(const std::string& name)
{
    for (const auto& [number, u] : units())
        if (u.form == Form::history)
            if (const FileRights* r = u.replaced.rights_of(name)) return *r;
    return rights_to_take_over(name);
}

} // namespace

bool open_run_history(int unit, std::string_view name_in, const std::vector<std::string>& earlier,
                      std::string* failed, std::string* why, std::vector<StrandedFile>* stranded)
{
    UnitOperation op;
    close_file(unit, nullptr, true);
    const std::string name(name_in);
    const auto refuse = [&](const std::string& file, std::string reason, const RunStart* start = nullptr) {
        if (failed) *failed = file;
        if (why) *why = std::move(reason);
        if (stranded && start) *stranded = start->stranded();
        return false;
    };
    if (name.find('\0') != std::string::npos) return refuse(name, "file name holds a NUL character");
    // A name that is an input of the run is refused before any file changes
    // (opening it later would refuse it after the rest had been replaced).
    std::vector<std::string> others;
    for (const std::string& file : earlier) {
        if (file.find('\0') != std::string::npos) return refuse(file, "file name holds a NUL character");
        if (file == name || std::find(others.begin(), others.end(), file) != others.end()) continue;
        others.push_back(file);
    }
    for (const std::string& file : others) {
        const std::string input = run_input_named_by(file);
        if (!input.empty()) return refuse(file, "it is the input file " + input);
    }
    const std::string input = run_input_named_by(name);
    if (!input.empty()) return refuse(name, "it is the input file " + input);
    if (closed_history >= 0) {
        ::close(closed_history); // a new history: the last one is done with
        closed_history = -1;
    }
    // All that needs memory is made before any file changes, or before the
    // act that each entry records: an allocation that fails (and ends the
    // run) never comes between a file and its entry.
    Unit& u = units()[unit];
    u.name = name;
    u.writing = true;
    UnmadeUnit unmade{unit};
    RunStart start(name, others.size());
    switch (start.hold()) {
    case RunStart::Hold::taken: break;
    // A start that looked again after a roll back may have stranded a file
    // before it found the history held: every refusal names them.
    case RunStart::Hold::busy: return refuse(name, "another run is under way in this folder and writes it", &start);
    case RunStart::Hold::unlockable:
        return refuse(name, cannot_replace(name, std::string("its lock cannot be taken: ") + std::strerror(start.error())),
                      &start);
    case RunStart::Hold::refused: return refuse(name, cannot_replace(name, start.error()), &start);
    case RunStart::Hold::not_made: return refuse(name, cannot_open(name, start.error()), &start);
    }
    // The unit writes through a descriptor of its own; the start keeps its
    // own until it ends, and the lock lasts as long as either.
    const int fd = ::fcntl(start.history_fd(), F_DUPFD_CLOEXEC, 0);
    u.fp = fd >= 0 ? ::fdopen(fd, "w+") : nullptr;
    if (!u.fp) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        start.roll_back();
        return refuse(name, cannot_replace(name, err), &start);
    }
    // Then every earlier file moves aside; where one cannot (the act is
    // the check), all goes back as it was.
    const auto undo = [&](const std::string& file, int err) {
        std::fclose(u.fp);
        u.fp = nullptr;
        start.roll_back();
        return refuse(file, cannot_replace(file, err), &start);
    };
    for (const std::string& file : others)
        if (!start.set_aside(file)) return undo(file, errno);
    if (!start.commit()) return undo(name, errno);
    u.replaced = start.take_replaced();
    u.form = Form::history;
    u.buffer = give_buffer(u.fp);
    unmade.made = true;
    return true;
}

bool open_output_unit(int unit, std::string_view name_in, OutputForm form, std::string* why)
{
    UnitOperation op;
    close_file(unit, nullptr, true);
    const std::string name(name_in);
    if (name.find('\0') != std::string::npos) {
        if (why) *why = "file name holds a NUL character";
        return false;
    }
    struct stat st;
    const bool exists = ::stat(name.c_str(), &st) == 0;
    const std::string input = exists ? input_that_is(st) : std::string();
    if (!input.empty()) {
        if (why) *why = "it is the input file " + input;
        return false;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        if (why) *why = cannot_open(name, EISDIR);
        return false;
    }
    // The unit is in the table, with the room its temporary name takes and
    // the rights it takes over, before the temporary file exists: an
    // allocation that fails (and ends the run) never leaves a temporary
    // file the end does not know of.
    Unit& u = units()[unit];
    u.name = name;
    u.file.prepare(name);
    u.file.rights = rights_for_new_file(name);
    u.form = Form::whole;
    u.writing = true;
    if (!create_output_file(u)) {
        const int err = errno;
        units().erase(unit);
        if (why) *why = cannot_open(name, err);
        return false;
    }
    if (form == OutputForm::progress) {
        // Written in place from the start: a new file that replaces what the
        // name holds now (never written through a link or over another's file).
        if (!place_new_file(::fileno(u.fp), u.file, true)) {
            const int err = errno;
            complete_whole(u, false, nullptr);
            units().erase(unit);
            if (why) *why = cannot_open(name, err);
            return false;
        }
        u.form = Form::progress;
    }
    u.buffer = give_buffer(u.fp);
    return true;
}


bool close_unit(int unit, std::string* why)
{
    UnitOperation op;
    return close_file(unit, why, true);
}

void close_all_units(bool complete_whole_files)
{
    UnitOperation op;
    hand_on_all_kept();
    std::fflush(stdout);
    while (true) {
        auto it = units().begin();
        while (it != units().end() && it->second.console) ++it;
        if (it == units().end()) break;
        close_file(it->first, nullptr, complete_whole_files);
    }
}

void rewind_unit(int unit)
{
    UnitOperation op;
    Unit* u = find(unit);
    if (!u || u->console) return;
    hand_on_kept(*u);
    std::fflush(u->fp);
    std::rewind(u->fp);
    u->writing = false;
    u->records = 0;
}

bool unit_is_open(int unit) { return find(unit) != nullptr; }

std::string unit_name(int unit)
{
    Unit* u = find(unit);
    return u ? u->name : std::string();
}

namespace {

// A progress file whose record could not be written whole (a full disk, the
// file size limit): what reached the file of it is cut off, so that the file
// still ends with a whole record, and the next record starts there.
void cut_to_whole_records(Unit& u)
{
    __fpurge(u.fp); // what of the record is still buffered
    if (::ftruncate(::fileno(u.fp), static_cast<off_t>(u.whole)) != 0) { /* the file keeps its tail */ }
    std::fseek(u.fp, static_cast<long>(u.whole), SEEK_SET);
    std::clearerr(u.fp); // the next record is judged on its own
}

// The records kept for a report block go to the file in one write. A
// progress file that cannot take them all keeps those that reached it
// whole, and is cut back behind the last of them, as after a single record.
bool hand_on_kept(Unit& u)
{
    if (u.kept.empty()) return true;
    std::string kept;
    kept.swap(u.kept);
    if (takes_no_more(u)) return false;
    errno = 0;
    bool done = std::fwrite(kept.data(), 1, kept.size(), u.fp) == kept.size() && !std::ferror(u.fp);
    if (done) done = std::fflush(u.fp) == 0;
    if (!done) note_failure(u, errno);
    if (written_as_it_goes(u)) {
        if (done) {
            u.whole += static_cast<long long>(kept.size());
        } else {
            const off_t reached = ::lseek(::fileno(u.fp), 0, SEEK_CUR);
            if (reached > u.whole) {
                const auto written = std::min(static_cast<std::size_t>(reached - u.whole), kept.size());
                const std::size_t end = kept.rfind('\n', written == 0 ? 0 : written - 1);
                if (written > 0 && end != std::string::npos) u.whole += static_cast<long long>(end) + 1;
            }
            cut_to_whole_records(u);
        }
    }
    return done;
}

void hand_on_all_kept()
{
    for (auto& [number, u] : units()) hand_on_kept(u);
}

} // namespace

RecordBlock::RecordBlock()
{
    UnitOperation op;
    ++open_blocks;
}

RecordBlock::~RecordBlock()
{
    UnitOperation op;
    if (open_blocks > 0 && --open_blocks == 0) hand_on_all_kept();
}

bool write_record(int unit, std::string_view text)
{
    UnitOperation op;
    if (unit == console_unit && held_console().holds > 0) {
        held_console().records.emplace_back(text);
        return true;
    }
    Unit* u = find(unit);
    if (!u) {
        open_unit(unit, "fort." + std::to_string(unit), "UNKNOWN");
        u = find(unit);
        if (!u) return false;
    }
    if (!u->console && !u->writing) {
        // The first write after opening, rewinding or reading ends the file here.
        std::fflush(u->fp);
        long pos = std::ftell(u->fp);
        if (pos >= 0) {
            std::fseek(u->fp, pos, SEEK_SET);
            if (::ftruncate(::fileno(u->fp), pos) != 0) { /* read-only file: the write fails below */ }
        }
        u->writing = true;
    }
    if (takes_no_more(*u)) return false;
    // Records that must survive any end of the run go to the file now, or
    // with the report block they belong to.
    const bool progress = written_as_it_goes(*u);
    if (open_blocks > 0 && (u->console || progress)) {
        u->kept.append(text);
        u->kept.push_back('\n');
        return true;
    }
    errno = 0;
    const bool ok = std::fwrite(text.data(), 1, text.size(), u->fp) == text.size();
    bool done = std::fputc('\n', u->fp) != EOF && ok && !std::ferror(u->fp);
    if (done && (u->console || progress)) done = std::fflush(u->fp) == 0;
    if (!done) note_failure(*u, errno);
    if (progress) {
        if (done) u->whole += static_cast<long long>(text.size()) + 1;
        else cut_to_whole_records(*u);
    }
    return done;
}

bool flush_unit(int unit)
{
    UnitOperation op;
    Unit* u = find(unit);
    if (!u) return false;
    if (!hand_on_kept(*u)) return false;
    errno = 0;
    const bool done = std::fflush(u->fp) == 0 && !std::ferror(u->fp);
    if (!done) note_failure(*u, errno);
    return done;
}

std::string unit_error(int unit)
{
    Unit* u = find(unit);
    return u && u->error != 0 ? std::string(std::strerror(u->error)) : std::string();
}

std::vector<UnwrittenFile> files_not_written()
{
    std::vector<const Unit*> failed;
    for (const auto& [number, u] : units())
        if (takes_no_more(u)) failed.push_back(&u);
    std::sort(failed.begin(), failed.end(), [](const Unit* a, const Unit* b) { return a->failed < b->failed; });
    std::vector<UnwrittenFile> files;
    for (const Unit* u : failed) files.push_back({u->name, std::strerror(u->error)});
    return files;
}

ConsoleHold::ConsoleHold() : first_(held_console().records.size())
{
    UnitOperation op;
    ++held_console().holds;
}

ConsoleHold::~ConsoleHold()
{
    UnitOperation op;
    HeldConsole& h = held_console();
    if (h.holds > 0 && --h.holds == 0) release_held_console();
}

std::vector<std::string> ConsoleHold::discard()
{
    UnitOperation op;
    auto& records = held_console().records;
    if (first_ >= records.size()) return {};
    std::vector<std::string> dropped(records.begin() + static_cast<std::ptrdiff_t>(first_), records.end());
    records.resize(first_);
    return dropped;
}

void release_held_console()
{
    UnitOperation op;
    HeldConsole& h = held_console();
    h.holds = 0;
    std::vector<std::string> records;
    records.swap(h.records);
    for (const std::string& r : records) write_record(console_unit, r);
}

IoStatus read_record(int unit, std::string& line)
{
    UnitOperation op;
    line.clear();
    Unit* u = find(unit);
    if (!u) return IoStatus::error;
    if (u->console) return IoStatus::error;
    if (u->writing) {
        // Switching from writing to reading needs a positioning call.
        hand_on_kept(*u);
        std::fflush(u->fp);
        std::fseek(u->fp, 0, SEEK_CUR);
        u->writing = false;
    }
    // getdelim takes the record out of the stream's buffer in one call (a
    // character at a time dominated the reading of large plot files); it
    // keeps embedded NUL bytes and returns -1 only when nothing was read.
    static struct Buffer {
        char* data = nullptr;
        std::size_t size = 0;
        ~Buffer() { std::free(data); }
    } buf;
    const ssize_t n = ::getdelim(&buf.data, &buf.size, '\n', u->fp);
    if (n < 0) return std::ferror(u->fp) ? IoStatus::error : IoStatus::eof;
    std::size_t len = static_cast<std::size_t>(n);
    if (len > 0 && buf.data[len - 1] == '\n') --len;
    line.assign(buf.data, len);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    ++u->records;
    return IoStatus::ok;
}

namespace unit_ends {

namespace {

void write_raw(int fd, const char* s, std::size_t n)
{
    while (n > 0) {
        const ssize_t k = ::write(fd, s, n);
        if (k <= 0) return;
        s += k;
        n -= static_cast<std::size_t>(k);
    }
}
void write_raw(int fd, const char* s) { write_raw(fd, s, std::strlen(s)); }

// Appends the lines (each ending with a line end) of the n bytes at s to
// the file; of those that do not all fit (a full disk, the file size limit),
// the whole lines that reached it stay. Only calls a signal handler may make.
void append_whole(int fd, const char* s, std::size_t n)
{
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t k = ::write(fd, s + done, n - done);
        if (k <= 0) break;
        done += static_cast<std::size_t>(k);
    }
    if (done == n || start < 0) return;
    while (done > 0 && s[done - 1] != '\n') --done;
    const off_t end = start + static_cast<off_t>(done);
    if (::ftruncate(fd, end) != 0) { /* nothing more a handler can do */ }
    ::lseek(fd, end, SEEK_SET); // what is appended next follows on
}

// Appends the line `prefix reason` to the file whole, or not at all.
void append_whole_line(int fd, const char* prefix, const char* reason)
{
    char line[512];
    std::size_t n = 0;
    for (const char* part : {prefix, reason})
        for (const char* c = part; *c && n < sizeof line - 1; ++c) line[n++] = *c;
    line[n++] = '\n';
    append_whole(fd, line, n);
}

} // namespace

void abandon_all_units(const char* reason, const char* message)
{
    // What led to the end comes before it: the records of an unfinished
    // report block (the stream buffers are empty while one is open), then
    // the console records held back.
    std::fflush(stdout);
    for (auto& [number, u] : units()) {
        if (!u.fp || u.kept.empty() || takes_no_more(u)) continue;
        std::fflush(u.fp);
        if (u.console) write_raw(::fileno(u.fp), u.kept.data(), u.kept.size());
        else append_whole(::fileno(u.fp), u.kept.data(), u.kept.size());
    }
    for (const std::string& r : held_console().records) {
        write_raw(STDOUT_FILENO, r.data(), r.size());
        write_raw(STDOUT_FILENO, "\n");
    }
    if (message) {
        write_raw(STDOUT_FILENO, message);
        write_raw(STDOUT_FILENO, "\n");
    }
    for (auto& [number, u] : units()) {
        if (u.console) continue;
        if (u.form == Form::whole) {
            if (!u.file.temp.empty()) ::unlink(u.file.temp.c_str()); // a nameless file goes with the process
            continue;
        }
        if (!u.fp) continue;
        std::fflush(u.fp);
        if (u.form != Form::history || takes_no_more(u)) continue;
        if (message) append_whole_line(::fileno(u.fp), "", message);
        if (reason) append_whole_line(::fileno(u.fp), " *** Program terminated: ", reason);
    }
}

void end_record_blocks()
{
    UnitOperation op;
    open_blocks = 0;
    hand_on_all_kept();
}

void write_history_end(std::string_view reason, bool closed_too)
{
    UnitOperation op;
    // Made without allocating: an end of the run writes it, and memory may
    // have run out.
    constexpr std::string_view prefix = " *** Program terminated: ";
    char line[512];
    const std::size_t n = std::min(reason.size(), sizeof line - prefix.size() - 1);
    std::copy(prefix.begin(), prefix.end(), line);
    std::copy(reason.begin(), reason.begin() + static_cast<std::ptrdiff_t>(n), line + prefix.size());
    line[prefix.size() + n] = '\0';
    bool written = false;
    for (auto& [number, u] : units()) {
        if (u.form != Form::history) continue;
        write_record(number, std::string_view(line, prefix.size() + n));
        written = true;
    }
    // A run that closed its history and went on to its end (an optional
    // output that failed): the reason still ends the history.
    if (!written && closed_too && closed_history >= 0 && !closed_history_failed &&
        ::lseek(closed_history, 0, SEEK_END) >= 0)
        append_whole_line(closed_history, "", line);
}

bool unit_operation_running() { return operation_depth > 0; }

void defer_signal(int sig, void (*handler)(int))
{
    deferred_handler = handler;
    deferred_signal = sig;
}

} // namespace unit_ends

int records_read(int unit)
{
    Unit* u = find(unit);
    return u ? u->records : 0;
}

} // namespace tarvona
