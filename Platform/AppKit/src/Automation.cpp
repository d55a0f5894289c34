/*
 * Operates windows from code as a user would: clicks, drags, keys, menu choices and slider moves
 * become synthetic Qt events or triggered actions, and what a window shows is read back as
 * rectangles, images or PNG files. Points are in the window's coordinates and are mapped to the
 * widget beneath them before an event is sent. Most input calls then let the event loop run
 * briefly so that its effects are in place on return. A true result means the input was sent, not
 * that anything responded to it. A slider drag is split into press, move and release calls, which
 * must come in that order.
 */
#include "plat/Automation.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWidget>

#include <cerrno>
#include <chrono>
#include <map>
#include <cstring>

#include "AutomationDrop.h"
#include "plat/AtomicFile.h"
#include "plat/DragDrop.h"
#include "plat/NativeView.h"
#include "plat/Window.h"

namespace plat
{

namespace
{

QWidget* windowWidget(Window& window)
{
    return static_cast<QWidget*>(window.NativeHandle());
}

// The deepest visible widget under a window point, and the point in its coordinates.
QWidget* targetAt(Window& window, ViewPoint point, QPoint& local)
{
    QWidget* top = windowWidget(window);
    // The far edges are outside: in a window 200 wide, x = 199 hits and x = 200 gives null, with
    // `local` left as it was.
    if (top == nullptr || point.x < 0 || point.y < 0 || point.x >= top->width() || point.y >= top->height())
        return nullptr;
    const QPoint at(static_cast<int>(point.x), static_cast<int>(point.y));
    QWidget* child = top->childAt(at);
    QWidget* target = child != nullptr ? child : top;
    local = target->mapFrom(top, at);
    return target;
}

// Lets the events the input caused (and the timers they started at zero delay) run.
void settle()
{
    // Returns when nothing is pending or after about 20 ms, so a steady stream of events cannot
    // hold the caller.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Depth first, an item before its submenu; the first match wins, even a disabled one, so callers
// check that themselves.
QAction* actionWithTag(const QList<QAction*>& actions, long tag)
{
    for (QAction* action : actions)
    {
        if (action->isSeparator())
            continue;
        const QVariant value = action->property("platMenuTag");
        // Without the validity test, an item with no tag would convert to 0 and match a search for
        // tag 0.
        if (value.isValid() && value.toLongLong() == tag)
            return action;
        if (QMenu* menu = action->menu())
        {
            if (QAction* found = actionWithTag(menu->actions(), tag))
                return found;
        }
    }
    return nullptr;
}

} // namespace

bool AutomationClick(Window& window, ViewPoint point, AutomationButton button)
{
    QPoint local;
    QWidget* target = targetAt(window, point, local);
    if (target == nullptr)
        return false;
    switch (button)
    {
    case AutomationButton::left:
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, local);
        break;
    case AutomationButton::right:
        QTest::mouseClick(target, Qt::RightButton, Qt::NoModifier, local);
        break;
    case AutomationButton::leftDouble:
        // The toolkit's own order: press, release, then the double click in place of the second press.
        // The test library spaces a release from what follows by a double-click interval; taken back,
        // the two clicks fall within one.
        QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, local);
        QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, local);
        QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
        QTest::mouseDClick(target, Qt::LeftButton, Qt::NoModifier, local);
        QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, local);
        break;
    }
    settle();
    return true;
}

bool AutomationDrag(Window& window, ViewPoint from, ViewPoint to)
{
    QPoint start;
    QWidget* source = targetAt(window, from, start);
    QPoint end;
    // Both ends are checked before the press, so a bad destination leaves no button held down.
    if (source == nullptr || targetAt(window, to, end) == nullptr)
        return false;
    // A drag and drop the moves start ends where the pointer is released, on the view there.
    QPointer<QWidget> destination = targetAt(window, to, end);
    // The runner refers to the local `destination`, so it has to be replaced before this function
    // returns. If the moves delete that widget, the drop reports no operation.
    DragSource::Runner previous = DragSource::SetRunner([&destination, end](const DragSource& drag, const Pasteboard&) {
        return destination ? DropForAutomation(drag, destination.data(), end) : kDragOperationNone;
    });
    QTest::mousePress(source, Qt::LeftButton, Qt::NoModifier, start);
    // The moves go to the pressed view, as the toolkit's grab does; the steps let a drag threshold pass.
    const QPoint delta = source->mapFrom(windowWidget(window), QPoint(static_cast<int>(to.x), static_cast<int>(to.y))) - start;
    constexpr int steps = 8;
    for (int i = 1; i <= steps; ++i)
    {
        // Each position is computed from the start, so rounding does not add up: a delta of (80,
        // 40) gives (10, 5), (20, 10) and so on, and the eighth step lands on the end point.
        QTest::mouseMove(source, start + delta * i / steps);
        settle();
    }
    QTest::mouseRelease(source, Qt::LeftButton, Qt::NoModifier, start + delta);
    settle();
    DragSource::SetRunner(std::move(previous));
    return true;
}

