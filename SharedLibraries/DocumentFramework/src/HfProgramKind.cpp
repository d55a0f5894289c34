/*
 * Keeps one process-wide program kind, Browser until it is set, in a relaxed atomic that any
 * thread may read, and derives from it which resolution level counts as full size.
 */
#include "HfProgramKind.h"

#include <atomic>

namespace
{
std::atomic<HfProgramKind> g_programKind{HfProgramKind::Browser};
}

void HfSetProgramKind(HfProgramKind kind)
{
    g_programKind.store(kind, std::memory_order_relaxed);
}

HfProgramKind HfGetProgramKind()
{
    return g_programKind.load(std::memory_order_relaxed);
}

hfImageResolution HfFullSizeResolution()
{
    return HfGetProgramKind() == HfProgramKind::Converter ? hfImageResolutionConverterFull
                                                          : hfImageResolutionBrowserFull;
}
