// Draws the browser's tile icons (rating places, colour-label squares, version-count badges) and the
// faces of its bar buttons as PNG files into the folder given as the only argument. Everything is drawn
// here from shapes and a small pixel font, so the output is the same on every machine whatever fonts it
// has.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QSaveFile>
#include <QString>

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace
{

// Digits of a 3 x 5 pixel font, one row a string.
constexpr std::array<std::array<const char*, 5>, 10> kDigits = {{
    {"###", "#.#", "#.#", "#.#", "###"},
    {".#.", "##.", ".#.", ".#.", "###"},
    {"###", "..#", "###", "#..", "###"},
    {"###", "..#", ".##", "..#", "###"},
    {"#.#", "#.#", "###", "..#", "..#"},
    {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"},
    {"###", "..#", ".#.", ".#.", ".#."},
    {"###", "#.#", "###", "#.#", "###"},
    {"###", "#.#", "###", "..#", "###"},
}};
// On the same 3 x 5 grid as the digits, so glyph draws it in the same way.
constexpr std::array<const char*, 5> kPlus = {"...", ".#.", "###", ".#.", "..."};

// A glyph 10 pixels tall placed 2 from the top leaves 2 below it.
constexpr int kBadgeHeight = 14;
constexpr int kGlyphScale = 2; // a glyph is 6 x 10 pixels
// Slightly see-through, so the tile shows faintly behind a badge.
const QColor kBadgeFill(72, 72, 72, 230);
const QColor kBadgeInk(255, 255, 255);

// Every picture here starts from this. The fill is needed because a new QImage holds undefined
// pixels, and whatever the shapes don't cover must stay transparent.
QImage blank(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    return image;
}

// Turns each '#' into a 2 x 2 block of badge ink and leaves the other places as they are, so a
// glyph can go on a plate or on a transparent image. With left and top at 3 and 2 it covers
// columns 3 to 8 and rows 2 to 11.
void glyph(QImage& image, const std::array<const char*, 5>& rows, int left, int top)
{
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x)
            if (rows[y][x] == '#')
                for (int dy = 0; dy < kGlyphScale; ++dy)
                    for (int dx = 0; dx < kGlyphScale; ++dx)
                        image.setPixelColor(left + x * kGlyphScale + dx, top + y * kGlyphScale + dy,
                                            kBadgeInk);
}

// A badge body: a rounded dark plate over the whole image.
QImage plate(int width)
{
    QImage image = blank(width, kBadgeHeight);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a pen the fill alone shapes the plate; an outline centred on the image's border
    // would be cut in half.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kBadgeFill);
    painter.drawRoundedRect(QRectF(0, 0, width, kBadgeHeight), 4, 4);
    return image;
}

// Two-digit badges: the units icon is the whole plate with its digit at the right; the tens icon,
// drawn over it with the right edges aligned, carries only its digit in the left half.
constexpr int kPairWidth = 20;
// The tens digit covers columns 3 to 8 and the units digit 11 to 16, which leaves 2 columns
// between them and 3 at either side of the 20.
constexpr int kTensLeft = 3;
constexpr int kUnitsLeft = 11;
constexpr int kDigitTop = 2;

// The shape is designed on a 10 x 10 square and scaled, so size 16 gives an outer radius of 8.
QImage star(const QColor& colour, int size = 10)
{
    QImage image = blank(size, size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = size / 10.0;
    QPolygonF points;
    // Ten points 36 degrees apart, starting straight up, alternate between the tips and the
    // notches. The centre sits at 5.3 rather than 5 because the two lower tips reach down by just
    // 5 * cos 36 = 4.05, while the top one reaches up by 5.
    for (int i = 0; i < 10; ++i)
    {
        const double radius = ((i % 2 == 0) ? 5.0 : 2.1) * scale;
        const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        points << QPointF(5.0 * scale + radius * std::cos(angle), 5.3 * scale + radius * std::sin(angle));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPolygon(points);
    return image;
}

QImage dot(int size = 10)
{
    QImage image = blank(size, size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(150, 150, 150));
    const double scale = size / 10.0;
    // Radius 1.5 at size 10, and 2.4 at size 16.
    painter.drawEllipse(QPointF(5 * scale, 5 * scale), 1.5 * scale, 1.5 * scale);
    return image;
}

// Both states keep the colour's hue: on is solid with a darker outline, off has a faint fill and a
// half-clear outline, so an unset label can still be told by its colour.
QImage label(const QColor& colour, bool on, int size = 14)
{
    QImage image = blank(size, size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (on)
    {
        painter.setPen(QPen(colour.darker(140), 1));
        painter.setBrush(colour);
    }
    else
    {
        painter.setPen(QPen(QColor(colour.red(), colour.green(), colour.blue(), 160), 1));
        painter.setBrush(QColor(colour.red(), colour.green(), colour.blue(), 40));
    }
    // Lying on half pixels, the 1-pixel outline covers whole pixels and stays sharp. Size 14 gives
    // a square of 11 from 1.5 to 12.5, size 12 one of 9.
    painter.drawRoundedRect(QRectF(1.5, 1.5, size - 3, size - 3), 2, 2);
    return image;
}

// Bar faces. Icon buttons are 22 pixels square with 2-pixel insets, so their icons are 18 square; the
// preview toolbar's state buttons lay their icon over a background of the same size; the thumbnail bar's
// label buttons are whole 22-pixel faces; the information bar's rating and label buttons are 22 and 16
// pixels square.
constexpr int kIconSize = 18;
// The state buttons' plates and the symbols laid over them share this size, so they line up
// without an offset.
constexpr int kFaceWidth = 26;
constexpr int kFaceHeight = 24;
constexpr int kLabelFace = 22;
constexpr int kRateSize = 16;
constexpr int kInfoLabelSize = 12;
const QColor kIconInk(60, 60, 60);
const QColor kIconInkOn(255, 255, 255);

// The state of the pointer on a button. main pairs each value with the word used in the file
// names, so a new value needs an entry there too.
enum class Face
{
    Normal,
    Over,
    Push,
    Disable
};

// A rounded plate over the whole face: light while off, blue while on, darker as the pointer presses.
void plateFace(QImage& image, bool on, Face face)
{
    // The factors are percentages: 112 brightens by 12 percent, 125 divides the brightness by
    // 1.25. A disabled face keeps its colour and loses opacity instead.
    QColor fill = on ? QColor(70, 120, 200) : QColor(228, 228, 228);
    if (face == Face::Over)
        fill = fill.lighter(112);
    else if (face == Face::Push)
        fill = fill.darker(125);
    else if (face == Face::Disable)
        fill = QColor(fill.red(), fill.green(), fill.blue(), 110);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline depends on the on state alone; the pointer's state changes just the fill.
    painter.setPen(QPen(on ? QColor(40, 70, 130) : QColor(150, 150, 150), 1));
    painter.setBrush(fill);
    // Half a pixel in from the border keeps the whole outline inside: a width of 26 gives 0.5 to
    // 25.5.
    painter.drawRoundedRect(QRectF(0.5, 0.5, image.width() - 1, image.height() - 1), 3, 3);
}

// The plate without a symbol. The symbols are separate transparent images of the same size, so one
// plate serves them all.
QImage buttonBase(bool on, Face face)
{
    QImage image = blank(kFaceWidth, kFaceHeight);
    plateFace(image, on, face);
    return image;
}

// Pane outlines inside a 16 x 12 box centred in the face: one pane, two or three side by side, or four.
QImage panes(int count, bool on)
{
    QImage image = blank(kFaceWidth, kFaceHeight);
    QPainter painter(&image);
    painter.setPen(QPen(on ? kIconInkOn : kIconInk, 1));
    painter.setBrush(Qt::NoBrush);
    // (26 - 16) / 2 = 5 and (24 - 12) / 2 = 6.
    const int left = (kFaceWidth - 16) / 2;
    const int top = (kFaceHeight - 12) / 2;
    // Four panes become two rows of two; smaller counts stay in one row. The count must be at
    // least 1, as it divides the width below.
    const int columns = count == 4 ? 2 : count;
    const int rows = count == 4 ? 2 : 1;
    // Three panes get 16 / 3 = 5 pixels each, so the last column of the box stays empty.
    const int width = 16 / columns;
    const int height = 12 / rows;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            painter.drawRect(left + column * width, top + row * height, width - 1, height - 1);
    // Each outline above is given one pixel less than its share because drawRect with a 1-pixel
    // pen covers one more than its size. Two panes of 8 thus sit side by side without overlapping.
    return image;
}

// The thumbnail strip beside (vertical) or above (horizontal) the preview, as filled cells and a frame.
QImage previewLayout(bool vertical, bool on)
{
    QImage image = blank(kFaceWidth, kFaceHeight);
    QPainter painter(&image);
    const QColor ink = on ? kIconInkOn : kIconInk;
    const int left = (kFaceWidth - 16) / 2;
    const int top = (kFaceHeight - 12) / 2;
    painter.setPen(QPen(ink, 1));
    painter.setBrush(Qt::NoBrush);
    // Cells of 3 repeat every 4 pixels: three reach 11 down the side, four reach 15 across the
    // top. The frame starts at 5, which leaves a gap of 2 beside the cells and ends at the edge of
    // the 16 x 12 box.
    if (vertical)
    {
        for (int cell = 0; cell < 3; ++cell)
            painter.fillRect(left, top + cell * 4, 3, 3, ink);
        painter.drawRect(left + 5, top, 10, 11);
    }
    else
    {
        for (int cell = 0; cell < 4; ++cell)
            painter.fillRect(left + cell * 4, top, 3, 3, ink);
        painter.drawRect(left, top + 5, 15, 6);
    }
    return image;
}

// A magnifier with a plus or a minus in its lens.
QImage magnifier(bool plus)
{
    QImage image = blank(kIconSize, kIconSize);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kIconInk, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(7.5, 7.5), 5.5, 5.5);
    // The handle gets a thicker pen with a round end than the lens ring.
    painter.setPen(QPen(kIconInk, 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(11.5, 11.5), QPointF(16, 16));
    // Smoothing goes off for the sign, whose bars are one pixel thick and should stay crisp.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The minus is drawn in both cases; a plus is the same bar with an upright one across it.
    painter.fillRect(5, 7, 6, 1, kIconInk);
    if (plus)
        painter.fillRect(7, 5, 1, 6, kIconInk);
    return image;
}

// A frame with four corner marks pointing into it.
QImage fitInside()
{
    QImage image = blank(kIconSize, kIconSize);
    QPainter painter(&image);
    painter.setPen(QPen(kIconInk, 1));
    // No smoothing is set, so the outline and the marks fall on whole pixels. The frame covers
    // columns 1 to 16 and rows 3 to 14.
    painter.drawRect(1, 3, 15, 11);
    // Each mark is two bars of 3 pixels that share their corner pixel: these two meet at 4, 6 and
    // the other pairs at 13, 6, then 4, 11 and 13, 11.
    painter.fillRect(4, 6, 3, 1, kIconInk);
    painter.fillRect(4, 6, 1, 3, kIconInk);
    painter.fillRect(11, 6, 3, 1, kIconInk);
    painter.fillRect(13, 6, 1, 3, kIconInk);
    painter.fillRect(4, 11, 3, 1, kIconInk);
    painter.fillRect(4, 9, 1, 3, kIconInk);
    painter.fillRect(11, 11, 3, 1, kIconInk);
    painter.fillRect(13, 9, 1, 3, kIconInk);
    return image;
}

// "1:1" in the pixel font.
QImage actualPixels()
{
    QImage image = blank(kIconSize, kIconSize);
    // Differs from glyph in that it doubles the height alone and uses the icon ink. A character is
    // then 3 x 10, and three of them fit the 18 pixels.
    const auto ink = [&image](const std::array<const char*, 5>& rows, int left, int top)
    {
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 3; ++x)
                if (rows[y][x] == '#')
                    for (int dy = 0; dy < 2; ++dy)
                        image.setPixelColor(left + x, top + y * 2 + dy, kIconInk);
    };
    constexpr std::array<const char*, 5> colon = {"...", ".#.", "...", ".#.", "..."};
    // The characters cover columns 3 to 5, 7 to 9 and 11 to 13, one empty column apart.
    ink(kDigits[1], 3, 4);
    ink(colon, 7, 4);
    ink(kDigits[1], 11, 4);
    return image;
}

// The raw-files filter: a sheet with a folded corner over a grid of sensor sites, its sites filled while on.
QImage rawFiles(bool on)
{
    QImage image = blank(kFaceWidth, kFaceHeight);
    QPainter painter(&image);
    const QColor ink = on ? kIconInkOn : kIconInk;
    // The sheet is 12 x 15, which puts its corner at 7, 4.
    const int left = (kFaceWidth - 12) / 2;
    const int top = (kFaceHeight - 15) / 2;
    painter.setPen(QPen(ink, 1));
    painter.drawLine(left, top, left + 8, top);
    // This slanted line cuts the top right corner by 3 pixels; the lines after it go round the
    // sheet and back to the start.
    painter.drawLine(left + 8, top, left + 11, top + 3);
    painter.drawLine(left + 11, top + 3, left + 11, top + 14);
    painter.drawLine(left + 11, top + 14, left, top + 14);
    painter.drawLine(left, top + 14, left, top);
    // Sites of 2 x 2 repeat every 3 pixels. While off, the places with an even row plus column are
    // drawn, 5 of the 9, as on a chessboard.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            if (on || (row + column) % 2 == 0)
                painter.fillRect(left + 2 + column * 3, top + 5 + row * 3, 2, 2, ink);
    return image;
}

// The version stack: three sheets behind each other while stacked, one sheet otherwise.
QImage versionStack(bool stacked)
{
    QImage image = blank(kFaceWidth, kFaceHeight);
    QPainter painter(&image);
    painter.setPen(QPen(kIconInk, 1));
    // The fill is opaque, so a sheet hides what lies behind it.
    painter.setBrush(QColor(250, 250, 250));
    const int left = (kFaceWidth - 14) / 2;
    const int top = (kFaceHeight - 14) / 2;
    const int sheets = stacked ? 3 : 1;
    // Counts down so that sheet 0 is drawn last and ends in front. Each sheet further back moves 2
    // right and 2 up: the rearmost is at 4, 0 and the front one at 0, 4. A lone sheet sits 2
    // lower, at 0, 6.
    for (int sheet = sheets - 1; sheet >= 0; --sheet)
        painter.drawRect(left + sheet * 2, top + (2 - sheet) * 2 + (stacked ? 0 : 2), 9, 9);
    return image;
}

// The filter pop-up's entry icons: a camera body with its lens, and a lens seen from the front.
QImage camera()
{
    QImage image = blank(16, 16);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kIconInk, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(1.5, 4.5, 13, 9), 1.5, 1.5);
    // The finder's lower edge, 2.5 + 2 = 4.5, meets the top of the body.
    painter.drawRect(QRectF(5.5, 2.5, 5, 2));
    painter.drawEllipse(QPointF(8, 9), 2.5, 2.5);
    return image;
}

// Two rings round one centre; with no brush set, the space between them stays transparent.
QImage lens()
{
    QImage image = blank(16, 16);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kIconInk, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    painter.drawEllipse(QPointF(8, 8), 3.5, 3.5);
    return image;
}

// A whole label-button face: the plate of its state with the label's square, filled while on.
QImage labelFace(const QColor& colour, bool on, Face face)
{
    QImage image = blank(kLabelFace, kLabelFace);
    // The plate gets its off look in both states, so being on shows in the square alone.
    plateFace(image, false, face);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ink = colour;
    if (face == Face::Disable)
        ink.setAlpha(110);
    painter.setPen(QPen(ink.darker(130), 1.5));
    painter.setBrush(on ? ink : QColor(Qt::transparent));
    // A pressed button moves its square one pixel right and down.
    const double offset = face == Face::Push ? 1.0 : 0.0;
    painter.drawRoundedRect(QRectF(5.5 + offset, 5.5 + offset, 11, 11), 2, 2);
    return image;
}

// The main toolbar's icons: 28 pixels square, drawn as a few outlined shapes each.
constexpr int kToolIcon = 28;

// Each value needs a case in toolIcon and a line in main's table of file names, whose array size
// must grow with it. Without a case the icon comes out blank.
enum class Tool
{
    NewCollection,
    OpenCollection,
    SaveCollection,
    AddDirectory,
    AddFile,
    Copy,
    Remove,
    Converter,
    Develop,
    LayoutPreview,
    LayoutThumbnail,
    RotateLeft,
    RotateRight,
    Information
};

// A page of 13 x 17 with its top right corner cut by 4, in whatever pen and brush the painter has.
// Closing the path draws the left edge.
void sheet(QPainter& painter, double left, double top)
{
    QPainterPath path;
    path.moveTo(left, top);
    path.lineTo(left + 9, top);
    path.lineTo(left + 13, top + 4);
    path.lineTo(left + 13, top + 17);
    path.lineTo(left, top + 17);
    path.closeSubpath();
    painter.drawPath(path);
}

// Has a fixed place, so callers fit their symbols to it: the body spans 3.5 to 24.5 across and
// 10.5 to 22.5 down, with the tab rising to 8.5 at the left.
void folderShape(QPainter& painter)
{
    QPainterPath path;
    path.moveTo(3.5, 8.5);
    path.lineTo(10.5, 8.5);
    path.lineTo(12.5, 10.5);
    path.lineTo(24.5, 10.5);
    path.lineTo(24.5, 22.5);
    path.lineTo(3.5, 22.5);
    path.closeSubpath();
    painter.drawPath(path);
}

// Two bars of 7 x 2. For 20, 20 they run from 17 to 24 and cross at 20.5, 20.5, half a pixel right
// and down of the given point.
void plus(QPainter& painter, double x, double y)
{
    painter.fillRect(QRectF(x - 3, y - 0.5, 7, 2), kIconInk);
    painter.fillRect(QRectF(x - 0.5, y - 3, 2, 7), kIconInk);
}

// Three quarters of a circle ending at the top in an arrowhead.
void turnArrow(QPainter& painter, bool clockwise)
{
    const double sign = clockwise ? -1.0 : 1.0;
    // drawArc takes sixteenths of a degree, with 0 at three o'clock and positive values
    // counterclockwise.
    painter.drawArc(QRectF(6.5, 6.5, 15, 15), clockwise ? 0 : 180 * 16, clockwise ? 270 * 16 : -270 * 16);
    const QPointF tip(14, 6.5);
    QPolygonF head;
    // The head's base is 4 and its point 8.5 from the top of the circle: to the right at 18 and
    // 22.5 when clockwise, to the left at 10 and 5.5 otherwise.
    head << QPointF(tip.x() - sign * 4, tip.y() - 4) << QPointF(tip.x() - sign * 4, tip.y() + 4)
         << QPointF(tip.x() - sign * 8.5, tip.y());
    // The painter's brush stays changed afterwards, so anything drawn later would be filled with
    // ink.
    painter.setBrush(kIconInk);
    painter.drawPolygon(head);
}

QImage toolIcon(Tool tool)
{
    QImage image = blank(kToolIcon, kToolIcon);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The cases below start from this pen and brush. Shapes get an outline and a near-white fill,
    // while fillRect brings its own colour and ignores both.
    painter.setPen(QPen(kIconInk, 1.5));
    painter.setBrush(QColor(250, 250, 250));
    switch (tool)
    {
    case Tool::NewCollection:
        sheet(painter, 6.5, 4.5);
        plus(painter, 20, 20);
        break;
    case Tool::OpenCollection:
        folderShape(painter);
        // The shaft runs up from 20 to 13, and two short strokes meet its upper end to form an
        // arrow.
        painter.drawLine(QPointF(14, 20), QPointF(14, 13));
        painter.drawLine(QPointF(11, 16), QPointF(14, 13));
        painter.drawLine(QPointF(17, 16), QPointF(14, 13));
        break;
    case Tool::SaveCollection:
        // The body comes first because its fill would cover the two smaller parts.
        painter.drawRect(QRectF(5.5, 5.5, 17, 17));
        painter.drawRect(QRectF(9.5, 5.5, 9, 6));
        painter.drawRect(QRectF(8.5, 15.5, 11, 7));
        break;
    case Tool::AddDirectory:
        folderShape(painter);
        plus(painter, 14, 16);
        break;
    case Tool::AddFile:
        sheet(painter, 7.5, 5.5);
        plus(painter, 14, 15);
        break;
    case Tool::Copy:
        sheet(painter, 4.5, 3.5);
        // Drawn second, this sheet covers part of the first and so lies on top.
        sheet(painter, 10.5, 8.5);
        break;
    case Tool::Remove:
        sheet(painter, 7.5, 5.5);
        painter.fillRect(QRectF(10, 14, 9, 2), kIconInk);
        break;
    case Tool::Converter:
        painter.drawRoundedRect(QRectF(4.5, 7.5, 19, 14), 2, 2);
        painter.drawEllipse(QPointF(14, 14.5), 4.5, 4.5);
        painter.drawRect(QRectF(9.5, 4.5, 7, 3));
        break;
    case Tool::Develop:
        // Each square is moved by 3 and covers most of the one before, which gives a pile.
        for (int i = 0; i < 3; ++i)
            painter.drawRect(QRectF(4.5 + i * 3, 4.5 + i * 3, 13, 13));
        break;
    case Tool::LayoutPreview:
        painter.drawRect(QRectF(4.5, 5.5, 19, 17));
        painter.fillRect(QRectF(7, 8, 14, 12), QColor(120, 140, 170));
        break;
    case Tool::LayoutThumbnail:
        // A step of 7 with squares of 5 spans 4.5 to 23.5, centred in the 28 pixels.
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                painter.drawRect(QRectF(4.5 + column * 7, 4.5 + row * 7, 5, 5));
        break;
    case Tool::RotateLeft:
        painter.setBrush(Qt::NoBrush);
        turnArrow(painter, false);
        break;
    case Tool::RotateRight:
        painter.setBrush(Qt::NoBrush);
        turnArrow(painter, true);
        break;
    case Tool::Information:
        painter.drawEllipse(QPointF(14, 14), 9.5, 9.5);
        painter.fillRect(QRectF(13, 12, 2.5, 8), kIconInk);
        painter.fillRect(QRectF(13, 8, 2.5, 2.5), kIconInk);
        break;
    }
    return image;
}

// The new-collection question's picture: three prints fanned out, the front one a landscape, and a plus.
QImage collectionPicture()
{
    constexpr int kSide = 112;
    QImage image = blank(kSide, kSide);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred on the origin, so that rotate turns a print about its own middle.
    const QRectF print(-30, -24, 60, 48);
    // The order is back to front: the print at -2 degrees is drawn last and covers the others.
    for (const double angle : {-14.0, 8.0, -2.0})
    {
        // Translation and rotation add up on the painter, so without save and restore each print
        // would start from the one before.
        painter.save();
        painter.translate(52, 58);
        painter.rotate(angle);
        painter.setPen(QPen(QColor(120, 120, 120), 1.0));
        painter.setBrush(QColor(250, 250, 250));
        painter.drawRect(print);
        // Comparing doubles exactly works here because the value comes unchanged from the list
        // above.
        if (angle == -2.0)
        {
            // Leaves a white border of 4 round a scene of 52 x 40.
            const QRectF scene = print.adjusted(4, 4, -4, -4);
            painter.setPen(Qt::NoPen);
            painter.fillRect(scene, QColor(150, 195, 235));
            painter.setBrush(QColor(245, 200, 60));
            painter.drawEllipse(QPointF(scene.right() - 10, scene.top() + 9), 5, 5);
            QPainterPath hill;
            // The hill is filled after the sun. Its upper edge curves from 12 above the bottom at
            // the left to 9 above it at the right.
            hill.moveTo(scene.left(), scene.bottom());
            hill.lineTo(scene.left(), scene.bottom() - 12);
            hill.quadTo(scene.center().x() - 6, scene.top() + 14, scene.right(), scene.bottom() - 9);
            hill.lineTo(scene.right(), scene.bottom());
            hill.closeSubpath();
            painter.setBrush(QColor(70, 150, 80));
            painter.drawPath(hill);
        }
        painter.restore();
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 100, 220));
    // The last restore has undone the rotation, so the badge and its plus stand upright. Both bars
    // are centred on 88, 88.
    painter.drawEllipse(QPointF(88, 88), 15, 15);
    painter.fillRect(QRectF(80, 86, 16, 4), Qt::white);
    painter.fillRect(QRectF(86, 80, 4, 16), Qt::white);
    return image;
}

// Prints the path and gives false when any step fails. The folder isn't created here, so it has to
// exist.
bool save(const QImage& image, const std::string& folder, const std::string& name)
{
    const std::string path = folder + "/" + name;
    // Through a temporary beside the target, so an interrupted build never leaves half an icon.
    QSaveFile file(QString::fromStdString(path));
    // The tests stop at the first failure, so commit is reached after a complete write alone.
    // Leaving without it drops the temporary, and an earlier file of that name stays as it was.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
    {
        std::fprintf(stderr, "make_browser_images: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make_browser_images <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    // From here on each save hangs on ok: after the first failure nothing more is written, one
    // message is printed and the exit code is 1.
    bool ok = save(dot(), folder, "RateDotSmall.PNG") &&
              save(star(QColor(64, 64, 64)), folder, "RateStarSmall.PNG");

    // Used three times: for the tile labels, the information bar's labels and the label buttons.
    // The names become part of the file names.
    const std::array<std::pair<const char*, QColor>, 3> labels = {{
        {"Red", QColor(220, 40, 40)},
        {"Green", QColor(40, 170, 60)},
        {"Blue", QColor(40, 100, 220)},
    }};
    for (const auto& [name, colour] : labels)
    {
        const std::string base = std::string("ColorLabel_") + name + "_Small_";
        ok = ok && save(label(colour, true), folder, base + "On.PNG") &&
             save(label(colour, false), folder, base + "Off.PNG");
    }

    const std::string badge = "IconVersionStackNumber_";
    for (int n = 0; n <= 9; ++n)
    {
        // A number never starts with 0, so single and tens icons exist for 1 to 9, and units icons
        // for 0 to 9. 42 is shown by "x2" with "4x" over it.
        if (n > 0)
        {
            QImage single = plate(kBadgeHeight);
            // (14 - 6) / 2 = 4 centres the digit on a square plate.
            glyph(single, kDigits[n], (kBadgeHeight - 3 * kGlyphScale) / 2, kDigitTop);
            ok = ok && save(single, folder, badge + std::to_string(n) + ".PNG");

            QImage tens = blank(kPairWidth, kBadgeHeight);
            glyph(tens, kDigits[n], kTensLeft, kDigitTop);
            ok = ok && save(tens, folder, badge + std::to_string(n) + "x.PNG");
        }
        QImage units = plate(kPairWidth);
        glyph(units, kDigits[n], kUnitsLeft, kDigitTop);
        ok = ok && save(units, folder, badge + "x" + std::to_string(n) + ".PNG");
    }
    ok = ok && save(plate(kPairWidth), folder, badge + "xx.PNG");

    // Three glyphs of 6 at 2, 10 and 18 end at column 23, leaving 3 at the right of the 27.
    QImage over = plate(27);
    glyph(over, kDigits[9], 2, kDigitTop);
    glyph(over, kDigits[9], 10, kDigitTop);
    glyph(over, kPlus, 18, kDigitTop);
    ok = ok && save(over, folder, badge + "99over.PNG");
    // The bars' faces.
    ok = ok && save(star(QColor(250, 250, 250), kRateSize), folder, "RateStar.PNG") &&
         save(dot(kRateSize), folder, "RateDot.PNG");
    for (const auto& [name, colour] : labels)
    {
        // These names lack the "Small" part, so they don't overwrite the tile labels saved above.
        const std::string base = std::string("ColorLabel_") + name + "_";
        ok = ok && save(label(colour, true, kInfoLabelSize), folder, base + "On.PNG") &&
             save(label(colour, false, kInfoLabelSize), folder, base + "Off.PNG");
    }
    const std::array<std::pair<Face, const char*>, 4> faces = {
        {{Face::Normal, "Normal"}, {Face::Over, "Over"}, {Face::Push, "Push"}, {Face::Disable, "Disable"}}};
    // The state and face words join into names such as ButtonBase_Off_Over.PNG.
    for (const bool on : {false, true})
    {
        const std::string state = on ? "_On" : "_Off";
        for (const auto& [face, faceName] : faces)
        {
            // No disabled plate is written, though the label faces below come in all four states.
            if (face != Face::Disable)
                ok = ok && save(buttonBase(on, face), folder, "ButtonBase" + state + "_" + faceName + ".PNG");
            for (const auto& [name, colour] : labels)
                ok = ok && save(labelFace(colour, on, face), folder,
                                std::string("ButtonLabel") + name + state + "_" + faceName + ".PNG");
        }
        // The symbols vary with the on state alone, so each has two files rather than one for each
        // face.
        for (int count = 1; count <= 4; ++count)
            ok = ok && save(panes(count, on), folder, "ButtonPreview" + std::to_string(count) + state + ".PNG");
        ok = ok && save(previewLayout(true, on), folder, "ButtonPreviewLayoutVert" + state + ".PNG") &&
             save(previewLayout(false, on), folder, "ButtonPreviewLayoutHorz" + state + ".PNG");
    }
    ok = ok && save(rawFiles(false), folder, "ButtonFilterRawFileOff.PNG") &&
         save(rawFiles(true), folder, "ButtonFilterRawFileOn.PNG") &&
         save(versionStack(true), folder, "ButtonVersionStackOn.PNG") &&
         save(versionStack(false), folder, "ButtonVersionStackOff.PNG") &&
         save(star(kIconInk, 16), folder, "IconFilterRating.PNG") && save(camera(), folder, "IconFilterCamera.PNG") &&
         save(lens(), folder, "IconFilterLens.PNG");
    ok = ok && save(magnifier(true), folder, "ButtonZoomIn.PNG") && save(magnifier(false), folder, "ButtonZoomOut.PNG") &&
         save(fitInside(), folder, "ButtonPreviewFitInside.PNG") && save(actualPixels(), folder, "ButtonPreviewZoom.PNG");
    // The size is spelled out, so it must match the number of Tool values.
    const std::array<std::pair<Tool, const char*>, 14> tools = {{
        {Tool::NewCollection, "ButtonNewCollection.PNG"},
        {Tool::OpenCollection, "ButtonOpenCollection.PNG"},
        {Tool::SaveCollection, "ButtonSaveCollection.PNG"},
        {Tool::AddDirectory, "ButtonAddDirectory.PNG"},
        {Tool::AddFile, "ButtonAddFile.PNG"},
        {Tool::Copy, "ButtonCopy.PNG"},
        {Tool::Remove, "ButtonRemoveFromCollection.PNG"},
        {Tool::Converter, "ButtonOpenByMRCKX.PNG"},
        {Tool::Develop, "ButtonDevelop.PNG"},
        {Tool::LayoutPreview, "ButtonLayoutPreview.PNG"},
        {Tool::LayoutThumbnail, "ButtonLayoutThumbnail.PNG"},
        {Tool::RotateLeft, "ButtonRotateLeft.PNG"},
        {Tool::RotateRight, "ButtonRotateRight.PNG"},
        {Tool::Information, "ButtonPalettesInfo.PNG"},
    }};
    for (const auto& [tool, name] : tools)
        ok = ok && save(toolIcon(tool), folder, name);
    ok = ok && save(collectionPicture(), folder, "CreateCollection.PNG");
    return ok ? 0 : 1;
}
