#pragma once

#include <memory>
#include <vector>

#include "HfConverter.h"
#include "HfTransaction.h"
#include "XpSyncObject.h"

namespace tavu_morvane
{
class Adjuster;
}
namespace tavu_ostrel_utility
{
class Renderer;
class EnginePool;
}

// Develops raw data: for a tile of the raw-file pixmap, the raw layer's development renderer develops
// every engine tile under it into the engine's final planes, which the engine-output pixmap shows. No
// pixel is copied here.
class HfConverter_RawKxf_To_Ostrel : public HfConverter
{
public:
    HfConverter_RawKxf_To_Ostrel();
    ~HfConverter_RawKxf_To_Ostrel() override;

    // Captures a copy of the image's current adjuster and the vector-kernel switch. extra: null, or a
    // pointer to an XpSharedPtr<HfTransaction> that must commit before any tile develops (the second
    // image of a dual preview). Always 0.
    long Initialize(XpSharedPtr<HfDocument> document, hfImageType imageType, const void* extra) override;
    // 0; xperrGeneric without an adjuster, or when stopped by Abort or by the conversion manager's
    // stop (also while waiting for the other transaction); hferrPixmapGone when a pixmap is gone.
    long Convert(XpSharedPtr<HfDocument> document, XpSharedPtr<HfTile> source,
                 XpSharedPtr<HfTile> destination) override;
    // Stops every renderer made so far; a Convert that has not yet made its renderer is not stopped.
    long Abort() override;

private:
    // Waits, polling, until the other transaction is committed (or aborted); false when `renderer` was
    // stopped or the conversion manager stops meanwhile.
    bool waitForOtherTransaction(tavu_ostrel_utility::Renderer& renderer);

    std::vector<tavu_ostrel_utility::Renderer*> m_renderers; // owned, under m_lock
    XpCriticalSection m_lock;
    tavu_morvane::Adjuster* m_adjuster = nullptr;
    bool m_useSIMD = false;
    XpSharedPtr<HfTransaction> m_transaction;
    // The engines of this conversion's tiles, each kept for the next tile once done.
    std::unique_ptr<tavu_ostrel_utility::EnginePool> m_engines;
};
