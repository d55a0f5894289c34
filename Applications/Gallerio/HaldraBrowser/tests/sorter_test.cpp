// Sorting and grouping of a view's objects: plain sorts by each kind of value, stability, grouped sorts
// with their headers and titles, the file-size and image-size classes, the folder orders and the
// header builder. The string tables are written by the test; the texts are looked up once per process.

#include "HbUIObjectSorter.h"
#include "HbUIObjectSorterGroups.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HbContents.h"
#include "HbPropertyBase.h"
#include "HbUIObjectContents.h"
#include "HbUIObjectGroup.h"
#include "StrictWeakOrder.h"
#include "HfTestApplication.h"
#include "XfApplication.h"
#include "XpTestSupport.h"
#include "plat/Defaults.h"

namespace
{

using hftest::StringTable;
using hftest::Texts;

// These helpers repeat those of the properties test. The unnamed namespace keeps each set private
// to its own source file, so the equal names do not clash when both are linked into one program.
XpStringT<char> X(const std::string& text)
{
    return XpStringT<char>(text.c_str());
}

// A null buffer becomes an empty string, since std::string must not be built from a null pointer.
std::string S(const XpStringT<char>& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

using ItemSetup = std::function<void(HbContents&)>;

// An item named name (display name and file /p/name) with further fields set by setup.
struct ItemSpec
{
    std::string name;
    // The default does nothing, so a spec can consist of a name alone and MakeObjects can call
    // setup without testing it for empty.
    ItemSetup setup = [](HbContents&) {};
};

using Objects = std::vector<XpSharedPtr<HbUIObject>>;

// Keeps the order of the specs, which the stability checks rely on. Setup runs last, so it can
// replace the path given here; the name stays as it was, and Names uses it to identify the item.
Objects MakeObjects(const std::vector<ItemSpec>& specs)
{
    Objects objects;
    for (const ItemSpec& spec : specs)
    {
        const std::string path = "/p/" + spec.name;
        XpSharedPtr<HbContents> item(new HbContents(X(spec.name), XpSharedPtr<HbContents>(), X(path)));
        // Set by hand because no file is written under /p, and an item makes a display name by
        // itself only for a file that exists.
        item->SetDisplayName(X(spec.name));
        spec.setup(*item);
        objects.push_back(XpSharedPtr<HbUIObject>(new HbUIObjectContents(item)));
    }
    return objects;
}

// Joins the item names with spaces, so a whole order compares as one string. The objects must all
// be HbUIObjectContents, because the result of the cast is dereferenced without a test.
std::string Names(const Objects& objects)
{
    std::string names;
    for (const XpSharedPtr<HbUIObject>& object : objects)
    {
        const auto* contents = dynamic_cast<const HbUIObjectContents*>(object.get());
        names += (names.empty() ? "" : " ") + S(contents->GetContents()->GetName());
    }
    return names;
}

// "title:index+size" per header, in order.
std::string Headers(const Objects& groups)
{
    std::string text;
    for (const XpSharedPtr<HbUIObject>& object : groups)
    {
        // The vector must hold only group headers here, since the cast result is used without a
        // test.
        const auto* group = dynamic_cast<const HbUIObjectGroup*>(object.get());
        text += (text.empty() ? "" : " | ") + S(group->GetTitle()) + ":" + std::to_string(group->GetIndex()) + "+" +
                std::to_string(group->GetSize());
    }
    return text;
}

// The time defaults to noon, so cases that care only about the day can leave it out. The values
// are captured by copy, because the setup runs after this function has returned.
ItemSetup Date(long y, long mo, long d, long h = 12, long mi = 0, long s = 0)
{
    return [=](HbContents& item) { item.SetDateTimeOriginal(XpDateTime(y, mo, d, h, mi, s)); };
}

// The lambda copies the two pointers, not the characters, so the arguments must live until the
// setup has run. String literals, as used in these tests, do.
ItemSetup Camera(const char* make, const char* model)
{
    return [=](HbContents& item)
    {
        item.SetMake(X(make));
        item.SetModel(X(model));
    };
}

// Captures its own copy of the string, so a temporary may be passed. With the default type the
// file-type text falls back to the extension, which is how the file-type case below gets its
// texts.
ItemSetup Path(const std::string& path, XpFileType type = xpFileTypeUnknown)
{
    return [=](HbContents& item) { item.SetFilePathAndType(X(path), type, 0); };
}

// Builds the application and its string table for each test and takes them down again. m_folder
// has to be declared before m_env, whose initialiser calls m_folder.Root().
class Sorter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::Defaults::SetDomain("hbsorter"));
        m_application = std::make_unique<XfApplication>();
        g_pApplication = m_application.get();
        const std::string strings = m_folder.Path("Strings.xml");
        // The keys must be spelled exactly as the code looks them up, "Messages/Unknwon" included.
        // That entry holds the bare word; the titles show it in parentheses, as "(unknown)".
        ASSERT_TRUE(xptest::WriteFile(strings, StringTable({
                                                   {"Grouping/Camera/Unknown", "No camera"},
                                                   {"Grouping/FileSizeGroup/LessThan", "under %s"},
                                                   {"Grouping/FileSizeGroup/FromTo", "%1 to %2"},
                                                   {"Grouping/ImageSizeGroup/LessThan", "under %d MP"},
                                                   {"Grouping/ImageSizeGroup/About", "about %d MP"},
                                                   {"Grouping/ImageSizeGroup/GreaterThan", "over %d MP"},
                                                   {"Messages/Unknwon", "unknown"},
                                                   {"Strings/KiloByte", "KB"},
                                                   {"Strings/MegaByte", "MB"},
                                                   {"Strings/GigaByte", "GB"},
                                                   {"Strings/YearString", "year %d"},
                                                   {"Strings/FileFilter/Other/Type", "%s file"},
                                               })));
        ASSERT_EQ(m_application->InitializeStringsManagers({X(strings)}), 0);
    }
    void TearDown() override
    {
        // The global pointer is cleared before the object it points to is destroyed.
        g_pApplication = nullptr;
        m_application.reset();
    }

    xptest::TempFolder m_folder{"hbsorter"};
    xptest::ScopedEnv m_env{{"HOME", m_folder.Root()}, {"XDG_CONFIG_HOME", m_folder.Root() + "/config"},
                            {"LC_ALL", "C"}};
    std::unique_ptr<XfApplication> m_application;
};

