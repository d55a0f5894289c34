/*
 * Builds the main window with its menu, display panel, buttons, pop-ups and native controls, and
 * connects them to MainController. Tables of specs and small lambdas create the repeated controls;
 * those the controller works with are handed to it as raw pointers, and their views are listed by
 * name in the outlets map. The menu bar goes on first, since the window's height is corrected for
 * it before anything is placed. Callbacks refer to the controller and one also to the parts, so
 * both must live as long as the window.
 */
#include "MainWindowBuilder.h"

#include "XfApplication.h"

namespace
{

// The content below the menu bar; the window is made as much taller as the bar needs.
constexpr long kWindowWidth = 690;
// The last row, the check box, ends at 336 + 22 = 358, which leaves a margin of 8 below it.
constexpr long kContentHeight = 366;
// The camera settings' column: labels, then their controls.
constexpr long kLabelLeft = 350;
constexpr long kLabelWidth = 124;
constexpr long kControlLeft = 478;
constexpr long kControlWidth = 204;

// The tags tell the menu handler which item was picked. The bar's own item is inserted with tag 0,
// so none of these uses 0.
enum MenuTag : long
{
    kMenuAbout = 1,
    kMenuSettings = 2,
    kMenuQuit = 3,
};

std::string Text(const char* key)
{
    return static_cast<const char*>(XfFindString(key));
}

// Frames are written y-down from the content's top-left; the content view counts y upwards.
struct Layout
{
    long height;
    plat::ViewRect operator()(long left, long top, long width, long rectHeight) const
    {
        // For example, at(8, 8, 330, 128) in a height of 366 gives y = 366 - 8 - 128 = 230, the
        // lower edge of the rectangle counted from the bottom.
        return {left, height - top - rectHeight, width, rectHeight};
    }
};

} // namespace

// Undoes the raw links between the parts before the members are destroyed: a target is freed
// before its control and the menu bar before the window, so either would otherwise be freed while
// still set. The window is declared first and so goes last, after the views placed in it.
RcMainWindowParts::~RcMainWindowParts()
{
    for (Native& native : natives)
        if (native.control)
            native.control->SetTarget(nullptr);
    if (window)
        window->SetMenuBar(nullptr);
    if (appMenu)
        appMenu.Destroy();
}

