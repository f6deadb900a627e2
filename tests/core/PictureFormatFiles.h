#pragma once

// Pictures written by the libraries of the formats Qt's readers lack (libheif,
// OpenJPEG, libtiff), and a small DNG written by hand: what a phone, an editor or a
// camera would hand a lab.
#include <QByteArray>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <libheif/heif.h>
#include <openjpeg.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace kova::test {

// `file` with the 32-bit big-endian numbers after the first `marker` (and `skip`
// bytes) replaced.
inline QByteArray patched(QByteArray file, const QByteArray& marker, int skip, std::initializer_list<quint32> numbers)
{
    qsizetype at = file.indexOf(marker) + marker.size() + skip;
    for (quint32 number : numbers) {
        qToBigEndian(number, file.data() + at);
        at += 4;
    }
    return file;
}

// The bytes of `image` encoded by `encoder` in `context`, all of which it releases.
inline QByteArray encodedHeif(heif_context* context, heif_encoder* encoder, heif_image* image, heif_color_profile_nclx* nclx,
                              heif_encoding_options* options)
{
    heif_context_encode_image(context, image, encoder, options, nullptr);
    const QTemporaryDir folder;
    heif_context_write_to_file(context, folder.filePath(QStringLiteral("picture")).toLocal8Bit().constData());
    heif_encoding_options_free(options);
    heif_nclx_color_profile_free(nclx);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    QFile file(folder.filePath(QStringLiteral("picture")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A HEIF file (HEVC or AV1) of `picture`, stored with `orientation` (EXIF 1-8)
// as rotation and mirror boxes, and a colour description naming `primaries`
// with sRGB's tone curve; with the ICC `profile` too when one is given.
inline QByteArray heifFile(const QImage& picture, heif_compression_format compression, int orientation = 1,
                           heif_color_primaries primaries = heif_color_primaries_ITU_R_BT_709_5, const QByteArray& profile = {})
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    heif_context_get_encoder_for_format(context, compression, &encoder);
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + y * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    nclx->color_primaries = primaries;
    nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
    heif_image_set_nclx_color_profile(image, nclx);
    if (!profile.isEmpty())
        heif_image_set_raw_color_profile(image, "prof", profile.constData(), size_t(profile.size()));
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->output_nclx_profile = nclx;
    options->macOS_compatibility_workaround_no_nclx_profile = 0; // so the file carries its colour description
    options->image_orientation = heif_orientation(orientation);
    return encodedHeif(context, encoder, image, nclx, options);
}

// A lossless 12-bit AVIF file of the 16-bit RGB `picture` with the ICC `profile`:
// each sample is the nearest of the 12-bit steps. (aom takes no 10-bit 4:4:4 from libheif.)
inline QByteArray twelveBitAvifFile(const QImage& picture, const QByteArray& profile)
{
    const int bits = 12, largest = (1 << bits) - 1;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGBX64);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_AV1, &encoder);
    heif_encoder_set_lossless(encoder, 1);
    heif_encoder_set_parameter_string(encoder, "chroma", "444");
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE, &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), bits);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgba64 pixel = reinterpret_cast<const QRgba64*>(rgb.constScanLine(y))[x];
            const quint16 samples[3] = {pixel.red(), pixel.green(), pixel.blue()};
            for (int c = 0; c < 3; ++c)
                qToLittleEndian(quint16((samples[c] * largest + 32767) / 65535), plane + y * stride + (x * 3 + c) * 2);
        }
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR; // no colour transform, so nothing is lost
    nclx->full_range_flag = 1;
    heif_image_set_raw_color_profile(image, "prof", profile.constData(), size_t(profile.size()));
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->output_nclx_profile = nclx;
    return encodedHeif(context, encoder, image, nclx, options);
}

