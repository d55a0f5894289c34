// The batch dialog on a real display at naming patterns 0 and 4: the prefix label and field are hidden,
// or drawn at their nib frames (±1 px), beside the other outlets. Offscreen the dialog's own rendering
// stands in for the screen grab.

#include <QTest>
#include <QWidget>

#include "BatchDialogController.h"
#include "DialogTestSupport.h"
#include "ScreenCheck.h"
#include "nibs/BatchDialogNib.h"

// Takes a new controller through each naming pattern and inspects it from inside its own modal
// run. The pattern and the prefix text are set first, then a callback is left with ModalScript,
// and RunModal starts last, so the callback finds the dialog already laid out. The callback
// compares the grabbed image with the nib frames and clicks Cancel to end the run.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

class BatchDialogScreen : public SettingsDialogTest
{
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
        // Text in the field gives the ink check something to find at pattern 4; at pattern 0 it
        // would betray a field still drawn where only background belongs.
        c->m_editPrefixName->SetStringValue("Trip");
        plat::ModalScript::Set(
            [&](plat::ModalRun& run)
            {
                auto* dialog = static_cast<QWidget*>(run.NativeHandle());
                ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, 30000));
                // Handles events still queued after the exposure, so the grab does not run ahead
                // of pending paints.
                QCoreApplication::processEvents();
                const QImage image = GrabDialog(*dialog);
                const QString png = QStringLiteral("batchdialog%1.png").arg(pattern);
                image.save(QString::fromLatin1(XP_SCREENSHOT_DIR "/") + png);
                std::vector<std::pair<const char*, plat::ViewRect>> shown = {
                    {"m_editTargetFolder", kTargetFolder},   {"m_popupFileType", kFileType},
                    {"m_popupNamingPattern", kNamingPattern}, {"m_text_Batch_FileName", kTextFileName},
                    {"m_radioUseParameter", kRadioUseParameter}, {"m_buttonSave", kSave}};
                // The list starts with the outlets expected at both patterns: 0 leaves it at six
                // entries, 4 extends it to eight.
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
                    EXPECT_FALSE(HasInk(image, BoxOf(*dialog, kPrefixName).adjusted(4, 4, -4, -4)));
                }
                for (const auto& [name, frame] : shown)
                {
                    EXPECT_TRUE(Outlet(run, name)->isVisible()) << name;
                    ExpectOutletAt(*dialog, Outlet(run, name), frame, image, name);
                }
                Click(run, kCancelName);
            });
        // The Cancel click arrives here as the result 0.
        EXPECT_EQ(c->window()->RunModal(), 0);
    }
}

} // namespace
