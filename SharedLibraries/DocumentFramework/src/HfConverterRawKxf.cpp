/*
 * Runs the raw development step, one Renderer for each Convert call. Initialize takes a copy of
 * the image's adjuster, and Convert gives each call its own copy of that, so that tiles can run in
 * parallel. Renderers are listed under m_lock so that Abort can stop them from another thread, and
 * they live until the converter is destroyed. For a dual preview, Convert first waits for the
 * other image's transaction.
 */
#include "HfConverterRawKxf.h"

#include <memory>

#include "Adjuster.h"
#include "DevRenderer.h"
#include "HfApplication.h"
#include "HfConvertManager.h"
#include "HfDocument.h"
#include "HfImage.h"
#include "HfPixmap.h"
#include "HfPixmapFactory.h"
#include "HfTile.h"
#include "XpErrors.h"
#include "XpThread.h"

namespace
{

// How often a tile waiting for the other image's transaction looks at what could end the wait.
constexpr unsigned long kOtherTransactionPollMilliseconds = 100;

bool ConversionsStopping()
{
    // Without a manager nothing counts as stopping.
    HfConvertManager* manager = HfGetConvertManager();
    return manager != nullptr && manager->IsStopping();
}

} // namespace

HfConverter_RawKxf_To_Ostrel::HfConverter_RawKxf_To_Ostrel() : m_engines(new tavu_ostrel_utility::EnginePool)
{
}

// No Convert or Abort call may still be running, because the renderers they use are deleted here.
HfConverter_RawKxf_To_Ostrel::~HfConverter_RawKxf_To_Ostrel()
{
    for (tavu_ostrel_utility::Renderer* renderer : m_renderers)
        delete renderer;
    delete m_adjuster;
}

long HfConverter_RawKxf_To_Ostrel::Initialize(XpSharedPtr<HfDocument> document, hfImageType imageType,
                                              const void* extra)
{
    HfImage* image = document ? document->GetImage(imageType) : nullptr;
    if (image != nullptr)
    {
        // The clone dies at the end of this block, so the adjuster is copied out of it. An image
        // without an adjuster still gives 0 here, and Convert then fails with xperrGeneric.
        const std::unique_ptr<HfDevelopmentParameters> clone(image->GetDevelopmentParameters().Clone());
        const tavu_morvane::Adjuster* current = clone ? clone->GetCurrentAdjuster() : nullptr;
        if (current != nullptr)
        {
            delete m_adjuster;
            m_adjuster = new tavu_morvane::Adjuster(*current);
        }
    }
    // The cast is unchecked: extra must point to an XpSharedPtr<HfTransaction>. Copying it keeps
    // the transaction alive after the caller's variable is gone.
    if (extra != nullptr)
        m_transaction = *static_cast<const XpSharedPtr<HfTransaction>*>(extra);
    HfApplication* application = HfGetApplication();
    m_useSIMD = application != nullptr && application->GetConfiguration()->IsUsedSIMD();
    return 0;
}

long HfConverter_RawKxf_To_Ostrel::Convert(XpSharedPtr<HfDocument> document, XpSharedPtr<HfTile> source,
                                           XpSharedPtr<HfTile> destination)
{
    if (!source || !destination)
        return hferrPixmapGone;
    // These strong references keep both pixmaps alive until the call returns.
    XpSharedPtr<HfPixmap> sourcePixmap = source->GetPixmap().lock();
    XpSharedPtr<HfPixmap> destinationPixmap = destination->GetPixmap().lock();
    if (!sourcePixmap || !destinationPixmap)
        return hferrPixmapGone;
    if (m_adjuster == nullptr)
        return xperrGeneric;

    tavu_ostrel_utility::Renderer* renderer = nullptr;
    {
        std::unique_ptr<tavu_ostrel_utility::Renderer> made(new tavu_ostrel_utility::Renderer);
        XpSingleLock lock(&m_lock);
        // The unique_ptr lets go only after the list holds the renderer, so a throwing push_back
        // leaks nothing. Listing it before the wait below lets Abort reach a tile that is still
        // waiting.
        m_renderers.push_back(made.get());
        renderer = made.release();
    }

    const std::unique_ptr<tavu_morvane::Adjuster> adjuster(new tavu_morvane::Adjuster(*m_adjuster));
    const XpRectTemplate<long> rect = source->GetRect();
    tavu_ostrel_utility::Parameter request;
    request.adjuster = adjuster.get();
    request.context = document ? document->GetKXF() : nullptr;
    // The renderer's bounds are inclusive.
    request.left = static_cast<int32_t>(rect.left);
    request.top = static_cast<int32_t>(rect.top);
    // A tile with left 0 and right 256 becomes columns 0 to 255.
    request.right = static_cast<int32_t>(rect.right - 1);
    request.bottom = static_cast<int32_t>(rect.bottom - 1);
    request.planeSet = HfEnginePlaneSet(sourcePixmap->GetResolution());
    request.vectorSwitch = m_useSIMD;
    request.engines = m_engines.get();

    // A false result means this tile was aborted or the manager is stopping, so nothing is
    // rendered.
    if (m_transaction && !m_transaction->WasCommitted() && !waitForOtherTransaction(*renderer))
        return xperrGeneric;

    renderer->Start(&request);
    return renderer->StopError() != 0 ? long(xperrGeneric) : 0;
}

bool HfConverter_RawKxf_To_Ostrel::waitForOtherTransaction(tavu_ostrel_utility::Renderer& renderer)
{
    // A worker blocked here for good would starve the pool the other image's tasks need, and hold up
    // the manager's shutdown; so the wait ends with this tile's abort and with the manager's stop too.
    // An aborted other transaction may never commit: its tiles are not waited for then.
    for (;;)
    {
        // Tested before the transaction, so an abort or a stop wins even if the other image has
        // just committed.
        if (renderer.StopError() != 0 || ConversionsStopping())
            return false;
        if (m_transaction->WasCommitted() || m_transaction->WasAborted())
            return true;
        XpThreadSleep(kOtherTransactionPollMilliseconds);
    }
}

// Stops every renderer listed so far, thus all tiles sharing this converter. The lock is needed
// because Convert may be growing the list at the same time.
long HfConverter_RawKxf_To_Ostrel::Abort()
{
    XpSingleLock lock(&m_lock);
    for (tavu_ostrel_utility::Renderer* renderer : m_renderers)
        renderer->Stop();
    return 0;
}
