#include "editor/document_editor.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTextBlock>

namespace tarvona::editor {

namespace {

// The line end of a block, where it differs from the document's usual one.
class LineEndData : public QTextBlockUserData {
public:
    explicit LineEndData(LineEnd e) : end(e) {}
    LineEnd end;
};

class GutterWidget : public QWidget {
public:
    explicit GutterWidget(DocumentEditor* editor) : QWidget(editor), editor_(editor) {}
    QSize sizeHint() const override { return {editor_->GutterWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent* event) override { editor_->PaintGutter(event); }

private:
    DocumentEditor* editor_;
};

QColor rgb(Rgb c) { return QColor::fromRgb(c); }

QFont courier(int pixels)
{
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPixelSize(pixels);
    return f;
}

// Spaces per tab stop.
constexpr int kTabWidth = 8;
// Room left of and right of the line numbers.
constexpr int kGutterMargin = 6;

} // namespace

DocumentEditor::DocumentEditor(QWidget* parent) : QPlainTextEdit(parent), gutter_(new GutterWidget(this))
{
    setFont(courier(kFontPixels));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * kTabWidth);
    QPalette p = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Highlight, rgb(kSelectionColor));
        p.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    setPalette(p);
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { UpdateGutterWidth(); });
    connect(this, &QPlainTextEdit::updateRequest, this, &DocumentEditor::UpdateGutter);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &DocumentEditor::MarkActiveLine);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &DocumentEditor::UpdateCaretBlink);
    connect(document(), &QTextDocument::contentsChanged, this, &DocumentEditor::UpdateCaretBlink);
    UpdateGutterWidth();
    MarkActiveLine();
}

DocumentEditor::~DocumentEditor()
{
    if (savedFlashTime_ >= 0) QGuiApplication::styleHints()->setCursorFlashTime(savedFlashTime_);
}

bool DocumentEditor::CaretNearLongLine() const
{
    // A blink redraws the caret's line and, by a pixel, the lines above
    // and below it.
    const QTextBlock b = textCursor().block();
    for (const QTextBlock& near : {b.previous(), b, b.next()})
        if (near.isValid() && near.length() > kSteadyCaretLength) return true;
    return false;
}

void DocumentEditor::UpdateCaretBlink()
{
    const bool steady = hasFocus() && CaretNearLongLine();
    QStyleHints* hints = QGuiApplication::styleHints();
    if (steady && savedFlashTime_ < 0) {
        savedFlashTime_ = hints->cursorFlashTime();
        hints->setCursorFlashTime(0);
    } else if (!steady && savedFlashTime_ >= 0) {
        hints->setCursorFlashTime(savedFlashTime_);
        savedFlashTime_ = -1;
    }
}

void DocumentEditor::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    UpdateCaretBlink();
}

void DocumentEditor::focusOutEvent(QFocusEvent* event)
{
    // Before the control that takes the focus starts its caret.
    UpdateCaretBlink();
    QPlainTextEdit::focusOutEvent(event);
}

void DocumentEditor::SetText(const TextLines& text)
{
    QString all;
    qsizetype size = 0;
    for (const auto& l : text.lines) size += static_cast<qsizetype>(l.size()) + 1;
    all.reserve(size);
    for (std::size_t i = 0; i < text.lines.size(); ++i) {
        if (i > 0) all += QLatin1Char('\n');
        all += QString::fromStdU16String(text.lines[i]);
    }
    defaultEnd_ = text.dominant;
    setPlainText(all);
    // Only the lines that end otherwise than most carry their line end.
    QTextBlock b = document()->begin();
    for (std::size_t i = 0; i < text.ends.size() && b.isValid(); ++i, b = b.next())
        if (text.ends[i] != LineEnd::None && text.ends[i] != defaultEnd_) b.setUserData(new LineEndData(text.ends[i]));
}

EncodedText DocumentEditor::EncodedContents() const
{
    std::vector<std::u16string> lines;
    std::vector<LineEnd> ends;
    lines.reserve(static_cast<std::size_t>(document()->blockCount()));
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        const QString t = b.text();
        // A line break inside a block (a pasted paragraph or line
        // separator) is a line end of the file as well.
        qsizetype from = 0;
        for (qsizetype i = 0; i < t.size(); ++i)
            if (t.at(i) == QChar::LineSeparator || t.at(i) == QChar::ParagraphSeparator) {
                lines.push_back(t.mid(from, i - from).toStdU16String());
                ends.push_back(defaultEnd_);
                from = i + 1;
            }
        lines.push_back(t.mid(from).toStdU16String());
        const auto* data = static_cast<const LineEndData*>(b.userData());
        ends.push_back(data ? data->end : defaultEnd_);
    }
    return encode_text(lines, ends, defaultEnd_);
}

