// The HEIF encoder module: libheif's HEVC encoder behind HeifEncoder::encode.
#include "core/formats/HeifEncoder.h"
#include "core/formats/HeifHandles.h"

#include <cstring>
#include <memory>

// The encoder is exported with C linkage, so its symbol keeps its plain name.
extern "C" Q_DECL_EXPORT HeifEncoder::ModuleEncode kova_encodeHeic;

namespace {

using namespace HeifHandles;
using Encoder = std::unique_ptr<heif_encoder, ReleasedBy<&heif_encoder_release>>;

// This is libheif's writer callback. Each chunk is appended to the QByteArray given as the user
// pointer, so the whole file is built in memory, and success is reported for every chunk.
heif_error appendTo(heif_context*, const void* data, size_t size, void* file)
{
    static_cast<QByteArray*>(file)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// An 8-bit RGB(A) libheif picture holding the pixels of `image`, described as sRGB.
Image encoderInput(const QImage& image, QString* reason)
{
    const bool alpha = image.hasAlphaChannel();
    // Converting to a byte-per-channel interleaved layout lets rows go straight into libheif's
    // plane; alpha is kept only when the image has it.
    const QImage rows = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    heif_image* created = nullptr;
    if (!succeeded(heif_image_create(rows.width(), rows.height(), heif_colorspace_RGB,
                                     alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &created), reason))
        return nullptr;
    Image input(created);
    if (!succeeded(heif_image_add_plane(input.get(), heif_channel_interleaved, rows.width(), rows.height(), 8), reason))
        return nullptr;
    int stride = 0;
    uchar* plane = heif_image_get_plane(input.get(), heif_channel_interleaved, &stride);
    const qsizetype rowBytes = qsizetype(rows.width()) * (alpha ? 4 : 3);
    // libheif's stride can differ from Qt's, so rows are copied one at a time, each only rowBytes
    // long (a 100-pixel RGB row copies 300 bytes).
    for (int y = 0; y < rows.height(); ++y)
        memcpy(plane + qsizetype(y) * stride, rows.constScanLine(y), size_t(rowBytes));
    // The colour profile gives BT.709 primaries, the sRGB transfer curve and full range; the
    // BT.601 matrix governs the YCbCr conversion.
    const Nclx nclx(heif_nclx_color_profile_alloc());
    nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
    nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
    nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
    nclx->full_range_flag = 1;
    heif_image_set_nclx_color_profile(input.get(), nclx.get());
    return input;
}

} // namespace

bool kova_encodeHeic(const QImage& image, int quality, const QByteArray& exif, QByteArray* file, QString* reason)
{
    const Context context(heif_context_alloc());
    heif_encoder* created = nullptr;
    // Each step returns false as soon as one fails, and the RAII handles release whatever was
    // already made.
    if (!context || !succeeded(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &created), reason))
        return false;
    const Encoder encoder(created);
    const Image input = encoderInput(image, reason);
    heif_image_handle* handle = nullptr;
    if (!input || !succeeded(heif_encoder_set_lossy_quality(encoder.get(), quality), reason)
        || !succeeded(heif_context_encode_image(context.get(), input.get(), encoder.get(), nullptr, &handle), reason))
        return false;
    const Handle encoded(handle);
    // EXIF attaches to the encoded image's handle, so it can only follow encoding; an empty `exif`
    // adds none.
    if (!exif.isEmpty() && !succeeded(heif_context_add_exif_metadata(context.get(), encoded.get(), exif.constData(), int(exif.size())), reason))
        return false;
    // Writer API version 1. `file` travels as the user pointer, so appendTo accumulates the output
    // there.
    heif_writer writer{1, &appendTo};
    return succeeded(heif_context_write(context.get(), &writer, file), reason);
}
