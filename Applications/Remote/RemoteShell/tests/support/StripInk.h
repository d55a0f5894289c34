#pragma once
// The status panel's bitmap-font strips as the build's image tool draws them: the glyph boxes of the
// tool's table, and where the ink of a text lands when its glyphs are drawn centred in a rectangle (the
// panel's default alignment), read from the strip's own alpha. Test code only.

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QString>

#include <map>
#include <optional>
#include <string>

namespace rstest
{

struct StripGlyph
{
    int x = 0;
    int width = 0;
    int height = 0;
};

// The glyphs of one size from "Text_glyphs.json" in `images`; empty when the table cannot be read.
inline std::map<char, StripGlyph> ReadStripGlyphs(const QString& images, long size)
{
    std::map<char, StripGlyph> glyphs;
    QFile file(images + QStringLiteral("/Text_glyphs.json"));
    if (!file.open(QIODevice::ReadOnly))
        return glyphs;
    const QJsonArray list = QJsonDocument::fromJson(file.readAll())
                                .object()
                                .value(QStringLiteral("Text_%1pt").arg(size))
                                .toArray();
    for (const QJsonValue& value : list)
    {
        const QJsonObject g = value.toObject();
        const QByteArray character = g.value("char").toString().toLatin1();
        if (character.size() == 1)
            glyphs[character.at(0)] = {g.value("x").toInt(), g.value("width").toInt(),
                                       g.value("height").toInt()};
    }
    return glyphs;
}

// The box of the pixels in `area` whose colour is not `ground` (alpha ignored).
inline QRect InkBox(const QImage& image, const QRect& area, QRgb ground)
{
    QRect box;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != (ground & 0xFFFFFF))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The box of the ink of `text` drawn from `strip` centred in `rect`; nothing when a character has no glyph.
inline std::optional<QRect> ExpectedStripInk(const std::map<char, StripGlyph>& glyphs, const QImage& strip,
                                             const std::string& text, const QRect& rect)
{
    int width = 0;
    int height = 0;
    for (const char c : text)
    {
        const auto found = glyphs.find(c);
        if (found == glyphs.end())
            return std::nullopt;
        width += found->second.width;
        height = found->second.height;
    }
    int x = rect.left() + (rect.width() - width) / 2;
    const int y = rect.top() + (rect.height() - height) / 2;
    QRect box;
    for (const char c : text)
    {
        const StripGlyph& g = glyphs.at(c);
        for (int gy = 0; gy < g.height && gy < strip.height(); ++gy)
            for (int gx = 0; gx < g.width && g.x + gx < strip.width(); ++gx)
                if (qAlpha(strip.pixel(g.x + gx, gy)) > 0)
                    box |= QRect(x + gx, y + gy, 1, 1);
        x += g.width;
    }
    return box;
}

} // namespace rstest
