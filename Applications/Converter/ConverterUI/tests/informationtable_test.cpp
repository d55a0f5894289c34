// The image-information table over the framework's information view: rows set on the framework's side
// reach the table only through the main thread, as a copy; a raw file opened and closed fills and
// empties it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HfApplication.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "ImageInformationView.h"
#include "NotificationRecorder.h"
#include "XpTestSupport.h"
#include "plat/MainThreadQueue.h"
#include "plat/Panel.h"
#include "support/ConverterUiTest.h"
#include "support/HfTestFiles.h"

namespace
{

using Pair = HfViewInformation::TagDataPair;

class InformationTable : public cptest::ConverterUiTest
{
protected:
    void SetUp() override
    {
        ConverterUiTest::SetUp();
        StartConverter();
        plat::MainThreadQueue::Instance().SetMainThread();
        panel = plat::Panel::Create("InformationPanel", {0, 0, 320, 400}, "Information");
    }
    void TearDown() override
    {
        panel.reset();
        ConverterUiTest::TearDown();
    }
    static void Drain()
    {
        while (plat::MainThreadQueue::Instance().DispatchOne())
        {
        }
    }
    static std::string Cell(ImageInformationView& view, const char* column, long row)
    {
        const std::optional<plat::TableValue> value = view.ObjectValue(column, row);
        return value ? std::get<std::string>(*value) : std::string("<none>");
    }
    static std::string Text(const char* key) { return HfFindString(key).GetBuffer(); }

    std::unique_ptr<plat::Panel> panel;
    xptest::TempFolder m_files{"informationview"};
};

// Headers by column identifier; rows only once the update has reached the main thread; a second list
// replaces every row at once; UTF-8 texts pass unchanged; a table without the value column shows labels
// only and a column of another identifier stays empty.
TEST_F(InformationTable, RowsFollowTheListByColumnIdentifier)
{
    struct Row
    {
        const char* name;
        std::vector<std::string> columns;
    };
    for (const Row& row :
         {Row{"label and value", {"Name", "Value"}}, Row{"no value column", {"Name", "Other"}}})
    {
        SCOPED_TRACE(row.name);
        std::unique_ptr<ImageInformationView> view =
            ImageInformationView::Create(panel->ContentView(), {10, 10, 300, 380}, row.columns);
        ASSERT_NE(view, nullptr);
        view->_initialize();
        EXPECT_EQ(view->table().ColumnTitle("Name"), Text("Strings/ParametersView/Column1"));
        EXPECT_NE(view->table().ColumnTitle("Name"), "");
        const bool hasValue = row.columns[1] == "Value";
        EXPECT_EQ(view->table().ColumnTitle(row.columns[1]),
                  hasValue ? Text("Strings/ParametersView/Column2") : "");
        EXPECT_EQ(view->table().NumberOfRows(), 0);

        view->viewInformation()->SetDataSet(
            {Pair("Make", "Tavu"), Pair("Objectif", "Zoom 24–70 mm f/2,8"), Pair("Lieu", "Île-de-France ✓")});
        EXPECT_EQ(view->NumberOfRows(), 0) << "read before the main thread took the copy";
        Drain();
        ASSERT_EQ(view->table().NumberOfRows(), 3);
        EXPECT_EQ(Cell(*view, "Name", 2), "Lieu");
        EXPECT_EQ(Cell(*view, "Value", 1), "Zoom 24–70 mm f/2,8");
        EXPECT_EQ(Cell(*view, "Other", 0), "<none>");
        EXPECT_EQ(Cell(*view, "Name", 3), "<none>");

        view->viewInformation()->SetDataSet({Pair("Modèle", "KX")});
        Drain();
        ASSERT_EQ(view->table().NumberOfRows(), 1);
        EXPECT_EQ(Cell(*view, "Name", 0), "Modèle");
    }
}

// An update still queued when the table goes finds it gone and does nothing.
TEST_F(InformationTable, AnUpdateQueuedAfterTheTableWentIsDropped)
{
    std::unique_ptr<ImageInformationView> view =
        ImageInformationView::Create(panel->ContentView(), {10, 10, 300, 380});
    view->_initialize();
    view->viewInformation()->SetDataSet({Pair("Make", "Tavu")});
    view.reset();
    Drain();
}

// The framework's thread rebuilds the list 200 times, full and empty by turns, while the main thread
// reloads and reads the table: each time the table shows one whole list, the last one at the end.
TEST_F(InformationTable, RebuildsOnAnotherThreadNeverShowAHalfList)
{
    std::unique_ptr<ImageInformationView> view =
        ImageInformationView::Create(panel->ContentView(), {10, 10, 300, 380});
    view->_initialize();
    HfViewInformation* information = view->viewInformation();
    std::atomic<bool> done{false};
    std::thread framework(
        [&]
        {
            const std::vector<Pair> full(40, Pair("Label", "Value"));
            for (int i = 0; i < 200; ++i)
                information->SetDataSet(i % 2 == 0 ? full : std::vector<Pair>());
            done = true;
        });
    while (!done)
    {
        plat::MainThreadQueue::Instance().DispatchOne();
        const long rows = view->table().NumberOfRows();
        EXPECT_TRUE(rows == 0 || rows == 40) << rows;
        if (rows == 40)
        {
            EXPECT_EQ(Cell(*view, "Value", 39), "Value");
        }
    }
    framework.join();
    Drain();
    EXPECT_EQ(view->table().NumberOfRows(), 0);
}

// No rows before a document and after it closes; the open raw file's rows in between.
TEST_F(InformationTable, AnOpenRawFileFillsTheTableAndItsCloseEmptiesIt)
{
    std::unique_ptr<ImageInformationView> view =
        ImageInformationView::Create(panel->ContentView(), {10, 10, 300, 380});
    view->_initialize();
    Drain();
    EXPECT_EQ(view->table().NumberOfRows(), 0);

    const std::string path = m_files.Path("DSC00001.ZRW");
    const rawfixture::Bytes raw = hftest::ThreeVersionZrw(600, 400, 160, 106);
    ASSERT_TRUE(xptest::WriteFile(path, std::string(raw.begin(), raw.end())));
    NotificationRecorder recorder;
    long error = -1;
    XpSharedPtr<HfDocument> document = HfGetDocumentController()->OpenDocument(path.c_str(), error, nullptr);
    ASSERT_TRUE(document);
    recorder.Flush();
    Drain();
    EXPECT_GT(view->table().NumberOfRows(), 0);

    HfGetDocumentController()->CloseDocument(document);
    document = XpSharedPtr<HfDocument>();
    recorder.Flush();
    Drain();
    EXPECT_EQ(view->table().NumberOfRows(), 0);
}

} // namespace
