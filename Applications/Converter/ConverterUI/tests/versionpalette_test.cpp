// The version palette over a real development view: generated camera files with one and three versions
// and a JPEG, the buttons' states by the selected version, edits by click and key with the notification
// they post, the limit of ten versions, the dirty mark, the control lock and thumbnails of unusable pixmaps.
#include <QTableView>
#include <QTest>

#include <algorithm>

#include "support/PaletteHost.h"

#include "DevVersionPaletteView.h"
#include "HfVersion.h"
#include "RawFixture.h"
#include "XpBitmapImage.h"
#include "plat/Bitmap.h"

namespace
{

// A camera file with `count` picture versions (0 as shot, then 1, 2, …), `current` named current.
rawfixture::Bytes VersionZrw(int count, uint32_t current)
{
    using namespace rawfixture;
    ZrwFile d;
    d.version = 4;
    d.model = 257;
    d.width = 600;
    d.height = 400;
    d.area[0] = 0;
    d.area[1] = 0;
    d.area[2] = 600;
    d.area[3] = 400;
    d.orientation = 1;
    ZrwMode mode;
    mode.name = "Standard";
    d.modes.push_back(mode);
    const Bytes camera =
        AddCameraExtras(MakeZrwFile(d), SolidJpeg(160, 107, {100, 100, 100}), "2025:01:02 03:04:05");
    HistoryDesc history;
    history.current = current;
    for (int salt = 0; salt < count; ++salt)
    {
        HistoryVersion v;
        v.tags = SaneVersionTags(salt);
        v.original = "2026:01:0" + std::to_string(1 + salt) + " 10:11:12";
        v.modified = "2026:02:03 04:05:0" + std::to_string(salt);
        v.screennail = SolidJpeg(160, 107, {Rgb{uint8_t(60 * salt), 90, 200}}, 95);
        history.versions.push_back(v);
    }
    return AppendHistory(camera, MakeHistoryBlock(history));
}

// The main window's controller as the palette sees it: records the as-shot requests and refreshes in order.
class Controller : public cptest::RecordingMainWindowController
{
public:
    // Refreshes are asked from any thread.
    void _updatePalettes() override
    {
        Record("update");
        RecordingMainWindowController::_updatePalettes();
    }
    void _enablePalettesByAsShot(bool asShot) override { Record(asShot ? "asShot" : "notAsShot"); }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> hold(lock);
        return calls;
    }
    void ClearCalls()
    {
        std::lock_guard<std::mutex> hold(lock);
        calls.clear();
    }

private:
    void Record(const char* call)
    {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back(call);
    }
    std::vector<std::string> calls;
};

class Application : public cptest::RecordingApplication
{
public:
    HmMainWindowController* mainWindowController() override { return &versionController; }
    Controller versionController;
};

class VersionPalette : public cptest::PaletteHost
{
protected:
    void SetUp() override
    {
        PaletteHost::SetUp();
        HmSetApplicationServices(&m_versionApplication);
        HfGetNotificationManager()->AddObserver(&m_versions);
    }
    void TearDown() override
    {
        HfGetNotificationManager()->RemoveObserver(&m_versions);
        PaletteHost::TearDown();
    }

    XpSharedPtr<HfDocument> Open(const std::string& name, const rawfixture::Bytes& bytes)
    {
        const std::string path = m_folder.Path(name);
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        long error = -1;
        XpSharedPtr<HfDocument> document =
            HfGetDocumentController()->OpenDocument(path.c_str(), error, nullptr);
        EXPECT_EQ(error, 0);
        Settle();
        return document;
    }
    DevVersionPaletteView& Palette()
    {
        if (m_palette == nullptr)
        {
            m_palette = &Host<DevVersionPaletteView>();
        }
        return *m_palette;
    }
    QTableView& Table()
    {
        return *static_cast<QTableView*>(Palette().m_versionList->table().View().NativeHandle());
    }
    std::string Cell(const char* column, long row)
    {
        const std::optional<plat::TableValue> value =
            Palette().tableView_objectValueForTableColumn_row(column, row);
        const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
        return text != nullptr ? *text : "<none>";
    }
    struct Buttons
    {
        bool create, current, remove;
        bool operator==(const Buttons&) const = default;
    };
    Buttons Enabled()
    {
        return {Palette().m_btnCreate->isEnabled(), Palette().m_btnCurrent->isEnabled(),
                Palette().m_btnDelete->isEnabled()};
    }
    void ClickRow(long row)
    {
        QTableView& table = Table();
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {},
                          table.visualRect(table.model()->index(int(row), 2)).center());
        Settle();
    }
    // The 20023 notifications delivered since the last call.
    long VersionsChanged()
    {
        Settle();
        return m_versions.count.exchange(0);
    }
    // The palette's requests to the main window's controller, in a row (the holder's refreshes come between
    // others at any time).
    bool Requested(const std::vector<std::string>& run)
    {
        const std::vector<std::string> calls = m_versionApplication.versionController.Calls();
        return std::search(calls.begin(), calls.end(), run.begin(), run.end()) != calls.end();
    }
    unsigned long Editing(const XpSharedPtr<HfDocument>& document)
    {
        return document->GetVersionManager()->GetEditingVersionID();
    }

    Application m_versionApplication;
    DevVersionPaletteView* m_palette = nullptr;
    // Counts what the one recorder's flush has waited for.
    struct Counter : IHfNotificationObserver
    {
        void Update(XpSharedPtr<HfNotification> notification) override
        {
            count += notification->GetId() == hfNotifyVersionsChanged ? 1 : 0;
        }
        std::atomic<long> count{0};
    } m_versions;
};

