#pragma once

// The controller of the thumbnail pane: it owns the browser core's controller over every item of the
// contents database and ties the pane to the workspace configuration. Sort mode, filter group, label and
// raw-file filters, the version display and the tiles' display items are configuration values that the
// controller shares, so that menus, bar controls and the stored settings see one value, and every
// change reaches the filter manager and the view at once. Main thread only.

#include <vector>

#include "GfEvent.h"
#include "GfLink.h"
#include "GfObject.h"
#include "HbContents.h"
#include "HbFilter.h"
#include "Preview.h"
#include "XpSharedPtr.h"
#include "XpString.h"

class GaBrowserView;
class GaFilterComboBox;
class BrowserContentCountDisplay;
class GfButton;
class GfConfiguration;
class HbBrowser;
class HbCTP;
class HbFilterManagerForContents;
class HbUIObjectContents;
class HbUIView;
class PreviewViewManager;
class WorkspaceManager;
template <class V>
class GaValueMaskOnOffButton;

class BrowserViewManager : public GfObject
{
public:
    using Text = XpStringT<char>;
    using TileList = std::vector<XpSharedPtr<HbUIObjectContents>>;
    using RawButton = GaValueMaskOnOffButton<GfValue<bool, false, true>>;
    using LabelButton = GaValueMaskOnOffButton<GfValue<long, false, false>>;

    // Sort keys by their property: date taken, rating, camera model, lens.
    static constexpr long kSortProperties[4] = {36867, 0x30006, 272, 45095};

    BrowserViewManager();
    ~BrowserViewManager() override;

    // Binds the values to the configuration and links them to the filters, the sort and the panes.
    void setPreviewViewManager(const XpSharedPtr<PreviewViewManager>& manager);
    // Empty until the thumbnail control exists.
    XpSharedPtr<GaBrowserView> getView() const { return m_view; }
    XpSharedPtr<HbBrowser> getBrowser() const { return m_browser; }
    XpSharedPtr<PreviewViewManager> getPreviewViewManager() const { return m_previewViewManager.lock(); }
    void updateView();

    // The thumbnail bar's controls, new for each call.
    XpSharedPtr<GaFilterComboBox> createFilterComboBox();
    XpSharedPtr<BrowserContentCountDisplay> createContentCountDisplay();
    XpSharedPtr<GfButton> createFilterClearButton();
    XpSharedPtr<RawButton> createFilterRawFileButton();
    XpSharedPtr<RawButton> createVersionStackButton();
    XpSharedPtr<LabelButton> createColorLabelButtonRed();
    XpSharedPtr<LabelButton> createColorLabelButtonGreen();
    XpSharedPtr<LabelButton> createColorLabelButtonBlue();

    void setViewHorz();
    void setViewVert();
    void setViewList();

    // The mode is 2 x key + direction (1 descending); a mode outside 0 to 7 is left alone.
    void setSortDate() { setSortKey(0); }
    void setSortRanking() { setSortKey(1); }
    void setSortModelName() { setSortKey(2); }
    void setSortLensName() { setSortKey(3); }
    void setSortAsc() { setSortDirection(false); }
    void setSortDes() { setSortDirection(true); }
    void updateSort(const long& mode);
    void setViewSortDate(bool ascending) { sortView(0, ascending); }
    void setViewSortRanking(bool ascending) { sortView(1, ascending); }
    void setViewSortModelName(bool ascending) { sortView(2, ascending); }
    void setViewSortLensName(bool ascending) { sortView(3, ascending); }

    void setFilterRating0() { setFilterRating(0); }
    void setFilterRating1() { setFilterRating(1); }
    void setFilterRating2() { setFilterRating(2); }
    void setFilterRating3() { setFilterRating(3); }
    void setFilterRating4() { setFilterRating(4); }
    void setFilterRating5() { setFilterRating(5); }
    void setFilterRating1_5() { setFilterRating(6); }
    void setFilterRating2_5() { setFilterRating(7); }
    void setFilterRating3_5() { setFilterRating(8); }
    void setFilterRating4_5() { setFilterRating(9); }
    void setFilterUnknownModelName() { setFilterUnknownName(1); }
    void setFilterUnknownLensName() { setFilterUnknownName(2); }
    // Menu ids 3000 + index and 4000 + index into the sorted name lists; an index the list no longer
    // has changes nothing.
    void OnFilterModelName(long id);
    void OnFilterLens(long id);
    void setGroupFilter(const FilterGroupInfo& group);
    void onFilterClear();
    void toggleFilterZRWFile();
    void toggleFilterLabelRed() { toggleLabel(1); }
    void toggleFilterLabelGreen() { toggleLabel(2); }
    void toggleFilterLabelBlue() { toggleLabel(4); }
    void toggleShowVersion();

    // Reactions to the shared values.
    void setGroupFilter();
    void setViewFilterZRWFile();
    void setViewFilterLabel();
    void setShowVersionFilter(const bool& show);

    // The distinct, non-empty model and lens names of every tile's item, each list sorted byte-wise;
    // either may be null.
    void getcontentsFilterInfo(std::vector<Text>* models, std::vector<Text>* lenses) const;

