/*
 * Reads one output element of a package file, composes a picture from the package's templates and
 * hands it to the delivery installed for each destination. initWithNode reads attributes before
 * children, and the barcode reading depends on that order because it scales against the size
 * already read. All state sits behind one mutex; accessors return copies, and the package and
 * asset are held only weakly. processToCompletion either delivers originals, when every
 * destination saves the original, or builds the picture from a single template, a simple outlet or
 * an N-up canvas and then delivers it. Copies go through a keyed-archive round trip, after which
 * the package is attached again.
 */
#include "workflow/outputs/KOVA_Output.h"

#include "core/codes/ZORVAK_2dCodeGenerator.h"
#include "core/image/BitmapContext.h"
#include "core/image/ImageProperties.h"
#include "core/image/ZORVAK_Image.h"
#include "platform/Log.h"
#include "platform/plist/KeyedArchiveFormat.h"
#include "platform/plist/KeyedArchiver.h"
#include "platform/plist/KeyedUnarchiver.h"
#include "platform/text/GeometryText.h"
#include "platform/text/StringValues.h"
#include "template/KOVA_ProductImageComposer.h"
#include "template/KOVA_XML_Keys.h"
#include "workflow/jobs/KOVA_Job.h"
#include "workflow/outputs/KOVA_OuputBarcode.h"
#include "workflow/outputs/KOVA_OutputDelivery.h"
#include "workflow/outputs/OutputArchiveValues.h"
#include "workflow/packages/KOVA_Package.h"
#include "workflow/packages/OutputElementReading.h"

#include <QHash>

#include <algorithm>
#include <cmath>

using OutputElementReading::isNamed;
using platform::Error;
using platform::XmlNode;

namespace {

namespace Format = platform::KeyedArchiveFormat;

// Keys shared by encodeWithCoder and initWithCoder; changing one side alone breaks stored outputs
// and copy(), which round-trips through an archive.
const QString ValuesDictKey = QStringLiteral("self.valuesDict");
const QString OutputNodesKey = QStringLiteral("self.outputNodes_m");
const QString DestinationsKey = QStringLiteral("self.destinations_m");
const QString BarcodesKey = QStringLiteral("self.barcodes_m");
const QString WidthKey = QStringLiteral("self.width");
const QString HeightKey = QStringLiteral("self.height");
const QString AllImagesPathKey = QStringLiteral("self.allImagesPath");
const QString TemplatesKey = QStringLiteral("self.templates");
// Serves both as the valueForKey name and as the key sent in addDestinations' change
// notifications, so observers and lookups agree.
const QString DestinationsProperty = QStringLiteral("destinations");
// Subject wording for the messages OutputElementReading::limitPassed builds when a count limit is
// hit.
const QString AnOutput = QStringLiteral("an output");

// NoTemplateCode is used for a missing template and for an empty final picture; NoOutputSizeCode
// for N-up without a size; NoDeliveryCode goes in the POSIX domain rather than the Cocoa one.
constexpr qint64 NoTemplateCode = 1;
constexpr qint64 NoOutputSizeCode = -5;
constexpr qint64 NoDeliveryCode = -3;

// A number of a package file or an archive that is no number at all (infinite, not a
// number) reads as 0, so no size or offset ever carries one into drawing.
double finiteNumber(double value)
{
    // For example, NaN or infinity gives 0, while 12.5 passes through unchanged.
    return std::isfinite(value) ? value : 0;
}

// Each side is checked on its own: (inf, 20) becomes (0, 20).
QSizeF finiteSize(const QSizeF& size)
{
    return {finiteNumber(size.width()), finiteNumber(size.height())};
}

// Lets cropped reject a crop with any non-finite side before intersecting, since such a rect gives
// no usable pixel area.
bool isFinite(const QRectF& rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) && std::isfinite(rect.height());
}

Error cocoaError(qint64 code, const QString& message)
{
    return Error{Error::CocoaDomain, code, message};
}

// The log listing of descriptions, one a line inside parentheses, as they are.
QString listing(const QStringList& descriptions)
{
    // Example: {"a", "b"} gives "(\n    a,\n    b\n)", and an empty list gives "(\n)".
    QString lines;
    for (const QString& description : descriptions)
        lines += (lines.isEmpty() ? QStringLiteral("\n    ") : QStringLiteral(",\n    ")) + description;
    return QStringLiteral("(%1\n)").arg(lines);
}

