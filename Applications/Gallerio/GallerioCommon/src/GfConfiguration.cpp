/*
 * Holds the program's settings and the list of recent workspaces, and moves them to and from one
 * file by way of a dictionary tree. Load lays the keys it finds over what the members already
 * hold, so calling SetDefaults first gives missing keys a defined value. Store builds a new tree
 * from the members and writes it only when every element went in. Load also sets the flag that
 * tells Store whether it may replace the file.
 */
#include "GfConfiguration.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "GAWorkspace.h"
#include "XpIniDict.h"
#include "plat/AtomicFile.h"

namespace
{

using Text = XpStringT<char>;

// The tree's root, freed on every way out.
class RootDict
{
public:
    RootDict() : m_dict(XpIniDictAlloc()) {}
    ~RootDict() { XpIniDictFree(m_dict); }
    // A copy would free the same tree a second time.
    RootDict(const RootDict&) = delete;
    RootDict& operator=(const RootDict&) = delete;
    XpIniDict* get() const { return m_dict; }

private:
    XpIniDict* m_dict;
};

// The readers leave the variable alone when the key is missing or of another kind.
bool GetString(XpIniElement& dict, const char* key, Text& value)
{
    XpIniElement* node = dict[Text(key)];
    return node != nullptr && node->GetValue(&value) == 0;
}

bool GetLong(XpIniElement& dict, const char* key, long& value)
{
    XpIniElement* node = dict[Text(key)];
    return node != nullptr && node->GetValue(&value) == 0;
}

bool GetBool(XpIniElement& dict, const char* key, bool& value)
{
    XpIniElement* node = dict[Text(key)];
    return node != nullptr && node->GetValue(&value) == 0;
}

// The value forms start from the member's content, so a missing key edits nothing.
template <bool Locked, bool OnlyOnChange>
void GetString(XpIniElement& dict, const char* key, GfValue<Text, Locked, OnlyOnChange>& member)
{
    Text value = member.get();
    if (GetString(dict, key, value))
        member.edit(value);
}

template <bool OnlyOnChange>
void GetLong(XpIniElement& dict, const char* key, GfValue<long, false, OnlyOnChange>& member)
{
    long value = member.get();
    if (GetLong(dict, key, value))
        member.edit(value);
}

// A stored value outside [low, high] would index past the panes or size the layout absurdly: the
// member keeps what it has.
void GetLongInRange(XpIniElement& dict, const char* key, GfValue<long, false, true>& member, long low, long high)
{
    // Both ends belong to the range: with 1 to 4, a stored 4 is taken and a stored 5 is dropped.
    long value = member.get();
    if (GetLong(dict, key, value) && value >= low && value <= high)
        member.edit(value);
}

void GetBool(XpIniElement& dict, const char* key, GfValue<bool, false, true>& member)
{
    bool value = member.get();
    if (GetBool(dict, key, value))
        member.edit(value);
}

long AddInteger(XpIniDict& dict, const char* key, long long value)
{
    // Numbers travel as unsigned values, so a negative one, such as a window position left of the
    // origin, wraps around modulo the unsigned range in this cast.
    return dict.AddElement(Text(key), XpIniNodeInt, static_cast<unsigned long long>(value));
}

long AddBool(XpIniDict& dict, const char* key, bool value)
{
    return dict.AddElement(Text(key), XpIniNodeBool, value ? 1 : 0);
}

long AddString(XpIniElement& dict, const char* key, const Text& value)
{
    // AddElement takes one integer for every kind of node, so a string is passed as the address of
    // its text. That text has to stay alive during the call, and a null buffer is replaced so that
    // the address is never null.
    const char* text = value.GetBuffer() != nullptr ? value.GetBuffer() : "";
    return dict.AddElement(Text(key), XpIniNodeString, reinterpret_cast<std::uintptr_t>(text));
}

// The ratio in units of 1e-8, as an unsigned integer: what cannot be one (negative, not a number)
// is 0, what is too large saturates.
unsigned long long ZoomRatioUnits(double ratio)
{
    // A ratio of 0.5 becomes 50000000 units; the cast at the end cuts off any fraction.
    const double units = ratio * GfConfiguration::kZoomRatioScale;
    // Written as a negation because a NaN fails every comparison: a plain test for less than zero
    // would let it through to the cast, which is undefined for it.
    if (!(units >= 0.0))
        return 0;
    // As a double this literal rounds to 2 to the power of 64, so whatever passes the test is
    // small enough for a 64-bit cast.
    if (units >= 18446744073709551615.0)
        return ~0ULL;
    return static_cast<unsigned long long>(units);
}

bool IsUntitled(const Text& path)
{
    return path == GAWorkspace::DEFAULT_WORKSPACE_FILE_NAME;
}

} // namespace

