/*
 * Reads and writes EXIF metadata through exiv2, translating between exiv2's tag lists and the
 * property dictionary. Reading opens the bytes in memory, sorts the tags of the Image and Photo
 * groups into the {TIFF} and {Exif} maps, and lifts Orientation to the top level. Writing first
 * reads that same dictionary back, so MetadataChanges writes only the tags whose wanted value
 * differs. exiv2 then writes the file or an EXIF block, and the result is parsed again to check
 * that every written tag survived. Failures inside a write are thrown and turned into a
 * platform::Error at the public entry points.
 */
#include "core/image/ImageProperties.h"

#include <exiv2/exiv2.hpp>

#include <QStringList>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using platform::Error;

// A tag with more numbers than this is left out of the dictionary: no caller
// edits such lists, and a crafted file must not make one huge.
constexpr long maxListedValueCount = 4096;

// Group names exiv2 gives the main image directory and the photo directory; joined with a tag name
// they form keys such as Exif.Image.Orientation.
const std::string tiffGroup = "Image";
const std::string exifGroup = "Photo";
const std::string orientationTag = "Exif.Image.Orientation";
const std::string xmpOrientationTag = "Xmp.tiff.Orientation";

// Why a rewrite stopped; caught where it starts.
struct RewriteFailure {
    // Not derived from std::exception, so reportingFailures() catches it in a handler of its own,
    // ahead of exiv2's exceptions.
    QString reason;
};

// The XMP toolkit must be set up once, with a lock, before threads use it.
void initialiseExiv2Once()
{
    // call_once makes concurrent first callers wait for the one doing the setup. The lock is
    // static, so it outlives every use the toolkit makes of it, and the callback locks or unlocks
    // it as the toolkit's flag asks.
    static std::once_flag once;
    std::call_once(once, [] {
        static std::recursive_mutex xmpToolkitLock;
        Exiv2::XmpParser::initialize(
            [](void* lock, bool locking) {
                auto* mutex = static_cast<std::recursive_mutex*>(lock);
                locking ? mutex->lock() : mutex->unlock();
            },
            &xmpToolkitLock);
    });
}

// The image in `data` with its metadata read. exiv2 reads the bytes in place
// and copies them before its first write, so `data` must outlive the image.
Exiv2::Image::AutoPtr openImage(const QByteArray& data)
{
    initialiseExiv2Once();
    Exiv2::Image::AutoPtr image
        = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(data.constData()), static_cast<long>(data.size()));
    image->readMetadata();
    return image;
}

QByteArray contentsOf(Exiv2::BasicIo& io)
{
    io.open();
    // After writeMetadata() the io holds the whole rewritten file; it is rewound so the single
    // read takes it from byte 0 at its full size.
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf buffer = io.read(static_cast<long>(io.size()));
    io.close();
    return QByteArray(reinterpret_cast<const char*>(buffer.pData_), buffer.size_);
}

// Tags that locate other directories; exiv2 keeps them right by itself.
bool isDirectoryPointer(const std::string& tagName)
{
    return tagName == "ExifTag" || tagName == "GPSTag" || tagName == "InteroperabilityTag" || tagName == "SubIFDs";
}

bool isNumeric(Exiv2::TypeId type)
{
    switch (type) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::unsignedRational:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
    case Exiv2::signedRational:
    case Exiv2::tiffFloat:
    case Exiv2::tiffDouble:
        return true;
    default:
        return false;
    }
}

bool isFraction(Exiv2::TypeId type)
{
    // Types whose values are not whole numbers. numberAt() and numberText() still handle the two
    // rational types apart from the two floating-point ones.
    return type == Exiv2::unsignedRational || type == Exiv2::signedRational || type == Exiv2::tiffFloat
        || type == Exiv2::tiffDouble;
}

// ---- Reading ----

QVariant numberAt(const Exiv2::Value& value, long index)
{
    const Exiv2::TypeId type = value.typeId();
    if (type == Exiv2::unsignedRational || type == Exiv2::signedRational) {
        const Exiv2::Rational fraction = value.toRational(index);
        // A zero denominator reads as 0.0 instead of dividing by zero, so 5/0 gives 0.0 while 1/4
        // gives 0.25.
        return fraction.second == 0 ? 0.0 : static_cast<double>(fraction.first) / fraction.second;
    }
    if (isFraction(type))
        return static_cast<double>(value.toFloat(index));
    return static_cast<qint64>(value.toLong(index));
}

