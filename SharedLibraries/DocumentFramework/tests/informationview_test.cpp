// The information view: rows of a file through the image loader's property cache (a double here), of
// an open document, the rows of one IFD by the string tables, and the panel's copy of the rows.

#include "HfViewInformation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "HfDocument.h"
#include "RawFixture.h"
#include "XpTestSupport.h"
#include "XpTiffTagIFD.h"
#include "XpTiffTagManager.h"
#include "support/HfTestApplication.h"
#include "support/HfTestFiles.h"

namespace
{

using hftest::S;
using Rows = std::vector<std::pair<std::string, std::string>>;

// Order and duplicates are kept, so the result can be compared row by row or searched with
// ValueOf.
Rows Texts(const std::vector<HfViewInformation::TagDataPair>& rows)
{
    Rows texts;
    for (const auto& row : rows)
        texts.emplace_back(S(row.m_label), S(row.m_valueText));
    return texts;
}

// The image loader's cache as the view sees it: a property for the listed paths, with their trees.
class PropertyCacheDouble : public IHfImagePropertyCache
{
public:
    // The path is noted before the lookup, so m_asked also lists files that have no property. A
    // listed path answers true even when its tree is null; that differs from false, where `tags`
    // stays as the caller passed it.
    bool GetTiffTagManager(const XpStringT<char>& path, XpSharedPtr<XpTiffTagManager>& tags) override
    {
        m_asked.push_back(S(path));
        auto found = m_properties.find(S(path));
        if (found == m_properties.end())
            return false;
        tags = found->second;
        return true;
    }

    std::map<std::string, XpSharedPtr<XpTiffTagManager>> m_properties;
    std::vector<std::string> m_asked;
};

XpSharedPtr<XpTiffTagManager> TreeWithMake(const char* make)
{
    XpSharedPtr<XpTiffTagManager> tags(new XpTiffTagManager);
    tags->Create();
    // Handed to the root IFD as a plain pointer; nothing here deletes it. Tag 271 is Make in the
    // TIFF standard, and it is the one tag in the tree.
    auto* ifd0 = new XpTiffTagIFD;
    ifd0->AddAscii(271, make);
    tags->GetRootIFD()->AddIFD(ifd0);
    return tags;
}

// A 2 x 2 RGB TIFF embedding a profile of that description (none when empty).
std::string WriteTiff(const xptest::TempFolder& folder, const std::string& name,
                      const std::string& description)
{
    rawfixture::TiffLayout layout;
    const int ifd = layout.AddIfd();
    layout.Long(ifd, 256, {2});
    layout.Long(ifd, 257, {2});
    layout.Short(ifd, 258, {8, 8, 8});
    layout.Short(ifd, 259, {1});
    layout.Short(ifd, 262, {2});
    // 12 bytes are 2 x 2 pixels of three 8-bit samples; tag 279 below has to state the same count.
    layout.BlobRef(ifd, 273, layout.AddBlob(rawfixture::Bytes(12, 128)));
    layout.Short(ifd, 277, {3});
    layout.Long(ifd, 278, {2});
    layout.Long(ifd, 279, {12});
    // 34675 is the ICC profile tag. An empty description leaves the tag out altogether, so that
    // file has no profile rather than a nameless one.
    if (!description.empty())
        layout.Undefined(ifd, 34675, hftest::IccProfile(description));
    const rawfixture::Bytes bytes = layout.Build();
    const std::string path = folder.Path(name);
    EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
    return path;
}

// The value of the row with that label, or "(none)".
std::string ValueOf(const Rows& rows, const std::string& label)
{
    // The first match wins. "(none)" keeps a missing row apart from a row that is present with an
    // empty value, which the tests on unread tags and on other profiles expect.
    for (const auto& [l, v] : rows)
        if (l == label)
            return v;
    return "(none)";
}

// Each test gets its own string tables and cache double. The view class holds the cache through a
// static setter, so the pointer outlives any single view and has to be taken back when the test
// ends.
class InformationView : public hftest::ApplicationTest
{
protected:
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        // Keys under ExifTag are tag number, then "Name" for the label, a number for the text of
        // that value, or "Other" for values without a text of their own. The tests depend on the
        // gaps too: 34856 has no entry, and 41992 has only a name.
        const hftest::Texts texts = {
            {"InformationPanel/0", "File"},          {"InformationPanel/7", "Make"},
            {"InformationPanel/25", "Colour space"}, {"ExifTag/40961/65533", "Wide gamut"},
            {"ExifTag/34855/Name", "ISO"},           {"ExifTag/34855/100", "ISO 100"},
            {"ExifTag/34855/Other", "Other ISO"},    {"ExifTag/37386/Name", "Focal length"},
            {"ExifTag/41992/Name", "Contrast"},      {"ExifTag/42016/Name", "Unique ID"},
        };
        StartBrowser(texts);
        HfViewInformation::SetImagePropertyCache(&m_cache);
    }
    void TearDown() override
    {
        // m_cache dies with this fixture, so the static pointer is cleared first; otherwise it
        // would dangle into the next test.
        HfViewInformation::SetImagePropertyCache(nullptr);
        hftest::ApplicationTest::TearDown();
    }

