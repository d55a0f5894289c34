// The development view over a shown raw tab: the working copy and its getters, the notifications it
// answers, development edits as history entries, tone-curve editing and the histogram's source.

#include "Adjuster.h"
#include "HfApplication.h"
#include "HfCommand.h"
#include "HfConfiguration.h"
#include "HfConverterCommands.h"
#include "HfDocumentController.h"
#include "HfDocument.h"
#include "HfDocumentCommands.h"
#include "HfImage.h"
#include "HfObject.h"
#include "HfViewDevelopment.h"
#include "HfVersion.h"
#include "HfViewSettings.h"
#include "NotificationRecorder.h"
#include "XfWholeView.h"
#include "XpIniDict.h"
#include "support/HfConverterTabs.h"
#include "support/HfUiRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

using hftest::ConverterTabs;
using hftest::UiRecorder;
using tavu_morvane::Adjuster;

// Builds a fresh notification around a document, a code and an optional object. Most cases pass
// the result straight to the view's Update, so the answer can be checked on the next line without
// waiting for a delivery. A new one is made per call because WasApplied is read back from the
// object itself.
XpSharedPtr<HfNotification> Internal(XpSharedPtr<HfDocument> document, hfNotificationCode code,
                                     XpSharedPtr<HfObject> object = XpSharedPtr<HfObject>())
{
    return XpSharedPtr<HfNotification>(new HfNotificationInternal(std::move(document), code, std::move(object),
                                                                  false, false));
}

// This one text is the resource string, the key the answerer matches and the key Asked counts by,
// so all three must go on using the constant.
const char kChangeColorMode[] = "Change the colour mode?";

// The fixture keeps a real view over a started application. A case reaches the view in two ways:
// posted notifications, which need Settle before their effect may be checked, and a direct Update,
// which has taken effect when it returns.
class DevelopmentView : public ConverterTabs
{
protected:
    // Strings and prompt answers are registered before Start, and the recorder and the view come
    // after it. The ApplicationTest step is called directly because this fixture supplies its own
    // resources and start, while TearDown still goes through ConverterTabs.
    void SetUp() override
    {
        // The texts of the converter's tabs this file opens, and the colour-mode question (No unless a
        // case says otherwise).
        hftest::ApplicationTest::SetUp();
        Resource("Strings_GA.xml", {});
        Resource("Strings.xml", {{"Messages/DocumentRead/OpenJPEGFileAtFirst", "JPEG opened"},
                                 {"Messages/Develop/ChangeColorMode", kChangeColorMode}});
        m_answerer.Answer("JPEG opened", xfPromptButtonOK);
        m_answerer.Answer(kChangeColorMode, xfPromptButtonNo);
        Start(HfProgramKind::Converter);
        m_recorder = std::make_unique<NotificationRecorder>();
        m_view = std::make_unique<XfWhole<HfViewDevelopment>>();
        m_ui.Attach(*m_view);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the view goes first, then the recorder, and
        // the application they both depend on last.
        m_view.reset();
        m_recorder.reset();
        ConverterTabs::TearDown();
    }

    // A shown raw tab the view has taken up.
    XpSharedPtr<HfDocument> ShowRaw()
    {
        // The file carries three versions at 600 x 400, which the version and thumbnail cases
        // count on. A function that returns a value cannot use ASSERT, so the check here is an
        // EXPECT and callers test the returned pointer themselves.
        XpSharedPtr<HfDocument> document = Show(Write("DSC00001.ZRW", hftest::ThreeVersionZrw(600, 400)));
        Settle();
        EXPECT_EQ(m_view->GetDocument().get(), document.get());
        return document;
    }
    // Every notification posted so far has been delivered.
    void Settle() { m_recorder->Flush(); }

    // A copy of the document's settings, read as the conversions read them.
    Adjuster DocumentAdjuster(HfDocument& document)
    {
        // The settings are copied while the read lock is held, so the caller can compare them
        // after the unlock without seeing a half-written edit.
        document.ReadLock();
        const Adjuster settings(*document.GetImage(hfImageTypeMain)->GetDevelopmentParameters().GetCurrentAdjuster());
        document.ReadUnlock();
        return settings;
    }
    // The document's settings changed behind the view's back.
    template <class Change>
    void EditDocument(HfDocument& document, Change change)
    {
        // Notifications still queued are delivered first, so no late refresh carries this edit
        // into the view. The write goes past the command history and posts nothing itself: the
        // undo list stays as it was and the view's working copy is now behind the document.
        Settle();
        document.WriteLock();
        change(*document.GetImage(hfImageTypeMain)->GetDevelopmentParameters().GetCurrentAdjuster());
        document.WriteUnlock();
    }
    // The document's settings changed behind the view's back, then taken up as after a re-development.
    void Redeveloped(const XpSharedPtr<HfDocument>& document)
    {
        // The queue is emptied first, then the refresh is handed over directly, so the working
        // copy matches the document when this returns.
        Settle();
        m_view->Update(Internal(document, hfNotifyDevelopAgain));
    }
    // One undo step as the cases compare it: the code of the edit, and whether the step is still
    // open, as it is in the middle of a slider drag.
    struct Entry
    {
        hfNotificationCode code;
        bool unfinished;
    };
    // Lists the undo steps, oldest first, and undoes nothing. An open edit sits in the history
    // inside a HfCommandUnfinished, so its code is read from the wrapped command; open and
    // finished edits can then be compared by the same code.
    std::vector<Entry> Undo(HfDocument& document)
    {
        std::vector<Entry> entries;
        HfCommandHistory& history = *document.GetCommandHistory();
        for (long i = 0; i < history.GetUndoCommandCount(); ++i)
        {
            const XpSharedPtr<HfCommand> command = history.GetCommandByIndex(i);
            const auto* wrapper = dynamic_cast<HfCommandUnfinished*>(command.get());
            entries.push_back({wrapper != nullptr ? wrapper->GetCommand()->GetId() : command->GetId(),
                               wrapper != nullptr});
        }
        return entries;
    }

    HfDevelopmentParameters& Parameters(HfDocument& document)
    {
        return document.GetImage(hfImageTypeMain)->GetDevelopmentParameters();
    }
    HfVersionManager& Versions(HfDocument& document) { return *document.GetVersionManager(); }
    // Changes the stored mode and leaves the view's working copy at its old one. Cases that need
    // the two to differ depend on this; Redeveloped brings them together again.
    void SetMode(HfDocument& document, int mode)
    {
        EditDocument(document, [mode](Adjuster& a) {
            a.userWhiteBalanceMode = static_cast<tavu_morvane::white_balance>(mode);
        });
    }
    // A view made afresh, taking up the shown document.
    void FreshView(const XpSharedPtr<HfDocument>& document)
    {
        // The new view starts without a remembered white-balance preset, which is why the preset
        // cases ask for one. It is not attached to the interface recorder, so m_ui does not count
        // its updates. The ASSERT below leaves this helper alone, not the calling test.
        Settle();
        m_view = std::make_unique<XfWhole<HfViewDevelopment>>();
        m_view->Update(Internal(document, hfNotifyDocumentLoaded));
        ASSERT_EQ(m_view->GetDocument().get(), document.get());
    }
    // A colour mode of the document other than its current one.
    hfColorMode OtherColorMode(HfDocument& document)
    {
        // Answers vivid unless the document is already vivid, and real in that case, so a switch
        // to the result is a true change whatever the file starts with.
        const hfColorMode present = Parameters(document).GetCurrentColorMode();
        return present == xpColorModeVivid ? xpColorModeReal : xpColorModeVivid;
    }

