#include "core/formats/Jpeg2000Reader.h"

#include "core/formats/ColorProfileConverter.h"
#include "core/formats/Jpeg2000Lab.h"
#include "core/formats/PictureLimits.h"
#include "core/formats/ReleasedBy.h"

#include <QtEndian>

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>
#include <memory>

namespace {

using Codec = std::unique_ptr<opj_codec_t, ReleasedBy<&opj_destroy_codec>>;
using Stream = std::unique_ptr<opj_stream_t, ReleasedBy<&opj_stream_destroy>>;
using Image = std::unique_ptr<opj_image_t, ReleasedBy<&opj_image_destroy>>;

void releaseInfo(opj_codestream_info_v2_t* info)
{
    opj_destroy_cstr_info(&info);
}
using CodestreamInfo = std::unique_ptr<opj_codestream_info_v2_t, ReleasedBy<&releaseInfo>>;

// The most pixels a codestream may state for each of its bytes. OpenJPEG makes up
// the samples of packets that are not there (even in strict mode), so a codestream of
// a few hundred bytes would otherwise be decoded into a picture of the limits' size,
// taking seconds and gigabytes. A photo or scan compressed even 1000:1 (far past
// where it is of any use) holds some 330 pixels a byte; a picture of one flat colour,
// whose few code-blocks of the coarsest level carry it all, some 20000 to 35000 at the
// usual five or six levels. Only flat pictures coded with many more levels reach the
// bound.
constexpr qint64 maxPixelsPerByte = 65536;

// The start of a codestream and its size marker (SOC, SIZ).
const QByteArray codestreamBegins = QByteArrayLiteral("\xFF\x4F\xFF\x51");

// The bytes OpenJPEG reads, and where it stands in them.
struct Source {
    explicit Source(const QByteArray& bytes) : data(bytes) {}
    const QByteArray& data;
    qint64 at = 0;
    QString error; // the first error OpenJPEG reported
};

OPJ_SIZE_T readFrom(void* buffer, OPJ_SIZE_T size, void* user)
{
    auto* source = static_cast<Source*>(user);
    const qint64 count = std::min<qint64>(qint64(size), source->data.size() - source->at);
    if (count <= 0)
        return OPJ_SIZE_T(-1);
    memcpy(buffer, source->data.constData() + source->at, size_t(count));
    source->at += count;
    return OPJ_SIZE_T(count);
}

OPJ_OFF_T skipIn(OPJ_OFF_T count, void* user)
{
    auto* source = static_cast<Source*>(user);
    const qint64 to = std::clamp<qint64>(source->at + count, 0, source->data.size());
    const qint64 skipped = to - source->at;
    source->at = to;
    return skipped;
}

OPJ_BOOL seekIn(OPJ_OFF_T to, void* user)
{
    auto* source = static_cast<Source*>(user);
    if (to < 0 || to > source->data.size())
        return OPJ_FALSE;
    source->at = to;
    return OPJ_TRUE;
}

void keepError(const char* message, void* user)
{
    auto* source = static_cast<Source*>(user);
    if (source->error.isEmpty())
        source->error = QString::fromUtf8(message).trimmed();
}

Stream streamOver(Source& source)
{
    Stream stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    opj_stream_set_user_data(stream.get(), &source, nullptr);
    opj_stream_set_user_data_length(stream.get(), OPJ_UINT64(source.data.size()));
    opj_stream_set_read_function(stream.get(), &readFrom);
    opj_stream_set_skip_function(stream.get(), &skipIn);
    opj_stream_set_seek_function(stream.get(), &seekIn);
    return stream;
}

// A decoder for the file's kind: a JP2 file, or a bare codestream.
Codec decoderFor(Source& source)
{
    Codec codec(opj_create_decompress(source.data.startsWith(codestreamBegins) ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
    opj_set_error_handler(codec.get(), &keepError, &source);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_setup_decoder(codec.get(), &parameters);
    opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);
    // One decoding thread: pictures are decoded by the composer's workers, side by side.
    opj_codec_set_threads(codec.get(), 1);
    return codec;
}

// The picture's size decoded `reduction` levels down (halved that many times, as
// OpenJPEG rounds the reference grid).
QSize sizeOf(const opj_image_t& image, OPJ_UINT32 reduction = 0)
{
    const auto reduced = [reduction](OPJ_UINT32 from, OPJ_UINT32 to) {
        const OPJ_UINT64 divisor = OPJ_UINT64(1) << reduction;
        return int(std::min<OPJ_UINT64>((to + divisor - 1) / divisor - (from + divisor - 1) / divisor, INT_MAX));
    };
    return {reduced(image.x0, image.x1), reduced(image.y0, image.y1)};
}

// The size of a decoded picture, as many levels down as it was decoded at.
QSize decodedSizeOf(const opj_image_t& image)
{
    return sizeOf(image, image.comps[0].factor);
}

// Grey or colour, with or without alpha, in samples of 1 to 16 bits.
bool hasHandledComponents(const opj_image_t& image, QString* reason)
{
    if (image.numcomps < 1 || image.numcomps > 4) {
        *reason = QStringLiteral("%1 colour components are not handled").arg(image.numcomps);
        return false;
    }
    const auto unhandled = std::find_if(image.comps, image.comps + image.numcomps, [](const opj_image_comp_t& component) {
        return component.prec < 1 || component.prec > 16 || component.dx < 1 || component.dy < 1;
    });
    if (unhandled == image.comps + image.numcomps)
        return true;
    *reason = QStringLiteral("samples of %1 bits are not handled").arg(unhandled->prec);
    return false;
}

// What the header promises, checked before any sample is decoded: a picture within
// the limits, of components handled, that the file's bytes can hold.
bool isAcceptable(const opj_image_t& image, qint64 fileBytes, QString* reason)
{
    const QSize size = sizeOf(image);
    if (image.x1 <= image.x0 || image.y1 <= image.y0) {
        *reason = QStringLiteral("picture without pixels");
        return false;
    }
    if (!PictureLimits::isAcceptable(size, reason) || !hasHandledComponents(image, reason))
        return false;
    if (qint64(size.width()) * size.height() <= fileBytes * maxPixelsPerByte)
        return true;
    *reason = QStringLiteral("%1 bytes cannot hold a picture of %2 x %3 pixels (at most %4 pixels a byte)")
                  .arg(fileBytes)
                  .arg(size.width())
                  .arg(size.height())
                  .arg(maxPixelsPerByte);
    return false;
}

// The decoded samples (4 bytes each) stay within the decoder's memory.
bool fitsSampleMemory(const opj_image_t& image, OPJ_UINT32 reduction, QString* reason)
{
    const QSize size = sizeOf(image, reduction);
    if (qint64(size.width()) * size.height() * image.numcomps * 4 <= Jpeg2000Reader::maxSampleBytes)
        return true;
    *reason = QStringLiteral("picture too large to decode (%1 x %2 pixels)").arg(size.width()).arg(size.height());
    return false;
}

// The sample of `component` under pixel (x, y) as it is stored, made unsigned
// (subsampled components repeat their samples).
qint64 storedSampleAt(const opj_image_comp_t& component, int x, int y)
{
    const OPJ_UINT32 column = std::min<OPJ_UINT32>(OPJ_UINT32(x) / component.dx, component.w - 1);
    const OPJ_UINT32 row = std::min<OPJ_UINT32>(OPJ_UINT32(y) / component.dy, component.h - 1);
    qint64 value = component.data[qsizetype(row) * component.w + column];
    if (component.sgnd)
        value += qint64(1) << (component.prec - 1);
    return value;
}

// The sample brought to the range 0 to `maximum`.
int sampleAt(const opj_image_comp_t& component, int x, int y, int maximum)
{
    const qint64 stored = (qint64(1) << component.prec) - 1;
    return int(std::clamp<qint64>((storedSampleAt(component, x, y) * maximum + stored / 2) / stored, 0, maximum));
}

bool isYcc(const opj_image_t& image)
{
    if (image.numcomps < 3)
        return false;
    const bool subsampledChroma = image.comps[0].dx == 1 && image.comps[0].dy == 1 && (image.comps[1].dx > 1 || image.comps[1].dy > 1);
    return image.color_space == OPJ_CLRSPC_SYCC || image.color_space == OPJ_CLRSPC_EYCC
        || (image.color_space == OPJ_CLRSPC_UNSPECIFIED && subsampledChroma);
}

// Full-range YCbCr (as sYCC stores it) to RGB, in place.
template<typename Sample>
void yccToRgb(Sample* pixel)
{
    static constexpr double maximum = std::numeric_limits<Sample>::max();
    const auto toSample = [](double value) { return Sample(std::clamp(value + 0.5, 0.0, maximum)); };
    const double y = pixel[0], cb = pixel[1] - (maximum + 1) / 2, cr = pixel[2] - (maximum + 1) / 2;
    pixel[0] = toSample(y + 1.402 * cr);
    pixel[1] = toSample(y - 0.344136 * cb - 0.714136 * cr);
    pixel[2] = toSample(y + 1.772 * cb);
}

// The decoded components interleaved in their order, in samples of 8 or 16 bits.
template<typename Sample>
void interleave(const opj_image_t& image, Sample* out)
{
    const QSize size = decodedSizeOf(image);
    const bool ycc = isYcc(image);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x, out += image.numcomps) {
            for (OPJ_UINT32 c = 0; c < image.numcomps; ++c)
                out[c] = Sample(sampleAt(image.comps[c], x, y, std::numeric_limits<Sample>::max()));
            if (ycc)
                yccToRgb(out);
        }
    }
}

