/*
 * Reports the characters that come out as the missing-glyph box. The whole text is first laid out
 * on one line with the font and its fallbacks. Only when glyph 0 turns up somewhere is each code
 * point checked on its own, against the glyph runs of its range in that same layout.
 */
#include "core/text/GlyphCoverage.h"

#include <QGlyphRun>
#include <QTextLayout>

namespace {

bool isInvisible(char32_t character)
{
    const QChar::Category category = QChar::category(character);
    // Spaces, controls and format characters are skipped, because they draw nothing and may
    // legitimately map to no glyph.
    return QChar::isSpace(character) || category == QChar::Other_Control || category == QChar::Other_Format;
}

// Whether a glyph run of the laid-out range holds the missing-glyph box,
// which is glyph 0 of every font.
bool hasMissingGlyph(const QList<QGlyphRun>& runs)
{
    for (const QGlyphRun& run : runs) {
        if (run.glyphIndexes().contains(0))
            return true;
    }
    return false;
}

} // namespace

QString GlyphCoverage::missingCharacters(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    // This is the fast path: one scan of the whole layout, and when no glyph 0 appears the answer
    // is empty.
    if (!hasMissingGlyph(layout.glyphRuns()))
        return {};
    QString missing;
    for (qsizetype at = 0; at < text.size();) {
        // A valid surrogate pair becomes one code point; a lone surrogate is taken as it stands,
        // one unit long.
        const char32_t character = text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()
            ? QChar::surrogateToUcs4(text.at(at), text.at(at + 1))
            : text.at(at).unicode();
        const int length = QChar::requiresSurrogates(character) ? 2 : 1;
        const QString written = text.mid(at, length);
        // Characters already listed are skipped, so each appears once; glyphRuns(at, length)
        // limits the check to this character's own range.
        if (!isInvisible(character) && !missing.contains(written) && hasMissingGlyph(layout.glyphRuns(int(at), length)))
            missing += written;
        at += length;
    }
    return missing;
}
