#include "editor/document_editor.hpp"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>

namespace tarvona::editor {

namespace {

// Each block carries the line end that ends it and the one before it (the
// one that ends the block before), where they differ from the document's
// usual one. Block formats belong to Qt's undo history, so undo and redo
// bring them back with the text. Qt keeps one of the two blocks that a
// removed line break joins, the first or the second as it happens: with
// both ends on every block, the ends of an edited stretch follow from the
// blocks around it, which the edit did not touch.
constexpr int kEndAfter = QTextFormat::UserProperty + 0x4C45;
constexpr int kEndBefore = kEndAfter + 1;

LineEnd end_of(const QTextBlock& b, int property)
{
    return static_cast<LineEnd>(b.blockFormat().intProperty(property));
}

// The line end of a line joined from two: a line end belongs to the text it
// ends. The second line's where some of its text is left; the first line's
// where only some of the first line's text is left. Where no text is left,
// the first line went whole with the line end between them, unless both
// lines were empty: then the second went with its end (an empty line goes
// with its own end, so Enter at the end of an empty line and Backspace give
// the bytes back).
LineEnd joined_end(LineEnd firstEnd, bool firstHadText, bool firstKept, LineEnd secondEnd, bool secondHadText,
                   bool secondKept)
{
    if (secondKept) return secondEnd;
    if (firstKept) return firstEnd;
    return firstHadText || secondHadText ? secondEnd : firstEnd;
}

// A block format with line ends set (None: the usual one, not stored).
QTextBlockFormat with_ends(QTextBlockFormat f, std::initializer_list<std::pair<int, LineEnd>> ends)
{
    for (const auto& [property, end] : ends) {
        if (end == LineEnd::None) f.clearProperty(property);
        else f.setProperty(property, static_cast<int>(end));
    }
    return f;
}

// The line breaks of a text: LF, CR LF, a lone CR, and the paragraph and
// line separators that Qt's texts use.
QStringList split_lines(const QString& text)
{
    QStringList lines;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r' && c != QChar::ParagraphSeparator && c != QChar::LineSeparator) continue;
        lines << text.mid(from, i - from);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
        from = i + 1;
    }
    lines << text.mid(from);
    return lines;
}

// Holds our own edits apart from those of Qt's control.
class OwnEdit {
public:
    explicit OwnEdit(int& count) : count_(count) { ++count_; }
    ~OwnEdit() { --count_; }
    OwnEdit(const OwnEdit&) = delete;
    OwnEdit& operator=(const OwnEdit&) = delete;

private:
    int& count_;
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
    connect(document(), &QTextDocument::undoCommandAdded, this, [this] { commandAdded_ = true; });
    connect(document(), &QTextDocument::contentsChange, this, &DocumentEditor::ContentsChange);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &DocumentEditor::NoteLinesAtCaret);
    connect(this, &QPlainTextEdit::selectionChanged, this, &DocumentEditor::NoteLinesAtCaret);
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
    const OwnEdit own(ownEdits_);
    // The line ends are part of the text as read, not an edit to undo.
    document()->setUndoRedoEnabled(false);
    setPlainText(all);
    // Only the lines that end otherwise than most carry their line end.
    QTextBlock b = document()->begin();
    for (std::size_t i = 0; i < text.ends.size() && b.isValid(); ++i, b = b.next()) {
        const LineEnd end = text.ends[i];
        if (end == LineEnd::None || end == defaultEnd_ || !b.next().isValid()) continue;
        for (const auto& [block, property] : {std::pair{b, kEndAfter}, std::pair{b.next(), kEndBefore}}) {
            QTextBlockFormat f = block.blockFormat();
            f.setProperty(property, static_cast<int>(end));
            QTextCursor(block).setBlockFormat(f);
        }
    }
    document()->setUndoRedoEnabled(true);
    commandAdded_ = false;
}

