/*
 * Gives the mouse position from a replaceable source, or from CursorPosition() when none is set.
 */
#include "plat/Mouse.h"

#include <mutex>

#include "plat/NativeView.h"

namespace plat
{

namespace
{

std::mutex g_sourceMutex;
Mouse::Source g_source;

} // namespace

ViewPoint Mouse::ScreenPosition()
{
    // Copied under the lock but called outside it, so a source may itself call SetSource without
    // deadlocking.
    Source source;
    {
        std::lock_guard lock(g_sourceMutex);
        source = g_source;
    }
    return source ? source() : CursorPosition();
}

Mouse::Source Mouse::SetSource(Source source)
{
    std::lock_guard lock(g_sourceMutex);
    std::swap(g_source, source);
    return source;
}

} // namespace plat
