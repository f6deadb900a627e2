// The typed properties of templates and layers over their value maps: geometry,
// shadow, border, background, crop, text and files.
#include "template/KOVA_Template.h"

#include "core/foundation/KOVA_Constants.h"
#include "core/image/ZORVAK_color.h"
#include "core/text/FontResolver.h"
#include "platform/Log.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/text/GeometryText.h"
#include "platform/text/StringValues.h"
#include "template/KOVA_XML_Keys.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace {

using platform::StringValues::boolValue;
using platform::StringValues::doubleValue;

// Already ends in an alpha pair, so withShadowAlpha returns it unchanged: its nine characters with
// the hash match neither length rule.
const QString DefaultShadowColor = QStringLiteral("#00000055");
const QString DefaultTextColor = QStringLiteral("#000000");
// Used for border and background colours when no colour was stored and no last-used colour is
// remembered in the preferences.
const QString DefaultRememberedColor = QStringLiteral("#FFFFFF");
// Kept as text because fontSize() hands back the stored text; drawingAttributesScaledBy parses it
// with doubleValue before scaling.
const QString DefaultFontSize = QStringLiteral("48");
const QString SubstituteFontName = QStringLiteral("Helvetica");
// Read when a layer holds no blur entry; an explicit zero blur is kept and not replaced by this.
constexpr double DefaultShadowBlur = 9.0;
// An unscaled default: borderWidthScaledBy multiplies it by the scale like a stored width, e.g. 5
// at scale 2 reads as 10.
constexpr double DefaultBorderWidth = 5.0;
// The largest pixel size the font engine makes fonts at.
constexpr double LargestFontPixelSize = 65535.0;

// Alignment names indexed by their codes.
const std::array<QString, 4> AlignmentNames{KOVA_XML_Key_left, KOVA_XML_Key_right, KOVA_XML_Key_center,
                                            KOVA_XML_Key_justified};

// A text as a map entry: a null text removes the entry.
QVariant textEntry(const QString& text)
{
    // An empty but non-null text is a real entry and is kept, so only QString() removes.
    return text.isNull() ? QVariant() : QVariant(text);
}

// The entry when it is a text; a null text otherwise.
QString textOf(const QVariant& entry)
{
    // Non-text entries read as a null text, which lets callers such as graphicPath tell a missing
    // path from an empty one and fall back.
    return entry.typeId() == QMetaType::QString ? entry.toString() : QString();
}

// A rectangle entry: a rectangle value, or a rectangle text as files hold them.
QRectF rectOf(const QVariant& entry)
{
    // Text is parsed first; any other value is converted when it can be, else the result is the
    // null rectangle QRectF().
    if (entry.typeId() == QMetaType::QString)
        return platform::GeometryText::rectFromString(entry.toString());
    return entry.canConvert<QRectF>() ? entry.toRectF() : QRectF();
}

// A shadow colour without alpha reads with alpha 0x55 (one third).
QString withShadowAlpha(const QString& code)
{
    // Appends by length: "#000000" (7, hashed) gives "#00000055", "abc" (3) gives "abc5"; any
    // other length, such as a code already holding alpha, is returned as it is.
    const bool hashed = code.startsWith(QLatin1Char('#'));
    if (code.size() == 6 || (code.size() == 7 && hashed))
        return code + QStringLiteral("55");
    if (code.size() == 3 || (code.size() == 4 && hashed))
        return code + QStringLiteral("5");
    return code;
}

// Fetched on every call rather than cached, so each use sees the current standard defaults.
std::shared_ptr<platform::UserDefaults> preferences()
{
    return platform::UserDefaults::standardUserDefaults();
}

QString rememberedColor(const QString& preferenceKey)
{
    // An empty or missing preference falls back to DefaultRememberedColor.
    const QString code = preferences()->stringForKey(preferenceKey);
    return code.isEmpty() ? DefaultRememberedColor : code;
}

QString nonPositiveLog(const char* dimension, double value)
{
    // The value is printed with six decimals, e.g. width 0 gives "attempt to set non-positive
    // width 0.000000".
    return QStringLiteral("attempt to set non-positive %1 %2").arg(QLatin1String(dimension)).arg(value, 0, 'f', 6);
}

