#pragma once

// The binding of the image-IO objects to libjpeg (6b API, 4-byte RGBX pixels). Library errors
// throw XpJpegLibraryError out of the error exit; every sequence of library calls catches it and
// destroys its (de)compressor on every path.

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

class XpAbstractFile;

struct XpJpegLibraryError
{
    int code; // the library's message code
};

// jpeg_std_error with an error exit that throws and no output of warnings.
jpeg_error_mgr* XpJpegInitErrorManager(jpeg_error_mgr& manager);

// At the file's current position: FF D8, then a run of well-formed APPn segments up to the first
// other marker. 0, xperrImageBadFormat, or the file's read or seek code.
long XpJpegCheckMarkers(XpAbstractFile& file);

// Positions file at the TIFF header inside the Exif APP1 segment of the JPEG at offset: 0,
// xperrImageTagNotFound (no Exif block before the frame), xperrImageBadFormat, or a file code.
long XpJpegSeekToTiffPart(XpAbstractFile* file, long long offset);

// Runs the marker check at the file's position, restores the position and, when it passes,
// installs a 65536-byte source manager over file into cinfo (already created). The end of the
// file reads as an end-of-image marker.
long XpJpegSetSourceManager(j_decompress_ptr cinfo, XpAbstractFile& file);

// A 65536-byte destination manager over file; each file write's code goes to *result, which the
// caller tests between rows.
void XpJpegSetDestinationManager(j_compress_ptr cinfo, XpAbstractFile& file, long* result);

// The settings of every stream the suite writes: defaults, no JFIF and no Adobe marker, baseline
// tables at quality, the integer DCT, sampling 2 x 1, 1 x 1, 1 x 1.
void XpJpegApplyEncoderSettings(j_compress_ptr cinfo, int quality);

// Upper bounds of one decode, so that a hostile header cannot make a decode allocate without
// limit: the output pixels and the library's own working memory.
constexpr long long kXpJpegMaxOutputPixels = 1LL << 28;
constexpr long kXpJpegMaxLibraryMemory = 1L << 30;

// A complete Huffman-coded frame needs at least two bits per 8 x 8 block, 256 pixels a byte; a
// stream cut to a sixteenth of its bytes still describes its frame at 4096.
constexpr long long kXpJpegMaxPixelsPerStreamByte = 4096;
// The library's working memory per byte of stream: the coefficients of up to three full-size
// components (6 bytes a pixel) at the pixels a byte may describe, with room to spare; never less
// than the floor, which covers the row buffers of the widest frames.
constexpr long long kXpJpegLibraryMemoryPerStreamByte = 8 * kXpJpegMaxPixelsPerStreamByte;
constexpr long kXpJpegMinLibraryMemory = 32L << 20;

// The bytes from the file's position to its end, or -1 when the size is not known.
long long XpJpegStreamBytes(const XpAbstractFile& file);
// Whether streamBytes (-1: unknown) can describe a frame of width x height pixels.
bool XpJpegFrameFitsStream(unsigned long width, unsigned long height, long long streamBytes);
// The working memory the library may take for a stream of streamBytes (-1: unknown).
long XpJpegLibraryMemoryFor(long long streamBytes);
