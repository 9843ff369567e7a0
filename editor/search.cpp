#include "editor/search.hpp"

#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <vector>

namespace tarvona::editor {

namespace {

struct Match {
    int start = 0;
    int end = 0;
    QStringList groups; // regular expressions only
};

// Finds matches inside one line, plain or by regular expression, with the
// whole-word rule.
class Matcher {
public:
    Matcher(const SearchBuffer& buffer, const QString& search, const SearchOptions& o)
        : buffer_(buffer), search_(search), cs_(o.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive),
          wholeWord_(o.wholeWord), regex_(o.regularExpression)
    {
        if (regex_) {
            re_.setPattern(search);
            re_.setPatternOptions(o.matchCase ? QRegularExpression::NoPatternOption
                                              : QRegularExpression::CaseInsensitiveOption);
        }
    }

    QString Error() const { return regex_ && !re_.isValid() ? re_.errorString() : QString(); }

    // The matches, left to right, that start at `lower` or later and end
    // by `bound`: after a match the next starts at its end, after one of no
    // characters a character further. A match of no characters right at
    // `bound` counts where `emptyAtBound` is set (the end of a line or of a
    // selection).
    std::vector<Match> All(const QString& line, int lower, int bound, bool emptyAtBound) const
    {
        std::vector<Match> found;
        int pos = lower;
        while (pos <= line.size()) {
            std::optional<Match> m = At(line, pos);
            if (!m || m->start > bound || (m->start == bound && !(emptyAtBound && m->end == m->start))) break;
            const bool ok = m->end <= bound && WholeWordOk(line, *m);
            if (ok) found.push_back(*m);
            pos = ok && m->end > m->start ? m->end : m->start + 1;
        }
        return found;
    }

private:
    // The first candidate at or after pos, before the whole-word rule.
    std::optional<Match> At(const QString& line, int pos) const
    {
        if (!regex_) {
            const int i = static_cast<int>(line.indexOf(search_, pos, cs_));
            if (i < 0) return std::nullopt;
            return Match{i, i + static_cast<int>(search_.size()), {}};
        }
        const QRegularExpressionMatch m = re_.match(line, pos);
        if (!m.hasMatch()) return std::nullopt;
        return Match{static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedEnd()), m.capturedTexts()};
    }

    bool WholeWordOk(const QString& line, const Match& m) const
    {
        if (!wholeWord_) return true;
        if (m.start > 0 && buffer_.IsWordChar(line.at(m.start - 1))) return false;
        if (m.end < line.size() && buffer_.IsWordChar(line.at(m.end))) return false;
        return true;
    }

    const SearchBuffer& buffer_;
    QString search_;
    Qt::CaseSensitivity cs_;
    bool wholeWord_;
    bool regex_;
    QRegularExpression re_;
};

QString expand_replacement(const QString& replacement, const Match& m, bool regex)
{
    if (!regex) return replacement;
    QString out;
    for (int i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement.at(i);
        if (c == u'$' && i + 1 < replacement.size() && replacement.at(i + 1).isDigit()) {
            const int group = replacement.at(i + 1).digitValue();
            if (group < m.groups.size()) out += m.groups.at(group);
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace

SearchResult SearchReplace(SearchBuffer& buffer, const QString& search, const QString& replacement,
                           const SearchOptions& o, const ReplacePrompt& prompt)
{
    SearchResult result;
    if (search.isEmpty() || buffer.LineCount() == 0) return result;
    const Matcher matcher(buffer, search, o);
    result.error = matcher.Error();
    if (!result.error.isEmpty()) return result;

    const int last = buffer.LineCount() - 1;
    TextPos scopeStart{0, 0};
    TextPos scopeEnd{last, static_cast<int>(buffer.Line(last).size())};
    const bool hasSelection = buffer.SelectionStart() != buffer.SelectionEnd();
    if (o.selectedOnly) {
        scopeStart = buffer.SelectionStart();
        scopeEnd = buffer.SelectionEnd();
    } else if (!o.entireScope) {
        // From the caret: past a selection (a match found before), or
        // before it when searching backwards.
        if (o.backwards) scopeEnd = hasSelection ? buffer.SelectionStart() : buffer.Caret();
        else scopeStart = hasSelection ? buffer.SelectionEnd() : buffer.Caret();
    }

    // A search that goes on from the caret does not stop again at a match
    // of no characters that lies right there: it is the one found last.
    bool skipEmptyAtCaret = !o.replace && !o.entireScope && !o.selectedOnly;
    bool ask = o.prompt && prompt;
    bool replaceAll = o.replaceAll;
    bool bulk = false; // replacing without questions: one edit for the whole run
    // Line by line in the order of the search, each line's matches found
    // once in the line as it was before a replacement in it: a replacement
    // is never searched again, and the text around a match is its own ("^"
    // matches at a line's start only), in either direction. The text
    // behind a replacement moves with it, also to a later line.
    int line = o.backwards ? scopeEnd.line : scopeStart.line;
    bool done = false;
    while (!done && (o.backwards ? line >= scopeStart.line : line <= scopeEnd.line)) {
        const QString text = buffer.Line(line);
        const int lower = line == scopeStart.line ? scopeStart.column : 0;
        const int bound = line == scopeEnd.line ? scopeEnd.column : static_cast<int>(text.size());
        const bool skipAtCaret = skipEmptyAtCaret; // the caret's line is the first
        skipEmptyAtCaret = false;
        std::vector<Match> matches = matcher.All(text, lower, bound, !(o.backwards && skipAtCaret));
        if (!o.backwards && skipAtCaret && !matches.empty() && matches.front().start == lower &&
            matches.front().end == lower)
            matches.erase(matches.begin());
        if (o.backwards) std::reverse(matches.begin(), matches.end());
        // Where the text of the line behind the last replacement now lies:
        // a column c of the line as it was is column c + shift of `at`.
        int at = line;
        int shift = 0;
        for (const Match& m : matches) {
            const int start = m.start + shift, end = m.end + shift;
            ++result.matches;
            if (o.backwards) buffer.Select({at, end}, {at, start});
            else buffer.Select({at, start}, {at, end});
            if (!o.replace) {
                done = true;
                break;
            }
            const ReplaceAction action = ask ? prompt(search, replacement, at, start) : ReplaceAction::Replace;
            if (action == ReplaceAction::Cancel) {
                done = true;
                break;
            }
            if (action != ReplaceAction::Skip) {
                if (action == ReplaceAction::ReplaceAll) {
                    replaceAll = true;
                    ask = false;
                }
                if (!ask && !bulk) {
                    buffer.BeginBulkEdit();
                    bulk = true;
                }
                const QString with = expand_replacement(replacement, m, o.regularExpression);
                const TextPos after = buffer.Replace(at, start, end - start, with);
                // The text behind the match moves with the new text, which
                // may hold line breaks: the end of the scope with it. The
                // start of the scope lies before every match and stays.
                scopeEnd = scopeEnd.line == at ? TextPos{after.line, after.column + scopeEnd.column - end}
                                               : TextPos{scopeEnd.line + after.line - at, scopeEnd.column};
                if (o.backwards) {
                    buffer.Select({at, start}, {at, start});
                } else {
                    buffer.Select(after, after);
                    at = after.line;
                    shift = after.column - m.end;
                }
            }
            if (!replaceAll) {
                done = true;
                break;
            }
        }
        line = o.backwards ? line - 1 : at + 1;
    }
    if (bulk) buffer.EndBulkEdit();
    return result;
}

} // namespace tarvona::editor
