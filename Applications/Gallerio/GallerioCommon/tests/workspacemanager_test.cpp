// The workspace manager and what hangs off it: the browser's messages, the delayed commands, the busy
// counter, preview keys and the preview reader.

#include <gtest/gtest.h>

#include "GaMessage.h"
#include "GfObject.h"

namespace
{

class CallTarget : public GfObject
{
public:
    void Hit() { ++hits; }
    int hits = 0;
};

TEST(GaMessageTest, KeepsTheValueItWasBuiltWith)
{
    long source = 41;
    GaMessage<long> message(7, source);
    source = 99;
    EXPECT_EQ(message.m_value, 41);
    EXPECT_EQ(message.m_id, 7);
    EXPECT_EQ(message.m_kind, GfMessage::Kind_User);
}

TEST(GaMessageTest, DelegateCommandRunsItsLinkUntilTheTargetIsGone)
{
    XpSharedPtr<CallTarget> target = GfNew<CallTarget>();
    GfVoidDelegate<CallTarget, &CallTarget::Hit> link(target.get());
    GaDelegateCommandMessage message(link);
    EXPECT_EQ(message.m_id, gaDelegateCommandMessageID);
    EXPECT_TRUE(message.invoke());
    EXPECT_EQ(target->hits, 1);

    GaDelegateCommandMessage late(link);
    target.reset();
    EXPECT_FALSE(late.invoke());
}

} // namespace
