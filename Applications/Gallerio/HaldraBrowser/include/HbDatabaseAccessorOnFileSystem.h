#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <vector>

#include "HbDatabaseAccessor.h"
#include "HbFileIo.h"

// Result codes of the file-system accessor.
enum : long
{
    hbResultFinished = 0xC000,
    hbResultNotSupported = 0xC001,
    hbResultNothingDone = 0xC002,
    hbResultNoNewImage = 0xC401,
};

// Prompt answers.
enum : long
{
    hbAnswerYes = 4,
    hbAnswerNo = 8,
    hbAnswerYesToAll = 16,
    hbAnswerAlways = 32,
};

// The accessor over plain files: the reading commands of the decode thread and the file-level
// operations, through the browser's file access. The item table and enumeration belong to subclasses.
class HbDatabaseAccessorOnFileSystem : public HbDatabaseAccessor
{
public:
    HbDatabaseAccessorOnFileSystem(HbCommandScheduler* scheduler, HbContentsNotificationSender* sender,
                                   const XpSharedPtr<HbPixmapKeeper>& pixmapKeeper);
    ~HbDatabaseAccessorOnFileSystem() override;

    bool IsReadOnly(XpSharedPtr<HbContents> item) override;

    long CommandReadFileInfo(XpSharedPtr<HbContents> item) override;
    long CommandReadTiffInfo(XpSharedPtr<HbContents> item) override;
    long CommandReadThumbnail(XpSharedPtr<HbContents> item, bool force) override;
    long CommandReadFineThumbnail(XpSharedPtr<HbContents> item, bool force) override;
    long CommandReadLargeImage(XpSharedPtr<HbContents> item, const XpSizeTemplate<long>& size, bool flag) override;
    long CommandReadVersionThumbnail(XpSharedPtr<HbContents> item, bool force, long version) override;
    long CommandRotateImage(XpSharedPtr<HbContents> item, xpRotateDirection direction) override;
    long CommandRotateImage(XpSharedPtr<HbContentsVector> items, xpRotateDirection direction) override;
    long CommandModifyDateTimeTag(XpSharedPtr<HbContents> item, const XpDateTime& dateTime,
                                  unsigned short tag) override;
    long CommandModifyDateTimeTag(XpSharedPtr<HbContentsVector> items, XpSharedPtr<std::vector<XpDateTime>> dateTimes,
                                  unsigned short tag) override;
    long CommandChangeRanking(XpSharedPtr<HbContents> item, HbRanking ranking) override;
    // Moves file 0 to the Trash and takes the item out of its parent.
    long CommandDeleteContents(XpSharedPtr<HbContents> item) override;
    long CommandDeleteContents(XpSharedPtr<HbContentsVector> items) override;
    long CommandCopyContents(XpSharedPtr<HbContentsVector> items, const XpStringT<char>& destination) override;
    long CommandToggleLabel(XpSharedPtr<HbContents> item, HbLabel label) override;
    long CommandChangeLabel(XpSharedPtr<HbContents> item, HbLabel label) override;
    void SetVisibleFileType(std::list<XpFileType>& types) override;
    // Only the two class bits 0x10000000 and 0x20000000; any other mask changes nothing.
    void SetVisibleFileTypeMask(XpFileType mask) override;
    void SetVisibleAllFileType() override;

    // Posts an error message for the code; does not wait.
    virtual void postErrorNotification(long code, const XpStringT<char>& text);
    virtual long CommandReadVersionThumbnails(XpSharedPtr<HbContents> item, bool force) = 0;

    // Asks the user and stores the button in answer; an answer of 32 (always) asks nothing. Waits in
    // steps of 100 ms and gives up with No (8) once the accessor shuts down, so a command waiting here
    // never holds up the decode thread's end. 0; 0x8201, answer untouched, on a notification dispatch
    // thread, where the answer could never arrive.
    long showConfirmMessageReadOnly(long& answer, const char* key, const XpStringT<char>& argument, bool twoButtons);

    // Wakes every prompt wait with No; called by the core before it stops the decode thread.
    void Shutdown() { m_shutdown.store(true); }
    bool IsShuttingDown() const { return m_shutdown.load(); }

    // Tag 306 (DateTime) or 36867 (DateTimeOriginal) written in place; 0xC000 for any other tag.
    long modifyDateTimeTag(const XpStringT<char>& path, const XpDateTime& dateTime, unsigned short tag);
    // 0 for a readable item, 0xC306 when the main file is missing, 0xC30A when no thumbnail can be read.
    long checkContentsState(XpSharedPtr<HbContents> item);

    HbFileIo& GetFileIo() { return m_fileIo; }

protected:
    // An in-place edit of the item's main file, for the subclasses' rotation and date operations: the
    // item's waiting reads are cancelled first (none reads values half written), the edit's data reach
    // the disk, and afterwards the cached images are dropped and a thumbnail read is queued ahead.
    long editInPlace(const XpSharedPtr<HbContents>& item, const std::function<long(const XpStringT<char>&)>& edit);
    // Thumbnail state -1 when the main file is there, -2 when it is not.
    void markUnreadable(const XpSharedPtr<HbContents>& item, long version);

private:
    HbFileIo m_fileIo;
    std::atomic<bool> m_shutdown{false};
};
