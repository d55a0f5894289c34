// The progress view: percentages over steps and loops, what reaches its plug, aborts, the followed
// command's errors and warnings, batch mode, and tables that would divide by zero.

#include "HfViewProgress.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "HfDocument.h"
#include "HfNotificationCodes.h"
#include "NotificationRecorder.h"
#include "support/HfTestApplication.h"

namespace
{

constexpr long A = 901, B = 902, C = 903, D = 904;
// A row holds the code of a step's progress reports, the code of its completion and its weight.
// With weights 3 and 1 the first step covers 75 percent of a loop and the second 25, so A at 50
// percent gives 37.5.
const HfViewProgress::ProgressPattern kTable[] = {{A, B, 3.0}, {C, D, 1.0}};

XpSharedPtr<HfNotification> Internal(XpSharedPtr<HfDocument> document, long code)
{
    return XpSharedPtr<HfNotification>(
        new HfNotificationInternal(std::move(document), code, XpSharedPtr<HfObject>(), false, false));
}

XpSharedPtr<HfNotification> Progress(XpSharedPtr<HfDocument> document, long code, long percent)
{
    // Kept as the derived type until SetProgress has been called; the return converts it to the
    // base pointer that Update takes.
    XpSharedPtr<HfNotificationProgress> n(new HfNotificationProgress(std::move(document), code, XpSharedPtr<HfObject>()));
    n->SetProgress(percent);
    return n;
}

// Stands for the progress dialog: keeps the codes handed to the plug.
struct Plug
{
    std::mutex lock;
    std::vector<long> codes;
    std::vector<XpSharedPtr<HfNotification>> seen;
    int updates = 0;

    // The adapters are static functions, so the plug passes itself as the context and they cast it
    // back.
    explicit Plug(HfViewProgress& view) { view.SetAdapterPointers(&Post, &UpdateUI, this); }
    static bool Post(XpSharedPtr<HfNotification> n, void* context)
    {
        auto* self = static_cast<Plug*>(context);
        std::lock_guard<std::mutex> guard(self->lock);
        self->codes.push_back(n->GetId());
        self->seen.push_back(n);
        return true;
    }
    static void UpdateUI(void* context) { ++static_cast<Plug*>(context)->updates; }
};

} // namespace

