// What a user meets in the document window, tried as a user would: keys
// and the replace dialog on files with mixed line ends, and saves through
// links and over files that another program changed.
#include "editor_support.hpp"

#include "editor/search_dialogs.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QRadioButton>
#include <QtTest/QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvona::editor;
using namespace tarvona::editor::testing;

namespace {

// The bytes with their line ends spelled out, so that a failure shows them.
std::string spelled(const QByteArray& bytes)
{
    std::string s;
    for (const char c : bytes) {
        if (c == '\r') s += "\\r";
        else if (c == '\n') s += "\\n";
        else s += c;
    }
    return s;
}

void put_caret(DocumentEditor& e, int line, bool atEnd)
{
    const QTextBlock b = e.document()->findBlockByNumber(line - 1);
    QTextCursor c = e.textCursor();
    c.setPosition(atEnd ? b.position() + b.length() - 1 : b.position());
    e.setTextCursor(c);
}

// Enter at the end of a line opens a new line below it; Backspace at the
// start of that new line takes it away again. The line above never lost
// its line end, so it still has it.
TEST_F(EditorWindowTest, EnterAtALinesEndAndBackspaceLeaveItsLineEnd)
{
    struct Case {
        const char* file;
        int line;
        Qt::KeyboardModifiers enter;
    };
    const Case cases[] = {
        {"one\ntwo\r\nthree\nfour\n", 2, Qt::NoModifier},   // a CR LF line in a file of LF
        {"one\ntwo\r\nthree\nfour\n", 2, Qt::ShiftModifier}, // Shift+Enter alike
        {"a1\r\nbb\nc3\r\nd4\r\n", 2, Qt::NoModifier},      // an LF line in a file of CR LF
        {"a\r\n\nb\r\nc\r\n", 2, Qt::NoModifier},           // an empty LF line
        {"p\rq\nr\r\ns\rt", 3, Qt::NoModifier},             // a CR LF line in a file of lone CRs
    };
    TMainForm& f = Form();
    QApplication::setActiveWindow(&f);
    int n = 0;
    for (const Case& c : cases) {
        const QString path = Write(QStringLiteral("enter%1.txt").arg(++n), c.file);
        TMDIChild* d = f.OpenDocument(path);
        ASSERT_NE(d, nullptr);
        DocumentEditor& e = *d->SynEdit1;
        e.setFocus();
        put_caret(e, c.line, true);
        QTest::keyClick(&e, Qt::Key_Return, c.enter);
        QTest::keyClick(&e, Qt::Key_Backspace);
        EXPECT_TRUE(d->Modified());
        e.document()->setModified(true);
        ASSERT_TRUE(d->Save());
        EXPECT_EQ(spelled(Read(path)), spelled(c.file)) << "Enter at the end of line " << c.line << ", then Backspace";
    }
    EXPECT_TRUE(services.messages.empty());
}

// Replace all backwards finds what Replace all forwards finds: a regular
// expression that matches no characters at a line's end ("$", "^$") too.
TEST_F(EditorWindowTest, ReplaceBackwardsFindsEmptyMatchesAtLineEnds)
{
    struct Case {
        const char* file;
        const char* pattern;
        const char* replacement;
        const char* saved;
    };
    const Case cases[] = {
        {"a1\r\nbb\nc3\r\n", "$", "Z", "a1Z\r\nbbZ\nc3Z\r\nZ"},
        {"a\r\n\nb\r\nc\r\n", "^$", "Z", "a\r\nZ\nb\r\nc\r\nZ"},
    };
    TMainForm& f = Form();
    int n = 0;
    for (const Case& c : cases) {
        for (const bool backwards : {false, true}) {
            const QString path = Write(QStringLiteral("replace%1.txt").arg(++n), c.file);
            TMDIChild* d = f.OpenDocument(path);
            ASSERT_NE(d, nullptr);
            services.modal = [&c, backwards](QDialog& dialog) -> int {
                if (auto* r = qobject_cast<TTextReplaceDialog*>(&dialog)) {
                    r->cbSearchText->setEditText(QString::fromLatin1(c.pattern));
                    r->cbReplaceText->setEditText(QString::fromLatin1(c.replacement));
                    r->cbRegularExpression->setChecked(true);
                    (backwards ? r->rbBackward : r->rbForward)->setChecked(true);
                    r->accept();
                    return r->result();
                }
                return TConfirmReplaceDialog::YesToAll;
            };
            d->OpenSearchDialog(true);
            services.modal = nullptr;
            d->SynEdit1->document()->setModified(true);
            ASSERT_TRUE(d->Save());
            EXPECT_EQ(spelled(Read(path)), spelled(c.saved))
                << "replace " << c.pattern << (backwards ? " backwards" : " forwards");
        }
    }
    EXPECT_EQ(services.beeps, 0);
}

// A symbolic link stays a link, also when the file it names was removed
// and the user has the file written again: the file it names is written.
TEST_F(EditorWindowTest, WritingAgainThroughALinkWhoseFileWentKeepsTheLink)
{
    TMainForm& f = Form();
    const QString target = Write(QStringLiteral("model.txt"), "one\r\ntwo\n");
    const QString link = Path(QStringLiteral("link.txt"));
    ASSERT_EQ(::symlink("model.txt", QFile::encodeName(link).constData()), 0);
    TMDIChild* d = f.OpenDocument(link);
    ASSERT_NE(d, nullptr);
    d->SynEdit1->setFocus();
    QTest::keyClick(d->SynEdit1, Qt::Key_X);
    ASSERT_EQ(::unlink(QFile::encodeName(target).constData()), 0);
    services.choices.push_back(0); // Write
    EXPECT_TRUE(d->Save());
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_TRUE(services.messages[0].text.contains(QStringLiteral("has been removed from disk")));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_EQ(spelled(Read(link)), "xone\\r\\ntwo\\n");
}

// Save As onto a link whose file is gone (or never was): the file is made
// where the link names it, and later saves go through the link as well.
TEST_F(EditorWindowTest, SaveAsOntoALinkWhoseFileWentKeepsTheLink)
{
    TMainForm& f = Form();
    ASSERT_TRUE(QDir(Path(QString())).mkdir(QStringLiteral("sub")));
    const QString link = Path(QStringLiteral("link.txt"));
    ASSERT_EQ(::symlink("sub/model.txt", QFile::encodeName(link).constData()), 0);
    TMDIChild* d = f.OpenDocument();
    ASSERT_NE(d, nullptr);
    Type(*d, QStringLiteral("one"));
    services.saves.push_back({true, link, 4});
    EXPECT_TRUE(d->SaveAs());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Read(Path(QStringLiteral("sub/model.txt"))), "one");
    Type(*d, QStringLiteral("onetwo"));
    EXPECT_TRUE(d->Save());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Read(Path(QStringLiteral("sub/model.txt"))), "onetwo");
    EXPECT_TRUE(services.messages.empty());
}

// Other bytes are a change, whatever the file's times say: a program that
// writes as many bytes into the file and leaves its times as they were (or
// writes within the clock's tick) is asked about.
TEST_F(EditorWindowTest, OtherBytesOfTheSameSizeAndTimeAreAChange)
{
    TMainForm& f = Form();
    const QString path = Write(QStringLiteral("same.txt"), "alpha\nbeta\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    TMDIChild* d = f.OpenDocument(path);
    ASSERT_NE(d, nullptr);
    {
        QFile other(path);
        ASSERT_TRUE(other.open(QIODevice::ReadWrite));
        ASSERT_EQ(other.write("ALPHA\nBETA\n"), 11);
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    d->SynEdit1->setFocus();
    QTest::keyClick(d->SynEdit1, Qt::Key_X);
    services.choices.push_back(2); // Cancel
    EXPECT_FALSE(d->Save());
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_TRUE(services.messages[0].text.contains(QStringLiteral("has been changed on disk")));
    EXPECT_EQ(Read(path), QByteArray("ALPHA\nBETA\n"));
    EXPECT_TRUE(d->Modified());
}

} // namespace
