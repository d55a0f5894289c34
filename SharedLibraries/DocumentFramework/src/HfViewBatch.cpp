/*
 * Converts a list of raw files into a target folder on a thread of its own. BatchPreProcess checks
 * and edits the parameters and asks the user its questions; BatchProcess then copies them and
 * starts the thread, whose loop runs each file through batchTransaction, where a file strategy
 * saves and then commits or discards. Update receives notifications during the run, answers
 * prompts about the batch's document and sets the stop flags that the loop polls. The batch
 * document and the log each have their own mutex, and the flags are atomic, because the run's
 * thread and others use them together.
 */
#include "HfViewBatch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "HfApplication.h"
#include "HfConfiguration.h"
#include "HfDocument.h"
#include "HfDocumentManager.h"
#include "HfNotificationCodes.h"
#include "HfObject.h"
#include "HfViewBatchFileStrategy.h"
#include "HfZRWConverter.h"
#include "KxfContext.h"
#include "XpDateTime.h"
#include "XpDir.h"
#include "XpErrors.h"
#include "XpFileErrors.h"
#include "XpFileOperation.h"
#include "XpImageErrors.h"
#include "XpImageIoKXF_RAW.h"
#include "XpPathUtil.h"
#include "XpThread.h"
#include "XpThreadErrors.h"
#include "plat/AtomicFile.h"

