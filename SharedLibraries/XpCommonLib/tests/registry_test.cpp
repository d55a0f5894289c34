/*
 * Checks two ways of keeping settings. XpRegistry stores values in plat::Defaults under a path of
 * key and name, lets its access bits decide which calls work, and writes the values out when a
 * writable object is closed or destroyed. XpSerialize puts typed elements into an XpIniDict and
 * reads them back, refusing to overwrite on the way in and checking the kind on the way out. The
 * registry tests share a fixture that gives each test its own folders and defaults domain, and one
 * of them starts this program again to read the stored values from a new process.
 */
#include "XpRegistry.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "XpIniDict.h"
#include "XpSerialize.h"
#include "XpTestSupport.h"
#include "plat/Defaults.h"

namespace
{

using Texts = std::vector<XpStringT<char>>;

// The parent hands its domain to the child under this name. When it is not set, the child's test
// skips itself, which is what happens in a normal run.
constexpr const char* kChildDomainVariable = "XP_REGISTRY_TEST_CHILD_DOMAIN";

std::string S(const XpStringT<char>& text)
{
    return std::string(text.GetBuffer());
}

// Turns the texts into standard strings, so that a list can be compared and printed by the test
// macros.
std::vector<std::string> S(const Texts& texts)
{
    std::vector<std::string> result;
    for (const auto& text : texts)
        result.push_back(S(text));
    return result;
}

// Every test works in its own home, configuration folder and defaults domain.
class Registry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The domain carries the name of the running test, so values stored by one test are not
        // seen by another.
        m_domain = std::string("registry-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(plat::Defaults::SetDomain(m_domain));
    }

    // Members are built in this order and each needs the one before: the root comes from the
    // folder, the configuration path from the root, and the environment from both. They are
    // destroyed in reverse, so the environment goes before the folder it points to. SetUp runs
    // after them and so finds the new home in place.
    xptest::TempFolder m_folder{"registry"};
    const std::string m_root = m_folder.Root();
    const std::string m_config = m_root + "/config";
    xptest::ScopedEnv m_env{{"HOME", m_root}, {"XDG_CONFIG_HOME", m_config}};
    std::string m_domain;
};

TEST_F(Registry, CreateChecksItsArguments)
{
    struct Case
    {
        const char* key;
        long domain;
        long access;
        bool valid;
    };
    // The key must not be empty, the domain must be 0 or 1, and the access must hold at least one
    // of the bits 1 and 2. So 4 alone is refused, while 7 is accepted and reported back unchanged.
    const Case cases[] = {
        {"", 0, 3, false},    {"1.0", 2, 3, false}, {"1.0", -1, 3, false}, {"1.0", 0, 0, false},
        {"1.0", 0, 4, false}, {"1.0", 0, 1, true},  {"1.0", 1, 2, true},   {"1.0", 0, 7, true},
    };
    for (const Case& c : cases)
    {
        XpRegistry* registry = XpCreateRegistry(c.key, c.domain, c.access);
        EXPECT_EQ(registry != nullptr, c.valid) << c.key << " " << c.domain << " " << c.access;
        if (registry)
        {
            EXPECT_TRUE(registry->IsValid());
            EXPECT_EQ(S(registry->GetKey()), c.key);
            EXPECT_EQ(registry->GetDomain(), c.domain);
            EXPECT_EQ(registry->GetAccess(), c.access);
        }
        XpDestroyRegistry(registry);
    }

    // An object made without Create is closed, and answers domain 0 and access 1.
    XpRegistry registry;
    EXPECT_FALSE(registry.IsValid());
    EXPECT_EQ(registry.GetDomain(), 0);
    EXPECT_EQ(registry.GetAccess(), 1);
    // The first Create uses a domain and access that differ from the defaults, so the checks after
    // the refused call can tell kept values from reset ones.
    ASSERT_EQ(registry.Create("3.0", 1, 2), 0);
    EXPECT_EQ(registry.Create("", 0, 3), 0x8000);
    EXPECT_EQ(S(registry.GetKey()), "3.0"); // a failed Create changes nothing
    EXPECT_EQ(registry.GetDomain(), 1);
    EXPECT_EQ(registry.GetAccess(), 2);
    // Destroying null must do nothing; the loop above relies on it for each refused case.
    XpDestroyRegistry(nullptr);
}

