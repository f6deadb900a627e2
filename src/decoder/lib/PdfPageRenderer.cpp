/*
 * Renders the first page of a PDF held in memory to fit a canvas, and once prepare has run, sends
 * Poppler's messages to the log.
 */
#include "decoder/lib/PdfPageRenderer.h"

#include "platform/Log.h"

#include <poppler/qt6/poppler-qt6.h>

#include <algorithm>
#include <memory>

namespace PdfPageRenderer {

void prepare()
{
    Poppler::setDebugErrorFunction([](const QString& message, const QVariant&) { platform::Log::log(message); }, {});
}

QImage render(const QByteArray& data, QSize canvasSize, QString* reason)
{
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(data);
    const std::unique_ptr<Poppler::Page> page = document && !document->isLocked() ? document->page(0) : nullptr;
    const QSizeF pageSize = page ? page->pageSizeF() : QSizeF(); // points, rotation applied
    // A document that cannot be loaded or is locked, a page without area, or an empty canvas each
    // gives the reason unreadable and a null image.
    if (!page || !(pageSize.width() > 0 && pageSize.height() > 0) || canvasSize.isEmpty()) {
        *reason = unreadable;
        return {};
    }
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    document->setRenderHint(Poppler::Document::IgnorePaperColor);
    // The smaller ratio fits the whole page, so a 612×792-point page on a 1000×1000 canvas gives
    // 1.263, about 90.9 dots per inch and roughly 773×1000 pixels.
    const double scale = std::min(canvasSize.width() / pageSize.width(), canvasSize.height() / pageSize.height());
    const double dotsPerInch = 72.0 * scale;
    const QImage rendered = page->renderToImage(dotsPerInch, dotsPerInch);
    if (rendered.isNull())
        *reason = QStringLiteral("the page could not be rendered");
    return rendered;
}

} // namespace PdfPageRenderer
