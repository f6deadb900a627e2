/*
 * Delivers a rendered output picture, or a byte copy of its original image, to a file. A
 * destination names a print-to-file set or a file path. pictureTarget and originalTarget turn
 * either into a Target: path, upload site, overwrite flag and refusal. deliver writes the picture
 * through ZORVAK_ImageWriter with options gathered on the way. processSaveOriginalDestination
 * reads the original under a size bound and writes those bytes. claim records under a mutex each
 * path written for a job, so two outputs of one job never take one name; release frees a name
 * whose write failed.
 */
#include "workflow/delivery/KOVA_OutputFileDelivery.h"

#include "core/foundation/KOVA_Constants.h"
#include "core/foundation/ZORVAK_Extras_NSURL.h"
#include "core/foundation/ZORVAK_NSDateAdditions.h"
#include "core/foundation/ZORVAK_plist.h"
#include "core/image/ImageSource.h"
#include "core/image/ZORVAK_ImageWriter.h"
#include "platform/Log.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/WallClock.h"
#include "platform/files/BoundedFileRead.h"
#include "platform/files/FileNames.h"
#include "platform/files/FolderEntries.h"
#include "platform/files/StandardPaths.h"
#include "platform/files/UTType.h"
#include "template/KOVA_XML_Keys.h"
#include "workflow/folders/KOVA_PrintToFileSet.h"
#include "workflow/jobs/KOVA_Job.h"
#include "workflow/jobs/KOVA_JobPaths.h"
#include "workflow/outputs/KOVA_Output.h"
#include "workflow/packages/KOVA_Package.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

using platform::Error;

namespace {

// A path split at the last extension of its file name; a name whose only dot comes first
// (".profile") or last has none.
struct PathParts {
    QString withoutExtension;
    QString extension; // without the dot

