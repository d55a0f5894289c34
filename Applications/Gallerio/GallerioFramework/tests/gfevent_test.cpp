#include "GfEvent.h"
#include "GfLink.h"
#include "GfObject.h"

#include "XpString.h"
#include "XpTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Fresh memory is filled with a pattern, so content that nothing initialised reads as garbage here.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
    {
        throw std::bad_alloc();
    }
    std::memset(p, 0xA5, size);
    return p;
}

// Not inlined: seen through, the malloc/free pair inside would look like new paired with free.
[[gnu::noinline]] void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    ::operator delete(p);
}

namespace
{
using Log = std::vector<std::string>;

// A link that logs its calls under a name and answers what it is told.
template <class T>
class RecordingLink : public GfLink<T>
{
public:
    RecordingLink(Log& log, std::string name, bool answer = true, std::function<void(const T&)> action = {})
        : m_log(&log), m_name(std::move(name)), m_answer(answer), m_action(std::move(action))
    {
    }
    bool invoke(const T& arg) override
    {
        m_log->push_back(m_name + "(" + Text(arg) + ")");
        if (m_action)
        {
            m_action(arg);
        }
        return m_answer;
    }
    bool isValid() const override { return m_answer; }
    GfLink<T>* clone() const override { return new RecordingLink(*this); }

private:
    static std::string Text(const T& arg)
    {
        if constexpr (std::is_same_v<T, XpStringT<char>>)
        {
            return arg.GetBuffer();
        }
        else
        {
            return std::to_string(arg);
        }
    }

    Log* m_log;
    std::string m_name;
    bool m_answer;
    std::function<void(const T&)> m_action;
};

class VoidRecordingLink : public GfLink<void>
{
public:
    VoidRecordingLink(Log& log, std::string name, bool answer = true)
        : m_log(&log), m_name(std::move(name)), m_answer(answer)
    {
    }
    bool invoke() override
    {
        m_log->push_back(m_name);
        return m_answer;
    }
    bool isValid() const override { return m_answer; }
    GfLink<void>* clone() const override { return new VoidRecordingLink(*this); }

private:
    Log* m_log;
    std::string m_name;
    bool m_answer;
};

class Listener : public GfObject
{
public:
    void onChange() { ++m_calls; }
    int m_calls = 0;
};
} // namespace

