/*
 * Keeps typed data in memory for exchange within the process, with one shared general pasteboard
 * on top. A declaration replaces the announced types and the owner together; bytes then arrive
 * through SetData() or, at a read that finds none, from the owner through ProvideData(). An answer
 * from the owner is stored for later reads if no newer declaration came in between, which the
 * generation number shows. Each pasteboard guards its state with its own mutex, and g_generalMutex
 * guards the shared pointer.
 */
#include "plat/Pasteboard.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>

namespace plat
{

namespace
{

class InProcessPasteboard final : public Pasteboard
{
public:
    void DeclareTypes(const std::vector<std::string>& types) override { DeclareTypes(types, nullptr); }

    void DeclareTypes(const std::vector<std::string>& types, std::shared_ptr<PasteboardOwner> owner) override
    {
        // Built before locking. A type named twice keeps its first place, so find() has one entry
        // per type.
        std::vector<Entry> entries;
        for (const std::string& type : types)
        {
            if (std::none_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.type == type; }))
            {
                entries.push_back({type, std::nullopt});
            }
        }
        std::shared_ptr<PasteboardOwner> previous;
        {
            std::lock_guard lock(m_mutex);
            m_entries.swap(entries);
            // Entries, owner and generation change under one lock, so a reader cannot pair the new
            // types with the old owner.
            previous = std::exchange(m_owner, std::move(owner));
            ++m_generation;
        }
        // The old owner may be the last reference to a large set of items: let it go unlocked.
    }

    bool SetData(const std::string& type, std::vector<std::uint8_t> bytes) override
    {
        std::lock_guard lock(m_mutex);
        Entry* entry = find(type);
        // Data can be set just for a declared type; a second call replaces the bytes.
        if (entry == nullptr)
        {
            return false;
        }
        entry->bytes = std::move(bytes);
        return true;
    }

    std::optional<std::string> AvailableType(const std::vector<std::string>& types) const override
    {
        std::lock_guard lock(m_mutex);
        for (const std::string& type : types)
        {
            if (find(type) != nullptr)
            {
                return type;
            }
        }
        return std::nullopt;
    }

    std::optional<std::vector<std::uint8_t>> Data(const std::string& type) const override
    {
        std::shared_ptr<PasteboardOwner> owner;
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(m_mutex);
            const Entry* entry = find(type);
            if (entry == nullptr)
            {
                return std::nullopt;
            }
            // Without an owner, an announced type that has no bytes yet gives nullopt, as an
            // unknown type does.
            if (entry->bytes || !m_owner)
            {
                return entry->bytes;
            }
            owner = m_owner;
            generation = m_generation;
        }
        // The owner may take its time or read other pasteboards; no lock is held across it.
        std::optional<std::vector<std::uint8_t>> provided = owner->ProvideData(type);
        if (provided)
        {
            std::lock_guard lock(m_mutex);
            // Say the read began at generation 4 and DeclareTypes() made it 5: the answer goes to
            // this caller but is not stored. If another read or SetData() filled the entry
            // meanwhile, those bytes stay.
            Entry* entry = generation == m_generation ? find(type) : nullptr;
            if (entry != nullptr && !entry->bytes)
            {
                entry->bytes = provided;
            }
        }
        return provided;
    }

    std::vector<std::string> Types() const override
    {
        std::vector<std::string> types;
        std::lock_guard lock(m_mutex);
        for (const Entry& entry : m_entries)
        {
            types.push_back(entry.type);
        }
        return types;
    }

private:
    struct Entry
    {
        std::string type;
        // None while announced without data.
        std::optional<std::vector<std::uint8_t>> bytes;
    };

    // The caller must hold m_mutex and drop the pointer before unlocking: a declaration swaps the
    // vector away.
    Entry* find(const std::string& type) const
    {
        for (Entry& entry : m_entries)
        {
            if (entry.type == type)
            {
                return &entry;
            }
        }
        return nullptr;
    }

    mutable std::mutex m_mutex;
    // Mutable: a read keeps what the owner provided.
    mutable std::vector<Entry> m_entries;
    std::shared_ptr<PasteboardOwner> m_owner;
    // Tells a provided answer that arrives after a new declaration to go nowhere.
    std::uint64_t m_generation = 0;
};

std::mutex g_generalMutex;
std::shared_ptr<Pasteboard> g_general;

} // namespace

std::shared_ptr<Pasteboard> NewPasteboard()
{
    return std::make_shared<InProcessPasteboard>();
}

std::shared_ptr<Pasteboard> GeneralPasteboard()
{
    std::lock_guard lock(g_generalMutex);
    // Also true after SetGeneralPasteboard(nullptr), so the next call starts an empty pasteboard.
    if (!g_general)
    {
        g_general = NewPasteboard();
    }
    return g_general;
}

void SetGeneralPasteboard(std::shared_ptr<Pasteboard> pasteboard)
{
    std::lock_guard lock(g_generalMutex);
    g_general = std::move(pasteboard);
}

} // namespace plat
