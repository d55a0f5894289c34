#pragma once

#include <atomic>
#include <list>
#include <vector>

#include "HbCTP.h"
#include "HbCommand.h"
#include "HbContents.h"
#include "XpDateTime.h"
#include "XpFileType.h"
#include "XpGeometry.h"
#include "XpRotateDirection.h"
#include "XpSharedPtr.h"
#include "XpString.h"
#include "XpSyncObject.h"

class HbCommandScheduler;
class HbContentsNotificationSender;
class HbPixmapKeeper;

// The abstract front of the browser's item database: which items exist, items made for files, and
// requests for slow work turned into commands for the decode thread. Subclasses implement the look-ups
// and the Command… operations that the commands run on the decode thread.
//
// The scheduler, the sender and the pixmap keeper are the browser core's, not owned. The flags are
// read and written from several threads; the command gate is the only synchronisation of the command
// control.
class HbDatabaseAccessor
{
public:
    using EnumType = long;

    HbDatabaseAccessor(HbCommandScheduler* scheduler, HbContentsNotificationSender* sender,
                       const XpSharedPtr<HbPixmapKeeper>& pixmapKeeper);
    // Opens the gate first, so an operation waiting in WaitIfSuspend is released.
    virtual ~HbDatabaseAccessor();
    HbDatabaseAccessor(const HbDatabaseAccessor&) = delete;
    HbDatabaseAccessor& operator=(const HbDatabaseAccessor&) = delete;

    // Destroys every waiting normal command (enumerations and reads alike) and marks the enumeration
    // aborted for good; a running command completes. 0.
    virtual long AbortEnumContents(const HbCTP& path);

    // Fills the supported types and makes them all visible. 0.
    virtual long Initialize();
    virtual bool IsInitialized() const;

    virtual bool IsFilePathCTP(const HbCTP& path) = 0;
    virtual XpStringT<char> FilePathFromCTP(const HbCTP& path) = 0;
    virtual bool ContentsContains(const HbCTP& path) = 0;
    virtual XpSharedPtr<HbContents> ContentsGet(const HbCTP& path) = 0;
    virtual XpSharedPtr<HbContentsVector> ContentsGetAll() = 0;
    virtual bool IsExistContents(const HbCTP& path) = 0;

    // Queues an enumeration of the path at the back: 0; 0xC003 before Initialize, 0xC202 for a path
    // the database does not hold.
    virtual long EnumContents(const HbCTP& path, EnumType type);
    // Queues one read (0x304 thumbnail, 0x305 version thumbnail, 0x306 large image): 0; 0xC002 for
    // any other type.
    virtual long EnumContentsProperty(XpSharedPtr<HbContents> item, HbCommand::Type type, bool front, bool reload,
                                      long version);

    virtual long RemoveContents(const HbCTP& path) = 0;
    virtual bool IsReadOnly(XpSharedPtr<HbContents> item) = 0;

    // Command control of long operations. Abort sets the flag and resumes, so a suspended operation
    // wakes and sees it; Suspend and Resume answer 0xC300 when the gate is already so.
    virtual long AbortCommand(const HbCTP& path);
    virtual bool IsAbortCommand() const;
    virtual long StartCommand();
    virtual long SuspendCommand(const HbCTP& path);
    virtual long ResumeCommand(const HbCTP& path);
    virtual long WaitIfSuspend() const;

    virtual long CommandEnumContents(XpSharedPtr<HbContents> item, EnumType type) = 0;
    virtual long CommandReadFileInfo(XpSharedPtr<HbContents> item) = 0;
    virtual long CommandReadTiffInfo(XpSharedPtr<HbContents> item) = 0;
    virtual long CommandReadThumbnail(XpSharedPtr<HbContents> item, bool reload) = 0;
    virtual long CommandReadFineThumbnail(XpSharedPtr<HbContents> item, bool reload) = 0;
    virtual long CommandReadLargeImage(XpSharedPtr<HbContents> item, const XpSizeTemplate<long>& size,
                                       bool reload) = 0;
    virtual long CommandReadVersionThumbnail(XpSharedPtr<HbContents> item, bool reload, long version) = 0;
    virtual long CommandRotateImage(XpSharedPtr<HbContents> item, xpRotateDirection direction) = 0;
    virtual long CommandRotateImage(XpSharedPtr<HbContentsVector> items, xpRotateDirection direction) = 0;
    virtual long CommandModifyDateTimeTag(XpSharedPtr<HbContents> item, const XpDateTime& dateTime,
                                          unsigned short tag) = 0;
    virtual long CommandModifyDateTimeTag(XpSharedPtr<HbContentsVector> items,
                                          XpSharedPtr<std::vector<XpDateTime>> dateTimes, unsigned short tag) = 0;
    virtual long CommandChangeRanking(XpSharedPtr<HbContents> item, HbRanking ranking) = 0;
    virtual long CommandDeleteContents(XpSharedPtr<HbContents> item) = 0;
    virtual long CommandDeleteContents(XpSharedPtr<HbContentsVector> items) = 0;
    virtual long CommandCopyContents(XpSharedPtr<HbContentsVector> items, const XpStringT<char>& destination) = 0;
    virtual long CommandToggleLabel(XpSharedPtr<HbContents> item, HbLabel label) = 0;
    virtual long CommandChangeLabel(XpSharedPtr<HbContents> item, HbLabel label) = 0;
    virtual void SetVisibleFileType(std::list<XpFileType>& types) = 0;
    virtual void SetVisibleFileTypeMask(XpFileType mask) = 0;
    virtual void SetVisibleAllFileType() = 0;
    virtual void enumSupportedTypes(std::list<XpFileType>& types) = 0;

    // A new top item named after the file path, with the core's pixmap keeper and, when the image
    // loader has a property for the file, its lens name, model, shooting time and rating.
    XpSharedPtr<HbContents> createContents(const XpStringT<char>& path);
    // In both the supported and the visible lists.
    bool IsVisibleFileType(XpFileType type) const;
    bool IsEnumAborted() const { return m_enumAborted.load(); }

    HbCommandScheduler* GetCommandScheduler() const { return m_scheduler; }
    HbContentsNotificationSender* GetContentsNotificationSender() const { return m_sender; }

    // The item's rating for a property's rate: 1 to 5 become 0 to 4, anything else unrated.
    static HbRanking RankingFromRate(unsigned long rate);

protected:
    std::list<XpFileType> m_supportedTypes;
    std::list<XpFileType> m_visibleTypes;

private:
    long giveCommand(HbCommand* command, bool front);

    HbCommandScheduler* m_scheduler;
    HbContentsNotificationSender* m_sender;
    XpSharedPtr<HbPixmapKeeper> m_pixmapKeeper;
    std::atomic<bool> m_initialized{false};
    std::atomic<bool> m_enumAborted{false};
    std::atomic<bool> m_commandAborted{false};
    mutable XpManualEvent m_gate{true};
};
