/*
 * Turns a picture into a one-page PDF whose page is the picture's physical size, taken from its
 * dots per metre or 72 pixels per inch when it states none. The picture is painted into an
 * in-memory buffer through Qt's PDF writer and painter.
 */
#include "core/formats/PdfPictureWriter.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>

namespace {

constexpr double defaultPixelsPerInch = 72.0;

double pixelsPerInch(int dotsPerMeter)
{
    // A metre is 39.37 inches, so 3780 dots per metre gives about 96 pixels per inch; zero or
    // negative falls back to 72.
    return dotsPerMeter > 0 ? dotsPerMeter * 0.0254 : defaultPixelsPerInch;
}

} // namespace

std::optional<QByteArray> PdfPictureWriter::encode(const QImage& image, QString* reason)
{
    if (image.isNull()) {
        *reason = QStringLiteral("no picture to write");
        return std::nullopt;
    }
    const QSizeF inches(image.width() / pixelsPerInch(image.dotsPerMeterX()),
                        image.height() / pixelsPerInch(image.dotsPerMeterY()));
    QByteArray document;
    QBuffer buffer(&document);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("KOVA"));
        writer.setPageSize(QPageSize(inches, QPageSize::Inch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        if (!painter.begin(&writer)) {
            *reason = QStringLiteral("the PDF page could not be started");
            return std::nullopt;
        }
        // The target is the writer's whole page in device units and there are no margins, so the
        // picture fills the page.
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(writer.width(), writer.height())), image);
        painter.end();
    }
    return document;
}
