/*
 * Builds the editor's frame window: an MDI area of document windows, the actions with their menus
 * and toolbar, and the window geometry kept in an INI settings file. Document windows report their
 * creation and destruction through DocumentCreated and DocumentDestroyed, which keep documents_
 * and switch the document actions as a group; activating a window then enables the build commands
 * by its document kind. Focus changes track the focused text control in editWidget_, so that Cut,
 * Copy and Paste act on it and are enabled by its selection and the clipboard. Once the window has
 * been shown normal, moves and resizes are recorded in normalBounds_, which closing writes back
 * after every document has agreed to close.
 */
#include "editor/main_window.hpp"

#include "editor/action_images.hpp"
#include "editor/child_window.hpp"
#include "editor/services.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>

namespace tarvona::editor {

namespace {

// Settings file defaults.
constexpr int kDefaultWidth = 720;
constexpr int kDefaultHeight = 480;
// The window state as the settings file numbers it.
constexpr int kStateNormal = 0;
constexpr int kStateMinimized = 1;
// Only this value is acted on when reading; a window stored minimised opens in its normal state.
constexpr int kStateMaximized = 2;

// Only plain-text editors and line edits count as targets of the edit actions.
bool is_text_control(const QWidget* w)
{
    return qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QLineEdit*>(w);
}

} // namespace

// Order matters: the actions exist before the menus that list them, and ReadSettings moves the
// window before it is shown, while shownNormal_ is still false, so those moves do not overwrite
// normalBounds_.
TMainForm::TMainForm(EditorServices& services, const QString& iniPath, const QString& programDirectory,
                     const QString& startupFile, QWidget* parent)
    : QMainWindow(parent), services_(services), iniPath_(iniPath), programDirectory_(programDirectory),
      startupFile_(startupFile)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Tarvona Editor"));
    mdiArea_ = new QMdiArea(this);
    mdiArea_->setObjectName(QStringLiteral("MdiArea"));
    mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdiArea_);
    // Activated is also called with null when no window is active; it then only refreshes the
    // window actions.
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, &TMainForm::Activated);

    CreateActions();
    CreateMenus();
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));

    // Focus moving to another kind of widget clears editWidget_, while focus moving to nothing
    // (now is null, as when the application loses focus) keeps the last text control.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (is_text_control(now)) editWidget_ = now;
        else if (now) editWidget_ = nullptr;
        UpdateEditActions();
    });
    // A clipboard change re-evaluates Paste, which needs text on the clipboard.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &TMainForm::UpdateEditActions);

    ReadSettings();
    // These stay disabled while no document exists; DocumentCreated enables them at the first
    // document and DocumentDestroyed disables them after the last.
    documentActions_ = {FileCloseAll1, FileSave1,     FileSaveAs1,   WindowNext1, WindowPrev1,
                        WindowToggleMaximize1, MakeCompile1, MakeLinkODE1, MakeLinkPDE1, ParseDo1,
                        EditFind1,     EditFindNext1, EditFindPrev1, EditReplace1};
    SetDocumentActionsEnabled(false);
    UpdateEditActions();
    UpdateWindowActions();
}

TMainForm::~TMainForm()
{
    // The document windows report their end here: let them go while this
    // window is still whole, and hear no more of focus and clipboard.
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(QGuiApplication::clipboard(), nullptr, this, nullptr);
    // With closing_ set, DocumentDestroyed only drops the pointer and leaves the actions alone
    // while the MDI area and its document windows are deleted below.
    closing_ = true;
    delete mdiArea_;
}

// Each action is parented to and added to the frame, so its shortcut works whether or not a menu
// shows it. Example: "Open|Open existing document from file" gives the tool tip "Open" and the
// rest as status tip; "Cascade windows" sets both to the same text; an empty hint sets no tool
// tip.
QAction* TMainForm::MakeAction(const char* name, const QString& caption, const QKeySequence& shortcut,
                               const QString& hint)
{
    auto* a = new QAction(caption, this);
    a->setObjectName(QLatin1String(name));
    if (!shortcut.isEmpty()) a->setShortcut(shortcut);
    // A hint is "tool tip|status bar text"; without the bar, both.
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    const QString shortHint = bar < 0 ? hint : hint.left(bar);
    const QString longHint = bar < 0 ? hint : hint.mid(bar + 1);
    if (!shortHint.isEmpty()) a->setToolTip(shortHint);
    a->setStatusTip(longHint);
    addAction(a);
    return a;
}

