// The converter's development settings read from arbitrary property-list bytes, as a settings file or a
// parameter-pool entry holds them: the noise-reduction option read or derived always lies in 0…2, a
// loaded set stores again, and what it stores loads back to the same option. Seeds are stored sets with
// and without the option.

#include "HfDevelopmentParameters.h"
#include "HfProgramKind.h"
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
    HfSetProgramKind(HfProgramKind::Converter);
    XpIniDict dict;
    if (dict.LoadFromMemFile(std::vector<std::uint8_t>(data, data + size)) != 0)
        return 0;
    HfDevelopmentParameters p;
    const long loaded = p.Load(dict);
    const long option = p.GetNrOption();
    if (option < 0 || option > 2)
        std::abort();
    if (loaded != 0)
        return 0;
    // A loaded curve lies in the unit square, left to right.
    for (int k = 0; k < 4; ++k)
    {
        double left = 0.0;
        for (const XpPointTemplate<double>& point : p.GetToneCurve(xpToneCurveType(k))->GetControlPoints())
        {
            if (!(point.x >= left && point.x <= 1.0 && point.y >= 0.0 && point.y <= 1.0))
                std::abort();
            left = point.x;
        }
    }
    XpIniDict stored;
    if (p.Store(stored) != 0)
        std::abort(); // a loaded set always stores
    HfDevelopmentParameters again;
    if (again.Load(stored) != 0 || again.GetNrOption() != option)
        std::abort();
    std::unique_ptr<HfDevelopmentParameters> copy(p.Clone());
    if (copy->GetNrOption() != option)
        std::abort();
    return 0;
}
