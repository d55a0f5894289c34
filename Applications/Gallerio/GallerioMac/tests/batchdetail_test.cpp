// The batch output settings window: controls from the record and back after OK, Cancel leaving the
// caller's record alone, and the fitting of labels and pop-ups to their texts.

#include "BatchDetailWindow.h"

#include <QDialog>
#include <QRadioButton>

#include "DialogTestSupport.h"
#include "GfTextManager.h"
#include "nibs/BatchDetailNib.h"

namespace
{

// Gives the tests the string tables and the text measurer that the window itself is created with.
class BatchDetail : public DialogTest
{
protected:
    WithStringTables strings;
    GfTextManager texts;
    // Measures with the same text manager and default font size as the window, so the layout test
    // can derive its expected frames instead of fixing pixel numbers.
    long width(const std::string& text)
    {
        return texts.GetTextSize(XpStringT<char>(text.c_str()), texts.m_defaultFontSize).w;
    }
};

HfExportParameters record(hfDocumentType type, long bits, hfColorSpace space, hfQuality quality)
{
    HfExportParameters p;
    p.SetType(type);
    p.SetBitCount(bits);
    p.SetColorSpace(space);
    p.SetQuality(quality);
    return p;
}

// Loads a record, changes two of the three settings in the modal run and reads all three back
// after OK.
TEST_F(BatchDetail, RecordInControlsAndBackAfterOk)
{
    auto window = BatchDetailWindow::Create(texts);
    const HfExportParameters tiff = record(hfDocumentTypeTIFF, 16, hfColorSpaceAdobeRGB, hfQualityMiddle);
    window->_initialize(&tiff);
    // Column 0 is 8 bit and column 1 is 16 bit, so a 16-bit record selects column 1.
    EXPECT_EQ(window->m_radioBitCount->SelectedColumn(), 1);
    EXPECT_EQ(window->m_popupColorSpace->Control().SelectedTitle(), "Adobe RGB");
    EXPECT_EQ(window->m_popupQuality->Control().SelectedIndex(), 1);
    EXPECT_TRUE(window->m_radioBitCount->View().Frame().width > 0);
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            Outlet(run, "m_radioBitCount")->findChild<QRadioButton*>(QStringLiteral("cell0_0"))->click();
            window->m_popupColorSpace->Control().SelectItem(2);
            Click(run, "m_buttonOk");
        });
    EXPECT_EQ(window->m_window->RunModal(), 1);
    EXPECT_EQ(window->bitCount(), 8);
    EXPECT_EQ(window->colorSpaceAsEnum(), hfColorSpaceWideGamutRGBD50);
    // Quality was left alone in the dialog and must come back as loaded.
    EXPECT_EQ(window->quality(), hfQualityMiddle);

    // JPEG: the bit depth is not offered, the quality is.
    const HfExportParameters jpeg = record(hfDocumentTypeJPEG, 8, hfColorSpaceSRGB, hfQualityHigh);
    // The same window is loaded a second time, so the controls the TIFF record enabled have to be
    // set anew.
    window->_initialize(&jpeg);
    EXPECT_FALSE(static_cast<QWidget*>(window->m_radioBitCount->View().NativeHandle())->isEnabled());
    EXPECT_TRUE(static_cast<QWidget*>(window->m_popupQuality->View().NativeHandle())->isEnabled());
}

TEST_F(BatchDetail, CancelOrCloseAnswerZero)
{
    auto window = BatchDetailWindow::Create(texts);
    const HfExportParameters tiff = record(hfDocumentTypeTIFF, 16, hfColorSpaceSRGB, hfQualityLow);
    for (const bool closeBox : {false, true})
    {
        window->_initialize(&tiff);
        plat::ModalScript::Set(
            [&](plat::ModalRun& run)
            {
                // The change to 8 bit comes first, so that a dismissal that wrote back would show
                // in the record.
                Outlet(run, "m_radioBitCount")->findChild<QRadioButton*>(QStringLiteral("cell0_0"))->click();
                if (closeBox)
                    static_cast<QDialog*>(run.NativeHandle())->close();
                else
                    Click(run, "m_buttonCancel");
            });
        EXPECT_EQ(window->m_window->RunModal(), 0);
        EXPECT_EQ(tiff.GetBitCount(), 16);
    }
}

TEST_F(BatchDetail, LabelsEndNineBeforeTheControls)
{
    auto window = BatchDetailWindow::Create(texts);
    const HfExportParameters tiff = record(hfDocumentTypeTIFF, 8, hfColorSpaceSRGB, hfQualityLow);
    window->_initialize(&tiff);
    // Longer than the other two labels, so this text alone decides where the controls begin.
    window->m_TextColor->SetText("A much longer localised colour space label:");
    window->dialogResize();
    const long M = width("A much longer localised colour space label:");
    // The widest label ends at X - 9 and is M wide, so it starts at M + 27 - 9 - M = 18, the left
    // margin.
    const long X = M + 27;
    for (plat::Label* label :
         {window->m_TextBit.get(), window->m_TextColor.get(), window->m_TextQuality.get()})
    {
        const plat::ViewRect f = label->View().Frame();
        EXPECT_EQ(f.width, width(label->Text()));
        EXPECT_EQ(f.x + f.width, X - 9);
    }
    for (plat::NativeView* view : {&window->m_radioBitCount->View(), &window->m_popupColorSpace->View(),
                                   &window->m_popupQuality->View()})
    {
        EXPECT_EQ(view->Frame().x, X);
    }
    // Resizing moves the radio matrix but keeps its nib width.
    EXPECT_EQ(window->m_radioBitCount->View().Frame().width, nib_batch_detail::kRadio.width);
    // Quality titles that fit: the pop-ups keep their width.
    EXPECT_EQ(window->m_window->Frame().width, X + nib_batch_detail::kQuality.width + 18);

    // A quality title wider than the pop-up.
    const std::string wide = "Maximum quality with the largest files you have ever seen";
    window->m_popupQuality->Control().AddItem(wide);
    window->dialogResize();
    // The pop-up grows to the text plus 20 and the right margin stays 18, hence 38 on top of X and
    // the text.
    EXPECT_EQ(window->m_window->Frame().width, X + width(wide) + 38);
    EXPECT_EQ(window->m_popupQuality->View().Frame().width, width(wide) + 20);
}

} // namespace
