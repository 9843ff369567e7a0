// The drawing backends over QPainter: a window bitmap (QImage) and a
// printer or PDF page (any QPagedPaintDevice).
#pragma once

#include "plotview/canvas.hpp"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPagedPaintDevice>

#include <memory>

namespace tarvona::plotview {

// Page width of the window bitmap in centimetres, whatever its pixels: the
// page looks the same on every screen, only finer or coarser.
constexpr double BITMAP_PAGE_WIDTH_CM = 18.0;

class PainterCanvas : public Canvas {
public:
    double width_cm() const override { return width_px_ / px_per_cm_; }
    double height_cm() const override { return height_px_ / px_per_cm_; }
    double dots_per_cm() const override { return px_per_cm_; }
    void polyline(const Pt* p, int n, Rgb colour, double width_cm, LineStyle style) override;
    void polygon(const Pt* p, int n, const Rgb* fill, const Rgb* edge, double edge_width_cm) override;
    void circle(Pt centre, double radius_cm, const Rgb* fill, const Rgb* edge, double edge_width_cm) override;
    void text(Pt anchor, std::string_view s, double height_cm, double angle_deg, Align h, Align v,
              Rgb colour) override;
    double text_width(std::string_view s, double height_cm) override;
    void clip_rect(Pt lo, Pt hi) override;
    void clip_off() override;

    double px_per_cm() const { return px_per_cm_; }

protected:
    QPointF at(Pt p) const { return {p.x * px_per_cm_, height_px_ - p.y * px_per_cm_}; }
    QFont font_for(double height_cm) const;

    QPainter painter_;
    double width_px_ = 1, height_px_ = 1, px_per_cm_ = 1;
    double logical_dpi_ = 96;
};

// The window's bitmap.
class ImageCanvas final : public PainterCanvas {
public:
    ImageCanvas(int width, int height);
    ~ImageCanvas() override;
    void begin_page() override;
    void end_page() override;
    const QImage& image() const { return image_; }

private:
    QImage image_;
};

// Pages of a printer or PDF writer; the first page begins the painting.
class PagedCanvas final : public PainterCanvas {
public:
    explicit PagedCanvas(QPagedPaintDevice* device) : device_(device) {}
    ~PagedCanvas() override;
    void set_landscape(bool landscape) { landscape_ = landscape; }
    void begin_page() override;
    // Ends the document; false when the device refused a page or reported
    // a failure (nothing is drawn once the painting could not begin).
    bool finish();
    bool failed() const { return failed_; }
    int pages() const { return pages_; }

private:
    QPagedPaintDevice* device_;
    bool landscape_ = true;
    bool failed_ = false;
    int pages_ = 0;
};

} // namespace tarvona::plotview
