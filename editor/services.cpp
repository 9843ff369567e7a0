#include "editor/services.hpp"

#include "editor/document_rules.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

namespace tarvona::editor {

namespace {

// The filters of a file dialog, "description|patterns|...", as Qt takes
// them, with what is needed to find one again by the text Qt gives back.
struct DialogFilters {
    explicit DialogFilters(const QString& filter, const QString& defaultSuffix = {})
    {
        for (const FileFilter& f : parse_file_filter(filter.toStdString())) {
            QStringList patterns;
            for (const std::string& p : f.patterns) patterns << QString::fromStdString(p);
            const QString description = QString::fromStdString(f.description);
            // Qt takes the patterns from the last parentheses and, with
            // HideNameFilterDetails, shows only what stands before them.
            qt << description + " (" + patterns.join(' ') + ")";
            descriptions << description;
            // The extension a name typed without one takes: the filter's
            // own, or the default where it has none ("*.*").
            const QString first = patterns.value(0);
            const QString suffix = first.startsWith(QLatin1String("*.")) ? first.mid(2) : QString();
            suffixes << (suffix.isEmpty() || suffix.contains(QLatin1Char('*')) ? defaultSuffix : suffix);
        }
    }

    // The 0-based index of a filter by the text Qt gives for it (the whole
    // filter, or only what it shows); 0 when there is none.
    int IndexOf(const QString& text) const
    {
        qsizetype i = qt.indexOf(text);
        if (i < 0) i = descriptions.indexOf(text);
        return i < 0 ? 0 : static_cast<int>(i);
    }

    // Shows the filter of a 1-based index (0 also the first).
    void Select(QFileDialog& dialog, int filterIndex) const
    {
        const int i = filterIndex >= 1 ? filterIndex - 1 : 0;
        if (i < qt.size()) dialog.selectNameFilter(qt.at(i));
    }

    // The 1-based index of the filter chosen in the dialog.
    int Selected(const QFileDialog& dialog) const { return IndexOf(dialog.selectedNameFilter()) + 1; }

    QStringList qt, descriptions, suffixes;
};

} // namespace

QMessageBox::StandardButton EditorServices::MessageBox(QWidget* owner, const QString& text, const QString& caption,
                                                       QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                                       QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, caption, text, buttons, owner);
    // File names and search texts appear in the text: never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    if (buttons & QMessageBox::Cancel) box.setEscapeButton(QMessageBox::Cancel);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

std::unique_ptr<QMessageBox> EditorServices::QuestionBox(QWidget* owner, const QString& text, const QString& caption,
                                                        QMessageBox::Icon icon, const QStringList& buttons,
                                                        int defaultButton, int escapeButton,
                                                        QList<QAbstractButton*>& added)
{
    auto box = std::make_unique<QMessageBox>(icon, caption, text, QMessageBox::NoButton, owner);
    // File names appear in the text: never read as markup.
    box->setTextFormat(Qt::PlainText);
    added.clear();
    for (qsizetype i = 0; i < buttons.size(); ++i)
        added << box->addButton(buttons[i], i == escapeButton ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
    box->setDefaultButton(qobject_cast<QPushButton*>(added.value(defaultButton)));
    box->setEscapeButton(added.value(escapeButton));
    return box;
}

int EditorServices::Ask(QWidget* owner, const QString& text, const QString& caption, QMessageBox::Icon icon,
                        const QStringList& buttons, int defaultButton, int escapeButton)
{
    QList<QAbstractButton*> added;
    const std::unique_ptr<QMessageBox> box =
        QuestionBox(owner, text, caption, icon, buttons, defaultButton, escapeButton, added);
    box->exec();
    const qsizetype chosen = added.indexOf(box->clickedButton());
    return chosen < 0 ? escapeButton : static_cast<int>(chosen);
}

EditorServices::OpenChoice EditorServices::ChooseFilesToOpen(QWidget* parent, const QString& filter, int filterIndex)
{
    const DialogFilters filters(filter);
    QFileDialog dialog(parent, QStringLiteral("Open"));
    // Qt's own dialog matches the patterns without regard to case, as the
    // model files' extensions are written either way.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(filters.qt);
    filters.Select(dialog, filterIndex);
    OpenChoice c;
    c.accepted = dialog.exec() == QDialog::Accepted;
    if (c.accepted) c.files = dialog.selectedFiles();
    c.filterIndex = filters.Selected(dialog);
    return c;
}

EditorServices::SaveChoice EditorServices::ChooseFileToSave(QWidget* parent, const QString& filter, int filterIndex,
                                                            const QString& defaultSuffix, const QString& currentFile)
{
    const DialogFilters filters(filter, defaultSuffix);
    QFileDialog dialog(parent, QStringLiteral("Save As"));
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters.qt);
    filters.Select(dialog, filterIndex);
    // A name typed without an extension takes that of the chosen filter (a
    // LUMEK file saved as "decay" becomes decay.FUN).
    auto use_suffix_of = [&dialog, &filters](const QString& nameFilter) {
        dialog.setDefaultSuffix(filters.suffixes.value(filters.IndexOf(nameFilter)));
    };
    use_suffix_of(dialog.selectedNameFilter());
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, use_suffix_of);
    if (!currentFile.isEmpty()) dialog.selectFile(currentFile);
    SaveChoice c;
    c.accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (c.accepted) c.file = dialog.selectedFiles().constFirst();
    c.filterIndex = filters.Selected(dialog);
    return c;
}

int EditorServices::RunModal(QDialog& dialog) { return dialog.exec(); }

bool EditorServices::StartProgram(const QString& program, const QStringList& arguments, const QString& workingDirectory)
{
    return QProcess::startDetached(program, arguments, workingDirectory);
}

bool EditorServices::OpenWithDesktop(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void EditorServices::Beep() { QApplication::beep(); }

} // namespace tarvona::editor