// Each case sorts a small list by one identifier and direction and compares the resulting names.
// The inputs are given out of order, except in the last case, where the input order itself must
// survive.
TEST_F(Sorter, PlainSortsOrderByTheirValues)
{
    // Leaves the property unset, which differs from a bias of 0: the missing value sorts before
    // -2.0.
    const ItemSetup noBias = [](HbContents&) {};
    // Every bias carries the same text "b", so only the number can decide the order. Not-a-number
    // needs a fixed place, here last, because its comparisons are all false and would otherwise
    // break the ordering rules that a sort depends on.
    auto bias = [](double value) -> ItemSetup
    { return [=](HbContents& item) { item.SetProperty(37380, XpSharedPtr<HbPropertyBase>(new HbPropertyTiffTag(X("b"), value))); }; };
    // The sizes used expose a comparison cut to 32 bits: 1 << 40 would become 0 and sort before 5,
    // and 1 << 31 would turn negative.
    auto size = [](long long bytes) -> ItemSetup { return [=](HbContents& item) { item.SetSize(bytes); }; };
    auto rank = [](HbRanking ranking) -> ItemSetup { return [=](HbContents& item) { item.SetRanking(ranking); }; };
    // Sets rating and path together, for the cases where the path breaks a tie. That tie-break
    // runs A to Z in both directions of the rating, whereas for the date taken it turns round with
    // the sort. Path(path) builds a setup that is applied at once.
    auto ranked = [](HbRanking ranking, const char* path) -> ItemSetup
    { return [=](HbContents& item) { item.SetRanking(ranking); Path(path)(item); }; };
    struct Case
    {
        std::string what;
        HbUISortInfo info;
        std::vector<ItemSpec> items;
        std::string order;
    };
    // File-type texts are compared by bytes, where 'Z' (90) comes before 'a' (97), so Aaa, ZZZ,
    // aaa, zzz is ascending. Names and paths instead compare digit runs as numbers, so 2 comes
    // before 10. The rating -3 counts as lower than 0.
    const std::vector<Case> cases = {
        {"names: numbers by value, case ignored and equal names kept in order", {0x10001, true},
         {{"img10"}, {"img1"}, {"img2"}, {"Img1"}}, "img1 Img1 img2 img10"},
        {"names descending: equal names still kept in order", {0x10001, false},
         {{"Img1"}, {"img10"}, {"img1"}, {"img2"}}, "img10 img2 Img1 img1"},
        {"file-type text byte-wise: upper case first", {0x10002, true},
         {{"a", Path("/p/a.zzz")}, {"b", Path("/p/b.ZZZ")}, {"c", Path("/p/c.Aaa")}, {"d", Path("/p/d.aaa")}},
         "c b d a"},
        {"date taken descending: the same second by descending path", {36867, false},
         {{"early", Date(2024, 5, 1, 9)}, {"p2", [](HbContents& i) { Date(2024, 5, 1, 10)(i); Path("/p/IMG_2.JPG")(i); }},
          {"late", Date(2024, 5, 2)}, {"p10", [](HbContents& i) { Date(2024, 5, 1, 10)(i); Path("/p/IMG_10.JPG")(i); }}},
         "late p10 p2 early"},
        {"date taken ascending: the same second by ascending path", {36867, true},
         {{"p10", [](HbContents& i) { Date(2024, 5, 1, 10)(i); Path("/p/IMG_10.JPG")(i); }},
          {"p2", [](HbContents& i) { Date(2024, 5, 1, 10)(i); Path("/p/IMG_2.JPG")(i); }}},
         "p2 p10"},
        {"exposure bias: a missing value first", {37380, true},
         {{"plus", bias(0.3)}, {"none", noBias}, {"minus", bias(-2.0)}, {"nan", bias(std::nan(""))}},
         "none minus plus nan"},
        {"file size, 64-bit", {0x10008, true},
         {{"big", size(1LL << 40)}, {"small", size(5)}, {"small2", size(5)}, {"mid", size(1LL << 31)}},
         "small small2 mid big"},
        {"rating descending", {0x30006, false}, {{"r0", rank(0)}, {"un", rank(-3)}, {"r4", rank(4)}}, "r4 r0 un"},
        {"equal ratings by path, A to Z also under a descending rating", {0x30006, false},
         {{"b", ranked(2, "/p/b.jpg")}, {"c", ranked(4, "/p/c.jpg")}, {"a10", ranked(2, "/p/a10.jpg")},
          {"a9", ranked(2, "/p/a9.jpg")}},
         "c a9 a10 b"},
        {"equal ratings by path, ascending", {0x30006, true},
         {{"b", ranked(2, "/p/b.jpg")}, {"c", ranked(-3, "/p/c.jpg")}, {"a10", ranked(2, "/p/a10.jpg")},
          {"a9", ranked(2, "/p/a9.jpg")}},
         "c a9 a10 b"},
        {"no order keeps the order", {0x10009, true}, {{"c"}, {"a"}, {"b"}}, "c a b"},
    };
    // One sorter serves all cases, so nothing kept from one sort may influence the next.
    HbUIObjectSorter sorter;
    for (const Case& c : cases)
    {
        Objects objects = MakeObjects(c.items);
        sorter.Sort(objects, c.info);
        EXPECT_EQ(Names(objects), c.order) << c.what;
    }
}