QString negativeLog(const char* dimension, double value)
{
    return QStringLiteral("attempt to set negative %1 %2").arg(QLatin1String(dimension)).arg(value, 0, 'f', 6);
}

// A usable pixel size for a font of `size` canvas units.
int fontPixelSize(double size)
{
    // Written as a negated comparison so that NaN, like any size below one, yields 1 pixel.
    if (!(size >= 1.0))
        return 1;
    // Clamped before rounding, so 70000 gives 65535 and 12.5 rounds away from zero to 13.
    return static_cast<int>(std::lround(std::min(size, LargestFontPixelSize)));
}

// The family of the platform's general font. Processes without a GUI application
// have no font database (asking would abort them); the substitute font stands in.
QString systemFontName()
{
    // A missing application instance fails the cast too, so a process with no QCoreApplication
    // also gets the substitute.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return SubstituteFontName;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

bool isFirstSubstitutionOf(const QString& fontName)
{
    // Process-wide state shared by every layer and thread, hence the mutex; the set only grows, so
    // each name is reported once per process.
    static std::mutex guard;
    static QSet<QString> substituted;
    const std::lock_guard lock(guard);
    // True only for the first call with a name; every later call with it returns false.
    const bool first = !substituted.contains(fontName);
    substituted.insert(fontName);
    return first;
}

// The document name of the template that holds `layer`.
QString templateNameOf(const KOVA_Template& layer)
{
    // Ends holding the topmost ancestor; a layer with no parent names itself.
    KOVA_Template::Pointer root;
    for (KOVA_Template::Pointer parent = layer.parent(); parent; parent = parent->parent())
        root = parent;
    return (root ? *root : layer).KOVA_XML_object::name();
}

Qt::Alignment alignmentFlag(unsigned alignment)
{
    // Codes without a case, textAlignmentLeft among them, draw left-aligned.
    switch (alignment) {
    case KOVA_Template::textAlignmentRight:
        return Qt::AlignRight;
    case KOVA_Template::textAlignmentCenter:
        return Qt::AlignHCenter;
    case KOVA_Template::textAlignmentJustified:
        return Qt::AlignJustify;
    default:
        return Qt::AlignLeft;
    }
}

} // namespace

// ---- Helpers ----

void KOVA_Template::storeEntry(const QString& key, const QVariant& entry)
{
    // Every change made through the typed setters is counted in the parent after the entry is
    // written.
    setValue(key, entry);
    countChangeInParent();
}

const QString& KOVA_Template::storedKey(Property property)
{
    // Translates a Property into the map key it is stored under, via the KOVA_TemplateProperty
    // table.
    return KOVA_TemplateProperty::withID(property).storedKey;
}

void KOVA_Template::storeProperty(Property property, const QVariant& entry,
                                  std::initializer_list<Property> alsoAnnounced)
{
    // Announcements nest with the property outermost and the dependent ones inside, e.g. setKey
    // also announces stampFormat, whose default comes from stampFormats() and so from the key.
    announcing({property}, [&] { announcing(alsoAnnounced, [&] { storeEntry(storedKey(property), entry); }); });
}

bool KOVA_Template::entryDiffers(const QString& key, const QVariant& entry) const
{
    // The presence test catches an entry being added or removed; when presence agrees, the values
    // themselves are compared.
    return hasValue(key) != entry.isValid() || value(key) != entry;
}

void KOVA_Template::storeChangedEntry(const QString& key, const QVariant& entry)
{
    // An unchanged entry is neither written nor counted as a change in the parent.
    if (entryDiffers(key, entry))
        storeEntry(key, entry);
}

// ---- Geometry properties ----

QRectF KOVA_Template::frameUnscaled() const
{
    // The map holds the frame unscaled; frame() applies the scale on top of it.
    return rectOf(value(KOVA_XML_Key_frame));
}

QRectF KOVA_Template::frame() const
{
    // A template without a scale is read at factor 1.
    return frameScaledBy(scale().value_or(1.0));
}

