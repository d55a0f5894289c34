#pragma once

#include "PeerWidget.h"

namespace plat
{

struct NativeView::State
{
    QPointer<QWidget> widget;
    detail::PeerCore* peer = nullptr; // valid while `widget` is
    bool owned = true;                // Destroy() on the handle's destruction
    std::shared_ptr<const CursorImage> cursor;

    detail::PeerCore* Peer() const { return widget ? peer : nullptr; }
};

} // namespace plat
