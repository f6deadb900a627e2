/*
 * Tests how ZORVAK_Image draws into a canvas: orientation tags, content gravity, destination and
 * crop rectangles, borders, rotation, shadows, large files, decoding on another thread, and text
 * with emoji. Most cases go through render, which gives the image the drawing context of a fresh
 * owner sized to the canvas, calls draw and reads the pixels back with createImage. The tests
 * treat coordinates given to probe and hasDarkPixels, and destination rectangles, as counting rows
 * from the bottom of the canvas. Crop rectangles count rows from the top.
 */
#include "core/image/ZORVAK_Image.h"
#include "core/text/FontResolver.h"

#include "FileFixtures.h"
#include "ImageTestPictures.h"

#include <gtest/gtest.h>

#include <numbers>
#include <thread>

namespace {

using namespace kova::test;

// A canvas pixel left untouched reads back as this colour, with all four channels zero.
const QColor transparent(0, 0, 0, 0);

// Draws `image` into a fresh canvas of `canvas` and returns the pixels.
QImage render(ZORVAK_Image& image, QSize canvas)
{
    // owner only supplies a drawing context sized to the canvas. The pixels are read back through
    // the context that image now holds.
    ZORVAK_Image owner;
    image.setDrawingContext(owner.drawingContextWithCanvasSize(QSizeF(canvas)));
    image.draw();
    return image.drawingContext()->createImage();
}

TEST(ZORVAK_ImageDrawingTest, EveryOrientationIsDrawnUpright)
{
    // Upright colours of the quadrants top left, top right, bottom left, bottom right.
    const QList<QList<QColor>> upright = {
        {red, green, blue, yellow}, {green, red, yellow, blue}, {yellow, blue, green, red}, {blue, yellow, red, green},
        {red, blue, green, yellow}, {blue, red, yellow, green}, {yellow, green, blue, red}, {green, yellow, red, blue},
    };
    // Orientation values 1 to 8 index upright at orientation - 1. The canvas is sized to
    // orientedSize, so the picture fills it in each orientation.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        ZORVAK_Image image(quadrants(40, 20), QVariantMap{{ImageProperties::orientationKey, orientation}});
        const QSize size = image.orientedSize().toSize();
        const QImage canvas = render(image, size);
        const int w = size.width(), h = size.height();
        const auto& expected = upright[orientation - 1];
        // Each probe sits two pixels in from a corner, away from the quadrant boundaries at w/2
        // and h/2. Row h - 3 is near the top.
        EXPECT_EQ(probe(canvas, 2, h - 3), expected[0]) << "orientation " << orientation;
        EXPECT_EQ(probe(canvas, w - 3, h - 3), expected[1]) << "orientation " << orientation;
        EXPECT_EQ(probe(canvas, 2, 2), expected[2]) << "orientation " << orientation;
        EXPECT_EQ(probe(canvas, w - 3, 2), expected[3]) << "orientation " << orientation;
    }
}

TEST(ZORVAK_ImageDrawingTest, GravityFitsFillsOrStretches)
{
    // Stored left to right: a green quarter, a red half, a blue quarter.
    QImage stripes = solid(40, 20, red);
    QPainter(&stripes).fillRect(0, 0, 10, 20, green);
    QPainter(&stripes).fillRect(30, 0, 10, 20, blue);

    ZORVAK_Image fit(stripes, std::nullopt);
    fit.setContentsGravity(ZORVAK_Image::kCAGravityResizeAspect);
    // Aspect fit scales 40 by 20 by 0.5 to 20 by 10 and centres it, so rows 2 and 17 stay clear.
    QImage canvas = render(fit, QSize(20, 20));
    EXPECT_EQ(probe(canvas, 10, 2), transparent);   // below the picture, which lands in (0, 5, 20, 10)
    EXPECT_EQ(probe(canvas, 10, 17), transparent);  // above it
    EXPECT_EQ(probe(canvas, 1, 10), green);
    EXPECT_EQ(probe(canvas, 10, 10), red);

    ZORVAK_Image fill(stripes, std::nullopt);
    fill.setContentsGravity(ZORVAK_Image::kCAGravityResizeAspectFill);
    // Aspect fill takes the larger scale, 20/20 = 1 against 20/40 = 0.5. The 40-wide picture
    // overflows, and only its middle columns 10 to 29, the red half, show.
    canvas = render(fill, QSize(20, 20));
    for (QPoint point : {QPoint(0, 0), QPoint(19, 19), QPoint(0, 19), QPoint(10, 10)})
        EXPECT_EQ(probe(canvas, point.x(), point.y()), red) << point.x() << "," << point.y();

    ZORVAK_Image stretched(stripes, std::nullopt);
    // The test expects an unrecognised gravity name to stretch the whole picture over the canvas,
    // so the green and blue quarters reach the edges.
    stretched.setContentsGravity(QStringLiteral("anything"));
    canvas = render(stretched, QSize(20, 20));
    EXPECT_EQ(probe(canvas, 1, 1), green);
    EXPECT_EQ(probe(canvas, 18, 18), blue);
}

