// The main window: actions and menus, settings file, documents from the
// command line and the open dialog, build commands, help, window commands
// and closing.
#include "editor_support.hpp"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QtTest/QTest>

using namespace tarvona::editor;
using namespace tarvona::editor::testing;

namespace {

// Turns an action list into the captions a user reads, with "-" for each separator, so that a
// whole menu or toolbar can be compared with one string list, separators and order included.
QStringList captions(const QList<QAction*>& actions)
{
    QStringList out;
    for (const QAction* a : actions) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Looks up each action by its object name and checks its caption, shortcut, tooltip and status tip
// against one table row.
TEST_F(EditorWindowTest, ActionsHaveTheirCaptionsShortcutsAndHints)
{
    TMainForm& f = Form();
    struct Row {
        const char* name;
        const char* caption;
        const char* shortcut;
        const char* toolTip;
        const char* statusTip;
    };
    // An empty shortcut means the action has none. A null tooltip leaves the tooltip unchecked,
    // while an empty status tip still requires the status tip to be empty.
    const Row rows[] = {
        {"FileNew1", "&New", "Ctrl+N", "New", "Create a new document"},
        {"FileOpen1", "&Open...", "Ctrl+O", "Open", "Open existing document from file"},
        {"FileClose1", "&Close", "Ctrl+W", "Close", "Close current document window"},
        {"FileCloseAll1", "Close &All", "Ctrl+Alt+W", "Close All", "Close all open document windows"},
        {"FileSave1", "&Save", "Ctrl+S", "Save", "Save current document"},
        {"FileSaveAs1", "Save &As...", "Ctrl+Alt+S", "Save As", "Save current document to specific file"},
        {"FileExit1", "&Exit", "", "Exit", "Exit Editor"},
        {"EditCut1", "&Cut", "Ctrl+X", "Cut", "Move current selection to clipboard"},
        {"EditCopy1", "&Copy", "Ctrl+C", "Copy", "Copy current selction to clipboard"},
        {"EditPaste1", "&Paste", "Ctrl+V", "Paste", "Paste current contents of clipboard"},
        {"EditFind1", "Find...", "Ctrl+F", nullptr, ""},
        {"EditFindNext1", "Find Next", "F3", nullptr, ""},
        {"EditFindPrev1", "Find Previous", "Shift+F3", nullptr, ""},
        {"EditReplace1", "Replace...", "Ctrl+H", nullptr, ""},
        {"WindowNext1", "Next Window", "Ctrl+Tab", "Activate next open window", "Activate next open window"},
        {"WindowPrev1", "Previous Window", "Ctrl+Shift+Tab", "Activate previous open window",
         "Activate previous open window"},
        {"WindowToggleMaximize1", "Toggle Maximize/Restore", "F2", nullptr, ""},
        {"WindowCascade1", "Cascade", "F10", "Cascade windows", "Cascade windows"},
        {"WindowTileHorizontal1", "Tile Horizontally", "F11", "Tile windows horizontally", "Tile windows horizontally"},
        {"WindowTileVertical1", "Tile Vertically", "F12", "Tile windows vertically", "Tile windows vertically"},
        {"WindowArrangeAll1", "Arrange Icons", "", "Arrange window icons", "Arrange window icons"},
        {"MakeCompile1", "&Compile", "F9", nullptr, ""},
        {"MakeLinkODE1", "Link with &ODE/DAE solver", "F8", nullptr, ""},
        {"MakeLinkPDE1", "Link with &PDE/PDAE solver", "F7", nullptr, ""},
        {"ParseDo1", "&Parse", "", nullptr, ""},
        {"HelpDo1", "&Help", "", nullptr, ""},
    };
    for (const Row& r : rows) {
        const auto* a = f.findChild<QAction*>(QLatin1String(r.name));
        // ASSERT rather than EXPECT ends the test at the first missing action, because the checks
        // below would dereference a null pointer.
        ASSERT_NE(a, nullptr) << r.name;
        EXPECT_EQ(a->text(), QLatin1String(r.caption)) << r.name;
        EXPECT_EQ(a->shortcut().toString(), QLatin1String(r.shortcut)) << r.name;
        if (r.toolTip) {
            EXPECT_EQ(a->toolTip(), QLatin1String(r.toolTip)) << r.name;
        }
        EXPECT_EQ(a->statusTip(), QLatin1String(r.statusTip)) << r.name;
    }
}

// Checks the menu bar, each fixed menu and the toolbar. Then it opens two new documents to check
// the window list that the Window menu appends after its fixed items.
TEST_F(EditorWindowTest, MenusToolBarAndWindowList)
{
    TMainForm& f = Form();
    EXPECT_EQ(f.windowTitle(), "Tarvona Editor");
    EXPECT_EQ(captions(f.menuBar()->actions()),
              (QStringList{"&File", "&Edit", "&Window", "&Make", "&Parse", "&Help"}));
    EXPECT_EQ(captions(f.FileMenu->actions()),
              (QStringList{"&New", "&Open...", "-", "&Close", "Close &All", "&Save", "Save &As...", "-", "&Exit"}));
    EXPECT_EQ(captions(f.EditMenu->actions()),
              (QStringList{"&Cut", "&Copy", "&Paste", "-", "Find...", "Find Next", "Find Previous", "Replace..."}));
    EXPECT_EQ(captions(f.MakeMenu->actions()),
              (QStringList{"&Compile", "Link with &ODE/DAE solver", "Link with &PDE/PDAE solver"}));
    EXPECT_EQ(f.FileMenu->menuAction()->statusTip(), "File commands");
    EXPECT_EQ(f.EditMenu->menuAction()->statusTip(), "Editting commands");
    EXPECT_EQ(f.WindowMenu->menuAction()->statusTip(), "Commands concerning windows");
    EXPECT_EQ(captions(f.ToolBar1->actions()), (QStringList{"&New", "&Open...", "&Save", "-", "&Cut", "&Copy", "&Paste"}));

    f.OpenDocument();
    f.OpenDocument();
    // The window list is built when the menu is about to open. Raising the signal by hand fills it
    // without showing the menu.
    emit f.WindowMenu->aboutToShow();
    EXPECT_EQ(captions(f.WindowMenu->actions()),
              (QStringList{"Next Window", "Previous Window", "-", "Toggle Maximize/Restore", "Cascade",
                           "Tile Horizontally", "Tile Vertically", "Arrange Icons", "-", "&1 NewDocument1",
                           "&2 NewDocument2"}));
    // The checked entry marks the active document, which is the one opened last (NewDocument2).
    EXPECT_TRUE(f.WindowMenu->actions().last()->isChecked());
    // Index 9 is "&1 NewDocument1": it follows eight fixed items (0 to 7, the separator at 2
    // included) and the separator at 8. Triggering it makes that document active.
    f.WindowMenu->actions().at(9)->trigger();
    EXPECT_EQ(f.ActiveDocument()->Caption(), "NewDocument1");
}

// With no settings file, the form takes the defaults: 720 x 480 at the origin, not maximised, open
// filter 0, no documents, and every document action off.
TEST_F(EditorWindowTest, FirstStartWithoutSettingsFile)
{
    TMainForm& f = Form();
    EXPECT_EQ(f.size(), QSize(720, 480));
    EXPECT_EQ(f.pos(), QPoint(0, 0));
    EXPECT_FALSE(f.isMaximized());
    EXPECT_EQ(f.OpenFilterIndex(), 0);
    EXPECT_EQ(f.DocumentCount(), 0);
    // The count is asserted first, so that an empty action list cannot pass the loop below without
    // checking anything.
    ASSERT_EQ(f.DocumentActions().size(), 14u);
    for (const QAction* a : f.DocumentActions()) EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_FALSE(f.EditCut1->isEnabled());
    EXPECT_FALSE(f.EditCopy1->isEnabled());
    f.FileOpen1->trigger();
    // The scripted open dialog records the filter index it was shown with. A first start shows
    // filter 0.
    EXPECT_EQ(services.openFilterShown, (std::vector<int>{0}));
}

TEST_F(EditorWindowTest, ClosingMaximisedWritesStateTwoAndTheNormalBounds)
{
    {
        // The settings object lives in its own block, so its destructor writes the file before
        // Form() reads it.
        QSettings ini(IniPath(), QSettings::IniFormat);
        ini.setValue("Window/Top", 40);
        ini.setValue("Window/Left", 30);
        ini.setValue("Window/Width", 500);
        ini.setValue("Window/Height", 300);
        ini.setValue("OpenDialog/FilterIndex", 3);
    }
    TMainForm& f = Form();
    EXPECT_EQ(f.geometry().size(), QSize(500, 300));
    EXPECT_EQ(f.pos(), QPoint(30, 40));
    EXPECT_EQ(f.OpenFilterIndex(), 3);
    f.showMaximized();
    // Lets the window-state change be processed before isMaximized is checked.
    flush();
    ASSERT_TRUE(f.isMaximized());
    EXPECT_TRUE(f.close());
    {
        const QSettings ini(IniPath(), QSettings::IniFormat);
        // Closing while maximised writes state 2 and keeps the stored normal bounds (30, 40, 500 x
        // 300), not the maximised size.
        EXPECT_EQ(ini.value("Window/State").toInt(), 2);
        EXPECT_EQ(ini.value("Window/Top").toInt(), 40);
        EXPECT_EQ(ini.value("Window/Left").toInt(), 30);
        EXPECT_EQ(ini.value("Window/Width").toInt(), 500);
        EXPECT_EQ(ini.value("Window/Height").toInt(), 300);
    }
    // The next start opens maximised and closes with the same bounds.
    form.reset();
    // A new form reads state 2 and opens maximised with 500 x 300 as its normal geometry. Restored
    // and then closed, it writes state 0 and the same bounds.
    TMainForm& g = Form();
    EXPECT_TRUE(g.isMaximized());
    EXPECT_EQ(g.normalGeometry().size(), QSize(500, 300));
    g.showNormal();
    flush();
    EXPECT_TRUE(g.close());
    const QSettings ini(IniPath(), QSettings::IniFormat);
    EXPECT_EQ(ini.value("Window/State").toInt(), 0);
    EXPECT_EQ(ini.value("Window/Top").toInt(), 40);
    EXPECT_EQ(ini.value("Window/Width").toInt(), 500);
}

// Opened and closed maximised again and again, the window keeps its
// place; restored, it is where it was stored; a normal window reopens where
// it was closed; one stored off the screen comes back onto it.
TEST_F(EditorWindowTest, TheWindowReopensWhereItWasClosed)
{
    // Writes a stored place with a fixed 500 x 300 size and the given window state.
    auto store = [this](int left, int top, int state) {
        QSettings ini(IniPath(), QSettings::IniFormat);
        ini.setValue("Window/Left", left);
        ini.setValue("Window/Top", top);
        ini.setValue("Window/Width", 500);
        ini.setValue("Window/Height", 300);
        ini.setValue("Window/State", state);
    };
    // Reads the stored bounds back as one rectangle (left, top, width, height).
    auto stored = [this] {
        const QSettings ini(IniPath(), QSettings::IniFormat);
        return QRect(ini.value("Window/Left").toInt(), ini.value("Window/Top").toInt(),
                     ini.value("Window/Width").toInt(), ini.value("Window/Height").toInt());
    };
    // Resetting the form after closing it makes the next Form() build a new window that reads the
    // file again.
    auto close = [this] {
        EXPECT_TRUE(form->close());
        form.reset();
    };
    store(30, 40, 2);
    // Three starts and closes in a row must each leave 30, 40 stored, so the place cannot drift
    // from run to run.
    for (int run = 0; run < 3; ++run) {
        EXPECT_TRUE(Form().isMaximized());
        close();
        EXPECT_EQ(stored(), QRect(30, 40, 500, 300)) << "run " << run;
    }
    TMainForm& f = Form();
    f.showNormal();
    flush();
    // The stored Left and Top are compared with the frame's corner, not with the client area's.
    EXPECT_EQ(f.frameGeometry().topLeft(), QPoint(30, 40));
    EXPECT_EQ(f.size(), QSize(500, 300));
    f.showMaximized();
    flush();
    close();
    EXPECT_EQ(stored(), QRect(30, 40, 500, 300));

    // A window manager reports the restored state while the window still
    // has its maximised size; the resize then must not take the stored
    // place for its own.
    TMainForm& m = Form();
    // The window must still have its maximised size here, or the state override below would test
    // nothing.
    ASSERT_NE(m.size(), QSize(500, 300));
    // Reports the restored state without resizing, as some window managers do. The window must
    // then move to the stored 30, 40 and not store its maximised place.
    m.overrideWindowState(Qt::WindowNoState);
    flush();
    EXPECT_EQ(m.frameGeometry().topLeft(), QPoint(30, 40));
    close();
    EXPECT_EQ(stored(), QRect(30, 40, 500, 300));
    // Stores state 2 again, so that the next start opens maximised before it is restored and moved
    // by hand.
    store(30, 40, 2);

    TMainForm& g = Form();
    g.showNormal();
    g.move(60, 70);
    flush();
    close();
    // A window closed in normal state stores the place it was moved to, and the next start opens
    // there.
    EXPECT_EQ(stored(), QRect(60, 70, 500, 300));
    EXPECT_EQ(Form().frameGeometry().topLeft(), QPoint(60, 70));
    close();

    // Off the screen (of 800 x 800 pixels offscreen): back onto it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The screen must hold the whole 500 x 300 window, or a clamped place could not put it fully
    // on the screen.
    ASSERT_GE(screen.width(), 500);
    ASSERT_GE(screen.height(), 300);
    struct Case {
        QPoint stored, opened;
    };
    // Worked cases: top -37 moves down to screen.top(), and left -5000 moves right to
    // screen.left(). A left at right() - 50 moves to right() + 1 - 500, so that the right edge
    // lands on screen.right(); the bottom case works the same with 300. The last case fits and
    // stays where it was.
    const Case cases[] = {
        {{30, -37}, {30, screen.top()}},
        {{-5000, 40}, {screen.left(), 40}},
        {{screen.right() - 50, 40}, {screen.right() + 1 - 500, 40}},
        {{30, screen.bottom() + 10}, {30, screen.bottom() + 1 - 300}},
        {{screen.right() - 200, screen.bottom() - 100}, {screen.right() - 200, screen.bottom() - 100}}, // reachable
    };
    for (const Case& c : cases) {
        // State 0 opens a normal window. After closing, the clamped place is stored, not the
        // off-screen one.
        store(c.stored.x(), c.stored.y(), 0);
        EXPECT_EQ(Form().frameGeometry().topLeft(), c.opened) << c.stored.x() << ", " << c.stored.y();
        close();
        EXPECT_EQ(stored(), QRect(c.opened, QSize(500, 300)));
    }
}

// Writes settings that cannot be read as numbers: letters, an empty value and a number with a
// trailing letter. Each falls back to its default, so "2x" does not maximise.
TEST_F(EditorWindowTest, UnreadableSettingsFallBackToTheDefaults)
{
    QFile ini(IniPath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Window]\nTop=abc\nWidth=\nState=2x\n[OpenDialog]\nFilterIndex=two\n");
    ini.close();
    TMainForm& f = Form();
    EXPECT_EQ(f.size(), QSize(720, 480));
    EXPECT_FALSE(f.isMaximized());
    EXPECT_EQ(f.OpenFilterIndex(), 0);
}

// Opening a file between New commands uses no number, so the third new document is NewDocument3.
// The opened file's caption is its full path.
TEST_F(EditorWindowTest, NewDocumentsAreNumberedOnlyByNewDocuments)
{
    TMainForm& f = Form();
    const QString file = Write("model.FOR", "      X = 1\n");
    f.FileNew1->trigger();
    f.FileNew1->trigger();
    // The scripted choice reads: accepted, the chosen files, the filter index.
    services.open = {true, {file}, 2};
    f.FileOpen1->trigger();
    f.FileNew1->trigger();
    QStringList names;
    for (const TMDIChild* d : f.Documents()) names << d->Caption();
    EXPECT_EQ(names, (QStringList{"NewDocument1", "NewDocument2", file, "NewDocument3"}));
}

// Files open in the order they were chosen (b, a, c), not sorted, and the chosen filter index is
// written to the settings file.
TEST_F(EditorWindowTest, OpenDialogOpensEveryChosenFileInOrderAndKeepsItsFilter)
{
    TMainForm& f = Form();
    const QStringList files = {Write("b.fun", "x"), Write("a.his", "y"), Write("c.for", "z")};
    services.open = {true, files, 4};
    f.FileOpen1->trigger();
    QStringList names;
    for (const TMDIChild* d : f.Documents()) names << d->FileName();
    EXPECT_EQ(names, files);
    EXPECT_EQ(QSettings(IniPath(), QSettings::IniFormat).value("OpenDialog/FilterIndex").toInt(), 4);
    // A file that cannot be loaded leaves no window and no message.
    services.open = {true, {Path("missing.fun"), dir.path()}, 4};
    f.FileOpen1->trigger();
    flush();
    EXPECT_EQ(f.DocumentCount(), 3);
    EXPECT_TRUE(services.messages.empty());
    f.FileOpen1->trigger();
    // The next open dialog is shown with the filter kept from the last choice.
    EXPECT_EQ(services.openFilterShown.back(), 4);
}

// A file given on the command line opens maximised when the form is shown. A .fun file turns Parse
// on and Compile off.
TEST_F(EditorWindowTest, CommandLineFileIsOpenedWhenShown)
{
    const QString file = Write("decay.fun", "C comment\n");
    TMainForm& f = Form(file);
    ASSERT_EQ(f.DocumentCount(), 1);
    EXPECT_EQ(f.ActiveDocument()->FileName(), file);
    EXPECT_TRUE(f.ActiveDocument()->SubWindow()->isMaximized());
    EXPECT_TRUE(f.EditFind1->isEnabled());
    EXPECT_TRUE(f.ParseDo1->isEnabled());
    EXPECT_FALSE(f.MakeCompile1->isEnabled());
    form.reset();
    // A missing command-line file leaves no document, so the document actions stay off, and it
    // gives no message.
    TMainForm& g = Form(Path("nothing.fun"));
    flush();
    EXPECT_EQ(g.DocumentCount(), 0);
    EXPECT_FALSE(g.EditFind1->isEnabled());
    EXPECT_TRUE(services.messages.empty());
}

// Each started script is recorded with its program, arguments and working folder, so the test can
// check all three without running anything.
TEST_F(EditorWindowTest, BuildCommandsStartTheScriptInTheDocumentsFolder)
{
    TMainForm& f = Form();
    const QString model = Write("MODEL.FOR", "      X = 1\n");
    f.OpenDocument(model);
    EXPECT_TRUE(f.MakeLinkODE1->isEnabled());
    EXPECT_FALSE(f.ParseDo1->isEnabled());
    f.MakeLinkODE1->trigger();
    f.MakeLinkPDE1->trigger();
    f.MakeCompile1->trigger();
    ASSERT_EQ(services.starts.size(), 3u);
    // The document's folder, not the one the editor was started in: there
    // the base name names the document.
    const QString here = dir.path();
    // The current folder must differ from the document folder, or the check that scripts start in
    // the document's folder could pass by chance.
    ASSERT_NE(QDir::currentPath(), here);
    EXPECT_EQ(services.starts[0].program, QDir(here).absoluteFilePath("LINKER.BAT"));
    // Link with ODE passes the base name and RIS, link with PDE passes PDE, and Compile passes
    // only the base name, each to the script in the document's folder.
    EXPECT_EQ(services.starts[0].arguments, (QStringList{"MODEL", "RIS"}));
    EXPECT_EQ(services.starts[0].directory, here);
    EXPECT_EQ(services.starts[1].arguments, (QStringList{"MODEL", "PDE"}));
    EXPECT_EQ(services.starts[2].program, QDir(here).absoluteFilePath("COMPILE.BAT"));
    EXPECT_EQ(services.starts[2].arguments, (QStringList{"MODEL"}));
    // A script that does not start is not reported.
    EXPECT_TRUE(services.messages.empty());

    f.OpenDocument(Write("A.FOR", ""));
    f.MakeCompile1->trigger();
    EXPECT_EQ(services.starts.back().arguments, (QStringList{"A"}));

    // With a model-language file active, the Fortran commands are off.
    f.OpenDocument(Write("decay.fun", ""));
    EXPECT_FALSE(f.MakeCompile1->isEnabled());
    f.MakeCompile1->trigger();
    // With the .fun file active, triggering the disabled Compile starts nothing: the count stays
    // at the three earlier starts plus A's compile.
    EXPECT_EQ(services.starts.size(), 4u);
    f.ParseDo1->trigger();
    EXPECT_EQ(services.starts.back().program, QDir(here).absoluteFilePath("PARSE.BAT"));
    EXPECT_EQ(services.starts.back().arguments, (QStringList{"decay"}));

    // A model file of another folder, with a file of the same name in the
    // first one: F9 compiles the one shown.
    ASSERT_TRUE(QDir(here).mkdir("other"));
    Write("beta.FOR", "      first folder's\n");
    f.OpenDocument(Write("other/beta.FOR", "      X = 2\n"));
    f.MakeCompile1->trigger();
    EXPECT_EQ(services.starts.back().program, Path("other/COMPILE.BAT"));
    EXPECT_EQ(services.starts.back().arguments, (QStringList{"beta"}));
    EXPECT_EQ(services.starts.back().directory, Path("other"));

    // A new document has no name and no build commands; switching back to
    // a Fortran file turns them on again.
    f.OpenDocument();
    EXPECT_FALSE(f.MakeCompile1->isEnabled());
    EXPECT_FALSE(f.ParseDo1->isEnabled());
    f.MdiArea()->setActiveSubWindow(f.Documents().first()->SubWindow());
    EXPECT_TRUE(f.MakeCompile1->isEnabled());
}

TEST_F(EditorWindowTest, HelpOpensTheFileBesideTheProgramOrSaysItCannot)
{
    TMainForm& f = Form();
    // Without Tarvona.hlp beside the program, one warning is shown and nothing is opened.
    f.HelpDo1->trigger();
    ASSERT_EQ(services.messages.size(), 1u);
    const ScriptedServices::Message& m = services.messages[0];
    EXPECT_EQ(m.text, "Help file \"Tarvona.hlp\" could not be opened.");
    EXPECT_EQ(m.caption, "Error");
    EXPECT_EQ(m.icon, QMessageBox::Warning);
    EXPECT_FALSE(m.owned);
    EXPECT_TRUE(services.opened.empty());
    const QString help = Write("Tarvona.hlp", "help");
    // Once the file exists, it is handed over to be opened and no second message appears.
    f.HelpDo1->trigger();
    EXPECT_EQ(services.opened, (std::vector<QString>{help}));
    EXPECT_EQ(services.messages.size(), 1u);
}

// One open document turns the document actions on, and closing the last one turns them all off,
// Close included.
TEST_F(EditorWindowTest, DocumentActionsFollowTheDocumentWindows)
{
    TMainForm& f = Form();
    TMDIChild* d = f.OpenDocument();
    for (const QAction* a : {f.FileSave1, f.EditFind1, f.EditReplace1, f.WindowNext1, f.FileCloseAll1})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(d->SubWindow()->isMaximized());
    EXPECT_FALSE(f.MakeCompile1->isEnabled());
    f.FileClose1->trigger();
    // Lets queued events run before the document windows are counted.
    flush();
    EXPECT_EQ(f.DocumentCount(), 0);
    for (const QAction* a : f.DocumentActions()) EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_FALSE(f.FileClose1->isEnabled());
}

TEST_F(EditorWindowTest, EditActionsFollowTheFocusedControl)
{
    TMainForm& f = Form();
    // The text control must be active and focused for the edit actions to follow its selection.
    QApplication::setActiveWindow(&f);
    TMDIChild* d = f.OpenDocument();
    d->SynEdit1->setPlainText("abc def");
    d->SynEdit1->setFocus();
    flush();
    // With no selection, Copy is off. Select all turns Copy and Cut on, Cut empties the text, and
    // Paste brings it back.
    EXPECT_FALSE(f.EditCopy1->isEnabled());
    d->SynEdit1->selectAll();
    EXPECT_TRUE(f.EditCopy1->isEnabled());
    EXPECT_TRUE(f.EditCut1->isEnabled());
    f.EditCut1->trigger();
    EXPECT_EQ(Text(*d), "");
    EXPECT_TRUE(f.EditPaste1->isEnabled());
    f.EditPaste1->trigger();
    EXPECT_EQ(Text(*d), "abc def");
}

TEST_F(EditorWindowTest, NextAndPreviousWindowAndToggleMaximize)
{
    TMainForm& f = Form();
    TMDIChild* a = f.OpenDocument();
    TMDIChild* b = f.OpenDocument();
    EXPECT_EQ(f.ActiveDocument(), b);
    // With two windows, Next and Previous switch between them.
    f.WindowNext1->trigger();
    EXPECT_EQ(f.ActiveDocument(), a);
    f.WindowPrev1->trigger();
    EXPECT_EQ(f.ActiveDocument(), b);
    QMdiSubWindow* w = b->SubWindow();
    w->showNormal();
    // Toggle maximises a normal window and restores a maximised one. A minimised window is
    // restored to normal, not maximised.
    f.WindowToggleMaximize1->trigger();
    EXPECT_TRUE(w->isMaximized());
    f.WindowToggleMaximize1->trigger();
    EXPECT_FALSE(w->isMaximized());
    w->showMinimized();
    f.WindowToggleMaximize1->trigger();
    EXPECT_FALSE(w->isMinimized());
    EXPECT_FALSE(w->isMaximized());
    // Tiling puts the windows side by side, or one above the other.
    f.WindowTileVertical1->trigger();
    EXPECT_EQ(a->SubWindow()->geometry().top(), b->SubWindow()->geometry().top());
    EXPECT_NE(a->SubWindow()->geometry().left(), b->SubWindow()->geometry().left());
    f.WindowTileHorizontal1->trigger();
    EXPECT_EQ(a->SubWindow()->geometry().left(), b->SubWindow()->geometry().left());
    EXPECT_NE(a->SubWindow()->geometry().top(), b->SubWindow()->geometry().top());
}

TEST_F(EditorWindowTest, ACancelledCloseQuestionKeepsTheProgramOpen)
{
    TMainForm& f = Form();
    TMDIChild* a = f.OpenDocument();
    TMDIChild* b = f.OpenDocument();
    TMDIChild* c = f.OpenDocument();
    Type(*a, "changed");
    Type(*b, "changed");
    // Answers are used in order: No closes the first changed document unsaved, and Cancel on the
    // second stops the close. The third document is unchanged, so it asks nothing.
    services.answers = {QMessageBox::No, QMessageBox::Cancel};
    EXPECT_FALSE(f.close());
    flush();
    // The first was closed unsaved, the second refused: the rest stay.
    EXPECT_EQ(f.Documents(), (QList<TMDIChild*>{b, c}));
    EXPECT_TRUE(f.isVisible());
    // A refused close writes no settings file.
    EXPECT_FALSE(QFile::exists(IniPath()));
    ASSERT_EQ(services.messages.size(), 2u);
    EXPECT_EQ(services.messages[1].text, "The file \"NewDocument2\" has been modified in editor.\n\nSave changes?");
    // Only b is still changed, so one No lets every remaining document close.
    services.answers = {QMessageBox::No};
    EXPECT_TRUE(f.CloseAllDocuments());
    flush();
    EXPECT_EQ(f.DocumentCount(), 0);
}

// The desktop's own message box: the text as written (a file name that
// looks like markup included), the buttons and the default button asked for.
TEST(EditorServices, MessageBoxShowsItsTextAsWritten)
{
    // The real message box runs its own event loop. The zero timer fires inside it, finds the
    // modal box, checks it and clicks No, and seen proves that this happened.
    EditorServices services;
    const QString text = QStringLiteral("The file \"/w/<b>x</b>.fun\" has been modified in editor.\n\nSave changes?");
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_EQ(box->windowTitle(), "Confirm Close");
        EXPECT_EQ(box->text(), text);
        // Plain-text format keeps the "<b>" in the file name from being drawn as markup.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(services.MessageBox(nullptr, text, "Confirm Close", QMessageBox::Warning,
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel),
              QMessageBox::No);
    EXPECT_TRUE(seen);
}

