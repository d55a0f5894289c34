/*
 * Links two RGB profiles into a Little CMS transform and runs 8-bit RGBA pixels through it in
 * place. Build has to succeed before MatchRGBA8 can do any work; a Dispose, a failed Build or a
 * move out of the object leaves the transform null, which MatchRGBA8 answers with a status.
 */
#include "plat/ColourWorld.h"

#include <lcms2.h>

#include <limits>
#include <utility>

namespace plat
{

ColourWorld::~ColourWorld()
{
    Dispose();
}

ColourWorld::ColourWorld(ColourWorld&& other) noexcept
    : m_transform(std::exchange(other.m_transform, nullptr))
{
}

ColourWorld& ColourWorld::operator=(ColourWorld&& other) noexcept
{
    if (this != &other)
    {
        Dispose();
        m_transform = std::exchange(other.m_transform, nullptr);
    }
    return *this;
}

void ColourWorld::Dispose()
{
    if (m_transform != nullptr)
    {
        cmsDeleteTransform(m_transform);
        m_transform = nullptr;
    }
}

int ColourWorld::Build(const ColourProfile& input, const ColourProfile& output)
{
    // The old transform goes first, so a failure below leaves the world empty instead of still
    // matching with the earlier profiles.
    Dispose();
    if (!input.IsOpen() || !output.IsOpen() || cmsGetColorSpace(input.Handle()) != cmsSigRgbData ||
        cmsGetColorSpace(output.Handle()) != cmsSigRgbData)
    {
        return colourNoProfile;
    }
    // The alpha byte is an extra channel that an in-place transform leaves as it is. Without the
    // one-pixel cache the transform keeps no state between calls, so threads may share it.
    m_transform = cmsCreateTransform(input.Handle(), TYPE_RGBA_8, output.Handle(), TYPE_RGBA_8,
                                     cmsGetHeaderRenderingIntent(input.Handle()), cmsFLAGS_NOCACHE);
    return m_transform != nullptr ? colourOk : colourNoWorld;
}

int ColourWorld::MatchRGBA8(unsigned char* pixels, std::uint32_t width, std::uint32_t height,
                            std::size_t rowBytes) const
{
    if (m_transform == nullptr)
    {
        return colourNoWorld;
    }
    if (width == 0 || height == 0)
    {
        return colourOk;
    }
    // Dividing the pitch avoids a 32-bit overflow in width * 4. For 37 pixels, 147 / 4 = 36 is
    // refused and 148 / 4 = 37 passes.
    if (pixels == nullptr || rowBytes / 4 < width)
    {
        return colourBadBitmap;
    }
    constexpr std::uint64_t kMaxCount = std::numeric_limits<cmsUInt32Number>::max();
    // Widened before the multiplication: 65536 x 65536 pixels make 2^32, which would wrap to 0 in
    // 32 bits and is one more than a single call can count.
    const std::uint64_t count = std::uint64_t{width} * height;
    if (rowBytes == std::size_t{width} * 4 && count <= kMaxCount)
    {
        // Contiguous rows: one run over the whole buffer.
        cmsDoTransform(m_transform, pixels, pixels, static_cast<cmsUInt32Number>(count));
    }
    else if (rowBytes <= kMaxCount)
    {
        cmsDoTransformLineStride(m_transform, pixels, pixels, width, height,
                                 static_cast<cmsUInt32Number>(rowBytes),
                                 static_cast<cmsUInt32Number>(rowBytes), 0, 0);
    }
    else
    {
        // Reached only when the pitch itself does not fit 32 bits. Each row gets its own call, its
        // offset computed in size_t.
        for (std::uint32_t y = 0; y < height; ++y)
        {
            unsigned char* row = pixels + y * rowBytes;
            cmsDoTransform(m_transform, row, row, width);
        }
    }
    return colourOk;
}

} // namespace plat
