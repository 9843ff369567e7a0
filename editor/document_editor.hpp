// The text control of a document window: a plain-text editor with a
// line-number gutter, the active line marked, and the document's text kept
// byte for byte (each line remembers its own line end, through every edit,
// undo and redo, cut, copy and paste).
#pragma once

#include "editor/highlighter.hpp"
#include "editor/search.hpp"
#include "editor/text_file.hpp"

#include <QPlainTextEdit>
#include <QTextCursor>

#include <optional>
#include <vector>

namespace tarvona::editor {

class DocumentEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DocumentEditor(QWidget* parent = nullptr);
    ~DocumentEditor() override;

    // Colours of the control, as 0xRRGGBB.
    static constexpr Rgb kActiveLineColor = 0xFAFFE6;
    static constexpr Rgb kGutterColor = 0xF4F4F4;
    static constexpr Rgb kGutterFontColor = 0x9999CC;
    static constexpr Rgb kSelectionColor = 0x536DA5;
    static constexpr int kFontPixels = 15;
    static constexpr int kGutterFontPixels = 11;
    // A caret on or next to a line longer than this does not blink: Qt
    // draws a line whole, however little of it shows, so every blink drew
    // the whole line again (a line of 1 MB kept a core busy).
    static constexpr int kSteadyCaretLength = 1000;

    void SetText(const TextLines& text);
    // The text as the file stores it; not ok when a character has no code.
    EncodedText EncodedContents() const;
    LineEnd DefaultLineEnd() const { return defaultEnd_; }

    // Replaces the cursor's selection by `text`, whose line breaks (LF, CR
    // LF, CR or the paragraph and line separators) take the line ends given,
    // one for each (the usual one where none is given or None): one undo
    // step. The line end after the selection stays with the text it ended.
    // The cursor ends behind the new text.
    void ReplaceText(QTextCursor& cursor, const QString& text, const std::vector<LineEnd>& ends = {});
    // The edits made between these two are one undo step, and their line
    // ends are as ReplaceText leaves them. Undo puts the caret back where
    // it was at BeginEdit, redo at `caret`.
    void BeginEdit();
    void EndEdit(int caret);
    // Puts dropped text at a position: moved there from the selection when
    // `move` is set, else copied.
    void DropText(const QMimeData& data, int position, bool move);
    // The MIME type that carries the line ends of copied text: one digit
    // per line break of the text (0 the usual line end, else the LineEnd).
    static constexpr const char* kLineEndsMimeType = "application/x-tarvona-line-ends";

    // Word characters of the active highlighter (null: the model files').
    void SetWordChars(const CharSet* chars) { wordChars_ = chars; }
    bool IsWordChar(QChar c) const;

    int GutterWidth() const;
    QWidget* Gutter() const { return gutter_; }
    void PaintGutter(QPaintEvent* event);

    // Position of a line and column in the document, and back.
    int PositionOf(TextPos p) const;
    TextPos TextPosOf(int position) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void BreakLine();
    // Makes redo of the step being made put the caret at `position`.
    void MarkCaret(int position);
    void ContentsChange(int from, int removed, int added);
    // Gives the lines from first to last their line ends: those inside
    // from `inner` (the usual one where it has none), the one before first
    // from the line above, which the edit did not touch, and the one after
    // last from the line below, or `joined` where the edit joined lines.
    void SetLineEnds(const QTextBlock& first, const QTextBlock& last, const std::vector<LineEnd>& inner,
                     std::optional<LineEnd> joined = std::nullopt);
    // Notes the lines that an edit of Qt's control may join.
    void NoteLinesAtCaret();
    void UpdateGutterWidth();
    void UpdateGutter(const QRect& rect, int dy);
    void MarkActiveLine();
    bool CaretNearLongLine() const;
    void UpdateCaretBlink();

    QWidget* gutter_;
    LineEnd defaultEnd_ = LineEnd::LF;
    // Edits of our own (their line ends set as they are made) are running.
    int ownEdits_ = 0;
    // The document has taken a new undo step since its last change: the
    // change that follows is an edit, not an undo or a redo.
    bool commandAdded_ = false;
    QTextCursor editCursor_;
    // The lines an edit of Qt's control may join, as they were before it:
    // the lines of the selection's start and end and of the caret, and the
    // lines above and below them (where they start, their length with the
    // line break, their line ends).
    struct LineBefore {
        int position = -1;
        int length = 0;
        LineEnd end = LineEnd::None;
    };
    LineBefore linesAtCaret_[9];
    int blockCount_ = 1;
    int characterCount_ = 1;
    const CharSet* wordChars_ = nullptr;
    // Qt's only switch for the blink is the application's flash time: it
    // is 0 while this control has the focus and its caret stands on a long
    // line, and the time it had before is kept here (-1: not switched).
    int savedFlashTime_ = -1;
};

// The search's view of a document editor.
class EditorSearchBuffer : public SearchBuffer {
public:
    explicit EditorSearchBuffer(DocumentEditor& editor) : editor_(editor) {}
    ~EditorSearchBuffer() override { EndBulkEdit(); }
    int LineCount() const override;
    QString Line(int line) const override;
    TextPos SelectionStart() const override;
    TextPos SelectionEnd() const override;
    TextPos Caret() const override;
    void Select(TextPos anchor, TextPos caret) override;
    TextPos Replace(int line, int column, int length, const QString& text) override;
    bool IsWordChar(QChar c) const override { return editor_.IsWordChar(c); }
    void BeginBulkEdit() override;
    void EndBulkEdit() override;

private:
    DocumentEditor& editor_;
    // While a bulk edit runs, the selection is only noted; the control
    // shows the last one when the edit ends.
    bool bulk_ = false;
    TextPos pendingAnchor_, pendingCaret_;
};

} // namespace tarvona::editor
