// Puts one of our highlighters under a QSyntaxHighlighter: every block of
// the document is handed over as one line and coloured token by token.
#pragma once

#include "editor/highlighter.hpp"

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <memory>
#include <string>
#include <vector>

namespace tarvona::editor {

class SyntaxHighlighter : public QSyntaxHighlighter {
public:
    SyntaxHighlighter(std::unique_ptr<Highlighter> highlighter, QTextDocument* document);

    Highlighter& Engine() { return *engine_; }
    const Highlighter& Engine() const { return *engine_; }

    // The character format of an attribute (exposed for tests).
    static QTextCharFormat FormatOf(const Attribute& attribute);
    // A line longer than this is coloured this far, the rest drawn plain:
    // Qt lays a line out anew, with every colour in it, at each keystroke,
    // and a line of 1 MB with a colour every few characters took seconds a
    // key. A model file reads 128 columns; no model or history file has
    // lines as long.
    static constexpr int kColouredLength = 10000;
    // Blocks coloured so far: the work done, for tests.
    long long HighlightedBlocks() const { return highlightedBlocks_; }

protected:
    void highlightBlock(const QString& text) override;

private:
    void BuildFormats();

    std::unique_ptr<Highlighter> engine_;
    std::vector<QTextCharFormat> formats_; // by attribute index
    std::vector<bool> plain_;              // attribute draws nothing of its own
    std::string line_;                     // the block's text in the code page
    long long highlightedBlocks_ = 0;
};

// Converts a line to the 8-bit code page the highlighters scan, one byte
// per character; a character without a code becomes "?".
void ToCodePage(QStringView text, std::string& out);

} // namespace tarvona::editor
