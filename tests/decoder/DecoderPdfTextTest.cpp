// The text of a PDF graphic whose font is not embedded, drawn by the confined
// decoder in the installed stand-in of the font.
#include "KernelLandlock.h"

#include "core/image/DecoderClient.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// A one-page PDF, 240 x 100 points, white, with "HH" in black at 60 points in
// the standard font `font`, named only (not embedded).
QByteArray pageWithText(const QByteArray& font)
{
    const QByteArray content = "1 g 0 0 240 100 re f 0 g BT /F1 60 Tf 20 30 Td (HH) Tj ET";
    const QList<QByteArray> objects {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 240 100] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /" + font + " /Encoding /WinAnsiEncoding >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QByteArray table = "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (int i = 0; i < objects.size(); ++i) {
        table += QByteArray::number(pdf.size()).rightJustified(10, '0') + " 00000 n \n";
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const QByteArray tableOffset = QByteArray::number(pdf.size());
    return pdf + table + "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + tableOffset + "\n%%EOF\n";
}

int darkPixels(const QImage& image)
{
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 100 && qAlpha(image.pixel(x, y)) > 200;
    return dark;
}

TEST(DecoderPdfText, StandardFontsNotEmbeddedAreDrawn)
{
    if (!kernelHasLandlock())
        GTEST_SKIP() << "without Landlock the decoder opens no font file";
    for (const char* font : {"Helvetica", "Times-Roman", "Courier-Bold"}) {
        SCOPED_TRACE(font);
        QString reason;
        const QImage page = DecoderClient::renderPdfPage(pageWithText(font), QSize(480, 200), &reason);
        ASSERT_EQ(page.size(), QSize(480, 200)) << reason.toStdString();
        // Two capital H at 120 pixels cover well over a thousand pixels.
        EXPECT_GT(darkPixels(page.convertToFormat(QImage::Format_ARGB32)), 1000);
    }
}

} // namespace