TEST_F(VersionPalette, AsShotOnlyRawShowsOneRowLabelledAsShotAndCurrentAndDisablesThePalettes)
{
    Open("ONE.ZRW", VersionZrw(1, 0));
    m_versionApplication.versionController.ClearCalls();
    DevVersionPaletteView& palette = Palette();
    EXPECT_EQ(DevVersionPaletteView::frameAutosaveName(), "Version");
    EXPECT_EQ(palette.numberOfRowsInTableView(), 1);
    EXPECT_EQ(palette.m_versionList->selectedRow(), 0);
    const std::string date = Cell("DateTime", 0);
    EXPECT_NE(date.find("\nAs shot\nCurrent"), std::string::npos) << date;
    EXPECT_EQ(Enabled(), (Buttons{true, false, false}));
    // As shot selected: the edit panel's palettes are disabled first, then refreshed.
    EXPECT_TRUE(Requested({"asShot", "update"}));
    EXPECT_FALSE(Requested({"notAsShot"}));
    EXPECT_EQ(palette.m_btnCurrent->title(), "Make current");
    EXPECT_EQ(Cell("Other", 0), "<none>");
}

TEST_F(VersionPalette, ButtonsFollowTheSelectedVersionAndClicksEditIt)
{
    const XpSharedPtr<HfDocument> document = Open("THREE.ZRW", VersionZrw(3, 2));
    DevVersionPaletteView& palette = Palette();
    VersionsChanged();
    ASSERT_EQ(palette.numberOfRowsInTableView(), 3);
    // The edited version is B, the current one: its row is selected.
    EXPECT_EQ(palette.m_versionList->selectedRow(), 2);
    EXPECT_EQ(Enabled(), (Buttons{true, false, true}));
    EXPECT_TRUE(Requested({"update", "notAsShot"}));
    EXPECT_NE(Cell("DateTime", 2).find("\nCurrent"), std::string::npos);
    EXPECT_EQ(Cell("DateTime", 1).find('\n'), std::string::npos);
    EXPECT_TRUE(palette.tableView_objectValueForTableColumn_row("Thumbnail", 1).has_value());

    ClickRow(1);
    EXPECT_EQ(Editing(document), 1u);
    EXPECT_EQ(palette.m_versionList->selectedRow(), 1);
    EXPECT_EQ(Enabled(), (Buttons{true, true, true}));
    EXPECT_EQ(VersionsChanged(), 2); // the edit command's own and the palette's
    const int checks = m_versionApplication.checks;

    // The row being edited, clicked again, or any key that moves nothing, is announced again but
    // records no step.
    const size_t entries = cptest::History(*document).size();
    ClickRow(1);
    EXPECT_EQ(cptest::History(*document).size(), entries);
    EXPECT_EQ(VersionsChanged(), 1); // the palette's alone: the version did not change
    EXPECT_GT(m_versionApplication.checks, checks);
    for (const Qt::Key lone : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_A})
    {
        QTest::keyClick(&Table(), lone);
        Settle();
    }
    EXPECT_EQ(cptest::History(*document).size(), entries);
    EXPECT_EQ(Editing(document), 1u);

    palette.m_btnCurrent->sendAction();
    Settle();
    EXPECT_EQ(document->GetVersionManager()->GetCurrentVersionID(), 1u);
    EXPECT_EQ(Enabled(), (Buttons{true, false, true}));
    EXPECT_NE(Cell("DateTime", 1).find("\nCurrent"), std::string::npos);

    // A key in the list edits the version the arrow moved to.
    m_versionApplication.versionController.ClearCalls();
    QTest::keyClick(&Table(), Qt::Key_Up);
    Settle();
    EXPECT_EQ(Editing(document), 0u);
    EXPECT_EQ(Enabled(), (Buttons{true, true, false}));
    EXPECT_TRUE(Requested({"asShot", "update"}));
    EXPECT_FALSE(Requested({"notAsShot"}));
}

