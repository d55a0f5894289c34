#pragma once

// What the main window's builder makes: every widget of the window and the menu, owned here; the
// controller's outlets point into them.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DisplayPanel.h"
#include "MainController.h"
#include "RcControls.h"
#include "plat/Controls.h"
#include "plat/DialogControls.h"
#include "plat/Menu.h"
#include "plat/Window.h"

// Hands a control's selectors to a function.
class RcActionTarget final : public plat::ControlTarget
{
public:
    explicit RcActionTarget(std::function<void(const std::string& selector)> action)
        : m_action(std::move(action))
    {
    }
    bool Perform(const char* selector) override
    {
        m_action(selector);
        return true;
    }

private:
    std::function<void(const std::string& selector)> m_action;
};

struct RcMainWindowParts
{
    ~RcMainWindowParts();

    std::unique_ptr<plat::Window> window;
    std::unique_ptr<plat::MenuBar> menuBar;
    plat::Menu appMenu;
    std::unique_ptr<plat::MenuTarget> menuTarget;
    std::map<std::string, plat::MenuItem> menuItems;

    std::unique_ptr<DisplayPanelBG> panelBG;
    std::unique_ptr<DisplayPanel> panel;
    std::vector<std::unique_ptr<ControlButton>> buttons;
    std::vector<std::unique_ptr<RcPopUpButton>> popups;
    std::unique_ptr<plat::TextField> colorTemp;
    std::vector<std::unique_ptr<plat::Label>> labels;
    std::unique_ptr<plat::TextField> status;
    std::unique_ptr<plat::ProgressBar> progress;
    // Standard controls: the view, the control over it and its target.
    struct Native
    {
        std::unique_ptr<plat::NativeView> view;
        std::unique_ptr<plat::NativeControl> control;
        std::unique_ptr<RcActionTarget> target;
    };
    std::vector<Native> natives;
    std::map<std::string, plat::NativeView*> outlets;
};