// Used only for description(), so each node or destination prints in its own format.
template <class T>
QStringList descriptionsOf(const QList<std::shared_ptr<T>>& objects)
{
    QStringList descriptions;
    for (const auto& object : objects)
        descriptions.append(object->description());
    return descriptions;
}

// Turns each archivable into a QVariant so valueForKey can hand destinations out as a plain list.
template <class T>
QVariantList variantsOf(const QList<std::shared_ptr<T>>& objects)
{
    QVariantList variants;
    for (const auto& object : objects)
        variants.append(platform::Archivable::toVariant(object));
    return variants;
}

// A decoded template's layers know their container again, so that filling finds the package
// and the custom image through them.
void linkLayersToContainers(const KOVA_Template::Pointer& container)
{
    // The parent is set before the recursion descends, so at every depth a layer's chain of
    // parents reaches the top template.
    for (const KOVA_Template::Pointer& layer : container->layers()) {
        layer->setParent(container);
        linkLayersToContainers(layer);
    }
}

// If one entry is not a template, the whole key is refused and an empty map is returned, so no
// partial set of templates survives; initWithCoder then checks the coder for errors.
KOVA_Output::TemplateMap decodeTemplates(platform::KeyedUnarchiver& coder)
{
    const QVariantMap archived =
        coder.decodeObjectOfClasses(TemplatesKey, {Format::Dictionary, KOVA_Template::ClassName}).toMap();
    KOVA_Output::TemplateMap templates;
    for (auto it = archived.cbegin(); it != archived.cend(); ++it) {
        const auto source = platform::Archivable::fromVariant<KOVA_Template>(it.value());
        if (!source) {
            OutputArchiveValues::refuse(coder, TemplatesKey, KOVA_Output::ClassName);
            return {};
        }
        linkLayersToContainers(source);
        templates.insert(it.key(), source);
    }
    return templates;
}

// The part of `picture` inside the node's crop rectangle, in the picture's top-left pixels and
// clipped to it; the whole picture without a crop, none when the crop misses it.
QImage cropped(const QImage& picture, const KOVA_Output_node& node)
{
    // Example: a 100×80 picture with crop {{50,40},{100,100}} intersects to {50,40,50,40};
    // toAlignedRect then rounds outward to whole pixels before copying.
    const QString cropText = node.cropRectString();
    const QRectF crop = platform::GeometryText::rectFromString(cropText);
    if (cropText.isEmpty() || crop.isEmpty() || picture.isNull())
        return picture;
    // A non-finite crop becomes an empty rect here, so it takes the same logged, null-picture path
    // as a crop that misses the picture.
    const QRectF inside = isFinite(crop) ? crop.intersected(QRectF(picture.rect())) : QRectF();
    if (inside.isEmpty()) {
        platform::Log::error(QStringLiteral("crop %1 of node %2 lies outside its picture").arg(cropText, node.name()));
        return {};
    }
    return picture.copy(inside.toAlignedRect());
}

// Blur and offset are each set only when the node gives them; anything else stays at the Shadow
// defaults.
KOVA_DrawingOptions::Shadow nodeShadow(const KOVA_Output_node& node, const QString& color)
{
    KOVA_DrawingOptions::Shadow shadow;
    shadow.colorCode = color;
    if (const QString blur = node.shadowBlur(); !blur.isNull())
        shadow.blur = finiteNumber(platform::StringValues::doubleValue(blur));
    if (const QString offset = node.offsetPointString(); !offset.isNull()) {
        // dy grows downwards in the file, upwards on the canvas.
        const QSizeF delta = finiteSize(platform::GeometryText::sizeFromString(offset));
        // Example: a file offset of "{3, 4}" becomes a canvas offset of (3, -4).
        shadow.offset = QSizeF(delta.width(), -delta.height());
    }
    return shadow;
}

// A node draws its picture unturned and without border; its shadow and background only
// when it names their colours.
KOVA_DrawingOptions drawingOptions(const KOVA_Output_node& node)
{
    // Rotation and border keep their KOVA_DrawingOptions defaults; only gravity, shadow and
    // background come from the node.
    KOVA_DrawingOptions options;
    const QString gravity = node.gravity();
    // A missing gravity attribute (a null string) falls back to the node class default. An empty
    // but present value is kept as given.
    options.gravity = gravity.isNull() ? KOVA_Output_node::gravityDefault() : gravity;
    if (const QString shadowColor = node.shadowColor(); !shadowColor.isNull())
        options.shadow = nodeShadow(node, shadowColor);
    if (const QString background = node.backgroundColor(); !background.isNull())
        options.backgroundColorCode = background;
    return options;
}

