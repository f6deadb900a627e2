/*
 * Encodes a QImage once and writes it to one or more local destinations, or copies an existing
 * picture file with an optional added EXIF comment. Options become a WriteSettings. writeImage
 * downsamples and encodes, then sends each destination through writeDestination, which sets the
 * extension, creates the folder, adds the metadata and writes through writeFile. Outcome gathers
 * the failures, so later destinations are still written and only the first failure reaches the
 * caller's error. Without overwriting, files get numbered names such as "print 1.jpeg", claimed by
 * a no-replace rename that is retried on EEXIST.
 */
#include "core/image/ZORVAK_ImageWriter.h"

#include "core/foundation/ZORVAK_Extras_NSURL.h"
#include "core/foundation/ZORVAK_NSDateAdditions.h"
#include "core/image/ImageFileEncoder.h"
#include "core/image/ImageProperties.h"
#include "core/image/ImageSource.h"
#include "core/image/JpegEncoder.h"
#include "core/image/ZORVAK_EXIF.h"
#include "platform/Log.h"
#include "platform/files/FileOperations.h"
#include "platform/files/UTType.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QStringList>

#include <cerrno>
#include <limits>
#include <mutex>
#include <optional>

using platform::Error;

namespace {

const QString exifDateFormat = QStringLiteral("yyyy:MM:dd HH:mm:ss");
const QString defaultComment = QStringLiteral("KOVA comment");
const QString defaultNote = QStringLiteral("KOVA XML");
// Used when the quality option is absent or is not a number.
constexpr double defaultQuality = 0.85;

// A free name is looked for this many times before giving up: each attempt
// fails only because another writer took the name a moment earlier.
constexpr int maxNameClaims = 1000;

// Resolved from the options once per call and shared by the encoding step and every destination.
struct WriteSettings {
    QString comment;
    QString note;
    qint64 maxPixelLength = 0; // 0: no downsampling
    // A missing overwrite option means overwrite.
    bool overwrite = true;
    double quality = defaultQuality;
    QString type;
};

// When the key is present its value wins even if that value is invalid, so the fallback key is
// read only when the key is absent.
QVariant firstPresent(const QVariantMap& options, const QString& key, const QString& fallbackKey)
{
    return options.contains(key) ? options.value(key) : options.value(fallbackKey);
}

WriteSettings settingsFrom(const QVariantMap& options)
{
    WriteSettings settings;
    // The zorvakImageKey_ names win over the older ZORVAK_ImageWriter key constants.
    const QVariant comment = firstPresent(options, zorvakImageKey_exifComment, ZORVAK_ImageWriter::exifUserCommentKey);
    const QVariant note = firstPresent(options, zorvakImageKey_exifNote, ZORVAK_ImageWriter::exifMakerNoteKey);
    settings.comment = comment.isValid() ? comment.toString() : defaultComment;
    settings.note = note.isValid() ? note.toString() : defaultNote;
    // The pixel limit is read only when downsampling is on; negative limits clamp to 0, which
    // disables it.
    if (options.value(zorvakImageKey_downsample).toBool())
        settings.maxPixelLength = qMax<qint64>(0, options.value(zorvakImageKey_maxPixelLength).toLongLong());
    settings.overwrite = options.value(zorvakImageKey_overwriteExistingFile, true).toBool();
    // A non-numeric quality falls back to 0.85; a numeric one is clamped, so 1.7 becomes 1.0 and
    // -0.2 becomes 0.0.
    bool isNumber = false;
    const double quality
        = firstPresent(options, zorvakImageKey_lossyCompressionQuality, ZORVAK_ImageWriter::lossyCompressionQualityKey)
              .toDouble(&isNumber);
    settings.quality = isNumber ? qBound(0.0, quality, 1.0) : defaultQuality;
    settings.type = options.value(zorvakImageKey_utType).toString();
    // An empty or missing type means JPEG.
    if (settings.type.isEmpty())
        settings.type = platform::kUTTypeJPEG;
    return settings;
}

// ---- File names ----

// An absolute local path below the root: the only kind of destination a file
// can be written to. Empty for anything else.
QString destinationPath(const QUrl& url)
{
    // cleanPath folds ".." segments, so "/a/../b.jpg" becomes "/b.jpg"; a relative path, a
    // non-local URL or the root itself yields an empty result.
    const QString path = url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : QString();
    return QDir::isAbsolutePath(path) && path != QStringLiteral("/") ? path : QString();
}

struct FileName {
    QString folder; // with its closing slash; empty for a relative name
    QString base;
    QString extension; // without the dot; empty when there is none

