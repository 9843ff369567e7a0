// The Editor's main window: the MDI frame with the menu, tool bar, status
// bar and actions; it keeps its bounds and the open dialog's filter in
// Editor.ini, opens documents, routes the document commands to the active
// document window and starts the build scripts and the help file.
#pragma once

#include "editor/document_rules.hpp"

#include <QMainWindow>
#include <QPointer>

#include <vector>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;

namespace tarvona::editor {

class EditorServices;
class TMDIChild;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // `iniPath`: the settings file; `programDirectory`: where the help file
    // lies; `startupFile`: the first command-line argument.
    TMainForm(EditorServices& services, const QString& iniPath, const QString& programDirectory,
              const QString& startupFile = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    static constexpr const char* kOpenFilter =
        "Tarvona files (*.FOR,*.FUN,*.HIS)|*.FOR;*.FUN;*.HIS|Fortran files (*.FOR)|*.FOR|LUMEK files "
        "(*.FUN)|*.FUN|Optimization history files (*.HIS)|*.HIS|All files (*.*)|*.*";

    // A new document window; with a name, the file loaded into it (null
    // when it cannot be loaded: the window goes again without a message).
    TMDIChild* OpenDocument(const QString& fileName = {});
    bool CloseAllDocuments();
    void SetDocumentActionsEnabled(bool enabled);
    void UpdateBuildActions(int kind);

    int DocumentCount() const { return static_cast<int>(documents_.size()); }
    TMDIChild* ActiveDocument() const;
    QList<TMDIChild*> Documents() const;
    QMdiArea* MdiArea() const { return mdiArea_; }
    EditorServices& Services() const { return services_; }
    int OpenFilterIndex() const { return openFilterIndex_; }
    const std::vector<QAction*>& DocumentActions() const { return documentActions_; }

    // Called by the document windows.
    void DocumentCreated(TMDIChild* document);
    void DocumentDestroyed(TMDIChild* document);
    void WatchEditor(QWidget* editor);

    QAction *FileNew1, *FileOpen1, *FileClose1, *FileCloseAll1, *FileSave1, *FileSaveAs1, *FileExit1;
    QAction *EditCut1, *EditCopy1, *EditPaste1, *EditFind1, *EditFindNext1, *EditFindPrev1, *EditReplace1;
    QAction *WindowNext1, *WindowPrev1, *WindowToggleMaximize1, *WindowCascade1, *WindowTileHorizontal1,
        *WindowTileVertical1, *WindowArrangeAll1;
    QAction *MakeCompile1, *MakeLinkODE1, *MakeLinkPDE1, *ParseDo1, *HelpDo1;
    QMenu *FileMenu, *EditMenu, *WindowMenu, *MakeMenu;
    QToolBar* ToolBar1;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QAction* MakeAction(const char* name, const QString& caption, const QKeySequence& shortcut,
                        const QString& hint = {});
    void CreateActions();
    void CreateMenus();
    void ReadSettings();
    void WriteSettings();
    bool IsNormal() const;
    void NoteNormalBounds();
    void FileOpen();
    void RunBuild(BuildCommand command);
    void OpenHelp();
    void TileWindows(bool horizontally);
    void ArrangeIcons();
    void ToggleMaximize();
    void FillWindowList();
    void UpdateEditActions();
    void UpdateWindowActions();
    void Activated(QMdiSubWindow* window);
    void DropClashingShortcuts(QMdiSubWindow* window) const;

    EditorServices& services_;
    QString iniPath_;
    QString programDirectory_;
    QString startupFile_;
    bool shown_ = false;
    // The normal (not maximised) window: its frame's position and its size,
    // as read from the settings and then as last shown. Qt's own normal
    // geometry of a window maximised before it was first shown is the
    // stored frame position taken as the client area's.
    QRect normalBounds_;
    bool shownNormal_ = false;
    bool closing_ = false;
    int newDocuments_ = 0;
    int openFilterIndex_ = 0;
    QMdiArea* mdiArea_;
    std::vector<QAction*> documentActions_;
    std::vector<TMDIChild*> documents_; // in creation order
    QList<QAction*> windowListActions_;
    QPointer<QWidget> editWidget_; // the focused text control the edit actions act on
};

} // namespace tarvona::editor