QRectF KOVA_Template::frameScaledBy(double factor) const
{
    const QRectF stored = frameUnscaled();
    // Each component is multiplied, e.g. a stored 10,20,100,50 at factor 2 gives 20,40,200,100.
    return {stored.x() * factor, stored.y() * factor, stored.width() * factor, stored.height() * factor};
}

void KOVA_Template::setFrame(const QRectF& frame)
{
    // A new frame may change all four components, so each one is announced along with the frame
    // itself.
    announcing({Property::frame, Property::x, Property::y, Property::width, Property::height},
               [&] { storeFrame(frame); });
}

void KOVA_Template::storeFrame(QRectF frame)
{
    // Undoes frameScaledBy so the map stays unscaled: a 200-wide frame at scale 2 stores 100; a
    // missing or non-positive scale stores the frame as given.
    if (const auto factor = scale(); factor && *factor > 0)
        frame = {frame.x() / *factor, frame.y() / *factor, frame.width() / *factor, frame.height() / *factor};
    // A number beyond the largest a file can mean ("1e999") reads as infinite: such a
    // frame cannot be drawn, archived or copied.
    if (!std::isfinite(frame.x()) || !std::isfinite(frame.y()) || !std::isfinite(frame.width())
        || !std::isfinite(frame.height())) {
        platform::Log::error(QStringLiteral("attempt to set frame that is not finite %1")
                               .arg(platform::GeometryText::stringFromRect(frame)));
        // A refused frame leaves the previous entry in place.
        return;
    }
    // Only negative sizes are refused here; a zero width or height is stored, unlike through
    // setWidth and setHeight.
    if (frame.width() < 0) {
        platform::Log::error(negativeLog("width", frame.width()));
        return;
    }
    if (frame.height() < 0) {
        platform::Log::error(negativeLog("height", frame.height()));
        return;
    }
    storeEntry(storedKey(Property::frame), frame);
}

void KOVA_Template::changeFrame(Property property, const std::function<void(QRectF&)>& change)
{
    announcing({property}, [&] {
        // Works on the scaled frame and hands it back through setFrame, which divides by the scale
        // again, so callers think in drawn units.
        QRectF changed = frame();
        change(changed);
        setFrame(changed);
        countChangeInParent();
    });
}

// Each coordinate is read from the scaled frame.
double KOVA_Template::x() const { return frame().x(); }
double KOVA_Template::y() const { return frame().y(); }
double KOVA_Template::width() const { return frame().width(); }
double KOVA_Template::height() const { return frame().height(); }

void KOVA_Template::setX(double x)
{
    // moveLeft keeps the width, so the layer moves rather than stretches; setY's moveTop keeps the
    // height likewise.
    changeFrame(Property::x, [x](QRectF& frame) { frame.moveLeft(x); });
}

void KOVA_Template::setY(double y)
{
    changeFrame(Property::y, [y](QRectF& frame) { frame.moveTop(y); });
}

void KOVA_Template::setWidth(double width)
{
    // Zero, negative and NaN widths are logged and refused before the frame is touched.
    if (!(width > 0)) {
        platform::Log::error(nonPositiveLog("width", width));
        return;
    }
    // QRectF::setWidth keeps the left edge, so the layer grows or shrinks to the right.
    changeFrame(Property::width, [width](QRectF& frame) { frame.setWidth(width); });
}

void KOVA_Template::setHeight(double height)
{
    if (!(height > 0)) {
        platform::Log::error(nonPositiveLog("height", height));
        return;
    }
    changeFrame(Property::height, [height](QRectF& frame) { frame.setHeight(height); });
}

QSizeF KOVA_Template::canvasSize() const
{
    // The size in drawn units, i.e. after the scale.
    return frame().size();
}

std::optional<double> KOVA_Template::rotation() const
{
    const QVariant stored = value(KOVA_XML_Key_rotation);
    // A missing entry is nullopt, kept apart from an explicit rotation of 0.
    if (!stored.isValid())
        return std::nullopt;
    return doubleValue(stored);
}

