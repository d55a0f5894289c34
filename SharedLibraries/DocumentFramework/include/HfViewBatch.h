#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "HfDevelopmentParameters.h"
#include "HfExportParameters.h"
#include "HfNotification.h"
#include "HfView.h"
#include "XpSharedPtr.h"
#include "XpString.h"
#include "XpSyncObject.h"

class HfDocument;
class HfViewBatchFileStrategy;
class XpThread;

// The batch processor: turns a list of raw files into JPEG, TIFF or raw files in one output folder,
// one after the other on a thread of its own, and writes a log of one line per file there. The batch
// dialog fills the parameters, has BatchPreProcess check them on the main thread (asking the user
// through prompts), then calls BatchProcess; from then on the run reports only by notifications.
class HfViewBatch : public HfView
{
public:
    struct hfBatchFileName
    {
        XpStringT<char> sourcePath;
        XpStringT<char> targetName; // base name, without folder and extension
    };

    // The three lists are parallel: position i of each describes the same file.
    struct hfBatchParameters
    {
        std::vector<int32_t> versionList; // negative: no stored version
        std::vector<hfBatchFileName> fileNameList;
        std::vector<XpStringT<char>> targetPathList; // relative to targetFolder
        XpStringT<char> targetFolder;
        HfExportParameters exportParams;
        bool useDevelopParams = false;
        HfDevelopmentParameters developParams;
    };

    // Code of the questions BatchPreProcess asks (warning prompts without a document); no other
    // notification of the framework uses it.
    static constexpr hfNotificationCode kQuestionCode = 20041;

    // Waits for the batch thread of the last run.
    ~HfViewBatch() override;
    HfViewBatch(const HfViewBatch&) = delete;
    HfViewBatch& operator=(const HfViewBatch&) = delete;

    // Checks, completes and trims the record in place, asking the user (main thread). 0 to go on, else
    // 0x8000 or the folder creation's code. A target that is its own source is refused.
    static long BatchPreProcess(hfBatchParameters& parameters);
    static long createTargetFileList(hfBatchParameters& parameters);
    // Files under base/relative, relative to base, in logical order, a folder's files before its
    // subfolders'. 0 or the folder's error.
    static long enumFiles(const XpStringT<char>& base, const XpStringT<char>& relative, bool recursive,
                          std::vector<XpStringT<char>>& out);
    // Stops at the first name under folder meeting the condition (0xC300 existing file, 0xC301
    // existing folder, 0xC302 read-only file); returns the condition it was given.
    static long checkFiles(const XpStringT<char>& folder, const std::vector<XpStringT<char>>& names,
                           long condition);

    // Starts a run on a new thread after the previous one ended. 0, or 0x8200 when the thread did not
    // start (20037 is then posted all the same, so a progress dialog ends).
    long BatchProcess(hfBatchParameters& parameters);

    // The user's abort, from any thread: the file under way stops at its next step and no further file
    // begins. The abort's notification (20031) does the same, but only once its post is delivered.
    void Abort() { m_bAborted.store(true); }

    void Update(XpSharedPtr<HfNotification> notification) override;

    // From the start of a run until its 20037 was posted.
    bool IsRunning() const { return m_bRunning.load(); }
    // The log of the last run; empty before.
    XpStringT<char> GetLogFilePath() const;

protected:
    // Made as XfWhole<...>, which registers the view once it is whole.
    HfViewBatch();

private:
    static void* batchProcessThread(void* view);
    long batchProcessMain();
    long batchTransaction(HfViewBatchFileStrategy* strategy, XpSharedPtr<HfDocument>& document, long& logCode,
                          bool& completed);
    long SetLogFileName(const XpStringT<char>& folder);
    long AddLog(long code, const XpStringT<char>& source, const XpStringT<char>& target);
    static void postLog(XpSharedPtr<HfDocument> document, const XpStringT<char>& text);
    bool isBatchDocument(const XpSharedPtr<HfDocument>& document) const;

    hfBatchParameters m_parameters;
    XpThread* m_pThread = nullptr;
    // Written by BatchProcess and the dispatch threads, read by the batch thread.
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bWriteAborted{false};
    std::atomic<bool> m_bAborted{false};
    XpManualEvent m_startEvent{false};
    // The log's path and its lines so far (UTF-16LE with the mark), written whole at every line.
    mutable std::mutex m_logLock;
    XpStringT<char> m_logFilePath;
    std::string m_logContents;
    // The document the run tags its notifications with; prompts about it are answered.
    mutable std::mutex m_documentLock;
    XpSharedPtr<HfDocument> m_batchDocument;
};

// True when a sorts before b in logical order.
bool compareLogical(const XpStringT<char>& a, const XpStringT<char>& b);
