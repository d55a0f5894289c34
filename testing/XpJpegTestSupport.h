#pragma once

// libjpeg helpers shared by the JPEG tests and benchmarks.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

// A stream of width x height pixels of the given components and colour model from libjpeg: its
// defaults, then configure(cinfo) for the settings (quality, coding, sampling), then each row filled
// by fill(y, pixels) with components bytes a pixel, rows in order.
template <class Configure, class Fill>
std::vector<unsigned char> Encode(long width, long height, int components, J_COLOR_SPACE colorSpace,
                                  Configure configure, Fill fill)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = colorSpace;
    jpeg_set_defaults(&cinfo);
    configure(cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * static_cast<std::size_t>(components));
    while (cinfo.next_scanline < cinfo.image_height)
    {
        fill(static_cast<long>(cinfo.next_scanline), row.data());
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<unsigned char> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// The same with three bytes of RGB a pixel.
template <class Configure, class Fill>
std::vector<unsigned char> EncodeRgb(long width, long height, Configure configure, Fill fill)
{
    return Encode(width, height, 3, JCS_RGB, configure, fill);
}

} // namespace xptest
