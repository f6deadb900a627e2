/*
 * Finds entries in folders without regard to case and judges whether a joined path stays inside a
 * folder. pathInside() walks a relative path one component at a time. It uses entryPath() for the
 * case-blind lookup only while pathStayingInside() still accepts the part resolved so far.
 * appendingPathComponent() does the text joining for all of them, and liesInside() is the textual
 * check that pathStayingInside() starts from.
 */
#include "platform/files/FolderEntries.h"

#include "platform/files/FileNames.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

QString FolderEntries::entryPath(const QString& folder, const QString& name)
{
    const QString exact = appendingPathComponent(folder, name);
    // isSymLink is asked as well because exists() follows links, so a link to nothing would
    // otherwise be passed over for a variant that differs only in case.
    if (QFileInfo(exact).exists() || QFileInfo(exact).isSymLink())
        return exact;
    const QStringList entries
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return appendingPathComponent(folder, entry);
    }
    return exact;
}

QString FolderEntries::pathInside(const QString& folder, const QString& relativePath)
{
    QString resolved = folder;
    bool inside = true;
    for (const QString& component : relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Once one component lands outside the folder, inside stays false, and every later
        // component is only appended as text and never listed.
        inside = inside && (resolved == folder || !pathStayingInside(resolved, folder).isEmpty());
        resolved = inside ? entryPath(resolved, component) : appendingPathComponent(resolved, component);
    }
    return resolved;
}

QString FolderEntries::appendingPathComponent(const QString& folder, const QString& component)
{
    QString joined = folder;
    // Example: "/a//" and "/b" join to "/a/b"; the folder "/" is kept as it is, and joining "b" to
    // it gives "/b".
    while (joined.size() > 1 && joined.endsWith(QLatin1Char('/')))
        joined.chop(1);
    qsizetype start = 0;
    while (start < component.size() && component.at(start) == QLatin1Char('/'))
        ++start;
    if (joined.isEmpty())
        return component.mid(start);
    const QString separator = joined.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
    return joined + separator + component.mid(start);
}

bool FolderEntries::liesInside(const QString& path, const QString& folder)
{
    // The added slash keeps "/data2" from counting as inside "/data", and a folder does not lie
    // inside itself.
    return !folder.isEmpty() && QDir::cleanPath(path).startsWith(QDir::cleanPath(folder) + QLatin1Char('/'));
}

QString FolderEntries::pathStayingInside(const QString& path, const QString& folder)
{
    const QString cleanFolder = QDir::cleanPath(folder);
    const QString cleanPath = QDir::cleanPath(path);
    if (!liesInside(cleanPath, cleanFolder))
        return {};
    // The deepest part of the path that is on disk (a link to nothing counts) decides
    // where the path leads.
    QString reached = cleanPath;
    // Climbs to the nearest ancestor that exists or is a link, and FileNames::isInsideFolder
    // judges that one. Reaching the folder itself accepts a path of which no part below the folder
    // exists yet.
    while (reached != cleanFolder && !QFileInfo(reached).exists() && !QFileInfo(reached).isSymLink())
        reached = QFileInfo(reached).path();
    return reached == cleanFolder || FileNames::isInsideFolder(reached, cleanFolder) ? cleanPath : QString();
}

} // namespace platform
