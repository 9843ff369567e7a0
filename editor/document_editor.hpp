// The text control of a document window: a plain-text editor with a
// line-number gutter, the active line marked, and the document's text kept
// byte for byte (each line remembers its own line end).
#pragma once

#include "editor/highlighter.hpp"
#include "editor/search.hpp"
#include "editor/text_file.hpp"

#include <QPlainTextEdit>
#include <QTextCursor>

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
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void UpdateGutterWidth();
    void UpdateGutter(const QRect& rect, int dy);
    void MarkActiveLine();
    bool CaretNearLongLine() const;
    void UpdateCaretBlink();

    QWidget* gutter_;
    LineEnd defaultEnd_ = LineEnd::LF;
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
    void Replace(int line, int column, int length, const QString& text) override;
    bool IsWordChar(QChar c) const override { return editor_.IsWordChar(c); }
    void BeginBulkEdit() override;
    void EndBulkEdit() override;

private:
    DocumentEditor& editor_;
    // While a bulk edit runs, the selection is only noted; the control
    // shows the last one when the edit ends.
    bool bulk_ = false;
    QTextCursor bulkCursor_;
    TextPos pendingAnchor_, pendingCaret_;
};

} // namespace tarvona::editor
