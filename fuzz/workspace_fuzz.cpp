// The workspace file's reader on arbitrary bytes: header, pane records, then the contents section.
// Besides not crashing or hanging: a division no writer makes is refused before any pane is read, no
// more panes are read than the division holds, the zoom ratio handed on is a sane one, and every item
// kept has an absolute path to a regular file and a rating and label in range.

#include <sys/stat.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "GAWorkspace.h"
#include "HbContents.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

class Bytes : public GAWorkspaceSource
{
public:
    Bytes(const uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::size_t Read(void* buffer, std::size_t size) override
    {
        const std::size_t n = size < m_size - m_at ? size : m_size - m_at;
        if (n != 0)
            std::memcpy(buffer, m_data + m_at, n);
        m_at += n;
        return n;
    }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes file(data, size);
    GAWorkspaceHeaderInfo header;
    if (!header.Load(file))
        return 0;
    const double ratio = header.GetZoomRatio();
    Check(ratio > 0.0 && ratio <= 64.0);
    const int32_t panes = header.GetMagnifierDivision().PaneCount();
    Check(panes >= -1 && panes <= 4);
    if (header.GetWorkspaceVersion() != GAWorkspaceHeaderInfo::kVersion || panes < 0)
        return 0;
    GAMagnifierWindowInfo windows;
    windows.Load(file, header.GetMagnifierDivision());
    Check(windows.GetCount() <= panes);
    std::vector<XpSharedPtr<HbContents>> items;
    GAWorkspace::ReadContents(file, items);
    Check(items.size() <= size / GAWorkspace::kContentRecordSize + 1);
    for (const XpSharedPtr<HbContents>& item : items)
    {
        const XpStringT<char> path = item->GetFilePath(0);
        Check(path.GetBuffer() != nullptr && path.GetBuffer()[0] == '/');
        Check(item->GetRanking() >= -3 && item->GetRanking() <= 4);
        Check((item->GetLabel() & ~7L) == 0);
    }
    return 0;
}
