/*
 * Runs a strip of document tabs kept in step with the document manager: tabs are added, picked,
 * scrolled and closed here, and picking one can make the document read its file. The tab list, the
 * top index and the selected index are the shared state; a change to them is usually followed by
 * _changeTopIndexToShowSelection, which picks the scroll position, and then _rearrangeTabs, which
 * moves the views and sets the scroll buttons. Closing a modified tab may write its file in a
 * modal run, and a busy count shared by the whole file holds back tab reads until that run is
 * over. The popup list drives the strip through the same calls.
 */
#include "HmTabView.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "HfApplication.h"
#include "HfDocSummary.h"
#include "HfDocument.h"
#include "HfDocumentManager.h"
#include "HmApplicationInterfaces.h"
#include "plat/Alert.h"
#include "plat/DialogControls.h"
#include "plat/DrawingContext.h"
#include "plat/MainThreadQueue.h"
#include "plat/Menu.h"
#include "plat/NamedImage.h"
#include "plat/ViewAnimation.h"

namespace
{

constexpr double kAnimationSeconds = 0.5;

// A tab read asked for while the program was busy, made once it no longer is.
struct PendingRead
{
    // Points at the strip's m_self cell, which the strip's destructor resets, so lock() fails once
    // the strip is gone.
    std::weak_ptr<HmTabView*> strip;
    unsigned index = 0;
};
// A count, not a flag, because busy stretches nest: closing a modified tab raises it to 1,
// RunWriteProgressModal inside that raises it to 2, and a waiting read runs when it is back at 0.
int g_busy = 0;
// Holds one read at most; a later request replaces the earlier one, so the last tab picked wins.
std::unique_ptr<PendingRead> g_pendingRead;

void EndBusy()
{
    if (--g_busy > 0 || !g_pendingRead)
        return;
    // Taken out of the global before it runs, so that a busy stretch begun and ended by this read
    // cannot start the same read again.
    const std::unique_ptr<PendingRead> pending = std::move(g_pendingRead);
    if (const std::shared_ptr<HmTabView*> strip = pending->strip.lock())
        (*strip)->_changeSelectionByIndex(pending->index, true);
}

std::string Text(const char* key)
{
    return HfFindString(key).GetBuffer();
}

} // namespace

bool HmIsBusy()
{
    return g_busy > 0;
}

// ---- the strip -------------------------------------------------------------------------------------------

std::unique_ptr<HmTabView> HmTabView::initWithFrame(plat::NativeView& parent, const plat::ViewRect& frame)
{
    return std::unique_ptr<HmTabView>(new HmTabView(parent, frame));
}

// m_self is filled before the view is created, so the weak handles handed out later have a cell to
// refer to.
HmTabView::HmTabView(plat::NativeView& parent, const plat::ViewRect& frame)
    : m_self(std::make_shared<HmTabView*>(this))
{
    m_view = plat::NativeView::Create(&parent, this, frame);
    _initialize();
}

HmTabView::~HmTabView()
{
    // The handles go first, so a posted turn reset or a waiting read finds no strip. The animation
    // stops before the tabs are cleared because its records hold plain pointers to the tabs'
    // views.
    m_self.reset();
    m_animation.Stop();
    tabs.clear();
    m_view->SetClient(nullptr);
}

void HmTabView::_initialize()
{
    m_animation.Stop();
    tabs.clear();
    m_HiddenInLeft = false;
    m_HiddenInRight = false;
    m_topIndex = 0;
    m_selectedIndex = 0;
    enableButtons(false, false);
}

// Needs the button members to be set beforehand; a button that is null is skipped. LeftButton
// shifts the row to the left and so uncovers tabs on the right, which is why its tooltip speaks of
// scrolling right.
void HmTabView::awakeFromNib()
{
    if (LeftButton)
    {
        LeftButton->setImage("tab_controll_right_normal");
        LeftButton->view().SetToolTip(Text("Strings/ToolTips/TabRightScroll"));
    }
    if (RightButton)
    {
        RightButton->setImage("tab_controll_left_normal");
        RightButton->view().SetToolTip(Text("Strings/ToolTips/TabLeftScroll"));
    }
    enableButtons(false, false);
    if (LeftHomeButton)
        LeftHomeButton->setAction([this](HmControl& sender) { slideLeftEnd(&sender); });
    if (LeftButton)
        LeftButton->setAction([this](HmControl& sender) { slideLeft(&sender); });
    if (RightButton)
        RightButton->setAction([this](HmControl& sender) { slideRight(&sender); });
    if (RightHomeButton)
        RightHomeButton->setAction([this](HmControl& sender) { slideRightEnd(&sender); });
}

