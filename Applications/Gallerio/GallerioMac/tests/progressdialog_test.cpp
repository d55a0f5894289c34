// The progress dialog: its layout with and without the log, the title and message keys, the two ends
// (closed at once, or the batch's final state with Close), errors and aborts, the converter's form, and
// notifications that reach it from a dispatch thread by posts only (refreshes coalesced, log records
// freed whether shown or not).

#include "ProgressDialogController.h"

#include <QWidget>

#include <thread>

#include "DialogTestSupport.h"
#include "HfDocument.h"
#include "HfNotificationCodes.h"
#include "HfObject.h"
#include "HfProgramKind.h"
#include "nibs/ProgressDialogNib.h"

namespace
{

// An empty object means the notification carries no payload. The tests use the payload for a file
// name (document loaded) or the text of a log line.
XpSharedPtr<HfNotification> internal(const XpSharedPtr<HfDocument>& document, long code,
                                     XpSharedPtr<HfObject> object = XpSharedPtr<HfObject>())
{
    return XpSharedPtr<HfNotification>(
        new HfNotificationInternal(document, code, std::move(object), false, false));
}

// Held as the derived type until the percentage is set, because it goes back to the caller as the
// base type.
XpSharedPtr<HfNotification> progress(const XpSharedPtr<HfDocument>& document, long code, long percent)
{
    XpSharedPtr<HfNotificationProgress> n(
        new HfNotificationProgress(document, code, XpSharedPtr<HfObject>()));
    n->SetProgress(percent);
    return n;
}

// With a document the row is shown as "- text", without one as the bare text:
// BatchEndShowsCloseInAbortsPlace expects "- DSC00001.KX2" and "1 file written".
XpSharedPtr<HfNotification> logLine(const XpSharedPtr<HfDocument>& document, const char* text)
{
    return internal(document, hfNotifyBatchLogLine,
                    XpSharedPtr<HfObject>(new HfData<XpStringT<char>>(XpStringT<char>(text))));
}

// Fixture that plays both threads: fromDispatch delivers notifications on a worker and then runs
// what they posted to main, batch builds a dialog ready to receive them, and look captures the
// visible state for comparison.
class ProgressDialog : public DialogTest
{
protected:
    void TearDown() override
    {
        // The program kind is global and ConverterFormHasNoBatch changes it, so it is put back
        // here for the tests that follow.
        HfSetProgramKind(HfProgramKind::Browser);
        DialogTest::TearDown();
    }

    // Delivers the notifications on a thread of their own, as the framework's dispatch thread would, and
    // waits for it without serving main: a send would hang here. Then serves what it posted.
    void fromDispatch(ProgressDialogController& c,
                      const std::vector<XpSharedPtr<HfNotification>>& notifications)
    {
        // Read on the main thread before the worker starts, so the worker touches only the view
        // and never the controller.
        HfViewProgress* view = c.m_pViewProgress;
        std::thread dispatch(
            [&]
            {
                for (const auto& n : notifications)
                {
                    view->Update(n);
                }
            });
        // The lambda holds references to this call's locals and arguments, so the thread has to
        // end before the function returns. After the join nothing more is posted from it, and
        // serve() can drain the queue to the end.
        dispatch.join();
        serve();
    }
    // Runs the main loop until the queue is empty. Checks on the controls belong after it, since a
    // notification from another thread changes nothing visible until its post has run.
    void serve()
    {
        EXPECT_TRUE(PumpUntil([] { return plat::MainThreadQueue::Instance().PendingCount() == 0; }));
    }

    // The visible state as one value, so a test can show that nothing changed with a single
    // comparison.
    struct Look
    {
        double bar;
        std::string percent, message, title;
        bool closeShown, abortShown;
        plat::ViewRect close;
        long lines;
        // Compares every member, the bar and the row count included. A test that expects one of
        // them to differ has to level it first, as ErrorMidBatchFreezesTheFinalState does with the
        // lines.
        bool operator==(const Look&) const = default;
    };
    static Look look(ProgressDialogController& c)
    {
        return {c.m_progress->Value(),
                c.m_textProgress->StringValue(),
                c.m_textMessage->StringValue(),
                c.m_window->Title(),
                !c.m_buttonClose->View().IsHidden(),
                !c.m_buttonAbort->View().IsHidden(),
                c.m_buttonClose->View().Frame(),
                c.numberOfRowsInTableView()};
    }

