// Camera bytes as the link reads them: the all-values reply and the four descriptor forms.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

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
    return 0;
}
