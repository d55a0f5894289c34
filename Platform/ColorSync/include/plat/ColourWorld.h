#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/ColourProfile.h"

namespace plat
{

// Statuses of the colour worlds; 0 is success.
enum : int
{
    colourOk = 0,
    colourNoProfile = -1, // a profile is missing, not open, or not an RGB profile
    colourNoWorld = -2,   // the module could not link the two profiles
    colourBadBitmap = -3, // null pixels or a row shorter than its pixels
};

// A transform from an input to an output profile with the input's rendering intent. It keeps
// no per-call state, so several threads may match through one world at the same time.
class ColourWorld
{
public:
    ColourWorld() = default;
    ~ColourWorld();
    ColourWorld(ColourWorld&& other) noexcept;
    ColourWorld& operator=(ColourWorld&& other) noexcept;
    ColourWorld(const ColourWorld&) = delete;
    ColourWorld& operator=(const ColourWorld&) = delete;

    // Replaces this world; on failure it is left empty and the status says why.
    int Build(const ColourProfile& input, const ColourProfile& output);
    void Dispose();
    bool IsBuilt() const { return m_transform != nullptr; }

    // Matches 8-bit RGBA pixels in place (red, green, blue, alpha; alpha untouched), rows
    // `rowBytes` apart. An empty world or a bad bitmap gives a non-zero status.
    int MatchRGBA8(unsigned char* pixels, std::uint32_t width, std::uint32_t height,
                   std::size_t rowBytes) const;

private:
    void* m_transform = nullptr;
};

} // namespace plat