    // The display cache of levels 0 and 1 converted as an image pane asks for it after a change with
    // these effects; the pixels of both levels, once the conversion was announced.
    using Pixels = std::vector<std::vector<unsigned char>>;
    // Asks for the conversion, waits for its end and its announcement, then copies the bytes of
    // both levels. The flushes on the way take in every waiting notification, so a caller that
    // wants the effect flags of an edit must collect them before calling this.
    Pixels Display(const XpSharedPtr<HfDocument>& document, hfDevelopmentEffectFlags effects)
    {
        HfDocumentController::hfNeedPixmapParameters request;
        request.m_pixmapType = hfPixmapTypeCache7;
        request.m_imageType = hfImageTypeMain;
        request.m_colorSpace = hfColorSpaceSRGB;
        request.m_resolution = hfImageResolutionThumbnail;
        request.m_singleResolution = false;
        request.m_effectFlags = effects;
        request.m_oobFlags = 0;
        const XpSharedPtr<HfTransaction> transaction =
            HfGetDocumentController()->NeedPixmap(document, request, false);
        // Without a transaction there is nothing to wait for, and the cache is read as it stands.
        if (transaction)
        {
            EXPECT_EQ(transaction->WaitComplete(60), 0);
            // Announced a little after the end; a lagging announcement would refresh the view later.
            bool announced = false;
            // Up to 200 rounds with a pause of 10 ms give the announcement about two seconds to
            // arrive. The loop ends at the first one seen.
            for (int round = 0; round < 200 && !announced; ++round)
            {
                for (const XpSharedPtr<HfNotification>& seen : m_recorder->Flush())
                    announced = announced || seen->GetId() == hfNotifyConversionComplete;
                if (!announced)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(announced);
        }
        Pixels pixels;
        // The buffers are copied under the read lock, so no conversion can write to them halfway
        // through.
        document->ReadLock();
        for (const hfImageResolution level : {hfImageResolutionIcon, hfImageResolutionThumbnail})
        {
            const XpSharedPtr<HfPixmap> cache =
                document->GetImage(hfImageTypeMain)->GetPixmap(hfPixmapTypeCache7, level);
            // A missing level is reported here without ending the helper. The null pointer then
            // gives an empty vector for that level, so the result still has two elements.
            EXPECT_TRUE(cache && cache->GetTileArray().IsValid() && cache->GetBuffer() != nullptr) << level;
            const auto* bytes = static_cast<const unsigned char*>(cache ? cache->GetBuffer() : nullptr);
            pixels.emplace_back(bytes, bytes != nullptr ? bytes + cache->GetBufferBytes() : bytes);
        }
        document->ReadUnlock();
        return pixels;
    }

    // Created after the application has started and released before it ends. It serves both as the
    // means of waiting for deliveries and as the list of what was delivered.
    std::unique_ptr<NotificationRecorder> m_recorder;
    std::unique_ptr<XfWhole<HfViewDevelopment>> m_view;
    UiRecorder m_ui;
};

// Before any document the getters still answer. The white-balance mode -1 stands for no radio
// chosen, the preset is 4, and the four curve colours exist although there are no curves to draw
// with them.
TEST_F(DevelopmentView, AFreshViewAnswersItsDefaults)
{
    HfViewDevelopment& view = *m_view;
    EXPECT_EQ(view.GetExposure(), 0);
    EXPECT_EQ(view.GetWhiteBalanceMode(), -1);
    EXPECT_EQ(view.GetWhiteBalancePreset(), 4);
    EXPECT_EQ(view.GetToneCurveCount(), 0);
    EXPECT_EQ(view.GetCurrentToneCurve(), nullptr);
    EXPECT_EQ(view.GetColorModeCount(), 0u);
    EXPECT_FALSE(view.CanAddToneCurvePoint());
    // The -5 is a marker: finding it again shows that GetTRE leaves its outputs alone when there
    // is no document.
    long tre[4] = {-5, -5, -5, -5};
    view.GetTRE(tre[0], tre[1], tre[2], tre[3]);
    EXPECT_EQ(tre[0], -5);
    unsigned char rgb[3] = {1, 2, 3};
    view.GetToneCurveColor(0, rgb[0], rgb[1], rgb[2]);
    EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{255, 0, 0}));
    view.GetToneCurveColor(3, rgb[0], rgb[1], rgb[2]);
    EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{0, 0, 0}));
    // Positions past the list answer nothing and leave the outputs alone.
    for (long position : {-1L, 4L, 100L})
    {
        // The 7 is written afresh for each position, so an output touched for -1, 4 or 100 would
        // show. Valid positions run from 0 to 3, which makes 4 the first one past the end.
        rgb[0] = 7;
        view.GetToneCurveColor(position, rgb[0], rgb[1], rgb[2]);
        EXPECT_EQ(rgb[0], 7);
        EXPECT_EQ(view.GetToneCurve(position), nullptr);
    }
    // Nothing to edit: no setter reaches a document.
    view.SetExposure(10);
    // Nothing is compared after these calls. The case passes if they return without a document to
    // work on.
    view.ApplyDevelopment();
    view.UpdateToneCurves();
}

TEST_F(DevelopmentView, ALoadedTabIsTakenUpAndAnswersFromItsSettings)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    HfViewDevelopment& view = *m_view;
    EXPECT_EQ(view.GetExposure(), DocumentAdjuster(*document).userExposure);
    EXPECT_EQ(view.GetToneCurveCount(), 4);
    ASSERT_NE(view.GetCurrentToneCurve(), nullptr);
    EXPECT_GT(view.GetColorModeCount(), 0u);
    // The count itself is the first index past the list and answers 0.
    EXPECT_EQ(view.GetColorMode(view.GetColorModeCount()), 0);
    EXPECT_GT(m_ui.Count(hfNotifyDocumentLoaded), 0);

    // A load of a document that is not the shown one is left alone.
    XfWhole<HfViewDevelopment> other;
    // Opening a JPEG makes it the shown document, so the raw document's load notification is now
    // out of date. The second view must refuse it, which shows as WasApplied staying false.
    ASSERT_TRUE(Show(Write("photo.JPG", rawfixture::SolidJpeg(64, 48, {10, 200, 30}))));
    Settle();
    const XpSharedPtr<HfNotification> stale = Internal(document, hfNotifyDocumentLoaded);
    other.Update(stale);
    EXPECT_FALSE(stale->WasApplied());
    EXPECT_NE(other.GetDocument().get(), document.get());
}

TEST_F(DevelopmentView, WhiteBalanceAndNoiseReductionAreShownThroughTheirTables)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    HfViewDevelopment& view = *m_view;
    // The stored mode, the radio it lights (-1 for none) and the answer of GetWhiteBalancePreset.
    struct WhiteBalanceCase
    {
        int mode;
        long radio, popup;
    };
    // Mode 7 is a preset: radio 3, pop-up 7. Mode 1 straight after it gives 13 and not 7, so a
    // preset merely seen in a document is not remembered. Modes 14 and 0 light no radio, and 15
    // lights the preset radio but shows 4.
    for (const WhiteBalanceCase& c : {WhiteBalanceCase{7, 3, 7}, {1, 0, 13}, {14, -1, 13}, {0, -1, 13},
                                      {2, 1, 13}, {3, 2, 13}, {13, 3, 13}, {15, 3, 4}})
    {
        SCOPED_TRACE(c.mode);
        EditDocument(*document, [&](Adjuster& a) { a.userWhiteBalanceMode = static_cast<tavu_morvane::white_balance>(c.mode); });
        Redeveloped(document);
        EXPECT_EQ(view.GetWhiteBalanceMode(), c.radio);
        EXPECT_EQ(view.GetWhiteBalancePreset(), c.popup);
    }
    struct NrCase
    {
        int enable, amount, chroma, edge;
        long option;
    };
    // Noise reduction switched off gives option 0 even with amounts of 5. Switched on, it gives 1
    // when all three amounts are 0 and 2 as soon as one of them is not: {1, 0, 3, 0} gives 2.
    for (const NrCase& c : {NrCase{1, 0, 0, 0, 1}, {1, 3, 0, 0, 2}, {1, 0, 3, 0, 2}, {1, 0, 0, 3, 2},
                            {0, 0, 0, 0, 0}, {0, 5, 5, 5, 0}})
    {
        // Puts the four values into one decimal number for the failure message: enabled with a
        // chroma of 3 reads 1030.
        SCOPED_TRACE(c.amount + 10 * c.chroma + 100 * c.edge + 1000 * c.enable);
        EditDocument(*document, [&](Adjuster& a) {
            a.userEnableNR = c.enable;
            a.userNRAmount = c.amount;
            a.userNRChroma = c.chroma;
            a.userNREdge = c.edge;
        });
        // This refresh goes through the versions notification instead of the re-development one,
        // so both are shown to renew the working copy. UpdateNrOption then works the option out
        // again and must agree with it.
        m_view->Update(Internal(document, hfNotifyVersionsChanged));
        EXPECT_EQ(view.GetViewNrOption(), c.option);
        view.UpdateNrOption();
        EXPECT_EQ(view.GetViewNrOption(), c.option);
    }
}

TEST_F(DevelopmentView, ClosingKeepsTheLastSettingsButNoCurves)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    EditDocument(*document, [](Adjuster& a) { a.userExposure = 33; });
    Redeveloped(document);
    // Only the view is told of a closing; the tab itself stays open. The view lets go of the
    // document, its curves and its colour modes but keeps the plain values, so the exposure still
    // reads 33.
    const XpSharedPtr<HfNotification> closed = Internal(document, hfNotifyDocumentClosed);
    m_view->Update(closed);
    EXPECT_FALSE(closed->WasApplied());
    EXPECT_FALSE(m_view->GetDocument());
    EXPECT_EQ(m_view->GetExposure(), 33);
    EXPECT_EQ(m_view->GetToneCurveCount(), 0);
    EXPECT_EQ(m_view->GetCurrentToneCurve(), nullptr);
    EXPECT_EQ(m_view->GetColorModeCount(), 0u);
}

