#include "core/formats/HeifCodec.h"

#include "core/formats/ColorProfileConverter.h"
#include "core/formats/PictureLimits.h"
#include "core/formats/ReleasedBy.h"

#include <QColorSpace>
#include <QPointF>

#include <libheif/heif.h>

#include <memory>

namespace {

using Context = std::unique_ptr<heif_context, ReleasedBy<&heif_context_free>>;
using Handle = std::unique_ptr<heif_image_handle, ReleasedBy<&heif_image_handle_release>>;
using Image = std::unique_ptr<heif_image, ReleasedBy<&heif_image_release>>;
using Encoder = std::unique_ptr<heif_encoder, ReleasedBy<&heif_encoder_release>>;
using Nclx = std::unique_ptr<heif_color_profile_nclx, ReleasedBy<&heif_nclx_color_profile_free>>;
using DecodingOptions = std::unique_ptr<heif_decoding_options, ReleasedBy<&heif_decoding_options_free>>;

bool succeeded(const heif_error& error, QString* reason)
{
    if (error.code == heif_error_Ok)
        return true;
    *reason = QString::fromUtf8(error.message);
    return false;
}

// The primary picture of `data`, which must outlive it. libheif refuses
// pictures with a side above the limit while it reads the boxes.
struct Primary {
    Context context;
    Handle handle;
};

std::optional<Primary> openPrimary(const QByteArray& data, QString* reason)
{
    Primary primary{Context(heif_context_alloc()), nullptr};
    if (!primary.context) {
        *reason = QStringLiteral("no memory for the HEIF reader");
        return std::nullopt;
    }
    heif_context_set_maximum_image_size_limit(primary.context.get(), PictureLimits::maxSide);
    heif_image_handle* handle = nullptr;
    if (!succeeded(heif_context_read_from_memory_without_copy(primary.context.get(), data.constData(), size_t(data.size()), nullptr), reason)
        || !succeeded(heif_context_get_primary_image_handle(primary.context.get(), &handle), reason))
        return std::nullopt;
    primary.handle.reset(handle);
    return primary;
}

// Sizes already turned by the rotation box and cut by the clean aperture.
QSize sizeOf(const heif_image_handle* handle)
{
    return {heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)};
}

QColorSpace::TransferFunction transferOf(heif_transfer_characteristics transfer)
{
    switch (transfer) {
    case heif_transfer_characteristic_linear: return QColorSpace::TransferFunction::Linear;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_M: return QColorSpace::TransferFunction::Gamma;
    default: return QColorSpace::TransferFunction::SRgb; // sRGB, and the BT.709 family it approximates
    }
}

// The colour space a colour description (nclx) states.
QColorSpace colorSpaceOf(const heif_color_profile_nclx& nclx)
{
    if (nclx.color_primaries == heif_color_primaries_ITU_R_BT_709_5 || nclx.color_primaries == heif_color_primaries_unspecified)
        return QColorSpace(QColorSpace::SRgb);
    return QColorSpace(QPointF(nclx.color_primary_white_x, nclx.color_primary_white_y),
                       QPointF(nclx.color_primary_red_x, nclx.color_primary_red_y),
                       QPointF(nclx.color_primary_green_x, nclx.color_primary_green_y),
                       QPointF(nclx.color_primary_blue_x, nclx.color_primary_blue_y),
                       transferOf(nclx.transfer_characteristics), 2.2f);
}

// The ICC profile of the picture; empty when it has none.
QByteArray iccProfileOf(const heif_image_handle* handle)
{
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return {};
    QByteArray profile(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)), Qt::Uninitialized);
    return heif_image_handle_get_raw_color_profile(handle, profile.data()).code == heif_error_Ok ? profile : QByteArray();
}

// The colour space of a picture without an ICC profile: its colour description, else sRGB.
QColorSpace describedColorSpaceOf(const heif_image_handle* handle)
{
    heif_color_profile_nclx* nclx = nullptr;
    const heif_error error = heif_image_handle_get_nclx_color_profile(handle, &nclx);
    const Nclx owned(nclx); // handed out with the error of unknown primaries too
    return error.code == heif_error_Ok ? colorSpaceOf(*owned) : QColorSpace(QColorSpace::SRgb);
}