void TMainForm::CreateActions()
{
    FileNew1 = MakeAction("FileNew1", "&New", QKeySequence(Qt::CTRL | Qt::Key_N), "New|Create a new document");
    FileOpen1 = MakeAction("FileOpen1", "&Open...", QKeySequence(Qt::CTRL | Qt::Key_O),
                           "Open|Open existing document from file");
    FileClose1 = MakeAction("FileClose1", "&Close", QKeySequence(Qt::CTRL | Qt::Key_W),
                            "Close|Close current document window");
    FileCloseAll1 = MakeAction("FileCloseAll1", "Close &All", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W),
                               "Close All|Close all open document windows");
    FileSave1 = MakeAction("FileSave1", "&Save", QKeySequence(Qt::CTRL | Qt::Key_S), "Save|Save current document");
    FileSaveAs1 = MakeAction("FileSaveAs1", "Save &As...", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S),
                             "Save As|Save current document to specific file");
    FileExit1 = MakeAction("FileExit1", "&Exit", {}, "Exit|Exit Editor");
    EditCut1 = MakeAction("EditCut1", "&Cut", QKeySequence(Qt::CTRL | Qt::Key_X),
                          "Cut|Move current selection to clipboard");
    EditCopy1 = MakeAction("EditCopy1", "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C),
                           "Copy|Copy current selction to clipboard");
    EditPaste1 = MakeAction("EditPaste1", "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V),
                            "Paste|Paste current contents of clipboard");
    EditFind1 = MakeAction("EditFind1", "Find...", QKeySequence(Qt::CTRL | Qt::Key_F));
    EditFindNext1 = MakeAction("EditFindNext1", "Find Next", QKeySequence(Qt::Key_F3));
    EditFindPrev1 = MakeAction("EditFindPrev1", "Find Previous", QKeySequence(Qt::SHIFT | Qt::Key_F3));
    EditReplace1 = MakeAction("EditReplace1", "Replace...", QKeySequence(Qt::CTRL | Qt::Key_H));
    WindowNext1 = MakeAction("WindowNext1", "Next Window", QKeySequence(Qt::CTRL | Qt::Key_Tab),
                             "Activate next open window");
    WindowPrev1 = MakeAction("WindowPrev1", "Previous Window", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                             "Activate previous open window");
    // Shift+Tab arrives as Backtab.
    WindowPrev1->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)});
    WindowToggleMaximize1 = MakeAction("WindowToggleMaximize1", "Toggle Maximize/Restore", QKeySequence(Qt::Key_F2));
    WindowCascade1 = MakeAction("WindowCascade1", "Cascade", QKeySequence(Qt::Key_F10), "Cascade windows");
    WindowTileHorizontal1 = MakeAction("WindowTileHorizontal1", "Tile Horizontally", QKeySequence(Qt::Key_F11),
                                       "Tile windows horizontally");
    WindowTileVertical1 = MakeAction("WindowTileVertical1", "Tile Vertically", QKeySequence(Qt::Key_F12),
                                     "Tile windows vertically");
    WindowArrangeAll1 = MakeAction("WindowArrangeAll1", "Arrange Icons", {}, "Arrange window icons");
    MakeCompile1 = MakeAction("MakeCompile1", "&Compile", QKeySequence(Qt::Key_F9));
    MakeLinkODE1 = MakeAction("MakeLinkODE1", "Link with &ODE/DAE solver", QKeySequence(Qt::Key_F8));
    MakeLinkPDE1 = MakeAction("MakeLinkPDE1", "Link with &PDE/PDAE solver", QKeySequence(Qt::Key_F7));
    ParseDo1 = MakeAction("ParseDo1", "&Parse", {});
    HelpDo1 = MakeAction("HelpDo1", "&Help", {});

    const std::pair<QAction*, ActionImage> images[] = {
        {EditCut1, ActionImage::Cut},
        {EditCopy1, ActionImage::Copy},
        {EditPaste1, ActionImage::Paste},
        {FileNew1, ActionImage::New},
        {FileOpen1, ActionImage::Open},
        {FileSave1, ActionImage::Save},
        {WindowTileHorizontal1, ActionImage::TileHorizontally},
        {WindowTileVertical1, ActionImage::TileVertically},
        {WindowCascade1, ActionImage::Cascade},
        {EditFind1, ActionImage::Find},
        {EditFindNext1, ActionImage::FindNext},
        {EditFindPrev1, ActionImage::FindPrevious},
        {EditReplace1, ActionImage::Replace},
    };
    // Actions not listed here have no icon.
    for (const auto& [action, image] : images) action->setIcon(ActionIcon(image));

    // The active document is looked up when an action fires, so each action works on the window
    // current then and does nothing when there is none.
    auto active = [this] { return ActiveDocument(); };
    connect(FileNew1, &QAction::triggered, this, [this] { OpenDocument(); });
    connect(FileOpen1, &QAction::triggered, this, &TMainForm::FileOpen);
    connect(FileClose1, &QAction::triggered, mdiArea_, &QMdiArea::closeActiveSubWindow);
    connect(FileCloseAll1, &QAction::triggered, this, [this] { CloseAllDocuments(); });
    connect(FileSave1, &QAction::triggered, this, [active] {
        if (TMDIChild* d = active()) d->Save();
    });
    connect(FileSaveAs1, &QAction::triggered, this, [active] {
        if (TMDIChild* d = active()) d->SaveAs();
    });
    // Exit goes through closeEvent, so every document is asked before the frame closes.
    connect(FileExit1, &QAction::triggered, this, &QWidget::close);
    // The edit actions call the slot of that name of the focused text control.
    for (const auto& [action, slot] : {std::pair{EditCut1, "cut"}, {EditCopy1, "copy"}, {EditPaste1, "paste"}})
        connect(action, &QAction::triggered, this, [this, slot] {
            // Both QPlainTextEdit and QLineEdit have slots named cut, copy and paste, so one call
            // by name serves either.
            if (editWidget_) QMetaObject::invokeMethod(editWidget_, slot);
        });
    connect(EditFind1, &QAction::triggered, this, [active] {
        if (TMDIChild* d = active()) d->OpenSearchDialog(false);
    });
    connect(EditFindNext1, &QAction::triggered, this, [active] {
        if (TMDIChild* d = active()) d->RunSearch(false, false);
    });
    connect(EditFindPrev1, &QAction::triggered, this, [active] {
        // The second argument is the only difference from Find Next: true searches backwards.
        if (TMDIChild* d = active()) d->RunSearch(false, true);
    });
    connect(EditReplace1, &QAction::triggered, this, [active] {
        if (TMDIChild* d = active()) d->OpenSearchDialog(true);
    });
    connect(WindowNext1, &QAction::triggered, mdiArea_, &QMdiArea::activateNextSubWindow);
    connect(WindowPrev1, &QAction::triggered, mdiArea_, &QMdiArea::activatePreviousSubWindow);
    connect(WindowToggleMaximize1, &QAction::triggered, this, &TMainForm::ToggleMaximize);
    connect(WindowCascade1, &QAction::triggered, mdiArea_, &QMdiArea::cascadeSubWindows);
    connect(WindowTileHorizontal1, &QAction::triggered, this, [this] { TileWindows(true); });
    connect(WindowTileVertical1, &QAction::triggered, this, [this] { TileWindows(false); });
    connect(WindowArrangeAll1, &QAction::triggered, this, &TMainForm::ArrangeIcons);
    connect(MakeCompile1, &QAction::triggered, this, [this] { RunBuild(BuildCommand::Compile); });
    connect(MakeLinkODE1, &QAction::triggered, this, [this] { RunBuild(BuildCommand::LinkOde); });
    connect(MakeLinkPDE1, &QAction::triggered, this, [this] { RunBuild(BuildCommand::LinkPde); });
    connect(ParseDo1, &QAction::triggered, this, [this] { RunBuild(BuildCommand::Parse); });
    connect(HelpDo1, &QAction::triggered, this, &TMainForm::OpenHelp);
}