TEST_F(Registry, ValuesInTheirFourForms)
{
    XpRegistry* root = XpCreateRegistry("3.0", 0, 3);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->AddBool("Flag", true), 0);
    EXPECT_EQ(root->AddInt32("Number", -123456), 0);
    EXPECT_EQ(root->AddString("Text", "Mireal \xE2\x80\x94 \"quoted\""), 0);
    EXPECT_EQ(root->AddStringArray("List", Texts{"one", "two", ""}), 0);

    EXPECT_TRUE(root->FindBool("Flag", false));
    EXPECT_EQ(root->FindInt32("Number", 0), -123456);
    EXPECT_EQ(S(root->FindString("Text", "")), "Mireal \xE2\x80\x94 \"quoted\"");
    EXPECT_EQ(S(root->FindStringArray("List", Texts{})), (std::vector<std::string>{"one", "two", ""}));

    // Missing values give copies of the defaults.
    EXPECT_TRUE(root->FindBool("Missing", true));
    EXPECT_EQ(root->FindInt32("Missing", 77), 77);
    EXPECT_EQ(S(root->FindString("Missing", "dflt")), "dflt");
    EXPECT_EQ(S(root->FindStringArray("Missing", Texts{"d"})), std::vector<std::string>{"d"});

    // A later Add replaces the value, whatever its form.
    EXPECT_EQ(root->AddString("Number", "9"), 0);
    EXPECT_EQ(S(root->FindString("Number", "")), "9");
    EXPECT_EQ(root->AddStringArray("List", Texts{}), 0);
    // An empty list is a stored value like any other, so the default "d" must not appear.
    EXPECT_TRUE(root->FindStringArray("List", Texts{"d"}).empty());
    // A value that has no reading in the asked form gives the default.
    EXPECT_EQ(root->FindInt32("List", 5), 5);
    XpDestroyRegistry(root);
}

// Bit 1 allows reading and bit 2 writing. Three objects with different rights share one key, so
// the effect of one can be watched through another.
TEST_F(Registry, AccessBitsGateReadsAndWrites)
{
    XpRegistry* writer = XpCreateRegistry("1.0", 0, 3);
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(writer->AddInt32("Value", 5), 0);

    XpRegistry* readOnly = XpCreateRegistry("1.0", 0, 1);
    ASSERT_NE(readOnly, nullptr);
    // The return code alone would not prove that nothing was written, so the value 5 is read again
    // after all four refused calls.
    EXPECT_EQ(readOnly->AddBool("Value", true), 0x8000);
    EXPECT_EQ(readOnly->AddInt32("Value", 1), 0x8000);
    EXPECT_EQ(readOnly->AddString("Value", "x"), 0x8000);
    EXPECT_EQ(readOnly->AddStringArray("Value", Texts{"x"}), 0x8000);
    EXPECT_EQ(readOnly->FindInt32("Value", 0), 5);

    XpRegistry* writeOnly = XpCreateRegistry("1.0", 0, 2);
    ASSERT_NE(writeOnly, nullptr);
    // IsExists answers without the read right, while the finds below give the caller's default as
    // if the value were missing.
    EXPECT_TRUE(writeOnly->IsExists("Value"));
    EXPECT_FALSE(writeOnly->IsExists("Other"));
    EXPECT_EQ(writeOnly->FindInt32("Value", -1), -1);
    EXPECT_FALSE(writeOnly->FindBool("Value", false));
    EXPECT_EQ(S(writeOnly->FindString("Value", "d")), "d");
    EXPECT_EQ(S(writeOnly->FindStringArray("Value", Texts{"d"})), std::vector<std::string>{"d"});
    EXPECT_EQ(writeOnly->AddInt32("Value", 6), 0);
    // An object opened earlier sees the new value at once, without being opened again.
    EXPECT_EQ(readOnly->FindInt32("Value", 0), 6);

    XpDestroyRegistry(writeOnly);
    XpDestroyRegistry(readOnly);
    XpDestroyRegistry(writer);
}