// The two flags name the button pairs, not the side where tabs are hidden: the left pair is useful
// while tabs are hidden on the right, so _rearrangeTabs passes m_HiddenInRight first.
void HmTabView::enableButtons(bool left, bool right)
{
    for (HmControl* button : {LeftHomeButton.get(), LeftButton.get()})
    {
        if (button != nullptr)
            button->setEnabled(left);
    }
    for (HmControl* button : {RightButton.get(), RightHomeButton.get()})
    {
        if (button != nullptr)
            button->setEnabled(right);
    }
}

// Counts whole tabs: room for three and a half pitches after the margin gives 3. The width check
// comes first because a negative difference cast to unsigned would become a huge count.
unsigned HmTabView::capacity() const
{
    const long width = m_view->Frame().width;
    return width <= kLeftMargin ? 0u : static_cast<unsigned>((width - kLeftMargin) / kTabPitch);
}

void HmTabView::frameDidChange()
{
    if (tabs.empty())
        return;
    // A new width moves no tab, as positions depend on the top index alone, so just the right edge
    // is worked out again. With 10 tabs and top index 2, a capacity of 5 leaves tabs hidden (10 >
    // 7), while a capacity of 8 does not (10 > 10 fails).
    m_HiddenInRight = tabs.size() > static_cast<size_t>(capacity()) + m_topIndex;
    for (HmControl* button : {LeftHomeButton.get(), LeftButton.get()})
    {
        if (button != nullptr)
            button->setEnabled(m_HiddenInRight);
    }
}

void HmTabView::slideLeft(void*)
{
    // No upper limit is checked here; the limit comes from the buttons, which are enabled only
    // while a tab lies beyond the right edge. Another caller has to check m_HiddenInRight first.
    ++m_topIndex;
    _rearrangeTabs();
}

void HmTabView::slideRight(void*)
{
    if (m_topIndex > 0)
        --m_topIndex;
    _rearrangeTabs();
}

void HmTabView::slideLeftEnd(void*)
{
    const unsigned n = capacity();
    // Fills the last page: 10 tabs with a capacity of 4 give top index 6, showing tabs 6 to 9. The
    // comparison keeps the unsigned subtraction from wrapping when all tabs fit.
    m_topIndex = _getTabCount() > n ? _getTabCount() - n : 0;
    _rearrangeTabs();
}

void HmTabView::slideRightEnd(void*)
{
    m_topIndex = 0;
    _rearrangeTabs();
}

// Scrolls by the least that brings the selection into view. With a capacity of 4 and top index 2,
// tabs 2 to 5 show: selecting 7 gives top index 4, selecting 1 gives top index 1. It changes just
// the index, so _rearrangeTabs has to follow for the views to move.
void HmTabView::_changeTopIndexToShowSelection()
{
    const unsigned n = capacity();
    if (m_selectedIndex < m_topIndex)
        m_topIndex = m_selectedIndex;
    // With no room at all the selection cannot show; the top index stays where it is.
    if (n > 0 && m_selectedIndex >= m_topIndex + n)
        m_topIndex = m_selectedIndex - n + 1;
}

