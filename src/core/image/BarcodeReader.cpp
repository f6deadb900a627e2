/*
 * Looks up the module's function on each call and passes it a greyscale copy of the picture;
 * without the function the list stays empty.
 */
#include "core/image/BarcodeReader.h"

#include "platform/process/LoadableModule.h"

QList<BarcodeReader::Found> BarcodeReader::read(const QImage& image, bool qrCodesOnly)
{
    QString reason;
    const auto readInModule = platform::LoadableModule::functionOf<ModuleRead>(QLatin1String(moduleFile), moduleFunction, &reason);
    QList<Found> found;
    if (readInModule)
        readInModule(image.convertToFormat(QImage::Format_Grayscale8), qrCodesOnly, &found);
    return found;
}
