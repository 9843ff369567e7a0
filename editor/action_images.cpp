/*
 * Draws each ActionImage as vector shapes on a transparent 32 x 32 pixmap and wraps it in a QIcon.
 * ActionIcon scales the painter by 2, so draw and the helpers page, text_lines, window, magnifier
 * and arrow all work in 16-unit grid coordinates. draw picks the shapes for one image and combines
 * the helpers, each of which sets the pen and brush it needs. Coordinates that end in .5 put the
 * edges of a 1-unit pen on whole units, so at scale 2 those edges fall on pixel boundaries.
 */
#include "editor/action_images.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tarvona::editor {

namespace {

// Drawn on a 16 x 16 grid, rendered at twice the size for sharp edges.
constexpr int kGrid = 16;
// The pixmap is kGrid * kScale = 32 pixels on each side.
constexpr int kScale = 2;

const QColor kInk(0x33, 0x33, 0x33);
const QColor kPaper(0xFF, 0xFF, 0xFF);
const QColor kBlue(0x2F, 0x5F, 0xB3);
const QColor kYellow(0xF2, 0xC2, 0x4B);
const QColor kWindowBar(0x53, 0x6D, 0xA5);

// The outline cuts fold units off the top-right corner, and two lines draw the crease. For r =
// (1.5, 1.5, 8, 10), the top edge stops at x = 5.5 and a diagonal runs down to (9.5, 5.5).
void page(QPainter& p, QRectF r)
{
    // A sheet with a folded corner.
    QPainterPath path;
    const double fold = 4;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setBrush(kPaper);
    p.setPen(QPen(kInk, 1));
    p.drawPath(path);
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

void text_lines(QPainter& p, QRectF r, int count)
{
    p.setPen(QPen(kBlue, 1));
    for (int i = 0; i < count; ++i) {
        const double y = r.top() + 2.5 + 2 * i;
        p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
    }
}

void window(QPainter& p, QRectF r)
{
    p.setPen(QPen(kInk, 1));
    p.setBrush(kPaper);
    p.drawRect(r);
    // fillRect ignores the pen, so the bar is painted over the frame, starting half a unit inside
    // its top-left stroke and 2.5 units tall.
    p.fillRect(QRectF(r.left() + 0.5, r.top() + 0.5, r.width() - 0.5, 2.5), kWindowBar);
}

// The lens has radius 3.2 around centre. The round-capped handle starts 2.4 units along each axis,
// near the rim, and runs to 5.5.
void magnifier(QPainter& p, QPointF centre)
{
    p.setPen(QPen(kInk, 1.6));
    p.setBrush(QColor(0xDD, 0xEE, 0xFF));
    p.drawEllipse(centre, 3.2, 3.2);
    p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre + QPointF(2.4, 2.4), centre + QPointF(5.5, 5.5));
}

// tip is the point of the arrow, and d sets which side the head and shaft lie on. With right true,
// d is -1, so they extend left of the tip and the arrow points right. For tip (15, 12.5), the
// head's base is at x = 11.5 and the shaft runs from x = 12 to 8.
void arrow(QPainter& p, QPointF tip, bool right)
{
    const double d = right ? -1 : 1;
    QPainterPath path;
    path.moveTo(tip);
    path.lineTo(tip + QPointF(3.5 * d, -3));
    path.lineTo(tip + QPointF(3.5 * d, 3));
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2E, 0x8B, 0x2E));
    p.drawPath(path);
    p.setPen(QPen(QColor(0x2E, 0x8B, 0x2E), 1.6));
    p.drawLine(tip + QPointF(3 * d, 0), tip + QPointF(7 * d, 0));
}