void HmTabView::_rearrangeTabs()
{
    const unsigned n = capacity();
    m_HiddenInLeft = false;
    m_HiddenInRight = false;
    // A slide still going stops where it stands: the tabs go on from there.
    m_animation.Stop();
    std::vector<plat::ViewAnimationRecord> records;
    for (size_t i = 0; i < tabs.size(); ++i)
    {
        plat::NativeView& tab = tabs[i]->view();
        plat::ViewAnimationRecord record;
        record.view = &tab;
        record.start = tab.Frame();
        if (i < m_topIndex)
            m_HiddenInLeft = true;
        else if (i >= static_cast<size_t>(m_topIndex) + n)
            m_HiddenInRight = true;
        // Worked out in double because tabs before the top index need a negative offset: tab 0
        // with top index 2 stands two pitches left of the margin, where unsigned arithmetic would
        // wrap.
        const double x = (static_cast<double>(i) - static_cast<double>(m_topIndex)) * kTabPitch + kLeftMargin;
        record.end = {static_cast<long>(x), 0, kTabWidth, kTabHeight};
        record.fadeIn = true;
        const bool hasToMove = !(record.start == record.end);
        // A hidden tab needs a record even when it already stands in its place, since it still has
        // to be shown.
        const bool hasToShow = tab.IsHidden();
        if (hasToMove || hasToShow)
            records.push_back(record);
        std::fprintf(stderr, "--item:%d bHasToMove:%d bHasToShow:%d %f\n", static_cast<int>(i), hasToMove ? 1 : 0,
                     hasToShow ? 1 : 0, x);
    }
    // One animation a turn of the main loop: the further rearrangements of the same turn (the other
    // files of one open request, several tabs closed together) take their end frames at once. The
    // animation runs on with the loop, so that a file opened with a new tab is read while its tab slides
    // in; the tabs renew their tracking rectangles again where they come to stand.
    const bool animate = !m_animatedThisTurn && !records.empty();
    // Cleared before the start, so that figures delivered by the completion callback are not wiped
    // afterwards.
    m_lastAnimationSteps = 0;
    m_lastAnimationLongestStepMs = 0;
    m_animation.Start(std::move(records), animate ? kAnimationSeconds : 0.0,
                      [this](int steps, double longestStepMs) {
                          m_lastAnimationSteps = steps;
                          m_lastAnimationLongestStepMs = longestStepMs;
                          for (const auto& tab : tabs)
                              tab->resetTrackinRect();
                      });
    if (animate)
    {
        m_animatedThisTurn = true;
        // Posted to the queue, so the flag drops on a later turn of the main loop. The strip may
        // be destroyed before then, hence the weak handle rather than a plain this.
        plat::MainThreadQueue::Instance().Post([self = std::weak_ptr<HmTabView*>(m_self)] {
            if (const std::shared_ptr<HmTabView*> strip = self.lock())
                (*strip)->m_animatedThisTurn = false;
        });
    }
    enableButtons(m_HiddenInRight, m_HiddenInLeft);
    for (const auto& tab : tabs)
        tab->resetTrackinRect();
}

void HmTabView::_addTab(XpSharedPtr<HfDocSummary> summary)
{
    // The summary has to be in the manager before its tab is added: with 3 tabs in the strip the
    // manager must hold at least 4 summaries, otherwise the call does nothing.
    HfDocumentManager* manager = HfGetDocumentManager();
    if (manager == nullptr || manager->GetNumberOfDocSummaries() <= static_cast<long>(tabs.size()))
        return;
    if (!summary)
        return;
    std::unique_ptr<HmTabSlipView> tab =
        HmTabSlipView::initWithFrame(*this, {0, 0, kTabWidth, kTabHeight}, summary);
    if (!tab)
    {
        // Without a tab the summary must not stay behind, or the manager would count one more file
        // than the strip shows.
        manager->EraseDocSummary(summary);
        return;
    }
    tabs.push_back(std::move(tab));
    tabs.back()->setSelection(true, false);
    // The new tab is the last one and becomes the sole selected tab; the index has to be set
    // before the scroll position is worked out from it.
    m_selectedIndex = _getTabCount() - 1;
    for (size_t i = 0; i + 1 < tabs.size(); ++i)
        tabs[i]->setSelection(false, false);
    _changeTopIndexToShowSelection();
    _rearrangeTabs();
}

HmTabSlipView* HmTabView::_getTabByIndex(unsigned index) const
{
    return index < tabs.size() ? tabs[index].get() : nullptr;
}

HmTabSlipView* HmTabView::_getTabByPath(const XpStringT<char>& path) const
{
    // Searched from the end, so if two tabs share a path the one added last is found. Wrapping one
    // side in std::string makes this a comparison of characters, not of pointers.
    for (size_t i = tabs.size(); i-- > 0;)
    {
        if (std::string(tabs[i]->getOrgPath().GetBuffer()) == path.GetBuffer())
            return tabs[i].get();
    }
    return nullptr;
}