void TMainForm::CreateMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    FileMenu = bar->addMenu(QStringLiteral("&File"));
    FileMenu->menuAction()->setStatusTip(QStringLiteral("File commands"));
    FileMenu->addActions({FileNew1, FileOpen1});
    FileMenu->addSeparator();
    FileMenu->addActions({FileClose1, FileCloseAll1, FileSave1, FileSaveAs1});
    FileMenu->addSeparator();
    FileMenu->addAction(FileExit1);

    EditMenu = bar->addMenu(QStringLiteral("&Edit"));
    EditMenu->menuAction()->setStatusTip(QStringLiteral("Editting commands"));
    EditMenu->addActions({EditCut1, EditCopy1, EditPaste1});
    EditMenu->addSeparator();
    EditMenu->addActions({EditFind1, EditFindNext1, EditFindPrev1, EditReplace1});

    WindowMenu = bar->addMenu(QStringLiteral("&Window"));
    WindowMenu->menuAction()->setStatusTip(QStringLiteral("Commands concerning windows"));
    WindowMenu->addActions({WindowNext1, WindowPrev1});
    WindowMenu->addSeparator();
    WindowMenu->addActions(
        {WindowToggleMaximize1, WindowCascade1, WindowTileHorizontal1, WindowTileVertical1, WindowArrangeAll1});
    // The numbered list of windows at the end of the Window menu is rebuilt each time the menu
    // opens.
    connect(WindowMenu, &QMenu::aboutToShow, this, &TMainForm::FillWindowList);

    MakeMenu = bar->addMenu(QStringLiteral("&Make"));
    MakeMenu->addActions({MakeCompile1, MakeLinkODE1, MakeLinkPDE1});
    // Parse and Help sit directly on the menu bar, so a click runs them without opening a menu.
    bar->addAction(ParseDo1);
    bar->addAction(HelpDo1);

    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->addActions({FileNew1, FileOpen1, FileSave1});
    ToolBar1->addSeparator();
    ToolBar1->addActions({EditCut1, EditCopy1, EditPaste1});
}

