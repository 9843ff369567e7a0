/*
 * Keeps one document in a DocumentEditor inside an MDI window and handles loading, saving, closing
 * and search for it. ReadFile decodes a file's bytes into the editor. SetFileName then names the
 * document, resets its caption, kind, highlighter and the disk version it knows. Save passes that
 * version and the bytes last read or written to save_document, which can call back into
 * AskAboutChange when the file changed on disk. SaveAs writes to a newly chosen file. Search
 * settings live in the public search member. OpenSearchDialog fills a dialog from them and copies
 * them back, RunSearch turns them into SearchOptions, and SynEdit1ReplaceText answers each
 * prompted replacement.
 */
#include "editor/child_window.hpp"

#include "editor/document_rules.hpp"
#include "editor/main_window.hpp"
#include "editor/save_file.hpp"
#include "editor/search_dialogs.hpp"
#include "editor/services.hpp"
#include "editor/syntax_highlighter.hpp"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QTextBlock>
#include <QVBoxLayout>

#include <cerrno>
#include <system_error>

namespace tarvona::editor {

namespace {

// Four description and pattern pairs, all separated by '|', from which ChooseFileToSave takes
// saveFilterIndex_.
constexpr const char* kSaveFilter = "Fortran files (*.FOR)|*.FOR|LUMEK files (*.FUN)|*.FUN|Optimization history "
                                    "files (*.HIS)|*.HIS|All files (*.*)|*.*";

// Any kind not listed gets null, so its document has no syntax highlighting.
std::unique_ptr<Highlighter> highlighter_for(int kind)
{
    switch (kind) {
    case kFortranModel: return std::make_unique<TSynFortranSyn>();
    case kLumekModel: return std::make_unique<TSynLUMEKSyn>();
    case kHistory: return std::make_unique<TSynOPTHISSyn>();
    default: return nullptr;
    }
}

} // namespace

// Zero margins let the editor fill the window, and the focus proxy hands keyboard focus to the
// editor. The main form is told about both the editor and this document.
TMDIChild::TMDIChild(TMainForm& mainForm) : main_(mainForm)
{
    setObjectName(QStringLiteral("MDIChild"));
    SynEdit1 = new DocumentEditor(this);
    SynEdit1->setObjectName(QStringLiteral("SynEdit1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SynEdit1);
    setFocusProxy(SynEdit1);
    main_.WatchEditor(SynEdit1);
    main_.DocumentCreated(this);
}

TMDIChild::~TMDIChild()
{
    // The highlighter goes with its document, before the text control.
    highlighter_.reset();
    main_.DocumentDestroyed(this);
}

QMdiSubWindow* TMDIChild::SubWindow() const { return qobject_cast<QMdiSubWindow*>(parentWidget()); }

QString TMDIChild::Caption() const { return windowTitle(); }

// Also titles the enclosing QMdiSubWindow. SubWindow is null when the parent is not one, because
// qobject_cast returns null then.
void TMDIChild::SetCaption(const QString& caption)
{
    setWindowTitle(caption);
    if (QMdiSubWindow* w = SubWindow()) w->setWindowTitle(caption);
}

bool TMDIChild::Modified() const { return SynEdit1->document()->isModified(); }

// The reason for a failure is dropped here.
bool TMDIChild::LoadFile(const QString& fileName)
{
    QString why;
    return ReadFile(fileName, why);
}

// On any failure, only why changes; the document, its name, version and known bytes are left as
// they were.
bool TMDIChild::ReadFile(const QString& fileName, QString& why)
{
    const QFileInfo info(fileName);
    if (!info.exists() || info.isDir()) {
        // A missing path reports the system's ENOENT message, and a directory reports the EISDIR
        // message.
        why = QString::fromStdString(std::generic_category().message(info.exists() ? EISDIR : ENOENT));
        return false;
    }
    if (!info.isFile()) {
        why = QStringLiteral("Not a regular file");
        return false;
    }
    // The version before the bytes: a change while they are read shows at
    // the next save.
    const FileVersion version = file_version(QFile::encodeName(info.absoluteFilePath()).toStdString());
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        why = file.errorString();
        return false;
    }
    // The whole file is read into memory at once and decoded into lines.
    SynEdit1->SetText(decode_text(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
    // SetFileName takes a fresh version and clears knownBytes_, so the version taken before
    // reading and the bytes just read are stored after it.
    SetFileName(info.absoluteFilePath());
    version_ = version;
    knownBytes_ = bytes.toStdString();
    return true;
}

// The document counts as unmodified afterwards. knownBytes_ is cleared, so until something is read
// or written under this name, Save has no earlier bytes to compare.
void TMDIChild::SetFileName(const QString& fileName)
{
    fileName_ = fileName;
    named_ = true;
    version_ = file_version(QFile::encodeName(fileName).toStdString());
    knownBytes_.reset();
    SetCaption(fileName);
    SynEdit1->document()->setModified(false);
    kind_ = document_kind(fileName.toStdString());
    main_.UpdateBuildActions(kind_);
    // A new highlighter for every name; the one before goes.
    highlighter_.reset();
    SynEdit1->SetWordChars(nullptr);
    if (std::unique_ptr<editor::Highlighter> h = highlighter_for(kind_)) {
        SynEdit1->SetWordChars(&h->GetIdentChars());
        highlighter_ = std::make_unique<SyntaxHighlighter>(std::move(h), SynEdit1->document());
    }
}

bool TMDIChild::Encode(const QString& fileName, std::string& bytes)
{
    EncodedText text = SynEdit1->EncodedContents();
    if (text.ok) {
        bytes = std::move(text.bytes);
        return true;
    }
    const QString c = QString::fromStdU16String(text.badText);
    main_.Services().MessageBox(nullptr,
                                QStringLiteral("Cannot save \"%1\": the character \"%2\" in line %3 has no code in "
                                               "an 8-bit file.")
                                    .arg(fileName, c, QString::number(text.badLine + 1)),
                                QStringLiteral("Error"), QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
    return false;
}

void TMDIChild::ReportSaveFailure(const QString& fileName, const std::string& reason)
{
    main_.Services().MessageBox(
        nullptr, QStringLiteral("Cannot save \"%1\": %2.").arg(fileName, QString::fromLocal8Bit(reason)),
        QStringLiteral("Error"), QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
}

// For a removed file, only button 0 (Write) writes. For a changed file, 0 writes over, 1 reloads,
// and any other answer leaves the document unsaved.
ChangedFileAnswer TMDIChild::AskAboutChange(DiskChange change)
{
    EditorServices& services = main_.Services();
    const QString caption = QStringLiteral("Confirm Save");
    if (change == DiskChange::Removed) {
        const int answer = services.Ask(
            nullptr,
            QStringLiteral("The file \"%1\" has been removed from disk since the editor read or saved it.\n\n"
                           "Write it again?")
                .arg(fileName_),
            caption, QMessageBox::Warning, {QStringLiteral("&Write"), QStringLiteral("Cancel")}, 1, 1);
        return answer == 0 ? ChangedFileAnswer::WriteOver : ChangedFileAnswer::LeaveUnsaved;
    }
    const int answer = services.Ask(
        nullptr,
        QStringLiteral("The file \"%1\" has been changed on disk since the editor read or saved it.\n\n"
                       "Write over it with the text in the editor, or reload it (the changes made in the editor "
                       "are lost)?")
            .arg(fileName_),
        caption, QMessageBox::Warning, {QStringLiteral("&Write over"), QStringLiteral("&Reload"), QStringLiteral("Cancel")},
        2, 2);
    switch (answer) {
    case 0: return ChangedFileAnswer::WriteOver;
    case 1: return ChangedFileAnswer::Reload;
    default: return ChangedFileAnswer::LeaveUnsaved;
    }
}

// An unnamed document goes through SaveAs. An unmodified one reports success without touching the
// disk.
bool TMDIChild::Save()
{
    if (!named_) return SaveAs();
    if (!Modified()) return true;
    std::string bytes;
    if (!Encode(fileName_, bytes)) return false;
    // Written whole or not at all, and over a file that another program
    // changed only when the user says so.
    const DocumentSave saved =
        save_document(QFile::encodeName(fileName_).toStdString(), bytes, version_,
                      knownBytes_ ? std::optional<std::string_view>(*knownBytes_) : std::nullopt,
                      [this](DiskChange change) { return AskAboutChange(change); });
    // The version is taken from the result whatever the outcome.
    version_ = saved.version;
    switch (saved.outcome) {
    case DocumentSave::Outcome::Saved:
        // These bytes are now what the disk is known to hold for the next comparison.
        knownBytes_ = std::move(bytes);
        SynEdit1->document()->setModified(false);
        return true;
    case DocumentSave::Outcome::Failed:
        ReportSaveFailure(fileName_, saved.reason);
        return false;
    case DocumentSave::Outcome::Reload: {
        // The file as it is on the disk now; the document stays unsaved
        // where it cannot be read.
        const QString name = fileName_;
        QString why;
        if (!ReadFile(name, why))
            main_.Services().MessageBox(nullptr, QStringLiteral("Cannot read \"%1\": %2.").arg(name, why),
                                        QStringLiteral("Error"), QMessageBox::Warning, QMessageBox::Ok,
                                        QMessageBox::Ok);
        // Returns false even after a successful reload, because nothing was written.
        return false;
    }
    case DocumentSave::Outcome::NotSaved: return false;
    }
    // Reached only for an outcome outside the four listed.
    return false;
}

bool TMDIChild::SaveAs()
{
    // Preselects the filter that matches the document's kind, but only when the kind falls in that
    // range.
    if (kind_ >= kFortranModel && kind_ <= kOtherFile) saveFilterIndex_ = kind_;
    const EditorServices::SaveChoice choice = main_.Services().ChooseFileToSave(
        this, QString::fromLatin1(kSaveFilter), saveFilterIndex_, QStringLiteral("FOR"), named_ ? fileName_ : QString());
    // The chosen filter is remembered even when the dialog is cancelled.
    if (choice.filterIndex > 0) saveFilterIndex_ = choice.filterIndex;
    if (!choice.accepted) return false;
    std::string bytes;
    if (!Encode(choice.file, bytes)) return false;
    // The dialog has asked before a file of that name is written over.
    const SaveResult saved = save_whole_file(QFile::encodeName(choice.file).toStdString(), bytes);
    if (!saved.ok) {
        ReportSaveFailure(choice.file, saved.reason);
        return false;
    }
    // Naming after the write takes the version of the file just written. Since SetFileName clears
    // knownBytes_, the bytes are stored after it.
    SetFileName(QFileInfo(choice.file).absoluteFilePath());
    knownBytes_ = std::move(bytes);
    return true;
}

// Yes closes only if the save succeeds, No closes without saving, and Cancel or any other answer
// keeps the window open.
bool TMDIChild::QueryClose()
{
    if (!Modified()) return true;
    const QString text =
        QStringLiteral("The file \"%1\" has been modified in editor.\n\nSave changes?").arg(Caption());
    switch (main_.Services().MessageBox(nullptr, text, QStringLiteral("Confirm Close"), QMessageBox::Warning,
                                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                        QMessageBox::Cancel)) {
    case QMessageBox::Yes: return Save();
    case QMessageBox::No: return true;
    default: return false;
    }
}

void TMDIChild::closeEvent(QCloseEvent* event)
{
    // closeConfirmed skips the question.
    if (closeConfirmed || QueryClose()) event->accept();
    else event->ignore();
}

// The replace dialog is also kept as a raw pointer so its replacement fields can be reached. The
// unique_ptr deletes the dialog when this returns. If the dialog is not accepted, the search state
// stays as it was.
void TMDIChild::OpenSearchDialog(bool replace)
{
    std::unique_ptr<TTextSearchDialog> dialog;
    TTextReplaceDialog* replaceDialog = nullptr;
    if (replace) {
        auto d = std::make_unique<TTextReplaceDialog>(this);
        replaceDialog = d.get();
        dialog = std::move(d);
    } else {
        dialog = std::make_unique<TTextSearchDialog>(this);
    }
    dialog->SetBackwards(search.backwards);
    dialog->SetCaseSensitive(search.caseSensitive);
    dialog->SetFromCaret(search.fromCaret);
    dialog->SetSelectionOnly(search.selectionOnly);
    dialog->SetPattern(search.searchText);
    dialog->SetPatternHistory(search.searchHistory);
    if (replaceDialog) {
        replaceDialog->SetReplacement(search.replaceText);
        replaceDialog->SetReplacementHistory(search.replaceHistory);
    }
    dialog->SetWholeWords(search.wholeWords);
    if (main_.Services().RunModal(*dialog) != QDialog::Accepted) return;

    search.selectionOnly = dialog->SelectionOnly();
    search.backwards = dialog->Backwards();
    search.caseSensitive = dialog->CaseSensitive();
    search.fromCaret = dialog->FromCaret();
    search.wholeWords = dialog->WholeWords();
    search.regularExpression = dialog->RegularExpression();
    search.searchText = dialog->Pattern();
    search.searchHistory = dialog->PatternHistory();
    if (replaceDialog) {
        search.replaceText = replaceDialog->Replacement();
        search.replaceHistory = replaceDialog->ReplacementHistory();
    }
    // The first search starts from the caret only if the dialog asked for that. Later searches
    // always continue from the caret. Empty search text keeps the settings but runs no search.
    search.continueFromCaret = search.fromCaret;
    if (!search.searchText.isEmpty()) {
        RunSearch(replace, search.backwards);
        search.continueFromCaret = true;
    }
}

void TMDIChild::RunSearch(bool replace, bool backwards)
{
    EditorServices& services = main_.Services();
    SearchOptions o;
    // Replacing always means replace-all with a prompt, so every match goes through
    // SynEdit1ReplaceText.
    o.replace = o.replaceAll = o.prompt = replace;
    o.backwards = backwards;
    o.matchCase = search.caseSensitive;
    o.entireScope = !search.continueFromCaret;
    o.wholeWord = search.wholeWords;
    o.regularExpression = search.regularExpression;
    if (search.selectionOnly) {
        const QTextCursor c = SynEdit1->textCursor();
        // A selection that is only the text searched for (the match found
        // last) is no scope to search in.
        if (c.hasSelection() && c.selectedText().compare(search.searchText, Qt::CaseInsensitive) != 0) {
            o.selectedOnly = true;
        } else {
            if (services.MessageBox(this, QStringLiteral("The is no selection available, search whole text?"),
                                    QStringLiteral("Warning"), QMessageBox::Warning,
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
                return;
            // After a Yes, later searches use the whole text without asking again.
            search.selectionOnly = false;
        }
    }

    EditorSearchBuffer buffer(*SynEdit1);
    const SearchResult result = SearchReplace(
        buffer, search.searchText, search.replaceText, o,
        [this](const QString& s, const QString& r, int line, int column) { return SynEdit1ReplaceText(s, r, line, column); });
    if (!result.error.isEmpty()) {
        services.MessageBox(this, QStringLiteral("Invalid regular expression \"%1\": %2.").arg(search.searchText, result.error),
                            QStringLiteral("Error"), QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
    } else if (result.matches == 0) {
        services.Beep();
        QTextCursor c = SynEdit1->textCursor();
        const int start = c.selectionStart();
        const int end = c.selectionEnd();
        // Nothing found: the selection shrinks to the end it searched from.
        const int at = backwards ? start : end;
        c.setPosition(at);
        SynEdit1->setTextCursor(c);
    }
    // The prompt dialog is reused across the matches of one search and deleted when the search
    // ends. The QPointer then clears itself, so the next prompted search creates a new dialog.
    if (TConfirmReplaceDialog* dialog = ConfirmReplaceDialog()) delete dialog;
}

ReplaceAction TMDIChild::SynEdit1ReplaceText(const QString& search, const QString& replacement, int line, int column)
{
    // Replacing text with itself is skipped without asking.
    if (search == replacement) return ReplaceAction::Skip;
    QTextCursor at(SynEdit1->document());
    at.setPosition(SynEdit1->PositionOf({line, column}));
    const QRect r = SynEdit1->cursorRect(at);
    // The match's start in screen coordinates; y2 adds one line height to it. PlaceFor receives
    // these together with the editor's screen rectangle.
    const QPoint p = SynEdit1->viewport()->mapToGlobal(r.topLeft());
    const int y2 = p.y() + r.height(); // one line below the top of the match
    const QRect editorRect(mapToGlobal(QPoint(0, 0)), size());
    QPointer<TConfirmReplaceDialog>& dialog = ConfirmReplaceDialog();
    if (!dialog) dialog = new TConfirmReplaceDialog();
    dialog->PlaceFor(editorRect, p.x(), p.y(), y2, search);
    switch (main_.Services().RunModal(*dialog)) {
    case TConfirmReplaceDialog::Yes: return ReplaceAction::Replace;
    case TConfirmReplaceDialog::No: return ReplaceAction::Skip;
    case TConfirmReplaceDialog::YesToAll: return ReplaceAction::ReplaceAll;
    // Closing the dialog, or any other result, cancels the rest of the replacement.
    default: return ReplaceAction::Cancel;
    }
}

} // namespace tarvona::editor
