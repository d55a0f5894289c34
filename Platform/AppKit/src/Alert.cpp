#include "plat/Alert.h"

#include <memory>
#include <vector>

#include "plat/Controls.h"
#include "plat/DialogControls.h"
#include "plat/Panel.h"

namespace plat
{
namespace
{

class AlertButton : public ControlTarget
{
public:
    AlertButton(Panel& panel, long code) : m_panel(panel), m_code(code) {}
    bool Perform(const char*) override
    {
        m_panel.StopModal(m_code);
        return true;
    }

private:
    Panel& m_panel;
    long m_code;
};

} // namespace

long RunAlertPanel(const std::string& title, const std::string& message, const std::string& defaultButton,
                   const std::string& alternateButton, const std::string& otherButton)
{
    constexpr long width = 420;
    constexpr long height = 150;
    std::unique_ptr<Panel> panel = Panel::Create(kAlertBuilder, {0, 0, width, height}, title);
    std::unique_ptr<Label> text = Label::Create(panel->ContentView(), {20, 20, width - 40, 70});
    text->SetText(message);
    panel->AddOutlet("message", text->View());

    struct Button
    {
        const char* outlet;
        std::string title;
        long code;
    };
    const Button buttons[] = {{"default", defaultButton.empty() ? std::string("OK") : defaultButton, kAlertDefaultReturn},
                              {"alternate", alternateButton, kAlertAlternateReturn},
                              {"other", otherButton, kAlertOtherReturn}};
    std::vector<std::unique_ptr<AlertButton>> targets;
    std::vector<std::unique_ptr<NativeView>> views;
    std::vector<std::unique_ptr<NativeControl>> controls;
    long right = width - 20;
    for (const Button& button : buttons)
    {
        if (button.title.empty())
            continue;
        // Default rightmost, alternate to its left, other at the left edge.
        const bool atLeft = button.code == kAlertOtherReturn;
        const ViewRect frame{atLeft ? 20 : right - 100, height - 40, 100, 28};
        if (!atLeft)
            right -= 110;
        views.push_back(NativeControl::CreateView(ControlKind::pushButton, &panel->ContentView(), nullptr, frame));
        controls.push_back(NativeControl::Over(*views.back()));
        targets.push_back(std::make_unique<AlertButton>(*panel, button.code));
        controls.back()->SetTitle(button.title);
        controls.back()->SetTarget(targets.back().get());
        panel->AddOutlet(button.outlet, *views.back());
    }
    const long answer = panel->RunModal();
    for (auto& control : controls)
        control->SetTarget(nullptr);
    if (answer == kAlertDefaultReturn || answer == kAlertOtherReturn)
        return answer;
    return kAlertAlternateReturn;
}

} // namespace plat
