// The document window: kinds and highlighters, byte-exact load and save,
// the close question, search and replace through the dialogs, and the
// placement of the confirmation dialog.
#include "editor_support.hpp"

#include "editor/search_dialogs.hpp"
#include "editor/syntax_highlighter.hpp"
#include "tests/support/runs.hpp"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTextLayout>
#include <QLineEdit>
#include <QtTest/QTest>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace tarvona::editor;
using namespace tarvona::editor::testing;

namespace {

void select(TMDIChild& d, int from, int to)
{
    QTextCursor c = d.SynEdit1->textCursor();
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    d.SynEdit1->setTextCursor(c);
}

std::pair<int, int> selection(const TMDIChild& d)
{
    const QTextCursor c = d.SynEdit1->textCursor();
    return {c.selectionStart(), c.selectionEnd()};
}

TEST_F(EditorWindowTest, KindAndHighlighterComeFromTheExtension)
{
    TMainForm& f = Form();
    struct Case {
        const char* name;
        int kind;
        const char* language;
    };
    const Case cases[] = {
        {"model.for", 1, "Fortran"}, {"MODEL.FUN", 2, "Fortran"}, {"run.his", 3, "OPTHIS"}, {"notes.txt", 4, nullptr}};
    for (const Case& c : cases) {
        TMDIChild* d = f.OpenDocument(Write(c.name, "text\n"));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->Kind(), c.kind) << c.name;
        EXPECT_EQ(d->Caption(), Path(c.name));
        EXPECT_FALSE(d->Modified());
        if (!c.language) {
            EXPECT_EQ(d->Highlighter(), nullptr);
            continue;
        }
        ASSERT_NE(d->Highlighter(), nullptr);
        EXPECT_EQ(d->Highlighter()->Engine().GetLanguageName(), c.language);
        EXPECT_EQ(d->Highlighter()->document(), d->SynEdit1->document());
    }
    const auto docs = f.Documents();
    EXPECT_NE(dynamic_cast<TSynFortranSyn*>(&docs[0]->Highlighter()->Engine()), nullptr);
    EXPECT_NE(dynamic_cast<TSynLUMEKSyn*>(&docs[1]->Highlighter()->Engine()), nullptr);
    EXPECT_NE(dynamic_cast<TSynOPTHISSyn*>(&docs[2]->Highlighter()->Engine()), nullptr);
    EXPECT_EQ(f.OpenDocument()->Kind(), 0);
}

TEST_F(EditorWindowTest, HighlightersBelongToTheirDocument)
{
    TMainForm& f = Form();
    TMDIChild* d = f.OpenDocument(Write("a.fun", "x\n"));
    QPointer<QSyntaxHighlighter> first = d->Highlighter();
    ASSERT_TRUE(first);
    d->SetFileName(Path("b.his"));
    EXPECT_FALSE(first); // the earlier one went
    QPointer<QSyntaxHighlighter> second = d->Highlighter();
    ASSERT_TRUE(second);
    d->SetFileName(Path("c.txt"));
    EXPECT_FALSE(second);
    d->SetFileName(Path("d.for"));
    QPointer<QSyntaxHighlighter> third = d->Highlighter();
    d->SubWindow()->close();
    flush();
    EXPECT_FALSE(third);
}

TEST_F(EditorWindowTest, TheDocumentIsColouredByItsHighlighter)
{
    TMainForm& f = Form();
    TMDIChild* d = f.OpenDocument(Write("m.fun", "C comment\n*     FUNCTION Y\n      Y = A*EXP(-K*T)\n"));
    flush();
    auto format_at = [&](int line, int column) {
        const QTextBlock b = d->SynEdit1->document()->findBlockByNumber(line);
        for (const QTextLayout::FormatRange& r : b.layout()->formats())
            if (column >= r.start && column < r.start + r.length) return r.format;
        return QTextCharFormat();
    };
    EXPECT_TRUE(format_at(0, 3).fontItalic());
    EXPECT_EQ(format_at(0, 3).foreground().color(), QColor(0, 0x80, 0));
    EXPECT_EQ(format_at(1, 8).fontWeight(), QFont::Bold);
    EXPECT_EQ(format_at(1, 8).foreground().color(), QColor(0, 0, 0xFF));
    EXPECT_EQ(format_at(1, 0).foreground().color(), QColor(0xFF, 0, 0)); // "*" is an operator
    EXPECT_EQ(format_at(2, 13).foreground().color(), QColor(0xFF, 0, 0)); // EXP
    EXPECT_EQ(format_at(2, 15).foreground().color(), QColor(0, 0, 0xFF)); // (
    EXPECT_FALSE(format_at(2, 6).hasProperty(QTextFormat::ForegroundBrush)); // Y
}