    // A batch over `files` files, set up as the batch dialog does.
    std::shared_ptr<ProgressDialogController> batch(long files)
    {
        auto c = ProgressDialogController::_createWindow();
        // Has to come before _initialize, which fixes the layout: set later, the mode lets lines
        // in but leaves the window at its short height.
        c->_setLogMode(true);
        c->_initialize();
        c->_setCommandType(hfNotifyWrite);
        c->_setLoopCount(files);
        c->_setBatchMode(true);
        // One step of weight 1.0, so a file's percentage is its whole share of the bar. With 3
        // files, 60 percent of the first stands at 60 / 3 = 20.
        const HfViewProgress::ProgressPattern pattern[] = {{hfNotifyWrite, hfNotifyDocumentSaved, 1.0}};
        c->_setProgressPattern(pattern, 1);
        c->_startProgress();
        return c;
    }
};

TEST_F(ProgressDialog, LogModeDecidesTheHeightAndThePage)
{
    auto withLog = ProgressDialogController::_createWindow();
    withLog->_setLogMode(true);
    withLog->_initialize();
    EXPECT_EQ(withLog->m_window->Frame().height, nib_progress::kContent.height);
    EXPECT_EQ(withLog->m_tabLog->SelectedPage(), 0);
    EXPECT_TRUE(withLog->m_buttonClose->View().IsHidden());

    auto plain = ProgressDialogController::_createWindow();
    plain->_initialize();
    EXPECT_EQ(plain->m_logRect.height, nib_progress::kLog.height);
    // Without the log the window loses exactly the log's height and keeps its width.
    EXPECT_EQ(plain->m_window->Frame().height, nib_progress::kContent.height - nib_progress::kLog.height);
    EXPECT_EQ(plain->m_window->Frame().width, nib_progress::kContent.width);
    EXPECT_EQ(plain->m_tabLog->SelectedPage(), 1);
    // Lines still arrive, and go without being shown; the mode set late changes no layout.
    fromDispatch(*plain, {logLine({}, "not shown")});
    EXPECT_EQ(plain->numberOfRowsInTableView(), 0);
    plain->_setLogMode(true);
    fromDispatch(*plain, {logLine({}, "shown")});
    EXPECT_EQ(plain->numberOfRowsInTableView(), 1);
    EXPECT_EQ(plain->m_window->Frame().height, nib_progress::kContent.height - nib_progress::kLog.height);
    // One row exists, so 1 is just past the end and -1 just before the start; both give no value
    // instead of reading outside the list.
    EXPECT_EQ(plain->objectValueForRow(1), std::nullopt);
    EXPECT_EQ(plain->objectValueForRow(-1), std::nullopt);
}

TEST_F(ProgressDialog, EmptyBaseKeyKeepsTheTitleWhileTheBarMoves)
{
    // Declared before the controller, so it is destroyed after it: _setDocument is given the
    // address of this pointer, not a pointer of its own.
    XpSharedPtr<HfDocument> document(new HfDocument(hfDocumentTypeUnknown));
    auto c = ProgressDialogController::_createWindow();
    c->_initialize();
    // Known texts, so that the checks can tell an untouched title and message from rewritten ones.
    c->m_window->SetTitle("before");
    c->m_textMessage->SetStringValue("message before");
    c->_setDocument(&document);
    c->_setStringsBaseKey("");
    c->_startProgress();
    fromDispatch(*c, {progress(document, hfNotifyConversionProgress, 55),
                      internal(document, hfNotifyConversionComplete)});
    EXPECT_EQ(c->m_window->Title(), "before");
    EXPECT_EQ(c->m_textMessage->StringValue(), "message before");
    // The completed conversion is worth 10 of 11 parts, 100 x 10 / 11 = 90.909, and the text shows
    // one decimal. The tolerance leaves room for a bar value rounded to a tenth.
    EXPECT_NEAR(c->m_progress->Value(), 100.0 * 10.0 / 11.0, 0.06);
    EXPECT_EQ(c->m_textProgress->StringValue(), "90.9%");
}

TEST_F(ProgressDialog, TitleAndMessageFromTheBaseKey)
{
    WithStringTables strings;
    XpSharedPtr<HfDocument> document(new HfDocument(hfDocumentTypeUnknown));
    document->SetNamePathOrgpath(XpStringT<char>("/pictures/DSC00007.KX2"));
    auto c = ProgressDialogController::_createWindow();
    c->_initialize();
    c->_setDocument(&document);
    c->_startProgress();
    // No base key has been set so far, so these texts come from the controller's default one.
    EXPECT_EQ(c->m_window->Title(), "Saving");
    EXPECT_EQ(c->m_textMessage->StringValue(), "Developing " + GaStdString(document->GetName()));
    c->_setStringsBaseKey("Messages/DocumentPrint");
    c->_updateControls();
    EXPECT_EQ(c->m_window->Title(), "Printing");
    EXPECT_EQ(c->m_textMessage->StringValue(), "Preparing " + GaStdString(document->GetName()));
    // No document: an empty message.
    c->_setDocument(nullptr);
    c->_updateControls();
    EXPECT_EQ(c->m_textMessage->StringValue(), "");
}

TEST_F(ProgressDialog, PrintAbortedClosesAtOnce)
{
    XpSharedPtr<HfDocument> document(new HfDocument(hfDocumentTypeUnknown));
    auto c = ProgressDialogController::_createWindow();
    c->_initialize();
    c->_setCommandType(hfNotifyIndexPrintWarning);
    c->_setDocument(&document);
    c->_setLoopCount(1);
    const HfViewProgress::ProgressPattern print[] = {
        {hfNotifyConversionProgress, hfNotifyConversionComplete, 10.0}};
    c->_setProgressPattern(print, 1);
    c->_setStringsBaseKey("Messages/DocumentPrint");
    c->_startProgress();
    // Declared outside the script because it has to outlive the callback that starts it; it is
    // joined once the modal run is over.
    std::thread operation;
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            Click(run, "m_buttonAbort");
            // The operation stops and reports it from its thread.
            operation =
                std::thread([&] { c->m_pViewProgress->Update(internal(document, hfNotifyWriteAborted)); });
        });
    EXPECT_EQ(c->window()->RunModal(), plat::kModalResponseAbort);
    // The thread uses the controller and the document by reference, and destroying a thread that
    // is still joinable would terminate the program.
    operation.join();
    EXPECT_TRUE(c->_isAborted());
    EXPECT_FALSE(c->window()->IsVisible());
    // Outside batch mode there is no final state to read, so Close does not take the place of
    // Abort.
    EXPECT_FALSE(c->m_buttonAbort->View().IsHidden());
}

