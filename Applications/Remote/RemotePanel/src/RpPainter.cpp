/*
 * Paints fills, pictures and text with Qt onto a view's backing bitmap, and loads and recolours
 * pictures. Fills and frames come down to Fill, and pictures to the DrawImage with a source
 * rectangle; these two and DrawSimpleText take their drawing context from Context and do nothing
 * without one. Each restores the QPainter's state through Saved, so one call's opacity, font or
 * clip does not reach the next. DrawBitmapText tries the shared bitmap font first and turns to
 * DrawSimpleText when that draws nothing. Bundle pictures stay in a process-wide cache until
 * RpForgetBundleImages empties it.
 */
#include "RpPainter.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <QTextOption>

#include <cstring>
#include <map>
#include <string>

#include "RpBitmapText.h"
#include "plat/Bitmap.h"
#include "plat/DrawingContext.h"
#include "plat/NativeView.h"
#include "plat/StandardFolders.h"

// The header's extern declarations give these constants external linkage; const alone would keep
// them local to this file.
const XpColor g_blackColor(0, 0, 0, 255);
const XpColor g_darkGrayColor(67, 67, 67, 255);
const XpColor g_whiteColor(255, 255, 255, 255);
const XpColor g_orangeColor(255, 89, 15, 255);
const XpColor g_darkOrangeColor(59, 21, 3, 255);

namespace
{

// By the file found; a file that cannot be read is kept as null too.
std::map<std::string, RpImage>& BundleImages()
{
    // Made on the first call, so it is ready even for a caller that runs during static
    // initialisation.
    static std::map<std::string, RpImage> images;
    return images;
}

QColor ToQColor(const XpColor& colour)
{
    // QColor takes components from 0 to 255 and does not clamp: a value outside that range makes
    // the whole colour invalid.
    return QColor(static_cast<int>(colour.GetIntRed()), static_cast<int>(colour.GetIntGreen()),
                  static_cast<int>(colour.GetIntBlue()), static_cast<int>(colour.GetIntAlpha()));
}

// Saves the painter's state for one operation and puts it back after.
class Saved
{
public:
    explicit Saved(QPainter& painter) : m_painter(painter) { m_painter.save(); }
    ~Saved() { m_painter.restore(); }
    // A copy would call restore a second time for a single save.
    Saved(const Saved&) = delete;
    Saved& operator=(const Saved&) = delete;

private:
    QPainter& m_painter;
};

} // namespace

RpImage RpBundleImage(const char* name)
{
    if (name == nullptr || *name == '\0')
    {
        return nullptr;
    }
    // Asked for on each call, so a changed resource folder takes effect at once.
    const std::string resources = plat::ResourceFolder();
    if (resources.empty())
    {
        return nullptr;
    }
    const std::string images =
        plat::FindEntryNoCase(plat::FindEntryNoCase(resources, "Tetherdesk"), "Images");
    const std::string path =
        images.empty() ? std::string() : plat::FindEntryNoCase(images, std::string(name) + ".png");
    if (path.empty())
    {
        return nullptr;
    }
    auto& cache = BundleImages();
    // The key is the path found, not the name asked for, so spellings that lead to the same file
    // share one picture. A missing file is not remembered, while an unreadable one stays null
    // until the cache is emptied.
    auto found = cache.find(path);
    if (found == cache.end())
    {
        found = cache.emplace(path, RpImage(plat::LoadImageFile(path))).first;
    }
    return found->second;
}

void RpForgetBundleImages()
{
    // Pictures still in use live on through their shared pointers; only the cache lets go of them.
    BundleImages().clear();
}

RpImage RpRecolourWhite(const plat::Bitmap& image, const XpColor& colour)
{
    const long width = image.Width();
    const long height = image.Height();
    auto copy = plat::Bitmap::Create(width, height, width * 4, false);
    if (!copy)
    {
        return nullptr;
    }
    // Straight components, so "pure white" means the same whatever the pixel's alpha.
    const QImage source = image.Image().convertToFormat(QImage::Format_RGBA8888);
    const auto red = static_cast<unsigned char>(colour.GetIntRed());
    const auto green = static_cast<unsigned char>(colour.GetIntGreen());
    const auto blue = static_cast<unsigned char>(colour.GetIntBlue());
    for (long y = 0; y < height; ++y)
    {
        const unsigned char* in = source.constScanLine(static_cast<int>(y));
        unsigned char* out = copy->Data() + y * copy->RowBytes();
        // Copied row by row through each image's own row start, because the two may pad their rows
        // differently.
        std::memcpy(out, in, static_cast<std::size_t>(width) * 4);
        for (long x = 0; x < width; ++x, out += 4)
        {
            // The bytes run red, green, blue, alpha, so out[3] stays as copied. White at alpha 128
            // passes this test, whereas premultiplied it would read 128, 128, 128. A near-white
            // 254 keeps its colour.
            if (out[0] == 255 && out[1] == 255 && out[2] == 255)
            {
                out[0] = red;
                out[1] = green;
                out[2] = blue;
            }
        }
    }
    return RpImage(std::move(copy));
}

