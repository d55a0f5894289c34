// Switching a shown raw file between its thinned and its full-size preview: what the user made of the
// tab survives, and documents with nothing to switch stay as they are.

#include "HfApplication.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfImage.h"
#include "HfViewSettings.h"
#include "KxfContext.h"
#include "NotificationRecorder.h"
#include "XpIniDict.h"
#include "support/HfConverterTabs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Rect = XpRectTemplate<long>;

using hftest::Stored;

class ThinningSwitch : public hftest::ConverterTabs
{
protected:
    long Switch(const XpSharedPtr<HfDocument>& document, long mode)
    {
        HfGetApplication()->SetCurrentMabikiMode(mode);
        return HfGetDocumentController()->ChangeMabikiMode(document, mode);
    }
};

TEST_F(ThinningSwitch, TheSelectionFollowsTheScaleAndTheParametersStay)
{
    HfGetApplication()->SetCurrentMabikiMode(1);
    const XpSharedPtr<HfDocument> document = Show(Write("DSC00001.ZRW", hftest::ThreeVersionZrw(6000, 4000)));
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->GetKXF()->IsHalfSize());
    HfImage& image = *document->GetImage(hfImageTypeMain);
    image.GetDevelopmentParameters()->userExposure += 5;
    const std::vector<std::uint8_t> parameters = Stored(image.GetDevelopmentParameters());
    document->GetImageSelection()->SetSelection(hfImageTypeMain, Rect(10, 20, 110, 220));

    // Already thinned: nothing to do.
    NotificationRecorder recorder;
    EXPECT_EQ(Switch(document, 1), 0);
    EXPECT_TRUE(recorder.Flush().empty());

    struct Step
    {
        long mode;
        Rect selection, valid;
    };
    const Step steps[] = {{0, Rect(20, 40, 220, 440), Rect(0, 0, 6000, 4000)},
                          {1, Rect(10, 20, 110, 220), Rect(0, 0, 3000, 2000)}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.mode);
        ASSERT_EQ(Switch(document, step.mode), 0);
        EXPECT_TRUE(document->IsValid());
        ASSERT_NE(document->GetKXF(), nullptr);
        EXPECT_EQ(document->GetKXF()->IsHalfSize(), step.mode == 1);
        EXPECT_EQ(HfGetDocumentManager()->GetActiveDocument(), document);
        EXPECT_EQ(document->GetImageSelection()->GetSelection(), step.selection);
        EXPECT_EQ(image.GetValidImageRect(hfPixmapTypeCache7, hfImageResolutionConverterFull), step.valid);
        EXPECT_EQ(Stored(image.GetDevelopmentParameters()), parameters);
    }
}

TEST_F(ThinningSwitch, APictureFileHasNothingToSwitch)
{
    const XpSharedPtr<HfDocument> document = Show(Write("photo.JPG", rawfixture::SolidJpeg(64, 48, {10, 200, 30})));
    ASSERT_TRUE(document);
    NotificationRecorder recorder;
    for (const long mode : {0L, 1L})
        EXPECT_EQ(Switch(document, mode), 0);
    EXPECT_TRUE(recorder.Flush().empty());
    EXPECT_TRUE(document->IsValid());
}

} // namespace