TEST_F(ProgressDialog, BatchEndShowsCloseInAbortsPlace)
{
    // Two files are announced but only one is saved, which alone would leave the bar at 50. The
    // 100 expected below therefore comes from the end of the batch.
    auto c = batch(2);
    XpSharedPtr<HfDocument> file(new HfDocument(hfDocumentTypeUnknown));
    Look ended;
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            fromDispatch(*c, {internal(file, hfNotifyDocumentLoaded), progress(file, hfNotifyWrite, 50),
                              logLine(file, "DSC00001.KX2"), internal(file, hfNotifyDocumentSaved),
                              logLine({}, "1 file written"), internal({}, hfNotifyBatchEnded)});
            // Taken inside the script, while the dialog is still up, because the final state is
            // what the user sees before pressing Close.
            ended = look(*c);
            // The end of the batch does not end the modal run; the click on Close does, and it
            // gives the response Stop instead of Abort.
            EXPECT_TRUE(run.GetPanel()->IsRunningModal());
            // A second end finds the same state.
            fromDispatch(*c, {internal(file, hfNotifyProgressStep3), internal({}, hfNotifyBatchEnded)});
            EXPECT_EQ(look(*c), ended);
            Click(run, "m_buttonClose");
        });
    EXPECT_EQ(c->window()->RunModal(), plat::kModalResponseStop);
    EXPECT_DOUBLE_EQ(ended.bar, 100.0);
    EXPECT_EQ(ended.percent, "100.0%");
    EXPECT_EQ(ended.message, "");
    EXPECT_TRUE(ended.closeShown);
    EXPECT_FALSE(ended.abortShown);
    EXPECT_EQ(ended.close, nib_progress::kAbort);
    EXPECT_EQ(c->objectValueForRow(0), "- DSC00001.KX2");
    EXPECT_EQ(c->objectValueForRow(1), "1 file written");
    EXPECT_FALSE(c->_isAborted());
}