// Enough equal values that an unstable sort would reorder them.
TEST_F(Sorter, EqualValuesKeepTheirPreviousOrderInBothDirections)
{
    std::vector<ItemSpec> specs;
    // Ratings cycle through 0, 1 and 2, which makes three blocks of 67, 67 and 66 equal items. The
    // name is the item's starting position. It also ends the path, so the tie-break by path gives
    // the same order as the starting positions.
    for (int i = 0; i < 200; ++i)
        specs.push_back({std::to_string(i), [i](HbContents& item) { item.SetRanking(i % 3); }});
    for (bool ascending : {true, false})
    {
        Objects objects = MakeObjects(specs);
        HbUIObjectSorter().Sort(objects, HbUISortInfo(0x30006, ascending));
        // The start value lies outside the ratings in use, below them or above them, so the first
        // object takes the else branch and passes its direction check.
        long previousRank = ascending ? -100 : 100;
        long previousIndex = -1;
        for (const XpSharedPtr<HbUIObject>& object : objects)
        {
            const XpSharedPtr<HbContents>& item = dynamic_cast<HbUIObjectContents*>(object.get())->GetContents();
            const long index = std::stol(S(item->GetName()));
            // Inside a block of equal ratings the starting positions must rise in both directions.
            // Where the rating changes, it must go up in an ascending sort and down in a
            // descending one.
            if (item->GetRanking() == previousRank)
                ASSERT_LT(previousIndex, index) << "ascending " << ascending;
            else
                ASSERT_EQ(ascending, item->GetRanking() > previousRank);
            previousRank = item->GetRanking();
            previousIndex = index;
        }
    }
}

