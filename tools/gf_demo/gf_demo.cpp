// The UI framework's demo: a window whose root panel lays out a toolbar of texts, a scroll canvas of
// generated thumbnails with captions, and a status line. Drag beyond the canvas's edge to scroll it.
//   gf_demo [--thumbs N] [--frames N] [--check-screen]
// --frames scrolls N frames (down, and back up at the end) and exits; --check-screen then compares what
// the screen shows of the canvas at the top, the middle and the end with the canvas's backing bitmap.

#include "GfApplication.h"
#include "GfNSResponderManager.h"
#include "GfPanel.h"
#include "GfTableLayout.h"
#include "GfText.h"
#include "GfTextManager.h"
#include "ThumbCanvas.h"
#include "XpPixmap.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "plat/Application.h"
#include "plat/Bitmap.h"
#include "plat/ScrollBars.h"
#include "plat/Window.h"

namespace
{

using Rect = XpRectTemplate<long>;

constexpr long kWindowWidth = 1024;
constexpr long kWindowHeight = 768;
constexpr long kFontSize = 13;
const XpColor kInk(235, 235, 235, 255);

class FillPanel : public GfPanel
{
public:
    explicit FillPanel(const XpColor& colour) : m_colour(colour) {}
    void paintBackground(GfPainter* painter) override
    {
        // The fill takes just the extents of the full rectangle and starts at 0, 0, leaving out
        // the rectangle's own offset.
        const Rect full = getFullRect();
        painter->fillRect(Rect(0, 0, full.Width(), full.Height()), m_colour);
    }

private:
    XpColor m_colour;
};

// What the command line asks for; parse overwrites the defaults as it meets each option.
struct Options
{
    long thumbs = 500;
    long frames = -1; // run until the window closes
    bool checkScreen = false;
};

// Gives false on an unknown option, a missing value or a bad number. Options read before the bad
// one stay changed, so main stops on false without using them.
bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // An option that needs a value but comes last fails this test, falls through to the final
        // branch and is refused.
        if ((arg == "--thumbs" || arg == "--frames") && i + 1 < argc)
        {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            // The first test catches text with no digits, the second trailing characters such as
            // "12x". Refusing negatives keeps -1 for frames reachable as the default alone.
            if (end == argv[i] || *end != '\0' || value < 0)
            {
                return false;
            }
            (arg == "--thumbs" ? options.thumbs : options.frames) = value;
        }
        else if (arg == "--check-screen")
        {
            options.checkScreen = true;
        }
        else
        {
            return false;
        }
    }
    return true;
}

// Adds vertical centring to the caller's flags, so the callers pass just the horizontal placement
// and the ellipsis.
XpSharedPtr<GfText> makeText(const char* text, long flags, const XpColor& back)
{
    return GfNew<GfText>(XpStringT<char>(text), kFontSize, flags | kGfTextVCenter, kInk, Rect(6, 0, 6, 0),
                         false, back);
}

// Gives the row being edited a fixed height. main calls it between a row's td() and its
// setAsLeafView.
void fixRow(GfTableLayoutEditor* e, long height)
{
    auto row = e->createRowStyle();
    row->m_flexible = false;
    row->m_fixed = true;
    row->m_fixedSize = height;
}

// Handling one batch of events can post more, such as a repaint after a resize, so several turns
// are run. The number is a fixed bound: nothing here checks that the queue is empty at the end.
void settle()
{
    for (int turn = 0; turn < 5; ++turn)
    {
        plat::Application::ProcessEvents();
    }
}

