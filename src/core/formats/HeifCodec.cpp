#include "core/formats/HeifCodec.h"

#include "core/formats/ColorProfileConverter.h"
#include "core/formats/HeifHandles.h"
#include "core/formats/PictureLimits.h"

#include <QColorSpace>
#include <QPointF>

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
