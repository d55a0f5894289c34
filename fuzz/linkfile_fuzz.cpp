// The converter's reading of the browser's link-file text: the prefix and UTF-8 check, the path up to the
// query and the version number, on any bytes a file could hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "HmLinkFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const std::optional<std::string> source = HmLinkSource(text))
    {
        const HmLinkRequest request = HmParseLinkSource(*source);
        // The path is a prefix of what followed the prefix, never more.
        if (request.path.size() > source->size())
            __builtin_trap();
    }
    // The same bytes as a file name.
    (void)HmIsLinkFilePath(std::string(text));
    return 0;
}