// A line longer than the coloured length is coloured that far, as a line of
// just that much would be, and drawn plain beyond; the lines around it are
// coloured whole. Typing beyond the bound keeps it so.
TEST_F(EditorWindowTest, AVeryLongLineIsColouredUpToABound)
{
    constexpr int bound = SyntaxHighlighter::kColouredLength;
    QByteArray line = "    ";
    while (line.size() < 3 * bound) line += "X = A*EXP(-K*T) + B1 ";
    const QByteArray head = line.left(bound);
    TMainForm& f = Form();
    TMDIChild* d = f.OpenDocument(Write("long.fun", "      W = SIN(T)\n" + line + "\n" + head + "\n      Z = COS(T)\n"));
    ASSERT_NE(d, nullptr);
    flush();
    QTextDocument& doc = *d->SynEdit1->document();
    auto ranges = [&doc](int block) {
        std::vector<std::tuple<int, int, QColor>> r;
        for (const QTextLayout::FormatRange& f : doc.findBlockByNumber(block).layout()->formats())
            r.emplace_back(f.start, f.length, f.format.foreground().color());
        return r;
    };
    auto check = [&] {
        const auto longLine = ranges(1);
        ASSERT_FALSE(longLine.empty());
        const auto& [start, length, colour] = longLine.back();
        EXPECT_LE(start + length, bound);
        // As the line of the first characters alone.
        EXPECT_TRUE(longLine == ranges(2)) << longLine.size() << " ranges, " << ranges(2).size() << " alone";
        EXPECT_EQ(ranges(0).size(), 4u); // SIN ( ) and =
        EXPECT_EQ(ranges(3).size(), 4u);
    };
    check();
    QTextCursor c(doc.findBlockByNumber(1));
    c.setPosition(c.position() + 2 * bound);
    d->SynEdit1->setTextCursor(c);
    QTest::keyClicks(d->SynEdit1, "+SIN(T)");
    flush();
    check();
}

TEST_F(EditorWindowTest, FilesAreLoadedAndSavedByteForByte)
{
    QByteArray bytes = "x";
    for (int b = 0; b < 256; ++b)
        if (b != '\n' && b != '\r') bytes.append(static_cast<char>(b));
    bytes += "\r\nsecond\nthird\r\r\n\xE4\xF6\xFC\x80\x81\x9F\nlast";
    const QString path = Write("bytes.fun", bytes);
    TMainForm& f = Form();
    TMDIChild* d = f.OpenDocument(path);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->SynEdit1->document()->blockCount(), 6);
    // Unmodified, Save writes nothing; modified, it writes the same bytes
    // (the file removed meanwhile: after asking).
    QFile::remove(path);
    EXPECT_TRUE(d->Save());
    EXPECT_FALSE(QFile::exists(path));
    d->SynEdit1->document()->setModified(true);
    services.choices = {0};
    EXPECT_TRUE(d->Save());
    EXPECT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(Read(path), bytes);
    EXPECT_FALSE(d->Modified());
    // An edit changes its own line only; a new line takes the usual end
    // (CR LF: as frequent as LF here, and first among equals).
    QTextCursor c(d->SynEdit1->document()->findBlockByNumber(1));
    c.insertText("Z");
    c.movePosition(QTextCursor::End);
    c.insertText("\nadded");
    EXPECT_TRUE(d->Modified());
    EXPECT_TRUE(d->Save());
    QByteArray expected = bytes;
    expected.replace("\r\nsecond", "\r\nZsecond");
    expected += "\r\nadded";
    const QByteArray written = Read(path);
    EXPECT_EQ(written, expected);
    for (qsizetype i = 0; i < std::min(written.size(), expected.size()); ++i)
        if (written[i] != expected[i]) {
            ADD_FAILURE() << "first difference at byte " << i << ": " << int(uchar(written[i])) << " for "
                          << int(uchar(expected[i]));
            break;
        }
}

// Another program appends a line to the open model file, or removes it:
// Save asks before it writes over that, and does as answered; where the
// file is as the editor read or wrote it, it asks nothing.
TEST_F(EditorWindowTest, AFileChangedOnDiskIsWrittenOverOnlyWhenTheUserSaysSo)
{
    TMainForm& f = Form();
    const QByteArray old = "*     FUNCTION Y\n      Y = A*EXP(-K*T)\n";
    const QString path = Write("decay.fun", old);
    TMDIChild* d = f.OpenDocument(path);
    ASSERT_NE(d, nullptr);
    auto append = [&path] {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("C  x\n");
    };
    const QString changed = "The file \"" + path +
                            "\" has been changed on disk since the editor read or saved it.\n\nWrite over it with "
                            "the text in the editor, or reload it (the changes made in the editor are lost)?";

    append();
    Type(*d, "edited\n");
    services.choices = {2}; // Cancel
    EXPECT_FALSE(d->Save());
    EXPECT_EQ(Read(path), old + "C  x\n");
    EXPECT_TRUE(d->Modified());
    ASSERT_EQ(services.messages.size(), 1u);
    const ScriptedServices::Message& m = services.messages[0];
    EXPECT_EQ(m.text, changed);
    EXPECT_EQ(m.caption, "Confirm Save");
    EXPECT_EQ(m.icon, QMessageBox::Warning);
    EXPECT_EQ(m.labels, (QStringList{"&Write over", "&Reload", "Cancel"}));
    EXPECT_EQ(m.defaultLabel, 2);
    EXPECT_EQ(m.escapeLabel, 2);
    EXPECT_FALSE(m.owned);

    // Asked again; Reload shows the file as it is now, unmodified.
    services.choices = {1};
    EXPECT_FALSE(d->Save());
    EXPECT_EQ(services.messages.size(), 2u);
    EXPECT_EQ(Text(*d), QString::fromLatin1(old + "C  x\n"));
    EXPECT_FALSE(d->Modified());
    EXPECT_EQ(Read(path), old + "C  x\n");

    // As the editor read it, and then as it wrote it: no question, also
    // where only the file's time moved (a touch).
    auto touch = [&path] {
        struct stat st {};
        ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
        timespec times[2] = {st.st_atim, st.st_mtim};
        times[1].tv_sec += 5;
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    };
    touch();
    Type(*d, "first\n");
    EXPECT_TRUE(d->Save());
    touch();
    Type(*d, "second\n");
    EXPECT_TRUE(d->Save());
    EXPECT_EQ(Read(path), "second\n");
    EXPECT_EQ(services.messages.size(), 2u);

    // Write over.
    append();
    Type(*d, "third\n");
    services.choices = {0};
    EXPECT_TRUE(d->Save());
    EXPECT_EQ(Read(path), "third\n");
    EXPECT_FALSE(d->Modified());
    EXPECT_EQ(services.messages.size(), 3u);

    // Removed: written again after asking, or left unsaved.
    ASSERT_TRUE(QFile::remove(path));
    Type(*d, "fourth\n");
    services.choices = {1};
    EXPECT_FALSE(d->Save());
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_EQ(services.messages.size(), 4u);
    EXPECT_EQ(services.messages[3].text, "The file \"" + path +
                                             "\" has been removed from disk since the editor read or saved it.\n\n"
                                             "Write it again?");
    EXPECT_EQ(services.messages[3].labels, (QStringList{"&Write", "Cancel"}));
    EXPECT_EQ(services.messages[3].defaultLabel, 1);
    services.choices = {0};
    EXPECT_TRUE(d->Save());
    EXPECT_EQ(Read(path), "fourth\n");

    // Closing: Yes to saving, then Cancel to the question keeps the window.
    append();
    Type(*d, "fifth\n");
    services.answers = {QMessageBox::Yes};
    services.choices = {2};
    EXPECT_FALSE(d->SubWindow()->close());
    flush();
    EXPECT_EQ(f.DocumentCount(), 1);
    EXPECT_TRUE(d->Modified());
    EXPECT_EQ(Read(path), "fourth\nC  x\n");
    EXPECT_EQ(services.messages.size(), 7u); // the close question and the one about the change
}

