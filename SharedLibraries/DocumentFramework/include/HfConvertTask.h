#pragma once

#include <atomic>
#include <deque>
#include <mutex>

#include "HfTransaction.h"
#include "XpSharedPtr.h"

class HfConverter;
class HfDocument;
class HfTile;

// One conversion step of one tile: the converter turns the source tile into the destination tile (the
// same tile for in-place steps). Shared between the conversion queue, its transaction and whoever
// aborts it.
class HfConvertTask : public HfTransactionObject
{
public:
    HfConvertTask(XpSharedPtr<HfDocument> document, XpSharedPtr<HfConverter> converter,
                  XpSharedPtr<HfTile> source, XpSharedPtr<HfTile> destination);
    ~HfConvertTask() override;
    HfConvertTask(const HfConvertTask&) = delete;
    HfConvertTask& operator=(const HfConvertTask&) = delete;

    XpSharedPtr<HfDocument> GetDocument() const { return m_document; }
    XpSharedPtr<HfConverter> GetConverter() const { return m_converter; }
    XpSharedPtr<HfTile> GetSourceTile() const { return m_sourceTile; }
    XpSharedPtr<HfTile> GetDestinationTile() const { return m_destinationTile; }

    // Marks the task aborted and, while its conversion runs, aborts the converter and answers what the
    // converter's Abort answers; otherwise 0. An abort that races with the start of Execute may miss
    // the converter, which then runs to its end.
    long Abort() override;
    // The converter's code: 0 for success, else its error (hferrPixmapGone when a tile's pixmap is
    // gone). 0 without converting when the task was aborted or has completed.
    virtual long Execute();

private:
    XpSharedPtr<HfDocument> m_document;
    XpSharedPtr<HfConverter> m_converter;
    XpSharedPtr<HfTile> m_sourceTile;
    XpSharedPtr<HfTile> m_destinationTile;
    // Set by the worker around Convert, read by the aborting thread.
    std::atomic<bool> m_executing{false};
};

// The queue of pending tasks: front to back, priorities never increase, and tasks of equal priority
// stand in the order they were inserted. Higher priorities are more urgent. No lock of its own.
class HfConvertTaskPriorityQueue
{
public:
    // In front of the first task of a strictly lower priority, else at the back.
    void PushBackWithPriority(XpSharedPtr<HfConvertTask> task);
    // Restores the order after priorities were changed from outside; stable.
    void Sort();

    // Removes and returns the front task; empty when there is none.
    XpSharedPtr<HfConvertTask> PopFront();
    bool IsEmpty() const { return m_tasks.empty(); }
    std::size_t GetCount() const { return m_tasks.size(); }

private:
    std::deque<XpSharedPtr<HfConvertTask>> m_tasks;
};

// The conversion chain of one tile, run in order on one worker. The tiles are marked valid only when
// every step succeeded and nobody aborted the composite. The sub-tasks are added before the composite
// is queued and never change afterwards, so they are read without a lock.
class HfConvertTaskComposite : public HfConvertTask
{
public:
    explicit HfConvertTaskComposite(XpSharedPtr<HfDocument> document);
    ~HfConvertTaskComposite() override;

    void AddConvertTask(XpSharedPtr<HfConvertTask> task);
    bool IsEmpty() const { return m_tasks.empty(); }
    unsigned long GetConvertTaskCount() const { return static_cast<unsigned long>(m_tasks.size()); }
    // The index must be below the count.
    XpSharedPtr<HfConvertTask> GetConvertTask(unsigned long index) const { return m_tasks[index]; }

    // The first sub-task's failure ends the chain and is returned, except the zoom converter's
    // hferrTileLeftInvalid, which gives 0 and leaves the tiles invalid. 0 when all succeeded, with
    // every destination tile validated unless the composite was aborted.
    long Execute() override;
    // Marks the composite and then each sub-task aborted, front to back; the first non-zero answer of a
    // running converter's Abort ends the walk and is returned. Once it has returned, the chain marks no
    // tile valid, even when its worker is still converting.
    long Abort() override;

private:
    std::deque<XpSharedPtr<HfConvertTask>> m_tasks;
    // Held while the abort flag is raised and while the tiles are validated, so that the two exclude
    // each other.
    std::mutex m_finishLock;
};
