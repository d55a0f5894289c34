// Draws the converter's images (the palette containers' buttons and title strip, the tab strip's tiles
// and arrows, the toolbar's small arrows) as PNG files into the folder given as the only argument. Every
// image is drawn here from shapes, so the output is the same on every machine. Sizes are set once in the
// table below; the programs read them from the files.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QSaveFile>
#include <QString>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{

// A newly built QImage holds uninitialised pixels, so the fill is what makes the ground
// transparent. Without it, whatever the shapes leave uncovered would be saved as random colour.
QImage blank(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    return image;
}

// Red, green and blue share `level`, which must stay within 0 to 255 for QColor to accept it.
// Leaving out `alpha` gives an opaque colour.
QColor grey(int level, int alpha = 255)
{
    return QColor(level, level, level, alpha);
}

// A round button face with a glyph drawn by `glyph` in the ink colour.
QImage roundButton(int size, const QColor& face, const QColor& ink,
                   const std::function<void(QPainter&, QColor)>& glyph)
{
    QImage image = blank(size, size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(grey(110), 1));
    painter.setBrush(face);
    // The half-pixel inset keeps the one-pixel outline inside the image. At size 14 the ellipse
    // runs from 0.5 to 13.5 and the pen covers half a pixel to either side, so the ink spans
    // exactly 0 to 14.
    painter.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    // The glyph goes on after the face so that it lies on top of it. It inherits the outline's pen
    // and the face's brush, so a glyph has to set its own pen, and also its brush if it draws
    // closed shapes.
    glyph(painter, ink);
    return image;
}

// The float toggle: an arrow out of a box (float) or into it (dock).
void floatGlyph(QPainter& painter, QColor ink, int size, bool out)
{
    painter.setPen(QPen(ink, 1.5));
    // The brush still holds the button's face colour here. Clearing it leaves the box as a bare
    // outline.
    painter.setBrush(Qt::NoBrush);
    const double s = size;
    // Positions are fractions of the button size so that the glyph scales with it. At size 14 the
    // box starts at (3.5, 5.6) and is 4.9 on a side.
    painter.drawRect(QRectF(s * 0.25, s * 0.40, s * 0.35, s * 0.35));
    QPolygonF arrow;
    if (out)
        arrow << QPointF(s * 0.50, s * 0.50) << QPointF(s * 0.78, s * 0.22);
    else
        arrow << QPointF(s * 0.78, s * 0.22) << QPointF(s * 0.50, s * 0.50);
    painter.drawPolyline(arrow);
    // The tip must match the last point of the polyline above, because the head's two strokes
    // start there. At size 14 it is (10.92, 3.08) when pointing out and (7, 7) when pointing in.
    const QPointF tip = out ? QPointF(s * 0.78, s * 0.22) : QPointF(s * 0.50, s * 0.50);
    // The sign turns the head to trail back along the shaft. Pointing out, d = -1 sends the
    // strokes left and down from the upper right tip; pointing in, d = 1 sends them right and up
    // from the inner tip.
    const double d = out ? -1 : 1;
    painter.drawLine(tip, tip + QPointF(d * s * 0.18, 0));
    painter.drawLine(tip, tip + QPointF(0, -d * s * 0.18));
}

void crossGlyph(QPainter& painter, QColor ink, int size)
{
    painter.setPen(QPen(ink, 1.5));
    // The two fractions add up to 1, which centres the cross. At size 15 the strokes run between
    // 4.8 and 10.2, and at size 12 between 3.84 and 8.16.
    const double a = size * 0.32;
    const double b = size * 0.68;
    painter.drawLine(QPointF(a, a), QPointF(b, b));
    painter.drawLine(QPointF(a, b), QPointF(b, a));
}