TEST(HfViewProgress, StepsAndLoopsShareTheWholeByWeight)
{
    struct Event
    {
        long code;
        long percent; // -1: a completion
        double progress;
        long toPlug; // 0: nothing
    };
    struct Case
    {
        long loops;
        std::vector<Event> events;
    };
    // With two loops each loop is worth 50. B completes 75 percent of the first, giving 37.5; C at
    // 40 adds 10 to make 85 percent, giving 42.5; D ends the loop at 50. In the second loop B
    // gives 50 + 37.5 = 87.5. The plug gets 20028 when a step ends inside a loop, 20029 when a
    // loop ends with another to come, and 20030 when the last one ends.
    const Case cases[] = {
        // The last step's completion ends the loop at once, even from the first step.
        {1, {{A, 50, 37.5, 0}, {D, -1, 100.0, 20030}}},
        {2,
         {{B, -1, 37.5, 20028},
          {C, 40, 42.5, 0},
          {D, -1, 50.0, 20029},
          {B, -1, 87.5, 20028},
          {D, -1, 100.0, 20030}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.loops);
        // A fresh view for each case, so no step or loop position carries over.
        XfWhole<HfViewProgress> view;
        Plug plug(view);
        view.SetProgressPattern(kTable, 2);
        view.SetLoopCount(c.loops);
        view.StratProgress(false);
        for (const Event& e : c.events)
        {
            const std::size_t before = plug.codes.size();
            view.Update(e.percent < 0 ? Internal(XpSharedPtr<HfDocument>(), e.code)
                                      : Progress(XpSharedPtr<HfDocument>(), e.code, e.percent));
            EXPECT_DOUBLE_EQ(view.GetProgress(), e.progress) << e.code;
            if (e.toPlug != 0)
                EXPECT_EQ(plug.codes, std::vector<long>(1, e.toPlug)) << e.code;
            else
                EXPECT_EQ(plug.codes.size(), before) << e.code;
            plug.codes.clear();
        }
    }
    // Without a table, as with an index outside it, the answer is -1. A valid index gives the
    // row's progress code, so 1 gives C and not D.
    EXPECT_EQ(XfWhole<HfViewProgress>().GetProgressPatternCode(0), -1);
    XfWhole<HfViewProgress> view;
    view.SetProgressPattern(kTable, 2);
    EXPECT_EQ(view.GetProgressPatternCode(-1), -1);
    EXPECT_EQ(view.GetProgressPatternCode(1), C);
    EXPECT_EQ(view.GetProgressPatternCode(2), -1);
}

TEST(HfViewProgress, OtherDocumentsAndCodesChangeNothing)
{
    XfWhole<HfViewProgress> view;
    Plug plug(view);
    view.SetProgressPattern(kTable, 2);
    view.StratProgress(false);
    XpSharedPtr<HfDocument> other(new HfDocument(hfDocumentTypeUnknown));
    const XpSharedPtr<HfNotification> foreign = Progress(other, A, 50);
    view.Update(foreign);
    EXPECT_FALSE(foreign->WasApplied());
    // The view is still on the first step, which listens for A, so a report for C moves nothing
    // and does not refresh the dialog. It is marked applied all the same, unlike the one from
    // another document.
    const XpSharedPtr<HfNotification> wrongCode = Progress(XpSharedPtr<HfDocument>(), C, 50);
    view.Update(wrongCode);
    EXPECT_TRUE(wrongCode->WasApplied());
    EXPECT_DOUBLE_EQ(view.GetProgress(), 0.0);
    EXPECT_EQ(plug.updates, 0);
}

// No loops, no weight or no steps: the percentage stays 0 instead of dividing by zero.
TEST(HfViewProgress, ATableThatCannotDivideGivesNoProgress)
{
    const HfViewProgress::ProgressPattern weightless[] = {{A, B, 0.0}, {C, D, 0.0}};
    struct Case
    {
        const HfViewProgress::ProgressPattern* table;
        long count;
        long loops;
    };
    // In turn: no loops, weights that add up to 0, and a table with no rows.
    for (const Case& c : {Case{kTable, 2, 0}, Case{weightless, 2, 1}, Case{kTable, 0, 1}})
    {
        XfWhole<HfViewProgress> view;
        Plug plug(view);
        view.SetProgressPattern(c.table, c.count);
        view.SetLoopCount(c.loops);
        view.StratProgress(false);
        view.Update(Progress(XpSharedPtr<HfDocument>(), A, 50));
        // A zero divided by zero would give NaN, which equals nothing, so this comparison and the
        // one after the completion both catch it.
        EXPECT_EQ(view.GetProgress(), 0.0) << c.count << " " << c.loops;
        view.Update(Internal(XpSharedPtr<HfDocument>(), B));
        EXPECT_TRUE(view.GetProgress() == 0.0 || view.GetProgress() == 100.0) << view.GetProgress();
    }
}

class ProgressWithApplication : public hftest::ApplicationTest
{
protected:
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        StartBrowser();
    }
};

TEST_F(ProgressWithApplication, AbortPostsOnceAndLaterProgressIsAborted)
{
    XfWhole<HfViewProgress> view;
    Plug plug(view);
    view.SetProgressPattern(kTable, 2);
    view.SetCommandType(10003);
    {
        NotificationRecorder recorder;
        view.StratProgress(true);
        view.Abort();
        // The second call must add nothing to the recorded codes.
        view.Abort();
        std::vector<long> codes;
        long commandType = 0;
        for (const auto& n : recorder.Flush())
        {
            codes.push_back(n->GetId());
            // The cast gives null for a notification without an object or with another kind of
            // data, so only one that carries a command code sets the value.
            if (auto* data = dynamic_cast<HfData<hfNotificationCode>*>(n->GetObject().get()))
                commandType = data->m_value;
        }
        EXPECT_EQ(codes, (std::vector<long>{hfNotifyProgressStarted, hfNotifyProgressAborted}));
        EXPECT_EQ(commandType, 10003);
    }
    EXPECT_TRUE(view.WasAborted());

    // Abort also stopped the run, so this report is neither marked aborted nor counted.
    const XpSharedPtr<HfNotification> idle = Progress(XpSharedPtr<HfDocument>(), A, 50);
    view.Update(idle);
    EXPECT_FALSE(idle->WasAborted());
    EXPECT_DOUBLE_EQ(view.GetProgress(), 0.0);
    // Starting again does not forget the abort: the next report is marked aborted, which tells its
    // sender, but its percentage still counts.
    view.StratProgress(false);
    const XpSharedPtr<HfNotification> running = Progress(XpSharedPtr<HfDocument>(), A, 50);
    view.Update(running);
    EXPECT_TRUE(running->WasAborted());
    EXPECT_DOUBLE_EQ(view.GetProgress(), 37.5);
}