bool DocumentEditor::IsWordChar(QChar c) const
{
    static const CharSet modelWordChars = TSynLUMEKSyn().GetIdentChars();
    const CharSet& set = wordChars_ ? *wordChars_ : modelWordChars;
    const int b = unicode_to_cp1252(c.unicode());
    if (b < 0) return c.isLetterOrNumber();
    return set[static_cast<std::size_t>(b)];
}

int DocumentEditor::GutterWidth() const
{
    int digits = 1;
    for (int n = qMax(1, blockCount()); n >= 10; n /= 10) ++digits;
    const QFontMetrics fm(courier(kGutterFontPixels));
    return 2 * kGutterMargin + fm.horizontalAdvance(QLatin1Char('9')) * qMax(digits, 2);
}

void DocumentEditor::UpdateGutterWidth() { setViewportMargins(GutterWidth(), 0, 0, 0); }

void DocumentEditor::UpdateGutter(const QRect& rect, int dy)
{
    if (dy) gutter_->scroll(0, dy);
    else gutter_->update(0, rect.y(), gutter_->width(), rect.height());
    if (rect.contains(viewport()->rect())) UpdateGutterWidth();
}

void DocumentEditor::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect cr = contentsRect();
    gutter_->setGeometry(QRect(cr.left(), cr.top(), GutterWidth(), cr.height()));
}

void DocumentEditor::keyPressEvent(QKeyEvent* event)
{
    // Shift+Enter would break the line inside the block; a file knows only
    // one kind of line break.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & Qt::ShiftModifier)) {
        textCursor().insertBlock();
        ensureCursorVisible();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void DocumentEditor::MarkActiveLine()
{
    QTextEdit::ExtraSelection line;
    line.format.setBackground(rgb(kActiveLineColor));
    line.format.setProperty(QTextFormat::FullWidthSelection, true);
    line.cursor = textCursor();
    line.cursor.clearSelection();
    setExtraSelections({line});
}

void DocumentEditor::PaintGutter(QPaintEvent* event)
{
    QPainter painter(gutter_);
    painter.fillRect(event->rect(), rgb(kGutterColor));
    painter.setFont(courier(kGutterFontPixels));
    painter.setPen(rgb(kGutterFontColor));
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + qRound(blockBoundingRect(block).height());
    const int width = gutter_->width() - kGutterMargin;
    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible() && bottom >= event->rect().top())
            painter.drawText(0, top, width, fontMetrics().height(), Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(block.blockNumber() + 1));
        block = block.next();
        top = bottom;
        bottom = top + qRound(blockBoundingRect(block).height());
    }
}

int DocumentEditor::PositionOf(TextPos p) const
{
    const QTextBlock b = document()->findBlockByNumber(p.line);
    if (!b.isValid()) return qMax(0, document()->characterCount() - 1);
    return b.position() + qBound(0, p.column, b.length() - 1);
}

TextPos DocumentEditor::TextPosOf(int position) const
{
    const QTextBlock b = document()->findBlock(position);
    return {b.blockNumber(), position - b.position()};
}

int EditorSearchBuffer::LineCount() const { return editor_.document()->blockCount(); }

QString EditorSearchBuffer::Line(int line) const { return editor_.document()->findBlockByNumber(line).text(); }

TextPos EditorSearchBuffer::SelectionStart() const { return editor_.TextPosOf(editor_.textCursor().selectionStart()); }

TextPos EditorSearchBuffer::SelectionEnd() const { return editor_.TextPosOf(editor_.textCursor().selectionEnd()); }

TextPos EditorSearchBuffer::Caret() const { return editor_.TextPosOf(editor_.textCursor().position()); }

void EditorSearchBuffer::Select(TextPos anchor, TextPos caret)
{
    if (bulk_) {
        pendingAnchor_ = anchor;
        pendingCaret_ = caret;
        return;
    }
    QTextCursor c = editor_.textCursor();
    c.setPosition(editor_.PositionOf(anchor));
    c.setPosition(editor_.PositionOf(caret), QTextCursor::KeepAnchor);
    editor_.setTextCursor(c);
    editor_.ensureCursorVisible();
}

void EditorSearchBuffer::Replace(int line, int column, int length, const QString& text)
{
    QTextCursor c(editor_.document());
    c.setPosition(editor_.PositionOf({line, column}));
    c.setPosition(editor_.PositionOf({line, column + length}), QTextCursor::KeepAnchor);
    c.insertText(text);
}

void EditorSearchBuffer::BeginBulkEdit()
{
    pendingAnchor_ = SelectionStart();
    pendingCaret_ = Caret();
    bulkCursor_ = QTextCursor(editor_.document());
    bulkCursor_.beginEditBlock();
    bulk_ = true;
}

void EditorSearchBuffer::EndBulkEdit()
{
    if (!bulk_) return;
    bulkCursor_.endEditBlock();
    bulk_ = false;
    Select(pendingAnchor_, pendingCaret_);
}

} // namespace tarvona::editor