unsigned HmTabView::_getSelectionByIndex() const
{
    for (size_t i = 0; i < tabs.size(); ++i)
    {
        if (tabs[i]->getSelected())
            return static_cast<unsigned>(i);
    }
    // Zero is also the answer when no tab is marked or the strip is empty, so it does not prove
    // that tab 0 is selected.
    return 0;
}

// Returns false when the document ended up showing another file than the one asked for. The index
// must be below the tab count; the callers see to that.
bool HmTabView::readTab(unsigned index)
{
    // A read inside a modal run of the program's own (a write before a tab closes) would replace the
    // document under it: the read waits for the run's end.
    if (HmIsBusy())
    {
        // Reports success although nothing has been read yet; EndBusy makes the read later through
        // _changeSelectionByIndex.
        g_pendingRead = std::make_unique<PendingRead>(PendingRead{m_self, index});
        return true;
    }
    bool shown = true;
    if (m_document != nullptr)
    {
        // Copied before the read, because the read can change the tabs and the index may then
        // stand for another one.
        const std::string path = tabs[index]->getOrgPath().GetBuffer();
        // Reads can nest; only the outermost clears the path, so that an inner one does not wipe
        // what has been reported already.
        if (m_reading++ == 0)
            m_confirmedPath.clear();
        m_document->readFromFile(path, "");
        --m_reading;
        // A file that fails to read gives the document back the file it showed, and the document has
        // selected that file's tab.
        shown = m_confirmedPath.empty() || m_confirmedPath == path;
    }
    if (plat::NativeView* parent = m_view.get())
        parent->Invalidate();
    return shown;
}

void HmTabView::_changeSelectionByIndex(unsigned index, bool readFile)
{
    if (readFile && index < tabs.size() && HmIsBusy())
    {
        // Just queues the read. The marks stay on the current tab until EndBusy calls this method
        // again with the same index.
        readTab(index);
        return;
    }
    if (readFile && index < tabs.size())
    {
        // The read may change the tabs; it selects the shown file's tab itself.
        const std::size_t count = tabs.size();
        // After a failed read, or once the number of tabs has changed, the index can no longer be
        // relied on, so the selection is left as the read set it.
        if (!readTab(index) || tabs.size() != count)
            return;
    }
    for (size_t i = 0; i < tabs.size(); ++i)
    {
        if (i == index)
        {
            tabs[i]->setSelection(true, false);
            m_selectedIndex = index;
        }
        else
        {
            tabs[i]->setSelection(false, false);
        }
    }
}

// Clears the marks of the other tabs but does not set the mark of the given one, which is left to
// the caller when the result is true. A false result means another file is shown, and no mark is
// touched here.
bool HmTabView::_changeSelection(HmTabSlipView* tab, bool readFile)
{
    for (size_t i = 0; i < tabs.size(); ++i)
    {
        if (tabs[i].get() == tab)
        {
            if (readFile && !readTab(static_cast<unsigned>(i)))
                return false;
            m_selectedIndex = static_cast<unsigned>(i);
            break;
        }
    }
    for (const auto& other : tabs)
    {
        if (other.get() != tab)
            other->setSelection(false, false);
    }
    return true;
}

void HmTabView::_changeSelectionByPathWithoutReading(const XpStringT<char>& path)
{
    // During a read this is how readTab learns which file the document really shows.
    if (m_reading > 0)
        m_confirmedPath = path.GetBuffer() != nullptr ? path.GetBuffer() : "";
    for (size_t i = 0; i < tabs.size(); ++i)
    {
        if (std::string(tabs[i]->getOrgPath().GetBuffer()) == path.GetBuffer())
        {
            tabs[i]->setSelection(true, false);
            // If several tabs share the path, all are marked and the index ends on the last, the
            // same one _getTabByPath finds. Without a match the index keeps its value.
            m_selectedIndex = static_cast<unsigned>(i);
        }
        else
        {
            tabs[i]->setSelection(false, false);
        }
    }
}

