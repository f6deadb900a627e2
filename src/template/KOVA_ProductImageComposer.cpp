#include "template/KOVA_ProductImageComposer.h"

#include "core/image/BitmapContext.h"
#include "core/image/ImageSource.h"
#include "core/image/ZORVAK_Image.h"
#include "core/image/ZORVAK_ImageBitmaps.h"
#include "core/text/GlyphCoverage.h"
#include "platform/Log.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/files/BoundedFileRead.h"
#include "platform/files/FolderEntries.h"
#include "template/KOVA_TemplatePackage.h"
#include "template/KOVA_XML_Keys.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>

#include <cerrno>
#include <cmath>
#include <deque>

namespace {

const QString CanvasBackgroundColorCode = QStringLiteral("FFFFFF");
const QString PlaceholderBackgroundColorCode = QStringLiteral("DDDDDD99");
constexpr double PlaceholderAlpha = 0.75;
const QString TemplatesFolderMarker = QStringLiteral("Templates/");

// A canvas side in whole pixels: truncated toward zero, except that a value within a
// millionth of a pixel below a whole number (as scaled frames often are: 47 x 192/47
// is 191.99999999999997) counts as that number.
double wholePixels(double side)
{
    return std::floor(side + 1e-6);
}

// The picture a layer names: its file path or URL, or an image it holds in memory;
// an invalid QVariant when it names none.
QVariant graphicObject(const KOVA_Template& layer)
{
    const QVariant path = layer.value(KOVA_XML_Key_filepath);
    return path.isValid() ? path : layer.value(KOVA_XML_Key_filename);
}

QString localPath(const QVariant& location)
{
    if (location.typeId() == QMetaType::QUrl)
        return location.toUrl().isLocalFile() ? location.toUrl().toLocalFile() : QString();
    return location.typeId() == QMetaType::QString ? location.toString() : QString();
}

// A path that names a file only relative to the process's working folder: such a path
// (a template's own, or a job's) is looked up in the search folders alone.
bool isRelativePath(const QVariant& location)
{
    const QString path = localPath(location);
    return !path.isEmpty() && QDir::isRelativePath(path);
}

bool isPDFFile(const QString& path, const QString& beneath)
{
    platform::BoundedFileRead file(path, ZORVAK_ImageBitmaps::maximumPDFFileSize, beneath);
    return file.readAt(0, 5) == QByteArray("%PDF-");
}

// Whether the open beneath the job refused the file for a link leading out of it, or
// for a link put in place of the file since it was looked at.
bool isRefusedAtOpen(const platform::Error& error)
{
    return error.domain == platform::Error::POSIXDomain && (error.code == EXDEV || error.code == ELOOP);
}

// Whether the file was there, though it could not be read as a picture.
bool isFound(const platform::Error& error)
{
    return error.domain != platform::Error::POSIXDomain
        || (error.code != ENOENT && error.code != ENOTDIR && error.code != EISDIR);
}

std::shared_ptr<ZORVAK_Image> wrapped(const QImage& image)
{
    return image.isNull() ? nullptr : std::make_shared<ZORVAK_Image>(image, std::nullopt);
}

// The placeholder resource as a file the PDF reader can open, written once per process.
QString placeholderPath()
{
    static const std::unique_ptr<QTemporaryFile> file(QTemporaryFile::createNativeFile(
        QStringLiteral(":/%1.pdf").arg(KOVA_ProductImageComposer::placeholderResourceName)));
    if (!file)
        platform::Log::error(QStringLiteral("the placeholder picture %1 is missing").arg(KOVA_ProductImageComposer::placeholderResourceName));
    return file ? file->fileName() : QString();
}

} // namespace

const QStringList& KOVA_ProductImageComposer::searchFolders()
{
    static const QStringList folders{QStringLiteral("Images"), QStringLiteral("Graphics"), QStringLiteral("Templates")};
    return folders;
}

KOVA_ProductImageComposer::KOVA_ProductImageComposer(const KOVA_Template& productTemplate,
                                                     const KOVA_RenderOptions& options)
    : m_template(productTemplate)
    , m_options(options)
    , m_frame(productTemplate.frameScaledBy(options.scaleFactor()))
{
}

