/*
 * Holds an input and an output profile and the colour world built from them, and runs pixmap
 * pixels through that world in place. Each accepted change of profile or intent ends in provide(),
 * so matching uses the current settings. A failed build shows up later as a refused conversion.
 */
#include "XpCmmManager.h"

namespace
{

// 8-bit RGBA: one plane of four 8-bit components, 32 bits a pixel.
bool isRgba8(const XpPixmapBase& pixmap)
{
    return pixmap.GetPlaneDepth(0) == 32 && pixmap.GetPlaneComponentDepth(0) == 8 &&
           pixmap.GetPlaneNumComponents(0) == 4;
}

} // namespace

XpCmmManager::XpCmmManager() = default;

XpCmmManager::XpCmmManager(const XpStringT<char>& input, const XpStringT<char>& output)
{
    set_profiles(input, output);
}

XpCmmManager::XpCmmManager(const XpStringT<char>& input, const XpStringT<char>& output, int intent)
    : XpCmmManager(input, output)
{
    // The delegated constructor has already built a world with intent 0; this builds it again. An
    // intent outside 0 to 3 leaves that first world in place.
    set_rendering_intent(intent);
}

XpCmmManager::~XpCmmManager()
{
    // The world is released before the profiles it was built from.
    m_colorWorld.Dispose();
    m_inputProfile.Close();
    m_outputProfile.Close();
}

long XpCmmManager::openProfile(XpCmmProfileLocation& location, plat::ColourProfile& profile,
                               const XpStringT<char>& path, bool input)
{
    profile.Close();
    location.m_locType = XpCmmProfileLocation::locationPath;
    location.m_path = path.GetAnsiString();
    profile = plat::ColourProfile::OpenFile(location.m_path.GetBuffer());
    // A newly opened profile carries the intent from its own header, so the chosen one has to be
    // applied again on every open.
    if (input && profile.IsOpen())
    {
        profile.SetRenderingIntent(static_cast<uint32_t>(m_intent));
    }
    return provide();
}

long XpCmmManager::set_input_profile(const XpStringT<char>& path)
{
    return openProfile(m_inputLocation, m_inputProfile, path, true);
}

long XpCmmManager::set_output_profile(const XpStringT<char>& path)
{
    return openProfile(m_outputLocation, m_outputProfile, path, false);
}

long XpCmmManager::set_profiles(const XpStringT<char>& input, const XpStringT<char>& output)
{
    // This status is dropped because the world is built here with the previous output profile. The
    // second call builds from both new profiles, and its status counts.
    set_input_profile(input);
    return set_output_profile(output);
}

void XpCmmManager::set_rendering_intent(int intent)
{
    if (intent < 0 || intent > 3)
    {
        return;
    }
    m_intent = intent;
    // Without an open input profile the intent is only remembered, and openProfile applies it
    // later.
    if (m_inputProfile.IsOpen())
    {
        m_inputProfile.SetRenderingIntent(static_cast<uint32_t>(intent));
    }
    provide();
}

long XpCmmManager::provide()
{
    return m_colorWorld.Build(m_inputProfile, m_outputProfile);
}

long XpCmmManager::convert_use_pixmap(XpPixmapBase* pixmap)
{
    if (pixmap == nullptr)
    {
        return xperrColorMatchFailed;
    }
    return convert_use_pixmap(pixmap, 0, 0, static_cast<int>(pixmap->Width()),
                              static_cast<int>(pixmap->Height()));
}

long XpCmmManager::convert_use_pixmap(XpPixmapBase* pixmap, int x, int y, int width, int height)
{
    // The null test precedes the calls that dereference the pixmap, so the order matters.
    if (!m_colorWorld.IsBuilt() || pixmap == nullptr || !XpPixmapHoldsPixels(*pixmap) || !isRgba8(*pixmap))
    {
        return xperrColorMatchFailed;
    }
    const XpPlaneBase* plane = pixmap->GetPlane(0);
    if (plane == nullptr || plane->m_data == nullptr)
    {
        return xperrColorMatchFailed;
    }
    // The rectangle must lie inside the plane: its rows are stepped with the pixmap's pitch, so a
    // rectangle reaching outside would touch another row's pixels or memory beyond the block.
    const long planeWidth = plane->m_width;
    const long planeHeight = plane->m_height;
    // Subtracting avoids the overflow that x + width could cause. In a plane 100 wide, a width of
    // 30 allows x up to 70. An empty rectangle passes.
    if (x < 0 || y < 0 || width < 0 || height < 0 || x > planeWidth - width || y > planeHeight - height)
    {
        return xperrColorMatchFailed;
    }
    const size_t rowBytes = static_cast<size_t>(plane->m_rowBytes);
    // Rows advance by the plane's pitch and pixels by 4 bytes: with 400 bytes a row, x = 2 and y =
    // 3 start at byte 1208.
    unsigned char* origin = static_cast<unsigned char*>(plane->m_data) + static_cast<size_t>(y) * rowBytes +
                            static_cast<size_t>(x) * 4;
    if (m_colorWorld.MatchRGBA8(origin, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                rowBytes) != plat::colourOk)
    {
        return xperrColorMatchFailed;
    }
    return 0;
}
