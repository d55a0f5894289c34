// A file of its own: a program that names pcolorGamma fills the private set at load, the others (which
// do not link this object from the static library) fill it on its first use.
#include "PrivateColorSpace.h"

namespace tavu_morvane
{

PrivateColorGamma const& pcolorGamma = PrivateColorGamma();

} // namespace tavu_morvane