QRectF KOVA_ProductImageComposer::canvasRect(const QRectF& frame, double height)
{
    return {frame.x(), height - frame.height() - frame.y(), frame.width(), frame.height()};
}

void KOVA_ProductImageComposer::drawPicture(ZORVAK_Image& picture, const std::shared_ptr<BitmapContext>& canvas,
                                            double height, const QRectF& frame, const KOVA_DrawingOptions& options)
{
    placePicture(picture, canvas, height, frame, options);
    picture.draw();
}

void KOVA_ProductImageComposer::placePicture(ZORVAK_Image& picture, const std::shared_ptr<BitmapContext>& canvas,
                                             double height, const QRectF& frame, const KOVA_DrawingOptions& options)
{
    picture.setDrawingContext(canvas);
    picture.setDestinationRect(canvasRect(frame, height));
    options.applyTo(picture);
}

QImage KOVA_ProductImageComposer::createProductImage()
{
    m_failed = false;
    m_canvas = createCanvas();
    if (!m_canvas)
        return {};
    fillBackground();
    const KOVA_Template::List layers = m_template.layers();
    if (layers.isEmpty()) {
        if (const auto picture = placedPicture(m_template, true, preparedPicture(m_template, true)))
            picture->draw();
    }
    drawLayers(layers, [this](const KOVA_Template& layer) { return preparedPicture(layer, false); });
    const QImage composed = takeComposedImage();
    return m_failed ? QImage() : composed;
}

QImage KOVA_ProductImageComposer::composeLayers(const LayerPictures& pictures)
{
    m_canvas = createCanvas();
    if (!m_canvas)
        return {};
    drawLayers(m_template.layers(), pictures);
    return takeComposedImage();
}

QImage KOVA_ProductImageComposer::takeComposedImage()
{
    const QImage composed = m_canvas->createImage();
    m_canvas.reset();
    return composed;
}

// Sizes read from files are untrusted: a canvas beyond the limits is refused before
// anything is allocated.
std::shared_ptr<BitmapContext> KOVA_ProductImageComposer::createCanvas() const
{
    const double width = wholePixels(m_frame.width());
    const double height = wholePixels(m_frame.height());
    if (!(width >= 1 && height >= 1))
        return nullptr;
    if (width > BitmapContext::maxSide || height > BitmapContext::maxSide || width * height > double(BitmapContext::maxPixels)) {
        platform::Log::error(QStringLiteral("template %1 is too large to render (%2 x %3 pixels)")
                               .arg(m_template.name()).arg(width).arg(height));
        return nullptr;
    }
    platform::Error error;
    auto canvas = BitmapContext::create(QSize(int(width), int(height)), &error);
    if (!canvas)
        platform::Log::error(QStringLiteral("template %1 cannot be rendered: %2").arg(m_template.name(), error.message));
    return canvas;
}

// A container's frame lies in its parent's geometry; its own canvas starts at (0, 0).
void KOVA_ProductImageComposer::fillBackground()
{
    if (!m_template.hasBackground())
        return;
    m_canvas->painter()->fillRect(QRectF(QPointF(0, 0), m_frame.size()),
                                  ZORVAK_Image::createColorWithHexcode(CanvasBackgroundColorCode));
}

// Layer pictures are decoded ahead of drawing on the global queue, so that the
// photos of a template decode in parallel, and drawn in z order as they are
// ready. At most one picture per processor the process may run on is open at
// a time, which bounds the memory the decoded pictures take; a process kept
// to one processor decodes one at a time, rather than switch between them.
// Decoding never waits for anything, so the waits here always end.
void KOVA_ProductImageComposer::drawLayers(const KOVA_Template::List& layers, const LayerPictures& pictures)
{
    static const qsizetype window = QThread::idealThreadCount();
    std::deque<DecodingPicture> ahead;
    qsizetype next = 0;
    while (next < layers.size() || !ahead.empty()) {
        for (; next < layers.size() && qsizetype(ahead.size()) < window; ++next) {
            if (layers.at(next))
                ahead.push_back(decodingAhead(*layers.at(next), pictures));
        }
        if (ahead.empty())
            continue;
        const DecodingPicture current = ahead.front();
        ahead.pop_front();
        if (current.decoding)
            current.decoding->wait();
        if (current.picture) {
            current.picture->draw();
            failForDecoding(current);
        }
    }
}

