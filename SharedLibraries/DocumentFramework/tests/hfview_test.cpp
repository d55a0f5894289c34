// The document framework's plug and view: adapters attached and detached, what a view hands on and
// marks applied, and deletion from inside a delivery.

#include "HfView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "HfDocument.h"
#include "HfViewBatch.h"
#include "HfViewHistogram.h"
#include "HfViewPrintPreview.h"
#include "HfViewProgress.h"
#include "HfNotificationManager.h"
#include "support/HfTestApplication.h"

namespace
{

XpSharedPtr<HfNotification> Plain(long code)
{
    return XpSharedPtr<HfNotification>(
        new HfNotificationInternal(XpSharedPtr<HfDocument>(), code, XpSharedPtr<HfObject>(), false, false));
}

XpSharedPtr<HfNotification> Waitable(long code)
{
    return XpSharedPtr<HfNotification>(
        new HfNotificationInternal(XpSharedPtr<HfDocument>(), code, XpSharedPtr<HfObject>(), true, false));
}

struct Adapter
{
    bool answer = true;
    std::atomic<int> posts{0};
    std::atomic<int> updates{0};

    static bool Post(XpSharedPtr<HfNotification>, void* context)
    {
        auto* self = static_cast<Adapter*>(context);
        ++self->posts;
        return self->answer;
    }
    static void Update(void* context) { ++static_cast<Adapter*>(context)->updates; }
};

TEST(HfUIPlug, AdaptersAttachAndDetach)
{
    HfUIPlug plug;
    EXPECT_FALSE(plug.PostNotification(Plain(1)));
    plug.UpdateUI();

    Adapter adapter;
    plug.SetAdapterPointers(&Adapter::Post, &Adapter::Update, &adapter);
    EXPECT_TRUE(plug.PostNotification(Plain(1)));
    adapter.answer = false;
    EXPECT_FALSE(plug.PostNotification(Plain(1)));
    plug.UpdateUI();
    EXPECT_EQ(adapter.posts.load(), 2);
    EXPECT_EQ(adapter.updates.load(), 1);

    plug.SetAdapterPointers(nullptr, nullptr, nullptr);
    EXPECT_FALSE(plug.PostNotification(Plain(1)));
    plug.UpdateUI();
    EXPECT_EQ(adapter.posts.load(), 2);
    EXPECT_EQ(adapter.updates.load(), 1);
}

class View : public hftest::ApplicationTest
{
protected:
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        Resource("Strings.xml", {{"Common/Name", "x"}});
        Start(HfProgramKind::Converter);
    }
};

// Counts what reaches it after the view, for the notifications the view left unapplied.
class Behind : public IHfNotificationObserver
{
public:
    void Update(XpSharedPtr<HfNotification> notification) override
    {
        if (notification->GetId() == 1)
            ++calls;
        else
            notification->Complete(0); // the marker that ends a test's deliveries
    }
    std::atomic<int> calls{0};
};

TEST_F(View, AnAcceptedNotificationIsAppliedAndGoesNoFurther)
{
    for (bool answer : {true, false})
    {
        Behind behind;
        HfGetNotificationManager()->AddObserver(&behind);
        auto* view = new XfWhole<HfView>;
        EXPECT_FALSE(view->GetDocument());
        Adapter adapter;
        adapter.answer = answer;
        view->SetAdapterPointers(&Adapter::Post, nullptr, &adapter);

        const XpSharedPtr<HfNotification> n = Plain(1);
        HfPostNotify(n);
        const XpSharedPtr<HfNotification> marker(
            new HfNotificationInternal(XpSharedPtr<HfDocument>(), 2, XpSharedPtr<HfObject>(), false, true));
        HfPostNotify(marker);
        while (!marker->WasCompleted())
            XpThreadSleep(1);
        EXPECT_EQ(adapter.posts.load(), 2) << answer; // the view takes the marker's notification too
        EXPECT_EQ(n->WasApplied(), true) << answer;   // by the view or, at the end, by the application
        EXPECT_EQ(behind.calls.load(), answer ? 0 : 1) << answer;
        HfGetNotificationManager()->RemoveObserver(&behind);
        delete view;
    }
}

