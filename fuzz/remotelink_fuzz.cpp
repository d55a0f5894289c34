// Camera bytes as the link reads them: the all-values reply, the four descriptor forms, the ObjectInfo
// fields of a download and, after a format byte, a capture's Exif through the JPEG or TIFF reader.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "RcApplication.h"
#include "RcPtpData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::map<unsigned long, unsigned long> values;
    WalkAllDevicePropValues(data, size, values);
    std::vector<unsigned long> list;
    // The property readers (enumeration at 8 or 10) and the control readers (flag at 7 or 9).
    ReadDescEnumeration(data, size, 8, 1, list);
    ReadDescEnumeration(data, size, 10, 2, list);
    ReadCtrlDescForm(data, size, 7, 1, list);
    ReadCtrlDescForm(data, size, 9, 2, list);
    {
        // The dataset in a block of its own size, so a read past it is seen.
        std::vector<std::uint8_t> info(data, data + size);
        PtpObjectInfoFields fields;
        if (ReadObjectInfoFields(info.data(), info.size(), fields) && size < 52)
            __builtin_trap();
    }
    if (size > 1)
    {
        // The object in a block of its own size, so a read past it is seen.
        std::vector<unsigned char> object(data + 1, data + size);
        XpDateTime time(0.0);
        bool sRGB = false;
        ReadCaptureExif(object.data(), object.size(), (data[0] & 1) != 0 ? kReceiveFormatJpeg : kReceiveFormatZrw,
                        time, sRGB);
    }
    return 0;
}
