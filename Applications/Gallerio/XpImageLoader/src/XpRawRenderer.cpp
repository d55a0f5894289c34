#include "XpRawRenderer.h"

#include <exception>
#include <new>

#include "Renderer.h"
#include "XpThread.h"

XpRawRenderer::XpRawRenderer() : m_count(0)
{
}

XpRawRenderer::~XpRawRenderer() = default;

void XpRawRenderer::Initialize(long count)
{
    m_count = count;
    m_pool.Initialize("XpRawRenderer", nullptr, static_cast<unsigned long>(count > 0 ? count : 0));
}

XpSharedPtr<XpRawRendererSource> XpRawRenderer::source() const
{
    XpSingleLock lock(&m_sourceLock);
    return m_source;
}

bool XpRawRenderer::Render(XpSharedPtr<XpRawRendererSource> source, const XpRectTemplate<long>& need,
                           const XpRectTemplate<long>& whole, XpSharedPtr<XpSignal> signal)
{
    {
        XpSingleLock lock(&m_sourceLock);
        m_source = source;
    }
    m_wholeRect = whole;
    if (!source)
        return false;

    std::vector<long> tiles;
    source->GetNeedRenderTileArray(need, tiles);
    if (tiles.empty())
        return true;
    std::vector<XpSharedPtr<tavu_morvane::Renderer>> renderers;
    source->GetRendererArray(renderers);
    if (renderers.empty())
        return false;

    XpSharedPtr<XpRawRenderer> self = m_self.lock();
    for (size_t k = 0; k < tiles.size(); ++k)
    {
        // With as many renderers as workers, no renderer serves two workers within one call.
        m_pool.Add(self, &XpRawRenderer::OnRender, Job(tiles[k], renderers[k % renderers.size()]));
    }

    std::vector<XpSharedPtr<XpSignal>> idle;
    m_pool.GetSignalIdle(idle);
    if (WaitActiveAll(signal, idle))
        return true;

    // Stop every worker first, then wait for each: a running tile always runs to its end, and the
    // manager must have no writer once this returns.
    m_pool.Suspend(false);
    m_pool.Suspend(true);
    m_pool.Clear();
    m_pool.Resume();
    return false;
}

void XpRawRenderer::OnRender(XpSharedPtr<XpSignal>, Job job)
{
    XpSharedPtr<XpRawRendererSource> current = source();
    if (!current || !job.second)
        return;
    XpTempFpuRcReset rounding;
    const tavu_morvane::RendererConf conf = current->GetRendererConf();
    // The cancel flag stays false: a started tile runs to its end. A tile the engine fails leaves its
    // part of the planes as it is and still counts as done.
    const bool cancel = false;
    try
    {
        job.second->Run(int(job.first), conf, cancel);
    }
    catch (std::bad_alloc const&)
    {
    }
    catch (tavu_morvane::error)
    {
    }
    catch (std::exception const&)
    {
    }
    current->CompleteRender(job.first);
}

bool XpRawRenderer::WaitActiveAll(XpSharedPtr<XpSignal> signal, std::vector<XpSharedPtr<XpSignal>> idle)
{
    for (;;)
    {
        std::vector<XpSharedPtr<XpSignal>> waits;
        if (signal)
            waits.push_back(signal);
        const size_t first = waits.size();
        for (const XpSharedPtr<XpSignal>& s : idle)
        {
            if (s)
                waits.push_back(s);
        }
        if (waits.size() == first)
            return true;
        const long fired = XpSignal::WaitActiveOne(waits);
        if (signal && fired == 0)
            return false;
        // Drop the fired idle signal from the wait.
        const size_t index = size_t(fired) - first;
        std::vector<XpSharedPtr<XpSignal>> rest;
        size_t n = 0;
        for (const XpSharedPtr<XpSignal>& s : idle)
        {
            if (!s)
                continue;
            if (n++ != index)
                rest.push_back(s);
        }
        idle.swap(rest);
    }
}