// --- RpPainter --------------------------------------------------------------------------------------

RpPainter::RpPainter(RpSurface* surface) : m_surface(surface)
{
}

// Defined here because the header only forward-declares plat::DrawingContext, and unique_ptr needs
// the complete type to delete it.
RpPainter::~RpPainter() = default;

plat::DrawingContext* RpPainter::Context()
{
    // Once made, the context stays with the bitmap it was made on, and the view is not asked
    // again. While there is none, each drawing call tries anew.
    if (!m_context)
    {
        plat::NativeView* view = m_surface != nullptr ? m_surface->GetHandle() : nullptr;
        plat::Bitmap* backing = view != nullptr ? view->Backing() : nullptr;
        if (backing == nullptr)
        {
            return nullptr;
        }
        m_context = std::make_unique<plat::DrawingContext>(*backing);
        if (!m_context->IsValid())
        {
            // Dropped so that the next call starts afresh and does not return an invalid context.
            m_context.reset();
            return nullptr;
        }
    }
    return m_context.get();
}

void RpPainter::Fill(long left, long top, long right, long bottom, const XpColor& colour)
{
    // Callers rely on empty strips being dropped: FillRoundRect on a rectangle two pixels high
    // passes a middle strip of height 0.
    if (right <= left || bottom <= top)
    {
        return;
    }
    plat::DrawingContext* context = Context();
    if (context == nullptr)
    {
        return;
    }
    QPainter& painter = context->Painter();
    Saved saved(painter);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // QRect takes a width here, which fits the exclusive right edge: left 10 and right 14 fill
    // columns 10 to 13.
    painter.fillRect(QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                           static_cast<int>(bottom - top)),
                     ToQColor(colour));
}

void RpPainter::FillRect(const XpRectTemplate<long>& r, const XpColor& colour)
{
    Fill(r.left, r.top, r.right, r.bottom, colour);
}

void RpPainter::FillRoundRect(const XpRectTemplate<long>& r, const XpColor& colour)
{
    // For 10 by 5 pixels this gives a top and a bottom row of 8 and three full rows of 10 between
    // them. From height 2 up the strips do not overlap, so a translucent colour blends once per
    // pixel.
    Fill(r.left + 1, r.top, r.right - 1, r.top + 1, colour);
    Fill(r.left + 1, r.bottom - 1, r.right - 1, r.bottom, colour);
    Fill(r.left, r.top + 1, r.right, r.bottom - 1, colour);
}

void RpPainter::FrameRect(const XpRectTemplate<long>& r, const XpColor& colour)
{
    // A rectangle from 0, 0 to 10, 5 gets rows 0 and 4 and columns 0 and 9.
    Fill(r.left, r.top, r.right, r.top + 1, colour);
    Fill(r.left, r.bottom - 1, r.right, r.bottom, colour);
    Fill(r.left, r.top, r.left + 1, r.bottom, colour);
    Fill(r.right - 1, r.top, r.right, r.bottom, colour);
}

void RpPainter::RoundRect(const XpRectTemplate<long>& r, const XpColor& colour)
{
    // With left 10 and right 50 the side bars take columns 8 and 9, and 50 and 51. Whatever lies
    // within two pixels of the rectangle is painted over.
    Fill(r.left - 2, r.top - 2, r.right + 2, r.top, colour);
    Fill(r.left - 2, r.bottom, r.right + 2, r.bottom + 2, colour);
    Fill(r.left - 2, r.top - 2, r.left, r.bottom + 2, colour);
    Fill(r.right, r.top - 2, r.right + 2, r.bottom + 2, colour);
}