// A grouped sort takes two orders: groupInfo arranges the groups and info arranges the objects
// inside each. It reorders the objects in place and fills a second list with one header per group,
// holding its title, first index and size.
TEST_F(Sorter, GroupedSortsBuildHeadersInDisplayOrder)
{
    // The class depends on the pixel count: 4000 * 3000 is 12 MP and gets its own class, while
    // 6000 * 4000 is 24 MP and falls into the shared class above 15 MP.
    auto pixels = [](long w, long h) -> ItemSetup { return [=](HbContents& item) { item.SetImageSize(XpSizeTemplate<long>(w, h)); }; };
    const ItemSetup noDate = [](HbContents&) {};
    struct Case
    {
        std::string what;
        HbUISortInfo info;
        HbUISortInfo groupInfo;
        std::vector<ItemSpec> items;
        std::string order;
        std::string headers;
    };
    // A header's index plus its size is the index of the next header: "year 2024:0+2 | year
    // 2023:2+2" covers objects 0 to 3. Objects without a value form their own group, which comes
    // last in these ascending cases except for 0x4000c. That key groups only neighbours, so one
    // day can appear twice. A camera title joins make and model with a space, hence the leading
    // space in " Z" when the make is empty.
    const std::vector<Case> cases = {
        {"image size: 12 MP, 16 for 24 MP, no size last", {0x10001, true}, {0x30002, true},
         {{"none"}, {"big", pixels(6000, 4000)}, {"a12", pixels(4000, 3000)}, {"b12", pixels(4000, 3000)}},
         "a12 b12 big none", "about 12 MP:0+2 | over 15 MP:2+1 | (unknown):3+1"},
        {"camera: model with or without the make's prefix share a group, no camera last", {0x10001, true},
         {0x40007, true},
         {{"n", Camera("", "")}, {"a", Camera("M", "M X")}, {"b", Camera("M", "X")}, {"z", Camera("", "Z")}},
         "z a b n", " Z:0+1 | M X:1+2 | No camera:3+1"},
        {"runs of days D1 D1 D2 D1: three groups", {0x10009, true}, {0x4000c, true},
         {{"a", Date(2024, 5, 1)}, {"b", Date(2024, 5, 1, 18)}, {"c", Date(2024, 5, 2)}, {"d", Date(2024, 5, 1)}},
         "a b c d", "0+2 | 2+1 | 3+1"},
        {"groups descending, objects ascending inside", {0x10001, true}, {0x40004, false},
         {{"x2", Date(2023, 1, 1)}, {"y1", Date(2024, 1, 1)}, {"x1", Date(2023, 6, 1)}, {"y0", Date(2024, 3, 1)}},
         "y0 y1 x1 x2", "year 2024:0+2 | year 2023:2+2"},
        {"groups ascending, objects descending inside", {0x10001, false}, {0x40004, true},
         {{"x2", Date(2023, 1, 1)}, {"y1", Date(2024, 1, 1)}, {"x1", Date(2023, 6, 1)}, {"y0", Date(2024, 3, 1)}},
         "x2 x1 y1 y0", "year 2023:0+2 | year 2024:2+2"},
        {"no date taken: the unknown day, last, never the previous object's day", {0x10009, true}, {0x40006, true},
         {{"may", Date(2024, 5, 1)}, {"none", noDate}, {"jan", Date(2023, 1, 1)}, {"none2", noDate}},
         "jan may none none2", "0+1 | 1+1 | (unknown):2+2"},
        {"no date taken, by year", {0x10009, true}, {0x40004, true},
         {{"none", noDate}, {"y", Date(2024, 5, 1)}}, "y none", "year 2024:0+1 | (unknown):1+1"},
        {"no date taken, by month", {0x10009, true}, {0x40005, true},
         {{"may", Date(2024, 5, 1)}, {"none", noDate}}, "may none", "0+1 | (unknown):1+1"},
        {"no date taken in runs: a run of its own", {0x10009, true}, {0x4000c, true},
         {{"a", Date(2024, 5, 1)}, {"none", noDate}, {"b", Date(2024, 5, 1)}}, "a none b",
         "0+1 | (unknown):1+1 | 2+1"},
        {"folder names: numbers by value, case ignored", {0x10001, true}, {0x40001, true},
         {{"a", Path("/x/shots10/a.jpg")}, {"b", Path("/x/shots2/b.jpg")}, {"c", Path("/y/Shots2/c.jpg")}},
         "b c a", "shots2:0+2 | shots10:2+1"},
        {"any other property: its text without regard to case", {0x10001, true}, {272, true},
         {{"a", Camera("", "beta")}, {"b", Camera("", "Alpha")}, {"c", Camera("", "alpha")}},
         "b c a", "Alpha:0+2 | beta:2+1"},
    };
    HbUIObjectSorter sorter;
    for (const Case& c : cases)
    {
        Objects objects = MakeObjects(c.items);
        Objects groups;
        sorter.Sort(objects, c.info, groups, c.groupInfo);
        EXPECT_EQ(Names(objects), c.order) << c.what;
        std::string headers = Headers(groups);
        // Date titles are locale texts; the cases check only those that are not.
        if (c.groupInfo.key == 0x40005 || c.groupInfo.key == 0x40006 || c.groupInfo.key == 0x4000c)
        {
            // Rebuilds the header text without the date titles, keeping "(unknown)" because that
            // comes from the test's own table. For the unknown-day case this gives "0+1 | 1+1 |
            // (unknown):2+2".
            std::string kept;
            for (const XpSharedPtr<HbUIObject>& object : groups)
            {
                const auto* group = dynamic_cast<const HbUIObjectGroup*>(object.get());
                const std::string title = S(group->GetTitle());
                kept += (kept.empty() ? "" : " | ") + (title == "(unknown)" ? title + ":" : std::string()) +
                        std::to_string(group->GetIndex()) + "+" + std::to_string(group->GetSize());
                // The wording of a date title is left open, but a header must have some title.
                EXPECT_FALSE(title.empty()) << c.what;
            }
            headers = kept;
        }
        EXPECT_EQ(headers, c.headers) << c.what;
    }
}