// The job's picture is printed whole or not at all: one the decoder gave up on (corrupt,
// or its data ending early) fails the composition as a missing one does.
void KOVA_ProductImageComposer::failForDecoding(const DecodingPicture& drawn) const
{
    const QString reason = drawn.picture->decodingError();
    if (!reason.isEmpty() && !drawn.jobPicture.isEmpty() && !m_options.preview)
        failUnreadable(drawn.jobPicture, reason);
}

KOVA_ProductImageComposer::DecodingPicture KOVA_ProductImageComposer::decodingAhead(const KOVA_Template& layer,
                                                                                   const LayerPictures& pictures) const
{
    const LayerPicture layerPicture = pictures(layer);
    DecodingPicture ahead{placedPicture(layer, false, layerPicture), nullptr, layerPicture.jobPicture};
    const unsigned type = layer.layerType();
    if (ahead.picture && (type == KOVA_Template::layerTypeImage || type == KOVA_Template::layerTypeGraphic)) {
        ahead.decoding = platform::DispatchGroup::create();
        ahead.decoding->async(platform::DispatchQueue::global(platform::QoS::UserInitiated),
                              [picture = ahead.picture] { picture->decodeForDrawing(); });
    }
    return ahead;
}

std::shared_ptr<ZORVAK_Image> KOVA_ProductImageComposer::placedPicture(const KOVA_Template& layer, bool isTemplate,
                                                                       const LayerPicture& layerPicture) const
{
    if (!layerPicture.picture)
        return nullptr;
    const QRectF frame = layer.frameScaledBy(m_options.scaleFactor());
    const QPointF origin = isTemplate ? QPointF(0, 0) : frame.topLeft();
    placePicture(*layerPicture.picture, m_canvas, m_frame.height(), QRectF(origin, frame.size()), layerPicture.options);
    return layerPicture.picture;
}

// The layer's picture with the layer's crop and turn, and the layer's options.
KOVA_ProductImageComposer::LayerPicture KOVA_ProductImageComposer::preparedPicture(const KOVA_Template& layer,
                                                                                   bool isTemplate) const
{
    const QSizeF size = layer.frameScaledBy(m_options.scaleFactor()).size();
    m_loadedJobPicture.clear();
    const auto picture = pictureForLayer(layer, isTemplate, size);
    if (!picture)
        return {};
    const unsigned type = layer.layerType();
    if (type == KOVA_Template::layerTypeImage && layer.autorotate())
        autorotate(*picture, size);
    if (type == KOVA_Template::layerTypeImage || type == KOVA_Template::layerTypeGraphic)
        applyCrop(*picture, layer);
    return {picture, layerOptions(layer), m_loadedJobPicture};
}

std::shared_ptr<ZORVAK_Image> KOVA_ProductImageComposer::pictureForLayer(const KOVA_Template& layer, bool isTemplate,
                                                                         const QSizeF& size) const
{
    switch (layer.layerType()) {
    case KOVA_Template::layerTypeContainer:
        return containerPicture(layer, isTemplate);
    case KOVA_Template::layerTypeImage:
        return filePicture(layer, size);
    case KOVA_Template::layerTypeGraphic:
        return graphicPicture(layer, size);
    case KOVA_Template::layerTypeTextbox:
    case KOVA_Template::layerTypeStamp:
        return textPicture(layer);
    default:
        return nullptr;
    }
}

// Kept in the container's cache for each preview mode and scale it is drawn in.
std::shared_ptr<ZORVAK_Image> KOVA_ProductImageComposer::containerPicture(const KOVA_Template& layer,
                                                                          bool isTemplate) const
{
    if (isTemplate)
        return nullptr;
    bool failed = false;
    auto picture = wrapped(layer.image(KOVA_RenderOptions{.preview = m_options.preview, .scale = m_options.scale}, &failed));
    m_failed = m_failed || failed;
    return picture;
}