bool fits(ColorProfileConverter::Colors colors, OPJ_UINT32 components)
{
    switch (colors) {
    case ColorProfileConverter::Colors::Gray: return components <= 2;
    case ColorProfileConverter::Colors::Rgb: return components >= 3;
    case ColorProfileConverter::Colors::Cmyk: return components == 4;
    default: return false;
    }
}

// The colours of the decoded components: the embedded profile's when they fit,
// else the enumerated colour space's; none for a colour space not converted here.
std::optional<ColorProfileConverter::Colors> colorsOf(const opj_image_t& image, const QByteArray& profile, QString* reason)
{
    const std::optional<ColorProfileConverter::Colors> described = ColorProfileConverter::colorsOf(profile);
    if (described && fits(*described, image.numcomps))
        return described;
    if (image.color_space == OPJ_CLRSPC_CMYK && image.numcomps == 4)
        return ColorProfileConverter::Colors::Cmyk;
    if ((image.color_space == OPJ_CLRSPC_UNKNOWN && profile.isEmpty()) || image.color_space == OPJ_CLRSPC_CMYK) {
        *reason = QStringLiteral("its colour space is not one that is converted");
        return std::nullopt;
    }
    return image.numcomps < 3 ? ColorProfileConverter::Colors::Gray : ColorProfileConverter::Colors::Rgb;
}

