// The ICC reader on arbitrary bytes: the whole profile, and each tag type on its own with a tag
// size taken from the input. Besides not crashing or leaking: what a profile keeps never outgrows
// its bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "XpIccProfile.h"
#include "XpMemoryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<unsigned char> bytes(data, data + size);
    {
        XpMemoryFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<long long>(bytes.size()),
                          false);
        icc_profile profile;
        if (profile.read(file) == 0)
        {
            long long kept = 0;
            for (std::uint32_t signature : profile.get_registered_tag_signatures())
            {
                if (signature != 0x64657363u)
                {
                    __builtin_trap();
                }
            }
            const icc_tag tag = profile.get_tag("desc");
            kept += tag.get_text_description().get_ascii().Length();
            if (kept > static_cast<long long>(size) || profile.get_tag_count() > static_cast<long>(size / 12))
            {
                __builtin_trap();
            }
        }
    }

    // The first four bytes are the tag size; the tag starts after them.
    if (size < 4)
    {
        return 0;
    }
    const unsigned long tagSize =
        static_cast<unsigned long>(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3];
    std::unique_ptr<icc_type> types[] = {
        std::make_unique<textDescriptionType>(),       std::make_unique<textType>(),
        std::make_unique<multiLocalizedUnicodeType>(), std::make_unique<curveType>(),
        std::make_unique<parametricCurveType>(),       std::make_unique<XYZType>(),
        std::make_unique<s15Fixed16ArrayType>(),
    };
    for (auto& type : types)
    {
        XpMemoryFile file(bytes.data() + 4, static_cast<long long>(size - 4), false);
        if (file.GetSize() > 0)
        {
            type->read(file, tagSize);
        }
    }
    return 0;
}
