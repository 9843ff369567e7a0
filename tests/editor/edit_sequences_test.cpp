// Random sequences of real edits (key presses on the text control, cut,
// copy, paste, drops, replacements, undo and redo, another program's change
// of the file) on files with mixed line ends, each step checked against a
// plain model of the line-end rules of the guide: every line keeps the end
// it had, a new line break takes the usual end of its file, Enter at the end
// of a line opens a new line below it, a line joined from two keeps the end
// of the text it keeps (an empty line goes with its end), copied text keeps
// its unusual ends. Enter and then Backspace give the bytes back, whatever
// the model says.
// The sequences are seeded: a failure names its seed and its steps.
#include "editor_support.hpp"

#include "editor/search_dialogs.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>

using namespace tarvona::editor;
using namespace tarvona::editor::testing;

namespace {

// ---- The model ----------------------------------------------------------

struct ModelLine {
    std::string text;
    LineEnd end; // None only for the last line
    bool operator==(const ModelLine&) const = default;
};

std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A place in the text: line and column.
struct Place {
    int line = 0;
    int column = 0;
    auto operator<=>(const Place&) const = default;
};

// Text on its way between documents: its pieces and the line ends between
// them; None stands for the usual end of the document it goes into.
struct Piece {
    std::vector<std::string> parts{""};
    std::vector<LineEnd> ends;
};

Piece plain(const std::string& text)
{
    Piece p;
    p.parts = {text};
    return p;
}

// Text that comes from outside the document (another program, an input
// method, a replacement typed in a dialog): each of its line breaks (LF,
// CR LF, a lone CR) is a new one.
Piece from_elsewhere(const std::string& text)
{
    Piece p;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') {
            p.parts.back() += text[i];
            continue;
        }
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        p.ends.push_back(LineEnd::None);
        p.parts.emplace_back();
    }
    return p;
}

struct ModelDocument {
    std::vector<ModelLine> lines;
    LineEnd usual = LineEnd::LF;

    // As a file would be read: lines split at CR LF, LF or a lone CR; the
    // usual end the most frequent (ties: CR LF, LF, CR), LF without any.
    static ModelDocument Read(const std::string& bytes)
    {
        ModelDocument d;
        int counts[4] = {0, 0, 0, 0};
        std::string text;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            LineEnd end = LineEnd::None;
            if (bytes[i] == '\n') end = LineEnd::LF;
            else if (bytes[i] == '\r') end = i + 1 < bytes.size() && bytes[i + 1] == '\n' ? LineEnd::CRLF : LineEnd::CR;
            if (end == LineEnd::None) {
                text += bytes[i];
                continue;
            }
            if (end == LineEnd::CRLF) ++i;
            ++counts[static_cast<int>(end)];
            d.lines.push_back({text, end});
            text.clear();
        }
        d.lines.push_back({text, LineEnd::None});
        int most = 0;
        for (const LineEnd e : {LineEnd::CRLF, LineEnd::LF, LineEnd::CR})
            if (counts[static_cast<int>(e)] > most) {
                most = counts[static_cast<int>(e)];
                d.usual = e;
            }
        return d;
    }

    std::string Bytes() const
    {
        std::string s;
        for (const ModelLine& l : lines) {
            s += l.text;
            s += line_end_bytes(l.end);
        }
        return s;
    }

    // The text as the control shows it: lines joined by LF.
    std::string Shown() const
    {
        std::string s;
        for (std::size_t i = 0; i < lines.size(); ++i) s += (i ? "\n" : "") + lines[i].text;
        return s;
    }

    int Offset(Place p) const
    {
        int o = p.column;
        for (int l = 0; l < p.line; ++l) o += static_cast<int>(lines[static_cast<std::size_t>(l)].text.size()) + 1;
        return o;
    }
    Place PlaceAt(int offset) const
    {
        Place p;
        while (offset > static_cast<int>(lines[static_cast<std::size_t>(p.line)].text.size())) {
            offset -= static_cast<int>(lines[static_cast<std::size_t>(p.line)].text.size()) + 1;
            ++p.line;
        }
        p.column = offset;
        return p;
    }

    Place End() const { return {static_cast<int>(lines.size()) - 1, static_cast<int>(lines.back().text.size())}; }
    bool AtLineEnd(Place p) const { return p.column == static_cast<int>(lines[static_cast<std::size_t>(p.line)].text.size()); }

    // The text from a to b, its line ends as they are where they differ
    // from the usual one.
    Piece Copy(Place a, Place b) const
    {
        Piece p;
        p.parts.clear();
        for (int l = a.line; l <= b.line; ++l) {
            const std::string& t = lines[static_cast<std::size_t>(l)].text;
            const int from = l == a.line ? a.column : 0;
            const int to = l == b.line ? b.column : static_cast<int>(t.size());
            p.parts.push_back(t.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
            if (l < b.line) {
                const LineEnd e = lines[static_cast<std::size_t>(l)].end;
                p.ends.push_back(e == usual ? LineEnd::None : e);
            }
        }
        return p;
    }

    // Replaces the text from a to b: every line break of the new text
    // takes its own end or the usual one, and the line end after it is the
    // one of the text it ends. Where the lines of a and b are joined: the
    // end of b's line where some of its text is left, the end of a's line
    // where only some of a's text is left; where no text is left, a's line
    // went whole with its end (b's end stays), unless both lines were empty
    // (an empty line goes with its end: b's went, a's stays). The place
    // behind the new text.
    Place Replace(Place a, Place b, const Piece& with)
    {
        const ModelLine& first = lines[static_cast<std::size_t>(a.line)];
        const ModelLine& second = lines[static_cast<std::size_t>(b.line)];
        const std::string prefix = first.text.substr(0, static_cast<std::size_t>(a.column));
        const std::string suffix = second.text.substr(static_cast<std::size_t>(b.column));
        LineEnd after = second.end;
        if (b.line > a.line && after != LineEnd::None && suffix.empty() &&
            (!prefix.empty() || (first.text.empty() && second.text.empty())))
            after = first.end;
        std::vector<ModelLine> made;
        for (std::size_t i = 0; i < with.parts.size(); ++i) {
            const bool last = i + 1 == with.parts.size();
            ModelLine l{(i == 0 ? prefix : "") + with.parts[i] + (last ? suffix : ""), after};
            if (!last) l.end = with.ends[i] == LineEnd::None ? usual : with.ends[i];
            made.push_back(l);
        }
        lines.erase(lines.begin() + a.line, lines.begin() + b.line + 1);
        lines.insert(lines.begin() + a.line, made.begin(), made.end());
        const int k = static_cast<int>(with.parts.size()) - 1;
        return {a.line + k, (k == 0 ? a.column : 0) + static_cast<int>(with.parts.back().size())};
    }

    // Enter: the selection goes; then at the end of a line that has an
    // end, a new line below it (the line keeps its end, the new one takes
    // the usual one); elsewhere the part after the caret keeps the end.
    void Break(Place a, Place b)
    {
        Replace(a, b, plain(""));
        if (AtLineEnd(a) && a.line + 1 < static_cast<int>(lines.size())) {
            lines.insert(lines.begin() + a.line + 1, ModelLine{"", usual});
            return;
        }
        Piece p;
        p.parts = {"", ""};
        p.ends = {LineEnd::None};
        Replace(a, a, p);
    }

    // The matches of `search` (letters compared without regard to case)
    // that lie between a and b, line by line, left to right, with their
    // lengths. A pattern may be anchored at a line's start (^) or end ($):
    // "$" matches no characters at the end of every line, "^$" every empty
    // line.
    std::vector<std::pair<Place, int>> Matches(const std::string& search, Place a, Place b) const
    {
        const bool atStart = !search.empty() && search.front() == '^';
        const bool atEnd = !search.empty() && search.back() == '$';
        const std::string key = lower(search.substr(atStart ? 1 : 0, search.size() - (atStart ? 1 : 0) - (atEnd ? 1 : 0)));
        const int length = static_cast<int>(key.size());
        std::vector<std::pair<Place, int>> found;
        for (int l = a.line; l <= b.line; ++l) {
            const std::string text = lower(lines[static_cast<std::size_t>(l)].text);
            std::vector<int> starts;
            if (atStart || atEnd) {
                const int at = atStart ? 0 : static_cast<int>(text.size()) - length;
                const bool whole = !(atStart && atEnd) || static_cast<int>(text.size()) == length;
                if (at >= 0 && whole && text.compare(static_cast<std::size_t>(at), key.size(), key) == 0)
                    starts.push_back(at);
            } else {
                for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size()))
                    starts.push_back(static_cast<int>(at));
            }
            for (const int at : starts) {
                const Place m{l, at};
                if (m >= a && Place{l, at + length} <= b) found.emplace_back(m, length);
            }
        }
        return found;
    }

    // Replaces `length` characters at an offset of the text shown; the
    // text shown grows by the number returned.
    int ReplaceAt(int offset, int length, const Piece& with)
    {
        const int before = static_cast<int>(Shown().size());
        Replace(PlaceAt(offset), PlaceAt(offset + length), with);
        return static_cast<int>(Shown().size()) - before;
    }
};