// The canvas's client area on the screen (or, without a screen, as the widget renders itself) against
// its backing bitmap: the number of pixels that differ. `thumbOk` tells whether the first thumbnail that
// starts in view shows, at its centre, its own pixmap's centre: the screen shows the scroll position.
long differingPixels(ThumbCanvas& canvas, bool* thumbOk)
{
    auto* widget = static_cast<QWidget*>(canvas.peer()->NativeHandle());
    plat::Bitmap* backing = canvas.peer()->Backing();
    // A result of -1 means no comparison was possible. The early returns leave *thumbOk untouched,
    // so the caller must set it beforehand.
    if (widget == nullptr || backing == nullptr)
    {
        return -1;
    }
    QImage picture;
    if (QGuiApplication::platformName() != "offscreen")
    {
        // Window 0 stands for the whole screen in grabWindow, so the widget's corner has to be
        // given in global coordinates.
        const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
        picture = QGuiApplication::primaryScreen()
                      ->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height())
                      .toImage();
    }
    else
    {
        picture = widget->grab().toImage();
    }
    picture = picture.convertToFormat(QImage::Format_RGB32);
    const Rect client = canvas.getClientRect();
    // The loops below read every client pixel from the picture, so a smaller picture can't be
    // compared.
    if (picture.width() < client.right || picture.height() < client.bottom)
    {
        return -1;
    }
    // Rounds the scroll position up to a whole row: at 0 it is row 0, at 100 it is (100 + 149) /
    // 150 = row 1. Times the columns, that is the index of the row's first cell; past the last
    // item, thumbnail gives null.
    const long first = ((canvas.getScrollPosY() + ThumbCanvas::kCellHeight - 1) / ThumbCanvas::kCellHeight) *
                       canvas.columns();
    const XpPixmapBase* thumb = canvas.thumbnail(first);
    const XpPointTemplate<long> origin = canvas.thumbnailOrigin(first);
    const long cx = origin.x + ThumbCanvas::kThumbWidth / 2 - canvas.getScrollPosX();
    const long cy = origin.y + ThumbCanvas::kThumbHeight / 2 - canvas.getScrollPosY();
    *thumbOk = false;
    // A missing thumbnail, or one whose centre lies outside the view, leaves the answer false.
    if (thumb != nullptr && client.PtInRect(XpPointTemplate<long>(cx, cy)))
    {
        // The cast holds because the canvas fills its list with XpPixmapCache objects. The centre
        // lies in the ramp, not in the frame that all thumbnails share, and its blue value differs
        // between all 64 pixmaps, so a wrong one shows.
        const auto& expected = static_cast<const XpPixmapCache*>(thumb)->GetPlane0()->GetLine(
            ThumbCanvas::kThumbHeight / 2)[ThumbCanvas::kThumbWidth / 2];
        const QRgb shown = picture.pixel(static_cast<int>(cx), static_cast<int>(cy));
        *thumbOk = qRed(shown) == expected.r && qGreen(shown) == expected.g && qBlue(shown) == expected.b;
    }
    long differing = 0;
    for (long y = client.top; y < client.bottom; ++y)
    {
        // Rows are stepped by RowBytes, which may exceed the width times 4. The first three bytes
        // of a pixel are compared as red, green and blue; the fourth is ignored.
        const unsigned char* row = backing->Data() + y * backing->RowBytes();
        for (long x = client.left; x < client.right; ++x)
        {
            const QRgb shown = picture.pixel(static_cast<int>(x), static_cast<int>(y));
            const unsigned char* p = row + x * 4;
            // A pixel counts once however many of its channels differ.
            differing += (qRed(shown) != p[0] || qGreen(shown) != p[1] || qBlue(shown) != p[2]) ? 1 : 0;
        }
    }
    return differing;
}