// The desktop's save dialog: a name typed without an extension takes that
// of the filter chosen (preset by the document's kind, or picked by hand).
TEST(EditorServices, SaveDialogExtendsANameByTheChosenFilter)
{
    QTemporaryDir dir;
    // Four filters, given as description and pattern pairs. Preset and picked count from 1, so
    // preset 1 is the FOR filter.
    const QString filter = QStringLiteral("Fortran files (*.FOR)|*.FOR|LUMEK files (*.FUN)|*.FUN|Optimization "
                                          "history files (*.HIS)|*.HIS|All files (*.*)|*.*");
    struct Case {
        int preset;
        int picked; // 0: left as preset
        const char* typed;
        const char* saved;
    };
    // Worked cases: "a" with FOR preset becomes a.FOR, and "b" with FUN picked becomes b.FUN. "d"
    // with the last filter, whose pattern is *.*, gets FOR, the extension passed in the call. A
    // name that already has an extension, e.txt, is kept.
    const Case cases[] = {
        {1, 0, "a", "a.FOR"}, {1, 2, "b", "b.FUN"},       {3, 0, "c", "c.HIS"},
        {2, 4, "d", "d.FOR"}, {1, 0, "e.txt", "e.txt"},
    };
    EditorServices services;
    for (const Case& c : cases) {
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            if (c.picked) {
                const QString name = d->nameFilters().at(c.picked - 1);
                d->selectNameFilter(name);
                // The filter is picked by code, so the signal that a hand pick raises is emitted
                // as well, and the services see the change.
                emit d->filterSelected(name);
            }
            d->selectFile(QString::fromLatin1(c.typed));
            QMetaObject::invokeMethod(d, "accept");
        });
        const EditorServices::SaveChoice choice =
            services.ChooseFileToSave(nullptr, filter, c.preset, QStringLiteral("FOR"), dir.filePath("x"));
        ASSERT_TRUE(choice.accepted) << c.typed;
        EXPECT_EQ(choice.file, dir.filePath(QString::fromLatin1(c.saved))) << c.typed;
        EXPECT_EQ(choice.filterIndex, c.picked ? c.picked : c.preset) << c.typed;
    }
}

