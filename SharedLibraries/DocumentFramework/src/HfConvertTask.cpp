#include "HfConvertTask.h"

#include <mutex>
#include <utility>

#include "HfConverter.h"
#include "HfDocument.h"
#include "HfPixmap.h"
#include "HfTile.h"

HfConvertTask::HfConvertTask(XpSharedPtr<HfDocument> document, XpSharedPtr<HfConverter> converter,
                             XpSharedPtr<HfTile> source, XpSharedPtr<HfTile> destination)
    : m_document(std::move(document)), m_converter(std::move(converter)), m_sourceTile(std::move(source)),
      m_destinationTile(std::move(destination))
{
}

HfConvertTask::~HfConvertTask() = default;

long HfConvertTask::Abort()
{
    HfTransactionObject::Abort();
    if (m_executing.load())
    {
        return m_converter->Abort();
    }
    return 0;
}

long HfConvertTask::Execute()
{
    if (WasAborted() || WasCompleted())
    {
        return 0;
    }
    m_executing.store(true);
    const long result = m_converter->Convert(m_document, m_sourceTile, m_destinationTile);
    m_executing.store(false);
    return result;
}

void HfConvertTaskPriorityQueue::PushBackWithPriority(XpSharedPtr<HfConvertTask> task)
{
    const long priority = task->GetPriority();
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it)
    {
        if ((*it)->GetPriority() < priority)
        {
            m_tasks.insert(it, std::move(task));
            return;
        }
    }
    m_tasks.push_back(std::move(task));
}

void HfConvertTaskPriorityQueue::Sort()
{
    HfConvertTaskPriorityQueue sorted;
    for (XpSharedPtr<HfConvertTask>& task : m_tasks)
    {
        sorted.PushBackWithPriority(std::move(task));
    }
    m_tasks.swap(sorted.m_tasks);
}

XpSharedPtr<HfConvertTask> HfConvertTaskPriorityQueue::PopFront()
{
    if (m_tasks.empty())
    {
        return XpSharedPtr<HfConvertTask>();
    }
    XpSharedPtr<HfConvertTask> task = std::move(m_tasks.front());
    m_tasks.pop_front();
    return task;
}

HfConvertTaskComposite::HfConvertTaskComposite(XpSharedPtr<HfDocument> document)
    : HfConvertTask(std::move(document), XpSharedPtr<HfConverter>(), XpSharedPtr<HfTile>(), XpSharedPtr<HfTile>())
{
}

HfConvertTaskComposite::~HfConvertTaskComposite() = default;

void HfConvertTaskComposite::AddConvertTask(XpSharedPtr<HfConvertTask> task)
{
    m_tasks.push_back(std::move(task));
}

namespace
{

bool writesDisplayCache(const HfConvertTask& task)
{
    const XpSharedPtr<HfTile> tile = task.GetDestinationTile();
    const XpSharedPtr<HfPixmap> pixmap = tile ? tile->GetPixmap().lock() : XpSharedPtr<HfPixmap>();
    return pixmap && pixmap->GetPixmapType() == hfPixmapTypeCache7;
}

} // namespace

long HfConvertTaskComposite::Execute()
{
    // The display tile is held from its first display step until it is validated, so that a stand-in
    // enlargement never writes between the steps or over the finished pixels. The raw step before it
    // may wait for the other image's conversion and runs unheld.
    std::unique_lock<std::mutex> writing;
    for (const XpSharedPtr<HfConvertTask>& task : m_tasks)
    {
        if (!writing.owns_lock() && writesDisplayCache(*task))
            writing = std::unique_lock<std::mutex>(task->GetDestinationTile()->GetWriteLock());
        const long result = task->Execute();
        if (result != 0)
        {
            // The zoom preview wrote its pixels but its tile must wait for the real chain.
            return result == hferrTileLeftInvalid ? 0 : result;
        }
    }
    // An aborter does not wait for the chain: the tiles it invalidates next must not be validated here
    // afterwards with the old settings' pixels.
    const std::lock_guard<std::mutex> finishing(m_finishLock);
    if (WasAborted() || m_tasks.empty())
    {
        return 0;
    }
    for (const XpSharedPtr<HfConvertTask>& task : m_tasks)
    {
        if (XpSharedPtr<HfTile> tile = task->GetDestinationTile())
        {
            tile->Validate();
        }
    }
    return 0;
}

long HfConvertTaskComposite::Abort()
{
    // The composite itself never runs a converter, so this only raises its flag.
    {
        const std::lock_guard<std::mutex> finishing(m_finishLock);
        HfConvertTask::Abort();
    }
    for (const XpSharedPtr<HfConvertTask>& task : m_tasks)
    {
        if (const long result = task->Abort())
        {
            return result;
        }
    }
    return 0;
}
