/*
 * Picks the picture a button paints for its state, and loads those pictures. Three classes answer
 * the same questions, background, foreground and size, but lay out m_images differently, so the
 * index arithmetic in GetImageBG must match the order in which the setters fill the array. The
 * icon kind can share one picture over its slots and derives a greyed one for the disabled state;
 * the other two load eight named pictures through loadFaces. Pictures must be set before a button
 * asks, since slots are handed out as they are.
 */
#include "ButtonImageMng.h"

#include <cstdint>
#include <initializer_list>

#include "XpPixmap.h"

namespace
{

// The position of a name in the list decides its slot, and so the state that shows it. The count
// is not checked here: a list may hold at most eight names.
void loadFaces(XpSharedPtr<GaUIPainterPixmap> (&images)[8], std::initializer_list<const XpStringT<char>*> names)
{
    long i = 0;
    for (const XpStringT<char>* name : names)
    {
        images[i++] = XpSharedPtr<GaUIPainterPixmap>(new GaUIPainterPixmap(*name));
    }
}

template <class Painter>
XpSharedPtr<GaUIPainter> asPainter(const XpSharedPtr<Painter>& image)
{
    return XpSharedPtr<GaUIPainter>(image);
}

// Off normal, hovered and pressed, then the same three while on, at index 0, 1, 2 and 3, 4, 5.
long faceIndex(bool pressed, bool hover, bool on)
{
    // Pressed wins over hover, as both can be set together. On and hovered gives 3 + 1 = 4.
    const long state = pressed ? 2 : hover ? 1 : 0;
    return (on ? 3 : 0) + state;
}

} // namespace

// The tests run by rank: disabled beats pressed, pressed beats on or off, and hover matters only
// while the button is on.
XpSharedPtr<GaUIPainter> ButtonImageMng_Icon::GetImageBG(bool enabled, bool pressed, bool hover, bool on)
{
    if (!enabled)
    {
        return asPainter(m_disabled);
    }
    if (pressed)
    {
        return asPainter(m_images[3]);
    }
    if (!on)
    {
        return asPainter(m_images[0]);
    }
    return asPainter(hover ? m_images[3] : m_images[2]);
}

XpSharedPtr<GaUIPainter> ButtonImageMng_Icon::GetImageFG(bool, bool, bool, bool)
{
    return XpSharedPtr<GaUIPainter>();
}

XpSizeTemplate<long> ButtonImageMng_Icon::GetButtonSize()
{
    return XpSizeTemplate<long>(22, 22);
}

void ButtonImageMng_Icon::setPixmapsFromResource(const XpStringT<char>& name)
{
    setAllPixmaps(XpSharedPtr<GaUIPainterXpPixmap>(new GaUIPainterXpPixmap(name)));
}

// Overwrites what setStatePixmap and setGreyedDisabledPixmap stored before, so calls that set
// single states must come after this one.
void ButtonImageMng_Icon::setAllPixmaps(const XpSharedPtr<GaUIPainterXpPixmap>& image)
{
    for (XpSharedPtr<GaUIPainterXpPixmap>& slot : m_images)
    {
        slot = image;
    }
    setGreyedDisabledPixmap(createGreyedDisabledPixmap(image));
}

void ButtonImageMng_Icon::setGreyedDisabledPixmap(const XpSharedPtr<GaUIPainterXpPixmap>& image)
{
    m_disabled = image;
}

// Slots count from 1 here: slot 4 sets m_images[3], the pressed face. Other numbers are ignored,
// and the disabled picture is not derived anew.
void ButtonImageMng_Icon::setStatePixmap(long slot, const XpSharedPtr<GaUIPainterXpPixmap>& image)
{
    if (slot >= 1 && slot <= 4)
    {
        m_images[slot - 1] = image;
    }
}

