#pragma once

#include "template/KOVA_DrawingOptions.h"
#include "template/KOVA_RenderOptions.h"
#include "template/KOVA_Template.h"

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class BitmapContext;
class ZORVAK_Image;

namespace platform {
class DispatchGroup;
}

// The compositor: turns one template (or a container layer standing for a nested
// template) with its layers into a new picture of the rendered-image type. The canvas
// has the template's scaled frame size and is white where the template has a
// background; each layer is drawn over those below it, in z order, through one
// ZORVAK_Image that takes the layer's picture and settings (crop, gravity,
// background, rotation, border, shadow). A template without layers is drawn as its
// own single layer.
//
// Layer pictures: a container's comes from the container's own image() (its cache);
// an image or graphic layer's file is opened as given, else searched for in the
// folders "Images", "Graphics" and "Templates" of the job container (or the folder
// holding the template file) and of the part of the template's path before
// "Templates/"; every file of the job container is opened beneath it, and an entry that
// a link takes out of it is refused, and the composition with it (no picture); graphics
// in PDF files are rasterised at the layer's size; an image layer falls back to the job's
// image. Outside preview a picture the job names (the one filling gave the layer, or the
// job's image an image layer falls back to) that is found nowhere, or is found but cannot
// be decoded whole (no picture, corrupt, or its data ending early), fails the composition,
// and so does a nested container or a pre-rendered sub-template that failed; a template's
// own picture that is not found or cannot be read is left out. Each is logged, naming the
// picture. Text and stamp layers draw their text.
//
// The render options decide the mode and scale: in preview mode graphics use their
// reduced picture and image layers whose file is missing show a placeholder; in
// unrotated mode no layer is turned; every frame, border width and font size is drawn
// at the options' scale. Container layers are drawn in the same preview mode and scale,
// never unrotated. The template and its layers are only read, so any number of
// compositions of one template may run at once. Runs on the calling queue (the
// template's rendering queue) and keeps no state between calls; the pictures of image
// and graphic layers are decoded ahead on the user-initiated global queue, several at
// once.
//
// Every picture is placed the same way, turned from the composition's top-left geometry
// into the canvas's bottom-left one and given its drawing options: the layers of a
// template, the layers of a template whose pictures a caller finds its own way
// (composeLayers), and pictures a caller draws into a canvas of its own at frames and
// with options of its own (drawPicture: the placement nodes of an output).
class KOVA_ProductImageComposer {
public:
    // A layer's picture, cropped and turned, and the options it is drawn with; no
    // picture when the layer shows nothing.
    struct LayerPicture {
        std::shared_ptr<ZORVAK_Image> picture;
        KOVA_DrawingOptions options;
        // The name the job gives the picture, when it is the job's: outside preview, the
        // composition fails when it cannot be decoded whole.
        QString jobPicture;
    };
    using LayerPictures = std::function<LayerPicture(const KOVA_Template& layer)>;
    // Where the rows of a layer's stored crop rectangle are counted from.
    enum class CropRows { FromTop, FromBottom };

    // The folders searched for layer pictures, in order.
    static const QStringList& searchFolders();
    // The placeholder picture of image layers in previews, among the resources.
    static inline const QString placeholderResourceName = QStringLiteral("Girl and Butterfly");

    // `frame`, given from the top left of a composition `height` high (y down), as
    // the canvas measures it: from the bottom left, y up.
    static QRectF canvasRect(const QRectF& frame, double height);
    // Draws `picture` with `options` into `canvas` at `frame`, given from the top left
    // of a composition `height` high.
    static void drawPicture(ZORVAK_Image& picture, const std::shared_ptr<BitmapContext>& canvas, double height,
                            const QRectF& frame, const KOVA_DrawingOptions& options);
    // Gives the picture the layer's crop rectangle, when it has one that is not empty.
    // Rows counted from the bottom are turned into the picture's own, from the top.
    static void applyCrop(ZORVAK_Image& picture, const KOVA_Template& layer, CropRows rows = CropRows::FromTop);

    KOVA_ProductImageComposer(const KOVA_Template& productTemplate, const KOVA_RenderOptions& options);

    // The composed picture; a null image when the canvas cannot be made (a side below
    // one pixel, or beyond the canvas limits, which is logged) or the composition failed
    // for a picture (see failed()).
    QImage createProductImage();
    // Whether the last createProductImage() failed for a picture: one was refused for
    // leading out of the job (logged with the entry), or, outside preview, a picture the
    // job names was not found or could not be decoded whole (logged with its name and why)
    // or a nested composition failed.
    bool failed() const { return m_failed; }
    // The template's layers alone, with the pictures and options `pictures` gives,
    // each at its layer's frame, on a canvas of the template's frame at the options'
    // scale that is left transparent; the template itself is never drawn. A null image
    // when the canvas cannot be made.
    QImage composeLayers(const LayerPictures& pictures);

private:
    std::shared_ptr<BitmapContext> createCanvas() const;
    void fillBackground();
    QImage takeComposedImage();
    // A layer's picture and, for a picture being decoded ahead, the group to wait on.
    struct DecodingPicture {
        std::shared_ptr<ZORVAK_Image> picture;
        std::shared_ptr<platform::DispatchGroup> decoding;
        QString jobPicture; // as in LayerPicture
    };

