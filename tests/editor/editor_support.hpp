// Scripted desktop for the window tests: every question the Editor asks is
// recorded and answered from a script; nothing is started or shown.
#pragma once

#include "editor/child_window.hpp"
#include "editor/main_window.hpp"
#include "editor/services.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTextBlock>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Failures show texts as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// Lets a failed comparison of points print their coordinates rather than the byte dump gtest uses
// for types it cannot print.
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }
// Prints the corner, then the size, so QRect(3, 4, 10, 20) shows as "(3, 4 10x20)".
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << "(" << r.x() << ", " << r.y() << " " << r.width() << "x" << r.height() << ")";
}

namespace tarvona::editor::testing {

// Records every call the editor makes to its services and answers it from queues or fixed values
// that the test fills before acting. An empty queue falls back to a default answer, so a test
// scripts only the answers it cares about. Nothing is shown, started or opened.
class ScriptedServices : public EditorServices {
public:
    // One entry for each MessageBox or Ask call, kept in call order in one shared vector, so a
    // test can check the order of both kinds of question together.
    struct Message {
        // Only whether a parent widget was passed, not which one.
        bool owned;
        QString text;
        QString caption;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
        QStringList labels = {}; // a question with buttons of its own
        // Indexes into labels; they stay -1 for MessageBox entries, which leave them at their
        // defaults.
        int defaultLabel = -1;
        int escapeLabel = -1;
    };
    std::vector<Message> messages;
    // Consumed front first, one per MessageBox call; Ask draws from choices instead.
    std::deque<QMessageBox::StandardButton> answers; // empty: the default button

    QMessageBox::StandardButton MessageBox(QWidget* owner, const QString& text, const QString& caption,
                                           QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton) override
    {
        // Aggregate initialisation fills the first six fields, so labels stay empty and both label
        // indexes stay -1.
        messages.push_back({owner != nullptr, text, caption, icon, buttons, defaultButton});
        // With nothing scripted, a Yes|No question whose default is No is answered No.
        if (answers.empty()) return defaultButton;
        const QMessageBox::StandardButton a = answers.front();
        answers.pop_front();
        return a;
    }

    // Consumed front first, one per Ask call, and returned as they stand.
    std::deque<int> choices; // empty: the default button
    int Ask(QWidget* owner, const QString& text, const QString& caption, QMessageBox::Icon icon,
            const QStringList& buttons, int defaultButton, int escapeButton) override
    {
        // Standard buttons are recorded as NoButton, so an Ask entry can be told from a MessageBox
        // entry by its labels.
        messages.push_back({owner != nullptr, text, caption, icon, QMessageBox::NoButton, QMessageBox::NoButton, buttons,
                            defaultButton, escapeButton});
        if (choices.empty()) return defaultButton;
        const int c = choices.front();
        choices.pop_front();
        return c;
    }

    // Never consumed: every open dialog gets this same answer.
    OpenChoice open;
    std::vector<int> openFilterShown;
    // The filter index is recorded so a test can check which filter the dialog opened with.
    OpenChoice ChooseFilesToOpen(QWidget*, const QString&, int filterIndex) override
    {
        openFilterShown.push_back(filterIndex);
        return open;
    }

    std::deque<SaveChoice> saves;
    std::vector<int> saveFilterShown;
    SaveChoice ChooseFileToSave(QWidget*, const QString&, int filterIndex, const QString&, const QString&) override
    {
        saveFilterShown.push_back(filterIndex);
        // With no scripted answer, returns a choice built from false, an empty value and the
        // filter index that was passed in.
        if (saves.empty()) return {false, {}, filterIndex};
        SaveChoice c = saves.front();
        saves.pop_front();
        return c;
    }

    // Answers a modal dialog (search, replace, confirmation).
    std::function<int(QDialog&)> modal;
    // Without a handler, every dialog is rejected.
    int RunModal(QDialog& dialog) override { return modal ? modal(dialog) : QDialog::Rejected; }

    struct Start {
        QString program;
        QStringList arguments;
        QString directory;
    };
    std::vector<Start> starts;
    // Records the request and reports failure, so the editor always sees a start that did not
    // happen.
    bool StartProgram(const QString& program, const QStringList& arguments, const QString& directory) override
    {
        starts.push_back({program, arguments, directory});
        return false;
    }

    std::vector<QString> opened;
    // Records the path and reports success, without opening anything.
    bool OpenWithDesktop(const QString& path) override
    {
        opened.push_back(path);
        return true;
    }

    int beeps = 0;
    void Beep() override { ++beeps; }
};

// Runs the events due, deferred deletions (closed windows) included.
inline void flush()
{
    // The first pass delivers pending events. deleteLater deletions are not run by processEvents
    // outside an event loop, so they are sent explicitly. The last pass handles whatever those
    // destructors posted.
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// A main window over a scratch directory with its own settings file.
class EditorWindowTest : public ::testing::Test {
protected:
    // Stops the test early if no scratch directory could be made, since every path below depends
    // on it.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override
    {
        // Nothing modified may hold the window open.
        if (form)
            for (TMDIChild* d : form->Documents()) d->closeConfirmed = true;
        // Destroys the window inside TearDown, after its documents are marked, while services and
        // the directory still exist.
        form.reset();
    }

    QString Path(const QString& name) const { return dir.filePath(name); }
    // Each test gets its own settings file, so saved settings never leak from one test into
    // another.
    QString IniPath() const { return Path(QStringLiteral("Editor.ini")); }

    // Each call builds a new window and replaces any earlier one, which the unique_ptr then
    // destroys. The events pass lets showing the window settle before the test acts.
    TMainForm& Form(const QString& startupFile = {})
    {
        form = std::make_unique<TMainForm>(services, IniPath(), dir.path(), startupFile);
        form->show();
        QApplication::processEvents();
        return *form;
    }

    // WriteOnly truncates any earlier content. EXPECT rather than ASSERT lets the function still
    // return the absolute path, so the caller goes on and fails on its own check.
    QString Write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return QFileInfo(f).absoluteFilePath();
    }

    // If opening fails, readAll gives an empty array and the failure message names the path.
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return f.readAll();
    }

    static QString Text(const TMDIChild& d) { return d.SynEdit1->toPlainText(); }

    // Replaces the text as typing would, which marks the document modified.
    static void Type(TMDIChild& d, const QString& text)
    {
        // Selecting everything first makes the insert replace the whole text in one edit.
        d.SynEdit1->selectAll();
        d.SynEdit1->insertPlainText(text);
    }

    QTemporaryDir dir;
    // Shared by every form a test builds, so its records span all of them.
    ScriptedServices services;
    std::unique_ptr<TMainForm> form;
};

} // namespace tarvona::editor::testing