void HmTabView::_nextImage()
{
    if (tabs.size() < 2)
        return;
    const unsigned last = _getTabCount() - 1;
    // Wraps round: with 5 tabs, 4 is followed by 0. The >= also brings an index beyond the end
    // back to 0. The read may settle on another tab, so the scroll position is worked out
    // afterwards from m_selectedIndex.
    _changeSelectionByIndex(m_selectedIndex >= last ? 0 : m_selectedIndex + 1, true);
    _changeTopIndexToShowSelection();
    _rearrangeTabs();
}

void HmTabView::_prevImage()
{
    if (tabs.size() < 2)
        return;
    const unsigned last = _getTabCount() - 1;
    // Tab 0 steps back to the last one. The min covers an index beyond the end: 7 with a last
    // index of 4 gives 4, not 6.
    _changeSelectionByIndex(m_selectedIndex == 0 ? last : std::min(m_selectedIndex - 1, last), true);
    _changeTopIndexToShowSelection();
    _rearrangeTabs();
}

void HmTabView::setSlipNeedsDisplayPlus(const XpSharedPtr<HfDocSummary>* summary)
{
    if (summary == nullptr)
        return;
    for (size_t i = tabs.size(); i-- > 0;)
    {
        // Compares the summary objects themselves, so a different shared handle to the same
        // summary still matches.
        if (tabs[i]->getDocSummary()->get() == summary->get())
        {
            tabs[i]->view().Invalidate();
            return;
        }
    }
}

void HmTabView::_deleteTabForPath(const XpStringT<char>& path)
{
    if (HmTabSlipView* tab = _getTabByPath(path))
        _deleteTab(tab);
}

void HmTabView::_deleteTabForCurrentDoc()
{
    HfDocumentManager* manager = HfGetDocumentManager();
    const XpSharedPtr<HfDocument> document = manager != nullptr ? manager->GetActiveDocument() : XpSharedPtr<HfDocument>();
    if (!document)
        return;
    HmTabSlipView* tab = _getTabByPath(document->GetOrgPath());
    if (tab == nullptr)
        return;
    manager->RemoveDocument(document);
    // The document is being dropped, so its changes no longer count; with the mark cleared
    // _deleteTab does not ask whether to save this summary.
    if (*tab->getDocSummary())
        (*tab->getDocSummary())->m_isModified = false;
    _deleteTab(tab);
}