void KOVA_Template::setRotation(std::optional<double> rotation)
{
    // nullopt stores an invalid entry, which removes it.
    storeProperty(Property::rotation, rotation ? QVariant(*rotation) : QVariant());
}

bool KOVA_Template::autorotate() const
{
    const QVariant stored = value(KOVA_XML_Key_autorotate);
    // Autorotation is on unless an entry says otherwise.
    return !stored.isValid() || boolValue(stored);
}

void KOVA_Template::setAutorotate(bool autorotate)
{
    // Written with setValue rather than storeEntry, so the parent does not count this change.
    announcing({Property::autorotate}, [&] { setValue(storedKey(Property::autorotate), autorotate); });
}

// ---- Shadow ----

QPointF KOVA_Template::shadowOffsetPoint() const
{
    return platform::GeometryText::pointFromString(value(KOVA_XML_Key_offset).toString());
}

double KOVA_Template::shadowOffsetX() const { return shadowOffsetPoint().x(); }
double KOVA_Template::shadowOffsetY() const { return shadowOffsetPoint().y(); }

void KOVA_Template::storeShadowOffset(Property property, const QPointF& offset)
{
    // An offset of 0,0 removes the entry rather than storing a zero point.
    const QVariant entry = offset.isNull() ? QVariant() : QVariant(platform::GeometryText::stringFromPoint(offset));
    storeProperty(property, entry);
}

void KOVA_Template::setShadowOffsetX(double x)
{
    // The other coordinate is read back first so it survives the rewrite of the shared offset
    // text.
    storeShadowOffset(Property::shadowOffsetX, {x, shadowOffsetY()});
}

void KOVA_Template::setShadowOffsetY(double y)
{
    storeShadowOffset(Property::shadowOffsetY, {shadowOffsetX(), y});
}

QSizeF KOVA_Template::shadowOffset() const
{
    const QSizeF stored = platform::GeometryText::sizeFromString(value(KOVA_XML_Key_offset).toString());
    // The same text read as a size with its vertical part negated, e.g. width 3, height 4 gives
    // 3,-4; a zero height stays 0 instead of becoming -0.
    return {stored.width(), stored.height() == 0 ? 0.0 : -stored.height()};
}

double KOVA_Template::shadowBlur() const
{
    const QVariant stored = value(KOVA_XML_Key_shadowBlur);
    return stored.isValid() ? doubleValue(stored) : DefaultShadowBlur;
}

void KOVA_Template::setShadowBlur(double blur)
{
    announcing({Property::shadowBlur}, [&] {
        // A negative or NaN blur is dropped silently, though the announcement still happens.
        if (blur >= 0)
            storeEntry(storedKey(Property::shadowBlur), blur);
    });
}

QString KOVA_Template::shadowColorCode() const
{
    QVariant stored = value(KOVA_XML_Key_shadowColor);
    // An older layer may hold its shadow colour under the text-shadow key; the default is used
    // only when neither exists.
    if (!stored.isValid())
        stored = value(KOVA_XML_Key_textShadow);
    return withShadowAlpha(stored.isValid() ? stored.toString() : DefaultShadowColor);
}

void KOVA_Template::setShadowColorCode(const QString& code)
{
    storeProperty(Property::shadowColorCode, textEntry(code));
}

double KOVA_Template::shadowOpacity() const
{
    // The opacity is the alpha carried in the colour code, so a code without alpha reads with the
    // one withShadowAlpha adds.
    return ZORVAK_color::alphaForHexcode(shadowColorCode());
}

void KOVA_Template::setShadowOpacity(double opacity)
{
    // The empty preference key means shadow opacities are not remembered, unlike those of border,
    // background and text.
    mergeOpacity(Property::shadowOpacity, shadowColorCode(), opacity, QString());
}

bool KOVA_Template::hasShadow() const
{
    // An explicit flag wins; without one, a stored shadow colour of either kind turns the shadow
    // on.
    return isEnabled(KOVA_XML_Key_shadowEnabled, {KOVA_XML_Key_shadowColor, KOVA_XML_Key_textShadow});
}