    static FileName of(const QString& path)
    {
        // lastIndexOf gives -1 when there is no slash, so nameStart is 0 and the folder is empty.
        const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
        const QString name = path.mid(nameStart);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // "photo.tar.gz" splits into base "photo.tar" and extension "gz"; in "name." the dot is
        // the last character, so the base stays "name." with no extension.
        const bool hasExtension = dot > 0 && dot < name.size() - 1; // ".profile" has none
        return FileName{path.left(nameStart), hasExtension ? name.left(dot) : name, hasExtension ? name.mid(dot + 1) : QString()};
    }

    QUrl url() const
    {
        return QUrl::fromLocalFile(folder + base + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension));
    }
};

// "print.jpeg" -> "print 1.jpeg", "print 7.jpeg" -> "print 8.jpeg".
QUrl nextNumberedName(const QUrl& url)
{
    // Only digits after a single space count, so "print7.jpeg" becomes "print7 1.jpeg".
    static const QRegularExpression numberAtEnd(QStringLiteral(" ([0-9]+)$"));
    FileName name = FileName::of(QDir::cleanPath(url.toLocalFile()));
    qint64 number = 1;
    const QRegularExpressionMatch match = numberAtEnd.match(name.base);
    bool isNumber = false;
    const qint64 previous = match.hasMatch() ? match.captured(1).toLongLong(&isNumber) : 0;
    // A number that cannot be parsed or is already at the qint64 maximum is kept as part of the
    // base, and " 1" is appended after it.
    if (isNumber && previous < std::numeric_limits<qint64>::max()) {
        number = previous + 1;
        name.base.truncate(match.capturedStart());
    }
    name.base += QLatin1Char(' ') + QString::number(number);
    return name.url();
}

bool itemExists(const QUrl& url)
{
    // A URL counts as existing when it conforms to the generic item type.
    return ZORVAK_Extras_NSURL::conformsToUTType(url, platform::kUTTypeItem);
}

// Writes `data` atomically at `url`, or without overwriting at the first free
// name from `url` on, claimed by the no-replace rename that puts the file in
// place. Answers the URL written. Output folders are shared with other
// programs: a link found at the name is replaced, never written through.
std::optional<QUrl> writeFile(const QUrl& url, const QByteArray& data, bool overwrite, Error* error)
{
    // Overwriting writes at exactly the given URL, with no numbering.
    if (overwrite)
        return platform::FileOperations::replaceFileAtomically(url.toLocalFile(), data, error) ? std::optional(url) : std::nullopt;
    // The first candidate already skips names that exist, but the no-replace write can still lose
    // the name to another writer.
    QUrl candidate = ZORVAK_ImageWriter::URLWithoutOverwriting(url);
    for (int claim = 0; claim < maxNameClaims; ++claim) {
        Error claimError;
        if (platform::FileOperations::writeFileAtomicallyNoReplace(candidate.toLocalFile(), data, &claimError))
            return candidate;
        // Only EEXIST means the name was lost; any other error stops at once.
        if (claimError.code != EEXIST) {
            platform::setError(error, claimError);
            return std::nullopt;
        }
        // Numbering continues from the lost candidate, so "print 1" moves on to "print 2" and not
        // back to "print".
        candidate = ZORVAK_ImageWriter::URLWithoutOverwriting(candidate);
    }
    // After 1000 lost claims the failure is reported as EEXIST.
    platform::setError(error, Error::fromErrno(EEXIST, QStringLiteral("no free name for %1").arg(url.toLocalFile())));
    return std::nullopt;
}

// ---- Pixels and metadata ----