TEST(ZORVAK_ImageDrawingTest, DestinationRectangleCountsFromTheBottomLeft)
{
    // Destination (5, 25, 10, 10) covers x 5 to 15 and, counted from the bottom, y 25 to 35. So
    // (10, 30) is inside, (10, 10) lies below and (20, 30) lies to the right.
    ZORVAK_Image image(solid(10, 10, red), std::nullopt);
    image.setDestinationRect(QRectF(5, 25, 10, 10));
    const QImage canvas = render(image, QSize(40, 40));
    EXPECT_EQ(probe(canvas, 10, 30), red);
    EXPECT_EQ(probe(canvas, 10, 10), transparent);
    EXPECT_EQ(probe(canvas, 20, 30), transparent);
}

TEST(ZORVAK_ImageDrawingTest, BordersClipOrInsetTheContent)
{
    // halfBlue is blue at alpha 128, the colour written as #0000FF80 in the colour codes below.
    const QColor halfBlue = QColor::fromRgba(qRgba(0, 0, 255, 128));
    ZORVAK_Image clipping(solid(100, 100, red), std::nullopt);
    clipping.setHasBorder(true);
    clipping.setBorderColorCode(QStringLiteral("#0000FF80"));
    // Half blue over red gives red 255 × (1 - 128/255) = 127 and blue 128, the colour expected at
    // (5, 5). (11, 50) already lies past the border.
    QImage canvas = render(clipping, QSize(100, 100));
    EXPECT_TRUE(near(probe(canvas, 5, 5), QColor(127, 0, 128), 3)); // half blue over the picture's red edge
    EXPECT_EQ(probe(canvas, 11, 50), red);
    EXPECT_EQ(probe(canvas, 50, 50), red);

    ZORVAK_Image inset(solid(100, 100, red), std::nullopt);
    inset.setHasBorder(true);
    // With clipping off, the picture shrinks inside the border instead of being covered. The
    // border then blends over clear canvas and stays half blue.
    inset.setBorderClipsContent(false);
    inset.setBorderColorCode(QStringLiteral("#0000FF80"));
    canvas = render(inset, QSize(100, 100));
    EXPECT_TRUE(near(probe(canvas, 5, 5), halfBlue, 3)); // the picture is inset to (10, 10, 80, 80)
    EXPECT_TRUE(near(probe(canvas, 95, 50), halfBlue, 3));
    EXPECT_EQ(probe(canvas, 11, 50), red);
    EXPECT_EQ(probe(canvas, 88, 88), red);
}

TEST(ZORVAK_ImageDrawingTest, TurnedPhotosKeepTheirBorderOnTheDestination)
{
    // Orientation 6 turns the stored 40 by 20 into an upright 20 by 40, which fills destination
    // (10, 10, 20, 40). The 4-wide border makes x = 12 blue and x = 20 red, while x = 8 and y = 52
    // lie outside.
    ZORVAK_Image photo(solid(40, 20, red), QVariantMap{{ImageProperties::orientationKey, 6}});
    photo.setHasBorder(true);
    photo.setBorderWidth(4);
    photo.setBorderColorCode(QStringLiteral("#0000FF"));
    photo.setDestinationRect(QRectF(10, 10, 20, 40));
    const QImage canvas = render(photo, QSize(40, 60));
    EXPECT_EQ(probe(canvas, 12, 30), blue);
    EXPECT_EQ(probe(canvas, 20, 30), red);
    EXPECT_EQ(probe(canvas, 8, 30), transparent);
    EXPECT_EQ(probe(canvas, 20, 52), transparent);
}

