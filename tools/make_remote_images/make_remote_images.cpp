// Draws the remote program's pictures as PNG files into the folder given as the only argument: the
// button faces in their looks, the panel's icons, its background and separator line, and the bitmap
// font strips "Text_<size>pt" with "Text_glyphs.json", the glyph boxes drawn. Everything is drawn here
// from shapes and the DejaVu Sans Bold font, so no artwork comes from anywhere else.
//
// A strip is one row of glyphs in pure white with anti-aliased alpha, each followed by a one-pixel
// marker column whose top pixel is opaque magenta; the glyph height is the strip height.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QString>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{

// The strip's characters, in strip order.
const char kCharacters[] = "0123456789ABFHILOPSTUi/ %+-X\".";
// Pixel sizes, handed to boldFont as they are. Each one yields a strip image and a key of the same
// name in the JSON file.
const int kStripSizes[] = {12, 18, 28};

// The fill is needed because a new QImage is uninitialised, and whiteFromCoverage writes nothing
// where coverage is zero. Those pixels keep the transparency set here.
QImage blank(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    return image;
}

QFont boldFont(int pixels)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // A size in pixels, unlike one in points, does not depend on the screen's resolution, so the
    // glyph measurements don't vary with it.
    font.setPixelSize(pixels);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// Coverage drawn in a premultiplied image becomes the alpha of pure white pixels, so that the program
// can recolour exactly the glyphs' pixels.
QImage whiteFromCoverage(const QImage& coverage)
{
    QImage out = blank(coverage.width(), coverage.height());
    for (int y = 0; y < coverage.height(); ++y)
    {
        for (int x = 0; x < coverage.width(); ++x)
        {
            const int alpha = qAlpha(coverage.pixel(x, y));
            if (alpha > 0)
            {
                // The output format is not premultiplied, so a half-covered edge pixel is stored
                // as 255, 255, 255 with alpha 128. Premultiplied storage would hold 128 in all
                // four channels.
                out.setPixelColor(x, y, QColor(255, 255, 255, alpha));
            }
        }
    }
    return out;
}

// A strip's image and its glyph boxes, which describe that image and follow the order of
// kCharacters.
struct Strip
{
    QImage image;
    QJsonArray glyphs;
};

// What a strip character's glyph shows: the panel writes "X" as the sign of a zero compensation, so its
// glyph is the plus-minus sign.
QChar shownGlyph(char c)
{
    return c == 'X' ? QChar(0x00B1) : QChar(c);
}