// Runs during static initialisation of this file, so the unarchiver can decode KOVA_Output and
// template objects by class name before any archive is read.
[[maybe_unused]] const bool registeredForDecoding = [] {
    KOVA_Template::registerArchiveClass();
    platform::KeyedUnarchiver::registerClass({KOVA_Output::ClassName, Format::Object}, &KOVA_Output::initWithCoder);
    return true;
}();

} // namespace

KOVA_Output::KOVA_Output() = default;

// ---- Reading ----

KOVA_Output::Pointer KOVA_Output::initWithNode(const XmlNode& node, platform::Error* error)
{
    // Attributes are read first because readBarcode normalises against size(); if a barcode came
    // before the size, it would scale against 0×0.
    auto output = std::make_shared<KOVA_Output>();
    for (const XmlNode& attribute : OutputElementReading::attributes(node))
        output->readAttribute(attribute);
    for (const XmlNode& child : OutputElementReading::childElements(node)) {
        // The first child refused, such as one past a limit, stops reading. The error goes to the
        // caller if one was asked for and is logged otherwise, and no output is returned.
        if (const platform::Error refusal = output->readChild(child); !refusal.isNull()) {
            if (error)
                *error = refusal;
            else
                platform::Log::error(refusal.message);
            return nullptr;
        }
    }
    return output;
}

void KOVA_Output::install()
{
    // Registers a factory with KOVA_PackageOutput so a package can build this kind of output from
    // its XML nodes.
    KOVA_PackageOutput::install(
        [](const XmlNode& node, platform::Error* error) -> KOVA_PackageOutput::Pointer { return initWithNode(node, error); });
}

// Unknown attributes are ignored. Because size, width and height all write the same fields,
// whichever comes last in attribute order wins.
void KOVA_Output::readAttribute(const XmlNode& attribute)
{
    const QString value = attribute.stringValue();
    const std::lock_guard lock(m_mutex);
    if (isNamed(attribute, KOVA_XML_Key_name)) {
        m_valuesDict.insert(KOVA_XML_Key_name, value);
    } else if (isNamed(attribute, KOVA_XML_Key_size)) {
        const QSizeF size = finiteSize(platform::GeometryText::sizeFromString(value));
        m_width = size.width();
        m_height = size.height();
    } else if (isNamed(attribute, KOVA_XML_Key_width)) {
        m_width = finiteNumber(platform::StringValues::doubleValue(value));
    } else if (isNamed(attribute, KOVA_XML_Key_height)) {
        m_height = finiteNumber(platform::StringValues::doubleValue(value));
    }
}

platform::Error KOVA_Output::readChild(const XmlNode& child)
{
    // Returns a null Error unless a limit is reached. At MaximumDestinations, the next destination
    // is refused instead of being appended.
    if (isNamed(child, KOVA_XML_Key_destination)) {
        const std::lock_guard lock(m_mutex);
        if (m_destinations.size() == MaximumDestinations)
            return OutputElementReading::limitPassed(AnOutput, QStringLiteral("destinations"), MaximumDestinations);
        m_destinations.append(std::make_shared<KOVA_Destination>(child));
    } else if (isNamed(child, KOVA_XML_Key_allImages)) {
        // An allImages element with no child nodes, such as an empty tag, counts as true;
        // otherwise its text is read as a boolean. A false value leaves the flag untouched rather
        // than clearing it.
        if (child.childCount() == 0 || platform::StringValues::boolValue(child.stringValue()))
            setAllImages();
    } else if (isNamed(child, KOVA_XML_Key_whatToPrint)) {
        if (child.stringValue().compare(KOVA_XML_Key_all, Qt::CaseInsensitive) == 0)
            setAllImages();
    } else if (isNamed(child, KOVA_XML_Key_barcode)) {
        readBarcode(child);
    } else {
        // Any other child becomes a placement node only if it has a type attribute equal to node,
        // in any case; all other elements are skipped without error.
        const QList<XmlNode> attributes = OutputElementReading::attributes(child);
        const bool isNode = std::any_of(attributes.cbegin(), attributes.cend(), [](const XmlNode& attribute) {
            return isNamed(attribute, KOVA_XML_Key_type) &&
                   attribute.stringValue().compare(KOVA_XML_Key_node, Qt::CaseInsensitive) == 0;
        });
        if (isNode) {
            const std::lock_guard lock(m_mutex);
            // Once MaximumNodes is reached, the next placement node is refused and the whole read
            // fails.
            if (m_outputNodes.size() == MaximumNodes)
                return OutputElementReading::limitPassed(AnOutput, QStringLiteral("placement nodes"), MaximumNodes);
            m_outputNodes.append(std::make_shared<KOVA_Output_node>(child));
        }
    }
    return {};
}