std::shared_ptr<ZORVAK_Image> KOVA_ProductImageComposer::graphicPicture(const KOVA_Template& layer, const QSizeF& size) const
{
    const QVariant object = graphicObject(layer);
    if (!object.isValid())
        return nullptr;
    if (m_options.preview && !isRelativePath(object)) {
        if (auto preview = ZORVAK_Image::previewImageWithObject(object))
            return preview;
    }
    return filePicture(layer, size);
}

std::shared_ptr<ZORVAK_Image> KOVA_ProductImageComposer::textPicture(const KOVA_Template& layer) const
{
    std::optional<QString> text;
    if (layer.layerType() == KOVA_Template::layerTypeTextbox && !layer.stringValue().isNull())
        text = layer.stringValue();
    else
        text = layer.stampValue();
    if (!text)
        return nullptr;
    const std::optional<TextAttributes> attributes = layer.drawingAttributesScaledBy(m_options.scaleFactor());
    // The job's render says it once; the editor's previews, redrawn as the text is typed, do not.
    if (attributes && !m_options.preview)
        reportUndrawableCharacters(layer, *text, attributes->font);
    return ZORVAK_Image::imageWithDrawingString(AttributedString(*text, TextAttributes()), attributes);
}

void KOVA_ProductImageComposer::reportUndrawableCharacters(const KOVA_Template& layer, const QString& text, const QFont& font) const
{
    const QString missing = GlyphCoverage::missingCharacters(text, font);
    if (missing.isEmpty())
        return;
    QStringList codes;
    for (const char32_t character : missing.toUcs4())
        codes.append(QStringLiteral("U+%1").arg(quint32(character), 4, 16, QLatin1Char('0')).toUpper());
    platform::Log::log(QStringLiteral("no installed font draws the characters %1 (%2) of the %3 layer \"%4\" in template %5")
                           .arg(missing, codes.join(QLatin1Char(' ')), layer.type(), text,
                                m_template.name()));
}

// A picture the job names that is found but cannot be read fails the composition; a
// template's own that cannot be read is left out, and an image layer then shows the
// job's image.
std::shared_ptr<ZORVAK_Image> KOVA_ProductImageComposer::filePicture(const KOVA_Template& layer, const QSizeF& size) const
{
    const QVariant object = graphicObject(layer);
    if (object.typeId() == QMetaType::QImage)
        return madeAheadPicture(object.value<QImage>());
    m_unreadable.clear();
    m_refused = false;
    const QString filled = filledPicture(layer);
    auto picture = loadPicture(object, layer, size);
    if (!picture && !m_refused)
        picture = searchedPicture(layer, size);
    if (picture || m_refused)
        return namedByJob(picture, filled);
    if (!m_unreadable.isEmpty()) {
        if (!filled.isEmpty() && !m_options.preview) {
            failUnreadable(filled, m_unreadable);
            return nullptr;
        }
        platform::Log::error(QStringLiteral("cannot read the picture of layer %1: %2").arg(layer.name(), m_unreadable));
    }
    if (layer.layerType() == KOVA_Template::layerTypeImage) {
        if (m_options.preview)
            return placeholderPicture(size);
        if (auto jobImage = jobImagePicture(layer, size); jobImage || m_refused)
            return jobImage;
    }
    reportMissing(layer);
    return nullptr;
}

std::shared_ptr<ZORVAK_Image> KOVA_ProductImageComposer::jobImagePicture(const KOVA_Template& layer, const QSizeF& size) const
{
    const QString jobImage = m_template.filepathCustomImage();
    if (jobImage.isEmpty())
        return nullptr;
    m_unreadable.clear();
    auto picture = namedByJob(loadPicture(jobImage, layer, size), jobImage);
    if (!picture && !m_refused && !m_unreadable.isEmpty())
        failUnreadable(jobImage, m_unreadable);
    return picture;
}

std::shared_ptr<ZORVAK_Image> KOVA_ProductImageComposer::namedByJob(std::shared_ptr<ZORVAK_Image> picture,
                                                                    const QString& name) const
{
    if (picture)
        m_loadedJobPicture = name;
    return picture;
}

void KOVA_ProductImageComposer::failUnreadable(const QString& name, const QString& reason) const
{
    platform::Log::error(QStringLiteral("the job's picture %1 cannot be read (%2): template %3 is not drawn")
                             .arg(name, reason, m_template.name()));
    m_failed = true;
}