// A lossless JPEG 2000 file (or, with `codestream`, a bare codestream) of the
// components `planes` (each `size` samples of `precision` bits, row by row) in `space`.
inline QByteArray jpeg2000Of(const std::vector<std::vector<int>>& planes, QSize size, int precision, OPJ_COLOR_SPACE space,
                             bool codestream = false)
{
    std::vector<opj_image_cmptparm_t> components(planes.size(), opj_image_cmptparm_t{});
    for (opj_image_cmptparm_t& component : components) {
        component.dx = component.dy = 1;
        component.w = OPJ_UINT32(size.width());
        component.h = OPJ_UINT32(size.height());
        component.prec = OPJ_UINT32(precision);
    }
    opj_image_t* image = opj_image_create(OPJ_UINT32(planes.size()), components.data(), space);
    image->x1 = OPJ_UINT32(size.width());
    image->y1 = OPJ_UINT32(size.height());
    for (size_t c = 0; c < planes.size(); ++c)
        std::copy(planes[c].begin(), planes[c].end(), image->comps[c].data);
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.numresolution = std::min(parameters.numresolution, int(std::log2(std::min(size.width(), size.height()))) + 1);
    opj_codec_t* codec = opj_create_compress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    opj_setup_encoder(codec, &parameters, image);
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("picture"));
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.toLocal8Bit().constData(), OPJ_FALSE);
    const bool written = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    QFile file(path);
    return written && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A JPEG 2000 file (or, with `codestream`, a bare codestream) of `picture`, lossless;
// with a `count` of components above 3, the others repeat the blue one.
inline QByteArray jpeg2000File(const QImage& picture, bool codestream = false, int count = 3)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    std::vector<std::vector<int>> planes(size_t(count), std::vector<int>(size_t(rgb.width()) * size_t(rgb.height())));
    for (int at = 0; at < rgb.width() * rgb.height(); ++at)
        for (int c = 0; c < count; ++c)
            planes[size_t(c)][size_t(at)] = rgb.constScanLine(at / rgb.width())[at % rgb.width() * 3 + std::min(c, 2)];
    return jpeg2000Of(planes, rgb.size(), 8, OPJ_CLRSPC_SRGB, codestream);
}

// A DNG of `picture`: a Bayer mosaic (RGGB) of its linear light in 16 bits,
// uncompressed, with a colour matrix that makes the camera's colours sRGB's
// and a neutral white balance; `orientation` (EXIF 1-8) says how the camera was held.
// A `pixelAspect` other than 1 makes its pixels as much wider than tall as it says.
inline QByteArray dngFile(const QImage& picture, quint32 orientation = 1, double pixelAspect = 1)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const quint32 width = quint32(rgb.width()), height = quint32(rgb.height());
    struct Entry {
        quint16 tag, type;
        std::vector<quint32> values; // BYTE, ASCII, SHORT and LONG values; two per (S)RATIONAL
    };
    std::vector<quint32> colorMatrix; // XYZ to linear sRGB
    for (double value : {3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570})
        colorMatrix.insert(colorMatrix.end(), {quint32(qint32(std::lround(value * 10000))), 10000});
    std::vector<Entry> entries{
        {254, 4, {0}}, {256, 4, {width}}, {257, 4, {height}}, {258, 3, {16}}, {259, 3, {1}}, {262, 3, {32803}},
        {273, 4, {0}}, {274, 3, {orientation}}, {277, 3, {1}}, {278, 4, {height}}, {279, 4, {width * height * 2}},
        {284, 3, {1}}, {33421, 3, {2, 2}}, {33422, 1, {0, 1, 1, 2}}, {50706, 1, {1, 4, 0, 0}},
        {50708, 2, {'K', 'o', 'v', 'a', 0}}, {50717, 4, {65535}}, {50721, 10, colorMatrix},
        {50728, 5, {1, 1, 1, 1, 1, 1}}, {50778, 3, {21}}};
    if (pixelAspect != 1) // DefaultScale, across and down, after WhiteLevel
        entries.insert(entries.begin() + 17, {50718, 5, {quint32(std::lround(pixelAspect * 1000)), 1000, 1, 1}});
    const auto append = [](QByteArray& to, quint32 value, int bytes) {
        for (int at = 0; at < bytes; ++at)
            to.append(char(value >> (8 * at)));
    };
    QByteArray file("II*\0\x08\0\0\0", 8);
    QByteArray extra; // values longer than four bytes, after the directory
    const quint32 directoryEnd = 8 + 2 + quint32(entries.size()) * 12 + 4;
    append(file, quint32(entries.size()), 2);
    for (const Entry& entry : entries) {
        const int size = entry.type == 3 ? 2 : entry.type <= 2 ? 1 : 4;
        append(file, entry.tag, 2), append(file, entry.type, 2);
        append(file, quint32(entry.values.size()) / (entry.type >= 5 ? 2 : 1), 4);
        QByteArray value;
        for (quint32 number : entry.values)
            append(value, number, size);
        if (value.size() > 4)
            append(file, directoryEnd + quint32(extra.size()), 4), extra.append(value);
        else
            file.append(value.leftJustified(4, '\0'));
    }
    append(file, 0, 4);
    file.append(extra);
    qToLittleEndian(quint32(file.size()), file.data() + 8 + 2 + 6 * 12 + 8); // the strip's offset, in the seventh entry
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const double v = rgb.constScanLine(y)[x * 3 + (y % 2) + (x % 2)] / 255.0;
            append(file, quint32(std::lround(65535 * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4)))), 2);
        }
    return file;
}