TEST_F(DevelopmentView, PickUpEndsOnlyForADocumentsZoomOrModeChange)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    const auto picking = static_cast<hfPickUpColorMode>(2);
    document->GetViewSettings()->SetPickUpColorMode(picking);
    // A mode change that names no document must not end the picking: the notification stays
    // unapplied and the mode stays 2.
    const XpSharedPtr<HfNotification> bare = Internal(XpSharedPtr<HfDocument>(), hfNotifyOperationModeChanged);
    m_view->Update(bare);
    EXPECT_FALSE(bare->WasApplied());
    EXPECT_EQ(m_view->GetPickUpColorMode(), 2);
    for (const hfNotificationCode code : {hfNotifyOperationModeChanged, hfNotifyZoomChanged})
    {
        // The mode is armed again in each round, because the notification of the round before has
        // reset it to 0.
        document->GetViewSettings()->SetPickUpColorMode(picking);
        const XpSharedPtr<HfNotification> changed = Internal(document, code);
        m_view->Update(changed);
        EXPECT_TRUE(changed->WasApplied());
        EXPECT_EQ(m_view->GetPickUpColorMode(), 0);
    }
}

TEST_F(DevelopmentView, APickedRectangleBecomesAGreyPoint)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    const size_t postedBefore = m_ui.Posted().size();
    // Left and right are both 10, so the rectangle has no width. The view takes the notification
    // and makes no history entry, but one more message reaches the interface recorder.
    const XpSharedPtr<HfNotification> empty = Internal(
        document, hfNotifyColorPickedUp,
        XpSharedPtr<HfObject>(new HfData<XpRectTemplate<long>>(XpRectTemplate<long>(10, 20, 10, 40))));
    m_view->Update(empty);
    EXPECT_TRUE(empty->WasApplied());
    EXPECT_TRUE(Undo(*document).empty());
    EXPECT_EQ(m_ui.Posted().size(), postedBefore + 1);

    // The same rectangle with a width of 20. It becomes one finished entry without a call to
    // ApplyDevelopment, since a pick is a single step and not a drag.
    const XpSharedPtr<HfNotification> picked = Internal(
        document, hfNotifyColorPickedUp,
        XpSharedPtr<HfObject>(new HfData<XpRectTemplate<long>>(XpRectTemplate<long>(10, 20, 30, 40))));
    m_view->Update(picked);
    ASSERT_EQ(Undo(*document).size(), 1u);
    EXPECT_EQ(Undo(*document)[0].code, hfCommandIdWhiteBalancePicked);
    EXPECT_FALSE(Undo(*document)[0].unfinished);
    const Adjuster adjuster = DocumentAdjuster(*document);
    EXPECT_EQ(adjuster.userWhiteBalanceMode, 3);
    // The rectangle's right and bottom edges lie outside it, while the stored grey point names its
    // last pixel: 30 and 40 are written as 29 and 39.
    EXPECT_EQ(std::vector<int>({adjuster.userGrayPointX0, adjuster.userGrayPointY0, adjuster.userGrayPointX1,
                                adjuster.userGrayPointY1}),
              (std::vector<int>{10, 20, 29, 39}));

    // Another kind of object changes nothing but ends the delivery.
    const XpSharedPtr<HfNotification> wrong =
        Internal(document, hfNotifyColorPickedUp, XpSharedPtr<HfObject>(new HfData<long>(5)));
    m_view->Update(wrong);
    EXPECT_TRUE(wrong->WasApplied());
    EXPECT_EQ(Undo(*document).size(), 1u);
}

TEST_F(DevelopmentView, SliderEditsBecomeOneEntryPerDragAndCode)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    HfViewDevelopment& view = *m_view;
    // Setting the value already present must not open an entry.
    view.SetExposure(view.GetExposure());
    EXPECT_TRUE(Undo(*document).empty());

    const long start = view.GetExposure();
    // Three steps of the same slider fold into one open entry that carries the last value.
    // ApplyDevelopment then finishes that entry in place, so the count stays 1 and the document
    // holds start + 3.
    for (long step = 1; step <= 3; ++step)
        view.SetExposure(start + step);
    ASSERT_EQ(Undo(*document).size(), 1u);
    EXPECT_TRUE(Undo(*document)[0].unfinished);
    view.ApplyDevelopment();
    ASSERT_EQ(Undo(*document).size(), 1u);
    EXPECT_EQ(Undo(*document)[0].code, hfCommandIdExposure);
    EXPECT_FALSE(Undo(*document)[0].unfinished);
    EXPECT_EQ(DocumentAdjuster(*document).userExposure, start + 3);

    // The exposure entry is still open when the contrast changes. A different code cannot join it,
    // so a new entry begins and the history holds three: the finished exposure, the second
    // exposure and the contrast.
    view.SetExposure(start + 10);
    view.SetContrast(view.GetContrast() + 5);
    const std::vector<Entry> entries = Undo(*document);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].code, hfCommandIdExposure);
    EXPECT_EQ(entries[2].code, hfCommandIdContrast);
    view.ApplyDevelopment();

    // Shading with nothing to change, and the highlight colour as a finished step.
    Settle();
    const size_t before = Undo(*document).size();
    // A value of -1 leaves that shading parameter as it is, so neither call has anything to
    // record.
    view.SetShadingPeripheral(-1);
    view.SetShadingParam(-1, -1, -1);
    EXPECT_EQ(Undo(*document).size(), before);
    view.SetHighlightColor(view.GetHighlightColor() == 0 ? 1 : 0);
    ASSERT_EQ(Undo(*document).size(), before + 1);
    EXPECT_EQ(Undo(*document).back().code, hfCommandIdHighlightColorMode);
    EXPECT_FALSE(Undo(*document).back().unfinished);
    // The highlight colour was recorded as finished, so ApplyDevelopment has no open entry to
    // close. Comparing the pointers shows that the last command was not replaced by another with
    // the same code.
    const XpSharedPtr<HfCommand> last = document->GetCommandHistory()->GetLastUndoCommand();
    view.ApplyDevelopment();
    EXPECT_EQ(document->GetCommandHistory()->GetLastUndoCommand().get(), last.get());

    long radius = 0, strength = 0, peripheral = 0;
    view.GetShadingParam(radius, strength, peripheral);
    view.SetShadingStrength(strength + 1);
    ASSERT_EQ(Undo(*document).size(), before + 2);
    EXPECT_EQ(Undo(*document).back().code, hfCommandIdShading);
    // The -9 markers make sure the three values come from the call below. Only the strength may
    // have moved by one; radius and peripheral must come through the single setter unchanged.
    long newRadius = -9, newStrength = -9, newPeripheral = -9;
    document->GetImage(hfImageTypeMain)->GetDevelopmentParameters().GetShadingParam(newRadius, newStrength,
                                                                                    newPeripheral);
    EXPECT_EQ(newRadius, radius);
    EXPECT_EQ(newStrength, strength + 1);
    EXPECT_EQ(newPeripheral, peripheral);
}

