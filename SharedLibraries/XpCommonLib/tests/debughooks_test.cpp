/*
 * Checks the assertion and trace hooks through a recording sink, then the form of XpSharedPtr that
 * can be told to let go of its object. A sink listens from its construction to its destruction, so
 * the place where each one is declared decides which messages it sees. The pointer test counts
 * destructor calls to show who deletes the object and when.
 */
#include "XpDebugHooks.h"
#include "XpSharedPtr.h"

#include "XpDebugTestSupport.h"

#include <gtest/gtest.h>

#include <string>

TEST(DebugHooksTest, FailedAssertionReportsAndTheCallerGoesOn)
{
    EXPECT_TRUE(_XpFailedPos("x", "f.cpp", 3)); // no sink: silent, still asks for a break
    xptest::RecordingDebugSink sink;
    int reached = 0;
    XP_ASSERT(reached == 1);
    ++reached;
    // This one holds, because the failed assertion above let execution reach the increment; the
    // sink therefore keeps a single entry.
    XP_ASSERT(reached == 1);
    EXPECT_EQ(reached, 1);
    ASSERT_EQ(sink.Assertions(), std::vector<std::string>{"reached == 1"});
    EXPECT_NE(sink.AssertionFiles()[0].find("debughooks_test.cpp"), std::string::npos);
}

TEST(DebugHooksTest, TracesAreFormattedForTheSinkOnly)
{
    _XpTrace("nobody listens %d", 1);
    xptest::RecordingDebugSink sink;
    _XpTrace("Layout Error: %s (%ld)", "Child already processed.", 7L);
    _XpTrace("%s", "");
    {
        xptest::RecordingDebugSink inner; // a nested sink takes over and gives back on destruction
        _XpTrace("inner");
        EXPECT_EQ(inner.Traces(), std::vector<std::string>{"inner"});
    }
    _XpTrace("outer");
    EXPECT_EQ(sink.Traces(),
              (std::vector<std::string>{"Layout Error: Child already processed. (7)", "", "outer"}));
}

namespace
{
struct Counted
{
    explicit Counted(int& destroyed) : m_destroyed(destroyed) {}
    ~Counted() { ++m_destroyed; }
    int& m_destroyed;
};
} // namespace

TEST(DebugHooksTest, DisarmableRecordDeletesItsObjectUnlessDisarmed)
{
    int destroyed = 0;
    {
        XpSharedPtr<Counted> armed = XpSharedPtr<Counted>::MakeDisarmable(new Counted(destroyed));
        XpWeakPtr<Counted> weak(armed);
        XpSharedPtr<Counted> copy = armed;
        armed.reset();
        EXPECT_EQ(destroyed, 0);
        copy.reset();
        EXPECT_EQ(destroyed, 1);
        EXPECT_FALSE(weak.lock());
    }

    destroyed = 0;
    // The raw pointer is kept because after disarm() no owner deletes the object, so the test has
    // to do it.
    Counted* object = new Counted(destroyed);
    {
        XpSharedPtr<Counted> owner = XpSharedPtr<Counted>::MakeDisarmable(object);
        XpWeakPtr<Counted> weak(owner);
        EXPECT_TRUE(owner.disarm());
        owner.reset();
        EXPECT_EQ(destroyed, 0);
        EXPECT_FALSE(weak.lock());
    }
    delete object;
    EXPECT_EQ(destroyed, 1);

    // destroyed still stands at 1 from the block above, so this deletion brings it to 2.
    XpSharedPtr<Counted> plain(new Counted(destroyed));
    EXPECT_FALSE(plain.disarm());
    plain.reset();
    EXPECT_EQ(destroyed, 2);
    EXPECT_FALSE(XpSharedPtr<Counted>::MakeDisarmable(nullptr));
}
