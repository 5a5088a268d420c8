/*
 * Paints the percentage bar into an off-screen image and copies it onto the widget; SetPercent
 * only stores the value and schedules the repaint.
 */
#include "console/qt/gauge.h"

#include <QImage>
#include <QPainter>

TGauge::TGauge(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void TGauge::SetPercent(int percent) {
    percent_ = percent;
    update();
}

void TGauge::paintEvent(QPaintEvent*) {
    // Drawn into an image first: exclusive-or needs a raster surface, which a window's
    // backing store is not guaranteed to be.
    const double ratio = devicePixelRatioF();
    // The image is made in device pixels, so at a ratio of 2.0 a 345×20 widget gets a 690×40 image
    // that is still drawn in logical coordinates.
    QImage image(size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    {
        QPainter painter(&image);
        const QRect frame = rect();
        const QRect inner = frame.adjusted(1, 1, -1, -1);
        painter.fillRect(inner, QColor(0xC0, 0xC0, 0xC0));  // silver
        const int filled = inner.width() * percent_ / 100;
        painter.fillRect(QRect(inner.left(), inner.top(), filled, inner.height()), QColor(0, 0, 0x80));  // navy
        painter.setPen(Qt::black);
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
        // White combined by exclusive-or turns silver C0C0C0 into 3F3F3F and navy 000080 into
        // FFFF7F, so the digits contrast on both parts of the bar.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(inner, Qt::AlignCenter, QString::asprintf("%d%%", percent_));
    }
    QPainter(this).drawImage(0, 0, image);
}