// ---- The driver ---------------------------------------------------------

// A small deterministic generator (the same on every platform).
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    std::uint32_t Next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<std::uint32_t>(state_ >> 11);
    }
    int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
    bool Chance(int percent) { return Below(100) < percent; }

private:
    std::uint64_t state_;
};

// The bytes as C would write them, so that a failure shows its line ends.
std::string escaped(const std::string& bytes)
{
    std::string s;
    for (const char c : bytes) {
        if (c == '\r') s += "\\r";
        else if (c == '\n') s += "\\n";
        else if (c == '\t') s += "\\t";
        else if (static_cast<unsigned char>(c) >= 0x80) s += "\\x" + QByteArray(1, c).toHex().toUpper().toStdString();
        else s += c;
    }
    return s;
}

const LineEnd kEnds[] = {LineEnd::CRLF, LineEnd::LF, LineEnd::CR};

// A file of a few short lines whose line ends are mixed: mostly one kind,
// or any kind.
std::string random_file(Random& r)
{
    const char* const alphabet = "ab1 aB";
    const int lines = 1 + r.Below(7);
    const LineEnd most = kEnds[r.Below(3)];
    const int kOthers[] = {0, 25, 75}; // percent of the lines that may end otherwise
    const int others = kOthers[r.Below(3)];
    std::string s;
    for (int i = 0; i < lines; ++i) {
        const int length = r.Below(5);
        for (int j = 0; j < length; ++j) s += alphabet[r.Below(6)];
        const bool last = i + 1 == lines;
        if (last && r.Chance(30)) break;
        const LineEnd e = r.Chance(others) ? kEnds[r.Below(3)] : most;
        s += line_end_bytes(e);
    }
    return s;
}

// What a step does.
enum class Op {
    Place,      // the caret put somewhere (a click)
    Select,     // a stretch selected (a drag of the mouse)
    Move,       // a key that moves the caret: End, Home, arrows, with Shift
    Type,       // printable characters
    Enter,      // Return, Shift+Return, keypad Enter
    EnterAndBack, // Enter and at once Backspace
    Backspace,  // Backspace, Shift+Backspace
    Delete,     // Delete
    DeleteWord, // Ctrl+Backspace, Ctrl+Delete
    Tab,
    Cut,        // Ctrl+X, Shift+Delete, the Edit menu
    Copy,       // Ctrl+C, Ctrl+Insert, the Edit menu
    Paste,      // Ctrl+V, Shift+Insert, the Edit menu
    ClipFromElsewhere,
    Drop,       // a drag within the window: moved or copied
    Replace,    // replace all (or in the selection), each match asked, or the first only
    Compose,    // text an input method commits, perhaps composed first
    Undo,
    Redo,
    ChangedOnDisk, // another program writes the file; Save reloads it or writes over it
    Switch,     // to the other document
};

