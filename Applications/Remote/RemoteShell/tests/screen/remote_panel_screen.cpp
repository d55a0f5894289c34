// The status panel over its background, fed a fixed value map, with the main window's seven picture
// buttons, a pop-up and a field tied to a stepper, on a real display: the panel's pixels on screen are its
// backing bitmap, the ground and the band are exact, each text's ink is where the font strip puts it,
// icons sit in their items, and every control lies at its builder's frame (±1 px). On the offscreen
// platform the same checks run on the window's own rendering.

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <map>
#include <memory>
#include <vector>

#include "DisplayPanel.h"
#include "MainController.h"
#include "QtPumpTestSupport.h"
#include "RcApplication.h"
#include "RcControls.h"
#include "SettingsController.h"
#include "StripInk.h"
#include "WidgetGrabTestSupport.h"
#include "XfApplication.h"
#include "XpTestSupport.h"
#include "plat/Alert.h"
#include "plat/Application.h"
#include "plat/Bitmap.h"
#include "plat/Panel.h"
#include "plat/StandardFolders.h"
#include "plat/Window.h"

// LeakSanitizer looks this function up by its plain C name at run time, hence the extern "C". The
// returned line makes it ignore leaks whose stack passes through the fontconfig library; without
// the sanitizer nothing calls it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

using xptest::OnScreen;

constexpr long kWindowWidth = 560;
// Frame() subtracts from this height to turn y-down positions into the content view's y-up ones,
// so it must match the height the window is created with.
constexpr long kWindowHeight = 300;
constexpr long kPanelLeft = 16;
constexpr long kPanelTop = 16;

using rstest::InkBox;

// Where the ink of `text` lands when the strip's glyphs are drawn centred in `rect`.
QRect ExpectedInk(const char* text, long size, const QRect& rect)
{
    const QString images = QStringLiteral(XP_BUILD_RESOURCES_DIR "/Tetherdesk/Images");
    const QImage strip(images + QStringLiteral("/Text_%1pt.png").arg(size));
    // If no ink box can be worked out the result is an empty rectangle, which cannot equal the box
    // of text that was really drawn, so the comparison fails.
    return rstest::ExpectedStripInk(rstest::ReadStripGlyphs(images, size), strip, text, rect).value_or(QRect());
}

// Compares the four edges rather than position and size, so a width may differ by two when the
// left edge is one pixel out and the right edge one pixel the other way.
bool Near(const QRect& a, const QRect& b)
{
    return std::abs(a.left() - b.left()) <= 1 && std::abs(a.top() - b.top()) <= 1 &&
           std::abs(a.right() - b.right()) <= 1 && std::abs(a.bottom() - b.bottom()) <= 1;
}

// Falls back to the Qt class name, so that a failure message still tells something about an
// unnamed widget.
std::string Describe(const QWidget& widget)
{
    const QString name = widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className())
                                                        : widget.objectName();
    return name.toStdString();
}