// Works on a clone, so the source keeps its colours. The result is empty when there is no source
// or the clone holds no 32-bit pixels; setAllPixmaps then stores that empty pointer as the
// disabled picture.
XpSharedPtr<GaUIPainterXpPixmap>
ButtonImageMng_Icon::createGreyedDisabledPixmap(const XpSharedPtr<GaUIPainterXpPixmap>& source)
{
    if (!source)
    {
        return XpSharedPtr<GaUIPainterXpPixmap>();
    }
    const XpSharedPtr<XpPixmapBase> clone = source->ClonePixmap();
    if (!clone || !XpPixmapHoldsPixels(*clone) || clone->GetPlaneDepth(0) != 32)
    {
        return XpSharedPtr<GaUIPainterXpPixmap>();
    }
    const XpPlaneBase* plane = clone->GetPlane(0);
    auto* rows = static_cast<std::uint8_t*>(plane->m_data);
    for (long y = 0; y < plane->m_height; ++y)
    {
        // Rows start m_rowBytes apart, which can be more than four bytes per pixel of width.
        std::uint8_t* p = rows + y * plane->m_rowBytes;
        for (long x = 0; x < plane->m_width; ++x, p += 4)
        {
            // The red weight in single precision, the sum in double: the grey level depends on both.
            const double sum = static_cast<double>(static_cast<float>(p[0]) * 0.3f) + p[1] * 0.59 + p[2] * 0.11;
            const long grey = static_cast<long>(sum);
            // Halving and adding 127 squeezes the grey into the light range 127 to 254. Bytes 200,
            // 100, 50 sum to 124.5, cut to 124, and give 62 + 127 = 189.
            const auto level = static_cast<std::uint8_t>((grey % 256) / 2 + 127);
            p[0] = p[1] = p[2] = level;
            // Three quarters, rounded down: 255 becomes 191.
            p[3] = static_cast<std::uint8_t>(static_cast<int>(p[3] * 0.75));
        }
    }
    return XpSharedPtr<GaUIPainterXpPixmap>(new GaUIPainterXpPixmap(clone));
}

XpSharedPtr<GaUIPainter> ButtonImageMng_Icon_BG::GetImageBG(bool, bool pressed, bool hover, bool on)
{
    return asPainter(m_images[faceIndex(pressed, hover, on)]);
}

// The two foregrounds sit behind the six faces that faceIndex addresses.
XpSharedPtr<GaUIPainter> ButtonImageMng_Icon_BG::GetImageFG(bool, bool, bool, bool on)
{
    return asPainter(m_images[on ? 7 : 6]);
}

XpSizeTemplate<long> ButtonImageMng_Icon_BG::GetButtonSize()
{
    return m_images[3] ? m_images[3]->Size() : XpSizeTemplate<long>(0, 0);
}

// The order is fixed by faceIndex: n1 to n3 are the off faces, n4 to n6 the on faces, n7 and n8
// the off and on foregrounds.
void ButtonImageMng_Icon_BG::setPixmapsFromResource(const XpStringT<char>& n1, const XpStringT<char>& n2,
                                                    const XpStringT<char>& n3, const XpStringT<char>& n4,
                                                    const XpStringT<char>& n5, const XpStringT<char>& n6,
                                                    const XpStringT<char>& n7, const XpStringT<char>& n8)
{
    loadFaces(m_images, {&n1, &n2, &n3, &n4, &n5, &n6, &n7, &n8});
}

XpSharedPtr<GaUIPainter> ButtonImageMng_Image::GetImageBG(bool enabled, bool pressed, bool hover, bool on)
{
    // Off: normal, hovered, pressed, disabled at 0 to 3; on: the same at 4 to 7.
    const long base = on ? 4 : 0;
    if (!enabled)
    {
        return asPainter(m_images[base + 3]);
    }
    // On and pressed gives 4 + 2 = 6.
    return asPainter(m_images[base + (pressed ? 2 : hover ? 1 : 0)]);
}

XpSharedPtr<GaUIPainter> ButtonImageMng_Image::GetImageFG(bool, bool, bool, bool)
{
    return XpSharedPtr<GaUIPainter>();
}

XpSizeTemplate<long> ButtonImageMng_Image::GetButtonSize()
{
    return m_images[0] ? m_images[0]->Size() : XpSizeTemplate<long>(0, 0);
}

void ButtonImageMng_Image::setPixmapsFromResource(const XpStringT<char>& n1, const XpStringT<char>& n2,
                                                  const XpStringT<char>& n3, const XpStringT<char>& n4,
                                                  const XpStringT<char>& n5, const XpStringT<char>& n6,
                                                  const XpStringT<char>& n7, const XpStringT<char>& n8)
{
    loadFaces(m_images, {&n1, &n2, &n3, &n4, &n5, &n6, &n7, &n8});
}
