#include "GfLink.h"
#include "GfObject.h"

#include "XpDebugTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
class Base
{
public:
    virtual ~Base() = default;
    int m_padding = 7;
};

// GfObject is not the first base, so every conversion must adjust the address.
class Widget : public Base, public GfObject
{
public:
    explicit Widget(int& destroyed) : m_destroyed(destroyed) { m_selfInConstructor = getSharedPtr(this); }
    ~Widget() override { ++m_destroyed; }

    int& m_destroyed;
    XpSharedPtr<Widget> m_selfInConstructor;
};

// Binds a delegate to itself, then fails to finish its construction.
class Failing : public GfObject
{
public:
    explicit Failing(int& destroyed) : m_destroyed(destroyed)
    {
        GfVoidDelegate<Failing, &Failing::handle> bound(this);
        EXPECT_TRUE(bound.invoke());
        m_link = bound.reference();
        throw std::runtime_error("constructor failed");
    }
    ~Failing() override { ++m_destroyed; }

    void handle() { ++m_calls; }

    int& m_destroyed;
    int m_calls = 0;
    XpSharedPtr<GfLink<void>> m_link;
};
} // namespace

TEST(GfObjectTest, OwnsItselfUntilReleased)
{
    xptest::RecordingDebugSink sink;
    int destroyed = 0;
    Widget* raw = new Widget(destroyed);
    XpSharedPtr<Widget> self = raw->m_selfInConstructor;
    raw->m_selfInConstructor.reset();
    EXPECT_EQ(self.get(), raw);
    EXPECT_EQ(self.use_count(), 2); // the object's own reference and this one

    XpSharedPtr<Widget> owner = GfObject::sharedRelease(raw);
    EXPECT_EQ(owner.get(), raw);
    EXPECT_FALSE(GfObject::sharedRelease(raw));
    EXPECT_EQ(GfObject::getSharedPtr(raw).get(), raw);

    self.reset();
    EXPECT_EQ(destroyed, 0);
    owner.reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(sink.Assertions().empty());

    XpSharedPtr<Widget> made = GfNew<Widget>(destroyed);
    made->m_selfInConstructor.reset();
    EXPECT_EQ(made.use_count(), 1);
    made.reset();
    EXPECT_EQ(destroyed, 2);
}

TEST(GfObjectTest, ConstructorThatThrowsAfterBindingItselfIsDestroyedOnce)
{
    xptest::RecordingDebugSink sink;
    int destroyed = 0;
    EXPECT_THROW(GfNew<Failing>(destroyed), std::runtime_error);
    EXPECT_EQ(destroyed, 0); // the derived part never finished, so its destructor never ran
    EXPECT_EQ(sink.Assertions(), std::vector<std::string>{"!m_strong"});
}
