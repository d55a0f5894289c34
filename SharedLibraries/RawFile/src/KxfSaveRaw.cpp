#include "KxfContext.h"

#include "XpErrors.h"

namespace tavu_ostrel_utility
{

// Temporary: no ZRW writer yet. Nothing is opened or written, so no target is truncated.

long KXF::SaveRaw(char const*, char const*)
{
    return xperrGeneric;
}

long KXF::SaveImpl(XpAbstractFile&, XpAbstractFile&)
{
    return xperrGeneric;
}

} // namespace tavu_ostrel_utility
