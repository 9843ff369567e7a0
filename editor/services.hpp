// What the Editor asks of the desktop: message boxes, the file dialogs,
// modal dialogs, starting programs, opening a file with its viewer, and the
// beep. The windows reach the desktop only through this class, so that
// tests can answer every question by script.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <memory>

class QDialog;
class QWidget;

namespace tarvona::editor {

class EditorServices {
public:
    virtual ~EditorServices() = default;

    virtual QMessageBox::StandardButton MessageBox(QWidget* owner, const QString& text, const QString& caption,
                                                   QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton);

    // A question with buttons of its own ("&Write over", ...): the index of
    // the button chosen, `escapeButton` when the box was closed otherwise.
    virtual int Ask(QWidget* owner, const QString& text, const QString& caption, QMessageBox::Icon icon,
                    const QStringList& buttons, int defaultButton, int escapeButton);
    // The box that Ask shows, with its buttons in the order given.
    static std::unique_ptr<QMessageBox> QuestionBox(QWidget* owner, const QString& text, const QString& caption,
                                                    QMessageBox::Icon icon, const QStringList& buttons,
                                                    int defaultButton, int escapeButton,
                                                    QList<QAbstractButton*>& added);

    // Filters are "description|patterns|..."; filter indices count from 1
    // (0 also selects the first).
    struct OpenChoice {
        bool accepted = false;
        QStringList files;
        int filterIndex = 0;
    };
    virtual OpenChoice ChooseFilesToOpen(QWidget* parent, const QString& filter, int filterIndex);

    struct SaveChoice {
        bool accepted = false;
        QString file;
        int filterIndex = 0;
    };
    virtual SaveChoice ChooseFileToSave(QWidget* parent, const QString& filter, int filterIndex,
                                        const QString& defaultSuffix, const QString& currentFile);

    // Shows a dialog modally and returns its result code.
    virtual int RunModal(QDialog& dialog);

    // Starts a program with its arguments one by one, detached; false when
    // it could not be started.
    virtual bool StartProgram(const QString& program, const QStringList& arguments, const QString& workingDirectory);

    // Opens a file with the desktop's viewer for it.
    virtual bool OpenWithDesktop(const QString& path);

    virtual void Beep();
};

} // namespace tarvona::editor