EncodedText DocumentEditor::EncodedContents() const
{
    std::vector<std::u16string> lines;
    std::vector<LineEnd> ends;
    lines.reserve(static_cast<std::size_t>(document()->blockCount()));
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        const QString t = b.text();
        // A line break inside a block (a line separator that a program
        // puts in through Qt's insertPlainText) is a line end of the file
        // as well.
        qsizetype from = 0;
        for (qsizetype i = 0; i < t.size(); ++i)
            if (t.at(i) == QChar::LineSeparator || t.at(i) == QChar::ParagraphSeparator) {
                lines.push_back(t.mid(from, i - from).toStdU16String());
                ends.push_back(defaultEnd_);
                from = i + 1;
            }
        lines.push_back(t.mid(from).toStdU16String());
        const LineEnd end = end_of(b, kEndAfter);
        ends.push_back(end == LineEnd::None ? defaultEnd_ : end);
    }
    EncodedText text = encode_text(lines, ends, defaultEnd_);
    if (!text.ok) {
        // Named as the user sees it: the whole grapheme (a letter and the
        // accent sent after it are one).
        const QString line = QString::fromStdU16String(lines[static_cast<std::size_t>(text.badLine)]);
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
        graphemes.setPosition(text.badColumn);
        const qsizetype start = graphemes.isAtBoundary() ? text.badColumn : graphemes.toPreviousBoundary();
        graphemes.setPosition(start);
        const qsizetype end = graphemes.toNextBoundary();
        if (start >= 0 && end > start) text.badText = line.mid(start, end - start).toStdU16String();
    }
    return text;
}

void DocumentEditor::SetLineEnds(const QTextBlock& first, const QTextBlock& last, const std::vector<LineEnd>& inner,
                                 std::optional<LineEnd> joined)
{
    auto given = [this, &inner](std::size_t i) {
        const LineEnd e = i < inner.size() ? inner[i] : LineEnd::None;
        return e == defaultEnd_ ? LineEnd::None : e;
    };
    // What each block must carry; only the blocks that differ are written
    // (each write is a step of the undo history).
    std::vector<std::pair<QTextBlock, QTextBlockFormat>> writes;
    std::size_t i = 0;
    for (QTextBlock b = first; b.isValid() && b.blockNumber() <= last.blockNumber(); b = b.next(), ++i) {
        const bool isFirst = i == 0;
        const bool isLast = b == last;
        const LineEnd before = !isFirst ? given(i - 1)
                               : b.previous().isValid() ? end_of(b.previous(), kEndAfter) : LineEnd::None;
        const LineEnd after = !isLast               ? given(i)
                              : !b.next().isValid() ? LineEnd::None
                              : joined              ? *joined
                                                    : end_of(b.next(), kEndBefore);
        if (end_of(b, kEndBefore) == before && end_of(b, kEndAfter) == after) continue;
        writes.emplace_back(b, with_ends(b.blockFormat(), {{kEndBefore, before}, {kEndAfter, after}}));
    }
    // The line below follows the joined line's end.
    const QTextBlock below = last.next();
    if (joined && below.isValid() && end_of(below, kEndBefore) != *joined)
        writes.emplace_back(below, with_ends(below.blockFormat(), {{kEndBefore, *joined}}));
    for (const auto& [b, f] : writes) QTextCursor(b).setBlockFormat(f);
}

