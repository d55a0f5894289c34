// The program's shared progress dialog behind the write progress of a closing tab.

#include "HfDocument.h"
#include "HmTabView.h"
#include "ProgressDialogController.h"
#include "plat/Panel.h"

namespace
{

// Adapts the program's progress dialog controller to the interface the tab code uses. Calls are
// forwarded one to one; only runModal adds a decision of its own. The shared pointer must be
// non-null, since no method tests it, and it keeps the controller alive as long as the adapter.
class SharedProgressDialog : public HmProgressDialog
{
public:
    explicit SharedProgressDialog(std::shared_ptr<ProgressDialogController> dialog) : m_dialog(std::move(dialog)) {}
    void _initialize() override { m_dialog->_initialize(); }
    void _setCommandType(long code) override { m_dialog->_setCommandType(static_cast<hfNotificationCode>(code)); }
    void _setDocument(const XpSharedPtr<HfDocument>* document) override { m_dialog->_setDocument(document); }
    void _setLoopCount(long count) override { m_dialog->_setLoopCount(count); }
    void _setProgressPattern(const HfViewProgress::ProgressPattern* patterns, long count) override
    {
        m_dialog->_setProgressPattern(patterns, count);
    }
    void _startProgress() override { m_dialog->_startProgress(); }
    bool _isAborted() const override { return m_dialog->_isAborted(); }
    long runModal() override
    {
        plat::Panel* window = m_dialog->window();
        // With no window there is nothing to run, so the caller gets the abort response instead of
        // waiting on a dialog.
        return window != nullptr ? window->RunModal() : plat::kModalResponseAbort;
    }

private:
    std::shared_ptr<ProgressDialogController> m_dialog;
};

} // namespace

// Returns null when the controller can't be created, so callers must test the result before using
// it.
std::unique_ptr<HmProgressDialog> HmMakeSharedProgressDialog()
{
    std::shared_ptr<ProgressDialogController> dialog = ProgressDialogController::_createWindow();
    if (!dialog)
        return nullptr;
    return std::make_unique<SharedProgressDialog>(std::move(dialog));
}
