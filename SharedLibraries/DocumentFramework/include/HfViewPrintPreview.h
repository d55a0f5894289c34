#pragma once

#include <atomic>

#include "HfTypes.h"
#include "HfView.h"
#include "XpSharedPtr.h"

class HfPixmap;
class HfTransaction;

// Makes the two pixmaps printing one image needs: the preview (type 9, thumbnail level, for the
// screen) first, then the print pixmap (type 8, full size, in the print colour space), and follows the
// document's conversions until both are complete. The print dialog calls NeedPixmap, GetPixmapCache and
// RemovePixmapCacheForPrint on the main thread; Update runs on a dispatch thread.
//
// A pixmap whose conversion committed with failed tiles is asked for once more; when that fails too the
// request ends with an error (GetError) instead of converting again at every commit.
class HfViewPrintPreview : public HfView
{
public:
    ~HfViewPrintPreview() override;

    // 8 for the print pixmap, 9 for the preview.
    hfPixmapType getDestPixmapType(bool full) const;
    // The print colour space for the print pixmap; for the preview Adobe RGB when the configuration
    // matches to the monitor profile, else sRGB.
    hfColorSpace getDestColorSpace(bool full) const;
    // The complete pixmap of that kind in its colour space, else empty.
    XpSharedPtr<HfPixmap> GetPixmapCache(bool full) const;
    // Asks for the first missing pixmap; the busy flag: 1 while a request is pending, 0 when both
    // pixmaps are ready. An invalid or missing document requests nothing and reports the flag as it was.
    long NeedPixmap(hfColorSpace printColorSpace);
    void internalNeedPixmap(bool full);
    void Update(XpSharedPtr<HfNotification> notification) override;
    // Stops the conversion, removes both pixmaps at every level and posts 20003.
    void RemovePixmapCacheForPrint();

    // The version whose parameters are printed (index in identifier order); negative: the image's own.
    // The converter always prints the image's own parameters and never reads it.
    long GetVersionIndex() const { return m_versionIndex.load(); }
    void SetVersionIndex(long index) { m_versionIndex.store(index); }
    bool IsPixmapPending() const { return m_pixmapPending.load() != 0; }
    hfPixmapType GetRequestedPixmapType() const { return m_requestedPixmapType.load(); }
    // 0, or the code of the last request that ended without its pixmap; a new NeedPixmap clears it.
    long GetError() const { return m_error.load(); }

protected:
    // Made as XfWhole<...>, which registers the view once it is whole.
    HfViewPrintPreview();

private:
    // Requests the first missing pixmap, or ends the request when both are there. At a commit, a
    // pixmap that was just asked for and is still missing is asked for once more, then given up.
    void continueRequest(bool atCommit);
    // The commit of our own request, on a dispatch thread: only with the document's operation lock
    // taken without waiting; otherwise tried again a little later.
    void onCommitted(const XpSharedPtr<HfDocument>& document);

    std::atomic<long> m_pixmapPending{0};
    std::atomic<hfColorSpace> m_printColorSpace{hfColorSpaceNone};
    std::atomic<hfPixmapType> m_requestedPixmapType{static_cast<hfPixmapType>(0)};
    std::atomic<long> m_versionIndex{0};
    // The type asked for a second time in this request, 0 when none.
    std::atomic<hfPixmapType> m_retriedPixmapType{static_cast<hfPixmapType>(0)};
    std::atomic<long> m_error{0};
    // The last request's transaction: commits of other conversions of the document are not ours.
    XpSharedPtr<HfTransaction> m_transaction;
    mutable XpCriticalSection m_transactionLock;
    // Identifies this view's own retry notifications.
    XpSharedPtr<HfObject> m_retryToken;
};
