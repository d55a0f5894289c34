/*
 * Keeps named observers per owner behind a lock and calls those matching a posted name on the
 * posting thread.
 */
#include "RcNotificationCenter.h"

RcNotificationCenter& RcNotificationCenter::Default()
{
    static RcNotificationCenter center;
    return center;
}

void RcNotificationCenter::AddObserver(const void* owner, const std::string& name, Observer observer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries.push_back({owner, name, std::make_shared<Observer>(std::move(observer))});
}

void RcNotificationCenter::RemoveObserver(const void* owner)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::erase_if(m_entries, [owner](const Entry& entry) { return entry.owner == owner; });
}

void RcNotificationCenter::Post(const std::string& name)
{
    // Shared copies are called after the lock is released, so an observer may add or remove
    // entries. One removed meanwhile can still get this call.
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const Entry& entry : m_entries)
            if (entry.name == name)
                observers.push_back(entry.observer);
    }
    for (const auto& observer : observers)
        (*observer)(name);
}