// A save is a new file renamed over the name: another name of the old file
// (a hard link) keeps the old bytes; a symbolic link stays a link, and the
// file it names takes the new bytes.
TEST_F(EditorWindowTest, SavingBreaksAHardLinkAndKeepsASymbolicOne)
{
    TMainForm& f = Form();
    const QByteArray old = "*     FUNCTION Y\n";
    const QString path = Write("decay.fun", old);
    const QString hard = Path("hard.fun");
    const QString soft = Path("soft.fun");
    ASSERT_EQ(link(QFile::encodeName(path).constData(), QFile::encodeName(hard).constData()), 0);
    ASSERT_TRUE(QFile::link(path, soft));
    TMDIChild* byName = f.OpenDocument(path);
    ASSERT_NE(byName, nullptr);
    Type(*byName, "saved by its name\n");
    EXPECT_TRUE(byName->Save());
    EXPECT_EQ(Read(path), "saved by its name\n");
    EXPECT_EQ(Read(hard), old);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);

    TMDIChild* bySoft = f.OpenDocument(soft);
    ASSERT_NE(bySoft, nullptr);
    Type(*bySoft, "saved through the link\n");
    EXPECT_TRUE(bySoft->Save());
    EXPECT_TRUE(QFileInfo(soft).isSymLink());
    EXPECT_EQ(Read(path), "saved through the link\n");
    EXPECT_TRUE(services.messages.empty());
}

// Reload of a file that cannot be read now: said, and the document stays
// as it was.
TEST_F(EditorWindowTest, AReloadThatCannotReadTheFileSaysWhy)
{
    TMainForm& f = Form();
    const QString path = Write("decay.fun", "old\n");
    TMDIChild* d = f.OpenDocument(path);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir(dir.path()).mkdir("decay.fun"));
    Type(*d, "mine\n");
    services.choices = {1};
    EXPECT_FALSE(d->Save());
    ASSERT_EQ(services.messages.size(), 2u);
    EXPECT_EQ(services.messages[1].text, "Cannot read \"" + path + "\": Is a directory.");
    EXPECT_EQ(services.messages[1].caption, "Error");
    EXPECT_EQ(Text(*d), "mine\n");
    EXPECT_TRUE(d->Modified());
}

// The refusal names the whole character as the user sees it (an emoji
// pasted is one, not half of its pair of surrogates; a letter with an accent
// that an input method or another program sent as two characters is one,
// not the accent alone) and the file's line it stands in (a line separator
// typed in a line ends a line of the file).
TEST_F(EditorWindowTest, ACharacterWithoutCodeIsReportedAndNothingIsWritten)
{
    struct Case {
        QString text;
        bool pasted;
        QString character;
        int line;
    };
    const Case cases[] = {
        {QStringLiteral("x \u2192 y"), false, QStringLiteral("\u2192"), 1},
        {QStringLiteral("      Y = A\n      Z = \U0001F600"), true, QStringLiteral("\U0001F600"), 2},
        {QStringLiteral("a\u2028b\n\U0001F600"), false, QStringLiteral("\U0001F600"), 3},
        {QStringLiteral("      CAFE = 1\n* caf\u0065\u0301"), true, QStringLiteral("\u0065\u0301"), 2},
        {QStringLiteral("x = \U0001F44D\U0001F3FD!"), false, QStringLiteral("\U0001F44D\U0001F3FD"), 1},
    };
    TMainForm& f = Form();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString path = Write("a%1.fun", "old");
        TMDIChild* d = f.OpenDocument(path);
        if (c.pasted) {
            QGuiApplication::clipboard()->setText(c.text);
            d->SynEdit1->paste();
        } else {
            Type(*d, c.text);
        }
        services.messages.clear();
        EXPECT_FALSE(d->Save());
        EXPECT_EQ(Read(path), "old");
        EXPECT_TRUE(d->Modified());
        ASSERT_EQ(services.messages.size(), 1u);
        // The name stands as it is, even with a "%1" in it.
        EXPECT_EQ(services.messages[0].text, "Cannot save \"" + path + "\": the character \"" + c.character +
                                                 "\" in line " + QString::number(c.line) +
                                                 " has no code in an 8-bit file.");
        d->closeConfirmed = true;
        d->SubWindow()->close();
        flush();
    }
}

