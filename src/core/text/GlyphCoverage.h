#pragma once

#include <QFont>
#include <QString>

// Which characters of a text no installed font draws: those that Qt's font
// fallback (fontconfig's, on this platform) leaves to the missing-glyph box.
class GlyphCoverage {
public:
    // The characters of `text` that neither `font` nor any fallback font has,
    // each once, in the order they first appear; empty when all are drawn.
    // Spaces, controls and invisible format characters are never counted.
    static QString missingCharacters(const QString& text, const QFont& font);
};
