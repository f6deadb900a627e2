// Rendering of templates: the queues renders run on, the image cache, previews,
// composed images and thumbnails.
#include "template/KOVA_Template.h"

#include "core/foundation/ZORVAK_Extras_NSURL.h"
#include "core/foundation/ZORVAK_SystemInfo.h"
#include "core/queues/ZORVAK_Dispatch.h"
#include "core/queues/ZORVAK_QueuePool.h"
#include "platform/Log.h"
#include "template/KOVA_ProductImageComposer.h"
#include "template/KOVA_XML_Keys.h"

#include <algorithm>

// ---- Queues ----

ZORVAK_Dispatch::Queue KOVA_Template::atomicQueue()
{
    // Built once, on first use, and thread-safe under C++ function-local static rules. Every
    // template gets this same serial queue, and it is also handed to the rendering pool below.
    static const ZORVAK_Dispatch::Queue queue =
        ZORVAK_Dispatch::dispatchQueueSerialWithDebugLabel(QStringLiteral("com.morvanta.kova.queue.shared.atomic.template"));
    return queue;
}

ZORVAK_Dispatch::Queue KOVA_Template::renderingQueueOfPool()
{
    // The pool is made once, with one queue per logical CPU. Each call takes the pool's next
    // queue, so callers are not bound to one particular queue.
    static ZORVAK_QueuePool pool(ZORVAK_SystemInfo().cpuCountLogical(),
                                 QStringLiteral("com.morvanta.kova.template.rendering."), atomicQueue());
    return pool.nextQueue();
}

// Made under the object's own lock rather than on the atomic queue: the check is
// made on every render and must not cost a hop to another thread.
ZORVAK_Dispatch::Queue KOVA_Template::renderingQueue() const
{
    // The same mutex guards the image cache and the thumbnail state, so creating the queue briefly
    // contends with those.
    std::lock_guard lock(m_renderingMutex);
    if (!m_renderingQueue) {
        // Created lazily and labelled with the name at first use; a later rename does not change
        // the label.
        m_renderingQueue =
            ZORVAK_Dispatch::dispatchQueueSerialWithDebugLabel(QStringLiteral("com.morvanta.kova.queue.rendering.") + name());
    }
    return m_renderingQueue;
}

void KOVA_Template::performSyncOnRenderingQueue(const std::function<void()>& block) const
{
    ZORVAK_Dispatch::performSyncOnQueue(renderingQueue(), block);
}

void KOVA_Template::performAsyncOnRenderingQueue(const std::function<void(const Pointer& self)>& block)
{
    const Pointer self = sharedTemplate();
    // Without a shared pointer nothing could keep the object alive until the queued block runs, so
    // the block is dropped and never called.
    if (!self) {
        platform::Log::error(QStringLiteral("template %1 is not shared and cannot be rendered in the background").arg(name()));
        return;
    }
    // Capturing `self` keeps the template alive until the block has run.
    renderingQueue()->async([self, block] { block(self); });
}

// ---- Rendering ----

QString KOVA_Template::cacheKeyForName(const QString& name)
{
    // With the name "Card" this gives "com.morvanta.kova.template.image.Card".
    return QStringLiteral("com.morvanta.kova.template.image.") + name;
}

QImage KOVA_Template::image(bool* failed)
{
    // The key is the bare name key. Option keys always add a space and the options' description,
    // so this cache entry is never shared with `image(options)`, even for equal options.
    return cachedImage(cacheKeyForName(name()), {.scale = scale()}, failed);
}

QImage KOVA_Template::image(const KOVA_RenderOptions& options, bool* failed) const
{
    return cachedImage(cacheKeyForName(name()) + QLatin1Char(' ') + options.description(), options, failed);
}

QImage KOVA_Template::cachedImage(const QString& key, const KOVA_RenderOptions& options, bool* failed) const
{
    // Reset first, so a cache hit reports success.
    if (failed)
        *failed = false;
    QImage rendered;
    // The caller waits while the lookup and any render run serially with this object's other
    // renders.
    performSyncOnRenderingQueue([&] {
        {
            // Scoped so the lock is released before the render; other readers of the cache and
            // thumbnail are not held up for its length.
            std::lock_guard lock(m_renderingMutex);
            const auto cached = m_cacheDict.constFind(key);
            if (cached != m_cacheDict.cend()) {
                rendered = *cached;
                return;
            }
        }
        rendered = createProductImage(options, failed);
        // A null image is not cached, so a failed render is tried again on the next call.
        if (!rendered.isNull()) {
            std::lock_guard lock(m_renderingMutex);
            m_cacheDict.insert(key, rendered);
        }
    });
    return rendered;
}

QImage KOVA_Template::imageUncached(bool* failed)
{
    QImage rendered;
    // Neither reads nor fills the cache; the render still runs on the rendering queue.
    performSyncOnRenderingQueue([&] { rendered = createProductImage({.scale = scale()}, failed); });
    return rendered;
}

void KOVA_Template::getPreviewImage(const ImageBlock& block)
{
    getUnrotated(false, block);
}

void KOVA_Template::getPreviewImageUnrotated(const ImageBlock& block)
{
    getUnrotated(true, block);
}

void KOVA_Template::getUnrotated(bool unrotated, const ImageBlock& previewImage)
{
    // No callback means no render is queued.
    if (!previewImage)
        return;
    performAsyncOnRenderingQueue([unrotated, previewImage](const Pointer& self) {
        const QImage rendered = self->renderPreview(unrotated);
        // The callback gets the image on the main queue, including a null one when the render
        // fails.
        ZORVAK_Dispatch::performAsyncOnMainQueue([previewImage, rendered] { previewImage(rendered); });
    });
}

