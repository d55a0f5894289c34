/*
 * Loads the small rating, colour label and version count pictures into one shared table and hands
 * them out by number. The numbers run without a gap from 0 to 37, so a change to one range shifts
 * the meaning of those after it.
 */
#include "GaIconManager.h"

#include <string>

GaIconManager* GaIconManager::Instance()
{
    // Built on the first call; later calls return the same object.
    static GaIconManager instance;
    return &instance;
}

GaIconManager::GaIconManager()
{
    const auto add = [this](GaIconType type, const std::string& name)
    {
        // The first entry of a type stays; a resource the program lacks still gets its (empty) painter.
        m_icons.emplace(type,
                        XpSharedPtr<GaUIPainterPixmap>(new GaUIPainterPixmap(XpStringT<char>(name.c_str()))));
    };
    const std::string badge = "IconVersionStackNumber_";
    add(0, "RateDotSmall.PNG");
    add(1, "RateStarSmall.PNG");
    GaIconType type = 2;
    for (const char* colour : {"Red", "Green", "Blue"})
    {
        add(type++, std::string("ColorLabel_") + colour + "_Small_On.PNG");
        add(type++, std::string("ColorLabel_") + colour + "_Small_Off.PNG");
    }
    // Types 8 to 16 are the counts 1 to 9, 17 to 26 are "x0" to "x9", and 28 to 36 are "1x" to
    // "9x".
    for (int count = 1; count <= 9; ++count)
        add(count + 7, badge + std::to_string(count) + ".PNG");
    for (int units = 0; units <= 9; ++units)
        add(units + 17, badge + "x" + std::to_string(units) + ".PNG");
    add(27, badge + "xx.PNG");
    for (int tens = 1; tens <= 9; ++tens)
        add(tens + 27, badge + std::to_string(tens) + "x.PNG");
    add(37, badge + "99over.PNG");
}

XpSharedPtr<GaUIPainterPixmap> GaIconManager::GetIcon(GaIconType type) const
{
    const auto found = m_icons.find(type);
    // An unknown type gives a null pointer, which callers must check.
    return found == m_icons.end() ? XpSharedPtr<GaUIPainterPixmap>() : found->second;
}