TEST_F(ProgressWithApplication, ErrorsWarningsAndABatchRunReachThePlug)
{
    XfWhole<HfViewProgress> view;
    Plug plug(view);
    view.SetProgressPattern(kTable, 2);
    view.SetLoopCount(2);
    view.SetCommandType(10003);
    view.StratProgress(true);

    XpSharedPtr<HfDocument> file(new HfDocument(hfDocumentTypeUnknown));
    view.Update(Internal(file, hfNotifyDocumentLoaded)); // the batch's document becomes the view's
    EXPECT_EQ(view.GetDocument().get(), file.get());
    // The error and the warning carry the view's command type, 10003, so they reach the plug as
    // hfNotifyProgressUpdate1 and hfNotifyProgressUpdate2.
    view.Update(XpSharedPtr<HfNotification>(new HfNotificationError(file, 10003, XpSharedPtr<HfObject>())));
    view.Update(XpSharedPtr<HfNotification>(new HfNotificationWarning(file, 10003, XpSharedPtr<HfObject>())));
    // No step has completed, yet the file's end closes the whole loop: one of two gives 50
    // percent.
    view.Update(Internal(XpSharedPtr<HfDocument>(), 20038)); // that file ends: next loop
    EXPECT_DOUBLE_EQ(view.GetProgress(), 50.0);
    view.Update(Internal(XpSharedPtr<HfDocument>(), hfNotifyBatchLogLine));
    view.Update(Internal(XpSharedPtr<HfDocument>(), 20037));
    // The error belonged to the first file and is still remembered after the loop has moved on.
    EXPECT_TRUE(view.WasRaisedError());
    EXPECT_EQ(plug.codes, (std::vector<long>{hfNotifyDocumentLoaded, hfNotifyProgressUpdate1, hfNotifyProgressUpdate2,
                                             hfNotifyProgressStep2, hfNotifyBatchLogLine, 20037}));

    // Without a command type both are ignored.
    XfWhole<HfViewProgress> quiet;
    Plug quietPlug(quiet);
    quiet.SetProgressPattern(kTable, 2);
    quiet.Update(XpSharedPtr<HfNotification>(new HfNotificationError(XpSharedPtr<HfDocument>(), 10003, XpSharedPtr<HfObject>())));
    EXPECT_FALSE(quiet.WasRaisedError());
    EXPECT_TRUE(quietPlug.codes.empty());
}

class ConverterProgress : public hftest::ApplicationTest
{
protected:
    void SetUp() override
    {
        hftest::ApplicationTest::SetUp();
        // The strings are put in place before Start, so they are there when the converter comes
        // up.
        Resource("Strings.xml", {{"Common/Name", "x"}});
        Start(HfProgramKind::Converter);
    }
};

// The converter's dialogs start without a batch flag: running, and nothing is posted.
TEST_F(ConverterProgress, StartOnlyMarksTheProgressRunning)
{
    XfWhole<HfViewProgress> view;
    Plug plug(view);
    view.SetProgressPattern(kTable, 2);
    NotificationRecorder recorder;
    // Sent before the start, so it is ignored; the single refresh counted at the end comes from
    // the same report sent again afterwards.
    view.Update(Progress(XpSharedPtr<HfDocument>(), A, 50));
    EXPECT_DOUBLE_EQ(view.GetProgress(), 0.0);
    view.StratProgress();
    EXPECT_TRUE(recorder.Flush().empty());
    view.Update(Progress(XpSharedPtr<HfDocument>(), A, 50));
    EXPECT_DOUBLE_EQ(view.GetProgress(), 37.5);
    EXPECT_EQ(plug.updates, 1);
}