// A group key of 0 means no grouping: the objects are still sorted by the first order, and a
// single header with an empty title spans all three.
TEST_F(Sorter, GroupIdZeroGivesOneHeaderOverEverything)
{
    Objects objects = MakeObjects({{"b"}, {"a"}, {"c"}});
    // The list starts with a leftover that is not even a header. The sort must replace the old
    // content, not append to it.
    Objects groups = MakeObjects({{"stale"}});
    HbUIObjectSorter().Sort(objects, HbUISortInfo(0x10001, true), groups, HbUISortInfo(0, true));
    EXPECT_EQ(Names(objects), "a b c");
    EXPECT_EQ(Headers(groups), ":0+3");
}

// Sizes map to a class number and the class number to a title; 999999 is the class for unknown.
TEST_F(Sorter, FileSizeAndImageSizeClasses)
{
    const FileSizeGroupToString fileSizes;
    struct Case
    {
        long long bytes;
        long group;
        std::string title;
    };
    // Must be 64 bits wide: 104 * gib is 111669149696, far beyond a 32-bit integer.
    const long long gib = 1LL << 30;
    // A class includes its lower bound and excludes its upper one. With 1 KB as 1024 bytes, 100 KB
    // is 102400, so 102399 is still class 0 and 102400 starts class 1. A negative size also lands
    // in class 0. The last class ends just below 104 GB; from there on the size counts as unknown.
    for (const Case& c : std::vector<Case>{{-1, 0, "under 100 KB"},
                                           {102399, 0, "under 100 KB"},
                                           {102400, 1, "100 KB to 250 KB"},
                                           {256000, 2, "250 KB to 500 KB"},
                                           {1048576, 4, "1 MB to 2 MB"},
                                           {104 * gib - 1, 133, "103.0 GB to 104.0 GB"},
                                           {104 * gib, 999999, "(unknown)"},
                                           {1LL << 62, 999999, "(unknown)"}})
    {
        EXPECT_EQ(fileSizes.GetFileSizeGroup(c.bytes), c.group) << c.bytes;
        EXPECT_EQ(S(fileSizes(fileSizes.GetFileSizeGroup(c.bytes))), c.title) << c.bytes;
    }
    // Class 16 stands for everything above 15 MP, so its title shows 15, one less than the class
    // number. Numbers outside the known classes, negative ones included, give the unknown title.
    const ImageSizeGroupToString imageSizes;
    EXPECT_EQ(S(imageSizes(0)), "under 1 MP");
    EXPECT_EQ(S(imageSizes(15)), "about 15 MP");
    EXPECT_EQ(S(imageSizes(16)), "over 15 MP");
    EXPECT_EQ(S(imageSizes(999999)), "(unknown)");
    EXPECT_EQ(S(imageSizes(-1)), "(unknown)");
}