void BuildMainWindow(MainController& c, std::unique_ptr<RcMainWindowParts>& partsOut)
{
    auto parts = std::make_unique<RcMainWindowParts>();
    RcMainWindowParts& p = *parts;

    p.window = plat::Window::Create({120, 200, kWindowWidth, kContentHeight}, Text("Remote/MainWindow/Title"));
    p.menuBar = plat::MenuBar::Create();
    p.appMenu = plat::Menu::Create(Text("Remote/Menu/Application"));
    p.menuBar->AsMenu().InsertItem(0, Text("Remote/Menu/Application"), 0).SetSubmenu(p.appMenu);
    p.menuItems["m_menuAbout"] = p.appMenu.InsertItem(0, Text("Remote/Menu/About"), kMenuAbout);
    p.menuItems["m_menuSettings"] = p.appMenu.InsertItem(1, Text("Remote/Menu/Settings"), kMenuSettings);
    p.appMenu.InsertSeparator(2);
    p.menuItems["m_menuQuit"] = p.appMenu.InsertItem(3, Text("Remote/Menu/Quit"), kMenuQuit);
    p.menuItems["m_menuQuit"].SetKeyEquivalent("Ctrl+Q");
    p.menuTarget = std::make_unique<plat::MenuTarget>(
        [&c](long tag)
        {
            // Checked again here because the enabled state is refreshed only when the menu is
            // about to show, and Ctrl+Q works without opening it.
            if (!c.validateMenuItem())
                return;
            if (tag == kMenuAbout)
                c.onMenuAbout();
            else if (tag == kMenuSettings)
                c.onMenuSettings();
            else if (tag == kMenuQuit)
                c.onMenuQuit();
        });
    for (auto& [name, item] : p.menuItems)
        p.menuTarget->Bind(item);
    // Capturing p by reference holds after the function returns, because the parts live on the
    // heap and the final move passes on only the pointer.
    p.appMenu.SetWillShow(
        [&c, &p](const plat::Menu&)
        {
            for (auto& [name, item] : p.menuItems)
                item.SetEnabled(c.validateMenuItem());
        });
    p.window->SetMenuBar(p.menuBar.get());
    p.window->SetDelegate(&c);

    plat::NativeView& content = p.window->ContentView();
    // With a bar 24 high the content would have shrunk to 342, so the frame grows by 366 - 342 =
    // 24 and the content is back at 366. This has to follow SetMenuBar and precede the layout,
    // whose y values assume that height.
    plat::ViewRect frame = p.window->Frame();
    frame.height += kContentHeight - content.Frame().height;
    p.window->SetFrame(frame);
    const Layout at{kContentHeight};

    p.panelBG = DisplayPanelBG::initWithFrame(&content, at(8, 8, 330, 128));
    p.panel = DisplayPanel::initWithFrame(&content, at(16, 16, 314, 112));
    c.m_displayPanelBG = p.panelBG.get();
    c.m_displayPanel = p.panel.get();
    p.outlets["m_displayPanelBG"] = &p.panelBG->NativeView();
    p.outlets["m_displayPanel"] = &p.panel->NativeView();

    // outlet is the address of the controller's own pointer, so the loop can fill it in. A null
    // action, as for m_buttonInterval, means that no handler is attached here.
    struct ButtonSpec
    {
        const char* name;
        ControlButton** outlet;
        long left, top, width, height;
        void (MainController::*action)();
    };
    const ButtonSpec buttonSpecs[] = {
        {"m_buttonPlus", &c.m_buttonPlus, 16, 148, 32, 32, &MainController::onButtonPlus},
        {"m_buttonMinus", &c.m_buttonMinus, 56, 148, 32, 32, &MainController::onButtonMinus},
        {"m_buttonAFL", &c.m_buttonAFL, 96, 148, 48, 32, &MainController::onButtonAFL},
        {"m_buttonAEL", &c.m_buttonAEL, 152, 148, 48, 32, &MainController::onButtonAEL},
        {"m_buttonAFAE", &c.m_buttonAFAE, 208, 148, 64, 48, &MainController::onButtonAFAE},
        {"m_buttonInterval", &c.m_buttonInterval, 352, 148, 48, 32, nullptr},
    };
    for (const ButtonSpec& spec : buttonSpecs)
    {
        auto button = ControlButton::Create(&content, at(spec.left, spec.top, spec.width, spec.height));
        // The action is copied into the lambda, since the spec table is gone once this function
        // returns.
        if (spec.action != nullptr)
            button->SetAction([&c, action = spec.action] { (c.*action)(); });
        *spec.outlet = button.get();
        p.outlets[spec.name] = &button->NativeView();
        p.buttons.push_back(std::move(button));
    }
    auto shutter = ShutterButton::Create(&content, at(280, 148, 64, 48));
    c.m_buttonShutter = shutter.get();
    p.outlets["m_buttonShutter"] = &shutter->NativeView();
    p.buttons.push_back(std::move(shutter));

    // Each camera setting has its label and, on the label and the control, a tool tip.
    auto label = [&](const char* key, long top) -> std::string
    {
        // The offset of 3 centres an 18 high label on a 24 high control: (24 - 18) / 2.
        auto made = plat::Label::Create(content, at(kLabelLeft, top + 3, kLabelWidth, 18));
        made->SetText(Text((std::string("Remote/MainWindow/Label/") + key).c_str()));
        const std::string tip = Text((std::string("Remote/MainWindow/Tip/") + key).c_str());
        made->View().SetToolTip(tip);
        p.labels.push_back(std::move(made));
        return tip;
    };
    struct PopupSpec
    {
        const char* name;
        RcPopUpButton** outlet;
        long top;
        const char* key;
    };
    // Rows are 30 apart; the gap at 68, between 38 and 98, is filled by the colour temperature row
    // below.
    const PopupSpec popupSpecs[] = {
        {"m_popupDriveMode", &c.m_popupDriveMode, 8, "Drive"},
        {"m_popupWB", &c.m_popupWB, 38, "WhiteBalance"},
        {"m_popupCCFilter", &c.m_popupCCFilter, 98, "CCFilter"},
        {"m_popupTRE", &c.m_popupTRE, 128, "TRE"},
        {"m_popupCompressionSetting", &c.m_popupCompressionSetting, 158, "PictureQuality"},
        {"m_popupImageSize", &c.m_popupImageSize, 188, "ImageSize"},
        {"m_popupAspectRatio", &c.m_popupAspectRatio, 218, "AspectRatio"},
    };
    for (const PopupSpec& spec : popupSpecs)
    {
        auto popup = RcPopUpButton::Create(&content, at(kControlLeft, spec.top, kControlWidth, 24));
        popup->awakeFromNib();
        popup->NativeView().SetToolTip(label(spec.key, spec.top));
        *spec.outlet = popup.get();
        p.outlets[spec.name] = &popup->NativeView();
        p.popups.push_back(std::move(popup));
    }

    const std::string colorTempTip = label("ColorTemp", 68);
    // This row splits the 204 of kControlWidth: the field takes 0 to 72, the stepper 74 to 94 and
    // the default button 98 to 204.
    p.colorTemp = plat::TextField::Create(content, at(kControlLeft, 68, 72, 24), true);
    p.colorTemp->View().SetToolTip(colorTempTip);
    c.m_textfieldColorTemp = p.colorTemp.get();
    p.outlets["m_textfieldColorTemp"] = &p.colorTemp->View();

    auto native = [&](const char* name, plat::ControlKind kind, const plat::ViewRect& frame,
                      std::function<void(const std::string&)> action) -> plat::NativeControl*
    {
        RcMainWindowParts::Native n;
        n.view = plat::NativeControl::CreateView(kind, &content, nullptr, frame);
        n.control = plat::NativeControl::Over(*n.view);
        if (action)
        {
            n.target = std::make_unique<RcActionTarget>(std::move(action));
            n.control->SetTarget(n.target.get());
        }
        p.outlets[name] = n.view.get();
        p.natives.push_back(std::move(n));
        return p.natives.back().control.get();
    };
    // Wraps a method without arguments as a selector handler that reacts to the plain action only;
    // the combo box below needs a second selector and brings its own lambda.
    auto onAction = [&c](void (MainController::*method)())
    {
        return [&c, method](const std::string& selector)
        {
            if (selector == plat::kSelectorAction)
                (c.*method)();
        };
    };

    c.m_stepperColorTemp = native("m_stepperColorTemp", plat::ControlKind::stepper, at(kControlLeft + 74, 68, 20, 24),
                                  onAction(&MainController::onStepperColorTemp));
    // The entry exists because native() has just stored it; for an absent name operator[] would
    // insert a null pointer.
    p.outlets["m_stepperColorTemp"]->SetToolTip(colorTempTip);
    c.m_stepperColorTemp->SetMinValue(2500);
    c.m_stepperColorTemp->SetMaxValue(9900);
    c.m_stepperColorTemp->SetIncrement(100);
    c.m_buttonDefault = native("m_buttonDefault", plat::ControlKind::pushButton, at(kControlLeft + 98, 68, 106, 24),
                               onAction(&MainController::onButtonDefault));
    c.m_buttonDefault->SetTitle(Text("Remote/MainWindow/Default"));

    const long fullWidth = kWindowWidth - 16;
    p.status = plat::TextField::Create(content, at(8, 252, fullWidth, 20), false);
    c.m_textStatus = p.status.get();
    p.outlets["m_textStatus"] = &p.status->View();
    p.progress = plat::ProgressBar::Create(content, at(8, 278, fullWidth, 16));
    c.m_progressCapture = p.progress.get();
    p.outlets["m_progressCapture"] = &p.progress->View();

    // Box and browse button share the row: the box ends at 8 + 618 = 626, the button runs from 632
    // to 682.
    c.m_comboPath = native("m_comboPath", plat::ControlKind::comboBox, at(8, 302, fullWidth - 56, 26),
                           [&c](const std::string& selector)
                           {
                               if (selector == plat::kSelectorAction ||
                                   selector == plat::kSelectorComboBoxSelectionDidChange)
                                   c.selectFolderPath();
                           });
    c.m_comboPath->SetEditable(true);
    // A typed folder is taken when the user leaves the box too, not only on Return.
    c.m_comboPath->SetSendsActionOnEndEditing(true);
    plat::NativeControl* browse = native("m_buttonOpenFolder", plat::ControlKind::pushButton,
                                         at(kWindowWidth - 58, 302, 50, 26), onAction(&MainController::openFolder));
    browse->SetTitle("…");
    c.m_checkGallerio = native("m_checkGallerio", plat::ControlKind::checkBox, at(8, 336, fullWidth, 22),
                               onAction(&MainController::onCheckGallerio));
    c.m_checkGallerio->SetTitle(Text("Remote/MainWindow/SendToBrowser"));

    c.m_window = p.window.get();
    partsOut = std::move(parts);
}
