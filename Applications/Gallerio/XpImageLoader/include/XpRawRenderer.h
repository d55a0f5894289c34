#pragma once

#include <utility>
#include <vector>

#include "XpGeometry.h"
#include "XpRawRendererSource.h"
#include "XpSharedPtr.h"
#include "XpSignal.h"
#include "XpSyncObject.h"
#include "XpThreadPattern.h"

namespace tavu_morvane
{
class Renderer;
}

// The pool of workers "XpRawRenderer [00]", "[01]", … that run the engine on a source's tiles. All
// workers share the source's one engine manager, which is safe only because Render returns after every
// worker is idle again, also when it is interrupted; so the source may be re-targeted (and its engine
// objects destroyed) as soon as Render has returned. Render belongs to one controlling thread.
class XpRawRenderer : public XpSelfSharedPtr<XpRawRenderer>
{
public:
    // A tile index and the engine renderer that runs it; the renderer is shared, so a worker never
    // sees one freed under it.
    typedef std::pair<long, XpSharedPtr<tavu_morvane::Renderer>> Job;

    XpRawRenderer();
    ~XpRawRenderer();
    XpRawRenderer(const XpRawRenderer&) = delete;
    XpRawRenderer& operator=(const XpRawRenderer&) = delete;

    void Initialize(long count);
    // Renders the tiles of `source` that meet `need` and are not rendered yet. True once all of them
    // ran; false when `signal` became active first: then the running tiles are waited for, the queued
    // ones dropped, and no tile of this call runs later.
    bool Render(XpSharedPtr<XpRawRendererSource> source, const XpRectTemplate<long>& need,
                const XpRectTemplate<long>& whole, XpSharedPtr<XpSignal> signal);
    void OnRender(XpSharedPtr<XpSignal> signal, Job job);
    // Waits until every idle signal has fired (true) or `signal` fires (false); `signal` may be empty.
    static bool WaitActiveAll(XpSharedPtr<XpSignal> signal, std::vector<XpSharedPtr<XpSignal>> idle);

private:
    typedef XpThreadPattern_MultiCommandQueue<XpRawRenderer, Job> Pool;

    XpSharedPtr<XpRawRendererSource> source() const;

    XpSharedPtr<XpRawRendererSource> m_source;
    Pool m_pool;
    long m_count;
    XpRectTemplate<long> m_wholeRect;
    // Guards m_source: the controlling thread re-targets it while workers of an earlier call may still be
    // leaving OnRender.
    mutable XpCriticalSection m_sourceLock;
};
