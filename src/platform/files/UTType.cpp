/*
 * Answers type questions from one fixed table of identifiers, their parents, extensions and MIME
 * types, which TypeTable indexes once into hashes. For an extension the table lacks, the shared
 * MIME database is asked. A MIME name or alias the table knows gives that identifier; otherwise
 * the extension is encoded into a dynamic identifier that decodes back. Conformance of a dynamic
 * identifier is answered from the MIME type of its extension. typeOfItemAtPath() runs stat on the
 * path and sends folders and regular files to rules of their own; it reads contents only for a
 * regular file without an extension.
 */
#include "platform/files/UTType.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMimeDatabase>
#include <QStringList>

#include <sys/stat.h>

namespace platform {
namespace {

// One row of the table; parents holds direct parents only, and conformsTo() follows them upward.
struct TypeEntry {
    QString identifier;
    QStringList parents;
    QString preferredExtension;
    QStringList extensions; // every extension the type claims, the preferred one included
    QStringList mimeTypes; // the first is the preferred one
};

// Identifiers and extensions are written in lower case here, because lookups use lower-cased keys
// and building the indexes lowers nothing.
QList<TypeEntry> typeEntries()
{
    // clang-format off
    return {
        {"public.item", {}, {}, {}, {}},
        {"public.content", {}, {}, {}, {}},
        {"public.composite-content", {"public.content"}, {}, {}, {}},
        {"public.data", {"public.item"}, {}, {}, {"application/octet-stream"}},
        {"public.directory", {"public.item"}, {}, {}, {"inode/directory"}},
        {"public.folder", {"public.directory"}, {}, {}, {"inode/directory"}},
        {"com.apple.package", {"public.directory"}, {}, {}, {}},
        {"com.morvanta.kova.job", {"com.apple.package"}, "kovajob", {"kovajob"}, {}},
        {"public.symlink", {"public.item"}, {}, {}, {"inode/symlink"}},
        {"public.url", {"public.data"}, {}, {}, {}},
        {"public.file-url", {"public.url"}, {}, {}, {}},
        {"public.text", {"public.data", "public.content"}, {}, {}, {}},
        {"public.plain-text", {"public.text"}, "txt", {"txt", "text"}, {"text/plain"}},
        {"public.rtf", {"public.text"}, "rtf", {"rtf"}, {"text/rtf", "application/rtf"}},
        {"public.html", {"public.text"}, "html", {"html", "htm"}, {"text/html"}},
        {"public.xml", {"public.text"}, "xml", {"xml"}, {"application/xml", "text/xml"}},
        {"com.apple.property-list", {"public.data"}, "plist", {"plist"}, {"application/x-plist"}},
        {"com.apple.xml-property-list", {"com.apple.property-list", "public.xml"}, {}, {}, {}},
        {"com.apple.binary-property-list", {"com.apple.property-list"}, {}, {}, {}},
        {"com.apple.colorsync-profile", {"public.data"}, "icc", {"icc", "icm"}, {"application/vnd.iccprofile"}},
        {"com.adobe.pdf", {"public.data", "public.composite-content"}, "pdf", {"pdf"}, {"application/pdf"}},
        {"public.image", {"public.data", "public.content"}, {}, {}, {}},
        {"public.jpeg", {"public.image"}, "jpeg", {"jpeg", "jpg", "jpe"}, {"image/jpeg"}},
        {"public.png", {"public.image"}, "png", {"png"}, {"image/png"}},
        {"public.tiff", {"public.image"}, "tiff", {"tiff", "tif"}, {"image/tiff"}},
        {"public.heic", {"public.image"}, "heic", {"heic"}, {"image/heic"}},
        {"public.heif", {"public.image"}, "heif", {"heif", "hif"}, {"image/heif"}},
        {"public.avif", {"public.image"}, "avif", {"avif"}, {"image/avif"}},
        // JPEG 2000 files and bare codestreams alike.
        {"public.jpeg-2000", {"public.image"}, "jp2", {"jp2", "j2k", "j2c", "jpf"}, {"image/jp2"}},
        {"com.microsoft.bmp", {"public.image"}, "bmp", {"bmp"}, {"image/bmp"}},
        {"com.compuserve.gif", {"public.image"}, "gif", {"gif"}, {"image/gif"}},
        {"com.adobe.photoshop-image", {"public.image"}, "psd", {"psd"}, {"image/vnd.adobe.photoshop"}},
        // Raw files of many makers; the generic type has no preferred extension.
        {"public.camera-raw-image", {"public.image"}, {},
         {"dng", "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "orf", "raf", "rw2", "pef", "srw", "x3f", "3fr", "iiq"}, {}},
    };
    // clang-format on
}

class TypeTable {
public:
    // Never destroyed: watcher threads may still look types up while the process exits.
    static const TypeTable& shared()
    {
        // A function-local static is set up once even when several threads ask first, and because
        // the pointer is never freed no destructor runs at exit.
        static const TypeTable* table = new TypeTable;
        return *table;
    }

    const QList<TypeEntry>& entries() const { return m_entries; }
    // The key must already be lower case; every caller lowers it first.
    const TypeEntry* entry(const QString& lowerType) const { return find(m_byIdentifier, lowerType); }
    const TypeEntry* entryForExtension(const QString& lowerExtension) const { return find(m_byExtension, lowerExtension); }
    // MIME names are matched exactly as given, with no lowering.
    const TypeEntry* entryForMimeType(const QString& mimeType) const { return find(m_byMimeType, mimeType); }

private:
    TypeTable()
        : m_entries(typeEntries())
    {
        // The indexes store positions into m_entries, which never changes after construction, so
        // find() can return pointers into it.
        for (qsizetype index = 0; index < m_entries.size(); ++index) {
            const TypeEntry& entry = m_entries.at(index);
            m_byIdentifier.insert(entry.identifier, index);
            for (const QString& extension : entry.extensions)
                m_byExtension.insert(extension, index);
            for (const QString& mimeType : entry.mimeTypes)
                m_byMimeType.insert(mimeType, index); // a later entry wins: inode/directory is a folder
        }
    }

    const TypeEntry* find(const QHash<QString, qsizetype>& index, const QString& key) const
    {
        const auto found = index.constFind(key);
        return found == index.constEnd() ? nullptr : &m_entries.at(*found);
    }

    QList<TypeEntry> m_entries;
    QHash<QString, qsizetype> m_byIdentifier;
    QHash<QString, qsizetype> m_byExtension;
    QHash<QString, qsizetype> m_byMimeType;
};

// A dynamic identifier keeps the extension it stands for: ASCII letters and
// digits as they are, every other UTF-8 byte as "-" and two hex digits.
const QString dynamicExtensionPrefix = QStringLiteral("dyn.ext.");

// Example: "c++" becomes "dyn.ext.c-2b-2b"; a letter outside ASCII takes one "-" and two hex
// digits for each of its UTF-8 bytes.
QString dynamicTypeForExtension(const QString& lowerExtension)
{
    QString type = dynamicExtensionPrefix;
    for (const char byte : lowerExtension.toUtf8()) {
        const auto value = static_cast<unsigned char>(byte);
        if ((value >= 'a' && value <= 'z') || (value >= '0' && value <= '9'))
            type += QLatin1Char(byte);
        else
            type += QLatin1Char('-') + QString::number(value, 16).rightJustified(2, QLatin1Char('0'));
    }
    return type;
}

// Only lower-case hex digits count, matching what QString::number writes in base 16, so an
// upper-case form is rejected.
int hexDigitValue(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    return -1;
}

// The extension a dynamic identifier stands for; empty when `lowerType` is none.
QString extensionOfDynamicType(const QString& lowerType)
{
    if (!lowerType.startsWith(dynamicExtensionPrefix))
        return {};
    const QByteArray encoded = lowerType.mid(dynamicExtensionPrefix.size()).toLatin1();
    QByteArray bytes;
    for (qsizetype at = 0; at < encoded.size(); ++at) {
        const char byte = encoded.at(at);
        if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
            bytes += byte;
            continue;
        }
        // A "-" must be followed by two digits, so at + 2 must be a valid index; any other
        // character, or a tail that is too short, means the identifier is not dynamic.
        if (byte != '-' || at + 2 >= encoded.size())
            return {};
        const int high = hexDigitValue(encoded.at(at + 1));
        const int low = hexDigitValue(encoded.at(at + 2));
        if (high < 0 || low < 0)
            return {};
        bytes += static_cast<char>(high * 16 + low);
        at += 2;
    }
    return QString::fromUtf8(bytes);
}

QMimeType mimeTypeForExtension(const QString& lowerExtension)
{
    // A file-name extension holds neither; a pattern that does would match another.
    if (lowerExtension.contains(QLatin1Char('/')) || lowerExtension.contains(QLatin1Char('.')))
        return {};
    // Matches the made-up name "x." plus the extension by extension alone, so no file is read; for
    // "jpg" the name is "x.jpg".
    return QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + lowerExtension, QMimeDatabase::MatchExtension);
}

// The table's type for a MIME type or one of its aliases; empty when none.
QString tableTypeForMimeType(const QMimeType& mimeType)
{
    // The database returns its default type for a name it does not know, so the default counts as
    // no answer rather than as public.data.
    if (!mimeType.isValid() || mimeType.isDefault())
        return {};
    // The canonical name is tried before the aliases, so a table entry for the name itself wins.
    for (const QString& name : QStringList{mimeType.name()} + mimeType.aliases()) {
        if (const TypeEntry* entry = TypeTable::shared().entryForMimeType(name))
            return entry->identifier;
    }
    return {};
}

// The table's type for a MIME type, else the most specific generic type.
QString typeForMimeType(const QMimeType& mimeType)
{
    if (const QString type = tableTypeForMimeType(mimeType); !type.isEmpty())
        return type;
    // The fallbacks run from the most specific to the least: image, then anything that inherits
    // XML (which can also inherit text/plain), then plain text, else data.
    if (mimeType.name().startsWith(QLatin1String("image/")))
        return kUTTypeImage;
    if (mimeType.inherits(QStringLiteral("application/xml")))
        return kUTTypeXML;
    if (mimeType.inherits(QStringLiteral("text/plain")))
        return kUTTypePlainText;
    return kUTTypeData;
}

// "photo.JPG" -> "JPG"; a leading dot starts a hidden name, not an extension.
QString extensionOfName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Example: ".profile" has its only dot at index 0 and so no extension; "a.tar.gz" gives "gz",
    // and a trailing dot gives an empty extension.
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

QString nameOfPath(const QString& path)
{
    // lastIndexOf gives -1 when there is no slash, so the whole path is the name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool holdsJobTicket(const QString& folder)
{
    // Only whether one match exists matters, and hidden files count.
    QDirIterator entries(folder, {QStringLiteral("job.xml")}, QDir::Files | QDir::Hidden);
    return entries.hasNext();
}

QString typeOfFolder(const QString& path)
{
    const QString byExtension = UTType::typeForExtension(extensionOfName(nameOfPath(path)));
    // The name is tested before the folder is listed, so a folder named with a package's extension
    // is that package without being looked into.
    if (UTType::conformsTo(byExtension, kUTTypePackage))
        return byExtension;
    // Any other folder that holds a job ticket is a job bundle, whatever its name.
    return holdsJobTicket(path) ? UTType::jobBundle : kUTTypeFolder;
}

QString typeOfRegularFile(const QString& path)
{
    const QString extension = extensionOfName(nameOfPath(path)).toLower();
    // Only a file without an extension is read, and only then is it matched by its contents.
    if (extension.isEmpty())
        return typeForMimeType(QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent));
    const QString byExtension = UTType::typeForExtension(extension);
    // A file named like a bundle is still a file, never a directory.
    return UTType::conformsTo(byExtension, kUTTypeDirectory) ? dynamicTypeForExtension(extension) : byExtension;
}

QString resolvedIfLink(const QString& path, const QByteArray& nativePath)
{
    struct stat status {};
    // Only a link is resolved to its target's canonical path, so the target's name, not the
    // link's, decides the type; any other path is returned as given.
    if (::lstat(nativePath.constData(), &status) == 0 && S_ISLNK(status.st_mode))
        return QFileInfo(path).canonicalFilePath();
    return path;
}

} // namespace

bool UTType::conformsTo(const QString& type, const QString& parent)
{
    const QString lowerType = type.toLower();
    const QString lowerParent = parent.toLower();
    // An empty type or parent conforms to nothing, not even to itself.
    if (lowerType.isEmpty() || lowerParent.isEmpty())
        return false;
    if (lowerType == lowerParent)
        return true;
    if (lowerType.startsWith(dynamicExtensionPrefix)) {
        const QString extension = extensionOfDynamicType(lowerType);
        // A dynamic identifier is judged by the type its extension's MIME type maps to; for
        // example, an unlisted extension the database files as an image gives public.image, which
        // conforms to public.data.
        return !extension.isEmpty() && conformsTo(typeForMimeType(mimeTypeForExtension(extension)), lowerParent);
    }
    const TypeEntry* entry = TypeTable::shared().entry(lowerType);
    // An identifier the table does not know conforms only to itself, which was settled above.
    if (!entry)
        return false;
    // Walks the direct parents depth first; the table has no cycles, so the recursion ends at the
    // roots.
    for (const QString& direct : entry->parents) {
        if (conformsTo(direct, lowerParent))
            return true;
    }
    return false;
}

QString UTType::typeForExtension(const QString& extension)
{
    const QString lowerExtension = extension.toLower();
    if (lowerExtension.isEmpty())
        return kUTTypeData;
    if (const TypeEntry* entry = TypeTable::shared().entryForExtension(lowerExtension))
        return entry->identifier;
    // The MIME database is asked only for extensions the table lacks, and its answer may still
    // lead back to a table entry through the MIME name.
    if (const QString byMimeType = tableTypeForMimeType(mimeTypeForExtension(lowerExtension)); !byMimeType.isEmpty())
        return byMimeType;
    // The dynamic identifier keeps the extension, so preferredExtension() and mimeType() can
    // recover it later.
    return dynamicTypeForExtension(lowerExtension);
}

QString UTType::typeForMIMEType(const QString& mimeType)
{
    // Example: "text/plain; charset=utf-8" is cut to "text/plain", which the table maps to
    // public.plain-text.
    const QString name = mimeType.section(QLatin1Char(';'), 0, 0).trimmed();
    const QMimeType known = QMimeDatabase().mimeTypeForName(name);
    if (const QString type = tableTypeForMimeType(known); !type.isEmpty())
        return type;
    // For a MIME type the table lacks, its preferred suffix goes through typeForExtension(), so
    // the result may be a dynamic identifier.
    const QString extension = known.isValid() ? known.preferredSuffix() : QString();
    return extension.isEmpty() ? QString() : typeForExtension(extension);
}

QString UTType::preferredExtension(const QString& type)
{
    const QString lowerType = type.toLower();
    if (const TypeEntry* entry = TypeTable::shared().entry(lowerType))
        return entry->preferredExtension;
    return extensionOfDynamicType(lowerType);
}

QStringList UTType::extensionsConformingTo(const QString& type)
{
    QStringList extensions;
    for (const TypeEntry& entry : TypeTable::shared().entries()) {
        // Every entry is tested, so descendants add their extensions even when the queried type
        // has none of its own: public.image gathers those of every image entry.
        if (conformsTo(entry.identifier, type))
            extensions.append(entry.extensions);
    }
    return extensions;
}

QString UTType::mimeType(const QString& type)
{
    const QString lowerType = type.toLower();
    if (const TypeEntry* entry = TypeTable::shared().entry(lowerType))
        return entry->mimeTypes.value(0);
    const QString extension = extensionOfDynamicType(lowerType);
    const QMimeType mimeType = extension.isEmpty() ? QMimeType() : mimeTypeForExtension(extension);
    // The database's default type counts as no answer here too.
    return mimeType.isValid() && !mimeType.isDefault() ? mimeType.name() : QString();
}

QString UTType::typeOfItemAtPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    // Cleaning first makes a trailing slash or "." components irrelevant to the name the extension
    // is taken from.
    const QString cleanPath = QDir::cleanPath(path);
    const QByteArray nativePath = QFile::encodeName(cleanPath);
    struct stat status {};
    // stat follows links, so when it fails the path may still be a link to nothing, which only
    // lstat can tell.
    if (::stat(nativePath.constData(), &status) != 0) {
        struct stat linkStatus {};
        const bool danglingLink = ::lstat(nativePath.constData(), &linkStatus) == 0 && S_ISLNK(linkStatus.st_mode);
        return danglingLink ? kUTTypeSymLink : QString();
    }
    if (S_ISDIR(status.st_mode))
        return typeOfFolder(resolvedIfLink(cleanPath, nativePath));
    if (S_ISREG(status.st_mode))
        return typeOfRegularFile(resolvedIfLink(cleanPath, nativePath));
    return kUTTypeItem; // a device, pipe or socket: never opened to look inside
}

} // namespace platform
