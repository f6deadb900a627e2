#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Brings a picture one of Qt's readers decoded into sRGB: through the ICC
// profile stored in the file (read from its bytes, since Qt drops the profiles
// it cannot use) with ColorProfileConverter, else through the colour space
// Qt's reader gave it; a picture without either is taken as sRGB.
class PictureInSRGB {
public:
    PictureInSRGB() = delete;

    // `decoded` from the file `data`, in sRGB; null when there is no memory for it.
    static QImage of(QImage decoded, const QByteArray& data);
    // Logs, naming the file `origin`, that the profile of `image` could not be
    // used, when that is so.
    static void logUnusableProfile(const QImage& image, const QString& origin);
};
