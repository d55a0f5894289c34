#pragma once

// What the floating palettes share: their visibility flags in the browser's configuration, reached
// through a hook that the browser's shell installs (the converter installs none: a flag then reads
// false and a close edits nothing), and the adapter target of a palette's framework view.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "GaDialogAdapters.h"
#include "plat/DialogControls.h"
#include "plat/MainThreadQueue.h"

// Main thread only. Empty functions remove the hook.
struct GaPaletteFlagHook
{
    std::function<bool(const std::string& key)> read;
    std::function<void(const std::string& key, bool value)> edit;
};
void GaSetPaletteFlagHook(GaPaletteFlagHook hook);
// False without a hook.
bool GaReadPaletteFlag(const std::string& key);
// The user closed the palette: it stays hidden until shown again, also at the next start.
void GaClearPaletteFlag(const std::string& key);

// The adapter target of a palette's framework view. Notifications get the palette's (thread-free)
// answer; a redraw request reaches the palette on the main thread: at once there, else by one post
// while none is waiting. It lives as long as the framework view; the palette detaches when it goes.
template <class Palette>
class GaPaletteLink final : public GaUIAdapterTarget
{
public:
    explicit GaPaletteLink(Palette* palette) : m_state(std::make_shared<State>()) { m_state->palette = palette; }

    bool PostNotification(const XpSharedPtr<HfNotification>& notification) override
    {
        return Palette::PostNotification(notification);
    }

    void UpdateUI() override
    {
        plat::MainThreadQueue& queue = plat::MainThreadQueue::Instance();
        if (queue.IsMainThread())
        {
            if (Palette* palette = m_state->palette)
            {
                palette->UpdateUI();
            }
            return;
        }
        if (m_state->pending.exchange(true))
        {
            return;
        }
        queue.Post(
            [state = m_state]
            {
                state->pending.store(false);
                if (Palette* palette = state->palette)
                {
                    palette->UpdateUI();
                }
            });
    }

    // Main thread.
    void Detach() { m_state->palette = nullptr; }

private:
    struct State
    {
        Palette* palette = nullptr; // main thread only
        std::atomic<bool> pending{false};
    };
    std::shared_ptr<State> m_state;
};

// A palette table's cell: its text, or an empty cell.
inline std::optional<plat::TableValue> GaTableText(std::optional<std::string> text)
{
    if (!text)
    {
        return std::nullopt;
    }
    return plat::TableValue(std::move(*text));
}