TEST_F(EditorWindowTest, SaveAsPresetsTheFilterOfTheKind)
{
    TMainForm& f = Form();
    TMDIChild* d = f.OpenDocument();
    EXPECT_FALSE(d->SaveAs());
    TMDIChild* h = f.OpenDocument(Write("run.his", "RESULTS\n"));
    EXPECT_FALSE(h->SaveAs());
    EXPECT_EQ(services.saveFilterShown, (std::vector<int>{1, 3}));
    // Save of a new document asks for a name; the name then sets the kind.
    Type(*d, "      X = 1");
    services.saves = {{true, Path("new.FOR"), 1}};
    f.FileSave1->setEnabled(true);
    f.MdiArea()->setActiveSubWindow(d->SubWindow());
    f.FileSave1->trigger();
    EXPECT_EQ(d->FileName(), Path("new.FOR"));
    EXPECT_EQ(d->Kind(), 1);
    EXPECT_EQ(d->Caption(), Path("new.FOR"));
    EXPECT_FALSE(d->Modified());
    EXPECT_EQ(Read(Path("new.FOR")), "      X = 1");
    EXPECT_TRUE(f.MakeCompile1->isEnabled());
}

TEST_F(EditorWindowTest, CancelInTheCloseQuestionKeepsTheWindow)
{
    TMainForm& f = Form();
    TMDIChild* d = f.OpenDocument();
    Type(*d, "text");
    services.answers = {QMessageBox::Cancel};
    EXPECT_FALSE(d->SubWindow()->close());
    flush();
    ASSERT_EQ(f.DocumentCount(), 1);
    ASSERT_EQ(services.messages.size(), 1u);
    const ScriptedServices::Message& m = services.messages[0];
    EXPECT_EQ(m.text, "The file \"NewDocument1\" has been modified in editor.\n\nSave changes?");
    EXPECT_EQ(m.caption, "Confirm Close");
    EXPECT_EQ(m.icon, QMessageBox::Warning);
    EXPECT_EQ(m.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(m.defaultButton, QMessageBox::Cancel);
    EXPECT_FALSE(m.owned);
    // No closes without saving; an unmodified document asks nothing.
    services.answers = {QMessageBox::No};
    EXPECT_TRUE(d->SubWindow()->close());
    flush();
    EXPECT_EQ(f.DocumentCount(), 0);
    f.OpenDocument()->SubWindow()->close();
    EXPECT_EQ(services.messages.size(), 2u);
}

TEST_F(EditorWindowTest, AFailedSaveKeepsTheDocumentOpenAndModified)
{
    TMainForm& f = Form();
    Write("blocker", "a file, not a directory");
    TMDIChild* d = f.OpenDocument(Write("model.fun", "old\n"));
    d->SetFileName(Path("blocker/model.fun")); // cannot be written, not even by root
    Type(*d, "precious text");
    services.answers = {QMessageBox::Yes};
    EXPECT_FALSE(d->SubWindow()->close());
    flush();
    ASSERT_EQ(f.DocumentCount(), 1);
    EXPECT_TRUE(d->Modified());
    EXPECT_EQ(Text(*d), "precious text");
    ASSERT_EQ(services.messages.size(), 2u);
    EXPECT_TRUE(services.messages[1].text.startsWith("Cannot save \"" + Path("blocker/model.fun") + "\""))
        << services.messages[1].text.toStdString();
    // Save As to a place that cannot be written keeps the old name.
    services.saves = {{true, Path("blocker/other.fun"), 2}};
    EXPECT_FALSE(d->SaveAs());
    EXPECT_EQ(d->FileName(), Path("blocker/model.fun"));
    EXPECT_TRUE(d->Modified());
    // Closing the program keeps it open as well.
    services.answers = {QMessageBox::Yes};
    EXPECT_FALSE(f.close());
    EXPECT_EQ(f.DocumentCount(), 1);
}

// A write that the system stops: file sizes limited for this process
// (RLIMIT_FSIZE, "File too large"), or a device that is always full
// (/dev/full, "No space left on device"), through a link in the scratch
// directory. Neither needs root, and neither touches the disk's real space.
class FailingWrite {
public:
    explicit FailingWrite(rlim_t limit) : limited_(true)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit small = old_;
        small.rlim_cur = limit;
        previous_ = std::signal(SIGXFSZ, SIG_IGN); // the write fails instead
        setrlimit(RLIMIT_FSIZE, &small);
    }
    FailingWrite() = default;
    ~FailingWrite()
    {
        if (!limited_) return;
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    bool limited_ = false;
    rlimit old_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(EditorWindowTest, ASaveThatFailsSaysWhyAndKeepsTheOldFile)
{
    struct Case {
        const char* name;
        int size;            // of the document
        rlim_t limit;        // 0: written to /dev/full
        const char* reason;
    };
    const Case cases[] = {
        {"small.fun", 5000, 1000, "File too large"},     // fits the write buffer: once saved truncated
        {"large.fun", 200000, 100000, "File too large"}, // once "Unknown error"
        {"full.fun", 5000, 0, "No space left on device"},
    };
    TMainForm& f = Form();
    for (const Case& c : cases) {
        const bool device = c.limit == 0;
        if (device && !QFileInfo(QStringLiteral("/dev/full")).exists()) continue;
        const QString path = device ? Path(c.name) : Write(c.name, "old\n");
        if (device) {
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path));
        }
        TMDIChild* d = f.OpenDocument(device ? Write("any.fun", "") : path);
        d->SetFileName(path);
        const QString text(c.size, QLatin1Char('x'));
        Type(*d, text);
        services.messages.clear();
        {
            FailingWrite failing = device ? FailingWrite() : FailingWrite(c.limit);
            EXPECT_FALSE(d->Save()) << c.name;
        }
        ASSERT_EQ(services.messages.size(), 1u) << c.name;
        EXPECT_EQ(services.messages[0].text, "Cannot save \"" + path + "\": " + c.reason + ".");
        EXPECT_EQ(services.messages[0].caption, "Error");
        EXPECT_TRUE(d->Modified()) << c.name;
        EXPECT_EQ(Text(*d), text) << c.name;
        if (device) {
            EXPECT_TRUE(QFileInfo(path).isSymLink());
            struct stat st {};
            ASSERT_EQ(stat("/dev/full", &st), 0);
            EXPECT_TRUE(S_ISCHR(st.st_mode)); // written in place, never replaced
            continue;
        }
        EXPECT_EQ(Read(path), "old\n") << c.name;
    }
    // Nothing is left behind of the attempts.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{"any.fun", "full.fun", "large.fun", "small.fun"}));
}