// How a TIFF written by libtiff stores its picture.
struct TiffLayout {
    quint16 photometric = PHOTOMETRIC_RGB;
    quint16 bitsPerSample = 8;
    bool alpha = false; // unassociated, after the colour samples
    quint16 compression = COMPRESSION_ADOBE_DEFLATE;
    quint16 orientation = ORIENTATION_TOPLEFT;
    quint32 tileSide = 0; // in strips of 16 rows when 0
    QByteArray profile = {}; // ICC
};

// The samples of a pixel (8-bit values) as `layout` stores them: grey from its green,
// CMYK as the plain complement, a palette index from `palette`.
inline std::vector<quint32> tiffSamples(QRgb pixel, const TiffLayout& layout, const QVector<QRgb>& palette)
{
    std::vector<quint32> samples;
    switch (layout.photometric) {
    case PHOTOMETRIC_MINISBLACK: samples = {quint32(qGreen(pixel))}; break;
    case PHOTOMETRIC_PALETTE: samples = {quint32(std::max<qsizetype>(0, palette.indexOf(pixel | 0xFF000000)))}; break;
    case PHOTOMETRIC_SEPARATED: samples = {255u - qRed(pixel), 255u - qGreen(pixel), 255u - qBlue(pixel), 0}; break;
    default: samples = {quint32(qRed(pixel)), quint32(qGreen(pixel)), quint32(qBlue(pixel))};
    }
    if (layout.alpha)
        samples.push_back(quint32(qAlpha(pixel)));
    return samples;
}