void DocumentEditor::ContentsChange(int from, int /*removed*/, int added)
{
    const bool edit = commandAdded_;
    commandAdded_ = false;
    const int blocksBefore = blockCount_;
    const int charactersBefore = characterCount_;
    blockCount_ = document()->blockCount();
    characterCount_ = document()->characterCount();
    // Undo and redo bring the line ends back with the text; our own edits
    // have set theirs.
    if (edit && ownEdits_ == 0 && document()->availableRedoSteps() == 0) {
        // An edit of Qt's control (typing, deleting a selection, the keys
        // that delete words or lines): one stretch of text replaced by
        // another, whose line breaks are new ones. Its line ends are set as
        // part of the same undo step. Where it joined lines, the lines it
        // joined are gone or changed: what they were comes from the notes
        // taken before the edit. The first starts where the edited line
        // does; the second ended where the edited line now ends, before
        // the text moved.
        const int end = qMin(from + added, document()->characterCount() - 1);
        const QTextBlock first = document()->findBlock(from);
        const QTextBlock last = document()->findBlock(end);
        std::optional<LineEnd> joined;
        if (blockCount_ < blocksBefore && last.next().isValid()) {
            const int lastEndBefore = last.position() + last.length() + charactersBefore - characterCount_;
            const LineBefore* a = nullptr;
            const LineBefore* b = nullptr;
            for (const LineBefore& line : linesAtCaret_) {
                if (line.position < 0) continue;
                if (line.position == first.position()) a = &line;
                else if (line.position > first.position() && line.position + line.length == lastEndBefore) b = &line;
            }
            if (a && b)
                joined = joined_end(a->end, a->length > 1, from > first.position(), b->end, b->length > 1,
                                    end < last.position() + last.length() - 1);
        }
        const OwnEdit own(ownEdits_);
        QTextCursor step(document());
        step.joinPreviousEditBlock();
        SetLineEnds(first, last, {}, joined);
        step.endEditBlock();
        commandAdded_ = false;
    }
    NoteLinesAtCaret();
}

void DocumentEditor::NoteLinesAtCaret()
{
    // A selection is removed from its start to its end; a key that joins
    // lines without one (Ctrl+Backspace, Ctrl+Delete, the keys that delete
    // to a line's end or a whole line) joins the caret's line with the one
    // above or below it.
    const QTextCursor c = textCursor();
    std::size_t i = 0;
    for (const int at : {c.selectionStart(), c.selectionEnd(), c.position()}) {
        const QTextBlock b = document()->findBlock(at);
        for (const QTextBlock& line : {b.previous(), b, b.next()})
            linesAtCaret_[i++] =
                line.isValid() ? LineBefore{line.position(), line.length(), end_of(line, kEndAfter)} : LineBefore{};
    }
}

void DocumentEditor::ReplaceText(QTextCursor& cursor, const QString& text, const std::vector<LineEnd>& ends)
{
    const OwnEdit own(ownEdits_);
    // Lines that the selection joins keep the end the rule gives them.
    std::optional<LineEnd> joined;
    const QTextBlock first = document()->findBlock(cursor.selectionStart());
    const QTextBlock last = document()->findBlock(cursor.selectionEnd());
    if (first != last && last.next().isValid())
        joined = joined_end(end_of(first, kEndAfter), first.length() > 1, cursor.selectionStart() > first.position(),
                            end_of(last, kEndAfter), last.length() > 1,
                            cursor.selectionEnd() < last.position() + last.length() - 1);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const int from = cursor.position();
    const QStringList lines = split_lines(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            // A new block starts without the line ends of the one it splits.
            QTextBlockFormat f = cursor.blockFormat();
            f.clearProperty(kEndBefore);
            f.clearProperty(kEndAfter);
            cursor.insertBlock(f);
        }
        if (!lines[i].isEmpty()) cursor.insertText(lines[i]);
    }
    SetLineEnds(document()->findBlock(from), cursor.block(), ends, joined);
    if (ownEdits_ == 1) MarkCaret(cursor.position());
    cursor.endEditBlock();
    commandAdded_ = false;
}

void DocumentEditor::BeginEdit()
{
    ++ownEdits_;
    // Undo puts the caret where the cursor that opened the step stood, as
    // it does after Qt's own edits, which open theirs on the caret.
    editCursor_ = textCursor();
    editCursor_.beginEditBlock();
}

void DocumentEditor::EndEdit(int caret)
{
    MarkCaret(caret);
    editCursor_.endEditBlock();
    editCursor_ = QTextCursor();
    --ownEdits_;
    commandAdded_ = false;
}

