#pragma once

// The modal progress dialog of one long document operation: the bar and percentage of a progress view,
// the file being worked on, Abort, and in batch runs a log of the processed files and a Close button once
// the batch ended. In the converter (HfProgramKind::Converter) the dialog has no batch mode.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "GaDialogAdapters.h"
#include "GaNibKit.h"
#include "HfViewProgress.h"
#include "XpString.h"

class HfDocument;

// One log line on its way from the dispatch thread to the main thread.
struct appendLogData
{
    XpStringT<char> m_text;
    XpSharedPtr<HfDocument> m_document;
};

class ProgressDialogController : public std::enable_shared_from_this<ProgressDialogController>,
                                 private plat::TableDataSource
{
public:
    // Nothing when the dialog cannot be built. Main thread.
    static std::shared_ptr<ProgressDialogController> _createWindow();
    ~ProgressDialogController();
    ProgressDialogController(const ProgressDialogController&) = delete;
    ProgressDialogController& operator=(const ProgressDialogController&) = delete;

    // Set-up, in this order; _initialize and _startProgress are required.
    void _setLogMode(bool on) { m_showLog = on; }
    void _initialize();
    void _setCommandType(hfNotificationCode code);
    void _setDocument(const XpSharedPtr<HfDocument>* document);
    void _setLoopCount(long count);
    void _setBatchMode(bool on); // ignored in the converter
    void _setProgressPattern(const HfViewProgress::ProgressPattern* patterns, long count);
    void _setStringsBaseKey(const char* key);
    void _startProgress();
    // Called on the main thread by Abort before the abort is posted: an operation that must not begin
    // another step once the user aborted hears of it here, not only when the post reaches it.
    void _setAbortAction(std::function<void()> action) { m_abortAction = std::move(action); }

    plat::Panel* window() { return m_window.get(); }
    bool _isAborted() const;

    void receiveAbort();
    void receiveClose();

    // Main thread; reached by posts from the dispatch threads.
    void _updateControls();
    void _updateProgress();
    void _endProgress();
    void _appendLog(const appendLogData* entry);

    // Table data source of the log.
    long numberOfRowsInTableView() { return NumberOfRows(); }
    std::optional<std::string> objectValueForRow(long row);

    std::unique_ptr<GaControlOutlet> m_buttonAbort;
    std::unique_ptr<GaControlOutlet> m_buttonClose;
    std::unique_ptr<plat::ProgressBar> m_progress;
    std::unique_ptr<plat::TableView> m_tableLog;
    std::unique_ptr<plat::TabView> m_tabLog;
    std::unique_ptr<plat::TextField> m_textMessage;
    std::unique_ptr<plat::TextField> m_textProgress;
    std::unique_ptr<plat::Panel> m_window;
    std::thread::id m_createdThread;
    HfViewProgress* m_pViewProgress = nullptr; // handed to deferred deletion at the end
    std::unique_ptr<XpStringT<char>> m_pBaseKey;
    bool m_batchMode = false;
    // In a batch, the file under way as its "loaded" notification named it: the batch thread renames its
    // one document for every file, so the dialog never reads the document's name then.
    XpStringT<char> m_batchFileName;
    bool m_showLog = false;
    std::vector<std::string> m_log;
    plat::ViewRect m_abortRect;
    plat::ViewRect m_windowRect;
    plat::ViewRect m_logRect;

    // The log's column.
    static constexpr const char* kLogColumn = "log";

private:
    ProgressDialogController();
    void awakeFromNib();

    long NumberOfRows() override { return static_cast<long>(m_log.size()); }
    std::optional<plat::TableValue> ObjectValue(const std::string& column, long row) override;

    const bool m_converter;
    std::function<void()> m_abortAction;
    bool m_ended = false; // the first _endProgress branch ran
};
