/*
 * Checks the application object from outside: which notifications it passes to its adapter, how it
 * searches its string tables, which platform versions it accepts, and which registry keys it
 * opens. Tests on the Application fixture run against a fresh object that is also installed as the
 * global one, which is why they can mix calls on m_application with calls to free functions. Most
 * tests walk a table of cases and name the failing row in the message.
 */
#include "XfApplication.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XfTestApplication.h"
#include "XfTestObservers.h"
#include "XpSystemInfo.h"

namespace
{

using xftest::S;
using Texts = std::vector<XpStringT<char>>;

class Application : public xftest::ApplicationTest
{
};

// A kind no framework class has, to see what the application does with it.
class OddNotification : public XfNotification
{
public:
    OddNotification()
        : XfNotification(XpSharedPtr<XfObject>(), XpSharedPtr<XfObject>(), 0, XpSharedPtr<XfObject>(), false, true)
    {
    }
    long GetNotificationType() const override { return 7; }
};

// Adds one to the int behind context, so a test can tell whether Update reached the adapter.
bool CountingAdapter(XpSharedPtr<XfNotification>, void* context)
{
    ++*static_cast<int*>(context);
    return true;
}

// Update has two separate effects, the call to the adapter and the applied mark, and each row
// checks both. The odd kind shows that they are independent: it is not passed on, yet ends up
// applied.
TEST_F(Application, UpdatePassesOnByKindAndAppliesWhatIsNotAborted)
{
    enum Kind
    {
        Internal,
        Warning,
        Error,
        Odd
    };
    struct Case
    {
        Kind kind;
        bool applied;
        bool aborted;
        // Whether the adapter is expected to be called, which is a count of exactly 1.
        bool passed;
        // The applied state expected once Update has returned.
        bool appliedAfter;
    };
    // An internal notification is passed on even when it was applied before, while an applied
    // warning or error is not. An aborted one is neither passed on nor marked as applied.
    const Case cases[] = {
        {Internal, false, false, true, true}, {Internal, true, false, true, true},
        {Warning, false, false, true, true},  {Warning, true, false, false, true},
        {Error, true, false, false, true},    {Error, false, true, false, false},
        {Internal, false, true, false, false}, {Odd, false, false, false, true},
    };
    int passed = 0;
    // The adapter writes through the address of the local counter, so the pointers are cleared
    // again before the test returns.
    m_application->SetAdapterPointers(&CountingAdapter, nullptr, &passed);
    for (const Case& c : cases)
    {
        XpSharedPtr<XfNotification> n;
        const XpSharedPtr<XfObject> none;
        switch (c.kind)
        {
        case Internal: n = XpSharedPtr<XfNotification>(new XfNotificationInternal(none, none, 1, none, false, true)); break;
        case Warning: n = XpSharedPtr<XfNotification>(new XfNotificationWarning(none, none, 1, none)); break;
        case Error: n = XpSharedPtr<XfNotification>(new XfNotificationError(none, none, 1, none)); break;
        case Odd: n = XpSharedPtr<XfNotification>(new OddNotification); break;
        }
        if (c.applied)
            n->Apply(true);
        if (c.aborted)
            n->Abort();
        // The counter is shared by all rows and has to start from zero for each.
        passed = 0;
        m_application->Update(n);
        // The loop variable is a reference into the array, so the pointer difference is the row
        // number; the sixth row reports 5.
        const int index = static_cast<int>(&c - cases);
        EXPECT_EQ(passed, c.passed ? 1 : 0) << index;
        EXPECT_EQ(n->WasApplied(), c.appliedAfter) << index;
    }
    m_application->SetAdapterPointers(nullptr, nullptr, nullptr);
}

TEST_F(Application, ApplicationIsTheLastObserver)
{
    xftest::Log log;
    xftest::RecordingObserver observer("A", log);
    XfGetNotificationManager()->AddObserver(&observer);
    // The lambda captures nothing, so it can stand where CountingAdapter does; the log reaches it
    // through the context pointer.
    m_application->SetAdapterPointers(
        [](XpSharedPtr<XfNotification> n, void* context) {
            static_cast<xftest::Log*>(context)->Add("application:" + std::to_string(n->GetId()));
            return false;
        },
        nullptr, &log);
    const XpSharedPtr<XfObject> none;
    XfPostNotify(XpSharedPtr<XfNotification>(new XfNotificationInternal(none, none, 5, none, false, true)));
    // Posting may return before delivery, so the test waits for the entry it expects last. Only
    // then may the observer, a local object, be removed.
    log.WaitFor("application:5");
    XfGetNotificationManager()->RemoveObserver(&observer);
    m_application->SetAdapterPointers(nullptr, nullptr, nullptr);
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"A:5", "application:5"}));
}