QVariant numbersOf(const Exiv2::Value& value)
{
    // An empty tag, or one over the limit, yields an invalid QVariant, which propertiesOf() leaves
    // out. A single number stays a scalar and several become a list, so Orientation reads as 6
    // while a two-number tag reads as [a, b].
    if (value.count() < 1 || value.count() > maxListedValueCount)
        return {};
    if (value.count() == 1)
        return numberAt(value, 0);
    QVariantList numbers;
    for (long index = 0; index < value.count(); ++index)
        numbers.append(numberAt(value, index));
    return numbers;
}

QByteArray bytesOf(const Exiv2::Value& value)
{
    QByteArray bytes(value.size(), Qt::Uninitialized);
    value.copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::littleEndian);
    return bytes;
}

// Comment tags (the user comment) are stored as bytes with a character-set
// header; the dictionary holds their text.
bool isCommentTag(const Exiv2::ExifKey& key)
{
    return key.defaultTypeId() == Exiv2::comment;
}

QString commentOf(const Exiv2::Value& value, Exiv2::ByteOrder byteOrder)
{
    Exiv2::CommentValue comment;
    // The raw bytes are read again as a CommentValue, which parses the character-set header and
    // leaves just the text.
    const QByteArray bytes = bytesOf(value);
    comment.read(reinterpret_cast<const Exiv2::byte*>(bytes.constData()), static_cast<long>(bytes.size()), byteOrder);
    return QString::fromStdString(comment.comment());
}

// The dictionary value of a tag; invalid for kinds the dictionary leaves out.
QVariant propertyValue(const Exiv2::Exifdatum& datum, Exiv2::ByteOrder byteOrder)
{
    const Exiv2::Value& value = datum.value();
    // Comment tags are recognised by the tag's default type, not the type stored in the file, so a
    // user comment stored as undefined bytes still comes back as text.
    if (isCommentTag(Exiv2::ExifKey(datum.key())))
        return commentOf(value, byteOrder);
    switch (value.typeId()) {
    case Exiv2::asciiString:
    case Exiv2::string:
        return QString::fromUtf8(value.toString().c_str()); // up to the terminating zero
    case Exiv2::undefined:
        return bytesOf(value);
    default:
        // Non-numeric kinds that reach here give an invalid value, so the tag is left out of the
        // dictionary.
        return isNumeric(value.typeId()) ? numbersOf(value) : QVariant();
    }
}

QVariantMap propertiesOf(const Exiv2::Image& image)
{
    QVariantMap tiff;
    QVariantMap exif;
    for (const Exiv2::Exifdatum& datum : image.exifData()) {
        const std::string group = datum.groupName();
        // Tags of any other group are skipped, as are the directory pointers exiv2 maintains
        // itself.
        QVariantMap* dictionary = group == tiffGroup ? &tiff : group == exifGroup ? &exif : nullptr;
        if (!dictionary || isDirectoryPointer(datum.tagName()))
            continue;
        if (const QVariant value = propertyValue(datum, image.byteOrder()); value.isValid())
            dictionary->insert(QString::fromStdString(datum.tagName()), value);
    }
    QVariantMap properties;
    // Orientation is copied to the top level and also kept inside the TIFF map, so both places
    // hold the same value.
    if (tiff.contains(ImageProperties::orientationKey))
        properties.insert(ImageProperties::orientationKey, tiff.value(ImageProperties::orientationKey));
    if (!tiff.isEmpty())
        properties.insert(ImageProperties::tiffDictionaryKey, tiff);
    if (!exif.isEmpty())
        properties.insert(ImageProperties::exifDictionaryKey, exif);
    return properties;
}

// ---- Writing ----