TEST_F(DevelopmentView, DynamicRangeAndNoiseReductionChooseTheirCodes)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    HfViewDevelopment& view = *m_view;
    // The starting values for the dynamic-range table: mode 2 with 10, 20 and 30. The expected
    // codes below follow from what differs from these.
    const auto presentTre = [](Adjuster& a) {
        a.userTREMode = 2;
        a.userTREShadow = 10;
        a.userTREHilite = 20;
        a.userTREShadowDetail = 30;
    };
    const auto presentNr = [](Adjuster& a) {
        a.userEnableNR = 1;
        a.userNRAmount = 4;
        a.userNRChroma = 5;
        a.userNREdge = 6;
    };
    EditDocument(*document, presentTre);
    EditDocument(*document, presentNr);
    Redeveloped(document);

    struct TreCase
    {
        long mode, amount, highlight, detail;
        hfNotificationCode code; // 0: nothing
    };
    // One changed amount in mode 2 is recorded under its own code: a highlight of 21 against 20
    // gives the highlight code. Two changed amounts, as in {2, 11, 21, 30}, or a changed mode are
    // recorded under the mode code, and equal values record nothing.
    for (const TreCase& c : {TreCase{2, 10, 21, 30, hfCommandIdDynamicRangeHighlight},
                             {2, 11, 21, 30, hfCommandIdDynamicRangeMode},
                             {2, 11, 20, 31, hfCommandIdDynamicRangeMode},
                             {2, 10, 20, 31, hfCommandIdDynamicRangeShadowDetail},
                             {2, 12, 20, 30, hfCommandIdDynamicRangeShadow},
                             {2, 10, 20, 30, 0},
                             {1, 10, 20, 30, hfCommandIdDynamicRangeMode}})
    {
        SCOPED_TRACE(c.amount * 1000 + c.highlight * 100 + c.detail);
        // Without an empty history the new edit could join the open entry of the case before, and
        // the count of one would prove nothing.
        document->GetCommandHistory()->ClearAllCommands();
        view.SetTRE(c.mode, c.amount, c.highlight, c.detail);
        const std::vector<Entry> entries = Undo(*document);
        if (c.code == 0)
        {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].code, c.code);
        EXPECT_TRUE(entries[0].unfinished);
        // Each case starts from the same present values.
        EditDocument(*document, presentTre);
        Redeveloped(document);
    }
    // A new mode writes all four.
    document->GetCommandHistory()->ClearAllCommands();
    view.SetTRE(1, 1, 2, 3);
    EXPECT_EQ(DocumentAdjuster(*document).userTREMode, 1);
    EXPECT_EQ(DocumentAdjuster(*document).userTREShadowDetail, 3);
    // Outside manual mode only the mode counts.
    EditDocument(*document, [](Adjuster& a) { a.userTREMode = 0; });
    Redeveloped(document);
    document->GetCommandHistory()->ClearAllCommands();
    // Mode 0 is already stored, so the three amounts are ignored although they differ, and no
    // entry is made.
    view.SetTRE(0, 50, 60, 70);
    EXPECT_TRUE(Undo(*document).empty());

    struct NrCase
    {
        long enable, amount, chroma, edge;
        hfNotificationCode code;
    };
    // Measured against the stored 4, 5 and 6, the amounts are checked in the order amount, chroma,
    // edge, and the first difference decides. {1, 9, 9, 6} differs in two places but records and
    // writes the amount alone, so the chroma stays 5. With enable 0 nothing is recorded.
    for (const NrCase& c : {NrCase{0, 9, 9, 9, 0}, {1, 9, 9, 6, hfCommandIdNoiseReductionAmount},
                            {1, 4, 9, 9, hfCommandIdChromaNoiseReduction},
                            {1, 4, 5, 9, hfCommandIdNoiseReductionEdge}, {1, 4, 5, 6, 0}})
    {
        SCOPED_TRACE(c.enable * 1000 + c.amount * 100 + c.chroma * 10 + c.edge);
        document->GetCommandHistory()->ClearAllCommands();
        view.SetNoiseReduction(c.enable, c.amount, c.chroma, c.edge);
        const std::vector<Entry> entries = Undo(*document);
        if (c.code == 0)
        {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].code, c.code);
        // Only the first changed amount is written.
        EXPECT_EQ(DocumentAdjuster(*document).userNRChroma, c.code == hfCommandIdChromaNoiseReduction ? 9 : 5);
        EditDocument(*document, presentNr);
        Redeveloped(document);
    }
    // A changed option writes the four values at once.
    document->GetCommandHistory()->ClearAllCommands();
    // The present option is read instead of assumed, and the other one of 1 and 2 is chosen, so
    // the working option is sure to differ from the stored one. That difference turns the next
    // call into a switch, which writes zeros where amounts were stored.
    const long option = document->GetImage(hfImageTypeMain)->GetDevelopmentParameters().GetNrOption();
    view.SetWorkingNrOption(option == 1 ? 2 : 1);
    view.SetNoiseReduction(1, 0, 0, 0);
    ASSERT_EQ(Undo(*document).size(), 1u);
    EXPECT_EQ(Undo(*document)[0].code, hfCommandIdNoiseReductionSwitch);
    EXPECT_EQ(DocumentAdjuster(*document).userNRAmount, 0);
    EXPECT_EQ(document->GetImage(hfImageTypeMain)->GetDevelopmentParameters().GetNrOption(), option == 1 ? 2 : 1);
}

TEST_F(DevelopmentView, ToneCurvesAreChosenPushedResetAndLimited)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    HfViewDevelopment& view = *m_view;
    // The histogram image exists before any curve is chosen, so the selections below run with a
    // picture present.
    ASSERT_EQ(view.CreateToneCurveHistogram(64, 32), 0);
    ASSERT_NE(view.GetToneCurveHistogramImage(), nullptr);

    // The chosen curve moves to position 0 and the others follow it: with curve 2 in front,
    // position 0 is blue, position 1 is red and position 3 stays black. GetToneCurve uses the same
    // order, so position 0 is the current curve.
    view.SelectToneCurve(2, false);
    unsigned char rgb[3] = {};
    view.GetToneCurveColor(0, rgb[0], rgb[1], rgb[2]);
    EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{0, 0, 255}));
    view.GetToneCurveColor(1, rgb[0], rgb[1], rgb[2]);
    EXPECT_EQ(rgb[0], 255);
    view.GetToneCurveColor(3, rgb[0], rgb[1], rgb[2]);
    EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{0, 0, 0}));
    XpToneCurve* blue = view.GetCurrentToneCurve();
    EXPECT_EQ(blue, document ? view.GetToneCurve(0) : nullptr);
    // An index past the four curves is tried, then curve 2 is chosen again, and blue must be in
    // front afterwards.
    view.SelectToneCurve(7, true);
    view.SelectToneCurve(2, true);
    view.GetToneCurveColor(0, rgb[0], rgb[1], rgb[2]);
    EXPECT_EQ(rgb[2], 255);

    // The point limit.
    Settle();
    // The pointer is fetched after Settle because a refresh replaces the working copy, and a curve
    // taken earlier would belong to the old one. The same holds for the later fetches in this
    // case.
    XpToneCurve* curve = view.GetCurrentToneCurve();
    ASSERT_NE(curve, nullptr);
    curve->RemoveAllControlPoints();
    // Removing all points leaves the two ends, so six additions at 0.1 to 0.6 bring the count to
    // 8. The condition reads the count itself, so the loop does not depend on that number.
    for (int i = 1; curve->GetControlPointCount() < 8; ++i)
        curve->AddControlPoint(XpPointTemplate<double>(i / 10.0, i / 10.0));
    ASSERT_EQ(curve->GetControlPointCount(), 8);
    // With 8 points another one may be added. With the ninth in place the view refuses more.
    EXPECT_TRUE(view.CanAddToneCurvePoint());
    curve = view.GetCurrentToneCurve();
    curve->AddControlPoint(XpPointTemplate<double>(0.95, 0.9));
    ASSERT_EQ(curve->GetControlPointCount(), 9);
    EXPECT_FALSE(view.CanAddToneCurvePoint());

    // A drag: three rests and the release make one plain entry, kept by the finish.
    for (int rest = 0; rest < 3; ++rest)
    {
        // The palette's next event works on whatever copy a refresh left.
        Settle();
        curve = view.GetCurrentToneCurve();
        curve->RemoveAllControlPoints();
        curve->AddControlPoint(XpPointTemplate<double>(0.5, 0.3 + rest / 10.0));
        // Copies the working curves into the document. The first call opens an entry and the next
        // two join it, so the drag stays one step however often the mouse rests.
        view.UpdateToneCurves();
    }
    ASSERT_EQ(Undo(*document).size(), 1u);
    EXPECT_TRUE(Undo(*document)[0].unfinished);
    // The release turns the open entry into a plain one. FinishToneCurveEditing removes an entry
    // that is still open, so ApplyToneCurves must come first for the drag to survive.
    view.ApplyToneCurves();
    view.FinishToneCurveEditing();
    ASSERT_EQ(Undo(*document).size(), 1u);
    EXPECT_EQ(Undo(*document)[0].code, hfCommandIdToneCurves);
    EXPECT_FALSE(Undo(*document)[0].unfinished);
    // Read from the document and not from the view, to show that the drag arrived there. The three
    // points are the two ends and the dragged one.
    XpToneCurve* pushed = document->GetImage(hfImageTypeMain)->GetDevelopmentParameters().GetToneCurve(
        static_cast<xpToneCurveType>(2));
    EXPECT_EQ(pushed->GetControlPointCount(), 3);

    // A drag finished without its release leaves nothing to undo.
    Settle();
    view.GetCurrentToneCurve()->AddControlPoint(XpPointTemplate<double>(0.2, 0.1));
    // Opens a second entry without a release to follow. The finish then takes it out of the
    // history, and the count falls from 2 back to 1.
    view.UpdateToneCurves();
    EXPECT_EQ(Undo(*document).size(), 2u);
    view.FinishToneCurveEditing();
    EXPECT_EQ(Undo(*document).size(), 1u);

    // A reset is complete in one call and recorded as finished. The curve taken from the document
    // earlier must now be the straight line from (0, 0) to (1, 1), with no other point.
    view.ResetCurrentToneCurve();
    ASSERT_EQ(Undo(*document).size(), 2u);
    EXPECT_EQ(Undo(*document)[1].code, hfCommandIdToneCurves);
    EXPECT_FALSE(Undo(*document)[1].unfinished);
    ASSERT_EQ(pushed->GetControlPointCount(), 2);
    EXPECT_EQ(pushed->GetControlPoint(0).x, 0.0);
    EXPECT_EQ(pushed->GetControlPoint(0).y, 0.0);
    EXPECT_EQ(pushed->GetControlPoint(1).x, 1.0);
    EXPECT_EQ(pushed->GetControlPoint(1).y, 1.0);
}

