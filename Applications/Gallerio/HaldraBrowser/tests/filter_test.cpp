// Filters: what each filter passes over a table of items, the expression tree they build, and the filter
// manager: its slots, the version rule, what Evaluate visits, the reused expression and the change notice.

#include "HbFilter.h"
#include "HbFilterExpression.h"
#include "HbFilterManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HbContents.h"
#include "HbUIObjectComposite.h"
#include "HbUIObjectContents.h"
#include "PictureVersion.h"
#include "XfApplication.h"
#include "XfPointer.h"
#include "XpFileType.h"

namespace
{

XpStringT<char> X(const char* text)
{
    return XpStringT<char>(text);
}

struct ItemData
{
    const char* name;
    // One less than the number of stars: 0 is one star and 4 is five, so the item named "three"
    // holds 2.
    HbRanking ranking;
    HbLabel label;
    const char* model;
    const char* lens;
    XpFileType type;
    // Unknown means that the item has no second file. The default lets the rows without one leave
    // the field out.
    XpFileType secondType = xpFileTypeUnknown;
};

// Rated -3 (unrated) to 4; labels none, red, green|blue, 8 (no colour bit); models and lenses with
// case and emptiness differences; a JPEG whose second file is raw.
const std::vector<ItemData> kItems = {
    {"unrated", hbRankingUnrated, 0, "", "", static_cast<XpFileType>(0x10000101)},
    {"one", 0, hbLabelRed, "M X", "L 50", static_cast<XpFileType>(0x10030402)},
    {"two", 1, hbLabelGreen | hbLabelBlue, "m x", "", static_cast<XpFileType>(0x10000201)},
    {"three", 2, 8, "M X", "L 50", static_cast<XpFileType>(0x10010402)},
    {"five", 4, hbLabelBlue, "M", "l 50", static_cast<XpFileType>(0x10000101), static_cast<XpFileType>(0x10030402)},
};

// Builds new items on each call, so flags, versions or labels set on one set cannot reach another
// test or case.
std::vector<XpSharedPtr<HbContents>> MakeItems()
{
    std::vector<XpSharedPtr<HbContents>> items;
    for (const ItemData& data : kItems)
    {
        const std::string path = std::string("/p/") + data.name;
        XpSharedPtr<HbContents> item(new HbContents(X(data.name), XpSharedPtr<HbContents>(), X(path.c_str())));
        item->SetRanking(data.ranking);
        item->SetLabel(data.label);
        item->SetModel(X(data.model));
        item->SetLensName(X(data.lens));
        item->SetFileType(data.type, 0);
        // Applies to "five" alone, which gets /p/five.raw beside its JPEG. The raw group case
        // relies on it: the second file must not make the item pass.
        if (data.secondType != xpFileTypeUnknown)
            item->AddFilePathAndType(X((path + ".raw").c_str()), data.secondType);
        items.push_back(item);
    }
    return items;
}

// The names of the items the expression passes.
std::string Passing(const HbUIFilterExpression<bool>& expression)
{
    // The names come out in the order of kItems with single spaces between them, so the expected
    // strings have to keep that order.
    std::string names;
    for (const XpSharedPtr<HbContents>& item : MakeItems())
        if (expression.Evaluate(item.get()))
            names += (names.empty() ? "" : " ") + std::string(item->GetName().GetBuffer());
    return names;
}

TEST(Filters, EachFilterPassesItsItems)
{
    struct Case
    {
        std::string what;
        // Called when the case is checked. The HbFilter object inside each lambda is a temporary
        // that is gone once the lambda returns, so the expression has to work without the filter
        // that made it.
        std::function<std::unique_ptr<HbUIFilterExpression<bool>>()> filter;
        std::string passing;
    };
    // Ratings 1 to 5 ask for exactly that many stars, while 7 and 9 set a minimum: 7 needs a
    // ranking of at least 1, which "two" (1), "three" (2) and "five" (4) have. A label passes when
    // it shares a colour bit with the mask, so red|blue takes "two" for its blue bit. The mask
    // 8|16 passes nothing, not even "three", whose label is 8.
    const std::vector<Case> cases = {
        {"rating -1: every item", [] { return HbFilterRating(-1).GetFilter(); }, "unrated one two three five"},
        {"rating 0: unrated only", [] { return HbFilterRating(0).GetFilter(); }, "unrated"},
        {"rating 1: exactly one star", [] { return HbFilterRating(1).GetFilter(); }, "one"},
        {"rating 5: exactly five", [] { return HbFilterRating(5).GetFilter(); }, "five"},
        {"rating 7: two stars or more", [] { return HbFilterRating(7).GetFilter(); }, "two three five"},
        {"rating 9: four or more", [] { return HbFilterRating(9).GetFilter(); }, "five"},
        {"rating 10: unrated only", [] { return HbFilterRating(10).GetFilter(); }, "unrated"},
        {"rating -2: unrated only", [] { return HbFilterRating(-2).GetFilter(); }, "unrated"},
        {"model byte-exact", [] { return HbFilterModelName(X("M X")).GetFilter(); }, "one three"},
        {"model prefix is no match", [] { return HbFilterModelName(X("M")).GetFilter(); }, "five"},
        {"empty model: items without one", [] { return HbFilterModelName(X("")).GetFilter(); }, "unrated"},
        {"lens byte-exact", [] { return HbFilterLensName(X("L 50")).GetFilter(); }, "one three"},
        {"empty lens: items without one", [] { return HbFilterLensName(X("")).GetFilter(); }, "unrated two"},
        {"label red or blue", [] { return HbFilterLabel(hbLabelRed | hbLabelBlue).GetFilter(); }, "one two five"},
        {"label without a colour bit hides all", [] { return HbFilterLabel(8 | 16).GetFilter(); }, ""},
        {"raw group: the main file only",
         [] { return HbFilterFileTypeGroup(xpFileTypeGroupRaw).GetFilter(); }, "one three"},
        {"JPEG group", [] { return HbFilterFileTypeGroup(xpFileTypeGroupJpeg).GetFilter(); }, "unrated five"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Passing(*c.filter()), c.passing) << c.what;
}

TEST(Filters, RatingFilterMapsChoicesToRankingAndExactness)
{
    struct Case
    {
        HbRateFilter value;
        HbRanking ranking;
        bool exact;
    };
    // Choices 1 to 5 give the ranking minus one and are exact, so 5 becomes 4. From 6 on the
    // choice is a minimum counted from 0, so 9 becomes 3, four stars or more. -1 becomes a minimum
    // of -3, the ranking of unrated items, and so passes the whole table. 10 and -7 lie outside
    // the choices and act like 0: exactly -3.
    for (const Case& c : std::vector<Case>{{-1, -3, false}, {0, -3, true}, {1, 0, true}, {5, 4, true},
                                           {6, 0, false}, {9, 3, false}, {10, -3, true}, {-7, -3, true}})
    {
        const HbFilterRating filter(c.value);
        EXPECT_EQ(filter.GetRanking(), c.ranking) << c.value;
        EXPECT_EQ(filter.IsExact(), c.exact) << c.value;
    }
}

TEST(Filters, JoinedExpressionsAndTheirCopiesOutliveTheirParts)
{
    // A null left side is accepted, so a chain can start without a special case for its first
    // filter.
    std::unique_ptr<HbUIFilterExpression<bool>> joined =
        logicalExpression<std::logical_and<bool>>(nullptr, HbFilterRating(7).GetFilter());
    // The join takes ownership of both sides; joined is empty after the move until the result is
    // assigned back. Of "two three five" from the rating, the blue bit leaves "two five", and the
    // TIFF group then leaves "two".
    joined = logicalExpression<std::logical_and<bool>>(std::move(joined), HbFilterLabel(hbLabelBlue).GetFilter());
    joined = logicalExpression<std::logical_and<bool>>(std::move(joined),
                                                       HbFilterFileTypeGroup(xpFileTypeGroupTiff).GetFilter());
    EXPECT_EQ(Passing(*joined), "two");
    const std::unique_ptr<HbUIFilterExpression<bool>> copy = joined->Clone();
    // Destroys the original tree before the copy is used, so a Clone that shared nodes with it
    // would fail here.
    joined.reset();
    EXPECT_EQ(Passing(*copy), "two");
}

// A view of the items of kItems: each item's own entry, then for "two" (a version list, 2 versions)
// its version entries 0 and 1, and for "three" (a version list, no versions) nothing more.
struct View
{
    // Makes seven entries in this order: unrated, one, two, two/0, two/1, three, five.
    View()
    {
        const std::vector<XpSharedPtr<HbContents>> items = MakeItems();
        for (const XpSharedPtr<HbContents>& item : items)
        {
            const std::string name = item->GetName().GetBuffer();
            if (name == "two" || name == "three")
            {
                // Both items get a version manager but different counts, which separates "has a
                // version list" from "has versions". With 0 versions "three" must go on showing
                // its own entry.
                item->SetReadOnlyPicVersionMgr(new tavu_ostrel_utility::ReadOnlyPicVersionMgr(X("/none"), false, 0));
                item->SetVersionCount(name == "two" ? 2 : 0);
            }
            // Version -1 marks the item's own entry; 0 and up number its versions. The three
            // entries of "two" share one HbContents, so ranking and label are the same for them.
            Add(item, -1, name);
            if (name == "two")
                for (long version : {0L, 1L})
                    Add(item, version, name + "/" + std::to_string(version));
        }
    }
    void Add(const XpSharedPtr<HbContents>& item, long version, const std::string& name)
    {
        XpSharedPtr<HbUIObjectContents> entry(new HbUIObjectContents(item));
        entry->SetVersion(version);
        root->AddUIObject(entry);
        // names runs parallel to the children of root, index for index. Whoever adds a child to
        // root directly has to add a name too, as Shown looks names up by child index.
        names.push_back(name);
    }
    // The names of the entries that pass.
    std::string Shown() const
    {
        // Reads the flags left by the last Evaluate or clearFlag; it filters nothing itself.
        std::string shown;
        for (long i = 0; i < root->GetUIObjectCount(); ++i)
            if (root->GetUIObject(i)->IsFilteredVisible())
                shown += (shown.empty() ? "" : " ") + names[static_cast<std::size_t>(i)];
        return shown;
    }

    // The default initialiser runs before the constructor body, so Add can already use root there.
    XpSharedPtr<HbUIObjectComposite> root{new HbUIObjectComposite()};
    std::vector<std::string> names;
};

TEST(FilterManager, SlotsAndTheVersionRuleDecideEachEntry)
{
    struct Case
    {
        std::string what;
        // Applied to a new manager before Evaluate, so the calls in one lambda show how later
        // changes act on earlier ones.
        std::function<void(HbFilterManagerForContents&)> change;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"no filter: own entries pass, version entries hidden", [](HbFilterManagerForContents&) {},
         "unrated one two three five"},
        {"show versions: an item with versions shows them instead of its own entry; no versions, its own",
         [](HbFilterManagerForContents& m) { m.ChangeVersionFilter(true, true); },
         "unrated one two/0 two/1 three five"},
        {"the expression applies to version entries too",
         [](HbFilterManagerForContents& m)
         {
             // Rating 7 passes the items "two", "three" and "five". With versions on, "two" is
             // then represented by its two version entries.
             m.ChangeVersionFilter(true, true);
             m.ChangeContentsRankingFilter(7, true);
         },
         "two/0 two/1 three five"},
        {"rating -1 passes all and replaces a model filter",
         [](HbFilterManagerForContents& m)
         {
             // The model filter alone would show "one three". All five names appear, so the rating
             // took over its slot instead of being joined to it.
             m.ChangeModelNameFilter(X("M X"), true);
             m.ChangeContentsRankingFilter(-1, true);
         },
         "unrated one two three five"},
        {"a lens filter replaces the rating filter",
         [](HbFilterManagerForContents& m)
         {
             // Rating 0 passes just "unrated", which has no lens. Were the two filters joined with
             // AND, nothing would be left; "one three" proves the replacement.
             m.ChangeContentsRankingFilter(0, true);
             m.ChangeLensNameFilter(X("L 50"), true);
         },
         "one three"},
        {"an empty model name passes the items without a model",
         [](HbFilterManagerForContents& m) { m.ChangeModelNameFilter(X(""), true); }, "unrated"},
        {"a label mask without colour bits hides every entry",
         [](HbFilterManagerForContents& m) { m.ChangeLabelFilter(8, true); }, ""},
        {"label 0 empties the label slot",
         [](HbFilterManagerForContents& m)
         {
             // 0 and 8 differ although neither has a colour bit: 0 removes the label filter, while
             // 8 in the case above stays a filter that nothing matches.
             m.ChangeLabelFilter(hbLabelRed, true);
             m.ChangeLabelFilter(0, true);
         },
         "unrated one two three five"},
        {"all slots are joined with AND",
         [](HbFilterManagerForContents& m)
         {
             // The rating leaves "two three five", the label mask cuts that to "two five", and the
             // TIFF group to "two".
             m.ChangeContentsRankingFilter(7, true);
             m.ChangeLabelFilter(hbLabelBlue | hbLabelGreen, true);
             m.ChangeFileTypeGroupFilter(xpFileTypeGroupTiff, true);
         },
         "two"},
        {"cleared slots pass everything again",
         [](HbFilterManagerForContents& m)
         {
             // Together these two would show nothing, since the main file of "five" is a JPEG and
             // its raw second file does not count. The full list therefore needs both clear calls
             // to have worked.
             m.ChangeContentsRankingFilter(9, true);
             m.ChangeFileTypeGroupFilter(xpFileTypeGroupRaw, true);
             m.ClearFilterGroup(true);
             m.ClearFileTypeGroupFilter(true);
         },
         "unrated one two three five"},
    };
    for (const Case& c : cases)
    {
        // A new view and manager for each case, so no flag or slot carries over.
        View view;
        HbFilterManagerForContents manager;
        c.change(manager);
        // Evaluate returns true even when no entry passes, as in the label 8 case, so its result
        // says nothing about what is shown.
        EXPECT_TRUE(manager.Evaluate(view.root.get()));
        EXPECT_EQ(view.Shown(), c.shown) << c.what;
    }
}

TEST(FilterManager, EvaluateVisitsDirectChildrenOnlyAndReusesTheExpression)
{
    View view;
    XpSharedPtr<HbUIObjectComposite> nested(new HbUIObjectComposite());
    XpSharedPtr<HbUIObjectContents> deep(new HbUIObjectContents(MakeItems()[0]));
    nested->AddUIObject(deep);
    view.root->AddUIObject(nested);
    // Keeps names in step with root, whose eighth child is the composite.
    view.names.push_back("nested");
    HbFilterManagerForContents manager;
    // A new manager starts out as modified, and the first Evaluate below clears that mark.
    EXPECT_TRUE(manager.IsModified());
    // A mask of 8 hides whatever contents entry it is applied to, so an entry still visible
    // afterwards was not decided at all.
    manager.ChangeLabelFilter(8, true);
    manager.Evaluate(view.root.get());
    EXPECT_FALSE(manager.IsModified());
    EXPECT_EQ(view.Shown(), "nested") << "only contents entries are decided";
    EXPECT_TRUE(deep->IsFilteredVisible()) << "nested composites are not descended into";

    // Nothing has changed since the last Evaluate, so this call works with the expression that was
    // built for it.
    manager.Evaluate(deep.get());
    EXPECT_FALSE(deep->IsFilteredVisible()) << "a single entry is evaluated itself";

    // An empty slot still needs an Evaluate to bring the entries back, as the flags live in the
    // entries and not in the manager. The version entries stay hidden, because versions are not
    // switched on.
    manager.ChangeLabelFilter(0, true);
    manager.Evaluate(view.root.get());
    EXPECT_EQ(view.Shown(), "unrated one two three five nested") << "hidden entries shown again";

    // clearFlag goes further than an Evaluate without filters: two/0 and two/1 become visible as
    // well, because the version rule is not applied.
    manager.clearFlag(view.root.get());
    EXPECT_EQ(view.Shown(), "unrated one two two/0 two/1 three five nested");
    manager.clearFlag(deep.get());
    EXPECT_TRUE(deep->IsFilteredVisible());
}

// Counts the notices that reach the application's observers.
class NoticeCounter : public IXfNotificationObserver
{
public:
    void Update(XpSharedPtr<XfNotification> notification) override
    {
        std::lock_guard lock(m_mutex);
        if (notification->GetId() == HbFilterManagerForContents::FilterChangedNotice)
        {
            // The raw pointer is kept for comparing addresses and is not dereferenced; it does not
            // keep the target alive.
            m_targets.push_back(notification->GetTarget().get());
            // Stays true once one notice has carried a sender.
            m_senderSet = m_senderSet || notification->GetSender();
        }
        // Wakes the waiter for other notices too, which does no harm because WaitFor checks its
        // count again.
        m_changed.notify_all();
    }
    // Waits at most five seconds, then returns a copy of what has arrived. Too few notices thus
    // show up as a failed expectation in the caller, and the result can also hold more than count.
    std::vector<XfObject*> WaitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_targets.size() >= count; });
        return m_targets;
    }
    bool SenderSet()
    {
        std::lock_guard lock(m_mutex);
        return m_senderSet;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<XfObject*> m_targets;
    bool m_senderSet = false;
};