TEST(GfEventTest, LinksInOrderDeadOnesDropped)
{
    struct Case
    {
        const char* name;
        std::vector<bool> answers;
        Log firstWalk;
        Log secondWalk;
        bool result;
    };
    const std::vector<Case> cases = {
        {"no links", {}, {}, {}, false},
        {"B answers false", {true, false, true}, {"A(1)", "B(1)", "C(1)"}, {"A(1)", "C(1)"}, true},
        {"all answer false", {false, false, false}, {"A(1)", "B(1)", "C(1)"}, {}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Log log;
        GfEvent<long> event;
        for (std::size_t index = 0; index < c.answers.size(); ++index)
        {
            event.addLink(RecordingLink<long>(log, std::string(1, static_cast<char>('A' + index)), c.answers[index]));
        }
        EXPECT_EQ(event.invoke(1), c.result);
        EXPECT_EQ(log, c.firstWalk);
        log.clear();
        event.invoke(1);
        EXPECT_EQ(log, c.secondWalk);
    }
}

TEST(GfEventTest, VoidLinkOnATypedEvent)
{
    Log log;
    GfEvent<long> event;
    XpSharedPtr<Listener> listener = GfNew<Listener>();
    event.addLink(GfVoidDelegate<Listener, &Listener::onChange>(listener.get()));
    event.addLink(VoidRecordingLink(log, "void"));
    EXPECT_TRUE(event.invoke(5));
    EXPECT_EQ(listener->m_calls, 1);
    EXPECT_EQ(log, Log{"void"});
    listener.reset();
    EXPECT_TRUE(event.invoke(6)); // the dead delegate's wrapper is dropped, the other stays
    EXPECT_EQ(event.linkCount(), 1u);

    GfEvent<void> plain;
    plain.addLink(VoidRecordingLink(log, "plain"));
    EXPECT_TRUE(plain.invoke());
}

TEST(GfEventTest, LinksAddedOrRemovedDuringAWalk)
{
    Log log;
    GfEvent<long> event;
    bool added = false;
    // A adds D at the end during the walk: D is reached in the same walk. B walks the event again
    // (nested), where B and C are dropped; the outer walk goes on with D, the entry after B.
    event.addLink(RecordingLink<long>(log, "A", true, [&](const long&) {
        if (!added)
        {
            added = true;
            event.addLink(RecordingLink<long>(log, "D"));
        }
    }));
    int depth = 0;
    event.addLink(RecordingLink<long>(log, "B", false, [&](const long& v) {
        if (depth++ == 0)
        {
            event.invoke(v + 10);
        }
    }));
    event.addLink(RecordingLink<long>(log, "C", false));
    EXPECT_TRUE(event.invoke(1));
    EXPECT_EQ(log, (Log{"A(1)", "B(1)", "A(11)", "B(11)", "C(11)", "D(11)", "D(1)"}));
    EXPECT_EQ(event.linkCount(), 2u);
}

TEST(GfValueTest, SetAndOnlyOnChange)
{
    {
        Log log;
        GfValue<long, false, true> value(3);
        value.changeEvent().addLink(RecordingLink<long>(log, "change"));
        value.set(3);
        value.set(4);
        value.set(4);
        EXPECT_EQ(log, Log{"change(4)"});
    }
    {
        Log log;
        GfValue<long, false, false> value(3);
        value.changeEvent().addLink(RecordingLink<long>(log, "change"));
        value.set(3);
        value.set(3);
        EXPECT_EQ(log, (Log{"change(3)", "change(3)"}));
    }
    // Made without a value: plain types are value-initialised.
    EXPECT_FALSE((GfValue<bool, false, true>().get()));
    EXPECT_EQ((GfValue<long, false, false>().get()), 0);
    EXPECT_EQ((GfValue<double, true, true>().get()), 0.0);
    EXPECT_TRUE((GfValue<XpStringT<char>, true, true>().get().IsEmpty()));
}

TEST(GfValueTest, TwoValuesOnOneCell)
{
    Log log;
    GfValue<long, false, true> first(1);
    GfValue<long, false, true> second;
    second.changeEvent().addLink(RecordingLink<long>(log, "second"));
    first.changeEvent().addLink(RecordingLink<long>(log, "first"));
    second.share(first, false);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(second.get(), 1);
    second.set(2); // the earlier-joined value first, whichever value sets
    first.set(3);
    EXPECT_EQ(log, (Log{"first(2)", "second(2)", "first(3)", "second(3)"}));

    // A copy reads the source's content, has no links, and its changes reach the source's links.
    log.clear();
    GfValue<long, false, true> copy(first);
    EXPECT_EQ(copy.get(), 3);
    copy.set(4);
    EXPECT_EQ(log, (Log{"first(4)", "second(4)"}));
}

TEST(GfValueTest, Edit)
{
    struct Case
    {
        const char* name;
        int editLink; // 0 none, 1 live and refusing, 2 dead
        long stored;
        std::size_t editLinksAfter;
    };
    for (const Case& c : {Case{"no edit link", 0, 9, 0}, Case{"live link that does not set", 1, 1, 1},
                          Case{"dead link", 2, 9, 0}})
    {
        SCOPED_TRACE(c.name);
        Log log;
        GfValue<long, false, true> value(1);
        GfValue<long, false, true> other(value);
        other.changeEvent().addLink(RecordingLink<long>(log, "change"));
        if (c.editLink != 0)
        {
            other.editEvent().addLink(RecordingLink<long>(log, "edit", c.editLink == 1));
        }
        value.edit(9);
        EXPECT_EQ(value.get(), c.stored);
        EXPECT_EQ(other.editEvent().linkCount(), c.editLinksAfter);
        Log expected;
        if (c.editLink != 0)
        {
            expected.push_back("edit(9)");
        }
        if (c.stored == 9)
        {
            expected.push_back("change(9)");
        }
        EXPECT_EQ(log, expected);
    }

    // An accepting edit link stores an adjusted content itself.
    GfValue<long, false, true> clamped(0);
    GfValue<long, false, true> limiter(clamped);
    Log log;
    limiter.editEvent().addLink(
        RecordingLink<long>(log, "limit", true, [&clamped](const long& v) { clamped.set(v > 10 ? 10 : v); }));
    limiter.edit(50);
    EXPECT_EQ(clamped.get(), 10);
}

TEST(GfValueTest, ShareUnshareAndTheCellsLife)
{
    Log log;
    auto first = std::make_unique<GfValue<XpStringT<char>, true, true>>(XpStringT<char>("old"));
    GfValue<XpStringT<char>, true, true> joiner;
    joiner.changeEvent().addLink(RecordingLink<XpStringT<char>>(log, "joiner"));
    first->changeEvent().addLink(RecordingLink<XpStringT<char>>(log, "first"));

    joiner.share(*first, true); // only the joining value hears, whatever OnlyOnChange says
    joiner.share(joiner, true); // with itself: nothing
    EXPECT_EQ(log, Log{"joiner(old)"});

    // One of two values destroyed: the other keeps its content and links.
    first.reset();
    log.clear();
    EXPECT_TRUE(joiner.get() == "old");
    joiner.set(XpStringT<char>("new"));
    EXPECT_EQ(log, Log{"joiner(new)"});

    // unshare(true): a new cell with the same content, only this holder hears.
    GfValue<bool, true, false> flag(true);
    GfValue<bool, true, false> other(flag);
    Log flags;
    flag.changeEvent().addLink(RecordingLink<bool>(flags, "flag"));
    other.changeEvent().addLink(RecordingLink<bool>(flags, "other"));
    flag.unshare(true);
    EXPECT_EQ(flags, Log{"flag(1)"});
    flag.set(false);
    EXPECT_TRUE(other.get());
    flag.unshare(false);
    EXPECT_FALSE(flag.get());
}

namespace
{
// Counts the cells of one instance alive, through a content type that counts its copies.
struct Tracked
{
    static inline int s_alive = 0;
    Tracked() { ++s_alive; }
    Tracked(const Tracked&) { ++s_alive; }
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --s_alive; }
    bool operator==(const Tracked&) const { return true; }
};
} // namespace

