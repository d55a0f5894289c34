#pragma once

#include <atomic>
#include <cstdint>

#include "HbContentsFlat.h"
#include "HbDatabaseAccessorOnFileSystem.h"
#include "XpSyncObject.h"

// Result of RemoveContents for a path the table does not hold.
constexpr long gaResultNotInTable = 0xC306;

// The browser's one database of items: a flat table keyed by each file's one-component contents path,
// filled file by file or folder by folder under a limit on the number of images, and the rating, label
// and rotate commands. Every table operation takes the table's lock; the insert counter has a lock of
// its own; the accumulated count is atomic, as inserts come from several threads.
class GaDatabaseAccessor : public HbDatabaseAccessorOnFileSystem
{
public:
    GaDatabaseAccessor(HbCommandScheduler* scheduler, HbContentsNotificationSender* sender,
                       const XpSharedPtr<HbPixmapKeeper>& pixmapKeeper);
    ~GaDatabaseAccessor() override;

    static HbCTP constructCTPFromPath(const XpStringT<char>& path);

    bool IsFilePathCTP(const HbCTP& path) override;
    XpStringT<char> FilePathFromCTP(const HbCTP& path) override;
    bool ContentsContains(const HbCTP& path) override;
    XpSharedPtr<HbContents> ContentsGet(const HbCTP& path) override;
    XpSharedPtr<HbContentsVector> ContentsGetAll() override;
    // Registers an item for a supported file that exists, when the table has none under the path.
    bool IsExistContents(const HbCTP& path) override;
    // 0, or gaResultNotInTable; posts a delete notice (detail 0) for a removed item.
    long RemoveContents(const HbCTP& path) override;
    long CommandEnumContents(XpSharedPtr<HbContents> item, EnumType type) override;
    long CommandRotateImage(XpSharedPtr<HbContents> item, xpRotateDirection direction) override;
    using HbDatabaseAccessorOnFileSystem::CommandRotateImage;
    // Rating in memory; into the file as 1 to 5 for 0 to 4, else 0.
    long CommandChangeRanking(XpSharedPtr<HbContents> item, HbRanking ranking) override;
    long CommandToggleLabel(XpSharedPtr<HbContents> item, HbLabel label) override;
    long CommandChangeLabel(XpSharedPtr<HbContents> item, HbLabel label) override;
    void enumSupportedTypes(std::list<XpFileType>& types) override;
    // Not supported: hbResultNotSupported.
    long CommandReadVersionThumbnails(XpSharedPtr<HbContents> item, bool force) override;

    // The first item in table order with the id; empty when none.
    XpSharedPtr<HbContents> FindContentsByID(long id);
    // A full view over the table; it must not outlive the accessor.
    XpSharedPtr<HbDatabaseView> CreateViewOnAllContents();

    // One file: false when the limit is reached, the loader refuses it, it is not a regular file of a
    // visible type, or its enumeration cannot be queued.
    bool InsertContent(const XpStringT<char>& path);
    // An item of a workspace file: the stored id and values, with the file's lens and model.
    bool InsertContent(const XpStringT<char>& path, const XpSharedPtr<HbContents>& storedItem);
    // The files of a folder and, when recursive, of every folder below it, each folder once however
    // links lead back to it. Warns once per call tree through `warned`; true when a file was inserted.
    bool InsertContentInDirectory(const XpStringT<char>& folder, bool recursive, bool& warned);
    // The base's enumeration of the path: true when queued.
    bool UpdateContent(const HbCTP& path);

    XpSharedPtr<HbContents> constructContents(const XpStringT<char>& path, long id);

    // False once the image limit is reached; the first refusal shows the memory message.
    bool TestAccumulatedContentsCount();
    long incrementInsertContentsCount();
    // Held at 0.
    long decrementInsertContentsCount();
    long GetInsertContentsCount();
    // -1 once the limit was reached.
    long GetAccumulatedCount() const { return m_accumulatedCount.load(); }

    // Removes every item; posts one delete notice (detail 1) when there were any.
    void ClearContents();

    // Replaces the machine's memory size in the limit; 0 asks the machine again.
    void SetPhysicalMemoryForTesting(std::uint64_t bytes) { m_memoryForTesting.store(bytes); }

protected:
    // A message box of the prompt type with the string table's text under `key`; posted, not awaited,
    // as inserts also run off the main thread.
    virtual void showMessage(long promptType, const char* key);

private:
    // Adds unless the limit was reached meanwhile (-1 stays -1).
    void addToAccumulatedCount(long count);
    long imageLimit() const;
    void postDeleted(const XpSharedPtr<HbContentsVector>& items, long detail);
    void postUpdated(const XpSharedPtr<HbContents>& item, long detail);

    HbContentsFlat m_flat;
    XpCriticalSection m_section;
    long m_insertCount = 0;
    std::atomic<long> m_accumulatedCount{0};
    std::atomic<std::uint64_t> m_memoryForTesting{0};
};

// The number of picture versions of the file for the limit: the loader's version count when above 0,
// else 1; 0 when the loader has no property for it.
long GetVersionCount(const XpStringT<char>& path);
