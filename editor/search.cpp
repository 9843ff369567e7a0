#include "editor/search.hpp"

#include <QRegularExpression>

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

    // The first match that starts at `from` or later and ends by `limit`.
    std::optional<Match> Forward(const QString& line, int from, int limit) const
    {
        int pos = from;
        while (pos <= line.size()) {
            std::optional<Match> m = At(line, pos);
            if (!m || m->start >= limit + (m->start == m->end ? 1 : 0)) return std::nullopt;
            if (m->end <= limit && WholeWordOk(line, *m)) return m;
            pos = m->start + 1;
        }
        return std::nullopt;
    }

    // The matches, left to right, that start at `lower` or later and
    // before `bound` and end by `bound`; searching backwards takes the last.
    std::vector<Match> Backward(const QString& line, int lower, int bound) const
    {
        std::vector<Match> found;
        int pos = lower;
        while (pos <= line.size()) {
            std::optional<Match> m = At(line, pos);
            if (!m || m->start >= bound) break;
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
    const bool skipEmptyAtCaret = !o.replace && !o.entireScope && !o.selectedOnly && !o.backwards;
    bool ask = o.prompt && prompt;
    bool replaceAll = o.replaceAll;
    bool bulk = false; // replacing without questions: one edit for the whole run
    // The line searched, kept up to date with the replacements made in it
    // so that a long line is not fetched again for every match.
    int cachedLine = -1;
    QString text;
    auto line_text = [&](int l) -> const QString& {
        if (l != cachedLine) {
            text = buffer.Line(l);
            cachedLine = l;
        }
        return text;
    };
    // Searching backwards, the matches of a line before the one found last
    // stay as they were: they are found once per line, not once per match.
    int earlierLine = -1;
    std::vector<Match> earlier;
    TextPos pos = o.backwards ? scopeEnd : scopeStart; // where the next search starts
    for (;;) {
        std::optional<Match> found;
        int line = pos.line;
        if (!o.backwards) {
            for (; line <= scopeEnd.line && !found; ++line) {
                const QString& t = line_text(line);
                const int from = line == pos.line ? pos.column : 0;
                const int limit = line == scopeEnd.line ? scopeEnd.column : static_cast<int>(t.size());
                if (from <= t.size()) found = matcher.Forward(t, from, limit);
                if (found && skipEmptyAtCaret && result.matches == 0 && line == pos.line && found->start == from &&
                    found->end == from)
                    found = from < t.size() ? matcher.Forward(t, from + 1, limit) : std::nullopt;
            }
        } else {
            for (; line >= scopeStart.line && !found; --line) {
                if (line != earlierLine || result.matches == 0) {
                    const QString& t = line_text(line);
                    const int bound = line == pos.line ? pos.column : static_cast<int>(t.size());
                    const int lower = line == scopeStart.line ? scopeStart.column : 0;
                    earlier = matcher.Backward(t, lower, bound);
                    earlierLine = line;
                }
                if (!earlier.empty()) {
                    found = std::move(earlier.back());
                    earlier.pop_back();
                }
            }
        }
        if (!found) break;
        line += o.backwards ? 1 : -1; // the loops stepped past the line of the match
        ++result.matches;
        const Match& m = *found;
        if (o.backwards) buffer.Select({line, m.end}, {line, m.start});
        else buffer.Select({line, m.start}, {line, m.end});
        if (!o.replace) break;

        const ReplaceAction action = ask ? prompt(search, replacement, line, m.start) : ReplaceAction::Replace;
        if (action == ReplaceAction::Cancel) break;
        TextPos resume{line, m.end}; // forwards: where the search goes on
        if (action == ReplaceAction::Skip) {
            if (m.end == m.start) ++resume.column;
        } else {
            if (action == ReplaceAction::ReplaceAll) {
                replaceAll = true;
                ask = false;
            }
            if (!ask && !bulk) {
                buffer.BeginBulkEdit();
                bulk = true;
            }
            const QString with = expand_replacement(replacement, m, o.regularExpression);
            const TextPos after = buffer.Replace(line, m.start, m.end - m.start, with);
            // The text behind the match moves with the new text, which may
            // hold line breaks: the end of the scope with it. The start of
            // the scope lies before every match and stays.
            scopeEnd = scopeEnd.line == line ? TextPos{after.line, after.column + scopeEnd.column - m.end}
                                             : TextPos{scopeEnd.line + after.line - line, scopeEnd.column};
            if (line == cachedLine) {
                if (after.line == line) {
                    text.replace(m.start, m.end - m.start, with);
                } else {
                    // The rest of the line now follows the new text's last
                    // line break.
                    text = with.right(after.column) + text.mid(m.end);
                    cachedLine = after.line;
                }
            }
            resume = {after.line, after.column + (m.end == m.start ? 1 : 0)};
            if (o.backwards) buffer.Select({line, m.start}, {line, m.start});
            else buffer.Select(after, after);
        }
        if (!replaceAll) break;
        pos = o.backwards ? TextPos{line, m.start} : resume;
    }
    if (bulk) buffer.EndBulkEdit();
    return result;
}

} // namespace tarvona::editor