void KOVA_Template::setHasShadow(bool hasShadow)
{
    // Turning the shadow off keeps a written NO only while a colour or blur entry would otherwise
    // imply it is on.
    storeEnabled(Property::hasShadow, hasShadow, {KOVA_XML_Key_shadowColor, KOVA_XML_Key_shadowBlur});
}

// ---- Colours, opacities and flags shared by shadow, border, background and text ----

void KOVA_Template::storeRememberedColor(Property property, const QString& code, const QString& preferenceKey)
{
    announcing({property}, [&] {
        // A null code removes the colour entry but leaves the remembered preference as it was.
        storeEntry(storedKey(property), textEntry(code));
        if (!code.isNull())
            preferences()->setObject(code, preferenceKey);
    });
}

void KOVA_Template::mergeOpacity(Property property, const QString& currentCode, double opacity,
                                 const QString& preferenceKey)
{
    announcing({property}, [&] {
        // The current code may be a default or remembered colour, so setting an opacity also makes
        // the colour explicit in the map.
        storeEntry(storedKey(property), ZORVAK_color::hexcode(currentCode, opacity));
        if (!preferenceKey.isEmpty())
            preferences()->setDouble(opacity, preferenceKey);
    });
}

bool KOVA_Template::isEnabled(const QString& flagKey, std::initializer_list<QString> colorKeys) const
{
    const QVariant flag = value(flagKey);
    // An explicit flag is read as a boolean; otherwise the feature counts as enabled when any of
    // the colour keys is present, e.g. a border colour alone means a border.
    if (flag.isValid())
        return boolValue(flag);
    return std::any_of(colorKeys.begin(), colorKeys.end(), [this](const QString& key) { return hasValue(key); });
}

void KOVA_Template::storeEnabled(Property property, bool enabled, std::initializer_list<QString> keysKeepingFlag)
{
    // Turning on always writes YES; turning off writes NO only when one of the keys is present,
    // and otherwise removes the flag, since absence already reads as off.
    const bool keepsFlag = enabled || std::any_of(keysKeepingFlag.begin(), keysKeepingFlag.end(),
                                                  [this](const QString& key) { return hasValue(key); });
    storeProperty(property, keepsFlag ? QVariant(stringForBOOL(enabled)) : QVariant());
}

// ---- Border ----

double KOVA_Template::borderWidth() const
{
    return borderWidthScaledBy(scale().value_or(1.0));
}

double KOVA_Template::borderWidthScaledBy(double factor) const
{
    const QVariant stored = value(KOVA_XML_Key_borderWidth);
    // The stored width is unscaled and multiplied here, the default included.
    return (stored.isValid() ? doubleValue(stored) : DefaultBorderWidth) * factor;
}

void KOVA_Template::setBorderWidth(double width)
{
    // The width is stored as given, with no division by the scale.
    storeProperty(Property::borderWidth, width);
}

QString KOVA_Template::borderColorCode() const
{
    const QVariant stored = value(KOVA_XML_Key_borderColor);
    // Without its own colour a layer shows the border colour last chosen anywhere, and then
    // DefaultRememberedColor.
    return stored.isValid() ? stored.toString() : rememberedColor(key_kovaTemplateLastUsedColorBorder);
}

void KOVA_Template::setBorderColorCode(const QString& code)
{
    storeRememberedColor(Property::borderColorCode, code, key_kovaTemplateLastUsedColorBorder);
}

double KOVA_Template::borderOpacity() const
{
    return ZORVAK_color::alphaForHexcode(borderColorCode());
}

void KOVA_Template::setBorderOpacity(double opacity)
{
    // The chosen opacity is also remembered for the next border.
    mergeOpacity(Property::borderOpacity, borderColorCode(), opacity, key_kovaTemplateLastUsedOpacityBorder);
}

bool KOVA_Template::hasBorder() const
{
    return isEnabled(KOVA_XML_Key_borderEnabled, {KOVA_XML_Key_borderColor});
}

void KOVA_Template::setHasBorder(bool hasBorder)
{
    storeEnabled(Property::hasBorder, hasBorder, {KOVA_XML_Key_borderColor, KOVA_XML_Key_borderClipsContent});
}

