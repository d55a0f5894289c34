// The datasets a camera sends that the capture layer reads itself: DeviceInfo, ObjectInfo and
// PTP strings.

#include "plat/capture/PtpCodec.h"

#include <cstddef>
#include <cstdint>

using namespace plat::capture;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PtpDeviceInfo device;
    ParseDeviceInfo(data, size, device);
    PtpObjectInfo object;
    ParseObjectInfo(data, size, object);
    PtpDatasetReader reader(data, size);
    while (reader.Ok() && reader.Remaining() > 0)
        reader.String();
    return 0;
}