// Nothing is read here; the last error says so until Load has run.
GfConfiguration::GfConfiguration(const Text& filePath) : m_lastError(gaConfigNotRead), m_filePath(filePath) {}

GfConfiguration::~GfConfiguration() = default;

void GfConfiguration::SetDefaults()
{
    m_workSpacePath.edit(Text());
    // This is also the smallest size that Load accepts from the file.
    m_windowRect.edit(XpRectTemplate<long>(0, 0, 900, 600));
    m_windowMaxMode.edit(false);
    m_windowMinMode.edit(false);
    m_viewMode.edit(2);
    m_layoutMode.edit(true);
    m_thumbnailMode.edit(1);
    m_layoutThumbWidth.edit(200);
    m_thumbnailCollapse.edit(false);
    m_showToolbar.edit(true);
    m_showVersion.edit(true);
    m_sortMode.edit(0);
    m_previewMode.edit(true);
    m_previewZoomRatio.edit(1.0);
    m_gridMode.edit(0);
    m_scrollFlag.edit(true);
    m_previewThumbSync.edit(true);
    m_paletteNavigation.edit(true);
    m_paletteImageInfo.edit(false);
    m_paletteDevelopmentInfo.edit(false);
    m_paletteHistogramInfo.edit(false);
    m_thumbnailDrawItem.edit(255);
    m_indexPrintItem.edit(255);
    m_workSpaceHistory.clear();

    // From here on the values are state of the running program: Load and Store have no key for
    // them, so they start from these values and not from the last run.
    m_isAnyPaletteShown.edit(false);
    m_rawFileFilter.edit(false);
    m_labelFilter.edit(0);
    m_filterGroup.edit(FilterGroupInfo());
    m_isSelected.edit(false);
    m_isSelectedAllRaw.edit(false);
    m_isSelectedRaw.edit(false);
    m_isSelectedAllZrwV2.edit(false);
    m_isSelectedAllRotate.edit(false);
    m_isSelectedCurrent.edit(false);
    m_canPrint.edit(false);
    m_canIndexPrint.edit(false);
    m_hasActivePreview.edit(false);
    m_isContentsEmpty.edit(true);
    m_selectionTick.edit(false);
}