TEST_F(Registry, KeyLayoutInTheDefaults)
{
    XpRegistry* root = XpCreateRegistry("1.0", 1, 3);
    ASSERT_NE(root, nullptr);
    // An access of 0 means the rights of the parent, here 3; the domain comes from the parent as
    // well. The call further down with access 1 shows that a sub-registry can have fewer rights.
    XpRegistry* print = XpCreateSubRegistry(root, "Print", 0);
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(S(print->GetKey()), "1.0/Print");
    EXPECT_EQ(print->GetAccess(), 3);
    EXPECT_EQ(print->GetDomain(), 1);
    ASSERT_EQ(print->AddBool("PrintType", true), 0);
    EXPECT_EQ(plat::Defaults::Standard().GetBool("1.0/Print/PrintType"), true);
    // The value is changed behind the registry's back. The find below must answer false, so the
    // object may not answer from a copy of its own.
    plat::Defaults::Standard().SetBool("1.0/Print/PrintType", false);
    EXPECT_TRUE(print->IsExists("PrintType"));
    EXPECT_FALSE(print->FindBool("PrintType", true));
    // Nothing is stored for a key path as such.
    EXPECT_FALSE(root->IsExists("Print"));
    EXPECT_TRUE(root->IsExists("Print/PrintType"));
    // One leading "/" of a value name is dropped.
    EXPECT_TRUE(print->IsExists("/PrintType"));

    XpRegistry* readOnlyPrint = XpCreateSubRegistry(root, "Print", 1);
    ASSERT_NE(readOnlyPrint, nullptr);
    EXPECT_EQ(readOnlyPrint->GetAccess(), 1);

    // With a key ending in "/", a sub-registry still adds its own separator and gets
    // "2.0//Settings", while a value name adds none and gives "2.0/Top". Stored values are found
    // by these exact paths, so changing either rule would lose them.
    XpRegistry* remote = XpCreateRegistry("2.0/", 0, 3);
    ASSERT_NE(remote, nullptr);
    XpRegistry* settings = XpCreateSubRegistry(remote, "Settings", 3);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(S(settings->GetKey()), "2.0//Settings");
    ASSERT_EQ(settings->AddString("Foo", "bar"), 0);
    EXPECT_EQ(plat::Defaults::Standard().GetString("2.0//Settings/Foo"), "bar");
    ASSERT_EQ(remote->AddInt32("Top", 1), 0);
    EXPECT_EQ(plat::Defaults::Standard().GetInt32("2.0/Top"), 1);

    EXPECT_EQ(XpCreateSubRegistry(nullptr, "Print", 3), nullptr);
    // A registry that is not open cannot be a parent, just like null.
    XpRegistry closed;
    EXPECT_EQ(XpCreateSubRegistry(&closed, "Print", 3), nullptr);

    for (XpRegistry* registry : {settings, remote, readOnlyPrint, print, root})
        XpDestroyRegistry(registry);
}

TEST_F(Registry, CloseEndsTheObjectButNotItsSubRegistries)
{
    XpRegistry* root = XpCreateRegistry("1.0", 1, 3);
    ASSERT_NE(root, nullptr);
    XpRegistry* sub = XpCreateSubRegistry(root, "CheckFlags", 3);
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(root->AddInt32("Value", 3), 0);

    // The first Close succeeds and the second reports 0x8000. In between the object falls back to
    // the state of one never created, with domain 0 and access 1, and refuses reads and writes.
    EXPECT_EQ(root->Close(), 0);
    EXPECT_EQ(root->Close(), 0x8000);
    EXPECT_FALSE(root->IsValid());
    EXPECT_EQ(root->GetDomain(), 0);
    EXPECT_EQ(root->GetAccess(), 1);
    EXPECT_FALSE(root->IsExists("Value"));
    EXPECT_EQ(root->FindInt32("Value", -1), -1);
    EXPECT_EQ(root->AddInt32("Value", 4), 0x8000);

    // The sub-registry was made before its parent closed and keeps its own key and rights, so it
    // goes on reading and writing.
    EXPECT_TRUE(sub->IsValid());
    EXPECT_EQ(sub->AddBool("Ask", true), 0);
    EXPECT_TRUE(sub->FindBool("Ask", false));
    XpDestroyRegistry(sub);
    XpDestroyRegistry(root);
}

