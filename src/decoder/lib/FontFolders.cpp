/*
 * Gathers the folders the confined decoder may read: fontconfig's configuration folder and
 * Poppler's data folder first, then every font and cache folder of fontconfig's current
 * configuration, keeping each path once and only paths that are folders.
 */
#include "decoder/lib/FontFolders.h"

#include <QFileInfo>

#include <fontconfig/fontconfig.h>

namespace FontFolders {
namespace {

// Where Debian's poppler-data keeps Poppler's character maps.
const char* const popplerData = "/usr/share/poppler";
const char* const fontconfigConfiguration = "/etc/fonts";

// Takes every string of the list into `all` in order, then frees the list.
void append(FcStrList* folders, QStringList* all)
{
    while (const FcChar8* folder = FcStrListNext(folders))
        *all << QString::fromLocal8Bit(reinterpret_cast<const char*>(folder));
    FcStrListDone(folders);
}

} // namespace

void preload()
{
    FcInit();
}

QStringList all()
{
    QStringList folders {QString::fromLocal8Bit(fontconfigConfiguration), QString::fromLocal8Bit(popplerData)};
    FcConfig* config = FcConfigGetCurrent();
    append(FcConfigGetFontDirs(config), &folders);
    append(FcConfigGetCacheDirs(config), &folders);
    folders.removeDuplicates();
    folders.removeIf([](const QString& folder) { return !QFileInfo(folder).isDir(); });
    return folders;
}

} // namespace FontFolders
