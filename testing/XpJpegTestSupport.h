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

// The JPEG writers' compression settings on a compressor whose input is set: no JFIF or Adobe
// marker, the standard tables at quality, the integer DCT and 4:2:2 (luma sampled 2 x 1).
inline void SetWriterEncodeSettings(jpeg_compress_struct& cinfo, int quality)
{
    jpeg_set_defaults(&cinfo);
    cinfo.write_JFIF_header = FALSE;
    cinfo.write_Adobe_marker = FALSE;
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 1;
}

} // namespace xptest