    PropertyCacheDouble m_cache;
};

TEST_F(InformationView, RowsOfAFileComeThroughTheLoadersCache)
{
    m_cache.m_properties["/photos/a.jpg"] = TreeWithMake("Tavu");
    m_cache.m_properties["/photos/b.tif"] = XpSharedPtr<XpTiffTagManager>(); // a tree that could not be read

    // Typed by the name alone: the file does not exist.
    const Rows jpeg = Texts(HfViewInformation::GetDataSet(XpStringT<char>("/photos/a.jpg")));
    EXPECT_EQ(ValueOf(jpeg, "File"), "a.jpg");
    EXPECT_EQ(ValueOf(jpeg, "Make"), "Tavu");

    const Rows unread = Texts(HfViewInformation::GetDataSet(XpStringT<char>("/photos/b.tif")));
    EXPECT_EQ(ValueOf(unread, "File"), "b.tif");
    EXPECT_EQ(ValueOf(unread, "Make"), "");

    // No property kept for the file, and a kind of file no reader handles.
    EXPECT_TRUE(HfViewInformation::GetDataSet(XpStringT<char>("/photos/c.jpg")).empty());
    EXPECT_TRUE(HfViewInformation::GetDataSet(XpStringT<char>("/photos/d.xyz")).empty());
    // d.xyz is absent from the list: its extension rules it out before the cache is asked. c.jpg
    // is present, because only the cache could tell that it has no property.
    EXPECT_EQ(m_cache.m_asked, (std::vector<std::string>{"/photos/a.jpg", "/photos/b.tif", "/photos/c.jpg"}));

    // Without the loader nothing is known of any file.
    HfViewInformation::SetImagePropertyCache(nullptr);
    EXPECT_TRUE(HfViewInformation::GetDataSet(XpStringT<char>("/photos/a.jpg")).empty());
}

// The colour space row tells the wide-gamut profile, which only the file itself shows.
TEST_F(InformationView, AWideGamutProfileIsToldByItsDescription)
{
    struct Case
    {
        std::string description;
        std::string colourSpace;
    };
    // The match ignores case. The other profile and the missing one still give a colour space row,
    // but with an empty value. The trees hold nothing but Make, so the text can come only from the
    // profile in the file.
    const Case cases[] = {{"Wide Gamut RGB", "Wide gamut"},
                          {"wide gamut rgb", "Wide gamut"},
                          {"Adobe RGB (1998)", ""},
                          {"", ""}};
    int n = 0;
    for (const Case& c : cases)
    {
        // The counter gives each case a file of its own, so no case reads a profile written by an
        // earlier one.
        const std::string path = WriteTiff(m_folder, "p" + std::to_string(n++) + ".tif", c.description);
        m_cache.m_properties[path] = TreeWithMake("Tavu");
        const Rows rows = Texts(HfViewInformation::GetDataSet(XpStringT<char>(path.c_str())));
        EXPECT_EQ(ValueOf(rows, "Colour space"), c.colourSpace) << c.description;

        // The same file once more as an open document, which carries its own tree and must give
        // the same text as the route through the cache.
        XpSharedPtr<HfDocument> document(new HfDocument(hfDocumentTypeTIFF));
        document->SetNamePathOrgpath(XpStringT<char>(path.c_str()));
        document->GetImageInformation()->SetTiffTagManager(TreeWithMake("Tavu"));
        document->Valid(true);
        EXPECT_EQ(ValueOf(Texts(HfViewInformation::GetDataSet(document)), "Colour space"), c.colourSpace)
            << c.description;
    }
}

TEST_F(InformationView, RowsOfADocument)
{
    EXPECT_TRUE(HfViewInformation::GetDataSet(XpSharedPtr<HfDocument>()).empty());

    XpSharedPtr<HfDocument> document(new HfDocument(hfDocumentTypeJPEG));
    document->SetNamePathOrgpath(XpStringT<char>("/photos/open.jpg"));
    document->GetImageInformation()->SetTiffTagManager(TreeWithMake("Tavu"));
    EXPECT_TRUE(HfViewInformation::GetDataSet(document).empty()); // not loaded yet

    document->Valid(true);
    const Rows rows = Texts(HfViewInformation::GetDataSet(document));
    EXPECT_EQ(ValueOf(rows, "File"), "open.jpg");
    EXPECT_EQ(ValueOf(rows, "Make"), "Tavu");
    // An open document is described from its own tree; the loader's cache is not consulted even
    // once.
    EXPECT_TRUE(m_cache.m_asked.empty());
}