TEST_F(Registry, CloseOfAWritableRegistryMakesTheValuesDurable)
{
    XpRegistry* root = XpCreateRegistry("1.0", 0, 3);
    ASSERT_NE(root, nullptr);
    XpRegistry* print = XpCreateSubRegistry(root, "Print", 3);
    ASSERT_NE(print, nullptr);
    ASSERT_EQ(print->AddBool("PrintType", true), 0);
    ASSERT_EQ(print->AddInt32("Copies", 42), 0);
    ASSERT_EQ(print->AddString("Printer", "Studio \xC3\xA9"), 0);
    ASSERT_EQ(print->AddStringArray("Recent", Texts{"/a b/c.kxf", "/d.jpg"}), 0);
    // Close is not called here: destroying the objects has to write the values out as well.
    XpDestroyRegistry(print);
    XpDestroyRegistry(root);

    // A new process reads the file back: this very program, asked to run only the reader.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    // The parent's memory holds the values anyway, so only a process started afresh can show that
    // they reached the disk.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        ::setenv(kChildDomainVariable, m_domain.c_str(), 1);
        // The variable is set after the fork and so changes only the child. HOME and
        // XDG_CONFIG_HOME pass through exec, which leads the child to the same folder. The filter
        // must name the test below exactly, since a filter that matches nothing also ends with 0
        // by default. If exec fails, _exit ends the copy at once with 127 and the check in the
        // parent fails.
        const std::string filter = "--gtest_filter=RegistryInNewProcess.ReadsWhatTheParentClosed";
        ::execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Runs only as the child of the test above.
TEST(RegistryInNewProcess, ReadsWhatTheParentClosed)
{
    const char* domain = std::getenv(kChildDomainVariable);
    if (!domain)
        GTEST_SKIP() << "runs as the child of CloseOfAWritableRegistryMakesTheValuesDurable";
    ASSERT_TRUE(plat::Defaults::SetDomain(domain));
    // Opened for reading only, so the child cannot change what it is asked to confirm.
    XpRegistry* root = XpCreateRegistry("1.0", 0, 1);
    ASSERT_NE(root, nullptr);
    XpRegistry* print = XpCreateSubRegistry(root, "Print", 1);
    ASSERT_NE(print, nullptr);
    EXPECT_TRUE(print->FindBool("PrintType", false));
    EXPECT_EQ(print->FindInt32("Copies", 0), 42);
    EXPECT_EQ(S(print->FindString("Printer", "")), "Studio \xC3\xA9");
    EXPECT_EQ(S(print->FindStringArray("Recent", Texts{})),
              (std::vector<std::string>{"/a b/c.kxf", "/d.jpg"}));
    XpDestroyRegistry(print);
    XpDestroyRegistry(root);
}

TEST_F(Registry, CloseReportsValuesThatCouldNotBeWritten)
{
    // The program's configuration folder is a regular file: the store cannot be written there.
    std::filesystem::create_directories(m_config);
    // The file sits at the path where the store needs a folder, which makes the write fail even
    // for the root user, unlike a permission bit.
    xptest::WriteFile(m_config + "/" + m_domain, "in the way");
    XpRegistry* root = XpCreateRegistry("1.0", 0, 3);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->AddInt32("Value", 1), 0);
    // Close reports the failed write but still closes the object, so a second attempt through it
    // is not possible.
    EXPECT_EQ(root->Close(), 0x8000);
    EXPECT_FALSE(root->IsValid());

    // A read-only registry does not write, so its Close succeeds.
    XpRegistry* reader = XpCreateRegistry("1.0", 0, 1);
    ASSERT_NE(reader, nullptr);
    // The value did not reach the disk but is still there within this process, where another
    // registry reads it.
    EXPECT_EQ(reader->FindInt32("Value", 0), 1);
    EXPECT_EQ(reader->Close(), 0);
    XpDestroyRegistry(reader);
    XpDestroyRegistry(root);
}

