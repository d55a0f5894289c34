// The operation select dialog: each button's code, every other end as 0, and the picture centred on a
// white ground on the screen only.

#include "OperationSelectController.h"

#include <QDialog>

#include "DialogTestSupport.h"
#include "nibs/OperationSelectNib.h"
#include "plat/Bitmap.h"

namespace
{

using OperationSelect = DialogTest;

// Selected() is driven from outside as the program would use it: a script has to be set before
// each call that opens the dialog.
TEST_F(OperationSelect, EachButtonAnswersItsCodeAndAnyOtherEndZero)
{
    WithStringTables strings;
    for (const auto& [button, code] :
         {std::pair{"m_buttonFileOpen", 1L}, {"m_buttonFolderOpen", 2L}, {"m_buttonCancel", 3L}})
    {
        std::string title;
        // The button's name is copied into a capture of its own because C++17 does not let a
        // lambda capture a structured binding directly.
        plat::ModalScript::Set(
            [&, name = button](plat::ModalRun& run)
            {
                title = run.GetPanel()->Title();
                Click(run, name);
            });
        EXPECT_EQ(Operation().Selected(), code) << button;
        EXPECT_EQ(title, "New Collection");
    }
    // Closes the window without pressing a button. The answer is 0, which the caller can tell from
    // the 3 of the cancel button.
    plat::ModalScript::Set([](plat::ModalRun& run) { static_cast<QDialog*>(run.NativeHandle())->close(); });
    EXPECT_EQ(Operation().Selected(), 0);
    GaSetNibFails("OperationSelect.nib", true);
    EXPECT_EQ(Operation().Selected(), 0); // no script: a window would fail the test
    GaSetNibFails("OperationSelect.nib", false);
}

TEST_F(OperationSelect, PictureCentredOnWhiteOnlyOnScreen)
{
    auto controller = OperationSelectController::_create();
    PictureView& picture = *controller->m_picture;
    // The third argument is the length of a row in bytes: 20 pixels of four bytes make 80.
    auto image = plat::Bitmap::Create(20, 10, 20 * 4, true);
    plat::FillBitmapRect(*image, {0, 0, 20, 10}, 200, 0, 0);
    picture.setImage(image.get());
    const long w = nib_operation::kPicture.width, h = nib_operation::kPicture.height;
    for (const bool toScreen : {true, false})
    {
        auto target = plat::Bitmap::Create(w, h, w * 4, true);
        // Starts from transparent pixels, so whatever the view does not paint can be told from
        // white.
        target->Image().fill(Qt::transparent);
        picture.drawRect(*target, {0, 0, w, h}, toScreen);
        // The top is counted up from the lower edge, which matters when the space does not divide
        // evenly. With a height of 101, 91 rows are free: 45 go below the picture and 46 above it.
        const long left = (w - 20) / 2, top = h - (h - 10) / 2 - 10;
        // Two opposite corners of the picture must be red, and the pixels just left of it and just
        // below it must not be. Together they fix its place and size to the pixel.
        EXPECT_EQ(target->Image().pixelColor(static_cast<int>(left), static_cast<int>(top)),
                  QColor(200, 0, 0));
        EXPECT_EQ(target->Image().pixelColor(static_cast<int>(left + 19), static_cast<int>(top + 9)),
                  QColor(200, 0, 0));
        EXPECT_NE(target->Image().pixelColor(static_cast<int>(left - 1), static_cast<int>(top)),
                  QColor(200, 0, 0));
        EXPECT_NE(target->Image().pixelColor(static_cast<int>(left), static_cast<int>(top + 10)),
                  QColor(200, 0, 0));
        // A corner outside the picture shows the ground alone: white for the screen, still
        // transparent otherwise.
        EXPECT_EQ(target->Image().pixelColor(0, 0), toScreen ? QColor(255, 255, 255) : QColor(0, 0, 0, 0));
    }
}

// The picture box shows the program's new-collection picture, centred on white.
TEST_F(OperationSelect, ThePictureBoxShowsTheCollectionPicture)
{
    WithStringTables strings;
    // Set before the controller is made, so that the picture can be found from then on.
    plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
    auto controller = OperationSelectController::_create();
    ASSERT_TRUE(controller);
    const long w = nib_operation::kPicture.width, h = nib_operation::kPicture.height;
    auto target = plat::Bitmap::Create(w, h, w * 4, true);
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            // Drawn from within the modal run, when the dialog is up and its picture box is
            // filled, and before the click that ends it.
            controller->m_picture->drawRect(*target, {0, 0, w, h}, true);
            Click(run, "m_buttonCancel");
        });
    EXPECT_EQ(controller->_doModal(), 3);
    long inked = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            inked += target->Image().pixelColor(x, y) != QColor(255, 255, 255) ? 1 : 0;
    // The picture itself is not compared. More than a tenth of the box must differ from white,
    // which an empty box would fail, while the corner stays white as the margin around a centred
    // picture.
    EXPECT_GT(inked, w * h / 10);
    EXPECT_EQ(target->Image().pixelColor(0, 0), QColor(255, 255, 255));
}

} // namespace
