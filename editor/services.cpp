#include "editor/services.hpp"

#include "editor/document_rules.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace tarvona::editor {

QStringList QtNameFilters(const QString& filter)
{
    QStringList out;
    for (const FileFilter& f : parse_file_filter(filter.toStdString())) {
        QStringList patterns;
        for (const std::string& p : f.patterns) patterns << QString::fromStdString(p);
        // Qt takes the patterns from the last parentheses and, with
        // HideNameFilterDetails, shows only what stands before them.
        out << QString::fromStdString(f.description) + " (" + patterns.join(' ') + ")";
    }
    return out;
}

namespace {

void select_filter(QFileDialog& dialog, const QStringList& filters, int filterIndex)
{
    const int i = filterIndex >= 1 ? filterIndex - 1 : 0;
    if (i < filters.size()) dialog.selectNameFilter(filters.at(i));
}

int selected_filter(const QFileDialog& dialog, const QStringList& filters)
{
    return static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
}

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

EditorServices::OpenChoice EditorServices::ChooseFilesToOpen(QWidget* parent, const QString& filter, int filterIndex)
{
    const QStringList filters = QtNameFilters(filter);
    QFileDialog dialog(parent, QStringLiteral("Open"));
    // Qt's own dialog matches the patterns without regard to case, as the
    // model files' extensions are written either way.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(filters);
    select_filter(dialog, filters, filterIndex);
    OpenChoice c;
    c.accepted = dialog.exec() == QDialog::Accepted;
    if (c.accepted) c.files = dialog.selectedFiles();
    c.filterIndex = selected_filter(dialog, filters);
    return c;
}

EditorServices::SaveChoice EditorServices::ChooseFileToSave(QWidget* parent, const QString& filter, int filterIndex,
                                                            const QString& defaultSuffix, const QString& currentFile)
{
    const QStringList filters = QtNameFilters(filter);
    QFileDialog dialog(parent, QStringLiteral("Save As"));
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setNameFilters(filters);
    select_filter(dialog, filters, filterIndex);
    if (!currentFile.isEmpty()) dialog.selectFile(currentFile);
    SaveChoice c;
    c.accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (c.accepted) c.file = dialog.selectedFiles().constFirst();
    c.filterIndex = selected_filter(dialog, filters);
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
