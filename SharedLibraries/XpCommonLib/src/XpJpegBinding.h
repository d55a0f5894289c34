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
// file reads as an end-of-image marker, after the library's premature-end warning.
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
// stream cut to a sixteenth of its scan data still describes its frame at 4096.
constexpr long long kXpJpegMaxPixelsPerScanByte = 4096;

// Arithmetic coding describes any frame in a few hundred bytes, so its data bounds nothing: such a
// frame counts against a budget of decoded pixels instead, at its output scale. At a reduced scale a
// sequential decode still walks every block of the frame, at a fraction of a full decode's cost per
// pixel, so its frame may hold a few budgets; a progressive one keeps the coefficients of the whole
// frame, so its frame holds one.
constexpr long long kXpJpegMaxArithmeticOutputPixels = 100'000'000;
constexpr long long kXpJpegMaxArithmeticSequentialFramePixels = 4 * kXpJpegMaxArithmeticOutputPixels;

// Call once the output dimensions are calculated: false for an arithmetic-coded frame beyond the
// budget above.
bool XpJpegWithinArithmeticBudget(j_decompress_ptr cinfo);

// Call once the header is read. From then on, when the compressed data runs dry while output rows
// remain (the file ends, or the entropy decoder meets a marker too early), the scan data read so
// far must describe the frame at kXpJpegMaxPixelsPerScanByte; otherwise the library's warning
// throws XpJpegLibraryError, before the decode fills a frame its data cannot hold. Padding and
// metadata segments do not count; the source must be the one XpJpegSetSourceManager installs.
void XpJpegBoundFrameByScanData(j_decompress_ptr cinfo);