TEST_F(DevelopmentView, SavingWritesTheDocumentsOwnSettings)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    // The view is not refreshed after this edit, so its working copy still has the old saturation.
    // Finding -3 in the file shows that saving reads the document.
    EditDocument(*document, [](Adjuster& a) { a.userSaturation = -3; });
    const std::string file = m_folder.Path("look.plist");
    m_view->SaveDevelopmentParameters(file.c_str());
    XpIniDict* dict = XpIniDictAlloc();
    ASSERT_EQ(dict->LoadFromFile(file.c_str()), 0);
    // Starts from default settings, so the -3 checked below can only have come from the file.
    HfDevelopmentParameters back;
    EXPECT_EQ(back.Load(*dict), 0);
    XpIniDictFree(dict);
    EXPECT_EQ(back.GetCurrentAdjuster()->userSaturation, -3);
    // A folder that is not there: nothing written, nothing said.
    m_view->SaveDevelopmentParameters(m_folder.Path("missing/look.plist").c_str());
    // Saving must not create the missing folder on its way.
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path("missing")));
}

// The view's working copy is replaced on the dispatch thread while the main thread edits its curves
// and reads its noise-reduction values.
TEST_F(DevelopmentView, RefreshesRaceNoEditOfTheWorkingCopy)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    HfViewDevelopment& view = *m_view;
    std::atomic<bool> done{false};
    // Calls Update directly from a second thread, so the working copy is replaced 10000 times
    // without waiting for the dispatch queue. The main thread goes on editing until the flag is
    // set, which keeps both sides busy for the whole run.
    std::thread refresher([&] {
        for (int i = 0; i < 10000; ++i)
            view.Update(Internal(document, hfNotifyDevelopAgain));
        done = true;
    });
    for (int i = 0; !done; ++i)
    {
        // The curve is fetched anew in each round and then edited in two calls, between which the
        // other thread may replace the working copy. That overlap is what the case provokes.
        if (XpToneCurve* curve = view.GetCurrentToneCurve())
        {
            curve->RemoveAllControlPoints();
            curve->AddControlPoint(XpPointTemplate<double>(0.5, (i % 10) / 10.0));
        }
        view.UpdateNrOption();
        // The amount runs from 0 to 6, so most rounds bring a real change and go through the
        // history, not just through the working copy.
        view.SetNoiseReduction(1, i % 7, 0, 0);
        if (i % 50 == 0)
            view.UpdateToneCurves();
    }
    refresher.join();
    // Closes the entry the loop may have left open and lets the deliveries end before the fixture
    // is taken down. No values are compared: the case passes by finishing.
    view.ApplyDevelopment();
    Settle();
}

// A selection on the dual preview's image makes the tone-curve histogram show that image's selected
// area, whether the document loads with it or its counts arrive later.
TEST_F(DevelopmentView, TheToneCurveHistogramFollowsTheSelection)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    HfViewDevelopment& view = *m_view;
    ASSERT_EQ(view.CreateToneCurveHistogram(256, 50), 0);
    HfImage* second = document->GetImage(hfImageTypeDualPreview);
    // Old counts are cleared so that only the thousand entries in class 200 can leave a mark.
    second->ClearSelectedAreaHistogram();
    XpHistogram area[xpHistogramTypeCount];
    for (int i = 0; i < 1000; ++i)
        for (XpHistogram& h : area)
            h.Increment(200);
    second->AddSelectedAreaHistograms(area);
    document->GetImageSelection()->SetSelection(hfImageTypeDualPreview, XpRectTemplate<long>(0, 0, 10, 10));
    // At a width of 256 a class lies near the column of the same number. Seven columns around it
    // are searched in the bottom row, the one any bar passes through, so a rounding of a pixel or
    // two does not matter.
    const auto dark = [&view](long x) {
        unsigned char darkest = 255;
        for (long i = x - 3; i <= x + 3; ++i)
            darkest = std::min(darkest, view.GetToneCurveHistogramImage()->GetPixmap()->GetPlane0()->GetLine(49)[i].r);
        return darkest < 255;
    };
    // The load must find counts that are already there; the partial-histogram notification stands
    // for counts that come in afterwards. Both have to lead to the selected area of the dual
    // preview.
    for (const hfNotificationCode code : {hfNotifyDocumentLoaded, hfNotifyPartialHistogramComplete})
    {
        SCOPED_TRACE(code);
        ASSERT_TRUE(view.GetToneCurveHistogramImage());
        Settle();
        view.Update(Internal(document, code));
        EXPECT_TRUE(dark(200));
    }
    // A selection change that leaves a selection keeps the source.
    view.Update(Internal(document, hfNotifySelectionChanged));
    EXPECT_TRUE(dark(200));
}

// The histogram image draws the counts of its source and nothing without one.
TEST_F(DevelopmentView, TheHistogramDrawsItsSourcesCounts)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    HfImage* image = document->GetImage(hfImageTypeMain);
    image->ClearHistogram();
    image->ClearSelectedAreaHistogram();
    // The whole image gets its counts in class 40 and the selected area in class 200, so the place
    // of the bar tells which source was drawn.
    XpHistogram whole[xpHistogramTypeCount], area[xpHistogramTypeCount];
    for (int i = 0; i < 1000; ++i)
    {
        for (XpHistogram& h : whole)
            h.Increment(40);
        for (XpHistogram& h : area)
            h.Increment(200);
    }
    image->AddHistograms(whole);
    image->AddSelectedAreaHistograms(area);

    HfHistogramImage histogram;
    // The type is drawn in black, which is why a drawn column shows as a red value below 255.
    histogram.AddHistogramType(xpHistogramType3, 0, 0, 0);
    histogram.SetDrawFlag(HfHistogramImage::drawFill);
    ASSERT_EQ(histogram.Create(256, 50), 0);
    // Red of the bottom row near a class's column: white where nothing was drawn.
    const auto column = [&histogram](long x) {
        unsigned char darkest = 255;
        for (long i = x - 3; i <= x + 3; ++i)
            darkest = std::min(darkest, histogram.GetPixmap().GetPixmap()->GetPlane0()->GetLine(49)[i].r);
        return darkest;
    };
    // The last argument chooses between the whole image (false) and its selected area (true). The
    // picture follows only with Draw, and the empty column at the other class shows that nothing
    // of the earlier source remains.
    histogram.SetSource(document, hfImageTypeMain, false);
    histogram.Draw();
    EXPECT_LT(column(40), 255);
    EXPECT_EQ(column(200), 255);
    histogram.SetSource(document, hfImageTypeMain, true);
    histogram.Draw();
    EXPECT_EQ(column(40), 255);
    EXPECT_LT(column(200), 255);
    // Without a source the last picture stays.
    histogram.SetSource(XpSharedPtr<HfDocument>(), hfImageTypeMain, false);
    histogram.Draw();
    EXPECT_LT(column(200), 255);
}