// A TIFF written by libtiff as `layout` says, of the `width` x `height` pixels `pixelAt`
// gives (non-premultiplied); a palette picture takes its colours from `palette`.
inline QByteArray tiffFile(int width, int height, const std::function<QRgb(int x, int y)>& pixelAt, const TiffLayout& layout,
                           const QVector<QRgb>& palette = {})
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("picture.tif"));
    TIFF* tiff = TIFFOpen(path.toLocal8Bit().constData(), "w");
    const auto samples = quint16(tiffSamples(0, layout, palette).size());
    const std::pair<ttag_t, quint32> fields[] = {{TIFFTAG_IMAGEWIDTH, width}, {TIFFTAG_IMAGELENGTH, height},
        {TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample}, {TIFFTAG_SAMPLESPERPIXEL, samples}, {TIFFTAG_PHOTOMETRIC, layout.photometric},
        {TIFFTAG_COMPRESSION, layout.compression}, {TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG}, {TIFFTAG_ORIENTATION, layout.orientation},
        {layout.tileSide ? TIFFTAG_TILEWIDTH : TIFFTAG_ROWSPERSTRIP, layout.tileSide ? layout.tileSide : 16},
        {layout.tileSide ? TIFFTAG_TILELENGTH : TIFFTAG_ROWSPERSTRIP, layout.tileSide ? layout.tileSide : 16}};
    for (const auto& [tag, value] : fields)
        TIFFSetField(tiff, tag, value);
    if (layout.alpha) {
        const quint16 kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    if (!layout.profile.isEmpty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, quint32(layout.profile.size()), layout.profile.constData());
    if (layout.compression == COMPRESSION_JPEG) {
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 95);
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB); // rows given as RGB
    }
    std::vector<quint16> colourMap(3 * 256, 0);
    for (qsizetype index = 0; index < std::min<qsizetype>(palette.size(), 256); ++index)
        for (int channel = 0; channel < 3; ++channel)
            colourMap[size_t(channel * 256 + index)] = quint16(257 * ((palette[index] >> (16 - 8 * channel)) & 0xFF));
    if (layout.photometric == PHOTOMETRIC_PALETTE)
        TIFFSetField(tiff, TIFFTAG_COLORMAP, colourMap.data(), colourMap.data() + 256, colourMap.data() + 512);
    const int bytes = layout.bitsPerSample / 8;
    const size_t rowBytes = size_t(width) * samples * bytes;
    std::vector<uchar> rows(rowBytes * (layout.tileSide ? height : 1)); // all of them for tiles
    for (int y = 0; y < height; ++y) {
        uchar* row = rows.data() + (layout.tileSide ? rowBytes * y : 0);
        for (int x = 0; x < width; ++x) {
            const std::vector<quint32> values = tiffSamples(pixelAt(x, y), layout, palette);
            for (size_t sample = 0; sample < values.size(); ++sample) {
                const quint32 value = bytes == 2 && layout.photometric != PHOTOMETRIC_PALETTE ? values[sample] * 257 : values[sample];
                std::memcpy(row + (size_t(x) * samples + sample) * bytes, &value, size_t(bytes)); // the machine's order, little-endian
            }
        }
        if (!layout.tileSide)
            TIFFWriteScanline(tiff, row, quint32(y), 0);
    }
    const size_t side = layout.tileSide, pixelBytes = rowBytes / size_t(width);
    std::vector<uchar> tile(side * side * pixelBytes);
    for (size_t top = 0; side && top < size_t(height); top += side)
        for (size_t left = 0; left < size_t(width); left += side) {
            for (size_t y = 0; y < side; ++y)
                for (size_t x = 0; x < side * pixelBytes; ++x) // past the picture: filler
                    tile[y * side * pixelBytes + x] = rows[std::min(top + y, size_t(height) - 1) * rowBytes + std::min(left * pixelBytes + x, rowBytes - 1)];
            TIFFWriteTile(tiff, tile.data(), quint32(left), quint32(top), 0, 0);
        }
    TIFFClose(tiff);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A TIFF of `picture`, as `layout` says.
inline QByteArray tiffFile(const QImage& picture, const TiffLayout& layout, const QVector<QRgb>& palette = {})
{
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    return tiffFile(argb.width(), argb.height(), [&](int x, int y) { return argb.pixel(x, y); }, layout, palette);
}

// A photo-like picture in sRGB: smooth colour gradients under a white band (where
// a raw development's automatic brightness finds its white).
inline QImage gradientPhoto(int width, int height)
{
    QImage photo(width, height, QImage::Format_RGB888);
    photo.setColorSpace(QColorSpace::SRgb);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool band = y < height / 8;
            photo.setPixel(x, y, band ? qRgb(255, 255, 255) : qRgb(40 + 180 * x / width, 200 - 150 * y / height, 60 + 120 * (x + y) / (width + height)));
        }
    return photo;
}

// The mean difference of the colour channels of two pictures of one size.
inline double meanDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 255;
    const QImage first = a.convertToFormat(QImage::Format_RGB888), second = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width() * 3; ++x)
            sum += std::abs(int(first.constScanLine(y)[x]) - int(second.constScanLine(y)[x]));
    return sum / (double(first.width()) * first.height() * 3);
}

} // namespace kova::test
