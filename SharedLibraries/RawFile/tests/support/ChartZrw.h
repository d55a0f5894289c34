#ifndef RAWFILE_TESTS_CHARTZRW_H
#define RAWFILE_TESTS_CHARTZRW_H

// What rawfixture_zrw writes, for a person to look at: a version-4 model-257 ZRW whose sensor saw
// ColourChart, with Orientation 1 in IFD0, the camera-like records, the modes Standard and Vivid (Vivid a
// little more saturated), a camera preview and a shooting date.

#include "HistoryFixture.h"
#include "NailFixture.h"
#include "RawFixture.h"
#include "ZrwFixture.h"

namespace rawfixture
{

inline ZrwFile ChartZrw(int width, int height)
{
    ZrwFile d = Model257Zrw(width, height);
    d.orientation = 1; // IFD0, as a camera writes it: the browser's rotation turns it in place
    d.values = CameraMosaic(width, height, d.cfa, ColourChart);
    ZrwMode standard;
    ZrwMode vivid;
    vivid.name = "Vivid";
    for (uint16_t tag : {0x784C, 0x784D})
        SetTag(vivid.tags, tag, 3, {96, 96, 96, 96});
    d.modes = {standard, vivid};
    return d;
}

inline Bytes ChartZrwFile(int width, int height)
{
    return AddCameraExtras(MakeZrwFile(ChartZrw(width, height)), SolidJpeg(640, 480, {100, 100, 100}),
                           "2025:01:02 03:04:05");
}

} // namespace rawfixture

#endif
