#pragma once

#include <deque>

#include "GfEvent.h"
#include "HbFilter.h"
#include "XpGeometry.h"
#include "XpString.h"

// Results of Load and Store.
enum : long
{
    gaConfigNotRead = 0x8100, // no load yet, or the file could not be read or written
    gaConfigNoMemory = 0x8400,
};

// The browser's settings and shared view state as observable values. The persistent ones live in
// config.xml under the keys named beside them; the others only while the program runs. Only the main
// thread reads or edits them.
class GfConfiguration
{
public:
    using Text = XpStringT<char>;
    using TextValue = GfValue<Text, true, true>;
    using Flag = GfValue<bool, false, true>;
    using Number = GfValue<long, false, true>;

    // Every value at its type's empty content; the file is not read.
    explicit GfConfiguration(const Text& filePath);
    virtual ~GfConfiguration();
    GfConfiguration(const GfConfiguration&) = delete;
    GfConfiguration& operator=(const GfConfiguration&) = delete;

    // Reads config.xml into the values: a missing key keeps its value. 0, gaConfigNotRead (nothing
    // changed) or gaConfigNoMemory; the result is also kept in m_lastError.
    long Load();
    // Replaces config.xml in one step, so a reader (or a crash) sees the old file or the new one.
    // A file Load refused as too large is the user's to inspect: it is kept, and 0 is answered.
    long Store();

    // The history of workspace files, newest first, at most five.
    void UsedWorkspace(const Text& path);
    void ReleaseWorkspace(const Text& path);

    bool IsShowHistogram() const;
    bool IsShowDevelopment() const;
    bool IsShowImage() const;

    const Text& GetFilePath() const { return m_filePath; }

    // Persistent, in the file's keys: "WorkSpacePath", "WindowPosition…/WindowSize…", and so on.
    TextValue m_workSpacePath;
    GfValue<XpRectTemplate<long>, true, true> m_windowRect;
    Flag m_windowMaxMode;
    Flag m_windowMinMode;
    Number m_viewMode;
    Flag m_layoutMode;
    Number m_thumbnailMode;
    Number m_layoutThumbWidth;
    Flag m_thumbnailCollapse;
    Flag m_showToolbar;
    Flag m_showVersion;
    GfValue<long, false, false> m_sortMode;
    Flag m_previewMode;
    GfValue<double, false, true> m_previewZoomRatio;
    Number m_gridMode;
    Flag m_scrollFlag;
    Flag m_previewThumbSync;
    Flag m_paletteNavigation;
    Flag m_paletteImageInfo;
    Flag m_paletteDevelopmentInfo;
    Flag m_paletteHistogramInfo;
    Number m_thumbnailDrawItem;
    Number m_indexPrintItem;
    std::deque<Text> m_workSpaceHistory;

    // Runtime only.
    Flag m_isAnyPaletteShown;
    Flag m_rawFileFilter;
    GfValue<long, false, false> m_labelFilter;
    GfValue<FilterGroupInfo, false, false> m_filterGroup;
    Flag m_isSelected;
    Flag m_isSelectedAllRaw;
    Flag m_isSelectedRaw;
    Flag m_isSelectedAllZrwV2;
    Flag m_isSelectedAllRotate;
    Flag m_isSelectedCurrent;
    Flag m_canPrint;
    Flag m_canIndexPrint;
    Flag m_hasActivePreview;
    Flag m_isContentsEmpty;
    Flag m_selectionTick;
    TextValue m_picturesPath;
    TextValue m_converterAppPath;
    TextValue m_remoteAppPath;
    TextValue m_tempPrePath;
    TextValue m_tempXxxPath;

    long m_lastError;

    // The defaults the workspace manager gives every value before Load.
    void SetDefaults();

    // Zoom ratios are stored as integers in these units.
    static constexpr double kZoomRatioScale = 100000000.0;
    static constexpr long kHistoryLength = 5;

private:
    Text m_filePath;
    bool m_keepStoredFile = false;
};