// Folder groups are ordered by modification date, then by name with numbers by value, and then by
// path. The last step keeps two different folders from ever counting as equal.
TEST_F(Sorter, FoldersOrderByDateThenByNameAndNeverMerge)
{
    const std::vector<std::string> names = {"d10", "d2", "D2x", "old", "other/d2"};
    // create_directories returns true only if it created something, so a leftover folder would
    // fail here. It also makes the parent "other".
    for (const std::string& name : names)
        ASSERT_TRUE(std::filesystem::create_directories(m_folder.Path(name))) << name;
    // An ASSERT returns from the function it stands in, so a failure here leaves only the lambda,
    // which must return void. The two equal entries are the access and modification times.
    auto setTime = [](const std::string& path, time_t seconds)
    {
        const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimes(path.c_str(), times), 0);
    };
    // The dates are set only after all folders exist, because creating an entry inside a folder
    // changes that folder's modification time.
    for (const std::string& name : names)
        setTime(m_folder.Path(name), 1700000000);
    // Has to follow the loop, which gives "old" the common date too.
    setTime(m_folder.Path("old"), 1600000000);

    FolderModifiedDateTimeCompare before;
    std::vector<XpStringT<char>> folders;
    for (const std::string& name : names)
        folders.push_back(X(m_folder.Path(name)));
    // These two paths name no folder made by the test. The comparison must still give them a
    // consistent place among the others, so they take part in the check below.
    folders.push_back(X("relative"));
    folders.push_back(X(""));
    // The helper returns a description of the first broken rule, so an empty text means that the
    // order holds for these paths. Sorting, or a map keyed by this comparison, depends on that.
    EXPECT_EQ(sortorder::StrictWeakOrderViolation(folders, before), "");
    EXPECT_FALSE(before(folders[1], folders[1]));
    EXPECT_TRUE(before(folders[1], folders[0])) << "d2 before d10 on the same date";
    EXPECT_TRUE(before(folders[3], folders[1])) << "older first";
    // Same date, same name, two folders: two groups, in path order.
    EXPECT_TRUE(before(folders[1], folders[4]));
    // If both directions were false, the two folders would count as equivalent and a map would
    // merge them into one group.
    EXPECT_FALSE(before(folders[4], folders[1]));
}