void RpPainter::DrawImage(const plat::Bitmap* image, long dx, long dy, long dw, long dh, long sx, long sy,
                          long sw, long sh, unsigned char alpha)
{
    // Spacers of the bitmap font end here, as their height is 0.
    if (image == nullptr || dw < 1 || dh < 1 || sw < 1 || sh < 1)
    {
        return;
    }
    plat::DrawingContext* context = Context();
    if (context == nullptr)
    {
        return;
    }
    QPainter& painter = context->Painter();
    Saved saved(painter);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Without smoothing, a scaled picture keeps hard pixel edges, and a glyph takes no colour from
    // the marker column beside it.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Multiplies with the picture's own alpha; 51 gives an opacity of 0.2.
    painter.setOpacity(alpha / 255.0);
    painter.drawImage(
        QRect(static_cast<int>(dx), static_cast<int>(dy), static_cast<int>(dw), static_cast<int>(dh)),
        image->Image(),
        QRect(static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(sw), static_cast<int>(sh)));
}

void RpPainter::DrawImage(const plat::Bitmap* image, long x, long y, long w, long h, unsigned char alpha)
{
    if (image == nullptr)
    {
        return;
    }
    DrawImage(image, x, y, w, h, 0, 0, image->Width(), image->Height(), alpha);
}

void RpPainter::DrawImage(const plat::Bitmap* image, const XpRectTemplate<long>& rect, unsigned char alpha,
                          bool fit)
{
    if (image == nullptr)
    {
        return;
    }
    if (!fit)
    {
        DrawImage(image, rect.left, rect.top, rect.Width(), rect.Height(), alpha);
        return;
    }
    long width = 0;
    long height = 0;
    // GetFitRect writes the size to use into width and height, and the space left over is split
    // evenly: a width of 60 in a rectangle of 100 starts 20 pixels in.
    XpRectTemplate<long>::GetFitRect(image->Width(), image->Height(), rect.Width(), rect.Height(), width,
                                     height);
    DrawImage(image, rect.left + (rect.Width() - width) / 2, rect.top + (rect.Height() - height) / 2, width,
              height, alpha);
}

void RpPainter::DrawSimpleText(const XpStringT<char>& text, const XpRectTemplate<long>& rect, long size,
                               long flags, const XpColor& colour)
{
    // Size 0 has to stop here because setPixelSize needs a positive number. A negative size counts
    // by its magnitude, so -12 and 12 give the same font.
    if (text.IsEmpty() || size == 0 || rect.Width() < 1 || rect.Height() < 1)
    {
        return;
    }
    plat::DrawingContext* context = Context();
    if (context == nullptr)
    {
        return;
    }
    QPainter& painter = context->Painter();
    Saved saved(painter);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(static_cast<int>(size > 0 ? size : -size));
    const QFontMetrics metrics(font);
    QString line = QString::fromUtf8(static_cast<const char*>(text), static_cast<int>(text.Length()));
    if ((flags & 0x100) != 0)
    {
        // Shortened before it is placed, so that the alignment works on the text with its
        // ellipsis.
        line = metrics.elidedText(line, Qt::ElideRight, static_cast<int>(rect.Width()));
    }
    int horizontal = Qt::AlignLeft;
    if ((flags & 0x2) != 0)
    {
        horizontal = Qt::AlignRight;
    }
    else if ((flags & 0x1) != 0)
    {
        horizontal = Qt::AlignHCenter;
    }
    const long textHeight = metrics.height();
    QRect box(static_cast<int>(rect.left), static_cast<int>(rect.top), static_cast<int>(rect.Width()),
              static_cast<int>(rect.Height()));
    if ((flags & 0x8) != 0)
    {
        // setTop moves only the top edge, which leaves a box one line high at the bottom: bottom
        // 40 with a text height of 15 puts the top at 25.
        box.setTop(static_cast<int>(rect.bottom - textHeight));
    }
    else if ((flags & 0x4) != 0)
    {
        box.setHeight(static_cast<int>(textHeight));
    }
    painter.setFont(font);
    painter.setPen(ToQColor(colour));
    // Text wider than the box is cut at its edges instead of running into neighbouring items.
    painter.setClipRect(box);
    painter.drawText(box, horizontal | Qt::AlignTop | Qt::TextSingleLine, line);
}

void RpPainter::DrawBitmapText(const XpStringT<char>& text, const XpRectTemplate<long>& rect, long size,
                               long flags, const XpColor& colour)
{
    // One placed item is enough to stay with the bitmap font, which leaves out characters it has
    // no glyph for.
    if (!SharedBitmapText().Draw(this, text, rect, size, flags, colour))
    {
        DrawSimpleText(text, rect, size, flags, colour);
    }
}

RpBitmapText& RpPainter::SharedBitmapText()
{
    // All painters share this instance, so the strips and layouts it has cached serve the next
    // painter as well.
    static RpBitmapText text;
    return text;
}