// White-balance radios, the preset pop-up and the pick-up buttons, each on a fresh view over a document
// whose stored mode the case sets (the working copy showing `shownMode`).
TEST_F(DevelopmentView, WhiteBalanceChoicesBecomeTheirEntries)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    const XpSharedPtr<HfVersionData> asShot = Versions(*document).GetVersionByIndex(0);
    // Read once before the cases start. Each case stores this value plus 5, so a fine tuning put
    // back to the as-shot one can be told from one left alone.
    const int asShotFine = asShot->GetDevelopmentParameters().GetCurrentAdjuster()->userTempAdjust;
    using Act = std::function<void(HfViewDevelopment&)>;
    // Used between two choices so that the view has taken up the first before the second is made.
    const Act settle = [this](HfViewDevelopment&) { Settle(); };
    // The stored mode is the document's and the shown mode the working copy's at the moment the
    // acts begin. The remaining fields are the state expected after the last act.
    struct Case
    {
        const char* name;
        int storedMode, shownMode;
        std::vector<Act> acts;
        std::vector<Entry> entries;
        int modeAfter;
        // The as-shot version's fine tuning taken back.
        bool asShotFine;
        long pickUp;
        // The pop-up index shown once the stored mode is no preset any more.
        long popup;
    };
    const auto radio = [](long index) {
        return Act([index](HfViewDevelopment& v) { v.SetWhiteBalanceMode(index); });
    };
    const auto preset = [](long index) {
        return Act([index](HfViewDevelopment& v) { v.SetWhiteBalancePreset(index); });
    };
    const Act pickPoint = [](HfViewDevelopment& v) { v.BeginPickUpWhiteBalance(false); };
    const Act pickArea = [](HfViewDevelopment& v) { v.BeginPickUpWhiteBalance(true); };
    const Act endPick = [](HfViewDevelopment& v) { v.EndPickUpWhiteBalance(); };
    // The as-shot and temperature radios leave an open entry, while choosing a preset is finished
    // at once.
    const Entry unfinished{hfCommandIdWhiteBalance, true};
    const Entry finished{hfCommandIdWhiteBalance, false};
    // For example, mode 2 with preset 7 chosen, then as shot, then the preset radio gives three
    // entries and ends in mode 7, because the view remembered the choice. In the row with stored
    // mode 4 and shown mode 7, preset 2 means mode 4 and records nothing: the comparison is with
    // the document.
    const std::vector<Case> cases = {
        {"as shot from a preset, twice", 7, 7, {radio(0), settle, radio(0)}, {unfinished}, 1, true, 0, 13},
        {"as shot already", 1, 1, {radio(0)}, {}, 1, false, 0, 13},
        {"temperature", 7, 7, {radio(1)}, {unfinished}, 2, false, 0, 13},
        {"temperature already", 2, 2, {radio(1)}, {}, 2, false, 0, 13},
        {"grey point arms the pick-up", 7, 7, {radio(2)}, {}, 7, false, 1, 13},
        {"preset radio on a fresh view", 1, 1, {radio(3)}, {finished}, 13, false, 0, 13},
        {"preset radio, that preset already", 13, 13, {radio(3)}, {}, 13, false, 0, 13},
        {"radios outside the palette", 7, 7, {radio(4), radio(-1)}, {}, 7, false, 0, 13},
        {"preset 2 is daylight", 1, 1, {preset(2)}, {finished}, 4, false, 0, 4},
        {"preset 7 is remembered", 2, 2, {preset(7)}, {finished}, 7, false, 0, 7},
        {"the preset radio takes the remembered preset", 2, 2, {preset(7), settle, radio(0), settle, radio(3)},
         {finished, unfinished, finished}, 7, true, 0, 7},
        {"the document's own preset, the working copy behind", 4, 7, {preset(2)}, {}, 4, false, 0, 13},
        {"pop-up indices outside the table", 1, 1, {preset(-1), preset(14), preset(1000)}, {}, 1, false, 0, 13},
        {"a point to pick", 7, 7, {pickPoint}, {}, 7, false, 2, 13},
        {"an area to pick", 7, 7, {pickArea}, {}, 7, false, 3, 13},
        {"picking ended", 7, 7, {pickArea, endPick}, {}, 7, false, 0, 13},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EditDocument(*document, [&](Adjuster& a) {
            a.userWhiteBalanceMode = static_cast<tavu_morvane::white_balance>(c.shownMode);
            a.userTempAdjust = asShotFine + 5;
        });
        // The order matters: the view is made while the document holds the shown mode, and the
        // stored mode is written afterwards, which the view does not notice.
        FreshView(document);
        SetMode(*document, c.storedMode);
        document->GetCommandHistory()->ClearAllCommands();
        document->GetViewSettings()->SetPickUpColorMode(hfPickUpColorModeNone);
        // Drops what the preparation posted, so the flush after the acts sees what the acts
        // caused.
        m_recorder->Flush();
        for (const Act& act : c.acts)
            act(*m_view);
        const std::vector<Entry> entries = Undo(*document);
        ASSERT_EQ(entries.size(), c.entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            EXPECT_EQ(entries[i].code, c.entries[i].code);
            EXPECT_EQ(entries[i].unfinished, c.entries[i].unfinished);
        }
        const Adjuster after = DocumentAdjuster(*document);
        EXPECT_EQ(after.userWhiteBalanceMode, c.modeAfter);
        EXPECT_EQ(after.userTempAdjust, c.asShotFine ? asShotFine : asShotFine + 5);
        EXPECT_EQ(m_view->GetPickUpColorMode(), c.pickUp);
        // Without a command only the view settings change: nobody is told.
        for (const XpSharedPtr<HfNotification>& seen : m_recorder->Flush())
            EXPECT_TRUE(!c.entries.empty() || seen->GetId() != hfNotifyOperationModeChanged);
        // Mode 1 is no preset, so after the refresh the pop-up falls back to the preset the view
        // remembers, or to 13 when none was chosen through it.
        SetMode(*document, 1);
        Redeveloped(document);
        EXPECT_EQ(m_view->GetWhiteBalancePreset(), c.popup);
    }
}

TEST_F(DevelopmentView, PickingAndColourModeWithoutADocumentDoNothing)
{
    HfViewDevelopment& view = *m_view;
    view.BeginPickUpWhiteBalance(true);
    EXPECT_EQ(view.GetPickUpColorMode(), 0);
    view.EndPickUpWhiteBalance();
    view.SetWhiteBalanceMode(3);
    view.SetWhiteBalancePreset(5);
    EXPECT_EQ(view.GetWhiteBalancePreset(), 4);
    // Answers 0 as if nothing had changed, and the question count below confirms that nobody was
    // asked.
    EXPECT_EQ(view.SetColorMode(xpColorModeVivid), 0);
    view.ApplyParameterPool(0);
    view.AddVersion(0);
    EXPECT_EQ(Asked(kChangeColorMode), 0);
}

// The colour mode is asked for; Yes makes one entry that undo takes back whole, No changes nothing but
// the edited version's date.
TEST_F(DevelopmentView, AColourModeChangeIsAskedForAndUndoneWhole)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    HfViewDevelopment& view = *m_view;
    const hfColorMode present = Parameters(*document).GetCurrentColorMode();
    const hfColorMode other = OtherColorMode(*document);

    // The present mode is no change, so the call succeeds without a question.
    EXPECT_EQ(view.SetColorMode(present), 0);
    EXPECT_EQ(Asked(kChangeColorMode), 0);

    HfVersionManager& versions = Versions(*document);
    const XpSharedPtr<HfVersionData> edited = versions.GetVersionByID(versions.GetEditingVersionID());
    ASSERT_TRUE(edited);
    // An early date is set so that any later change of it shows, however quickly the case runs.
    edited->SetDateTime(XpDateTime(1.0));
    // The stored form of all settings, compared again at the end: an undo that missed one value
    // would show here and not in the colour mode alone.
    const std::vector<std::uint8_t> before = hftest::Stored(Parameters(*document));
    // A No comes back as 0x8000 while a Yes gives 0, so callers can tell a refusal from a
    // completed change.
    EXPECT_EQ(view.SetColorMode(other), 0x8000);
    EXPECT_EQ(Asked(kChangeColorMode), 1);
    EXPECT_EQ(Parameters(*document).GetCurrentColorMode(), present);
    EXPECT_TRUE(Undo(*document).empty());
    EXPECT_GT(edited->GetDateTime(), XpDateTime(1.0));
    for (const XpSharedPtr<HfNotification>& seen : m_answerer.Seen())
    {
        if (const auto* question = dynamic_cast<HfNotificationInformation*>(seen.get()))
        {
            // The question carries the same number as the history entry that a Yes creates further
            // down.
            EXPECT_EQ(question->GetId(), 10024);
            EXPECT_EQ(question->GetDocument().get(), document.get());
            EXPECT_EQ(question->GetPromptType() & xfPromptButtonMask, xfPromptButtonYes | xfPromptButtonNo);
        }
    }

    m_answerer.Answer(kChangeColorMode, xfPromptButtonYes);
    EXPECT_EQ(view.SetColorMode(other), 0);
    EXPECT_EQ(Parameters(*document).GetCurrentColorMode(), other);
    ASSERT_EQ(Undo(*document).size(), 1u);
    EXPECT_EQ(Undo(*document)[0].code, 10024);
    EXPECT_FALSE(Undo(*document)[0].unfinished);
    Settle();
    // The view's own answer changes with the refresh and not with the call, hence the Settle
    // before it.
    EXPECT_EQ(view.GetCurrentColorMode(), other);
    ASSERT_EQ(HfGetDocumentController()->Undo(document), 0);
    EXPECT_EQ(hftest::Stored(Parameters(*document)), before);
}