// The code's corner point becomes a fraction of the output size, so that it keeps its place
// whatever size the picture is drawn at.
void KOVA_Output::readBarcode(const XmlNode& element)
{
    // The barcode's own values dictionary is stored with its origin replaced by the normalised
    // point's string form. The lock is taken only for the append, because size() locks the same
    // mutex.
    KOVA_OuputBarcode barcode(element);
    barcode.setOrigin(ZORVAK_Image::normalizedPoint(barcode.origin(), size()));
    QVariantMap code = barcode.valuesDict();
    code.insert(zorvak_2dCodeKey_origin, platform::GeometryText::stringFromPoint(barcode.origin()));
    const std::lock_guard lock(m_mutex);
    m_barcodes.append(code);
}

void KOVA_Output::setAllImages()
{
    const std::lock_guard lock(m_mutex);
    // Stored as a bool; allImages() reads it back through boolValue, which also accepts text
    // values.
    m_valuesDict.insert(KOVA_XML_Key_allImages, true);
}

// ---- Properties ----

QVariantMap KOVA_Output::valuesDict() const
{
    const std::lock_guard lock(m_mutex);
    return m_valuesDict;
}

QVariant KOVA_Output::valueForKey(const QString& key) const
{
    using Getter = std::function<QVariant(const KOVA_Output& output)>;
    // Built once on first use; each getter goes through the locking accessors, so lookups need no
    // lock of their own.
    static const QHash<QString, Getter> getters{
        {QStringLiteral("valuesDict"), [](const KOVA_Output& output) { return QVariant(output.valuesDict()); }},
        {QStringLiteral("width"), [](const KOVA_Output& output) { return QVariant(output.width()); }},
        {QStringLiteral("height"), [](const KOVA_Output& output) { return QVariant(output.height()); }},
        {QStringLiteral("size"), [](const KOVA_Output& output) { return QVariant(output.size()); }},
        {DestinationsProperty, [](const KOVA_Output& output) { return QVariant(variantsOf(output.destinations())); }},
        {QStringLiteral("barcodes"), [](const KOVA_Output& output) { return QVariant(output.barcodes()); }},
        {QStringLiteral("nodeNames"), [](const KOVA_Output& output) { return QVariant(output.nodeNames()); }},
        {QStringLiteral("allImagesPath"), [](const KOVA_Output& output) { return QVariant(output.allImagesPath()); }},
        {QStringLiteral("allImages"), [](const KOVA_Output& output) { return QVariant(output.allImages()); }},
        {QStringLiteral("isSimpleOutlet"), [](const KOVA_Output& output) { return QVariant(output.isSimpleOutlet()); }},
        {QStringLiteral("ignoresTemplates"), [](const KOVA_Output& output) { return QVariant(output.ignoresTemplates()); }},
    };
    const Getter getter = getters.value(key);
    // An unknown key gives a null QVariant rather than an error.
    return getter ? getter(*this) : QVariant();
}

QString KOVA_Output::name() const
{
    // Gives an empty string when the element had no name attribute.
    return valuesDict().value(KOVA_XML_Key_name).toString();
}

double KOVA_Output::width() const
{
    const std::lock_guard lock(m_mutex);
    return m_width;
}

double KOVA_Output::height() const
{
    const std::lock_guard lock(m_mutex);
    return m_height;
}

QSizeF KOVA_Output::size() const
{
    const std::lock_guard lock(m_mutex);
    return {m_width, m_height};
}

void KOVA_Output::setSize(const QSizeF& size)
{
    // Sanitised before the lock so a NaN or infinite size is stored as 0 in that dimension, like
    // sizes read from files or archives.
    const QSizeF checked = finiteSize(size);
    const std::lock_guard lock(m_mutex);
    m_width = checked.width();
    m_height = checked.height();
}

QList<std::shared_ptr<KOVA_Output_node>> KOVA_Output::outputNodes() const
{
    const std::lock_guard lock(m_mutex);
    return m_outputNodes;
}