TEST(ZORVAK_ImageDrawingTest, RotationTurnsClockwiseAboutTheDestinationCentre)
{
    // A 20 by 20 picture placed over (10, 10, 20, 20) is turned a quarter, pi/2 radians, about the
    // centre (20, 20). Probes at 15 and 25 sit in the middle of each turned quadrant.
    ZORVAK_Image image(quadrants(20, 20), std::nullopt);
    image.setDestinationRect(QRectF(10, 10, 20, 20));
    image.setRotation(std::numbers::pi / 2);
    const QImage canvas = render(image, QSize(40, 40));
    EXPECT_EQ(probe(canvas, 25, 25), red);    // top left went to the top right
    EXPECT_EQ(probe(canvas, 25, 15), green);  // top right to the bottom right
    EXPECT_EQ(probe(canvas, 15, 15), yellow);
    EXPECT_EQ(probe(canvas, 15, 25), blue);
    EXPECT_EQ(probe(canvas, 5, 5), transparent);
}

TEST(ZORVAK_ImageDrawingTest, ShadowFallsAtItsOffsetUnderTheContent)
{
    // With offset (10, -10), the shadow covers x 30 to 50 and y 10 to 30. So (45, 15) shows only
    // shadow, (30, 30) shows the picture drawn over it, and (15, 45) on the far side stays clear.
    ZORVAK_Image image(solid(20, 20, red), std::nullopt);
    image.setDestinationRect(QRectF(20, 20, 20, 20));
    image.setHasShadow(true);
    image.setShadowOffset(QSizeF(10, -10));
    image.setShadowColorCode(QStringLiteral("#000000FF"));
    QImage canvas = render(image, QSize(60, 60));
    EXPECT_EQ(probe(canvas, 45, 15), QColor(Qt::black));
    EXPECT_EQ(probe(canvas, 30, 30), red);
    EXPECT_EQ(probe(canvas, 15, 45), transparent);

    // A blur of 8 softens the shadow edge at x = 50, so (49, 15) is partly covered.
    image.setShadowBlur(8);
    canvas = render(image, QSize(60, 60));
    const QColor soft = probe(canvas, 49, 15);
    EXPECT_GT(soft.alpha(), 0);
    EXPECT_LT(soft.alpha(), 255);
    EXPECT_EQ(probe(canvas, 30, 30), red);
}

// The shadow's coverage is blurred alone and coloured afterwards: the colour
// holds everywhere, and without an offset given the fall-off is the same across
// every edge.
TEST(ZORVAK_ImageDrawingTest, BlurredShadowKeepsItsColourAndFallsOffEvenly)
{
    // The picture covers columns and rows 30 to 69. Each edge probe, at 28 or 71, sits two pixels
    // outside it, and no offset is set.
    ZORVAK_Image image(solid(40, 40, red), std::nullopt);
    image.setDestinationRect(QRectF(30, 30, 40, 40));
    image.setHasShadow(true);
    image.setShadowBlur(8);
    image.setShadowColorCode(QStringLiteral("#0000FFFF"));
    const QImage canvas = render(image, QSize(100, 100));
    EXPECT_EQ(probe(canvas, 50, 50), red);
    const QColor edges[] = {probe(canvas, 28, 50), probe(canvas, 71, 50), probe(canvas, 50, 28), probe(canvas, 50, 71)};
    for (const QColor& edge : edges) {
        // Each edge must stay blue, within 8, whatever its alpha, and all four alphas must agree
        // with the left one within 3.
        EXPECT_TRUE(near(edge, QColor(0, 0, 255, edge.alpha()), 8)) << edge.name(QColor::HexArgb).toStdString();
        EXPECT_NEAR(edge.alpha(), edges[0].alpha(), 3);
        EXPECT_GT(edge.alpha(), 40);
        EXPECT_LT(edge.alpha(), 215);
    }
    // Coverage drops further out at 24. At 10 and 90, twenty pixels from the picture, it must
    // reach 0.
    EXPECT_LT(probe(canvas, 24, 50).alpha(), edges[0].alpha());
    EXPECT_LT(probe(canvas, 50, 24).alpha(), edges[2].alpha());
    EXPECT_EQ(probe(canvas, 10, 50).alpha(), 0);
    EXPECT_EQ(probe(canvas, 50, 90).alpha(), 0);
}