TEST(GfValueTest, TheLastValueDestroysItsCell)
{
    const int before = Tracked::s_alive;
    {
        GfValue<Tracked, false, false> a;
        {
            GfValue<Tracked, false, false> b(a);
            EXPECT_EQ(Tracked::s_alive, before + 1);
        }
        EXPECT_EQ(Tracked::s_alive, before + 1);
    }
    EXPECT_EQ(Tracked::s_alive, before);
}

TEST(GfValueTest, AssignmentThenDestructionInBothOrders)
{
    for (const bool assignedGoesFirst : {true, false})
    {
        SCOPED_TRACE(assignedGoesFirst ? "assigned value destroyed first" : "source destroyed first");
        Log log;
        auto source = std::make_unique<GfValue<long, false, true>>(1);
        source->changeEvent().addLink(RecordingLink<long>(log, "source"));
        auto assigned = std::make_unique<GfValue<long, false, true>>(5);
        GfValue<long, false, true> oldCellPeer(*assigned);
        oldCellPeer.changeEvent().addLink(RecordingLink<long>(log, "peer"));

        *assigned = *source;
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(assigned->get(), 1);
        assigned->set(2); // works on the source's cell: its links hear, the copies do not run twice
        EXPECT_EQ(log, Log{"source(2)"});

        if (assignedGoesFirst)
        {
            assigned.reset();
            source->set(3);
            oldCellPeer.set(6); // the old cell no longer lists the destroyed value
            EXPECT_EQ(log, (Log{"source(2)", "source(3)", "peer(6)"}));
        }
        else
        {
            source.reset();
            assigned->set(3);
            oldCellPeer.set(6);
            EXPECT_EQ(assigned->get(), 3);
            EXPECT_EQ(log, (Log{"source(2)", "peer(6)"}));
        }
    }

    // Assigned, then shared: the copied links run once on sharing and on every later change.
    Log log;
    GfValue<long, false, false> filter(4);
    filter.changeEvent().addLink(RecordingLink<long>(log, "filter"));
    GfValue<long, false, false> combo;
    combo = filter;
    combo.share(filter, true);
    EXPECT_EQ(log, Log{"filter(4)"});
    filter.set(5);
    EXPECT_EQ(log, (Log{"filter(4)", "filter(5)", "filter(5)"}));
}

TEST(GfValueTest, LockedStringSetAndReadFromFourThreads)
{
    GfValue<XpStringT<char>, true, true> value(XpStringT<char>("start"));
    const std::vector<XpStringT<char>> texts = {XpStringT<char>("alpha"), XpStringT<char>("beta gamma"),
                                                XpStringT<char>("a longer text for a fresh buffer"),
                                                XpStringT<char>("")};
    xptest::RunThreads(4, [&](int index) {
        for (int round = 0; round < 2000; ++round)
        {
            value.set(texts[static_cast<std::size_t>((index + round) % 4)]);
            const XpStringT<char> read = value.get();
            const XpStringT<char> converted = value;
            bool known = false;
            for (const auto& text : texts)
            {
                known = known || read == text;
            }
            EXPECT_TRUE(known);
            EXPECT_LE(converted.Length(), texts[2].Length());
        }
    });
}