void TMainForm::ReadSettings()
{
    const QSettings ini(iniPath_, QSettings::IniFormat);
    // A missing or non-numeric value gives the fallback, e.g. no Width key gives 720.
    auto read = [&ini](const char* key, int fallback) {
        bool ok = false;
        const int v = ini.value(QLatin1String(key)).toInt(&ok);
        return ok ? v : fallback;
    };
    const int left = read("Window/Left", 0);
    const int top = read("Window/Top", 0);
    // Example: Left 100, Top 50 and no size keys give the rectangle (100, 50) to (820, 530).
    const ScreenRect stored{left, top, left + read("Window/Width", kDefaultWidth),
                            top + read("Window/Height", kDefaultHeight)};
    // A window stored off every screen (another monitor then, or a
    // position that drifted) comes back where it can be reached.
    std::vector<ScreenRect> screens;
    QList<QScreen*> all = QGuiApplication::screens();
    // The primary screen goes first because place_on_screen uses the first screen when the window
    // overlaps none.
    if (const qsizetype primary = all.indexOf(QGuiApplication::primaryScreen()); primary > 0) all.move(primary, 0);
    for (const QScreen* screen : all) {
        const QRect a = screen->availableGeometry();
        // Right and bottom are exclusive, left plus width, not QRect::right(), which is one less.
        screens.push_back({a.left(), a.top(), a.left() + a.width(), a.top() + a.height()});
    }
    const ScreenRect r = place_on_screen(stored, screens);
    // Set directly, because NoteNormalBounds ignores every move made before the first normal show.
    normalBounds_ = QRect(r.left, r.top, r.width(), r.height());
    move(normalBounds_.topLeft());
    resize(normalBounds_.size());
    // The maximised state is applied after the normal geometry, so restoring returns to the stored
    // rectangle.
    if (read("Window/State", kStateNormal) == kStateMaximized) setWindowState(windowState() | Qt::WindowMaximized);
    // The filter index last chosen in the open dialog; FileOpen writes it back at once.
    openFilterIndex_ = read("OpenDialog/FilterIndex", 0);
}

void TMainForm::WriteSettings()
{
    QSettings ini(iniPath_, QSettings::IniFormat);
    // Minimised is written as 1 but never restored on reading.
    const int state = isMinimized() ? kStateMinimized : isMaximized() ? kStateMaximized : kStateNormal;
    ini.setValue(QStringLiteral("Window/State"), state);
    // The bounds as the window was last placed or moved: its position read
    // back now can be off by a frame border that a window manager added
    // after the first restore, without telling (a pixel more at every start).
    const QRect normal = normalBounds_;
    ini.setValue(QStringLiteral("Window/Top"), normal.top());
    ini.setValue(QStringLiteral("Window/Left"), normal.left());
    ini.setValue(QStringLiteral("Window/Height"), normal.height());
    ini.setValue(QStringLiteral("Window/Width"), normal.width());
    ini.sync();
}