// Renders are serial on the rendering queue, so no other render of this object
// overlaps the one the flags report.
QImage KOVA_Template::renderPreview(bool unrotated)
{
    // Both flags hold only for the length of the one render below and are cleared after it.
    m_isRenderingPreview = true;
    m_isRenderingUnrotated = unrotated;
    const QImage rendered = createProductImage({.preview = true, .unrotated = unrotated, .scale = scale()});
    m_isRenderingPreview = false;
    m_isRenderingUnrotated = false;
    return rendered;
}

void KOVA_Template::getComposedImage(const ImageBlock& block)
{
    if (!block)
        return;
    performAsyncOnRenderingQueue([block](const Pointer& self) {
        // Unlike the preview, this callback runs on the rendering queue itself, not on the main
        // queue.
        block(self->createProductImage({.scale = self->scale()}));
    });
}

void KOVA_Template::getThumbnailImage(const ImageBlock& block)
{
    if (!block)
        return;
    performAsyncOnRenderingQueue([block](const Pointer& self) {
        // Rendering a copy lets the background flag be forced on without changing this template.
        const Pointer copied = self->copy();
        if (!copied) {
            // A copy that cannot be made reports a null image.
            block({});
            return;
        }
        // The flag alone: the property setter would also remember a background
        // opacity in the preferences.
        copied->setValue(KOVA_XML_Key_backgroundEnabled, stringForBOOL(true));
        // The scale fits the frame into the thumbnail size; it is empty when the frame or that
        // size has no area.
        block(copied->createProductImage({.preview = true, .scale = self->scaleForSize(sizeThumbnail())}));
    });
}

QImage KOVA_Template::createProductImage(const KOVA_RenderOptions& options, bool* failed) const
{
    KOVA_ProductImageComposer composer(*this, options);
    const QImage composed = composer.createProductImage();
    // Written only when the caller asked for it.
    if (failed)
        *failed = composer.failed();
    return composed;
}

// ---- Thumbnail ----

// The test-and-set is made under the object's lock, so the first of any number of
// simultaneous calls, on any thread, starts the render. The result is stored and
// announced on the main queue by a block posted there: the rendering queue never
// waits for the main queue.
QImage KOVA_Template::thumbnail()
{
    {
        std::lock_guard lock(m_renderingMutex);
        // A stored thumbnail is returned at once. While a render is in flight the still-null image
        // is returned, so later calls do not queue a second render.
        if (!m_thumbnail.isNull() || m_isRenderingThumbnail)
            return m_thumbnail;
        m_isRenderingThumbnail = true;
    }
    // When the object is not shared, `performAsyncOnRenderingQueue` logs and drops the block. The
    // direct `finishThumbnail` call below then clears the in-flight flag, so a later call can try
    // again.
    const Pointer self = sharedTemplate();
    getThumbnailImage([self](const QImage& rendered) {
        ZORVAK_Dispatch::performAsyncOnMainQueue([self, rendered] { self->finishThumbnail(rendered); });
    });
    if (!self)
        finishThumbnail({});
    // The first call always returns a null image; the result arrives through the thumbnail
    // announcement.
    return {};
}

void KOVA_Template::finishThumbnail(const QImage& rendered)
{
    // A null result is neither stored nor announced; only the flag is cleared, so the next
    // `thumbnail()` call starts a new render.
    if (!rendered.isNull()) {
        announcing({Property::thumbnail}, [&] {
            std::lock_guard lock(m_renderingMutex);
            m_thumbnail = rendered;
        });
    }
    std::lock_guard lock(m_renderingMutex);
    // Cleared after the image is stored, so a call in between sees the stored image rather than
    // starting another render.
    m_isRenderingThumbnail = false;
}

bool KOVA_Template::isRenderingThumbnail() const
{
    std::lock_guard lock(m_renderingMutex);
    return m_isRenderingThumbnail;
}

QImage KOVA_Template::storedThumbnail() const
{
    std::lock_guard lock(m_renderingMutex);
    return m_thumbnail;
}

// ---- Sizes ----

std::optional<double> KOVA_Template::scaleForSize(const QSizeF& size) const
{
    const QSizeF frameSize = frameUnscaled().size();
    // Any side of either size that is not positive gives no scale.
    if (!(frameSize.width() > 0 && frameSize.height() > 0 && size.width() > 0 && size.height() > 0))
        return std::nullopt;
    // The smaller ratio fits both sides. A 400×300 frame into 100×100 gives min(0.25, 0.333) =
    // 0.25.
    return std::min(size.width() / frameSize.width(), size.height() / frameSize.height());
}

QSizeF KOVA_Template::sizeScaledToSize(const QSizeF& size) const
{
    const QSizeF frameSize = frameUnscaled().size();
    const auto factor = scaleForSize(size);
    // With no scale the unscaled frame size is returned. The 400×300 frame into 100×100 gives
    // 100×75.
    return factor ? frameSize * *factor : frameSize;
}

QByteArray KOVA_Template::generationID() const
{
    const QUrl url = documentURL();
    // A template with no document URL has an empty ID and the URL helper is not asked.
    return url.isEmpty() ? QByteArray() : ZORVAK_Extras_NSURL::generationID(url);
}

std::unique_lock<std::mutex> KOVA_Template::lockForOutput()
{
    // The lock is held until the returned object is destroyed or unlocked by the caller.
    return std::unique_lock(m_outputMutex);
}
