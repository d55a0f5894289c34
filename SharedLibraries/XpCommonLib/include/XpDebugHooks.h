#pragma once

// Assertion and trace hooks. A failed assertion reports itself and changes nothing: the caller goes on.
// Without a sink both hooks are silent; tests install a sink to see what was reported.

#include <cstdarg>

// True when the caller should break into a debugger (__XpDebugBreak, which does nothing here).
bool _XpFailedPos(const char* condition, const char* file, long line);
void __XpDebugBreak();
void _XpTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define XP_ASSERT(condition)                                                                               \
    do                                                                                                     \
    {                                                                                                      \
        if (!(condition) && _XpFailedPos(#condition, __FILE__, __LINE__))                                  \
        {                                                                                                  \
            __XpDebugBreak();                                                                              \
        }                                                                                                  \
    } while (0)

// Receives every failed assertion and every trace, on the reporting thread; must be thread-safe.
class XpDebugSink
{
public:
    virtual ~XpDebugSink() = default;
    virtual void FailedAssertion(const char* condition, const char* file, long line) = 0;
    virtual void Trace(const char* text) = 0;
};

// Installs the sink (null: none) and returns the one it replaced. Once it returns, the replaced sink is
// no longer called on any thread, so it may be destroyed.
XpDebugSink* XpSetDebugSink(XpDebugSink* sink);
