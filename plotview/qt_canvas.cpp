/*
 * Draws plots through QPainter, either into an in-memory window image or onto the pages of a
 * printer or PDF device. PainterCanvas does the shared drawing. Every shape and every text is
 * given in centimetres with y running upward, and at() turns that into device pixels: it scales by
 * px_per_cm_ and flips y against height_px_. ImageCanvas fixes the scale so that its width spans
 * BITMAP_PAGE_WIDTH_CM, and clears the image at each begin_page. PagedCanvas takes its scale from
 * the device resolution, begins painting on its first page and asks the device for a new page for
 * each later one. Nothing is drawn until begin_page has made the painter active.
 */
#include "plotview/qt_canvas.hpp"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <vector>

namespace tarvona::plotview {

namespace {

QColor qcolour(Rgb c) { return QColor(c.r, c.g, c.b); }

// Cap height of the font as a fraction of its size.
constexpr double CAP_FRACTION = 0.73;

// Points of a solid line given to the painter at once.
constexpr int POLYLINE_PIECE = 1024;

// The view is converted with its explicit length, so a view that is not null-terminated is read
// only up to its size.
QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

} // namespace

// Picks a font whose cap height is height_cm. The pixel size is divided by CAP_FRACTION and then
// converted to points at the logical resolution. For example, 0.5 cm at 100 px/cm and 96 dpi gives
// 50 / 0.73 ≈ 68.5 px ≈ 51.4 pt. The 0.5 pt floor keeps very small heights drawable.
QFont PainterCanvas::font_for(double height_cm) const
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    const double px = height_cm * px_per_cm_ / CAP_FRACTION;
    f.setPointSizeF(std::max(px * 72.0 / logical_dpi_, 0.5));
    return f;
}

void PainterCanvas::polyline(const Pt* p, int n, Rgb colour, double width_cm, LineStyle style)
{
    // Fewer than two points, or a painter that has not begun, draw nothing. The pen width has a
    // 0.5 px floor, so a hairline stays visible.
    if (n < 2 || !painter_.isActive()) return;
    QPen pen(qcolour(colour), std::max(width_cm * px_per_cm_, 0.5));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    if (style == LineStyle::dashed) pen.setStyle(Qt::DashLine);
    // Dotted is a pattern of 1 on and 3 off, in pen widths. Flat caps keep round caps from
    // swelling each dot into its gaps.
    if (style == LineStyle::dotted) {
        pen.setStyle(Qt::CustomDashLine);
        pen.setDashPattern({1.0, 3.0});
        pen.setCapStyle(Qt::FlatCap);
    }
    painter_.setPen(pen);
    painter_.setBrush(Qt::NoBrush);
    // A long line goes to the painter in pieces that share their ends: the
    // outline Qt builds to stroke a line grows with its points, and the
    // pieces look the same. A dashed line stays whole, so its dashes run on.
    const int piece = style == LineStyle::solid ? POLYLINE_PIECE : n;
    // The buffer is sized for the largest piece and reused on each pass; only its first m entries
    // are handed to the painter.
    std::vector<QPointF> q(static_cast<std::size_t>(std::min(n, piece)));
    // Pieces overlap by one point. For example, 2500 points in pieces of 1024 start at 0, 1023 and
    // 2046 and draw 1024, 1024 and 454 points, so the line is unbroken. For dashed or dotted lines
    // piece equals n, and the loop runs once.
    for (int start = 0; start + 1 < n; start += piece - 1) {
        const int m = std::min(piece, n - start);
        for (int k = 0; k < m; ++k) q[static_cast<std::size_t>(k)] = at(p[start + k]);
        painter_.drawPolyline(q.data(), m);
    }
}

void PainterCanvas::polygon(const Pt* p, int n, const Rgb* fill, const Rgb* edge, double edge_width_cm)
{
    // Fewer than three points draw nothing. A null fill or a null edge leaves that part out, so
    // with both null the polygon is not visible.
    if (n < 3 || !painter_.isActive()) return;
    QPolygonF q;
    for (int k = 0; k < n; ++k) q << at(p[k]);
    if (edge) {
        QPen pen(qcolour(*edge), std::max(edge_width_cm * px_per_cm_, 0.5));
        pen.setJoinStyle(Qt::RoundJoin);
        painter_.setPen(pen);
    } else {
        painter_.setPen(Qt::NoPen);
    }
    painter_.setBrush(fill ? QBrush(qcolour(*fill)) : QBrush(Qt::NoBrush));
    painter_.drawPolygon(q);
}

void PainterCanvas::circle(Pt centre, double radius_cm, const Rgb* fill, const Rgb* edge, double edge_width_cm)
{
    if (!painter_.isActive()) return;
    if (edge)
        painter_.setPen(QPen(qcolour(*edge), std::max(edge_width_cm * px_per_cm_, 0.5)));
    else
        painter_.setPen(Qt::NoPen);
    painter_.setBrush(fill ? QBrush(qcolour(*fill)) : QBrush(Qt::NoBrush));
    // The radius is turned into the same number of pixels on both axes, so the circle stays round.
    const double r = radius_cm * px_per_cm_;
    painter_.drawEllipse(at(centre), r, r);
}

