// The rules of the Editor that need no window: the kind of a document by
// its extension, the base name and argument vectors of the build commands,
// file-dialog filters, search histories and the placement of the
// replace-confirmation dialog.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvona::editor {

// The kind of a document window's file.
enum DocumentKind : int {
    kNeverNamed = 0,
    kFortranModel = 1, // *.FOR
    kLumekModel = 2,   // *.FUN
    kHistory = 3,      // *.HIS
    kOtherFile = 4,
};

// The extension of a path with its dot ("" without one), and the kind it
// gives, compared in upper case.
std::string file_extension(std::string_view path);
int document_kind(std::string_view path);

// The file name without its directory and without its last four characters
// (the extension); empty for a name of fewer than four characters.
std::string build_base_name(std::string_view path);

enum class BuildCommand { Compile, LinkOde, LinkPde, Parse };

// What a build command starts: the script, named as it is, and its
// arguments one by one (never a command line for a shell to split).
struct BuildStart {
    std::string script;
    std::vector<std::string> arguments;
};
BuildStart build_start(BuildCommand command, std::string_view documentPath);

// A filter of a file dialog, "description|patterns|description|patterns"
// with the patterns of one entry separated by ";".
struct FileFilter {
    std::string description;
    std::vector<std::string> patterns;
};
std::vector<FileFilter> parse_file_filter(std::string_view filter);

// The histories of the search dialogs: a non-empty text moves to the top
// (or is inserted there); the window keeps the first kHistoryLength.
constexpr std::size_t kHistoryLength = 10;
void add_to_history(std::vector<std::string>& history, const std::string& text);

// Windows' MulDiv: a * b / c rounded to the nearest integer, halves away
// from zero; -1 when c is 0 or the result does not fit.
int mul_div(int a, int b, int c);

struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};
struct ScreenPoint {
    int x = 0, y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// Where the confirmation dialog (width x height) goes for a match whose
// first character is at x on the line from y1 to y2, inside the editor
// rectangle: above the line when the line is in the lower third, else
// below it; horizontally at the match, kept inside the editor.
ScreenPoint place_confirmation(const ScreenRect& editor, int x, int y1, int y2, int width, int height);

// Where a main window stored at `window` (its frame's position, its size)
// opens: where it was when its top edge, which holds the title bar and the
// menu, lies on one of the screens for kMinReachableEdge pixels (or its
// whole width); otherwise on the screen it overlaps most (the first when
// it overlaps none), whole and no larger than that screen.
constexpr int kMinReachableEdge = 100;
ScreenRect place_on_screen(const ScreenRect& window, const std::vector<ScreenRect>& screens);

// The rectangles of `count` windows tiled in `area`: one above the other
// (horizontally) or side by side (vertically).
std::vector<ScreenRect> tile_rectangles(const ScreenRect& area, int count, bool horizontally);

} // namespace tarvona::editor