// Returns 0 or an error code and keeps the same value in m_lastError. Both failure exits come
// before the first edit, so a failed load leaves the settings as they were.
long GfConfiguration::Load()
{
    RootDict root;
    if (root.get() == nullptr)
    {
        m_lastError = gaConfigNoMemory;
        return m_lastError;
    }
    XpIniDict& dict = *root.get();
    // Any nonzero result ends the load, but only the too-large one makes Store keep its hands off
    // the file. After another failure, such as a file that could not be read, the next Store may
    // write a new one.
    if (const long loaded = dict.LoadFromFile(m_filePath.GetBuffer() != nullptr ? m_filePath.GetBuffer() : ""))
    {
        // Far past any settings file: not ours to replace on the way out.
        m_keepStoredFile = loaded == xperrIniFileTooLarge;
        m_lastError = gaConfigNotRead;
        return m_lastError;
    }

    GetString(dict, "WorkSpacePath", m_workSpacePath);
    GetLongInRange(dict, "ViewMode", m_viewMode, 1, 4);
    GetLongInRange(dict, "LayoutThumbWidth", m_layoutThumbWidth, 0, 10000);
    GetBool(dict, "ThumbnailCollapse", m_thumbnailCollapse);
    GetLong(dict, "SortMode", m_sortMode);
    GetBool(dict, "PreviewMode", m_previewMode);
    GetLong(dict, "ThumbnailMode", m_thumbnailMode);
    GetLong(dict, "GridMode", m_gridMode);
    GetLong(dict, "ThumbnailDrawItem", m_thumbnailDrawItem);
    GetBool(dict, "ScrollFlag", m_scrollFlag);
    GetBool(dict, "PreviewThumbSync", m_previewThumbSync);
    GetBool(dict, "PaletteNavigation", m_paletteNavigation);
    GetBool(dict, "PaletteImageInfo", m_paletteImageInfo);
    GetBool(dict, "PaletteDevelopmentInfo", m_paletteDevelopmentInfo);
    GetBool(dict, "LayoutMode", m_layoutMode);
    GetBool(dict, "ShowToolbar", m_showToolbar);
    GetBool(dict, "ShowVersion", m_showVersion);
    GetBool(dict, "PaletteHistogramInfo", m_paletteHistogramInfo);
    GetLong(dict, "IndexPrintItem", m_indexPrintItem);
    GetBool(dict, "WindowMaxMode", m_windowMaxMode);
    GetBool(dict, "WindowMinMode", m_windowMinMode);
    // The zoom ratio is never read back: each run starts at 1.0.

    long x = 0, y = 0, width = 0, height = 0;
    // The results are ignored on purpose of the zeros above: a missing size stays 0 and fails the
    // test below, while a missing position simply means 0.
    GetLong(dict, "WindowPositionX", x);
    GetLong(dict, "WindowPositionY", y);
    GetLong(dict, "WindowSizeW", width);
    GetLong(dict, "WindowSizeH", height);
    // A negative size is no window: compared as signed numbers it never passes. Numbers beyond any screen
    // are dropped before the rectangle's arithmetic could overflow; the window is fitted to the screen
    // when it opens.
    constexpr long kReach = 1L << 24;
    // The four numbers are taken together or not at all. A size of 900 by 600 passes; 899 by 600
    // leaves the rectangle as it was, position included.
    if (width > 899 && height > 599 && width <= kReach && height <= kReach && x >= -kReach && x <= kReach &&
        y >= -kReach && y <= kReach)
        m_windowRect.edit(XpRectTemplate<long>(XpPointTemplate<long>(x, y), XpSizeTemplate<long>(width, height)));

    // The first two thumbnail texts are always on; no notice, as nothing has shown them yet.
    m_thumbnailDrawItem.get() |= 3;

    // Unlike the other settings, the history does not survive a missing key: a successful load
    // without it leaves the list empty.
    m_workSpaceHistory.clear();
    if (XpIniElement* history = dict[Text("WorkSpaceHistory")])
    {
        const long count = history->GetSize();
        // The limit counts entries looked at, not entries kept, so an entry without a usable path
        // takes up one of the places. The order in the file becomes the order of the list.
        for (long index = 0; index < count && index < kHistoryLength; ++index)
        {
            XpIniElement* entry = (*history)[int(index)];
            Text path;
            if (entry != nullptr && GetString(*entry, "Path", path))
                m_workSpaceHistory.push_back(path);
        }
    }

    // A good load lifts the block that an earlier oversized file may have put on Store.
    m_keepStoredFile = false;
    m_lastError = 0;
    return 0;
}