    // nameStart is just past the last slash, so a dot in a folder name never counts. In
    // "/x/a.b/file", nameStart is 7 and the dot is at 4, giving no extension. "photo.jpg" gives
    // "photo" and "jpg".
    static PathParts of(const QString& path)
    {
        const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
        const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
        if (dot <= nameStart || dot == path.size() - 1)
            return {path, {}};
        return {path.left(dot), path.mid(dot + 1)};
    }
};

QString lastPathComponent(const QString& path)
{
    // With no slash, lastIndexOf gives -1 and the whole string is the name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString fileNameWithoutExtension(const QString& path)
{
    return PathParts::of(lastPathComponent(path)).withoutExtension;
}

QString dateStamp()
{
    // The current time written in StampFormat, appended to names so repeated deliveries differ.
    return ZORVAK_NSDateAdditions::stringWithUTSFormat(platform::WallClock::now(), KOVA_OutputFileDelivery::StampFormat);
}

// Room kept in every file name for the extension the writer gives it and the number of a
// free name ("IMG_1 12.jpeg" for "IMG_1.JPG").
constexpr qsizetype NameRoom = 16;
// Names are cut to NameBytes, so adding up to NameRoom bytes stays within MaximumNameBytes.
constexpr qsizetype NameBytes = platform::FileNames::MaximumNameBytes - NameRoom;

// The original image's file name as one name in the output folder; "image" when the
// output knows no original or its name names no file ("", ".", ".."), so that no name
// comes out empty (a hidden ".jpeg") or leads out of the folder.
QString originalFileName(const KOVA_Output& output)
{
    return platform::FileNames::pathComponent(lastPathComponent(output.originalFilePath()), NameBytes);
}

QString suffixedName(const QString& base, const QString& suffix)
{
    return platform::FileNames::joinedComponent(base, suffix, NameBytes);
}

QString inFolder(const QString& folder, const QString& name)
{
    // cleanPath folds doubled slashes and "." segments out of the joined path.
    return QDir::cleanPath(folder + QLatin1Char('/') + name);
}

QString fallbackOutputPath()
{
    // A configured value is used only when it is a local file URL; otherwise the fallback folder
    // sits under the home folder.
    const QUrl configured = platform::UserDefaults::standardUserDefaults()->URLForKey(key_kovaFolderFallbackOutputPath);
    if (configured.isLocalFile())
        return configured.toLocalFile();
    return platform::StandardPaths::path(platform::StandardPaths::Folder::Home) + QLatin1Char('/')
        + KOVA_OutputFileDelivery::FallbackFolder;
}

bool isFolderOrNothing(const QString& path)
{
    const QString type = platform::UTType::typeOfItemAtPath(path);
    // A path with no type, or a folder's type, is taken as the folder to write into.
    return type.isEmpty() || platform::UTType::conformsTo(type, platform::kUTTypeDirectory);
}

bool namesImageType(const QString& extension)
{
    return !extension.isEmpty()
        && platform::UTType::conformsTo(platform::UTType::typeForExtension(extension), platform::kUTTypeImage);
}

// A copy of a JPEG original goes under the path's own name: a name whose extension names
// no image type (a date stamp's milliseconds, or none at all) takes the original's. Any
// other picture is copied as it is and always keeps its own extension, so that its name
// says its type.
QString copyPath(const QString& path, const QUrl& original, const QByteArray& bytes)
{
    const PathParts parts = PathParts::of(path);
    const QString originalExtension = PathParts::of(original.toLocalFile()).extension;
    // FF D8 FF opens every JPEG stream. Only JPEG bytes under an image extension keep the path's
    // name as it is.
    const bool keepsPathType = bytes.startsWith("\xFF\xD8\xFF") && namesImageType(parts.extension);
    if (keepsPathType || originalExtension.isEmpty())
        return path;
    // Path "/out/name.123" with original "/in/IMG_1.JPG" gives "/out/name.JPG". A PNG original
    // "a.png" under "/out/x.jpg" gives "/out/x.png".
    return (parts.extension.isEmpty() ? path : parts.withoutExtension) + QLatin1Char('.') + originalExtension;
}

std::shared_ptr<KOVA_Job> jobOf(const KOVA_Output& output)
{
    const auto package = output.package();
    return package ? package->owningJob() : nullptr;
}

} // namespace

// ---- Names ----

// A relative original is the job's own: inside its bundle, else beside its ticket, and
// never taken from the process's working folder. An absolute one that names no image is
// looked for in the bundle's images folder. Empty (logged) for a path leading out.
QUrl KOVA_OutputFileDelivery::urlOriginalImage(const KOVA_Output& output) const
{
    const QString path = output.originalFilePath();
    if (path.isEmpty())
        return {};
    const auto package = output.package();
    const QUrl container = package ? package->urlJobContainer() : QUrl();
    QString file = path;
    // A relative path is resolved against the bundle and the job ticket's URL.
    if (QDir::isRelativePath(path)) {
        const auto job = jobOf(output);
        file = KOVA_JobPaths::imagePath(path, container, job ? job->documentURL() : QUrl());
    } else if (container.isLocalFile()
               && !ZORVAK_Extras_NSURL::conformsToUTType(QUrl::fromLocalFile(path), platform::kUTTypeImage)) {
        // An absolute path whose type is no image is looked up in the bundle's images folder
        // instead.
        file = KOVA_JobPaths::bundleImagePath(path, container.toLocalFile());
    }
    return file.isEmpty() ? QUrl() : QUrl::fromLocalFile(file);
}

QString KOVA_OutputFileDelivery::outputFilenameForDestination(const KOVA_Output& output,
                                                              const KOVA_Destination& destination) const
{
    const QString filename = destination.filename();
    // An empty filename, or the "original" key in any case, uses the original's name. Any other
    // value uses UnnamedImage as the base.
    const bool originalName
        = filename.isEmpty() || filename.compare(KOVA_XML_Key_oldKOVA_filenameOriginal, Qt::CaseInsensitive) == 0;
    const QString base = originalName ? fileNameWithoutExtension(originalFileName(output)) : UnnamedImage;
    return suffixedName(base, dateStamp());
}

QString KOVA_OutputFileDelivery::outputPathForDestination(const KOVA_Output& output, const KOVA_Destination& destination) const
{
    QString path = destination.filepath();
    if (path.isEmpty()) {
        platform::Log::log(QStringLiteral("ERROR:a filepath destination is specifed, but no output filepath provided\n%1")
                               .arg(output.description()));
        // A missing filepath is logged and the fallback folder used, so the picture is still
        // written somewhere.
        path = fallbackOutputPath();
    }
    const PathParts parts = PathParts::of(path);
    // With no extension, "jpg" is used: "/out/pic.png" gives "/out/<name stamp>.png", and
    // "/out/folder" gives "/out/folder/<name stamp>.jpg".
    const QString extension = parts.extension.isEmpty() ? QStringLiteral("jpg") : parts.extension;
    const QString fileName = platform::FileNames::pathComponent(
        outputFilenameForDestination(output, destination) + QLatin1Char('.') + extension, NameBytes);
    // A path with an extension, or a file already there, names a file: only its folder and
    // its extension count.
    const QString folder = parts.extension.isEmpty() && isFolderOrNothing(path) ? path : QFileInfo(path).path();
    return folder + QLatin1Char('/') + fileName;
}

QString KOVA_OutputFileDelivery::outputPathForPTFS(const KOVA_Output& output, const KOVA_PrintToFileSet* set) const
{
    // Without a set there is no path.
    if (!set)
        return {};
    const QString folder = set->URL().toLocalFile();
    const QString name = originalFileName(output);
    const QString format = set->nameFormat();
    const QString stem = fileNameWithoutExtension(name);
    if (format == string_kova_ImagePlusDateTime)
        return inFolder(folder, suffixedName(stem, dateStamp()));
    if (format == string_kova_ImagePlusTemplate)
        return inFolder(folder, suffixedName(stem, templateNamePart(output)));
    if (format == string_kova_ImagePlusCKTemplate)
        return inFolder(folder, suffixedName(stem, ckTemplateNamePart(output)));
    // Any other name format writes the original's own name, extension included.
    return inFolder(folder, name);
}

// The file name of the template the first node names, or of an output's one template when
// it has no nodes (it is drawn unchanged); "template" when there is none.
QString KOVA_OutputFileDelivery::templateNamePart(const KOVA_Output& output) const
{
    const auto nodes = output.outputNodes();
    const auto templates = output.templates();
    KOVA_Template::Pointer named;
    if (!nodes.isEmpty())
        named = templates.value(nodes.constFirst()->name());
    else if (templates.size() == 1)
        named = templates.first();
    const QString name = named ? fileNameWithoutExtension(named->documentURL().toLocalFile()) : QString();
    return name.isEmpty() ? QStringLiteral("template") : name;
}

// The file name of the job's template for "image1"; "ckTemplate" when the job names none.
QString KOVA_OutputFileDelivery::ckTemplateNamePart(const KOVA_Output& output)
{
    const auto job = jobOf(output);
    // Only a map-valued template entry is read; any other type gives the default.
    const QVariant templates = job ? job->value(KOVA_XML_Key_template) : QVariant();
    const QString name = templates.typeId() == QMetaType::QVariantMap
        ? fileNameWithoutExtension(templates.toMap().value(KOVA_XML_Key_image1).toString())
        : QString();
    return name.isEmpty() ? QStringLiteral("ckTemplate") : name;
}

QString KOVA_OutputFileDelivery::exifCommentForDictionary(const QVariantMap& info) const
{
    // With no upload site there is no comment, so no EXIF comment is written.
    if (info.value(KOVA_XML_Key_exifComment_uploadSite).toString().isEmpty())
        return {};
    QVariantMap inner{{KOVA_XML_Key_exifComment_uploadSite, info.value(KOVA_XML_Key_exifComment_uploadSite)},
                      {KOVA_XML_Key_exifComment_version, UploadInfoVersion}};
    if (info.contains(KOVA_XML_Key_exifComment_originalPath))
        inner.insert(KOVA_XML_Key_exifComment_originalPath, info.value(KOVA_XML_Key_exifComment_originalPath));
    // The site, original path and UploadInfoVersion are nested under one key and written as a
    // plist string.
    return ZORVAK_plist::stringWithPlistObject(QVariantMap{{KOVA_XML_Key_exifComment_key, inner}});
}

// ---- Delivery ----

std::shared_ptr<KOVA_PrintToFileSet> KOVA_OutputFileDelivery::namedSet(const KOVA_Destination& destination)
{
    const QString itemPath = destination.printToFileSetPathIndex();
    // An empty index means no set, and nothing is logged.
    if (itemPath.isEmpty())
        return nullptr;
    // The cast gives null when the named set is of another class; the lookup is logged either way.
    const auto set = std::dynamic_pointer_cast<KOVA_PrintToFileSet>(KOVA_PrintToFileSet::classSide().folderSetWithName(itemPath));
    platform::Log::log(QStringLiteral("Destination has specified PrintToFileSet %1:%2")
                           .arg(itemPath, set ? set->description() : QStringLiteral("(null)")));
    return set;
}

QString KOVA_OutputFileDelivery::uploadComment(const Target& target) const
{
    // Both the path and the upload site are needed for an upload comment.
    if (target.path.isEmpty() || target.uploadSite.isEmpty())
        return {};
    return exifCommentForDictionary(
        {{KOVA_XML_Key_exifComment_originalPath, target.path}, {KOVA_XML_Key_exifComment_uploadSite, target.uploadSite}});
}

KOVA_OutputFileDelivery::Target KOVA_OutputFileDelivery::pictureTarget(const KOVA_Output& output,
                                                                       const KOVA_Destination& destination,
                                                                       QVariantMap& options) const
{
    if (const auto set = namedSet(destination)) {
        const QString fileFormat = set->fileFormat();
        // The set chooses the type, defaulting to JPEG. NoPixelLimit stands in when it names no
        // maximum.
        options.insert(zorvakImageKey_utType, fileFormat.isEmpty() ? platform::kUTTypeJPEG : fileFormat);
        options.insert(zorvakImageKey_downsample, set->webUploadHasMaxPixels());
        options.insert(zorvakImageKey_maxPixelLength, set->webUploadMaxPixels().value_or(NoPixelLimit));
        return setTarget(output, *set);
    }
    options.insert(zorvakImageKey_utType, platform::kUTTypeJPEG);
    options.insert(zorvakImageKey_downsample, destination.resize());
    options.insert(zorvakImageKey_maxPixelLength, destination.limitSize());
    // Pictures sent to a file path never overwrite; claim picks a free name.
    return destinationTarget(output, destination, false);
}

KOVA_OutputFileDelivery::Target KOVA_OutputFileDelivery::setTarget(const KOVA_Output& output,
                                                                   const KOVA_PrintToFileSet& set) const
{
    // The set's upload folder serves as the upload site, and its own setting decides overwriting.
    return {outputPathForPTFS(output, &set), set.uploadFolder().value_or(QString()), set.overwriteExisting(), {}};
}

KOVA_OutputFileDelivery::Target KOVA_OutputFileDelivery::destinationTarget(const KOVA_Output& output,
                                                                           const KOVA_Destination& destination,
                                                                           bool overwrite) const
{
    const QString path = destination.filepath();
    // Any ".." component refuses the path: "/out/../etc" splits to a list holding "..". The
    // refusal carries EINVAL and an empty path.
    if (!path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return {outputPathForDestination(output, destination), destination.uploadSite(), overwrite, {}};
    const Error refusal{Error::POSIXDomain, EINVAL,
                        QStringLiteral("refused the destination path %1: a \"..\" component leads out of its folder").arg(path)};
    platform::Log::error(refusal.message);
    return {{}, {}, false, refusal};
}

bool KOVA_OutputFileDelivery::reportedRefusal(const Target& target, const Reply& reply)
{
    // A null refusal lets the delivery go on.
    if (target.refusal.isNull())
        return false;
    reply(false, target.refusal);
    return true;
}

void KOVA_OutputFileDelivery::deliver(KOVA_Output& output, const QImage& picture,
                                      const std::shared_ptr<KOVA_Destination>& destination, const Reply& reply)
{
    // A destination that saves the original copies the file and writes no picture.
    if (destination->saveOriginal()) {
        processSaveOriginalDestination(output, *destination, reply);
        return;
    }
    QVariantMap options{{zorvakImageKey_lossyCompressionQuality, Quality}};
    const Target target = pictureTarget(output, *destination, options);
    if (reportedRefusal(target, reply))
        return;
    options.insert(zorvakImageKey_exifComment, uploadComment(target));
    // The path takes the extension of the type chosen in the options, e.g. ".png" for PNG.
    const QUrl file = ZORVAK_ImageWriter::URLWithExtensionOfType(QUrl::fromLocalFile(target.path),
                                                                 options.value(zorvakImageKey_utType).toString());
    // The name is claimed before the write, so a concurrent delivery of the same job sees it
    // taken.
    const Claim claimed = claim(output, file, target.overwrite);
    // The file written: the type's extension and, without overwriting, a free name.
    platform::Log::log(QStringLiteral("Will save to output path: %1").arg(claimed.url.toLocalFile()));
    options.insert(zorvakImageKey_overwriteExistingFile, claimed.overwrite);
    Error error;
    const bool written = ZORVAK_ImageWriter::writeImage(picture, claimed.url, options, &error);
    // A failed write gives its name back so a later delivery can use it.
    if (!written)
        release(output, claimed.url);
    reply(written, error);
}

void KOVA_OutputFileDelivery::deliverOriginal(KOVA_Output& output, const std::shared_ptr<KOVA_Destination>& destination,
                                              const Reply& reply)
{
    processSaveOriginalDestination(output, *destination, reply);
}

KOVA_OutputFileDelivery::Target KOVA_OutputFileDelivery::originalTarget(const KOVA_Output& output,
                                                                        const KOVA_Destination& destination) const
{
    if (const auto set = namedSet(destination))
        return setTarget(output, *set);
    // Originals sent to a file path overwrite, unlike pictures.
    return destinationTarget(output, destination, true);
}

void KOVA_OutputFileDelivery::processSaveOriginalDestination(KOVA_Output& output, const KOVA_Destination& destination,
                                                             const Reply& reply)
{
    // Any other destination returns without calling reply.
    if (destination.kind() != KOVA_Destination::Kind::Filepath || !destination.saveOriginal())
        return;
    const Target target = originalTarget(output, destination);
    if (reportedRefusal(target, reply))
        return;
    const QUrl source = urlOriginalImage(output);
    Error error;
    // A missing or unreadable original is logged and reported; nothing is claimed.
    const std::optional<QByteArray> original = readOriginal(output, source, &error);
    if (!original) {
        platform::Log::error(QStringLiteral("the original picture is not copied: %1").arg(error.message));
        reply(false, error);
        return;
    }
    const Claim claimed = claim(output, QUrl::fromLocalFile(copyPath(target.path, source, *original)), target.overwrite);
    const bool written
        = ZORVAK_ImageWriter::writeImageFile(*original, claimed.url, uploadComment(target), claimed.overwrite, &error);
    if (!written)
        release(output, claimed.url);
    reply(written, error);
}

// The bytes read are the bytes copied. A file of the job's bundle is opened beneath it, so
// that a link swapped in since its path was judged is refused rather than followed.
std::optional<QByteArray> KOVA_OutputFileDelivery::readOriginal(const KOVA_Output& output, const QUrl& original, Error* error)
{
    if (!original.isLocalFile()) {
        platform::setError(error, Error{Error::POSIXDomain, EINVAL, QStringLiteral("no original picture is named")});
        return std::nullopt;
    }
    const auto package = output.package();
    const QUrl container = package ? package->urlJobContainer() : QUrl();
    const QString bundle = container.isLocalFile() ? QDir::cleanPath(container.toLocalFile()) : QString();
    const QString path = original.toLocalFile();
    // Only a path inside the bundle is confined beneath it; any other path is read unconfined.
    const QString beneath = platform::FolderEntries::liesInside(path, bundle) ? bundle : QString();
    return platform::BoundedFileRead::contents(path, ImageSource::maxFileBytes, error, beneath);
}

// ---- Files written per job ----

KOVA_OutputFileDelivery::Claim KOVA_OutputFileDelivery::claim(const KOVA_Output& output, const QUrl& file, bool overwrite)
{
    const auto job = jobOf(output);
    // Without a job nothing is recorded, and the file and flag come back as given.
    if (!job)
        return {file, overwrite};
    std::lock_guard lock(m_mutex);
    // Entries of jobs already gone are dropped first, so the map does not grow with finished jobs.
    std::erase_if(m_written, [](const auto& entry) { return entry.first.expired(); });
    QSet<QString>& written = m_written[job];
    const auto taken = [&written](const QUrl& url) { return written.contains(url.toLocalFile()); };
    Claim claimed{file, overwrite};
    if (taken(file)) {
        // A path already written in this job always gets a free name, with overwriting turned off
        // even when it was asked for.
        claimed = {ZORVAK_ImageWriter::URLWithoutOverwriting(file, taken), false};
        platform::Log::log(QStringLiteral("%1 was written earlier in this job; writing %2 instead")
                               .arg(file.toLocalFile(), claimed.url.toLocalFile()));
    } else if (!overwrite) {
        // Without overwriting, a name is chosen that this job has not yet taken.
        claimed.url = ZORVAK_ImageWriter::URLWithoutOverwriting(file, taken);
    }
    // The name finally chosen is recorded, so a later claim sees it as taken.
    written.insert(claimed.url.toLocalFile());
    return claimed;
}

void KOVA_OutputFileDelivery::release(const KOVA_Output& output, const QUrl& file)
{
    const auto job = jobOf(output);
    if (!job)
        return;
    std::lock_guard lock(m_mutex);
    if (const auto found = m_written.find(job); found != m_written.end())
        found->second.remove(file.toLocalFile());
}