// Measures all the characters first, because the image's width must be known before painting, then
// paints, then records the boxes. The painting and recording loops must advance x in the same way,
// or the boxes would not fit the glyphs.
Strip fontStrip(int size)
{
    const QFont font = boldFont(size);
    const QFontMetrics metrics(font);
    const int height = metrics.height();
    std::vector<int> widths;
    int total = 0;
    for (const char* c = kCharacters; *c != '\0'; ++c)
    {
        // The width is that of the glyph shown, which for "X" differs from the character's own.
        // The minimum of 1 keeps a box from being empty.
        const int width = std::max(1, metrics.horizontalAdvance(shownGlyph(*c)));
        widths.push_back(width);
        // The extra pixel is the marker column. Widths of 8 and 7 give a total of 17, with glyphs
        // starting at 0 and 9 and markers at 8 and 16.
        total += width + 1;
    }
    QImage coverage(total, height, QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    {
        // The inner block ends the painter before the coverage is read below.
        QPainter painter(&coverage);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.setRenderHint(QPainter::TextAntialiasing);
        int x = 0;
        for (std::size_t i = 0; i < widths.size(); ++i)
        {
            painter.save();
            // A glyph's ink can reach beyond its advance width. Clipping keeps it out of the
            // marker column and the next glyph's box.
            painter.setClipRect(x, 0, widths[i], height);
            // drawText takes the baseline, so the ascent places the top of the font's line at row
            // 0.
            painter.drawText(x, metrics.ascent(), QString(shownGlyph(kCharacters[i])));
            painter.restore();
            x += widths[i] + 1;
        }
    }
    Strip strip{whiteFromCoverage(coverage), {}};
    int x = 0;
    for (std::size_t i = 0; i < widths.size(); ++i)
    {
        // Markers are set after the conversion, which would have turned them white like the rest.
        strip.image.setPixelColor(x + widths[i], 0, QColor(255, 0, 255, 255));
        // The recorded character is the one from kCharacters, so the box of the plus-minus glyph
        // is looked up as "X".
        strip.glyphs.append(QJsonObject{
            {"char", QString(QChar(kCharacters[i]))}, {"x", x}, {"width", widths[i]}, {"height", height}});
        x += widths[i] + 1;
    }
    return strip;
}

// A label in white bold letters centred in a rounded frame, the panel's icon look.
QImage labelIcon(int width, int height, const QString& label, bool frame)
{
    QImage coverage(width, height, QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    QPainter painter(&coverage);
    painter.setRenderHint(QPainter::Antialiasing);
    if (frame)
    {
        painter.setPen(QPen(Qt::white, 1.5));
        painter.drawRoundedRect(QRectF(1, 1, width - 2, height - 2), 3, 3);
    }
    // Starts with 8 pixels less than the height and shrinks until the label leaves 4 pixels of the
    // width free. An icon 28 high starts at 20. The search stops at 6 pixels, even if the label is
    // still too wide.
    int pixels = height - 8;
    QFont font = boldFont(pixels);
    while (pixels > 6 && QFontMetrics(font).horizontalAdvance(label) > width - 4)
    {
        font = boldFont(--pixels);
    }
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, width, height), Qt::AlignCenter, label);
    // Ending the painter here finishes the drawing before its pixels are read.
    painter.end();
    return whiteFromCoverage(coverage);
}

// `level` is the number of bars, from 0 for an empty case to 4. The bars start at x = 4, 10, 16
// and 22; a fifth would start at 28, on the case's outline.
QImage batteryIcon(int level)
{
    QImage coverage(34, 18, QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    QPainter painter(&coverage);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawRect(QRect(1, 1, 28, 15));
    painter.fillRect(QRect(30, 5, 3, 8), Qt::white);
    for (int bar = 0; bar < level; ++bar)
    {
        painter.fillRect(QRect(4 + bar * 6, 4, 4, 10), Qt::white);
    }
    painter.end();
    return whiteFromCoverage(coverage);
}

// Steps 1 to 6 give six different pictures by combining two remainders: odd steps are filled, and
// step % 3 sets the inset. Step 1 is a filled circle 16 across, step 2 an open one of 14, step 3 a
// filled one of 18.
QImage focusIcon(int step)
{
    QImage coverage(30, 26, QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    QPainter painter(&coverage);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(step % 2 == 1 ? QBrush(Qt::white) : QBrush(Qt::NoBrush));
    // The inset moves the corner by as much as it shortens the radius, so the circle stays centred
    // on (15, 13), the middle of the image.
    painter.drawEllipse(QRectF(6 + step % 3, 4 + step % 3, 18 - 2 * (step % 3), 18 - 2 * (step % 3)));
    painter.end();
    return whiteFromCoverage(coverage);
}

// A button face: a rounded body in the look's colour with its label.
QImage buttonFace(int width, int height, const QString& label, const QColor& body, const QColor& ink)
{
    QImage image = blank(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(30, 30, 30), 1));
    painter.setBrush(body);
    painter.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), 5, 5);
    // Half the height, but at most 14 pixels, which is what both heights in use, 32 and 48, come
    // to. The text is not shrunk to the width as in labelIcon, so a longer label needs a wider
    // button.
    painter.setFont(boldFont(std::min(14, height / 2)));
    painter.setPen(ink);
    painter.drawText(QRect(0, 0, width, height), Qt::AlignCenter, label);
    return image;
}

// Holds the file name without its extension and a function that paints the image when main asks
// for it, after entries() has returned.
struct Entry
{
    std::string name;
    std::function<QImage()> draw;
};

