/*
 * Shrinks a picture fed to add() in bands of rows by averaging blocks of 4-byte pixels. At factors
 * 1 x 1 rows are copied straight into the result. Otherwise each row is added per channel into one
 * row of column totals, and once a block's rows are in, or the picture ends, emitRow() writes the
 * rounded means and clears the totals.
 */
#include "core/formats/BlockReducer.h"

#include <algorithm>
#include <cstring>

QSize BlockReducer::factorsFor(QSize from, QSize to)
{
    if (to.isEmpty())
        return {1, 1};
    // 4000 x 3000 towards 1000 x 1000 gives 4 x 3; the floor of 1 keeps sides that are already
    // small.
    return {std::max(1, from.width() / to.width()), std::max(1, from.height() / to.height())};
}

BlockReducer::BlockReducer(QSize from, QSize factors, QImage::Format format)
    : m_from(from)
    , m_factors(factors)
    , m_result((from.width() + factors.width() - 1) / factors.width(), (from.height() + factors.height() - 1) / factors.height(), format)
    , m_sums(size_t(m_result.width()) * 4, 0)
{
}

void BlockReducer::add(const uchar* rows, int count, qsizetype stride)
{
    for (int row = 0; row < count && m_sourceRow < m_from.height() && !m_result.isNull(); ++row)
        addRow(rows + row * stride);
}

void BlockReducer::addRow(const uchar* row)
{
    if (m_factors == QSize(1, 1)) {
        memcpy(m_result.scanLine(m_sourceRow++), row, size_t(m_from.width()) * 4);
        return;
    }
    for (int x = 0; x < m_from.width(); ++x) {
        quint64* sum = m_sums.data() + size_t(x / m_factors.width()) * 4;
        for (int channel = 0; channel < 4; ++channel)
            sum[channel] += row[x * 4 + channel];
    }
    ++m_rowsSummed;
    ++m_sourceRow;
    if (m_rowsSummed == m_factors.height() || m_sourceRow == m_from.height())
        emitRow();
}

void BlockReducer::emitRow()
{
    uchar* line = m_result.scanLine((m_sourceRow - 1) / m_factors.height());
    for (int x = 0; x < m_result.width(); ++x) {
        // A width of 10 at factor 3 gives 4 result columns, the last averaging a single source
        // column.
        const int columns = std::min(m_factors.width(), m_from.width() - x * m_factors.width());
        const quint64 pixels = quint64(columns) * quint64(m_rowsSummed);
        for (int channel = 0; channel < 4; ++channel)
            line[x * 4 + channel] = uchar((m_sums[size_t(x) * 4 + channel] + pixels / 2) / pixels);
    }
    std::fill(m_sums.begin(), m_sums.end(), 0);
    m_rowsSummed = 0;
}
