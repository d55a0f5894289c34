// Draws the browser's tile icons (rating places, colour-label squares, version-count badges) as PNG
// files into the folder given as the only argument. Everything is drawn here from shapes and a small
// pixel font, so the output is the same on every machine whatever fonts it has.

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
constexpr std::array<const char*, 5> kPlus = {"...", ".#.", "###", ".#.", "..."};

constexpr int kBadgeHeight = 14;
constexpr int kGlyphScale = 2; // a glyph is 6 x 10 pixels
const QColor kBadgeFill(72, 72, 72, 230);
const QColor kBadgeInk(255, 255, 255);

QImage blank(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    return image;
}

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
    painter.setPen(Qt::NoPen);
    painter.setBrush(kBadgeFill);
    painter.drawRoundedRect(QRectF(0, 0, width, kBadgeHeight), 4, 4);
    return image;
}

// Two-digit badges: the units icon is the whole plate with its digit at the right; the tens icon,
// drawn over it with the right edges aligned, carries only its digit in the left half.
constexpr int kPairWidth = 20;
constexpr int kTensLeft = 3;
constexpr int kUnitsLeft = 11;
constexpr int kDigitTop = 2;

QImage star(const QColor& colour)
{
    QImage image = blank(10, 10);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPolygonF points;
    for (int i = 0; i < 10; ++i)
    {
        const double radius = (i % 2 == 0) ? 5.0 : 2.1;
        const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        points << QPointF(5.0 + radius * std::cos(angle), 5.3 + radius * std::sin(angle));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPolygon(points);
    return image;
}

QImage dot()
{
    QImage image = blank(10, 10);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(150, 150, 150));
    painter.drawEllipse(QPointF(5, 5), 1.5, 1.5);
    return image;
}

QImage label(const QColor& colour, bool on)
{
    QImage image = blank(14, 14);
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
    painter.drawRoundedRect(QRectF(1.5, 1.5, 11, 11), 2, 2);
    return image;
}

bool save(const QImage& image, const std::string& folder, const std::string& name)
{
    const std::string path = folder + "/" + name;
    // Through a temporary beside the target, so an interrupted build never leaves half an icon.
    QSaveFile file(QString::fromStdString(path));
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
    bool ok = save(dot(), folder, "RateDotSmall.PNG") &&
              save(star(QColor(64, 64, 64)), folder, "RateStarSmall.PNG");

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
        if (n > 0)
        {
            QImage single = plate(kBadgeHeight);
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

    QImage over = plate(27);
    glyph(over, kDigits[9], 2, kDigitTop);
    glyph(over, kDigits[9], 10, kDigitTop);
    glyph(over, kPlus, 18, kDigitTop);
    ok = ok && save(over, folder, badge + "99over.PNG");
    return ok ? 0 : 1;
}
