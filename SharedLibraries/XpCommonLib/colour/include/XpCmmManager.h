#pragma once

#include <cstdint>

#include "XpColorErrors.h"
#include "XpPixmap.h"
#include "XpString.h"
#include "plat/ColourProfile.h"
#include "plat/ColourWorld.h"

// Where a profile comes from: a path-based location. The whole path is kept, however long, so a
// long path is never cut into the name of another file.
struct XpCmmProfileLocation
{
    enum : int16_t
    {
        locationPath = 5,
    };
    int16_t m_locType = locationPath;
    XpStringT<char> m_path;
};

// Matches the colours of 8-bit RGBA pixmaps in place from an input to an output ICC profile.
// The colour world is rebuilt at once whenever a profile or the rendering intent changes; it
// takes its intent from the input profile's header (in memory only, never the file).
// No lock: setting profiles must not overlap matching, but several threads may match at once.
class XpCmmManager
{
public:
    XpCmmManager();
    XpCmmManager(const XpStringT<char>& input, const XpStringT<char>& output);
    XpCmmManager(const XpStringT<char>& input, const XpStringT<char>& output, int intent);
    virtual ~XpCmmManager();
    XpCmmManager(const XpCmmManager&) = delete;
    XpCmmManager& operator=(const XpCmmManager&) = delete;

    // A profile that cannot be opened is not reported here: the colour world is then missing
    // and matching answers xperrColorMatchFailed. Each returns the status of provide().
    long set_input_profile(const XpStringT<char>& path);
    long set_output_profile(const XpStringT<char>& path);
    long set_profiles(const XpStringT<char>& input, const XpStringT<char>& output);
    // 0 perceptual, 1 relative colorimetric, 2 saturation, 3 absolute colorimetric; any other
    // value is ignored and nothing is rebuilt.
    void set_rendering_intent(int intent);
    int get_rendering_intent() const { return m_intent; }

    // Builds the colour world from the two profiles: 0, or the platform's non-zero status, in
    // which case no world is held.
    long provide();

    // The pixmap must be 8-bit RGBA. 0, or xperrColorMatchFailed without a colour world, for
    // another kind of pixmap, or for a rectangle that does not lie inside the pixmap.
    long convert_use_pixmap(XpPixmapBase* pixmap);
    long convert_use_pixmap(XpPixmapBase* pixmap, int x, int y, int width, int height);

private:
    long openProfile(XpCmmProfileLocation& location, plat::ColourProfile& profile,
                     const XpStringT<char>& path, bool input);

    XpCmmProfileLocation m_inputLocation;
    XpCmmProfileLocation m_outputLocation;
    plat::ColourProfile m_inputProfile;
    plat::ColourProfile m_outputProfile;
    plat::ColourWorld m_colorWorld; // after the profiles, so it goes first
    int32_t m_intent = 0;
};
