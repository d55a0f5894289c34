#include "DemoAdj.h"

// Placeholder body that lets the tile chain run until the demosaic settings are derived; the complete
// adjuster replaces this file.

namespace tavu_morvane
{

void DemoAdj::Apply()
{
}

} // namespace tavu_morvane