void HmTabView::_deleteTab(HmTabSlipView* tab)
{
    std::fprintf(stderr, "------- MyTabView:_deleteTab -------\n");
    const auto find = [this](HmTabSlipView* wanted) {
        return std::find_if(tabs.begin(), tabs.end(), [wanted](const auto& held) { return held.get() == wanted; });
    };
    // Compares addresses without following the pointer, so a tab that has already been destroyed
    // can be passed in and is simply not found.
    if (tab == nullptr || find(tab) == tabs.end())
        return;
    // Taken afresh from the tabs' own marks, since the index arithmetic below depends on it.
    m_selectedIndex = _getSelectionByIndex();
    HfDocumentManager* manager = HfGetDocumentManager();
    const XpSharedPtr<HfDocSummary> summary =
        manager != nullptr ? manager->GetDocSummaryByPath(tab->getOrgPath()) : XpSharedPtr<HfDocSummary>();
    if (summary)
    {
        if (!summary->m_isModified)
        {
            manager->EraseDocSummary(summary);
        }
        else
        {
            // The name goes in as an argument: format characters in it stay as they are.
            const std::string message =
                HfFindStringWithArgs("Strings/WarnModified", summary->m_name.GetBuffer()).GetBuffer();
            const long answer = plat::RunAlertPanel(Text("Strings/ApplicationName"), message, Text("Strings/Yes"),
                                                    Text("Strings/Cancel"), Text("Strings/No"));
            // Cancel leaves the tab and its summary as they were. Yes writes first, and No falls
            // through to dropping the summary without a write.
            if (answer == plat::kAlertAlternateReturn)
                return;
            if (answer == plat::kAlertDefaultReturn)
            {
                // Busy until the manager is done with the tab, not only until the write ended.
                ++g_busy;
                // RunWriteProgressModal raises the count again for the write itself, so its own
                // EndBusy brings it back to 1 and starts no waiting read while the manager is
                // still at work. The EndBusy below can start one, which is a further reason to
                // look the tab up again afterwards.
                const long result = manager->RemoveDocSummary(summary, &RunWriteProgressModal);
                EndBusy();
                // The write did not succeed, so the tab stays open with its changes.
                if (result != 0)
                    return;
            }
            else
            {
                manager->EraseDocSummary(summary);
            }
            // The modal run served queued records: the tab may be gone by now.
            if (find(tab) == tabs.end())
                return;
        }
    }

    const auto held = find(tab);
    const unsigned removedIndex = static_cast<unsigned>(held - tabs.begin());
    const bool wasSelected = tab->getSelected();
    // Kept alive past the erase, so the view can be hidden and is destroyed only after the others
    // have been rearranged. The animation is stopped first because it may still hold a pointer to
    // this view.
    std::unique_ptr<HmTabSlipView> removed = std::move(*held);
    m_animation.Stop();
    tabs.erase(held);
    removed->view().SetHidden(true);
    if (!tabs.empty())
    {
        if (wasSelected)
        {
            // The index moves to the left neighbour: closing selected tab 3 leaves 2.
            if (m_selectedIndex != 0)
                --m_selectedIndex;
            else if (tabs.size() >= 2)
                m_selectedIndex = 1;
        }
        else if (removedIndex < m_selectedIndex)
        {
            // The selected tab itself has moved down one place: with tab 4 selected, closing tab 1
            // makes it tab 3.
            --m_selectedIndex;
        }
    }
    else
    {
        m_selectedIndex = 0;
        m_topIndex = 0;
    }
    // Keeps the top index on an existing tab: at top index 4 of 5 tabs, closing one gives 3. An
    // empty strip has top index 0 by now, so the subtraction cannot wrap.
    if (m_topIndex > 0 && m_topIndex >= tabs.size())
        m_topIndex = static_cast<unsigned>(tabs.size()) - 1;
    _changeTopIndexToShowSelection();
    _rearrangeTabs();
    removed.reset();
}

bool HmTabView::OnMouse(const plat::MouseEvent& event)
{
    if (event.kind == plat::MouseKind::press)
        m_view->Invalidate();
    return true;
}

bool HmTabView::OnView(plat::ViewEvent event)
{
    if (event == plat::ViewEvent::frameChanged)
        frameDidChange();
    return false;
}

bool HmTabView::OnPaint(const plat::ViewRect&)
{
    if (plat::Bitmap* backing = m_view->Backing())
    {
        const plat::ViewRect bounds = m_view->Bounds();
        plat::FillBitmapRect(*backing, {0, 0, bounds.width, bounds.height}, 191, 191, 191, 255);
    }
    return true;
}

// ---- the tab list ----------------------------------------------------------------------------------------

std::unique_ptr<HmTabSelectView> HmTabSelectView::initWithFrame(plat::NativeView& parent,
                                                                const plat::ViewRect& frame)
{
    return std::unique_ptr<HmTabSelectView>(new HmTabSelectView(parent, frame));
}

HmTabSelectView::HmTabSelectView(plat::NativeView& parent, const plat::ViewRect& frame)
{
    m_view = plat::NativeView::Create(&parent, this, frame);
    m_view->SetToolTip(Text("Strings/ToolTips/TabList"));
}

HmTabSelectView::~HmTabSelectView()
{
    m_view->SetClient(nullptr);
}

void HmTabSelectView::mouseDown()
{
    if (m_tabView == nullptr)
        return;
    plat::Menu menu = plat::Menu::Create("selectmenu");
    menu.SetAutoenablesItems(false);
    // The menu tags are tab indexes, and the target passes the chosen one to executeSelect. It is
    // a local that lives until after the popup call.
    plat::MenuTarget target([this](long tag) { executeSelect(tag); });
    for (unsigned i = 0; i < m_tabView->_getTabCount(); ++i)
    {
        HmTabSlipView* tab = m_tabView->_getTabByIndex(i);
        plat::MenuItem item = menu.InsertItem(menu.ItemCount(), tab->getTitle().GetBuffer(), i);
        item.SetEnabled(true);
        item.SetState(tab->getSelected() ? plat::MenuItemState::on : plat::MenuItemState::off);
        target.Bind(item);
    }
    const plat::ViewRect frame = m_view->Frame();
    // The point at the view's full height is its bottom-left corner, so the menu opens just below
    // the button.
    plat::PopUpContextMenu(menu, m_view->MapToScreen({0, frame.height}));
    menu.Destroy();
}

