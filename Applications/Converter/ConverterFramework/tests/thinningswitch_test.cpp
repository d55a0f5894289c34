// Switching a shown raw file between its thinned and its full-size preview: what the user made of the
// tab survives, and documents with nothing to switch stay as they are.

#include "HfApplication.h"
#include "HfConvertManager.h"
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

// Both images of a thinned raw file still converting on every worker when the preview size changes,
// again and again: each switch ends, and the tab is the same one at the end.
TEST_F(ThinningSwitch, SwitchesWhileBothImagesConvertOnEveryWorker)
{
    HfConvertManager::SetWorkerCountForTesting(8);
    HfGetApplication()->SetCurrentMabikiMode(1);
    const XpSharedPtr<HfDocument> document = Show(Write("DSC00002.ZRW", hftest::ThreeVersionZrw(600, 400, 160, 120)));
    ASSERT_TRUE(document);
    HfImage& image = *document->GetImage(hfImageTypeMain);
    image.GetDevelopmentParameters()->userExposure += 3;
    const std::vector<std::uint8_t> parameters = Stored(image.GetDevelopmentParameters());
    document->GetImageSelection()->SetSelection(hfImageTypeMain, Rect(10, 20, 110, 220));

    HfDocumentController& controller = *HfGetDocumentController();
    const auto requestBoth = [&] {
        for (const hfImageType type : {hfImageTypeMain, hfImageTypeDualPreview})
        {
            HfDocumentController::hfNeedPixmapParameters request;
            request.m_imageType = type;
            request.m_resolution = hfImageResolutionConverterFull;
            request.m_effectFlags = 7;
            controller.NeedPixmap(document, request, false);
        }
    };
    // The race is between the switch and the workers: the thread checker needs many rounds to see it,
    // a plain build only has to show that every switch ends with the document whole.
#if defined(__SANITIZE_THREAD__)
    constexpr int kSwitches = 200;
#else
    constexpr int kSwitches = 50;
#endif
    for (int i = 0; i < kSwitches; ++i)
    {
        requestBoth();
        ASSERT_EQ(Switch(document, i % 2 == 0 ? 0 : 1), 0) << "switch " << i;
        ASSERT_TRUE(document->IsValid()) << "switch " << i;
    }
    // An even count of switches: thinned again, as at the start.
    requestBoth();
    HfGetConvertManager()->WaitUntilIdle();
    EXPECT_TRUE(document->GetKXF()->IsHalfSize());
    EXPECT_EQ(document->GetImageSelection()->GetSelection(), Rect(10, 20, 110, 220));
    EXPECT_EQ(Stored(image.GetDevelopmentParameters()), parameters);
    HfGetDocumentController()->CloseDocument(document);
    HfConvertManager::SetWorkerCountForTesting(0);
}

} // namespace