std::string numberText(Exiv2::TypeId type, const QVariant& number, const std::string& key)
{
    bool isNumber = false;
    if (type != Exiv2::unsignedRational && type != Exiv2::signedRational) {
        // Floating-point tags are written with 17 significant digits, enough to carry a double
        // unchanged. Integer tags use toLongLong(), and a value that converts to neither ends in
        // RewriteFailure.
        const QString text = isFraction(type) ? QString::number(number.toDouble(&isNumber), 'g', 17)
                                              : QString::number(number.toLongLong(&isNumber));
        if (isNumber)
            return text.toStdString();
    } else if (const double fraction = number.toDouble(&isNumber); isNumber) {
        // A rational tag takes an integer value as n/1, so 72 becomes "72/1". A double or float
        // value goes through exiv2's float-to-rational conversion at float precision.
        const bool whole = number.typeId() != QMetaType::Double && number.typeId() != QMetaType::Float;
        const Exiv2::Rational rational = whole ? Exiv2::Rational(static_cast<int32_t>(number.toLongLong()), 1)
                                               : Exiv2::floatToRationalCast(static_cast<float>(fraction));
        return std::to_string(rational.first) + '/' + std::to_string(rational.second);
    }
    throw RewriteFailure{QStringLiteral("%1 takes numbers, not \"%2\"").arg(QString::fromStdString(key), number.toString())};
}

std::string numbersText(Exiv2::TypeId type, const QVariant& value, const std::string& key)
{
    // A single value counts as a one-element list. Numbers are joined by spaces, the form exiv2's
    // read() takes for several components, so [1, 2] becomes "1 2". An empty list is refused.
    const QVariantList numbers = value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList{value};
    if (numbers.isEmpty())
        throw RewriteFailure{QStringLiteral("%1 takes at least one number").arg(QString::fromStdString(key))};
    std::string text;
    for (const QVariant& number : numbers) {
        if (!text.empty())
            text += ' ';
        text += numberText(type, number, key);
    }
    return text;
}

bool isText(const QVariant& value)
{
    return value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray;
}

// A comment in the character set it needs: plain ASCII where it suffices.
std::string commentText(const QVariant& value, const std::string& key)
{
    if (!isText(value))
        throw RewriteFailure{QStringLiteral("%1 takes a text").arg(QString::fromStdString(key))};
    const QString text = value.toString();
    bool isAscii = true;
    // Every character below 0x80 keeps the comment marked as ASCII; one character above that
    // switches the whole text to Unicode.
    for (const QChar character : text)
        isAscii = isAscii && character.unicode() < 0x80;
    return (isAscii ? "charset=Ascii " : "charset=Unicode ") + text.toStdString();
}

Exiv2::Value::AutoPtr valueOfType(Exiv2::TypeId type, const QVariant& value, const std::string& key)
{
    Exiv2::Value::AutoPtr stored = Exiv2::Value::create(type);
    // result starts non-zero, so a value that matches none of the branches below ends in
    // RewriteFailure. Examples are a map given for a string tag, or a tag type outside these
    // kinds.
    int result = 1;
    // Undefined-type tags take text as bytes, a QString as its UTF-8 bytes. Other values given to
    // an undefined tag match no branch and fail.
    if (type == Exiv2::undefined && isText(value)) {
        const QByteArray bytes = value.typeId() == QMetaType::QString ? value.toString().toUtf8() : value.toByteArray();
        result = stored->read(reinterpret_cast<const Exiv2::byte*>(bytes.constData()), static_cast<long>(bytes.size()),
                              Exiv2::littleEndian);
    } else if (type == Exiv2::comment) {
        result = stored->read(commentText(value, key));
    } else if ((type == Exiv2::asciiString || type == Exiv2::string) && value.canConvert<QString>()) {
        result = stored->read(value.toString().toStdString());
    } else if (isNumeric(type)) {
        result = stored->read(numbersText(type, value, key));
    }
    if (result != 0)
        throw RewriteFailure{QStringLiteral("%1 cannot hold \"%2\"").arg(QString::fromStdString(key), value.toString())};
    return stored;
}

// Applies the differences between the image's own dictionary and the wanted
// one to the image's metadata, remembering which tags it wrote.
class MetadataChanges {
public:
    // Holds references to the image and to the dictionary read from it, so both must outlive this
    // object; rewrite() and exifBlock() keep them as locals around it.
    MetadataChanges(Exiv2::Image& image, const QVariantMap& original)
        : m_image(image)
        , m_original(original)
    {
    }