// `name` is Qt's portable text for a single key press, such as "Ctrl+S". A sequence like "Ctrl+K,
// Ctrl+C" counts as two and is refused.
bool AutomationKey(Window& window, const std::string& name)
{
    const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(name), QKeySequence::PortableText);
    if (name.empty() || sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown)
        return false;
    // The window's focus child counts even when the window is not the active one (offscreen, or while
    // another program has the display's focus).
    QWidget* top = windowWidget(window);
    QWidget* target = top != nullptr ? top->focusWidget() : nullptr;
    if (target == nullptr)
        target = top;
    if (target == nullptr)
        return false;
    QTest::keyClick(target, sequence[0].key(), sequence[0].keyboardModifiers());
    settle();
    return true;
}

// Sends the click without running the loop afterwards, so work the control posts is still pending
// on return. A disabled control is refused.
bool AutomationPress(NativeView& control)
{
    auto* widget = static_cast<QWidget*>(control.NativeHandle());
    if (widget == nullptr || !widget->isEnabled())
        return false;
    // A check box reacts only over its indicator and label. In one 200 wide with a short label,
    // the middle at x = 100 can be empty space, while x = 8 falls near the left edge, where the
    // indicator is in a left-to-right layout.
    const bool checkBox = widget->inherits("QCheckBox");
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier,
                      QPoint(checkBox ? 8 : widget->width() / 2, widget->height() / 2));
    return true;
}

// Triggers the item without opening its menu, so nothing that updates items when a menu shows runs
// first. A disabled match in one bar does not stop the search in the next.
bool AutomationMenu(Window& window, long tag)
{
    QWidget* top = windowWidget(window);
    if (top == nullptr)
        return false;
    for (QMenuBar* bar : top->findChildren<QMenuBar*>())
    {
        QAction* action = actionWithTag(bar->actions(), tag);
        if (action != nullptr && action->isEnabled())
        {
            action->trigger();
            settle();
            return true;
        }
    }
    return false;
}

namespace
{

// Appends in menu order, an item before its submenu's items, and leaves what `tags` already holds.
void collectTags(const QList<QAction*>& actions, std::vector<long>& tags)
{
    for (QAction* action : actions)
    {
        if (action->isSeparator())
            continue;
        const QVariant value = action->property("platMenuTag");
        if (value.isValid())
            tags.push_back(static_cast<long>(value.toLongLong()));
        if (QMenu* menu = action->menu())
            collectTags(menu->actions(), tags);
    }
}

// Goes through global coordinates because an open menu is a window of its own. With the window's
// origin at (100, 50), an item at global (130, 90) comes out at (30, 40); an item outside the
// window can give negative values.
ViewRect windowRect(QWidget* top, QWidget* widget, const QRect& rect)
{
    const QPoint at = top->mapFromGlobal(widget->mapToGlobal(rect.topLeft()));
    return ViewRect{at.x(), at.y(), rect.width(), rect.height()};
}

} // namespace

// Lists the bar titles first, each with the tags of everything beneath it, then the items of the
// menus now open.
std::vector<AutomationMenuRect> AutomationMenuRects(Window& window)
{
    std::vector<AutomationMenuRect> rects;
    QWidget* top = windowWidget(window);
    if (top == nullptr)
        return rects;
    for (QMenuBar* bar : top->findChildren<QMenuBar*>())
    {
        for (QAction* title : bar->actions())
        {
            AutomationMenuRect entry;
            entry.rect = windowRect(top, bar, bar->actionGeometry(title));
            if (QMenu* menu = title->menu())
                collectTags(menu->actions(), entry.tags);
            rects.push_back(entry);
        }
    }
    // Open menus are top-level widgets, not children of the bar, so they are looked for across the
    // application, whichever window opened them.
    for (QWidget* widget : QApplication::topLevelWidgets())
    {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (menu == nullptr || !menu->isVisible())
            continue;
        for (QAction* action : menu->actions())
        {
            const QVariant value = action->property("platMenuTag");
            // An untagged item is kept only when it leads to a submenu.
            if (action->isSeparator() || (!value.isValid() && action->menu() == nullptr))
                continue;
            AutomationMenuRect entry;
            entry.rect = windowRect(top, menu, menu->actionGeometry(action));
            if (value.isValid())
                entry.tag = static_cast<long>(value.toLongLong());
            if (QMenu* submenu = action->menu())
                collectTags(submenu->actions(), entry.tags);
            rects.push_back(entry);
        }
    }
    return rects;
}

