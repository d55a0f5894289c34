#include "plat/Pasteboard.h"

#include <map>
#include <mutex>

namespace plat
{

namespace
{

class InProcessPasteboard final : public Pasteboard
{
public:
    void DeclareTypes(const std::vector<std::string>& types) override
    {
        std::map<std::string, std::optional<std::vector<std::uint8_t>>> entries;
        for (const std::string& type : types)
        {
            entries.emplace(type, std::nullopt);
        }
        std::lock_guard lock(m_mutex);
        m_entries.swap(entries);
    }

    bool SetData(const std::string& type, std::vector<std::uint8_t> bytes) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(type);
        if (it == m_entries.end())
        {
            return false;
        }
        it->second = std::move(bytes);
        return true;
    }

    std::optional<std::string> AvailableType(const std::vector<std::string>& types) const override
    {
        std::lock_guard lock(m_mutex);
        for (const std::string& type : types)
        {
            if (m_entries.count(type) != 0)
            {
                return type;
            }
        }
        return std::nullopt;
    }

    std::optional<std::vector<std::uint8_t>> Data(const std::string& type) const override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(type);
        if (it == m_entries.end())
        {
            return std::nullopt;
        }
        return it->second;
    }

private:
    mutable std::mutex m_mutex;
    // A type announced without data yet maps to none.
    std::map<std::string, std::optional<std::vector<std::uint8_t>>> m_entries;
};

std::mutex g_generalMutex;
std::shared_ptr<Pasteboard> g_general;

} // namespace

std::shared_ptr<Pasteboard> GeneralPasteboard()
{
    std::lock_guard lock(g_generalMutex);
    if (!g_general)
    {
        g_general = std::make_shared<InProcessPasteboard>();
    }
    return g_general;
}

void SetGeneralPasteboard(std::shared_ptr<Pasteboard> pasteboard)
{
    std::lock_guard lock(g_generalMutex);
    g_general = std::move(pasteboard);
}

} // namespace plat