// Started under `ulimit -f 4`: a model file of 4,400 bytes, one character
// typed, Save. SIGXFSZ keeps its default disposition, which ends a program:
// the save fails with "File too large", the document stays open with the
// edit, modified, the file as it was, and nothing is left beside it. In a
// child process, which the signal would end.
TEST_F(EditorWindowTest, ASaveBeyondTheFileSizeLimitSaysFileTooLargeAndKeepsTheDocument)
{
    TMainForm& f = Form();
    QByteArray model;
    while (model.size() < 4400) model += "      Y = A*EXP(-K*T)\n";
    model.truncate(4400);
    const QString path = Write("decay.fun", model);
    TMDIChild* d = f.OpenDocument(path);
    ASSERT_NE(d, nullptr);
    d->SynEdit1->setFocus();
    QTest::keyClick(d->SynEdit1, Qt::Key_X);
    const QString edited = Text(*d);
    const tarvona::test_support::TempDir scratch;
    const auto run = tarvona::test_support::run_function_in_child(scratch, [&] {
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4 * 1024;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(92);
        const bool saved = d->Save();
        std::printf("saved %d, modified %d, text kept %d\n", saved, d->Modified(), Text(*d) == edited);
        for (const auto& m : services.messages) std::printf("%s\n", m.text.toLocal8Bit().constData());
        std::fflush(stdout);
        _exit(0);
    });
    EXPECT_EQ(run.status, 0) << "the save ended the program (by a signal when -1)";
    EXPECT_EQ(QString::fromLocal8Bit(run.console),
              "saved 0, modified 1, text kept 1\nCannot save \"" + path + "\": File too large.\n");
    EXPECT_EQ(Read(path), model);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QStringLiteral(".saving")),
              QStringList());
}

// Drives the replace dialog and answers the confirmations from a script,
// recording the document's text at each question.
struct ReplaceScript {
    QString search, replacement;
    std::deque<int> answers;
    QStringList textAtQuestion;
    std::vector<QRect> dialogAt;
    QStringList labels;
};

void drive(ScriptedServices& services, TMDIChild& d, ReplaceScript& s)
{
    services.modal = [&services, &d, &s](QDialog& dialog) -> int {
        if (auto* r = qobject_cast<TTextReplaceDialog*>(&dialog)) {
            r->cbSearchText->setEditText(s.search);
            r->cbReplaceText->setEditText(s.replacement);
            r->accept();
            return r->result();
        }
        if (auto* c = qobject_cast<TConfirmReplaceDialog*>(&dialog)) {
            s.textAtQuestion << d.SynEdit1->toPlainText();
            s.dialogAt.push_back(c->frameGeometry());
            s.labels << c->lblConfirmation->text();
            if (s.answers.empty()) return TConfirmReplaceDialog::Cancel;
            const int a = s.answers.front();
            s.answers.pop_front();
            return a;
        }
        return QDialog::Rejected;
    };
}

