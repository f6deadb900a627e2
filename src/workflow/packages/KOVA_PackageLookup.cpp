/*
 * Finds the package a job description names. The wanted name is the description's code (or else
 * its name) with "PRT" appended when the job's first image is taller than it is wide, and "LS"
 * otherwise. The job bundle's Packages folder is searched first, then the preferred packages
 * folder; each is walked recursively, and every regular file is read as a package and judged by
 * its parsed code. An exact match ends the search, and a match on the bare code alone is kept as a
 * fallback. find() returns the exact match if there is one, else the fallback.
 */
#include "workflow/packages/KOVA_PackageLookup.h"

#include "core/foundation/KOVA_Constants.h"
#include "core/image/ZORVAK_Image.h"
#include "platform/Log.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/FolderEntries.h"
#include "platform/files/UTType.h"
#include "template/KOVA_XML_Keys.h"
#include "workflow/jobs/KOVA_JobBundle.h"
#include "workflow/jobs/KOVA_JobPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <cerrno>

namespace {

const QString packagesFolderName = QStringLiteral("Packages");

bool sameCode(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The job bundle of a description: a file URL, or a path text.
QUrl containerOf(const QVariant& value)
{
    // A non-empty string is taken as a local path; any other value is converted as a URL.
    if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
        return QUrl::fromLocalFile(value.toString());
    return value.toUrl();
}

// The folder a file of the job is opened beneath: the bundle, when the file lies in it.
QString beneathBundle(const QString& path, const QString& bundle)
{
    return platform::FolderEntries::liesInside(path, bundle) ? bundle : QString();
}

// The picture's size as it is drawn; a picture of the bundle is opened beneath it.
QSizeF orientedSizeBeneath(const QString& path, const QString& bundle)
{
    return ZORVAK_Image::orientedSizeForImage(QVariant(path), beneathBundle(path, bundle));
}

} // namespace

KOVA_PackageLookup::KOVA_PackageLookup(const QVariantMap& description)
    : m_container(containerOf(description.value(KOVA_XML_Key_job)))
{
    const QString code = description.value(KOVA_XML_Key_PLU).toString();
    // An empty code falls back to the name, so a description with neither leaves m_bareName empty
    // and find() returns null.
    m_bareName = code.isEmpty() ? description.value(KOVA_XML_Key_name).toString() : code;
    const QString image1 = description.value(KOVA_XML_Key_key).toMap().value(KOVA_XML_Key_image1).toString();
    // For example, code "A12" with a portrait image1 gives a wanted name of "A12PRT".
    m_wantedName = m_bareName + orientationSuffix(image1, m_container);
}

// A relative name is the bundle's own and is never opened against the working folder.
QString KOVA_PackageLookup::orientationSuffix(const QString& image1, const QUrl& container)
{
    if (image1.isEmpty())
        return QStringLiteral("LS");
    const QString bundle = container.isLocalFile() ? QDir::cleanPath(container.toLocalFile()) : QString();
    QSizeF size;
    // An absolute path is measured first. When that gives no size (the path is relative or could
    // not be measured), the name is resolved inside the bundle and measured there.
    if (QDir::isAbsolutePath(image1))
        size = orientedSizeBeneath(image1, bundle);
    if (size.isEmpty() && !bundle.isEmpty()) {
        const QString inBundle = KOVA_JobPaths::bundleImagePath(image1, bundle);
        if (!inBundle.isEmpty())
            size = orientedSizeBeneath(inBundle, bundle);
    }
    // Only a height strictly greater than the width gives "PRT", so a square picture or an
    // unmeasured one (0×0) gives "LS".
    return size.height() > size.width() ? QStringLiteral("PRT") : QStringLiteral("LS");
}

QList<QUrl> KOVA_PackageLookup::packageFolders(const QUrl& container)
{
    QList<QUrl> folders;
    if (container.isLocalFile()) {
        const QString bundle = container.toLocalFile();
        // The bundle's Packages folder is used only when insideFolder resolves it to a non-empty
        // path.
        const QString inside = KOVA_JobPaths::insideFolder(KOVA_JobBundle::entryPath(bundle, packagesFolderName), bundle,
                                                           packagesFolderName);
        if (!inside.isEmpty())
            folders.append(QUrl::fromLocalFile(inside));
    }
    // Appended after the bundle's folder, so a package inside the bundle is preferred.
    const QUrl preferred = platform::UserDefaults::standardUserDefaults()->URLForKey(key_kovaFolderPackages);
    if (preferred.isLocalFile())
        folders.append(preferred);
    return folders;
}

KOVA_Package::Pointer KOVA_PackageLookup::find()
{
    if (m_bareName.isEmpty())
        return nullptr; // a description without code or name names no package
    for (const QUrl& folder : packageFolders(m_container)) {
        searchFolder(folder);
        // The search stops after the first folder that gives a match or a fallback. A fallback in
        // the bundle therefore keeps an exact match in the preferred folder from being seen.
        if (m_found || m_fallback)
            break;
    }
    return m_found ? m_found : m_fallback;
}

void KOVA_PackageLookup::searchFolder(const QUrl& folder)
{
    const QString path = folder.toLocalFile();
    if (!QFileInfo(path).isDir()) {
        const int reason = QFileInfo::exists(path) ? ENOTDIR : ENOENT;
        platform::Log::log(QStringLiteral("Failed enumeration at %1 with error:%2")
                               .arg(folder.toString(), platform::Error::fromErrno(reason, path).description()));
        return;
    }
    // Links are never followed: neither into folders nor to files elsewhere.
    QDirIterator entries(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    for (int seen = 0; entries.hasNext(); ++seen) {
        // The limit is checked before next(), and every entry counts, including folders and links
        // that are skipped. No more than MaximumEntriesPerFolder entries are looked at.
        if (seen == MaximumEntriesPerFolder) {
            platform::Log::error(QStringLiteral("Stopped scanning %1 after %2 entries").arg(path).arg(seen));
            return;
        }
        const QFileInfo item(entries.next());
        if (item.isSymLink() || !item.isFile())
            continue;
        if (considerFile(item.filePath()))
            return;
    }
}

bool KOVA_PackageLookup::considerFile(const QString& path)
{
    platform::Log::log(QStringLiteral("Scanning package file %1 with type %2").arg(path, platform::UTType::typeOfItemAtPath(path)));
    const QUrl file = QUrl::fromLocalFile(path);
    // Read once, beneath the bundle: a link swapped in since the entry was listed is refused.
    const QString bundle = m_container.isLocalFile() ? QDir::cleanPath(m_container.toLocalFile()) : QString();
    const auto candidate = KOVA_XML_object::instanceWithXMLObject<KOVA_Package>(file, beneathBundle(path, bundle));
    if (!candidate)
        return false;
    if (!m_container.isEmpty())
        candidate->setValue(QStringLiteral("urlJobContainer"), m_container);
    Verdict verdict = Verdict::Undecided;
    // The verdict changes only when a report decides one way or the other, so an undecided report
    // keeps the earlier verdict. Parsing is asked to stop only after a report is judged Skipped.
    candidate->parseXML([&](const QVariantMap& values, const platform::Error& error, bool& stop) {
        if (!error.isNull()) {
            platform::Log::error(QStringLiteral("Skipping package file %1: %2").arg(file.toString(), error.description()));
            verdict = Verdict::Skipped;
            return;
        }
        const Verdict judged = judge(values, file);
        if (judged != Verdict::Undecided)
            verdict = judged;
        stop = verdict == Verdict::Skipped;
    });
    // Only Found returns true, which ends the folder walk. A fallback lets the walk go on.
    switch (verdict) {
    case Verdict::Found:
        platform::Log::log(QStringLiteral("Found package named %1 at %2").arg(candidate->name(), file.toString()));
        m_found = candidate;
        return true;
    case Verdict::Fallback:
        // A later fallback in the same folder replaces an earlier one.
        m_fallback = candidate;
        return false;
    case Verdict::Skipped:
        platform::Log::log(QStringLiteral("Skipping package named %1 at %2").arg(candidate->name(), file.toString()));
        return false;
    case Verdict::Undecided:
        return false;
    }
    return false;
}

KOVA_PackageLookup::Verdict KOVA_PackageLookup::judge(const QVariantMap& values, const QUrl& file) const
{
    QString code = values.value(KOVA_XML_Key_PLU).toString();
    if (code.isEmpty())
        code = values.value(KOVA_XML_Key_name).toString();
    if (code.isEmpty())
        return Verdict::Undecided;
    // Codes are compared without regard to case, and the wanted name is checked first. "a12prt" is
    // Found for "A12PRT", while "a12" is only a fallback.
    if (sameCode(code, m_wantedName))
        return Verdict::Found;
    if (sameCode(code, m_bareName)) {
        platform::Log::log(QStringLiteral("Found fallback package named %1 at %2").arg(code, file.toString()));
        return Verdict::Fallback;
    }
    // Any other code, including one with the other orientation suffix, is skipped.
    return Verdict::Skipped;
}
