/*
 * Checks a view's stored geometry, its layout flag and its tooltip through a recording subclass,
 * then the kind and id that messages carry and the fate of messages a view refuses. The tests
 * compare counters before and after a call, so the order of the calls matters: each baseline is
 * read just before the step it measures.
 */
#include "GfTestApp.h"
#include "TestViews.h"

namespace
{

using GfViewTest = GfTestApp;

TEST_F(GfViewTest, GeometryLimitsAndTextsOfAView)
{
    auto view = GfNew<RecordingView>();
    EXPECT_EQ(view->getMinSize().w, -1);
    EXPECT_EQ(view->getMinSize().h, -1);
    EXPECT_EQ(view->getMaxSize().w, -1);
    EXPECT_EQ(view->getMaxSize().h, -1);
    EXPECT_TRUE(view->isLayoutInvalidated());

    view->setFullRect(XpRectTemplate<long>(0, 0, 100, 50));
    view->setMargins(XpRectTemplate<long>(5, 6, 7, 8));
    // The margins come off each side of the full rectangle: left 5, top 6, right 100 - 7 = 93,
    // bottom 50 - 8 = 42.
    EXPECT_EQ(view->getClientRect(), XpRectTemplate<long>(5, 6, 93, 42));

    const int invalidations = view->m_invalidations;
    // A new view starts invalidated, so the flag is cleared first; otherwise setting an equal
    // rectangle could not be seen to leave it alone.
    view->setLayoutValidated();
    view->setFullRect(XpRectTemplate<long>(0, 0, 100, 50));
    EXPECT_EQ(view->m_invalidations, invalidations);
    EXPECT_FALSE(view->isLayoutInvalidated());
    view->setFullRect(XpRectTemplate<long>(0, 0, 101, 50));
    EXPECT_EQ(view->m_invalidations, invalidations + 1);
    EXPECT_TRUE(view->isLayoutInvalidated());

    const GfLayoutSize size = view->getSizeRequirements();
    EXPECT_EQ(size.m_current, XpSizeTemplate<long>(101, 50));
    EXPECT_EQ(size.m_min, XpSizeTemplate<long>(-1, -1));

    view->setToolTip("tip", false);
    EXPECT_TRUE(view->hasToolTip());
    view->clearToopTip();
    EXPECT_FALSE(view->hasToolTip());
    EXPECT_TRUE(view->getToolTip().IsEmpty());
}

TEST_F(GfViewTest, MessagesKeepTheirKindsAndIds)
{
    GfPrivateInternalMessage layout(GfPrivateInternalMsgID_ValidateImmediately);
    EXPECT_EQ(layout.m_id, GfBaseMessageID_PrivateInternal);
    EXPECT_EQ(layout.m_kind, GfMessage::Kind_Base);
    EXPECT_FALSE(layout.m_handled);
    GfUserMessage user(29);
    EXPECT_EQ(user.m_kind, GfMessage::Kind_User);
    EXPECT_EQ(user.m_id, 29);

    // A message the view does not carry is dropped by the sender's call.
    class RefusingView : public RecordingView
    {
    public:
        bool messageDoPost(void*) override { return false; }
        bool messageDoSend(void*) override { return false; }
    };
    auto view = GfNew<RefusingView>();
    const int before = CountedMessage::s_destroyed;
    view->postMessage(XpSharedPtr<GfMessage>(new CountedMessage(1)));
    view->sendMessage(XpSharedPtr<GfMessage>(new CountedMessage(2)));
    // The destruction counter is static, hence the difference. Both messages are already gone when
    // the calls return.
    EXPECT_EQ(CountedMessage::s_destroyed - before, 2);
    EXPECT_EQ(view->m_delivered.load(), 0);
}

} // namespace