TEST_F(EditorWindowTest, ReplaceAsksForEveryMatchYesNoAllCancel)
{
    using CR = TConfirmReplaceDialog;
    const QString original = "cat dog cat\nbird cat\ncat";
    struct Case {
        std::deque<int> answers;
        QStringList texts; // at each question, then at the end
    };
    const Case cases[] = {
        {{CR::Yes, CR::No, CR::YesToAll},
         {original, "lion dog cat\nbird cat\ncat", "lion dog cat\nbird cat\ncat", "lion dog cat\nbird lion\nlion"}},
        {{CR::No, CR::Yes, CR::Cancel},
         {original, original, "cat dog lion\nbird cat\ncat", "cat dog lion\nbird cat\ncat"}},
        {{CR::Yes, CR::Yes, CR::Yes, CR::Yes},
         {original, "lion dog cat\nbird cat\ncat", "lion dog lion\nbird cat\ncat", "lion dog lion\nbird lion\ncat",
          "lion dog lion\nbird lion\nlion"}},
        {{CR::YesToAll}, {original, "lion dog lion\nbird lion\nlion"}},
    };
    TMainForm& f = Form();
    for (const Case& c : cases) {
        TMDIChild* d = f.OpenDocument();
        d->SynEdit1->setPlainText(original);
        ReplaceScript s{"cat", "lion", c.answers, {}, {}, {}};
        drive(services, *d, s);
        f.EditReplace1->trigger();
        QStringList seen = s.textAtQuestion;
        seen << Text(*d);
        EXPECT_EQ(seen, c.texts);
        EXPECT_EQ(s.labels.value(0), "Replace this occurence of \"cat\"?");
        EXPECT_TRUE(ConfirmReplaceDialog().isNull()); // freed after the run
    }
    EXPECT_EQ(services.beeps, 0);
}

TEST_F(EditorWindowTest, ReplacementsMadeWithoutAskingAreUndoneInOneStep)
{
    TMainForm& f = Form();
    TMDIChild* d = f.OpenDocument(Write("m.fun", "Y = Y*K\nZ = Y\n"));
    ReplaceScript s{"Y", "Q", {TConfirmReplaceDialog::Yes, TConfirmReplaceDialog::YesToAll}, {}, {}, {}};
    drive(services, *d, s);
    f.EditReplace1->trigger();
    EXPECT_EQ(Text(*d), "Q = Q*K\nZ = Q\n");
    // The last replacement is selected (none: the caret stands behind it).
    EXPECT_EQ(d->SynEdit1->textCursor().position(), 13);
    d->SynEdit1->undo(); // the two replaced after Yes to all
    EXPECT_EQ(Text(*d), "Q = Y*K\nZ = Y\n");
    d->SynEdit1->undo(); // the one answered Yes
    EXPECT_EQ(Text(*d), "Y = Y*K\nZ = Y\n");
}

TEST_F(EditorWindowTest, ReplacingATextByItselfAsksNothing)
{
    TMainForm& f = Form();
    TMDIChild* d = f.OpenDocument();
    d->SynEdit1->setPlainText("cat cat");
    ReplaceScript s{"cat", "cat", {}, {}, {}, {}};
    drive(services, *d, s);
    f.EditReplace1->trigger();
    EXPECT_TRUE(s.textAtQuestion.isEmpty());
    EXPECT_EQ(Text(*d), "cat cat");
    EXPECT_EQ(services.beeps, 0);
}

TEST_F(EditorWindowTest, ConfirmationIsPlacedBelowATopMatchAndAboveOneInTheLowerThird)
{
    TMainForm& f = Form();
    TMDIChild* d = f.OpenDocument();
    QStringList lines;
    for (int i = 0; i < 200; ++i) lines << (i == 0 || i == 150 ? "match here" : "line");
    d->SynEdit1->setPlainText(lines.join('\n'));
    ReplaceScript s{"match", "hit", {TConfirmReplaceDialog::Yes, TConfirmReplaceDialog::Yes}, {}, {}, {}};
    std::vector<QRect> lineAt; // the matched line on the screen at each question
    drive(services, *d, s);
    auto modal = services.modal;
    services.modal = [&](QDialog& dialog) {
        if (qobject_cast<TConfirmReplaceDialog*>(&dialog)) {
            QTextCursor c = d->SynEdit1->textCursor();
            c.setPosition(c.selectionStart());
            const QRect r = d->SynEdit1->cursorRect(c);
            lineAt.emplace_back(d->SynEdit1->viewport()->mapToGlobal(r.topLeft()), r.size());
        }
        return modal(dialog);
    };
    f.EditReplace1->trigger();
    ASSERT_EQ(s.dialogAt.size(), 2u);
    const QRect editor(d->mapToGlobal(QPoint(0, 0)), d->size());
    // The first match is on the top line: the dialog goes 4 pixels below it.
    EXPECT_LT(lineAt[0].top(), editor.top() + editor.height() / 3);
    EXPECT_EQ(s.dialogAt[0].top(), lineAt[0].top() + lineAt[0].height() + 4);
    EXPECT_EQ(s.dialogAt[0].left(), lineAt[0].left());
    // The second is scrolled into view at the bottom: the dialog goes above.
    EXPECT_GT(lineAt[1].bottom(), editor.top() + 2 * editor.height() / 3);
    EXPECT_EQ(s.dialogAt[1].bottom() + 1, lineAt[1].top() - 4);
    EXPECT_EQ(s.dialogAt[1].size(), s.dialogAt[0].size());
}

// Drives the search dialog with a pattern and options.
void search_with(ScriptedServices& services, const QString& pattern, bool fromCaret = false,
                 bool selectedOnly = false)
{
    services.modal = [=](QDialog& dialog) -> int {
        auto* s = qobject_cast<TTextSearchDialog*>(&dialog);
        if (!s) return QDialog::Rejected;
        s->cbSearchText->setEditText(pattern);
        s->cbSearchFromCursor->setChecked(fromCaret);
        s->cbSearchSelectedOnly->setChecked(selectedOnly);
        s->accept();
        return s->result();
    };
}

