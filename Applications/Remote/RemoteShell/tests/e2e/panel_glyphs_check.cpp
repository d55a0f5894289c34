// Checks a grab of the status panel against the font strip: the box of the pixels that differ from the
// ground in AREA must be exactly where the strip's glyphs of TEXT land when drawn centred in RECT.
//   tetherdesk_panel_glyphs GRAB.png IMAGES_DIR TEXT SIZE RECT_X RECT_Y RECT_W RECT_H [AREA_X AREA_Y AREA_W
//   AREA_H]
// The ground is the grab's pixel at AREA's top-left corner (RECT when no AREA is given). Exit code 0 when
// the boxes are equal, 1 with both boxes on stderr when not, 2 for bad input.

#include <QImage>
#include <QRect>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "StripInk.h"

namespace
{

std::string Box(const QRect& box)
{
    if (box.isEmpty())
        return "(none)";
    return std::to_string(box.left()) + "," + std::to_string(box.top()) + " " + std::to_string(box.width()) +
           "x" + std::to_string(box.height());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 9 && argc != 13)
    {
        std::fprintf(stderr,
                     "usage: tetherdesk_panel_glyphs GRAB.png IMAGES_DIR TEXT SIZE X Y W H [X Y W H]\n");
        return 2;
    }
    const QString images = QString::fromLocal8Bit(argv[2]);
    const std::string text = argv[3];
    const int size = std::atoi(argv[4]);
    const QRect rect(std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]), std::atoi(argv[8]));
    const QRect area =
        argc == 13 ? QRect(std::atoi(argv[9]), std::atoi(argv[10]), std::atoi(argv[11]), std::atoi(argv[12]))
                   : rect;

    const QImage grab = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    const QImage strip(images + QStringLiteral("/Text_%1pt.png").arg(size));
    if (grab.isNull() || strip.isNull() || !grab.rect().contains(area))
    {
        std::fprintf(stderr, "tetherdesk_panel_glyphs: cannot read the grab, the strip or its boxes\n");
        return 2;
    }
    const std::map<char, rstest::StripGlyph> glyphs = rstest::ReadStripGlyphs(images, size);
    // Where the strip puts the ink of the text, centred in the rectangle.
    const std::optional<QRect> expected = rstest::ExpectedStripInk(glyphs, strip, text, rect);
    if (!expected)
    {
        std::fprintf(stderr, "tetherdesk_panel_glyphs: a character of \"%s\" has no glyph\n", text.c_str());
        return 2;
    }

    // Where the grab has it.
    const QRect ink = rstest::InkBox(grab, area, grab.pixel(area.topLeft()));

    if (ink != *expected)
    {
        std::fprintf(stderr, "tetherdesk_panel_glyphs: \"%s\" expected at %s, found at %s\n", text.c_str(),
                     Box(*expected).c_str(), Box(ink).c_str());
        return 1;
    }
    return 0;
}
