// The batch dialog on a real display at naming patterns 0 and 4: the prefix label and field are hidden,
// or drawn at their nib frames (±1 px), beside the other outlets. Offscreen the dialog's own rendering
// stands in for the screen grab.

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <filesystem>
#include <set>

#include "BatchDialogController.h"
#include "DialogTestSupport.h"
#include "GaPreferenceFolders.h"
#include "nibs/BatchDialogNib.h"
#include "plat/Defaults.h"

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

QImage grabDialog(QWidget& dialog)
{
    if (QGuiApplication::platformName() == "offscreen")
    {
        return dialog.grab().toImage();
    }
    const QPoint origin = dialog.mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, origin.x(), origin.y(), dialog.width(), dialog.height())
        .toImage();
}

bool hasInk(const QImage& image, const QRect& box)
{
    std::set<QRgb> colours;
    const QRect inside = box.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
    {
        for (int x = inside.left(); x <= inside.right(); ++x)
        {
            colours.insert(image.pixel(x, y));
            if (colours.size() > 1)
            {
                return true;
            }
        }
    }
    return false;
}

class BatchDialogScreen : public DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        setenv("HOME", m_folder.c_str(), 1);
        plat::Defaults::SetDomain("batchdialog-screen");
        m_strings = std::make_unique<WithStringTables>();
        GaPreferenceFolders::SetProgram(GaPreferenceFolders::kBrowserName,
                                        GaPreferenceFolders::kBrowserSettingsVersion);
    }
    void TearDown() override
    {
        m_strings.reset();
        DialogTest::TearDown();
    }
    std::unique_ptr<WithStringTables> m_strings;
};

TEST_F(BatchDialogScreen, PrefixHiddenAtPatternZeroAndAtItsFramesAtPatternFour)
{
    using namespace nib_batch;
    for (const long pattern : {0L, 4L})
    {
        auto c = BatchDialogController::_create();
        ASSERT_TRUE(c);
        c->_initialize();
        c->m_popupNamingPattern->Control().SelectItem(pattern);
        c->_receivePopupNamingPattern();
        c->m_editPrefixName->SetStringValue("Trip");
        plat::ModalScript::Set(
            [&](plat::ModalRun& run)
            {
                auto* dialog = static_cast<QWidget*>(run.NativeHandle());
                ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
                QCoreApplication::processEvents();
                const QImage image = grabDialog(*dialog);
                const QString png = QStringLiteral("batchdialog%1.png").arg(pattern);
                image.save(QString::fromLatin1(XP_SCREENSHOT_DIR "/") + png);
                const int height = dialog->height();
                std::vector<std::pair<const char*, plat::ViewRect>> shown = {
                    {"m_editTargetFolder", kTargetFolder},   {"m_popupFileType", kFileType},
                    {"m_popupNamingPattern", kNamingPattern}, {"m_text_Batch_FileName", kTextFileName},
                    {"m_radioUseParameter", kRadioUseParameter}, {"m_buttonSave", kSave}};
                if (pattern == 4)
                {
                    shown.push_back({"m_text_Batch_String", kTextString});
                    shown.push_back({"m_editPrefixName", kPrefixName});
                }
                else
                {
                    for (const char* name : {"m_text_Batch_String", "m_editPrefixName"})
                    {
                        EXPECT_FALSE(Outlet(run, name)->isVisible()) << name;
                    }
                    // Where the field would be, only the dialog's background.
                    const QRect where(static_cast<int>(kPrefixName.x),
                                      static_cast<int>(height - kPrefixName.y - kPrefixName.height),
                                      static_cast<int>(kPrefixName.width), static_cast<int>(kPrefixName.height));
                    EXPECT_FALSE(hasInk(image, where.adjusted(4, 4, -4, -4)));
                }
                for (const auto& [name, frame] : shown)
                {
                    QWidget* outlet = Outlet(run, name);
                    ASSERT_NE(outlet, nullptr) << name;
                    EXPECT_TRUE(outlet->isVisible()) << name;
                    const QRect box(outlet->mapTo(dialog, QPoint(0, 0)), outlet->size());
                    const QRect want(static_cast<int>(frame.x), static_cast<int>(height - frame.y - frame.height),
                                     static_cast<int>(frame.width), static_cast<int>(frame.height));
                    EXPECT_LE(std::abs(box.left() - want.left()), 1) << name;
                    EXPECT_LE(std::abs(box.top() - want.top()), 1) << name;
                    EXPECT_LE(std::abs(box.width() - want.width()), 1) << name;
                    EXPECT_LE(std::abs(box.height() - want.height()), 1) << name;
                    EXPECT_TRUE(hasInk(image, box)) << name;
                }
                Click(run, kCancelName);
            });
        EXPECT_EQ(c->window()->RunModal(), 0);
    }
}

} // namespace