TEST_F(EditorWindowTest, FindNextContinuesFromTheCaretAfterADialogSearch)
{
    TMainForm& f = Form();
    TMDIChild* d = f.OpenDocument();
    d->SynEdit1->setPlainText("cat dog cat\ncat");
    search_with(services, "cat");
    f.EditFind1->trigger();
    EXPECT_EQ(selection(*d), std::make_pair(0, 3));
    EXPECT_TRUE(d->search.continueFromCaret);
    f.EditFindNext1->trigger();
    EXPECT_EQ(selection(*d), std::make_pair(8, 11));
    f.EditFindNext1->trigger();
    EXPECT_EQ(selection(*d), std::make_pair(12, 15));
    f.EditFindPrev1->trigger();
    EXPECT_EQ(selection(*d), std::make_pair(8, 11));
    EXPECT_EQ(services.beeps, 0);
    // Nothing further: a beep, and the selection shrinks to its end.
    f.EditFindNext1->trigger();
    f.EditFindNext1->trigger();
    EXPECT_EQ(services.beeps, 1);
    EXPECT_EQ(selection(*d), std::make_pair(15, 15));
    // Backwards the selection shrinks to its start.
    select(*d, 1, 3);
    d->search.searchText = "zebra";
    f.EditFindPrev1->trigger();
    EXPECT_EQ(services.beeps, 2);
    EXPECT_EQ(selection(*d), std::make_pair(1, 1));
    // A search dialog that is cancelled changes nothing.
    services.modal = [](QDialog&) { return int(QDialog::Rejected); };
    f.EditFind1->trigger();
    EXPECT_EQ(d->search.searchText, "zebra");
}