// A batch renames its one document for every file on its own thread: the dialog shows the name the
// "loaded" notification carried, never the document's.
TEST_F(ProgressDialog, BatchShowsTheNameTheNotificationCarried)
{
    WithStringTables strings;
    auto c = batch(2);
    XpSharedPtr<HfDocument> file(new HfDocument(hfDocumentTypeUnknown));
    file->SetNamePathOrgpath(XpStringT<char>("/pictures/DSC00001.KX2"));
    // Builds a "loaded" notification whose payload is the name, independent of what the document
    // is called at that moment.
    const auto named = [&](const char* name)
    { return internal(file, hfNotifyDocumentLoaded, XpSharedPtr<HfObject>(new HfData<XpStringT<char>>(XpStringT<char>(name)))); };
    fromDispatch(*c, {named("DSC00001.KX2")});
    const std::string first = c->m_textMessage->StringValue();
    EXPECT_NE(first.find("DSC00001.KX2"), std::string::npos) << first;
    // The document now has the second name, but its "loaded" notification has not arrived. The
    // progress and step that follow refresh the dialog and must still leave the first name in the
    // message.
    file->SetNamePathOrgpath(XpStringT<char>("/pictures/DSC00002.KX2"));
    fromDispatch(*c, {progress(file, hfNotifyWrite, 50), internal(file, hfNotifyProgressStep1)});
    EXPECT_EQ(c->m_textMessage->StringValue(), first);
    fromDispatch(*c, {named("DSC00002.KX2")});
    EXPECT_NE(c->m_textMessage->StringValue().find("DSC00002.KX2"), std::string::npos);
}

TEST_F(ProgressDialog, ErrorMidBatchFreezesTheFinalState)
{
    auto c = batch(3);
    XpSharedPtr<HfDocument> file(new HfDocument(hfDocumentTypeUnknown));
    XpSharedPtr<HfNotification> error(new HfNotificationError(file, hfNotifyWrite, XpSharedPtr<HfObject>()));
    fromDispatch(*c, {internal(file, hfNotifyDocumentLoaded), progress(file, hfNotifyWrite, 60)});
    // 60 percent of the first of three files: 60 / 3 = 20.
    EXPECT_NEAR(c->m_progress->Value(), 20.0, 0.06);
    fromDispatch(*c, {error});
    const Look frozen = look(*c);
    EXPECT_TRUE(frozen.closeShown);
    EXPECT_DOUBLE_EQ(frozen.bar, 100.0);
    // An error counts as an abort too, although nobody pressed the button.
    EXPECT_TRUE(c->_isAborted());
    // The batch goes on: lines are appended, the bar stays.
    fromDispatch(*c, {internal(file, hfNotifyDocumentSaved), logLine(file, "next.KX2"),
                      progress(file, hfNotifyWrite, 30)});
    // Unfrozen, the bar would now stand near 43: 33.3 for the saved file and 30 / 3 = 10 for the
    // next. Only the row count may differ, by the one new line, so it is levelled before the whole
    // state is compared.
    Look later = look(*c);
    EXPECT_EQ(later.lines, frozen.lines + 1);
    later.lines = frozen.lines;
    EXPECT_EQ(later, frozen);
}

TEST_F(ProgressDialog, AbortInBatchEndsAtOnce)
{
    auto c = batch(3);
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            Click(run, "m_buttonAbort");
            // The batch still reports its end after the click. That late notification must not
            // turn the response into Stop.
            fromDispatch(*c, {internal({}, hfNotifyBatchEnded)});
        });
    EXPECT_EQ(c->window()->RunModal(), plat::kModalResponseAbort);
    EXPECT_TRUE(c->_isAborted());
}

