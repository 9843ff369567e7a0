// A document window: one file (or a new document) in a text control with
// the highlighter its kind calls for, its own search state, and the
// commands that the main window routes to it.
#pragma once

#include "editor/document_editor.hpp"
#include "editor/save_file.hpp"
#include "editor/search.hpp"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QMdiSubWindow;

namespace tarvona::editor {

class SyntaxHighlighter;
class TMainForm;

class TMDIChild : public QWidget {
    Q_OBJECT
public:
    explicit TMDIChild(TMainForm& mainForm);
    ~TMDIChild() override;

    bool LoadFile(const QString& fileName);
    // Writes a modified document to its file; asks first when another
    // program changed or removed the file since the editor read or wrote it.
    bool Save();
    bool SaveAs();
    // Names the document; the file of that name, as it is now, is the one
    // the editor knows.
    void SetFileName(const QString& fileName);
    bool QueryClose();
    void RunSearch(bool replace, bool backwards);
    void OpenSearchDialog(bool replace);
    // Asked for every match while replacing with a prompt.
    ReplaceAction SynEdit1ReplaceText(const QString& search, const QString& replacement, int line, int column);

    QString Caption() const;
    void SetCaption(const QString& caption);
    QMdiSubWindow* SubWindow() const;

    const QString& FileName() const { return fileName_; }
    bool Named() const { return named_; }
    int Kind() const { return kind_; }
    // The highlighter of the document (null for kinds 0 and 4).
    SyntaxHighlighter* Highlighter() const { return highlighter_.get(); }
    bool Modified() const;

    // Set by the main window's close-all before it closes this window.
    bool closeConfirmed = false;

    // The search state of this window; each window starts with its own.
    struct SearchState {
        bool continueFromCaret = false;
        bool backwards = false;
        bool caseSensitive = false;
        bool fromCaret = false;
        bool selectionOnly = false;
        bool wholeWords = false;
        bool regularExpression = false;
        QString searchText;
        QString searchHistory;
        QString replaceText;
        QString replaceHistory;
    } search;

    DocumentEditor* SynEdit1;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The document as the file stores it; false (and said) when a character
    // has no code.
    bool Encode(const QString& fileName, std::string& bytes);
    void ReportSaveFailure(const QString& fileName, const std::string& reason);
    bool ReadFile(const QString& fileName, QString& why);
    ChangedFileAnswer AskAboutChange(DiskChange change);

    TMainForm& main_;
    QString fileName_;
    // The version of the file the editor read or wrote last, and the bytes
    // it read or wrote then (none where the name is new to the editor).
    FileVersion version_;
    std::optional<std::string> knownBytes_;
    bool named_ = false;
    int kind_ = 0;
    int saveFilterIndex_ = 1;
    std::unique_ptr<SyntaxHighlighter> highlighter_;
};

} // namespace tarvona::editor