// Observers are delivered one at a time: holds every delivery until opened.
class DeliveryGate : public IHfNotificationObserver
{
public:
    // A code used by the gate itself: Update returns at once for any other, so ordinary deliveries
    // pass through.
    static constexpr hfNotificationCode kCode = 99902;

    DeliveryGate() { HfGetNotificationManager()->AddObserver(this); }
    ~DeliveryGate() override { HfGetNotificationManager()->RemoveObserver(this); }

    void Update(XpSharedPtr<HfNotification> notification) override
    {
        if (notification->GetId() != kCode)
            return;
        // Marks the arrival under the lock, then waits. Waiting releases the mutex, so Close and
        // Open can take it, while the delivering thread stays in here and no later delivery can
        // start.
        std::unique_lock<std::mutex> lock(m_lock);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    // Until a delivery of the waitable kind, the kind of a question, waits at the gate.
    void Close()
    {
        // Posted from the test's thread and caught on the delivering one. Close returns once the
        // delivery is inside Update, so whatever is posted next is certain to queue behind it.
        HfPostNotify(XpSharedPtr<HfNotification>(
            new HfNotificationInternal(XpSharedPtr<HfDocument>(), kCode, XpSharedPtr<HfObject>(), true, true)));
        // The delivery may reach the gate before this lock is taken. The wait checks m_entered
        // first, so an early arrival is not missed.
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_entered; });
    }
    void Open()
    {
        // The gate opens once and is not closed again, so a gate serves a single use. Deliveries
        // stay blocked until this has been called.
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    // Guards both flags. One condition variable serves both directions, the arrival and the
    // opening, which is why each change wakes all waiters and each waiter checks its own flag.
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
};

// Refreshes of the view queued ahead of the colour-mode question must not keep it from being asked.
TEST_F(DevelopmentView, AColourModeQuestionIsAnsweredWithRefreshesQueuedAhead)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    m_answerer.Answer(kChangeColorMode, xfPromptButtonYes);
    const hfColorMode other = OtherColorMode(*document);
    // Declared before the opener thread, which refers to it, and destroyed after that thread has
    // been joined.
    DeliveryGate gate;
    gate.Close();
    for (const hfNotificationCode code : {hfNotifyDevelopAgain, hfNotifyZoomChanged, hfNotifyVersionsChanged})
        HfPostNotify(Internal(document, code));
    // The question is posted behind the gate; the refreshes are already waiting for the delivery the
    // gate holds, so they go first once it opens.
    std::thread opener([&gate] {
        // The pause gives SetColorMode time to post its question while the gate is still shut. The
        // opening has to come from another thread because SetColorMode does not return before the
        // answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        gate.Open();
    });
    EXPECT_EQ(m_view->SetColorMode(other), 0);
    opener.join();
    EXPECT_EQ(Asked(kChangeColorMode), 1);
    EXPECT_EQ(Parameters(*document).GetCurrentColorMode(), other);
    Settle();
}

TEST_F(DevelopmentView, ParameterPoolEntriesAreReadRemovedAndApplied)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    HfViewDevelopment& view = *m_view;
    HfConfiguration& configuration = *HfGetApplication()->GetConfiguration();
    EXPECT_EQ(view.GetParameterPoolCount(), 0u);
    EXPECT_EQ(view.GetParameterPool(0), nullptr);

    // The document's own name and colour modes are kept for comparison: applying a pool entry
    // brings its adjustments but must leave these two alone.
    const XpStringT<char> name = Parameters(*document).GetName();
    const std::vector<xpColorMode> modes = Parameters(*document).GetColorModes();
    const int exposure = DocumentAdjuster(*document).userExposure;
    // The two entries differ from the document by 10 and 20 in exposure, so the value found later
    // tells which one was applied.
    for (int i = 1; i <= 2; ++i)
    {
        HfDevelopmentParameters stored(Parameters(*document));
        stored.GetCurrentAdjuster()->userExposure = exposure + 10 * i;
        stored.SetName(("Look " + std::to_string(i)).c_str());
        // Gives the stored entry a further colour mode, so a list wrongly carried over to the
        // document could be noticed.
        stored.AddColorMode(xpColorModePortrait, stored.GetColorSpaceByColorMode(stored.GetCurrentColorMode()));
        configuration.AddParameterPool(stored);
    }
    ASSERT_EQ(view.GetParameterPoolCount(), 2u);
    ASSERT_NE(view.GetParameterPool(1), nullptr);
    EXPECT_EQ(hftest::S(view.GetParameterPool(1)->GetName()), "Look 2");
    // With two entries, 2 is the first index past the end. The largest unsigned value is included
    // because adding one to it wraps to 0 and would slip past a careless range check.
    for (const unsigned long past : {2UL, 3UL, ~0UL})
    {
        EXPECT_EQ(view.GetParameterPool(past), nullptr);
        view.ApplyParameterPool(past);
        view.RemoveParameterPool(past);
    }
    EXPECT_TRUE(Undo(*document).empty());
    EXPECT_EQ(view.GetParameterPoolCount(), 2u);

    // The index starts at 0, so 1 is the second entry and the exposure rises by 20. The whole set
    // is recorded as one finished step.
    view.ApplyParameterPool(1);
    ASSERT_EQ(Undo(*document).size(), 1u);
    EXPECT_EQ(Undo(*document)[0].code, hfCommandIdWholeSettings);
    EXPECT_FALSE(Undo(*document)[0].unfinished);
    EXPECT_EQ(DocumentAdjuster(*document).userExposure, exposure + 20);
    EXPECT_EQ(hftest::S(Parameters(*document).GetName()), hftest::S(name));
    EXPECT_EQ(Parameters(*document).GetColorModes(), modes);

    // Removing the first entry moves the second down, so index 0 now answers Look 2.
    view.RemoveParameterPool(0);
    ASSERT_EQ(view.GetParameterPoolCount(), 1u);
    EXPECT_EQ(hftest::S(view.GetParameterPool(0)->GetName()), "Look 2");
}

TEST_F(DevelopmentView, VersionOperationsAreUndoableCommands)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    HfViewDevelopment& view = *m_view;
    HfVersionManager& versions = Versions(*document);
    // Taken before the new version is added, to check that the version made from number 1 starts
    // with its settings.
    const int versionAExposure =
        versions.GetVersionByID(1)->GetDevelopmentParameters().GetCurrentAdjuster()->userExposure;

    // The file's three versions use the numbers 0 to 2, so the new one gets 3 and becomes the
    // edited version at once.
    view.AddVersion(1);
    EXPECT_EQ(versions.GetVersionCount(), 4u);
    EXPECT_EQ(versions.GetEditingVersionID(), 3u);
    // The view follows the new edited version.
    Settle();
    EXPECT_EQ(view.GetExposure(), versionAExposure);
    view.ChangeCurrentVersion(1);
    EXPECT_EQ(versions.GetCurrentVersionID(), 1u);
    view.EditVersion(0);
    EXPECT_EQ(versions.GetEditingVersionID(), 0u);
    view.DeleteVersion(3);
    EXPECT_FALSE(versions.GetVersionByID(3));
    // Four operations must give four entries in the order they were made.
    std::vector<hfNotificationCode> codes;
    for (const Entry& entry : Undo(*document))
        codes.push_back(entry.code);
    EXPECT_EQ(codes, (std::vector<hfNotificationCode>{hfCommandIdVersionAdd, hfCommandIdVersionChangeCurrent,
                                                      hfCommandIdVersionEdit, hfCommandIdVersionDelete}));
    // The deletion came last, so one undo brings version 3 back.
    ASSERT_EQ(HfGetDocumentController()->Undo(document), 0);
    EXPECT_TRUE(versions.GetVersionByID(3));
}