namespace
{

constexpr long kConditionExistingFile = 0xC300;
constexpr long kConditionExistingFolder = 0xC301;
constexpr long kConditionReadOnlyFile = 0xC302;
constexpr unsigned long kStartWaitSeconds = 3;
constexpr long kAnswerYes = xfPromptButtonYes;
constexpr hfNotificationCode kRunEnded = hfNotifyBatchEnded;
constexpr hfNotificationCode kFileNotCompleted = hfNotifyBatchFileNotCompleted;

// A string without a buffer reads as empty text, since neither %s nor std::string takes a null
// pointer.
const char* text(const XpStringT<char>& string)
{
    return string.GetBuffer() != nullptr ? string.GetBuffer() : "";
}

XpStringT<char> displayName(const XpStringT<char>& path)
{
    return XpPathUtil::GetFileFullNameForDisplay(path);
}

// The batch dialog's message box: a warning prompt with the type's buttons, posted without a document
// and waited for (the main thread's messages are served meanwhile). Cancel when nobody can answer.
long DlgMessageHelper(hfNotificationPromptType type, const XpStringT<char>& message)
{
    if (HfGetNotificationManager() == nullptr)
        return xfPromptButtonCancel;
    XpSharedPtr<HfNotificationWarning> prompt(
        new HfNotificationWarning(XpSharedPtr<HfDocument>(), HfViewBatch::kQuestionCode, XpSharedPtr<HfObject>()));
    prompt->SetMessage(message);
    prompt->SetPromptType(type);
    HfPostNotify(prompt);
    // The wait has no time limit; a wait that fails counts as Cancel, so callers take the cautious
    // branch.
    if (prompt->Wait(XP_INFINITE) != 0)
        return xfPromptButtonCancel;
    return prompt->GetCompleteCode();
}

// Sets a blank after each character so that they can be told apart in a message: ab becomes "a b
// ", with the last blank kept.
XpStringT<char> invalidCharactersForMessages()
{
    const XpStringT<char> invalid = XpPathUtil::InvalidCharsForDisplay();
    XpStringT<char> list;
    for (long i = 0; i < invalid.Length(); ++i)
    {
        const char pair[3] = {invalid[i], ' ', '\0'};
        list.Append(pair);
    }
    return list;
}

void postInternal(XpSharedPtr<HfDocument> document, hfNotificationCode code,
                  XpSharedPtr<HfObject> object = XpSharedPtr<HfObject>())
{
    HfPostNotify(XpSharedPtr<HfNotification>(
        new HfNotificationInternal(std::move(document), code, std::move(object), false, true)));
}

// UTF-8 as UTF-16 little-endian code units; a malformed byte becomes U+FFFD.
void appendUtf16le(std::string& out, const std::string& utf8)
{
    // Writes the low byte first: U+20AC goes out as AC 20.
    auto unit = [&out](uint32_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>((u >> 8) & 0xFF));
    };
    for (std::size_t i = 0; i < utf8.size();)
    {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the number of continuation bytes: 41 has none, C3 one, E2 two, F0
        // three. A stray continuation byte such as 82, or a lead from F8 up, gives -1 and is
        // malformed.
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
        uint32_t code = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
        // A sequence cut off by the end of the text is malformed: if E2 82 are the last two bytes,
        // i + 2 equals the size, and each of the two bytes becomes U+FFFD.
        bool good = extra >= 0 && i + static_cast<std::size_t>(extra) < utf8.size() + (extra == 0 ? 1 : 0);
        for (int k = 1; good && k <= extra; ++k)
        {
            const unsigned char next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                good = false;
            else
                code = (code << 6) | (next & 0x3F);
        }
        // Surrogate values and anything above 10FFFF are not characters, so they are refused too.
        // Only one byte is skipped, so that a good character starting right after a broken lead is
        // still found.
        if (!good || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        {
            unit(0xFFFD);
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(extra) + 1;
        if (code >= 0x10000)
        {
            // Characters beyond 16 bits need a surrogate pair: U+1F600 less 10000 is F600, whose
            // upper ten bits give D83D and lower ten DE00.
            code -= 0x10000;
            unit(0xD800 | (code >> 10));
            unit(0xDC00 | (code & 0x3FF));
        }
        else
        {
            unit(code);
        }
    }
}

// Whether target names the very file source is (a link or the same path spelled otherwise included).
bool isSameFile(const XpStringT<char>& source, const XpStringT<char>& target)
{
    // The error code overload does not throw on file errors. A target that does not exist yet
    // gives false, so a new file is not taken for its source.
    std::error_code error;
    return std::filesystem::equivalent(std::filesystem::path(text(source)), std::filesystem::path(text(target)),
                                       error) &&
           !error;
}

} // namespace

// Turns the three-way comparison into the strict "less than" that std::sort in enumFiles needs.
bool compareLogical(const XpStringT<char>& a, const XpStringT<char>& b)
{
    return XpPathUtil::CompareLogical(a, b) < 0;
}

// ---- Pre-processing ------------------------------------------------------------------------------------

long HfViewBatch::BatchPreProcess(hfBatchParameters& p)
{
    const XpStringT<char> invalid = invalidCharactersForMessages();
    // Files without a version entry get -1, the value batchProcessMain also uses for a missing
    // one; surplus entries are cut off.
    p.versionList.resize(p.fileNameList.size(), -1);

    for (hfBatchFileName& entry : p.fileNameList)
    {
        const XpStringT<char> trimmed = XpPathUtil::TrimStringForFileName(text(entry.targetName));
        // A name that trims to nothing is kept as it was, so the validity check judges the text
        // the user gave.
        if (!trimmed.IsEmpty())
            entry.targetName = trimmed;
        if (!XpPathUtil::IsValid(entry.targetName))
        {
            DlgMessageHelper(xfPromptSeverityWarning | xfPromptButtonOK,
                             HfFindStringWithArgs("Errors/File/InvalidFileName", text(invalid)));
            return xperrGeneric;
        }
    }

    std::vector<hfBatchFileName> rawFiles;
    std::vector<int32_t> rawVersions;
    for (std::size_t i = 0; i < p.fileNameList.size(); ++i)
    {
        if (HfDocumentManager::GetDocumentTypeByPath(p.fileNameList[i].sourcePath) == hfDocumentTypeRaw)
        {
            rawFiles.push_back(p.fileNameList[i]);
            rawVersions.push_back(p.versionList[i]);
        }
    }
    // The sizes differ only if some file was not raw. The user is told and the run goes on with
    // the rest; if none is left, the check at the end stops it.
    if (rawFiles.size() != p.fileNameList.size())
    {
        p.fileNameList.swap(rawFiles);
        p.versionList.swap(rawVersions);
        DlgMessageHelper(xfPromptSeverityWarning | xfPromptButtonOK,
                         HfFindString("Warnings/Contents/BatchUnsupportedFile"));
    }

    if (p.targetFolder.IsEmpty())
    {
        DlgMessageHelper(xfPromptSeverityWarning | xfPromptButtonOK, HfFindString("Errors/MakeFolder/InvalidName"));
        return xperrGeneric;
    }

    std::string folder = text(p.targetFolder);
    // Checks the folder's parts from the right: /home/a/out tests out, then a, then home, after
    // which the text is empty and the loop ends. Empty parts from doubled or trailing slashes are
    // passed over.
    for (std::size_t slash = folder.rfind('/'); slash != std::string::npos; slash = folder.rfind('/'))
    {
        const std::string part = folder.substr(slash + 1);
        if (!part.empty() && !XpPathUtil::IsValid(part.c_str()))
        {
            DlgMessageHelper(xfPromptSeverityWarning | xfPromptButtonOK,
                             HfFindStringWithArgs("Errors/File/InvalidFolderName", text(invalid)));
            return xperrGeneric;
        }
        folder.resize(slash);
    }

    if (!XpFileOperation::IsDirAvailable(p.targetFolder))
    {
        if (DlgMessageHelper(xfPromptSeverityWarning | xfPromptButtonOK | xfPromptButtonCancel,
                             HfFindStringWithArgs("Warnings/MakeFolder/NotExists", text(p.targetFolder))) !=
            xfPromptButtonOK)
            return xperrGeneric;
        if (const long error = XpFileOperation::MakeDirRecursively(p.targetFolder))
        {
            DlgMessageHelper(xfPromptSeverityWarning | xfPromptButtonOK,
                             HfFindStringWithErrorCodeMRCKX(error, text(p.targetFolder)));
            return error;
        }
    }

    // Has to follow the removal of files that are not raw, so that the target list matches the
    // remaining files entry by entry.
    createTargetFileList(p);

    // Writing a target that is its own source would destroy the source on the way.
    for (std::size_t i = 0; i < p.targetPathList.size(); ++i)
    {
        // Checked ahead of the overwrite question, so that a Yes there cannot allow a file to be
        // written over its own source.
        const XpStringT<char> target = XpPathUtil::Concatenate(p.targetFolder, p.targetPathList[i]);
        if (isSameFile(p.fileNameList[i].sourcePath, target))
        {
            DlgMessageHelper(xfPromptSeverityWarning | xfPromptButtonOK,
                             HfFindStringWithErrorCodeMRCKX(xperrFileExists, text(displayName(target))));
            return xperrGeneric;
        }
    }

    bool yesToAll = false;
    // The index moves on only when a file stays. After a No the entry is erased and the next file
    // slides into position i, so advancing as well would skip it.
    for (std::size_t i = 0; i < p.targetPathList.size();)
    {
        const XpStringT<char> target = XpPathUtil::Concatenate(p.targetFolder, p.targetPathList[i]);
        if (yesToAll || !XpFileOperation::IsFileAvailable(target))
        {
            ++i;
            continue;
        }
        const long answer = DlgMessageHelper(
            xfPromptSeverityWarning | xfPromptButtonCancel | xfPromptButtonYes | xfPromptButtonNo |
                xfPromptButtonYesToAll,
            HfFindStringWithArgs("Messages/Batch/OverWrite", text(displayName(target))));
        if (answer == xfPromptButtonNo)
        {
            p.targetPathList.erase(p.targetPathList.begin() + static_cast<std::ptrdiff_t>(i));
            p.fileNameList.erase(p.fileNameList.begin() + static_cast<std::ptrdiff_t>(i));
            p.versionList.erase(p.versionList.begin() + static_cast<std::ptrdiff_t>(i));
            yesToAll = false;
            continue;
        }
        // Cancel gives up the whole batch, whereas No leaves out this one file.
        if (answer == xfPromptButtonCancel)
            return xperrGeneric;
        // After Yes to all, the remaining files pass the test above without a question.
        yesToAll = answer == xfPromptButtonYesToAll;
        ++i;
    }

    if (p.fileNameList.empty())
    {
        DlgMessageHelper(xfPromptSeverityWarning | xfPromptButtonOK, HfFindString("Messages/Batch/EmptyFile"));
        return xperrGeneric;
    }
    return 0;
}

// Builds one target path per file, relative to the target folder and in the order of fileNameList.
// The source's extension is put after the target name first, and CreatePathByType then makes the
// path for the export type.
long HfViewBatch::createTargetFileList(hfBatchParameters& p)
{
    p.targetPathList.clear();
    for (const hfBatchFileName& entry : p.fileNameList)
    {
        XpStringT<char> extension;
        XpPathUtil::SplitPath(entry.sourcePath, nullptr, nullptr, &extension);
        XpStringT<char> name;
        name.Format("%s%s", text(entry.targetName), text(extension));
        p.targetPathList.push_back(HfDocumentManager::CreatePathByType(name, p.exportParams.GetType()));
    }
    // Counts for each path how many earlier ones equal it, ignoring case. All counts are taken
    // before any path is renamed, so they compare the plain names: three files named a.jpg have
    // the counts 0, 1 and 2.
    std::vector<int> counts(p.targetPathList.size(), 0);
    for (std::size_t i = 0; i < p.targetPathList.size(); ++i)
    {
        for (std::size_t j = 0; j < i; ++j)
        {
            if (p.targetPathList[j].CompareNoCase(p.targetPathList[i]) == 0)
                ++counts[i];
        }
    }
    for (std::size_t i = 0; i < p.targetPathList.size(); ++i)
    {
        if (counts[i] == 0)
            continue;
        XpStringT<char> folder;
        XpStringT<char> base;
        XpStringT<char> extension;
        XpPathUtil::SplitPath(p.targetPathList[i], &folder, &base, &extension);
        XpStringT<char> numbered;
        // The first of equal names stays plain and later ones get their count: a.jpg, a(1).jpg,
        // a(2).jpg.
        numbered.Format("%s%s(%d)%s", text(folder), text(base), counts[i], text(extension));
        p.targetPathList[i] = numbered;
    }
    return 0;
}

// Appends to out, without clearing it, the paths relative to base: a folder's own files first,
// sorted, then those of its subfolders in sorted order. With z.raw in base and b.raw in subfolder
// a, the result is z.raw, a/b.raw. An error is returned for the folder asked for; a subfolder that
// cannot be opened adds nothing and the listing goes on.
long HfViewBatch::enumFiles(const XpStringT<char>& base, const XpStringT<char>& relative, bool recursive,
                            std::vector<XpStringT<char>>& out)
{
    XpDir folder(relative.IsEmpty() ? base : XpPathUtil::Concatenate(base, relative));
    if (const long error = folder.StartEnum(XpDir::enumAll, XpStringT<char>()))
        return error;
    std::vector<XpStringT<char>> files;
    std::vector<XpStringT<char>> folders;
    for (XpSharedPtr<XpAbstractFSObj> entry = folder.EnumNext(); entry; entry = folder.EnumNext())
    {
        const XpStringT<char> name = XpPathUtil::GetFileFullName(entry->GetIdentifier());
        const XpStringT<char> path = relative.IsEmpty() ? name : XpPathUtil::Concatenate(relative, name);
        (entry->IsDir() ? folders : files).push_back(path);
    }
    // Ended before the recursion, so that a deep tree does not keep an enumeration open at every
    // level.
    folder.FinishEnum();
    std::sort(files.begin(), files.end(), compareLogical);
    out.insert(out.end(), files.begin(), files.end());
    if (recursive)
    {
        std::sort(folders.begin(), folders.end(), compareLogical);
        for (const XpStringT<char>& sub : folders)
            enumFiles(base, sub, true, out);
    }
    return 0;
}

long HfViewBatch::checkFiles(const XpStringT<char>& folder, const std::vector<XpStringT<char>>& names, long condition)
{
    for (const XpStringT<char>& name : names)
    {
        const XpStringT<char> path = XpPathUtil::Concatenate(folder, name);
        bool met = false;
        switch (condition)
        {
        case kConditionExistingFile:
            met = XpFileOperation::IsFileAvailable(path);
            break;
        case kConditionExistingFolder:
            met = XpFileOperation::IsDirAvailable(XpPathUtil::GetFileDir(path));
            break;
        case kConditionReadOnlyFile:
            met = XpFileOperation::IsFileAvailable(path) && XpFileOperation::IsReadOnly(path);
            break;
        default:
            return condition;
        }
        if (met)
            break;
    }
    return condition;
}

// ---- The run ---------------------------------------------------------------------------------------------

HfViewBatch::HfViewBatch() = default;

// Blocks until the run's thread has ended, since that thread works on this object's members.
HfViewBatch::~HfViewBatch()
{
    // XfWhole has taken the view out of the deliveries already: no Update reads members while they go.
    if (m_pThread != nullptr)
        XpThreadJoinAndFree(m_pThread);
}

XpStringT<char> HfViewBatch::GetLogFilePath() const
{
    // The run's thread sets the path in SetLogFileName, so it is copied out under the lock.
    std::lock_guard<std::mutex> lock(m_logLock);
    return m_logFilePath;
}

// Starts a run and returns without waiting for its files. Call it after BatchPreProcess, which
// builds the target paths the run reads.
long HfViewBatch::BatchProcess(hfBatchParameters& parameters)
{
    if (m_pThread != nullptr)
    {
        // Waits for the former run to end before m_parameters and the flags are touched, because
        // its thread reads them.
        XpThreadJoinAndFree(m_pThread);
        m_pThread = nullptr;
    }
    // The run works on its own copy, so the caller may change or drop its parameters afterwards.
    m_parameters = parameters;
    // The flags and the event are reset before the thread exists: an abort left from the last run
    // would end the new one at once, and Update ignores everything until m_bRunning is set.
    m_bRunning.store(true);
    m_bWriteAborted.store(false);
    m_bAborted.store(false);
    m_startEvent.SetOk(false);
    m_pThread = XpThreadAllocAndBegin(&HfViewBatch::batchProcessThread, this);
    if (m_pThread == nullptr)
    {
        // A progress dialog waits for the end of the run: it must hear of it.
        m_bRunning.store(false);
        postInternal(XpSharedPtr<HfDocument>(), kRunEnded);
        return xperrThreadFailure;
    }
    return 0;
}

void* HfViewBatch::batchProcessThread(void* view)
{
    // The plain function the thread starts with; the pointer stays valid because the destructor
    // joins the thread.
    static_cast<HfViewBatch*>(view)->batchProcessMain();
    return nullptr;
}

// The body of the run's thread. A file that fails does not end the run, only the stop flags do,
// and the end notification is posted in either case.
long HfViewBatch::batchProcessMain()
{
    // Waits until Update sees hfNotifyProgressStarted and sets the event, or until the time is up.
    // The result is not looked at, so the run starts even if no progress display reports.
    m_startEvent.Lock(kStartWaitSeconds);
    const XpStringT<char> targetFolder = m_parameters.targetFolder;
    if (!XpFileOperation::IsDirAvailable(targetFolder))
        XpFileOperation::MakeDirRecursively(targetFolder);
    // Creates the log before the first file, because AddLog appends to its contents and rewrites
    // it at this path.
    SetLogFileName(targetFolder);

    const std::size_t count = m_parameters.fileNameList.size();
    // One document serves the whole run, so that isBatchDocument can tell the run's notifications
    // by its address.
    XpSharedPtr<HfDocument> document(new HfDocument(hfDocumentTypeUnknown));
    {
        std::lock_guard<std::mutex> lock(m_documentLock);
        m_batchDocument = document;
    }
    std::size_t next = 0;
    // The flags are looked at between files; a stop that comes while a file is being worked on is
    // dealt with in batchTransaction.
    for (std::size_t i = 0; !m_bWriteAborted.load() && !m_bAborted.load() && i < count; ++i)
    {
        bool completed = false;
        long logCode = 0;
        XpStringT<char> source = m_parameters.fileNameList[i].sourcePath;
        XpStringT<char> target = i < m_parameters.targetPathList.size()
                                     ? XpPathUtil::Concatenate(targetFolder, m_parameters.targetPathList[i])
                                     : XpStringT<char>();
        long version = i < m_parameters.versionList.size() ? m_parameters.versionList[i] : -1;

        postLog(XpSharedPtr<HfDocument>(), HfFindStringWithArgs("Messages/Batch/Proccessing", text(displayName(source))));

        bool converted = false;
        HfZRWConverter converter;
        if (XpImageIoKXF_RAW::IsZRW_v1(source))
        {
            XpStringT<char> temporary;
            if (converter.Convert(source, temporary) == 0)
            {
                // Convert only starts the work and Wait gives its outcome. After a failure the
                // partial file is removed and the original is still tried; code 2 stays as the
                // reason in the log if it cannot be opened.
                if (converter.Wait() != 0)
                {
                    XpFileOperation::removeFile(temporary);
                    postLog(document, HfFindStringWithErrorCode(0, text(displayName(source))));
                    logCode = 2;
                }
                else
                {
                    source = temporary;
                    converted = true;
                }
            }
        }

        bool folderReady = true;
        const XpStringT<char> folder = XpPathUtil::GetFileDir(target);
        // The target path may hold subfolders of its own, so its folder is checked for each file
        // and not just once for the run.
        if (!XpFileOperation::IsDirAvailable(folder))
        {
            if (const long error = XpFileOperation::MakeDirRecursively(folder))
            {
                postLog(document, HfFindStringWithErrorCode(error, text(displayName(source))));
                folderReady = false;
            }
        }
        if (folderReady)
        {
            std::unique_ptr<HfViewBatchFileStrategy> strategy;
            // The export type, not the source, picks the strategy; every type other than raw goes
            // to the JPEG and TIFF one. Each file gets a new strategy.
            if (m_parameters.exportParams.GetType() == hfDocumentTypeRaw)
                strategy.reset(new HfViewBatchFileStrategyRAW(m_parameters, source, target, version));
            else
                strategy.reset(new HfViewBatchFileStrategyJpegTiff(m_parameters, source, target, version));
            batchTransaction(strategy.get(), document, logCode, completed);
        }

        // Remembers the first file not yet taken up, for the list of skipped files after the loop.
        next = i + 1;
        if (!completed)
            postInternal(XpSharedPtr<HfDocument>(), kFileNotCompleted);
        // source names the temporary file only if converted is set; without this test the user's
        // own file would be deleted.
        if (converted)
            XpFileOperation::removeFile(source);
    }
    // Names the files a stop left untouched: with five files and a stop during the second, next is
    // 2 and the last three are listed.
    for (std::size_t j = next; j < count; ++j)
        postLog(XpSharedPtr<HfDocument>(), HfFindStringWithArgs("Messages/Batch/SkipProcessing",
                                                                text(displayName(m_parameters.fileNameList[j].sourcePath))));
    postLog(XpSharedPtr<HfDocument>(), HfFindString("Messages/Batch/BatchComplete"));
    postInternal(XpSharedPtr<HfDocument>(), kRunEnded);
    // From here on no prompt is the batch's: the view stops answering them.
    m_bRunning.store(false);
    {
        // Cleared under the lock that isBatchDocument takes, so no later notification counts as
        // the run's.
        std::lock_guard<std::mutex> lock(m_documentLock);
        m_batchDocument = XpSharedPtr<HfDocument>();
    }
    return 0;
}

// Takes one file from opening to its log entry. The return value is 1 whenever there was a
// strategy, even after a failure; success is told by completed alone. logCode comes in with the
// code of an earlier failed conversion, or 0.
long HfViewBatch::batchTransaction(HfViewBatchFileStrategy* strategy, XpSharedPtr<HfDocument>& document,
                                   long& logCode, bool& completed)
{
    if (strategy == nullptr)
        return 0;
    const XpStringT<char> source = strategy->GetSource();
    const XpStringT<char> target = strategy->GetTarget();
    std::unique_ptr<tavu_ostrel_utility::KXF> context(new tavu_ostrel_utility::KXF(false));
    // The settings as shot are read as the document reader reads them.
    HfApplication* application = HfGetApplication();
    context->SetDevelopmentEngineParameters(
        HfAsShotParamSetting(application != nullptr ? application->GetConfiguration() : nullptr), true);
    if (context->Open(text(source), true) != 0)
    {
        // Said and logged, so that the log shows every file the run could not write. A failed
        // first-generation conversion keeps its own code: it is why the file could not be read.
        const long error = context->FileOpErr() != 0 ? context->FileOpErr() : xperrImageBadFormat;
        postLog(document, HfFindStringWithErrorCodeMRCKX(error, text(displayName(source))));
        AddLog(logCode != 0 ? logCode : 3, source, target);
        return 1;
    }

    document->SetNamePathOrgpath(source);
    // The run names its one document after each file in turn: those who show the name take this copy,
    // never the document's while this thread may be renaming it.
    postInternal(document, hfNotifyDocumentLoaded,
                 XpSharedPtr<HfObject>(new HfData<XpStringT<char>>(XpStringT<char>(text(document->GetName())))));

    // The atomic flag itself is handed over, not its value, so that Save can notice an abort while
    // it works.
    const long result = strategy->Save(*context, document, logCode, m_bAborted);
    // Read after Save, so a stop that arrived during a save that succeeded still discards the
    // result.
    const bool stopped = m_bWriteAborted.load() || m_bAborted.load();
    // A cancelled save is no error: it falls to the branch below and is reported as skipped.
    if (result != 0 && result != xperrImageCancelled)
    {
        strategy->Discard();
        // A refused access is reported with the target's name, other errors with the source's.
        postLog(document, HfFindStringWithErrorCodeMRCKX(
                              result, text(displayName(result == xperrFileAccessDenied ? target : source))));
        logCode = 3;
    }
    else if (result != 0 || stopped)
    {
        // Only what this run wrote goes: an existing target stays as it was.
        strategy->Discard();
        postLog(document, HfFindStringWithArgs("Messages/Batch/SkipProcessing", text(displayName(source))));
    }
    else if (const long committed = strategy->Commit())
    {
        // Commit is reached only after a good save without a stop. If it fails, completed stays
        // false and batchProcessMain posts that the file was not completed.
        postLog(document, HfFindStringWithErrorCodeMRCKX(committed, text(displayName(target))));
        logCode = 3;
    }
    else
    {
        completed = true;
        postLog(document, HfFindStringWithArgs("Messages/Batch/CompleteProcessing", text(displayName(source))));
    }

    // Posted after each of the endings above, so it does not by itself mean success.
    postInternal(document, hfNotifyDocumentSaved);
    context->Close();
    AddLog(logCode, source, target);
    return 1;
}

// Names the log by the start time, so 5 March 2024 at 09:07:02 gives 20240305090702, and begins it
// anew with nothing but the byte order mark.
long HfViewBatch::SetLogFileName(const XpStringT<char>& folder)
{
    const XpDateTime now = XpDateTime::GetNow();
    XpStringT<char> name;
    name.Format("MirealGallerio%04ld%02ld%02ld%02ld%02ld%02ld.log", now.GetYear(), now.GetMonth(), now.GetDay(),
                now.GetHour(), now.GetMinute(), now.GetSecond());
    std::lock_guard<std::mutex> lock(m_logLock);
    m_logFilePath = XpPathUtil::Concatenate(folder, name);
    // FF FE marks UTF-16 little-endian, the encoding AddLog appends. The length is given, so
    // exactly these two bytes are stored.
    m_logContents.assign("\xFF\xFE", 2);
    plat::WriteFileAtomically(text(m_logFilePath), m_logContents.data(), m_logContents.size());
    return 0;
}

// Adds one line per file and rewrites the log. Code 0 gives "OK,source,target"; others are written
// as at least three hexadecimal digits, so code 3 gives "E003,source,target".
long HfViewBatch::AddLog(long code, const XpStringT<char>& source, const XpStringT<char>& target)
{
    XpStringT<char> line;
    if (code == 0)
        line.Format("OK,%s,%s\r\n", text(source), text(target));
    else
        line.Format("E%03lX,%s,%s\r\n", code, text(source), text(target));
    // Held until the file is written, so that contents and path belong together.
    std::lock_guard<std::mutex> lock(m_logLock);
    appendUtf16le(m_logContents, text(line));
    // The whole log again, so that it is always complete on disk; a failure leaves the last one.
    plat::WriteFileAtomically(text(m_logFilePath), m_logContents.data(), m_logContents.size());
    return 0;
}

// Sends a line to those who observe the run; the log file is not touched, that is AddLog's part.
void HfViewBatch::postLog(XpSharedPtr<HfDocument> document, const XpStringT<char>& message)
{
    HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
        std::move(document), hfNotifyBatchLogLine,
        XpSharedPtr<HfObject>(new HfData<XpStringT<char>>(message)), false, true)));
}