TEST(ZORVAK_ImageDrawingTest, CropsInPixelsAndFractions)
{
    // Crop rectangles are in bitmap pixels, unlike the fractions set further down.
    ZORVAK_Image pixels(quadrants(40, 40), std::nullopt);
    pixels.setCropRect(QRectF(20, 0, 20, 20)); // the top right quadrant, rows counted from the top
    QImage canvas = render(pixels, QSize(10, 10));
    EXPECT_EQ(probe(canvas, 1, 1), green);
    EXPECT_EQ(probe(canvas, 8, 8), green);

    ZORVAK_Image half(quadrants(40, 40), std::nullopt);
    // With the normalised flag, the crop is in fractions of the bitmap. (0.5, 0, 0.5, 1) keeps the
    // right half, green over yellow, stretched onto 10 by 20.
    half.setCropRect(QRectF(0.5, 0, 0.5, 1));
    half.setIsNormalizedCropRect(true);
    canvas = render(half, QSize(10, 20));
    EXPECT_EQ(probe(canvas, 5, 17), green);
    EXPECT_EQ(probe(canvas, 5, 2), yellow);

    // A crop outside the bitmap leaves only the background.
    ZORVAK_Image outside(quadrants(40, 40), std::nullopt);
    outside.setCropRect(QRectF(100, 100, 10, 10));
    // The crop leaves no pixels, so the green found at the centre can only come from the
    // background fill.
    outside.setBackgroundColorCode(QStringLiteral("#00FF00"));
    canvas = render(outside, QSize(10, 10));
    EXPECT_EQ(probe(canvas, 5, 5), green);
}

TEST(ZORVAK_ImageDrawingTest, CroppedBitmapsAndRectanglesOfOrientedPictures)
{
    // In a 30 by 40 space, tag 6 maps (x, y, w, h) to (y, 30 - x - w, h, w), which gives (2, 26,
    // 4, 3). Tag 8 gives (40 - y - h, x) = (34, 1), tag 3 gives (26, 34), and tag 1 changes
    // nothing.
    EXPECT_EQ(ZORVAK_Image::transformedRect(QRectF(1, 2, 3, 4), QSizeF(30, 40), 6), QRectF(2, 26, 4, 3));
    EXPECT_EQ(ZORVAK_Image::transformedRect(QRectF(1, 2, 3, 4), QSizeF(30, 40), 8), QRectF(34, 1, 4, 3));
    EXPECT_EQ(ZORVAK_Image::transformedRect(QRectF(1, 2, 3, 4), QSizeF(30, 40), 3), QRectF(26, 34, 3, 4));
    EXPECT_EQ(ZORVAK_Image::transformedRect(QRectF(1, 2, 3, 4), QSizeF(30, 40), 1), QRectF(1, 2, 3, 4));

    const QImage stored = quadrants(40, 20);
    const QImage upperLeft = ZORVAK_Image::croppedImage(stored, QRectF(0, 0, 10, 20), 6); // upright top left is stored bottom left
    // The bitmap comes back 20 by 10, with width and height swapped against the 10 by 20
    // rectangle. A rectangle wholly outside the bitmap gives a null image.
    EXPECT_EQ(upperLeft.size(), QSize(20, 10));
    EXPECT_EQ(upperLeft.pixelColor(5, 5), blue);
    EXPECT_TRUE(ZORVAK_Image::croppedImage(stored, QRectF(100, 100, 5, 5), 1).isNull());
}