void DocumentEditor::MarkCaret(int position)
{
    // Redo puts the caret behind the last change of the step, which for
    // ours is a line end set on some line, not where the caret was left;
    // changes at one place add up, for undo too. A change far from the
    // edit that changes nothing, then one of the character before the
    // caret, make it the caret. (At the start of the document there is no
    // such character; in a document of one character no far one.)
    if (position <= 0) return;
    const int last = document()->characterCount() - 2;
    const int other = position - 1 < last / 2 ? last : 0;
    for (const int at : {other, position - 1}) {
        if (at < 0 || (at == other && other == position - 1)) continue;
        QTextCursor mark(document());
        mark.setPosition(at);
        mark.setPosition(at + 1, QTextCursor::KeepAnchor);
        mark.setCharFormat(mark.charFormat());
    }
}

void DocumentEditor::BreakLine()
{
    QTextCursor c = textCursor();
    // One step of ours: a step of Qt's control would have its ends set
    // afresh. A selection goes first; Enter then acts where it leaves the
    // caret, as it would there without one.
    BeginEdit();
    if (c.hasSelection()) ReplaceText(c, QString());
    const QTextBlock next = c.block().next();
    if (c.atBlockEnd() && next.isValid()) {
        // At the end of a line a new line opens below it: the line keeps
        // its line end, the new one takes the usual one.
        QTextCursor below(next);
        ReplaceText(below, QStringLiteral("\n"));
        c.setPosition(next.position());
    } else {
        ReplaceText(c, QStringLiteral("\n"));
    }
    EndEdit(c.position());
    setTextCursor(c);
    ensureCursorVisible();
}

void DocumentEditor::inputMethodEvent(QInputMethodEvent* event)
{
    QTextCursor c = textCursor();
    QTextLayout* layout = c.block().layout();
    const bool commits = !event->commitString().isEmpty() || event->replacementLength() > 0;
    const bool composes = event->preeditString() != layout->preeditAreaText();
    if (isReadOnly() || !(commits || (composes && c.hasSelection()))) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // Qt's control would take the text an input method commits, and the
    // selection that composing replaces, as an edit of its own, and report
    // the whole line of the composition as changed: the line end after it
    // would be set afresh. So the text is ours, as a paste is; Qt shows
    // what is still being composed.
    BeginEdit();
    if (!layout->preeditAreaText().isEmpty()) layout->setPreeditArea(-1, QString());
    if (c.hasSelection()) ReplaceText(c, QString());
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        const int last = document()->characterCount() - 1;
        QTextCursor replaced(document());
        replaced.setPosition(qBound(0, c.position() + event->replacementStart(), last));
        replaced.setPosition(qBound(0, replaced.position() + event->replacementLength(), last), QTextCursor::KeepAnchor);
        ReplaceText(replaced, event->commitString());
    }
    EndEdit(c.position());
    setTextCursor(c);
    QInputMethodEvent composing(event->preeditString(), event->attributes());
    QPlainTextEdit::inputMethodEvent(&composing);
    event->accept();
    ensureCursorVisible();
}

QMimeData* DocumentEditor::createMimeDataFromSelection() const
{
    const QTextCursor c = textCursor();
    const QString selected = c.selectedText();
    QString text;
    text.reserve(selected.size());
    QByteArray ends;
    QTextBlock b = document()->findBlock(c.selectionStart());
    for (const QChar ch : selected) {
        if (ch == QChar::ParagraphSeparator) {
            // The end of a block.
            text += QLatin1Char('\n');
            ends += static_cast<char>('0' + static_cast<int>(end_of(b, kEndAfter)));
            b = b.next();
        } else if (ch == QChar::LineSeparator) {
            text += QLatin1Char('\n');
            ends += '0';
        } else {
            text += ch;
        }
    }
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(QString::fromLatin1(kLineEndsMimeType), ends);
    return data;
}

