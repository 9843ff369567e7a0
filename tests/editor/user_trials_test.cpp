// Trials as a user makes them, on the document window: text that an input
// method commits, and replacements whose text holds a line break. The saved
// bytes are compared with what the file must hold.
#include "editor_support.hpp"

#include "editor/search_dialogs.hpp"

#include <QInputMethodEvent>

using namespace tarvona::editor;
using namespace tarvona::editor::testing;

namespace {

// Mostly CR LF, the second line LF, the fourth a lone CR.
const char* const kMixed = "a1\r\nb2\nc3\r\nd4\re5\r\n";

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

// "L.C" (C may be e: the line's end), 1-based lines.
int position_of(const DocumentEditor& e, const QString& place)
{
    const QStringList parts = place.split(QLatin1Char('.'));
    const QTextBlock b = e.document()->findBlockByNumber(parts[0].toInt() - 1);
    EXPECT_TRUE(b.isValid()) << place.toStdString();
    if (parts[1] == QLatin1String("e")) return b.position() + b.length() - 1;
    return b.position() + parts[1].toInt();
}

void select(DocumentEditor& e, const char* range)
{
    const QStringList ends = QString::fromLatin1(range).split(QLatin1Char('-'));
    QTextCursor c = e.textCursor();
    c.setPosition(position_of(e, ends.front()));
    c.setPosition(position_of(e, ends.back()), QTextCursor::KeepAnchor);
    e.setTextCursor(c);
}

// An input method (dead keys and compose under Qt's compose input context,
// ibus, fcitx) hands over typed text in one commit.
struct Commit {
    const char* name;
    const char* select;
    const char* text; // Latin-1
    const char* saved;
};

const Commit kCommits[] = {
    // A composed letter at the end of the line that ends with a lone CR.
    {"LetterAtTheEndOfALoneCrLine", "4.e", "\xE9", "a1\r\nb2\nc3\r\nd4\xE9\re5\r\n"},
    // Over a selection that ends in the LF line: its LF stays.
    {"LetterOverALineEnd", "1.1-2.1", "\xE0", "a\xE0" "2\nc3\r\nd4\re5\r\n"},
    {"LetterOverPartOfTheLfLine", "2.0-2.1", "\xE0", "a1\r\n\xE0" "2\nc3\r\nd4\re5\r\n"},
    // A committed line break is a new one; the part after it keeps the LF.
    {"LineBreakAtTheEndOfTheLfLine", "2.e", "x\ny", "a1\r\nb2x\r\ny\nc3\r\nd4\re5\r\n"},
};

class CommittedText : public EditorWindowTest, public ::testing::WithParamInterface<Commit> {};

TEST_P(CommittedText, KeepsTheLineEnds)
{
    const Commit& c = GetParam();
    TMainForm& f = Form();
    const QString path = Write(QStringLiteral("commit.txt"), kMixed);
    TMDIChild* d = f.OpenDocument(path);
    ASSERT_NE(d, nullptr);
    DocumentEditor& e = *d->SynEdit1;
    select(e, c.select);
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromLatin1(c.text));
    QApplication::sendEvent(&e, &commit);
    ASSERT_TRUE(d->Save());
    EXPECT_EQ(escaped(Read(path)), escaped(c.saved));
}

INSTANTIATE_TEST_SUITE_P(InputMethod, CommittedText, ::testing::ValuesIn(kCommits),
                         [](const ::testing::TestParamInfo<Commit>& info) { return std::string(info.param.name); });

// A replacement text may hold a line break (pasted into "Replace with");
// replacing goes on to the last match all the same.
struct Replacement {
    const char* name;
    const char* file;
    const char* select; // "" for none: the whole text
    const char* search;
    const char* replacement;
    bool regularExpression;
    std::vector<int> answers; // to "Replace this occurence?"; then Yes to all
    const char* saved;
};

const Replacement kReplacements[] = {
    {"YesToAll", "x1\nx2\nx3\nx4\n", "", "x", "y\nz", false, {}, "y\nz1\ny\nz2\ny\nz3\ny\nz4\n"},
    {"YesToEach", kMixed, "", "\\d", "<\n>", true,
     {TConfirmReplaceDialog::Yes, TConfirmReplaceDialog::Yes, TConfirmReplaceDialog::Yes, TConfirmReplaceDialog::Yes,
      TConfirmReplaceDialog::Yes},
     "a<\r\n>\r\nb<\r\n>\nc<\r\n>\r\nd<\r\n>\re<\r\n>\r\n"},
    {"SelectedTextOnly", "ab\r\nab\nab\r\nab\rab\r\n", "2.0-4.2", "a", "Q\nR", false, {},
     "ab\r\nQ\r\nRb\nQ\r\nRb\r\nQ\r\nRb\rab\r\n"},
};

class ReplacedWithALineBreak : public EditorWindowTest, public ::testing::WithParamInterface<Replacement> {};

TEST_P(ReplacedWithALineBreak, ReachesEveryMatch)
{
    const Replacement& r = GetParam();
    TMainForm& f = Form();
    const QString path = Write(QStringLiteral("replace.txt"), r.file);
    TMDIChild* d = f.OpenDocument(path);
    ASSERT_NE(d, nullptr);
    if (*r.select) select(*d->SynEdit1, r.select);
    d->search.searchText = QString::fromLatin1(r.search);
    d->search.replaceText = QString::fromLatin1(r.replacement);
    d->search.regularExpression = r.regularExpression;
    d->search.selectionOnly = *r.select != '\0';
    size_t next = 0;
    services.modal = [&](QDialog&) {
        return next < r.answers.size() ? r.answers[next++] : int(TConfirmReplaceDialog::YesToAll);
    };
    d->RunSearch(true, false);
    services.modal = nullptr;
    ASSERT_TRUE(d->Save());
    EXPECT_EQ(escaped(Read(path)), escaped(r.saved));
    EXPECT_TRUE(services.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Replace, ReplacedWithALineBreak, ::testing::ValuesIn(kReplacements),
                         [](const ::testing::TestParamInfo<Replacement>& info) { return std::string(info.param.name); });

} // namespace
