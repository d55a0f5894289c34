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
    const QFontMetricsF metrics(uiFont(pixelSize));
    return {metrics.horizontalAdvance(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))),
            metrics.height()};
}

TextLine::TextLine(const std::string& utf8, long pixelSize, double width, Cut cut) : m_impl(std::make_unique<Impl>())
{
    if (utf8.empty() || !canLayOut(pixelSize))
    {
        return;
    }
    const QFont font = uiFont(pixelSize);
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    const QFontMetricsF metrics(font);
    const bool cutNeeded = metrics.horizontalAdvance(text) > width;
    if (cut == Cut::ElideTail && cutNeeded)
    {
        text = metrics.elidedText(text, Qt::ElideRight, width);
    }
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_impl->layout.setText(text);
    m_impl->layout.setFont(font);
    m_impl->layout.setTextOption(option);
    m_impl->layout.beginLayout();
    QTextLine line = m_impl->layout.createLine();
    if (line.isValid())
    {
        // A whole line gets room to spare, so rounding in the advances never wraps its last word.
        line.setLineWidth(cutNeeded ? width : metrics.horizontalAdvance(text) + 1.0);
        line.setPosition(QPointF(0, 0));
        m_impl->width = line.naturalTextWidth();
        m_impl->height = line.height();
        m_impl->length = line.textLength();
    }
    m_impl->layout.endLayout();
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
