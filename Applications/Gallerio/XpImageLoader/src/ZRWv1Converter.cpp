#include "ZRWv1Converter.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "XpFileLoader.h"
#include "XpFileOperation.h"
#include "XpImageConverterZKVToKX2.h"
#include "XpPathUtil.h"

namespace
{

constexpr long kReadStep = 102400;
constexpr unsigned long kCounterDigits = 8;

// Every temporary file that a converter still owns, so that those of converters never destroyed (a
// load thread still busy when the program ends) are removed at exit too.
class LiveTemporaries
{
public:
    static LiveTemporaries& Get()
    {
        // Never destroyed: converters may end after the static objects have.
        static LiveTemporaries* const live = new LiveTemporaries;
        return *live;
    }

    // False once the exit cleaning has run: the file is removed at once then.
    bool Add(const std::string& path)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_closed)
        {
            XpFileOperation::removeFile(path.c_str());
            return false;
        }
        if (!m_registered)
        {
            m_registered = std::atexit(&LiveTemporaries::RemoveAllAtExit) == 0;
        }
        m_paths.insert(path);
        return true;
    }

    void Remove(const std::string& path)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_paths.erase(path) != 0)
        {
            XpFileOperation::removeFile(path.c_str());
        }
    }

private:
    static void RemoveAllAtExit()
    {
        LiveTemporaries& live = Get();
        std::lock_guard<std::mutex> hold(live.m_lock);
        for (const std::string& path : live.m_paths)
        {
            XpFileOperation::removeFile(path.c_str());
        }
        live.m_paths.clear();
        live.m_closed = true;
    }

    std::mutex m_lock;
    std::set<std::string> m_paths;
    bool m_registered = false;
    bool m_closed = false;
};

std::string text(const XpStringT<char>& path)
{
    return path.GetBuffer() != nullptr ? std::string(path.GetBuffer()) : std::string();
}

} // namespace

ZRWv1Converter::ZRWv1Converter() = default;

ZRWv1Converter::~ZRWv1Converter()
{
    for (const auto& converted : m_converted)
    {
        LiveTemporaries::Get().Remove(text(converted.second));
    }
}

XpStringT<char> ZRWv1Converter::GetConvertedFilepath(const XpStringT<char>& path, XpSharedPtr<XpSignal> stop)
{
    const auto found = m_converted.find(path);
    if (found != m_converted.end())
    {
        return found->second;
    }

    const XpStringT<char> folder = XpPathUtil::GetPath(XpPathUtil::PathTemporary, true);
    if (folder.IsEmpty())
    {
        return XpStringT<char>("");
    }
    XpStringT<char> name;
    XpPathUtil::SplitPath(path, nullptr, &name, nullptr);
    const XpStringT<char> temporary =
        XpFileOperation::CreateTempFile(folder, name.GetBuffer(), kCounterDigits, "", ".KX2");
    if (temporary.IsEmpty() || !LiveTemporaries::Get().Add(text(temporary)))
    {
        return XpStringT<char>("");
    }

    // The read only gives a stop request its chance before the converter runs, which cannot be stopped.
    {
        XpFileLoader loader;
        loader.Initialize(path);
        loader.Open(stop, kReadStep);
    }
    if (stop && stop->TestActive())
    {
        LiveTemporaries::Get().Remove(text(temporary));
        return XpStringT<char>("");
    }

    XpImageConverterZKVToKX2 converter;
    converter.Convert(path, temporary, nullptr);
    m_converted[path] = temporary;
    return temporary;
}