// Fills the whole image with one triangle whose base lies along one edge and whose apex touches
// the middle of the opposite edge. `direction` is 'u', 'd' or 'l'; whatever else is passed points
// right.
QImage triangle(int width, int height, const QColor& colour, char direction)
{
    QImage image = blank(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    QPolygonF shape;
    // Doubles keep the apex centred for odd sizes: a width of 11 puts it at 5.5, where integer
    // division would give 5 and a lopsided arrow.
    const double w = width;
    const double h = height;
    switch (direction)
    {
    case 'u':
        shape << QPointF(0, h) << QPointF(w, h) << QPointF(w / 2, 0);
        break;
    case 'd':
        shape << QPointF(0, 0) << QPointF(w, 0) << QPointF(w / 2, h);
        break;
    case 'l':
        shape << QPointF(w, 0) << QPointF(w, h) << QPointF(0, h / 2);
        break;
    // The callers' 'r' arrives here, and so would a mistyped letter, without an error.
    default:
        shape << QPointF(0, 0) << QPointF(0, h) << QPointF(w, h / 2);
        break;
    }
    painter.drawPolygon(shape);
    return image;
}

// A tab tile: a vertical gradient, with the rounded outer edge on the left or right pieces.
QImage tabTile(int width, int height, int top, int bottom, char piece)
{
    QImage image = blank(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The gradient spans the tile's full height, so pieces of equal height and equal greys match
    // in every row and join without a visible seam.
    QLinearGradient gradient(0, 0, 0, height);
    gradient.setColorAt(0, grey(top));
    gradient.setColorAt(1, grey(bottom));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    if (piece == 'c')
    {
        painter.drawRect(0, 0, width, height);
    }
    else
    {
        QPainterPath path;
        const double r = 5;
        // The rounded rectangle is made 5 wider than the tile on its inner side, so the corners
        // there fall outside the image and are cut off. For a 12-wide left piece it runs from 0 to
        // 17, which leaves a straight edge at 12; the right piece runs from -5 to 12. A letter
        // other than 'c' or 'l' counts as the right piece.
        const QRectF area = piece == 'l' ? QRectF(0, 0, width + r, height) : QRectF(-r, 0, width + r, height);
        path.addRoundedRect(area, r, r);
        painter.drawPath(path);
    }
    painter.setPen(grey(90));
    // Drawn last and across the full width, the base line runs on unbroken from tile to tile,
    // below the rounded corners too.
    painter.drawLine(0, height - 1, width, height - 1);
    return image;
}

// The image panes' 16 x 16 pointers: black shapes with a white rim so they show on any picture.
QImage cursorImage(const std::function<void(QPainter&)>& shape)
{
    QImage image = blank(16, 16);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shape is drawn twice, first in white 3.0 wide and then in black 1.2 wide over it, which
    // leaves a rim of 0.9 on both sides of a stroke. A shape must therefore draw the same thing
    // both times and leave the pen alone, or the rim is lost.
    for (int pass = 0; pass < 2; ++pass)
    {
        // Saving and restoring stops a change the shape makes to the painter from reaching the
        // second pass.
        painter.save();
        painter.setPen(QPen(pass == 0 ? Qt::white : Qt::black, pass == 0 ? 3.0 : 1.2, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        shape(painter);
        painter.restore();
    }
    return image;
}

// Both hands share the palm and four fingers. The closed one has its palm one unit higher and
// fingers 2 long instead of 6, so they end at y = 5.5 rather than 1.5.
QImage handCursor(bool closed)
{
    return cursorImage([closed](QPainter& painter) {
        painter.drawRoundedRect(QRectF(3.5, closed ? 6.5 : 7.5, 9, 7), 2, 2);
        const int fingers = closed ? 2 : 6;
        // The fingers stand at x = 4.5, 7, 9.5 and 12, inside the palm's span of 3.5 to 12.5.
        for (int i = 0; i < 4; ++i)
            painter.drawLine(QPointF(4.5 + 2.5 * i, 7.5), QPointF(4.5 + 2.5 * i, 7.5 - fingers));
    });
}

// A lens with its handle; `sign` '+', '-' or 'x'. The hot spot (5, 10) is near the lens's centre.
QImage zoomCursor(char sign)
{
    return cursorImage([sign](QPainter& painter) {
        painter.drawEllipse(QPointF(5.5, 5.5), 4.5, 4.5);
        painter.drawLine(QPointF(9, 9), QPointF(14.5, 14.5));
        // The diagonal cross replaces the bars, hence the early return before the horizontal one.
        if (sign == 'x')
        {
            painter.drawLine(QPointF(3.5, 3.5), QPointF(7.5, 7.5));
            painter.drawLine(QPointF(7.5, 3.5), QPointF(3.5, 7.5));
            return;
        }
        // Plus and minus share this bar; the upright below turns a minus into a plus.
        painter.drawLine(QPointF(3, 5.5), QPointF(8, 5.5));
        if (sign == '+')
            painter.drawLine(QPointF(5.5, 3), QPointF(5.5, 8));
    });
}

// The main window's 24 x 24 toolbar icons: dark strokes on a transparent ground.
QImage toolIcon(const std::function<void(QPainter&)>& shape)
{
    QImage image = blank(24, 24);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // This pen is the default look. A shape may replace it, as the selection and information icons
    // do, without affecting the next icon, because the painter lives for one image.
    painter.setPen(QPen(grey(50), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    shape(painter);
    return image;
}

// A lens with a sign ('+', '-' or none) for the zoom icons.
void lens(QPainter& painter, char sign)
{
    painter.drawEllipse(QPointF(10, 10), 6.5, 6.5);
    painter.drawLine(QPointF(15, 15), QPointF(21, 21));
    if (sign == '+' || sign == '-')
        painter.drawLine(QPointF(7, 10), QPointF(13, 10));
    if (sign == '+')
        painter.drawLine(QPointF(10, 7), QPointF(10, 13));
}

// A curved arrow: anticlockwise (undo, rotate left) or mirrored.
void turnArrow(QPainter& painter, bool left, bool full)
{
    painter.save();
    if (!left)
    {
        // Together the two calls map x to 24 - x, mirroring the arrow within the 24-wide icon: the
        // tip at 6.5 moves to 17.5. The order matters, since scaling first would shift the drawing
        // out of the image.
        painter.translate(24, 0);
        painter.scale(-1, 1);
    }
    QPainterPath path;
    path.moveTo(19, full ? 17 : 18);
    // Qt measures angles anticlockwise from three o'clock. Both variants end at 180 degrees, the
    // leftmost point (6, 12), where the head sits: the short one sweeps 180 from the right side,
    // the full one 270 from the bottom. arcTo joins the starting point to the arc with a line,
    // which forms the tail.
    path.arcTo(QRectF(6, 6, 13, 12), full ? -90 : 0, full ? 270 : 180);
    painter.drawPath(path);
    const QPointF tip(6.5, 12);
    painter.drawLine(tip, QPointF(3.5, 8.5));
    painter.drawLine(tip, QPointF(9.5, 9));
    painter.restore();
}

// Pairs an output file's name, without its extension, with the strokes that toolIcon draws on a
// prepared painter. A new icon needs one more pair here and no other change, since entries() takes
// over the whole list.
std::vector<std::pair<std::string, std::function<void(QPainter&)>>> toolIcons()
{
    return {
        {"MRCKX_toolicon_open", [](QPainter& p) {
             p.drawPolyline(QPolygonF({QPointF(3, 19), QPointF(3, 6), QPointF(9, 6), QPointF(11, 8), QPointF(20, 8),
                                       QPointF(20, 19), QPointF(3, 19)}));
             p.drawLine(QPointF(3, 11), QPointF(20, 11));
         }},
        {"TooliconGA", [](QPainter& p) {
             p.drawRect(QRectF(3.5, 5.5, 17, 13));
             p.drawPolyline(QPolygonF({QPointF(5, 17), QPointF(10, 11), QPointF(13, 14), QPointF(15, 12),
                                       QPointF(19, 17)}));
             p.drawEllipse(QPointF(16, 9), 1.5, 1.5);
         }},
        {"SaveFile", [](QPainter& p) {
             p.drawRect(QRectF(4.5, 4.5, 15, 15));
             p.drawRect(QRectF(8.5, 4.5, 7, 5));
             p.drawRect(QRectF(7.5, 13.5, 9, 6));
         }},
        {"MRCKX_toolicon_development", [](QPainter& p) {
             p.drawRect(QRectF(3.5, 7.5, 12, 12));
             p.drawLine(QPointF(11, 12), QPointF(20, 3));
             p.drawLine(QPointF(20, 3), QPointF(14, 3));
             p.drawLine(QPointF(20, 3), QPointF(20, 9));
         }},
        {"MRCKX_toolicon_undo", [](QPainter& p) { turnArrow(p, true, false); }},
        {"MRCKX_toolicon_redo", [](QPainter& p) { turnArrow(p, false, false); }},
        {"MRCKX_toolicon_Lroll", [](QPainter& p) { turnArrow(p, true, true); }},
        {"MRCKX_toolicon_Rroll", [](QPainter& p) { turnArrow(p, false, true); }},
        {"MRCKX_toolicon_hand", [](QPainter& p) {
             p.drawRoundedRect(QRectF(6.5, 11.5, 12, 9), 3, 3);
             // The fingers stand at x = 8, 11, 14 and 17. The two outer ones start at 6.5 and the
             // inner ones at 4.5, which makes the outer fingers shorter.
             for (int i = 0; i < 4; ++i)
                 p.drawLine(QPointF(8 + 3 * i, 11.5), QPointF(8 + 3 * i, 4.5 + (i == 0 || i == 3 ? 2 : 0)));
         }},
        {"MRCKX_toolicon_zoom", [](QPainter& p) { lens(p, ' '); }},
        {"MRCKX_toolicon_select", [](QPainter& p) {
             p.setPen(QPen(grey(50), 1.4, Qt::DashLine));
             p.drawRect(QRectF(4.5, 6.5, 15, 11));
         }},
        {"MRCKX_toolicon_zoomPlus", [](QPainter& p) { lens(p, '+'); }},
        {"MRCKX_toolicon_zoomMinus", [](QPainter& p) { lens(p, '-'); }},
        {"MRCKX_toolicon_pixelFit", [](QPainter& p) {
             p.drawLine(QPointF(7, 7), QPointF(7, 17));
             p.drawLine(QPointF(17, 7), QPointF(17, 17));
             // A point takes the size and round cap of the pen, so these two become dots 1.6
             // across.
             p.drawPoint(QPointF(12, 9.5));
             p.drawPoint(QPointF(12, 14.5));
         }},
        {"MRCKX_toolicon_windowFit", [](QPainter& p) {
             p.drawRect(QRectF(3.5, 5.5, 17, 13));
             p.drawRect(QRectF(8.5, 9.5, 7, 5));
         }},
        {"MRCKX_toolicon_palettes", [](QPainter& p) {
             // Three palettes stacked, their title bars filled.
             for (int i = 0; i < 3; ++i)
             {
                 // The tops fall at 3.5, 10 and 16.5, so the last palette ends at 21.5, still
                 // inside the 24-high icon.
                 const double top = 3.5 + 6.5 * i;
                 p.drawRect(QRectF(5.5, top, 13, 5));
                 p.fillRect(QRectF(5.5, top, 13, 2), grey(50));
             }
         }},
        {"MRCKX_toolicon_information", [](QPainter& p) {
             p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
             p.drawLine(QPointF(12, 10.5), QPointF(12, 17));
             // The wider pen makes the dot heavier than the stem, so it has to come after the stem
             // is drawn.
             p.setPen(QPen(grey(50), 2.4, Qt::SolidLine, Qt::RoundCap));
             p.drawPoint(QPointF(12, 7));
         }},
    };
}

// Drawing is deferred: an entry holds a function, and the image is painted when main calls it.
// Whatever a function needs must therefore be captured by value, because the locals of entries()
// are gone by then.
struct Entry
{
    std::string name;
    std::function<QImage()> draw;
};

std::vector<Entry> entries()
{
    std::vector<Entry> list;
    // As a constexpr it can be used inside the nested lambdas without being captured. A plain
    // variable would have to be added to their capture lists.
    constexpr int kFloatButton = 14;
    const char* faces[3] = {"normal", "over", "push"};
    // Indexed in step with `faces`, and reused below for both kinds of close button, so a change
    // here alters all of them.
    const QColor faceColours[3] = {grey(235), grey(250), grey(170)};
    for (int f = 0; f < 3; ++f)
    {
        const QColor face = faceColours[f];
        list.push_back({std::string("mac_floating_btn1_") + faces[f], [face]
                        {
                            return roundButton(kFloatButton, face, grey(60),
                                               [](QPainter& p, QColor ink)
                                               { floatGlyph(p, ink, kFloatButton, true); });
                        }});
        list.push_back({std::string("mac_floating_btn2_") + faces[f], [face]
                        {
                            return roundButton(kFloatButton, face, QColor(30, 70, 160),
                                               [](QPainter& p, QColor ink)
                                               { floatGlyph(p, ink, kFloatButton, false); });
                        }});
    }
    constexpr int kCloseButton = 15;
    // These name parts differ from `faces` in the second entry, so the palette's close button has
    // its own table. The order must still match `faceColours`.
    const char* closeFaces[3] = {"normal", "overl", "push"};
    for (int f = 0; f < 3; ++f)
    {
        const QColor face = faceColours[f];
        list.push_back({std::string("mac_floatingPallet_close_") + closeFaces[f], [face]
                        {
                            return roundButton(kCloseButton, face, grey(50),
                                               [](QPainter& p, QColor ink)
                                               { crossGlyph(p, ink, kCloseButton); });
                        }});
    }
    list.push_back({"mac_floatingPallet_title", []
                    {
                        // Covers the 294-point window and a point beyond each side.
                        QImage image = blank(296, 23);
                        QPainter painter(&image);
                        QLinearGradient gradient(0, 0, 0, 23);
                        gradient.setColorAt(0, grey(225));
                        gradient.setColorAt(1, grey(190));
                        painter.fillRect(0, 0, 296, 23, gradient);
                        painter.setPen(grey(150));
                        // Row 22 is the last of the 23, so the darker line closes the strip at its
                        // lower edge.
                        painter.drawLine(0, 22, 295, 22);
                        return image;
                    }});
    list.push_back({"drag_dot", []
                    {
                        QImage image = blank(8, 8);
                        QPainter painter(&image);
                        painter.setRenderHint(QPainter::Antialiasing);
                        painter.setPen(Qt::NoPen);
                        painter.setBrush(grey(120));
                        painter.drawEllipse(QRectF(1, 1, 6, 6));
                        return image;
                    }});
    list.push_back({"chevron_icon_up", [] { return triangle(11, 7, grey(70), 'u'); }});
    list.push_back({"chevron_icon_down", [] { return triangle(11, 7, grey(70), 'd'); }});
    // The tab strip: 12-point tiles as high as a tab.
    constexpr int kTabHeight = 42;
    const struct
    {
        const char* look;
        int top;
        // The look's text goes into the middle of the file name, and the empty one gives the plain
        // tab: "mac_tab_left" beside "mac_tab_select_left" and "mac_tab_over_left".
        int bottom;
    } looks[3] = {{"", 205, 175}, {"select_", 245, 220}, {"over_", 225, 195}};
    for (const auto& look : looks)
    {
        for (const char* piece : {"left", "center", "right"})
        {
            const int top = look.top;
            const int bottom = look.bottom;
            // The first letter, 'l', 'c' or 'r', is the code tabTile tests, so renaming a piece
            // can change its shape as well as its file name.
            const char p = piece[0];
            list.push_back({std::string("mac_tab_") + look.look + piece,
                            [top, bottom, p] { return tabTile(12, kTabHeight, top, bottom, p); }});
        }
    }
    constexpr int kTabClose = 12;
    const QColor closeInks[2] = {grey(90), grey(40)};
    for (int selected = 0; selected < 2; ++selected)
    {
        for (int f = 0; f < 3; ++f)
        {
            const QColor face = faceColours[f];
            // Selection changes the cross alone, from 90 to the darker 40; the face depends on the
            // button's state `f`.
            const QColor ink = closeInks[selected];
            list.push_back(
                {std::string("mac_closeBtn_") + (selected ? "select_" : "") + faces[f], [face, ink] {
                     return roundButton(kTabClose, face, ink,
                                        [](QPainter& p, QColor i) { crossGlyph(p, i, kTabClose); });
                 }});
        }
    }
    list.push_back({"tab_controll_arrow_normal", [] { return triangle(9, 6, grey(60), 'd'); }});
    list.push_back({"tab_controll_right_normal", [] { return triangle(6, 9, grey(60), 'r'); }});
    list.push_back({"tab_controll_left_normal", [] { return triangle(6, 9, grey(60), 'l'); }});
    list.push_back({"arrow1_open_normal", [] { return triangle(7, 5, grey(50), 'd'); }});
    list.push_back({"arrow1_open_disable", [] { return triangle(7, 5, grey(170), 'd'); }});
    list.push_back({"CursorHandOpen", [] { return handCursor(false); }});
    list.push_back({"CursorHandClose", [] { return handCursor(true); }});
    list.push_back({"CursorZoomIn", [] { return zoomCursor('+'); }});
    list.push_back({"CursorZoomOut", [] { return zoomCursor('-'); }});
    list.push_back({"CursorCantZoom", [] { return zoomCursor('x'); }});
    list.push_back({"CursorAreaSelect", [] {
        return cursorImage([](QPainter& painter) {
            painter.drawLine(QPointF(7.5, 1), QPointF(7.5, 15));
            painter.drawLine(QPointF(1, 8.5), QPointF(14, 8.5));
        });
    }});
    // The list returned by toolIcons() lives until the loop ends, so the name and the shape are
    // copied into the entry.
    for (auto& [name, shape] : toolIcons())
        list.push_back({name, [shape] { return toolIcon(shape); }});
    list.push_back({"CursorColorPickup", [] {
        return cursorImage([](QPainter& painter) {
            painter.drawLine(QPointF(1.5, 14.5), QPointF(10, 6));
            painter.drawRoundedRect(QRectF(9.5, 1.5, 5, 5), 2, 2);
        });
    }});
    return list;
}

} // namespace

// Paints shapes but no text, which is why it needs no application object. It ends with 0 on
// success, 2 for wrong usage and 1 at the first image that can't be written; images committed
// before that stay in the folder.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make_converter_images <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (const Entry& entry : entries())
    {
        const QString path = folder + "/" + QString::fromStdString(entry.name) + ".png";
        // QSaveFile writes to a temporary file and puts it in place on commit, so a failure leaves
        // an earlier image of that name untouched. It does not create the folder, which must
        // exist.
        QSaveFile file(path);
        // The order matters: the image is drawn once the file is open, and the commit is reached
        // after a successful save. A failed step skips the rest.
        if (!file.open(QIODevice::WriteOnly) || !entry.draw().save(&file, "PNG") || !file.commit())
        {
            std::fprintf(stderr, "make_converter_images: cannot write %s\n", path.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
