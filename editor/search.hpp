// Search and replace over the lines of a document: a plain and a
// regular-expression engine (QRegularExpression, Perl syntax), options as
// the search dialogs give them, and a prompt per match while replacing.
// Matches never span a line end. Needs QtCore only; the editor widget is
// reached through SearchBuffer.
#pragma once

#include <QChar>
#include <QString>

#include <compare>
#include <functional>

namespace tarvona::editor {

struct TextPos {
    int line = 0;   // 0-based
    int column = 0; // 0-based, in characters of the line
    auto operator<=>(const TextPos&) const = default;
};

// What the search needs of the text: its lines, the selection and caret,
// and a way to select and to replace.
class SearchBuffer {
public:
    virtual ~SearchBuffer() = default;
    virtual int LineCount() const = 0;
    virtual QString Line(int line) const = 0;
    virtual TextPos SelectionStart() const = 0; // the earlier end of the selection
    virtual TextPos SelectionEnd() const = 0;
    virtual TextPos Caret() const = 0;
    // Selects from anchor to caret (equal: no selection) and shows it.
    virtual void Select(TextPos anchor, TextPos caret) = 0;
    // Replaces `length` characters of a line at column by text, which may
    // hold line breaks; returns the place behind the new text.
    virtual TextPos Replace(int line, int column, int length, const QString& text) = 0;
    virtual bool IsWordChar(QChar c) const { return c.isLetterOrNumber() || c == u'_'; }
    // Around the replacements made without asking: the buffer may gather
    // them into one edit (one undo step, one redraw).
    virtual void BeginBulkEdit() {}
    virtual void EndBulkEdit() {}
};

struct SearchOptions {
    bool replace = false;
    bool replaceAll = false; // go on after the first match
    bool prompt = false;     // ask before every replacement
    bool backwards = false;
    bool matchCase = false;
    bool entireScope = false; // from the start (or end) instead of the caret
    bool selectedOnly = false;
    bool wholeWord = false;
    bool regularExpression = false;
};

enum class ReplaceAction { Replace, Skip, ReplaceAll, Cancel };

// Asked for each match while replacing with a prompt; the match is selected.
using ReplacePrompt =
    std::function<ReplaceAction(const QString& search, const QString& replacement, int line, int column)>;

struct SearchResult {
    int matches = 0; // matches found (replaced or skipped)
    QString error;   // a pattern that is not a valid regular expression
};

// Searches (and replaces) `search`. Without replace the first match is
// selected. In a regular expression's replacement $0 to $9 stand for the
// groups of the match.
SearchResult SearchReplace(SearchBuffer& buffer, const QString& search, const QString& replacement,
                           const SearchOptions& options, const ReplacePrompt& prompt);

} // namespace tarvona::editor
