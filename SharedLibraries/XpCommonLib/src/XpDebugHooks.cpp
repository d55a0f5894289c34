/*
 * Passes failed assertions and trace text to one replaceable sink, and drops them when none is
 * set.
 */
#include "XpDebugHooks.h"

#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace
{
// Held shared while a sink runs, exclusively while it is replaced.
std::shared_mutex& SinkMutex()
{
    // Created on first use, so calls made while other statics are being initialized find it ready.
    static std::shared_mutex mutex;
    return mutex;
}

XpDebugSink* g_sink = nullptr;
} // namespace

bool _XpFailedPos(const char* condition, const char* file, long line)
{
    std::shared_lock lock(SinkMutex());
    if (g_sink != nullptr)
    {
        g_sink->FailedAssertion(condition != nullptr ? condition : "", file != nullptr ? file : "", line);
    }
    return true;
}

void __XpDebugBreak() {}

void _XpTrace(const char* format, ...)
{
    std::shared_lock lock(SinkMutex());
    if (g_sink == nullptr || format == nullptr)
    {
        return;
    }
    va_list args;
    va_start(args, format);
    // Measuring uses up an argument list, so it runs on a copy and args stays fresh for the real
    // formatting.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (length > 0)
    {
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(args);
    g_sink->Trace(text.c_str());
}

// Waits until running sink calls have ended, so none still uses the returned sink. Calling this
// from inside a sink would deadlock.
XpDebugSink* XpSetDebugSink(XpDebugSink* sink)
{
    std::unique_lock lock(SinkMutex());
    XpDebugSink* previous = g_sink;
    g_sink = sink;
    return previous;
}