// Gives the number of failed checks: one for the scroll bars and one for each of the three
// positions, so 0 to 4.
int checkScreen(ThumbCanvas& canvas)
{
    int failures = 0;
    // A tall grid: the vertical bar only.
    if (!canvas.hasVertScrollbar() || canvas.hasHorzScrollbar())
    {
        std::fprintf(stderr, "gf_demo: expected the vertical scroll bar only\n");
        ++failures;
    }
    // A canvas shorter than the view gives 0, and the three targets then coincide.
    const long end = std::max(0L, canvas.getCanvasSize().h - canvas.getClientRect().Height());
    for (const long target : {0L, end / 2, end})
    {
        // The order matters: scroll, bring the canvas up to date, then let the events run so that
        // the widget shows the result before its picture is taken.
        canvas.scrollTo(0, target, true);
        canvas.validateImmediately();
        settle();
        bool thumbOk = false;
        const long differing = differingPixels(canvas, &thumbOk);
        std::printf("gf_demo: at %ld of %ld: %ld cells painted, %ld pixels differ from the backing bitmap, "
                    "thumbnail %s\n",
                    canvas.getScrollPosY(), end, canvas.paintedCells(), differing,
                    thumbOk ? "in place" : "wrong");
        // A bare background could match its bitmap pixel for pixel, so a position also needs
        // painted cells and the right thumbnail. A run with --thumbs 0 therefore fails the check.
        if (canvas.getScrollPosY() != target || differing != 0 || canvas.paintedCells() == 0 || !thumbOk)
        {
            ++failures;
        }
    }
    return failures;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    // Parsed before GfInitialize, so a usage error ends with 2 without starting the framework.
    // Otherwise the exit code is 0, or 1 when a screen check failed.
    if (!parse(argc, argv, options))
    {
        std::fprintf(stderr, "usage: gf_demo [--thumbs N] [--frames N] [--check-screen]\n");
        return 2;
    }
    GfInitialize();
    int failures = 0;
    {
        // The inner block ends the life of the panels, texts and layouts before GfUninitialize
        // runs.
        std::unique_ptr<plat::Window> window =
            plat::Window::Create({80, 80, kWindowWidth, kWindowHeight}, "Framework demo");
        GfBaseUIBase nativeParent;
        // Plain pointers: the unique_ptr above stays the window's owner.
        nativeParent.m_pObject = window.get();
        nativeParent.m_pView = &window->ContentView();

        const XpColor rootFill(48, 48, 52, 255);
        const XpColor toolbarFill(58, 78, 120, 255);
        const XpColor statusFill(40, 40, 44, 255);
        auto root = GfNew<FillPanel>(rootFill);
        root->setFullRect(Rect(0, 0, kWindowWidth, kWindowHeight));
        root->setInitNativeParent(&nativeParent);

        auto toolbar = GfNew<FillPanel>(toolbarFill);
        toolbar->setMargins(Rect(4, 4, 4, 4));
        auto title = makeText("Thumbnails", 0, toolbarFill);
        const std::string count = std::to_string(options.thumbs) + " items";
        auto items = makeText(count.c_str(), kGfTextCenter, toolbarFill);
        auto hint = makeText("Drag beyond an edge to scroll", kGfTextRight | kGfTextEllipsis, toolbarFill);
        // The texts become the toolbar's children here; the table layout below then gives each its
        // cell.
        for (const auto& text : {title, items, hint})
        {
            toolbar->addChild(text);
        }
        XpSharedPtr<GfTableLayout> toolbarLayout(new GfTableLayout);
        GfTableLayoutEditor* t = toolbarLayout->editLayout();
        t->tr();
        t->td().setAsLeafView(title).tdEnd();
        t->td().setAsLeafView(items).tdEnd();
        t->td().setAsLeafView(hint).tdEnd();
        t->trEnd();
        toolbarLayout->endEditLayout(t);
        toolbar->attachLayout(toolbarLayout);

        auto canvas = GfNew<ThumbCanvas>(options.thumbs);
        auto status = makeText("Ready", 0, statusFill);
        root->addChild(toolbar);
        root->addChild(canvas);
        root->addChild(status);

        XpSharedPtr<GfTableLayout> layout(new GfTableLayout);
        GfTableLayoutEditor* e = layout->editLayout();
        // The chain is broken after td() so that fixRow can style the row in progress. The toolbar
        // row gets 34 and the status row 22, while the canvas row between them is given no fixed
        // height.
        e->tr().td();
        fixRow(e, 34);
        e->setAsLeafView(toolbar).tdEnd().trEnd();
        e->tr().td().setAsLeafView(canvas).tdEnd().trEnd();
        e->tr().td();
        fixRow(e, 22);
        e->setAsLeafView(status).tdEnd().trEnd();
        layout->endEditLayout(e);
        root->attachLayout(layout);

        window->Show();
        root->validateLayout();
        // The handle gets a plain pointer, so this unique_ptr has to live as long as the manager
        // is in use.
        auto manager = std::make_unique<GfNSResponderManager>(root);
        root->getHandle()->attachNativeChainManager(manager.get());
        settle();

        // Zero frames is not the same as none given: it skips the event loop, scrolls nothing and
        // still prints the summary.
        if (options.frames < 0)
        {
            plat::Application::Run();
        }
        else
        {
            const long end = std::max(0L, canvas->getCanvasSize().h - canvas->getClientRect().Height());
            long step = 24;
            const auto start = std::chrono::steady_clock::now();
            for (long frame = 0; frame < options.frames; ++frame)
            {
                const long y = canvas->getScrollPosY();
                // Tested before each move, so the direction turns on the frame after an end was
                // reached. When the whole canvas fits, end is 0 and the direction flips on each
                // frame.
                if ((step > 0 && y >= end) || (step < 0 && y <= 0))
                {
                    step = -step;
                }
                canvas->scrollBy(0, step, true);
                // Updating the canvas and handling events inside the loop puts their cost into the
                // measured time.
                canvas->validateImmediately();
                plat::Application::ProcessEvents();
            }
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            // The test for zero frames avoids a division by zero.
            std::printf("gf_demo: %ld frames of %ld thumbnails (%ld columns), %.2f ms a frame\n",
                        options.frames, canvas->count(), canvas->columns(),
                        options.frames > 0 ? ms / options.frames : 0.0);
        }
        if (options.checkScreen)
        {
            failures = checkScreen(*canvas);
        }

        // Taken down from the inside out: the manager, the native views under the root, the root
        // itself and last the window that held them.
        manager.reset();
        root->forceNativeDestroy();
        root.reset();
        window.reset();
        // Qt keeps deleteLater objects until an event loop gets to them, and none is running here,
        // so they are flushed by hand while the framework is still up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }
    GfUninitialize();
    return failures == 0 ? 0 : 1;
}
