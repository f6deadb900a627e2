/*
 * Finds the stretches of a text that draw as emoji and gives the font that draws them in colour.
 * in() walks Qt's grapheme-cluster boundaries, asks showsAsEmoji() about each cluster's code
 * points through ICU, and merges touching clusters into one stretch. colourFont() returns a copy
 * of the given font, with only its family list changed, and only when that family is installed.
 */
#include "core/text/EmojiClusters.h"

#include <QFontDatabase>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

namespace {

constexpr char32_t emojiVariationSelector = 0xFE0F;
constexpr char32_t combiningKeycap = 0x20E3;
const QString colourEmojiFamily = QStringLiteral("Noto Color Emoji");

// A cluster counts as emoji as soon as one code point qualifies: U+FE0F, the combining keycap, or
// ICU's Emoji_Presentation property.
bool showsAsEmoji(QStringView cluster)
{
    for (const char32_t character : cluster.toUcs4()) {
        if (character == emojiVariationSelector || character == combiningKeycap
            || u_hasBinaryProperty(UChar32(character), UCHAR_EMOJI_PRESENTATION))
            return true;
    }
    return false;
}

} // namespace

QList<EmojiClusters::Stretch> EmojiClusters::in(const QString& text)
{
    QList<Stretch> stretches;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    // The loop ends when toNextBoundary() finds no further boundary, because its answer is then no
    // longer past `start`; an empty text gives no stretches.
    for (qsizetype start = 0, end = clusters.toNextBoundary(); end > start; start = end, end = clusters.toNextBoundary()) {
        if (!showsAsEmoji(QStringView(text).sliced(start, end - start)))
            continue;
        // A cluster that starts where the last stretch ends extends that stretch: {0, 2} followed
        // by a cluster at 2 of length 4 becomes {0, 6}.
        if (!stretches.isEmpty() && stretches.last().start + stretches.last().length == start)
            stretches.last().length += end - start;
        else
            stretches.append({start, end - start});
    }
    return stretches;
}

std::optional<QFont> EmojiClusters::colourFont(const QFont& font)
{
    if (!QFontDatabase::hasFamily(colourEmojiFamily))
        return std::nullopt;
    QFont emoji = font;
    emoji.setFamilies({colourEmojiFamily});
    return emoji;
}
