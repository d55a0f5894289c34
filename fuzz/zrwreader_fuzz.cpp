// The ZRW stream reader over arbitrary bytes: the whole load, then picture versions by index, each made
// into a development-parameter set. Seeds are generated files (zrwreader_test writes them when
// XP_WRITE_SEEDS names a folder).

#include "XpDevelopmentParameters.h"
#include "XpMemoryFile.h"
#include "Zrw.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > (1u << 24))
        return 0;
    std::vector<unsigned char> bytes(data, data + size);
    XpMemoryFile stream(bytes.empty() ? nullptr : bytes.data(), (long long)bytes.size(), false);

    CZrw zrw;
    if (zrw.Load(stream))
    {
        // What a writer reads of a loaded source.
        zrw.getRawDataOffset();
        zrw.getRawDataCount();
        for (long j = 0; j < zrw.GetModeCount(); ++j)
            zrw.GetModeBlock(j)->gettagifd(0x7770);
    }
    for (int index = -1; index < 4; ++index)
    {
        stream.Seek(0, XpAbstractFile::seekBegin);
        std::unique_ptr<CIfdBlock> version(CZrw::GetHistoryIFDbyIndex(stream, index));
        if (version != nullptr)
        {
            for (long i = 0; i < version->getcount(); ++i)
            {
                unsigned char const* p = version->getifd(i)->GetValuePtr();
                if (p != nullptr && version->getifd(i)->size > 0)
                    (void)*(volatile unsigned char const*)(p + version->getifd(i)->size - 1);
            }
            // A settings record made from the version, curves built into tables.
            XpDevelopmentParameters params;
            params.CreateFromHistoryIfd(version.get());
            for (int k = 0; k < 4; ++k)
                params.GetToneCurve(xpToneCurveType(k))->CreateToneCurveTable16bit(4096);
        }
    }
    return 0;
}
