/*
 * Holds nothing but string constants. Each is an inline variable, so every source file including
 * the header shares one object per name. Matching is exact unless the caller says otherwise: the
 * stamp code compares layer keys with the file name, date and time texts without regard to case.
 * It checks the file-name-part prefix only against a lower-cased key. Because readers and writers
 * spell stored texts only through these names, changing a text changes what existing files must
 * contain.
 */
#pragma once

#include <QString>

// The vocabulary of every XML file the system reads and writes (templates, packages, job
// tickets, outputs, placement nodes, codes and the older product files) and of the value maps
// built from them. One constant names an element, an attribute or a map key; some texts are
// also values (layer types, stamp formats, gravities, date patterns). Readers and writers name
// the stored texts only through these constants.
//
// A constant's name and its text often differ: the text is what files hold and what is compared.
// Some texts are deliberately shared by two constants (a layer's "type" attribute and the value
// map's "type" key, for instance), so checking either constant of such a pair matches both.
// Date and time texts are Unicode date-format patterns used as they stand.

inline const QString KOVA_XML_Key_key = QStringLiteral("key");
inline const QString KOVA_XML_Key_image1 = QStringLiteral("image1");
inline const QString KOVA_XML_Key_PLU = QStringLiteral("plucode");
inline const QString KOVA_XML_Key_productID = QStringLiteral("productid");
inline const QString KOVA_XML_Key_printID = QStringLiteral("printid");
inline const QString KOVA_XML_Key_ipAddress = QStringLiteral("ipaddress");
inline const QString KOVA_XML_Key_destinationLabel = QStringLiteral("destinationLabel");
inline const QString KOVA_XML_Key_imagePath = QStringLiteral("imagepath");
inline const QString KOVA_XML_Key_itemPath = QStringLiteral("itempath");
inline const QString KOVA_XML_Key_whatToPrint = QStringLiteral("whattoprint");
inline const QString KOVA_XML_Key_all = QStringLiteral("all");
inline const QString KOVA_XML_Key_quantity = QStringLiteral("quantity");  // same text as KOVA_XML_Key_priceUnit
inline const QString KOVA_XML_Key_id = QStringLiteral("id");
inline const QString KOVA_XML_Key_name = QStringLiteral("name");
inline const QString KOVA_XML_Key_icon = QStringLiteral("icon");
inline const QString KOVA_XML_Key_barcode = QStringLiteral("barcode");
inline const QString KOVA_XML_Key_message = QStringLiteral("message");
inline const QString KOVA_XML_Key_scale = QStringLiteral("scale");
inline const QString KOVA_XML_Key_aztec = QStringLiteral("aztec");
inline const QString KOVA_XML_Key_qrcode = QStringLiteral("qrcode");
inline const QString KOVA_XML_Key_pdf417 = QStringLiteral("pdf417");
inline const QString KOVA_XML_Key_code128 = QStringLiteral("code128");
inline const QString KOVA_XML_Key_width = QStringLiteral("width");  // same text as KOVA_XML_Key_layerWidth
inline const QString KOVA_XML_Key_frame = QStringLiteral("frame");
// Also a key of the preprocess record, where the job's rotation for a layer is carried into a
// sub-template.
inline const QString KOVA_XML_Key_rotation = QStringLiteral("rotation");
inline const QString KOVA_XML_Key_autorotate = QStringLiteral("autorotate");
// The crop rectangle is kept as text parsed by the geometry helpers. A job crop whose width or
// height is zero is not copied onto a layer or into a preprocess record.
inline const QString KOVA_XML_Key_croprect = QStringLiteral("croprect");
inline const QString KOVA_XML_Key_normal = QStringLiteral("normal");
inline const QString KOVA_XML_Key_height = QStringLiteral("height");  // same text as KOVA_XML_Key_layerHeight
inline const QString KOVA_XML_Key_value = QStringLiteral("value");
inline const QString KOVA_XML_Key_font = QStringLiteral("font");
inline const QString KOVA_XML_Key_origin = QStringLiteral("origin");
inline const QString KOVA_XML_Key_originFlippedX = QStringLiteral("xflip");
inline const QString KOVA_XML_Key_originFlippedY = QStringLiteral("yflip");
inline const QString KOVA_XML_Key_size = QStringLiteral("size");
inline const QString KOVA_XML_Key_optional = QStringLiteral("optional");
inline const QString KOVA_XML_Key_priceList = QStringLiteral("price");
inline const QString KOVA_XML_Key_priceUnit = QStringLiteral("quantity");  // same text as KOVA_XML_Key_quantity
inline const QString KOVA_XML_Key_priceStart = QStringLiteral("start");
inline const QString KOVA_XML_Key_template = QStringLiteral("template");
inline const QString KOVA_XML_Key_landscape = QStringLiteral("landscape");
inline const QString KOVA_XML_Key_portrait = QStringLiteral("portrait");
inline const QString KOVA_XML_Key_square = QStringLiteral("square");
inline const QString KOVA_XML_Key_layout = QStringLiteral("layout");
inline const QString KOVA_XML_Key_data = QStringLiteral("data");
// A layer whose type has this text is replaced by the node file it names.
inline const QString KOVA_XML_Key_node = QStringLiteral("node");
inline const QString KOVA_XML_Key_type = QStringLiteral("type");  // same text as KOVA_XML_Key_layerType
inline const QString KOVA_XML_Key_version = QStringLiteral("version");
inline const QString KOVA_XML_Key_canvas = QStringLiteral("canvas");  // same text as KOVA_XML_Key_layerTypeCanvas
inline const QString KOVA_XML_Key_job = QStringLiteral("job");
inline const QString KOVA_XML_Key_package = QStringLiteral("package");
inline const QString KOVA_XML_Key_inline = QStringLiteral("inline");
inline const QString KOVA_XML_Key_allImages = QStringLiteral("allimages");
inline const QString KOVA_XML_Key_destination = QStringLiteral("destination");
inline const QString KOVA_XML_Key_output = QStringLiteral("output");
// Each element with this name becomes one layer of the template being read.
inline const QString KOVA_XML_Key_layer = QStringLiteral("layer");
inline const QString KOVA_XML_Key_layersArray = QStringLiteral("layers");
// A layer whose key equals this text, in any case, stamps the current date. The layer's string
// value then names the format.
inline const QString KOVA_XML_Key_date = QStringLiteral("date");
// A layer keyed with this text, in any case, always stamps the time in the long time pattern.
inline const QString KOVA_XML_Key_time = QStringLiteral("time");
inline const QString KOVA_XML_Key_custom = QStringLiteral("custom");
// These three names are the format values a date stamp may hold; each maps to the pattern of the
// same kind below. Any other value is shown as it stands.
inline const QString KOVA_XML_Key_oldKOVA_dateShort = QStringLiteral("shortDate");
inline const QString KOVA_XML_Key_oldKOVA_dateLong = QStringLiteral("longDate");
inline const QString KOVA_XML_Key_oldKOVA_dateAbrev = QStringLiteral("abrevDate");
// MM is the two-digit month, dd the two-digit day and yyyy the full year, joined by hyphens.
inline const QString KOVA_XML_Key_oldKOVA_dateFormatShort = QStringLiteral("MM-dd-yyyy");
// EEEE is the full weekday name, MMMM the full month name and d the day without padding.
inline const QString KOVA_XML_Key_oldKOVA_dateFormatLong = QStringLiteral("EEEE, MMMM d, yyyy");
// EEE and MMM are the abbreviated weekday and month names.
inline const QString KOVA_XML_Key_oldKOVA_dateFormatAbrev = QStringLiteral("EEE, MMM d, yyyy");
// h is the hour on a twelve-hour clock without padding, mm the minutes and aa the abbreviated
// AM/PM marker.
inline const QString KOVA_XML_Key_oldKOVA_timeFormatShort = QStringLiteral("h:mm aa");
// As the short time pattern with seconds (ss) added; this is the pattern the time stamp uses.
inline const QString KOVA_XML_Key_oldKOVA_timeFormatLong = QStringLiteral("h:mm:ss aa");
inline const QString KOVA_XML_Key_oldKOVA_filenameOriginal = QStringLiteral("originalimagename");
inline const QString KOVA_XML_Key_oldKOVA_saveOriginal = QStringLiteral("saveoriginalfileasis");
inline const QString KOVA_XML_Key_exifComment_key = QStringLiteral("uploadInfo");
inline const QString KOVA_XML_Key_exifComment_originalPath = QStringLiteral("OriginalPath");
inline const QString KOVA_XML_Key_exifComment_uploadSite = QStringLiteral("f");
inline const QString KOVA_XML_Key_exifComment_version = QStringLiteral("Version");
// A layer keyed with this text, in any case, stamps the file name of its custom image, else of its
// job's picture. The extension is dropped when the layer hides it.
inline const QString KOVA_XML_Key_filename = QStringLiteral("filename");
// In a preprocess record this holds the picture's path. Set on a layer by a pre-rendered
// sub-template, it holds the rendered image itself, possibly a null one.
inline const QString KOVA_XML_Key_filepath = QStringLiteral("filepath");
// Lower case, since the stamp code tests it against the lower-cased layer key. The letter after
// it, a to e, picks a "_"-separated part of the file name without extension. With
// "customfilenamepartb" and "shop_123_front.jpg" the result is "123".
inline const QString KOVA_XML_Key_customFilenamePart = QStringLiteral("customfilenamepart");
// Its value is a map of picture path, crop and rotation set on a sub-template. A value of any
// other type is ignored when filling layers.
inline const QString KOVA_XML_Key_preprocess = QStringLiteral("preprocess");
// The picture a job gave a layer while filling it (its graphic path then): never in files.
inline const QString KOVA_XML_Key_jobPicture = QStringLiteral("jobpicture");
inline const QString KOVA_XML_Key_imageFile = QStringLiteral("ImageFile");
inline const QString KOVA_XML_Key_printer = QStringLiteral("printer");
inline const QString KOVA_XML_Key_cutInHalf = QStringLiteral("cutInHalf");
inline const QString KOVA_XML_Key_mediaType = QStringLiteral("mediaType");
inline const QString KOVA_XML_Key_queue = QStringLiteral("queue");
inline const QString KOVA_XML_Key_model = QStringLiteral("model");
inline const QString KOVA_XML_Key_papersize = QStringLiteral("papersize");
inline const QString KOVA_XML_Key_copies = QStringLiteral("copies");
inline const QString KOVA_XML_Key_resize = QStringLiteral("resize");  // same text as KOVA_XML_Key_gravityResize
inline const QString KOVA_XML_Key_limitSize = QStringLiteral("limitsize");
inline const QString KOVA_XML_Key_upload = QStringLiteral("uploadsite");
inline const QString KOVA_XML_Key_layerType = QStringLiteral("type");  // same text as KOVA_XML_Key_type
// The reader turns the root's container element into the template; when the root holds several,
// the last is used.
inline const QString KOVA_XML_Key_layerTypeContainer = QStringLiteral("container");
inline const QString KOVA_XML_Key_layerTypeCanvas = QStringLiteral("canvas");  // same text as KOVA_XML_Key_canvas
inline const QString KOVA_XML_Key_layerTypeGraphic = QStringLiteral("graphic");
inline const QString KOVA_XML_Key_layerTypeImage = QStringLiteral("image");
inline const QString KOVA_XML_Key_layerTypeText = QStringLiteral("textbox");
// Also a stamp key. The layer's stamp value then numbers the editable text to show, with "text "
// plus that number tried next.
inline const QString KOVA_XML_Key_layerTypeEditText = QStringLiteral("edittextbox");
inline const QString KOVA_XML_Key_layerTypeStamp = QStringLiteral("stamp");  // same text as KOVA_XML_Key_stamp
// The value under this key is the number an editable-text stamp is looked up by.
inline const QString KOVA_XML_Key_stamp = QStringLiteral("stamp");  // same text as KOVA_XML_Key_layerTypeStamp
inline const QString KOVA_XML_Key_stampFormat = QStringLiteral("stampFormat");
inline const QString KOVA_XML_Key_stringNumber = QStringLiteral("stringnumber");
inline const QString KOVA_XML_Key_hideExtension = QStringLiteral("hideExtension");
inline const QString KOVA_XML_Key_layerZ = QStringLiteral("zindex");
// One of the resize texts below is the value expected here.
inline const QString KOVA_XML_Key_layerGravity = QStringLiteral("gravity");
inline const QString KOVA_XML_Key_layerOriginX = QStringLiteral("startx");
inline const QString KOVA_XML_Key_layerOriginY = QStringLiteral("starty");
inline const QString KOVA_XML_Key_layerWidth = QStringLiteral("width");  // same text as KOVA_XML_Key_width
inline const QString KOVA_XML_Key_layerHeight = QStringLiteral("height");  // same text as KOVA_XML_Key_height
inline const QString KOVA_XML_Key_shadowColor = QStringLiteral("shadowcolor");
inline const QString KOVA_XML_Key_shadowEnabled = QStringLiteral("shadowEnabled");
inline const QString KOVA_XML_Key_string = QStringLiteral("string");
// The four alignment texts that follow are its values.
inline const QString KOVA_XML_Key_textAlignment = QStringLiteral("textAlignment");
inline const QString KOVA_XML_Key_left = QStringLiteral("left");
inline const QString KOVA_XML_Key_right = QStringLiteral("right");
inline const QString KOVA_XML_Key_center = QStringLiteral("center");
inline const QString KOVA_XML_Key_justified = QStringLiteral("justified");
inline const QString KOVA_XML_Key_textOverflowX = QStringLiteral("overflowx");
inline const QString KOVA_XML_Key_textOverflowY = QStringLiteral("overflowy");
inline const QString KOVA_XML_Key_textColor = QStringLiteral("color");  // same text as KOVA_XML_Key_color
inline const QString KOVA_XML_Key_textColorOption = QStringLiteral("textcolorOptional");
inline const QString KOVA_XML_Key_textShadow = QStringLiteral("textshadow");
inline const QString KOVA_XML_Key_textShadowOption = QStringLiteral("textshadowOptional");
inline const QString KOVA_XML_Key_offset = QStringLiteral("offset");
inline const QString KOVA_XML_Key_shadowBlur = QStringLiteral("blur");
inline const QString KOVA_XML_Key_border = QStringLiteral("border");
inline const QString KOVA_XML_Key_shadow = QStringLiteral("shadow");
inline const QString KOVA_XML_Key_color = QStringLiteral("color");  // same text as KOVA_XML_Key_textColor
inline const QString KOVA_XML_Key_enabled = QStringLiteral("enabled");
inline const QString KOVA_XML_Key_borderEnabled = QStringLiteral("borderEnabled");
inline const QString KOVA_XML_Key_borderColor = QStringLiteral("bordercolor");
inline const QString KOVA_XML_Key_borderWidth = QStringLiteral("borderWidth");
inline const QString KOVA_XML_Key_borderShadowColor = QStringLiteral("borderShadowColor");
inline const QString KOVA_XML_Key_borderShadowBlur = QStringLiteral("borderShadowBlur");
inline const QString KOVA_XML_Key_borderClipsContent = QStringLiteral("clipsContent");
inline const QString KOVA_XML_Key_background = QStringLiteral("background");
inline const QString KOVA_XML_Key_backgroundColor = QStringLiteral("backgroundcolor");
// The thumbnail render sets this directly on a copy, passing "true" through the template's
// boolean-to-text conversion.
inline const QString KOVA_XML_Key_backgroundEnabled = QStringLiteral("backgroundEnabled");
inline const QString KOVA_XML_Key_tiffOrientation = QStringLiteral("tiffOrientation");
inline const QString KOVA_XML_Key_gravityResize = QStringLiteral("resize");  // same text as KOVA_XML_Key_resize
inline const QString KOVA_XML_Key_gravityResizeAspect = QStringLiteral("resizeAspect");
inline const QString KOVA_XML_Key_gravityResizeAspectFill = QStringLiteral("resizeAspectFill");
