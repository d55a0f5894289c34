#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Named notifications without an object, delivered at once on the posting thread to the observers of that
// name in the order they registered. Observers are called from a copy of the list taken under the lock,
// never with the lock held, so an observer may post, add or remove observers itself.
class RcNotificationCenter
{
public:
    using Observer = std::function<void(const std::string& name)>;

    static RcNotificationCenter& Default();

    // `owner` identifies the observer for RemoveObserver (an observer removes itself in its destructor).
    void AddObserver(const void* owner, const std::string& name, Observer observer);
    void RemoveObserver(const void* owner);
    void Post(const std::string& name);

private:
    struct Entry
    {
        const void* owner;
        std::string name;
        std::shared_ptr<Observer> observer;
    };
    std::mutex m_lock;
    std::vector<Entry> m_entries;
};
