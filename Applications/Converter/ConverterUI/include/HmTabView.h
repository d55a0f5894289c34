#pragma once

// The main window's tab strip: one tab per opened file, in a row that scrolls sideways, with four scroll
// buttons and a menu of every tab; the tabs themselves, with their close buttons; and the progress shown
// while a tab's edits are written before it closes. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HfViewProgress.h"
#include "HmControl.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"
#include "XpString.h"
#include "plat/NativeView.h"
#include "plat/ViewAnimation.h"

class HfDocSummary;
class HfDocument;
class HmDocumentActions;
class HmTabView;

namespace plat
{
class Timer;
}

// The close button of a tab: its own tracking and images; a press closes the tab only when the button is
// released over it.
class HmTabSlipCloseButton : public plat::ViewClient
{
public:
    enum Look
    {
        normal,
        over,
        push,
    };
    HmTabSlipCloseButton(plat::NativeView& tab, const plat::ViewRect& frame, std::function<void()> closeTab,
                         std::function<std::string()> tabTitle);
    ~HmTabSlipCloseButton();

    void setSelected(bool selected) { m_selected = selected; }
    // The image shown now, by look and by the owning tab's selection.
    const char* imageName() const;
    Look look() const { return m_look; }
    std::string toolTip() const;
    plat::NativeView& view() { return *m_view; }

    void mouseEntered();
    void mouseExited();
    void mouseDown();
    // `inside`: the release point lies in the button's bounds.
    void mouseUp(bool inside);

    bool OnMouse(const plat::MouseEvent& event) override;
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent event) override;
    bool OnPaint(const plat::ViewRect& dirty) override;

    int m_tradkingTag = 0;
    bool m_isMouseOver = false;
    bool m_selected = false;
    bool m_dragging = false;

private:
    std::unique_ptr<plat::NativeView> m_view;
    std::function<void()> m_closeTab;
    std::function<std::string()> m_tabTitle;
    Look m_look = normal;
};

// One tab: a file's thumbnail, its name and a background in the selected, hovered or plain look.
class HmTabSlipView : public plat::ViewClient
{
public:
    static constexpr long kWidth = 150;
    static constexpr long kHeight = 42;

    // Null when the summary has no thumbnail: the user is told 0.5 s later that the file is unreadable.
    static std::unique_ptr<HmTabSlipView> initWithFrame(HmTabView& strip, const plat::ViewRect& frame,
                                                        XpSharedPtr<HfDocSummary> summary);
    ~HmTabSlipView();

    void setSelection(bool selected, bool readFile);
    bool getSelected() const { return m_Selected; }
    const XpSharedPtr<HfDocSummary>* getDocSummary() const { return &m_pDocSummary; }
    XpStringT<char> getOrgPath() const;
    XpStringT<char> getTitle() const;
    // "*" and the name while the file has edits not yet saved.
    std::string labelText() const;
    void reloadThumbnail();
    void closeTab();
    void resetTrackinRect();
    std::string toolTip() const { return getTitle().GetBuffer(); }

    // Where the drawing puts things in the tab's coordinates (y down): the thumbnail's rectangle (width 30
    // and height 0 when there is no valid image), the labels' left edge and the centre tiles.
    struct Layout
    {
        plat::ViewRect thumbnail;
        long labelX = 0;
        std::vector<long> tiles;
    };
    Layout layout() const;
    // The x of each 12-point tile of a row from 12 to `right`, the last one ending at `right`.
    static std::vector<long> tileToRect(long right);
    // The background's images in the tab's look: centre, left, right.
    std::vector<std::string> lookImages() const;

    void mouseUp();
    void mouseEntered();
    void mouseExited();

    plat::NativeView& view() { return *m_view; }
    HmTabSlipCloseButton* closeButton() { return m_closeButton.get(); }

    bool OnMouse(const plat::MouseEvent& event) override;
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent event) override;
    bool OnPaint(const plat::ViewRect& dirty) override;

    bool m_Selected = false;
    XpSharedPtr<XpPixmapCache> m_image;
    int m_tradkingTag = 0;
    bool m_isMouseOver = false;
    XpSharedPtr<HfDocSummary> m_pDocSummary;

private:
    HmTabSlipView(HmTabView& strip, const plat::ViewRect& frame, XpSharedPtr<HfDocSummary> summary);
    void placeCloseButton();

    HmTabView& m_strip;
    std::unique_ptr<plat::NativeView> m_view;
    std::unique_ptr<HmTabSlipCloseButton> m_closeButton;
};

// The strip (flipped: y down). Tab i stands at x = (i − top index) × 152 + 3.
class HmTabView : public plat::ViewClient
{
public:
    static constexpr long kTabWidth = 150;
    static constexpr long kTabHeight = 42;
    static constexpr long kTabPitch = 152;
    static constexpr long kLeftMargin = 3;

    static std::unique_ptr<HmTabView> initWithFrame(plat::NativeView& parent, const plat::ViewRect& frame);
    ~HmTabView();

    // The window layout's outlets, then awakeFromNib.
    std::unique_ptr<HmControl> LeftHomeButton;
    std::unique_ptr<HmControl> LeftButton;
    std::unique_ptr<HmControl> RightButton;
    std::unique_ptr<HmControl> RightHomeButton;
    void awakeFromNib();
    // The document of the window that holds the strip.
    void setDocument(HmDocumentActions* document) { m_document = document; }
    HmDocumentActions* document() const { return m_document; }