TEST_F(EditorWindowTest, SelectedTextOnly)
{
    TMainForm& f = Form();
    TMDIChild* d = f.OpenDocument();
    d->SynEdit1->setPlainText("cat dog cat bird cat");
    // The selection is the text itself: ask whether to search the whole
    // text; No does nothing.
    select(*d, 8, 11);
    search_with(services, "CAT", false, true);
    services.answers = {QMessageBox::No};
    f.EditFind1->trigger();
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text, "The is no selection available, search whole text?");
    EXPECT_EQ(services.messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(services.messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(selection(*d), std::make_pair(8, 11));
    EXPECT_TRUE(d->search.selectionOnly);
    // Yes searches the whole text and forgets the option.
    services.answers = {QMessageBox::Yes};
    d->RunSearch(false, false);
    EXPECT_FALSE(d->search.selectionOnly);
    EXPECT_EQ(selection(*d), std::make_pair(17, 20)); // continues past the selection
    // A wider selection is searched alone.
    select(*d, 4, 20);
    d->search.selectionOnly = true;
    d->search.replaceText = "cow";
    ReplaceScript s{"cat", "cow", {TConfirmReplaceDialog::YesToAll}, {}, {}, {}};
    drive(services, *d, s);
    auto modal = services.modal;
    services.modal = [&](QDialog& dialog) {
        if (auto* r = qobject_cast<TTextReplaceDialog*>(&dialog)) r->cbSearchSelectedOnly->setChecked(true);
        return modal(dialog);
    };
    f.EditReplace1->trigger();
    EXPECT_EQ(Text(*d), "cat dog cow bird cow");
}

TEST_F(EditorWindowTest, SearchHistoriesKeepTheLatestTen)
{
    TMainForm& f = Form();
    TMDIChild* d = f.OpenDocument();
    for (int i = 1; i <= 12; ++i) {
        search_with(services, QStringLiteral("t%1").arg(i));
        f.EditFind1->trigger();
    }
    QStringList h = HistoryLines(d->search.searchHistory);
    ASSERT_EQ(h.size(), 10);
    EXPECT_EQ(h.first(), "t12");
    EXPECT_EQ(h.last(), "t3");
    EXPECT_TRUE(d->search.searchHistory.contains("\r\n"));
    // A text already fifth in the list moves to the top.
    search_with(services, "t8");
    f.EditFind1->trigger();
    h = HistoryLines(d->search.searchHistory);
    EXPECT_EQ(h.mid(0, 6), (QStringList{"t8", "t12", "t11", "t10", "t9", "t7"}));
    EXPECT_EQ(h.size(), 10);
    // Each window has its own.
    EXPECT_TRUE(f.OpenDocument()->search.searchHistory.isEmpty());
    // The dialog shows the window's options and history, the regular
    // expression box unchecked.
    d->search.regularExpression = true;
    d->search.wholeWords = true;
    services.modal = [&](QDialog& dialog) -> int {
        auto* s = qobject_cast<TTextSearchDialog*>(&dialog);
        EXPECT_EQ(s->windowTitle(), "Search Text");
        EXPECT_EQ(s->Pattern(), "t8");
        EXPECT_EQ(s->cbSearchText->count(), 10);
        EXPECT_TRUE(s->WholeWords());
        EXPECT_FALSE(s->RegularExpression());
        return QDialog::Rejected;
    };
    f.MdiArea()->setActiveSubWindow(d->SubWindow());
    f.EditFind1->trigger();
}

// Types into the dialog's boxes with real keys, as a user would, and
// closes it with Enter.
void type_into_dialog(QDialog& dialog, QComboBox* box, const QString& text, QComboBox* replaceBox = nullptr,
                      const QString& replacement = {})
{
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    for (auto [b, t] : {std::pair{box, text}, std::pair{replaceBox, replacement}}) {
        if (!b) continue;
        b->setFocus();
        b->lineEdit()->selectAll();
        QTest::keyClick(b->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(b->lineEdit(), t);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

// The history of a box turns nothing the user typed into another text:
// "ABC" searched case-sensitively after "abc" is "ABC".
TEST_F(EditorWindowTest, TheSearchedTextIsTheTypedText)
{
    TMainForm& f = Form();
    TMDIChild* d = f.OpenDocument();
    d->SynEdit1->setPlainText("abc xyz ABC XYZ");
    auto dialog_types = [&](const QString& search, const QString& replacement, bool caseSensitive) {
        services.modal = [=](QDialog& dialog) -> int {
            auto* s = qobject_cast<TTextSearchDialog*>(&dialog);
            if (!s) return TConfirmReplaceDialog::YesToAll;
            s->cbSearchCaseSensitive->setChecked(caseSensitive);
            auto* r = qobject_cast<TTextReplaceDialog*>(s);
            type_into_dialog(dialog, s->cbSearchText, search, r ? r->cbReplaceText : nullptr, replacement);
            EXPECT_FALSE(dialog.isVisible()) << "Enter did not close the dialog";
            return dialog.result();
        };
    };
    dialog_types("abc", {}, false);
    f.EditFind1->trigger();
    ASSERT_EQ(d->search.searchText, "abc");
    dialog_types("ABC", {}, true);
    f.EditFind1->trigger();
    EXPECT_EQ(d->search.searchText, "ABC");
    EXPECT_EQ(selection(*d), std::make_pair(8, 11));
    EXPECT_EQ(HistoryLines(d->search.searchHistory), (QStringList{"ABC", "abc"}));
    // The replacement box keeps what was typed as well.
    dialog_types("xyz", "abc", true);
    f.EditReplace1->trigger();
    EXPECT_EQ(Text(*d), "abc abc ABC XYZ");
    dialog_types("XYZ", "ABC", true);
    f.EditReplace1->trigger();
    EXPECT_EQ(d->search.replaceText, "ABC");
    EXPECT_EQ(Text(*d), "abc abc ABC ABC");
    // Nor is the beginning of an entry filled in.
    dialog_types("a", {}, true);
    f.EditFind1->trigger();
    EXPECT_EQ(d->search.searchText, "a");

    // The dialog opens with the last text in its box, selected: what the user
    // types at once takes its place instead of being added to it.
    d->SynEdit1->setPlainText("abc xyz ABC XYZ");
    services.modal = [](QDialog& dialog) -> int {
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QTest::keyClicks(QApplication::focusWidget(), "xyz");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        return dialog.result();
    };
    f.EditFind1->trigger();
    EXPECT_EQ(d->search.searchText, "xyz");
    EXPECT_EQ(selection(*d), std::make_pair(4, 7));
}

TEST_F(EditorWindowTest, RegularExpressionSearchAndItsErrors)
{
    TMainForm& f = Form();
    TMDIChild* d = f.OpenDocument();
    d->SynEdit1->setPlainText("P1 = P2*C");
    services.modal = [](QDialog& dialog) -> int {
        auto* r = qobject_cast<TTextReplaceDialog*>(&dialog);
        if (!r) return TConfirmReplaceDialog::YesToAll;
        r->cbSearchText->setEditText("P([0-9])");
        r->cbReplaceText->setEditText("Q$1");
        r->cbRegularExpression->setChecked(true);
        r->accept();
        return r->result();
    };
    f.EditReplace1->trigger();
    EXPECT_EQ(Text(*d), "Q1 = Q2*C");
    d->search.searchText = "(";
    d->RunSearch(false, false);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_TRUE(services.messages[0].text.startsWith("Invalid regular expression")) << services.messages[0].text.toStdString();
}

TEST_F(EditorWindowTest, DialogsLookAsTheyShould)
{
    TMainForm& f = Form();
    TMDIChild* d = f.OpenDocument();
    TTextReplaceDialog r(d);
    r.SetPatternHistory("one\r\ntwo\r\n");
    r.SetPattern("two");
    EXPECT_EQ(r.windowTitle(), "Replace text");
    EXPECT_EQ(r.PatternHistory(), "one\r\ntwo");
    EXPECT_EQ(r.Pattern(), "two");
    EXPECT_FALSE(r.Backwards());
    r.SetBackwards(true);
    EXPECT_TRUE(r.Backwards());
    const QImage search = r.grab().toImage();
    EXPECT_FALSE(search.isNull());
    r.grab().save(QStringLiteral(TARVONA_BINARY_DIR "/editor-replace-dialog.png"));
    TConfirmReplaceDialog c;
    // A search text that looks like markup is shown as it is typed.
    c.PlaceFor(QRect(0, 0, 800, 600), 10, 20, 35, "");
    const int plainWidth = c.lblConfirmation->sizeHint().width();
    c.PlaceFor(QRect(0, 0, 800, 600), 10, 20, 35, "<i></i>&lt;");
    EXPECT_GT(c.lblConfirmation->sizeHint().width(), plainWidth + 20);
    c.PlaceFor(QRect(0, 0, 800, 600), 10, 20, 35, "x");
    c.grab().save(QStringLiteral(TARVONA_BINARY_DIR "/editor-confirm-dialog.png"));
    EXPECT_EQ(c.windowTitle(), "Confirm replace");
    EXPECT_EQ(c.pos(), QPoint(10, 39));
}

} // namespace