TEST(ZORVAK_ImageDrawingTest, LargeFilesAreDrawnFromAReducedDecoding)
{
    // The top right quarter, 1000 by 500, of a 2000 by 1000 PNG is drawn at 50 by 25, a twentieth.
    // Both corners probed must be green.
    ScratchFolder folder;
    const QString path = folder.path() + QStringLiteral("/large.png");
    writeFile(path, encoded(quadrants(2000, 1000), "PNG"));
    const auto image = ZORVAK_Image::imageWithObject(path);
    ASSERT_TRUE(image);
    image->setCropRect(QRectF(1000, 0, 1000, 500));
    const QImage canvas = render(*image, QSize(50, 25));
    EXPECT_EQ(probe(canvas, 1, 1), green);
    EXPECT_EQ(probe(canvas, 48, 23), green);

    const auto scaled = ZORVAK_Image::imageWithObject(path);
    // The longer side, 2000, is scaled to 100, so the 2:1 picture comes back 100 by 50. Point (5,
    // 45) lies near the top left, which is red.
    const QImage copy = scaled->copyWithMaxDimension(100);
    EXPECT_EQ(copy.size(), QSize(100, 50));
    EXPECT_EQ(probe(copy, 5, 45), red);
}

// A picture decoded ahead on another thread draws as one decoded while drawing,
// whether it is decoded whole or reduced; settings changed in between are
// honoured rather than the earlier decoding drawn.
TEST(ZORVAK_ImageDrawingTest, PicturesDecodedAheadOnAnotherThreadDrawTheSame)
{
    ScratchFolder folder;
    const QString path = folder.path() + QStringLiteral("/large.jpeg");
    writeFile(path, encoded(quadrants(1600, 1200), "JPEG"));
    // decodedAhead decodes on another thread with one crop, then may change the crop before draw.
    // decodedWhileDrawing sets its crop and renders with no decoding ahead.
    const auto decodedAhead = [&](QSize canvas, const QRectF& crop, const QRectF& cropAfterwards) {
        const auto image = ZORVAK_Image::imageWithObject(path);
        ZORVAK_Image owner;
        image->setDrawingContext(owner.drawingContextWithCanvasSize(QSizeF(canvas)));
        image->setCropRect(crop);
        // join() makes the decode finish before the crop is changed, so the two steps never
        // overlap.
        std::thread([&] { image->decodeForDrawing(); }).join();
        image->setCropRect(cropAfterwards);
        image->draw();
        return image->drawingContext()->createImage();
    };
    const auto decodedWhileDrawing = [&](QSize canvas, const QRectF& crop) {
        const auto image = ZORVAK_Image::imageWithObject(path);
        image->setCropRect(crop);
        return render(*image, canvas);
    };
    // A default-constructed, null QRectF is the crop passed for the whole-picture cases.
    const QRectF whole;
    const QRectF upperRight(800, 0, 800, 600);
    // One canvas is a tenth of the 1600 by 1200 picture and one is full size, so both reduced and
    // whole decodings are compared.
    for (const QSize canvas : {QSize(160, 120), QSize(1600, 1200)}) {
        SCOPED_TRACE(canvas.width());
        EXPECT_EQ(decodedAhead(canvas, whole, whole), decodedWhileDrawing(canvas, whole));
        const QImage changed = decodedAhead(canvas, whole, upperRight);
        EXPECT_EQ(changed, decodedWhileDrawing(canvas, upperRight));
        // After the crop changes to the upper right quarter, the canvas corner must be green. This
        // shows the new crop was drawn rather than the whole picture decoded earlier.
        EXPECT_TRUE(near(probe(changed, 5, 5), green));
    }
}

TEST(ZORVAK_ImageDrawingTest, NothingIsDrawnWithoutCanvasOrArea)
{
    ZORVAK_Image image(solid(10, 10, red), std::nullopt);
    image.draw(); // only logs

    ZORVAK_Image owner;
    // Destinations of zero width and then zero height draw nothing. The canvas is read through
    // owner, whose context image was given, and it stays clear.
    image.setDrawingContext(owner.drawingContextWithCanvasSize(QSizeF(10, 10)));
    image.setDestinationRect(QRectF(0, 0, 0, 10));
    image.draw();
    image.setDestinationRect(QRectF(0, 0, 10, 0));
    image.draw();
    const QImage canvas = owner.drawingContext()->createImage();
    EXPECT_EQ(probe(canvas, 5, 5), transparent);
}