// The switch has no default, so an enumerator it does not list draws nothing and leaves the pixmap
// transparent.
void draw(QPainter& p, ActionImage image)
{
    switch (image) {
    case ActionImage::Cut:
        p.setPen(QPen(kInk, 1.2));
        p.drawLine(QPointF(5, 1.5), QPointF(10.5, 10));
        p.drawLine(QPointF(11, 1.5), QPointF(5.5, 10));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kBlue, 1.6));
        p.drawEllipse(QPointF(4.5, 12), 2.3, 2.3);
        p.drawEllipse(QPointF(11.5, 12), 2.3, 2.3);
        break;
    case ActionImage::Copy:
        page(p, QRectF(1.5, 1.5, 8, 10));
        text_lines(p, QRectF(1.5, 3.5, 7, 8), 3);
        page(p, QRectF(6.5, 4.5, 8, 10));
        text_lines(p, QRectF(6.5, 6.5, 7, 8), 3);
        break;
    case ActionImage::Paste:
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(0xB0, 0x7A, 0x3C));
        p.drawRoundedRect(QRectF(1.5, 2.5, 10, 12), 1, 1);
        p.setBrush(QColor(0xCC, 0xCC, 0xCC));
        p.drawRect(QRectF(4.5, 1.5, 4, 2.5));
        page(p, QRectF(6.5, 6.5, 8, 8.5));
        text_lines(p, QRectF(6.5, 8.5, 7, 6), 3);
        break;
    case ActionImage::New: page(p, QRectF(3.5, 1.5, 9, 13)); break;
    case ActionImage::Open: {
        p.setPen(QPen(kInk, 1));
        // The back of the folder is a darker shade of the same yellow, so the front flap drawn
        // over it stands out.
        p.setBrush(kYellow.darker(115));
        p.drawRect(QRectF(1.5, 3.5, 11, 10));
        QPainterPath front;
        front.moveTo(1.5, 13.5);
        front.lineTo(4.5, 7.5);
        front.lineTo(15, 7.5);
        front.lineTo(12.5, 13.5);
        front.closeSubpath();
        p.setBrush(kYellow);
        p.drawPath(front);
        break;
    }
    case ActionImage::Save:
        p.setPen(QPen(kInk, 1));
        p.setBrush(kBlue);
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(kPaper);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(QColor(0xCC, 0xCC, 0xCC));
        p.drawRect(QRectF(4.5, 9.5, 7, 5));
        break;
    case ActionImage::TileHorizontally:
        window(p, QRectF(1.5, 1.5, 13, 6));
        window(p, QRectF(1.5, 8.5, 13, 6));
        break;
    case ActionImage::TileVertically:
        window(p, QRectF(1.5, 1.5, 6, 13));
        window(p, QRectF(8.5, 1.5, 6, 13));
        break;
    case ActionImage::Cascade:
        window(p, QRectF(1.5, 1.5, 9, 7));
        window(p, QRectF(3.5, 4.5, 9, 7));
        window(p, QRectF(5.5, 7.5, 9, 7));
        break;
    case ActionImage::Find: magnifier(p, QPointF(6, 6)); break;
    case ActionImage::FindNext:
        magnifier(p, QPointF(5, 5));
        arrow(p, QPointF(15, 12.5), true);
        break;
    case ActionImage::FindPrevious:
        magnifier(p, QPointF(5, 5));
        arrow(p, QPointF(8, 12.5), false);
        break;
    case ActionImage::Replace:
        page(p, QRectF(1.5, 1.5, 8, 11));
        text_lines(p, QRectF(1.5, 3.5, 7, 8), 4);
        p.setPen(QPen(QColor(0xC0, 0x30, 0x30), 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9, 14), QPointF(14.5, 8.5));
        p.setPen(QPen(kInk, 1));
        p.drawLine(QPointF(8.5, 14.5), QPointF(9.5, 13.5));
        break;
    }
}

} // namespace

// Builds a new pixmap on every call; nothing is cached.
QIcon ActionIcon(ActionImage image)
{
    QPixmap pixmap(kGrid * kScale, kGrid * kScale);
    // Filling first makes every unpainted pixel transparent, because a new QPixmap's contents are
    // undefined.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling before draw lets every shape use 16-unit coordinates.
    p.scale(kScale, kScale);
    draw(p, image);
    // Painting ends before the pixmap goes to QIcon.
    p.end();
    return QIcon(pixmap);
}

} // namespace tarvona::editor