std::vector<Entry> entries()
{
    std::vector<Entry> list;
    // The outer lambda may refer to `list` because it is used within this function. The inner one
    // outlives it and so copies its values; `label` is copied as a pointer, so it must point to a
    // string literal or other lasting text.
    const auto icon = [&list](const std::string& name, int width, int height, const char* label, bool frame) {
        list.push_back({name, [=] { return labelIcon(width, height, QString::fromUtf8(label), frame); }});
    };
    for (int i = 1; i <= 6; ++i)
    {
        list.push_back({"ICON_FOCUS_S" + std::to_string(i), [i] { return focusIcon(i); }});
    }
    // The first text goes into the file name and the second is drawn on the icon, so a label can
    // change without renaming the file.
    const std::pair<const char*, const char*> programs[] = {
        {"M", "M"},          {"P", "P"},           {"A", "A"},        {"S", "S"},
        {"PORTRAIT", "PRT"}, {"AUTO", "AUTO"},     {"SPORTS", "SPT"}, {"SUNSET", "SUN"},
        {"NIGHT", "NGT"},    {"LANDSCAPE", "LND"}, {"MACRO", "MAC"},  {"CAMERASETTING", "CAM"},
    };
    for (const auto& [name, label] : programs)
    {
        icon(std::string("ICON_EXPOSUREPROG_") + name, 34, 28, label, true);
    }
    icon("ICON_AEL_DISPLAY_LIGHT_ON", 34, 24, "AEL", true);
    icon("ICON_EXPOSURE", 20, 18, "\xC2\xB1", false);
    icon("ICON_COMPENSATION", 20, 18, "\xE2\x9A\xA1", false);
    icon("ICON_ISO", 26, 18, "ISO", false);
    for (int level = 0; level <= 4; ++level)
    {
        list.push_back(
            {"ICON_BATTERY_LEVEL_" + std::to_string(level), [level] { return batteryIcon(level); }});
    }
    const std::pair<const char*, const char*> flashes[] = {
        {"AUTO", "FA"},   {"NORMAL", "F"}, {"REDEYE_AUTO", "RA"}, {"REDEYE", "R"}, {"CAMERASETTING", "CAM"},
        {"REAR", "REAR"}, {"WL", "WL"},    {"HSS_AUTO", "HA"},    {"HSS", "HSS"},  {"HSS_WL", "HW"},
    };
    for (const auto& [name, label] : flashes)
    {
        icon(std::string("ICON_FLASH_") + name, 36, 26, label, true);
    }
    const std::pair<const char*, const char*> focusModes[] = {
        {"MF", "MF"},     {"AF_S", "AF-S"}, {"AF_C", "AF-C"},
        {"AF_A", "AF-A"}, {"DMF", "DMF"},   {"MF_REV", "MF-R"},
    };
    for (const auto& [name, label] : focusModes)
    {
        icon(std::string("ICON_FOCUS_MODE_") + name, 36, 26, label, true);
    }
    for (int mode = 0; mode <= 2; ++mode)
    {
        const char* labels[] = {"MUL", "CTR", "SPT"};
        icon("ICON_EXPOSURE_METERING_MODE_" + std::to_string(mode), 36, 26, labels[mode], true);
    }
    list.push_back({"DISPLAY_PANEL_BG", []
                    {
                        QImage image = blank(330, 128);
                        QPainter painter(&image);
                        painter.fillRect(image.rect(), QColor(40, 40, 40));
                        painter.setPen(QColor(90, 90, 90));
                        // A one-pixel outline covers one column and one row more than the
                        // rectangle's size, so 329 by 127 fills the edge of the 330 by 128 image.
                        painter.drawRect(QRect(0, 0, 329, 127));
                        return image;
                    }});
    list.push_back({"IDB_BITMAP_DISPLAYPANEL_LINE", []
                    {
                        QImage image = blank(332, 30);
                        QPainter painter(&image);
                        painter.fillRect(QRect(0, 14, 332, 1), QColor(110, 110, 110));
                        return image;
                    }});

    // The buttons: normal, mouse over, pushed, held and disabled looks.
    struct Button
    {
        const char* name;
        const char* label;
        int width;
        int height;
        // Adds "_OFF" to the names of the normal and focus looks; the other looks keep their plain
        // names.
        bool onOff;
        // Adds a further HOLD image. It is independent of `onOff`: S2 has the suffix but no held
        // look.
        bool held;
    };
    const Button buttons[] = {
        {"PLUS", "+", 32, 32, false, false},       {"MINUS", "-", 32, 32, false, false},
        {"AFL", "AFL", 48, 32, true, true},        {"AEL", "AEL", 48, 32, true, true},
        {"S1", "S1", 64, 48, true, true},          {"S2", "S2", 64, 48, true, false},
        {"INTERVAL", "INT", 48, 32, false, false},
    };
    for (const Button& b : buttons)
    {
        const std::string base = std::string("BTN_") + b.name + "_";
        // AFL gives "BTN_AFL_NORMAL_OFF" but "BTN_AFL_PUSH", while PLUS gives "BTN_PLUS_NORMAL".
        const std::string off = b.onOff ? "_OFF" : "";
        const QString label = QString::fromUtf8(b.label);
        const int w = b.width;
        const int h = b.height;
        list.push_back(
            {base + "NORMAL" + off, [=] { return buttonFace(w, h, label, QColor(70, 70, 70), Qt::white); }});
        list.push_back({base + "FOCUS" + off,
                        [=] { return buttonFace(w, h, label, QColor(105, 105, 105), Qt::white); }});
        list.push_back({base + "PUSH",
                        [=] { return buttonFace(w, h, label, QColor(35, 35, 35), QColor(255, 89, 15)); }});
        if (b.held)
        {
            list.push_back(
                {base + "HOLD", [=] { return buttonFace(w, h, label, QColor(255, 89, 15), Qt::white); }});
        }
        list.push_back({base + "DISABLED",
                        [=] { return buttonFace(w, h, label, QColor(60, 60, 60), QColor(120, 120, 120)); }});
    }
    return list;
}

