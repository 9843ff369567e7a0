// The Editor with a model file of the examples, drawn offscreen to
// editor-screenshot.png in the build directory (the README's picture), and
// checked for the colours of its highlighting; and the question before a
// save over a file changed on disk.
#include "editor_support.hpp"

#include <QPushButton>
#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QtTest/QTest>

#include <memory>

using namespace tarvona::editor;
using namespace tarvona::editor::testing;

namespace {

struct Counts {
    int comment = 0;  // green text
    int keyword = 0;  // blue text
    int operators = 0; // red text
    int activeLine = 0;
    int gutter = 0;
};

Counts count_colours(const QImage& image, const QRect& area)
{
    Counts c;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            const int r = p.red(), g = p.green(), b = p.blue();
            if (g > 90 && r < 70 && b < 70) ++c.comment;
            if (b > 180 && r < 80 && g < 80) ++c.keyword;
            if (r > 180 && g < 80 && b < 80) ++c.operators;
            if (p == QColor(0xFA, 0xFF, 0xE6)) ++c.activeLine;
            if (p == QColor(0xF4, 0xF4, 0xF4)) ++c.gutter;
        }
    return c;
}

TEST_F(EditorWindowTest, ScreenshotOfAHighlightedModelFile)
{
    TMainForm& f = Form();
    TMDIChild* d = f.OpenDocument(QStringLiteral(TARVONA_SOURCE_DIR "/examples/shooting/shooting.fun"));
    ASSERT_NE(d, nullptr);
    // The caret on the first right-hand side, as while editing it.
    QTextCursor c(d->SynEdit1->document()->findBlockByNumber(8));
    c.movePosition(QTextCursor::EndOfBlock);
    d->SynEdit1->setTextCursor(c);
    QApplication::processEvents();
    const QImage image = f.grab().toImage();
    ASSERT_EQ(image.size(), QSize(720, 480) * image.devicePixelRatio());
    EXPECT_TRUE(image.save(QStringLiteral(TARVONA_BINARY_DIR "/editor-screenshot.png")));

    const QRect editor(d->SynEdit1->viewport()->mapTo(&f, QPoint(0, 0)), d->SynEdit1->viewport()->size());
    const Counts text = count_colours(image, editor);
    EXPECT_GT(text.comment, 500);  // the comment lines
    EXPECT_GT(text.keyword, 200);  // VARIABLE, FUNCTION, END and the parentheses
    EXPECT_GT(text.operators, 100); // "*" in column 1, = - / *
    EXPECT_GT(text.activeLine, 1000);
    const QWidget* gutter = d->SynEdit1->Gutter();
    const Counts margin = count_colours(image, QRect(gutter->mapTo(&f, QPoint(0, 0)), gutter->size()));
    EXPECT_GT(margin.gutter, gutter->width() * gutter->height() / 2);
}

} // namespace

namespace {

// The question before a save over a file changed on disk, drawn to
// editor-changed-question.png: its three buttons, Cancel the default, and
// Escape is Cancel.
TEST_F(EditorWindowTest, TheQuestionAboutAChangedFile)
{
    TMainForm& f = Form();
    QList<QAbstractButton*> buttons;
    const std::unique_ptr<QMessageBox> box = EditorServices::QuestionBox(
        nullptr,
        QStringLiteral("The file \"/home/user/decay/decay.fun\" has been changed on disk since the editor read or "
                       "saved it.\n\nWrite over it with the text in the editor, or reload it (the changes made in "
                       "the editor are lost)?"),
        QStringLiteral("Confirm Save"), QMessageBox::Warning,
        {QStringLiteral("&Write over"), QStringLiteral("&Reload"), QStringLiteral("Cancel")}, 2, 2, buttons);
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons[0]->text(), "&Write over");
    EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), buttons[2]);
    EXPECT_EQ(box->escapeButton(), buttons[2]);
    box->show();
    QApplication::processEvents();
    const QImage image = box->grab().toImage();
    EXPECT_TRUE(image.save(QStringLiteral(TARVONA_BINARY_DIR "/editor-changed-question.png")));
    // Every button lies whole inside the box, none over another.
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const QRect r(buttons[i]->mapTo(box.get(), QPoint(0, 0)), buttons[i]->size());
        EXPECT_TRUE(box->rect().contains(r)) << i;
        for (qsizetype j = 0; j < i; ++j)
            EXPECT_FALSE(r.intersects(QRect(buttons[j]->mapTo(box.get(), QPoint(0, 0)), buttons[j]->size())));
    }
    QTest::keyClick(box.get(), Qt::Key_Escape);
    EXPECT_EQ(box->clickedButton(), buttons[2]);
    (void)f;
}

} // namespace
