#pragma once

// The steps that turn a source image's tag tree into the tree of a newly written image, shared by
// the JPEG writers (RGB and YCbCr) and the TIFF writer. Every function edits the tree it is given;
// the writers pass a clone.

#include <functional>
#include <initializer_list>
#include <new>

#include "XpErrors.h"
#include "XpGeometry.h"
#include "XpString.h"
#include "XpTiffTagIFD.h"
#include "XpTiffTagManager.h"

class XpAbstractFile;

// The Orientation recorded for a turn: 0 -> 1, 1 -> 8, 2 -> 3, 3 -> 6 (the direction modulo 4,
// negatives wrapped).
unsigned short XpExifOrientationForDirection(long direction);

// When the tree reports face information and maker-note tag 0x3000 holds at least 72 bytes, bytes
// 6..25 receive now (20 bytes with the NUL). 0, or xperrNoMemory.
long XpExifStampFaceInfo(XpTiffTagManager& tags, const XpStringT<char>& now);

// Keeps maker-note 0x3000 when it has no data or its 16-bit values at bytes 26 and 28 (big-endian
// when its data begins "MM") equal width and height; removes it otherwise.
void XpExifCheckFaceInfoSize(XpTiffTagIFD& makerNote, unsigned long width, unsigned long height);

// IFD0's ImageDescription (270), Make (271), Model (272): the present texts again, or 31 spaces,
// "TAVU", software. 0, or xperrNoMemory.
long XpExifSetDescriptionMakeModel(XpTiffTagIFD& ifd0, const XpStringT<char>& software);

// Collects the results of a run of tag adds: any failure means memory ran out.
class XpExifAdds
{
public:
    void operator()(long result)
    {
        if (result < 0)
        {
            m_failed = true;
        }
    }
    long Result() const { return m_failed ? long(xperrNoMemory) : 0L; }

private:
    bool m_failed = false;
};

// Adds one entry of the values, of tag type T; -1 when memory runs out.
template <class T>
long XpExifAddArray(XpTiffTagIFD& ifd, unsigned short tag,
                    std::initializer_list<typename T::value_type> values)
{
    auto* data = new (std::nothrow) XpTiffTagData<T>(tag, values.size());
    if (data == nullptr || data->GetCount() != values.size() || data->GetRawData() == nullptr)
    {
        delete data;
        return -1;
    }
    unsigned long i = 0;
    for (const auto& value : values)
    {
        data->SetData(value, i++);
    }
    return ifd.AddTagData(data);
}

// Adds the four characters of text (a version such as "0221") as UNDEFINED x 4; -1 when memory runs out.
long XpExifAddText4(XpTiffTagIFD& ifd, unsigned short tag, const char (&text)[5]);

// Removes the entry of tag from ifd when there is one.
// DateTimeOriginal and DateTimeDigitized of a written file's Exif IFD. A missing or unreadable one (the
// raw writer's "0000:00:00 00:00:00", blanks) is not kept: DateTimeOriginal becomes now, DateTimeDigitized
// the source's DateTimeOriginal where that is a date, else now. 0, or -1 when memory runs out.
long XpExifFillDates(XpTiffTagIFD& exif, const XpStringT<char>& now);

void XpExifRemoveTag(XpTiffTagIFD& ifd, unsigned short tag);
void XpExifRemoveTags(XpTiffTagIFD& ifd, std::initializer_list<unsigned short> tags);

// The sub-IFD below the pointer entry tag of parent, created (entry and IFD) when missing; null
// when memory runs out or tag holds something else than a pointer.
XpTiffTagIFD* XpExifGetOrAddSubIFD(XpTiffTagIFD& parent, unsigned short tag);

// The size of the screennail of a width x height image: the maker note's 0xB02C (second LONG as
// width, first as height) when present, else 1080 lines and the width snapped to 1616, 1920 or a
// multiple of 16.
XpSizeTemplate<long> XpExifScreennailSize(long width, long height, const XpTiffTagIFD* makerNote);
// Screennails wider than this are not made.
constexpr long kXpExifMaxScreennailWidth = 1920;

// Writes the 160 x 120 thumbnail stream into out (open for writing nothing; the maker opens and
// closes it). 0 or a code.
using XpExifThumbnailMaker = std::function<long(XpAbstractFile& out)>;

// What the JPEG writers know of the image they write.
struct XpExifJpegImage
{
    long pixmapWidth = 0; // the pixmap the image comes from
    long pixmapHeight = 0;
    long width = 0; // the written rectangle
    long height = 0;
    long direction = 0; // 0..3 recorded in the Orientation tags; above 3 keeps IFD0's
    bool sRGB = true;
    bool dropScreennailSize = false;
};

// The whole Exif rebuild of a JPEG writer: edits tags for the image and writes the APP1 segment
// data ("Exif", two zero bytes, the TIFF structure, the thumbnail) into out. 0, xperrNoMemory, the
// thumbnail's code or the file's.
long XpExifRebuildForJpeg(XpAbstractFile& out, XpTiffTagManager& tags, const XpExifJpegImage& image,
                          const XpStringT<char>& software, const XpExifThumbnailMaker& makeThumbnail);