bool HfViewBatch::isBatchDocument(const XpSharedPtr<HfDocument>& document) const
{
    std::lock_guard<std::mutex> lock(m_documentLock);
    // Compares addresses, not names. A null document is never the batch's, even after the run when
    // m_batchDocument is null as well.
    return document && document.get() == m_batchDocument.get();
}

// Acts as the run's ear: it answers prompts, notes stops and releases the waiting thread. Outside
// a run it leaves every notification alone.
void HfViewBatch::Update(XpSharedPtr<HfNotification> notification)
{
    if (!m_bRunning.load())
        return;
    const XpSharedPtr<HfDocument> document = notification->GetDocument();
    const long code = notification->GetId();
    const bool ours = isBatchDocument(document);
    if (ours)
    {
        // Only the run's own questions are answered for the user; any other prompt reaches the user.
        const long type = notification->GetNotificationType();
        if (type == xfNotificationTypeInformation || type == xfNotificationTypeWarning ||
            type == xfNotificationTypeError)
        {
            // Answered with Yes at once, because the run would otherwise stand still until someone
            // replied.
            notification->Complete(kAnswerYes);
            notification->Apply(true);
            if (type == xfNotificationTypeError)
            {
                // An error answered this way would pass unseen, so its text is posted as a log
                // line.
                if (const auto* prompt = dynamic_cast<const HfNotificationWithPrompt*>(notification.get()))
                    postLog(document, prompt->GetMessage());
            }
        }
    }
    // A write abort counts if it concerns the batch's document or names none; one about another
    // open document must not stop the run.
    if ((ours || !document) && code == hfNotifyWriteAborted)
    {
        m_bWriteAborted.store(true);
        notification->Apply(true);
    }
    // Ends the wait at the start of batchProcessMain before its time is up.
    if (code == hfNotifyProgressStarted)
        m_startEvent.SetOk(true);
    if (code == hfNotifyProgressAborted)
    {
        // Stops the run whatever document is named. Both flags end the loop, but this is the one
        // passed on to Save.
        m_bAborted.store(true);
        notification->Apply(true);
    }
}