namespace
{

// `widget`'s pixels: the screen's on a display once it shows what the widget draws now, its own drawing
// offscreen.
QImage grabWidget(QWidget& widget)
{
    settle();
    // Both images are RGB32, so the comparison is of pixels alone. If they still differ after ten
    // seconds, the last screen image is returned all the same.
    return AutomationGrabImage(
        &widget,
        [&widget](const QImage& image)
        { return image == widget.grab().toImage().convertToFormat(QImage::Format_RGB32); },
        std::chrono::seconds(10));
}

// An empty string means success, otherwise the text says what failed. The PNG is encoded in memory
// first, so a failed encoding touches no file.
std::string writePng(const QImage& image, const std::string& path)
{
    if (image.isNull())
        return "nothing grabbed";
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "PNG"))
        return "PNG encoding failed";
    // Only results below 4096 are read as errno values; larger ones get the fixed text.
    if (const int error = WriteFileAtomically(path.c_str(), bytes.constData(), static_cast<std::size_t>(bytes.size())); error != 0)
        return std::string("cannot write ") + path + ": " + (error < 4096 ? std::strerror(error) : "not a regular file");
    return std::string();
}

} // namespace

// `shown` decides when the screen's picture is good enough. Offscreen, or with no screen, the
// widget is drawn directly and `shown` is not called.
QImage AutomationGrabImage(void* handle, const std::function<bool(const QImage&)>& shown,
                           std::chrono::milliseconds limit)
{
    auto* widget = static_cast<QWidget*>(handle);
    if (widget == nullptr)
        return QImage();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (QGuiApplication::platformName() == QLatin1String("offscreen") || screen == nullptr)
        return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A loaded machine maps and paints late: the display is read again, letting the loop run.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        // Mapped again on each pass, since the window may move while the loop runs.
        const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
        // Window 0 is the whole screen, so anything lying over the widget is in the picture too.
        QImage image = screen->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
        // Tested after the grab, so even a zero limit gives one image. A null image ends the wait
        // at once.
        if (image.isNull() || shown(image) || std::chrono::steady_clock::now() >= deadline)
            return image;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

std::string AutomationGrab(Window& window, const std::string& path)
{
    QWidget* top = windowWidget(window);
    if (top == nullptr)
        return "no window";
    return writePng(grabWidget(*top), path);
}

std::string AutomationGrabView(NativeView& view, const std::string& path)
{
    auto* widget = static_cast<QWidget*>(view.NativeHandle());
    if (widget == nullptr)
        return "no widget";
    return writePng(grabWidget(*widget), path);
}

namespace
{

// The view may be the slider itself or a container around it; in a container the first slider
// found is used. Null when there is none.
QSlider* sliderOf(NativeView& view)
{
    auto* widget = static_cast<QWidget*>(view.NativeHandle());
    auto* slider = qobject_cast<QSlider*>(widget);
    return slider != nullptr || widget == nullptr ? slider : widget->findChild<QSlider*>();
}

// Where the press of the drag under way was made, per slider.
QPoint& pressedAt(QSlider* slider)
{
    // Entries stay after the release, and the next press on the same slider overwrites its own.
    static std::map<QSlider*, QPoint> points;
    return points[slider];
}

} // namespace

bool AutomationSliderPress(NativeView& view)
{
    QSlider* slider = sliderOf(view);
    if (slider == nullptr)
        return false;
    // The style needs the slider's range and position to work out where the knob is. Pressing the
    // knob's centre starts a drag, while a press on the groove would step or jump the value.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    const QPoint knob =
        slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
    pressedAt(slider) = knob;
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, knob);
    return true;
}

// `offset` counts from the press, not from the previous move: 10 and then 25 leave the pointer 25
// to the right, not 35. Refused unless the slider is held down.
bool AutomationSliderMove(NativeView& view, long offset)
{
    QSlider* slider = sliderOf(view);
    if (slider == nullptr || !slider->isSliderDown())
        return false;
    QTest::mouseMove(slider, pressedAt(slider) + QPoint(static_cast<int>(offset), 0));
    return true;
}

bool AutomationSliderRelease(NativeView& view)
{
    QSlider* slider = sliderOf(view);
    if (slider == nullptr || !slider->isSliderDown())
        return false;
    // Released at the press point, not at the last move. Qt's slider takes its value from the
    // moves, so the value they set stays.
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, pressedAt(slider));
    return true;
}

} // namespace plat
