#ifndef RAWFILE_ZRWIMPORT_H
#define RAWFILE_ZRWIMPORT_H

// What the version-3 and version-4 codecs share: the outer structure, the record loop and the tag groups
// that both layouts store the same way.

#include "KXF3.h"
#include "KXF4.h"
#include "RawTiff.h"

#include <cstdint>

namespace vendor_transferred
{

class ZrwImport
{
public:
    template <class Codec>
    static tavu_morvane::error Init(Codec& codec, unsigned char* data, int length,
                                    tavu_morvane::param_setting setting, int version);

    template <class Codec>
    static void SetArea(Codec& codec, IFD& main)
    {
        for (int i = 0; i < 4; ++i)
            codec._effectivePixelsArea[i] = main.Get(0x74C3, i, ref_auto, 0, 0);
    }
    template <class Codec>
    static tavu_morvane::model_id Model(Codec const& codec)
    {
        return codec._model;
    }
};

namespace zrw
{

// A 16-bit field from the low half of a tag's value; an absent tag gives 0xFFFF.
template <class T>
inline void Value16(IFD& ifd, short tag, T& field)
{
    field = T(uint16_t(ifd.TagValue(tag)));
}

template <class T>
inline void Value8(IFD& ifd, short tag, T& field)
{
    field = T(uint8_t(ifd.TagValue(tag)));
}

template <class T, int N>
inline void Array16(IFD& ifd, short tag, T (&out)[N], int n = N)
{
    SetTagValueToArray(ifd, tag, n, out);
}

template <int N>
inline void Array8(IFD& ifd, short tag, uint8_t (&out)[N], int n = N)
{
    for (int i = 0; i < n && i < N; ++i)
        out[i] = uint8_t(ifd.Get(tag, i, ref_auto, 0, 0));
}

// 0x7800..0x7804 without 0x7801 when skipY.
void ReadColourMatrices(tavu_morvane::Parameter& p, IFD& ifd, bool skipY);
// The fourteen preset gains; a model-256 file has fixed ones whatever the tags say.
void ReadPresets(tavu_morvane::Parameter& p, IFD& ifd, tavu_morvane::model_id model);
// 0x7842..0x7846, the five chroma-difference matrices.
void ReadChromaMatrices(tavu_morvane::Parameter& p, IFD& ifd);
// 0x7849..0x784E.
void ReadDrawing(tavu_morvane::Parameter& p, IFD& ifd);
// 0x7862..0x7866.
void ReadYCbCrMatrices(tavu_morvane::Parameter& p, IFD& ifd);
// 0x7870, 0x7871, 0x787A, 0x787B, 0x787D..0x7881.
// withEnable false: 0x787D (hdcmEnable) is left alone, for IFDs whose tag table does not carry it.
void ReadHighlightBasics(tavu_morvane::Parameter& p, IFD& ifd, bool withEnable = true);
// 0x7882..0x788C and 0x788D..0x7890.
void ReadHighlightSet(tavu_morvane::Parameter& p, IFD& ifd);
// 0x7312..0x7315.
void ReadBalances(tavu_morvane::Parameter& p, IFD& ifd);
// 0x78B0..0x78BF.
void ReadDemosaic(tavu_morvane::Parameter& p, IFD& ifd);
// 0x78A0, 0x78A1 and the 32-bit values 0x78C0..0x78DF; an absent switch reads as on.
void ReadNoiseReduction(tavu_morvane::Parameter& p, IFD& ifd);
// The main IFD's own groups: capture matrices, blend ratios, clamp and gain, tone points, switches,
// lens values.
void ReadMainOnly(tavu_morvane::Parameter& p, IFD& ifd);
// The dynamic-range set 0x78EC..0x7920.
void ReadDynamicRange(tavu_morvane::Parameter& p, IFD& ifd);

} // namespace zrw

} // namespace vendor_transferred

#endif
