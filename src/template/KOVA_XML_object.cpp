/*
 * Keeps one XML document's text, the file it came from, a value map and a parse made on first use,
 * each guarded by one mutex. readObject turns a string, URL or byte array into text. For a file it
 * decodes the bytes by byte order mark, then UTF-8, then the declared encoding, then Latin-1, and
 * stores the result through setXmlString. xmlDoc parses once, under a second mutex, reading
 * documentURL when no text is stored, and retries with a repairing parse when the strict one
 * fails. parseError and repairError force that parse before they answer. encodeWithCoder and
 * decodeFromCoder move the map, URL and text under three fixed keys.
 */
#include "template/KOVA_XML_object.h"

#include "platform/Log.h"
#include "platform/files/BoundedFileRead.h"
#include "platform/plist/KeyedArchiveFormat.h"
#include "platform/plist/KeyedArchiver.h"
#include "platform/plist/KeyedUnarchiver.h"
#include "platform/text/StringValues.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cmath>

namespace {

// decodeFromCoder must read the same keys encodeWithCoder writes, so renaming one leaves archives
// already written unreadable.
const QString ValuesDictKey = QStringLiteral("self.valuesDict");
const QString DocumentURLKey = QStringLiteral("self.documentURL");
const QString XmlStringKey = QStringLiteral("self.xmlString");

// The encoding a byte order mark, or the shape of the first character, names.
std::optional<QStringConverter::Encoding> encodingFromByteOrder(const QByteArray& bytes)
{
    // Qt answers first from a byte order mark.
    if (auto encoding = QStringConverter::encodingForData(bytes))
        return encoding;
    // Without a mark, a '<' followed by a zero byte can only be the first character in UTF-16
    // little-endian: bytes 3C 00 give Utf16LE.
    if (bytes.size() >= 2 && bytes.at(0) == '<' && bytes.at(1) == '\0')
        return QStringConverter::Utf16LE;
    if (bytes.size() >= 2 && bytes.at(0) == '\0' && bytes.at(1) == '<')
        return QStringConverter::Utf16BE;
    return std::nullopt;
}

// The encoding an XML declaration names, when it is one Qt can decode.
QStringDecoder decoderFromDeclaration(const QByteArray& bytes)
{
    // Only the first 256 bytes are searched, read as Latin-1 so that every byte maps to one
    // character. The capture admits only letters, digits, dot, underscore and hyphen.
    static const QRegularExpression declaration(QStringLiteral(R"(^\s*<\?xml[^>]*encoding\s*=\s*["']([A-Za-z0-9._-]+)["'])"));
    const auto match = declaration.match(QString::fromLatin1(bytes.left(256)));
    if (!match.hasMatch())
        return {};
    // A name Qt does not know gives an invalid decoder, which decodeDocumentBytes tests with
    // isValid; the empty return above is invalid too.
    return QStringDecoder(match.captured(1).toLatin1().constData());
}

// Decodes a document file: a byte order mark wins, then UTF-8 when the bytes are
// valid UTF-8, then the encoding the declaration names, and Latin-1 last, which
// keeps every byte rather than failing.
QString decodeDocumentBytes(const QByteArray& bytes)
{
    if (const auto encoding = encodingFromByteOrder(bytes)) {
        // Stateless decoding takes the whole buffer in one call, so hasError covers every
        // malformed sequence in it.
        QStringDecoder decoder(*encoding, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes);
        if (!decoder.hasError())
            return text;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // A file in a single-byte encoding with a byte such as 0xE9 between ASCII letters fails here
    // and moves on to its declaration.
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder declared = decoderFromDeclaration(bytes);
    if (declared.isValid()) {
        text = declared.decode(bytes);
        if (!declared.hasError())
            return text;
    }
    // Latin-1 maps each byte to one character, so this step cannot fail.
    return QString::fromLatin1(bytes);
}

} // namespace

QString stringForBOOL(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

KOVA_XML_object::KOVA_XML_object() = default;

KOVA_XML_object::~KOVA_XML_object()
{
    endOwnedObservations();
}

// Only a QUrl, or a non-empty string taken as a local path, gives a URL. Anything else gives an
// empty URL, which instanceWithXMLObject reads as "not a file".
QUrl KOVA_XML_object::urlForObject(const QVariant& object)
{
    if (object.typeId() == QMetaType::QUrl)
        return object.toUrl();
    if (object.typeId() == QMetaType::QString && !object.toString().isEmpty())
        return QUrl::fromLocalFile(object.toString());
    return {};
}

bool KOVA_XML_object::readObject(const QVariant& object, const QString& beneath)
{
    QString text;
    switch (object.typeId()) {
    case QMetaType::QString:
        text = object.toString();
        break;
    case QMetaType::QUrl: {
        // The URL is stored before the read, so it is kept even when the read fails.
        setDocumentURL(object.toUrl());
        platform::Error error;
        text = readDocumentText(object.toUrl(), &error, beneath);
        // A failed read gives null text and is logged. An empty file gives empty text and returns
        // false below without a log.
        if (text.isNull())
            platform::Log::error(error.description());
        break;
    }
    case QMetaType::QByteArray: {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(object.toByteArray());
        // Bytes that are not valid UTF-8 are dropped whole rather than partly decoded.
        if (utf8.hasError())
            text = QString();
        break;
    }
    default:
        break;
    }
    // An unsupported type, or empty text, leaves the stored text untouched.
    if (text.isEmpty())
        return false;
    setXmlString(text);
    return true;
}

QString KOVA_XML_object::readDocumentText(const QUrl& url, platform::Error* error, const QString& beneath)
{
    // The read is bounded by MaximumFileSize and, when beneath is non-empty, confined beneath that
    // folder. On failure it sets error and gives no bytes.
    const std::optional<QByteArray> bytes
        = platform::BoundedFileRead::contents(url.toLocalFile(), MaximumFileSize, error, beneath);
    if (!bytes)
        return {};
    QString text = decodeDocumentBytes(*bytes);
    // Null from a failed read and empty from an empty file stay distinct for callers.
    if (text.isNull())
        text = QLatin1String(""); // an empty file is read, not failed
    return text;
}

QVariantMap KOVA_XML_object::valuesDict() const
{
    std::lock_guard lock(m_mutex);
    return m_valuesDict;
}

void KOVA_XML_object::setValuesDict(const QVariantMap& values)
{
    std::lock_guard lock(m_mutex);
    m_valuesDict = values;
}

QVariant KOVA_XML_object::value(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_valuesDict.value(key);
}

bool KOVA_XML_object::hasValue(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_valuesDict.contains(key);
}

void KOVA_XML_object::setValue(const QString& key, const QVariant& value)
{
    std::lock_guard lock(m_mutex);
    // An invalid QVariant removes the key, so setValue(key, QVariant()) acts as removeValue.
    if (value.isValid())
        m_valuesDict.insert(key, value);
    else
        m_valuesDict.remove(key);
}

void KOVA_XML_object::removeValue(const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_valuesDict.remove(key);
}

QUrl KOVA_XML_object::documentURL() const
{
    std::lock_guard lock(m_mutex);
    return m_documentURL;
}

void KOVA_XML_object::setDocumentURL(const QUrl& url)
{
    // The lock is released before didChange is sent: observers that read documentURL back would
    // otherwise block on the non-recursive mutex.
    willChangeValueForKey(QStringLiteral("documentURL"));
    willChangeValueForKey(QStringLiteral("lastPathComponent"));
    {
        std::lock_guard lock(m_mutex);
        m_documentURL = url;
    }
    didChangeValueForKey(QStringLiteral("lastPathComponent"));
    didChangeValueForKey(QStringLiteral("documentURL"));
}

QString KOVA_XML_object::xmlString() const
{
    std::lock_guard lock(m_mutex);
    return m_xmlString;
}

void KOVA_XML_object::setXmlString(const QString& text)
{
    // No XML can hold a NUL character, and an archive cannot either: one found in a
    // damaged file is kept as a replacement character so the document can still be
    // archived, and so copied.
    QString stored = text;
    stored.replace(QChar(0), QChar(QChar::ReplacementCharacter));
    std::lock_guard lock(m_mutex);
    m_xmlString = stored;
}

std::shared_ptr<platform::XmlDocument> KOVA_XML_object::xmlDoc()
{
    // The parse mutex lets only one thread parse. m_mutex is held just briefly, so the getters
    // stay usable while a parse runs.
    std::lock_guard parseLock(m_parseMutex);
    {
        std::lock_guard lock(m_mutex);
        if (m_parsed)
            return m_xmlDoc;
    }
    // parseOnce takes m_mutex itself through xmlString and documentURL, so it must run without it
    // held.
    auto document = parseOnce();
    std::lock_guard lock(m_mutex);
    if (!m_parsed) { // setXmlDoc may have stored a document meanwhile
        m_xmlDoc = document;
        // m_parsed is set even when the document is null, so a failed parse is not retried. A
        // later setXmlString leaves the stored parse in place; only setXmlDoc replaces it.
        m_parsed = true;
    }
    return m_xmlDoc;
}

std::shared_ptr<platform::XmlDocument> KOVA_XML_object::parseOnce()
{
    QString text = xmlString();
    // Only null text, never set, is read from the file; empty text is parsed as it is.
    if (text.isNull()) {
        const QUrl url = documentURL();
        if (url.isEmpty())
            return nullptr;
        // Read without an error object or confining folder, so a failed read here only yields no
        // document.
        text = readDocumentText(url, nullptr);
        if (text.isEmpty())
            return nullptr;
        // Stored so that xmlString gives the file's text afterwards.
        setXmlString(text);
    }
    platform::Error error;
    auto document = platform::XmlDocument::parse(text, platform::XmlDocument::PreserveAll, &error,
                                                 maximumSameNamedSiblings());
    if (document)
        return document;
    // One line for a document that does not parse, repaired or not: its file and why.
    platform::Log::log(QStringLiteral("%1 %2").arg(documentURL().toString(), error.description()));
    if (platform::XmlDocument::isRepairable(text, error))
        document = platform::XmlDocument::parse(text, platform::XmlDocument::TidyXML, nullptr, maximumSameNamedSiblings());
    std::lock_guard lock(m_mutex);
    (document ? m_repairError : m_parseError) = error;
    return document;
}

platform::Error KOVA_XML_object::parseError()
{
    // Called for its side effect: the errors exist only after the parse.
    xmlDoc();
    std::lock_guard lock(m_mutex);
    return m_parseError;
}

platform::Error KOVA_XML_object::repairError()
{
    xmlDoc();
    std::lock_guard lock(m_mutex);
    return m_repairError;
}

// Marks the object parsed, so xmlDoc returns this document and never parses the text; both errors
// are cleared.
void KOVA_XML_object::setXmlDoc(std::shared_ptr<platform::XmlDocument> document)
{
    std::lock_guard lock(m_mutex);
    m_xmlDoc = std::move(document);
    m_parseError = {};
    m_repairError = {};
    m_parsed = true;
}

QString KOVA_XML_object::name() const
{
    return value(QStringLiteral("name")).toString();
}

QString KOVA_XML_object::type() const
{
    return value(QStringLiteral("type")).toString();
}

double KOVA_XML_object::versionNumber(const QVariant& version)
{
    const double number = platform::StringValues::doubleValue(version);
    // NaN or infinity becomes 0.0, below versionMinimum's 1.0.
    return std::isfinite(number) ? number : 0.0;
}

QString KOVA_XML_object::versionXML() const
{
    return value(QStringLiteral("version")).toString();
}

QString KOVA_XML_object::lastPathComponent() const
{
    // An empty URL gives an empty name.
    return QFileInfo(documentURL().path()).fileName();
}

// Only these three keys are answered; any other gets an invalid QVariant.
QVariant KOVA_XML_object::valueForKey(const QString& key) const
{
    if (key == QLatin1String("documentURL"))
        return documentURL();
    if (key == QLatin1String("lastPathComponent"))
        return lastPathComponent();
    if (key == QLatin1String("valuesDict"))
        return valuesDict();
    return {};
}

QStringList KOVA_XML_object::archiveClassHierarchy() const
{
    return {ClassName, QStringLiteral("NSObject")};
}

void KOVA_XML_object::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    QVariantMap archived = valuesDict();
    // A copy is filtered, so the stored map keeps the values left out; erase returns the next
    // iterator.
    for (auto it = archived.begin(); it != archived.end();) {
        if (platform::KeyedArchiver::supportsSecureCoding(it.value())) {
            ++it;
            continue;
        }
        platform::Log::log(QStringLiteral("found a non-coding object %1 for key %2")
                               .arg(QString::fromLatin1(it.value().typeName()), it.key()));
        it = archived.erase(it);
    }
    coder.encodeObject(archived, ValuesDictKey, platform::KeyedArchiver::Mutability::Mutable);
    coder.encodeObject(documentURL(), DocumentURLKey);
    coder.encodeObject(xmlString(), XmlStringKey);
}

void KOVA_XML_object::decodeFromCoder(platform::KeyedUnarchiver& coder)
{
    namespace Format = platform::KeyedArchiveFormat;
    // Documents nested in the map (layers) are decoded when the unarchiver allows their class.
    setValuesDict(coder.decodeObjectOfClasses(ValuesDictKey, {Format::MutableDictionary, Format::MutableArray,
                                                               Format::Value, Format::URL}).toMap());
    const QUrl url = coder.decodeObjectOfClasses(DocumentURLKey, {Format::URL}).toUrl();
    {
        // Fields are set directly: no change announcements, no NUL replacement, and m_parsed is
        // left as it was.
        std::lock_guard lock(m_mutex);
        m_documentURL = url;
        m_xmlString = coder.decodeObject(XmlStringKey).toString();
    }
}
