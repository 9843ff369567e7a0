// Saving a document: the file is replaced whole or not at all, and a save
// that fails says why in the system's words ("No space left on device").
#pragma once

#include <string>
#include <string_view>

namespace tarvona::editor {

struct SaveResult {
    bool ok = true;
    std::string reason; // when not ok
};

// Writes `bytes` to `path`: into a new file in the same directory that
// replaces the old one only when it is complete and on the disk (the old
// file's permissions and, where allowed, owner kept; a link followed, so
// that it stays a link). A file that is not a regular file (a device, a
// pipe), or one in a directory that cannot take a new file, is written in
// place. A failed save leaves no new file behind.
SaveResult save_whole_file(const std::string& path, std::string_view bytes);

} // namespace tarvona::editor
