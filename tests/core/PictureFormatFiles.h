#pragma once

// Pictures written by the libraries of the formats Qt's readers lack (libheif,
// OpenJPEG), and a small DNG written by hand: what a phone, an editor or a
// camera would hand a lab.
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QtEndian>

#include <libheif/heif.h>
#include <openjpeg.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace kova::test {

// A HEIF file (HEVC or AV1) of `picture`, stored with `orientation` (EXIF 1-8)
// as rotation and mirror boxes: the file holds the pixels turned back. Its
// colour description names `primaries` (sRGB's by default) and sRGB's tone curve.
inline QByteArray heifFile(const QImage& picture, heif_compression_format compression, int orientation = 1,
                           heif_color_primaries primaries = heif_color_primaries_ITU_R_BT_709_5)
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
    nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
    nclx->full_range_flag = 1;
    heif_image_set_nclx_color_profile(image, nclx);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->output_nclx_profile = nclx;
    options->macOS_compatibility_workaround_no_nclx_profile = 0; // so the file carries its colour description
    options->image_orientation = heif_orientation(orientation);
    heif_context_encode_image(context, image, encoder, options, nullptr);
    QByteArray file;
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* out) {
                           static_cast<QByteArray*>(out)->append(static_cast<const char*>(data), qsizetype(size));
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    heif_context_write(context, &writer, &file);
    heif_encoding_options_free(options);
    heif_nclx_color_profile_free(nclx);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return file;
}

// A JPEG 2000 file (or, with `codestream`, a bare codestream) of `picture`, lossless.
inline QByteArray jpeg2000File(const QImage& picture, bool codestream = false)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    opj_image_cmptparm_t components[3];
    std::memset(components, 0, sizeof components);
    for (opj_image_cmptparm_t& component : components) {
        component.dx = component.dy = 1;
        component.w = OPJ_UINT32(rgb.width());
        component.h = OPJ_UINT32(rgb.height());
        component.prec = 8;
    }
    opj_image_t* image = opj_image_create(3, components, OPJ_CLRSPC_SRGB);
    image->x1 = OPJ_UINT32(rgb.width());
    image->y1 = OPJ_UINT32(rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            for (int c = 0; c < 3; ++c)
                image->comps[c].data[y * rgb.width() + x] = rgb.constScanLine(y)[x * 3 + c];
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    opj_codec_t* codec = opj_create_compress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    opj_setup_encoder(codec, &parameters, image);
    struct Out {
        QByteArray bytes;
        qint64 at = 0;
    } out;
    opj_stream_t* stream = opj_stream_default_create(OPJ_FALSE);
    opj_stream_set_user_data(stream, &out, nullptr);
    opj_stream_set_write_function(stream, [](void* data, OPJ_SIZE_T size, void* user) -> OPJ_SIZE_T {
        auto* target = static_cast<Out*>(user);
        if (target->bytes.size() < target->at + qint64(size))
            target->bytes.resize(target->at + qint64(size));
        std::memcpy(target->bytes.data() + target->at, data, size);
        target->at += qint64(size);
        return size;
    });
    opj_stream_set_skip_function(stream, [](OPJ_OFF_T count, void* user) -> OPJ_OFF_T {
        static_cast<Out*>(user)->at += count;
        return count;
    });
    opj_stream_set_seek_function(stream, [](OPJ_OFF_T to, void* user) -> OPJ_BOOL {
        static_cast<Out*>(user)->at = to;
        return OPJ_TRUE;
    });
    const bool written = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return written ? out.bytes : QByteArray();
}

// A DNG of `picture`: a Bayer mosaic (RGGB) of its linear light in 16 bits,
// uncompressed, with a colour matrix that makes the camera's colours sRGB's
// and a neutral white balance; `orientation` (EXIF 1-8) says how the camera was held.
inline QByteArray dngFile(const QImage& picture, quint32 orientation = 1)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const quint32 width = quint32(rgb.width()), height = quint32(rgb.height());
    struct Entry {
        quint16 tag, type;
        quint32 count;
        std::vector<quint32> values; // SHORT, LONG and BYTE values; two per RATIONAL
    };
    const auto matrix = [](double value) { return quint32(qint32(std::lround(value * 10000))); };
    const std::vector<Entry> entries{
        {254, 4, 1, {0}}, {256, 4, 1, {width}}, {257, 4, 1, {height}}, {258, 3, 1, {16}}, {259, 3, 1, {1}},
        {262, 3, 1, {32803}}, {273, 4, 1, {0}}, {274, 3, 1, {orientation}}, {277, 3, 1, {1}}, {278, 4, 1, {height}},
        {279, 4, 1, {width * height * 2}}, {284, 3, 1, {1}}, {33421, 3, 2, {2, 2}}, {33422, 1, 4, {0, 1, 1, 2}},
        {50706, 1, 4, {1, 4, 0, 0}}, {50708, 2, 5, {'K', 'o', 'v', 'a', 0}}, {50717, 4, 1, {65535}},
        {50721, 10, 9, {matrix(3.2406), 10000, matrix(-1.5372), 10000, matrix(-0.4986), 10000,
                        matrix(-0.9689), 10000, matrix(1.8758), 10000, matrix(0.0415), 10000,
                        matrix(0.0557), 10000, matrix(-0.2040), 10000, matrix(1.0570), 10000}},
        {50728, 5, 3, {1, 1, 1, 1, 1, 1}}, {50778, 3, 1, {21}}};
    QByteArray file("II*\0\x08\0\0\0", 8);
    QByteArray extra; // values longer than four bytes, after the directory
    const quint32 directoryEnd = 8 + 2 + quint32(entries.size()) * 12 + 4;
    const auto append16 = [](QByteArray& to, quint32 value) { to.append(char(value & 0xFF)).append(char(value >> 8)); };
    const auto append32 = [&](QByteArray& to, quint32 value) { append16(to, value & 0xFFFF), append16(to, value >> 16); };
    append16(file, quint16(entries.size()));
    for (const Entry& entry : entries) {
        append16(file, entry.tag), append16(file, entry.type), append32(file, entry.count);
        QByteArray value;
        for (quint32 number : entry.values)
            entry.type == 3 ? append16(value, number) : (entry.type == 1 || entry.type == 2) ? void(value.append(char(number))) : append32(value, number);
        if (value.size() <= 4) {
            file.append(value.leftJustified(4, '\0'));
        } else {
            append32(file, directoryEnd + quint32(extra.size()));
            extra.append(value);
        }
    }
    append32(file, 0);
    file.append(extra);
    const quint32 pixels = quint32(file.size());
    qToLittleEndian(pixels, file.data() + 8 + 2 + 6 * 12 + 8); // StripOffsets, the seventh entry
    const auto linear = [](int value) {
        const double v = value / 255.0;
        return quint32(std::lround(65535 * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4))));
    };
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            append16(file, linear(rgb.constScanLine(y)[x * 3 + (y % 2) + (x % 2)]));
    return file;
}

} // namespace kova::test

namespace kova::test {

// A photo-like test picture: smooth colour gradients, with a white band (so
// that a raw development's automatic brightness has its white point).
inline QImage gradientPhoto(int width, int height)
{
    QImage photo(width, height, QImage::Format_RGB888);
    photo.setColorSpace(QColorSpace::SRgb);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uchar* pixel = photo.scanLine(y) + x * 3;
            const bool band = y < height / 8;
            pixel[0] = band ? 255 : uchar(40 + 180 * x / width);
            pixel[1] = band ? 255 : uchar(200 - 150 * y / height);
            pixel[2] = band ? 255 : uchar(60 + 120 * (x + y) / (width + height));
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
