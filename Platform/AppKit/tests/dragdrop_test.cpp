// Drags out of a view, drops onto a view and the desktop clipboard, all carrying a pasteboard whose lazy
// types are produced only when read.

#include <QClipboard>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "plat/Application.h"
#include "plat/DragDrop.h"
#include "plat/NativeView.h"

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Moves pasteboard data out of a view, into a view and through the desktop clipboard, and checks
// that a lazy type is fetched from its owner only on a read. The drag-out test hands the drag to a
// runner callback, the drop test sends hand-made Qt events to the view's widget and reads back
// what a recording client was told, and the clipboard test works on the process-wide pasteboard. A
// counter in the owner tells when data was asked for, so it is compared before and after a read.
// The runner and the general pasteboard are global, so the tests that set them reset them to null
// at the end.
struct CountingOwner : plat::PasteboardOwner
{
    std::optional<Bytes> ProvideData(const std::string& type) override
    {
        // Counted before the type is looked at, so a request the owner cannot meet shows up too.
        ++asked;
        return type == "image/tiff" ? std::optional<Bytes>(Bytes{'I', 'I'}) : std::nullopt;
    }
    std::atomic<int> asked{0};
};

// Both types are declared with the owner, but only the URI list gets bytes. Reading that type is
// answered by the board itself, while a read of image/tiff has to go to the owner.
std::shared_ptr<plat::Pasteboard> Offer(const std::shared_ptr<CountingOwner>& owner)
{
    auto board = plat::NewPasteboard();
    board->DeclareTypes({"image/tiff", "text/uri-list"}, owner);
    board->SetData("text/uri-list", Bytes{'f'});
    return board;
}

class DragDropTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { plat::Application::Ensure(); }
    void SetUp() override { view = plat::NativeView::Create(nullptr, nullptr, {0, 0, 100, 80}); }

    std::unique_ptr<plat::NativeView> view;
};

TEST_F(DragDropTest, DragOffersTheTypesAndProducesLazyOnesOnlyWhenRead)
{
    const auto owner = std::make_shared<CountingOwner>();
    // The image is 2 by 1 with four bytes a pixel, hence eight bytes, and the hot spot {1, 0} lies
    // on its second pixel.
    plat::DragSource drag(Offer(owner), {2, 1, Bytes(8, 128)}, {1, 0},
                          plat::kDragOperationCopy | plat::kDragOperationLink);
    int runs = 0;
    // Start calls the runner with the drag and its pasteboard, and the operation the runner
    // returns becomes the result of Start.
    plat::DragSource::SetRunner(
        [&](const plat::DragSource& running, const plat::Pasteboard& offered)
        {
            ++runs;
            EXPECT_EQ(running.AllowedOperations(), plat::kDragOperationCopy | plat::kDragOperationLink);
            EXPECT_EQ(running.HotSpot(), (plat::ViewPoint{1, 0}));
            EXPECT_EQ(offered.Types(), (std::vector<std::string>{"image/tiff", "text/uri-list"}));
            EXPECT_EQ(offered.Data("text/uri-list"), Bytes{'f'});
            // The order of the reads matters here: listing the types and reading the stored one
            // must leave the count at 0, and only the image read below may raise it to 1.
            EXPECT_EQ(owner->asked, 0);
            EXPECT_EQ(offered.Data("image/tiff"), (Bytes{'I', 'I'}));
            EXPECT_EQ(owner->asked, 1);
            EXPECT_FALSE(offered.Data("text/plain"));
            return plat::kDragOperationLink;
        });
    EXPECT_EQ(drag.Start(*view), plat::kDragOperationLink);
    // The runner captures locals of this test by reference, so it must not stay installed after
    // they are gone.
    plat::DragSource::SetRunner(nullptr);
    // Without this check the test would pass even if the runner, and the expectations inside it,
    // had never run.
    EXPECT_EQ(runs, 1);
}

struct RecordingClient : plat::DropClient
{
    unsigned OnDragEnter(const plat::DropInfo& info) override { return Seen("enter", info); }
    unsigned OnDragMove(const plat::DropInfo& info) override { return Seen("move", info); }
    void OnDragLeave() override { calls.push_back("leave"); }
    // Any nonzero answer counts as a drop taken.
    bool OnDrop(const plat::DropInfo& info) override { return Seen("drop", info) != 0; }

    // Shared by enter, move and drop, so that one settable answer steers all three. A leave
    // carries no information and keeps the fields of the event before it.
    unsigned Seen(const char* call, const plat::DropInfo& info)
    {
        calls.push_back(call);
        point = info.screenPoint;
        allowed = info.allowedOperations;
        // An event without data empties the field, so bytes from an earlier event cannot pass for
        // its own.
        uris = info.data != nullptr ? info.data->Data("text/uri-list") : std::nullopt;
        return answer;
    }

    std::vector<std::string> calls;
    plat::ViewPoint point;
    unsigned allowed = 0;
    std::optional<Bytes> uris;
    unsigned answer = plat::kDragOperationCopy;
};

