#pragma once

// The small application-modal window that follows the conversion of a first-generation ZRW file into
// its temporary KX2 and ends itself when the conversion posts its end. The user cannot cancel it.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "HfNotification.h"
#include "plat/Panel.h"

class HfViewProgress;

namespace plat
{
class ProgressBar;
}

// The panel kind of that window: while one is the application's modal window, a raw file is being
// prepared (the open path refuses link files then).
class PanelWithoutTitle
{
public:
    static constexpr const char* kKind = "PanelWithoutTitle";
    static std::unique_ptr<plat::Panel> Create(const std::string& builder, const plat::ViewRect& contentRect);
    // Whether `panel` (null: none) is of this kind.
    static bool IsKindOf(const plat::Panel* panel);
};

class ZrwProgressDialog : public std::enable_shared_from_this<ZrwProgressDialog>
{
public:
    // The dialog with its window built; null when the window cannot be built.
    static std::shared_ptr<ZrwProgressDialog> _createWindow();
    // The progress view goes to deferred deletion.
    ~ZrwProgressDialog();
    ZrwProgressDialog(const ZrwProgressDialog&) = delete;
    ZrwProgressDialog& operator=(const ZrwProgressDialog&) = delete;

    plat::Panel* window() const { return m_window.get(); }
    // Main thread, once: the progress view follows 20036 from here on. A conversion whose end was
    // already posted (the query of the document manager) ends the dialog's run as soon as it starts.
    void _initialize();

    // Dispatch threads.
    void UpdateUI();
    bool PostNotification(const XpSharedPtr<HfNotification>& notification);

    // Main thread.
    void _updateProgressImpl(void* unused);
    void _endProgressImpl(void* unused);

    plat::ProgressBar* progress() const { return m_progress; }
    bool isEnded() const { return m_ended; }

    // The builder's outlets.
    plat::ProgressBar* m_progress = nullptr;
    std::unique_ptr<plat::Panel> m_window;

private:
    ZrwProgressDialog() = default;

    std::thread::id m_createdThread;
    HfViewProgress* m_pViewProgress = nullptr;
    std::unique_ptr<plat::ProgressBar> m_progressControl;
    plat::Panel::SessionToken m_session = 0;
    bool m_ended = false;
};

// The open path's callback while a first-generation ZRW file converts (main thread): makes the dialog,
// runs it modally until the conversion has ended, releases it. The run's answer; aborted without a window.
long HmRunZrwProgressModal();
