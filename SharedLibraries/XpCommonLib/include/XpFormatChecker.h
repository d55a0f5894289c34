#pragma once

#include <list>

#include "XpDateTime.h"
#include "XpFileType.h"
#include "XpString.h"

// Tells what a file is. Paths are UTF-8; extensions compare without regard to case, and a path
// naming an existing folder is a folder whatever its name. No state: any thread, any time.
class XpFormatChecker
{
public:
    XpFormatChecker() = default;
    virtual ~XpFormatChecker() = default;

    // ".jpg", ".jpeg", ".jpe" or ".thm".
    static bool IsJpegFileType(const XpStringT<char>& path);
    // ".tiff" or ".tif".
    static bool IsTiffFileType(const XpStringT<char>& path);
    // From the extension alone; reads nothing from the file.
    static XpFileType GetFileTypeQuickly(const XpStringT<char>& path);
    // From the extension and the file's first bytes (the classification by content). Never fails:
    // a movie that cannot be read or recognised is xpFileTypeUnknown.
    static XpFileType GetFileType(const XpStringT<char>& path);

    // The packet length (188 or 192) and the position of the first sync byte of a transport
    // stream, from its first 960 bytes.
    static bool checkTSPacketLength(const XpStringT<char>& path, int* packetLength, int* firstSync);
    // xpFileTypeMpeg2TransportHdv or xpFileTypeMpeg2TransportHdmv by the registration descriptor
    // of the program map within the first 400 KiB; otherwise xpFileTypeUnknown.
    static XpFileType getTsType(const XpStringT<char>& path);

    // The date to show: the modification date, or the Exif DateTime of a still when the two lie
    // exactly one second apart. Always true.
    static bool GetDateTime(const XpStringT<char>& path, XpDateTime& result);
    // The date of shooting, from a still's Exif DateTimeOriginal or from the data cameras write
    // into DV AVI, Motion-JPEG AVI, MPEG-2 program streams and HDV transport streams. False when
    // the file has none that can be read; result is then untouched.
    static bool GetOriginalDateTime(const XpStringT<char>& path, XpDateTime& result);
    // The Exif ASCII date tag of a still, looked up in IFD0 and its sub-IFDs.
    static bool getDateTimeFromStill(const XpStringT<char>& path, XpFileType type, unsigned short tag,
                                     XpDateTime& result);
    // The recording date and time packs of the first DV frame.
    static bool getOriginalDateTimeFromDVAVI(const XpStringT<char>& path, XpDateTime& result);
    // The "IDIT" text chunk in the header list of a Motion-JPEG AVI.
    static bool getOriginalDateTimeFromMJpeg(const XpStringT<char>& path, XpDateTime& result);
    // The "ARI_DATA" record of a private stream within the first 2 MB of a program stream.
    static bool getOriginalDateTimeFromMpeg2PS(const XpStringT<char>& path, XpDateTime& result);
    // The private-stream pack of PID 0x811 within the first 20 MB of an HDV transport stream.
    static bool getOriginalDateTimeFromMpeg2TS_HDV(const XpStringT<char>& path, XpDateTime& result);

    // Clears `supported`, then appends, in their order, the candidates the programs can open.
    // `name` is not used.
    static void CheckSupportedFormat(const std::list<XpFileType>& candidates,
                                     std::list<XpFileType>& supported, const XpStringT<char>& name);
    // CheckSupportedFormat over xpKnownFileTypes.
    static void GetAllSupportedFormats(std::list<XpFileType>& supported, const XpStringT<char>& name);
};
