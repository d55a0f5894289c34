#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat
{

// A profile opened by the colour-management module, held in memory. Changes (such as the
// rendering intent) stay in memory and never reach the file. Move-only; one thread at a time.
class ColourProfile
{
public:
    ColourProfile() = default;
    ~ColourProfile();
    ColourProfile(ColourProfile&& other) noexcept;
    ColourProfile& operator=(ColourProfile&& other) noexcept;
    ColourProfile(const ColourProfile&) = delete;
    ColourProfile& operator=(const ColourProfile&) = delete;

    // A profile that is not open when the file cannot be read or is not a profile.
    static ColourProfile OpenFile(const std::string& path);
    static ColourProfile OpenMemory(const void* data, std::size_t size);
    // The module's built-in sRGB profile.
    static ColourProfile SRGB();

    bool IsOpen() const { return m_handle != nullptr; }
    void Close();

    // The header's rendering intent (0 perceptual, 1 relative colorimetric, 2 saturation,
    // 3 absolute colorimetric); 0 for a profile that is not open, which the setter ignores.
    std::uint32_t RenderingIntent() const;
    void SetRenderingIntent(std::uint32_t intent);

    // The module's own handle, for the colour world.
    void* Handle() const { return m_handle; }

private:
    explicit ColourProfile(void* handle) : m_handle(handle) {}

    void* m_handle = nullptr;
};

} // namespace plat
