/*
 * Small stateless helpers that work only on their arguments: they sort a document path into a kind
 * by its extension, derive the script and arguments of a build step, split a file filter string,
 * keep a most-recent-first history, scale integers with rounding, and place or tile window
 * rectangles on screens. Paths are split at '/' only.
 */
#include "editor/document_rules.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace tarvona::editor {

namespace {

// Only the bytes 'a' to 'z' are raised, so extensions compare without case for ASCII letters
// alone; bytes of UTF-8 sequences pass unchanged.
std::string upper_ascii(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// The text after the last '/', or the whole path when it has none; a backslash is not taken as a
// separator.
std::string_view file_name_part(std::string_view path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string file_extension(std::string_view path)
{
    const std::string_view name = file_name_part(path);
    // The dot is searched in the name only, so "dir.v/run" has no extension; the result keeps the
    // dot ("a.b.fun" gives ".fun") and is empty without one.
    const auto dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

int document_kind(std::string_view path)
{
    const std::string ext = upper_ascii(file_extension(path));
    if (ext == ".FOR") return kFortranModel;
    if (ext == ".FUN") return kLumekModel;
    if (ext == ".HIS") return kHistory;
    return kOtherFile;
}

// Drops the last four characters, a dot and three-letter extension: "pond.for" gives "pond". A
// name of four characters or fewer gives an empty string.
std::string build_base_name(std::string_view path)
{
    const std::string_view name = file_name_part(path);
    // Four characters, not bytes: step back over whole UTF-8 sequences.
    std::size_t end = name.size();
    for (int i = 0; i < 4; ++i) {
        if (end == 0) return {};
        --end;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    }
    return std::string(name.substr(0, end));
}

BuildStart build_start(BuildCommand command, std::string_view documentPath)
{
    BuildStart s;
    const std::string base = build_base_name(documentPath);
    // With an empty base name the link steps pass only their mode argument.
    if (!base.empty()) s.arguments.push_back(base);
    switch (command) {
    case BuildCommand::Compile: s.script = "COMPILE.BAT"; break;
    case BuildCommand::LinkOde:
        s.script = "LINKER.BAT";
        s.arguments.push_back("RIS");
        break;
    case BuildCommand::LinkPde:
        s.script = "LINKER.BAT";
        s.arguments.push_back("PDE");
        break;
    case BuildCommand::Parse: s.script = "PARSE.BAT"; break;
    }
    return s;
}

// Splits at every '|' and reads the parts in pairs of label and ';'-separated patterns:
// "Models|*.for;*.fun|All|*.*" gives two filters. An unpaired last part is dropped, and empty
// patterns from doubled or trailing ';' are skipped.
std::vector<FileFilter> parse_file_filter(std::string_view filter)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto bar = filter.find('|', start);
        parts.emplace_back(filter.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    std::vector<FileFilter> out;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        FileFilter f{parts[i], {}};
        std::size_t p = 0;
        const std::string& pats = parts[i + 1];
        for (;;) {
            const auto semi = pats.find(';', p);
            std::string pat = pats.substr(p, semi == std::string::npos ? std::string::npos : semi - p);
            if (!pat.empty()) f.patterns.push_back(std::move(pat));
            if (semi == std::string::npos) break;
            p = semi + 1;
        }
        out.push_back(std::move(f));
    }
    return out;
}

// Moves `text` to the front and removes its earlier copies, so each entry appears once; empty text
// leaves the list as it is.
void add_to_history(std::vector<std::string>& history, const std::string& text)
{
    if (text.empty()) return;
    history.erase(std::remove(history.begin(), history.end(), text), history.end());
    history.insert(history.begin(), text);
}

// a*b/c rounded half away from zero, with the product taken in 64 bits: mul_div(7, 2, 3) gives (14
// + 1) / 3 = 5, and mul_div(-7, 2, 3) gives -5. It returns -1 when c is 0 or the result does not
// fit an int.
int mul_div(int a, int b, int c)
{
    if (c == 0) return -1;
    const long long p = static_cast<long long>(a) * b;
    const bool negative = (p < 0) != (c < 0);
    const long long ap = std::llabs(p);
    const long long ac = std::llabs(static_cast<long long>(c));
    const long long q = (ap + ac / 2) / ac;
    const long long r = negative ? -q : q;
    if (r > INT_MAX || r < INT_MIN) return -1;
    return static_cast<int>(r);
}

ScreenPoint place_confirmation(const ScreenRect& editor, int x, int y1, int y2, int width, int height)
{
    ScreenPoint p;
    // A box at least as wide as the editor is centred on it; otherwise it starts at x, moved left
    // where needed so it ends at editor.right.
    if (width >= editor.width()) p.x = editor.left - (width - editor.width()) / 2;
    else if (x + width > editor.right) p.x = editor.right - width;
    else p.x = x;
    // With the editor's top at 0 and its height 300, a y2 below 200 puts the box 4 pixels above
    // y1, else it goes 4 pixels below y2.
    if (y2 > editor.top + mul_div(editor.height(), 2, 3)) p.y = y1 - height - 4;
    else p.y = y2 + 4;
    return p;
}

namespace {

// Length shared by two half-open ranges, 0 when they do not meet; it is 64-bit so the area product
// below cannot overflow.
long long overlap(int from1, int to1, int from2, int to2)
{
    return std::max(0LL, static_cast<long long>(std::min(to1, to2)) - std::max(from1, from2));
}

} // namespace

ScreenRect place_on_screen(const ScreenRect& window, const std::vector<ScreenRect>& screens)
{
    if (screens.empty()) return window;
    // The window is kept as it is when its top lies on a screen and it overlaps that screen
    // horizontally by kMinReachableEdge, or by its whole width where it is narrower (at least 1).
    const long long edge = std::min<long long>(kMinReachableEdge, std::max(1, window.width()));
    for (const ScreenRect& s : screens)
        if (window.top >= s.top && window.top < s.bottom && overlap(window.left, window.right, s.left, s.right) >= edge)
            return window;
    // Otherwise the screen sharing the most area wins; ties keep the earlier screen, and with no
    // overlap at all the first screen is used.
    const ScreenRect* best = &screens.front();
    long long most = 0;
    for (const ScreenRect& s : screens) {
        const long long area = overlap(window.left, window.right, s.left, s.right) *
                               overlap(window.top, window.bottom, s.top, s.bottom);
        if (area > most) {
            most = area;
            best = &s;
        }
    }
    const ScreenRect& s = *best;
    // The window shrinks to the screen first, so s.right - width is never below s.left and the
    // clamps always have a valid range.
    const int width = std::min(window.width(), s.width());
    const int height = std::min(window.height(), s.height());
    const int left = std::clamp(window.left, s.left, s.right - width);
    const int top = std::clamp(window.top, s.top, s.bottom - height);
    return {left, top, left + width, top + height};
}

std::vector<ScreenRect> tile_rectangles(const ScreenRect& area, int count, bool horizontally)
{
    std::vector<ScreenRect> out;
    if (count <= 0) return out;
    // Horizontally stacks rows across the height, otherwise columns across the width.
    const int extent = horizontally ? area.height() : area.width();
    for (int i = 0; i < count; ++i) {
        // Spread the remainder so the windows fill the area exactly.
        const int from = static_cast<int>(static_cast<long long>(extent) * i / count);
        // Each edge is rounded down from extent * i / count: an extent of 10 in 3 gives 0-3, 3-6
        // and 6-10.
        const int to = static_cast<int>(static_cast<long long>(extent) * (i + 1) / count);
        if (horizontally) out.push_back({area.left, area.top + from, area.right, area.top + to});
        else out.push_back({area.left + from, area.top, area.left + to, area.bottom});
    }
    return out;
}

} // namespace tarvona::editor