QList<std::shared_ptr<KOVA_Destination>> KOVA_Output::destinations() const
{
    const std::lock_guard lock(m_mutex);
    return m_destinations;
}

void KOVA_Output::addDestinations(const QList<std::shared_ptr<KOVA_Destination>>& destinations)
{
    // The notifications sit outside the locked block, so an observer that reads destinations() in
    // response takes the mutex afresh. Null entries are dropped.
    willChangeValueForKey(DestinationsProperty);
    {
        const std::lock_guard lock(m_mutex);
        for (const auto& destination : destinations) {
            if (destination)
                m_destinations.append(destination);
        }
    }
    didChangeValueForKey(DestinationsProperty);
}

QVariantList KOVA_Output::barcodes() const
{
    const std::lock_guard lock(m_mutex);
    return m_barcodes;
}

KOVA_Output::TemplateMap KOVA_Output::templates() const
{
    const std::lock_guard lock(m_mutex);
    return m_templates;
}

void KOVA_Output::setTemplates(const TemplateMap& templates)
{
    const std::lock_guard lock(m_mutex);
    m_templates = templates;
}

std::shared_ptr<KOVA_Package> KOVA_Output::package() const
{
    const std::lock_guard lock(m_mutex);
    // The package is held weakly; this gives null once the package is gone, and the callers here
    // treat that as no package.
    return m_package.lock();
}

void KOVA_Output::setPackage(const std::shared_ptr<KOVA_Package>& package)
{
    const std::lock_guard lock(m_mutex);
    m_package = package;
}

std::shared_ptr<KOVA_Asset> KOVA_Output::asset() const
{
    const std::lock_guard lock(m_mutex);
    return m_asset.lock();
}

void KOVA_Output::setAsset(const std::shared_ptr<KOVA_Asset>& asset)
{
    const std::lock_guard lock(m_mutex);
    m_asset = asset;
}

QString KOVA_Output::allImagesPath() const
{
    const std::lock_guard lock(m_mutex);
    return m_allImagesPath;
}

void KOVA_Output::setAllImagesPath(const QString& path)
{
    const std::lock_guard lock(m_mutex);
    m_allImagesPath = path;
}

bool KOVA_Output::allImages() const
{
    return platform::StringValues::boolValue(valuesDict().value(KOVA_XML_Key_allImages));
}

bool KOVA_Output::isSimpleOutlet() const
{
    const auto nodes = outputNodes();
    // Exactly one node whose geometry matches the output size; with zero or several nodes the N-up
    // path is used.
    return nodes.size() == 1 && nodes.constFirst()->matchesOutputSize(size());
}

bool KOVA_Output::ignoresTemplates() const
{
    const auto all = destinations();
    // std::all_of is true for an empty list, so an output with no destinations takes the originals
    // path in processToCompletion and delivers nothing.
    return std::all_of(all.cbegin(), all.cend(), [](const auto& destination) { return destination->saveOriginal(); });
}

// A custom image path wins. Otherwise the job's image1 value for this package's name is used, and
// without a package or job the result is empty.
QString KOVA_Output::originalFilePath() const
{
    if (const QString path = allImagesPath(); !path.isEmpty())
        return path;
    const auto owner = package();
    const auto job = owner ? owner->owningJob() : nullptr;
    return job ? job->valueForKey(QStringLiteral("image1"), owner->packageName()).toString() : QString();
}

QStringList KOVA_Output::nodeNames() const
{
    QStringList names;
    for (const auto& node : outputNodes())
        names.append(node->name());
    return names;
}

// ---- Processing ----

// Held from filling until the picture is taken: outputs running at once share the package's
// template objects, and one output's job values must not end up in another's picture.
QImage KOVA_Output::filledPicture(const KOVA_Template::Pointer& source, bool* failed) const
{
    // The hold lasts until return, so filling, key replacement and rendering form one step under
    // the template's lock.
    const auto hold = source->lockForOutput();
    source->setPackage(package());
    const QString customImage = allImagesPath();
    // A null path clears the custom image with a null QVariant, while an empty but non-null path
    // is passed as a string.
    source->setFilepathCustomImage(customImage.isNull() ? QVariant() : QVariant(customImage));
    source->replaceKeyValues();
    return source->image(failed);
}

// The package's templates that were found but do not parse, by name.
QMap<QString, Error> KOVA_Output::unreadableTemplates() const
{
    const auto owner = package();
    return owner ? owner->unreadableTemplates() : QMap<QString, Error>();
}

