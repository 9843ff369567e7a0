#include "runtime/units.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvona {

namespace {

struct Unit {
    std::FILE* fp = nullptr;
    std::string name;
    bool scratch = false;
    bool console = false;
    bool writing = false; // the file has been cut at the position of the first write
    int records = 0;
    int error = 0;        // errno of the first write that failed
};

std::map<int, Unit>& units()
{
    static std::map<int, Unit> table;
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

} // namespace

bool open_unit(int unit, std::string_view name_in, std::string_view status_in, std::string* why)
{
    close_unit(unit);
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
    errno = 0;
    if (status == "SCRATCH") {
        u.fp = std::tmpfile();
        u.scratch = true;
        u.name.clear();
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
    } else {
        if (why) *why = "bad status '" + std::string(status_in) + "'";
        return false;
    }
    if (!u.fp) {
        // errno of the failed fopen: nothing in between may touch it.
        if (why) *why = "cannot open '" + name + "': " + std::strerror(errno);
        return false;
    }
    units()[unit] = u;
    return true;
}

void close_unit(int unit)
{
    auto it = units().find(unit);
    if (it == units().end()) return;
    Unit& u = it->second;
    if (u.console) {
        std::fflush(u.fp);
        return; // the console stays connected
    }
    if (u.fp) std::fclose(u.fp); // tmpfile() removes a scratch file here
    units().erase(it);
}

void close_all_units()
{
    std::fflush(stdout);
    while (true) {
        auto it = units().begin();
        while (it != units().end() && it->second.console) ++it;
        if (it == units().end()) break;
        close_unit(it->first);
    }
}

void rewind_unit(int unit)
{
    Unit* u = find(unit);
    if (!u || u->console) return;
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

bool write_record(int unit, std::string_view text)
{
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
    errno = 0;
    const bool ok = std::fwrite(text.data(), 1, text.size(), u->fp) == text.size();
    const bool done = std::fputc('\n', u->fp) != EOF && ok && !std::ferror(u->fp);
    if (!done && u->error == 0) u->error = errno != 0 ? errno : EIO;
    return done;
}

bool flush_unit(int unit)
{
    Unit* u = find(unit);
    if (!u) return false;
    errno = 0;
    const bool done = std::fflush(u->fp) == 0 && !std::ferror(u->fp);
    if (!done && u->error == 0) u->error = errno != 0 ? errno : EIO;
    return done;
}

std::string unit_error(int unit)
{
    Unit* u = find(unit);
    return u && u->error != 0 ? std::string(std::strerror(u->error)) : std::string();
}

ConsoleHold::ConsoleHold() : first_(held_console().records.size()) { ++held_console().holds; }

ConsoleHold::~ConsoleHold()
{
    HeldConsole& h = held_console();
    if (h.holds > 0 && --h.holds == 0) release_held_console();
}

std::vector<std::string> ConsoleHold::discard()
{
    auto& records = held_console().records;
    if (first_ >= records.size()) return {};
    std::vector<std::string> dropped(records.begin() + static_cast<std::ptrdiff_t>(first_), records.end());
    records.resize(first_);
    return dropped;
}

void release_held_console()
{
    HeldConsole& h = held_console();
    h.holds = 0;
    std::vector<std::string> records;
    records.swap(h.records);
    for (const std::string& r : records) write_record(console_unit, r);
}

IoStatus read_record(int unit, std::string& line)
{
    line.clear();
    Unit* u = find(unit);
    if (!u) return IoStatus::error;
    if (u->console) return IoStatus::error;
    if (u->writing) {
        // Switching from writing to reading needs a positioning call.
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

int records_read(int unit)
{
    Unit* u = find(unit);
    return u ? u->records : 0;
}

} // namespace tarvona
