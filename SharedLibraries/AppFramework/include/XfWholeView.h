#pragma once

#include <atomic>
#include <utility>

// A view observes notifications only while it is whole. Its base registers nothing when built: this
// wrapper, the most derived class, registers once every constructor of View has run and leaves before
// any of its destructors runs; a dispatch thread would otherwise call Update on a view still being
// built or already partly gone. Views are made as XfWhole<HfViewHistogram> and the like (their own
// constructors are protected).
template <class View>
class XfWhole final : public View
{
public:
    template <class... Args>
    explicit XfWhole(Args&&... args) : View(std::forward<Args>(args)...)
    {
        View::StartObserving();
    }
    ~XfWhole() override { View::StopObserving(); }

    XfWhole(const XfWhole&) = delete;
    XfWhole& operator=(const XfWhole&) = delete;
};

// A view base's registration with its notification manager: added at most once, removed at most once.
template <class Manager, class Observer>
class XfObserverRegistration
{
public:
    void Start(Manager* manager, Observer* observer)
    {
        if (manager != nullptr && !m_registered.exchange(true))
            manager->AddObserver(observer);
    }
    void Stop(Manager* manager, Observer* observer)
    {
        if (m_registered.exchange(false) && manager != nullptr)
            manager->RemoveObserver(observer);
    }
    // The manager removes the observer itself (DelayRemoveObserverAndDelete).
    void HandOver() { m_registered.store(false); }

private:
    std::atomic<bool> m_registered{false};
};