bool KOVA_Output::usesUnreadableTemplate() const
{
    // With no nodes, composedPicture reports every unreadable template, so any of them explains
    // the failure; with nodes, only those they name do.
    const QMap<QString, Error> unreadable = unreadableTemplates();
    const QStringList names = nodeNames();
    if (names.isEmpty())
        return !unreadable.isEmpty();
    return std::any_of(names.cbegin(), names.cend(), [&unreadable](const QString& name) { return unreadable.contains(name); });
}

KOVA_Output::NodePicture KOVA_Output::nodePicture(const KOVA_Output_node& node, const TemplateMap& templates,
                                                  const Failure& fail) const
{
    // For a missing template, the package's parse error for that name is preferred over the
    // generic message. The NodePicture returned then has a null source, which callers test for.
    const KOVA_Template::Pointer source = templates.value(node.name());
    if (!source) {
        const Error unreadable = unreadableTemplates().value(node.name());
        fail(unreadable.isNull() ? cocoaError(NoTemplateCode, QStringLiteral("no template found named %1").arg(node.name()))
                                 : unreadable);
        return {};
    }
    bool failed = false;
    const QImage filled = filledPicture(source, &failed);
    // The failed flag from rendering travels with the cropped picture, so nUpPicture can refuse
    // the sheet.
    return {source, cropped(filled, node), failed};
}

QImage KOVA_Output::simpleOutletPicture(const KOVA_Output_node& node, const TemplateMap& templates,
                                        const Failure& fail) const
{
    const NodePicture placed = nodePicture(node, templates, fail);
    // In a simple outlet, the picture keeps its own size; a set output size only triggers a log
    // line.
    if (placed.source && width() > 0 && height() > 0)
        platform::Log::log(QStringLiteral("ignoring attempt to rescale the output"));
    return placed.picture;
}

void KOVA_Output::drawNode(const KOVA_Output_node& node, const NodePicture& placed, const QSizeF& outputSize,
                           std::shared_ptr<BitmapContext>& canvas)
{
    // Callers only get here with a non-null source, so placed.source is safe to read. A picture
    // emptied by fill or crop skips just this node.
    if (placed.picture.isNull()) {
        platform::Log::error(QStringLiteral("template %1 gave no picture for node %2").arg(placed.source->name(), node.name()));
        return;
    }
    const std::optional<qint64> orientation = node.tiffOrientation();
    // The node's TIFF orientation, if any, is attached as an image property so drawing honours it.
    ZORVAK_Image image(placed.picture, orientation ? std::optional(QVariantMap{{ImageProperties::orientationKey, *orientation}})
                                                   : std::nullopt);
    // The first node drawn makes the canvas; the later ones draw into it.
    if (!canvas)
        canvas = image.drawingContextWithCanvasSize(outputSize);
    if (!canvas)
        return;
    const KOVA_DrawingOptions options = drawingOptions(node);
    // The node's frames are derived from the template's frame size; the same image is drawn once
    // per frame, for repeated placements.
    for (const QRectF& frame : node.outputFrames(placed.source->frame().size()))
        KOVA_ProductImageComposer::drawPicture(image, canvas, outputSize.height(), frame, options);
}

QImage KOVA_Output::nUpPicture(const QList<std::shared_ptr<KOVA_Output_node>>& nodes, const TemplateMap& templates,
                               const Failure& fail) const
{
    const QSizeF outputSize = size();
    std::shared_ptr<BitmapContext> canvas;
    for (const auto& node : nodes) {
        const NodePicture placed = nodePicture(*node, templates, fail);
        // A node without its template has already been reported through fail; the remaining nodes
        // are still drawn.
        if (!placed.source)
            continue;
        // Drawing goes on: the canvas refuses the size, so no picture comes of it.
        if (outputSize.width() <= 0 || outputSize.height() <= 0)
            fail(cocoaError(NoOutputSizeCode, QStringLiteral("to use N-UP output behavior you must specify an OUTPUT size")));
        // A template that failed for a picture (one the job names is not found, or one was
        // refused) leaves no sheet: a print without it would pass for a good one.
        if (placed.failed)
            return QImage();
        drawNode(*node, placed, outputSize, canvas);
    }
    // If no node drew anything, there is no canvas and the result is a null image.
    return canvas ? canvas->createImage() : QImage();
}

