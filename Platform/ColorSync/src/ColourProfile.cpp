/*
 * Holds one Little CMS profile handle, taken from a file, from memory or from the built-in sRGB
 * profile, and closes it once. A failed open gives an object with a null handle, on which Close
 * and the intent setter do nothing and the intent getter answers 0. Moving hands the handle over
 * and leaves null behind.
 */
#include "plat/ColourProfile.h"

#include <lcms2.h>

#include <limits>
#include <utility>

namespace plat
{

ColourProfile::~ColourProfile()
{
    Close();
}

ColourProfile::ColourProfile(ColourProfile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
{
}

ColourProfile& ColourProfile::operator=(ColourProfile&& other) noexcept
{
    if (this != &other)
    {
        Close();
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

ColourProfile ColourProfile::OpenFile(const std::string& path)
{
    if (path.empty())
    {
        return ColourProfile();
    }
    return ColourProfile(cmsOpenProfileFromFile(path.c_str(), "r"));
}

ColourProfile ColourProfile::OpenMemory(const void* data, std::size_t size)
{
    // Little CMS takes a 32-bit size, so a larger buffer is refused: the cast below would cut 4
    // GiB + 100 bytes down to 100.
    if (data == nullptr || size == 0 || size > std::numeric_limits<cmsUInt32Number>::max())
    {
        return ColourProfile();
    }
    return ColourProfile(cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(size)));
}

ColourProfile ColourProfile::SRGB()
{
    return ColourProfile(cmsCreate_sRGBProfile());
}

void ColourProfile::Close()
{
    if (m_handle != nullptr)
    {
        cmsCloseProfile(m_handle);
        m_handle = nullptr;
    }
}

std::uint32_t ColourProfile::RenderingIntent() const
{
    return m_handle == nullptr ? 0 : cmsGetHeaderRenderingIntent(m_handle);
}

void ColourProfile::SetRenderingIntent(std::uint32_t intent)
{
    if (m_handle != nullptr)
    {
        cmsSetHeaderRenderingIntent(m_handle, intent);
    }
}

} // namespace plat