TEST_F(VersionPalette, AnAddedVersionBecomesTheSelectionOnceAndTenVersionsStopTheCreateButton)
{
    const XpSharedPtr<HfDocument> document = Open("THREE.ZRW", VersionZrw(3, 2));
    DevVersionPaletteView& palette = Palette();
    VersionsChanged();
    palette.m_btnCreate->sendAction();
    Settle();
    EXPECT_EQ(palette.numberOfRowsInTableView(), 4);
    EXPECT_EQ(palette.m_versionList->selectedRow(),
              document->GetVersionManager()->IDtoIndex(Editing(document)));
    EXPECT_EQ(palette.m_versionList->selectedRow(), 3);
    const long afterAdd = VersionsChanged();
    // A refresh with nothing changed moves nothing and posts nothing.
    palette._updateControls();
    Settle();
    EXPECT_EQ(VersionsChanged(), 0);
    EXPECT_EQ(afterAdd, 2); // the add command's own and one for the selection that followed it

    while (palette.numberOfRowsInTableView() < 10)
    {
        ASSERT_TRUE(palette.m_btnCreate->isEnabled());
        palette.m_btnCreate->sendAction();
        Settle();
    }
    EXPECT_FALSE(palette.m_btnCreate->isEnabled());
    palette.m_btnDelete->sendAction();
    Settle();
    EXPECT_EQ(palette.numberOfRowsInTableView(), 9);
    // The deleted row's place keeps the selection: still a version to act on.
    ASSERT_GE(palette.m_versionList->selectedRow(), 0);
    EXPECT_TRUE(palette.m_btnCreate->isEnabled());
}

TEST_F(VersionPalette, JpegOrNoDocumentLeavesEveryButtonDisabled)
{
    DevVersionPaletteView& palette = Palette();
    EXPECT_EQ(palette.numberOfRowsInTableView(), 0);
    EXPECT_EQ(Enabled(), (Buttons{false, false, false}));
    palette.m_btnCreate->sendAction(); // nothing to act on
    palette.onButtonVersionEdit(*palette.m_versionList);

    const XpStringT<char> notice = HfFindString("Messages/DocumentRead/OpenJPEGFileAtFirst");
    m_answerer.Answer(notice.GetBuffer() != nullptr ? notice.GetBuffer() : "", xfPromptButtonOK);
    const rawfixture::Bytes jpeg = rawfixture::SolidJpeg(320, 200, {10, 120, 30});
    const XpSharedPtr<HfDocument> document = Open("PHOTO.JPG", jpeg);
    palette._updateControls();
    EXPECT_FALSE(document->GetVersionManager()->CanVersioning());
    EXPECT_EQ(palette.m_versionList->selectedRow(), -1);
    EXPECT_EQ(Enabled(), (Buttons{false, false, false}));
}

TEST_F(VersionPalette, EditedVersionIsMarkedUntilSavedAndTheLockFreezesTheList)
{
    const XpSharedPtr<HfDocument> document = Open("THREE.ZRW", VersionZrw(3, 2));
    DevVersionPaletteView& palette = Palette();
    const auto marked = [&]
    {
        std::vector<long> rows;
        for (long row = 0; row < palette.numberOfRowsInTableView(); ++row)
            if (Cell("VersionID", row) == "*")
                rows.push_back(row);
            else
                EXPECT_EQ(Cell("VersionID", row), "");
        return rows;
    };
    EXPECT_TRUE(marked().empty());
    // A development change of B, the edited version.
    view().SetExposure(view().GetExposure() + 10);
    view().ApplyDevelopment();
    Settle();
    const long added = palette.m_versionList->selectedRow();
    EXPECT_EQ(marked(), std::vector<long>{2});
    // A saved file starts a new history.
    document->GetCommandHistory()->ClearAllCommands();
    EXPECT_TRUE(marked().empty());

    palette.setLockControles(true);
    const Buttons before = Enabled();
    const long rows = palette.m_versionList->table().NumberOfRows();
    view().AddVersion(0);
    Settle();
    palette._updateControls();
    EXPECT_EQ(palette.m_versionList->table().NumberOfRows(), rows);
    EXPECT_EQ(palette.m_versionList->selectedRow(), added);
    EXPECT_EQ(Enabled(), before);
}

// A pixmap whose handle is not a platform image, as another allocator's would be.
class ForeignPixmap : public XpPixmapCache
{
public:
    void* GetPrivateHandle() const override { return const_cast<int*>(&m_notAnImage); }
    int m_notAnImage = 7;
};

TEST(VersionThumbnail, OnlyANonEmptyPlatformImageGivesAThumbnail)
{
    EXPECT_EQ(VersionStackView::thumbnailOf(XpSharedPtr<XpPixmapCache>()), nullptr);
    EXPECT_EQ(VersionStackView::thumbnailOf(XpSharedPtr<XpPixmapCache>(new XpPixmapCache)), nullptr);
    XpSharedPtr<XpPixmapCache> foreign(new ForeignPixmap);
    ASSERT_EQ(foreign->Create(8, 4), 0);
    EXPECT_EQ(VersionStackView::thumbnailOf(foreign), nullptr);

    XpSharedPtr<XpPixmapCache> real(new XpPixmapCache);
    ASSERT_EQ(real->Create(8, 4), 0);
    auto* image = static_cast<XpBitmapImage*>(real->GetPrivateHandle());
    image->m_data[0] = 12;
    const std::shared_ptr<const plat::Bitmap> thumbnail = VersionStackView::thumbnailOf(real);
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->Width(), 8);
    EXPECT_EQ(thumbnail->Height(), 4);
    EXPECT_EQ(thumbnail->Data()[0], 12);
    real = XpSharedPtr<XpPixmapCache>(); // the copy outlives the pixmap
    EXPECT_EQ(thumbnail->Data()[0], 12);
}

} // namespace