bool KOVA_Template::borderClipsContent() const
{
    return boolValue(value(KOVA_XML_Key_borderClipsContent));
}

void KOVA_Template::setBorderClipsContent(bool clipsContent)
{
    // Stored as YES/NO text rather than a bool, the form the reader writes from files.
    storeProperty(Property::borderClipsContent, stringForBOOL(clipsContent));
}

// ---- Background ----

QString KOVA_Template::backgroundColorCode() const
{
    const QVariant stored = value(KOVA_XML_Key_backgroundColor);
    // The same fallback chain as borders, through the last background colour chosen.
    return stored.isValid() ? stored.toString() : rememberedColor(key_kovaTemplateLastUsedColorBackground);
}

void KOVA_Template::setBackgroundColorCode(const QString& code)
{
    storeRememberedColor(Property::backgroundColorCode, code, key_kovaTemplateLastUsedColorBackground);
}

double KOVA_Template::backgroundOpacity() const
{
    return ZORVAK_color::alphaForHexcode(backgroundColorCode());
}

void KOVA_Template::setBackgroundOpacity(double opacity)
{
    mergeOpacity(Property::backgroundOpacity, backgroundColorCode(), opacity,
                 key_kovaTemplateLastUsedOpacityBackground);
}

bool KOVA_Template::hasBackground() const
{
    return isEnabled(KOVA_XML_Key_backgroundEnabled, {KOVA_XML_Key_backgroundColor});
}

// Turning a background on gives the layer an explicit colour, with the opacity last
// chosen for backgrounds when there is one.
void KOVA_Template::setHasBackground(bool hasBackground)
{
    // Read before the flag is stored, as storeEnabled does not touch the colour and the check
    // below needs the earlier state.
    const bool hadColor = hasValue(KOVA_XML_Key_backgroundColor);
    storeEnabled(Property::hasBackground, hasBackground, {KOVA_XML_Key_backgroundColor});
    if (!hasBackground || hadColor)
        return;
    const QVariant remembered = preferences()->objectForKey(key_kovaTemplateLastUsedOpacityBackground);
    // Writes an explicit colour: the remembered colour with the remembered background opacity, or
    // with its own alpha when none is remembered.
    setBackgroundOpacity(remembered.isValid() ? doubleValue(remembered) : backgroundOpacity());
}

// ---- Crop ----

bool KOVA_Template::hasCropRect() const
{
    // Only presence counts here; the rectangle is not parsed or checked.
    return hasValue(KOVA_XML_Key_croprect);
}

bool KOVA_Template::isNormalizedCropRect() const
{
    // Presence of the normal entry alone decides, whatever text it holds.
    return hasValue(KOVA_XML_Key_normal);
}

QRectF KOVA_Template::unflippedCropRect() const
{
    // The rectangle exactly as stored, through rectOf.
    return rectOf(value(KOVA_XML_Key_croprect));
}

// ---- Text ----

QString KOVA_Template::key() const
{
    return value(KOVA_XML_Key_key).toString();
}

QString KOVA_Template::keyPlaceholder() const
{
    // Returns the key itself, unchanged.
    return key();
}

void KOVA_Template::setKey(const QString& key)
{
    // stampFormat is announced too, because its default depends on the key.
    storeProperty(Property::key, textEntry(key), {Property::stampFormat});
}

QString KOVA_Template::textAlignmentString() const
{
    return value(KOVA_XML_Key_textAlignment).toString();
}

void KOVA_Template::setTextAlignmentString(const QString& alignment)
{
    // A null alignment is stored as empty text, keeping the entry; an unchanged text causes no
    // store and no announcement.
    const QString entry = alignment.isNull() ? QString(QLatin1String("")) : alignment;
    if (entryDiffers(storedKey(Property::textAlignment), entry))
        storeProperty(Property::textAlignment, entry);
}

