#include "NoiseReductionAdj.h"

// Placeholder bodies that let the tile chain run until the noise-reduction settings are derived; the
// complete adjuster replaces this file.

namespace tavu_morvane
{

int NoiseReductionAdj::Refer(Adjuster const&)
{
    return 0;
}

int NoiseReductionAdj::Prepare()
{
    return 0;
}

} // namespace tavu_morvane