bool TMainForm::IsNormal() const
{
    // Full-screen also counts as not normal, so its geometry is never recorded as the normal
    // bounds.
    return !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

void TMainForm::NoteNormalBounds()
{
    // Records only while visible, normal and after the first normal show, so neither the maximised
    // geometry nor the moves made by ReadSettings replace the stored bounds.
    if (shownNormal_ && isVisible() && IsNormal()) normalBounds_ = QRect(pos(), size());
}

void TMainForm::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    NoteNormalBounds();
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    NoteNormalBounds();
}

void TMainForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // This runs once, for a window first shown maximised or minimised: at its first change back to
    // the normal state.
    if (event->type() != QEvent::WindowStateChange || shownNormal_ || !isVisible() || !IsNormal()) return;
    // Restored for the first time: the frame goes where it was stored (Qt
    // would put the client area there, and the frame a frame's height up).
    // A copy: the resize already notes the bounds, at the old place.
    shownNormal_ = true;
    const QRect stored = normalBounds_;
    resize(stored.size());
    move(stored.topLeft());
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Later shows, such as a restore from minimised, must not reopen the startup file.
    if (shown_) return;
    shown_ = true;
    if (IsNormal()) {
        shownNormal_ = true;
        NoteNormalBounds();
    }
    // A startup file that fails to load leaves no window, because OpenDocument deletes it.
    if (!startupFile_.isEmpty()) OpenDocument(startupFile_);
    else SetDocumentActionsEnabled(false);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // The first document that refuses ignores the close and nothing is written; settings are
    // written only once every document has closed.
    if (!CloseAllDocuments()) {
        event->ignore();
        return;
    }
    WriteSettings();
    event->accept();
}

TMDIChild* TMainForm::OpenDocument(const QString& fileName)
{
    auto* child = new TMDIChild(*this);
    QMdiSubWindow* window = mdiArea_->addSubWindow(child);
    // Closing the subwindow deletes it together with its document widget.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowIcon(ActionIcon(ActionImage::New));
    DropClashingShortcuts(window);
    if (fileName.isEmpty()) {
        // The counter only grows: after NewDocument1 is closed, the next new document is still
        // NewDocument2.
        ++newDocuments_;
        child->SetCaption(QStringLiteral("NewDocument%1").arg(newDocuments_));
    }
    // The first document window fills the frame.
    if (DocumentCount() == 1) window->showMaximized();
    else window->show();
    mdiArea_->setActiveSubWindow(window);
    // A file that fails to load takes its window with it; deleting the subwindow also deletes the
    // child, and null is returned.
    if (!fileName.isEmpty() && !child->LoadFile(fileName)) {
        delete window;
        return nullptr;
    }
    child->SynEdit1->setFocus();
    return child;
}

void TMainForm::DropClashingShortcuts(QMdiSubWindow* window) const
{
    // A document window's system menu has keys of its own (Ctrl+W closes
    // it, as File/Close does); Qt runs neither of two actions on one key,
    // so the frame's actions keep theirs and the window its other keys.
    if (!window->systemMenu()) return;
    QList<QKeySequence> ours;
    // Every shortcut of the frame's actions, alternates included, such as both forms of
    // Ctrl+Shift+Tab.
    for (const QAction* a : actions()) ours << a->shortcuts();
    for (QAction* a : window->systemMenu()->actions()) {
        QList<QKeySequence> keys = a->shortcuts();
        // Only actions that lost a key are given a new list; their other keys stay.
        if (keys.removeIf([&ours](const QKeySequence& k) { return ours.contains(k); }) > 0) a->setShortcuts(keys);
    }
}

bool TMainForm::CloseAllDocuments()
{
    // A copy, because closing a window deletes its document, whose destruction erases it from
    // documents_ while this loop runs.
    const std::vector<TMDIChild*> windows = documents_;
    for (TMDIChild* d : windows) {
        // Documents closed before a refusal stay closed.
        if (!d->QueryClose()) return false;
        d->closeConfirmed = true;
        // A document outside a subwindow is closed directly.
        if (QMdiSubWindow* w = d->SubWindow()) w->close();
        else d->close();
    }
    return true;
}