// Stands in for the view: hands out its browser as the notice target, and checks that the manager's
// lock is free while it is asked (a view's lock comes before the manager's, so the manager must not
// call into the view while it holds its own).
class ParentStandIn : public IHbFilterManagerParent
{
public:
    explicit ParentStandIn(HbFilterManagerForContents& manager) : m_manager(manager) {}
    XpSharedPtr<XfObject> GetFilterChangeTarget() override
    {
        // Asks from a second thread, because a lock held by the calling thread might not stop that
        // same thread. If the manager held its lock here, IsModified could not finish within the
        // 20 seconds and the flag would turn false.
        auto other = std::async(std::launch::async, [this] { return m_manager.IsModified(); });
        m_lockWasFree = m_lockWasFree && other.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        return browser;
    }

    XpSharedPtr<XfObject> browser{new XfPointer(nullptr, false)};
    bool m_lockWasFree = true;

private:
    HbFilterManagerForContents& m_manager;
};

TEST(FilterManager, ChangesPostOneNoticeToTheParentsBrowserOutsideTheLock)
{
    XfApplication application;
    // Points at a local object, so it is set back to null before the test ends.
    g_pApplication = &application;
    NoticeCounter counter;
    // The manager of notices gets the address of a local, so RemoveObserver has to run before
    // counter goes out of scope.
    application.GetNotificationManager()->AddObserver(&counter);
    {
        HbFilterManagerForContents manager;
        manager.ChangeLabelFilter(hbLabelRed, true); // no parent yet: marked, nothing posted
        EXPECT_TRUE(manager.IsModified());
        ParentStandIn parent(manager);
        EXPECT_EQ(manager.SetParent(&parent), &manager);
        // Still counts as a change to the slots, but the false flag keeps it from posting.
        manager.ChangeVersionFilter(true, false); // not notifying
        manager.ChangeFileTypeGroupFilter(xpFileTypeGroupRaw, true);
        const std::vector<XfObject*> targets = counter.WaitFor(1);
        // Comparing with a list of one also checks that neither the change made without a parent
        // nor the silent one has posted a notice by now.
        EXPECT_EQ(targets, std::vector<XfObject*>{parent.browser.get()});
        EXPECT_TRUE(counter.SenderSet());
        EXPECT_TRUE(parent.m_lockWasFree);
        // Posts a notice without touching a slot, which brings the total to two; a late notice
        // from the earlier silent changes would make it more.
        EXPECT_EQ(manager.ChangeFilter(true), 0);
        EXPECT_EQ(counter.WaitFor(2).size(), 2u);
    }
    application.GetNotificationManager()->RemoveObserver(&counter);
    g_pApplication = nullptr;
}

} // namespace