// An empty picture stands for a sub-template render that failed; that render logged why.
std::shared_ptr<ZORVAK_Image> KOVA_ProductImageComposer::madeAheadPicture(const QImage& picture) const
{
    auto made = wrapped(picture);
    m_failed = m_failed || (!made && !m_options.preview);
    return made;
}

QString KOVA_ProductImageComposer::filledPicture(const KOVA_Template& layer)
{
    const QString filled = layer.value(KOVA_XML_Key_jobPicture).toString();
    return !filled.isEmpty() && filled == layer.graphicPath() ? filled : QString();
}

QString KOVA_ProductImageComposer::jobPicture(const KOVA_Template& layer) const
{
    if (const QString filled = filledPicture(layer); !filled.isEmpty())
        return filled;
    return layer.layerType() == KOVA_Template::layerTypeImage ? m_template.filepathCustomImage() : QString();
}

// A photo the ticket names and nobody finds must not come out as an empty frame reported
// as a success; a template's own graphic that is missing is left out, as it always was,
// and so is a file found that is no picture (its line is logged already).
void KOVA_ProductImageComposer::reportMissing(const KOVA_Template& layer) const
{
    if (m_options.preview)
        return;
    if (const QString named = jobPicture(layer); !named.isEmpty()) {
        platform::Log::error(QStringLiteral("the job's picture %1 is not found: template %2 is not drawn").arg(named, m_template.name()));
        m_failed = true;
    } else if (const QString own = layer.graphicPath(); !own.isEmpty() && m_unreadable.isEmpty()) {
        platform::Log::log(QStringLiteral("the picture %1 of template %2 is not found: it is left out").arg(own, m_template.name()));
    }
}

std::shared_ptr<ZORVAK_Image> KOVA_ProductImageComposer::searchedPicture(const KOVA_Template& layer, const QSizeF& size) const
{
    const QString path = layer.graphicPath();
    if (path.isEmpty() || m_template.documentURL().isEmpty())
        return nullptr;
    for (const QString& location : searchLocations(path)) {
        if (leadsOutOfJob(location)) {
            refusePicture(location, layer);
            return nullptr;
        }
        if (auto picture = loadPicture(location, layer, size); picture || m_refused)
            return picture;
    }
    return nullptr;
}

QString KOVA_ProductImageComposer::jobFolder() const
{
    const auto package = std::dynamic_pointer_cast<KOVA_TemplatePackage>(m_template.package());
    const QUrl jobContainer = package ? package->urlJobContainer() : QUrl();
    return jobContainer.isLocalFile() ? QDir::cleanPath(jobContainer.toLocalFile()) : QString();
}

// An entry of the job that a link (the entry itself or a folder on its way) takes out of
// the job: a ticket must not have a picture from elsewhere on the disk printed.
bool KOVA_ProductImageComposer::leadsOutOfJob(const QString& location) const
{
    const QString job = jobFolder();
    return !job.isEmpty() && location.startsWith(job + QLatin1Char('/'))
        && platform::FolderEntries::pathStayingInside(location, job).isEmpty();
}

// For each search folder F, with R = F/path: first in the job container (or the folder
// holding the template file), then below the part of the template's path before
// "Templates/" (the whole path when it has none). Inside a job container R is looked up
// without regard to case, as every entry of a bundle is.
QStringList KOVA_ProductImageComposer::searchLocations(const QString& graphicPath) const
{
    const QString templatePath = m_template.documentURL().toLocalFile();
    const qsizetype marker = templatePath.indexOf(TemplatesFolderMarker);
    const QString prefix = marker < 0 ? templatePath : templatePath.left(marker);
    const QString job = jobFolder();
    const QString base = job.isEmpty() ? QFileInfo(templatePath).path() : job;
    QStringList locations;
    // A path that climbs out of the folder it is looked for in is not looked for there:
    // a ticket must not have a picture from elsewhere on the disk printed.
    const auto appendInside = [&locations](const QString& root, const QString& path) {
        const QString cleaned = QDir::cleanPath(path);
        if (!root.isEmpty() && cleaned.startsWith(QDir::cleanPath(root) + QLatin1Char('/')))
            locations.append(cleaned);
    };
    for (const QString& folder : searchFolders()) {
        const QString relative = folder + QLatin1Char('/') + graphicPath;
        appendInside(base, job.isEmpty() ? base + QLatin1Char('/') + relative
                                         : platform::FolderEntries::pathInside(base, relative));
        appendInside(prefix, prefix + QLatin1Char('/') + relative);
    }
    return locations;
}