QImage KOVA_Output::composedPicture(const Failure& fail) const
{
    const auto nodes = outputNodes();
    const TemplateMap templates = this->templates();
    // With no nodes, exactly one template is filled whole, without crop or failure check. With
    // zero or several templates, each unreadable one is reported and nothing is composed.
    if (nodes.isEmpty()) {
        if (templates.size() == 1)
            return filledPicture(templates.first());
        for (const Error& unreadable : unreadableTemplates())
            fail(unreadable);
        return QImage();
    }
    if (isSimpleOutlet())
        return simpleOutletPicture(*nodes.constFirst(), templates, fail);
    return nUpPicture(nodes, templates, fail);
}

// The delivery installed for the destination's kind; none, reported, when nobody provides one.
std::shared_ptr<KOVA_OutputDelivery> KOVA_Output::deliveryFor(const KOVA_Destination& destination, const Failure& fail)
{
    auto delivery = KOVA_OutputDelivery::installed(destination.kind());
    if (!delivery)
        fail(Error{Error::POSIXDomain, NoDeliveryCode,
                   QStringLiteral("no delivery for destination %1").arg(destination.description())});
    return delivery;
}

// Only file destinations copy the original; printers have nothing to print.
void KOVA_Output::deliverOriginals(const Completion& completion, const Failure& fail)
{
    for (const auto& destination : destinations()) {
        if (destination->kind() != KOVA_Destination::Kind::Filepath)
            continue;
        if (const auto delivery = deliveryFor(*destination, fail))
            delivery->deliverOriginal(*this, destination, completion);
    }
}

// Destinations of any other kind than file or printer are skipped silently.
void KOVA_Output::deliverPicture(const QImage& picture, const Completion& completion, const Failure& fail)
{
    for (const auto& destination : destinations()) {
        const KOVA_Destination::Kind kind = destination->kind();
        if (kind != KOVA_Destination::Kind::Filepath && kind != KOVA_Destination::Kind::Printer)
            continue;
        if (const auto delivery = deliveryFor(*destination, fail))
            delivery->deliver(*this, picture, destination, completion);
    }
}

void KOVA_Output::processToCompletion(const Completion& completion)
{
    // Deliveries report to the caller themselves; they are given a block even when the caller
    // gave none.
    const Completion reply = completion ? completion : [](bool, const Error&) {};
    // A failure is the caller's to log, once, with the rest of its run; only a failure that
    // has nobody to go to is logged here.
    const Failure fail = [&completion, &reply](const Error& error) {
        if (!completion)
            platform::Log::error(error.description());
        // Each failure sends reply(false, …), so a caller may hear several failures, in addition
        // to any replies from deliveries.
        reply(false, error);
    };
    if (ignoresTemplates()) {
        deliverOriginals(reply, fail);
        return;
    }
    const QImage picture = composedPicture(fail);
    // A null picture ends the run before any destination sees it.
    if (picture.isNull()) {
        // A template file that does not parse was reported with its name: that is why.
        if (!usesUnreadableTemplate())
            fail(cocoaError(NoTemplateCode, QStringLiteral("failed to generate output image")));
        return;
    }
    deliverPicture(picture, reply, fail);
}

// ---- Written form and description ----

XmlNode KOVA_Output::asXMLElement() const
{
    // The size attribute is written only when a side is non-zero, so an unsized output reads back
    // as 0×0.
    XmlNode element = XmlNode::element(xmlElementName());
    if (width() != 0 || height() != 0)
        element.setAttribute(KOVA_XML_Key_size, platform::GeometryText::stringFromSize(size()));
    const auto nodes = outputNodes();
    const TemplateMap templates = this->templates();
    // A single template with no nodes is written as that template's own element; otherwise each
    // node that yields an element is written.
    if (templates.size() == 1 && nodes.isEmpty()) {
        element.addChild(templates.first()->asXMLElement());
    } else {
        for (const auto& node : nodes) {
            if (const XmlNode child = node->asXMLElement(); !child.isNull())
                element.addChild(child);
        }
    }
    element.addChild(XmlNode::element(KOVA_XML_Key_whatToPrint, KOVA_XML_Key_all));
    for (const auto& destination : destinations())
        element.addChild(destination->asXMLElement());
    return element;
}

QString KOVA_Output::description() const
{
    // Example shape: "KOVA_Output {w, h}\nnodes:(…) destinations:(…)", with each list in the
    // listing format.
    return QStringLiteral("%1 %2\nnodes:%3 destinations:%4")
        .arg(ClassName, platform::GeometryText::stringFromSize(size()), listing(descriptionsOf(outputNodes())),
             listing(descriptionsOf(destinations())));
}

