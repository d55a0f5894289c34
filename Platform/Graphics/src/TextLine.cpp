#include "plat/TextLine.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include "plat/DrawingContext.h"

namespace plat
{

namespace
{

// The family is always named: left empty, the font database picks whatever it likes (a serif here).
QFont uiFont(long pixelSize)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(static_cast<int>(pixelSize));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Wide enough for any one line, well inside the layout's fixed-point range.

bool canLayOut(long pixelSize)
{
    return pixelSize > 0 && pixelSize <= 0x7fff && qGuiApp != nullptr;
}

} // namespace

struct TextLine::Impl
{
    QTextLayout layout;
    double width = 0;
    double height = 0;
    long length = 0;
};

TextLine::Size TextLine::NaturalSize(const std::string& utf8, long pixelSize)
{
    if (utf8.empty() || !canLayOut(pixelSize))
    {
        return {};
    }
    // Measured by the same layout that draws, so a size and a drawn line never disagree.
    const TextLine whole(utf8, pixelSize, kWholeLine, Cut::WordBoundary);
    return {whole.Width(), whole.Height()};
}

TextLine::TextLine(const std::string& utf8, long pixelSize, double width, Cut cut) : m_impl(std::make_unique<Impl>())
{
    if (utf8.empty() || !canLayOut(pixelSize))
    {
        return;
    }
    const QFont font = uiFont(pixelSize);
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // Most texts fit: one layout of the whole text tells so and is the line.
    layOut(text, font, kWholeLine);
    if (m_impl->width <= width)
    {
        return;
    }
    if (cut == Cut::ElideMiddle)
    {
        layOut(QFontMetricsF(font).elidedText(text, Qt::ElideMiddle, width), font, kWholeLine);
        return;
    }
    if (cut == Cut::ElideTail)
    {
        layOut(QFontMetricsF(font).elidedText(text, Qt::ElideRight, width), font, kWholeLine);
    }
    else
    {
        layOut(text, font, width);
    }
}

void TextLine::layOut(const QString& text, const QFont& font, double width)
{
    QTextLayout& layout = m_impl->layout;
    layout.clearLayout();
    layout.setText(text);
    layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    m_impl->width = 0;
    m_impl->height = 0;
    m_impl->length = 0;
    if (line.isValid())
    {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
        m_impl->width = line.naturalTextWidth();
        m_impl->height = line.height();
        m_impl->length = line.textLength();
    }
    layout.endLayout();
}

TextLine::~TextLine() = default;

double TextLine::Width() const
{
    return m_impl->width;
}

double TextLine::Height() const
{
    return m_impl->height;
}

long TextLine::Length() const
{
    return m_impl->length;
}

void TextLine::Draw(DrawingContext& context, double x, double y, int red, int green, int blue) const
{
    if (m_impl->length == 0 || !context.IsValid())
    {
        return;
    }
    QPainter& painter = context.Painter();
    painter.save();
    painter.setPen(QColor(red, green, blue));
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Only the first line: the layout's later lines hold what the cut left out.
    m_impl->layout.lineAt(0).draw(&painter, QPointF(x, y));
    painter.restore();
}

} // namespace plat
