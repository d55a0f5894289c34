#include "plat/Alert.h"

#include <algorithm>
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

// The panel's content hears the keys its buttons leave, Escape among them: Escape answers as the close
// box does, with the alternate button.
class EscapeAnswers final : public ViewClient
{
public:
    explicit EscapeAnswers(Panel& panel) : m_panel(panel) {}
    bool OnMouse(const MouseEvent&) override { return false; }
    bool OnKey(const KeyEvent& event) override
    {
        if (event.kind != KeyKind::down || event.character != 27 || event.modifiers != 0)
            return false;
        m_panel.StopModal(kAlertAlternateReturn);
        return true;
    }
    bool OnView(ViewEvent) override { return false; }
    bool OnPaint(const ViewRect&) override { return false; }

private:
    Panel& m_panel;
};

} // namespace

long RunAlertPanel(const std::string& title, const std::string& message, const std::string& defaultButton,
                   const std::string& alternateButton, const std::string& otherButton)
{
    // The message wraps at the panel's width and the panel grows to hold all of it, the buttons below.
    constexpr long width = 420;
    constexpr long margin = 20;
    constexpr long buttonHeight = 28;
    constexpr long buttonsBottom = 16;
    constexpr long gap = 16;
    constexpr long textWidth = width - 2 * margin;
    std::unique_ptr<Panel> panel = Panel::Create(kAlertBuilder, {0, 0, width, 150}, title);
    std::unique_ptr<TextField> text = TextField::Create(panel->ContentView(), {margin, margin, textWidth, 20}, false);
    text->SetStringValue(message);
    panel->AddOutlet("message", text->View());
    const long textHeight = std::max<long>(text->MeasureHeight(textWidth), 20);
    const long textBottom = buttonsBottom + buttonHeight + gap;
    const long height = textBottom + textHeight + margin;
    panel->SetContentSize(width, height);
    // The content counts y upwards.
    text->View().SetFrame({margin, textBottom, textWidth, textHeight});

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
    long right = width - margin;
    for (const Button& button : buttons)
    {
        if (button.title.empty())
            continue;
        // Default rightmost, alternate to its left, other at the left edge.
        const bool atLeft = button.code == kAlertOtherReturn;
        const ViewRect frame{atLeft ? margin : right - 100, buttonsBottom, 100, buttonHeight};
        if (!atLeft)
            right -= 110;
        views.push_back(NativeControl::CreateView(ControlKind::pushButton, &panel->ContentView(), nullptr, frame));
        controls.push_back(NativeControl::Over(*views.back()));
        targets.push_back(std::make_unique<AlertButton>(*panel, button.code));
        controls.back()->SetTitle(button.title);
        controls.back()->SetTarget(targets.back().get());
        panel->AddOutlet(button.outlet, *views.back());
    }
    // Escape answers as the close box does, with the alternate button (the Cancel of a question), whether
    // a button or the panel has the keyboard; a notice without one stays until a button is pressed.
    EscapeAnswers escape(*panel);
    if (!alternateButton.empty())
    {
        Panel* shown = panel.get();
        panel->SetKeyHandler(
            [shown](Panel::Key key)
            {
                if (key != Panel::Key::escape)
                    return false;
                shown->StopModal(kAlertAlternateReturn);
                return true;
            });
        panel->ContentView().SetClient(&escape);
    }
    const long answer = panel->RunModal();
    panel->ContentView().SetClient(nullptr);
    for (auto& control : controls)
        control->SetTarget(nullptr);
    if (answer == kAlertDefaultReturn || answer == kAlertOtherReturn)
        return answer;
    return kAlertAlternateReturn;
}

} // namespace plat