// The decoded pixels, handed over without a copy: the image owns the libheif picture.
QImage wrapped(Image decoded, bool hasAlpha)
{
    int stride = 0;
    uchar* pixels = heif_image_get_plane(decoded.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    if (!pixels || width <= 0 || height <= 0)
        return {};
    heif_image* owner = decoded.release();
    return QImage(pixels, width, height, stride, hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888,
                  [](void* picture) { heif_image_release(static_cast<heif_image*>(picture)); }, owner);
}

heif_error appendTo(heif_context*, const void* data, size_t size, void* file)
{
    static_cast<QByteArray*>(file)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// An 8-bit RGB(A) libheif picture holding the pixels of `image`, described as sRGB.
Image encoderInput(const QImage& image, QString* reason)
{
    const bool alpha = image.hasAlphaChannel();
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
    for (int y = 0; y < rows.height(); ++y)
        memcpy(plane + qsizetype(y) * stride, rows.constScanLine(y), size_t(rowBytes));
    const Nclx nclx(heif_nclx_color_profile_alloc());
    nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
    nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
    nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
    nclx->full_range_flag = 1;
    heif_image_set_nclx_color_profile(input.get(), nclx.get());
    return input;
}

} // namespace

std::optional<QSize> HeifCodec::uprightSize(const QByteArray& data, QString* reason)
{
    const std::optional<Primary> primary = openPrimary(data, reason);
    if (!primary)
        return std::nullopt;
    return sizeOf(primary->handle.get());
}

QImage HeifCodec::decode(const QByteArray& data, QString* reason)
{
    const std::optional<Primary> primary = openPrimary(data, reason);
    if (!primary || !PictureLimits::isAcceptable(sizeOf(primary->handle.get()), reason))
        return {};
    const bool hasAlpha = heif_image_handle_has_alpha_channel(primary->handle.get());
    const DecodingOptions options(heif_decoding_options_alloc());
    options->convert_hdr_to_8bit = 1;
    options->strict_decoding = 1;
    heif_image* decoded = nullptr;
    if (!succeeded(heif_decode_image(primary->handle.get(), &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get()), reason))
        return {};
    QImage image = wrapped(Image(decoded), hasAlpha);
    if (image.isNull()) {
        *reason = QStringLiteral("the decoder gave no pixels");
        return {};
    }
    // libheif decodes the coded picture at the size its stream codes, whatever the
    // file states; the pictures' users go by the stated size, which the limits were
    // checked against.
    const QSize stated = sizeOf(primary->handle.get());
    if (image.size() != stated) {
        *reason = QStringLiteral("the coded picture (%1 x %2 pixels) is not the size the file states (%3 x %4 pixels)")
                      .arg(image.width()).arg(image.height()).arg(stated.width()).arg(stated.height());
        return {};
    }
    const QByteArray profile = iccProfileOf(primary->handle.get());
    if (!profile.isEmpty())
        return ColorProfileConverter::toSRGB(image, profile);
    image.setColorSpace(describedColorSpaceOf(primary->handle.get()));
    return image;
}

std::optional<QByteArray> HeifCodec::encode(const QImage& image, int quality, const QByteArray& exif, QString* reason)
{
    const Context context(heif_context_alloc());
    heif_encoder* created = nullptr;
    if (!context || !succeeded(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &created), reason))
        return std::nullopt;
    const Encoder encoder(created);
    const Image input = encoderInput(image, reason);
    heif_image_handle* handle = nullptr;
    if (!input || !succeeded(heif_encoder_set_lossy_quality(encoder.get(), quality), reason)
        || !succeeded(heif_context_encode_image(context.get(), input.get(), encoder.get(), nullptr, &handle), reason))
        return std::nullopt;
    const Handle encoded(handle);
    if (!exif.isEmpty() && !succeeded(heif_context_add_exif_metadata(context.get(), encoded.get(), exif.constData(), int(exif.size())), reason))
        return std::nullopt;
    QByteArray file;
    heif_writer writer{1, &appendTo};
    if (!succeeded(heif_context_write(context.get(), &writer, &file), reason))
        return std::nullopt;
    return file;
}
