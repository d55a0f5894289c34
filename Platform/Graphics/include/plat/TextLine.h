#pragma once

#include <memory>
#include <string>

class QFont;
class QString;

namespace plat
{

class DrawingContext;

// One line of text in the suite's UI font (DejaVu Sans by pixel size, no hinting: one point is one pixel).
// Laying out needs the GUI application; without one, texts measure (0, 0) and lay out empty. Lines hold no
// QObject, so any thread may make and draw them; a line is immutable once made, but its glyph caches are
// not, so one line is drawn by one thread at a time.
class TextLine
{
public:
    enum class Cut
    {
        WordBoundary, // the words that fit, or the characters that fit when the first word alone does not
        ElideTail,    // the characters that fit with a trailing ellipsis
        ElideMiddle   // the characters that fit from both ends with an ellipsis between
    };

    struct Size
    {
        double width = 0;
        double height = 0;
    };

    // The advance and line height of the whole text (UTF-8) on one line.
    static Size NaturalSize(const std::string& utf8, long pixelSize);

    // A width no line reaches: the text laid out whole, as NaturalSize measures it.
    static constexpr double kWholeLine = 1.0e6;

    // The first line of the text cut to `width`; a text that fits stays whole.
    TextLine(const std::string& utf8, long pixelSize, double width, Cut cut);
    ~TextLine();
    TextLine(const TextLine&) = delete;
    TextLine& operator=(const TextLine&) = delete;

    // The advance of what the line shows, and the line's height.
    double Width() const;
    double Height() const;
    // How many UTF-16 units of the text the line shows (an elided line counts its ellipsis).
    long Length() const;

    // Draws the line with its top-left corner at (x, y) in an opaque colour.
    void Draw(DrawingContext& context, double x, double y, int red, int green, int blue) const;

private:
    void layOut(const QString& text, const QFont& font, double width);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace plat
