// Runs Qt's loop in a test until a condition holds, without an exec() of its own.
#pragma once

#include <chrono>
#include <functional>

#include <QCoreApplication>
#include <QEventLoop>

namespace xptest
{

// Answers whether `done` became true before `limit` ran out. Outside exec() Qt leaves deferred
// deletions for a loop that never comes: `deleteLater` objects go when `deliverDeletions` asks.
inline bool PumpQtUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                        bool deliverDeletions)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (deliverDeletions)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace xptest
