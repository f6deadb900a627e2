#include "platform/process/LoadableModule.h"

#include "platform/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <dlfcn.h>

#include <mutex>

namespace platform::LoadableModule {

namespace {

// A module's handle once loaded, or why it could not be.
struct Loaded {
    void* handle = nullptr;
    QString failure;
};

// The first folder of `folders()` that holds `fileName` as a regular file.
QString locate(const QString& fileName)
{
    for (const QString& folder : folders()) {
        const QFileInfo file(QDir(folder).filePath(fileName));
        if (file.isFile())
            return file.canonicalFilePath();
    }
    return {};
}

Loaded open(const QString& fileName)
{
    const QString path = locate(fileName);
    if (path.isEmpty())
        return {nullptr, QStringLiteral("the module %1 is in none of %2").arg(fileName, folders().join(QStringLiteral(", ")))};
    // A full path: the dynamic loader's own search (LD_LIBRARY_PATH) plays no part.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return {nullptr, QStringLiteral("the module %1 cannot be loaded: %2").arg(path, QString::fromLocal8Bit(dlerror()))};
    return {handle, {}};
}

// Every module asked for, loaded or not, by file name; never unloaded. A copy: the
// table may grow on another thread once the lock is let go.
Loaded loaded(const QString& fileName)
{
    static std::mutex lock;
    static QHash<QString, Loaded> modules;
    const std::lock_guard guard(lock);
    auto found = modules.find(fileName);
    if (found == modules.end()) {
        found = modules.insert(fileName, open(fileName));
        if (!found->handle)
            Log::error(found->failure);
    }
    return *found;
}

} // namespace

QStringList folders()
{
    const QString named = qEnvironmentVariable("KOVA_MODULE_DIR");
    if (!named.isEmpty())
        return {named};
    const QString programFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    return {QDir(programFolder).filePath(QStringLiteral("../" KOVA_INSTALL_LIB_DIR "/kova")), QStringLiteral(KOVA_INSTALL_MODULE_DIR),
            QStringLiteral(KOVA_BUILD_MODULE_DIR)};
}

void* function(const QString& fileName, const char* symbol, QString* reason)
{
    const Loaded module = loaded(fileName);
    if (!module.handle) {
        *reason = module.failure;
        return nullptr;
    }
    void* found = dlsym(module.handle, symbol);
    if (!found) {
        *reason = QStringLiteral("the module %1 has no function %2").arg(fileName, QLatin1String(symbol));
        Log::error(*reason);
    }
    return found;
}

} // namespace platform::LoadableModule