TEST_F(ProgressDialog, ConverterFormHasNoBatch)
{
    // Set before the window is created, so that creation and initialization both run as the
    // converter.
    HfSetProgramKind(HfProgramKind::Converter);
    auto c = ProgressDialogController::_createWindow();
    c->_setLogMode(true);
    c->_initialize();
    c->_setBatchMode(true); // no such mode here
    c->_startProgress();
    EXPECT_FALSE(c->m_batchMode);
    plat::ModalScript::Set(
        [&](plat::ModalRun& run)
        {
            // In the converter neither the batch end nor a log line has an effect, even with the
            // log mode on; the aborted write is what ends the modal run.
            fromDispatch(*c, {internal({}, hfNotifyBatchEnded), internal({}, hfNotifyProgressStarted),
                              logLine({}, "ignored")});
            EXPECT_TRUE(run.GetPanel()->IsRunningModal());
            EXPECT_EQ(c->numberOfRowsInTableView(), 0);
            fromDispatch(*c, {internal({}, hfNotifyWriteAborted)});
        });
    EXPECT_EQ(c->window()->RunModal(), plat::kModalResponseAbort);
    EXPECT_TRUE(c->m_buttonClose->View().IsHidden());
}

TEST_F(ProgressDialog, RefreshesFromADispatchThreadCoalesce)
{
    XpSharedPtr<HfDocument> document(new HfDocument(hfDocumentTypeUnknown));
    auto c = ProgressDialogController::_createWindow();
    c->_initialize();
    c->_setDocument(&document);
    c->_startProgress();
    std::thread dispatch(
        [&]
        {
            // Integer division turns 1 to 1000 into 0 to 100, so most values repeat and the last
            // one is a full 100.
            for (long percent = 1; percent <= 1000; ++percent)
            {
                c->m_pViewProgress->Update(progress(document, hfNotifyConversionProgress, percent / 10));
            }
        });
    dispatch.join();
    // Main has served nothing since the thread began, so all 1000 updates share one waiting post.
    // That post still has to show the latest value, which the bar check after serve() confirms.
    EXPECT_EQ(plat::MainThreadQueue::Instance().PendingCount(), 1u);
    serve();
    EXPECT_NEAR(c->m_progress->Value(), 100.0 * 10.0 / 11.0, 0.06);
}

TEST_F(ProgressDialog, PostsOutliveTheDialog)
{
    auto c = batch(1);
    HfViewProgress* view = c->m_pViewProgress;
    std::thread dispatch([&] { view->Update(logLine({}, "late")); });
    dispatch.join();
    // The thread is joined first, so nobody uses the view while the controller goes away. The post
    // is still queued, and serve() then runs it without a dialog to write to.
    c.reset(); // the line's record is freed with its post
    serve();
}

TEST_F(ProgressDialog, FailingBuilder)
{
    GaSetNibFails("ProgressDialog.nib", true);
    EXPECT_FALSE(ProgressDialogController::_createWindow());
    // The failure setting lasts beyond the call, so it is taken back for later tests. The check
    // above is an EXPECT, which lets this line run even when it fails.
    GaSetNibFails("ProgressDialog.nib", false);
}

TEST_F(ProgressDialog, FiftyThousandLinesWhileMainScrolls)
{
    auto c = batch(1);
    constexpr long kLines = 50000;
    // Written by the dispatch thread and read by main, hence atomic.
    std::atomic<bool> done{false};
    HfViewProgress* view = c->m_pViewProgress;
    std::thread dispatch(
        [&]
        {
            for (long i = 0; i < kLines; ++i)
            {
                view->Update(logLine({}, ("line " + std::to_string(i)).c_str()));
            }
            done = true;
        });
    long scrolls = 0;
    EXPECT_TRUE(PumpUntil(
        [&]
        {
            const long rows = c->numberOfRowsInTableView();
            // Until the first line has been served there are no rows, and the remainder below
            // would divide by zero.
            if (rows > 0)
            {
                c->m_tableLog->ScrollRowToVisible(scrolls++ % rows);
            }
            // The order matters: done is set after the last Update, so once it reads true no new
            // post can appear, and an empty queue then means every line has arrived.
            return done.load() && plat::MainThreadQueue::Instance().PendingCount() == 0;
        },
        std::chrono::seconds(100)));
    // Also reached when the wait times out; the thread still has to finish before the locals it
    // refers to go away.
    dispatch.join();
    serve();
    ASSERT_EQ(c->numberOfRowsInTableView(), kLines);
    EXPECT_EQ(c->objectValueForRow(0), "line 0");
    // The first and last rows together with the exact count show that no line was lost and that
    // the ends are in the order of sending.
    EXPECT_EQ(c->objectValueForRow(kLines - 1), "line 49999");
    // Makes sure main really scrolled while lines were coming in, and did not just receive them
    // all at the end.
    EXPECT_GT(scrolls, 0);
}

} // namespace