QImage noMemory(QString* reason)
{
    *reason = QStringLiteral("no memory for the picture");
    return {};
}

// The decoded CIELab picture (three components) in sRGB, as its colour box `colour` encodes it.
QImage labInSRGB(const opj_image_t& image, const QByteArray& colour, QString* reason)
{
    if (image.numcomps != 3) {
        *reason = QStringLiteral("%1 CIELab components are not converted").arg(image.numcomps);
        return {};
    }
    const std::optional<Jpeg2000Lab> encoding
        = Jpeg2000Lab::fromColourBox(colour, {int(image.comps[0].prec), int(image.comps[1].prec), int(image.comps[2].prec)}, reason);
    if (!encoding)
        return {};
    const QSize size = decodedSizeOf(image);
    std::vector<std::array<double, 3>> lab;
    try {
        lab.resize(size_t(size.width()) * size_t(size.height()));
    } catch (const std::bad_alloc&) {
        return noMemory(reason);
    }
    auto out = lab.begin();
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x, ++out)
            *out = encoding->labOf({storedSampleAt(image.comps[0], x, y), storedSampleAt(image.comps[1], x, y), storedSampleAt(image.comps[2], x, y)});
    }
    QImage pixels = ColorProfileConverter::toSRGB(lab.data(), qsizetype(size.width()) * qsizetype(sizeof(lab[0])), size,
                                                  {ColorProfileConverter::Colors::Lab, ColorProfileConverter::Depth::LabDoubles}, {});
    return pixels.isNull() ? noMemory(reason) : pixels;
}

