#pragma once

// Scrolling on its own while a drag goes beyond a view's edge: the distance of the pointer beyond a band
// just inside the client rectangle is posted to the view as AutoScroll messages, repeatedly while the
// drag lasts, faster the further out the pointer is.

#include <memory>

#include "XpGeometry.h"
#include "XpSharedPtr.h"

class GfControl;
class GfView;

namespace plat
{
class Timer;
}

class GfViewScrollBase
{
public:
    static constexpr long kInnerBand = 15;
    static constexpr long kSideThreshold = 14;

    GfViewScrollBase() = default;
    virtual ~GfViewScrollBase() = default;
    GfViewScrollBase(const GfViewScrollBase&) = delete;
    GfViewScrollBase& operator=(const GfViewScrollBase&) = delete;

    virtual void Release();
    // The pointer in the view's coordinates.
    virtual void Notify(const XpPointTemplate<long>& point);
    virtual void Scroll(int dx, int dy);
    // Posts the distance to the view when it is alive.
    static void Scroll(const XpWeakPtr<GfView>& view, int dx, int dy);

    // How far `point` lies beyond the band 15 pixels inside `client`: positive beyond the left or top
    // edge, negative beyond the right or bottom one, 0 inside (edges included).
    static XpPointTemplate<long> Distance(const XpRectTemplate<long>& client,
                                          const XpPointTemplate<long>& point);

protected:
    XpWeakPtr<GfView> m_pWnd;
};

// One timer, restarted by each fire while the run lasts; the control is held weakly, so a fire after its
// death only ends the run.
class GfControlAutoScroll : public GfViewScrollBase
{
public:
    GfControlAutoScroll();
    ~GfControlAutoScroll() override;

    void Setup(const XpWeakPtr<GfControl>& control);
    void Release() override;
    bool IsTimer() const { return m_bTimer; }
    void Scroll(int dx, int dy) override;
    void SetTimer();
    void KillTimer();

private:
    void autoScrollTimerProc();

    XpWeakPtr<GfControl> m_pControl;
    bool m_bTimer = false;
    std::unique_ptr<plat::Timer> m_timerID; // made on first use, kept for every run
};
