#pragma once

#include <QByteArray>

// The ICC profile stored in a PNG (its iCCP chunk), WebP (its ICCP chunk) or
// TIFF (the profile tag of its first directory) file, read from the file's
// bytes: Qt's readers drop the profiles they cannot use, so the converter would
// never see them. Input is untrusted: every length is checked, and a compressed
// profile is inflated to a bounded size.
class EmbeddedIccProfile {
public:
    EmbeddedIccProfile() = delete;

    // The largest profile read.
    static constexpr qsizetype maxProfileBytes = 16 << 20;

    // The profile of `data`; empty when it is not a PNG, WebP or TIFF file,
    // holds no profile, or the profile is malformed or too large.
    static QByteArray in(const QByteArray& data);
};
