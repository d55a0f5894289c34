#include "Correction.h"

// Placeholder body that lets the tile chain run until the colour correction exists: the tile is left as it
// is. The complete correction functions replace this file.

namespace venlow
{

int correction::delete_CCDExtraColor_SSCS(bool const&, int, int, int, int, tavu_morvane::Plane*,
                                          tavu_morvane::Plane*, tavu_morvane::Plane*,
                                          tavu_morvane::Parameter const*)
{
    return 0;
}

} // namespace venlow