// The desktop's open dialog starts on the filter of the settings file and
// gives back the one chosen last, also when it is cancelled.
TEST(EditorServices, OpenDialogReportsTheFilterChosen)
{
    QTemporaryDir dir;
    // Opening for writing creates an empty m.FUN that the dialog can select.
    QFile(dir.filePath("m.FUN")).open(QIODevice::WriteOnly);
    const QString filter = QString::fromLatin1(TMainForm::kOpenFilter);
    struct Case {
        int preset;
        int picked; // 0: left as preset
        bool accept;
        int reported;
    };
    // Worked cases: a preset of 0 left alone is reported as 1, and presets or picks are otherwise
    // reported as they are. A cancelled dialog still reports filter 5, the one picked.
    const Case cases[] = {{0, 0, true, 1}, {4, 0, true, 4}, {1, 3, true, 3}, {2, 5, false, 5}};
    EditorServices services;
    for (const Case& c : cases) {
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            if (c.picked) d->selectNameFilter(d->nameFilters().at(c.picked - 1));
            d->setDirectory(dir.path());
            d->selectFile(QStringLiteral("m.FUN"));
            QMetaObject::invokeMethod(d, c.accept ? "accept" : "reject");
        });
        const EditorServices::OpenChoice choice = services.ChooseFilesToOpen(nullptr, filter, c.preset);
        EXPECT_EQ(choice.accepted, c.accept);
        if (c.accept) {
            EXPECT_EQ(choice.files, QStringList{dir.filePath("m.FUN")});
        }
        EXPECT_EQ(choice.filterIndex, c.reported) << c.preset << " " << c.picked;
    }
}

} // namespace