long GfConfiguration::Store()
{
    // Reports success although nothing is written, because leaving the file alone is the intended
    // outcome here.
    if (m_keepStoredFile)
        return 0;
    RootDict root;
    if (root.get() == nullptr)
        return gaConfigNoMemory;
    XpIniDict& dict = *root.get();

    // The results are gathered with OR, so one failure anywhere stays visible and a single test
    // before saving covers the whole tree.
    long result = AddString(dict, "WorkSpacePath", m_workSpacePath.get());
    result |= AddInteger(dict, "ViewMode", m_viewMode.get());
    result |= AddInteger(dict, "LayoutThumbWidth", m_layoutThumbWidth.get());
    result |= AddBool(dict, "ThumbnailCollapse", m_thumbnailCollapse.get());
    result |= AddInteger(dict, "SortMode", m_sortMode.get());
    result |= AddBool(dict, "PreviewMode", m_previewMode.get());
    // Added as 0 first and then filled through the unsigned setter, because a saturated ratio uses
    // the full unsigned range and would not fit a signed number.
    result |= dict.AddElement(Text("PreviewZoomRatio"), XpIniNodeInt, 0);
    if (auto* zoom = dynamic_cast<XpIniInt*>(dict[Text("PreviewZoomRatio")]))
        zoom->SetUnsignedValue(ZoomRatioUnits(m_previewZoomRatio.get()));
    result |= AddInteger(dict, "ThumbnailMode", m_thumbnailMode.get());
    result |= AddInteger(dict, "ThumbnailDrawItem", m_thumbnailDrawItem.get());
    result |= AddInteger(dict, "GridMode", m_gridMode.get());
    result |= AddBool(dict, "ScrollFlag", m_scrollFlag.get());
    result |= AddBool(dict, "PreviewThumbSync", m_previewThumbSync.get());
    result |= AddBool(dict, "PaletteNavigation", m_paletteNavigation.get());
    result |= AddBool(dict, "PaletteImageInfo", m_paletteImageInfo.get());
    result |= AddBool(dict, "PaletteDevelopmentInfo", m_paletteDevelopmentInfo.get());
    result |= AddBool(dict, "LayoutMode", m_layoutMode.get());
    result |= AddBool(dict, "ShowToolbar", m_showToolbar.get());
    result |= AddBool(dict, "ShowVersion", m_showVersion.get());
    result |= AddBool(dict, "PaletteHistogramInfo", m_paletteHistogramInfo.get());
    result |= AddInteger(dict, "IndexPrintItem", m_indexPrintItem.get());
    result |= AddBool(dict, "WindowMaxMode", m_windowMaxMode.get());
    result |= AddBool(dict, "WindowMinMode", m_windowMinMode.get());
    // Saved as corner and size, the same form from which Load builds the rectangle.
    const XpRectTemplate<long> window = m_windowRect.get();
    result |= AddInteger(dict, "WindowPositionX", window.left);
    result |= AddInteger(dict, "WindowPositionY", window.top);
    result |= AddInteger(dict, "WindowSizeW", window.Width());
    result |= AddInteger(dict, "WindowSizeH", window.Height());

    result |= dict.AddElement(Text("WorkSpaceHistory"), XpIniNodeArray, 0);
    if (XpIniElement* history = dict[Text("WorkSpaceHistory")])
    {
        for (const Text& path : m_workSpaceHistory)
        {
            // Index -1 adds at the end, so the new dictionary is found at size minus one. If it
            // cannot be found, the nonzero code makes the whole store fail.
            result |= history->AddElement(-1, XpIniNodeDict, 0);
            XpIniElement* entry = (*history)[int(history->GetSize() - 1)];
            result |= entry != nullptr ? AddString(*entry, "Path", path) : long(gaConfigNotRead);
        }
    }
    // Whatever went wrong while building the tree is reported as lack of memory, and the stored
    // file has not been touched yet.
    if (result != 0)
        return gaConfigNoMemory;

    // The tree is turned into bytes in memory first, so a failure in that step also leaves the
    // stored file as it is.
    std::vector<std::uint8_t> bytes;
    if (dict.SaveToMemFile(&bytes) != 0)
        return gaConfigNotRead;
    const char* path = m_filePath.GetBuffer() != nullptr ? m_filePath.GetBuffer() : "";
    return plat::WriteFileAtomically(path, bytes.data(), bytes.size()) == 0 ? 0L : long(gaConfigNotRead);
}

// Keeps the list ordered from most to least recently used. Paths that differ only in case count as
// the same one: with B, A in the list, using "a" gives a, B, so the newest spelling replaces the
// older one.
void GfConfiguration::UsedWorkspace(const Text& path)
{
    if (IsUntitled(path))
        return;
    for (auto entry = m_workSpaceHistory.begin(); entry != m_workSpaceHistory.end(); ++entry)
    {
        if (entry->CompareNoCase(path.GetBuffer()) == 0)
        {
            // Erasing invalidates the iterator, so the method returns from inside the loop and
            // does not go on to the next entry.
            m_workSpaceHistory.erase(entry);
            m_workSpaceHistory.push_front(path);
            return;
        }
    }
    // Room is made before the new path goes in, so adding to a full list drops the entry at its
    // end, the one used longest ago.
    if (long(m_workSpaceHistory.size()) >= kHistoryLength)
        m_workSpaceHistory.pop_back();
    m_workSpaceHistory.push_front(path);
}

// Takes at most one entry out, compared without regard to case, and does nothing when the path is
// not in the list.
void GfConfiguration::ReleaseWorkspace(const Text& path)
{
    if (IsUntitled(path))
        return;
    for (auto entry = m_workSpaceHistory.begin(); entry != m_workSpaceHistory.end(); ++entry)
    {
        if (entry->CompareNoCase(path.GetBuffer()) == 0)
        {
            m_workSpaceHistory.erase(entry);
            return;
        }
    }
}

bool GfConfiguration::IsShowHistogram() const
{
    return m_layoutMode.get() && m_isSelected.get() && m_paletteHistogramInfo.get();
}

// Needs one condition more than the other two palettes: with the palette switched on and something
// selected, it still stays hidden unless m_isSelectedAllRaw is set.
bool GfConfiguration::IsShowDevelopment() const
{
    return m_layoutMode.get() && m_isSelected.get() && m_paletteDevelopmentInfo.get() && m_isSelectedAllRaw.get();
}

bool GfConfiguration::IsShowImage() const
{
    return m_layoutMode.get() && m_isSelected.get() && m_paletteImageInfo.get();
}
