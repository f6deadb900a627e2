#pragma once

#include <QString>
#include <QStringList>

// The programs' own shared libraries that carry a heavy codec library (the HEIF
// encoder, the barcode reader), loaded with dlopen the first time a process needs
// one: a process that never writes a HEIC or reads a code never maps them.
// A module is looked for, by its file name, in $KOVA_MODULE_DIR alone when that
// is set (tests), else in lib/kova beside the running program's bin folder, in the
// installed module folder, and in the build's module folder. Loaded once and kept
// for the life of the process. Thread-safe.
namespace platform::LoadableModule {

// The folders looked in, in order.
QStringList folders();

// The function `symbol` of the module file `fileName` (e.g. "kova_heif_encoder.so"),
// loaded on the first call; null when the module is missing or cannot be loaded or
// lacks the function, with `reason` set and the reason logged.
void* function(const QString& fileName, const char* symbol, QString* reason);

// The same function as the type `Function` it was built as.
template <typename Function>
Function* functionOf(const QString& fileName, const char* symbol, QString* reason)
{
    return reinterpret_cast<Function*>(function(fileName, symbol, reason));
}

} // namespace platform::LoadableModule
