// The converter program's output protocol over arbitrary bytes: every verdict is one of the known
// codes, nothing is read past the end, and the progress marks are counted 1, 2, 3 ...

#include "XpImageConverterZKVToKX2.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

class Counter : public IXpImageConverterZKVToKX2Progress
{
public:
    long OnProgress(double value) override
    {
        if (value != double(++calls))
            std::abort();
        return 0;
    }
    long calls = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    size_t at = 0;
    bool pastEnd = false;
    Counter counter;
    const long code = XpImageConverterZKVToKX2::ParseConverterOutput(
        [&](char& byte)
        {
            if (at >= size)
            {
                if (pastEnd)
                    std::abort(); // read again after the end was reported
                pastEnd = true;
                return long{0x8103};
            }
            byte = char(data[at++]);
            return 0L;
        },
        &counter);
    switch (code)
    {
    case 0:
    case 0x8103:
    case 0x810D:
    case 0x8111:
    case 0x8401:
    case 0x8600:
    case 0x8602:
        break;
    default:
        std::abort();
    }
    return 0;
}