    // Only keys present in the wanted maps are touched. Each one whose value differs from the
    // original goes to change(), and a throw there leaves the tags changed so far in the image,
    // which the callers then discard.
    void apply(const QVariantMap& wanted)
    {
        applyDictionary(tiffGroup, ImageProperties::tiffDictionaryKey, wanted);
        applyDictionary(exifGroup, ImageProperties::exifDictionaryKey, wanted);
        // The top-level orientation wins over the one in the TIFF dictionary.
        if (isChanged(m_original, wanted, ImageProperties::orientationKey))
            change(orientationTag, wanted.value(ImageProperties::orientationKey));
    }

    const std::vector<std::string>& writtenTags() const { return m_written; }

private:
    static bool isChanged(const QVariantMap& original, const QVariantMap& wanted, const QString& key)
    {
        // A key counts as changed when wanted has it and original lacks it or holds another value.
        // With original {Orientation: 1}, wanted {Orientation: 1} changes nothing, {Orientation:
        // 6} changes it, and a wanted map without Orientation keeps the tag as it is.
        return wanted.contains(key) && !(original.contains(key) && original.value(key) == wanted.value(key));
    }

    void applyDictionary(const std::string& group, const QString& dictionaryKey, const QVariantMap& wanted)
    {
        const QVariantMap original = m_original.value(dictionaryKey).toMap();
        const QVariantMap dictionary = wanted.value(dictionaryKey).toMap();
        for (auto entry = dictionary.constBegin(); entry != dictionary.constEnd(); ++entry) {
            if (isChanged(original, dictionary, entry.key()))
                change("Exif." + group + '.' + entry.key().toStdString(), entry.value());
        }
    }

    void change(const std::string& key, const QVariant& value)
    {
        const Exiv2::ExifKey exifKey(key); // throws for a tag name exiv2 does not know
        if (isDirectoryPointer(exifKey.tagName()))
            throw RewriteFailure{QStringLiteral("%1 is not a tag to write").arg(QString::fromStdString(key))};
        Exiv2::ExifData& exif = m_image.exifData();
        const auto found = exif.findKey(exifKey);
        // A null QVariant removes the tag if it is present and is not recorded as written, since
        // verification checks presence. Any other value replaces the tag or adds it.
        if (value.isNull()) {
            if (found != exif.end())
                exif.erase(found);
        } else {
            const Exiv2::Value::AutoPtr stored = valueOfType(storageType(exifKey, found), value, key);
            if (found != exif.end())
                found->setValue(stored.get());
            else
                exif.add(exifKey, stored.get());
            m_written.push_back(key);
        }
        // Both setting and removing the EXIF orientation carry over to the XMP copy.
        if (key == orientationTag)
            changeXmpOrientation(value);
    }

    // A tag keeps the type it has in the file; a comment is always written as one.
    Exiv2::TypeId storageType(const Exiv2::ExifKey& key, Exiv2::ExifData::const_iterator found) const
    {
        // The tag's default type is used for a new tag, for comments, and when exiv2 could not
        // tell the stored type.
        if (found == m_image.exifData().end() || isCommentTag(key) || found->typeId() == Exiv2::invalidTypeId)
            return key.defaultTypeId();
        return found->typeId();
    }

    // An orientation the XMP packet also states must agree with the EXIF one.
    void changeXmpOrientation(const QVariant& value)
    {
        Exiv2::XmpData& xmp = m_image.xmpData();
        const auto found = xmp.findKey(Exiv2::XmpKey(xmpOrientationTag));
        // An XMP packet without an orientation is left without one; only an existing entry is
        // updated, as decimal text, or removed.
        if (found == xmp.end())
            return;
        if (value.isNull())
            xmp.erase(found);
        else
            found->setValue(std::to_string(value.toLongLong()));
    }

    Exiv2::Image& m_image;
    const QVariantMap& m_original;
    // Full keys of every tag change() set; verifyWrittenTags() looks each one up again in the
    // written result.
    std::vector<std::string> m_written;
};