TEST_F(DragDropTest, DropTargetReportsTheDragAndAnswersForTheView)
{
    auto* widget = static_cast<QWidget*>(view->NativeHandle());
    RecordingClient client;
    // The target's lifetime is what makes the widget accept drops: the flag is on once it is built
    // and off again after the reset further down.
    auto target = std::make_unique<plat::DropTarget>(*view, &client);
    EXPECT_TRUE(widget->acceptDrops());

    QMimeData data;
    data.setData("text/uri-list", "file:///a.jpg\r\n");
    const QPoint at(10, 20);
    // The client is told screen coordinates while the events carry widget ones, so the point (10,
    // 20) is mapped for the comparison.
    const QPoint global = widget->mapToGlobal(at);
    const Qt::DropActions offered = Qt::CopyAction | Qt::LinkAction;

    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the event's accepted state and action can be read
    // right after it.
    QCoreApplication::sendEvent(widget, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    EXPECT_EQ(client.point, (plat::ViewPoint{global.x(), global.y()}));
    EXPECT_EQ(client.allowed, plat::kDragOperationCopy | plat::kDragOperationLink);
    EXPECT_EQ(client.uris, Bytes({'f', 'i', 'l', 'e', ':', '/', '/', '/', 'a', '.', 'j', 'p', 'g', '\r', '\n'}));

    // An operation the source does not allow refuses the drag.
    client.answer = plat::kDragOperationMove;
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
    EXPECT_FALSE(move.isAccepted());

    // A refused move does not end the drag: the next move with an allowed answer is accepted
    // again.
    client.answer = plat::kDragOperationCopy;
    QDragMoveEvent moveBack(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &moveBack);
    EXPECT_TRUE(moveBack.isAccepted());
    QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // A drop finishes the drag without a leave call, so a second enter is needed before the leave
    // can be tested.
    QDragEnterEvent again(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &again);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(widget, &leave);
    EXPECT_EQ(client.calls, (std::vector<std::string>{"enter", "move", "move", "drop", "enter", "leave"}));

    // Refused where the drag enters, the view stays its target with no operation, so that the moves
    // still reach it; a drop where it last refused does not.
    client.calls.clear();
    client.answer = plat::kDragOperationNone;
    QDragEnterEvent refused(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &refused);
    EXPECT_TRUE(refused.isAccepted());
    EXPECT_EQ(refused.dropAction(), Qt::IgnoreAction);
    QDragMoveEvent refusedMove(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &refusedMove);
    EXPECT_FALSE(refusedMove.isAccepted());
    // The last move was refused, so the client hears of this drop as a leave and gets no drop
    // call.
    QDropEvent refusedDrop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &refusedDrop);
    EXPECT_FALSE(refusedDrop.isAccepted());
    EXPECT_EQ(client.calls, (std::vector<std::string>{"enter", "move", "leave"}));
    // Emptied again so that the last check sees only calls made after the target is destroyed.
    client.calls.clear();

    target.reset();
    EXPECT_FALSE(widget->acceptDrops());
    QDragEnterEvent late(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &late);
    EXPECT_FALSE(late.isAccepted());
    EXPECT_TRUE(client.calls.empty());
}

TEST_F(DragDropTest, ClipboardPasteboardReachesTheDesktopClipboardFromAnyThread)
{
    // Installed as the program does: copies go to the desktop clipboard.
    plat::SetGeneralPasteboard(plat::NewClipboardPasteboard());
    const auto board = plat::GeneralPasteboard();
    const auto owner = std::make_shared<CountingOwner>();
    board->DeclareTypes({"image/tiff", "text/uri-list"}, owner);
    EXPECT_TRUE(board->SetData("text/uri-list", Bytes{'u'}));
    const QMimeData* shown = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->data("text/uri-list"), QByteArray("u"));
    // The clipboard already offers the image type, yet the owner is asked only by the read on the
    // next line.
    EXPECT_EQ(owner->asked, 0);
    EXPECT_EQ(shown->data("image/tiff"), QByteArray("II"));
    EXPECT_EQ(owner->asked, 1);

    // Another program's data: readable, not writable.
    auto* foreign = new QMimeData;
    foreign->setData("text/plain", "x");
    // The clipboard takes ownership of the object, so the test does not delete it.
    QGuiApplication::clipboard()->setMimeData(foreign);
    // Losing the clipboard makes the pasteboard let go of its owner: only the local pointer is
    // left.
    EXPECT_EQ(owner.use_count(), 1);
    EXPECT_FALSE(board->SetData("text/plain", Bytes{'y'}));

    std::atomic<bool> done{false};
    std::optional<std::string> seen;
    std::thread reader(
        [&]
        {
            seen = board->AvailableType({"text/uri-list", "text/plain"});
            // Set after the result is stored, so once the main thread sees the flag the value is
            // complete.
            done = true;
        });
    // The reader waits for this thread's loop, which runs until it is served.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < end)
    {
        // Handles events for up to 10 milliseconds a round, which is what lets the reader's
        // request be served here.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!done)
    {
        reader.detach();
        FAIL() << "the main thread never served the reader";
    }
    reader.join();
    // The first wanted type went away with the old contents, so the second one is found.
    EXPECT_EQ(seen, "text/plain");
    EXPECT_EQ(board->Data("text/plain"), Bytes{'x'});
    plat::SetGeneralPasteboard(nullptr);
}

} // namespace