// A view with a document hears its document's notifications and those of no document, not another's;
// one without a document hears only those of no document.
TEST_F(View, HandsOnOnlyWhatConcernsItsDocument)
{
    const XpSharedPtr<HfDocument> mine(new HfDocument(hfDocumentTypeRaw));
    const XpSharedPtr<HfDocument> other(new HfDocument(hfDocumentTypeRaw));
    struct Recorder
    {
        std::atomic<int> mine{0}, other{0}, none{0};
        XpSharedPtr<HfDocument> document;
        XpSharedPtr<HfDocument> otherDocument;
        static bool Post(XpSharedPtr<HfNotification> n, void* context)
        {
            auto* self = static_cast<Recorder*>(context);
            const XpSharedPtr<HfDocument> d = n->GetDocument();
            if (!d)
                ++self->none;
            else if (d.get() == self->document.get())
                ++self->mine;
            else if (d.get() == self->otherDocument.get())
                ++self->other;
            return false;
        }
    };
    for (bool withDocument : {true, false})
    {
        // Behind first, so the view (newer) is called before it: when Behind sees the marker, the
        // view has seen everything posted before it on the same queue.
        Behind behind;
        HfGetNotificationManager()->AddObserver(&behind);
        auto* view = new XfWhole<HfView>;
        Recorder recorder;
        recorder.document = mine;
        recorder.otherDocument = other;
        if (withDocument)
            view->SetDocument(mine);
        view->SetAdapterPointers(&Recorder::Post, nullptr, &recorder);
        for (const XpSharedPtr<HfDocument>& document : {mine, other, XpSharedPtr<HfDocument>()})
            HfPostNotify(XpSharedPtr<HfNotification>(
                new HfNotificationInternal(document, 1, XpSharedPtr<HfObject>(), false, true)));
        const XpSharedPtr<HfNotification> marker(
            new HfNotificationInternal(XpSharedPtr<HfDocument>(), 2, XpSharedPtr<HfObject>(), false, true));
        HfPostNotify(marker);
        while (!marker->WasCompleted())
            XpThreadSleep(1);
        view->SetAdapterPointers(nullptr, nullptr, nullptr);
        HfGetNotificationManager()->RemoveObserver(&behind);
        EXPECT_EQ(recorder.mine.load(), withDocument ? 1 : 0) << withDocument;
        EXPECT_EQ(recorder.other.load(), 0) << withDocument;
        EXPECT_EQ(recorder.none.load(), 2) << withDocument; // the one without a document and the marker
        EXPECT_EQ(behind.calls.load(), 3) << withDocument;  // the view declined them all
        delete view;
    }
}

TEST_F(View, DelayDeleteFromInsideItsAdapterWaitsForTheDeliveryToEnd)
{
    struct Deleting
    {
        HfView* view = nullptr;
        std::atomic<bool> aliveAfterDelayDelete{false};
        std::atomic<bool> destroyed{false};
    } state;
    class TrackedView : public HfView
    {
    public:
        explicit TrackedView(std::atomic<bool>& destroyed) : m_destroyed(destroyed) {}
        ~TrackedView() override { m_destroyed.store(true); }

    private:
        std::atomic<bool>& m_destroyed;
    };
    state.view = new XfWhole<TrackedView>(state.destroyed);
    auto post = [](XpSharedPtr<HfNotification> notification, void* context) -> bool {
        auto* s = static_cast<Deleting*>(context);
        if (notification->GetId() == 1)
        {
            s->view->DelayDelete();
            s->aliveAfterDelayDelete.store(!s->destroyed.load());
        }
        return false;
    };
    state.view->SetAdapterPointers(post, nullptr, &state);
    const XpSharedPtr<HfNotification> n = Waitable(1);
    HfPostNotify(n);
    const XpSharedPtr<HfNotification> after = Waitable(3);
    HfPostNotify(after);
    m_answerer.WaitForCount(2); // the application, last observer, hands both on
    EXPECT_TRUE(state.aliveAfterDelayDelete.load());
    EXPECT_TRUE(state.destroyed.load());
}

// Views of every kind are made and destroyed while notifications keep flowing: a dispatch thread only
// ever calls one that is whole (the thread sanitizer tells).
TEST_F(View, ViewsMadeAndGoneWhileNotificationsFlowAreOnlyCalledWhole)
{
    const XpSharedPtr<HfDocument> document(new HfDocument(hfDocumentTypeRaw));
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        while (!stop.load())
        {
            HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
                document, hfNotifyProgressAborted, XpSharedPtr<HfObject>(new HfData<hfNotificationCode>(hfNotifyRead)),
                false, true)));
            HfPostNotify(Plain(1));
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 100; ++i)
    {
        std::vector<HfView*> views = {new XfWhole<HfView>, new XfWhole<HfViewProgress>,
                                      new XfWhole<HfViewHistogram>, new XfWhole<HfViewPrintPreview>,
                                      new XfWhole<HfViewBatch>};
        for (HfView* view : views)
            view->SetDocument(document);
        // Half go at once, half through the manager as a dialog lets them go.
        for (HfView* view : views)
        {
            if (i % 2 == 0)
                delete view;
            else
                view->DelayDelete();
        }
    }
    stop = true;
    poster.join();
}

} // namespace