// The decoded picture in sRGB, through its profile or its enumerated colour space.
QImage enumeratedOrProfiledInSRGB(const opj_image_t& image, QString* reason)
{
    const QByteArray profile = image.icc_profile_len > 0
        ? QByteArray(reinterpret_cast<const char*>(image.icc_profile_buf), qsizetype(image.icc_profile_len))
        : QByteArray();
    const std::optional<ColorProfileConverter::Colors> colors = colorsOf(image, profile, reason);
    if (!colors)
        return {};
    const bool deep = std::any_of(image.comps, image.comps + image.numcomps, [](const opj_image_comp_t& component) { return component.prec > 8; });
    const int colorComponents = *colors == ColorProfileConverter::Colors::Gray ? 1 : *colors == ColorProfileConverter::Colors::Rgb ? 3 : 4;
    const ColorProfileConverter::Layout layout{*colors, deep ? ColorProfileConverter::Depth::Bits16 : ColorProfileConverter::Depth::Bits8,
                                               int(image.numcomps) > colorComponents};
    const QSize size = decodedSizeOf(image);
    const qsizetype bytesPerLine = qsizetype(size.width()) * image.numcomps * (deep ? 2 : 1);
    std::vector<char> samples;
    try {
        samples.resize(size_t(bytesPerLine) * size_t(size.height()));
    } catch (const std::bad_alloc&) {
        return noMemory(reason);
    }
    if (deep)
        interleave(image, reinterpret_cast<quint16*>(samples.data()));
    else
        interleave(image, reinterpret_cast<uchar*>(samples.data()));
    QImage pixels = ColorProfileConverter::toSRGB(samples.data(), bytesPerLine, size, layout, profile);
    return pixels.isNull() ? noMemory(reason) : pixels;
}

// Every component decoded, with samples to read.
bool hasAllSamples(const opj_image_t& image)
{
    return std::all_of(image.comps, image.comps + image.numcomps,
                       [](const opj_image_comp_t& component) { return component.data && component.w > 0 && component.h > 0; });
}

// Where a box's content begins, and where the box ends.
struct Box {
    qint64 content = 0;
    qint64 end = 0;
};

// The first box of `type` among the boxes from `begin` to `end` (boxes of length 0
// reach to the end, of length 1 give it in 8 bytes); none when there is none or
// a box before it states a length that does not fit.
std::optional<Box> boxIn(const QByteArray& data, qint64 begin, qint64 end, const char* type)
{
    for (qint64 at = begin; at + 8 <= end;) {
        const quint32 length = qFromBigEndian<quint32>(data.constData() + at);
        const qint64 header = length == 1 ? 16 : 8;
        if (length == 1 && at + 16 > end)
            return std::nullopt;
        const quint64 size = length == 0 ? quint64(end - at)
            : length == 1                ? qFromBigEndian<quint64>(data.constData() + at + 8)
                                         : length;
        if (data.mid(at + 4, 4) == type)
            return Box{at + header, at + qint64(std::min(size, quint64(end - at)))};
        if (size < quint64(header) || size > quint64(end - at))
            return std::nullopt;
        at += qint64(size);
    }
    return std::nullopt;
}

// Where the codestream of a JP2 file begins: in its first top-level "jp2c" box; -1
// when there is none.
qint64 codestreamStart(const QByteArray& data)
{
    const std::optional<Box> codestream = boxIn(data, 0, data.size(), "jp2c");
    return codestream ? codestream->content : -1;
}

// The content of the colour box of a JP2 file's header; empty for a bare codestream.
QByteArray colourBoxOf(const QByteArray& data)
{
    const std::optional<Box> header = boxIn(data, 0, data.size(), "jp2h");
    const std::optional<Box> colour = header ? boxIn(data, header->content, header->end, "colr") : std::nullopt;
    return colour && colour->end > colour->content ? data.mid(colour->content, colour->end - colour->content) : QByteArray();
}

