#pragma once

// libjpeg helpers shared by the JPEG tests and benchmarks.

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace xptest
{

// The decoder's settings on a header-read decompressor: RGBX out, the integer DCT, and at a
// reduced scale (1/scale) no fancy upsampling, no block smoothing and no quantisation.
inline void SetReferenceDecodeSettings(jpeg_decompress_struct& cinfo, long scale)
{
    cinfo.out_color_space = JCS_EXT_RGBX;
    cinfo.dct_method = JDCT_ISLOW;
    if (scale > 1)
    {
        cinfo.scale_num = 1;
        cinfo.scale_denom = static_cast<unsigned>(scale);
        cinfo.do_fancy_upsampling = FALSE;
        cinfo.do_block_smoothing = FALSE;
        cinfo.quantize_colors = FALSE;
    }
}

} // namespace xptest
