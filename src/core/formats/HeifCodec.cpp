#include "core/formats/HeifCodec.h"

#include "core/formats/ColorProfileConverter.h"
#include "core/formats/HeifHandles.h"
#include "core/formats/PictureLimits.h"

#include <QColorSpace>
#include <QPointF>
#include <QtEndian>

#include <algorithm>
#include <memory>

namespace {

using namespace HeifHandles;
using DecodingOptions = std::unique_ptr<heif_decoding_options, ReleasedBy<&heif_decoding_options_free>>;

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

// The primary picture decoded to interleaved RGB samples in `chroma`; none, with
// the `reason`, when libheif fails or codes a size other than the one the file
// states (the pictures' users go by the stated size, which the limits were checked
// against, while libheif decodes the size its stream codes).
Image decodedAs(const heif_image_handle* handle, heif_chroma chroma, QString* reason)
{
    const DecodingOptions options(heif_decoding_options_alloc());
    options->convert_hdr_to_8bit = chroma == heif_chroma_interleaved_RGBA;
    options->strict_decoding = 1;
    heif_image* decoded = nullptr;
    if (!succeeded(heif_decode_image(handle, &decoded, heif_colorspace_RGB, chroma, options.get()), reason))
        return {};
    Image image(decoded);
    const QSize coded(heif_image_get_width(decoded, heif_channel_interleaved), heif_image_get_height(decoded, heif_channel_interleaved));
    const QSize stated = sizeOf(handle);
    int stride = 0;
    if (!heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride) || coded.isEmpty()) {
        *reason = QStringLiteral("the decoder gave no pixels");
        return {};
    }
    if (coded != stated) {
        *reason = QStringLiteral("the coded picture (%1 x %2 pixels) is not the size the file states (%3 x %4 pixels)")
                      .arg(coded.width()).arg(coded.height()).arg(stated.width()).arg(stated.height());
        return {};
    }
    return image;
}

// The decoded 8-bit pixels, handed over without a copy: the image owns the libheif picture.
QImage wrapped(Image decoded, bool hasAlpha)
{
    int stride = 0;
    uchar* pixels = heif_image_get_plane(decoded.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    heif_image* owner = decoded.release();
    return QImage(pixels, width, height, stride, hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888,
                  [](void* picture) { heif_image_release(static_cast<heif_image*>(picture)); }, owner);
}

// Deep (10- or 12-bit) samples, little-endian in the low bits of 16, brought in
// place to the full 16 bits in the machine's order and converted through `profile`,
// so that the profile works on every step the file stores.
QImage deepInSRGB(heif_image* decoded, bool hasAlpha, const QByteArray& profile)
{
    int stride = 0;
    uchar* pixels = heif_image_get_plane(decoded, heif_channel_interleaved, &stride);
    const QSize size(heif_image_get_width(decoded, heif_channel_interleaved), heif_image_get_height(decoded, heif_channel_interleaved));
    const int bits = std::clamp(heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved), 1, 16);
    const quint32 largest = (quint32(1) << bits) - 1;
    const qsizetype samplesPerRow = qsizetype(size.width()) * (hasAlpha ? 4 : 3);
    for (int y = 0; y < size.height(); ++y) {
        uchar* row = pixels + qsizetype(y) * stride;
        for (qsizetype i = 0; i < samplesPerRow; ++i) {
            const quint32 value = std::min(qFromLittleEndian<quint16>(row + i * 2), quint16(largest));
            qToUnaligned(quint16((value * 65535 + largest / 2) / largest), row + i * 2);
        }
    }
    const ColorProfileConverter::Layout layout{ColorProfileConverter::Colors::Rgb, ColorProfileConverter::Depth::Bits16, hasAlpha};
    return ColorProfileConverter::toSRGB(pixels, stride, size, layout, profile);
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
    const heif_image_handle* handle = primary->handle.get();
    const bool hasAlpha = heif_image_handle_has_alpha_channel(handle);
    const QByteArray profile = iccProfileOf(handle);
    // A profile is applied to the samples at their depth; 8 bits are enough for
    // the colour description, which Qt applies when the picture is drawn.
    if (!profile.isEmpty() && heif_image_handle_get_luma_bits_per_pixel(handle) > 8) {
        const Image decoded = decodedAs(handle, hasAlpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE, reason);
        return decoded ? deepInSRGB(decoded.get(), hasAlpha, profile) : QImage();
    }
    Image decoded = decodedAs(handle, heif_chroma_interleaved_RGBA, reason);
    if (!decoded)
        return {};
    QImage image = wrapped(std::move(decoded), hasAlpha);
    if (!profile.isEmpty())
        return ColorProfileConverter::toSRGB(image, profile);
    image.setColorSpace(describedColorSpaceOf(handle));
    return image;
}