// ---- Archive and copy ----

QStringList KOVA_Output::archiveClassHierarchy() const
{
    return {ClassName, Format::Object};
}

// Templates become variants first, because the archive stores a dictionary of archivables under
// one key. The package and asset are not written.
void KOVA_Output::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    using Mutability = platform::KeyedArchiver::Mutability;
    QVariantMap templates;
    for (const auto& [name, source] : this->templates().asKeyValueRange())
        templates.insert(name, platform::Archivable::toVariant(source));
    coder.encodeObject(valuesDict(), ValuesDictKey, Mutability::Mutable);
    coder.encodeArchivables(outputNodes(), OutputNodesKey, Mutability::Mutable);
    coder.encodeArchivables(destinations(), DestinationsKey, Mutability::Mutable);
    coder.encodeObject(barcodes(), BarcodesKey, Mutability::Mutable);
    const QSizeF outputSize = size();
    coder.encodeDouble(outputSize.width(), WidthKey);
    coder.encodeDouble(outputSize.height(), HeightKey);
    coder.encodeObject(allImagesPath(), AllImagesPathKey);
    coder.encodeObject(templates, TemplatesKey);
}

std::shared_ptr<platform::Archivable> KOVA_Output::initWithCoder(platform::KeyedUnarchiver& coder)
{
    // Fields are set directly without the lock, since the object is not yet shared. Sizes pass
    // through finiteNumber like sizes read from files.
    auto output = std::make_shared<KOVA_Output>();
    output->m_valuesDict = OutputArchiveValues::decodeValueMap(coder, ValuesDictKey, ClassName);
    output->m_outputNodes = coder.decodeArchivables<KOVA_Output_node>(OutputNodesKey, {KOVA_Output_node::ClassName});
    output->m_destinations = coder.decodeArchivables<KOVA_Destination>(DestinationsKey, {KOVA_Destination::ClassName});
    output->m_barcodes = OutputArchiveValues::decodeValueMaps(coder, BarcodesKey, ClassName);
    output->m_width = finiteNumber(coder.decodeDouble(WidthKey));
    output->m_height = finiteNumber(coder.decodeDouble(HeightKey));
    output->m_allImagesPath = OutputArchiveValues::decodeText(coder, AllImagesPathKey, ClassName);
    output->m_templates = decodeTemplates(coder);
    // Any decoding error discards the half-built output rather than returning it partly filled.
    if (coder.hasError())
        return nullptr;
    return output;
}

QStringList KOVA_Output::archiveAllowedClasses()
{
    // The classes an unarchiver must allow to rebuild an output together with its nodes,
    // destinations and templates; copy() passes this list.
    return {ClassName, KOVA_Output_node::ClassName, KOVA_Destination::ClassName, KOVA_Template::ClassName};
}

KOVA_PackageOutput::Pointer KOVA_Output::copyForImage(const QString& imagePath) const
{
    // The copy shares the package but gets its own image path, so filledPicture uses that image as
    // the custom image.
    const Pointer copied = copy();
    if (copied)
        copied->setAllImagesPath(imagePath);
    return copied;
}

void KOVA_Output::setDestinationLabel(const QString& label)
{
    // Each destination's dictionary is read, changed and written back whole; other values in it
    // are kept.
    for (const auto& destination : destinations()) {
        QVariantMap values = destination->valuesDict();
        values.insert(KOVA_XML_Key_destinationLabel, label);
        destination->setValuesDict(values);
    }
}

KOVA_Output::Pointer KOVA_Output::copy() const
{
    Error error;
    // A deep copy made through an archive. An empty archive skips unarchiving, and any failure is
    // logged with the name and gives null.
    const QByteArray archive = platform::KeyedArchiver::archivedDataWithRootObject(*this, &error);
    Pointer copied;
    if (!archive.isEmpty()) {
        copied = platform::Archivable::fromVariant<KOVA_Output>(
            platform::KeyedUnarchiver::unarchivedObjectOfClasses(archive, archiveAllowedClasses(), &error));
    }
    if (!copied) {
        platform::Log::error(QStringLiteral("failed to copy output %1: %2").arg(name(), error.description()));
        return nullptr;
    }
    // The package is not archived, so the copy is linked back to it here; the asset is not carried
    // over.
    copied->setPackage(package());
    return copied;
}