unsigned KOVA_Template::textAlignment() const
{
    const QString stored = textAlignmentString();
    // Names match without regard to case; a text matching none of the later names, empty included,
    // reads as left.
    for (unsigned code = textAlignmentRight; code < AlignmentNames.size(); ++code) {
        if (stored.compare(AlignmentNames.at(code), Qt::CaseInsensitive) == 0)
            return code;
    }
    return textAlignmentLeft;
}

void KOVA_Template::setTextAlignment(unsigned alignment)
{
    // Codes outside the table are ignored with no announcement.
    if (alignment < AlignmentNames.size())
        announcing({Property::textAlignment}, [&] { setTextAlignmentString(AlignmentNames.at(alignment)); });
}

QString KOVA_Template::textColorCode() const
{
    const QVariant stored = value(KOVA_XML_Key_textColor);
    // Unlike border and background, a missing text colour does not read the remembered preference,
    // though setTextColorCode writes it.
    return stored.isValid() ? stored.toString() : DefaultTextColor;
}

void KOVA_Template::setTextColorCode(const QString& code)
{
    storeRememberedColor(Property::textColorCode, code, key_kovaTemplateLastUsedColorText);
}

double KOVA_Template::textOpacity() const
{
    return ZORVAK_color::alphaForHexcode(textColorCode());
}

void KOVA_Template::setTextOpacity(double opacity)
{
    mergeOpacity(Property::textOpacity, textColorCode(), opacity, key_kovaTemplateLastUsedOpacityText);
}

QString KOVA_Template::stampFormat() const
{
    const QVariant stored = value(KOVA_XML_Key_stampFormat);
    if (stored.isValid())
        return stored.toString();
    // Without an explicit format, a date stamp takes the first of its formats; any other key gives
    // a null text.
    const QStringList formats = stampFormats();
    return formats.isEmpty() ? QString() : formats.first();
}

void KOVA_Template::setStampFormat(const QString& format)
{
    storeProperty(Property::stampFormat, textEntry(format));
}

QStringList KOVA_Template::stampFormats() const
{
    // Only a layer keyed as a date has formats; every other layer has none.
    if (key() != KOVA_XML_Key_date)
        return {};
    return {KOVA_XML_Key_oldKOVA_dateShort, KOVA_XML_Key_oldKOVA_dateAbrev, KOVA_XML_Key_oldKOVA_dateLong,
            KOVA_XML_Key_custom};
}

QString KOVA_Template::fontName() const
{
    const QVariant stored = value(KOVA_XML_Key_font);
    // A missing font reads as the system font, or as the substitute in a process without a GUI.
    return stored.isValid() ? stored.toString() : systemFontName();
}

void KOVA_Template::setFontName(const QString& fontName)
{
    announcing({Property::fontName}, [&] {
        // A null name is ignored, and an unchanged one is not stored again.
        if (!fontName.isNull())
            storeChangedEntry(storedKey(Property::fontName), fontName);
    });
}

QString KOVA_Template::fontSize() const
{
    const QVariant stored = value(KOVA_XML_Key_size);
    return stored.isValid() ? stored.toString() : DefaultFontSize;
}

void KOVA_Template::setFontSize(const QString& fontSize)
{
    announcing({Property::fontSize}, [&] {
        // As with font names, null sizes are ignored and equal ones are not stored again.
        if (!fontSize.isNull())
            storeChangedEntry(storedKey(Property::fontSize), fontSize);
    });
}

QString KOVA_Template::stringValue() const
{
    return value(KOVA_XML_Key_string).toString();
}

void KOVA_Template::setStringValue(const QString& string)
{
    // A null string is stored as empty text, so after any set the entry exists and attributes() no
    // longer returns nullopt.
    const QString entry = string.isNull() ? QString(QLatin1String("")) : string;
    announcing({Property::stringValue}, [&] { storeChangedEntry(storedKey(Property::stringValue), entry); });
}