    void drawLayers(const KOVA_Template::List& layers, const LayerPictures& pictures);
    DecodingPicture decodingAhead(const KOVA_Template& layer, const LayerPictures& pictures) const;
    void failForDecoding(const DecodingPicture& drawn) const;
    // The picture, set to be drawn into the canvas at the layer's frame (at the
    // origin for the template itself); none when the layer shows nothing.
    std::shared_ptr<ZORVAK_Image> placedPicture(const KOVA_Template& layer, bool isTemplate,
                                                const LayerPicture& layerPicture) const;
    static void placePicture(ZORVAK_Image& picture, const std::shared_ptr<BitmapContext>& canvas, double height,
                             const QRectF& frame, const KOVA_DrawingOptions& options);
    LayerPicture preparedPicture(const KOVA_Template& layer, bool isTemplate) const;
    std::shared_ptr<ZORVAK_Image> pictureForLayer(const KOVA_Template& layer, bool isTemplate, const QSizeF& size) const;
    std::shared_ptr<ZORVAK_Image> containerPicture(const KOVA_Template& layer, bool isTemplate) const;
    std::shared_ptr<ZORVAK_Image> graphicPicture(const KOVA_Template& layer, const QSizeF& size) const;
    std::shared_ptr<ZORVAK_Image> textPicture(const KOVA_Template& layer) const;
    // Logs the characters of a text layer that no installed font draws.
    void reportUndrawableCharacters(const KOVA_Template& layer, const QString& text, const QFont& font) const;
    // The file search of image and graphic layers, with the fallbacks of image layers.
    std::shared_ptr<ZORVAK_Image> filePicture(const KOVA_Template& layer, const QSizeF& size) const;
    // The job's image an image layer falls back to; fails the composition when it is
    // found but cannot be read.
    std::shared_ptr<ZORVAK_Image> jobImagePicture(const KOVA_Template& layer, const QSizeF& size) const;
    // Notes that `picture`, when there is one, is the job's picture `name` (empty: not the job's).
    std::shared_ptr<ZORVAK_Image> namedByJob(std::shared_ptr<ZORVAK_Image> picture, const QString& name) const;
    // Logs that the job's picture `name` cannot be read, and why, and fails the composition.
    void failUnreadable(const QString& name, const QString& reason) const;
    // A picture rendered ahead for the layer; an empty one stands for a render that failed.
    std::shared_ptr<ZORVAK_Image> madeAheadPicture(const QImage& picture) const;
    // Stops at a place searched that leads out of the job (refused, logged).
    std::shared_ptr<ZORVAK_Image> searchedPicture(const KOVA_Template& layer, const QSizeF& size) const;
    // The picture filling gave the layer, while the layer still shows that one; empty for none.
    static QString filledPicture(const KOVA_Template& layer);
    // The picture the job names for the layer: the one filling gave it, while the layer
    // still shows that one, else for an image layer the job's image; empty for none.
    QString jobPicture(const KOVA_Template& layer) const;
    // Logs that no picture was found for the layer, and fails the composition when the
    // job names the picture; nothing in preview mode, nor for a template's own picture
    // found unreadable (logged already).
    void reportMissing(const KOVA_Template& layer) const;
    // Where a picture named by a relative path may be, in the order of the search.
    QStringList searchLocations(const QString& graphicPath) const;
    // The job container's folder, cleaned; empty when the template belongs to none.
    QString jobFolder() const;
    // Whether `location`, inside the job container as written, leads out of it through a link.
    bool leadsOutOfJob(const QString& location) const;
    // Logs the picture at `location`, which a link takes out of the job, and fails the
    // composition (and notes m_refused): a ticket must not have a picture from elsewhere
    // on the disk printed.
    void refusePicture(const QString& location, const KOVA_Template& layer) const;
    // The picture at `location`; a graphic's PDF file rasterised at `size`. A file of the
    // job is opened beneath the job's folder, and refused when a link put on its way since
    // it was judged leads out; why the first file found that is no picture cannot be read
    // is noted (m_unreadable).
    std::shared_ptr<ZORVAK_Image> loadPicture(const QVariant& location, const KOVA_Template& layer, const QSizeF& size) const;
    static std::shared_ptr<ZORVAK_Image> placeholderPicture(const QSizeF& size);
    // Turns the picture a quarter so that its long side runs along the layer's.
    static void autorotate(ZORVAK_Image& picture, const QSizeF& layerSize);
    KOVA_DrawingOptions layerOptions(const KOVA_Template& layer) const;

    const KOVA_Template& m_template;
    const KOVA_RenderOptions m_options;
    // The template's frame at the options' scale: the canvas.
    const QRectF m_frame;
    std::shared_ptr<BitmapContext> m_canvas;
    // Set while composing when the composition fails for a picture (see failed()): it
    // then gives no picture at all, so that the output fails.
    mutable bool m_failed = false;
    // While a layer's picture is looked for: why the first file found that is no picture
    // cannot be read; whether a file was refused for leading out of the job; and the name
    // the job gives the picture found, when it is the job's.
    mutable QString m_unreadable;
    mutable bool m_refused = false;
    mutable QString m_loadedJobPicture;
};