// XpSerialize's typed elements.

class Settings : public XpSerialize
{
public:
    long Load(XpIniDict& dict) override
    {
        // The second find runs only if the first succeeds, so a missing origin leaves m_name as it
        // was.
        return findPointElement(&dict, "Origin", m_origin) && findStringElement(&dict, "Name", m_name)
                   ? 0
                   : 0x8000;
    }
    long Store(XpIniDict& dict) override
    {
        // Adding stops at the first failure, and an element added before it stays in the
        // dictionary.
        return addPointElement(&dict, "Origin", m_origin) && addStringElement(&dict, "Name", m_name) ? 0
                                                                                                     : 0x8000;
    }

    XpPointTemplate<double> m_origin;
    XpStringT<char> m_name;
};

TEST(Serialize, ElementsComeBackInTheirKinds)
{
    XpIniDict dict;
    const XpDateTime when(2006, 5, 17, 13, 4, 9);
    EXPECT_TRUE(XpSerialize::addRealElement(&dict, "Real", 0.25));
    EXPECT_TRUE(XpSerialize::addIntElement(&dict, "Int", -5));
    EXPECT_TRUE(XpSerialize::addStringElement(&dict, "Text", "abc"));
    EXPECT_TRUE(XpSerialize::addDateTimeElement(&dict, "Date", when));
    EXPECT_TRUE(XpSerialize::addPointElement(&dict, "Point", XpPointTemplate<double>(1.5, -2.0)));

    ASSERT_NE(dict["Point"], nullptr);
    // A point is stored as a dictionary with the reals X and Y, which is why its parts can be
    // reached by path.
    EXPECT_EQ(dict["Point"]->GetIniNodeType(), XpIniNodeDict);
    ASSERT_NE(dict["Point/X"], nullptr);
    EXPECT_EQ(dict["Point/X"]->GetIniNodeType(), XpIniNodeReal);
    EXPECT_EQ(dict["Date"]->GetIniNodeType(), XpIniNodeDate);

    double real = 0;
    float single = 0;
    long integer = 0;
    XpStringT<char> text;
    XpDateTime date;
    XpPointTemplate<double> point;
    EXPECT_TRUE(XpSerialize::findRealElement(&dict, "Real", real));
    EXPECT_EQ(real, 0.25);
    // The same real node can be read as double or float; 0.25 is exact in both.
    EXPECT_TRUE(XpSerialize::findFloatElement(&dict, "Real", single));
    EXPECT_EQ(single, 0.25f);
    EXPECT_TRUE(XpSerialize::findIntElement(&dict, "Int", integer));
    EXPECT_EQ(integer, -5);
    EXPECT_TRUE(XpSerialize::findStringElement(&dict, "Text", text));
    EXPECT_EQ(S(text), "abc");
    EXPECT_TRUE(XpSerialize::findDateTimeElement(&dict, "Date", date));
    EXPECT_TRUE(date.IsValid());
    EXPECT_TRUE(date == when);
    EXPECT_TRUE(XpSerialize::findPointElement(&dict, "Point", point));
    EXPECT_EQ(point.x, 1.5);
    EXPECT_EQ(point.y, -2.0);
}

