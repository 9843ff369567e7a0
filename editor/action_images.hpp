// The images of the Editor's actions, drawn by the program itself.
#pragma once

#include <QIcon>

namespace tarvona::editor {

// In the order of the main window's image list.
enum class ActionImage {
    Cut,
    Copy,
    Paste,
    New,
    Open,
    Save,
    TileHorizontally,
    TileVertically,
    Cascade,
    Find,
    FindNext,
    FindPrevious,
    Replace,
};

QIcon ActionIcon(ActionImage image);

} // namespace tarvona::editor
