#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// The first page of a PDF document's bytes rendered through Poppler: upright
// (the page's own rotation applied), scaled to fit `canvasSize` keeping its
// aspect ratio, on transparency; the caller centres it on its canvas.
namespace PdfPageRenderer {

// What a damaged or locked document, or one without pages, is refused as.
inline const QString unreadable = QStringLiteral("not a readable PDF document");

// Routes Poppler's complaints about damaged files to the log; before the
// decoder is confined.
void prepare();
// The rendered page; null, with `reason` set, when there is none.
QImage render(const QByteArray& data, QSize canvasSize, QString* reason);

} // namespace PdfPageRenderer