void HmTabSelectView::executeSelect(long tag)
{
    // Checked again here because the number of tabs may have changed since the menu was built; a
    // negative tag is turned away before the cast to unsigned.
    if (m_tabView == nullptr || tag < 0 || static_cast<unsigned long>(tag) >= m_tabView->_getTabCount())
        return;
    // If the program is busy this only queues the read, and the lines below then scroll to the tab
    // that is still selected.
    m_tabView->_changeSelectionByIndex(static_cast<unsigned>(tag), true);
    m_tabView->_changeTopIndexToShowSelection();
    m_tabView->_rearrangeTabs();
    m_tabView->view().Invalidate();
}

bool HmTabSelectView::OnMouse(const plat::MouseEvent& event)
{
    if (event.kind == plat::MouseKind::press && event.button == 0)
        mouseDown();
    return true;
}

bool HmTabSelectView::OnPaint(const plat::ViewRect&)
{
    if (plat::Bitmap* backing = m_view->Backing())
    {
        const plat::ViewRect bounds = m_view->Bounds();
        plat::FillBitmapRect(*backing, {0, 0, bounds.width, bounds.height}, 230, 230, 230, 255);
        // Not flipped: the arrow's bottom-left corner at the view's.
        if (const std::shared_ptr<const plat::Bitmap> arrow = plat::NamedImage("tab_controll_arrow_normal"))
        {
            plat::DrawingContext context(*backing);
            // Vertical positions count from the top, so the height difference puts the image at
            // the bottom: a view 20 high with an arrow 16 high draws at 4.
            plat::DrawImageAt(context, *arrow, 0, static_cast<double>(bounds.height - arrow->Height()));
        }
    }
    return true;
}

// ---- the write progress ----------------------------------------------------------------------------------

namespace
{
// While this is empty the shared dialog is used; a factory set here takes its place.
HmProgressDialogFactory g_progressFactory;
}

void HmSetProgressDialogFactory(HmProgressDialogFactory factory)
{
    g_progressFactory = std::move(factory);
}

std::unique_ptr<HmProgressDialog> HmMakeSharedProgressDialog();

std::unique_ptr<HmProgressDialog> HmMakeProgressDialog()
{
    return g_progressFactory ? g_progressFactory() : HmMakeSharedProgressDialog();
}

// Returns once the document is no longer writing or the dialog's modal run has ended. The document
// is taken by value, so this call holds its own reference throughout. With no document it just
// raises and lowers the busy count.
void RunWriteProgressModal(XpSharedPtr<HfDocument> document)
{
    ++g_busy;
    std::unique_ptr<HmProgressDialog> dialog = g_progressFactory ? g_progressFactory() : HmMakeSharedProgressDialog();
    if (dialog && document)
    {
        dialog->_initialize();
        dialog->_setCommandType(10003);
        dialog->_setDocument(&document);
        dialog->_setLoopCount(1);
        if (document->GetDocumentType() == hfDocumentTypeRaw)
        {
            const HfViewProgress::ProgressPattern pattern{10003, 20006, 1.0};
            dialog->_setProgressPattern(&pattern, 1);
        }
        dialog->_startProgress();
        // A write that has ended already would never stop the run.
        if (document->IsWriting())
            dialog->runModal();
    }
    else if (document)
    {
        // Without a dialog the write still has to end before the caller goes on.
        plat::MainThreadQueue& queue = plat::MainThreadQueue::Instance();
        while (document->IsWriting())
        {
            // Queued work is served here because the main thread is held in this loop; the short
            // sleep comes only when the queue is empty and keeps the wait from spinning.
            if (!queue.DispatchOne())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The dialog was given the address of the local document handle, so it goes while that handle
    // still exists. It also goes before EndBusy, which may start a waiting read.
    dialog.reset();
    EndBusy();
}