// The header builder takes a map from group key to object indices. It writes the headers, each
// object's group number, and carries screen places over from the old headers found in the same
// list.
TEST_F(Sorter, HeaderBuilderNumbersGroupsAndKeepsOldPlaces)
{
    // The indices cover objects 0 to 3 once each, which is why the numbers vector has four slots.
    std::map<long, std::vector<long>> map = {{1, {2}}, {5, {0, 3}}, {9, {1}}};
    Objects groups;
    for (long i = 0; i < 2; ++i)
    {
        XpSharedPtr<HbUIObjectGroup> old(new HbUIObjectGroup());
        // Each old header gets its own rectangle and alpha, so the checks can tell which one a new
        // header took over.
        old->SetCurRect(XpRectTemplate<long>(0, 10 * i, 100, 10 * i + 10));
        old->SetCurAlpha(100 + i);
        groups.push_back(old);
    }
    // Filled with -1, which is no group number, so an object that was skipped would stand out.
    std::vector<long> numbers(4, -1);
    auto title = [](long key) { return XpStringT<char>(std::to_string(key).c_str()); };
    // Walks the keys downwards: 9, 5, 1. The group sizes 1, 2, 1 give the start indices 0, 1, 3.
    // Object 1 belongs to key 9 and gets number 0, objects 0 and 3 get 1, and object 2 gets 2, so
    // the numbers read {1, 0, 2, 1}.
    createIndexToGroupMap(false, true, map, groups, numbers, title);
    EXPECT_EQ(Headers(groups), "9:0+1 | 5:1+2 | 1:3+1");
    EXPECT_EQ(numbers, (std::vector<long>{1, 0, 2, 1})) << "the first group shown (largest key) is number 0";
    // A downward walk takes the recorded places from the back; the third header has none.
    auto* first = dynamic_cast<HbUIObjectGroup*>(groups[0].get());
    auto* third = dynamic_cast<HbUIObjectGroup*>(groups[2].get());
    // Alpha 101 and top 10 belong to the second of the two old headers, the last one recorded. The
    // third new header finds none left and keeps an alpha of 0.
    EXPECT_EQ(first->GetCurAlpha(), 101);
    EXPECT_EQ(first->GetCurRect().top, 10);
    EXPECT_EQ(third->GetCurAlpha(), 0);

    // Walks the same map upwards, so the start indices change. Numbering in this order would give
    // {1, 2, 0, 1}, but with the second argument false the vector still holds the values from the
    // first call.
    createIndexToGroupMap(true, false, map, groups, numbers, title);
    EXPECT_EQ(Headers(groups), "1:0+1 | 5:1+2 | 9:3+1");
    EXPECT_EQ(numbers, (std::vector<long>{1, 0, 2, 1}));
}

TEST_F(Sorter, ItemsCompareByCreationDateOnly)
{
    // Items share name and path, so the creation date is the only thing that can order them.
    auto item = [](long day)
    {
        XpSharedPtr<HbContents> made(new HbContents(X("i"), XpSharedPtr<HbContents>(), X("/p/i")));
        made->SetCreateDateTime(XpDateTime(2024, 1, day, 0, 0, 0));
        return made;
    };
    const XpSharedPtr<HbContents> early = item(1);
    const XpSharedPtr<HbContents> late = item(2);
    EXPECT_TRUE(HbContentsCompareBinary(HbUISortInfo(0x10004, true))(early, late));
    EXPECT_FALSE(HbContentsCompareBinary(HbUISortInfo(0x10004, true))(late, early));
    EXPECT_TRUE(HbContentsCompareBinary(HbUISortInfo(0x10004, false))(late, early));
    // An item never comes before an equal one, as a strict order requires.
    EXPECT_FALSE(HbContentsCompareBinary(HbUISortInfo(0x10004, true))(early, early));
    // A key other than the creation date yields false here, so these two items count as
    // equivalent.
    EXPECT_FALSE(HbContentsCompareBinary(HbUISortInfo(36867, true))(early, late));
}

} // namespace
