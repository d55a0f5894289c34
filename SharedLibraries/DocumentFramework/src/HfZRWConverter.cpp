/*
 * Converts a source file into a temporary .KX2 file on a thread of its own. Convert starts the
 * thread and returns at once, notifications report progress and the end, and Wait joins the thread
 * and gives the result. The thread reads the paths and the converter member without a lock, so
 * they must stay unchanged until it is joined.
 */
#include "HfZRWConverter.h"

#include <cstdint>

#include "HfApplication.h"
#include "HfNotificationCodes.h"
#include "HfProgramKind.h"
#include "XpFileErrors.h"
#include "XpFileOperation.h"
#include "XpPathUtil.h"
#include "XpThread.h"
#include "XpThreadErrors.h"

namespace
{

constexpr unsigned long kCounterDigits = 8;

std::atomic<bool> g_threadStartFails{false};

// The converter program numbers the two notifications in its own range.
hfNotificationCode progressCode()
{
    return HfGetProgramKind() == HfProgramKind::Converter ? hfNotifyProgressStarted
                                                          : hfNotifyRawVariantConversionProgress;
}

hfNotificationCode finishedCode()
{
    return HfGetProgramKind() == HfProgramKind::Converter ? hfNotifyBatchEnded
                                                          : hfNotifyRawVariantConversionFinished;
}

} // namespace

HfZRWConverter::HfZRWConverter() = default;

HfZRWConverter::~HfZRWConverter()
{
    // The thread works on this object, so it has to end before the members go.
    Wait();
}

long HfZRWConverter::Convert(const XpStringT<char>& source, XpStringT<char>& temporary)
{
    // A thread of an earlier conversion is collected rather than lost.
    Wait();
    m_srcPath = source;

    XpStringT<char> name;
    XpPathUtil::SplitPath(source, nullptr, &name, nullptr);
    const XpStringT<char> folder = XpPathUtil::GetPath(XpPathUtil::PathTemporary, true);
    // Created empty at once, so conversions side by side never share a name.
    const XpStringT<char> path =
        folder.IsEmpty()
            ? XpStringT<char>()
            : XpFileOperation::CreateTempFile(folder, name.GetBuffer(), kCounterDigits, "", ".KX2");
    if (path.IsEmpty())
        return xperrFileOther;
    // Set before the thread starts, since the thread reads it.
    m_tmpPath = path;

    m_pThread = g_threadStartFails.load() ? nullptr : XpThreadAllocAndBegin(&convertThreadProc, this);
    if (m_pThread == nullptr)
    {
        // No empty file is handed out as if it were converted.
        XpFileOperation::removeFile(path);
        m_tmpPath = XpStringT<char>();
        return xperrThreadFailure;
    }
    // Written on success alone; the file is complete only after the thread has finished.
    temporary = path;
    return 0;
}

// Gives the result once: a second call finds no thread and returns 0, whatever the conversion
// answered.
long HfZRWConverter::Wait()
{
    if (m_pThread == nullptr)
        return 0;
    const long result = XpThreadJoinAndFree(m_pThread);
    m_pThread = nullptr;
    return result;
}

long HfZRWConverter::OnProgress(double value)
{
    XpSharedPtr<HfNotificationProgress> progress(
        new HfNotificationProgress(XpSharedPtr<HfDocument>(), progressCode(), XpSharedPtr<HfObject>()));
    // The fraction is cut off, so 41.9 is reported as 41.
    progress->SetProgress(static_cast<long>(value));
    HfPostNotify(progress);
    return 0;
}

void HfZRWConverter::SetThreadStartFailsForTesting(bool fails)
{
    g_threadStartFails.store(fails);
}

void* HfZRWConverter::convertThreadProc(void* object)
{
    long result = xperrFileInvalidArgument;
    if (auto* converter = static_cast<HfZRWConverter*>(object))
    {
        result = converter->m_converter.Convert(converter->m_srcPath, converter->m_tmpPath, converter);
        // Posted after a failed conversion too; success shows only in the result of Wait.
        HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
            XpSharedPtr<HfDocument>(), finishedCode(), XpSharedPtr<HfObject>(), false, true)));
        if (converter->m_running != nullptr)
            converter->m_running->store(false);
    }
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}
