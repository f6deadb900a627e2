#pragma once

#include "core/image/SealedBytes.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <optional>

// Asks a confined decoder process about a picture's sealed bytes: the pictures they
// hold with their properties, and the pixels of one at a size. A decoder that
// crashes, hangs past the time limit, runs out of its memory or answers
// anything malformed fails the picture with `reason` saying so; this process
// goes on. Thread-safe.
class DecoderClient {
public:
    DecoderClient() = delete;

    // The longest a decoder may take to answer before it is killed.
    static constexpr std::chrono::milliseconds defaultTimeLimit = std::chrono::minutes(2);
    static void setTimeLimit(std::chrono::milliseconds limit);

    struct Opened {
        int count = 0;
        QVariantMap properties; // of the first picture
    };
    // Each takes the `name` the decoder's log lines give the picture (never a
    // path it could open: it reads no file but fonts). Every question goes to
    // a decoder of its own; the same sealed bytes go to each.
    static std::optional<Opened> open(const SealedBytes& bytes, const QString& name, QString* reason);
    // The properties of picture `index` (its pixel size).
    static std::optional<QVariantMap> properties(const SealedBytes& bytes, const QString& name, int index, QString* reason);
    // Picture `index` in sRGB at `scaledSize` (its stored size, `storedSize`
    // where known, when invalid), its pixels mapped read-only from the
    // decoder's sealed memory.
    static QImage decode(const SealedBytes& bytes, const QString& name, int index, QSize scaledSize, QSize storedSize,
                         QString* reason);
    // The first page of the PDF document `data` rendered upright to fit
    // `canvasSize`, keeping its aspect ratio, on transparency.
    static QImage renderPdfPage(const QByteArray& data, QSize canvasSize, QString* reason);
};
