#pragma once

#include <QFont>
#include <QList>
#include <QString>

#include <optional>

// Where a text shows emoji, and the font that draws them in their colours.
// Qt's font fallback takes the first installed font with an outline for a
// character, so without this an emoji is drawn as a black outline of a text
// font (DejaVu Sans has many) though a colour emoji font is installed.
class EmojiClusters {
public:
    struct Stretch {
        qsizetype start = 0;
        qsizetype length = 0;
    };

    // The grapheme clusters of `text` that show as emoji: those with a
    // character of emoji presentation (faces, flags, skin tones, joined
    // sequences), or asked for as emoji by the variation selector U+FE0F or as
    // a keycap. Adjacent clusters make one stretch.
    static QList<Stretch> in(const QString& text);
    // `font` in the colour emoji family at its size; none when no such family is installed.
    static std::optional<QFont> colourFont(const QFont& font);
};
