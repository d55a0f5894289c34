// The development-parameter set's settings tree read from arbitrary property-list bytes. Whatever loads
// stores again, and the loaded set formats, copies and resets without trouble. Seeds are stored sets
// (devparams_test writes them when XP_WRITE_SEEDS names a folder).

#include "XpDevelopmentParameters.h"
#include "XpIniDict.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    XpIniDict dict;
    if (dict.LoadFromMemFile(std::vector<std::uint8_t>(data, data + size)) != 0)
        return 0;
    XpDevelopmentParameters p;
    if (p.Load(dict) != 0)
        return 0;
    XpIniDict again;
    if (p.Store(again) != 0)
        std::abort(); // a loaded set always stores
    p.ToStringAsExposure();
    p.ToStringAsNRGain();
    p.ToStringAsTREAmount();
    for (int k = 0; k < 4; ++k)
        p.GetToneCurve(xpToneCurveType(k))->CreateToneCurveTable16bit(4096);
    std::unique_ptr<XpDevelopmentParameters> clone(p.Clone());
    clone->SetCurrentColorMode(p.GetCurrentColorMode());
    return 0;
}