TEST_F(Application, LookupsAskTheTablesInOrder)
{
    // Only the empty table: nothing is found.
    EXPECT_EQ(S(XfFindString("Strings/ApplicationName")), "");
    EXPECT_EQ(S(XfFindStringFromLensCode(123)), "");
    EXPECT_EQ(m_application->GetStringsManagers().size(), 1u);

    // Both files define ApplicationName, which shows that the first table wins; the key Only is in
    // the second file alone, which shows that the search goes on after a miss.
    const std::string first = Table("First.xml", R"(
        <key>Strings</key><dict><key>ApplicationName</key><string>First</string></dict>
        <key>Formats</key><dict><key>Count</key><string>%d of %s</string></dict>)");
    const std::string second = Table("Second.xml", R"(
        <key>Strings</key><dict><key>ApplicationName</key><string>Second</string>
            <key>Only</key><string>second only</string></dict>
        <key>LensTable</key><dict><key>123</key><string>lens 123</string><key>256</key><string>lens 256</string>
            <key>255</key><string>lens 255</string><key>0</key><string>lens 0</string></dict>)");
    ASSERT_EQ(LoadTables({first, second}), 0);
    // Loading replaces the table the application started with: two files give two managers, not
    // three.
    EXPECT_EQ(m_application->GetStringsManagers().size(), 2u);
    EXPECT_EQ(S(XfFindString("Strings/ApplicationName")), "First");
    EXPECT_EQ(S(XfFindString("Strings", "Only")), "second only");
    EXPECT_EQ(S(XfFindString("Strings/Missing")), "");
    EXPECT_EQ(S(XfFindStringWithArgs("Formats/Count", 3, "five")), "3 of five");

    // 123 and 255 are looked up as they are, while 1234 and 2560 lose their last digit and find
    // 123 and 256. The negative code -5 ends at key 0.
    const struct
    {
        long code;
        const char* text;
    } lenses[] = {{123, "lens 123"}, {1234, "lens 123"}, {2560, "lens 256"}, {255, "lens 255"}, {-5, "lens 0"}};
    for (const auto& lens : lenses)
        EXPECT_EQ(S(XfFindStringFromLensCode(lens.code)), lens.text) << lens.code;
}

TEST_F(Application, FailedTableLeavesOneEmptyTable)
{
    const std::string good = Table("Good.xml", "<key>Strings</key><dict><key>ApplicationName</key>"
                                               "<string>Good</string></dict>");
    const std::string missing = m_folder.Path("Missing.xml");
    // A separate manager tries the same absent path first, so the test learns the error code
    // instead of fixing it to a number.
    const long expected = XfStringsManager().Initialize(missing.c_str());
    ASSERT_NE(expected, 0);
    // The missing file stands between two good ones. Its error is returned, and the table that had
    // already loaded before it is given up too.
    EXPECT_EQ(LoadTables({good, missing, good}), expected);
    EXPECT_EQ(m_application->GetStringsManagers().size(), 1u);
    EXPECT_EQ(S(XfFindString("Strings/ApplicationName")), "");
}

