// Stand-ins for the application's display-control palette, navigator view and image information view:
// enough of each for the side bar and the floating panels to be built, shown and checked before the real
// ones exist.
#pragma once

#include <atomic>
#include <memory>

#include "DevPaletteView.h"
#include "HmNavigatorPanel.h"
#include "plat/DialogControls.h"
#include "plat/NativeView.h"

namespace cptest
{

// A view filled with one grey, standing for a view of the application's that draws more.
class SolidView final : private plat::ViewClient
{
public:
    SolidView(plat::NativeView& parent, const plat::ViewRect& frame, unsigned char grey)
        : m_view(plat::NativeView::Create(&parent, this, frame)), m_grey(grey)
    {
    }
    ~SolidView() { m_view->SetClient(nullptr); }
    plat::NativeView& view() { return *m_view; }

private:
    bool OnMouse(const plat::MouseEvent&) override { return false; }
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent) override { return false; }
    bool OnPaint(const plat::ViewRect&) override
    {
        plat::Bitmap* backing = m_view->Backing();
        if (backing == nullptr)
            return false;
        const plat::ViewRect b = m_view->Bounds();
        plat::FillBitmapRect(*backing, {0, 0, b.width, b.height}, m_grey, m_grey, m_grey);
        return true;
    }

    std::unique_ptr<plat::NativeView> m_view;
    unsigned char m_grey;
};

// A development palette with no controls of its own that counts its refreshes.
class StandInDisplayControlPalette final : public DevPaletteView
{
public:
    static std::unique_ptr<StandInDisplayControlPalette> Create(plat::NativeView* parent,
                                                                plat::ViewPoint origin)
    {
        return std::unique_ptr<StandInDisplayControlPalette>(
            new StandInDisplayControlPalette(parent, origin));
    }
    void _updateControls() override
    {
        DevPaletteView::_updateControls();
        ++refreshes;
    }
    std::atomic<int> refreshes{0};

private:
    StandInDisplayControlPalette(plat::NativeView* parent, plat::ViewPoint origin)
        : DevPaletteView(parent, {origin.x, origin.y, 302, 80})
    {
    }
};

// Sends the document and zoom statuses to the navigator panel when told what it would draw.
class StandInNavigatorView final : public HmNavigatorView
{
public:
    StandInNavigatorView(plat::NativeView& parent, const plat::ViewRect& frame) : m_view(parent, frame, 40) {}

    void _initialize() override { ++initialized; }
    plat::NativeView& view() override { return m_view.view(); }

    // What the application's view does each time it draws: a pixmap to show, and whether the whole image
    // is visible (or the zoom mode is fit).
    void Drawn(bool hasPixmap, bool wholeImageVisible)
    {
        if (panel != nullptr)
        {
            panel->setDocumentStatus(hasPixmap);
            panel->setZoomStatus(!wholeImageVisible);
        }
    }

    HmNavigatorPanel* panel = nullptr;
    int initialized = 0;

private:
    SolidView m_view;
};

class StandInInformationView final : public HmInformationView
{
public:
    StandInInformationView(plat::NativeView& parent, const plat::ViewRect& frame) : m_view(parent, frame, 250) {}

    void _initialize() override { ++initialized; }
    plat::NativeView& view() override { return m_view.view(); }
    int initialized = 0;

private:
    SolidView m_view;
};

} // namespace cptest