namespace {

// Keys pressed in the text control reach the actions through Qt's
// shortcut routing; the control keeps Tab and the editing keys.
TEST_F(EditorWindowTest, ShortcutKeysReachTheirActionsFromTheTextControl)
{
    TMainForm& f = Form();
    QApplication::setActiveWindow(&f);
    TMDIChild* a = f.OpenDocument(Write("A.FOR", "      X = 1\n"));
    TMDIChild* b = f.OpenDocument(Write("b.fun", "cat cat\n"));
    flush();
    b->SynEdit1->setFocus();
    // Ctrl+Tab pressed in the text control reaches Next Window and activates a.
    QTest::keyClick(b->SynEdit1, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(f.ActiveDocument(), a);
    a->SynEdit1->setFocus();
    QTest::keyClick(a->SynEdit1, Qt::Key_F8);
    ASSERT_EQ(services.starts.size(), 1u);
    // F8 in the Fortran file starts the ODE link with its base name.
    EXPECT_EQ(services.starts[0].arguments, (QStringList{"A", "RIS"}));
    QTest::keyClick(a->SynEdit1, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.ActiveDocument(), b);
    // F9 belongs to Fortran files: with the model-language file it does nothing.
    b->SynEdit1->setFocus();
    QTest::keyClick(b->SynEdit1, Qt::Key_F9);
    EXPECT_EQ(services.starts.size(), 1u);
    // F3 finds the next match of the window's search text.
    b->search.searchText = "cat";
    QTest::keyClick(b->SynEdit1, Qt::Key_F3);
    EXPECT_EQ(b->SynEdit1->textCursor().selectedText(), "cat");
    QTest::keyClick(b->SynEdit1, Qt::Key_Tab);
    // Plain Tab is kept by the text control and inserts a tab character.
    EXPECT_TRUE(b->SynEdit1->toPlainText().contains('\t'));
}

// Ctrl+W closes the active document window, maximised or not, and asks
// first when it was changed; Ctrl+F4 closes it as well.
TEST_F(EditorWindowTest, CtrlWClosesTheActiveDocument)
{
    TMainForm& f = Form();
    QApplication::setActiveWindow(&f);
    TMDIChild* a = f.OpenDocument();
    TMDIChild* b = f.OpenDocument();
    TMDIChild* c = f.OpenDocument();
    // a is maximised and active, so Ctrl+W must close a maximised window.
    a->SubWindow()->showMaximized();
    f.MdiArea()->setActiveSubWindow(a->SubWindow());
    flush();
    QTest::keyClick(a->SynEdit1, Qt::Key_W, Qt::ControlModifier);
    flush();
    EXPECT_EQ(f.Documents(), (QList<TMDIChild*>{b, c}));
    f.MdiArea()->setActiveSubWindow(b->SubWindow());
    b->SubWindow()->showNormal();
    Type(*b, "changed");
    // b was changed: Cancel keeps it after one question, and the next Ctrl+W with No closes it
    // unsaved.
    services.answers = {QMessageBox::Cancel};
    QTest::keyClick(b->SynEdit1, Qt::Key_W, Qt::ControlModifier);
    flush();
    EXPECT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(f.Documents(), (QList<TMDIChild*>{b, c}));
    services.answers = {QMessageBox::No};
    QTest::keyClick(b->SynEdit1, Qt::Key_W, Qt::ControlModifier);
    flush();
    EXPECT_EQ(f.Documents(), QList<TMDIChild*>{c});
    f.MdiArea()->setActiveSubWindow(c->SubWindow());
    // Ctrl+F4 closes the last window, c, as Ctrl+W would.
    QTest::keyClick(c->SynEdit1, Qt::Key_F4, Qt::ControlModifier);
    flush();
    EXPECT_EQ(f.DocumentCount(), 0);
}

} // namespace