namespace {

// The line ends that text copied in the editor carries for its line
// breaks; none (all the usual one) for text from elsewhere.
std::vector<LineEnd> line_ends_of(const QMimeData& data, qsizetype breaks)
{
    const QByteArray digits = data.data(QString::fromLatin1(DocumentEditor::kLineEndsMimeType));
    if (digits.size() != breaks) return {};
    std::vector<LineEnd> ends;
    for (const char d : digits) {
        if (d < '0' || d > '3') return {};
        ends.push_back(static_cast<LineEnd>(d - '0'));
    }
    return ends;
}

} // namespace

void DocumentEditor::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText()) return;
    const QString text = source->text();
    QTextCursor c = textCursor();
    ReplaceText(c, text, line_ends_of(*source, split_lines(text).size() - 1));
    setTextCursor(c);
    ensureCursorVisible();
}

void DocumentEditor::DropText(const QMimeData& data, int position, bool move)
{
    const QString text = data.text();
    const std::vector<LineEnd> ends = line_ends_of(data, split_lines(text).size() - 1);
    QTextCursor at(document());
    at.setPosition(position);
    QTextCursor from = textCursor();
    BeginEdit();
    // The cursor at the drop moves with the text removed before it.
    if (move && from.hasSelection()) ReplaceText(from, QString());
    ReplaceText(at, text, ends);
    EndEdit(at.position());
    setTextCursor(at);
    ensureCursorVisible();
}

void DocumentEditor::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (isReadOnly() || !data || !data->hasText()) {
        QPlainTextEdit::dropEvent(event);
        return;
    }
    const bool move =
        event->dropAction() == Qt::MoveAction && (event->source() == this || event->source() == viewport());
    DropText(*data, cursorForPosition(event->position().toPoint()).position(), move);
    event->acceptProposedAction();
    // The drag's marks go as they would when it left.
    QDragLeaveEvent leave;
    QPlainTextEdit::dragLeaveEvent(&leave);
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
    commandAdded_ = false;
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // Enter and Shift+Enter alike break the line, and so does every key of
    // the platform's that would put in a line or paragraph separator: a
    // file knows only one kind of line break.
    if (((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
         !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) ||
        event->matches(QKeySequence::InsertParagraphSeparator) || event->matches(QKeySequence::InsertLineSeparator)) {
        BreakLine();
        return;
    }
    // Joining two lines by a key: Qt would make it an undo step of its own
    // that the line ends could not join.
    QTextCursor c = textCursor();
    const bool backspace = event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier);
    const bool del = event->matches(QKeySequence::Delete);
    if (!c.hasSelection() && ((backspace && c.atBlockStart() && !c.atStart()) || (del && c.atBlockEnd() && !c.atEnd()))) {
        c.movePosition(backspace ? QTextCursor::PreviousCharacter : QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        BeginEdit();
        ReplaceText(c, QString());
        EndEdit(c.position());
        setTextCursor(c);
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

TextPos EditorSearchBuffer::Replace(int line, int column, int length, const QString& text)
{
    QTextCursor c(editor_.document());
    c.setPosition(editor_.PositionOf({line, column}));
    c.setPosition(editor_.PositionOf({line, column + length}), QTextCursor::KeepAnchor);
    editor_.ReplaceText(c, text);
    return editor_.TextPosOf(c.position());
}

void EditorSearchBuffer::BeginBulkEdit()
{
    pendingAnchor_ = SelectionStart();
    pendingCaret_ = Caret();
    editor_.BeginEdit();
    bulk_ = true;
}

void EditorSearchBuffer::EndBulkEdit()
{
    if (!bulk_) return;
    editor_.EndEdit(editor_.PositionOf(pendingCaret_));
    bulk_ = false;
    Select(pendingAnchor_, pendingCaret_);
}

} // namespace tarvona::editor