// A font that is not installed is drawn in fontconfig's nearest match, said
// once a process for each font.
QString KOVA_Template::availableFontName() const
{
    const QString name = fontName();
    // An empty stored name gives the substitute directly, without asking FontResolver.
    if (name.isEmpty())
        return SubstituteFontName;
    if (!FontResolver::isAvailable(name) && isFirstSubstitutionOf(name)) {
        platform::Log::log(QStringLiteral("Specified font (%1) unavailable! Substituting %2 in template %3")
                               .arg(name, FontResolver::replacementFamily(name), templateNameOf(*this)));
    }
    // The unavailable name is still returned; drawing relies on the replacement family
    // FontResolver resolves for it.
    return name;
}

// The font always resolves to an installed one: FontResolver falls back to the
// default sans-serif font when even the substitute cannot be made.
std::optional<TextAttributes> KOVA_Template::attributes() const
{
    // A layer with no string entry has no attributes; an empty string still has them.
    return stringValue().isNull() ? std::nullopt : drawingAttributes();
}

std::optional<TextAttributes> KOVA_Template::drawingAttributes() const
{
    return drawingAttributesScaledBy(scale().value_or(1.0));
}

std::optional<TextAttributes> KOVA_Template::drawingAttributesScaledBy(double factor) const
{
    const unsigned type = layerType();
    // Only text boxes and stamps carry text attributes.
    if (type != layerTypeTextbox && type != layerTypeStamp)
        return std::nullopt;
    TextAttributes attributes;
    // The size text is parsed and then scaled, e.g. "48" at scale 0.5 asks for a 24-pixel font.
    const double size = doubleValue(fontSize()) * factor;
    attributes.font = FontResolver::fontWithName(availableFontName(), fontPixelSize(size));
    attributes.foregroundColor = ZORVAK_color::createColorWithHexcode(textColorCode());
    attributes.alignment = alignmentFlag(textAlignment());
    return attributes;
}

bool KOVA_Template::hideExtension() const
{
    return boolValue(value(KOVA_XML_Key_hideExtension));
}

// ---- Files, keys, order, gravity ----

QString KOVA_Template::graphicPath() const
{
    // An empty filepath text is not null, so it wins over filename; filename is read only when
    // filepath is missing or not text.
    const QString path = textOf(value(KOVA_XML_Key_filepath));
    return path.isNull() ? textOf(value(KOVA_XML_Key_filename)) : path;
}

void KOVA_Template::setGraphicPath(const QString& path)
{
    announcing({Property::graphicPath},
               [&] { storeChangedEntry(storedKey(Property::graphicPath), textEntry(path)); });
}

QString KOVA_Template::filepathCustomImage() const
{
    // Each layer without its own text inherits the nearest ancestor's; a chain with none gives a
    // null text.
    const QString own = textOf(value(KOVA_XML_Key_allImages));
    if (!own.isNull())
        return own;
    const Pointer container = parent();
    return container ? container->filepathCustomImage() : QString();
}

void KOVA_Template::setFilepathCustomImage(const QVariant& path)
{
    announcing({Property::filepathCustomImage}, [&] {
        // Any non-text value, such as a URL, is stored as invalid; written with setValue, so no
        // change is counted.
        setValue(storedKey(Property::filepathCustomImage), path.typeId() == QMetaType::QString ? path : QVariant());
    });
}

QString KOVA_Template::zLevelString() const
{
    return value(KOVA_XML_Key_layerZ).toString();
}

void KOVA_Template::setZLevelString(const QString& zLevel)
{
    storeProperty(Property::zLevelString, textEntry(zLevel));
}

QString KOVA_Template::gravity() const
{
    // The stored text is normalised on each read rather than on write.
    return normalizedGravity(value(KOVA_XML_Key_layerGravity).toString());
}

void KOVA_Template::setGravity(const QString& gravity)
{
    // Stored as given; an unknown gravity is kept in the map but reads back normalised.
    storeProperty(Property::gravity, textEntry(gravity));
}

QString KOVA_Template::normalizedGravity(const QString& gravity)
{
    // Only the two resize names pass through; anything else, the empty text included, becomes
    // aspect fill.
    if (gravity == KOVA_XML_Key_gravityResize || gravity == KOVA_XML_Key_gravityResizeAspect)
        return gravity;
    return KOVA_XML_Key_gravityResizeAspectFill;
}
