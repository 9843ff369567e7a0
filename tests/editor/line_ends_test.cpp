// Line ends belong to the text they end: real key presses on the document
// window (editing, undo and redo, cut, copy and paste, search and replace)
// and then a save, whose bytes are compared with what the file must hold.
#include "editor_support.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QtTest/QTest>

using namespace tarvona::editor;
using namespace tarvona::editor::testing;

namespace {

// Mostly CR LF, the second line LF; and mostly LF, the second line CR LF.
const char* const kMixed = "a1\r\nbb\nc3\r\nd4\r\ne5\r\n";
const char* const kSplit = "one\ntwo\r\nthree\nfour\n";
// Mostly CR LF, an empty LF line second; and as it is without that line.
const char* const kGap = "a1\r\n\nc3\r\nd4\r\n";
const char* const kGapWithout = "a1\r\nc3\r\nd4\r\n";

struct Row {
    const char* name;
    const char* file;
    // Steps, separated by blanks: "@2.0" puts the caret on line 2 before
    // column 0 ("@2.e" at the end of line 2), "2.0-3.0" selects from one
    // place to the other, "'text'" types the text, "clip:text" puts text
    // (with \r and \n) on the clipboard as another program would,
    // "compose:text" shows text an input method composes and "commit:text"
    // (with \r and \n) hands over what it has composed; any other
    // word is a key: Del, BS, Enter, +Enter (with Shift), KEnter (the
    // keypad's), End, ^Home, ^Z (undo), ^+Z and ^Y (redo), ^A, ^X, ^C, ^V,
    // ^Del, ^BS, +Del (cut), ^Ins (copy), +Ins (paste), +BS.
    const char* steps;
    const char* saved;
};

const Row kRows[] = {
    // Undo and redo bring back the line end that went.
    {"LineWithItsEndDeletedAndUndone", kMixed, "2.0-3.0 Del ^Z", kMixed},
    {"EverythingDeletedAndUndone", kMixed, "@1.0 ^A Del ^Z", kMixed},
    {"LineDeletedUndoneAndRedone", kMixed, "2.0-3.0 Del ^Z ^+Z", "a1\r\nc3\r\nd4\r\ne5\r\n"},
    {"EverythingDeletedUndoneAndRedoneAndUndone", kMixed, "@1.0 ^A Del ^Z ^+Z ^Z", kMixed},
    // Joining: the removed line end goes, the one after the joined text stays.
    {"DeleteAtTheEndOfALine", kMixed, "@1.e Del", "a1bb\nc3\r\nd4\r\ne5\r\n"},
    {"DeleteAtTheEndOfALineUndone", kMixed, "@1.e Del ^Z", kMixed},
    {"DeleteAtTheEndOfALineUndoneAndRedone", kMixed, "@1.e Del ^Z ^+Z", "a1bb\nc3\r\nd4\r\ne5\r\n"},
    {"BackspaceAtTheStartOfALine", kMixed, "@3.0 BS", "a1\r\nbbc3\r\nd4\r\ne5\r\n"},
    {"BackspaceAtTheStartOfALineUndoneAndRedone", kMixed, "@3.0 BS ^Z ^+Z", "a1\r\nbbc3\r\nd4\r\ne5\r\n"},
    {"BackspaceAtTheStartOfALineUndone", kMixed, "@3.0 BS ^Z", kMixed},
    {"WordDeletedOverALineEnd", kMixed, "@1.e ^Del", "a1bb\nc3\r\nd4\r\ne5\r\n"},
    {"WordDeletedBackOverALineEnd", kMixed, "@3.0 ^BS", "a1\r\nbbc3\r\nd4\r\ne5\r\n"},
    {"WordDeletedOverALineEndUndone", kMixed, "@1.e ^Del ^Z", kMixed},
    {"JoinsUndoneAndRedoneInTurn", kMixed, "@1.e Del @2.0 BS ^Z ^Z ^+Z ^+Z", "a1bbc3\r\nd4\r\ne5\r\n"},
    {"AnEditAfterAnUndo", kMixed, "@1.e Del ^Z 1.1-2.1 'Z'", "aZb\nc3\r\nd4\r\ne5\r\n"},
    {"LastLineEndRemoved", kSplit, "@5.0 BS", "one\ntwo\r\nthree\nfour"},
    {"LoneCrLine", "p\rq\nr\n", "@2.0 Enter", "p\r\nq\nr\n"},
    // The empty line that Enter opened goes with its own end: the lone CR
    // of the line above stays.
    {"EmptyLineDeletedBelowALoneCr", "p\rq\nr\n", "@2.0 Enter @1.e Del", "p\rq\nr\n"},
    {"TypedTextIsOneUndoStep", kMixed, "@2.1 'xyz' ^Z", kMixed},
    {"TypingOverASelectionThatJoinsLines", kMixed, "1.1-2.1 'Z'", "aZb\nc3\r\nd4\r\ne5\r\n"},
    {"TypingOverASelectionUndone", kMixed, "1.1-2.1 'Z' ^Z", kMixed},
    // An empty line goes with its own end, whichever key takes it: the
    // lines around it keep theirs. A line deleted whole from its start goes
    // with its end as well, also an empty one; of two lines that keep text
    // the second's end stays. Of two empty lines joined the second goes.
    {"DeleteAboveAnEmptyLine", kGap, "@1.e Del", kGapWithout},
    {"BackspaceOnAnEmptyLine", kGap, "@2.0 BS", kGapWithout},
    {"DeleteOnAnEmptyLine", kGap, "@2.e Del", kGapWithout},
    {"BackspaceBelowAnEmptyLine", kGap, "@3.0 BS", kGapWithout},
    {"WordDeletedAboveAnEmptyLine", kGap, "@1.e ^Del", kGapWithout},
    {"WordDeletedBackOnAnEmptyLine", kGap, "@2.0 ^BS", kGapWithout},
    {"WordDeletedOnAnEmptyLine", kGap, "@2.e ^Del", kGapWithout},
    {"EmptyLineDeletedAndUndone", kGap, "@2.0 BS ^Z", kGap},
    {"EmptyLineDeletedUndoneAndRedone", kGap, "@2.0 BS ^Z ^+Z", kGapWithout},
    {"TwoEmptyLinesJoined", "a\r\n\n\r\nb\r\n", "@3.0 BS", "a\r\n\nb\r\n"},
    {"TwoEmptyLinesJoinedByDelete", "a\r\n\n\r\nb\r\n", "@2.e Del", "a\r\n\nb\r\n"},
    {"TwoEmptyLinesJoinedByAWordKey", "a\r\n\n\r\nb\r\n", "@3.0 ^BS", "a\r\n\nb\r\n"},
    {"TextAndEndAboveAnEmptyLineDeleted", kGap, "1.0-2.0 Del", "\nc3\r\nd4\r\n"},
    {"TextAndEndAboveAnEmptyLineTypedOver", kGap, "1.0-2.0 'x'", "x\nc3\r\nd4\r\n"},
    {"PartOfALineAndItsEndAboveAnEmptyLine", kGap, "1.1-2.0 Del", "a\r\nc3\r\nd4\r\n"},
    {"PartOfALineAndItsEndAboveAnEmptyLineTypedOver", kGap, "1.1-2.0 'x'", "ax\r\nc3\r\nd4\r\n"},
    {"EmptyLineAndTheNextLinesText", kGap, "2.0-3.e Del", "a1\r\n\r\nd4\r\n"},
    {"EmptyLineAndTheNextLinesTextTypedOver", kGap, "2.0-3.e 'x'", "a1\r\nx\r\nd4\r\n"},
    {"EmptyLineAndTheNextLinesTextCut", kGap, "2.0-3.e ^X", "a1\r\n\r\nd4\r\n"},
    {"ALinesTextWithTheEndBefore", kMixed, "1.1-2.e Del", "a\r\nc3\r\nd4\r\ne5\r\n"},
    {"ALinesTextWithTheEndBeforeTypedOver", kMixed, "1.1-2.e 'Z'", "aZ\r\nc3\r\nd4\r\ne5\r\n"},
    {"ALinesTextWithTheEndBeforeCut", kMixed, "1.1-2.e ^X", "a\r\nc3\r\nd4\r\ne5\r\n"},
    {"TwoLinesTextsAndTheEndBetween", kMixed, "1.0-2.e Del", "\nc3\r\nd4\r\ne5\r\n"},
    {"TheLastLineEndWithAnEmptyLine", "a\r\n\n", "@3.0 BS", "a\r\n"},
    // Splitting: the new line break takes the usual line end.
    {"EnterAtTheStartOfALine", kSplit, "@2.0 Enter", "one\n\ntwo\r\nthree\nfour\n"},
    {"EnterAtTheStartOfALineUndoneAndRedone", kSplit, "@2.0 Enter ^Z ^+Z", "one\n\ntwo\r\nthree\nfour\n"},
    {"EnterInTheMiddleOfALine", kSplit, "@2.1 Enter", "one\nt\nwo\r\nthree\nfour\n"},
    {"EnterAtTheEndOfALine", kSplit, "@2.e Enter 'x'", "one\ntwo\r\nx\nthree\nfour\n"},
    {"EnterAtTheEndOfALineUndone", kSplit, "@2.e Enter 'x' ^Z ^Z", kSplit},
    {"EnterOverASelection", kMixed, "1.1-2.1 Enter", "a\r\nb\nc3\r\nd4\r\ne5\r\n"},
    // A selection that leaves the caret at a line's end: Enter then opens a
    // new line below, as it does there without one.
    {"EnterOverALinesText", kMixed, "2.0-2.e Enter", "a1\r\n\n\r\nc3\r\nd4\r\ne5\r\n"},
    // The selection takes all of "bb": its end goes with it, "a" keeps its
    // own, and the new line below takes the usual one.
    {"EnterOverALineEndToALinesEnd", kMixed, "1.1-2.e Enter", "a\r\n\r\nc3\r\nd4\r\ne5\r\n"},
    {"EnterOverALinesTextUndone", kMixed, "2.0-2.e Enter ^Z", kMixed},
    // The line below the new one keeps its unusual end, whichever Enter.
    {"EnterAtTheEndOfALineAboveAnUnusualEnd", "a\r\nb\nc\r\nd\r\n", "^Home End Enter 'x'", "a\r\nx\r\nb\nc\r\nd\r\n"},
    {"ShiftEnterAtTheEndOfALineAboveAnUnusualEnd", "a\r\nb\nc\r\nd\r\n", "^Home End +Enter 'x'",
     "a\r\nx\r\nb\nc\r\nd\r\n"},
    {"KeypadEnterAtTheEndOfALineAboveAnUnusualEnd", "a\r\nb\nc\r\nd\r\n", "^Home End KEnter 'x'",
     "a\r\nx\r\nb\nc\r\nd\r\n"},
    {"EnterAtTheEndOfALineAboveALoneCr", "a\nb\rc\nd\n", "^Home End Enter 'x'", "a\nx\nb\rc\nd\n"},
    {"EnterAboveAnUnusualEndUndone", "a\r\nb\nc\r\nd\r\n", "^Home End Enter ^Z", "a\r\nb\nc\r\nd\r\n"},
    {"EnterAboveAnUnusualEndUndoneAndRedone", "a\r\nb\nc\r\nd\r\n", "^Home End Enter ^Z ^+Z",
     "a\r\n\r\nb\nc\r\nd\r\n"},
    // Cut, copy and paste carry the line ends of the text.
    {"LineCutAndPastedElsewhere", kMixed, "2.0-3.0 ^X @4.0 ^V", "a1\r\nc3\r\nd4\r\nbb\ne5\r\n"},
    {"LineCutPastedAndUndone", kMixed, "2.0-3.0 ^X @4.0 ^V ^Z ^Z", kMixed},
    {"LinesCopiedAndPastedAtTheEnd", kMixed, "2.0-3.2 ^C @6.0 ^V", "a1\r\nbb\nc3\r\nd4\r\ne5\r\nbb\nc3"},
    {"PastedOverASelectionOfLines", kMixed, "2.0-3.0 ^C 3.1-5.1 ^V", "a1\r\nbb\ncbb\n5\r\n"},
    {"LinesCopiedAndPastedTwice", kSplit, "1.0-3.0 ^C @5.0 ^V ^V",
     "one\ntwo\r\nthree\nfour\none\ntwo\r\none\ntwo\r\n"},
    // Copied text keeps every byte, a no-break space (0xA0) as well.
    {"NoBreakSpaceCopied", "a\xA0" "b\n", "1.0-1.3 ^C @2.0 ^V", "a\xA0" "b\na\xA0" "b"},
    // Text of another program: its line breaks are new ones.
    {"AnotherProgramsTextPasted", kSplit, "clip:x\\r\\ny\\rz\\n @3.0 ^V", "one\ntwo\r\nx\ny\nz\nthree\nfour\n"},
    {"AnotherProgramsTextPastedIntoCrLf", kMixed, "clip:x\\ny @1.e ^V", "a1x\r\ny\r\nbb\nc3\r\nd4\r\ne5\r\n"},
    // Replacing keeps every line end; undone in one step.
    {"ReplaceAllAndUndo", kMixed, "replace:b:B ^Z", kMixed},
    {"ReplaceAll", kMixed, "replace:b:B", "a1\r\nBB\nc3\r\nd4\r\ne5\r\n"},
    // Text that an input method commits is as typed or pasted text: where
    // it is composed over a selection, the selection goes, and the line end
    // after it stays; a committed line break is a new one.
    {"ComposedOverALineEnd", kMixed, "1.1-2.1 compose:e commit:\xE9", "a\xE9" "b\nc3\r\nd4\r\ne5\r\n"},
    {"ComposedOverALineEndAndUndone", kMixed, "1.1-2.1 compose:e commit:\xE9 ^Z ^Z", kMixed},
    {"CommittedOverALineEnd", kMixed, "1.1-2.1 commit:\xE9", "a\xE9" "b\nc3\r\nd4\r\ne5\r\n"},
    {"CommittedLineBreakAtTheEndOfTheLfLine", kMixed, "@2.e commit:x\\ny", "a1\r\nbbx\r\ny\nc3\r\nd4\r\ne5\r\n"},
    {"CommittedLineBreakUndoneAndRedone", kMixed, "@2.e commit:x\\ny ^Z ^+Z", "a1\r\nbbx\r\ny\nc3\r\nd4\r\ne5\r\n"},
    // Files with one kind of line end, or none, as before.
    {"OnlyLf", "x\ny\nz\n", "@2.e Enter 'n' @1.e Del 2.0-3.0 ^X @1.0 ^V",
     "n\nxy\nz\n"},
    {"OnlyCrLf", "x\r\ny\r\nz", "@2.0 Enter 'n' @3.e BS ^A ^C @1.0 ^V ^Z",
     "x\r\n\r\nn\r\nz"},
    {"OnlyCr", "x\ry\r", "@1.e Enter 'n' @3.0 BS", "x\rny\r"},
    {"NoLineEnd", "abc", "@1.e Enter 'd' Enter", "abc\nd\n"},
    {"NewDocumentText", "", "'a' Enter 'b' clip:c\\r\\nd ^V", "a\nbc\nd"},
};

class LineEnds : public EditorWindowTest, public ::testing::WithParamInterface<Row> {
protected:
    void EditLineEnds(TMainForm& f, const QString& name, const Row& row);
};

// The bytes as C would write them, so that a failure shows its line ends.
std::string escaped(const QByteArray& bytes)
{
    std::string s;
    for (const char c : bytes) {
        if (c == '\r') s += "\\r";
        else if (c == '\n') s += "\\n";
        else s += c;
    }
    return s;
}

QString unescape(QString s)
{
    s.replace(QLatin1String("\\r"), QLatin1String("\r"));
    s.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return s;
}

int position_of(const DocumentEditor& e, const QString& place)
{
    const QStringList parts = place.split(QLatin1Char('.'));
    const QTextBlock b = e.document()->findBlockByNumber(parts[0].toInt() - 1);
    EXPECT_TRUE(b.isValid()) << place.toStdString();
    if (parts[1] == QLatin1String("e")) return b.position() + b.length() - 1;
    return b.position() + parts[1].toInt();
}

void press(DocumentEditor& e, const QString& key)
{
    struct Key {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Key keys[] = {
        {"Del", Qt::Key_Delete, Qt::NoModifier},         {"BS", Qt::Key_Backspace, Qt::NoModifier},
        {"Enter", Qt::Key_Return, Qt::NoModifier},       {"End", Qt::Key_End, Qt::NoModifier},
        {"+Enter", Qt::Key_Return, Qt::ShiftModifier},   {"KEnter", Qt::Key_Enter, Qt::KeypadModifier},
        {"^Home", Qt::Key_Home, Qt::ControlModifier},
        {"^Z", Qt::Key_Z, Qt::ControlModifier},          {"^+Z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
        {"^A", Qt::Key_A, Qt::ControlModifier},          {"^X", Qt::Key_X, Qt::ControlModifier},
        {"^C", Qt::Key_C, Qt::ControlModifier},          {"^V", Qt::Key_V, Qt::ControlModifier},
        {"^Del", Qt::Key_Delete, Qt::ControlModifier},   {"^BS", Qt::Key_Backspace, Qt::ControlModifier},
        {"+Del", Qt::Key_Delete, Qt::ShiftModifier},     {"+Ins", Qt::Key_Insert, Qt::ShiftModifier},
        {"^Ins", Qt::Key_Insert, Qt::ControlModifier},   {"^Y", Qt::Key_Y, Qt::ControlModifier},
        {"+BS", Qt::Key_Backspace, Qt::ShiftModifier},
    };
    for (const Key& k : keys)
        if (key == QLatin1String(k.name)) {
            QTest::keyClick(&e, k.key, k.modifiers);
            return;
        }
    ADD_FAILURE() << "no key " << key.toStdString();
}

TEST_P(LineEnds, BelongToTheTextTheyEnd)
{
    const Row& row = GetParam();
    TMainForm& f = Form();
    QApplication::setActiveWindow(&f);
    // A model file: its highlighter marks lines for drawing again, which
    // changes no line end either.
    for (const char* name : {"file.txt", "file.FOR"}) {
        SCOPED_TRACE(name);
        EditLineEnds(f, QString::fromLatin1(name), row);
    }
}

void LineEnds::EditLineEnds(TMainForm& f, const QString& name, const Row& row)
{
    const QString path = Write(name, row.file);
    TMDIChild* d = f.OpenDocument(path);
    ASSERT_NE(d, nullptr);
    flush();
    DocumentEditor& e = *d->SynEdit1;
    e.setFocus();
    const QStringList steps = QString::fromLatin1(row.steps).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& step : steps) {
        if (step.startsWith(QLatin1Char('@'))) {
            QTextCursor c = e.textCursor();
            c.setPosition(position_of(e, step.mid(1)));
            e.setTextCursor(c);
        } else if (step.startsWith(QLatin1Char('\''))) {
            QTest::keyClicks(&e, step.mid(1, step.size() - 2));
        } else if (step.startsWith(QLatin1String("clip:"))) {
            QGuiApplication::clipboard()->setText(unescape(step.mid(5)));
        } else if (step.startsWith(QLatin1String("compose:"))) {
            QInputMethodEvent composing(step.mid(8), {});
            QApplication::sendEvent(&e, &composing);
        } else if (step.startsWith(QLatin1String("commit:"))) {
            QInputMethodEvent commit;
            commit.setCommitString(unescape(step.mid(7)));
            QApplication::sendEvent(&e, &commit);
        } else if (step.startsWith(QLatin1String("rreplace:"))) {
            // As replace:, with the search a regular expression.
            const QStringList r = step.split(QLatin1Char(':'));
            d->search.searchText = r[1];
            d->search.replaceText = unescape(r[2]);
            d->search.regularExpression = true;
            services.modal = [](QDialog&) { return 10; }; // Yes to all
            d->RunSearch(true, false);
            services.modal = nullptr;
            d->search.regularExpression = false;
        } else if (step.startsWith(QLatin1String("replace:"))) {
            const QStringList r = step.split(QLatin1Char(':'));
            d->search.searchText = r[1];
            d->search.replaceText = unescape(r[2]);
            services.modal = [](QDialog&) { return 10; }; // Yes to all
            d->RunSearch(true, false);
            services.modal = nullptr;
        } else if (step.contains(QLatin1Char('-'))) {
            const QStringList ends = step.split(QLatin1Char('-'));
            QTextCursor c = e.textCursor();
            c.setPosition(position_of(e, ends[0]));
            c.setPosition(position_of(e, ends[1]), QTextCursor::KeepAnchor);
            e.setTextCursor(c);
        } else {
            press(e, step);
        }
        flush();
    }
    // Saved even where the edits were all undone.
    e.document()->setModified(true);
    ASSERT_TRUE(d->Save());
    EXPECT_EQ(escaped(Read(path)), escaped(row.saved)) << "steps: " << row.steps;
    EXPECT_TRUE(services.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(KeySequences, LineEnds, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Sequences a new user tried on files of mixed line ends. Undo and redo
// of Enter leave the caret where the line was broken, as of any other
// edit: the next keys go there.
const Row kUserRows[] = {
    {"EnterTwiceAtTheEndAboveAnLfLine", "a\r\nb\nc\r\n", "@1.e Enter Enter", "a\r\n\r\n\r\nb\nc\r\n"},
    {"EnterThenDeleteGivesTheBytesBack", "a\r\nb\nc\r\n", "@1.e Enter Del", "a\r\nb\nc\r\n"},
    {"EnterInTheMiddleUndoneKeepsTheCaretThere", "a\r\nbb\nc\r\n", "@2.1 Enter ^Z 'q'", "a\r\nbqb\nc\r\n"},
    {"EnterInTheMiddleOfAnLfLine", "a\r\nbb\nc\r\n", "@2.1 Enter", "a\r\nb\r\nb\nc\r\n"},
    {"EnterAtTheEndOfTheLastLineWithoutEnd", "a\r\nb\nc\r\nd", "@4.e Enter 'x'", "a\r\nb\nc\r\nd\r\nx"},
    {"EnterAtTheEndOfALoneCrLineInCrLf", "a\r\nb\rc\r\n", "@2.e Enter 'x'", "a\r\nb\rx\r\nc\r\n"},
    {"EnterUndoneThenEnterAgain", "a\r\nb\nc\r\n", "@1.e Enter ^Z Enter 'y'", "a\r\ny\r\nb\nc\r\n"},
    {"EnterUndoneRedoneAndTyped", "a\r\nb\nc\r\n", "@1.e Enter ^Z ^+Z 'y'", "a\r\ny\r\nb\nc\r\n"},
    {"EnterOverPartOfAnLfLineToItsEnd", "a\r\nbb\nc\r\n", "2.1-2.e Enter", "a\r\nb\n\r\nc\r\n"},
    {"EnterThenBackspaceAboveAnLfLine", "a\r\nb\nc\r\n", "@1.e Enter 'x' BS BS", "a\r\nb\nc\r\n"},
    {"LinesSelectedAcrossEndsDeleted", "a1\r\nb2\nc3\rd4\r\n", "2.1-3.1 Del", "a1\r\nb3\rd4\r\n"},
    {"WholeLfLineSelectedAndTypedOver", "a\r\nb\nc\r\n", "2.0-3.0 'z'", "a\r\nzc\r\n"},
    {"WholeLfLineCutAndUndone", "a\r\nb\nc\r\n", "2.0-3.0 ^X ^Z ^+Z ^Z", "a\r\nb\nc\r\n"},
    {"AnotherProgramsCrLfPastedAtTheEndOfAnLfLine", "a\r\nb\nc\r\n", "clip:x\r\n @2.e ^V",
     "a\r\nbx\r\n\nc\r\n"},
    {"AnotherProgramsTextPastedOverLines", "a\r\nb\nc\r\n", "clip:x\ny 1.1-3.0 ^V", "ax\r\nyc\r\n"},
    {"ReplacementWithALineBreak", "a\r\nbb\nc\r\n", "replace:b:X\nY", "a\r\nX\r\nYX\r\nY\nc\r\n"},
    {"ReplacementWithACrLfInAnLfFile", "one\ntwo\r\nthree\n", "replace:w:-\r\n-", "one\nt-\n-o\r\nthree\n"},
    {"ReplacementWithALineBreakUndone", "a\r\nbb\nc\r\n", "replace:b:X\nY ^Z", "a\r\nbb\nc\r\n"},
    {"ReplacementWithALineBreakUndoneAndRedone", "a\r\nbb\nc\r\n", "replace:b:X\nY ^Z ^+Z",
     "a\r\nX\r\nYX\r\nY\nc\r\n"},
    {"ReplacementByNothingEmptiesAnLfLine", "a\r\nbb\nc\r\n", "replace:bb:", "a\r\n\nc\r\n"},
    {"RegularExpressionAtTheEndOfLines", "a\r\nb\nc\r\n", "rreplace:(.)$:$1;", "a;\r\nb;\nc;\r\n"},
    {"RegularExpressionBreakAtTheStartOfLines", "a\r\nb\nc\r\n", "rreplace:^b:\nb", "a\r\n\r\nb\nc\r\n"},
    {"CommittedCrLfAtTheEndOfAnLfLine", "a\r\nb\nc\r\n", "@2.e commit:\r\n", "a\r\nb\r\n\nc\r\n"},
    {"CommittedLineBreakOverASelection", "a\r\nbb\nc\r\n", "1.1-2.1 commit:\n", "a\r\nb\nc\r\n"},
    {"CommittedTextUndoneAndRedone", "a\r\nb\nc\r\n", "@2.e commit:x\ny ^Z ^+Z ^Z", "a\r\nb\nc\r\n"},
    {"EverythingSelectedTypedOverAndUndone", "a\rb\nc\r\n", "^A 'q' ^Z", "a\rb\nc\r\n"},
    {"EnterUndoneKeepsTheCaretThere", "x\ny\nz\n", "@2.e Enter ^Z 'q'", "x\nyq\nz\n"},
    {"EnterRedoneLeavesTheCaretOnTheNewLine", "x\ny\nz\n", "@2.e Enter ^Z ^+Z 'q'", "x\ny\nq\nz\n"},
    {"BackwardSelectionDeleted", "a1\r\nb2\nc3\rd4\r\n", "3.1-2.1 Del", "a1\r\nb3\rd4\r\n"},
    {"BackwardSelectionEnter", "a\r\nbb\nc\r\n", "2.e-2.1 Enter", "a\r\nb\n\r\nc\r\n"},
    {"ShiftDeleteCutsALine", "a\r\nb\nc\r\n", "2.0-3.0 +Del @1.0 +Ins", "b\na\r\nc\r\n"},
    {"ControlInsertCopiesALine", "a\r\nb\nc\r\n", "2.0-3.0 ^Ins @1.0 +Ins", "b\na\r\nb\nc\r\n"},
    {"ShiftBackspaceAtTheStartOfALine", "a\r\nb\nc\r\n", "@3.0 +BS", "a\r\nbc\r\n"},
    {"RedoByControlY", "a\r\nb\nc\r\n", "@1.e Enter ^Z ^Y", "a\r\n\r\nb\nc\r\n"},
    {"EnterUndoneTwiceAndRedone", "a\r\nb\nc\r\n", "@1.e Enter Enter ^Z ^Z ^+Z", "a\r\n\r\nb\nc\r\n"},
    {"DeleteAtEndUndoneThenEnter", "a\r\nb\nc\r\n", "@2.e Del ^Z @2.e Enter", "a\r\nb\n\r\nc\r\n"},
    {"EnterAtTheEndOfTheLastEmptyLine", "a\r\nb\n", "@3.0 Enter 'x'", "a\r\nb\n\r\nx"},
    {"PasteUndoneKeepsTheCaretThere", "x\ny\nz\n", "clip:P @2.1 ^V ^Z 'q'", "x\nyq\nz\n"},
    {"BackspaceAtTheStartUndoneKeepsTheCaretThere", "x\ny\nz\n", "@3.0 BS ^Z 'q'", "x\ny\nqz\n"},
    {"CommitUndoneKeepsTheCaretThere", "x\ny\nz\n", "@2.e commit:C ^Z 'q'", "x\nyq\nz\n"},
    {"CommitRedoneLeavesTheCaretBehindIt", "x\ny\nz\n", "@2.e commit:C ^Z ^+Z 'q'", "x\nyCq\nz\n"},
    {"CommittedLineBreakRedone", "x\ny\nz\n", "@2.e commit:\n ^Z ^+Z 'q'", "x\ny\nq\nz\n"},
    {"PasteRedoneLeavesTheCaretBehindIt", "x\ny\nz\n", "clip:P\nQ @2.1 ^V ^Z ^+Z 'q'", "x\nyP\nQq\nz\n"},
    {"BackspaceAtTheStartRedone", "x\ny\nz\n", "@3.0 BS ^Z ^+Z 'q'", "x\nyqz\n"},
    {"DeleteAtTheEndRedone", "x\ny\nz\n", "@2.e Del ^Z ^+Z 'q'", "x\nyqz\n"},
    {"ReplacementUndoneKeepsTheCaretThere", "x\ny\nz\n", "@2.1 replace:y:Y\nY ^Z 'q'", "x\nyq\nz\n"},
    {"CrOnlyMajorityEnter", "a\rb\rc\n", "@3.e Enter 'x'", "a\rb\rc\nx\r"},
};

INSTANTIATE_TEST_SUITE_P(UserSequences, LineEnds, ::testing::ValuesIn(kUserRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Text dragged within a document keeps its line ends, moved or copied; a
// move is one undo step.
TEST_F(EditorWindowTest, DroppedTextKeepsItsLineEnds)
{
    TMainForm& f = Form();
    QApplication::setActiveWindow(&f);
    const QString path = Write(QStringLiteral("drag.txt"), kMixed);
    TMDIChild* d = f.OpenDocument(path);
    ASSERT_NE(d, nullptr);
    DocumentEditor& e = *d->SynEdit1;
    auto select_second_line = [&e] {
        QTextCursor c = e.textCursor();
        c.setPosition(position_of(e, QStringLiteral("2.0")));
        c.setPosition(position_of(e, QStringLiteral("3.0")), QTextCursor::KeepAnchor);
        e.setTextCursor(c);
        e.copy();
    };
    auto saved = [&] {
        e.document()->setModified(true);
        EXPECT_TRUE(d->Save());
        return escaped(Read(path));
    };
    select_second_line();
    e.DropText(*QGuiApplication::clipboard()->mimeData(), position_of(e, QStringLiteral("5.0")), true);
    EXPECT_EQ(saved(), "a1\\r\\nc3\\r\\nd4\\r\\nbb\\ne5\\r\\n");
    e.undo();
    EXPECT_EQ(saved(), escaped(kMixed));

    // Dropped from elsewhere (no drag of this window): copied, through the
    // window's own drop event at the place under the mouse.
    select_second_line();
    QTextCursor target(e.document());
    target.setPosition(position_of(e, QStringLiteral("5.0")));
    const QPoint at = e.cursorRect(target).center();
    const QMimeData* dragged = QGuiApplication::clipboard()->mimeData();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(e.viewport(), &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(e.viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(saved(), "a1\\r\\nbb\\nc3\\r\\nd4\\r\\nbb\\ne5\\r\\n");
}

// Copied into a file of another usual line end: the lines that ended as
// most in the first file end as most in the second, the others as they did.
TEST_F(EditorWindowTest, TextCopiedIntoAnotherFileKeepsItsUnusualLineEnds)
{
    TMainForm& f = Form();
    TMDIChild* from = f.OpenDocument(Write(QStringLiteral("crlf.txt"), kMixed));
    const QString path = Write(QStringLiteral("lf.txt"), kSplit);
    TMDIChild* to = f.OpenDocument(path);
    ASSERT_TRUE(from && to);
    QTextCursor c = from->SynEdit1->textCursor();
    c.setPosition(position_of(*from->SynEdit1, QStringLiteral("2.0")));
    c.setPosition(position_of(*from->SynEdit1, QStringLiteral("4.0")), QTextCursor::KeepAnchor);
    from->SynEdit1->setTextCursor(c);
    from->SynEdit1->copy();
    // What other programs get: the lines with LF between them.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "bb\nc3\n");
    to->SynEdit1->paste();
    EXPECT_TRUE(to->Save());
    EXPECT_EQ(escaped(Read(path)), "bb\\nc3\\none\\ntwo\\r\\nthree\\nfour\\n");
}

} // namespace