void TMainForm::DocumentCreated(TMDIChild* document)
{
    documents_.push_back(document);
    // Only the change from no documents to one enables the group; later documents leave it as it
    // is.
    if (documents_.size() == 1) SetDocumentActionsEnabled(true);
    UpdateWindowActions();
}

void TMainForm::DocumentDestroyed(TMDIChild* document)
{
    // Erase and remove drops every copy of the pointer, and nothing when it is absent.
    documents_.erase(std::remove(documents_.begin(), documents_.end(), document), documents_.end());
    if (closing_) return;
    if (documents_.empty()) SetDocumentActionsEnabled(false);
    UpdateWindowActions();
}

void TMainForm::WatchEditor(QWidget* editor)
{
    // Selection changes re-evaluate Cut and Copy; other widget kinds are not watched here.
    if (auto* e = qobject_cast<QPlainTextEdit*>(editor))
        connect(e, &QPlainTextEdit::selectionChanged, this, &TMainForm::UpdateEditActions);
}

TMDIChild* TMainForm::ActiveDocument() const
{
    QMdiSubWindow* w = mdiArea_->currentSubWindow();
    // Null when no subwindow is current or its widget is not a TMDIChild.
    return w ? qobject_cast<TMDIChild*>(w->widget()) : nullptr;
}

QList<TMDIChild*> TMainForm::Documents() const
{
    QList<TMDIChild*> list;
    for (TMDIChild* d : documents_) list << d;
    return list;
}

void TMainForm::SetDocumentActionsEnabled(bool enabled)
{
    for (QAction* a : documentActions_) a->setEnabled(enabled);
}

void TMainForm::UpdateBuildActions(int kind)
{
    // Example: a *.FOR document enables Compile and both Link commands and disables Parse; a *.FUN
    // document does the reverse; history and other files disable all four.
    MakeCompile1->setEnabled(kind == kFortranModel);
    MakeLinkODE1->setEnabled(kind == kFortranModel);
    MakeLinkPDE1->setEnabled(kind == kFortranModel);
    ParseDo1->setEnabled(kind == kLumekModel);
}

void TMainForm::Activated(QMdiSubWindow* window)
{
    if (window)
        if (auto* d = qobject_cast<TMDIChild*>(window->widget())) UpdateBuildActions(d->Kind());
    UpdateWindowActions();
}

void TMainForm::UpdateWindowActions()
{
    // Close and the arrangement commands depend only on whether any document exists; Next and
    // Previous belong to documentActions_.
    const bool any = !documents_.empty();
    FileClose1->setEnabled(any);
    for (QAction* a : {WindowCascade1, WindowTileHorizontal1, WindowTileVertical1, WindowArrangeAll1})
        a->setEnabled(any);
}

void TMainForm::UpdateEditActions()
{
    // With no text control focused, all three edit actions end up disabled.
    bool selection = false;
    bool editable = false;
    if (auto* e = qobject_cast<QPlainTextEdit*>(editWidget_.data())) {
        selection = e->textCursor().hasSelection();
        editable = !e->isReadOnly();
    } else if (auto* l = qobject_cast<QLineEdit*>(editWidget_.data())) {
        selection = l->hasSelectedText();
        editable = !l->isReadOnly();
    }
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    // Cut needs a selection in a writable control, Copy only a selection, Paste a writable control
    // and text on the clipboard.
    EditCut1->setEnabled(selection && editable);
    EditCopy1->setEnabled(selection);
    EditPaste1->setEnabled(editable && clip && clip->hasText());
}

void TMainForm::FileOpen()
{
    const EditorServices::OpenChoice choice =
        services_.ChooseFilesToOpen(this, QString::fromLatin1(kOpenFilter), openFilterIndex_);
    if (choice.accepted)
        for (const QString& f : choice.files) OpenDocument(f);
    // The index is kept even when the dialog is cancelled and is written at once, not only at
    // close.
    openFilterIndex_ = choice.filterIndex;
    QSettings ini(iniPath_, QSettings::IniFormat);
    ini.setValue(QStringLiteral("OpenDialog/FilterIndex"), openFilterIndex_);
}