TEST(Serialize, AddNeverOverwritesAndFindChecksTheKind)
{
    XpIniDict dict;
    ASSERT_TRUE(XpSerialize::addIntElement(&dict, "Int", 7));
    // Adding under a used key fails whatever the kind, even for the same one. The value 7 read
    // further down proves that none of these calls changed it.
    EXPECT_FALSE(XpSerialize::addIntElement(&dict, "Int", 8));
    EXPECT_FALSE(XpSerialize::addStringElement(&dict, "Int", "x"));
    EXPECT_FALSE(XpSerialize::addPointElement(&dict, "Int", XpPointTemplate<double>(1, 1)));
    EXPECT_FALSE(XpSerialize::addRealElement(&dict, "Missing/Real", 1.0)); // no level is made
    EXPECT_FALSE(XpSerialize::addIntElement(nullptr, "Int", 1));

    long integer = -1;
    ASSERT_TRUE(XpSerialize::findIntElement(&dict, "Int", integer));
    EXPECT_EQ(integer, 7);

    // Every find on a node of another kind, or on a missing key, fails and leaves its value.
    double real = -1;
    float single = -1;
    XpStringT<char> text("keep");
    XpDateTime date(2000, 1, 1, 0, 0, 0);
    XpPointTemplate<double> point(9, 9);
    EXPECT_FALSE(XpSerialize::findRealElement(&dict, "Int", real));
    EXPECT_FALSE(XpSerialize::findFloatElement(&dict, "Int", single));
    EXPECT_FALSE(XpSerialize::findStringElement(&dict, "Int", text));
    EXPECT_FALSE(XpSerialize::findDateTimeElement(&dict, "Int", date));
    EXPECT_FALSE(XpSerialize::findPointElement(&dict, "Int", point));
    EXPECT_FALSE(XpSerialize::findIntElement(&dict, "Missing", integer));
    EXPECT_FALSE(XpSerialize::findIntElement(nullptr, "Int", integer));
    EXPECT_EQ(real, -1);
    EXPECT_EQ(single, -1);
    EXPECT_EQ(S(text), "keep");
    EXPECT_EQ(date.GetYear(), 2000);
    EXPECT_EQ(point.x, 9);
    EXPECT_EQ(integer, 7);

    // An integer beyond 32 bits cannot be read as one.
    ASSERT_EQ(dict.AddElement("Wide", XpIniNodeInt, 3000000000ULL), 0);
    EXPECT_FALSE(XpSerialize::findIntElement(&dict, "Wide", integer));
    EXPECT_EQ(integer, 7);

    // A point needs both coordinates as reals.
    ASSERT_EQ(dict.AddElement("Half", XpIniNodeDict, 0), 0);
    ASSERT_TRUE(XpSerialize::addRealElement(&dict, "Half/X", 1.0));
    // Y is a whole number here, which is enough to refuse the point. The x read before it must not
    // reach the caller's point either, so 9 stays.
    ASSERT_TRUE(XpSerialize::addIntElement(&dict, "Half/Y", 1));
    EXPECT_FALSE(XpSerialize::findPointElement(&dict, "Half", point));
    EXPECT_EQ(point.x, 9);
}

TEST_F(Registry, SerializedObjectThroughAFile)
{
    Settings saved;
    // Neither coordinate is exact in binary, so the rounding to single precision shows up after
    // loading; numbers such as 0.5 would hide it.
    saved.m_origin = XpPointTemplate<double>(0.1, -1234.5678);
    saved.m_name = "Picturemood \xE2\x84\xA2";
    XpIniDict* dict = XpIniDictAlloc();
    ASSERT_NE(dict, nullptr);
    ASSERT_EQ(saved.Store(*dict), 0);
    EXPECT_EQ(saved.Store(*dict), 0x8000); // the keys exist now
    const std::string path = m_root + "/settings.xml";
    ASSERT_EQ(dict->SaveToFile(path.c_str()), 0);
    XpIniDictFree(dict);

    XpIniDict loaded;
    ASSERT_EQ(loaded.LoadFromFile(path.c_str()), 0);
    // A second, untouched object takes the values, so nothing left over from saving can make the
    // comparison pass.
    Settings read;
    ASSERT_EQ(read.Load(loaded), 0);
    // Reals keep single precision in the file.
    EXPECT_EQ(read.m_origin.x, static_cast<double>(0.1f));
    EXPECT_EQ(read.m_origin.y, static_cast<double>(-1234.5678f));
    EXPECT_EQ(S(read.m_name), S(saved.m_name));
}

} // namespace