// exiv2 leaves out tags that do not fit the format's metadata block (a JPEG's
// 64 KB EXIF segment) without saying so: every written tag must be there.
void verifyWrittenTags(const Exiv2::ExifData& exif, const std::vector<std::string>& written)
{
    for (const std::string& key : written) {
        if (exif.findKey(Exiv2::ExifKey(key)) == exif.end())
            throw RewriteFailure{QStringLiteral("%1 does not fit into the file's metadata").arg(QString::fromStdString(key))};
    }
}

Error metadataError(const QString& reason) { return Error{Error::CocoaDomain, 0, reason}; }

// What `work` answers; none, with `error` set, when exiv2 or the rewrite fails.
template <typename Work>
auto reportingFailures(Error* error, const Work& work) -> decltype(work())
{
    try {
        // RewriteFailure carries its own reason and exiv2's exceptions supply their what() text;
        // anything else propagates. The return type is taken from work(), so it must be an
        // optional for the nullopt after the handlers to convert.
        return work();
    } catch (const RewriteFailure& failure) {
        setError(error, metadataError(failure.reason));
    } catch (const std::exception& failure) {
        setError(error, metadataError(QString::fromUtf8(failure.what())));
    }
    return std::nullopt;
}

} // namespace

ImageProperties::ExifAccess ImageProperties::exifAccess(const QByteArray& imageData)
{
    try {
        // Only the format signature is examined, with no metadata read; any exception from exiv2
        // counts as no access.
        initialiseExiv2Once();
        const int type = Exiv2::ImageFactory::getType(reinterpret_cast<const Exiv2::byte*>(imageData.constData()),
                                                      static_cast<long>(imageData.size()));
        if (type == Exiv2::ImageType::none)
            return ExifAccess::none;
        const Exiv2::AccessMode mode = Exiv2::ImageFactory::checkMode(type, Exiv2::mdExif);
        return (mode & Exiv2::amWrite) ? ExifAccess::readWrite : (mode & Exiv2::amRead) ? ExifAccess::read : ExifAccess::none;
    } catch (const std::exception&) {
        return ExifAccess::none;
    }
}

std::optional<QVariantMap> ImageProperties::read(const QByteArray& imageData, Error* error)
{
    try {
        return propertiesOf(*openImage(imageData));
    } catch (const std::exception& failure) {
        setError(error, metadataError(QString::fromUtf8(failure.what())));
    }
    return std::nullopt;
}

std::optional<QByteArray> ImageProperties::rewrite(const QByteArray& imageData, const QVariantMap& properties, Error* error)
{
    return reportingFailures(error, [&]() -> std::optional<QByteArray> {
        // The steps run in order. The original dictionary is read so only differing values are
        // written, then the changes are applied and exiv2 writes into its own memory io. Those
        // bytes are copied out and parsed afresh to check every written tag is present. imageData
        // stays alive for the whole lambda, as openImage() requires.
        const Exiv2::Image::AutoPtr image = openImage(imageData);
        const QVariantMap original = propertiesOf(*image);
        MetadataChanges changes(*image, original);
        changes.apply(properties);
        image->writeMetadata();
        const QByteArray rewritten = contentsOf(image->io());
        verifyWrittenTags(openImage(rewritten)->exifData(), changes.writtenTags());
        return rewritten;
    });
}

std::optional<QByteArray> ImageProperties::exifBlock(const QVariantMap& properties, Error* error)
{
    return reportingFailures(error, [&]() -> std::optional<QByteArray> {
        initialiseExiv2Once();
        // An empty in-memory exv holder gives MetadataChanges a container to fill. Because the
        // original map is empty, every non-null wanted value is written.
        const Exiv2::Image::AutoPtr holder = Exiv2::ImageFactory::create(Exiv2::ImageType::exv);
        const QVariantMap none;
        MetadataChanges changes(*holder, none);
        changes.apply(properties);
        Exiv2::Blob block;
        // The data is encoded little-endian as a TIFF structure and decoded again, so tags the
        // encoder left out are caught by the same check rewrite() uses.
        Exiv2::ExifParser::encode(block, Exiv2::littleEndian, holder->exifData());
        Exiv2::ExifData written;
        Exiv2::ExifParser::decode(written, block.data(), static_cast<uint32_t>(block.size()));
        verifyWrittenTags(written, changes.writtenTags());
        return QByteArray(reinterpret_cast<const char*>(block.data()), qsizetype(block.size()));
    });
}