void KOVA_ProductImageComposer::refusePicture(const QString& location, const KOVA_Template& layer) const
{
    platform::Log::error(QStringLiteral("refused the picture %1 of layer %2: it leads out of the job folder %3")
                             .arg(location, layer.name(), jobFolder()));
    m_failed = true;
    m_refused = true;
}

std::shared_ptr<ZORVAK_Image> KOVA_ProductImageComposer::loadPicture(const QVariant& location, const KOVA_Template& layer,
                                                                     const QSizeF& size) const
{
    if (!location.isValid() || isRelativePath(location))
        return nullptr;
    const QString path = localPath(location);
    // So that a link put on its way since it was judged does not lead out; what the open
    // beneath the job refuses stays refused, whatever the path shows by now.
    const QString job = jobFolder();
    const QString beneath = platform::FolderEntries::liesInside(path, job) ? job : QString();
    platform::Error error;
    if (auto source = ImageSource::create(location, &error, beneath))
        return std::make_shared<ZORVAK_Image>(std::move(source));
    if (isRefusedAtOpen(error)) {
        refusePicture(path, layer);
        return nullptr;
    }
    if (layer.layerType() == KOVA_Template::layerTypeGraphic && isPDFFile(path, beneath))
        return wrapped(ZORVAK_ImageBitmaps::imageWithPDFObject(path, size, std::nullopt, {}, nullptr, beneath));
    // Places searched in vain are not worth a line; a file there that is no picture is.
    if (isFound(error) && m_unreadable.isEmpty())
        m_unreadable = error.message;
    return nullptr;
}

std::shared_ptr<ZORVAK_Image> KOVA_ProductImageComposer::placeholderPicture(const QSizeF& size)
{
    const QString path = placeholderPath();
    if (path.isEmpty())
        return nullptr;
    return wrapped(ZORVAK_ImageBitmaps::imageWithPDFObject(path, size, PlaceholderAlpha, PlaceholderBackgroundColorCode));
}

// Upright and upside-down pictures are turned a quarter clockwise, pictures stored
// turned a quarter are drawn as stored; mirrored ones are left alone. A square layer
// counts as not wider than high.
void KOVA_ProductImageComposer::autorotate(ZORVAK_Image& picture, const QSizeF& layerSize)
{
    const QSizeF pictureSize = picture.orientedSize();
    const bool pictureIsWide = pictureSize.width() > pictureSize.height();
    const bool layerIsWide = layerSize.width() > layerSize.height();
    if (pictureIsWide == layerIsWide)
        return;
    switch (picture.orientation()) {
    case 1:
    case 3:
        picture.setOrientationForced(6);
        break;
    case 6:
    case 8:
        picture.setOrientationForced(1);
        break;
    default:
        break;
    }
}

// A normalised crop rectangle counts its rows in fractions of the picture's height.
void KOVA_ProductImageComposer::applyCrop(ZORVAK_Image& picture, const KOVA_Template& layer, CropRows rows)
{
    QRectF crop = layer.unflippedCropRect();
    if (!layer.hasCropRect() || crop.isEmpty())
        return;
    if (rows == CropRows::FromBottom)
        crop = canvasRect(crop, layer.isNormalizedCropRect() ? 1.0 : picture.size().height());
    picture.setCropRect(crop);
    picture.setIsNormalizedCropRect(layer.isNormalizedCropRect());
}

KOVA_DrawingOptions KOVA_ProductImageComposer::layerOptions(const KOVA_Template& layer) const
{
    KOVA_DrawingOptions options = KOVA_DrawingOptions::ofLayer(layer, layer.borderWidthScaledBy(m_options.scaleFactor()));
    if (m_options.unrotated)
        options.rotation.reset();
    return options;
}