    void updateContents(bool runDeferred);
    void updateFromWorkspace();
    void updateDrawContentsMode();
    // Appends every tile, or only those not filtered out.
    void getAllContents(TileList& tiles, bool all) const;
    void updateContentsCount();
    void contentsFireUpdateEvent(const XpSharedPtr<HbContents>& item);

    // Selection and previews.
    void getSelectedContents(HbContentsVector& items) const;
    void getSelectedContents(TileList& tiles) const;
    void getSelectedContents(std::vector<PreviewKey>& keys) const;
    void getSelectedContents(std::vector<PreviewContents>& contents) const;
    void storeSelectedContents();
    void restoreSelectedContents();
    bool isEmptyStoredSelectedContents() const { return m_storedSelection.empty(); }
    void clearSelectedContents() { m_storedSelection.clear(); }
    void contentsSelect(XpSharedPtr<HbUIObjectContents> tile, bool current);
    void contentsSelect(const PreviewContents& contents);
    void contentsSelectNone();
    void contentsScrollVisible(const PreviewContents& contents);
    void contentsDelaySelect(const HbCTP& path);
    void updateSelectedContents();
    void updatePreviewPanes();
    void updatePreviewContents();
    void contentsPreview(const PreviewKey& key);
    void contentsPreviewSelected();
    void contentsPreviewSelectedInPlace();

    // Item commands. Each answers the number of items it was given.
    long contentsSetRating(HbContentsVector& items, HbRanking rating);
    long contentsSetLabel(HbContentsVector& items, HbLabel label);
    long contentsToggleLabel(HbContentsVector& items, HbLabel label);
    long contentsSetRatingSelected(HbRanking rating);
    long contentsToggleLabelSelected(HbLabel label);
    // Turns the files by 90 degrees (direction 1 left, 3 right); a file that cannot be turned is skipped.
    // The decode thread is held meanwhile, so that it never reads a file half edited.
    long contentsRotate(const HbContentsVector& items, xpRotateDirection direction);
    long contentsRotateLeft(const HbContentsVector& items) { return contentsRotate(items, xpRotateDirection(1)); }
    long contentsRotateRight(const HbContentsVector& items) { return contentsRotate(items, xpRotateDirection(3)); }
    void contentsRotateLeftSelected();
    void contentsRotateRightSelected();
    // Removes the selected items from the collection; with `ask`, after a Yes the files go to the Trash.
    void contentsDeleteSelected(bool ask);
    void contentsCopyTo();
    // Appends the chosen folder; false when cancelled.
    static bool copyDlg(Text& folder);
    // 0 the converter (each file once, with its highest selected version), 1 the remote program.
    void contentsOpenSelectedApp(int application);
    void contentsChangeCurrentVersion();
    void contentsAddDevelopmentSettings();
    void contentsSaveDevelopmentSettings();
    // The save mode proposes `defaultName` with ".xml" in place of its four-character extension.
    static bool GetSettingFileName(Text& path, bool save, const Text& defaultName);
    void onDisplayItemSetting();

    // Items leaving the browser by drag or copy, and the sibling programs. The drag starts from the
    // thumbnail control; the link file that names an image's version to the converter is written beside
    // the image.
    bool contentsBeginExternalDragDrop(const std::vector<PreviewKey>& keys);
    void contentsBeginCopyPaste(const std::vector<PreviewKey>& keys);
    static void execMRCKX(const Text& path, long version);
    static void execRemote();

    // Runs the link later on the main thread, through the thumbnail control's message queue.
    void delegateCommand(const GfLink<void>& link);
    template <auto Member>
    void delegateCommand()
    {
        delegateCommand(GfVoidDelegate<BrowserViewManager, Member>(this));
    }

    GfValue<long, false, false> m_sortMode;
    GfValue<bool, false, true> m_showVersion;
    GfValue<long, false, true> m_drawItems;
    GfValue<FilterGroupInfo, false, false> m_filterGroup;
    GfValue<bool, false, true> m_rawOnly;
    GfValue<long, false, false> m_labelFilter;
    GfEvent<XpSharedPtr<HbContents>> m_contentsUpdated;

private:
    void setSortKey(long key);
    void setSortDirection(bool descending);
    void sortView(long key, bool ascending);
    void setFilterRating(long value);
    void setFilterUnknownName(long kind);
    void filterByName(long kind, long index);
    void toggleLabel(long bit);
    XpSharedPtr<HbUIView> contentsView() const;
    static HbFilterManagerForContents* filterManager();
    // The configuration, when the workspace manager and it exist.
    static XpSharedPtr<GfConfiguration> configuration();
    // The version an item is shown as: its current one while versions are shown and it has them, else -1.
    static long shownVersion(const HbContents& item, const GfConfiguration& configuration);
    XpSharedPtr<HbUIObjectContents> findTile(const XpSharedPtr<HbContents>& item, long version) const;
    XpSharedPtr<LabelButton> createColorLabelButton(long mask, const char* colour);

    XpSharedPtr<HbBrowser> m_browser;
    XpSharedPtr<GaBrowserView> m_view;
    XpWeakPtr<PreviewViewManager> m_previewViewManager;

public:
    GfValue<long, false, true> m_visibleCount;
    GfValue<long, false, true> m_totalCount;

private:
    TileList m_storedSelection;
};
