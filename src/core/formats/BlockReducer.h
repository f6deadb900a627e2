#pragma once

#include <QImage>
#include <QSize>

#include <vector>

// Reduces a picture handed over in bands of rows, top to bottom, by whole factors
// across and down: each pixel of the result is the mean of the block of pixels it
// covers (the blocks at the right and bottom edges may be smaller). Only one row of
// sums is held besides the result, so a large picture never needs to be whole in
// memory. Pixels are 4 bytes (RGBA, premultiplied when they have alpha).
class BlockReducer {
public:
    // The whole factors that reduce `from` to no smaller than `to` (1 where it is not larger).
    static QSize factorsFor(QSize from, QSize to);

    // `result` is null when its memory cannot be had.
    BlockReducer(QSize from, QSize factors, QImage::Format format);

    // The next `count` rows of the picture, `stride` bytes apart.
    void add(const uchar* rows, int count, qsizetype stride);
    QImage result() const { return m_result; }

private:
    void addRow(const uchar* row);
    void emitRow();

    QSize m_from;
    QSize m_factors;
    QImage m_result;
    std::vector<quint64> m_sums; // 4 channels a result pixel
    int m_sourceRow = 0;
    int m_rowsSummed = 0;
};