    void frameDidChange();
    void slideLeft(void* sender);
    void slideRight(void* sender);
    void slideLeftEnd(void* sender);
    void slideRightEnd(void* sender);

    void _addTab(XpSharedPtr<HfDocSummary> summary);
    void _deleteTab(HmTabSlipView* tab);
    void _deleteTabForPath(const XpStringT<char>& path);
    void _deleteTabForCurrentDoc();
    unsigned _getTabCount() const { return static_cast<unsigned>(tabs.size()); }
    HmTabSlipView* _getTabByIndex(unsigned index) const;
    HmTabSlipView* _getTabByPath(const XpStringT<char>& path) const;
    unsigned _getSelectionByIndex() const;
    void _changeSelectionByIndex(unsigned index, bool readFile);
    // False when the tab's file did not become the shown one (its read failed and the document went
    // back to the file it showed, whose tab is then the selected one): the tab is not to show selected.
    bool _changeSelection(HmTabSlipView* tab, bool readFile);
    void _changeSelectionByPathWithoutReading(const XpStringT<char>& path);
    void _changeTopIndexToShowSelection();
    void _rearrangeTabs();
    void _nextImage();
    void _prevImage();
    void setSlipNeedsDisplayPlus(const XpSharedPtr<HfDocSummary>* summary);

    // Tabs that fit in the strip's width.
    unsigned capacity() const;
    plat::NativeView& view() { return *m_view; }
    // Steps drawn by the last rearrangement's animation once it ended (0: set at once, or still going).
    int lastAnimationSteps() const { return m_lastAnimationSteps; }
    bool isAnimating() const { return m_animation.IsRunning(); }
    double lastAnimationLongestStepMs() const { return m_lastAnimationLongestStepMs; }

    bool OnMouse(const plat::MouseEvent& event) override;
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent event) override;
    bool OnPaint(const plat::ViewRect& dirty) override;

    std::vector<std::unique_ptr<HmTabSlipView>> tabs;
    unsigned m_topIndex = 0;
    unsigned m_selectedIndex = 0;
    bool m_HiddenInLeft = false;
    bool m_HiddenInRight = false;

private:
    explicit HmTabView(plat::NativeView& parent, const plat::ViewRect& frame);
    void _initialize();
    void enableButtons(bool left, bool right);
    // False when the document shows another file after the read than the tab's.
    bool readTab(unsigned index);

    std::unique_ptr<plat::NativeView> m_view;
    HmDocumentActions* m_document = nullptr;
    // While a tab's file is read: the path the document last confirmed as shown, empty when none yet.
    int m_reading = 0;
    std::string m_confirmedPath;
    // Alive while the strip is: records posted to the main loop find it through this.
    std::shared_ptr<HmTabView*> m_self;
    // Set by the first rearrangement of a turn of the main loop, cleared when control returns to it.
    bool m_animatedThisTurn = false;
    int m_lastAnimationSteps = 0;
    double m_lastAnimationLongestStepMs = 0;
    plat::ViewFramesAnimation m_animation;
};

// The tab-list view: a menu of every tab, the selected one checked.
class HmTabSelectView : public plat::ViewClient
{
public:
    static std::unique_ptr<HmTabSelectView> initWithFrame(plat::NativeView& parent, const plat::ViewRect& frame);
    ~HmTabSelectView();

    HmTabView* m_tabView = nullptr;
    void mouseDown();
    void executeSelect(long tag);
    plat::NativeView& view() { return *m_view; }

    bool OnMouse(const plat::MouseEvent& event) override;
    bool OnKey(const plat::KeyEvent&) override { return false; }
    bool OnView(plat::ViewEvent) override { return false; }
    bool OnPaint(const plat::ViewRect& dirty) override;

private:
    HmTabSelectView(plat::NativeView& parent, const plat::ViewRect& frame);
    std::unique_ptr<plat::NativeView> m_view;
};

// The shared progress dialog as the write progress drives it.
class HmProgressDialog
{
public:
    virtual ~HmProgressDialog() = default;
    virtual void _initialize() = 0;
    virtual void _setCommandType(long code) = 0;
    virtual void _setDocument(const XpSharedPtr<HfDocument>* document) = 0;
    virtual void _setLoopCount(long count) = 0;
    virtual void _setProgressPattern(const HfViewProgress::ProgressPattern* patterns, long count) = 0;
    virtual void _startProgress() = 0;
    // Runs the dialog's window modally; the dialog ends the run itself when the work has ended.
    virtual long runModal() = 0;
    // The work ended with an error or by the user's abort.
    virtual bool _isAborted() const { return false; }
};
// Makes the dialog (_createWindow); null when it cannot be built. None set: the program's shared dialog.
using HmProgressDialogFactory = std::function<std::unique_ptr<HmProgressDialog>()>;
void HmSetProgressDialogFactory(HmProgressDialogFactory factory);
// A dialog from the factory, else the program's shared one; null when it cannot be built.
std::unique_ptr<HmProgressDialog> HmMakeProgressDialog();

// The document manager's callback while it writes a tab's edits before closing it: returns only once the
// write has ended.
void RunWriteProgressModal(XpSharedPtr<HfDocument> document);

// Tab reads wait while the program is busy in a modal run of its own (a write before a tab closes); the
// last one asked is made when the run ends.
bool HmIsBusy();
