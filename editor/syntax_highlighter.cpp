/*
 * Turns each block of the document into one byte per character and has the wrapped Highlighter
 * scan it as a line, turning its tokens' attributes into character formats. The formats are
 * rebuilt, and everything is coloured again, whenever the engine reports a change. The engine's
 * range at a line's end becomes the block state that starts the next block.
 */
#include "editor/syntax_highlighter.hpp"

#include "editor/text_file.hpp"

#include <QColor>

namespace tarvona::editor {

void ToCodePage(QStringView text, std::string& out)
{
    // The output always has one byte per UTF-16 unit, so token positions in the bytes are
    // character positions in the block; a surrogate pair becomes two '?'.
    out.resize(static_cast<std::size_t>(text.size()));
    const QChar* s = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = s[i].unicode();
        int b = c < 0x80 ? c : unicode_to_cp1252(c);
        if (b < 0) b = '?';
        out[static_cast<std::size_t>(i)] = static_cast<char>(b);
    }
}

QTextCharFormat SyntaxHighlighter::FormatOf(const Attribute& a)
{
    QTextCharFormat f;
    if (a.bold) f.setFontWeight(QFont::Bold);
    if (a.italic) f.setFontItalic(true);
    if (a.foreground) f.setForeground(QColor::fromRgb(*a.foreground));
    if (a.background) f.setBackground(QColor::fromRgb(*a.background));
    return f;
}

SyntaxHighlighter::SyntaxHighlighter(std::unique_ptr<Highlighter> highlighter, QTextDocument* document)
    : QSyntaxHighlighter(static_cast<QObject*>(nullptr)), engine_(std::move(highlighter))
{
    // The formats and the change hook are set up before the document is attached, because
    // attaching it starts the colouring that reads formats_.
    BuildFormats();
    engine_->SetOnChange([this] {
        BuildFormats();
        rehighlight();
    });
    setDocument(document);
}

void SyntaxHighlighter::BuildFormats()
{
    formats_.clear();
    plain_.clear();
    for (const Attribute& a : engine_->Attributes()) {
        formats_.push_back(FormatOf(a));
        plain_.push_back(!a.bold && !a.italic && !a.foreground && !a.background);
    }
}

void SyntaxHighlighter::highlightBlock(const QString& text)
{
    ++highlightedBlocks_;
    const int previous = previousBlockState();
    // previousBlockState is -1 for a block that has never been coloured, such as the first one;
    // the engine then starts from range 0.
    engine_->SetRange(previous < 0 ? 0 : previous);
    ToCodePage(QStringView(text).first(qMin(text.size(), qsizetype(kColouredLength))), line_);
    const Attribute* first = engine_->Attributes().data();
    for (engine_->SetLine(line_, currentBlock().blockNumber()); !engine_->GetEol(); engine_->Next()) {
        const Attribute* a = engine_->GetTokenAttribute();
        if (!a) continue;
        // The attribute points into Attributes(), so its offset from the first one is its index in
        // formats_ and plain_.
        const auto index = static_cast<std::size_t>(a - first);
        if (!plain_[index]) setFormat(engine_->GetTokenPos(), engine_->GetTokenLen(), formats_[index]);
    }
    // When this state changes, Qt also colours the following block again, so the range carries
    // down the document.
    setCurrentBlockState(engine_->GetRange());
}

} // namespace tarvona::editor