// Every widget shown under `root` lies whole inside its parent, and a label's, button's or check box's text
// fits its frame (wrapping labels: all their lines).
void ExpectEveryControlWhole(QWidget& root, const std::string& where, long atLeast)
{
    long checked = 0;
    for (QWidget* widget : root.findChildren<QWidget*>())
    {
        // Separate top-level windows have no frame inside a parent to check. isVisibleTo asks
        // whether the widget would show if root did, so children on hidden pages are skipped
        // without depending on root's own state.
        if (widget->isWindow() || !widget->isVisibleTo(&root) || widget->parentWidget() == nullptr)
            continue;
        ++checked;
        const std::string name = where + ": " + Describe(*widget);
        auto* label = qobject_cast<QLabel*>(widget);
        if (label != nullptr && label->wordWrap())
        {
            // A wrapping text may have a frame taller than its group, which clips it: its text must fit.
            const QRect parent = widget->parentWidget()->rect();
            EXPECT_TRUE(parent.contains(widget->geometry().topLeft())) << name;
            EXPECT_LE(widget->x() + widget->width(), parent.width()) << name;
            if (!label->text().isEmpty())
            {
                // Uses the height the text needs at the label's present width instead of the
                // label's own height, because the frame may be taller than the parent.
                EXPECT_LE(widget->y() + label->heightForWidth(label->width()), parent.height()) << name;
            }
            continue;
        }
        EXPECT_TRUE(widget->parentWidget()->rect().contains(widget->geometry()))
            << name << " at " << widget->geometry().x() << "," << widget->geometry().y() << " "
            << widget->width() << "x" << widget->height() << " in " << Describe(*widget->parentWidget()) << " "
            << widget->parentWidget()->width() << "x" << widget->parentWidget()->height();
        const QFontMetrics metrics(widget->font());
        if (label != nullptr && !label->text().isEmpty())
        {
            // contentsRect leaves out the label's frame and margins, so the text is measured
            // against the space it can really be drawn in.
            const QRect inside = label->contentsRect();
            EXPECT_LE(metrics.horizontalAdvance(label->text()), inside.width())
                << name << " \"" << label->text().toStdString() << "\"";
            EXPECT_LE(metrics.height(), inside.height()) << name;
        }
        else if (qobject_cast<QCheckBox*>(widget) != nullptr || qobject_cast<QRadioButton*>(widget) != nullptr)
        {
            // The size hint includes the box or dot and its gap as well as the text, which font
            // metrics alone would miss.
            EXPECT_LE(widget->sizeHint().width(), widget->width()) << name;
            EXPECT_LE(widget->sizeHint().height(), widget->height()) << name;
        }
        else if (auto* button = qobject_cast<QPushButton*>(widget); button != nullptr && !button->text().isEmpty())
        {
            // The additions keep room for the button's border: a text 40 pixels wide needs a
            // button at least 48 wide.
            EXPECT_LE(metrics.horizontalAdvance(button->text()) + 8, button->width()) << name;
            EXPECT_LE(metrics.height() + 4, button->height()) << name;
        }
    }
    // Guards against an empty pass: if the search found few or no widgets, the checks above would
    // succeed without having tested anything.
    EXPECT_GE(checked, atLeast) << where;
}

class RemotePanelScreen : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        plat::Application::Ensure();
        plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
    }
    // A frame for the y-up content view from a y-down one.
    static plat::ViewRect Frame(long left, long top, long width, long height)
    {
        // The y value is the distance from the window's bottom to the frame's lower edge. For the
        // panel, top 16 and height 112 give 300 - 16 - 112 = 172.
        return {left, kWindowHeight - top - height, width, height};
    }
};

