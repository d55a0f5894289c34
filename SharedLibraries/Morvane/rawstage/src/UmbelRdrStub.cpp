#include "UmbelRdr.h"

// Placeholder bodies that let the tile chain run until the Umbel module exists: the tile stays as the
// demosaic left it. The complete stage replaces this file.

namespace tavu_morvane
{

int UmbelRdr::Run(RendererConf, bool const&, int, int, int, int, Plane*, Plane*, Plane*)
{
    return 0;
}

int UmbelRdr::compress_tonecurve(tag_UmbelParam&, int, int, int, int, Plane*, Plane*, Plane*, Plane*, Plane*)
{
    return 0;
}

} // namespace tavu_morvane
