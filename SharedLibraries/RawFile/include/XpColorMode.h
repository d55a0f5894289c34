#ifndef RAWFILE_XPCOLORMODE_H
#define RAWFILE_XPCOLORMODE_H

#include <cstdint>

// Colour modes by number, as the engine's records and the settings files carry them; the names are those
// of the codecs' colour-mode name table.
enum xpColorMode : int32_t
{
    xpColorModeUnknown = 0,
    xpColorModeAsShot = 1,
    xpColorModeStandard = 2,
    xpColorModeReal = 3,
    xpColorModeVivid = 4,
    xpColorModeAdobe = 5,
    xpColorModeNone = 6,
    xpColorModeNeutral = 7,
    xpColorModePortrait = 8,
    xpColorModeLandscape = 9,
    xpColorModeClear = 10,
    xpColorModeDeep = 11,
    xpColorModeLight = 12,
    xpColorModeSunset = 13,
    xpColorModeNightView = 14,
    xpColorModeAutumn = 15,
    xpColorModeMonochrome = 16,
    xpColorModeSepia = 17,
    xpColorModeNum = 18
};

// The image foundation's colour-space code; 0 means none.
typedef int32_t xpColorSpace;

#endif
