// The converter's zoom on a camera-sized raw file, read thinned and at full size: the ladder, the cap
// of a thinned preview and its warning, and the visible rectangle kept inside the picture.

#include "HfApplication.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfImage.h"
#include "HfNotificationCodes.h"
#include "HfViewSettings.h"
#include "KxfContext.h"
#include "NotificationRecorder.h"
#include "support/HfConverterTabs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace
{

using Rect = XpRectTemplate<long>;
using Operation = std::function<long(HfDocumentController&, XpSharedPtr<HfDocument>)>;

// Put in as the resource text and compared with the prompt's message, so the test knows the
// wording whatever the real strings say.
const char kWarning[] = "Shown at 100 % at most";

// Starts the converter on a 6000 x 4000 raw file, which Open shows thinned or at full size. Tests
// set the view directly, run one controller call and read the notifications from Flush.
class ConverterZoom : public hftest::ConverterTabs
{
protected:
    void SetUp() override
    {
        // Calls the base class further up and not ConverterTabs, because the strings and the
        // prepared answer have to be in place before Start runs.
        hftest::ApplicationTest::SetUp();
        Resource("Strings_GA.xml", {});
        Resource("Strings.xml", {{"Warnings/Development/ScalingAsMabiki", kWarning}});
        m_answerer.Answer(kWarning, xfPromptButtonOK);
        Start(HfProgramKind::Converter);
        raw = Write("DSC00001.ZRW", hftest::ThreeVersionZrw(6000, 4000));
    }
    void TearDown() override
    {
        // The recorder is a member and would otherwise outlive the converter, since members are
        // destroyed after TearDown.
        recorder.reset();
        ConverterTabs::TearDown();
    }

    XpSharedPtr<HfDocument> Open(long mode)
    {
        // The mode must be set before the file is shown, as it decides at which size the raw data
        // is read.
        HfGetApplication()->SetCurrentMabikiMode(mode);
        XpSharedPtr<HfDocument> document = Show(raw);
        if (document)
        {
            EXPECT_EQ(document->GetKXF()->IsHalfSize(), mode == 1);
        }
        // A new recorder for each opened document leaves out whatever opening it announced.
        recorder.reset(new NotificationRecorder);
        return document;
    }
    // Zoom changes and warnings since the last call.
    struct Seen
    {
        int zoomed = 0, warned = 0;
    };
    Seen Flush()
    {
        Seen seen;
        for (const XpSharedPtr<HfNotification>& n : recorder->Flush())
        {
            seen.zoomed += n->GetId() == hfNotifyZoomChanged ? 1 : 0;
            if (n->GetId() == hfNotifyScalingAsMabiki)
            {
                ++seen.warned;
                const auto* prompt = dynamic_cast<HfNotificationWarning*>(n.get());
                // The warning must offer OK and nothing else, which the button mask isolates from
                // the other prompt flags.
                EXPECT_TRUE(prompt != nullptr && (prompt->GetPromptType() & xfPromptButtonMask) == xfPromptButtonOK &&
                            hftest::S(prompt->GetMessage()) == kWarning);
            }
        }
        return seen;
    }

    std::string raw;
    std::unique_ptr<NotificationRecorder> recorder;
};

Operation In()
{
    return [](HfDocumentController& c, XpSharedPtr<HfDocument> d) { return c.ZoomIn(d); };
}
Operation Out()
{
    return [](HfDocumentController& c, XpSharedPtr<HfDocument> d) { return c.ZoomOut(d); };
}
Operation InAt(double x, double y)
{
    return [x, y](HfDocumentController& c, XpSharedPtr<HfDocument> d) { return c.ZoomInWithCenterPoint(d, x, y); };
}
Operation OutAt(double x, double y)
{
    return [x, y](HfDocumentController& c, XpSharedPtr<HfDocument> d) { return c.ZoomOutWithCenterPoint(d, x, y); };
}
// The flag is handed on to SetZoomRatio. On a thinned picture it also decides whether the ratio is
// doubled, as the table below shows.
Operation Ratio(double ratio, bool warn)
{
    return [ratio, warn](HfDocumentController& c, XpSharedPtr<HfDocument> d) { return c.SetZoomRatio(d, ratio, warn); };
}
Operation Hundred()
{
    return [](HfDocumentController& c, XpSharedPtr<HfDocument> d) { return c.Zoom100Percent(d); };
}

// One controller call with the ratio and mode before it, and the ratio, number of warnings and
// mode expected after it.
struct Case
{
    const char* what;
    long mode; // 1: thinned
    double from;
    hfZoomMode zoomMode;
    Operation operation;
    double to;
    int warned;
    hfZoomMode zoomModeAfter;
};

TEST_F(ConverterZoom, LadderCapAndWarningAtBothSizes)
{
    const hfZoomMode free = hfZoomModeFree, hundred = hfZoomModeActualPixels;
    // Zooming moves to the next step: 0.3 goes up to 1/3 and 0.2 down to 1/6, while 4 and 0.125
    // are the ends. A thinned picture stops at 1. There 0.25 is doubled to 0.5, and 0.75 would
    // become 1.5, so it is cut to 1 with a warning. Pressing 100 % again keeps the ratio but still
    // warns when thinned.
    const Case cases[] = {
        {"in from 0.3", 0, 0.3, free, In(), 1.0 / 3, 0, free},
        {"in from 0.5", 0, 0.5, free, In(), 1.0, 0, free},
        {"in from 1", 0, 1.0, free, In(), 2.0, 0, free},
        {"in from 3.5", 0, 3.5, free, In(), 4.0, 0, free},
        {"in from 4", 0, 4.0, free, In(), 4.0, 0, free},
        {"in below the ladder", 0, 0.04, free, In(), 0.04, 0, free},
        {"in about a point", 0, 0.25, free, InAt(10, 10), 1.0 / 3, 0, free},
        {"out from 4", 0, 4.0, free, Out(), 3.0, 0, free},
        {"out from 1", 0, 1.0, free, Out(), 0.5, 0, free},
        {"out from 0.2", 0, 0.2, free, Out(), 1.0 / 6, 0, free},
        {"out from 0.125", 0, 0.125, free, Out(), 0.125, 0, free},
        {"out about a point from 0.125", 0, 0.125, free, OutAt(10, 10), 0.125, 0, free},
        {"full size: 0.75 kept", 0, 0.5, free, Ratio(0.75, true), 0.75, 0, free},
        {"full size: 100 %", 0, 0.5, free, Hundred(), 1.0, 0, hundred},
        {"full size: 100 % again", 0, 0.5, hundred, Hundred(), 0.5, 0, hundred},
        {"thinned: in from 0.5", 1, 0.5, free, In(), 1.0, 0, free},
        {"thinned: in from 1", 1, 1.0, free, In(), 1.0, 1, free},
        {"thinned: in about a point from 1", 1, 1.0, free, InAt(10, 10), 1.0, 1, free},
        {"thinned: out from 1", 1, 1.0, free, Out(), 0.5, 0, free},
        {"thinned: 0.25 doubled", 1, 0.2, free, Ratio(0.25, true), 0.5, 0, free},
        {"thinned: 0.75 doubled", 1, 0.2, free, Ratio(0.75, true), 1.0, 1, free},
        {"thinned: 0.75 as it is", 1, 0.2, free, Ratio(0.75, false), 0.75, 0, free},
        {"thinned: 100 %", 1, 0.5, free, Hundred(), 1.0, 1, hundred},
        {"thinned: 100 % again", 1, 0.5, hundred, Hundred(), 0.5, 1, hundred},
    };
    // The mode is the outer loop, so the raw file is opened once for each size and the cases of
    // that size share the document.
    for (const long mode : {0L, 1L})
    {
        const XpSharedPtr<HfDocument> document = Open(mode);
        ASSERT_TRUE(document);
        HfViewSettings& view = *document->GetViewSettings();
        const Rect valid = document->GetImage(hfImageTypeMain)->GetValidImageRect(hfPixmapTypeCache7,
                                                                                  hfImageResolutionConverterFull);
        // Thinning halves both sides: 6000 x 4000 at mode 0 and 3000 x 2000 at mode 1.
        ASSERT_EQ(valid, Rect(0, 0, 6000 / (mode + 1), 4000 / (mode + 1)));
        for (const Case& c : cases)
        {
            if (c.mode != mode)
                continue;
            SCOPED_TRACE(c.what);
            view.SetZoomRatio(c.from);
            view.SetZoomMode(c.zoomMode);
            // This 1600 x 1200 rectangle lies inside the picture at both sizes, so one that sticks
            // out afterwards was caused by the operation.
            view.SetVisibleRect(Rect(1000, 500, 2600, 1700));
            // Throws away what setting up the view may have announced.
            Flush();
            EXPECT_EQ(c.operation(*HfGetDocumentController(), document), 0);
            EXPECT_DOUBLE_EQ(view.GetZoomRatio(), c.to);
            EXPECT_EQ(view.GetZoomMode(), c.zoomModeAfter);
            const Seen seen = Flush();
            EXPECT_EQ(seen.warned, c.warned);
            // An exact comparison is fine here, since rows that keep their ratio use the same
            // literal twice. An unchanged ratio must not be announced, even when a warning was.
            EXPECT_EQ(seen.zoomed, c.to != c.from ? 1 : 0);
            Rect inside;
            // A rectangle equals its intersection with the picture exactly when no part of it lies
            // outside.
            inside.Intersect(view.GetVisibleRect(), valid);
            EXPECT_EQ(inside, view.GetVisibleRect());
        }
    }
}

// The ratio of 100 % is kept on the stack once, and a second press leaves the view as it is.
TEST_F(ConverterZoom, HundredPercentTwiceChangesNothingTheSecondTime)
{
    // Full size, so the cap and the warning of a thinned picture stay out of this test.
    const XpSharedPtr<HfDocument> document = Open(0);
    ASSERT_TRUE(document);
    HfViewSettings& view = *document->GetViewSettings();
    view.SetZoomRatio(0.25);
    view.SetVisibleRect(Rect(0, 0, 1600, 1200));
    ASSERT_EQ(HfGetDocumentController()->Zoom100Percent(document), 0);
    const Rect visible = view.GetVisibleRect();
    // From 0.25 to 1 is a factor of 4, so 1600 x 1200 shrinks to 400 x 300 around the same centre
    // (800, 600), which gives 600 to 1000 across and 450 to 750 down.
    EXPECT_EQ(visible, Rect(600, 450, 1000, 750));
    ASSERT_EQ(HfGetDocumentController()->Zoom100Percent(document), 0);
    EXPECT_DOUBLE_EQ(view.GetZoomRatio(), 1.0);
    EXPECT_EQ(view.GetVisibleRect(), visible);
    // The ratio from before the first press is on top; had the second press stored one as well,
    // 1.0 would come out here.
    EXPECT_DOUBLE_EQ(view.PopZoomRatio(), 0.25);
}

} // namespace