// Commits after `write` has returned true, so a failed write leaves an existing file as it was.
// The message is printed here, and callers need just pass the failure on.
bool save(const QString& path, const std::function<bool(QSaveFile&)>& write)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !write(file) || !file.commit())
    {
        std::fprintf(stderr, "make_remote_images: cannot write %s\n", path.toLocal8Bit().constData());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make_remote_images <output folder>\n");
        return 2;
    }
    // Fonts need the application; no display is wanted at build time.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable must be set before this line, since the application picks its platform
    // when constructed, and the font calls below need the application to exist.
    QGuiApplication app(argc, argv);
    // Qt would silently put another font in place of a missing one, giving different glyphs and
    // boxes, so the run stops before writing anything.
    if (QFontDatabase::styles(QStringLiteral("DejaVu Sans")).isEmpty())
    {
        std::fprintf(stderr, "make_remote_images: the DejaVu Sans font is not installed\n");
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (const Entry& entry : entries())
    {
        const QImage image = entry.draw();
        if (!save(folder + "/" + QString::fromStdString(entry.name) + ".png",
                  [&](QSaveFile& file) { return image.save(&file, "PNG"); }))
        {
            return 1;
        }
    }
    QJsonObject boxes;
    for (int size : kStripSizes)
    {
        const Strip strip = fontStrip(size);
        const QString name = QStringLiteral("Text_%1pt").arg(size);
        if (!save(folder + "/" + name + ".png",
                  [&](QSaveFile& file) { return strip.image.save(&file, "PNG"); }))
        {
            return 1;
        }
        // The boxes are collected under the strip's name and written after all the images, so a
        // failed image ends the run without touching the JSON file.
        boxes.insert(name, strip.glyphs);
    }
    const QByteArray json = QJsonDocument(boxes).toJson();
    // write returns the number of bytes taken, or -1 on error; comparing it with the size catches
    // a partial write too.
    return save(folder + "/Text_glyphs.json",
                [&](QSaveFile& file) { return file.write(json) == json.size(); })
               ? 0
               : 1;
}
