// An idle Editor does nothing, whatever the file: no drawing, no timers
// and no highlighting while nothing happens.
#include "editor_support.hpp"

#include "editor/syntax_highlighter.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QStyleHints>
#include <QtTest/QTest>

using namespace tarvona::editor;
using namespace tarvona::editor::testing;

namespace {

// Counts the paints of a text control and the timer events of it and of
// the objects under it.
class WorkCounter : public QObject {
public:
    explicit WorkCounter(DocumentEditor* editor) : editor_(editor) { qApp->installEventFilter(this); }
    ~WorkCounter() override { qApp->removeEventFilter(this); }
    int paints = 0;
    int timers = 0;

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && (o == editor_->viewport() || o == editor_->Gutter())) ++paints;
        if (e->type() == QEvent::Timer)
            for (QObject* p = o; p; p = p->parent())
                if (p == editor_) ++timers;
        return false;
    }

private:
    DocumentEditor* editor_;
};

// A caret on or next to a line of 100,000 characters stays steady, so
// nothing is drawn while idle (each blink drew the whole line, and a line
// of 1 MB kept a core busy); elsewhere it blinks as before.
TEST_F(EditorWindowTest, ALongLineLeavesTheEditorIdle)
{
    // A quick blink keeps the idle intervals short.
    QStyleHints* hints = QGuiApplication::styleHints();
    const int usualFlashTime = hints->cursorFlashTime();
    const int flashTime = 200;
    hints->setCursorFlashTime(flashTime);
    QByteArray line = "    ";
    while (line.size() < 100000) line += "X = A*EXP(-K*T) + B1 ";
    TMainForm& f = Form();
    QApplication::setActiveWindow(&f);
    TMDIChild* d = f.OpenDocument(Write("long.fun", "      W = 0\n      Y = 1\n" + line + "\n      Z = 2\n"));
    ASSERT_NE(d, nullptr);
    DocumentEditor* e = d->SynEdit1;
    e->setFocus();
    flush();
    // Long enough for four blinks (a blink every half flash time).
    auto idle = [&] {
        const long long highlighted = d->Highlighter()->HighlightedBlocks();
        WorkCounter work(e);
        QTest::qWait(2 * flashTime);
        return std::tuple{work.paints, work.timers, d->Highlighter()->HighlightedBlocks() - highlighted};
    };
    const auto [shortPaints, shortTimers, shortHighlights] = idle();
    EXPECT_GE(shortPaints, 1);
    EXPECT_GE(shortTimers, 1);
    EXPECT_EQ(shortHighlights, 0);

    // The line above the long one, the long one, the line below.
    for (int down = 1; down <= 3; ++down) {
        QTest::keyClick(e, Qt::Key_Down);
        ASSERT_EQ(e->textCursor().blockNumber(), down);
        flush();
        EXPECT_EQ(idle(), std::make_tuple(0, 0, 0LL)) << "line " << down + 1;
    }
    // The caret shows, between the first two blanks of the long line.
    QTest::keyClick(e, Qt::Key_Up);
    QTest::keyClick(e, Qt::Key_Right);
    const QRect caret = e->cursorRect();
    const QImage view = e->viewport()->grab().toImage();
    int dark = 0;
    for (int y = caret.top(); y <= caret.bottom(); ++y)
        for (int x = caret.left(); x <= caret.right(); ++x)
            if (qGray(view.pixel(x, y)) < 100) ++dark;
    EXPECT_GE(dark, caret.height() / 2);

    // Away from the long line, or out of the window, the caret blinks.
    QTest::keyClick(e, Qt::Key_PageUp);
    EXPECT_EQ(hints->cursorFlashTime(), flashTime);
    QTest::keyClick(e, Qt::Key_PageDown); // the empty last line
    EXPECT_EQ(hints->cursorFlashTime(), flashTime);
    QTest::keyClick(e, Qt::Key_Up);
    EXPECT_EQ(hints->cursorFlashTime(), 0);
    TMDIChild* other = f.OpenDocument();
    flush();
    EXPECT_TRUE(other->SynEdit1->hasFocus());
    EXPECT_EQ(hints->cursorFlashTime(), flashTime);
    f.MdiArea()->setActiveSubWindow(d->SubWindow());
    flush();
    EXPECT_EQ(hints->cursorFlashTime(), 0);
    d->SubWindow()->close();
    flush();
    EXPECT_EQ(hints->cursorFlashTime(), flashTime);
    hints->setCursorFlashTime(usualFlashTime);
}

} // namespace