// A finished icon level gives the edited version its thumbnail and, while the whole image's counts
// are shown, redraws the tone-curve histogram; anything else is only taken.
TEST_F(DevelopmentView, AFinishedIconBecomesTheEditedVersionsThumbnail)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    HfViewDevelopment& view = *m_view;
    ASSERT_EQ(view.CreateToneCurveHistogram(64, 32), 0);
    // Converts the small levels first, so that the icon's renderer pixmap holds a picture the
    // thumbnail can be made from.
    Display(document, 7);
    const XpSharedPtr<HfPixmap> renderer =
        document->GetImage(hfImageTypeMain)->GetRendererPixmap(hfImageResolutionIcon);
    ASSERT_TRUE(renderer && renderer->GetTileArray().IsValid());
    const XpRectTemplate<long> rect(0, 0, renderer->Width(), renderer->Height());
    // Wraps a level and the full rectangle in the object a conversion's progress notification
    // carries.
    const auto done = [&rect](hfImageResolution level) {
        return XpSharedPtr<HfObject>(new HfUpdateRect(level, rect, rect));
    };
    struct Case
    {
        const char* name;
        XpSharedPtr<HfObject> object;
        bool selection, thumbnail, redrawn;
    };
    // A new thumbnail needs an update rectangle for the icon level. The redraw also needs the
    // whole image's counts to be on show, so with a selection the thumbnail changes and the
    // histogram does not. That case stands last because its selection is not taken back.
    for (const Case& c : {Case{"the icon", done(hfImageResolutionIcon), false, true, true},
                          Case{"another level", done(hfImageResolutionThumbnail), false, false, false},
                          Case{"another object", XpSharedPtr<HfObject>(new HfData<long>(0)), false, false, false},
                          Case{"no object", XpSharedPtr<HfObject>(), false, false, false},
                          Case{"the icon, a selection's counts shown", done(hfImageResolutionIcon), true, true, false}})
    {
        SCOPED_TRACE(c.name);
        if (c.selection)
        {
            document->GetImageSelection()->SetSelection(hfImageTypeMain, XpRectTemplate<long>(0, 0, 10, 10));
            view.Update(Internal(document, hfNotifyPartialHistogramComplete));
        }
        HfVersionManager& versions = Versions(*document);
        const XpSharedPtr<HfVersionData> edited = versions.GetVersionByID(versions.GetEditingVersionID());
        ASSERT_TRUE(edited);
        // Holding the old pixmap keeps its address in use, so a different pointer afterwards truly
        // means a new thumbnail.
        const XpSharedPtr<XpPixmapCache> before = edited->GetPixmap();
        const int updates = m_ui.Updates();
        const XpSharedPtr<HfNotification> progress = Internal(document, hfNotifyConversionProgress, c.object);
        view.Update(progress);
        EXPECT_TRUE(progress->WasApplied());
        EXPECT_EQ(edited->GetPixmap().get() != before.get(), c.thumbnail);
        if (c.thumbnail)
        {
            ASSERT_TRUE(edited->GetPixmap());
            // The limits of 48 and 32 have the same 3:2 shape as the 600 x 400 picture.
            EXPECT_LE(edited->GetPixmap()->Width(), 48);
            EXPECT_LE(edited->GetPixmap()->Height(), 32);
        }
        EXPECT_EQ(m_ui.Updates() - updates, c.redrawn ? 1 : 0);
    }
}

// After each committed edit the display shows what a development from scratch with the same settings
// shows, byte for byte: no stage kept from before the edit may leak into the picture.
TEST_F(DevelopmentView, AfterEachEditTheDisplayEqualsAFreshDevelopment)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    HfViewDevelopment& view = *m_view;
    // Without this the fixture's default No would refuse the colour-mode edit in the table.
    m_answerer.Answer(kChangeColorMode, xfPromptButtonYes);
    HfDevelopmentParameters look(Parameters(*document));
    // The pool entry is moved away from the present settings so that applying it changes the
    // picture.
    look.GetCurrentAdjuster()->userExposure -= 30;
    look.GetCurrentAdjuster()->userSaturation += 20;
    HfGetApplication()->GetConfiguration()->AddParameterPool(look);
    const hfColorMode other = OtherColorMode(*document);

    using Edit = std::function<void()>;
    using Setter = void (HfViewDevelopment::*)(long);
    using Getter = long (HfViewDevelopment::*)();
    // Builds an edit that moves a slider by a step from its present value and then finishes the
    // entry. Relative steps suit the table, where each edit starts from what the ones before it
    // left.
    const auto slider = [&view](Setter set, Getter get, long step) {
        return Edit([&view, set, get, step] {
            (view.*set)((view.*get)() + step);
            view.ApplyDevelopment();
        });
    };
    struct Case
    {
        const char* name;
        Edit edit;
        // Detail and dynamic-range work leave the two small levels as they were.
        bool visible = true;
    };
    // The edits build on each other, so their order is part of the test: the undo takes back the
    // pool entry applied just before it, and the last edit moves on to another version.
    const std::vector<Case> cases = {
        {"exposure", slider(&HfViewDevelopment::SetExposure, &HfViewDevelopment::GetExposure, 40)},
        {"contrast", slider(&HfViewDevelopment::SetContrast, &HfViewDevelopment::GetContrast, 30)},
        {"saturation", slider(&HfViewDevelopment::SetSaturation, &HfViewDevelopment::GetSaturation, -25)},
        {"sharpness", slider(&HfViewDevelopment::SetSharpness, &HfViewDevelopment::GetSharpness, 50), false},
        {"noise reduction", [&view] {
             view.SetNoiseReduction(1, view.GetNRGain() + 20, view.GetNRChroma(), view.GetNRRange());
             view.ApplyDevelopment();
         }, false},
        {"dynamic range", [&view] {
             view.SetTRE(2, 40, 30, 20);
             view.ApplyDevelopment();
         }, false},
        {"shading", [&view] {
             long radius = 0, strength = 0, peripheral = 0;
             view.GetShadingParam(radius, strength, peripheral);
             view.SetShadingParam(radius + 10, strength + 20, peripheral + 10);
             view.ApplyDevelopment();
         }},
        {"tone curve", [&view] {
             XpToneCurve* curve = view.GetCurrentToneCurve();
             ASSERT_NE(curve, nullptr);
             curve->RemoveAllControlPoints();
             curve->AddControlPoint(XpPointTemplate<double>(0.5, 0.75));
             view.UpdateToneCurves();
             view.ApplyToneCurves();
             view.FinishToneCurveEditing();
         }},
        {"white-balance preset", [&view] { view.SetWhiteBalancePreset(6); }},
        {"white balance as shot", [&view] {
             view.SetWhiteBalanceMode(0);
             view.ApplyDevelopment();
         }},
        {"grey point", [&view, &document] {
             const XpRectTemplate<long> picked(10, 10, 60, 40);
             view.Update(Internal(document, hfNotifyColorPickedUp,
                                  XpSharedPtr<HfObject>(new HfData<XpRectTemplate<long>>(picked))));
         }},
        {"colour mode", [&view, other] { EXPECT_EQ(view.SetColorMode(other), 0); }},
        {"parameter pool", [&view] { view.ApplyParameterPool(0); }},
        {"undo", [&document] { EXPECT_EQ(HfGetDocumentController()->Undo(document), 0); }},
        {"another version edited", [&view] { view.EditVersion(1); }},
    };
    // The first picture to compare with. Later rounds compare with the fresh development that
    // ended the round before.
    Pixels last = Display(document, 7);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Compared for being different and not for growing, since the undo makes the history
        // shorter.
        const std::size_t entries = Undo(*document).size();
        c.edit();
        // What the image pane is told to convert again.
        hfDevelopmentEffectFlags effects = 0;
        // An edit may post several re-development notifications, so their flags are joined. They
        // must be gathered before Display, whose own flush would swallow them.
        bool developed = false;
        for (const XpSharedPtr<HfNotification>& seen : m_recorder->Flush())
        {
            if (seen->GetId() != hfNotifyDevelopAgain)
                continue;
            developed = true;
            if (const auto* flags = dynamic_cast<const HfData<hfDevelopmentEffectFlags>*>(seen->GetObject().get()))
                effects |= flags->m_value;
        }
        EXPECT_TRUE(developed);
        EXPECT_NE(Undo(*document).size(), entries);
        // Converts no more than the edit's own flags ask for. A flag missing from them leaves an
        // old stage in use, and the comparison with the fresh development below brings that out.
        const Pixels shown = Display(document, effects);
        // Checks both directions: a visible edit must change the small levels, and the detail and
        // dynamic-range edits must leave them byte for byte the same.
        EXPECT_EQ(shown != last, c.visible);
        // Develops the same settings from scratch, which gives the picture the edited one has to
        // match.
        ASSERT_EQ(HfGetDocumentController()->DevelopAgain(document), 0);
        last = Display(document, 7);
        ASSERT_EQ(shown.size(), last.size());
        for (std::size_t level = 0; level < shown.size(); ++level)
        {
            EXPECT_EQ(shown[level].size(), last[level].size()) << level;
            EXPECT_TRUE(shown[level] == last[level]) << "level " << level << " differs from a fresh development";
        }
        // Takes in what the fresh development posted, so the next case does not mistake those
        // flags for its own.
        Settle();
    }
}

} // namespace