TEST(PlatformSupport, DecidesByKindAndVersion)
{
    // Kind 4 is accepted from 10.3 and kind 2 from 5.0. The major number decides first: 11.0
    // passes although its minor number is below 3, and 9.9 fails although its minor number is
    // above it. Kinds 3 and 5 are refused at the versions tried here.
    const struct
    {
        long kind, major, minor;
        bool supported;
    } cases[] = {
        {4, 10, 2, false}, {4, 10, 3, true}, {4, 11, 0, true}, {4, 9, 9, false}, {2, 4, 9, false},
        {2, 5, 0, true},   {2, 6, 1, true},  {3, 10, 5, false}, {3, 11, 0, false}, {5, 11, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XfIsSupportedPlatformVersion(c.kind, c.major, c.minor), c.supported)
            << c.kind << " " << c.major << "." << c.minor;
}

TEST_F(Application, IsSupportedPlatformAsksTheSystem)
{
    XpSystemInfo::platformType kind{};
    long major = 0;
    long minor = 0;
    XpSystemInfo::GetPlatformInfo(&kind, &major, &minor);
    // Both sides use the running system's own data, so the check holds on whatever platform runs
    // the test.
    EXPECT_EQ(m_application->IsSupportedPlatform(), XfIsSupportedPlatformVersion(kind, major, minor));
}

TEST_F(Application, RegistryNeedsARegistryKey)
{
    EXPECT_EQ(XfOpenSubRegistry("CheckFlags"), nullptr);
    EXPECT_EQ(XfCreateSubRegistry("CheckFlags"), nullptr);
    // Until a key has been accepted there is no registry, and loading or storing settings returns
    // the same 0x8000 as the refused key.
    EXPECT_EQ(m_application->SetRegistryKey("", ""), 0x8000);
    EXPECT_EQ(m_application->GetRegistry(), nullptr);
    EXPECT_EQ(m_application->LoadApplicationSettings("x"), 0x8000);
    EXPECT_EQ(m_application->StoreApplicationSettings("x"), 0x8000);

    ASSERT_EQ(m_application->SetRegistryKey("TavuTest", "1.0"), 0);
    ASSERT_NE(m_application->GetRegistry(), nullptr);
    EXPECT_EQ(S(m_application->GetRegistry()->GetKey()), "TavuTest/1.0");
    EXPECT_EQ(m_application->GetRegistry()->GetDomain(), 0);
    EXPECT_EQ(m_application->GetRegistry()->GetAccess(), 3);
    // The sub-registry's key is the application's key with the name appended, and opening it gives
    // access 1 where the application's own registry has 3.
    XpRegistry* sub = XfOpenSubRegistry("CheckFlags");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(S(sub->GetKey()), "TavuTest/1.0/CheckFlags");
    EXPECT_EQ(sub->GetAccess(), 1);
    // The registry returned by XfOpenSubRegistry is the caller's to destroy; the one from
    // GetRegistry is not destroyed here.
    XpDestroyRegistry(sub);
}

// Reads a stored name, an absent name and a null registry in turn. The before value must differ
// from the stored one, or a read that changed nothing would pass unnoticed.
template <class T>
void ExpectRead(XpRegistry* registry, const char* name, T before, const T& stored)
{
    T value = before;
    EXPECT_TRUE(XfCheckAndReadRegistry(registry, name, value)) << name;
    EXPECT_TRUE(value == stored) << name;
    // One variable serves both failing reads, so the final comparison covers them together.
    T untouched = before;
    EXPECT_FALSE(XfCheckAndReadRegistry(registry, "Missing", untouched)) << name;
    EXPECT_FALSE(XfCheckAndReadRegistry(static_cast<XpRegistry*>(nullptr), name, untouched)) << name;
    EXPECT_TRUE(untouched == before) << name;
}

TEST_F(Application, CheckAndReadRegistryReadsEachTypeAndLeavesMissingValuesAlone)
{
    ASSERT_EQ(m_application->SetRegistryKey("TavuTest", "1.0"), 0);
    XpRegistry* writer = XfCreateSubRegistry("Settings");
    ASSERT_NE(writer, nullptr);
    writer->AddInt32("Long", -5);
    writer->AddInt32("Unsigned", 7);
    writer->AddBool("Bool", true);
    writer->AddString("Text", "text");
    writer->AddStringArray("Texts", Texts{"a", "b"});
    // The writer is destroyed before the reader is opened, so the values have to come back from
    // the store and not from a live writer object.
    XpDestroyRegistry(writer);

    XpRegistry* reader = XfOpenSubRegistry("Settings");
    ASSERT_NE(reader, nullptr);
    ExpectRead<long>(reader, "Long", 99, -5);
    ExpectRead<unsigned long>(reader, "Unsigned", 99, 7);
    ExpectRead<bool>(reader, "Bool", false, true);
    ExpectRead<XpStringT<char>>(reader, "Text", "before", "text");
    ExpectRead<Texts>(reader, "Texts", Texts{"before"}, Texts{"a", "b"});
    XpDestroyRegistry(reader);
}

TEST_F(Application, DomainRegistriesFollowTheGlobalCurrentVersion)
{
    ASSERT_EQ(m_application->SetRegistryKey("TavuTest", "1.0"), 0);
    auto store = [](const char* key, long domain, const char* version) {
        XpRegistry* registry = XpCreateRegistry(key, domain, XpRegistry::AccessRead | XpRegistry::AccessWrite);
        // A failed ASSERT returns from the lambda only, not from the test, and it compiles because
        // the lambda returns void.
        ASSERT_NE(registry, nullptr);
        registry->AddString("CurrentVersion", version);
        XpDestroyRegistry(registry);
    };
    // The version is stored in domain 1 only. The user-domain rows below still expect 2.5 in their
    // keys, which shows that the version is read from the global domain.
    store("TavuTest/Plugins", 1, "2.5");

    const struct
    {
        // A function pointer lets one loop cover the three ways to open or create a domain
        // registry.
        XpRegistry* (*open)(const XpStringT<char>&, bool);
        const char* name;
        // Whether the CurrentVersion value is to be appended to the key. Unversioned has no such
        // value, so its key stays as it is even with true.
        bool follow;
        const char* key;
        long domain;
        long access;
    } cases[] = {
        {&XfOpenGlobalDomainRegistry, "Plugins", true, "TavuTest/Plugins/2.5", 1, 1},
        {&XfOpenGlobalDomainRegistry, "Plugins", false, "TavuTest/Plugins", 1, 1},
        {&XfOpenUserDomainRegistry, "Plugins", true, "TavuTest/Plugins/2.5", 0, 1},
        {&XfCreateUserDomainRegistry, "Plugins", true, "TavuTest/Plugins/2.5", 0, 3},
        {&XfCreateUserDomainRegistry, "Unversioned", true, "TavuTest/Unversioned", 0, 3},
        {&XfOpenUserDomainRegistry, "", false, "TavuTest", 0, 1},
    };
    for (const auto& c : cases)
    {
        XpRegistry* registry = c.open(c.name, c.follow);
        // This has to be an ASSERT, since the checks after it dereference the pointer.
        ASSERT_NE(registry, nullptr) << c.key;
        EXPECT_EQ(S(registry->GetKey()), c.key);
        EXPECT_EQ(registry->GetDomain(), c.domain) << c.key;
        EXPECT_EQ(registry->GetAccess(), c.access) << c.key;
        XpDestroyRegistry(registry);
    }
}

} // namespace