// One document of a sequence: the window and its model, with the states
// the undo history can go back to. Each state notes where the control's
// undo history stood after it (its count of undo commands): typed
// characters share a command, an edit of ours is a block of several, and
// an edit may leave the text as it was and change only line ends.
struct Document {
    struct State {
        ModelDocument model;
        int undoCommands = 0;
    };
    TMDIChild* window = nullptr;
    QString path;
    std::vector<State> states;
    std::size_t current = 0;
    const ModelDocument& Model() const { return states[current].model; }
    std::string knownBytes; // as the editor read or wrote them last
    void Reset(const std::string& bytes)
    {
        states = {{ModelDocument::Read(bytes), 0}};
        current = 0;
        knownBytes = bytes;
    }
};

class EditSequences : public EditorWindowTest {
protected:
    // Runs one sequence; false (and a failure naming the seed and the steps)
    // when the document differs from the model.
    bool Run(std::uint64_t seed, int steps);

    // Steps of each kind that changed a document: the sequences must have
    // taken every path.
    std::map<Op, int> changes;

private:
    bool RunSteps(std::uint64_t seed, int steps);
    DocumentEditor& Editor(Document& d) { return *d.window->SynEdit1; }
    Place PlaceOf(Document& d, int position) { return ToPlace(Editor(d).TextPosOf(position)); }
    static Place ToPlace(TextPos p) { return {p.line, p.column}; }
    void Select(Document& d, Place anchor, Place caret);
    Place RandomPlace(Random& r, const ModelDocument& m);
    // The selection (or the caret twice), start first.
    std::pair<Place, Place> Selection(Document& d);
    void Edited(Document& d, ModelDocument m);
    bool Undone(Document& d, bool redo);
    void Open(Document& d, const QString& name, const std::string& bytes);
    void ChangedOnDisk(Document& d, const std::string& bytes);
    void Key(Document& d, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&Editor(d), key, modifiers);
    }

    Piece clip_; // what the clipboard holds, as the model sees it
    std::vector<std::string> log_;
};

void EditSequences::Open(Document& d, const QString& name, const std::string& bytes)
{
    d.path = Write(name, QByteArray::fromStdString(bytes));
    d.window = form->OpenDocument(d.path);
    ASSERT_NE(d.window, nullptr);
    d.Reset(bytes);
}

void EditSequences::Select(Document& d, Place anchor, Place caret)
{
    DocumentEditor& e = Editor(d);
    QTextCursor c = e.textCursor();
    c.setPosition(e.PositionOf({anchor.line, anchor.column}));
    c.setPosition(e.PositionOf({caret.line, caret.column}), QTextCursor::KeepAnchor);
    e.setTextCursor(c);
}

Place EditSequences::RandomPlace(Random& r, const ModelDocument& m)
{
    const int line = r.Below(static_cast<int>(m.lines.size()));
    const int length = static_cast<int>(m.lines[static_cast<std::size_t>(line)].text.size());
    // The end of a line often: that is where Enter opens a new one.
    return {line, r.Chance(40) ? length : r.Below(length + 1)};
}

std::pair<Place, Place> EditSequences::Selection(Document& d)
{
    const QTextCursor c = Editor(d).textCursor();
    return {PlaceOf(d, c.selectionStart()), PlaceOf(d, c.selectionEnd())};
}

void EditSequences::Edited(Document& d, ModelDocument m)
{
    // An edit that changed nothing and took no step of the undo history
    // (a cut without a selection) leaves the history as it was.
    const int commands = Editor(d).document()->availableUndoSteps();
    if (m.lines == d.Model().lines && commands == d.states[d.current].undoCommands) return;
    d.states.resize(d.current + 1);
    d.states.push_back({std::move(m), commands});
    d.current = d.states.size() - 1;
}

// Undo goes back to where the control's undo history now stands: the last
// state before the current one that left it there. Redo goes forth to the
// last of the states that share the count it reached (typed characters
// that are one command).
bool EditSequences::Undone(Document& d, bool redo)
{
    const int commands = Editor(d).document()->availableUndoSteps();
    if (commands == d.states[d.current].undoCommands) return true; // nothing to undo or redo
    std::size_t reached = d.current;
    if (!redo) {
        for (std::size_t k = d.current; k-- > 0;)
            if (d.states[k].undoCommands == commands) {
                reached = k;
                break;
            }
    } else {
        for (std::size_t k = d.current + 1; k < d.states.size() && d.states[k].undoCommands <= commands; ++k)
            if (d.states[k].undoCommands == commands) reached = k;
    }
    if (reached == d.current) return false;
    d.current = reached;
    // The text as well as the ends: the bytes are compared after the step.
    return d.Model().Shown() == Editor(d).toPlainText().toLatin1().toStdString();
}

// Another program writes the file: a new file renamed over the old one, so
// that the change shows whatever the clock.
void EditSequences::ChangedOnDisk(Document& d, const std::string& bytes)
{
    const QString temp = Write(QStringLiteral("other.tmp"), QByteArray::fromStdString(bytes));
    ASSERT_EQ(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(d.path).constData()), 0);
}

struct OpWeight {
    Op op;
    int weight;
};