TEST_F(RemotePanelScreen, PanelButtonsAndControlsAtTheirFrames)
{
    auto window = plat::Window::Create({100, 100, kWindowWidth, kWindowHeight}, "remote panel");
    plat::NativeView& content = window->ContentView();
    // Created before the panel because Qt stacks later siblings on top. Its frame leaves eight
    // pixels free on each side of the panel.
    auto background = DisplayPanelBG::initWithFrame(&content, Frame(8, 8, 330, 128));
    auto panel = DisplayPanel::initWithFrame(&content, Frame(kPanelLeft, kPanelTop, 314, 112));
    panel->awakeFromNib();
    // The values decide what the checks below look for. 0x0001000F, for instance, holds 1 in its
    // upper and 15 in its lower 16 bits, which is the text "1/15" expected later.
    const DisplayPanel::PropertyMap values = {
        {0x500E, 3},   {0xD20D, 0x0001000F}, {0x5007, 400}, {0x5010, 0xFD30}, {0xD200, 0},
        {0xD216, 400}, {0xD213, 1},          {0xD217, 2},   {0xD20E, 7},      {0xD218, 55},
        {0x500C, 1},   {0x500A, 2},          {0x500B, 1},
    };
    panel->SetDevicePropertyMap(&values);

    // One button's picture set: onOff adds "_OFF" to the normal and mouse-over names and makes the
    // button an on/off one, held says whether a HOLD picture is passed, and width and height are
    // the picture's size without the margin.
    struct Look
    {
        const char* name;
        bool onOff;
        bool held;
        long width, height;
    };
    const Look looks[] = {{"PLUS", false, false, 32, 32},    {"MINUS", false, false, 32, 32},
                          {"AFL", true, true, 48, 32},       {"AEL", true, true, 48, 32},
                          {"S1", true, true, 64, 48},        {"S2", true, false, 64, 48},
                          {"INTERVAL", false, false, 48, 32}};
    std::vector<std::unique_ptr<ControlButton>> buttons;
    std::vector<QRect> frames;
    long left = 8;
    // The first row is enabled and the second disabled, so both faces of each button are checked.
    // The tallest frame is 48 + 8 = 56 pixels, exactly the row distance, so the rows touch but do
    // not overlap.
    for (int row = 0; row < 2; ++row)
    {
        left = 8;
        for (const Look& look : looks)
        {
            const std::string base = std::string("BTN_") + look.name + "_";
            const std::string off = look.onOff ? "_OFF" : "";
            const long top = 150 + row * 56;
            auto button = ControlButton::Create(&content, Frame(left, top, look.width + 8, look.height + 8));
            // For AFL this gives BTN_AFL_NORMAL_OFF, BTN_AFL_FOCUS_OFF, BTN_AFL_PUSH, BTN_AFL_HOLD
            // and BTN_AFL_DISABLED. A missing held picture is passed as an empty name.
            button->_init(base + "NORMAL" + off, base + "FOCUS" + off, base + "PUSH",
                          look.held ? base + "HOLD" : "", base + "DISABLED", look.onOff);
            button->awakeFromNib();
            button->setEnabled(row == 0);
            // Kept in y-down window coordinates, the ones mapTo and the grabbed image use, and not
            // in the flipped ones the button was created with.
            frames.push_back(QRect(static_cast<int>(left), static_cast<int>(top),
                                   static_cast<int>(look.width + 8), static_cast<int>(look.height + 8)));
            buttons.push_back(std::move(button));
            // Eight pixels of the step belong to the frame's margin, which leaves a gap of six
            // before the next button.
            left += look.width + 14;
        }
    }
    auto popUp = RcPopUpButton::Create(&content, Frame(360, 16, 160, 26));
    popUp->awakeFromNib();
    for (const char* title : {"Fine", "Standard", "RAW"})
    {
        popUp->Control().AddItem(title);
    }
    popUp->Control().SelectItem(0);
    auto stepperView = plat::NativeControl::CreateView(plat::ControlKind::stepper, &content, nullptr,
                                                       Frame(470, 60, 19, 27));
    auto stepper = plat::NativeControl::Over(*stepperView);
    auto field = RcTextField::init(content, Frame(360, 62, 100, 24));
    field->setRangeFrom(0, 23);
    field->syncWithStepper(stepper.get());
    // Set after the stepper is tied, so that the last check can show that this change does not
    // reach it.
    field->Field().SetStringValue("7");
    window->Show();

    auto* windowWidget = static_cast<QWidget*>(content.NativeHandle())->window();
    auto* panelWidget = static_cast<QWidget*>(panel->NativeView().NativeHandle());
    const QPoint origin = panelWidget->mapTo(windowWidget, QPoint(0, 0));
    // A wrong origin would shift every pixel comparison that follows, so the test stops here.
    ASSERT_EQ(origin, QPoint(kPanelLeft, kPanelTop));
    // Both sides of the later comparison must have the same pixel format, since QImage's equality
    // takes it into account.
    const auto backingNow = [&panel]
    { return panel->NativeView().Backing()->Image().convertToFormat(QImage::Format_RGB32); };
    // The panel has drawn once its band lies in the backing; a loaded display then shows it some time later.
    const auto bandDrawn = [&]
    {
        // Looks at a stretch of the band that no item covers, x 120 to 157 and y 83 to 111. An
        // empty ink box there means that every pixel has the band's colour.
        const QImage image = backingNow();
        return image.size() == QSize(314, 112) &&
               InkBox(image, QRect(120, 112 - 29, 38, 29), 0x434343u).isEmpty();
    };
    ASSERT_TRUE(xptest::PumpQtUntil(bandDrawn, std::chrono::seconds(20), false));
    const QImage grab = xptest::GrabWidgetWindowWhen(
        *windowWidget,
        [&](const QImage& image) { return image.copy(QRect(origin, QSize(314, 112))) == backingNow(); },
        std::chrono::seconds(20));
    ASSERT_FALSE(grab.isNull());
    // Pictures are kept only from a real display; offscreen runs do the same checks without
    // saving.
    if (OnScreen())
    {
        grab.save(QString::fromUtf8(XP_SCREENSHOT_DIR "/remote_panel.png"));
    }

    // The panel on screen is its backing bitmap.
    const QImage panelGrab = grab.copy(QRect(origin, QSize(314, 112)));
    const QImage backing = backingNow();
    EXPECT_EQ(panelGrab, backing);

    // Black above the items, the band exact where nothing is drawn over it.
    for (int x = 0; x < 314; ++x)
    {
        for (int y = 0; y < 5; ++y)
        {
            // ASSERT ends the test at the first wrong pixel, where EXPECT could print a failure
            // for each one of the area.
            ASSERT_EQ(panelGrab.pixel(x, y) & 0xFFFFFF, 0u) << x << "," << y;
        }
    }
    for (int y = 112 - 29; y < 112; ++y)
    {
        for (int x = 120; x < 158; ++x)
        {
            ASSERT_EQ(panelGrab.pixel(x, y) & 0xFFFFFF, 0x434343u) << x << "," << y;
        }
    }

    // Texts: the aperture and the shutter speed, centred at 28.
    EXPECT_EQ(InkBox(panelGrab, QRect(176, 8, 74, 30), 0), ExpectedInk("F4", 28, QRect(176, 8, 74, 30)));
    // (The exposure-program icon reaches into the shutter speed's first two columns.)
    EXPECT_EQ(InkBox(panelGrab, QRect(72, 8, 98, 30), 0), ExpectedInk("1/15", 28, QRect(70, 8, 100, 30)));
    // Icons inside their items.
    for (long id : {0L, 1L, 4L, 9L, 12L, 11L, 13L})
    {
        // The rectangle comes from the panel's own layout, so the check follows the items if they
        // are moved.
        const XpRectTemplate<long>& r = panel->View().GetObject(id)->GetRect();
        const QRect item(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.Width()),
                         static_cast<int>(r.Height()));
        const QRect ink = InkBox(panelGrab, item, 0);
        EXPECT_FALSE(ink.isEmpty()) << id;
        EXPECT_TRUE(item.adjusted(-1, -1, 1, 1).contains(ink)) << id;
    }

    // Buttons, the pop-up and the field at their frames; each button shows its face.
    for (std::size_t i = 0; i < buttons.size(); ++i)
    {
        auto* widget = static_cast<QWidget*>(buttons[i]->NativeView().NativeHandle());
        const QRect placed(widget->mapTo(windowWidget, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(Near(placed, frames[i])) << i;
        // Has to stop the test, because the next lines read the picture's size through this
        // pointer.
        ASSERT_NE(buttons[i]->Image(), nullptr) << i;
        // The frame is eight pixels larger than the picture both ways, so a centred face starts
        // four pixels in: a 64 by 48 picture fills the middle of a 72 by 56 frame.
        const QRect face(frames[i].left() + 4, frames[i].top() + 4,
                         static_cast<int>(buttons[i]->Image()->Width()),
                         static_cast<int>(buttons[i]->Image()->Height()));
        // The frame's corner lies in that margin, so its pixel serves as the ground colour the
        // face is told apart from.
        const QRect ink = InkBox(grab, frames[i], grab.pixel(frames[i].topLeft()));
        EXPECT_TRUE(Near(ink, face)) << i;
    }
    const auto placed = [&](plat::NativeView& view)
    {
        auto* widget = static_cast<QWidget*>(view.NativeHandle());
        return QRect(widget->mapTo(windowWidget, QPoint(0, 0)), widget->size());
    };
    EXPECT_TRUE(Near(placed(popUp->NativeView()), QRect(360, 16, 160, 26)));
    EXPECT_TRUE(Near(placed(field->Field().View()), QRect(360, 62, 100, 24)));
    EXPECT_TRUE(Near(placed(*stepperView), QRect(470, 60, 19, 27)));
    EXPECT_EQ(stepper->IntValue(), 0); // a program's change to the field drives nothing
}

// The main window and the interval sheet as the program builds them, and every prompt the program shows:
// each control whole inside its window, each text whole; a prompt wraps its message above its buttons and
// its last line is drawn.
TEST_F(RemotePanelScreen, MainWindowSheetAndPromptsShowEveryControlAndTextWhole)
{
    // Declared before the environment override, so it is destroyed after the old variables are
    // back.
    xptest::TempFolder folder{"remote-layout"};
    for (const char* sub : {"home", "config", "state", "tmp"})
        std::filesystem::create_directories(folder.Path(sub));
    // Sends the home, settings, state and temporary folders into the test's own folder. This has
    // to precede InitApplication, so that start-up does not work with the user's real ones.
    xptest::ScopedEnv env{{"HOME", folder.Path("home")},
                          {"XDG_CONFIG_HOME", folder.Path("config")},
                          {"XDG_STATE_HOME", folder.Path("state")},
                          {"TMPDIR", folder.Path("tmp")}};
    InitApplication();
    {
        // The inner block destroys the sheet and the controller before ExitApplication runs at the
        // end of the test.
        MainController controller;
        controller.awakeFromNib();
        controller.m_window->Show();
        auto* window = static_cast<QWidget*>(controller.m_window->ContentView().NativeHandle())->window();
        ASSERT_TRUE(xptest::PumpQtUntil([&] { return window->isVisible(); }, std::chrono::seconds(20), false));
        // A window can be visible before it has painted, so a grab of a single colour is not
        // accepted yet.
        const QImage shown = xptest::GrabWidgetWindowWhen(
            *window, [](const QImage& image) { return !xptest::IsUniform(image); }, std::chrono::seconds(20));
        if (OnScreen())
            shown.save(QString::fromUtf8(XP_SCREENSHOT_DIR "/remote_main_window.png"));
        ExpectEveryControlWhole(*window, "main window", 20);

        RcIntervalCamera camera;
        camera.connected = [] { return true; };
        camera.shoot = [] { return false; };
        camera.setDeviceProperty = [](unsigned long, long) { return short(0); };
        camera.runThread = false;
        SettingsController sheet(camera);
        sheet.awakeFromNib();
        sheet.setInfo(1000, folder.Path("home").c_str());
        // Returns while the sheet is still open, which is why the test can go on to pump events
        // and inspect it.
        sheet.doModal(*controller.m_window);
        auto* panel = static_cast<QWidget*>(sheet.m_window->NativeHandle());
        ASSERT_TRUE(xptest::PumpQtUntil([&] { return panel->isVisible(); }, std::chrono::seconds(20), false));
        if (OnScreen())
            xptest::GrabWidgetWindowWhen(*panel, [](const QImage& image) { return !xptest::IsUniform(image); },
                                         std::chrono::seconds(20))
                .save(QString::fromUtf8(XP_SCREENSHOT_DIR "/remote_interval_sheet.png"));
        ExpectEveryControlWhole(*panel, "interval sheet", 20);
        // Closes the sheet while the main window it was opened on still exists.
        sheet.onCancel(&sheet);
    }

    // Every prompt, the spool prompt with a long folder as the program fills it in.
    const std::string dated = folder.Path("home") + "/Documents/Tavu Mireal Suite/Remote/20261216";
    std::vector<std::string> texts = {static_cast<const char*>(XfFindStringWithArgs(
        "Remote/DialogMessages/ExistPictureInSpool", dated.c_str()))};
    for (const char* key :
         {"CameraDisconnected", "ConnectionCannotBeDetected", "NotEnoughFreeSpace", "InvalidFolder", "OverFileNumber",
          "LowMemory", "BatteryDecreased", "QuitReceiveFile", "QuitApplication", "NotEnoughFreeSpaceInInterval",
          "DriveModeChanged"})
        texts.push_back(static_cast<const char*>(XfFindString((std::string("Remote/DialogMessages/") + key).c_str())));
    texts.push_back(static_cast<const char*>(XfFindString("Remote/IntervalWindow/Alert/ConfirmStop")));
    texts.push_back(static_cast<const char*>(XfFindString("Remote/Menu/AboutText")));
    std::vector<std::string> failures;
    // Gathers the script's complaints for the check after the loop, rather than failing at the
    // spot. The list is captured by reference, so Disarm must come before it goes out of scope.
    plat::ModalScript::Arm([&failures](const std::string& message) { failures.push_back(message); });
    // Longer than the 20 seconds a grab may take, so a slow display is not cut off while a prompt
    // is being inspected.
    plat::ModalScript::SetTimeLimit(std::chrono::seconds(60));
    for (const std::string& text : texts)
    {
        // An empty text would have no ink to look for, so the checks below could not judge it.
        ASSERT_FALSE(text.empty());
        bool ran = false;
        // Has to be set before RunAlertPanel, which does not return until the prompt is closed;
        // the script runs inside that call.
        plat::ModalScript::Set(
            [&](plat::ModalRun& run)
            {
                ran = true;
                auto* dialog = static_cast<QWidget*>(run.NativeHandle());
                // The name may belong to the label itself or to a widget around it, so the label
                // is searched for in both places.
                auto* message = dialog->findChild<QLabel*>(QStringLiteral("message"));
                QWidget* outlet = dialog->findChild<QWidget*>(QStringLiteral("message"));
                if (message == nullptr && outlet != nullptr)
                    message = outlet->findChild<QLabel*>();
                // Inside a lambda ASSERT leaves only the lambda, not the test, and the StopModal
                // at its end is then skipped.
                ASSERT_NE(message, nullptr) << text;
                EXPECT_EQ(message->text().toStdString(), text);
                const QImage grab = xptest::GrabWidgetWindowWhen(
                    *dialog, [](const QImage& image) { return !xptest::IsUniform(image); }, std::chrono::seconds(20));
                if (OnScreen() && text == texts.front())
                    grab.save(QString::fromUtf8(XP_SCREENSHOT_DIR "/remote_prompt.png"));
                // Three is the least a prompt can show: its message and the two buttons.
                ExpectEveryControlWhole(*dialog, text, 3);
                const QRect area(message->mapTo(dialog, QPoint(0, 0)), message->size());
                for (const char* name : {"default", "alternate"})
                {
                    QWidget* button = dialog->findChild<QWidget*>(QString::fromLatin1(name));
                    ASSERT_NE(button, nullptr) << name;
                    EXPECT_GE(button->mapTo(dialog, QPoint(0, 0)).y(), area.bottom()) << text << " " << name;
                }
                // The last line's ink: the text's ink reaches down into its last line.
                const QFontMetrics metrics(message->font());
                // A text of n lines is n times the line spacing high, less one leading. With
                // spacing 16 and leading 2, two lines take 30 pixels and (30 + 2) / 16 gives 2;
                // without the leading the division would give 1.
                const int lines = std::max(1, (message->heightForWidth(message->width()) + metrics.leading()) /
                                                  metrics.lineSpacing());
                const QRect ink = InkBox(grab, area, grab.pixel(area.topLeft()));
                EXPECT_FALSE(ink.isEmpty()) << text;
                // With two lines at spacing 16, the lowest ink must lie at least 16 pixels below
                // the label's top, which a cut-off second line would not reach.
                EXPECT_GE(ink.bottom(), area.top() + (lines - 1) * metrics.lineSpacing()) << text;
                // A message of more than 60 bytes is expected to wrap, so a single line here means
                // that wrapping did not happen.
                if (text.size() > 60)
                {
                    EXPECT_GE(lines, 2) << text;
                }
                // Closes the prompt with the code that RunAlertPanel is then expected to return.
                run.GetPanel()->StopModal(plat::kAlertDefaultReturn);
            });
        EXPECT_EQ(plat::RunAlertPanel("", text, "OK", "Cancel", ""), plat::kAlertDefaultReturn) << text;
        // Shows that the script really ran; otherwise the checks inside it would have been passed
        // over without notice.
        EXPECT_TRUE(ran) << text;
    }
    // The script refers to variables of a loop pass that is over, so it is cleared before anything
    // else can open a prompt.
    plat::ModalScript::Clear();
    plat::ModalScript::Disarm();
    EXPECT_TRUE(failures.empty());
    ExitApplication();
}

} // namespace
