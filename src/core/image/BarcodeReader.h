#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

// The barcodes in a picture, found by zxing-cpp, which lives in a module of its
// own (kova_barcode_reader.so) that the first picture searched loads: a process
// that reads no code never maps zxing-cpp. Thread-safe.
class BarcodeReader {
public:
    BarcodeReader() = delete;

    struct Found {
        QString format; // zxing-cpp's name of the symbology ("QRCode", "Code128", ...)
        QString text;
        QRect bounds; // around the code's corners, in the picture's pixels, y down
    };

    // The codes found in `image`, every symbology or QR codes alone; none, with the
    // reason logged, when the module cannot be loaded.
    static QList<Found> read(const QImage& image, bool qrCodesOnly);

    // The module's function behind `read`, given a Format_Grayscale8 picture.
    using ModuleRead = void(const QImage& grayscale, bool qrCodesOnly, QList<Found>* found);
    static constexpr const char* moduleFile = "kova_barcode_reader.so";
    static constexpr const char* moduleFunction = "kova_readBarcodes";
};