// Enter at the end of a line is the commonest way of adding a line: Enter,
// End and the places at line ends come often.
constexpr OpWeight kOps[] = {
    {Op::Place, 10}, {Op::Select, 6},  {Op::Move, 7},     {Op::Type, 10},  {Op::Enter, 13},
    {Op::Backspace, 6}, {Op::Delete, 6}, {Op::DeleteWord, 3}, {Op::Tab, 2}, {Op::Cut, 3},
    {Op::Copy, 3},   {Op::Paste, 5},   {Op::ClipFromElsewhere, 2}, {Op::Drop, 3}, {Op::Replace, 4},
    {Op::Compose, 5}, {Op::EnterAndBack, 4},
    {Op::Undo, 8},   {Op::Redo, 5},    {Op::ChangedOnDisk, 2}, {Op::Switch, 3},
};

Op random_op(Random& r)
{
    int total = 0;
    for (const OpWeight& w : kOps) total += w.weight;
    int pick = r.Below(total);
    for (const OpWeight& w : kOps) {
        if (pick < w.weight) return w.op;
        pick -= w.weight;
    }
    return Op::Place;
}

struct KeyPress {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

std::string place_name(Place p) { return std::to_string(p.line + 1) + "." + std::to_string(p.column); }

bool EditSequences::Run(std::uint64_t seed, int steps)
{
    try {
        return RunSteps(seed, steps);
    } catch (const std::exception& e) {
        std::ostringstream s;
        s << "seed " << seed << ": " << e.what() << "\n  steps:";
        for (const std::string& step : log_) s << ' ' << step;
        ADD_FAILURE() << s.str();
        return false;
    }
}

bool EditSequences::RunSteps(std::uint64_t seed, int steps)
{
    Random r(seed);
    log_.clear();
    Document docs[2];
    // Model files among them: their highlighters are at work while editing.
    const QString tag = QString::number(seed);
    Open(docs[0], "a" + tag + (r.Chance(50) ? ".FUN" : ".txt"), random_file(r));
    Open(docs[1], "b" + tag + ".FOR", random_file(r));
    if (::testing::Test::HasFatalFailure()) return false;
    Document* d = &docs[0];
    form->MdiArea()->setActiveSubWindow(d->window->SubWindow());
    Editor(*d).setFocus();
    clip_ = plain("");
    QGuiApplication::clipboard()->setText(QString());

    auto fail = [&](const std::string& what, const std::string& expected, const std::string& actual) {
        std::ostringstream s;
        s << "seed " << seed << ": " << what << "\n  steps:";
        for (const std::string& step : log_) s << ' ' << step;
        s << "\n  expected: " << escaped(expected) << "\n  actual:   " << escaped(actual);
        ADD_FAILURE() << s.str();
        return false;
    };
    auto press = [&](const KeyPress& k) {
        Key(*d, k.key, k.modifiers);
        return std::string(k.name);
    };

    for (int step = 0; step < steps; ++step) {
        ModelDocument m = d->Model();
        const Op op = random_op(r);
        if ((op == Op::Cut || op == Op::Copy || op == Op::Drop) && !Editor(*d).textCursor().hasSelection() &&
            r.Chance(70)) {
            // Something to cut, copy or drag: a stretch selected first.
            const Place p = RandomPlace(r, m), q = RandomPlace(r, m);
            Select(*d, p, q);
            log_.push_back(place_name(p) + "-" + place_name(q));
        }
        const auto [a, b] = Selection(*d);
        const bool selected = a != b;
        std::string name;
        bool edit = true;
        Document* const edited = d;
        const std::string before = Editor(*d).EncodedContents().bytes;
        switch (op) {
        case Op::Place: {
            const Place p = RandomPlace(r, m);
            Select(*d, p, p);
            name = "@" + place_name(p);
            edit = false;
            break;
        }
        case Op::Select: {
            const Place p = RandomPlace(r, m), q = RandomPlace(r, m);
            Select(*d, p, q);
            name = place_name(p) + "-" + place_name(q);
            edit = false;
            break;
        }
        case Op::Move: {
            const KeyPress moves[] = {{"End", Qt::Key_End, Qt::NoModifier},         {"End", Qt::Key_End, Qt::NoModifier},
                                      {"Home", Qt::Key_Home, Qt::NoModifier},       {"^Home", Qt::Key_Home, Qt::ControlModifier},
                                      {"^End", Qt::Key_End, Qt::ControlModifier},   {"Down", Qt::Key_Down, Qt::NoModifier},
                                      {"Up", Qt::Key_Up, Qt::NoModifier},           {"+Down", Qt::Key_Down, Qt::ShiftModifier},
                                      {"+Right", Qt::Key_Right, Qt::ShiftModifier}, {"Left", Qt::Key_Left, Qt::NoModifier}};
            name = press(moves[r.Below(10)]);
            edit = false;
            break;
        }
        case Op::Type: {
            // Each character an edit of its own, which the control's
            // history may join with the one before.
            const char* const letters = "xyab 1";
            Place at = a, to = b;
            for (int n = 1 + r.Below(3); n > 0; --n) {
                const char c = letters[r.Below(6)];
                QTest::keyClick(&Editor(*d), c);
                at = to = m.Replace(at, to, plain(std::string(1, c)));
                name += c;
                if (n > 1) Edited(*d, m);
            }
            name = "'" + name + "'";
            break;
        }
        case Op::Enter: {
            const KeyPress enters[] = {{"Enter", Qt::Key_Return, Qt::NoModifier},
                                       {"Enter", Qt::Key_Return, Qt::NoModifier},
                                       {"+Enter", Qt::Key_Return, Qt::ShiftModifier},
                                       {"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier}};
            name = press(enters[r.Below(4)]);
            m.Break(a, b);
            break;
        }
        case Op::EnterAndBack: {
            // Enter opens a line (or breaks one) and Backspace takes the
            // line break away again: where nothing was selected, the bytes
            // are as they were.
            name = press({"Enter", Qt::Key_Return, Qt::NoModifier});
            m.Break(a, b);
            Edited(*d, m);
            name += " " + press({"BS", Qt::Key_Backspace, Qt::NoModifier});
            m.Replace({a.line, static_cast<int>(m.lines[static_cast<std::size_t>(a.line)].text.size())}, {a.line + 1, 0},
                      plain(""));
            if (!selected && Editor(*d).EncodedContents().bytes != before) {
                log_.push_back(name);
                return fail("Enter and Backspace", before, Editor(*d).EncodedContents().bytes);
            }
            break;
        }
        case Op::Backspace:
            name = press(r.Chance(80) ? KeyPress{"BS", Qt::Key_Backspace, Qt::NoModifier}
                                      : KeyPress{"+BS", Qt::Key_Backspace, Qt::ShiftModifier});
            if (selected) m.Replace(a, b, plain(""));
            else if (a.column > 0) m.Replace({a.line, a.column - 1}, a, plain(""));
            else if (a.line > 0)
                m.Replace({a.line - 1, static_cast<int>(m.lines[static_cast<std::size_t>(a.line - 1)].text.size())}, a, plain(""));
            break;
        case Op::Delete:
            name = press({"Del", Qt::Key_Delete, Qt::NoModifier});
            if (selected) m.Replace(a, b, plain(""));
            else if (!m.AtLineEnd(a)) m.Replace(a, {a.line, a.column + 1}, plain(""));
            else if (a.line + 1 < static_cast<int>(m.lines.size())) m.Replace(a, {a.line + 1, 0}, plain(""));
            break;
        case Op::DeleteWord: {
            // Where a word ends is Qt's affair: the stretch removed is the
            // one the caret stands at, as long as the text has shrunk.
            const bool back = r.Chance(50);
            name = press(back ? KeyPress{"^BS", Qt::Key_Backspace, Qt::ControlModifier}
                              : KeyPress{"^Del", Qt::Key_Delete, Qt::ControlModifier});
            const int removed = static_cast<int>(m.Shown().size()) - static_cast<int>(Editor(*d).toPlainText().size());
            const int from = Editor(*d).textCursor().position(); // the caret stays at the start of what went
            const Place at = PlaceOf(*d, from);
            m.Replace(at, m.PlaceAt(m.Offset(at) + removed), plain(""));
            break;
        }
        case Op::Tab:
            name = press({"Tab", Qt::Key_Tab, Qt::NoModifier});
            m.Replace(a, b, plain("\t"));
            break;
        case Op::Cut: {
            const int how = r.Below(3);
            if (how == 2) {
                form->EditCut1->trigger();
                name = "menu-cut";
            } else {
                name = press(how == 0 ? KeyPress{"^X", Qt::Key_X, Qt::ControlModifier}
                                      : KeyPress{"+Del", Qt::Key_Delete, Qt::ShiftModifier});
            }
            if (selected) {
                clip_ = m.Copy(a, b);
                m.Replace(a, b, plain(""));
            }
            break;
        }
        case Op::Copy: {
            const int how = r.Below(3);
            if (how == 2) {
                form->EditCopy1->trigger();
                name = "menu-copy";
            } else {
                name = press(how == 0 ? KeyPress{"^C", Qt::Key_C, Qt::ControlModifier}
                                      : KeyPress{"^Ins", Qt::Key_Insert, Qt::ControlModifier});
            }
            if (selected) clip_ = m.Copy(a, b);
            edit = false;
            break;
        }
        case Op::Paste: {
            const int how = r.Below(3);
            if (how == 2) {
                form->EditPaste1->trigger();
                name = "menu-paste";
            } else {
                name = press(how == 0 ? KeyPress{"^V", Qt::Key_V, Qt::ControlModifier}
                                      : KeyPress{"+Ins", Qt::Key_Insert, Qt::ShiftModifier});
            }
            m.Replace(a, b, clip_);
            break;
        }
        case Op::ClipFromElsewhere: {
            // Text of another program: each of its line breaks is a new one.
            const char* const breaks[] = {"\n", "\r\n", "\r"};
            Piece p;
            p.parts = {"p"};
            std::string text = "p";
            for (int n = 1 + r.Below(2); n > 0; --n) {
                text += breaks[r.Below(3)];
                p.ends.push_back(LineEnd::None);
                p.parts.push_back(n > 1 || r.Chance(50) ? "q" : "");
                text += p.parts.back();
            }
            QGuiApplication::clipboard()->setText(QString::fromStdString(text));
            clip_ = p;
            name = "clip:" + escaped(text);
            edit = false;
            break;
        }
        case Op::Drop: {
            // The selection dragged to a place and moved there, or the
            // clipboard's text dropped there (through the window's drop
            // event, as from another window).
            const bool move = selected && r.Chance(60);
            const Place to = RandomPlace(r, m);
            DocumentEditor& e = Editor(*d);
            QTextCursor target(e.document());
            target.setPosition(e.PositionOf({to.line, to.column}));
            if (move) {
                e.copy();
                clip_ = m.Copy(a, b);
                e.DropText(*QGuiApplication::clipboard()->mimeData(), target.position(), true);
                // The place moves with the text removed before it.
                const int from = m.Offset(a), till = m.Offset(b);
                int at = m.Offset(to);
                at = at <= from ? at : at >= till ? at - (till - from) : from;
                m.Replace(a, b, plain(""));
                const Place p = m.PlaceAt(at);
                m.Replace(p, p, clip_);
                name = "move@" + place_name(to);
            } else {
                const QPoint point = e.cursorRect(target).center();
                // Where the mouse is: the place may lie out of sight.
                const Place p = PlaceOf(*d, e.cursorForPosition(point).position());
                const QMimeData* dragged = QGuiApplication::clipboard()->mimeData();
                QDragEnterEvent enter(point, Qt::CopyAction, dragged, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(e.viewport(), &enter);
                QDropEvent drop(QPointF(point), Qt::CopyAction, dragged, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(e.viewport(), &drop);
                m.Replace(p, p, clip_);
                name = "drop@" + place_name(p);
            }
            break;
        }
        case Op::Replace: {
            // Every match, asked once and answered Yes to all, each asked
            // and answered Yes, or the first only (Yes, then Cancel);
            // forwards or backwards, in the whole text or in the selection.
            // The replacement may hold line breaks (each a new one): the
            // matches behind it are reached all the same.
            // The last ones regular expressions anchored at a line's start
            // or end, "$" and "^$" matching no characters.
            const char* const searches[] = {"a", "b", "ab", "1", " ", "$", "^", "^$", "^b", "a$"};
            const char* const withs[] = {"", "Q", "qq", "a", "Q\nR", "\r\n", "a\n", "\rb"};
            const int which = r.Below(10);
            const bool regex = which >= 5;
            const std::string search = searches[which], with = withs[r.Below(8)];
            const int how = r.Below(10);
            const bool all = how < 6, each = how >= 6 && how < 8;
            const bool backwards = r.Chance(25);
            const bool inSelection = selected && r.Chance(40);
            // A selection that is only the text searched for is no scope:
            // asked, the answer (Yes) searches the whole text.
            const bool onlyTheSearchText =
                a.line == b.line &&
                lower(m.lines[static_cast<std::size_t>(a.line)].text.substr(static_cast<std::size_t>(a.column),
                                                                           static_cast<std::size_t>(b.column - a.column))) ==
                    lower(search);
            const bool scoped = inSelection && !onlyTheSearchText;
            // The matches of the text before, in the order of the search:
            // a replacement is never searched again.
            std::vector<int> offsets, lengths;
            for (const auto& [p, length] : m.Matches(search, scoped ? a : Place{}, scoped ? b : m.End())) {
                offsets.push_back(m.Offset(p));
                lengths.push_back(length);
            }
            if (backwards) {
                std::reverse(offsets.begin(), offsets.end());
                std::reverse(lengths.begin(), lengths.end());
            }
            if (!all && !each && offsets.size() > 1) offsets.resize(1);
            // A text replaced by itself is skipped without a question.
            if (search == with) offsets.clear();
            std::size_t done = 0;
            auto replace_next = [&] {
                const int grown = m.ReplaceAt(offsets[done], lengths[done], from_elsewhere(with));
                for (std::size_t j = done + 1; j < offsets.size(); ++j)
                    if (offsets[j] > offsets[done]) offsets[j] += grown;
                ++done;
            };

            d->window->search.searchText = QString::fromStdString(search);
            d->window->search.replaceText = QString::fromStdString(with);
            d->window->search.selectionOnly = inSelection;
            d->window->search.regularExpression = regex;
            std::deque<int> answers = all ? std::deque<int>{TConfirmReplaceDialog::YesToAll}
                                          : std::deque<int>{TConfirmReplaceDialog::Yes, TConfirmReplaceDialog::Cancel};
            int asked = 0;
            services.modal = [&](QDialog&) {
                if (each) {
                    // Each replacement answered Yes is a step of its own:
                    // the one before this question is done.
                    if (asked++ > 0 && done < offsets.size()) {
                        replace_next();
                        Edited(*d, m);
                    }
                    return static_cast<int>(TConfirmReplaceDialog::Yes);
                }
                if (answers.empty()) return static_cast<int>(TConfirmReplaceDialog::Cancel);
                const int answer = answers.front();
                answers.pop_front();
                return answer;
            };
            d->window->RunSearch(true, backwards);
            services.modal = nullptr;
            // Those after Yes to all are one step.
            while (done < offsets.size()) replace_next();
            name = std::string(all ? "replace-all" : each ? "replace-each" : "replace-one") + (backwards ? "-back" : "") +
                   (scoped ? "-in-selection" : "") + ":" + search + ":" + escaped(with);
            break;
        }
        case Op::Compose: {
            // Text that an input method commits (dead keys and compose,
            // ibus, fcitx): a composed letter or two, or a text with line
            // breaks (each a new one); perhaps shown first while it is
            // composed, which takes the selection away; perhaps in place of
            // the character before the caret.
            const char* const commits[] = {"\xE9", "\xE0\xE8", "x\ny", "\r\n", "z\rw\r\n"};
            const std::string text = commits[r.Below(5)];
            DocumentEditor& e = Editor(*d);
            Place to = b;
            if (r.Chance(40)) {
                QInputMethodEvent composing(QStringLiteral("e"), {});
                QApplication::sendEvent(&e, &composing);
                if (selected) {
                    m.Replace(a, b, plain(""));
                    Edited(*d, m);
                    to = a;
                }
                name = "composing ";
            }
            const bool overBefore = m.Offset(a) > 0 && r.Chance(30);
            QInputMethodEvent commit;
            commit.setCommitString(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())),
                                   overBefore ? -1 : 0, overBefore ? 1 : 0);
            QApplication::sendEvent(&e, &commit);
            m.Replace(a, to, plain(""));
            const Place from = overBefore ? m.PlaceAt(m.Offset(a) - 1) : a;
            m.Replace(from, a, from_elsewhere(text));
            name += std::string(overBefore ? "commit-over-before:" : "commit:") + escaped(text);
            break;
        }
        case Op::Undo:
        case Op::Redo: {
            const bool redo = Editor(*d).document()->availableRedoSteps() > 0 && r.Chance(60);
            name = press(redo ? KeyPress{"^+Z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier}
                              : KeyPress{"^Z", Qt::Key_Z, Qt::ControlModifier});
            edit = false;
            if (!Undone(*d, redo)) {
                log_.push_back(name);
                return fail(redo ? "redo reached no later state" : "undo reached no earlier state",
                            d->Model().Shown(), Editor(*d).toPlainText().toLatin1().toStdString());
            }
            break;
        }
        case Op::ChangedOnDisk: {
            // Save asks; the answer is to reload the file (a new document
            // as far as undo goes) or to write over it.
            // A file that holds the bytes the editor read or wrote last is
            // as it left it: saved without a question.
            const std::string other = random_file(r);
            ChangedOnDisk(*d, other);
            const bool reload = r.Chance(60) && other != d->knownBytes;
            services.choices = {reload ? 1 : 0};
            Editor(*d).document()->setModified(true);
            d->window->Save();
            services.choices.clear();
            name = (reload ? "reload:" : "write-over:") + escaped(other);
            if (reload) d->Reset(other);
            else d->knownBytes = d->Model().Bytes();
            edit = false;
            break;
        }
        case Op::Switch:
            d = d == &docs[0] ? &docs[1] : &docs[0];
            form->MdiArea()->setActiveSubWindow(d->window->SubWindow());
            Editor(*d).setFocus();
            name = "switch";
            edit = false;
            break;
        }
        log_.push_back(name);
        if (edit) Edited(*d, std::move(m));

        // The document as Save writes it, after every step.
        const EncodedText now = Editor(*d).EncodedContents();
        if (!now.ok || now.bytes != d->Model().Bytes()) return fail("line ends", d->Model().Bytes(), now.bytes);
        if (d == edited && now.bytes != before) ++changes[op];
    }
    // And the file itself.
    Editor(*d).document()->setModified(true);
    if (!d->window->Save()) return fail("save", "saved", "not saved");
    const std::string saved = Read(d->path).toStdString();
    if (saved != d->Model().Bytes()) return fail("saved file", d->Model().Bytes(), saved);
    for (Document& doc : docs) {
        doc.window->closeConfirmed = true;
        doc.window->SubWindow()->close();
    }
    flush();
    return true;
}

TEST_F(EditSequences, KeepEveryLineEndThroughEveryEdit)
{
    TMainForm& f = Form();
    QApplication::setActiveWindow(&f);
    constexpr int kSequences = 300;
    constexpr int kSteps = 20;
    int failed = 0;
    for (std::uint64_t seed = 1; seed <= kSequences && failed < 5; ++seed)
        if (!Run(seed, kSteps)) ++failed;
    if (failed > 0) return;
    for (const Op op : {Op::Type, Op::Enter, Op::Backspace, Op::Delete, Op::DeleteWord, Op::Tab, Op::Cut, Op::Paste,
                        Op::Drop, Op::Replace, Op::Compose, Op::Undo, Op::Redo, Op::ChangedOnDisk})
        EXPECT_GE(changes[op], 20) << "steps of kind " << static_cast<int>(op) << " that changed a document";
}

// ---- Every join, every path ----------------------------------------------

// Files of a few lines with mixed line ends, empty lines among them, the
// last line with and without an end.
const char* const kJoinFiles[] = {
    "a1\r\n\nc3\r\n\r\nd\n\ne5",
    "p\rq\n\r\r\nr\r\n",
    "\n\r\n\rx\r\nyz\n\n",
    "ab\nc\r\n\r\n\n",
};

// A path that takes a selection away (and perhaps puts text in its place).
enum class Way { Delete, Backspace, Cut, Type, Paste, Commit, Enter, DragToTheEnd };

struct JoinPath {
    const char* name;
    Way way;
};

const JoinPath kJoinPaths[] = {
    {"Del", Way::Delete},  {"BS", Way::Backspace},  {"^X", Way::Cut},   {"'x'", Way::Type},
    {"^V", Way::Paste},    {"commit", Way::Commit}, {"Enter", Way::Enter}, {"drop", Way::DragToTheEnd},
};

// Every stretch that joins lines (each pair of places on two lines or
// more, selected either way) in each file, taken by each path; then
// undone and redone. And every line end taken by each key that joins two
// lines without a selection and by an input method's text in its place,
// and Enter at every place followed by Backspace. The bytes after each
// step are the model's.
TEST_F(EditorWindowTest, EveryJoinOfLinesByEveryPathKeepsTheLineEndsTheModelGives)
{
    TMainForm& f = Form();
    QApplication::setActiveWindow(&f);
    TMDIChild* d = f.OpenDocument();
    ASSERT_NE(d, nullptr);
    DocumentEditor& e = *d->SynEdit1;
    e.setFocus();
    int failures = 0;
    int checked = 0;
    auto check = [&](const std::string& what, const std::string& expected) {
        ++checked;
        const EncodedText now = e.EncodedContents();
        if (now.ok && now.bytes == expected) return true;
        ADD_FAILURE() << what << "\n  expected: " << escaped(expected) << "\n  actual:   " << escaped(now.bytes);
        ++failures;
        return false;
    };
    auto select = [&](Place anchor, Place caret) {
        QTextCursor c = e.textCursor();
        c.setPosition(e.PositionOf({anchor.line, anchor.column}));
        c.setPosition(e.PositionOf({caret.line, caret.column}), QTextCursor::KeepAnchor);
        e.setTextCursor(c);
    };
    // Undo gives the file back, redo the edit.
    auto undo_redo = [&](const std::string& what, const std::string& file, const std::string& edited) {
        QTest::keyClick(&e, Qt::Key_Z, Qt::ControlModifier);
        if (!check(what + " ^Z", file)) return;
        QTest::keyClick(&e, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        check(what + " ^Z ^+Z", edited);
    };
    for (const char* const file : kJoinFiles) {
        const ModelDocument original = ModelDocument::Read(file);
        std::vector<Place> places;
        for (int l = 0; l < static_cast<int>(original.lines.size()); ++l)
            for (int c = 0; c <= static_cast<int>(original.lines[static_cast<std::size_t>(l)].text.size()); ++c)
                places.push_back({l, c});
        auto load = [&] { e.SetText(decode_text(file)); };
        const std::string in = "in " + escaped(file) + ": ";
        for (const Place a : places)
            for (const Place b : places) {
                if (b.line <= a.line) continue;
                for (const JoinPath& p : kJoinPaths) {
                    // The selection made from its end to its start as well.
                    const bool backwards = (a.column + b.column + static_cast<int>(p.way)) % 2 == 1;
                    const std::string what =
                        in + (backwards ? place_name(b) + "-" + place_name(a) : place_name(a) + "-" + place_name(b)) +
                        " " + p.name;
                    load();
                    if (backwards) select(b, a);
                    else select(a, b);
                    ModelDocument m = original;
                    switch (p.way) {
                    case Way::Delete: QTest::keyClick(&e, Qt::Key_Delete); break;
                    case Way::Backspace: QTest::keyClick(&e, Qt::Key_Backspace); break;
                    case Way::Cut: QTest::keyClick(&e, Qt::Key_X, Qt::ControlModifier); break;
                    case Way::Type: QTest::keyClick(&e, 'x'); break;
                    case Way::Paste:
                        QGuiApplication::clipboard()->setText(QStringLiteral("p"));
                        QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier);
                        break;
                    case Way::Commit: {
                        QInputMethodEvent commit;
                        commit.setCommitString(QStringLiteral("\u00E9"));
                        QApplication::sendEvent(&e, &commit);
                        break;
                    }
                    case Way::Enter: QTest::keyClick(&e, Qt::Key_Return); break;
                    case Way::DragToTheEnd:
                        // Dragged to the end of the text and dropped there.
                        e.copy();
                        e.DropText(*QGuiApplication::clipboard()->mimeData(), e.document()->characterCount() - 1, true);
                        break;
                    }
                    switch (p.way) {
                    case Way::Delete:
                    case Way::Backspace:
                    case Way::Cut: m.Replace(a, b, plain("")); break;
                    case Way::Type: m.Replace(a, b, plain("x")); break;
                    case Way::Paste: m.Replace(a, b, plain("p")); break;
                    case Way::Commit: m.Replace(a, b, plain("\xE9")); break;
                    case Way::Enter: m.Break(a, b); break;
                    case Way::DragToTheEnd: {
                        const Piece moved = m.Copy(a, b);
                        m.Replace(a, b, plain(""));
                        m.Replace(m.End(), m.End(), moved);
                        break;
                    }
                    }
                    if (check(what, m.Bytes())) undo_redo(what, original.Bytes(), m.Bytes());
                    if (failures >= 10) return;
                }
            }
        // Without a selection: the keys that join a line with the next,
        // at every line end, and Enter at every place, then Backspace.
        for (int l = 0; l + 1 < static_cast<int>(original.lines.size()); ++l) {
            const Place end{l, static_cast<int>(original.lines[static_cast<std::size_t>(l)].text.size())};
            const Place next{l + 1, 0};
            struct Key {
                const char* name;
                Qt::Key key;
                Qt::KeyboardModifiers modifiers;
                bool atNext;
            };
            const Key keys[] = {{"Del", Qt::Key_Delete, Qt::NoModifier, false},
                                {"BS", Qt::Key_Backspace, Qt::NoModifier, true},
                                {"+BS", Qt::Key_Backspace, Qt::ShiftModifier, true},
                                {"^Del", Qt::Key_Delete, Qt::ControlModifier, false},
                                {"^BS", Qt::Key_Backspace, Qt::ControlModifier, true}};
            for (const Key& k : keys) {
                const Place at = k.atNext ? next : end;
                const std::string what = in + "@" + place_name(at) + " " + k.name;
                load();
                select(at, at);
                const int size = static_cast<int>(e.toPlainText().size());
                QTest::keyClick(&e, k.key, k.modifiers);
                // A word key may take more than the line break: what went
                // starts where the caret now stands.
                ModelDocument m = original;
                const TextPos caret = e.TextPosOf(e.textCursor().position());
                const Place from{caret.line, caret.column};
                m.Replace(from, m.PlaceAt(m.Offset(from) + size - static_cast<int>(e.toPlainText().size())), plain(""));
                if (check(what, m.Bytes())) undo_redo(what, original.Bytes(), m.Bytes());
            }
            // An input method's text in place of the character before the
            // caret, here the line break.
            {
                const std::string what = in + "@" + place_name(next) + " commit-over-before";
                load();
                select(next, next);
                QInputMethodEvent commit;
                commit.setCommitString(QStringLiteral("\u00E9"), -1, 1);
                QApplication::sendEvent(&e, &commit);
                ModelDocument m = original;
                m.Replace(end, next, plain("\xE9"));
                if (check(what, m.Bytes())) undo_redo(what, original.Bytes(), m.Bytes());
            }
        }
        for (const Place at : places) {
            const std::string what = in + "@" + place_name(at) + " Enter BS";
            load();
            select(at, at);
            QTest::keyClick(&e, Qt::Key_Return);
            ModelDocument m = original;
            m.Break(at, at);
            if (!check(what.substr(0, what.size() - 3), m.Bytes())) continue;
            QTest::keyClick(&e, Qt::Key_Backspace);
            check(what, original.Bytes());
            if (failures >= 10) return;
        }
    }
    // Each file's every selection by each path, with its undo and redo.
    EXPECT_GT(checked, 4000);
    d->closeConfirmed = true;
}

} // namespace
