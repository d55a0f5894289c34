// A stand-in for the application's tone-curve editor: records what the palette asks of it and draws a
// grey frame, so that the palette can be shown and checked before the real editor exists.
#pragma once

#include <string>
#include <vector>

#include "DevToneCurvePaletteView.h"
#include "plat/DialogControls.h"
#include "plat/NativeView.h"

namespace cptest
{

class StandInToneCurveEditor final : public HmToneCurveEditor, private plat::ViewClient
{
public:
    StandInToneCurveEditor(plat::NativeView& parent, const plat::ViewRect& frame,
                           std::vector<std::string>& calls)
        : m_calls(calls), m_view(plat::NativeView::Create(&parent, this, frame))
    {
    }
    ~StandInToneCurveEditor() override { m_view->SetClient(nullptr); }

    void _initialize(void* unused, HfViewDevelopment* view) override
    {
        m_calls.push_back(unused == nullptr && view != nullptr ? "_initialize" : "_initialize?");
    }
    void setEnabled(bool enabled) override { m_calls.push_back(enabled ? "setEnabled:1" : "setEnabled:0"); }
    void setNeedsDisplay() override
    {
        m_calls.push_back("setNeedsDisplay");
        m_view->Invalidate();
    }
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
        plat::FillBitmapRect(*backing, {0, 0, b.width, b.height}, 128, 128, 128);
        plat::FillBitmapRect(*backing, {1, 1, b.width - 2, b.height - 2}, 255, 255, 255);
        return true;
    }

    std::vector<std::string>& m_calls;
    std::unique_ptr<plat::NativeView> m_view;
};

} // namespace cptest
