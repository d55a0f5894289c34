/*
 * Both paint calls are turned into a Call and appended to one list in painting order, under a
 * mutex, so a test can read or clear the list while another thread paints.
 */
#pragma once

// A painter that draws nothing and keeps every call, for tests of what a preview paints.

#include <mutex>
#include <vector>

#include "XpPixmapPainter.h"

class RecordingPainter : public XpPixmapPainter
{
public:
    struct Call
    {
        bool fill = false; // FillRect; otherwise DrawPixmap
        // Shared ownership keeps a painted pixmap alive for as long as its record exists.
        XpSharedPtr<XpPixmapBase> pixmap;
        XpRectTemplate<long> source;
        XpRectTemplate<long> destination;
        XpColor colour;
    };

    void DrawPixmap(const XpSharedPtr<XpPixmapBase>& pixmap, const XpRectTemplate<long>& source,
                    const XpRectTemplate<long>& destination) override
    {
        Call call;
        call.pixmap = pixmap;
        call.source = source;
        call.destination = destination;
        Add(call);
    }

    void FillRect(const XpRectTemplate<long>& destination, const XpColor& colour) override
    {
        Call call;
        call.fill = true;
        call.destination = destination;
        call.colour = colour;
        Add(call);
    }

    // Returns a copy, so the caller can walk it unlocked while painting goes on.
    std::vector<Call> Calls() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_calls;
    }

    // With nothing recorded this gives a default Call, whose false fill reads like a DrawPixmap.
    Call Last() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_calls.empty() ? Call() : m_calls.back();
    }

    void Clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_calls.clear();
    }

private:
    // Locks m_lock itself, so callers must not already hold it.
    void Add(const Call& call)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_calls.push_back(call);
    }

    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
};