// Alignment shifts the text before rotation. Horizontally, start, centre and end move it left by
// 0, half or all of its advance width. Vertically, the baseline goes 0, half or a whole cap height
// below the anchor, so start puts the baseline on the anchor and end puts the cap top there.
void PainterCanvas::text(Pt anchor, std::string_view s, double height_cm, double angle_deg, Align h, Align v,
                         Rgb colour)
{
    if (s.empty() || !painter_.isActive()) return;
    const QFont f = font_for(height_cm);
    const QFontMetricsF fm(f, painter_.device());
    const QString t = qtext(s);
    const double w = fm.horizontalAdvance(t);
    const double cap = height_cm * px_per_cm_;
    const double dx = h == Align::start ? 0.0 : h == Align::centre ? -0.5 * w : -w;
    const double dy = v == Align::start ? 0.0 : v == Align::centre ? 0.5 * cap : cap;
    painter_.save();
    painter_.setFont(f);
    painter_.setPen(qcolour(colour));
    painter_.translate(at(anchor));
    // The angle is negated because y runs upward on the page but downward in Qt, so a positive
    // angle turns the text counter-clockwise on the page.
    painter_.rotate(-angle_deg);
    painter_.drawText(QPointF(dx, dy), t);
    painter_.restore();
}

double PainterCanvas::text_width(std::string_view s, double height_cm)
{
    const QFont f = font_for(height_cm);
    // Measures against the painter's device while painting and with default metrics otherwise; the
    // width is returned in centimetres.
    const QFontMetricsF fm = painter_.isActive() ? QFontMetricsF(f, painter_.device()) : QFontMetricsF(f);
    return fm.horizontalAdvance(qtext(s)) / px_per_cm_;
}

void PainterCanvas::clip_rect(Pt lo, Pt hi)
{
    if (!painter_.isActive()) return;
    // The y values are swapped because at() flips the axis: the page's lo and hi become Qt's
    // top-left and bottom-right corners.
    painter_.setClipRect(QRectF(at({lo.x, hi.y}), at({hi.x, lo.y})));
}

void PainterCanvas::clip_off()
{
    if (painter_.isActive()) painter_.setClipping(false);
}

// A zero or negative size is raised to 1 pixel. The scale makes the image width exactly
// BITMAP_PAGE_WIDTH_CM; for example, 1260 px gives 70 px/cm, and the height uses the same scale.
ImageCanvas::ImageCanvas(int width, int height)
    : image_(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32)
{
    image_.fill(Qt::white);
    width_px_ = image_.width();
    height_px_ = image_.height();
    px_per_cm_ = width_px_ / BITMAP_PAGE_WIDTH_CM;
    logical_dpi_ = image_.logicalDpiY();
}

ImageCanvas::~ImageCanvas()
{
    if (painter_.isActive()) painter_.end();
}

void ImageCanvas::begin_page()
{
    // Any painter still open is ended before the fill, so a page can begin again without an
    // end_page in between.
    if (painter_.isActive()) painter_.end();
    image_.fill(Qt::white);
    painter_.begin(&image_);
    painter_.setRenderHint(QPainter::Antialiasing);
    painter_.setRenderHint(QPainter::TextAntialiasing);
}

void ImageCanvas::end_page()
{
    if (painter_.isActive()) painter_.end();
}

PagedCanvas::~PagedCanvas() { finish(); }

void PagedCanvas::begin_page()
{
    // The page is A4 with no margins, in the orientation set before the call. After a failure
    // every later page is skipped.
    const QPageLayout layout(QPageSize(QPageSize::A4),
                             landscape_ ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    if (failed_) return;
    device_->setPageLayout(layout);
    // The first page begins the painter on the device. Each later page asks the device for a new
    // page, and a refusal ends the painting for good.
    if (pages_ == 0) {
        if (!painter_.begin(device_)) {
            failed_ = true;
            return;
        }
    } else if (!device_->newPage()) {
        failed_ = true;
        painter_.end();
        return;
    }
    ++pages_;
    painter_.setRenderHint(QPainter::Antialiasing);
    painter_.setRenderHint(QPainter::TextAntialiasing);
    // The page size comes from the layout at the device's resolution, and the scale is dots per
    // inch over 2.54, so centimetres come out at paper size.
    const QRectF page = layout.fullRectPixels(device_->logicalDpiX());
    width_px_ = page.width();
    height_px_ = page.height();
    px_per_cm_ = device_->logicalDpiX() / 2.54;
    logical_dpi_ = device_->logicalDpiY();
}

bool PagedCanvas::finish()
{
    // A failed end counts as a failure. Called again, or from the destructor, it only reports the
    // state already recorded.
    if (painter_.isActive() && !painter_.end()) failed_ = true;
    return !failed_;
}

} // namespace tarvona::plotview