// Looks for a pixel that is nearly opaque (alpha over 200) and dark (each channel under 80).
// bottom() and right() are inclusive, so the loops cover the whole rectangle.
bool hasDarkPixels(const QImage& canvas, const QRect& bottomLeftArea)
{
    for (int y = bottomLeftArea.top(); y <= bottomLeftArea.bottom(); ++y) {
        for (int x = bottomLeftArea.left(); x <= bottomLeftArea.right(); ++x) {
            const QColor color = probe(canvas, x, y);
            if (color.alpha() > 200 && color.red() < 80 && color.green() < 80 && color.blue() < 80)
                return true;
        }
    }
    return false;
}

TEST(ZORVAK_ImageDrawingTest, TextIsLaidOutFromTheTopOfItsRectangle)
{
    TextAttributes attributes;
    attributes.font = FontResolver::fontWithName(QStringLiteral("Helvetica"), 40);
    const auto text = ZORVAK_Image::imageWithDrawingString(QStringLiteral("Hello"), attributes);
    EXPECT_FALSE(text->borderClipsContent());
    // Destination (20, 10, 260, 100) spans y 10 to 110 from the bottom. Ink must appear in y 60 to
    // 109, under its top edge, but not in y 0 to 39 or in 112 to 119.
    text->setDestinationRect(QRectF(20, 10, 260, 100));
    const QImage canvas = render(*text, QSize(300, 120));
    EXPECT_TRUE(hasDarkPixels(canvas, QRect(20, 60, 150, 50)));    // the first line, under the top edge
    EXPECT_FALSE(hasDarkPixels(canvas, QRect(0, 0, 300, 40)));     // nothing at the bottom
    EXPECT_FALSE(hasDarkPixels(canvas, QRect(0, 112, 300, 8)));    // nothing above the rectangle

    AttributedString styled(QStringLiteral("Hi"), attributes);
    TextAttributes white = attributes;
    white.foregroundColor = Qt::white;
    // The white foreground comes from the attributes passed here, while the string itself was
    // built with the default ones. No dark pixel anywhere means the passed foreground is what gets
    // drawn.
    const auto recoloured = ZORVAK_Image::imageWithDrawingString(styled, white);
    const QImage whiteCanvas = render(*recoloured, QSize(100, 60));
    EXPECT_FALSE(hasDarkPixels(whiteCanvas, QRect(0, 0, 100, 60)));
}

// Emoji are drawn in their colours, alone, among text, joined, flagged and asked
// for by the variation selector; the text around them keeps its font.
TEST(ZORVAK_ImageDrawingTest, EmojiLeaveColouredInk)
{
    // Counts pixels with some alpha whose channels spread more than 60 apart, so grey and black
    // ink, with equal channels, is not counted.
    const auto colouredPixels = [](const QImage& canvas) {
        int count = 0;
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                const QColor pixel = canvas.pixelColor(x, y);
                count += pixel.alpha() > 0 && std::max({pixel.red(), pixel.green(), pixel.blue()}) - std::min({pixel.red(), pixel.green(), pixel.blue()}) > 60;
            }
        }
        return count;
    };
    const QString captions[] = {
        QString::fromUtf8("\xF0\x9F\x98\x80"),                                 // grinning face
        QString::fromUtf8("Happy birthday \xF0\x9F\x8E\x82!"),                 // cake among words
        QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"),             // thumbs up, skin tone
        QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"),             // a flag
        QString::fromUtf8("I \xE2\x9D\xA4\xEF\xB8\x8F you"),                 // a heart asked for as emoji
    };
    TextAttributes attributes;
    attributes.font = FontResolver::fontWithName(QStringLiteral("Helvetica"), 40);
    // Each caption is drawn in 40-point Helvetica on a 400 by 60 canvas. More than 50 coloured
    // pixels counts as coloured ink.
    const auto drawn = [&attributes](const QString& caption) {
        const auto text = ZORVAK_Image::imageWithDrawingString(caption, attributes);
        text->setDestinationRect(QRectF(0, 0, 400, 60));
        return render(*text, QSize(400, 60));
    };
    for (const QString& caption : captions)
        EXPECT_GT(colouredPixels(drawn(caption)), 50) << caption.toStdString();
    // Plain words must leave dark ink and no coloured pixel, so the colour found in the captions
    // above comes from their emoji, not from the text.
    const QImage words = drawn(QStringLiteral("I love you"));
    EXPECT_TRUE(hasDarkPixels(words, words.rect()));
    EXPECT_EQ(colouredPixels(words), 0);
}

} // namespace