// The number of components the codestream's size marker states, checked before
// OpenJPEG reads the header: it sets up every component of every tile at once, so a
// few bytes naming thousands of components in thousands of tiles would take all memory.
bool statesHandledComponents(const QByteArray& data, QString* reason)
{
    constexpr qint64 componentsAt = 40; // after SOC, SIZ, its length, capabilities and eight 4-byte sizes
    const qint64 start = data.startsWith(codestreamBegins) ? 0 : codestreamStart(data);
    if (start < 0 || start + componentsAt + 2 > data.size() || data.mid(start, 4) != codestreamBegins) {
        *reason = QStringLiteral("no JPEG 2000 codestream");
        return false;
    }
    const quint16 components = qFromBigEndian<quint16>(data.constData() + start + componentsAt);
    if (components >= 1 && components <= 4)
        return true;
    *reason = QStringLiteral("%1 colour components are not handled").arg(components);
    return false;
}

struct Opened {
    Codec codec;
    Stream stream;
    Image image;
};

std::optional<Opened> openHeader(Source& source, QString* reason)
{
    if (!statesHandledComponents(source.data, reason))
        return std::nullopt;
    Opened opened{decoderFor(source), streamOver(source), nullptr};
    opj_image_t* image = nullptr;
    if (!opened.codec || !opened.stream || !opj_read_header(opened.stream.get(), opened.codec.get(), &image)) {
        opj_image_destroy(image);
        *reason = source.error.isEmpty() ? QStringLiteral("not a JPEG 2000 picture") : source.error;
        return std::nullopt;
    }
    opened.image.reset(image);
    if (!isAcceptable(*image, source.data.size(), reason))
        return std::nullopt;
    return opened;
}

// The most levels the picture may be decoded down: one fewer than the resolutions of
// its components (as the main header codes them).
OPJ_UINT32 maxReduction(opj_codec_t* codec, const opj_image_t& image)
{
    const CodestreamInfo info(opj_get_cstr_info(codec));
    if (!info || !info->m_default_tile_info.tccp_info)
        return 0;
    OPJ_UINT32 resolutions = info->m_default_tile_info.tccp_info[0].numresolutions;
    for (OPJ_UINT32 c = 1; c < image.numcomps; ++c)
        resolutions = std::min(resolutions, info->m_default_tile_info.tccp_info[c].numresolutions);
    return resolutions > 0 ? resolutions - 1 : 0;
}

// The most levels the picture can be decoded down with its size still covering `size`
// (none for an empty `size`), as a JPEG is decoded at the DCT scale it needs.
OPJ_UINT32 reductionCovering(opj_codec_t* codec, const opj_image_t& image, QSize size)
{
    if (size.isEmpty())
        return 0;
    OPJ_UINT32 reduction = 0;
    const OPJ_UINT32 most = maxReduction(codec, image);
    while (reduction < most) {
        const QSize smaller = sizeOf(image, reduction + 1);
        if (smaller.width() < size.width() || smaller.height() < size.height())
            break;
        ++reduction;
    }
    return reduction;
}

} // namespace

std::optional<QSize> Jpeg2000Reader::uprightSize(const QByteArray& data, QString* reason)
{
    Source source(data);
    const std::optional<Opened> opened = openHeader(source, reason);
    if (!opened)
        return std::nullopt;
    return sizeOf(*opened->image);
}

QImage Jpeg2000Reader::decode(const QByteArray& data, QString* reason)
{
    return decodeCovering(data, {}, reason);
}

QImage Jpeg2000Reader::decodeCovering(const QByteArray& data, QSize size, QString* reason)
{
    Source source(data);
    const std::optional<Opened> opened = openHeader(source, reason);
    if (!opened)
        return {};
    const OPJ_UINT32 reduction = reductionCovering(opened->codec.get(), *opened->image, size);
    if (!fitsSampleMemory(*opened->image, reduction, reason))
        return {};
    if (!opj_set_decoded_resolution_factor(opened->codec.get(), reduction) || !opj_decode(opened->codec.get(), opened->stream.get(), opened->image.get())
        || !opj_end_decompress(opened->codec.get(), opened->stream.get()) || !hasAllSamples(*opened->image)) {
        *reason = source.error.isEmpty() ? QStringLiteral("the picture cannot be decoded whole") : source.error;
        return {};
    }
    const QByteArray colour = colourBoxOf(data);
    if (Jpeg2000Lab::isLab(colour))
        return labInSRGB(*opened->image, colour, reason);
    return enumeratedOrProfiledInSRGB(*opened->image, reason);
}
