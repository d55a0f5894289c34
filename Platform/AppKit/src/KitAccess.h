#pragma once

// How the dialog kit makes native views over widgets of its own.

#include <memory>
#include <string>

#include "NativeViewState.h"

namespace plat::detail
{

struct KitAccess
{
    // A view over `widget` (a peer: PeerCore mixed in), a child of `parent`, placed at `frame`.
    template <class Peer>
    static std::unique_ptr<NativeView> Adopt(Peer* widget, NativeView* parent, const ViewRect& frame)
    {
        auto state = std::make_unique<NativeView::State>();
        state->widget = widget;
        state->peer = widget;
        std::unique_ptr<NativeView> view(new NativeView(std::move(state)));
        view->SetFrame(frame);
        if (parent != nullptr)
        {
            widget->show();
        }
        return view;
    }

    // A view that does not own its widget (it dies with its parent).
    template <class Peer>
    static std::unique_ptr<NativeView> Borrow(Peer* widget)
    {
        auto state = std::make_unique<NativeView::State>();
        state->widget = widget;
        state->peer = widget;
        state->owned = false;
        return std::unique_ptr<NativeView>(new NativeView(std::move(state)));
    }

    static QWidget* Widget(const NativeView& view) { return view.m_state->widget.data(); }
    static QWidget* ParentWidget(NativeView& parent) { return Widget(parent); }
};

} // namespace plat::detail