QImage downsampled(const QImage& image, qint64 maxPixelLength)
{
    const qint64 width = image.width();
    const qint64 height = image.height();
    // The image is returned unchanged when the limit is 0 or when both sides already fit.
    if (maxPixelLength <= 0 || (maxPixelLength >= width && maxPixelLength >= height))
        return image;
    const qint64 longer = qMax(width, height);
    // The longer side becomes the limit and the other is scaled by the same ratio with floor
    // division: 4000x3000 with limit 1000 gives 1000x750, and 10000x1 gives 1000x1 because of the
    // minimum of 1. The qint64 product avoids int overflow.
    const auto scaledSide = [&](qint64 side) { return static_cast<int>(qMax<qint64>(1, side * maxPixelLength / longer)); };
    return image.scaled(scaledSide(width), scaledSide(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QString exifDate(const QDateTime& date)
{
    return ZORVAK_NSDateAdditions::stringWithUTSFormat(date, exifDateFormat);
}

// The comment, note, dates and orientation 1 every written file carries.
QVariantMap writtenProperties(const WriteSettings& settings, const QDateTime& originalDate)
{
    const QVariantMap exif{{QStringLiteral("UserComment"), settings.comment},
                           {QStringLiteral("MakerNote"), settings.note},
                           {QStringLiteral("DateTimeOriginal"), exifDate(originalDate)},
                           {QStringLiteral("DateTimeDigitized"), exifDate(QDateTime::currentDateTime())}};
    return {{ImageProperties::orientationKey, 1}, {ImageProperties::exifDictionaryKey, exif}};
}

// The encoded image with the written properties, in the types that hold EXIF
// metadata beside the encoded picture; others are written as they are.
std::optional<QByteArray> withMetadata(const QByteArray& image, const WriteSettings& settings,
                                       const QDateTime& originalDate, QString* reason)
{
    // Called once per destination, each time with freshly built properties.
    return ImageFileEncoder::withMetadata(image, settings.type, writtenProperties(settings, originalDate), reason);
}

// ---- Reports ----

Error failure(const QString& message, const QString& reason)
{
    // Code 0; with an empty reason only the message is kept.
    return Error{Error::CocoaDomain, 0, reason.isEmpty() ? message : message + QStringLiteral(": ") + reason};
}

bool reportBadArguments(const char* operation, const QString& source, const QString& destination, Error* error)
{
    // Logged as well as stored; the function always returns false, so callers can return its
    // result directly.
    const Error bad{Error::POSIXDomain, EINVAL,
                    QStringLiteral("%1 ERROR: Bad input arguments src:%2 dst:%3").arg(QLatin1String(operation), source, destination)};
    platform::Log::log(bad.message);
    platform::setError(error, bad);
    return false;
}

QString descriptionOf(const QImage& image)
{
    // "(null)" stands for an empty input in the bad-arguments message.
    return image.isNull() ? QStringLiteral("(null)") : QStringLiteral("QImage(%1x%2)").arg(image.width()).arg(image.height());
}

QString descriptionOf(const QList<QUrl>& urls)
{
    QStringList texts;
    for (const QUrl& url : urls)
        texts.append(url.toString());
    return urls.isEmpty() ? QStringLiteral("(null)") : QStringLiteral("(%1)").arg(texts.join(QStringLiteral(", ")));
}

// Collects the outcome of every destination: all written, and the first failure.
class Outcome {
public:
    // The error pointer is not owned and may be null.
    explicit Outcome(Error* error)
        : m_error(error)
    {
    }

    // Null errors are ignored; every real failure is logged, but only the first is stored in the
    // caller's error.
    void add(const Error& failure)
    {
        if (failure.isNull())
            return;
        platform::Log::log(failure.message);
        if (m_succeeded)
            platform::setError(m_error, failure);
        m_succeeded = false;
    }

    bool succeeded() const { return m_succeeded; }

private:
    Error* m_error;
    bool m_succeeded = true;
};

// Writes the encoded image (none with the reason when it could not be
// encoded) to one destination; a null error on success.
Error writeDestination(const QUrl& destination, const std::optional<QByteArray>& image, const QString& encodingFailure,
                       const WriteSettings& settings, const QDateTime& originalDate)
{
    // Non-local, relative or root destinations fail here, before the encoding result is looked at.
    const QString path = destinationPath(destination);
    if (path.isEmpty())
        return failure(QStringLiteral("Passed parameter to ZORVAK_ImageWriter::writeImage not a path or URL"), destination.toString());
    // The given extension is replaced by the type's preferred one, so a name ending in .png is
    // renamed when the type is JPEG.
    const QUrl url = ZORVAK_ImageWriter::URLWithExtensionOfType(QUrl::fromLocalFile(path), settings.type);
    Error folderError;
    // A failed encoding is checked first, so no folder is created when there is nothing to write;
    // the reason names the encoding failure or else the folder error.
    if (!image || !ZORVAK_ImageWriter::makeEnclosingDirectoryForFileURL(url, &folderError))
        return failure(QStringLiteral("Failed to create CGImageDestination for %1").arg(destination.toString()),
                       image ? folderError.message : encodingFailure);
    QString reason;
    const std::optional<QByteArray> file = withMetadata(*image, settings, originalDate, &reason);
    Error writeError;
    // When adding metadata fails, its reason stands and nothing is written; a failed write
    // replaces the reason with the write error.
    if (file && !writeFile(url, *file, settings.overwrite, &writeError))
        reason = writeError.message;
    // An empty reason means this destination succeeded.
    return reason.isEmpty() ? Error{} : failure(QStringLiteral("Failed to finalize image to %1").arg(destination.toString()), reason);
}

} // namespace

bool ZORVAK_ImageWriter::writeImage(const QImage& image, const QList<QUrl>& destinations, const QVariantMap& options,
                                    Error* error)
{
    // Cleared first, so a successful call leaves a null error.
    platform::setError(error, Error{});
    if (image.isNull() || destinations.isEmpty())
        return reportBadArguments("ZORVAK_ImageWriter::writeImage", descriptionOf(image), descriptionOf(destinations), error);
    const WriteSettings settings = settingsFrom(options);
    // One original date is shared by all destinations.
    const QDateTime originalDate = QDateTime::currentDateTime();
    QString encodingFailure;
    // Encoded once for all destinations; a failure here does not stop the loop, and each
    // destination then reports encodingFailure.
    const std::optional<QByteArray> encodedImage
        = ImageFileEncoder::encode(downsampled(image, settings.maxPixelLength), settings.type, settings.quality,
                                   writtenProperties(settings, originalDate), &encodingFailure);
    Outcome outcome(error);
    // Every destination is attempted, even after an earlier one failed.
    for (const QUrl& destination : destinations)
        outcome.add(writeDestination(destination, encodedImage, encodingFailure, settings, originalDate));
    return outcome.succeeded();
}

void ZORVAK_ImageWriter::prepareForWriting()
{
    static std::once_flag prepared;
    // Runs once per process, also under concurrent calls: it encodes an 8x8 white JPEG and puts
    // metadata on it, discarding both results and any failure.
    std::call_once(prepared, [] {
        QImage picture(8, 8, QImage::Format_RGBX8888);
        picture.fill(Qt::white);
        const std::optional<QByteArray> jpeg = JpegEncoder::encode(picture, 90);
        QString reason;
        if (jpeg)
            withMetadata(*jpeg, WriteSettings{.type = platform::kUTTypeJPEG}, QDateTime::currentDateTime(), &reason);
    });
}

bool ZORVAK_ImageWriter::writeImage(const QImage& image, const QUrl& destination, const QVariantMap& options, Error* error)
{
    return writeImage(image, QList<QUrl>{destination}, options, error);
}

bool ZORVAK_ImageWriter::writeImageFile(const QUrl& source, const QUrl& destination, const QString& addingEXIFUserComment,
                                        bool overwriteExisting, Error* error)
{
    // Source data that cannot be loaded is reported as a bad argument.
    const std::optional<QByteArray> sourceData = ZORVAK_EXIF::createCGImageSourceFromObject(source);
    if (!sourceData) {
        platform::setError(error, Error{});
        return reportBadArguments("ZORVAK_ImageWriter::writeImageFile", source.toString(), destination.toString(), error);
    }
    return writeImageFile(*sourceData, destination, addingEXIFUserComment, overwriteExisting, error);
}

bool ZORVAK_ImageWriter::writeImageFile(const QByteArray& source, const QUrl& destination,
                                        const QString& addingEXIFUserComment, bool overwriteExisting, Error* error)
{
    platform::setError(error, Error{});
    const QString path = destinationPath(destination);
    // The JPEG start-of-image marker decides the path: JPEGs are checked through the EXIF loader,
    // other data through ImageSource.
    const bool isJpeg = source.startsWith("\xFF\xD8\xFF");
    const bool isPicture = isJpeg ? bool(ZORVAK_EXIF::createCGImageSourceFromObject(source)) : bool(ImageSource::create(source));
    if (path.isEmpty() || !isPicture)
        return reportBadArguments("ZORVAK_ImageWriter::writeImageFile",
                                  QStringLiteral("<%1 bytes>").arg(source.size()), destination.toString(), error);
    Outcome outcome(error);
    // The copy starts as the source bytes, so non-JPEGs and calls without a comment are written
    // unchanged.
    std::optional<QByteArray> copy = source;
    Error stepError;
    // A comment on a non-JPEG is dropped and logged, not treated as a failure.
    if (!isJpeg) {
        if (!addingEXIFUserComment.isEmpty())
            platform::Log::log(QStringLiteral("%1 is a copy of a picture that is not a JPEG: it is written as it is, without the comment").arg(path));
    } else if (!addingEXIFUserComment.isEmpty()) {
        const QVariantMap exif{{QStringLiteral("UserComment"), addingEXIFUserComment}};
        copy = ImageProperties::rewrite(source, {{ImageProperties::exifDictionaryKey, exif}}, &stepError);
        if (!copy)
            outcome.add(failure(QStringLiteral("Failed to set UserComment for %1").arg(path), stepError.message));
    }
    // Reached only when the comment step succeeded; the destination is written as given, without
    // the extension change writeImage makes.
    if (outcome.succeeded()
        && (!makeEnclosingDirectoryForFileURL(destination, &stepError) || !writeFile(destination, *copy, overwriteExisting, &stepError)))
        outcome.add(stepError);
    return outcome.succeeded();
}

bool ZORVAK_ImageWriter::makeEnclosingDirectoryForFileURL(const QUrl& url, Error* error)
{
    // An unusable path returns false without setting the error.
    const QString path = destinationPath(url);
    if (path.isEmpty())
        return false;
    Error folderError;
    // The folder part keeps its closing slash.
    if (platform::FileOperations::makeDirectory(FileName::of(path).folder, true, &folderError))
        return true;
    platform::Log::error(folderError.message);
    platform::setError(error, folderError);
    return false;
}

QUrl ZORVAK_ImageWriter::URLWithoutOverwriting(const QUrl& url)
{
    // Only names that already exist count as taken.
    return URLWithoutOverwriting(url, [](const QUrl&) { return false; });
}

QUrl ZORVAK_ImageWriter::URLWithoutOverwriting(const QUrl& url, const std::function<bool(const QUrl&)>& isTaken)
{
    QUrl candidate = url;
    // Stops at the first name that neither exists nor is taken: if "a.jpeg" and "a 1.jpeg" exist,
    // "a 2.jpeg" is returned.
    while (itemExists(candidate) || isTaken(candidate))
        candidate = nextNumberedName(candidate);
    return candidate;
}

QUrl ZORVAK_ImageWriter::URLWithExtensionOfType(const QUrl& destination, const QString& utType)
{
    FileName name = FileName::of(QDir::cleanPath(destination.toLocalFile()));
    // The extension is replaced or added, so "a.b.png" becomes "a.b" plus the type's extension; an
    // empty preferred extension leaves the name with none.
    name.extension = platform::UTType::preferredExtension(utType);
    return name.url();
}