void TMainForm::RunBuild(BuildCommand command)
{
    const TMDIChild* d = ActiveDocument();
    if (!d) return;
    // build_start gives the script name and its arguments as separate strings, so no shell splits
    // the document's path.
    const BuildStart start = build_start(command, d->FileName().toStdString());
    QStringList arguments;
    for (const std::string& a : start.arguments) arguments << QString::fromStdString(a);
    // The script of the document's folder, started there, so that the base
    // name names the document (where the open dialog would have left the
    // current folder); whether it starts is not reported.
    const QDir folder = QFileInfo(d->FileName()).absoluteDir();
    services_.StartProgram(folder.absoluteFilePath(QString::fromStdString(start.script)), arguments,
                           folder.absolutePath());
}

void TMainForm::OpenHelp()
{
    const QString path = QDir(programDirectory_).filePath(QStringLiteral("Tarvona.hlp"));
    // The desktop is asked only for an existing file; any failure ends in the warning box, which
    // has no parent window.
    if (QFileInfo(path).isFile() && services_.OpenWithDesktop(path)) return;
    services_.MessageBox(nullptr, QStringLiteral("Help file \"Tarvona.hlp\" could not be opened."),
                         QStringLiteral("Error"), QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
}

void TMainForm::ToggleMaximize()
{
    QMdiSubWindow* w = mdiArea_->currentSubWindow();
    if (!w) return;
    // A minimised or maximised window is restored; a normal one is maximised.
    if (w->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)) w->showNormal();
    else w->showMaximized();
}

void TMainForm::TileWindows(bool horizontally)
{
    QList<QMdiSubWindow*> windows;
    // Minimised and hidden windows keep their place and take no tile.
    for (QMdiSubWindow* w : mdiArea_->subWindowList())
        if (!w->isMinimized() && !w->isHidden()) windows << w;
    // The viewport's rectangle starts at (0, 0), the coordinates the subwindows are placed in.
    const QRect area = mdiArea_->viewport()->rect();
    const std::vector<ScreenRect> rects =
        tile_rectangles({area.left(), area.top(), area.left() + area.width(), area.top() + area.height()},
                        static_cast<int>(windows.size()), horizontally);
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const ScreenRect& r = rects[static_cast<std::size_t>(i)];
        // Each window is restored first, so a maximised one leaves that state and takes its tile.
        windows[i]->showNormal();
        windows[i]->setGeometry(r.left, r.top, r.width(), r.height());
    }
}

void TMainForm::ArrangeIcons()
{
    // Minimised windows in a row along the bottom of the frame.
    const QRect area = mdiArea_->viewport()->rect();
    int x = 0;
    for (QMdiSubWindow* w : mdiArea_->subWindowList())
        if (w->isMinimized()) {
            // Example: two minimised windows 160 wide in a viewport whose bottom row is 399 go to
            // x 0 and 160, their bottom edges on that row; the row does not wrap when it passes
            // the viewport's width.
            w->move(x, area.bottom() + 1 - w->height());
            x += w->width();
        }
}

void TMainForm::FillWindowList()
{
    // Removes the entries of the previous opening, its separator included.
    for (QAction* a : windowListActions_) {
        WindowMenu->removeAction(a);
        delete a;
    }
    windowListActions_.clear();
    const QList<QMdiSubWindow*> windows = mdiArea_->subWindowList();
    if (windows.isEmpty()) return;
    windowListActions_ << WindowMenu->addSeparator();
    int n = 0;
    for (QMdiSubWindow* w : windows) {
        ++n;
        // Only the first nine get a digit accelerator, "&1" to "&9"; the tenth reads "10 name".
        const QString caption = n < 10 ? QStringLiteral("&%1 %2").arg(n).arg(w->windowTitle())
                                        : QStringLiteral("%1 %2").arg(n).arg(w->windowTitle());
        QAction* a = WindowMenu->addAction(caption);
        a->setCheckable(true);
        // The check mark shows the active window.
        a->setChecked(w == mdiArea_->currentSubWindow());
        connect(a, &QAction::triggered, this, [this, w] { mdiArea_->setActiveSubWindow(w); });
        windowListActions_ << a;
    }
}

} // namespace tarvona::editor