TEST_F(InformationView, RowsOfAnIfdByTheStringTables)
{
    struct Case
    {
        const char* name;
        void (*fill)(XpTiffTagIFD&);
        Rows rows;
    };
    // The lookup falls back step by step: 34855 with 100 finds "ISO 100", with 200 it finds only
    // "Other", and 34856 has no name, so it gives no row at all. Tags that have a name but no
    // value texts show their values as stored.
    const Case cases[] = {
        {"value with its own text", [](XpTiffTagIFD& i) { i.AddShort(34855, 100); }, {{"ISO", "ISO 100"}}},
        {"value without its own text",
         [](XpTiffTagIFD& i) { i.AddShort(34855, 200); },
         {{"ISO", "Other ISO"}}},
        {"no text for the tag", [](XpTiffTagIFD& i) { i.AddShort(34856, 1); }, {}},
        {"several values",
         [](XpTiffTagIFD& i)
         {
             auto* data = new XpTiffTagData<XpTiffTagTypeShort>(41992, 3);
             // SetData takes the value first and then its index, so the values 1, 2, 3 go to the
             // indices 0, 1, 2.
             for (unsigned short v : {1, 2, 3})
                 data->SetData(v, v - 1u);
             i.AddTagData(data);
         },
         {{"Contrast", "1, 2, 3"}}},
        {"a rational", [](XpTiffTagIFD& i) { i.AddRational(37386, 500, 10); }, {{"Focal length", "500/10"}}},
        {"a text", [](XpTiffTagIFD& i) { i.AddAscii(42016, "ab12"); }, {{"Unique ID", "ab12"}}},
        {"IFD order kept",
         [](XpTiffTagIFD& i)
         {
             i.AddAscii(42016, "ab12");
             i.AddShort(34856, 1);
             i.AddShort(34855, 100);
         },
         {{"Unique ID", "ab12"}, {"ISO", "ISO 100"}}},
    };
    HfViewInformation view;
    for (const Case& c : cases)
    {
        XpTiffTagIFD ifd;
        c.fill(ifd);
        // A row already in the vector shows that appendTagData adds behind existing rows and does
        // not replace them.
        std::vector<HfViewInformation::TagDataPair> rows{{XpStringT<char>("kept"), XpStringT<char>("row")}};
        view.appendTagData(rows, &ifd, XpStringT<char>("ExifTag"));
        Rows expected{{"kept", "row"}};
        expected.insert(expected.end(), c.rows.begin(), c.rows.end());
        EXPECT_EQ(Texts(rows), expected) << c.name;
    }
}

TEST_F(InformationView, ThePanelsRowsAndRedraws)
{
    // Stands in for the panel: the view calls back through a plain function with an untyped
    // context, which leads back to this counter.
    struct Panel
    {
        std::atomic<int> redraws{0};
        static void Redraw(void* context) { ++static_cast<Panel*>(context)->redraws; }
    } panel;
    HfViewInformation view;
    view.SetAdapterPointers(nullptr, &Panel::Redraw, &panel);
    EXPECT_TRUE(view.GetTagData().empty());

    std::vector<HfViewInformation::TagDataPair> rows{{XpStringT<char>("A"), XpStringT<char>("1")},
                                                     {XpStringT<char>("B"), XpStringT<char>("2")}};
    view.SetDataSet(rows);
    // Emptying the caller's vector must not reach the view, which proves that it keeps its own
    // copy.
    rows.clear();
    EXPECT_EQ(Texts(view.GetTagData()), (Rows{{"A", "1"}, {"B", "2"}}));
    EXPECT_EQ(panel.redraws.load(), 1);

    view.SetDataSet({});
    EXPECT_TRUE(view.GetTagData().empty());
    EXPECT_EQ(panel.redraws.load(), 2);

    view.SetDataSet({{XpStringT<char>("C"), XpStringT<char>("3")}});
    view.clearTagData();
    EXPECT_TRUE(view.GetTagData().empty());
    // Still 3, one for each SetDataSet, the empty set included: clearTagData drops the rows
    // without asking for a redraw.
    EXPECT_EQ(panel.redraws.load(), 3);
}

} // namespace
